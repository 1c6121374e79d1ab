/*
 * Serves one client's TCP connection: reads a request head, drops any body, lets PageRoute choose
 * the answer, writes it, then waits for the next request or closes. The steps are asynchronous and
 * chained by their completion handlers, which check state first, because a handler may still run
 * after the connection closed or another answer won. Reads and writes in progress hold the
 * connection through shared_from_this, so it lives until the last of them has ended. A request for
 * a socket leaves this cycle: the stream moves to a PageWebSocket and this object is done.
 */
#include "page/PageConnection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "page/PageSession.h"
#include "page/PageWebSocket.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace
{
std::string text (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

// Counts connection objects, not open sockets: a closed connection still counts until its last
// handler has let go of it.
PageConnection::PageConnection (PageServer::Io& i, asio::ip::tcp::socket socket)
    : io (i), stream (std::move (socket)), deadline (io.context), serveDeadline (io.context)
{
    ++io.open;
}

PageConnection::~PageConnection()
{
    --io.open;
}

// Needs a shared_ptr to own the connection already, since the reads started here call
// shared_from_this.
void PageConnection::start()
{
    beast::error_code ignored;
    // Sends small answers without waiting to gather more bytes; a failure costs only speed, so it
    // is ignored.
    stream.socket().set_option (asio::ip::tcp::no_delay (true), ignored);
    waitForRequest (true);
}

void PageConnection::close()
{
    // Makes a second call harmless, and after upgrade keeps close() off a stream that has been
    // moved away.
    if (state == State::closed)
        return;
    state = State::closed;
    deadline.cancel();
    serveDeadline.cancel();
    beast::error_code ignored;
    // Shut down first: a forked browser helper may hold a copy of the descriptor.
    stream.socket().shutdown (asio::ip::tcp::socket::shutdown_both, ignored);
    stream.socket().close (ignored);
}

void PageConnection::finish()
{
    // Unread request bytes would make the close a reset, which can reach the
    // client before the answer does; so stop sending, and drain for a moment.
    state = State::draining;
    beast::error_code ignored;
    stream.socket().shutdown (asio::ip::tcp::socket::shutdown_send, ignored);
    // Bounds the draining, so a client that keeps sending cannot hold the connection open.
    startDeadline (lingerMs);
    drain();
}

void PageConnection::drain()
{
    // The bytes read are never committed to the buffer, so they are simply overwritten by the next
    // read.
    stream.async_read_some (buffer.prepare (4096), [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        if (self->state != State::draining)
            return;
        // A read that completed just before the time-out carries no error, so the flag is tested
        // as well.
        self->buffer.clear();
        if (ec || self->timedOut)
            self->close();
        else
            self->drain();
    });
}

// One timer serves all the reading phases: setting a new expiry cancels the wait before it, whose
// handler then gets an error and returns. The handler holds the connection weakly, so a running
// timer does not keep it alive.
void PageConnection::startDeadline (int milliseconds)
{
    timedOut = false;
    deadline.expires_after (std::chrono::milliseconds (milliseconds));
    deadline.async_wait ([weak = weak_from_this()] (beast::error_code ec)
    {
        auto self = weak.lock();
        if (ec || self == nullptr || self->state == State::closed)
            return;
        // Ends the read in progress; its handler answers or closes.
        self->timedOut = true;
        beast::error_code ignored;
        self->stream.socket().cancel (ignored);
    });
}

void PageConnection::waitForRequest (bool first)
{
    state = State::idle;
    // A fresh connection must send its whole request head soon; a kept-alive one
    // may wait longer for its next, whose head then has the same time from its first byte.
    if (first || buffer.size() > 0)
    {
        readHead();
        return;
    }

    startDeadline (PageServer::idleTimeoutMs);
    stream.async_read_some (buffer.prepare (4096), [self = shared_from_this()] (beast::error_code ec, std::size_t got)
    {
        if (self->state == State::closed)
            return;
        self->deadline.cancel();
        if (ec)
        {
            self->close(); // nothing was asked: nothing to answer
            return;
        }
        // Makes the bytes readable in the buffer, so that the header read starts with them;
        // without this the start of the request would be lost.
        self->buffer.commit (got);
        self->readHead();
    });
}

void PageConnection::readHead()
{
    state = State::reading;
    // A Beast parser reads one message only, so each request gets a new one.
    parser.emplace();
    parser->header_limit (PageServer::maxHeaderBytes);
    parser->body_limit (PageServer::maxBodyBytes);

    startDeadline (PageServer::headTimeoutMs);
    http::async_read_header (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        self->onHead (ec);
    });
}

void PageConnection::readFailed (beast::error_code ec)
{
    // The time-out is tested before the error code because it ends the read by cancelling it: the
    // code is then operation_aborted, which further down would close without the 408.
    if (timedOut && (parser == std::nullopt || ! parser->got_some()))
        close(); // nothing was asked: nothing to answer
    else if (timedOut)
        refuse (408);
    else if (ec == http::error::header_limit)
        refuse (431);
    else if (ec == http::error::body_limit)
        refuse (413);
    else if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset
             || ec == http::error::partial_message || ec == asio::error::operation_aborted)
        close();
    else
        refuse (400);
}

