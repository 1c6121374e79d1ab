/*
 * Decides which unit goes with a control's number and turns linear gains into decibels for
 * display. For an LV2 plug-in, its URI leads to the metadata, where each control is found by its
 * parameter identifier and its declaration turned into a unit. Other formats, and controls the
 * metadata does not hold, fall back to the parameter's own label. The resulting unit also carries
 * the named values and their positions, which a search can use without asking the plug-in.
 */
#include "rack/ControlUnits.h"

#include <cmath>
#include <map>

namespace
{
constexpr int decibelPlaces = 2;

// Writes uri for a hosted plug-in of whatever format, so it means an LV2 URI only when the result
// is true; it is left untouched for a processor that is not a hosted plug-in.
bool isLv2 (const juce::AudioProcessor& plugin, juce::String& uri)
{
    const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    if (instance == nullptr)
        return false;
    const auto description = instance->getPluginDescription();
    uri = description.fileOrIdentifier;
    return description.pluginFormatName == "LV2";
}

juce::String identifierOf (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    // An empty identifier matches no metadata key, as those begin with "sym:", so the caller falls
    // back to the label.
    return {};
}

/** A unit of the plug-in's own: its symbol, or the text its printf form puts after the number. */
juce::String labelOfOwnUnit (const Lv2Metadata::Control& c)
{
    if (c.unitSymbol.isNotEmpty())
        return c.unitSymbol;
    const auto render = c.unitRender.trim();
    const int conversion = render.indexOfChar ('%');
    if (conversion < 0)
        return {};
    // Past the conversion's flags, width and precision to its letter.
    int end = conversion + 1;
    while (end < render.length() && juce::String ("0123456789.-+# lh").containsChar (render[end]))
        ++end;
    // Joins what stands on either side of the conversion: in "%.8f G" the scan stops at the f,
    // leaving " G", trimmed to "G".
    return (render.substring (0, conversion) + render.substring (end + 1)).trim();
}

/** A custom unit that LSP and others use for a plain gain factor. */
bool isGainFactor (const Lv2Metadata::Control& c)
{
    // A range reaching below zero cannot be a plain factor, and its negative values would have no
    // decibels, so such a control keeps its own unit.
    return (c.unitLabel.equalsIgnoreCase ("gain") || c.unitSymbol == "G") && c.minimum >= 0.0f;
}
} // namespace

juce::String ControlUnits::labelOfLv2Unit (const juce::String& uri)
{
    static const std::map<juce::String, juce::String> labels {
        { "hz", "Hz" },
        { "khz", "kHz" },
        { "mhz", "MHz" },
        { "ms", "ms" },
        { "s", "s" },
        { "min", "min" },
        { "db", "dB" },
        { "pc", "%" },
        { "bpm", "BPM" },
        { "degree", juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) },
        { "semitone12TET", "st" },
        { "cent", "cents" },
        { "oct", "oct" },
        { "frame", "frames" },
        { "beat", "beats" },
        { "bar", "bars" },
        { "midiNote", "note" },
        { "m", "m" },
        { "cm", "cm" },
        { "mm", "mm" },
        { "km", "km" },
        { "inch", "in" },
        { "mile", "mi" },
    };
    // The same name after the # in another vocabulary may mean something else, so only LV2's own
    // prefix is looked up.
    if (! uri.startsWith (Lv2Metadata::unitsPrefix))
        return {};
    const auto found = labels.find (uri.fromFirstOccurrenceOf ("#", false, false));
    return found != labels.end() ? found->second : juce::String();
}

ControlUnits::Unit ControlUnits::ofLabel (const juce::AudioProcessorParameter& parameter)
{
    Unit unit;
    unit.label = parameter.getLabel();
    return unit;
}

ControlUnits::Unit ControlUnits::ofLv2 (const Lv2Metadata::Control& c)
{
    Unit unit;
    // Switches and lists show names, which carry no unit.
    if (c.toggled || c.enumeration)
        return unit;

    // Set even if no label is found below; the number is still a bare one from the host.
    unit.declared = true;
    // Tested before the label lookups, which would otherwise show the plug-in's own symbol beside
    // a number that show has turned into decibels.
    if (isGainFactor (c))
    {
        unit.linearGain = true;
        unit.label = "dB";
    }
    else if (const auto known = labelOfLv2Unit (c.unitUri); known.isNotEmpty())
    {
        unit.label = known;
    }
    else
    {
        unit.label = labelOfOwnUnit (c);
    }

    // JUCE shows these controls as numbers, so the names the plug-in gives
    // some of their values are offered beside them.
    const auto span = c.maximum - c.minimum;
    for (const auto& [name, value] : c.scalePoints)
    {
        if (name.isEmpty() || value < c.minimum || value > c.maximum)
            continue;
        // Both lists grow together, because a name's index is used to find its position.
        unit.pointNames.add (name);
        unit.pointPositions.push_back (span > 0.0f ? (value - c.minimum) / span : 0.0f);
    }
    return unit;
}

std::vector<ControlUnits::Unit> ControlUnits::ofPlugin (const juce::AudioProcessor& plugin)
{
    const auto& parameters = plugin.getParameters();
    std::vector<Unit> units;
    units.reserve (static_cast<size_t> (parameters.size()));

    juce::String uri;
    const auto declared = isLv2 (plugin, uri) ? Lv2Metadata::forPlugin (uri) : nullptr;
    // Adds exactly one unit per parameter, so an index into the result is also a parameter index.
    for (const auto* parameter : parameters)
    {
        if (declared != nullptr)
            if (const auto found = declared->find (identifierOf (*parameter)); found != declared->end())
            {
                units.push_back (ofLv2 (found->second));
                continue;
            }
        units.push_back (ofLabel (*parameter));
    }
    return units;
}

bool ControlUnits::declaresUnits (const juce::AudioProcessor& plugin)
{
    juce::String uri;
    return isLv2 (plugin, uri);
}

ControlUnits::Unit ControlUnits::of (const juce::AudioProcessor& plugin, int index)
{
    const auto* parameter = plugin.getParameters()[index];
    // JUCE's array gives null for an index out of range, which ends here as an empty unit.
    if (parameter == nullptr)
        return {};

    juce::String uri;
    if (isLv2 (plugin, uri))
        if (const auto declared = Lv2Metadata::forPlugin (uri))
            if (const auto found = declared->find (identifierOf (*parameter)); found != declared->end())
                return ofLv2 (found->second);
    return ofLabel (*parameter);
}

juce::String ControlUnits::show (const Unit& unit, const juce::String& display)
{
    if (! unit.linearGain)
        return display;

    const auto text = display.trim();
    // Text that is not a number, such as a name, passes through unchanged. The empty check is
    // needed because an empty text also consists only of these characters.
    if (! text.containsOnly ("0123456789.-+eE") || text.isEmpty())
        return display;
    const auto gain = text.getDoubleValue();
    // The logarithm has no finite value at zero or below. Above it, a gain of 2 gives "6.02".
    if (gain <= 0.0)
        return "-inf";
    return juce::String (20.0 * std::log10 (gain), decibelPlaces);
}
