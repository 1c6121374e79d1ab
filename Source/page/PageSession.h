#pragma once

#include "page/WebPageOptions.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PageServer;
class PageSocket;

/** One plug-in window's page on the loopback server: its options, its
    secret, and the sockets of the pages showing it. Native calls, events and
    script evaluations all travel over those sockets; every native function
    and every completion runs on the message thread.

    The secret is the first path segment of every address of the page. Only a
    page loaded from that address knows it, and without it nothing reaches
    this session. */
class PageSession final : public std::enable_shared_from_this<PageSession>
{
public:
    /** The answer to an evaluation: a value, or an error message. */
    struct EvaluationResult
    {
        std::optional<juce::var> result;
        juce::String error;
    };
    using EvaluationCallback = std::function<void (EvaluationResult)>;

    /** Registers a new page with the process's server; message thread. */
    static std::shared_ptr<PageSession> create (WebPageOptions);
    ~PageSession();

    bool isServing() const noexcept;
    /** The page's own address, ending in "/": "http://127.0.0.1:<port>/<secret>/". */
    juce::String getRootUrl() const;
    const WebPageOptions& getOptions() const noexcept { return options; }
    /** The initialisation data as JSON, which the page reads before its scripts run. */
    const juce::String& getInitialisationJson() const noexcept { return initJson; }

    /** Sends an event to every page showing this session; message thread. */
    void emitEvent (const juce::String& name, const juce::var& payload);
    /** Runs a script in the most recently connected page; the callback comes
        once, on the message thread. */
    void evaluateJavascript (const juce::String& script, EvaluationCallback);
    int getConnectedPageCount() const;

    /** Asks the resource provider for a file on the message thread, which then
        calls `done` with it. False when no message thread will take the request.
        Any thread; never waits. */
    bool requestResource (const juce::String& path, std::function<void (std::optional<WebPageOptions::Resource>)> done);

    // Called on the server's I/O thread.
    void socketOpened (const std::shared_ptr<PageSocket>&);
    /** Checks a message from a page and passes it on; answers 0, or the close code that refuses it. */
    int socketMessage (std::weak_ptr<PageSocket>, const std::string& message);
    void socketClosed (const PageSocket*);

    /** How long a file request waits for the message thread before it is answered 503. */
    static constexpr int serveTimeoutMs = 10000;

private:
    explicit PageSession (WebPageOptions);
    static juce::String makeSecret();

    void handleMessage (const std::weak_ptr<PageSocket>&, const juce::var& message); // message thread
    void invoke (const std::weak_ptr<PageSocket>&, const juce::var& payload);        // message thread
    void failEvaluationsOn (const PageSocket*);                                       // message thread

    struct PendingEvaluation
    {
        EvaluationCallback callback;
        const PageSocket* socket = nullptr; // only this page may answer
    };

    const WebPageOptions options;
    const juce::String secret;
    const juce::String initJson;
    const juce::String initMessage;
    std::shared_ptr<PageServer> server;

    mutable std::mutex socketsLock;
    std::vector<std::weak_ptr<PageSocket>> sockets; // oldest first

    std::map<int, PendingEvaluation> evaluations;
    int nextEvaluationId = 1;

    JUCE_DECLARE_NON_COPYABLE (PageSession)
};
