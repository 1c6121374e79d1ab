// The Mackie Control surface: every message it sends, what it does with what
// Logic sends, its log, its two transports and its native functions.
#include "InMemoryMidi.h"
#include "surface/MackieBridge.h"
#include "surface/MackieControl.h"
#include "surface/MidiStreamParser.h"
#include "TestSupport.h"

using testing_support::runFor;
using testing_support::runUntil;

namespace
{
// Values come in as int, so a case can mix hex and characters such as 'a' without a cast at the
// call. Nothing is added: F0 and F7 must be in the list, which lets the tests also build SysEx
// that is not Mackie Control.
juce::MidiMessage bytes (std::initializer_list<int> list)
{
    std::vector<juce::uint8> data;
    for (auto b : list)
        data.push_back ((juce::uint8) b);
    return juce::MidiMessage (data.data(), (int) data.size());
}

// Puts the SysEx header F0 00 00 66 14 before the given bytes and F7 after them, so mackie ({
// 0x13, 0x00 }) is F0 00 00 66 14 13 00 F7. The first byte given is the command.
juce::MidiMessage mackie (std::initializer_list<int> afterHeader)
{
    std::vector<juce::uint8> data { 0xF0, 0x00, 0x00, 0x66, 0x14 };
    for (auto b : afterHeader)
        data.push_back ((juce::uint8) b);
    data.push_back (0xF7);
    return juce::MidiMessage (data.data(), (int) data.size());
}

// Command 12: one offset byte, then the text, a byte per ASCII character. The offset runs over
// both rows as one strip: 0 to 55 is row one, 56 to 111 row two. It must stay below 0x80 to be a
// legal SysEx data byte.
juce::MidiMessage displayText (int offset, const juce::String& text)
{
    std::vector<juce::uint8> data { 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, (juce::uint8) offset };
    for (auto c : text.toStdString())
        data.push_back ((juce::uint8) c);
    data.push_back (0xF7);
    return juce::MidiMessage (data.data(), (int) data.size());
}

juce::StringArray lines (std::initializer_list<juce::String> list)
{
    juce::StringArray a;
    for (const auto& line : list)
        a.add (line);
    return a;
}

// Written as InMemoryMidi::hex prints messages, upper case with single spaces, since these are
// compared as text. The seven bytes after 01 here come back after 03 in the confirmation.
const juce::String hostConnectionQuery = "F0 00 00 66 14 01 54 52 56 4C 30 30 31 12 34 56 78 F7";
const juce::String confirmation = "F0 00 00 66 14 03 54 52 56 4C 30 30 31 F7";
const juce::String versionReply = "F0 00 00 66 14 14 56 31 2E 30 32 F7";

juce::StringArray logOf (const MackieControl& surface)
{
    juce::StringArray lines;
    // The snapshot needs a name: the loop walks an array inside it, which would be gone if state()
    // were called in the loop header.
    const auto state = surface.state();
    for (const auto& line : *state["log"].getArray())
        lines.add (line.toString());
    return lines;
}

/** A surface on two in-memory ports, "IAC to Logic" and "IAC from Logic". */
class MackiePorts : public ::testing::Test
{
protected:
    // The ports must exist and be installed before open looks for them. Opening sends the
    // connection query, so the sent list is cleared and tests start from an empty one; the
    // surface's log still begins with that query.
    void SetUp() override
    {
        midi->addOutput ("out-1", "IAC to Logic");
        midi->addInput ("in-1", "IAC from Logic");
        VirtualMidi::install (midi);
        surface.open ("out-1", "in-1");
        ASSERT_TRUE (surface.isOpen());
        midi->clearSent();
    }

    // The installed MIDI is global, so it is taken out again for the next test, after the surface
    // has let go of its ports.
    void TearDown() override
    {
        surface.close();
        VirtualMidi::install (nullptr);
    }

    // Tests check the outcome on the next line without waiting, so they rely on inject delivering
    // before it returns.
    void fromLogic (const juce::MidiMessage& m) { midi->inject ("in-1", m); }
    juce::StringArray toLogic() const { return midi->sentTo ("IAC to Logic"); }

    // Declared before the surface, so it is destroyed after it.
    std::shared_ptr<InMemoryMidi> midi = std::make_shared<InMemoryMidi>();
    MackieControl surface;
};
} // namespace

