#include "PageSession.h"

#include "PageConnection.h"
#include "PageServer.h"

#include <random>

namespace
{
juce::String messageText (const juce::var& message)
{
    return juce::JSON::toString (message, true);
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

std::shared_ptr<PageSession> PageSession::create (WebPageOptions options)
{
    // Connection threads hold the session for a moment; whoever lets go last,
    // it is destroyed on the message thread, which owns its evaluations.
    std::shared_ptr<PageSession> session (new PageSession (std::move (options)), [] (PageSession* s)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            delete s;
        else
            juce::MessageManager::callAsync ([s] { delete s; });
    });
    if (session->server->isListening())
        session->server->addSession (session->secret, session);
    return session;
}

PageSession::PageSession (WebPageOptions o)
    : options (std::move (o)),
      secret (makeSecret()),
      initJson (messageText (options.getInitialisationData())),
      initMessage (messageText (makeObject ({ { "type", "init" }, { "data", options.getInitialisationData() } }))),
      server (PageServer::acquire())
{
}

PageSession::~PageSession()
{
    server->removeSession (secret);

    std::vector<std::weak_ptr<PageConnection>> open;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        open.swap (sockets);
    }
    for (auto& weak : open)
        if (auto connection = weak.lock())
            connection->stop();

    for (auto& [id, pending] : evaluations)
        juce::MessageManager::callAsync ([cb = std::move (pending.callback)] { cb ({ std::nullopt, "The page went away." }); });
}

juce::String PageSession::makeSecret()
{
    // 256 bits from the system's random source; the address is the only key to this page.
    std::random_device source;
    juce::String text;
    for (int i = 0; i < 8; ++i)
        text << juce::String::toHexString ((juce::int64) source()).paddedLeft ('0', 8);
    return text;
}

bool PageSession::isServing() const noexcept
{
    return server->isListening();
}

juce::String PageSession::getRootUrl() const
{
    return server->getOrigin() + "/" + secret + "/";
}

int PageSession::getConnectedPageCount() const
{
    const std::lock_guard<std::mutex> guard (socketsLock);
    int count = 0;
    for (const auto& weak : sockets)
        count += weak.expired() ? 0 : 1;
    return count;
}

void PageSession::emitEvent (const juce::String& name, const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto text = messageText (makeObject ({ { "type", "event" }, { "name", name }, { "payload", payload } }));

    std::vector<std::shared_ptr<PageConnection>> open;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        for (const auto& weak : sockets)
            if (auto connection = weak.lock())
                open.push_back (connection);
    }
    for (auto& connection : open)
        connection->sendText (text);
}

void PageSession::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::shared_ptr<PageConnection> target;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        for (auto it = sockets.rbegin(); it != sockets.rend() && target == nullptr; ++it)
            target = it->lock();
    }

    const auto id = nextEvaluationId++;
    const auto text = messageText (makeObject ({ { "type", "eval" }, { "id", id }, { "script", script } }));
    if (target == nullptr || ! target->sendText (text))
    {
        // Answer later, as a page would: callers must not be re-entered.
        juce::MessageManager::callAsync ([cb = std::move (callback)] { cb ({ std::nullopt, "The page is not open." }); });
        return;
    }
    evaluations[id] = { std::move (callback), target.get() };
}

std::optional<WebPageOptions::Resource> PageSession::serve (const juce::String& path)
{
    // Files come from the provider on the message thread; this connection thread waits for it.
    struct Request
    {
        juce::WaitableEvent done;
        std::optional<WebPageOptions::Resource> resource;
    };
    auto request = std::make_shared<Request>();
    std::weak_ptr<PageSession> weakSelf = weak_from_this();

    const bool posted = juce::MessageManager::callAsync ([weakSelf, request, path]
    {
        if (auto self = weakSelf.lock())
            if (self->options.getResourceProvider())
                request->resource = self->options.getResourceProvider() (path);
        request->done.signal();
    });

    if (! posted)
        return std::nullopt;

    // Wait in slices, so a connection being stopped is not held up by a busy message thread.
    for (int waited = 0; ! request->done.wait (50); waited += 50)
        if (waited >= serveTimeoutMs || juce::Thread::currentThreadShouldExit())
            return std::nullopt;
    return std::move (request->resource);
}

