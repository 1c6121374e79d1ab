#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

/** What installed LV2 plug-ins declare about their input controls in their
    metadata, read through lilv: units, scale points and port properties.
    JUCE's LV2 hosting passes none of the units on.

    The metadata of the bundles in the folders LV2_PATH names and in those the
    plug-in library searches (where the rack's plug-ins come from, whatever
    LV2_PATH says) is loaded once per process, on first use, and each plug-in's
    controls are read once and kept. Message thread. */
class Lv2Metadata
{
public:
    /** One input control port as its plug-in declares it. */
    struct Control
    {
        juce::String unitUri;    // the unit, when it is one of LV2's own (units:ms, units:db ...)
        juce::String unitSymbol; // a unit of the plug-in's own: its symbol ("G"),
        juce::String unitRender; // its printf form ("%.8f G")
        juce::String unitLabel;  // and its name ("gain")
        std::vector<std::pair<juce::String, float>> scalePoints; // label and value, by value
        float minimum = 0.0f, maximum = 1.0f;
        bool toggled = false, integer = false, enumeration = false, logarithmic = false;
    };

    /** A plug-in's input controls by the identifier JUCE gives their
        parameters ("sym:" and the port's symbol). Empty when no installed
        plug-in has this URI. */
    using Controls = std::map<juce::String, Control>;
    static std::shared_ptr<const Controls> forPlugin (const juce::String& uri);

    /** The prefix of LV2's own unit URIs. */
    static constexpr const char* unitsPrefix = "http://lv2plug.in/ns/extensions/units#";
};
