#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Rack;

/** A local server through which an automated test client on this machine
    drives one Tarvel: its rack, its hosted editors, probes, Logic presets, and
    questions to the page. Off unless the marker file "enabled" exists in
    folder(); then it listens on 127.0.0.1 only, on the first free port of
    firstPort..lastPort, and answers only requests carrying its random token,
    which it writes with the port into an information file only the user can read.

    Requests and replies are single lines of JSON. One connection is served at
    a time, on the hook's own thread; rack commands run on the message thread,
    page questions through the page evaluator. */
class TestHook final : public juce::Thread
{
public:
    /** Called once with (ok, value, error) when a script run in the page ends. */
    using PageCompletion = std::function<void (bool ok, juce::var value, juce::String error)>;
    /** Runs a script in the plug-in window's page; false, and no completion, when
        there is no page. Message thread. */
    using PageEvaluator = std::function<bool (const juce::String& script, PageCompletion)>;

    /** How long each side may keep the hook waiting. Tests shorten them. */
    struct Limits
    {
        int idleMs = 30000;         // a connection that sends nothing for this long is closed
        int writeStallMs = 5000;    // a reply piece the client does not take in this time closes it
        int rackCommandMs = 20000;  // a rack command the message thread has not answered by then closes it
        int pageEvaluationMs = 10000;
    };

    /** Constructs the hook for a rack; it listens only when the marker exists. Any thread. */
    explicit TestHook (Rack&);
    TestHook (Rack&, Limits);
    /** Closes the listener, stops the thread (at most 3 s) and deletes the information file. */
    ~TestHook() override;

    /** Any thread; may be set after construction. */
    void setPageEvaluator (PageEvaluator);

    bool isListening() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }
    /** The file naming port, token and process; none while the hook is off. */
    juce::File getInformationFile() const { return informationFile; }

    /** The rack commands; message thread. */
    juce::var handle (const juce::var& request);

    /** The testhook folder under Tarvel's own folder. */
    static juce::File folder();

    /** The request a line holds, or void for text that is not a JSON object this
        hook will read (not UTF-8, nested too deep, or not JSON at all). Any thread. */
    static juce::var parseRequest (const std::string& line);
    /** Any JSON value the same checks let through (objects and arrays nested
        at most maxRequestNesting deep); void otherwise. */
    static juce::var parseJson (const std::string& text);
    /** Whether the request's token is this hook's; looks at every character, whatever it finds. */
    static bool tokenMatches (const juce::var& request, const juce::String& token);

    static constexpr int firstPort = 47810;
    static constexpr int lastPort = 47839;
    static constexpr size_t maxLineBytes = 65536;
    static constexpr int maxRequestNesting = 64;
    static constexpr int stopTimeoutMs = 3000;

    /** One piece of the wire's I/O, kept out of this header. */
    struct Io;

private:
    void run() override;
    /** Reads, checks and answers the requests of one connection until it ends. Hook thread. */
    void serve (Io&);
    /** The reply to one request as one line of JSON, or nothing when the connection must close. Hook thread. */
    std::optional<std::string> answer (const std::string& line);
    /** A rack command run on the message thread, waited for. Hook thread. */
    std::optional<std::string> askMessageThread (const juce::var& request);

    juce::var askPage (const juce::String& hookName, const juce::String& argumentsJson, int polls);
    bool inPage (const juce::String& script, juce::var& value, juce::String& error);
    juce::var rackPlanThroughPage (const juce::var& request);
    /** The page commands: void when the command is not one of them. Hook thread. */
    juce::var pageCommand (const juce::String& cmd, const juce::var& request);

    bool startListening();
    void writeInformationFile();

    // Platform parts (TestHook_linux.cpp).
    static juce::String makeToken();
    static bool writePrivateFile (const juce::File&, const juce::String& text);
    static int processId();

    std::mutex evaluatorLock;
    PageEvaluator pageEvaluator;
    Rack& rack;
    const Limits limits;
    juce::String token;
    juce::File informationFile;
    std::unique_ptr<Io> io;
    int port = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestHook)
};

/** The window number a test client can find a window by: on macOS the NSWindow's
    number (of the window itself, or of an NSView's window), the X11 window id on
    Linux; 0 when there is none. */
juce::int64 testHookWindowNumber (void* nativeHandle);
