#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

class PageSession;

/** The process's one loopback web server for plug-in pages. It listens on
    127.0.0.1 only, on a free port, and runs every connection on one I/O
    thread of its own, within the bounds below, so no stranger can hold more
    than a few dozen sockets or keep one for long. Pages are found by their
    session's secret, the first segment of every path.

    Shared: the first holder creates it, the last one stops it. */
class PageServer final
{
public:
    static std::shared_ptr<PageServer> acquire();
    /** Stops the I/O thread, waiting at most stopTimeoutMs for it. */
    ~PageServer();

    bool isListening() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }
    /** "127.0.0.1:<port>", the only Host this server answers. */
    juce::String getHostHeader() const;
    /** "http://127.0.0.1:<port>", the only Origin that may open a page socket. */
    juce::String getOrigin() const;

    void addSession (const juce::String& secret, std::weak_ptr<PageSession>);
    void removeSession (const juce::String& secret);
    /** Compares secrets in constant time; any thread. */
    std::shared_ptr<PageSession> findSession (const juce::String& secret) const;

    /** Connections (files and sockets) open now; any thread. */
    int getOpenConnectionCount() const noexcept;

    /** First ports tried, so a page keeps its origin (and its local storage)
        from one run to the next; another free port when all are taken. */
    static constexpr int firstPreferredPort = 47850;
    static constexpr int preferredPortCount = 20;

    /** Connections held at once; a new one pushes out the oldest that is only
        waiting for a request, and is refused when none is. */
    static constexpr int maxConnections = 48;
    /** A request head must arrive within this time of its first byte (or of the connection). */
    static constexpr int headTimeoutMs = 5000;
    /** A request body, which no page request needs, must arrive within this time. */
    static constexpr int bodyTimeoutMs = 5000;
    /** A kept-alive connection waits this long for its next request. */
    static constexpr int idleTimeoutMs = 20000;
    /** A response must be taken by the client within this time. */
    static constexpr int writeTimeoutMs = 10000;
    /** Larger request heads are answered 431, larger bodies 413. */
    static constexpr int maxHeaderBytes = 16 * 1024;
    static constexpr int maxBodyBytes = 64 * 1024;
    static constexpr int stopTimeoutMs = 2000;

    /** Ends the I/O thread, within stopTimeoutMs, when the process ends or the
        library is unloaded with a page still registered. */
    void stopAtExit();

    /** The I/O side, seen only by the server's own sources (PageServerIo.h). */
    struct Io;

private:
    PageServer();
    bool stopIoThread();

    std::unique_ptr<Io> io;
    int port = 0;

    mutable std::mutex lock;
    std::vector<std::pair<juce::String, std::weak_ptr<PageSession>>> sessions;

    JUCE_DECLARE_NON_COPYABLE (PageServer)
};
