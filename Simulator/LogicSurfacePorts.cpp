/*
 * Offers the host model as a pair of in-process MIDI ports, with no system MIDI involved. What the
 * surface sends waits in an inbox until the host's thread wakes, logs it and passes it to the
 * model; what the model sends waits in an outbox until its latency has passed, and the same thread
 * then calls the started inputs. Both queues and the list of open inputs live in a shared Wire,
 * each under its own lock, while hostLock guards the model.
 */
#include "LogicSurfacePorts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace
{
// Named from Logic's side: the surface opens the first as its output and the second as its input.
const juce::String toLogicName = "Logic Mackie In";
const juce::String fromLogicName = "Logic Mackie Out";

/** An input the surface opened: its callback, called only while started. */
struct OpenInput
{
    // The mutex is recursive so that a callback may stop its own input in the middle of a delivery
    // without blocking on itself.
    explicit OpenInput (juce::MidiInputCallback& c) : callback (c) {}

    juce::MidiInputCallback& callback;
    std::atomic<bool> started{ false };
    // Held while a message is being delivered, so stop can wait for it.
    std::recursive_mutex delivering;
};
} // namespace

/** What the ports and the host's thread share; open ports keep it alive after the ports go. */
struct LogicSurfacePorts::Wire
{
    std::mutex inboxLock;
    std::condition_variable wake;
    std::deque<juce::MidiMessage> inbox;
    bool stopping = false;

    // The latency is the same for every message and the time is read under this lock, so the queue
    // stays in order of due time.
    std::mutex outboxLock;
    std::deque<std::pair<juce::uint32, juce::MidiMessage>> outbox; // due time, message

    std::mutex inputsLock;
    std::vector<std::shared_ptr<OpenInput>> inputs;

    std::mutex logLock;
    juce::StringArray log;
};

// Sending only queues the message and wakes the host's thread, so the model never runs on the
// surface's thread or under a lock the surface holds.
class LogicSurfacePorts::ToLogic final : public VirtualMidi::Output
{
public:
    explicit ToLogic (std::shared_ptr<Wire> w) : wire (std::move (w)) {}
    juce::String getName() const override { return toLogicName; }

    void send (const juce::MidiMessage& message) override
    {
        {
            const std::lock_guard<std::mutex> hold (wire->inboxLock);
            wire->inbox.push_back (message);
        }
        wire->wake.notify_all();
    }

private:
    std::shared_ptr<Wire> wire;
};

class LogicSurfacePorts::FromLogic final : public VirtualMidi::Input
{
public:
    FromLogic (std::shared_ptr<Wire> w, std::shared_ptr<OpenInput> o) : wire (std::move (w)), open (std::move (o)) {}

    ~FromLogic() override
    {
        // Stopped before it leaves the list, because a delivery under way may still hold its own
        // copy of the entry; that copy then finds started false.
        stop();
        const std::lock_guard<std::mutex> hold (wire->inputsLock);
        auto& list = wire->inputs;
        list.erase (std::remove (list.begin(), list.end(), open), list.end());
    }

    juce::String getName() const override { return fromLogicName; }

    // Never waits: the surface starts its input while holding its own lock.
    void start() override { open->started = true; }

    void stop() override
    {
        // Cleared before the wait, so a delivery that takes the mutex later sees it. The caller
        // must not hold a lock that the callback needs, or the two wait for each other.
        open->started = false;
        // A message being delivered finishes before stop returns; none comes after.
        const std::lock_guard<std::recursive_mutex> wait (open->delivering);
    }

private:
    std::shared_ptr<Wire> wire;
    std::shared_ptr<OpenInput> open;
};

//==============================================================================
LogicSurfacePorts::LogicSurfacePorts (LogicSurfaceHost::Setup setup) : LogicSurfacePorts (std::move (setup), Options())
{
}

// The sender takes a plain pointer from wire, so wire must be initialised before host. It only
// queues, which keeps the surface's callback from running under hostLock.
LogicSurfacePorts::LogicSurfacePorts (LogicSurfaceHost::Setup setup, Options o)
    : juce::Thread ("Simulated Logic surface ports"), options (o), wire (std::make_shared<Wire>()),
      host (std::move (setup),
            [w = wire.get(), latency = juce::jmax (0, o.latencyMs)] (const juce::MidiMessage& m)
            {
                const std::lock_guard<std::mutex> hold (w->outboxLock);
                w->outbox.emplace_back (juce::Time::getMillisecondCounter() + (juce::uint32) latency, m);
            })
{
    {
        const juce::ScopedLock hold (hostLock);
        // Logic asks for a surface as soon as its ports exist.
        host.start (juce::Time::getMillisecondCounter());
    }
    startThread();
}

