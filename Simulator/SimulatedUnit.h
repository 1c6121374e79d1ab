#pragma once

#include "platform/AudioComponents.h"

#include <functional>
#include <vector>

/** What a simulated Audio Unit is: its registry entry, its controls and how it
    behaves. Plain data; the catalogue fills these in. */
struct SimulatedUnit
{
    /** One control, in the unit's own units. */
    struct Control
    {
        juce::String name;
        juce::String label;             // what the host is told as the unit ("dB", "Hz", or nothing)
        float minValue = 0.0f;
        float maxValue = 1.0f;
        float defaultValue = 0.0f;
        bool logarithmic = false;
        juce::StringArray valueStrings; // non-empty: a stepped control with these names
        int steps = 0;                  // > 1 without value strings: stepped, unnamed
        std::function<juce::String (float)> display; // the text the unit shows for a value

        bool isStepped() const { return ! valueStrings.isEmpty() || steps > 1; }
        int numSteps() const { return valueStrings.isEmpty() ? steps : valueStrings.size(); }
        float toValue (float normalised) const;
        float toNormalised (float value) const;
        juce::String textFor (float normalised) const;
    };

    enum class Buses { stereo, monoOnly, noInput };
    enum class Sound { gain, tone, silence, notFinite };

    juce::String registryName;          // as the registry names it: "Maker: Name" or just "Name"
    AudioComponents::Description codes;
    juce::uint32 version = 0x00010000;  // 1.0.0
    std::vector<Control> controls;
    Buses buses = Buses::stereo;
    Sound sound = Sound::gain;
    int gainControl = -1;               // the control (in dB) that sets the output level
    int latencyControl = -1;            // the control (in ms) that sets the latency
    int latencySamples = 0;
    double tailSeconds = 0.0;
    bool hasEditor = true;
    bool hasBypassParameter = false;
    juce::String failure;               // not empty: instantiation fails with this text
    int creationDelayMs = 0;            // > 0: created on a later turn of the message loop

    juce::String getName() const;
};
