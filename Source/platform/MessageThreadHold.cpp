#include "platform/MessageThreadHold.h"

#include "platform/ThreadStop.h"

/** Gives up the wait for the lock once the bound has passed. */
class MessageThreadHold::Alarm final : public juce::Thread
{
public:
    Alarm (const juce::MessageManager::Lock& l, int ms) : juce::Thread ("Tarvel message thread hold"), lock (l), boundMs (ms)
    {
        startThread();
    }

    ~Alarm() override
    {
        ThreadStop::ask (*this);
        ThreadStop::await (*this, 1000);
    }

private:
    void run() override
    {
        // A late abort after the lock was gained changes nothing.
        if (ThreadStop::pause (boundMs))
            lock.abort();
    }

    const juce::MessageManager::Lock& lock;
    const int boundMs;
};

MessageThreadHold::MessageThreadHold (int boundMs)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
    {
        safe = true;
        return;
    }

    const Alarm alarm (lock, boundMs);
    safe = lock.tryEnter();
}

MessageThreadHold::~MessageThreadHold() = default;
