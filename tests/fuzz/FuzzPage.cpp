// Fuzzes what reaches the page server from outside: a request as the
// connection reads it (head, limits, route), a page socket's frames as the
// socket parses them, and the page's messages as the session checks them.
// The first byte picks which; the rest is the input.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "page/PageMessage.h"
#include "page/PageRoute.h"
#include "page/PageServer.h"

#include <cstdint>
#include <string>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace
{
const juce::String ownHost = "127.0.0.1:47850";
const juce::String ownOrigin = "http://127.0.0.1:47850";
const juce::String liveSecret = juce::String::repeatedString ("ab", 32);

void readRequest (const std::uint8_t* data, std::size_t size)
{
    http::request_parser<http::string_body> parser;
    parser.header_limit (PageServer::maxHeaderBytes);
    parser.body_limit (PageServer::maxBodyBytes);
    parser.eager (true);

    beast::error_code ec;
    std::size_t used = 0;
    std::size_t window = 1 + (size > 0 ? data[0] % 97 : 0);
    // In pieces, as a socket delivers them; a piece too small for the next element grows.
    while (used < size && ! parser.is_done())
    {
        const auto available = size - used;
        const auto piece = std::min (available, window);
        const auto consumed = parser.put (boost::asio::buffer (data + used, piece), ec);
        used += consumed;
        if (ec == http::error::need_more)
        {
            ec = {};
            if (piece == available)
                break; // everything given, more wanted: a socket would wait here
            if (consumed == 0)
                window *= 2;
            continue;
        }
        if (ec)
            break;
    }

    if (parser.is_header_done())
    {
        const auto head = PageRoute::headOf (parser.get());
        const auto route = PageRoute::forRequest (head, ownHost, ownOrigin,
                                                  [] (const juce::String& secret) { return secret == liveSecret; });
        if (route.kind != PageRoute::Kind::refuse && route.secret != liveSecret)
            __builtin_trap(); // a page was handed out without its secret
        if (route.kind == PageRoute::Kind::socket && ! head.origin.equalsIgnoreCase (ownOrigin))
            __builtin_trap();
    }
}

void readFrames (const std::uint8_t* data, std::size_t size)
{
    boost::asio::io_context context;
    beast::test::stream server (context), client (context);
    server.connect (client);

    websocket::stream<beast::test::stream&> socket (server);
    socket.read_message_max (64 << 10);

    http::request<http::string_body> upgrade (http::verb::get, "/" + liveSecret.toStdString() + "/__socket__", 11);
    upgrade.set (http::field::host, ownHost.toStdString());
    upgrade.set (http::field::origin, ownOrigin.toStdString());
    upgrade.set (http::field::connection, "Upgrade");
    upgrade.set (http::field::upgrade, "websocket");
    upgrade.set (http::field::sec_websocket_version, "13");
    upgrade.set (http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");

    beast::error_code ec;
    socket.accept (upgrade, ec);
    if (ec)
        __builtin_trap();

    client.write_some (boost::asio::buffer (data, size), ec);
    client.close();

    beast::flat_buffer buffer;
    for (int messages = 0; messages < 64; ++messages)
    {
        socket.read (buffer, ec);
        if (ec)
            break;
        (void) PageMessage::check (beast::buffers_to_string (buffer.data()));
        buffer.consume (buffer.size());
    }
}

void checkMessage (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto checked = PageMessage::check (text);
    if ((checked.refusal == 0) != checked.message.isObject())
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3)
    {
        case 0: readRequest (data + 1, size - 1); break;
        case 1: readFrames (data + 1, size - 1); break;
        default: checkMessage (data + 1, size - 1); break;
    }
    return 0;
}