void PageSession::socketOpened (std::weak_ptr<PageConnection> weak)
{
    if (auto connection = weak.lock())
    {
        {
            const std::lock_guard<std::mutex> guard (socketsLock);
            sockets.erase (std::remove_if (sockets.begin(), sockets.end(), [] (const auto& w) { return w.expired(); }),
                           sockets.end());
            sockets.push_back (weak);
        }
        connection->sendText (initMessage);
    }
}

void PageSession::socketMessage (std::weak_ptr<PageConnection> from, const juce::String& text)
{
    auto parsed = juce::JSON::parse (text);
    if (! parsed.isObject())
        return;

    std::weak_ptr<PageSession> weakSelf = weak_from_this();
    juce::MessageManager::callAsync ([weakSelf, from = std::move (from), parsed]
    {
        if (auto self = weakSelf.lock())
            self->handleMessage (from, parsed);
    });
}

void PageSession::socketClosed (const PageConnection* connection)
{
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        sockets.erase (std::remove_if (sockets.begin(), sockets.end(),
                                       [connection] (const auto& w)
                                       {
                                           const auto locked = w.lock();
                                           return locked == nullptr || locked.get() == connection;
                                       }),
                       sockets.end());
    }

    std::weak_ptr<PageSession> weakSelf = weak_from_this();
    juce::MessageManager::callAsync ([weakSelf, connection]
    {
        if (auto self = weakSelf.lock())
            self->failEvaluationsOn (connection);
    });
}

void PageSession::failEvaluationsOn (const PageConnection* connection)
{
    for (auto it = evaluations.begin(); it != evaluations.end();)
    {
        if (it->second.connection == connection)
        {
            auto callback = std::move (it->second.callback);
            it = evaluations.erase (it);
            callback ({ std::nullopt, "The page went away." });
        }
        else
        {
            ++it;
        }
    }
}

void PageSession::handleMessage (const std::weak_ptr<PageConnection>& from, const juce::var& message)
{
    const auto type = message["type"].toString();
    if (type == "event")
    {
        if (message["name"].toString() == "__juce__invoke" && options.getNativeIntegrationEnabled())
            invoke (from, message["payload"]);
        return;
    }

    if (type == "evalResult")
    {
        const auto found = evaluations.find ((int) message["id"]);
        if (found == evaluations.end())
            return;
        auto callback = std::move (found->second.callback);
        evaluations.erase (found);
        if ((bool) message["ok"])
            callback ({ message["value"], {} });
        else
            callback ({ std::nullopt, message["error"].toString() });
    }
}

void PageSession::invoke (const std::weak_ptr<PageConnection>& from, const juce::var& payload)
{
    const auto name = payload["name"].toString();
    const auto resultId = payload["resultId"];
    juce::Array<juce::var> arguments;
    if (const auto* params = payload["params"].getArray())
        arguments = *params;

    // Exactly one answer per call, on the message thread, to the page that asked.
    auto answered = std::make_shared<bool> (false);
    auto complete = [from, resultId, answered] (juce::var result)
    {
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
        jassert (! *answered);
        if (*answered)
            return;
        *answered = true;

        if (auto connection = from.lock())
            connection->sendText (messageText (makeObject ({ { "type", "event" },
                                                            { "name", "__juce__complete" },
                                                            { "payload", makeObject ({ { "promiseId", resultId },
                                                                                       { "result", result } }) } })));
    };

    if (const auto* function = options.findNativeFunction (name))
        (*function) (arguments, std::move (complete));
    else
        complete ({}); // an unknown name still answers, so the page's promise settles
}
