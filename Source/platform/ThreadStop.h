#pragma once

#include <juce_core/juce_core.h>

/** How Tarvel's own threads end: they are asked to stop, every wait of theirs
    ends early on that request, and then they are waited for. None is ever
    ended by force: a cancelled thread takes the host down with it on Linux
    (its unwinding is swallowed) and leaves its locks held elsewhere. */
namespace ThreadStop
{
/** Whether the calling thread is one of JUCE's and has been asked to stop. Any thread. */
bool requested();

/** Sleeps for the time given, or less when the calling thread is asked to stop
    (a request wakes it at once). True when the whole pause ran. Any thread;
    a thread that is not one of JUCE's just sleeps. */
bool pause (int milliseconds);

/** Asks the thread to stop and wakes it from a pause or a wait. Any thread. */
void ask (juce::Thread&);

/** Waits for a thread that was asked to stop, and answers how long it took.
    It should end within the bound its owner promises; past it, that is a fault
    (asserted and logged with the thread's name), and the thread is waited for
    on without a limit rather than ended by force. */
int await (juce::Thread&, int boundMs);
} // namespace ThreadStop
