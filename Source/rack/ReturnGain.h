#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** A slot's trim stage: applies a gain that ramps linearly over 20 ms whenever
    its target changes. The target is written on the message thread and read on
    the audio thread; processing allocates nothing. */
class ReturnGain final : public juce::AudioProcessor
{
public:
    ReturnGain();

    /** Any thread. Clamped to [0, 2]. */
    void setTargetGain (float gain) noexcept;
    float getTargetGain() const noexcept { return targetGain.load(); }

    const juce::String getName() const override { return "Tarvel return"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::atomic<float> targetGain { 1.0f };

    // Audio thread only, apart from prepareToPlay.
    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    int remaining = 0;
    int stepsPerRamp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReturnGain)
};
