#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "page/PageServerIo.h"
#include "page/PageSocket.h"

#include <deque>

class PageSession;

/** A page's WebSocket (RFC 6455, with close codes), on the server's I/O
    thread. What it sends waits in a bounded queue: a reader that falls that
    far behind, or takes too long over one message, loses the connection
    rather than holding the plug-in up. */
class PageWebSocket final : public PageSocket,
                            public std::enable_shared_from_this<PageWebSocket>
{
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    PageWebSocket (PageServer::Io&, boost::beast::tcp_stream, std::weak_ptr<PageSession>);
    ~PageWebSocket() override;

    /** Answers the upgrade and starts reading; I/O thread. */
    void start (Request upgrade);
    /** Ends the connection at once, without a closing handshake; I/O thread. */
    void abort();

    bool sendText (const juce::String&) override;
    void close() override;

    /** Largest message a page may send; larger ones close the socket with 1009. */
    static constexpr std::size_t maxMessageBytes = 8u << 20;
    /** Most bytes waiting to go to one page; more close its socket. */
    static constexpr std::size_t maxQueuedBytes = 16u << 20;
    /** Longest a page may take to read one message. */
    static constexpr int writeStallMs = 10000;
    /** A page that sends nothing, not even an answer to a ping, for this long is gone. */
    static constexpr int idleTimeoutMs = 60000;

private:
    void read();
    void onRead (boost::beast::error_code);
    void queue (std::string);
    void writeNext();
    void closeWith (boost::beast::websocket::close_code);
    void ended();

    PageServer::Io& io;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket;
    std::weak_ptr<PageSession> session; // weakly: a page left open must not keep its window's session alive
    boost::beast::flat_buffer incoming;
    boost::asio::steady_timer stall;

    // I/O thread only.
    std::deque<std::string> outgoing;
    std::size_t queuedBytes = 0;
    bool writing = false, closing = false, finished = false;
    std::optional<boost::beast::websocket::close_code> closeAfterWrite;

    // Any thread: a quick answer for senders, no lock.
    std::atomic<bool> accepting { false };
    std::atomic<std::size_t> pendingBytes { 0 };

    JUCE_DECLARE_NON_COPYABLE (PageWebSocket)
};
