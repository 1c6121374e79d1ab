#pragma once

#include "platform/ScriptRunner.h"

#include <memory>

/** /usr/bin/osascript with System Events behind it, as far as Tarvel's insertion
    script needs them. It runs only that script (the file must hold it), and does
    what the script does, step by step and with its pauses, to whatever Logic
    stands behind the Accessibility, InputEvents and Workspace seams (the
    SimulatedLogic once installed): finds the strip, presses the empty slot,
    types the menu's category, the plug-in and "Stereo", and prints the listing.

    Assistive access is the host's (Accessibility::isTrusted): without it the
    script stops with System Events' -25211, as osascript started from Logic does.
    Other faults come on demand (Faults). Every function may be called from any
    thread; each run works on a thread of its own. */
class SimulatedOsascript final : public ScriptRunner
{
public:
    static constexpr const char* program = "/usr/bin/osascript";

    struct Faults
    {
        bool notAuthorized = false;      // System Events may not act in Logic (-1743): the press fails, exit 0
        bool systemEventsSilent = false; // System Events never answers: five tries, then the script's "error:" line
        bool hangs = false;              // the script never ends until it is killed
    };

    SimulatedOsascript();
    ~SimulatedOsascript() override;

    /** Multiplies the script's own pauses (1 = real time). */
    void setScale (double);
    void setFaults (Faults);

    /** Each run's arguments after the script's path, joined by spaces, in order. */
    juce::StringArray runs() const;
    /** How many runs have not ended yet (a killed run ends at once). */
    int runsGoing() const;

    std::unique_ptr<Process> start (const juce::String& program, const juce::StringArray& arguments) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};
