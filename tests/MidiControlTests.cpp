// The MIDI control port: its messages through an in-memory output, and the
// failures this machine's real MIDI (JUCE without an ALSA sequencer) gives.
#include "InMemoryMidi.h"
#include "surface/MackieControl.h"
#include "surface/MidiBridge.h"
#include "surface/MidiControl.h"
#include "TestSupport.h"

namespace
{
struct Calls
{
    juce::var operator() (const char* name, juce::Array<juce::var> args = {})
    {
        juce::var answer;
        if (const auto* fn = options.findNativeFunction (name))
            (*fn) (args, [&] (juce::var v) { answer = v; });
        else
            ADD_FAILURE() << "no native function " << name;
        return answer;
    }

    // As a processor does; each call holds the port only while it runs.
    juce::SharedResourcePointer<MidiControl> held;
    WebPageOptions options = MidiBridge::addNativeFunctions (WebPageOptions());
};

juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}
} // namespace

TEST (MidiControl, ControllerMessagesAreClampedAsTheTableSays)
{
    auto midi = std::make_shared<InMemoryMidi>();
    VirtualMidi::install (midi);
    Calls call;

    EXPECT_FALSE ((bool) call ("midiSend")) << "false with no output";
    EXPECT_FALSE ((bool) call ("midiSend14"));
    EXPECT_EQ (json (call ("midiOpen", { 7 })), R"({"ok": true, "open": true, "name": "Tarvel Control"})");

    struct Case
    {
        const char* name;
        juce::Array<juce::var> args;
        juce::StringArray sent;
    };
    const Case cases[] = {
        { "midiSend", { 0, 200, -5 }, { "B0 7F 00" } },
        { "midiSend", {}, { "B0 14 00" } },
        { "midiSend", { 17, 7, 300 }, { "BF 07 7F" } },
        { "midiSend", { "3", true, 64.9 }, { "B2 01 40" } },
        { "midiSend14", { 16, 20, 8192 }, { "BF 14 40", "BF 34 00" } },
        { "midiSend14", { 16, 40, 16383 }, { "BF 1F 7F", "BF 3F 7F" } },
        { "midiSend14", { -2, -1, 20000 }, { "B0 00 7F", "B0 20 7F" } },
        { "midiSend14", {}, { "B0 14 00", "B0 34 00" } },
    };

    for (const auto& c : cases)
    {
        midi->clearSent();
        EXPECT_TRUE ((bool) call (c.name, c.args)) << c.name;
        EXPECT_EQ (midi->sentTo ("Tarvel Control"), c.sent) << c.name << " " << json (juce::var (c.args));
    }

    EXPECT_EQ (json (call ("midiClose")), R"({"ok": true, "open": false, "name": "Tarvel Control"})");
    EXPECT_FALSE ((bool) call ("midiSend"));
    VirtualMidi::install (nullptr);
}

TEST (MidiControl, OutputsByIdentifierAndTheirFailures)
{
    auto midi = std::make_shared<InMemoryMidi>();
    midi->addOutput ("iac-1", "IAC Bus 1");
    midi->addOutput ("tc", "Tarvel Control");
    midi->addOutput ("iac-2", "IAC Bus 2");
    VirtualMidi::install (midi);
    Calls call;

    EXPECT_EQ (json (call ("midiOutputs")),
               R"([{"id": "iac-1", "name": "IAC Bus 1"}, {"id": "iac-2", "name": "IAC Bus 2"}])");
    EXPECT_EQ (json (call ("midiOpen", { "iac-2" })), R"({"ok": true, "open": true, "name": "IAC Bus 2"})");
    EXPECT_TRUE ((bool) call ("midiSend", { 1, 7, 100 }));
    EXPECT_EQ (midi->sentTo ("IAC Bus 2"), juce::StringArray ({ "B0 07 64" }));

    const auto gone = R"({"ok": false, "open": false, "name": "", "error": "Could not open that MIDI output."})";
    EXPECT_EQ (json (call ("midiOpen", { "unplugged" })), gone);
    EXPECT_EQ (json (call ("midiClose")), gone) << "closing keeps the error";
    EXPECT_EQ (json (call ("midiStatus")), gone);

    midi->refuseVirtualOutputs();
    EXPECT_EQ (
        json (call ("midiOpen", { "" })),
        R"({"ok": false, "open": false, "name": "Tarvel Control", "error": "macOS did not allow Tarvel to create a MIDI port."})");
    VirtualMidi::install (nullptr);
}

TEST (MidiControl, ThisMachinesOwnMidiGivesTheFailureMessages)
{
    // JUCE's devices: no ALSA sequencer here, so nothing to list, open or create.
    Calls call;
    EXPECT_EQ (json (call ("midiOutputs")), "[]");
    EXPECT_EQ (json (call ("midiOpen", { "20:0" })),
               R"({"ok": false, "open": false, "name": "", "error": "Could not open that MIDI output."})");
    EXPECT_EQ (
        json (call ("midiOpen")),
        R"({"ok": false, "open": false, "name": "Tarvel Control", "error": "macOS did not allow Tarvel to create a MIDI port."})");
    EXPECT_FALSE ((bool) call ("midiSend"));

    // The surface's ports fail the same way on the same devices.
    juce::SharedResourcePointer<MackieControl> surface;
    surface->open ("20:0", "21:0");
    EXPECT_EQ (surface->state()["error"].toString(), "Could not open the port to Logic.");
}
