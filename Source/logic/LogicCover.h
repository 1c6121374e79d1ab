#pragma once

#include <juce_graphics/juce_graphics.h>

/** The cover: borderless always-on-top windows over Logic's strip that tell the
    producer to keep hands off while Tarvel operates Logic's window. Placed from
    the strip frame found last (LogicToolkit::lastStripFrame), or over every
    screen when there is none. Callable from any thread; the windows are made,
    changed and closed only on the message thread. */
class LogicCover
{
public:
    /** Shows the cover with this message; when it is already up, only the message changes. */
    static void show (const juce::String& message);
    /** Takes the cover down; nothing when there is none. */
    static void hide();

    /** Message thread: whether the cover is up, and its labels' texts (for checks). */
    static bool isShowing();
    static juce::StringArray messages();
    /** Message thread: the cover windows' screen bounds. */
    static juce::Array<juce::Rectangle<int>> bounds();
};

/** The toolkit's names for the cover and the window-closing switch. Any thread. */
void logicCoverShow (const juce::String& message);
void logicCoverHide();
void logicCloseNewWindows (bool);