void PageConnection::onHead (beast::error_code ec)
{
    if (state == State::closed)
        return;
    deadline.cancel();
    if (ec)
    {
        readFailed (ec);
        return;
    }

    // Beast writes the version as major times ten plus minor, so HTTP/1.0 is 10. Anything else is
    // answered as 1.1.
    version = parser->get().version() == 10 ? 10 : 11;
    // Refuses by the declared length before the body is read. A chunked body declares none and
    // meets the parser's body_limit during the read instead.
    if (const auto length = parser->content_length(); length.has_value() && *length > (std::uint64_t) PageServer::maxBodyBytes)
    {
        refuse (413);
        return;
    }

    if (parser->is_done())
    {
        handle();
        return;
    }

    // Bodies are never needed; a small one is read and dropped so the connection stays usable.
    startDeadline (PageServer::bodyTimeoutMs);
    http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code e, std::size_t)
    {
        self->onBody (e);
    });
}

void PageConnection::onBody (beast::error_code ec)
{
    if (state == State::closed)
        return;
    deadline.cancel();
    if (ec)
        readFailed (ec);
    else
        handle();
}

void PageConnection::handle()
{
    const auto head = PageRoute::headOf (parser->get());
    std::shared_ptr<PageSession> session;
    // The callback does two things: it tells the route whether the secret is known, and keeps the
    // session it found for the branches below.
    const auto route = PageRoute::forRequest (head, io.server.getHostHeader(), io.server.getOrigin(),
                                              [&] (const juce::String& secret)
                                              {
                                                  session = io.server.findSession (secret);
                                                  return session != nullptr;
                                              });

    if (route.kind == PageRoute::Kind::refuse)
    {
        refuse (route.status, route.keepAlive, route.headOnly);
        return;
    }

    // Set after the refusals have returned, so a refused request does not count.
    askedForAPage = true;
    switch (route.kind)
    {
        case PageRoute::Kind::redirect:
            respond (308, "text/plain; charset=utf-8", {}, route.keepAlive, route.headOnly,
                     { { "Location", text (route.location) } });
            return;
        case PageRoute::Kind::socket:
            upgrade (session);
            return;
        case PageRoute::Kind::init:
            respond (200, "application/json", text (session->getInitialisationJson()), route.keepAlive, route.headOnly);
            return;
        case PageRoute::Kind::file:
            serveFile (session, route.rest, route.keepAlive, route.headOnly);
            return;
        case PageRoute::Kind::refuse:
            break;
    }
}