TEST_F (MackiePorts, EverySentMessageIsClampedAsTheTableSays)
{
    // An empty sent list means the call still returns true but nothing goes out, as for a V-Pot
    // turn of 0.
    struct Case
    {
        const char* what;
        std::function<bool (MackieControl&)> act;
        juce::StringArray sent;
    };
    // A V-Pot turn is limited to 15 steps, with 0x40 added for the negative direction: -20 becomes
    // -15 and goes out as 4F. Its strip is held to 0..7, so 9 gives controller 17. A fader has
    // strips 0..8 and a 14-bit value sent low seven bits first: 8192 is 64 * 128, hence 00 40, and
    // 20000 is cut to 16383, 7F 7F.
    const Case cases[] = {
        { "press(200)", [] (MackieControl& s) { return s.press (200); }, { "90 7F 7F", "90 7F 00" } },
        { "press(-4)", [] (MackieControl& s) { return s.press (-4); }, { "90 00 7F", "90 00 00" } },
        { "button(40, down)", [] (MackieControl& s) { return s.button (40, true); }, { "90 28 7F" } },
        { "button(40, up)", [] (MackieControl& s) { return s.button (40, false); }, { "90 28 00" } },
        { "vpot(2, -20)", [] (MackieControl& s) { return s.vpot (2, -20); }, { "B0 12 4F" } },
        { "vpot(9, 3)", [] (MackieControl& s) { return s.vpot (9, 3); }, { "B0 17 03" } },
        { "vpot(-1, 1)", [] (MackieControl& s) { return s.vpot (-1, 1); }, { "B0 10 01" } },
        { "vpot(3, 15)", [] (MackieControl& s) { return s.vpot (3, 15); }, { "B0 13 0F" } },
        { "vpot(3, -1)", [] (MackieControl& s) { return s.vpot (3, -1); }, { "B0 13 41" } },
        { "vpot(0, 0)", [] (MackieControl& s) { return s.vpot (0, 0); }, {} },
        { "fader(-1, 20000)", [] (MackieControl& s) { return s.fader (-1, 20000); }, { "E0 7F 7F" } },
        { "fader(12, 0)", [] (MackieControl& s) { return s.fader (12, 0); }, { "E8 00 00" } },
        { "fader(3, 8192)", [] (MackieControl& s) { return s.fader (3, 8192); }, { "E3 00 40" } },
        { "fader(0, -5)", [] (MackieControl& s) { return s.fader (0, -5); }, { "E0 00 00" } },
    };

    for (const auto& c : cases)
    {
        midi->clearSent();
        EXPECT_TRUE (c.act (surface)) << c.what;
        EXPECT_EQ (toLogic(), c.sent) << c.what;

        // Whatever went out is in the log, after it went.
        auto log = logOf (surface);
        for (int i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ (log[log.size() - c.sent.size() + i], "> " + c.sent[i]) << c.what;
    }
}

TEST_F (MackiePorts, HandshakeAnswersAndOnlineState)
{
    EXPECT_FALSE (surface.isOnline());

    // Command 00 brings the connection query again, whatever follows the command byte; asking
    // alone does not put the surface online.
    fromLogic (mackie ({ 0x00 }));
    fromLogic (mackie ({ 0x00, 0x01, 0x02 }));
    EXPECT_EQ (toLogic(), lines ({ hostConnectionQuery, hostConnectionQuery }));
    EXPECT_FALSE (surface.isOnline());

    midi->clearSent();
    // Command 02 repeats the query's seven bytes and adds four more. It is answered with the
    // confirmation, and this is the step that turns the surface online.
    fromLogic (mackie ({ 0x02, 0x54, 0x52, 0x56, 0x4C, 0x30, 0x30, 0x31, 0x01, 0x02, 0x03, 0x04 }));
    EXPECT_EQ (toLogic(), lines ({ confirmation }));
    EXPECT_TRUE (surface.isOnline());

    midi->clearSent();
    fromLogic (mackie ({ 0x13, 0x00 }));
    EXPECT_EQ (toLogic(), lines ({ versionReply }));

    // Command 0F takes the surface offline and gets no answer, so it is the last line of the log
    // below.
    fromLogic (mackie ({ 0x0F, 0x7F }));
    EXPECT_FALSE (surface.isOnline());

    // Each message is logged as it came, before its answer; the query from the opening is first.
    const auto q = "> " + hostConnectionQuery;
    EXPECT_EQ (logOf (surface),
               lines ({ q, "< F0 00 00 66 14 00 F7", q, "< F0 00 00 66 14 00 01 02 F7", q,
                                    "< F0 00 00 66 14 02 54 52 56 4C 30 30 31 01 02 03 04 F7", "> " + confirmation,
                                    "< F0 00 00 66 14 13 00 F7", "> " + versionReply, "< F0 00 00 66 14 0F 7F F7" }));
}

TEST_F (MackiePorts, DisplayTextLandsAtItsOffsetAndWrapsIntoRowTwo)
{
    const auto blank = juce::String::repeatedString (" ", MackieControl::rowLength);
    const auto before = surface.displayVersion();

    // Ten characters from offset 50: six fill cells 50 to 55 of row one, the other four start row
    // two.
    fromLogic (displayText (50, "ABCDEFGHIJ"));
    EXPECT_EQ (surface.displayRow (0), blank.substring (0, 50) + "ABCDEF");
    EXPECT_EQ (surface.displayRow (1), "GHIJ" + blank.substring (4));
    EXPECT_EQ (surface.displayVersion(), before + 1);
    EXPECT_TRUE (surface.isOnline()) << "display text alone puts the surface online";

    // Offset 110 is cell 54 of row two. Only V and W fit; the rest is cut off and does not wrap
    // back to row one.
    fromLogic (displayText (110, "VWXYZ"));
    EXPECT_EQ (surface.displayRow (1), "GHIJ" + blank.substring (4, 54) + "VW");
    // A row index past the end gives the last row.
    EXPECT_EQ (surface.displayRow (7), surface.displayRow (1));

    // The bytes 0x19 and 0x7F each show as a space and still take up a cell, so b and c keep their
    // places.
    fromLogic (bytes ({ 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'a', 0x19, 'b', 0x7F, 'c', 0xF7 }));
    EXPECT_EQ (surface.displayRow (0).substring (0, 6), "a b c ");

    // No text, or an offset past the display: nothing written, counters still move.
    const auto rows = surface.displayRow (0) + surface.displayRow (1);
    fromLogic (displayText (112, "Q"));
    fromLogic (displayText (3, ""));
    EXPECT_EQ (surface.displayRow (0) + surface.displayRow (1), rows);
    // Five display messages so far, the two that wrote nothing included. Code waiting on the
    // version therefore sees that a message came, not that the text differs.
    EXPECT_EQ (surface.displayVersion(), before + 5);

    // Command 12 with nothing after it is only logged; display updates never are.
    fromLogic (mackie ({ 0x12 }));
    EXPECT_EQ (surface.displayVersion(), before + 5);
    EXPECT_EQ (logOf (surface), lines ({ "> " + hostConnectionQuery, "< F0 00 00 66 14 12 F7" }));

    const auto lcd = surface.state()["lcd"];
    ASSERT_EQ (lcd.size(), 2);
    EXPECT_EQ (lcd[0].toString().length(), 56);
    EXPECT_EQ (lcd[1].toString().length(), 56);
}

TEST_F (MackiePorts, ReceivedMessagesAreLoggedOrDroppedAndLightsFollowNotes)
{
    struct Case
    {
        juce::MidiMessage message;
        const char* logged; // nullptr: dropped silently
    };
    // Controllers 40 to 4B are dropped on whatever channel they come, here the first and the last;
    // 30 and 4C lie outside that range and are logged. The SysEx byte count leaves out F0 and F7,
    // so F0 01 02 03 F7 counts 3. A bare Mackie header with no command counts as not Mackie
    // Control.
    const Case cases[] = {
        { bytes ({ 0xD0, 0x15 }), nullptr },
        { bytes ({ 0xD3, 0x7F }), nullptr },
        { bytes ({ 0xB0, 0x40, 0x31 }), nullptr },
        { bytes ({ 0xBF, 0x4B, 0x31 }), nullptr },
        { bytes ({ 0xB0, 0x4C, 0x01 }), "< B0 4C 01" },
        { bytes ({ 0xB0, 0x30, 0x01 }), "< B0 30 01" },
        { bytes ({ 0x90, 0x28, 0x7F }), "< 90 28 7F" },
        { bytes ({ 0x91, 0x2B, 0x01 }), "< 91 2B 01" },
        { bytes ({ 0x90, 0x10, 0x7F }), "< 90 10 7F" },
        { bytes ({ 0x90, 0x10, 0x00 }), "< 90 10 00" },
        { bytes ({ 0x90, 0x11, 0x7F }), "< 90 11 7F" },
        { bytes ({ 0x80, 0x11, 0x7F }), "< 80 11 7F" },
        { bytes ({ 0xE0, 0x00, 0x40 }), "< E0 00 40" },
        { bytes ({ 0xF0, 0x01, 0x02, 0x03, 0xF7 }), "< SysEx (not Mackie Control) 3 bytes" },
        { bytes ({ 0xF0, 0x00, 0x00, 0x67, 0x15, 0x10, 0x00, 0xF7 }), "< SysEx (not Mackie Control) 6 bytes" },
        { bytes ({ 0xF0, 0x00, 0x00, 0x66, 0x14, 0xF7 }), "< SysEx (not Mackie Control) 4 bytes" },
        { mackie ({ 0x20, 0x01 }), "< F0 00 00 66 14 20 01 F7" },
    };

    for (const auto& c : cases)
    {
        const auto before = logOf (surface);
        fromLogic (c.message);
        auto after = logOf (surface);

        if (c.logged == nullptr)
            EXPECT_EQ (after, before) << InMemoryMidi::hex (c.message);
        else
            EXPECT_EQ (after[after.size() - 1], c.logged);
    }

    EXPECT_TRUE (toLogic().isEmpty()) << "none of these is answered";
    // Keys are note numbers in decimal: 0x28 is 40 and 0x2B is 43, lit on the second channel with
    // velocity 1. Notes 16 and 17 were lit and put out again, one by velocity 0, the other by a
    // note-off whose velocity is 7F. A light that is out has no key at all.
    EXPECT_EQ (juce::JSON::toString (surface.state()["lights"], true), R"({"40": true, "43": true})");
}

TEST (MackieLog, LongMessagesShowFortyBytesAndAnEllipsis)
{
    // Sixty bytes, so the line is cut: F0 and 39 of the 41s make the forty shown, and the closing
    // F7 is not among them.
    std::vector<juce::uint8> data (60, 0x41);
    data.front() = 0xF0;
    data.back() = 0xF7;
    const auto line = MackieControl::logLine ("< ", juce::MidiMessage (data.data(), (int) data.size()));
    EXPECT_EQ (line, "< F0" + juce::String::repeatedString (" 41", 39) + " " +
                         juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));

    // Exactly forty bytes is the longest message shown whole.
    std::vector<juce::uint8> forty (40, 0x00);
    forty.front() = 0xF0;
    forty.back() = 0xF7;
    EXPECT_FALSE (MackieControl::logLine ("> ", juce::MidiMessage (forty.data(), 40)).containsChar (0x2026));
}

