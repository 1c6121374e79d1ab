#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Logic's own plug-ins as the simulated Logic knows them: the one table that its
    settings folders, its plug-in menu and its control-surface pages are all made
    from, so every side of the simulated Logic agrees on what a plug-in is. */
struct LogicPlugins
{
    /** One setting: float n of the plug-in's ".pst" files, and one knob on the surface. */
    struct Setting
    {
        juce::String name;              // as "CSParameterOrder.plist" and the surface name it
        float minValue = 0.0f;
        float maxValue = 1.0f;
        float defaultValue = 0.0f;
        juce::String unit;              // "dB", "Hz", "ms", "s", "%", ":1", "samples" or nothing
        bool logarithmic = false;
        juce::StringArray choices;      // a menu: the stored value is the choice's index
        float minusInfinityBelow = -1.0e9f; // dB settings that show "-inf" at or below this value
        /** Units one V-Pot tick moves, the value kept on that grid from minValue: coarse knobs
            take several units, fine ones less than the display shows. 0: a 200th of the range
            (a 600th of the ratio, for a logarithmic knob), and one step for choices and samples. */
        float perTick = 0.0f;

        bool isChoice() const { return ! choices.isEmpty(); }

        /** What Logic's display shows for a stored value: "-12.0 dB", "2.50 kHz", "-inf", "Low Shelf". */
        juce::String display (float value) const;
    };

    struct Plugin
    {
        juce::String name;              // the menu entry and the settings folder's name
        juce::String category;          // Logic's menu category ("EQ", "Dynamics", "Utility")
        juce::String slotName;          // what the strip shows for it, when that differs from name
        int code = 0;                   // the plug-in code in its ".pst" files
        bool highByteFirst = false;     // the layout of its factory "#default.pst"
        std::vector<Setting> settings;  // setting n is float n of the file

        /** The length of a settings file carrying every setting: 28 + 4 × settings. */
        int fileLength() const { return 28 + 4 * static_cast<int> (settings.size()); }
        juce::String shownInSlot() const { return slotName.isNotEmpty() ? slotName : name; }
        int indexOf (const juce::String& settingName) const;
    };

    static const std::vector<Plugin>& all();
    static const Plugin* find (const juce::String& name);
};