void PageConnection::serveFile (const std::shared_ptr<PageSession>& session, const juce::String& path, bool keepAlive,
                                bool headOnly)
{
    // The provider runs on the message thread; whichever comes first, its answer or the time-out, is sent.
    state = State::serving;
    // Tells this request from later ones on the same connection. If request 1 times out and
    // request 2 is being served, a late answer to 1 still carries generation 1 and is dropped
    // instead of being sent for 2.
    const auto generation = ++serveGeneration;
    std::weak_ptr<PageConnection> weak = weak_from_this();

    const bool asked = session->requestResource (path, [weak, generation, keepAlive, headOnly, &context = io.context]
                                                       (std::optional<WebPageOptions::Resource> resource)
    {
        // Moves the answer from the provider's thread to the connection's own context, where state
        // and the timers are used. The context is held by reference, so it must outlive the
        // callback.
        asio::post (context, [weak, generation, keepAlive, headOnly, resource = std::move (resource)]() mutable
        {
            auto self = weak.lock();
            if (self == nullptr || self->state != State::serving || self->serveGeneration != generation)
                return;
            self->serveDeadline.cancel();
            if (! resource.has_value())
            {
                self->refuse (404, keepAlive, headOnly);
                return;
            }
            std::string body (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
            self->respond (200, resource->mimeType, std::move (body), keepAlive, headOnly);
        });
    });

    if (! asked)
    {
        refuse (503, keepAlive, headOnly);
        return;
    }

    serveDeadline.expires_after (std::chrono::milliseconds (PageSession::serveTimeoutMs));
    // The wait holds the connection while the message thread has the request (which holds it only weakly).
    serveDeadline.async_wait ([self = shared_from_this(), generation, keepAlive, headOnly] (beast::error_code ec)
    {
        // When the file came first, the cancelled wait ends here with an error; if the timer had
        // already fired, the state or the generation stops a second answer.
        if (ec || self->state != State::serving || self->serveGeneration != generation)
            return;
        // The file is not missing: the plug-in was too busy to read it. Say so, so the page tries again.
        self->respond (503, "text/plain; charset=utf-8", "Service Unavailable", keepAlive, headOnly,
                       { { "Retry-After", "1" } });
    });
}

// Marking the connection closed makes handlers that are still pending return without touching the
// moved stream. The parsed request goes along, since the socket's handshake has to answer it.
void PageConnection::upgrade (const std::shared_ptr<PageSession>& session)
{
    auto socket = std::make_shared<PageWebSocket> (io, std::move (stream), session);
    io.sockets.push_back (socket);
    state = State::closed; // the socket owns the stream now
    deadline.cancel();
    socket->start (parser->release());
}

void PageConnection::refuse (int status, bool keepAlive, bool headOnly)
{
    // The body is the standard phrase for the status, such as "Not Found" for 404.
    const auto reason = std::string (http::obsolete_reason (http::int_to_status ((unsigned) status)));
    respond (status, "text/plain; charset=utf-8", reason, keepAlive, headOnly);
}

void PageConnection::respond (int status, const juce::String& contentType, std::string body, bool keepAlive,
                              bool headOnly, std::vector<std::pair<std::string, std::string>> extraHeaders)
{
    // The write refers to the message without copying it, so its handler holds the shared_ptr to
    // keep it alive until the last byte is out.
    auto response = std::make_shared<http::response<http::string_body>> (http::int_to_status ((unsigned) status), version);
    response->set (http::field::content_type, text (contentType));
    response->set (http::field::cache_control, "no-store");
    // The secret is in every address of the page; never hand it to another site.
    response->set ("Referrer-Policy", "no-referrer");
    response->set ("X-Content-Type-Options", "nosniff");
    for (auto& [name, value] : extraHeaders)
        response->set (name, value);
    response->keep_alive (keepAlive);
    // Taken before the body is moved or left out, so a head-only answer for a 1200-byte file still
    // says 1200 but carries no bytes.
    response->content_length (body.size());
    if (! headOnly)
        response->body() = std::move (body);

    state = State::writing;
    stream.expires_after (std::chrono::milliseconds (PageServer::writeTimeoutMs));
    http::async_write (stream, *response, [self = shared_from_this(), response, keepAlive] (beast::error_code ec, std::size_t)
    {
        if (self->state == State::closed)
            return;
        // The stream's own timer stays set after a write and would otherwise cut off the reads
        // that follow, which have deadline for that.
        self->stream.expires_never();
        // After a failed write part of the answer may be out, so no other answer can follow on
        // this connection.
        if (ec)
            self->close();
        else if (! keepAlive)
            self->finish();
        else
            self->waitForRequest (false);
    });
}
