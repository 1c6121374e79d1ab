#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "page/PageRoute.h"
#include "page/PageServerIo.h"

#include <optional>

class PageSession;

/** One browser connection to the page server: plain HTTP requests for the
    page's files, kept alive between requests, until it upgrades to the
    page's socket. Lives on the server's I/O thread; every wait has a
    deadline, and every refused request gets its status before the
    connection ends. */
class PageConnection final : public std::enable_shared_from_this<PageConnection>
{
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    PageConnection (PageServer::Io&, boost::asio::ip::tcp::socket);
    ~PageConnection();

    // All on the I/O thread.
    void start();
    void close();
    bool isOpen() const noexcept { return state != State::closed; }
    /** Idle, or reading a request head: nothing is lost by closing it. */
    bool isWaitingForRequest() const noexcept { return state == State::idle || state == State::reading; }
    /** Has asked for a live page before, so it is no stranger. */
    bool hasAskedForAPage() const noexcept { return askedForAPage; }

private:
    enum class State { idle, reading, serving, writing, draining, closed };
    static constexpr int lingerMs = 500;

    void waitForRequest (bool first);
    void readHead();
    void onHead (boost::beast::error_code);
    void onBody (boost::beast::error_code);
    void handle();
    void serveFile (const std::shared_ptr<PageSession>&, const juce::String& path, bool keepAlive, bool headOnly);
    void upgrade (const std::shared_ptr<PageSession>&);
    void refuse (int status, bool keepAlive = false, bool headOnly = false);
    void respond (int status, const juce::String& contentType, std::string body, bool keepAlive, bool headOnly,
                  std::vector<std::pair<std::string, std::string>> extraHeaders = {});
    void readFailed (boost::beast::error_code);
    void finish();
    void drain();
    void startDeadline (int milliseconds);

    PageServer::Io& io;
    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
    boost::asio::steady_timer deadline;
    boost::asio::steady_timer serveDeadline;
    State state = State::idle;
    bool timedOut = false;
    bool askedForAPage = false;
    int serveGeneration = 0;
    unsigned version = 11;

    JUCE_DECLARE_NON_COPYABLE (PageConnection)
};
