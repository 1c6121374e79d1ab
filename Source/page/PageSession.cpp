/*
 * Joins a web page's sockets to the native side: events and scripts go out, and the page's
 * messages, script results and native calls come back in. Socket callbacks may arrive on
 * connection threads, so they touch only the socket list, under socketsLock, and pass the rest to
 * the message thread, where evaluations and native calls are handled. Work queued there holds the
 * session weakly and first checks that it still exists. Scripts still waiting for a result are
 * answered with an error when their socket closes or the session ends.
 */
#include "page/PageSession.h"

#include "page/PageMessage.h"
#include "page/PageServer.h"
#include "page/PageSocket.h"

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
    // Never creates a message manager: at host shutdown the host's may be gone already.
    std::shared_ptr<PageSession> session (new PageSession (std::move (options)), [] (PageSession* s)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread()
            || ! juce::MessageManager::callAsync ([s] { delete s; }))
            delete s;
    });
    // Registered only now, because a weak pointer to the session needs its shared_ptr to exist
    // first.
    if (session->server->isListening())
        session->server->addSession (session->secret, session);
    return session;
}

// Members are set in the order the class declares them, so options must come before the texts
// built from it. Both init texts are fixed here: pages that connect later get the data as it stood
// at creation.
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
    // Closing only queues the close on the I/O thread, so a page that stopped reading cannot hold this up.
    std::vector<std::weak_ptr<PageSocket>> open;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        // Taken out under the lock and closed outside it, so that a close leading to
        // socketClosed() cannot meet a held lock.
        open.swap (sockets);
    }
    for (auto& weak : open)
        if (auto socket = weak.lock())
            socket->close();

    server->removeSession (secret);

    // Weak pointers to this session have expired by now, so a queued failEvaluationsOn() will not
    // run and these callbacks must be answered here. They are queued, so none is called inside the
    // destructor.
    for (auto& [id, pending] : evaluations)
        juce::MessageManager::callAsync ([cb = std::move (pending.callback)] { cb ({ std::nullopt, "The page went away." }); });
}

juce::String PageSession::makeSecret()
{
    // 256 bits from the system's random source; the address is the only key to this page.
    std::random_device source;
    juce::String text;
    // Eight draws of 32 bits give 64 hex digits. Padding keeps the length fixed: 0x1f2 becomes
    // 000001f2.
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
    // The closing slash spares the page the redirect in PageRoute.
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

    // Strong pointers are copied so that sending happens without the lock while each socket stays
    // alive.
    std::vector<std::shared_ptr<PageSocket>> open;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        for (const auto& weak : sockets)
            if (auto socket = weak.lock())
                open.push_back (socket);
    }
    for (auto& socket : open)
        socket->sendText (text); // queued: never waits for the page
}

void PageSession::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::shared_ptr<PageSocket> target;
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        // Searched from the back, so the script goes to the page that connected last and is still
        // there.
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
    // Adding the entry after sending loses no answer: replies are handled on the message thread,
    // which is busy here. The raw pointer is only compared, never followed.
    evaluations[id] = { std::move (callback), target.get() };
}

bool PageSession::requestResource (const juce::String& path,
                                   std::function<void (std::optional<WebPageOptions::Resource>)> done)
{
    // False means done will not be called, so the caller must answer for itself. After true, done
    // runs on the message thread, with no resource if the session has gone or has no provider.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    std::weak_ptr<PageSession> weakSelf = weak_from_this();
    return juce::MessageManager::callAsync ([weakSelf, path, done = std::move (done)]
    {
        std::optional<WebPageOptions::Resource> resource;
        if (auto self = weakSelf.lock())
            if (self->options.getResourceProvider())
                resource = self->options.getResourceProvider() (path);
        done (std::move (resource));
    });
}

void PageSession::socketOpened (const std::shared_ptr<PageSocket>& socket)
{
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        sockets.erase (std::remove_if (sockets.begin(), sockets.end(), [] (const auto& w) { return w.expired(); }),
                       sockets.end());
        sockets.push_back (socket);
    }
    socket->sendText (initMessage);
}

int PageSession::socketMessage (std::weak_ptr<PageSocket> from, const std::string& text)
{
    // Checked on the caller's thread, so refused text never reaches the message thread. The close
    // code goes back to the caller, and 0 means accepted.
    auto checked = PageMessage::check (text);
    if (checked.refusal != 0)
        return checked.refusal;

    std::weak_ptr<PageSession> weakSelf = weak_from_this();
    juce::MessageManager::callAsync ([weakSelf, from = std::move (from), message = std::move (checked.message)]
    {
        if (auto self = weakSelf.lock())
            self->handleMessage (from, message);
    });
    return 0;
}

void PageSession::socketClosed (const PageSocket* connection)
{
    {
        const std::lock_guard<std::mutex> guard (socketsLock);
        sockets.erase (std::remove_if (sockets.begin(), sockets.end(),
                                       [connection] (const auto& w)
                                       {
                                           const auto locked = w.lock();
                                           // Expired entries go too, since the closing socket's
                                           // own weak pointer may already be one of them.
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

void PageSession::failEvaluationsOn (const PageSocket* connection)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto it = evaluations.begin(); it != evaluations.end();)
    {
        if (it->second.socket == connection)
        {
            // Taken out before it is called, so a callback that re-enters the session no longer
            // finds this entry.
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

void PageSession::handleMessage (const std::weak_ptr<PageSocket>& from, const juce::var& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto type = message["type"].toString();
    // PageMessage has already checked the shapes. Events other than __juce__invoke are dropped,
    // and so are calls while native integration is off.
    if (type == "event")
    {
        if (message["name"].toString() == "__juce__invoke" && options.getNativeIntegrationEnabled())
            invoke (from, message["payload"]);
        return;
    }

    if (type == "evalResult")
    {
        // Only the page that was asked may answer; another page's answer is dropped.
        const auto found = evaluations.find ((int) message["id"]);
        const auto sender = from.lock();
        if (found == evaluations.end() || sender == nullptr || found->second.socket != sender.get())
            return;
        auto callback = std::move (found->second.callback);
        evaluations.erase (found);
        if ((bool) message["ok"])
            callback ({ message["value"], {} });
        else
            callback ({ std::nullopt, message["error"].toString() });
    }
}

void PageSession::invoke (const std::weak_ptr<PageSocket>& from, const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto name = payload["name"].toString();
    // Sent back unchanged as promiseId, which ties the answer to its call.
    const auto resultId = payload["resultId"];
    juce::Array<juce::var> arguments;
    if (const auto* params = payload["params"].getArray())
        arguments = *params;

    // Exactly one answer per call, on the message thread, to the page that asked.
    auto answered = std::make_shared<bool> (false);
    // The flag is shared because copies of this function must count as one. Nothing here refers to
    // the session, so a native function may keep it and answer after the session has gone; once
    // the socket has gone too, the answer is dropped.
    auto complete = [from, resultId, answered] (juce::var result)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        jassert (! *answered);
        if (*answered)
            return;
        *answered = true;

        if (auto socket = from.lock())
            socket->sendText (messageText (makeObject ({ { "type", "event" },
                                                            { "name", "__juce__complete" },
                                                            { "payload", makeObject ({ { "promiseId", resultId },
                                                                                       { "result", result } }) } })));
    };

    if (const auto* function = options.findNativeFunction (name))
        (*function) (arguments, std::move (complete));
    else
        complete ({}); // an unknown name still answers, so the page's promise settles
}
