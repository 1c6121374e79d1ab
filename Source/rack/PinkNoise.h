#pragma once

#include <juce_core/juce_core.h>

/** The probes' test signal: seeded white noise through an economical pink
    filter, the same on both channels, steady or in half-second bursts. Every
    restart gives the same samples, so two runs hear the same noise. */
class PinkNoise
{
public:
    static constexpr juce::int64 seed = 20261118;
    static constexpr float steadyGain = 0.06f;
    static constexpr float quietGain = 0.00095f;
    static constexpr float loudGain = 0.19f;

    /** Back to the first sample: reseeded, filter state cleared. */
    void restart();

    /** The gain at a sample index: bursts are quiet in the first half of each second at 48 kHz. */
    static float gainAt (juce::int64 sampleIndex, bool bursts) noexcept;

    /** Writes the next samples into both channels; startSample is the index of the first. */
    void fill (float* left, float* right, int numSamples, juce::int64 startSample, bool bursts);

private:
    float nextPink() noexcept;

    juce::Random random { seed };
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};
