#pragma once

#include "rack/Lv2Metadata.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The one place a hosted control's unit is decided, whatever the plug-in's
    format: what its numbers are shown with, whether its display is a linear
    gain shown in decibels, and the named values it offers.

    Most formats put the unit in the parameter's label or display text. JUCE's
    LV2 hosting passes on neither: its controls show bare numbers and empty
    labels, so an LV2 control's unit comes from the plug-in's own metadata
    (Lv2Metadata). Message thread. */
class ControlUnits
{
public:
    struct Unit
    {
        /** Shown after the control's number: "ms", "dB", "Hz", or the plug-in's own label. */
        juce::String label;

        /** The plug-in's number is a gain factor; it is shown, read and set in dB. */
        bool linearGain = false;

        /** The unit comes from the plug-in's metadata, and the display is a bare number. */
        bool declared = false;

        /** Values the plug-in names (LV2 scale points) on a control that
            does not show those names itself: names, and positions 0 to 1. */
        juce::StringArray pointNames;
        std::vector<float> pointPositions;
    };

    /** What a control shows beside its bare display: its own label. */
    static Unit ofLabel (const juce::AudioProcessorParameter&);

    /** The unit of each of a hosted plug-in's controls, in parameter order. */
    static std::vector<Unit> ofPlugin (const juce::AudioProcessor&);

    /** True when the plug-in's units come from its metadata, so show may rewrite
        its displays; false for formats whose displays are shown as they are. */
    static bool declaresUnits (const juce::AudioProcessor&);

    /** The unit of one control of a hosted plug-in. */
    static Unit of (const juce::AudioProcessor&, int index);

    /** The unit of an LV2 control as its plug-in declares it. */
    static Unit ofLv2 (const Lv2Metadata::Control&);

    /** The display text as the producer reads it: a linear gain becomes
        decibels ("-6.02", "-inf"); everything else is left as the plug-in wrote it. */
    static juce::String show (const Unit&, const juce::String& display);

    /** The label of one of LV2's own units, by its URI; empty for an unknown one. */
    static juce::String labelOfLv2Unit (const juce::String& uri);
};
