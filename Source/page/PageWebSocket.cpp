/*
 * Carries one page's WebSocket traffic between its session and the network. Received messages go
 * from the read loop to the session. Text to send is posted from the calling thread to the I/O
 * context, queued there and written one message at a time. Only the atomics are touched off the
 * I/O thread. Handlers hold shared pointers to the object, so it outlives its pending operations,
 * and a failed accept, read or write is what reports the end to the session.
 */
#include "page/PageWebSocket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "page/PageSession.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

PageWebSocket::PageWebSocket (PageServer::Io& i, beast::tcp_stream stream, std::weak_ptr<PageSession> s)
    : io (i), socket (std::move (stream)), session (std::move (s)), stall (io.context)
{
    // Counted until the destructor, so the number drops only once the last handler holding this
    // object has gone.
    ++io.open;
}

PageWebSocket::~PageWebSocket()
{
    --io.open;
}

void PageWebSocket::start (Request upgrade)
{
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = std::chrono::milliseconds (PageServer::headTimeoutMs); // also bounds the closing handshake
    timeouts.idle_timeout = std::chrono::milliseconds (idleTimeoutMs);
    // With pings on, a silent page that still answers them is not taken for idle.
    timeouts.keep_alive_pings = true;
    beast::get_lowest_layer (socket).expires_never(); // the socket's own time-outs take over
    socket.set_option (timeouts);
    socket.read_message_max (maxMessageBytes);
    socket.auto_fragment (false);
    socket.set_option (websocket::stream_base::decorator ([] (websocket::response_type& response)
    {
        response.set ("Referrer-Policy", "no-referrer");
    }));

    socket.async_accept (upgrade, [self = shared_from_this()] (beast::error_code ec)
    {
        if (ec)
        {
            self->abort();
            self->ended();
            return;
        }
        // Set before the session hears of the socket, because sendText refuses everything until
        // then, including what the session might send from socketOpened.
        self->accepting = true;
        if (auto s = self->session.lock())
            s->socketOpened (self);
        // Reading starts after socketOpened, so the session knows the socket before its first
        // message arrives.
        self->read();
    });
}

void PageWebSocket::read()
{
    socket.async_read (incoming, [self = shared_from_this()] (beast::error_code ec, std::size_t) { self->onRead (ec); });
}

void PageWebSocket::onRead (beast::error_code ec)
{
    if (ec)
    {
        // Protocol faults were already answered with their close code by the stream.
        abort();
        ended();
        return;
    }

    const bool isText = socket.got_text();
    auto message = beast::buffers_to_string (incoming.data());
    // The buffer is reused and a read appends to it, so without this the next message would begin
    // with the old one.
    incoming.consume (incoming.size());

    if (! closing)
    {
        if (! isText)
        {
            closeWith (websocket::close_code::unknown_data); // pages speak text only
        }
        else if (auto s = session.lock())
        {
            if (const auto refusal = s->socketMessage (weak_from_this(), message); refusal != 0)
                closeWith (static_cast<websocket::close_code> (refusal));
        }
    }
    // Reading goes on while closing, with messages discarded, because the failing read is what
    // leads to ended().
    read(); // until the peer's close, or an error, ends the socket
}

bool PageWebSocket::sendText (const juce::String& text)
{
    if (! accepting.load())
        return false;

    auto bytes = text.toStdString();
    const auto size = bytes.size();
    // fetch_add returns the old total, so adding size gives the new one, and two senders at once
    // cannot both pass on the same reading. With 16,000,000 bytes waiting, another 1,000,000
    // exceeds the 16,777,216 allowed and is refused.
    if (pendingBytes.fetch_add (size) + size > maxQueuedBytes)
    {
        // The page has stopped reading; holding more for it would only grow the plug-in.
        pendingBytes -= size;
        accepting = false;
        // The socket may only be touched on the I/O thread, so the abort is posted there rather
        // than run here.
        asio::post (io.context, [self = shared_from_this()] { self->abort(); });
        return false;
    }

    asio::post (io.context, [self = shared_from_this(), bytes = std::move (bytes)]() mutable { self->queue (std::move (bytes)); });
    return true;
}

void PageWebSocket::close()
{
    accepting = false;
    asio::post (io.context, [self = shared_from_this()]
    {
        // A page whose window went needs nothing more; one that is not reading gets no closing handshake.
        if (self->writing)
            self->abort();
        else
            self->closeWith (websocket::close_code::going_away);
    });
}

void PageWebSocket::queue (std::string bytes)
{
    // Text can be accepted just before a close and arrive here after it. It is dropped, and its
    // bytes are taken off the count sendText added them to.
    if (closing || finished)
    {
        pendingBytes -= bytes.size();
        return;
    }
    outgoing.push_back (std::move (bytes));
    if (! writing)
        writeNext();
}

// Starts the next write, or goes idle and sends a close that was waiting. Each write's handler
// calls it again, so two writes never overlap, as the stream requires.
void PageWebSocket::writeNext()
{
    if (outgoing.empty() || finished)
    {
        writing = false;
        if (closeAfterWrite.has_value() && ! finished)
        {
            const auto code = *closeAfterWrite;
            closeAfterWrite.reset();
            socket.async_close (code, [self = shared_from_this()] (beast::error_code) {});
        }
        return;
    }

    writing = true;
    stall.expires_after (std::chrono::milliseconds (writeStallMs));
    // Holds only a weak pointer, so a waiting timer does not keep the socket alive. Cancelling or
    // re-arming the timer ends this wait with an error, which is ignored.
    stall.async_wait ([weak = weak_from_this()] (beast::error_code ec)
    {
        if (auto self = weak.lock(); self != nullptr && ! ec)
            self->abort(); // the page took too long over one message
    });

    socket.text (true);
    // The write reads straight from the front string, which must stay in place until the handler
    // pops it. Pushing to the back of a deque leaves it where it is.
    socket.async_write (asio::buffer (outgoing.front()), [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        self->stall.cancel();
        self->pendingBytes -= self->outgoing.front().size();
        self->outgoing.pop_front();
        if (ec)
        {
            self->abort();
            self->ended();
            return;
        }
        self->writeNext();
    });
}

void PageWebSocket::closeWith (websocket::close_code code)
{
    // The first close decides the code; later ones, and any after an abort, do nothing.
    if (closing || finished)
        return;
    closing = true;
    accepting = false;

    // What has not started to go is dropped; the one in flight finishes, then the close goes.
    while (outgoing.size() > (writing ? 1u : 0u))
    {
        // With three messages queued and the first in flight, the last two are popped and the
        // front stays, since the write is still reading it.
        pendingBytes -= outgoing.back().size();
        outgoing.pop_back();
    }
    if (writing)
        closeAfterWrite = code;
    else
        socket.async_close (code, [self = shared_from_this()] (beast::error_code) {});
}

// Does not tell the session itself: closing the TCP socket makes the pending read or write fail,
// and that handler calls ended(). Calling it again is harmless, as errors are ignored.
void PageWebSocket::abort()
{
    closing = true;
    accepting = false;
    stall.cancel();
    auto& tcp = beast::get_lowest_layer (socket).socket();
    beast::error_code ignored;
    tcp.shutdown (asio::ip::tcp::socket::shutdown_both, ignored); // a forked helper may hold the descriptor too
    tcp.close (ignored);
}

void PageWebSocket::ended()
{
    // After an abort both the read and the write handler may come here; the flag lets the session
    // hear of it once.
    if (finished)
        return;
    finished = true;
    accepting = false;
    stall.cancel();
    if (auto s = session.lock())
        s->socketClosed (this);
}
