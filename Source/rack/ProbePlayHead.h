#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The transport an offline copy hears: always playing at 120 bpm in 4/4 from
    the sample position its owner sets before each block, so tempo-synchronised
    plug-ins behave the same on every run. */
class ProbePlayHead final : public juce::AudioPlayHead
{
public:
    static constexpr double sampleRate = 48000.0;

    void setPosition (juce::int64 samples) noexcept { position = samples; }
    juce::int64 getPositionInSamples() const noexcept { return position; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    juce::int64 position = 0;
};
