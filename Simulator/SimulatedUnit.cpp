/*
 * Maps a simulated control between the host's 0 to 1 position and the unit's own value, and picks
 * the text shown at a position.
 */
#include "SimulatedUnit.h"

float SimulatedUnit::Control::toValue (float normalised) const
{
    const auto n = juce::jlimit (0.0f, 1.0f, normalised);
    if (isStepped())
    {
        const int count = numSteps();
        // With four steps, position 0.4 rounds to index 1, a third of the way up the range.
        const auto index = juce::roundToInt (n * static_cast<float> (count - 1));
        return minValue + (maxValue - minValue) * static_cast<float> (index) / static_cast<float> (juce::jmax (1, count - 1));
    }
    // From 20 to 20000, position 0.5 gives about 632; a minimum of zero or below falls back to
    // linear.
    if (logarithmic && minValue > 0.0f)
        return minValue * std::pow (maxValue / minValue, n);
    return minValue + (maxValue - minValue) * n;
}

float SimulatedUnit::Control::toNormalised (float value) const
{
    const auto v = juce::jlimit (juce::jmin (minValue, maxValue), juce::jmax (minValue, maxValue), value);
    // Returns before the divisions below, which would divide by zero.
    if (maxValue == minValue)
        return 0.0f;
    if (logarithmic && minValue > 0.0f && ! isStepped())
        return std::log (v / minValue) / std::log (maxValue / minValue);
    return (v - minValue) / (maxValue - minValue);
}

juce::String SimulatedUnit::Control::textFor (float normalised) const
{
    if (! valueStrings.isEmpty())
        return valueStrings[juce::roundToInt (juce::jlimit (0.0f, 1.0f, normalised) * static_cast<float> (valueStrings.size() - 1))];
    const auto value = toValue (normalised);
    return display != nullptr ? display (value) : juce::String (value, 2);
}

juce::String SimulatedUnit::getName() const
{
    return registryName.containsChar (':') ? registryName.fromFirstOccurrenceOf (":", false, false).trim() : registryName;
}