TEST (MackieLog, TrimmingKeepsProgressLinesAndDropsTheOldestTraffic)
{
    MackieControl surface;

    // 150 "#" lines spread among 251 others.
    int hashes = 0;
    // Three lines in each eight are progress until there are 150, the last at i = 394. The other
    // 251 are traffic, and 401 lines in all set off a trim down to 300: 150 progress lines and the
    // newest 150 of traffic.
    for (int i = 0; i < 401; ++i)
    {
        const bool progress = i % 8 < 3 && hashes < 150;
        surface.note (progress ? "# step " + juce::String (i) : "> traffic " + juce::String (i));
        hashes += progress ? 1 : 0;
    }
    ASSERT_EQ (hashes, 150);

    const auto log = logOf (surface);
    ASSERT_EQ (log.size(), 300);
    int kept = 0;
    for (const auto& line : log)
        kept += line.startsWith ("#") ? 1 : 0;
    EXPECT_EQ (kept, 150);
    // The traffic that stayed is the newest, in order; the 401st line is last.
    EXPECT_EQ (log[299], "> traffic 400");
    EXPECT_EQ (log.joinIntoString ("\n").indexOf ("> traffic 0\n"), -1);

    // All progress: nothing can go but the oldest, down to 400.
    MackieControl progressOnly;
    for (int i = 0; i < 450; ++i)
        progressOnly.note ("# " + juce::String (i));
    const auto all = logOf (progressOnly);
    EXPECT_EQ (all.size(), 400);
    EXPECT_EQ (all[0], "# 50");
}