LogicSurfacePorts::~LogicSurfacePorts()
{
    // The exit flag is set before stopping, since a loop that saw only stopping would spin without
    // waiting. Setting stopping under inboxLock keeps the wake-up from falling between the
    // thread's check and its sleep.
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> hold (wire->inboxLock);
        wire->stopping = true;
    }
    wire->wake.notify_all();
    stopThread (2000);
}

void LogicSurfacePorts::setFaults (LogicSurfaceHost::Faults faults)
{
    const juce::ScopedLock hold (hostLock);
    host.setFaults (std::move (faults), juce::Time::getMillisecondCounter());
}

bool LogicSurfacePorts::waitUntilConnected (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        {
            const juce::ScopedLock hold (hostLock);
            if (host.isConnected())
                return true;
        }
        // The signed difference holds when the millisecond counter wraps: with until at 5 and the
        // time at 0xFFFFFFFE it is -7, so the wait goes on. A timeout of 0 still checks once.
        if ((juce::int32) (juce::Time::getMillisecondCounter() - until) >= 0)
            return false;
        juce::Thread::sleep (2);
    }
}

juce::StringArray LogicSurfacePorts::received() const
{
    const std::lock_guard<std::mutex> hold (wire->logLock);
    return wire->log;
}

juce::Array<VirtualMidi::Device> LogicSurfacePorts::inputs()
{
    return { { fromLogic, fromLogicName } };
}

juce::Array<VirtualMidi::Device> LogicSurfacePorts::outputs()
{
    return { { toLogic, toLogicName } };
}

std::unique_ptr<VirtualMidi::Output> LogicSurfacePorts::openOutput (const juce::String& identifier)
{
    return identifier == toLogic ? std::make_unique<ToLogic> (wire) : nullptr;
}

std::unique_ptr<VirtualMidi::Input> LogicSurfacePorts::openInput (const juce::String& identifier,
                                                                  juce::MidiInputCallback& callback)
{
    if (identifier != fromLogic)
        return nullptr;

    // The input is listed at once but gets nothing until started; messages that fall due before
    // then are not kept for it.
    auto open = std::make_shared<OpenInput> (callback);
    {
        const std::lock_guard<std::mutex> hold (wire->inputsLock);
        wire->inputs.push_back (open);
    }
    return std::make_unique<FromLogic> (wire, open);
}

std::unique_ptr<VirtualMidi::Output> LogicSurfacePorts::createVirtualOutput (const juce::String&)
{
    return nullptr;
}

//==============================================================================
// The host's thread.
void LogicSurfacePorts::run()
{
    // At least 1 ms, as a wait of 0 would keep the loop spinning. The tick also bounds how long a
    // due message waits while the inbox is quiet.
    const auto tick = std::chrono::milliseconds (juce::jmax (1, options.tickMs));

    while (!threadShouldExit())
    {
        std::deque<juce::MidiMessage> arrived;
        {
            std::unique_lock<std::mutex> hold (wire->inboxLock);
            wire->wake.wait_for (hold, tick, [this] { return !wire->inbox.empty() || wire->stopping; });
            // Takes the whole batch in order and frees the lock, so senders do not wait while the
            // model works.
            arrived.swap (wire->inbox);
        }

        const auto now = juce::Time::getMillisecondCounter();

        for (const auto& message : arrived)
        {
            {
                const std::lock_guard<std::mutex> hold (wire->logLock);
                wire->log.add (
                    juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase());
            }
            const juce::ScopedLock hold (hostLock);
            host.receive (message, now);
        }

        {
            const juce::ScopedLock hold (hostLock);
            host.tick (now);
        }

        // Reads the clock again because replies are stamped after now was taken: with no latency,
        // a reply stamped 1003 in a pass begun at 1000 still goes out in this pass.
        deliverDue (juce::Time::getMillisecondCounter());
    }
}

void LogicSurfacePorts::deliverDue (juce::uint32 now)
{
    std::vector<juce::MidiMessage> due;
    {
        const std::lock_guard<std::mutex> hold (wire->outboxLock);
        while (!wire->outbox.empty() && (juce::int32) (wire->outbox.front().first - now) <= 0)
        {
            due.push_back (std::move (wire->outbox.front().second));
            wire->outbox.pop_front();
        }
    }

    if (due.empty())
        return;

    std::vector<std::shared_ptr<OpenInput>> targets;
    {
        const std::lock_guard<std::mutex> hold (wire->inputsLock);
        // The copied pointers keep each entry alive if its port is closed during delivery.
        targets = wire->inputs;
    }

    // Outside our locks: the surface answers some messages by sending at once.
    for (const auto& message : due)
        for (const auto& target : targets)
        {
            // Checked only once the mutex is held: stop either waits for this callback to end or
            // has already cleared started. The source passed is null, so a callback cannot use it
            // to tell inputs apart.
            const std::lock_guard<std::recursive_mutex> hold (target->delivering);
            if (target->started)
                target->callback.handleIncomingMidiMessage (nullptr, message);
        }
}
