/*
 * Multiplies every channel by a gain that glides to each new value in equal per-sample steps. The
 * setter only leaves the wanted gain in an atomic; processBlock reads it once per block, starts a
 * ramp from wherever the gain then stands, and uses a single applyGain call when no ramp is
 * running. prepareToPlay has to come first, since it sets the ramp's length.
 */
#include "rack/ReturnGain.h"

ReturnGain::ReturnGain()
    : AudioProcessor (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
}

void ReturnGain::setTargetGain (float gain) noexcept
{
    targetGain.store (juce::jlimit (0.0f, 2.0f, gain));
}

void ReturnGain::prepareToPlay (double sampleRate, int)
{
    // 44100 Hz gives 882 steps. A rate under 50 Hz gives 0, which processBlock takes as a jump
    // straight to the target.
    stepsPerRamp = static_cast<int> (std::floor (0.02 * sampleRate));
    current = target = targetGain.load();
    step = 0.0f;
    remaining = 0;
}

bool ReturnGain::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    return layout.getMainInputChannelSet() == out
           && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

// Audio thread.
void ReturnGain::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto wanted = targetGain.load();
    const bool same = std::isfinite (wanted) && std::isfinite (target) ? juce::approximatelyEqual (wanted, target)
                                                                       : wanted == target;
    if (! same)
    {
        target = wanted;
        if (stepsPerRamp <= 0)
        {
            current = target;
            remaining = 0;
        }
        else
        {
            // A change during a ramp restarts the full count from the present gain, so the level
            // has no jump.
            remaining = stepsPerRamp;
            step = (target - current) / static_cast<float> (stepsPerRamp);
        }
    }

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (remaining <= 0)
    {
        buffer.applyGain (current);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (remaining > 0)
        {
            --remaining;
            // The last step takes the target itself, so rounding in the repeated additions does
            // not remain in the gain.
            current = remaining == 0 ? target : current + step;
        }

        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c)[i] *= current;
    }
}
