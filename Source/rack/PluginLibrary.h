#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The installed plug-ins the rack can load, shared by every Tarvel in the host
    process (juce::SharedResourcePointer). Lists Audio Units from the registry
    without opening them, scans the other formats' folders, and remembers the list
    in "known-plugins.xml". Message thread only. */
class PluginLibrary final : public juce::ChangeBroadcaster,
                            private juce::Timer
{
public:
    PluginLibrary();
    ~PluginLibrary() override;

    void startScan();
    void stopScan();

    /** Loadable effects: no instruments, not Tarvel; by manufacturer then name, ignoring case. */
    juce::Array<juce::PluginDescription> getEffects() const;

    /** The first known plug-in with exactly this identifier, of any kind. */
    std::optional<juce::PluginDescription> findById (const juce::String& id) const;

    /** The description record: id, name, manufacturer, format, category, version. */
    static juce::var describe (const juce::PluginDescription&);

    /** scanning, current, progress, count, skipped. */
    juce::var getScanState() const;

    static bool isTarvel (const juce::PluginDescription&);

    static juce::Array<juce::PluginDescription> listAudioUnitsWithoutOpening();

    void addAudioUnits();
    void save();

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::KnownPluginList& getKnownList() noexcept { return knownList; }
    bool isScanning() const noexcept { return scanner != nullptr || ! formatsToScan.isEmpty(); }

    juce::File getKnownFile() const { return knownFile; }

private:
    void timerCallback() override;
    void scanNextFormat();

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownList;
    juce::File folder;
    juce::File knownFile;
    juce::File scanFile;
    juce::Array<juce::AudioPluginFormat*> formatsToScan;
    std::unique_ptr<juce::PluginDirectoryScanner> scanner;
    juce::String current;
    float progress = 0.0f;
    // The effect count of the scan state, counted again only when the list's
    // length changes: racks ask for it with every change they announce.
    mutable int effectCount = 0;
    mutable int countedTypes = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLibrary)
};
