#pragma once

#include "logic/LogicInserterBridge.h"
#include "logic/LogicPluginSetter.h"
#include "surface/MackieControl.h"
#include "surface/MidiControl.h"
#include "rack/Rack.h"
#include "hook/TestHook.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The Tarvel insert: runs the host's audio through the rack, mixes in the dry
    signal when the rack or the whole plug-in is bypassed, and keeps the rack in
    the host's session. */
class TarvelProcessor final : public juce::AudioProcessor,
                              private juce::AudioProcessorListener
{
public:
    TarvelProcessor();
    ~TarvelProcessor() override;

    const juce::String getName() const override { return "Tarvel"; }
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void setNonRealtime (bool isNonRealtime) noexcept override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    double getTailLengthSeconds() const override { return rack.tailSeconds.load(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    Rack& getRack() noexcept { return rack; }
    TestHook& getTestHook() noexcept { return testHook; }

    /** Called once with (ok, value, error) when a script run in the page ends. */
    using PageEvaluationCallback = std::function<void (bool ok, juce::var value, juce::String error)>;
    /** Runs a script in the open window's page. False, and no callback, when no
        window is open. Message thread; the callback comes on it too. */
    bool evaluateInPage (const juce::String& script, PageEvaluationCallback);

private:
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void run (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool hostBypass); // audio thread
    void passThrough (juce::AudioBuffer<float>&) const;

    Rack rack { *this };
    TestHook testHook { rack };
    // The process's one MIDI control port and surface, kept while any processor lives.
    juce::SharedResourcePointer<MidiControl> midiControl;
    juce::SharedResourcePointer<MackieControl> mackieControl;
    juce::SharedResourcePointer<LogicPluginSetter> logicPluginSetter;
    // The Logic insertion job and bypass watcher: the last processor's going stops them.
    juce::SharedResourcePointer<LogicInserterBridge::Shared> logicJobs;

    juce::AudioBuffer<float> dryRing, plainDry, delayedDry;
    int writePosition = 0;
    float processedGain = 1.0f;
    float delayedDryGain = 0.0f;
    float plainDryGain = 0.0f;
    float gainStep = 0.001f;

    // The reported latency as the audio thread reads it: JUCE keeps its own copy
    // in a plain int that the message thread writes.
    std::atomic<int> latencyForAudio { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvelProcessor)
};
