#pragma once

#include "rack/ControlUnits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <utility>

/** Reads a hosted control the way a producer reads it: the text the plug-in
    displays at a position, and the number and unit that text stands for.

    One reader serves one operation on one control. It remembers the texts the
    plug-in gave it, because a search visits some positions twice (the unit is
    read from positions the sampling has already asked for) and hosted plug-ins
    can be slow to answer. Message thread. */
class ControlReader
{
public:
    /** What a control shows at one position. */
    struct Reading
    {
        bool ok = false;     // the display begins with a number
        double number = 0.0; // in the base unit
        juce::String unit;   // a base unit, or empty when unknown or absent
    };

    /** Reads the control with the unit ControlUnits decided for it. */
    ControlReader (juce::AudioProcessorParameter&, ControlUnits::Unit);

    /** Reads a control that shows its unit in its display or its label. */
    explicit ControlReader (juce::AudioProcessorParameter&);

    /** The display text at a position as the producer reads it (ControlUnits::show),
        trimmed, at most 64 characters. */
    juce::String textAt (float normalised);

    Reading readingAt (float normalised);

    /** The display text of the control's current value. */
    juce::String currentText();

    /** The current display text, a space and the label, trimmed. */
    juce::String currentTextWithLabel();

    /** The control's base unit: the first reading at 0.5, 0 and 1 that has one,
        else the label's, else empty. */
    juce::String unitOfControl();

    const juce::String& getLabel() const noexcept { return unit.label; }
    const ControlUnits::Unit& getUnit() const noexcept { return unit; }

    /** Interprets a display text with the control's label. */
    static Reading read (const juce::String& text, const juce::String& label);

    /** The base unit and factor for a unit as displayed; empty and 1 when unknown. */
    static std::pair<juce::String, double> lookUpUnit (const juce::String& displayed);

    /** A display text reduced for comparison: "1/8 Dotted" and "1/8 D" both become "1/8d". */
    static juce::String squash (const juce::String&);

    /** The display text of one position, asked of the plug-in and counted. */
    static juce::String askText (const juce::AudioProcessorParameter&, float normalised);

    /** Display texts asked of hosted plug-ins by this process so far (benchmarks read it). */
    static juce::int64 getTextRequests() noexcept { return textRequests.load(); }

private:
    const juce::String& fullTextAt (float normalised);

    juce::AudioProcessorParameter& parameter;
    const ControlUnits::Unit unit;
    std::map<float, juce::String> texts;

    static std::atomic<juce::int64> textRequests;

    JUCE_DECLARE_NON_COPYABLE (ControlReader)
};
