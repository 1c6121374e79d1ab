#pragma once

#include <juce_core/juce_core.h>

/** Where Tarvel keeps its files. Each root has this system's default and can be
    moved (tests point them at a scratch folder so they never touch the real home).
    Any thread. */
class Paths
{
public:
    /** The user's home folder. */
    static juce::File home();

    /** The user's library folder: ~/Library on macOS, JUCE's user application
        data folder elsewhere. */
    static juce::File library();

    /** library()/Tarvel: the plug-in list and the test server's files. */
    static juce::File tarvelFolder();

    /** Tarvel's diagnostic files: library()/Caches/Tarvel on macOS and once home is
        moved, else the freedesktop cache folder's Tarvel. */
    static juce::File caches();

    /** The user's Music folder (home/Music once home is moved). */
    static juce::File music();

    /** The user's desktop (home/Desktop once home is moved): the survey file's place. */
    static juce::File desktop();

    /** The user's temporary folder (home/tmp once home is moved): scripts written to be run. */
    static juce::File temporary();

    /** Where applications are installed: "/Applications" unless moved. Logic's
        factory settings live inside its application bundle there. */
    static juce::File applications();

    /** library()/Audio/Presets: Audio Unit presets, by maker and plug-in. */
    static juce::File audioPresets();

    /** The home's trash: on Linux the freedesktop trash ($XDG_DATA_HOME/Trash,
        or home/.local/share/Trash once home is moved), holding "files" and "info". */
    static juce::File trash();

    /** Search path a plug-in format scans; its own defaults unless overridden. */
    static juce::FileSearchPath pluginSearchPath (const juce::String& formatName,
                                                  const juce::FileSearchPath& formatDefault);

    /** Moves home and library below root (library = root/Library). An empty
        file puts the defaults back. */
    static void overrideHome (const juce::File& root);

    /** Moves the applications folder; an empty file puts "/Applications" back. */
    static void overrideApplications (const juce::File& root);

    /** Makes one format scan only these folders; an empty path puts its default back. */
    static void overridePluginSearchPath (const juce::String& formatName, const juce::FileSearchPath& path);
};
