// Reading and setting a ready slot's controls, and its programs. Message thread.

#include "rack/Rack.h"

#include "rack/ControlReader.h"
#include "rack/ControlSearch.h"

#include <limits>

namespace
{
/** Longest control name passed on. */
constexpr int nameLength = 128;

/** Stepped controls list their value texts up to this many steps. */
constexpr int maxListedSteps = 64;

/** Texts asked afresh by each cached read, in rotation, besides those of moved controls. */
constexpr int textsPerRead = 128;

/** The units of a plug-in's controls when its displays may be rewritten for
    the producer; none for the rest, whose value reads stay as cheap as they were. */
std::vector<ControlUnits::Unit> displayUnitsOf (const juce::AudioProcessor& plugin)
{
    return ControlUnits::declaresUnits (plugin) ? ControlUnits::ofPlugin (plugin) : std::vector<ControlUnits::Unit>();
}

juce::String shownText (const std::vector<ControlUnits::Unit>& units, int index, const juce::String& display)
{
    return units.empty() ? display : ControlUnits::show (units[static_cast<size_t> (index)], display);
}
} // namespace

juce::var Rack::getPresetInfo (int key) const
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return {};

    const int count = plugin->getNumPrograms();
    juce::Array<juce::var> names;
    for (int i = 0; i < juce::jmin (count, 8); ++i)
        names.add (plugin->getProgramName (i));

    auto* info = new juce::DynamicObject();
    info->setProperty ("current", plugin->getCurrentProgram());
    info->setProperty ("currentName", plugin->getProgramName (-1));
    info->setProperty ("count", count);
    info->setProperty ("names", names);
    return juce::var (info);
}

bool Rack::loadPreset (int key, int index)
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr || index < 0 || index >= plugin->getNumPrograms())
        return false;
    plugin->setCurrentProgram (index);
    return true;
}

bool Rack::roundTripState (int key)
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return false;
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}


juce::var Rack::getParameters (int key) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return {};

    const auto* bypass = plugin->getBypassParameter();
    const auto& parameters = plugin->getParameters();
    const auto units = ControlUnits::ofPlugin (*plugin);
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        ControlReader reader (parameter, units[static_cast<size_t> (i)]);
        auto* d = new juce::DynamicObject();
        d->setProperty ("index", i);
        if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            if (const auto identifier = hosted->getParameterID(); identifier.isNotEmpty())
                d->setProperty ("identifier", identifier);
        // Some formats ignore the length they are given.
        d->setProperty ("displayName", parameter.getName (nameLength).substring (0, nameLength));
        d->setProperty ("label", reader.getLabel());
        d->setProperty ("value", parameter.getValue());
        d->setProperty ("default", parameter.getDefaultValue());
        d->setProperty ("text", reader.currentText());

        int steps = 0;
        const bool stepped = ControlSearch::isStepped (parameter, steps);
        d->setProperty ("discrete", parameter.isDiscrete());
        d->setProperty ("steps", parameter.isDiscrete() ? steps : 0);
        d->setProperty ("automatable", parameter.isAutomatable());
        d->setProperty ("isBypass", &parameter == bypass);
        d->setProperty ("unit", reader.unitOfControl());

        const auto lowest = reader.readingAt (0.0f);
        const auto highest = reader.readingAt (1.0f);
        if (lowest.ok && highest.ok)
        {
            d->setProperty ("minValue", lowest.number);
            d->setProperty ("maxValue", highest.number);
        }

        // The names a plug-in gives values of a control that shows numbers stand in
        // for a list of its own.
        auto strings = stepped && steps <= maxListedSteps ? parameter.getAllValueStrings() : juce::StringArray();
        if (strings.isEmpty() && reader.getUnit().pointNames.size() <= maxListedSteps)
            strings = reader.getUnit().pointNames;
        if (! strings.isEmpty())
        {
            juce::Array<juce::var> texts;
            for (const auto& s : strings)
                texts.add (s);
            d->setProperty ("valueStrings", texts);
        }
        list.add (juce::var (d));
    }
    return list;
}

juce::var Rack::getParameterValues (int key, bool cached) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
    {
        shown.erase (key);
        return {};
    }

    const auto& parameters = plugin->getParameters();
    const int count = parameters.size();
    juce::Array<juce::var> pairs;
    pairs.ensureStorageAllocated (count);

    if (! cached)
    {
        const auto units = displayUnitsOf (*plugin);
        for (int i = 0; i < count; ++i)
        {
            const auto value = parameters[i]->getValue();
            pairs.add (juce::Array<juce::var> { value, shownText (units, i, ControlReader::askText (*parameters[i], value)) });
        }
        return pairs;
    }

    auto& record = shown[key];
    if (record.processor != plugin || static_cast<int> (record.values.size()) != count)
    {
        record.processor = plugin;
        record.units = displayUnitsOf (*plugin);
        record.values.assign (static_cast<size_t> (count), std::numeric_limits<float>::quiet_NaN());
        record.texts.clear();
        for (int i = 0; i < count; ++i)
            record.texts.add ({});
        record.cursor = 0;
    }

    if (count < 1)
    {
        record.cursor = textsPerRead;
        return pairs;
    }

    // Texts of controls that moved, plus a window that rotates, so a large
    // plug-in is asked for little on each call and every text is fresh within
    // ceil (count / textsPerRead) calls.
    const int start = record.cursor % count;
    record.cursor = start + textsPerRead;

    for (int i = 0; i < count; ++i)
    {
        auto* parameter = parameters[i];
        const auto value = parameter->getValue();
        auto& last = record.values[static_cast<size_t> (i)];
        const bool moved = ! (value == last); // NaN on either side counts as moved
        if (moved || (i - start + count) % count < textsPerRead)
        {
            last = value;
            record.texts.set (i, shownText (record.units, i, ControlReader::askText (*parameter, value)));
        }
        pairs.add (juce::Array<juce::var> { value, record.texts[i] });
    }
    return pairs;
}

juce::String Rack::getParameterText (int key, int index) const
{
    if (auto* parameter = parameterFor (key, index))
        return ControlUnits::show (ControlUnits::of (*processorFor (key), index),
                                   ControlReader::askText (*parameter, parameter->getValue()));
    return {};
}

bool Rack::setParameter (int key, int index, float normalised)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return false;
    ControlSearch::setAsAGesture (*parameter, juce::jlimit (0.0f, 1.0f, normalised));
    ++revision; // the saved element no longer holds this
    return true;
}

juce::var Rack::setParameterByText (int key, int index, const juce::String& text)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return ControlSearch::failure ("No such control.");
    ++revision; // the saved element may no longer hold this
    return ControlSearch::setByText (*parameter, text, ControlUnits::of (*processorFor (key), index));
}

juce::var Rack::setParameterByValue (int key, int index, double value, const juce::String& unit)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return ControlSearch::failure ("No such control.");
    ++revision;
    return ControlSearch::setByValue (*parameter, value, unit, ControlUnits::of (*processorFor (key), index));
}
