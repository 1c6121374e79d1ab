#pragma once

#include "SimulatedUnit.h"

#include <atomic>

/** A running instance of a simulated Audio Unit: an in-process effect with the
    unit's controls, display texts, latency, tail and buses. Its state is an XML
    property list carrying "manufacturer", "subtype" and "type" as a real unit's
    does. Processing allocates nothing. */
class SimulatedEffect final : public juce::AudioPluginInstance
{
public:
    explicit SimulatedEffect (const SimulatedUnit&);
    ~SimulatedEffect() override;

    /** Instances alive in the process, so a test can see that one was destroyed. Any thread. */
    static int getLiveInstances() noexcept { return liveInstances.load(); }

    const SimulatedUnit& getUnit() const noexcept { return unit; }

    /** Changes the reported latency while running, as lookahead units do. Any thread. */
    void setLatency (int samples);

    /** How many times the host asked for a control's display text since the
        last clearTextRequests: what a unit with slow texts would feel. Any thread. */
    int getTextRequests (int controlIndex) const;
    void clearTextRequests();

    /** What the unit saw of the host when it last played, as a tempo-synced unit
        reads it: the tempo, position and transport from the play head it was
        given, and whether it ran offline. Any thread. */
    struct Transport
    {
        bool known = false; // a play head gave a position
        double bpm = 0.0;
        double ppq = 0.0;
        bool playing = false;
        bool offline = false;
    };
    Transport getLastTransport() const;

    /** How many times the host reset the unit. Any thread. */
    int getResets() const noexcept { return resets.load(); }
    void reset() override { ++resets; }

    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override { return unit.getName(); }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioPluginInstance::processBlock;
    using AudioPluginInstance::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return unit.tailSeconds; }
    bool acceptsMidi() const override { return unit.codes.type == AudioComponents::musicDevice; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return unit.hasEditor; }
    juce::AudioProcessorEditor* createEditor() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    class Parameter;
    void controlChanged (int index, float normalised); // any thread
    void render (juce::AudioBuffer<float>&, bool bypassed); // audio thread

    static BusesProperties busesFor (const SimulatedUnit&);

    const SimulatedUnit unit;
    juce::Array<Parameter*> controls;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    std::atomic<int> latency { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> seenKnown { false }, seenPlaying { false }, seenOffline { false };
    std::atomic<double> seenBpm { 0.0 }, seenPpq { 0.0 };
    std::atomic<int> resets { 0 };
    static inline std::atomic<int> liveInstances { 0 };

    // Audio thread.
    juce::AudioBuffer<float> delayLine;
    int delayWrite = 0;
    double phase = 0.0;
    double rate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedEffect)
};