TEST (MackieOpen, FailuresAreReportedAndLeaveNothingOpen)
{
    auto midi = std::make_shared<InMemoryMidi>();
    midi->addOutput ("out-1", "IAC to Logic");
    midi->addInput ("in-1", "IAC from Logic");
    VirtualMidi::install (midi);

    // Both ids empty is not among the cases, because that opens the helper link instead of
    // failing.
    struct Case
    {
        const char* out;
        const char* in;
        const char* error;
    };
    const Case cases[] = {
        { "out-1", "", "Could not open the port from Logic." },
        { "out-1", "gone", "Could not open the port from Logic." },
        { "gone", "in-1", "Could not open the port to Logic." },
        { "", "in-1", "Could not open the port to Logic." },
    };

    // One surface serves all the cases and the good open after them, so anything a failed open
    // left behind would show in the next.
    MackieControl surface;
    for (const auto& c : cases)
    {
        surface.open (c.out, c.in);
        const auto state = surface.state();
        EXPECT_FALSE ((bool) state["ok"]) << c.out << "/" << c.in;
        EXPECT_FALSE ((bool) state["open"]);
        EXPECT_EQ (state["error"].toString(), c.error);
        // In the first two cases the port to Logic exists, yet its name stays empty and no query
        // is sent on it: a half-opened pair counts as closed.
        EXPECT_EQ (state["toLogic"].toString(), "");
        EXPECT_FALSE (state.hasProperty ("helper"));
        EXPECT_FALSE (surface.press (1)) << "nothing can be sent";
        EXPECT_TRUE (midi->sentTo ("IAC to Logic").isEmpty());
    }

    surface.open ("out-1", "in-1");
    const auto state = surface.state();
    EXPECT_TRUE ((bool) state["ok"]);
    EXPECT_FALSE (state.hasProperty ("error"));
    EXPECT_EQ (state["toLogic"].toString(), "IAC to Logic");
    EXPECT_EQ (state["fromLogic"].toString(), "IAC from Logic");
    EXPECT_EQ (midi->sentTo ("IAC to Logic"), lines ({ hostConnectionQuery }));

    surface.close();
    VirtualMidi::install (nullptr);
}

