#pragma once

#include <juce_core/juce_core.h>

/** Acts on Logic's window: the one way Tarvel operates Logic.

    The command's first string is its word:
    - "peek": the strip text, quietly;
    - "selfbypass" [, "off"]: "1" when Tarvel's own slot is bypassed, else "0"
      (with "off" a bypassed Tarvel is switched on first);
    - "bypass", "on"|"off" [, names...]: bypasses or unbypasses the chain's slots
      (every slot but Tarvel's when no names), then the strip text;
    - "remove", name: takes the lowest slot showing that plug-in off the strip;
    - "insert", menu path..., name: fills the empty slot from Logic's plug-in menu;
    - anything else (or a command short of its arguments): the strip text.

    Answers the strip text after the change (or the command's own short answer);
    on failure answers empty and puts a sentence for the producer in error
    (otherwise error is left alone). Only one call acts on Logic at a time.

    Blocks for up to several seconds: worker threads only, never the message
    thread. When the calling thread is asked to stop (ThreadStop), every wait
    ends at once, nothing more is chosen in Logic, an open menu is closed, and
    the call fails with stoppedMessage(). */
juce::String logicWindow (const juce::StringArray& command, juce::String& error);

/** The error of a call that stopped because its thread was asked to. */
inline juce::String stoppedMessage()
{
    return "Tarvel stopped before it was done in Logic.";
}
