#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Lets a host's thread do work that belongs to the message thread: while one
    exists, the message thread waits at a safe point between two messages
    (JUCE's message manager lock), so none of its timers, queued calls or
    change messages runs meanwhile. It is waited for within a bound, since a
    host may be holding its message thread for the very thread asking. On the
    message thread itself, or with no message thread at all, nothing is held
    and nothing needs to be. */
class MessageThreadHold
{
public:
    explicit MessageThreadHold (int boundMs);
    ~MessageThreadHold();

    /** True when the work may go ahead: the hold was had, or none was needed. */
    bool held() const noexcept { return safe; }

private:
    class Alarm;

    juce::MessageManager::Lock lock; // released as this goes, when it was gained
    bool safe = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
