#pragma once

#include "platform/Accessibility.h"
#include "platform/InputEvents.h"
#include "platform/Workspace.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Logic Pro as the plug-in sees it through its window: the running application,
    its windows, the Control Bar and Inspector, the selected track's channel strip
    with its insert slots, the plug-in menu with its submenus and search field,
    and insertions and removals that land a while after the choice, each new
    instance taking the user folder's default settings file as Logic does.

    It stands behind the Accessibility, InputEvents and Workspace seams (install)
    and can misbehave on demand as Logic does (Faults). Its own plug-ins are the
    LogicPlugins table's. Time is real unless a test shortens it (Timing).

    Every function may be called from any thread; the model has one lock. */
class SimulatedLogic
{
public:
    struct Timing
    {
        double scale = 1.0;        // every delay below is multiplied by this
        int menuMs = 120;          // a pressed slot's menu appears
        int submenuMs = 90;        // a picked entry's submenu appears
        int landMinMs = 300;       // a choice lands on the strip between these two
        int landMaxMs = 2500;
        int windowMs = 150;        // a plug-in window opens after its plug-in landed
    };

    /** The menu button of a filled slot, as Logic's versions differ in it. */
    enum class SlotButton
    {
        list,      // a button described "list"
        unnamed,   // a button without a description
        none       // only the "open" button
    };

    /** Ways the real Logic misbehaves, each off by default. */
    struct Faults
    {
        bool menuNeverOpens = false;
        int menuLateMs = 0;             // added to the menu's delay (not scaled)
        bool menuUnderFocusOnly = false;// the menu is reachable only through the keyboard focus
        bool menuUnderApplication = false;
        bool searchField = false;       // an open menu's search field has the keyboard
        bool submenuOnSecondPick = false;
        bool pressIgnored = false;      // pressing a menu entry does nothing; a click on it works
        bool stripNeverChanges = false; // a choice is taken but nothing lands
        juce::String landsInstead;      // this Logic plug-in lands instead of the one chosen
        juce::String trackChangesTo;    // the selection moves to this (empty) track at the landing
        bool quitOnChoice = false;      // Logic quits instead of landing
        bool inspectorStaysHidden = false; // the Control Bar's button does not show it
        bool noNoPlugin = false;        // a slot's menu lacks "No Plug-in"
        bool openPluginWindows = false; // each landed plug-in opens its window
        bool noTracksWindow = false;    // no project is open: no window's title ends " - Tracks"
        bool mixerWithoutStrip = false; // the Inspector's Mixer holds no channel strip
        bool stripWithoutSlots = false; // the strip shows no plug-in slot, not even an empty one
        SlotButton slotButton = SlotButton::list;
        juce::String keyboardIn;        // a role: while no menu is open, an element of that role in Logic's window has the keyboard
        bool replacesLowestSlot = false;// a choice lands over the lowest plug-in instead of in the empty slot
    };

    /** One filled insert slot. */
    struct Slot
    {
        juce::String name;              // the plug-in's full name
        juce::String shown;             // what the strip shows
        juce::String maker;             // for an Audio Unit; empty for Logic's own
        bool bypassed = false;
        int bypassPresses = 0;
        /** The settings the instance started with, and the file they came from
            ("#default.pst" of the user folder, or the factory's when there is none). */
        std::vector<float> values;
        juce::File settingsFrom;
        juce::MemoryBlock auPreset;     // the "#default.aupreset" an Audio Unit was given
    };

    static constexpr int logicProcessId = 4242;
    static constexpr int maxSlots = 15;

    SimulatedLogic();
    ~SimulatedLogic();

    /** Puts this Logic behind the three seams for the whole process; uninstall
        puts the system's own back. */
    void install();
    static void uninstall();

    //==============================================================================
    void setTiming (Timing);
    void setFaults (Faults);
    Faults faults() const;
    void setRunning (bool);
    void setActive (bool);
    void setTrusted (bool);
    void setInspectorShown (bool);
    /** A second window whose title also ends " - Tracks", listed before or after the main one. */
    void setSecondTracksWindow (bool present, bool first);
    /** Tarvel runs inside Logic: the current process is Logic. */
    void setHostIsLogic (bool);

    /** A plug-in window titled so opens in this many ms (unscaled), as one opens after its plug-in landed. */
    void openPluginWindowIn (int milliseconds, const juce::String& title);

    /** Selects a track with these slots (full names; "Tarvel" for the plug-in itself). */
    void selectTrack (const juce::String& name, const juce::StringArray& slots);
    /** How the strip shows a plug-in, when not its table name. */
    void showAs (const juce::String& plugin, const juce::String& shown);
    void setBypassed (int slotIndex, bool);
    /** An Audio Unit offered under "Audio Units" > maker. */
    void addAudioUnit (const juce::String& maker, const juce::String& name);

    //==============================================================================
    juce::String track() const;
    std::vector<Slot> slots() const;
    bool hasEmptySlot() const;
    bool isMenuOpen() const;
    bool isRunning() const;
    bool isInspectorShown() const;
    int pluginWindowCount() const;
    /** What was done to Logic, one line each ("press audio plug-in", "pick EQ",
        "escape", "click 12,40"...). */
    juce::StringArray actions() const;
    void clearActions();
    int count (const juce::String& actionPrefix) const;
    /** The smallest messaging time-out set on any element since the last clearActions. */
    float shortestTimeout() const;
    /** Accessibility and input calls made on the message thread (there should be none). */
    int callsOnMessageThread() const;
    /** Every call made to Logic through the seams (reading included) since the last clearActions. */
    int calls() const;

    struct Core;

private:
    std::shared_ptr<Core> core;
};
