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

    /** Search path a plug-in format scans; its own defaults unless overridden. */
    static juce::FileSearchPath pluginSearchPath (const juce::String& formatName,
                                                  const juce::FileSearchPath& formatDefault);

    /** Moves home and library below root (library = root/Library). An empty
        file puts the defaults back. */
    static void overrideHome (const juce::File& root);

    /** Makes one format scan only these folders; an empty path puts its default back. */
    static void overridePluginSearchPath (const juce::String& formatName, const juce::FileSearchPath& path);
};
