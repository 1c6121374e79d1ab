#pragma once

#include <juce_core/juce_core.h>

/** Tarvel's AppleScript that lists the selected track's channel strip in Logic
    and puts Logic plug-ins into its empty insert slots, by driving Logic's
    window through System Events (keyboard and accessibility).

    Run as: osascript <file> list
        or: osascript <file> insert <menu category> <plug-in name> [<category> <name>...]

    It answers with the strip's listing ("track:", "slot:<y>:<name>" lines,
    "empty:yes|no"), then a "failed:<reason>" line when a plug-in did not go in;
    or with one "error:<reason>" line when it could not get to its work. */
class LogicInsertScript
{
public:
    /** The script's file name in the temporary folder. */
    static constexpr const char* fileName = "Tarvel-insert.applescript";

    /** The script, with line feeds between its lines. */
    static juce::String text();
};
