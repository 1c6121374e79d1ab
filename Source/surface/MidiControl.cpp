/*
 * Holds at most one MIDI output and sends controller changes through it. Opening replaces the
 * output, and sending returns false while there is none. The status combines the output with the
 * name and error left by the last opening.
 */
#include "surface/MidiControl.h"

namespace
{
constexpr const char* virtualName = "Tarvel Control";

juce::MidiMessage controlChange (int channel, int controller, int value)
{
    // Only the channel is limited here; callers limit controller and value first.
    return juce::MidiMessage::controllerEvent (juce::jlimit (1, 16, channel), controller, value);
}
} // namespace

juce::var MidiControl::open (const juce::String& identifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    output.reset();
    // Cleared so that an earlier failure does not show in the new status. The old output is
    // already gone, so a failed opening leaves none open.
    error = {};

    if (identifier.isNotEmpty())
    {
        output = VirtualMidi::current()->openOutput (identifier);
        name = output != nullptr ? output->getName() : juce::String();

        if (output == nullptr)
            error = "Could not open that MIDI output.";
    }
    else
    {
        name = virtualName;
        output = VirtualMidi::current()->createVirtualOutput (name);

        if (output == nullptr)
            error = "macOS did not allow Tarvel to create a MIDI port.";
    }

    return status();
}

void MidiControl::close()
{
    JUCE_ASSERT_MESSAGE_THREAD
    output.reset();
}

juce::var MidiControl::status() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", error.isEmpty());
    object->setProperty ("open", output != nullptr);
    object->setProperty ("name", name);

    if (error.isNotEmpty())
        object->setProperty ("error", error);

    return juce::var (object);
}

juce::var MidiControl::outputs()
{
    return VirtualMidi::describe (VirtualMidi::current()->outputs(), { virtualName });
}

bool MidiControl::sendController (int channel, int controller, int value)
{
    if (output == nullptr)
        return false;

    output->send (controlChange (channel, juce::jlimit (0, 127, controller), juce::jlimit (0, 127, value)));
    return true;
}

bool MidiControl::sendController14 (int channel, int controller, int value)
{
    if (output == nullptr)
        return false;

    // Stops at 31 so that the partner controller, 32 higher, ends at 63.
    const auto c = juce::jlimit (0, 31, controller);
    const auto v = juce::jlimit (0, 16383, value);
    // 10000 goes out as 78 and then 16, since 78 * 128 + 16 = 10000.
    output->send (controlChange (channel, c, v >> 7));
    output->send (controlChange (channel, c + 32, v & 0x7F));
    return true;
}
