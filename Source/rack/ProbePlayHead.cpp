/*
 * Derives the whole transport from a single sample count, so equal positions give equal answers.
 */
#include "rack/ProbePlayHead.h"

#include <cmath>

juce::Optional<juce::AudioPlayHead::PositionInfo> ProbePlayHead::getPosition() const
{
    const double seconds = static_cast<double> (position) / sampleRate;
    const double quarters = seconds * 2.0; // 120 beats a minute

    PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (120.0);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (quarters);
    // At 3 seconds quarters is 6, and floor (6 / 4) * 4 puts the bar start at 4.
    info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
    info.setFrameRate (juce::AudioPlayHead::fps24);
    return info;
}
