#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The chain insertion job: takes the last chain's plug-ins off Logic's strip,
    then for each new plug-in swaps its settings in as Logic's default, inserts
    it through Logic's menu, puts the producer's own default back and checks the
    slot that landed. Runs on its own thread ("Tarvel Logic inserter") and
    publishes its progress for the page to poll.

    One per process (LogicInserterBridge holds it). Every wait of the job ends
    early on a stop request, so a stopped job ends within 4000 ms (in practice
    within one of Logic's answers), putting the producer's defaults back first.
    Destroying it asks the job to stop and waits for it; it is never ended by force. */
class LogicInserter : private juce::Thread
{
public:
    using Done = std::function<void (const juce::var&)>;

    /** The selected strip as its text lists it. */
    struct Strip
    {
        juce::String track;
        juce::StringArray slots;
        bool empty = false;
    };

    LogicInserter();
    ~LogicInserter() override;

    /** Runs a job; done gets its final result on the message thread. When a job is
        still running after 1500 ms, done gets the refusal at once. Message thread. */
    void start (const juce::var& job, Done done);

    /** The last progress ("results", "removed", "busy"); void before the first job. Any thread. */
    juce::var progress() const;

    int jobsStarted() const noexcept { return started->load(); }

    /** Asks a running job to stop at its next wait; it ends on its own. Any thread. */
    void requestStop();
    /** Waits for a stopped job to end (within stopWaitMs); the milliseconds it took. */
    int awaitStop();

    /** logicWindow under another name. Worker threads only. */
    static juce::String script (const juce::StringArray& command, juce::String& error);

    static Strip readStrip (const juce::String& stripText);

    /** Whether a slot showing this name stands for the full name ("ChanEQ" for
        "Channel EQ", "Console EQ" for "Vintage Console EQ"). */
    static bool isShortFor (const juce::String& shown, const juce::String& full);

    static constexpr int stopWaitMs = 4000;
    static constexpr int busyWaitMs = 1500;
    /** How long "keepCover" leaves the cover up after a job: 15000 ms. Tests shorten it. */
    static inline std::atomic<int> keepCoverMs { 15000 };

private:
    void run() override;
    juce::var runJob (const juce::var& job, bool& keepCover);
    void publish (bool busy);
    void showStep (const juce::String& text);
    static juce::var failure (const juce::String& message);

    // Shared with the cover's timer, which may outlive the inserter.
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>> (0);

    juce::CriticalSection jobLock; // the job and the callback, handed between the message thread and the job
    juce::var job;
    Done done;

    mutable juce::CriticalSection progressLock;
    juce::var progressNow;

    // The running job's own (job thread only).
    juce::Array<juce::var> results, removed;
    bool coverOn = true;
    int stepCounter = 0, stepsTotal = 0;

    JUCE_DECLARE_NON_COPYABLE (LogicInserter)
};
