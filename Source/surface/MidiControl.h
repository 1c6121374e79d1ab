#pragma once

#include "platform/VirtualMidi.h"

#include <memory>

/** A MIDI output for controller messages, so that Logic's controller
    assignments can tie a knob of its own plug-ins to a controller number:
    either a virtual port "Tarvel Control" or an existing output by identifier.

    One per process (a shared instance). No lock: every call comes from the
    native functions on the message thread. */
class MidiControl
{
public:
    MidiControl() = default;

    /** Opens the output with that identifier, or creates the virtual port when
        it is empty; returns the status object. */
    juce::var open (const juce::String& identifier);
    void close();
    /** ok, open, name, and error when there is one. */
    juce::var status() const;
    /** Every MIDI output but "Tarvel Control", as objects with id and name. */
    static juce::var outputs();

    bool sendController (int channel, int controller, int value);
    /** Two controllers, most significant 7 bits first on controller, then the
        least significant on controller + 32. */
    bool sendController14 (int channel, int controller, int value);

private:
    std::unique_ptr<VirtualMidi::Output> output;
    juce::String error;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControl)
};
