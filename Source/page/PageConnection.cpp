#include "PageConnection.h"

#include "PageServer.h"
#include "PageSession.h"
#include "Sha1.h"

#include <poll.h>
#include <sys/socket.h>

namespace
{
constexpr size_t maxHeaderBytes = 16 * 1024;
constexpr size_t maxIgnoredBodyBytes = 64 * 1024;
constexpr int pollMilliseconds = 200;
constexpr int writeTimeoutMs = 10000;
const juce::String socketPath = "/__socket__";
const juce::String initPath = "/__init__";

juce::String withoutQuery (const juce::String& target)
{
    return target.upToFirstOccurrenceOf ("?", false, false);
}

bool headerHasToken (const juce::String& headerValue, const juce::String& token)
{
    for (auto part : juce::StringArray::fromTokens (headerValue, ",", {}))
        if (part.trim().equalsIgnoreCase (token))
            return true;
    return false;
}
} // namespace

struct PageConnection::Request
{
    juce::String method, target, version;
    juce::StringPairArray headers { true };

    juce::String header (const juce::String& name) const { return headers.getValue (name, {}).trim(); }
};

PageConnection::PageConnection (PageServer& s, std::unique_ptr<juce::StreamingSocket> sock)
    : juce::Thread ("Tarvel page connection"), server (s), socket (std::move (sock))
{
}

PageConnection::~PageConnection()
{
    stop();
}

void PageConnection::stop()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        socket->close();
    }
    if (juce::Thread::getCurrentThreadId() != getThreadId())
        stopThread (4000);
}

void PageConnection::run()
{
    Request request;
    while (! threadShouldExit() && readRequest (request))
    {
        if (! handleRequest (request))
            break;
        request = Request();
    }

    {
        const std::lock_guard<std::mutex> guard (writeLock);
        socket->close();
    }
    finished = true;
}

bool PageConnection::fillBuffer()
{
    char chunk[16384];
    while (! threadShouldExit())
    {
        const auto ready = socket->waitUntilReady (true, pollMilliseconds);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;

        const auto got = socket->read (chunk, (int) sizeof (chunk), false);
        if (got <= 0)
            return false;
        pending.append (chunk, (size_t) got);
        return true;
    }
    return false;
}

bool PageConnection::readExactly (void* destination, size_t count)
{
    while (pending.getSize() < count)
        if (! fillBuffer())
            return false;

    pending.copyTo (destination, 0, count);
    pending.removeSection (0, count);
    return true;
}

bool PageConnection::readRequest (Request& request)
{
    const char terminator[] = "\r\n\r\n";
    int headerEnd = -1;
    for (;;)
    {
        const auto* begin = static_cast<const char*> (pending.getData());
        const auto* end = begin + pending.getSize();
        const auto* found = std::search (begin, end, terminator, terminator + 4);
        if (found != end)
        {
            headerEnd = (int) (found - begin);
            break;
        }
        if (pending.getSize() > maxHeaderBytes || ! fillBuffer())
            return false;
    }

    const auto head = juce::String::fromUTF8 (static_cast<const char*> (pending.getData()), headerEnd);
    pending.removeSection (0, (size_t) headerEnd + 4);

    auto lines = juce::StringArray::fromLines (head);
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    if (requestLine.size() != 3)
        return false;

    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].containsChar (':'))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // Bodies are never needed; skip a small one so the connection stays usable.
    const auto bodySize = (size_t) request.header ("Content-Length").getLargeIntValue();
    if (bodySize > maxIgnoredBodyBytes)
        return false;
    juce::HeapBlock<char> body (bodySize + 1);
    return bodySize == 0 || readExactly (body.get(), bodySize);
}

