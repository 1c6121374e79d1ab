/*
 * Produces repeatable noise by summing three one-pole filters of the same white sample; fill
 * relies on the caller's running index to keep bursts in step across blocks.
 */
#include "rack/PinkNoise.h"

void PinkNoise::restart()
{
    random.setSeed (seed);
    b0 = b1 = b2 = 0.0f;
}

float PinkNoise::gainAt (juce::int64 sampleIndex, bool bursts) noexcept
{
    if (! bursts)
        return steadyGain;
    // Sample 23999 is quiet, 24000 loud, 48000 quiet again.
    return sampleIndex % 48000 < 24000 ? quietGain : loudGain;
}

float PinkNoise::nextPink() noexcept
{
    // Stretches 0 to 1 into -1 to 1.
    const float w = 2.0f * random.nextFloat() - 1.0f;
    b0 = 0.99765f * b0 + 0.099046f * w;
    b1 = 0.963f * b1 + 0.2965164f * w;
    b2 = 0.57f * b2 + 1.0526913f * w;
    return b0 + b1 + b2 + 0.1848f * w;
}

void PinkNoise::fill (float* left, float* right, int numSamples, juce::int64 startSample, bool bursts)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float sample = nextPink() * gainAt (startSample + i, bursts);
        left[i] = sample;
        right[i] = sample;
    }
}
