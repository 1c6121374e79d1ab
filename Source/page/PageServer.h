#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

class PageConnection;
class PageSession;

/** The process's one loopback web server for plug-in pages. It listens on
    127.0.0.1 only, on a free port, and hands each connection to a
    PageConnection. Pages are found by their session's secret, the first
    segment of every path.

    Shared: the first holder creates it, the last one stops it. */
class PageServer final : private juce::Thread
{
public:
    static std::shared_ptr<PageServer> acquire();
    ~PageServer() override;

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

    /** First ports tried, so a page keeps its origin (and its local storage)
        from one run to the next; another free port when all are taken. */
    static constexpr int firstPreferredPort = 47850;
    static constexpr int preferredPortCount = 20;

private:
    PageServer();
    void run() override; // accept thread
    void reapFinishedConnections();

    juce::StreamingSocket listener;
    int port = 0;

    mutable std::mutex lock;
    std::vector<std::pair<juce::String, std::weak_ptr<PageSession>>> sessions;
    std::vector<std::shared_ptr<PageConnection>> connections;

    JUCE_DECLARE_NON_COPYABLE (PageServer)
};
