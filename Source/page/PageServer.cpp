#include "PageServer.h"

#include "PageConnection.h"
#include "PageSession.h"

namespace
{
bool sameSecret (const juce::String& a, const juce::String& b)
{
    // Constant time over the known secret's length, so answers leak nothing of it.
    const auto* pa = a.toRawUTF8();
    const auto* pb = b.toRawUTF8();
    const auto na = std::strlen (pa), nb = std::strlen (pb);
    unsigned difference = na == nb ? 0u : 1u;
    for (size_t i = 0; i < na; ++i)
        difference |= static_cast<unsigned> (static_cast<unsigned char> (pa[i]) ^ static_cast<unsigned char> (i < nb ? pb[i] : 0));
    return difference == 0 && na > 0;
}
} // namespace

std::shared_ptr<PageServer> PageServer::acquire()
{
    static std::mutex instanceLock;
    static std::weak_ptr<PageServer> instance;

    const std::lock_guard<std::mutex> guard (instanceLock);
    if (auto existing = instance.lock())
        return existing;

    std::shared_ptr<PageServer> created (new PageServer());
    instance = created;
    return created;
}

PageServer::PageServer() : juce::Thread ("Tarvel page server")
{
    for (int candidate = firstPreferredPort; candidate < firstPreferredPort + preferredPortCount && port == 0; ++candidate)
        if (listener.createListener (candidate, "127.0.0.1"))
            port = listener.getBoundPort();

    if (port == 0 && listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    if (port > 0)
        startThread();
}

PageServer::~PageServer()
{
    signalThreadShouldExit();
    listener.close(); // wakes the accept call
    stopThread (2000);

    std::vector<std::shared_ptr<PageConnection>> open;
    {
        const std::lock_guard<std::mutex> guard (lock);
        open.swap (connections);
    }
    for (auto& connection : open)
        connection->stop();
}

juce::String PageServer::getHostHeader() const
{
    return "127.0.0.1:" + juce::String (port);
}

juce::String PageServer::getOrigin() const
{
    return "http://" + getHostHeader();
}

void PageServer::addSession (const juce::String& secret, std::weak_ptr<PageSession> session)
{
    const std::lock_guard<std::mutex> guard (lock);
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
    for (const auto& [known, session] : sessions)
        if (sameSecret (known, secret) && found == nullptr)
            found = session.lock();
    return found;
}

void PageServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket == nullptr)
        {
            if (! threadShouldExit())
                juce::Thread::sleep (10);
            continue;
        }

        reapFinishedConnections();
        auto connection = std::make_shared<PageConnection> (*this, std::move (socket));
        {
            const std::lock_guard<std::mutex> guard (lock);
            connections.push_back (connection);
        }
        connection->start();
    }
}

void PageServer::reapFinishedConnections()
{
    std::vector<std::shared_ptr<PageConnection>> finished;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if ((*it)->hasFinished())
            {
                finished.push_back (*it);
                it = connections.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& connection : finished)
        connection->stop(); // joins the ended thread outside the lock
}
