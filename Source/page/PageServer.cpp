/*
 * Runs a loopback listener and its connections on one I/O thread, and maps secrets to page
 * sessions for them. acquire() hands out a shared instance, whose constructor binds a port, queues
 * the first accept and starts the thread; each accept leads to the next until the listener closes.
 * The connection lists belong to the I/O thread, so stopping posts the clean-up there and waits
 * for the thread. The session list has its own mutex and may be used from any thread.
 */
#include "page/PageServerIo.h"

#include <boost/asio/post.hpp>

#include "page/PageConnection.h"
#include "page/PageSession.h"
#include "page/PageWebSocket.h"

#include <unistd.h>

namespace asio = boost::asio;

namespace
{
bool sameSecret (const juce::String& a, const juce::String& b)
{
    // Constant time over the known secret's length, so answers leak nothing of it.
    const auto* pa = a.toRawUTF8();
    const auto* pb = b.toRawUTF8();
    const auto na = std::strlen (pa), nb = std::strlen (pb);
    // Differences are gathered instead of returning early. Unequal lengths set a bit up front, and
    // positions past nb compare with 0, so b is never read beyond its end.
    unsigned difference = na == nb ? 0u : 1u;
    for (size_t i = 0; i < na; ++i)
        difference |= static_cast<unsigned> (static_cast<unsigned char> (pa[i]) ^ static_cast<unsigned char> (i < nb ? pb[i] : 0));
    return difference == 0 && na > 0;
}

class IoThread final : public juce::Thread
{
public:
    explicit IoThread (asio::io_context& c) : juce::Thread ("Tarvel page server"), context (c) {}

    void run() override
    {
        // Keeps run() from returning while nothing is pending; context.stop() ends it all the
        // same.
        const auto work = asio::make_work_guard (context);
        context.run();
    }

private:
    asio::io_context& context;
};

std::mutex instanceLock;
std::weak_ptr<PageServer> instance;

/** When the process ends or the plug-in's library is unloaded while a window's
    page is still registered (a host that never closed it), the I/O thread
    ends before its code goes, within the server's bound. */
struct StopAtExit
{
    ~StopAtExit()
    {
        // A forked copy of the process (the browser's helper) has no I/O thread.
        if (::getpid() != owner)
            return;
        std::shared_ptr<PageServer> server;
        {
            const std::lock_guard<std::mutex> guard (instanceLock);
            server = instance.lock();
        }
        if (server != nullptr)
            server->stopAtExit();
    }

