#pragma once

#include "platform/Accessibility.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <mutex>

/** What Tarvel does to Logic's window, one primitive at a time: reading elements,
    finding and listing the selected track's strip, matching slot names, opening
    and walking Logic's plug-in menu, clicking and typing, closing the windows
    Logic opens, watching the strip change, and the two diagnostic files.

    It talks only to the Accessibility, InputEvents and Workspace seams. Every
    primitive runs on the worker thread of one logicWindow call, under the
    oneAtATime lock, never on the message thread (they block for seconds).
    Every pause and poll ends early when that thread is asked to stop. */
class LogicToolkit
{
public:
    using Element = Accessibility::ElementPtr;
    using Elements = Accessibility::Elements;

    /** The elements one call found; they stay valid until the call ends. */
    using KeepList = Elements;

    //==============================================================================
    // Process-wide state.

    /** Lets one logicWindow call act on Logic at a time; recursive. Timed, so a
        call waiting for it still sees a stop request. */
    static std::recursive_timed_mutex& oneAtATime();

    /** The current insert or remove command's steps (under oneAtATime). */
    static juce::String& trace();

    /** When set, an insert closes the windows Logic opened for the new plug-in. Any thread. */
    static std::atomic<bool>& closeNewWindows();

    /** True while a quiet command runs: finding the strip then neither raises nor
        presses anything (under oneAtATime). */
    static bool& quietLook();

    /** The frame of the strip found last (screen coordinates, y down); empty
        before any. Any thread. */
    static juce::Rectangle<float> lastStripFrame();
    static void setLastStripFrame (juce::Rectangle<float>);

    /** Fails (an assertion) when called on the message thread. */
    static void assertOffMessageThread();

    //==============================================================================
    // Element reading: nothing or empty on any error.

    /** The attribute's value only when it is text; empty otherwise. */
    static juce::String attr (const Element&, const juce::String& name);
    /** "AXChildren" (kept in the call's keep list); empty when it is no array. */
    static Elements children (const Element&);
    static juce::Rectangle<float> frame (const Element&);
    static bool middleOf (const Element&, juce::Point<float>& centre);
    static Element childDescribed (const Element&, const juce::String& description);
    static Elements windowsOf (const Element& application);
    /** The first window whose title ends " - Tracks". */
    static Element window (const Element& application);
    static juce::String titleOf (const Element&, int depth);
    static Element itemTitled (const Element& menu, const juce::String& name);
    static juce::String titlesOf (const Element& menu);
    /** The role of the system-wide focused element when it is that process's; else empty. */
    static juce::String focusedRole (int processId);
    static bool isTextBox (const juce::String& role);
    static int countSlots (const juce::String& stripText);

    //==============================================================================
    // Logic, its strip and its names.

    /** The process id of Logic: this process when it is Logic, else a running one; 0 when none. */
    static int findLogic();

    static Element findStrip (const Element& application, KeepList&, juce::String& error);
    /** The strip text: "track:", a "slot:" line per filled slot, "empty:". */
    static juce::String listStrip (const Element& strip, Element* emptySlot, KeepList&);
    /** Both reduced to lower-case letters and digits: true when they share the first
        and the shown ones occur in the full ones in order ("chaneq" in "channeleq"). */
    static bool lettersInOrder (const juce::String& shown, const juce::String& full);
    /** Whether a slot showing this name can stand for the full plug-in name. */
    static bool sameSlotName (const juce::String& shown, const juce::String& full);
    static juce::String watchForCount (const Element& application, KeepList&, const juce::String& before, int change,
                                       int budgetMs, bool settle);

    //==============================================================================
    // Menus and input.

    static Element findMenu (const Element& application, const Element& pressed, int processId);
    static Element waitForMenu (const Element& application, const Element& pressed, int processId, int budgetMs);
    static Element submenuOf (const Element& entry);
    static Element stereoOf (const Element& entry);
    static void clickAt (juce::Point<float>);
    static void typeString (const juce::String&);
    static void pressEscape();
    static int closeWindowsNotIn (const Element& application, const Elements& before, int budgetMs);

    //==============================================================================
    // Diagnostic files.

    static juce::File stepsFile();
    static juce::File menuReportFile();
    static void appendTrace (const juce::String& title);
    static void writeMenuReport (const Element& application, const Element& pressed, const Element& menu,
                                 const juce::String& what);
    static void describe (const Element&, int depth, juce::String& text, int& budget);

    /** The keep list of the running call (elements read by children() are added to it). */
    static KeepList*& keep();
};
