/*
 * Turns registry components into plug-in descriptions and back again, with a text identifier as
 * the link between the two. Scanning walks the registry and keeps the identifier of each component
 * that can be described; later calls parse that identifier into three codes and look the component
 * up afresh. No state is kept between calls, so the answers follow what the registry holds at that
 * moment. Creation checks the identifier and the lookup first, then leaves the rest to the
 * registry.
 */
#include "platform/AudioUnitFormat.h"

namespace
{
const juce::String identifierPrefix { "AudioUnit:" };
}

// Fills a local description and assigns it to out only at the end, so out is untouched when this
// returns false.
bool AudioUnitFormat::describeComponent (const AudioComponents& registry,
                                         AudioComponents::Component component,
                                         juce::PluginDescription& out)
{
    AudioComponents::Description codes;
    if (registry.getDescription (component, codes) != AudioComponents::noError)
        return false;

    const bool isDevice = codes.type == AudioComponents::musicDevice;
    if (! isDevice && codes.type != AudioComponents::effect && codes.type != AudioComponents::musicEffect)
        return false;

    juce::String fullName, name, manufacturer;
    // "Acme: Reverb" gives manufacturer "Acme" and name "Reverb". Without a colon the whole text
    // is the name, and the manufacturer falls back to its code below.
    if (registry.copyName (component, fullName) == AudioComponents::noError && fullName.containsChar (':'))
    {
        manufacturer = fullName.upToFirstOccurrenceOf (":", false, false).trim();
        name = fullName.fromFirstOccurrenceOf (":", false, false).trim();
    }
    else
    {
        name = fullName;
    }

    if (name.isEmpty())
        name = "<Unknown>";
    if (manufacturer.isEmpty())
        manufacturer = AudioComponents::codeToString (codes.manufacturer);

    juce::String version;
    juce::uint32 v = 0;
    // Major number in the upper 16 bits, then one byte each for the other two: 0x00010203 reads
    // "1.2.3". When the version cannot be read, the string stays empty.
    if (registry.getVersion (component, v) == AudioComponents::noError)
        version << juce::String (v >> 16) << "." << juce::String ((v >> 8) & 255) << "." << juce::String (v & 255);

    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = formatName;
    d.category = isDevice ? "Synth" : "Effect";
    d.manufacturerName = manufacturer;
    d.version = version;
    // Must stay in the form parseIdentifier reads: the prefix, a folder ending in "/", then type,
    // subtype and manufacturer in that order.
    d.fileOrIdentifier = identifierPrefix + (isDevice ? "Synths/" : "Effects/")
                         + AudioComponents::codeToString (codes.type) + ","
                         + AudioComponents::codeToString (codes.subtype) + ","
                         + AudioComponents::codeToString (codes.manufacturer);
    // Made from the codes alone, so a new name or version leaves the ID unchanged.
    d.uniqueId = d.deprecatedUid = static_cast<int> (codes.subtype ^ codes.type ^ codes.manufacturer);
    d.lastInfoUpdateTime = juce::Time::getCurrentTime();
    d.lastFileModTime = juce::Time();
    d.numInputChannels = 0;
    d.numOutputChannels = 0;
    d.isInstrument = isDevice;
    out = d;
    return true;
}

bool AudioUnitFormat::parseIdentifier (const juce::String& fileOrIdentifier, AudioComponents::Description& out)
{
    if (! fileOrIdentifier.startsWith (identifierPrefix))
        return false;

    // "AudioUnit:Effects/aufx,abcd,WXYZ" leaves "aufx,abcd,WXYZ", which splits into three codes.
    // The folder name before the slash is not checked.
    const auto codes = juce::StringArray::fromTokens (fileOrIdentifier.fromLastOccurrenceOf ("/", false, false), ",", {});
    if (codes.size() != 3)
        return false;

    AudioComponents::Description d { AudioComponents::stringToCode (codes[0]),
                                     AudioComponents::stringToCode (codes[1]),
                                     AudioComponents::stringToCode (codes[2]) };
    // A zero code is refused, so a successful parse always gives three nonzero codes.
    if (d.type == 0 || d.subtype == 0 || d.manufacturer == 0)
        return false;

    out = d;
    return true;
}

AudioComponents::Component AudioUnitFormat::findComponent (const AudioComponents& registry,
                                                           const AudioComponents::Description& codes)
{
    return registry.findNext (0, codes);
}

// Adds one description at most, and leaves results as they were when the identifier is malformed,
// not registered or cannot be described.
void AudioUnitFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                           const juce::String& fileOrIdentifier)
{
    AudioComponents::Description codes;
    if (! parseIdentifier (fileOrIdentifier, codes))
        return;

    const auto registry = AudioComponents::current();
    juce::PluginDescription d;
    if (const auto component = findComponent (*registry, codes); component != 0 && describeComponent (*registry, component, d))
        results.add (new juce::PluginDescription (d));
}

bool AudioUnitFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // Checks the form only: a well-formed identifier passes even if its component is not
    // installed.
    AudioComponents::Description codes;
    return parseIdentifier (fileOrIdentifier, codes);
}

juce::String AudioUnitFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    findAllTypesForFile (found, fileOrIdentifier);
    // Falls back to the identifier itself, so a missing plug-in still has something to show.
    return found.isEmpty() ? fileOrIdentifier : found.getFirst()->name;
}

bool AudioUnitFormat::doesPluginStillExist (const juce::PluginDescription& d)
{
    AudioComponents::Description codes;
    return parseIdentifier (d.fileOrIdentifier, codes) && findComponent (*AudioComponents::current(), codes) != 0;
}

juce::StringArray AudioUnitFormat::searchPathsForPlugins (const juce::FileSearchPath&, bool, bool)
{
    juce::StringArray identifiers;
    const auto registry = AudioComponents::current();
    juce::PluginDescription d;
    // Each step passes the previous component to continue from there; 0 starts the walk and also
    // ends it. Reusing d is fine because a successful describe overwrites all of it.
    for (auto c = registry->findNext (0, {}); c != 0; c = registry->findNext (c, {}))
        if (describeComponent (*registry, c, d))
            identifiers.add (d.fileOrIdentifier);
    return identifiers;
}

bool AudioUnitFormat::requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription& d) const
{
    AudioComponents::Description codes;
    return parseIdentifier (d.fileOrIdentifier, codes) && AudioComponents::current()->needsAsynchronousCreation (codes);
}

void AudioUnitFormat::createPluginInstance (const juce::PluginDescription& d, double sampleRate, int blockSize,
                                            PluginCreationCallback callback)
{
    AudioComponents::Description codes;
    if (d.pluginFormatName != formatName || ! parseIdentifier (d.fileOrIdentifier, codes))
    {
        callback (nullptr, "This is not an Audio Unit.");
        return;
    }

    const auto registry = AudioComponents::current();
    // Looked up only to give a clear message; instantiate gets the codes, not the component.
    if (findComponent (*registry, codes) == 0)
    {
        callback (nullptr, "The Audio Unit " + d.name + " is not installed.");
        return;
    }

    // The callback is moved away here, so it must not be used afterwards. The failure paths above
    // call it themselves, before returning.
    registry->instantiate (codes, sampleRate, blockSize, std::move (callback));
}
