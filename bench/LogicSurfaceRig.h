#pragma once

#include "BenchSupport.h"
#include "logic/LogicPluginSetter.h"
#include "LogicSurfacePorts.h"
#include "surface/MackieControl.h"
#include "SimulatedLogic.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <mutex>
#include <vector>

namespace bench
{
/** The simulated Logic and its control-surface side in this process, for the
    setter's benchmarks: a scratch home with Logic's factory settings, the
    simulated Logic installed at its own pace, LogicSurfacePorts installed as the
    MIDI devices behind a recorder that stamps every message the surface sends
    with its time, and the shared MackieControl opened on those ports.
    Made, used and destroyed on the message thread. */
class LogicSurfaceRig
{
public:
    /** One message the surface sent towards Logic, ms since the rig was made. */
    struct Sent
    {
        double ms = 0.0;
        juce::MidiMessage message;
    };

    explicit LogicSurfaceRig (LogicSurfacePorts::Options);
    ~LogicSurfaceRig();

    /** Opens the surface and waits until it is online with Logic's text; false after 5 s. */
    bool connect();

    /** Selects a new track with these slots and waits until the host has it and the surface's display has caught up. */
    bool selectTrack (const juce::StringArray& slots);

    /** Makes new instances of plug-in start with this setting at value (the rest at their
        defaults), through the user's default settings file as Logic reads it. */
    void startNewInstancesWith (const juce::String& plugin, const juce::String& setting, float value);
    /** New instances start from the factory's defaults again. */
    void forgetStartValues();

    /** Runs one setter job to its end; the setter's state then (void when it never ended). */
    juce::var run (const juce::var& request, int timeoutMs = 300000);

    /** Every message the host received so far, as hex (LogicSurfacePorts::received). */
    juce::StringArray received() const;
    /** Every message the surface sent so far, stamped. */
    std::vector<Sent> sent() const;
    double nowMs() const;

    /** What the host's slot shows for a setting now. */
    juce::String shown (int slot, const juce::String& setting);

    static bool isVpotTurn (const juce::String& hex);
    static bool isPress (const juce::String& hex);

private:
    class Recorder;

    ScratchHome home;
    SimulatedLogic logic;
    std::shared_ptr<LogicSurfacePorts> ports;
    std::shared_ptr<Recorder> recorder;
    juce::SharedResourcePointer<MackieControl> surface;
    juce::SharedResourcePointer<LogicPluginSetter> setter;
    int tracks = 0;
};
} // namespace bench