TEST_F (MackiePorts, StateKeysInOrderAndCloseKeepsDisplayAndLog)
{
    fromLogic (displayText (0, "Ins1Pl"));
    fromLogic (bytes ({ 0x90, 0x2B, 0x7F }));
    const auto opened = surface.state();
    // Points into the snapshot, which must outlive it. Properties come out in the order they were
    // set, so this pins the key order the state is written in.
    auto* object = opened.getDynamicObject();
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray (
                         { "ok", "open", "online", "toLogic", "fromLogic", "lcd", "lights", "log", "changes" }));

    const auto changes = (int) surface.state()["changes"];
    surface.close();
    const auto state = surface.state();
    EXPECT_FALSE ((bool) state["open"]);
    EXPECT_FALSE ((bool) state["online"]);
    EXPECT_EQ (state["toLogic"].toString(), "");
    EXPECT_EQ (state["fromLogic"].toString(), "");
    EXPECT_TRUE (state["lcd"][0].toString().startsWith ("Ins1Pl"));
    // The display text moved the screen but left no line here.
    EXPECT_EQ (state["log"].size(), 2) << "the query sent at opening and the note received";
    EXPECT_TRUE ((bool) state["lights"]["43"]);
    // Closing is itself a change, so a page that polls the counter notices it.
    EXPECT_GT ((int) state["changes"], changes);

    // The next open starts from a clean display, lights and log.
    surface.open ("out-1", "in-1");
    EXPECT_EQ (surface.displayRow (0).trim(), "");
    EXPECT_EQ (juce::JSON::toString (surface.state()["lights"], true), "{}");
    EXPECT_EQ (logOf (surface), lines ({ "> " + hostConnectionQuery }));
}

TEST_F (MackiePorts, ANudgeAfterASilentSecondPressesTrackThenPlugin)
{
    // SetUp's open started the second; wait past it.
    ASSERT_TRUE (runUntil ([this] { return toLogic().size() >= 4; }, 3000));
    // Waits a little longer after the fourth message, so that a fifth would be caught by the
    // comparison.
    runFor (100);
    EXPECT_EQ (toLogic(), lines ({ "90 28 7F", "90 28 00", "90 2B 7F", "90 2B 00" }));

    // Display text within the second: no nudge.
    surface.open ("out-1", "in-1");
    fromLogic (displayText (0, "Hello"));
    // Drops the query that the second open has just sent; what is left to appear would be the
    // nudge.
    midi->clearSent();
    runFor (1500);
    EXPECT_TRUE (toLogic().isEmpty());
}

