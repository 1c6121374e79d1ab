/*
 * Holds, as one string, an AppleScript that drives Logic's interface through System Events. Its
 * run handler finds the running Logic, wakes System Events with up to five tries, brings Logic
 * forward and locates the selected track's strip through the Inspector, opening that if hidden. In
 * insert mode it then takes the category and plug-in pairs in order, looking the strip up afresh
 * before each later pair and before the final listing. Elements are recognised by their English
 * descriptions and the main window by a title ending in " - Tracks", so those literals must match
 * what Logic shows.
 */
#include "logic/LogicInsertScript.h"

// Returns the script, whose text must not contain the raw string's closing delimiter. Arguments
// "insert A B C D" count five, so (5 - 1) div 2 gives two pairs, the second being items 4 and 5;
// an unpaired last argument is ignored. "error:" replies come before any insertion. "failed:"
// replies come once inserting has begun, after a listing if the strip can still be found, and
// earlier pairs stay inserted. An empty result from insertPlugin means the keys were sent; the
// listing shows what the strip holds. There a slot at height 212.7 reads "slot:212:".
juce::String LogicInsertScript::text()
{
    // Every pause below is for Logic: its menus open and its strip changes a
    // moment after each key, and keys typed too early land in the wrong menu.
    return juce::String (R"applescript(-- Tarvel: lists the selected track's channel strip in Logic, and inserts
-- Logic plug-ins into its empty slots through System Events.
--   osascript Tarvel-insert.applescript list
--   osascript Tarvel-insert.applescript insert <category> <plug-in> [<category> <plug-in> ...]

on run argv
    set runMode to "list"
    if (count of argv) > 0 then set runMode to item 1 of argv

    if application "Logic Pro" is running then
        set logicName to "Logic Pro"
    else if application "Logic Pro X" is running then
        set logicName to "Logic Pro X"
    else
        return "error:Logic Pro isn't running."
    end if

    -- System Events can take a while to come up after a login or a crash.
    set woken to false
    set lastProblem to ""
    repeat with attempt from 1 to 5
        try
            tell application "System Events"
                launch
                count processes
            end tell
            set woken to true
            exit repeat
        on error problemText number problemNumber
            set lastProblem to "macOS's System Events didn't answer (" & problemNumber & "): " & problemText
            delay 0.6
        end try
    end repeat
    if not woken then return "error:" & lastProblem

    tell application logicName to activate
    delay 0.3

    set theStrip to my findStrip(logicName)
    if theStrip is missing value then return "error:Tarvel couldn't find the selected track's channel strip in Logic's Inspector."

    if runMode is "insert" then
        set pairCount to ((count of argv) - 1) div 2
        repeat with k from 1 to pairCount
            if k > 1 then
                set theStrip to my findStrip(logicName)
                if theStrip is missing value then return "failed:Lost the track's strip after inserting."
            end if
            set pluginMenu to item (2 * k) of argv
            set pluginName to item (2 * k + 1) of argv
            set reason to my insertPlugin(logicName, theStrip, pluginMenu, pluginName)
            if reason is not "" then
                set theStrip to my findStrip(logicName)
                if theStrip is missing value then return "failed:" & reason
                return my listStrip(theStrip) & linefeed & "failed:" & reason
            end if
            delay 0.5
        end repeat
        set theStrip to my findStrip(logicName)
        if theStrip is missing value then return "failed:Lost the track's strip after inserting."
    end if

    return my listStrip(theStrip)
end run

-- The first child of an element whose description is the one wanted.
on describedChild(parentElement, wanted)
    tell application "System Events"
        repeat with candidate in (UI elements of parentElement)
            try
                if description of candidate is wanted then return contents of candidate
            end try
        end repeat
    end tell
    return missing value
end describedChild

-- The selected track's strip in the Inspector of Logic's main window, or missing value.
on findStrip(logicName)
    tell application "System Events"
        tell process logicName
            set mainWindow to missing value
            repeat with candidate in windows
                if name of candidate ends with " - Tracks" then
                    set mainWindow to contents of candidate
                    exit repeat
                end if
            end repeat
            if mainWindow is missing value then return missing value
            try
                perform action "AXRaise" of mainWindow
            end try

            set theInspector to my describedChild(mainWindow, "Inspector")
            if theInspector is missing value then
                -- Hidden: the Control Bar's Inspector button shows it.
                set controlBar to my describedChild(mainWindow, "Control Bar")
                if controlBar is missing value then return missing value
                set showButton to my describedChild(controlBar, "Inspector")
                if showButton is missing value then return missing value
                perform action "AXPress" of showButton
                delay 0.8
                set theInspector to my describedChild(mainWindow, "Inspector")
                if theInspector is missing value then return missing value
            end if

            -- The Mixer sits three levels down; its first child is the strip.
            repeat with outer in (UI elements of theInspector)
                repeat with middle in (UI elements of outer)
                    repeat with inner in (UI elements of middle)
                        set innerDescription to ""
                        try
                            set innerDescription to description of inner
                        end try
                        if innerDescription is "Mixer" then
                            set strips to UI elements of inner
                            if (count of strips) > 0 then return item 1 of strips
                        end if
                    end repeat
                end repeat
            end repeat
        end tell
    end tell
    return missing value
end findStrip

-- "track:<name>", a "slot:<y>:<name>" line per filled insert slot, then "empty:yes" or "empty:no".
on listStrip(theStrip)
    set trackName to ""
    set slotLines to {}
    set hasEmpty to "no"
    tell application "System Events"
        try
            set trackName to description of theStrip
        end try
        repeat with candidate in (UI elements of theStrip)
            set candidateDescription to ""
            try
                set candidateDescription to description of candidate
            end try
            if candidateDescription is missing value then set candidateDescription to ""
            if candidateDescription is "audio plug-in" then
                set hasEmpty to "yes"
            else if candidateDescription is not "" and candidateDescription is not "automation" then
                if role of candidate is "AXGroup" then
                    set slotTop to item 2 of (get position of candidate)
                    set end of slotLines to {slotTop, candidateDescription}
                end if
            end if
        end repeat
    end tell
    if trackName is missing value then set trackName to ""

    set listing to "track:" & trackName
    repeat with slotLine in slotLines
        set slotTop to (round (item 1 of slotLine) rounding toward zero) as integer
        set listing to listing & linefeed & "slot:" & slotTop & ":" & (item 2 of slotLine)
    end repeat
    return listing & linefeed & "empty:" & hasEmpty
end listStrip

-- Opens the empty slot's plug-in menu and types its way to the plug-in's stereo
-- version. "" when done, else why not.
on insertPlugin(logicName, theStrip, pluginMenu, pluginName)
    set emptySlot to my describedChild(theStrip, "audio plug-in")
    if emptySlot is missing value then return "The track has no empty insert slot."
    tell application "System Events"
        tell process logicName to set frontmost to true
        try
            perform action "AXPress" of emptySlot
        on error problemText number problemNumber
            return "Logic's plugin menu didn't open: " & problemText & " (" & problemNumber & ")"
        end try
        delay 0.45
        keystroke pluginMenu
        delay 0.15
        key code 124 -- right arrow: into the category
        delay 0.3
        keystroke pluginName
        delay 0.15
        key code 124 -- into the plug-in's channel formats
        delay 0.3
        keystroke "Stereo"
        delay 0.15
        key code 36 -- return
    end tell
    return ""
end insertPlugin
)applescript");
}
