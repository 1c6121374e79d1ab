#pragma once

#include "platform/AudioComponents.h"

/** The "AudioUnit" plug-in format over the AudioComponents registry, for systems
    where JUCE has no Audio Unit hosting of its own. Identifiers look like
    "AudioUnit:Effects/aufx,abcd,WXYZ" (type, subtype, manufacturer). */
class AudioUnitFormat final : public juce::AudioPluginFormat
{
public:
    static constexpr const char* formatName = "AudioUnit";

    /** Describes a registered component from the registry alone, without opening
        it. False when the registry cannot tell its codes or it is not an effect,
        music effect or music device. */
    static bool describeComponent (const AudioComponents&, AudioComponents::Component, juce::PluginDescription& out);

    /** The codes named by an identifier, or false when it names none. */
    static bool parseIdentifier (const juce::String& fileOrIdentifier, AudioComponents::Description& out);

    juce::String getName() const override { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool recursive, bool allowAsync) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    void createPluginInstance (const juce::PluginDescription&, double sampleRate, int blockSize, PluginCreationCallback) override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override;

    static AudioComponents::Component findComponent (const AudioComponents&, const AudioComponents::Description&);
};
