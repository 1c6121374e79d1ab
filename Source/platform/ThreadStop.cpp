#include "platform/ThreadStop.h"

bool ThreadStop::requested()
{
    const auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

bool ThreadStop::pause (int milliseconds)
{
    const auto* thread = juce::Thread::getCurrentThread();
    if (thread == nullptr)
    {
        juce::Thread::sleep (milliseconds);
        return true;
    }

    // A notify meant for something else may wake the wait early: wait on until the time is up.
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (;;)
    {
        if (thread->threadShouldExit())
            return false;
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return true;
        thread->wait (juce::jmax (1, (int) std::ceil (left)));
    }
}

void ThreadStop::ask (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
}

int ThreadStop::await (juce::Thread& thread, int boundMs)
{
    const auto started = juce::Time::getMillisecondCounter();
    if (! thread.waitForThreadToExit (boundMs))
    {
        // A wait somewhere does not look at the request: that is the fault, not the thread's ending.
        juce::Logger::writeToLog ("Tarvel: \"" + thread.getThreadName() + "\" did not stop within " + juce::String (boundMs)
                                  + " ms; waiting for it");
        jassertfalse;
        thread.waitForThreadToExit (-1);
    }
    return (int) (juce::Time::getMillisecondCounter() - started);
}
