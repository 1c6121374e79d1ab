#pragma once

#include "LogicSurfaceHost.h"

#include "platform/VirtualMidi.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The simulated Logic's control-surface side behind two MIDI ports in this
    process, so a surface can work Logic without JACK: the output "Logic Mackie
    In" (toLogic) carries the surface's messages to a LogicSurfaceHost, and the
    input "Logic Mackie Out" (fromLogic) brings back what the host sends, a
    moment later, as Logic's redraw comes. Install it with VirtualMidi::install,
    then open the surface with MackieControl::open (toLogic, fromLogic).

    The host runs on a thread of its own in real time, ticking every few ms;
    messages to the surface are delivered from that thread, outside every lock
    of ours. Every function may be called from any thread. */
class LogicSurfacePorts final : public VirtualMidi, private juce::Thread
{
public:
    static constexpr const char* toLogic = "logic-mackie-in";
    static constexpr const char* fromLogic = "logic-mackie-out";

    struct Options
    {
        int latencyMs = 3; // from the surface's message to Logic's answer reaching it; 0 allowed
        int tickMs = 2;    // how often the host's time moves on
    };

    explicit LogicSurfacePorts (LogicSurfaceHost::Setup);
    LogicSurfacePorts (LogicSurfaceHost::Setup, Options);
    ~LogicSurfacePorts() override;

    /** Runs f on the host under its lock (to read it, or to act as Logic would). */
    template <typename F> auto withHost (F&& f)
    {
        const juce::ScopedLock hold (hostLock);
        return f (host);
    }

    /** The host's faults, changed from now on. */
    void setFaults (LogicSurfaceHost::Faults);

    /** Waits until the surface has confirmed the connection to the host; false after the time-out. */
    bool waitUntilConnected (int timeoutMs) const;

    /** Every message the host received from the surface, as hex, oldest first. */
    juce::StringArray received() const;

    //==============================================================================
    juce::Array<Device> inputs() override;
    juce::Array<Device> outputs() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback&) override;
    /** Refused, as a system without virtual ports refuses. */
    std::unique_ptr<Output> createVirtualOutput (const juce::String& name) override;

private:
    struct Wire;
    class ToLogic;
    class FromLogic;

    void run() override;
    void deliverDue (juce::uint32 now);

    const Options options;
    std::shared_ptr<Wire> wire;
    juce::CriticalSection hostLock;
    LogicSurfaceHost host;
};