TEST (MackieInputs, TheHelperPortsAreLeftOut)
{
    // Names are matched whole: "Tarvel Surface 2" stays in the list although it begins with a
    // helper port's name.
    auto midi = std::make_shared<InMemoryMidi>();
    midi->addInput ("a", "Tarvel Surface Feedback");
    midi->addInput ("b", "IAC Bus 1");
    midi->addInput ("c", "Tarvel Surface");
    midi->addInput ("d", "Tarvel Surface 2");
    VirtualMidi::install (midi);
    EXPECT_EQ (juce::JSON::toString (MackieControl::inputs(), true),
               R"([{"id": "b", "name": "IAC Bus 1"}, {"id": "d", "name": "Tarvel Surface 2"}])");
    VirtualMidi::install (nullptr);

    // This machine has no MIDI devices of its own to list.
    EXPECT_EQ (MackieControl::inputs().size(), 0);
}

TEST (MidiStreamParser, ReassemblesWhatTheLinkCarries)
{
    // The pieces of a case are fed one after another to the same parser, as separate datagrams
    // would be.
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> pieces;
        juce::StringArray delivered;
    };
    // Where a status byte cuts a SysEx short, the parser supplies the missing F7 itself. Under
    // running status the 11 that ends the first piece waits for the 00 opening the second, giving
    // 90 11 00. F2 takes two data bytes and F1 one, so the 03 and the 06 after them belong to
    // nothing and are dropped.
    const Case cases[] = {
        { "sysex split over two pieces",
          { { 0xF0, 0x00, 0x00 }, { 0x66, 0x14, 0x12, 0x00, 0x41, 0xF7 } },
          { "F0 00 00 66 14 12 00 41 F7" } },
        { "timing clock inside sysex is dropped", { { 0xF0, 0x01, 0xF8, 0x02, 0xF7 } }, { "F0 01 02 F7" } },
        { "note-on ends sysex, then starts the note",
          { { 0xF0, 0x01, 0x02, 0x90, 0x10, 0x7F } },
          { "F0 01 02 F7", "90 10 7F" } },
        { "running status",
          { { 0x90, 0x10, 0x7F, 0x11 }, { 0x00, 0x12, 0x7F } },
          { "90 10 7F", "90 11 00", "90 12 7F" } },
        { "one data byte messages", { { 0xC0, 0x05, 0x06, 0xD1, 0x40 } }, { "C0 05", "C0 06", "D1 40" } },
        { "data with no status is dropped", { { 0x10, 0x20, 0xB0, 0x10, 0x01 } }, { "B0 10 01" } },
        { "system common clears running status",
          { { 0xF2, 0x01, 0x02, 0x03, 0xF1, 0x05, 0x06 } },
          { "F2 01 02", "F1 05" } },
        { "F4 to F7 alone are delivered at once", { { 0xF6, 0x01, 0xF7 } }, { "F6", "F7" } },
        { "real-time bytes outside sysex", { { 0xFE, 0x90, 0xF8, 0x10, 0xFF, 0x7F } }, { "90 10 7F" } },
        { "a status byte drops half a message", { { 0x90, 0x10, 0xB0, 0x20, 0x01 } }, { "B0 20 01" } },
        { "sysex ended by another sysex", { { 0xF0, 0x01, 0xF0, 0x02, 0xF7 } }, { "F0 01 F7", "F0 02 F7" } },
    };

    for (const auto& c : cases)
    {
        // A fresh parser for each case, since a half message or running status would carry over
        // into the next.
        MidiStreamParser parser;
        juce::StringArray delivered;
        for (const auto& piece : c.pieces)
        {
            // Lives for one pass only, so a message split over two pieces comes out whole only if
            // the parser keeps its own copy of the first part.
            std::vector<juce::uint8> data (piece.begin(), piece.end());
            parser.feed (data.data(), (int) data.size(),
                         [&] (const juce::MidiMessage& m) { delivered.add (InMemoryMidi::hex (m)); });
        }
        EXPECT_EQ (delivered, c.delivered) << c.what;
    }
}
