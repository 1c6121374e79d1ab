/*
 * Runs a polling loop on its own thread that asks for Tarvel's bypass state and, when it flips,
 * sends one "bypass" command for the chain. setNames supplies the names under the lock and starts
 * the thread, and run works on a copy of them. The destructor asks for the stop before it waits
 * for the end.
 */
#include "logic/SelfBypassWatcher.h"

#include "logic/LogicInserter.h"
#include "platform/ThreadStop.h"

SelfBypassWatcher::SelfBypassWatcher() : juce::Thread ("Tarvel bypass watcher") {}

SelfBypassWatcher::~SelfBypassWatcher()
{
    requestStop();
    awaitStop();
}

void SelfBypassWatcher::requestStop()
{
    ThreadStop::ask (*this);
}

int SelfBypassWatcher::awaitStop()
{
    return ThreadStop::await (*this, stopWaitMs);
}

void SelfBypassWatcher::setNames (const juce::StringArray& newNames)
{
    {
        const juce::ScopedLock l (lock);
        names = newNames;
        last = -1;
    }
    if (! newNames.isEmpty() && ! isThreadRunning())
        startThread();
}

void SelfBypassWatcher::run()
{
    while (! threadShouldExit())
    {
        wait (pollMs);
        if (threadShouldExit())
            break;

        juce::StringArray chain;
        {
            // Copied so that the lock is not held through the script call, which can block for
            // seconds.
            const juce::ScopedLock l (lock);
            chain = names;
        }
        if (chain.isEmpty())
            continue;

        juce::String error;
        const auto answer = LogicInserter::script ({ "selfbypass" }, error);
        if (error.isNotEmpty() || answer.isEmpty())
        {
            last = -1; // the first reading after this only records the state
            continue;
        }

        const int state = answer == "1" ? 1 : 0;
        const int before = last.load();
        // From 0 to 1 sends "bypass", "on"; from -1 nothing is sent.
        if ((before == 0 || before == 1) && before != state)
        {
            juce::StringArray command { "bypass", state == 1 ? "on" : "off" };
            command.addArray (chain);
            juce::String bypassError;
            LogicInserter::script (command, bypassError);
        }
        last = state;
    }
}
