#pragma once

// The server's I/O side, shared by the server, its connections and its page
// sockets. Only their source files include it, so Asio stays out of the rest.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "page/PageServer.h"

#include <atomic>
#include <list>

class PageConnection;
class PageWebSocket;

struct PageServer::Io
{
    explicit Io (PageServer& s) : server (s) {}

    /** Closes the listener and every connection; I/O thread. */
    void closeAll();
    /** Makes room for one more connection if it can; I/O thread. */
    bool makeRoom();

    PageServer& server;
    /** Connections and sockets alive, counted by their constructors and destructors. */
    std::atomic<int> open { 0 };
    boost::asio::io_context context { 1 };
    boost::asio::ip::tcp::acceptor acceptor { context };
    boost::asio::steady_timer acceptRetry { context };

    // I/O thread only; oldest first.
    std::list<std::weak_ptr<PageConnection>> connections;
    std::list<std::weak_ptr<PageWebSocket>> sockets;

    std::unique_ptr<juce::Thread> thread;
};