bool PageConnection::handleRequest (const Request& request)
{
    const bool keepAlive = request.version == "HTTP/1.1" && ! headerHasToken (request.header ("Connection"), "close");
    const bool headOnly = request.method == "HEAD";
    // Refusals end the connection, and say so, so no client reuses it.
    const auto text = [&] (int status, const juce::String& reason, bool thenKeepAlive = true)
    {
        const auto body = reason.toStdString();
        const bool keep = keepAlive && thenKeepAlive;
        return writeResponse (status, reason, "text/plain; charset=utf-8", body.data(), body.size(), headOnly,
                              keep ? juce::StringArray() : juce::StringArray ("Connection: close"))
               && keep;
    };

    // A page elsewhere could point a name it controls at 127.0.0.1; only our own Host is answered.
    if (! request.header ("Host").equalsIgnoreCase (server.getHostHeader()))
        return text (403, "Forbidden", false);

    if (request.method != "GET" && ! headOnly)
        return text (405, "Method Not Allowed", false);

    if (! request.target.startsWithChar ('/'))
        return text (400, "Bad Request", false);

    const auto afterSlash = request.target.substring (1);
    const auto secret = afterSlash.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    auto session = server.findSession (secret);
    if (session == nullptr)
        return text (404, "Not Found");

    auto rest = afterSlash.substring (secret.length());
    if (! rest.startsWithChar ('/'))
    {
        const auto location = "/" + secret + "/" + rest;
        return writeResponse (308, "Permanent Redirect", "text/plain; charset=utf-8", nullptr, 0, headOnly,
                              keepAlive ? juce::StringArray ("Location: " + location)
                                        : juce::StringArray ("Location: " + location, "Connection: close"))
               && keepAlive;
    }

    if (withoutQuery (rest) == socketPath && request.header ("Upgrade").equalsIgnoreCase ("websocket"))
    {
        if (! request.header ("Origin").equalsIgnoreCase (server.getOrigin()))
            return text (403, "Forbidden", false);

        const auto key = request.header ("Sec-WebSocket-Key");
        if (key.isEmpty() || request.header ("Sec-WebSocket-Version") != "13"
            || ! headerHasToken (request.header ("Connection"), "upgrade"))
            return text (400, "Bad Request", false);

        const auto digest = Sha1::digest ((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").toStdString());
        const auto accept = juce::Base64::toBase64 (digest.data(), digest.size());
        const auto response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
        const auto bytes = response.toStdString();
        if (! writeAll (bytes.data(), bytes.size()))
            return false;

        std::weak_ptr<PageSession> weakSession = session;
        session.reset();
        runWebSocket (std::move (weakSession));
        return false;
    }

    // Read synchronously by the page's first script, so no module runs without it.
    if (withoutQuery (rest) == initPath)
    {
        const auto json = session->getInitialisationJson().toStdString();
        return writeResponse (200, "OK", "application/json", json.data(), json.size(), headOnly,
                              keepAlive ? juce::StringArray() : juce::StringArray ("Connection: close"))
               && keepAlive;
    }

    const auto resource = session->serve (rest);
    if (! resource.has_value())
        return text (404, "Not Found");

    return writeResponse (200, "OK", resource->mimeType, resource->data.data(), resource->data.size(), headOnly,
                          keepAlive ? juce::StringArray() : juce::StringArray ("Connection: close"))
           && keepAlive;
}

bool PageConnection::writeAll (const void* data, size_t count)
{
    const auto handle = socket->getRawSocketHandle();
    const auto* bytes = static_cast<const char*> (data);
    while (count > 0)
    {
        if (handle < 0)
            return false;
       #if defined(MSG_NOSIGNAL)
        const auto sent = ::send (handle, bytes, count, MSG_NOSIGNAL); // a closed peer must not raise SIGPIPE in the host
       #else
        const auto sent = ::send (handle, bytes, count, 0);
       #endif
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The socket may be non-blocking: wait until the browser has read some.
            // Polled here, not through the socket, whose wait the reading thread may hold.
            pollfd writable { handle, POLLOUT, 0 };
            if (::poll (&writable, 1, writeTimeoutMs) != 1)
                return false;
            continue;
        }
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= (size_t) sent;
    }
    return true;
}

bool PageConnection::writeResponse (int status, const juce::String& reason, const juce::String& contentType,
                                    const void* body, size_t bodySize, bool headOnly,
                                    const juce::StringArray& extraHeaders)
{
    juce::String head;
    head << "HTTP/1.1 " << status << " " << reason << "\r\n"
         << "Content-Type: " << contentType << "\r\n"
         << "Content-Length: " << (juce::int64) bodySize << "\r\n"
         << "Cache-Control: no-store\r\n"
         // The secret is in every address of the page; never hand it to another site.
         << "Referrer-Policy: no-referrer\r\n"
         << "X-Content-Type-Options: nosniff\r\n";
    for (const auto& header : extraHeaders)
        head << header << "\r\n";
    head << "\r\n";

    const std::lock_guard<std::mutex> guard (writeLock);
    const auto headBytes = head.toStdString();
    return writeAll (headBytes.data(), headBytes.size()) && (headOnly || bodySize == 0 || writeAll (body, bodySize));
}

bool PageConnection::writeFrame (int opcode, const void* data, size_t count)
{
    std::uint8_t header[10];
    size_t headerSize = 2;
    header[0] = static_cast<std::uint8_t> (0x80 | opcode);
    if (count < 126)
    {
        header[1] = static_cast<std::uint8_t> (count);
    }
    else if (count <= 0xffff)
    {
        header[1] = 126;
        header[2] = static_cast<std::uint8_t> (count >> 8);
        header[3] = static_cast<std::uint8_t> (count);
        headerSize = 4;
    }
    else
    {
        header[1] = 127;
        for (int i = 0; i < 8; ++i)
            header[2 + i] = static_cast<std::uint8_t> ((std::uint64_t) count >> (56 - 8 * i));
        headerSize = 10;
    }

    const std::lock_guard<std::mutex> guard (writeLock);
    return writeAll (header, headerSize) && (count == 0 || writeAll (data, count));
}

bool PageConnection::sendText (const juce::String& text)
{
    if (! isWebSocket.load() || finished.load())
        return false;
    const auto bytes = text.toStdString();
    return writeFrame (0x1, bytes.data(), bytes.size());
}

void PageConnection::runWebSocket (std::weak_ptr<PageSession> weakSession)
{
    // Held weakly: a page left open must not keep its window's session alive.
    isWebSocket = true;
    if (auto session = weakSession.lock())
        session->socketOpened (weak_from_this());

    juce::MemoryBlock message;
    bool inMessage = false;
    while (! threadShouldExit())
    {
        std::uint8_t head[2];
        if (! readExactly (head, 2))
            break;

        const bool fin = (head[0] & 0x80) != 0;
        const int opcode = head[0] & 0x0f;
        const bool masked = (head[1] & 0x80) != 0;
        std::uint64_t length = head[1] & 0x7f;
        if (length == 126)
        {
            std::uint8_t ext[2];
            if (! readExactly (ext, 2))
                break;
            length = (std::uint64_t (ext[0]) << 8) | ext[1];
        }
        else if (length == 127)
        {
            std::uint8_t ext[8];
            if (! readExactly (ext, 8))
                break;
            length = 0;
            for (auto b : ext)
                length = (length << 8) | b;
        }

        // Pages always mask; anything else is not a browser speaking to us.
        if (! masked || length > maxMessageBytes || message.getSize() + length > maxMessageBytes)
            break;

        std::uint8_t mask[4];
        juce::HeapBlock<std::uint8_t> payload ((size_t) length + 1);
        if (! readExactly (mask, 4) || ! readExactly (payload.get(), (size_t) length))
            break;
        for (size_t i = 0; i < (size_t) length; ++i)
            payload[i] ^= mask[i % 4];

        if (opcode == 0x8)
        {
            writeFrame (0x8, payload.get(), std::min<size_t> ((size_t) length, 2));
            break;
        }
        if (opcode == 0x9)
        {
            writeFrame (0xA, payload.get(), (size_t) length);
            continue;
        }
        if (opcode == 0xA)
            continue;

        if (opcode == 0x1 || opcode == 0x2)
        {
            message.reset();
            inMessage = true;
        }
        else if (opcode != 0x0 || ! inMessage)
        {
            break;
        }

        message.append (payload.get(), (size_t) length);
        if (fin)
        {
            inMessage = false;
            if (auto session = weakSession.lock())
                session->socketMessage (weak_from_this(),
                                    juce::String::fromUTF8 (static_cast<const char*> (message.getData()),
                                                            (int) message.getSize()));
            message.reset();
        }
    }

    isWebSocket = false;
    if (auto session = weakSession.lock())
        session->socketClosed (this);
}
