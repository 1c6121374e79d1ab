#pragma once

#include "LogicPlugins.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The simulated Logic's factory "Plug-In Settings" folders, made by code from
    the LogicPlugins table so that every byte is known: per plug-in a
    "#default.pst" in its table layout, factory presets (some in subfolders, some
    from another version with another code) and "CSParameterOrder.plist". */
struct LogicSettingsFolders
{
    /** One factory preset: its path inside the plug-in's folder, its code and every setting. */
    struct Preset
    {
        juce::String path;
        int code = 0;
        std::vector<float> values;
    };

    /** Writes every table plug-in's folder under
        applications/<application>/Contents/Resources/Plug-In Settings; that folder. */
    static juce::File writeFactory (const juce::File& applications, const juce::String& application = "Logic Pro X.app");

    /** A settings file: length, the fixed header bytes, marker, code and the values. */
    static juce::MemoryBlock settingsFile (const std::vector<float>& values, int code, bool highByteFirst);

    /** The plug-in's defaults as a settings file. */
    static juce::MemoryBlock defaultFile (const LogicPlugins::Plugin&);

    /** The plug-in's factory presets, in the order they are written. */
    static std::vector<Preset> factoryPresets (const LogicPlugins::Plugin&);

    /** "ControlSurfaceParameterOrder" of the plug-in: "n name" for every setting. */
    static juce::MemoryBlock parameterOrder (const LogicPlugins::Plugin&, bool binary);

    /** The header bytes at offsets 4–11 and 24–27 that readers keep but never interpret. */
    static constexpr juce::uint8 headerFill[8] = { 0x00, 0x00, 0x00, 0x01, 0x54, 0x72, 0x76, 0x6c };
    static constexpr juce::uint8 reservedFill[4] = { 0x00, 0x01, 0x00, 0x02 };
};