    const pid_t owner = ::getpid();
};

void accept (PageServer::Io& io)
{
    io.acceptor.async_accept ([&io] (boost::system::error_code ec, asio::ip::tcp::socket socket)
    {
        if (ec == asio::error::operation_aborted || ! io.acceptor.is_open())
            return;
        if (ec)
        {
            // Out of descriptors, most likely: try again shortly rather than spin.
            io.acceptRetry.expires_after (std::chrono::milliseconds (50));
            io.acceptRetry.async_wait ([&io] (boost::system::error_code e) { if (! e) accept (io); });
            return;
        }

        if (io.makeRoom())
        {
            // The list holds only a weak pointer, so once this handler returns, the connection
            // lives on just by the references start() has arranged.
            auto connection = std::make_shared<PageConnection> (io, std::move (socket));
            io.connections.push_back (connection);
            connection->start();
        }
        else
        {
            boost::system::error_code ignored;
            socket.shutdown (asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close (ignored);
        }
        accept (io);
    });
}
} // namespace

void PageServer::Io::closeAll()
{
    boost::system::error_code ignored;
    acceptor.close (ignored);
    acceptRetry.cancel();
    for (auto& weak : connections)
        if (auto connection = weak.lock())
            connection->close();
    for (auto& weak : sockets)
        if (auto socket = weak.lock())
            socket->abort();
    connections.clear();
    sockets.clear();
}

bool PageServer::Io::makeRoom()
{
    // Dead entries go first so that they do not count: 40 connections and 8 sockets reach the
    // limit of 48 only if all are still alive.
    connections.remove_if ([] (const auto& weak)
    {
        const auto connection = weak.lock();
        return connection == nullptr || ! connection->isOpen();
    });
    sockets.remove_if ([] (const auto& weak) { return weak.expired(); });

    if ((int) (connections.size() + sockets.size()) < PageServer::maxConnections)
        return true;

    // Push out the oldest connection that is only waiting, strangers first.
    for (const bool strangersOnly : { true, false })
        for (auto& weak : connections)
            if (auto connection = weak.lock();
                connection->isWaitingForRequest() && (! strangersOnly || ! connection->hasAskedForAPage()))
            {
                // Its entry stays listed until a later call prunes it. Page sockets are never
                // pushed out, nor is a connection whose request is being answered.
                connection->close();
                return true;
            }
    return false;
}

std::shared_ptr<PageServer> PageServer::acquire()
{
    static StopAtExit stopAtExit;

    const std::lock_guard<std::mutex> guard (instanceLock);
    if (auto existing = instance.lock())
        return existing;

    std::shared_ptr<PageServer> created (new PageServer());
    instance = created;
    return created;
}

PageServer::PageServer() : io (std::make_unique<Io> (*this))
{
    // Each step runs only if the one before succeeded. On failure the acceptor is closed again, as
    // it cannot be opened for the next candidate while still open.
    const auto listenOn = [this] (int candidate)
    {
        boost::system::error_code ec;
        auto& acceptor = io->acceptor;
        const asio::ip::tcp::endpoint endpoint (asio::ip::make_address_v4 ("127.0.0.1"), (unsigned short) candidate);
        acceptor.open (endpoint.protocol(), ec);
        if (! ec)
            acceptor.set_option (asio::ip::tcp::acceptor::reuse_address (true), ec);
        if (! ec)
            acceptor.bind (endpoint, ec);
        if (! ec)
            acceptor.listen (asio::socket_base::max_listen_connections, ec);
        if (ec)
        {
            boost::system::error_code ignored;
            acceptor.close (ignored);
            return 0;
        }
        // Asked of the socket, since candidate 0 lets the system choose the port.
        return (int) acceptor.local_endpoint (ec).port();
    };

    for (int candidate = firstPreferredPort; candidate < firstPreferredPort + preferredPortCount && port == 0; ++candidate)
        port = listenOn (candidate);
    if (port == 0)
        port = listenOn (0);

    // With no port, no thread starts and isListening() stays false. The first accept is queued
    // before the thread runs, so nothing else touches the acceptor yet.
    if (port > 0)
    {
        accept (*io);
        io->thread = std::make_unique<IoThread> (io->context);
        io->thread->startThread();
    }
}

PageServer::~PageServer()
{
    // In this case context.run() is still on the call stack, so Io must outlive the destructor and
    // is leaked. The posted handler captures the context alone, as this object will be gone.
    if (io != nullptr && io->thread != nullptr && juce::Thread::getCurrentThread() == io->thread.get())
    {
        // Let go by the I/O thread itself (only at a host's shutdown): it cannot wait for itself.
        asio::post (io->context, [&context = io->context] { context.stop(); });
        (void) io.release();
        return;
    }
    if (! stopIoThread())
        (void) io.release(); // its thread is still in there: leaked rather than pulled from under it
}

// False means the thread was still running after stopTimeoutMs, and then Io must not be freed,
// since the posted handler refers to it. Calling again after a completed stop returns at once: the
// new handler never runs and the thread has already ended.
bool PageServer::stopIoThread()
{
    if (io == nullptr || io->thread == nullptr)
        return true;

    // Handlers never wait, so the thread ends as soon as it has closed everything.
    asio::post (io->context, [&io = *io]
    {
        io.closeAll();
        io.context.stop();
    });
    return io->thread->waitForThreadToExit (stopTimeoutMs);
}

void PageServer::stopAtExit()
{
    stopIoThread();
}

juce::String PageServer::getHostHeader() const
{
    return "127.0.0.1:" + juce::String (port);
}

juce::String PageServer::getOrigin() const
{
    return "http://" + getHostHeader();
}

int PageServer::getOpenConnectionCount() const noexcept
{
    return io != nullptr ? io->open.load() : 0;
}

void PageServer::addSession (const juce::String& secret, std::weak_ptr<PageSession> session)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Weak, since a session holds the server, and a strong pointer back would keep both alive.
    sessions.emplace_back (secret, std::move (session));
}

void PageServer::removeSession (const juce::String& secret)
{
    const std::lock_guard<std::mutex> guard (lock);
    sessions.erase (std::remove_if (sessions.begin(), sessions.end(),
                                    [&] (const auto& entry) { return entry.first == secret; }),
                    sessions.end());
}

std::shared_ptr<PageSession> PageServer::findSession (const juce::String& secret) const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::shared_ptr<PageSession> found;
    // There is no early exit: sameSecret() stands first in the condition, so each entry is
    // compared even after a match. Null comes back for an unknown secret and for a session already
    // being destroyed.
    for (const auto& [known, session] : sessions)
        if (sameSecret (known, secret) && found == nullptr)
            found = session.lock();
    return found;
}
