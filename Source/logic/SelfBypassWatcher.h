#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Makes Tarvel's own bypass button in Logic switch the chain's Logic plug-ins
    with it: every 500 ms it reads Tarvel's slot, and when that changed, bypasses
    or unbypasses the chain's slots. Its own thread ("Tarvel bypass watcher"),
    started by the first non-empty list of names; one per process. Its waits,
    the one for Logic's one-at-a-time lock included, end on a stop request, so
    it ends within 2000 ms of one. Destroying it asks it to stop and waits. */
class SelfBypassWatcher : private juce::Thread
{
public:
    SelfBypassWatcher();
    ~SelfBypassWatcher() override;

    /** Replaces the chain's slot names and forgets the last state seen; starts
        watching at the first non-empty list. Message thread. */
    void setNames (const juce::StringArray&);

    /** -1 (not read since the names changed or Logic failed), 0 or 1. Any thread. */
    int lastState() const noexcept { return last.load(); }
    bool isWatching() const { return isThreadRunning(); }

    /** Asks the thread to stop at its next wait. Any thread. */
    void requestStop();
    /** Waits for a stopped watcher to end (within stopWaitMs); the milliseconds it took. */
    int awaitStop();

    static constexpr int pollMs = 500;
    static constexpr int stopWaitMs = 2000;

private:
    void run() override;

    juce::CriticalSection lock;
    juce::StringArray names;
    std::atomic<int> last { -1 };

    JUCE_DECLARE_NON_COPYABLE (SelfBypassWatcher)
};
