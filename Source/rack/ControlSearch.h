#pragma once

#include "rack/ControlUnits.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Sets one control to the position whose display shows what a chain asks
    for: a displayed text, or a value in one of the base units. The plug-in's
    own display texts are the only truth, so the search asks the parameter for
    its text at trial positions. Knows nothing of the rack. Message thread. */
class ControlSearch
{
public:
    /** Positions tried on a continuous control when matching a text. */
    static constexpr int textPositions = 201;

    /** Steps between the positions sampled, 0 to 1 inclusive, when searching
        for a value; they include 0.5, 0 and 1, which the unit check reads. */
    static constexpr int valueSteps = 64;

    /** Halvings between the two samples on either side of the wanted value. */
    static constexpr int bisectionSteps = 40;

    /** A value found is approximate when it misses the wanted one by more than
        this much, and also by more than approximateShare of the larger of them. */
    static constexpr double approximateMiss = 0.02;
    static constexpr double approximateShare = 0.1;

    /** {ok, normalised, text, note} or {ok: false, reason}. A name the unit
        gives one of the control's values matches that value. Where the plug-in
        declares the unit beside bare numbers, displays are compared with and
        without it after them, and on a continuous control a text that reads
        as a number is set as that value (see setByValue). */
    static juce::var setByText (juce::AudioProcessorParameter&, const juce::String& text, const ControlUnits::Unit&);

    /** {ok, normalised, text, note, approx, outside} or {ok: false, reason}. */
    static juce::var setByValue (juce::AudioProcessorParameter&, double value, const juce::String& unit,
                                 const ControlUnits::Unit&);

    /** The same for a control whose unit is in its display or its label. */
    static juce::var setByText (juce::AudioProcessorParameter&, const juce::String& text);
    static juce::var setByValue (juce::AudioProcessorParameter&, double value, const juce::String& unit);

    /** {ok: false, reason}. */
    static juce::var failure (const juce::String& reason);

    /** Moves the control as a producer's gesture, so the host and the plug-in both hear of it. */
    static void setAsAGesture (juce::AudioProcessorParameter&, float normalised);

    /** True for a control with two or more discrete steps, which it writes to steps. */
    static bool isStepped (const juce::AudioProcessorParameter&, int& steps);
};
