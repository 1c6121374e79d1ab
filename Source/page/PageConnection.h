#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

class PageServer;
class PageSession;

/** One browser connection to the page server, on a thread of its own: plain
    HTTP requests for the page's files (kept alive between requests), or, after
    an upgrade, the page's WebSocket. Every request must name the server's own
    Host; a socket must come from the server's own Origin and carry its page's
    secret. */
class PageConnection final : public std::enable_shared_from_this<PageConnection>,
                             private juce::Thread
{
public:
    PageConnection (PageServer&, std::unique_ptr<juce::StreamingSocket>);
    ~PageConnection() override;

    void start() { startThread(); }
    /** Closes the socket and joins the thread; not from the connection's own thread. */
    void stop();
    bool hasFinished() const noexcept { return finished.load(); }

    /** Sends one text message over the WebSocket; any thread. False once closed. */
    bool sendText (const juce::String&);

    /** Largest message a page may send; larger ones close the socket. */
    static constexpr size_t maxMessageBytes = 32u << 20;

private:
    struct Request;

    void run() override;
    bool readRequest (Request&);
    bool handleRequest (const Request&); // false: close the connection
    void runWebSocket (std::weak_ptr<PageSession>);

    bool readExactly (void* destination, size_t count);
    bool fillBuffer();
    bool writeAll (const void* data, size_t count);
    bool writeResponse (int status, const juce::String& reason, const juce::String& contentType,
                        const void* body, size_t bodySize, bool headOnly, const juce::StringArray& extraHeaders = {});
    bool writeFrame (int opcode, const void* data, size_t count);

    PageServer& server;
    std::unique_ptr<juce::StreamingSocket> socket;
    juce::MemoryBlock pending; // bytes read but not yet consumed
    std::mutex writeLock;
    std::atomic<bool> finished { false };
    std::atomic<bool> isWebSocket { false };

    JUCE_DECLARE_NON_COPYABLE (PageConnection)
};
