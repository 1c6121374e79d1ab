// The simulated Logic's control-surface side as the plug-in setter meets it: the
// in-process ports, the strip shared with Logic's window, the knobs' shapes and
// the faults Logic shows on demand.
#include "logic/LogicPresets.h"
#include "LogicSettingsFolders.h"
#include "LogicSurfaceFixture.h"
#include "TestSupport.h"

using logic_surface_fixture::LogicSurfaceTest;
using testing_support::runFor;
using testing_support::runUntil;

namespace
{
// MIDI note numbers of the surface's buttons; vpotPush is the first of a run, so vpotPush + k
// pushes knob k. The wire tests below look for the same notes in hex: 40 is 28 and 43 is 2B.
constexpr int trackButton = 40, pluginButton = 43, vpotPush = 32, cursorRight = 99;

// A display row is a run of seven-character cells, and what Logic writes may straddle them: "Page
// 2/2" near the end of row 0 reads as "Pa" in cell 6 and "ge 2/2" in cell 7.
juce::String cellOf (const juce::String& row, int k)
{
    return row.substring (7 * k, 7 * k + 7).trim();
}

/** A host driven directly, on the test's thread and the test's clock, connected
    to a surface that only records what Logic sends it. */
struct DirectHost
{
    // The callback holds this object's address, so a DirectHost must stay where it was built: a
    // copy's host would still record into the original.
    explicit DirectHost (LogicSurfaceHost::Setup setup)
        : host (std::move (setup), [this] (const juce::MidiMessage& m) { sent.push_back (m); })
    {
        // The surface's side of the handshake: the SysEx header, command 03, seven characters and
        // the end byte, the same form the real surface sends in the wire tests. Giving it here
        // lets every test start with a connected host.
        const juce::uint8 confirmation[] = {
            0xF0, 0x00, 0x00, 0x66, 0x14, 0x03, 'T', 'E', 'S', 'T', '0', '0', '1', 0xF7
        };
        host.receive (juce::MidiMessage (confirmation, (int) sizeof (confirmation)), now);
    }

    void press (int note)
    {
        // Down and up arrive at the same instant of the test's clock, so a press takes no time;
        // only wait() moves things on.
        host.receive (juce::MidiMessage (0x90, note, 0x7F), now);
        host.receive (juce::MidiMessage (0x90, note, 0x00), now);
    }

    void turn (int strip, int ticks)
    {
        // A V-Pot sends relative movement: clockwise the tick count itself, anticlockwise the
        // count with 0x40 added, so 3 is 0x03 and -3 is 0x43. All ticks travel in one message,
        // which the fault counters below take as one turn. The count must stay below 0x40 to keep
        // the two directions apart.
        host.receive (juce::MidiMessage (0xB0, 0x10 + strip, ticks > 0 ? ticks : 0x40 - ticks), now);
    }

    void wait (int ms)
    {
        // The clock jumps in one step and the host is ticked once, at the new time. With no real
        // time involved, a delay can be checked to the millisecond, as 899 and then 1.
        now += (juce::uint32) ms;
        host.tick (now);
    }

    /** Opens slot's plug-in on the given page, with the page label gone. */
    void open (int slot, int page = 0)
    {
        // The plug-in button comes first because a V-Pot push picks a slot only from the slot
        // list; this also lets open() be called again while another plug-in is showing. The cursor
        // presses count from the page the plug-in opens on, so page is right only when that is the
        // first.
        press (pluginButton);
        press (vpotPush + slot);
        for (int p = 0; p < page; ++p)
            press (cursorRight);
        wait (1000);
    }

    juce::String cell (int row, int k) const { return cellOf (host.row (row), k); }

    // Counts the display texts sent so far, so that a test can compare before and after and prove
    // that nothing was drawn.
    int texts() const
    {
        int n = 0;
        // JUCE leaves the leading F0 out of the SysEx data, so index 4 is the command byte after
        // the four header bytes. The size is checked first to keep short messages from being read
        // past their end; lights and other messages are not counted.
        for (const auto& m : sent)
            if (m.isSysEx() && m.getSysExDataSize() > 4 && m.getSysExData()[4] == 0x12)
                ++n;
        return n;
    }

    // The test's clock in milliseconds; the host learns the time only from the values passed to
    // it.
    juce::uint32 now = 1000;
    // Must be declared before host: the host's callback writes here, so the list has to exist
    // before the host and outlive it.
    std::vector<juce::MidiMessage> sent;
    LogicSurfaceHost host;
};

// A strip with plug-ins of different knob kinds and page counts. Tests name slots by index,
// counted from 0: 1 is Single Band EQ, 2 Tape Delay, 4 Multipressor. A change of order here breaks
// their numbers.
LogicSurfaceHost::Setup shapes()
{
    LogicSurfaceHost::Setup setup;
    setup.slots = { "Tarvel", "Single Band EQ", "Tape Delay", "Sample Delay", "Multipressor", "" };
    return setup;
}
} // namespace

//==============================================================================
TEST (LogicSurfaceKnobs, EachShapeMovesAndShowsAsLogicDoes)
{
    struct Step
    {
        // Signed, and added to what the steps before it did; clockwise is positive.
        int ticks;
        const char* shows;
    };
    struct Case
    {
        const char* what;
        // All three count from 0; knob is also the column its value shows in.
        int slot, page, knob;
        std::vector<Step> steps;
    };

    // The expected texts follow from the running value. Delay time starts at 250 ms: one tick
    // makes 260, 15 more 410, three back 380. Gain moves 0.03 dB a tick, so one tick still reads
    // 0.0 and four ticks, 0.12, read 0.1. Samples stop at zero: 1 less 15 is 0. Texts longer than
    // a cell are cut or squeezed, as in "16sampl" and "-11.5dB".
    const Case cases[] = {
        { "band type, clockwise to its end",
          1,
          0,
          0,
          { { 1, "Notch" }, { 2, "High" }, { 1, "HighCut" }, { 1, "HighCut" } } },
        { "band type, back past the shortened shelf",
          1,
          0,
          0,
          { { -1, "LowShlf" }, { -1, "Low" }, { -1, "Low Cut" }, { -3, "Low Cut" } } },
        { "coarse delay time, 10 ms a tick", 2, 0, 0, { { 1, "260 ms" }, { 15, "410 ms" }, { -3, "380 ms" } } },
        { "fine gain: one tick shows no change", 1, 0, 2, { { 1, "0.0 dB" }, { -1, "0.0 dB" }, { 4, "0.1 dB" } } },
        { "fine feedback: quarter percents under whole ones", 2, 0, 2, { { 1, "30 %" }, { 4, "31 %" } } },
        { "samples, one a tick, stalling at zero",
          3,
          0,
          0,
          { { 1, "1sample" }, { 15, "16sampl" }, { -15, "1sample" }, { -15, "0sample" } } },
        { "logarithmic frequency, about 1.2 % a tick", 1, 0, 1, { { 1, "1.01kHz" }, { -2, "989 Hz" } } },
        { "attack in ms on the second page", 4, 1, 7, { { 1, "21.0 ms" }, { -15, "6.00 ms" } } },
        { "wet level down to -inf", 2, 1, 0, { { 1, "-11.5dB" }, { -15, "-19.0dB" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host for each case, since turned values persist and would shift the next case's
        // starting point.
        DirectHost direct (shapes());
        direct.open (c.slot, c.page);
        for (const auto& step : c.steps)
        {
            direct.turn (c.knob, step.ticks);
            EXPECT_EQ (direct.cell (1, c.knob), step.shows) << "after " << step.ticks << " ticks";
        }
    }

    // The dead zone moved the value though the display did not show it, and sent nothing.
    DirectHost direct (shapes());
    direct.open (1);
    const auto before = direct.texts();
    direct.turn (2, 1);
    // The host sends text only when the visible characters change: 0.00 and 0.03 dB both read "0.0
    // dB". The value itself has to be asked of the host.
    EXPECT_EQ (direct.texts(), before);
    EXPECT_NEAR (direct.host.value (1, "Gain"), 0.03f, 1.0e-4f);
}

TEST (LogicSurfaceKnobs, PagesOfEachPluginWithTheirLabels)
{
    struct Case
    {
        int slot;
        juce::StringArray firstCells; // cell 0 of each page, in order
        juce::String lastLabel;       // the label cell on the last page; "" for a plug-in of one page
    };
    const Case cases[] = {
        { 1, { "BandTyp" }, "" },
        { 2, { "DelaTim", "Wet" }, "ge 2/2" },
        { 4, { "Crosso1", "Ban2Gai", "Release" }, "ge 3/3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstCells[0]);
        DirectHost direct (shapes());
        direct.open (c.slot);
        EXPECT_EQ (direct.cell (0, 0), c.firstCells[0]);

        for (int page = 1; page < c.firstCells.size(); ++page)
        {
            direct.press (cursorRight);
            EXPECT_EQ (direct.cell (0, 6), "Pa");
            EXPECT_EQ (direct.cell (0, 7), "ge " + juce::String (page + 1) + "/" + juce::String (c.firstCells.size()));
            // Lets the page label time out, as open() does, before the page's own names are read.
            direct.wait (1000);
            EXPECT_EQ (direct.cell (0, 0), c.firstCells[page]);
        }

        // Past the last page Logic does nothing, and says nothing.
        const auto before = direct.texts();
        direct.press (cursorRight);
        EXPECT_EQ (direct.texts(), before);
        // currentPage() counts from 0, while the label counts from 1.
        EXPECT_EQ (direct.host.currentPage(), c.firstCells.size() - 1);
    }

    // Band numbers are what tell the three pages' names apart.
    DirectHost direct (shapes());
    direct.open (4);
    // Eight names of exactly seven characters fill the row, so they run together without a space
    // between them.
    EXPECT_EQ (direct.host.row (0).trimEnd(), "Crosso1Crosso2Crosso3Ban1ThrBan1RatBan1GaiBan2ThrBan2Rat");
    // "-20.0 dB" has eight characters; dropping the space makes it fit the seven of a cell.
    EXPECT_EQ (direct.cell (1, 3), "-20.0dB") << "squeezed into its cell";
    EXPECT_EQ (direct.cell (1, 4), "2.0:1");
}

//==============================================================================
TEST (LogicSurfaceFaults, AFrozenDisplayKeepsWorkingAndCatchesUpWhenItThaws)
{
    DirectHost direct (shapes());
    direct.press (pluginButton);
    ASSERT_TRUE (direct.host.row (0).startsWith ("Ins1Pl"));

    LogicSurfaceHost::Faults faults;
    faults.frozen = true;
    direct.host.setFaults (faults, direct.now);
    const auto before = direct.texts();
    direct.press (vpotPush + 2);
    // The plug-in opened unseen by the press before, so this turn already moves its delay time:
    // 250 ms plus three ticks of 10 is the 280 ms shown after the thaw.
    direct.turn (0, 3);
    direct.wait (1000);
    EXPECT_EQ (direct.texts(), before) << "no text while frozen";
    // row() gives the display as the surface has it, not what the host would draw now;
    // currentView() tells where the host really is.
    EXPECT_TRUE (direct.host.row (0).startsWith ("Ins1Pl")) << "the display as last sent";
    EXPECT_EQ (direct.host.currentView(), LogicSurfaceHost::View::pluginPage);

    // Clearing the fault redraws at once, without a tick, so no wait() is needed before reading
    // the cells.
    direct.host.setFaults ({}, direct.now);
    EXPECT_EQ (direct.cell (0, 0), "DelaTim");
    EXPECT_EQ (direct.cell (1, 0), "280 ms");
}

TEST (LogicSurfaceFaults, TheDisplayFreezesAtTheTurnAskedFor)
{
    DirectHost direct (shapes());
    direct.open (2);

    LogicSurfaceHost::Faults faults;
    // The second turn freezes the display before its own result is drawn: the value goes to 270 ms
    // while the cell keeps 260. The host then reports frozen by itself.
    faults.freeze.turns = 2;
    direct.host.setFaults (faults, direct.now);
    direct.turn (0, 1);
    EXPECT_EQ (direct.cell (1, 0), "260 ms");
    direct.turn (0, 1);
    direct.press (pluginButton);
    EXPECT_EQ (direct.cell (1, 0), "260 ms") << "frozen from the second turn on";
    EXPECT_TRUE (direct.host.faults().frozen);
    EXPECT_NEAR (direct.host.value (2, "Delay Time"), 270.0f, 1.0e-3f);
}

TEST (LogicSurfaceFaults, ALateRedrawComesWhenItsTimeHasCome)
{
    DirectHost direct (shapes());
    LogicSurfaceHost::Faults faults;
    // The delay runs from the change. Unlike redrawLagMs in the next test, it merges what happens
    // in the meantime, so only the final state is drawn.
    faults.redrawLateMs = 900;
    direct.host.setFaults (faults, direct.now);

    const auto before = direct.texts();
    direct.press (pluginButton);
    direct.wait (899);
    EXPECT_EQ (direct.texts(), before);
    direct.wait (1);
    EXPECT_TRUE (direct.host.row (0).startsWith ("Ins1Pl"));

    // Changes made meanwhile arrive together, in one redraw of what changed.
    direct.press (vpotPush + 2);
    direct.turn (0, 1);
    direct.wait (900);
    EXPECT_EQ (direct.cell (0, 0), "DelaTim");
    EXPECT_EQ (direct.cell (1, 0), "260 ms");
}

TEST (LogicSurfaceFaults, ALaggingRedrawSendsEachDrawingLateAndInTurn)
{
    DirectHost direct (shapes());
    direct.open (2);
    LogicSurfaceHost::Faults faults;
    faults.redrawLagMs = 500;
    direct.host.setFaults (faults, direct.now);

    // A tick up and a tick back 100 ms apart: both drawings come, each 500 ms late.
    direct.turn (0, 1);
    // Counted from the first turn, the drawings are due at 500 and 600 ms. The checks fall at 499,
    // still the old 250 ms, at 500, the first drawing, and at 600, the second.
    direct.wait (100);
    direct.turn (0, -1);
    direct.wait (399);
    EXPECT_EQ (direct.cell (1, 0), "250 ms");
    direct.wait (1);
    EXPECT_EQ (direct.cell (1, 0), "260 ms") << "the first drawing, not merged into the second";
    direct.wait (100);
    EXPECT_EQ (direct.cell (1, 0), "250 ms");
}

TEST (LogicSurfaceShapes, ShapesOfTheDisplayAsAskedFor)
{
    {
        SCOPED_TRACE ("a plug-in reopens on the page it was left on");
        // Both settings take the same path, so the page after reopening, with no cursor press,
        // depends on the flag alone.
        for (const bool reopens : { false, true })
        {
            auto setup = shapes();
            setup.reopensOnLastPage = reopens;
            DirectHost direct (setup);
            direct.open (4, 2);
            direct.press (pluginButton);
            direct.press (vpotPush + 4);
            EXPECT_EQ (direct.host.currentPage(), reopens ? 2 : 0);
        }
    }
    {
        SCOPED_TRACE ("a turned knob's whole name shows across row 0 for a while");
        auto setup = shapes();
        setup.touchedNameMs = 800;
        DirectHost direct (setup);
        direct.open (4);
        // Kept to show that the names come back exactly once the 800 ms are over.
        const auto names = direct.host.row (0);
        direct.turn (4, 1);
        EXPECT_EQ (direct.host.row (0).trimEnd(), "Band 1 Ratio");
        direct.wait (799);
        EXPECT_EQ (direct.host.row (0).trimEnd(), "Band 1 Ratio");
        direct.wait (1);
        EXPECT_EQ (direct.host.row (0), names);
    }
    {
        SCOPED_TRACE ("values stay blank until their knob is turned, from each opening");
        auto setup = shapes();
        setup.blankUntilTouched = true;
        DirectHost direct (setup);
        direct.open (2);
        EXPECT_EQ (direct.host.row (1).trim(), "");
        direct.turn (0, 1);
        EXPECT_EQ (direct.cell (1, 0), "260 ms");
        EXPECT_EQ (direct.cell (1, 2), "");
        // Opening again forgets which knobs were touched: the delay time is blank once more,
        // although it was turned before.
        direct.open (2);
        EXPECT_EQ (direct.cell (1, 0), "");
    }
    {
        SCOPED_TRACE ("a page per band, its names without the band's number");
        auto setup = shapes();
        setup.pagePerBand = true;
        DirectHost direct (setup);
        juce::StringArray rows;
        // Page 0 holds the crossovers, pages 1 to 4 one band each, and page 5 the settings shared
        // by the bands. The four band pages read alike, so the number of a page is the only clue
        // to its band.
        for (int page = 0; page < 6; ++page)
        {
            direct.open (4, page);
            rows.add (direct.host.row (0).trimEnd());
        }
        EXPECT_EQ (rows, juce::StringArray ({ "Crosso1Crosso2Crosso3", "ThreshoRatio  Gain", "ThreshoRatio  Gain",
                                              "ThreshoRatio  Gain", "ThreshoRatio  Gain",
                                              "Attack ReleaseLookaheOutpGaiAutoGai" }));
        // The loop left page 5 open, where knob 0 is Attack: one tick takes it from 20 to 21 ms.
        direct.turn (0, 1);
        EXPECT_NEAR (direct.host.value (4, "Attack"), 21.0f, 1.0e-3f);
        direct.open (4, 3);
        direct.turn (0, -4);
        EXPECT_NEAR (direct.host.value (4, "Band 3 Threshold"), -21.2f, 1.0e-3f) << "page 4 is band 3's";
    }
}

TEST (LogicSurfaceFaults, TheSelectedTrackChangesAtThePressAskedFor)
{
    DirectHost direct (shapes());
    direct.open (1);

    LogicSurfaceHost::Faults faults;
    // Only presses are counted in this setting, so the turn before leaves the track alone and the
    // first press after it makes the change.
    faults.changeTrack.presses = 1;
    faults.otherTrack = "Bass";
    faults.otherSlots = { "Compressor", "Tarvel" };
    direct.host.setFaults (faults, direct.now);
    direct.turn (0, 1);
    EXPECT_EQ (direct.host.trackName(), "Audio 1") << "turns do not count here";

    // The press lands on the new track's slot list, which Logic shows in place of the page.
    direct.press (cursorRight);
    EXPECT_EQ (direct.host.trackName(), "Bass");
    EXPECT_EQ (direct.host.currentView(), LogicSurfaceHost::View::slotList);
    EXPECT_EQ (direct.cell (1, 0), "Compres");
    EXPECT_EQ (direct.cell (1, 1), "Tarvel");
    EXPECT_EQ (direct.cell (1, 2), "--");
}

//==============================================================================
class LogicSurfaceWire : public LogicSurfaceTest
{
};

TEST_F (LogicSurfaceWire, TheSurfaceTalksToLogicThroughThePortsAtAnyLatency)
{
    for (const auto latency : { 0, 3, 60 })
    {
        SCOPED_TRACE (latency);
        // Each round makes new ports, so received() starts again from the connection's first
        // message.
        connect ({ latency, 2 });
        EXPECT_EQ (cells (0)[0], "Audio 1") << "the track view Logic shows on connecting";

        ASSERT_TRUE (press (pluginButton));
        EXPECT_EQ (cells (0)[0], "Ins1Pl");
        EXPECT_EQ (cells (1)[0], "Tarvel");
        EXPECT_EQ (cells (1)[1], "--");
        // Compares both rows as the surface assembled them with the host's own, so a text lost or
        // misplaced on the way would show.
        EXPECT_TRUE (
            ports->withHost ([&] (LogicSurfaceHost& h) { return h.row (0) == row (0) && h.row (1) == row (1); }));
        // Lights travel apart from the display text, so the one may arrive after the other; the
        // key is the button's note number as text.
        EXPECT_TRUE (runUntil ([&] { return (bool) surface->state()["lights"]["43"]; }, 2000));

        const auto received = ports->received();
        EXPECT_TRUE (received[0].startsWith ("F0 00 00 66 14 01")) << "the host connection query first";
        EXPECT_TRUE (received.contains ("F0 00 00 66 14 03 54 52 56 4C 30 30 31 F7"));
        EXPECT_TRUE (received.contains ("90 2B 7F"));
        EXPECT_EQ (ports->withHost ([] (LogicSurfaceHost& h) { return h.surfaceVersion(); }), "V1.02");
    }
}

TEST_F (LogicSurfaceWire, ASilentLogicIsNudgedOntoItsSlotList)
{
    connect ({}, false);
    EXPECT_TRUE (runUntil ([&] { return cells (0)[0] == "Ins1Pl"; })) << "the surface pressed Track, then Plug-in";
    const auto received = ports->received();
    EXPECT_LT (received.indexOf ("90 28 7F"), received.indexOf ("90 2B 7F"));
}

TEST_F (LogicSurfaceWire, OnlyItsOwnPortsOpen)
{
    struct Case
    {
        juce::String output, input, error;
    };
    const Case cases[] = {
        { LogicSurfacePorts::toLogic, "elsewhere", "Could not open the port from Logic." },
        { "elsewhere", LogicSurfacePorts::fromLogic, "Could not open the port to Logic." },
        { LogicSurfacePorts::fromLogic, LogicSurfacePorts::toLogic, "Could not open the port to Logic." },
    };
    // The port to Logic is tried first: with both names wrong, as in the swapped case, only its
    // error is reported.
    for (const auto& c : cases)
    {
        surface->open (c.output, c.input);
        EXPECT_FALSE (surface->isOpen());
        EXPECT_EQ (surface->state()["error"].toString(), c.error);
    }

    const auto listed = MackieControl::inputs();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0]["id"].toString(), LogicSurfacePorts::fromLogic);
    EXPECT_TRUE (ports->createVirtualOutput ("Tarvel MIDI") == nullptr);
}

//==============================================================================
TEST_F (LogicSurfaceWire, APluginInsertedThroughTheWindowJoinsTheSlotListAndValuesStay)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ" });
    // Three names for two plug-ins: the list ends with the empty slot. Waiting for it makes sure
    // the strip has followed the window before a button is pressed.
    ASSERT_TRUE (
        runUntil ([&] { return ports->withHost ([] (LogicSurfaceHost& h) { return h.slotNames().size() == 3; }); }));

    // Logic gives a new instance the user's own default.
    std::vector<float> values;
    // The preset file needs a value for every setting, so the plug-in's own defaults fill the list
    // and only the first, the threshold, is altered to be recognised later.
    for (const auto& setting : LogicPlugins::find ("Compressor")->settings)
        values.push_back (setting.defaultValue);
    values[0] = -30.0f;
    LogicPresets::userFolder ("Compressor").createDirectory();
    const auto data = LogicSettingsFolders::settingsFile (values, 1026, false);
    ASSERT_TRUE (LogicPresets::userFolder ("Compressor")
                     .getChildFile ("#default.pst")
                     .replaceWithData (data.getData(), data.getSize()));

    ASSERT_TRUE (press (pluginButton));
    ASSERT_TRUE (press (vpotPush + 1));
    // Knob 3 is the low shelf gain: ten ticks take it from 0.0 to 2.4 dB, a value a later reset of
    // the strip would visibly lose.
    ASSERT_TRUE (turn (3, 10));
    EXPECT_EQ (cells (1)[3], "2.4 dB");

    const auto inserted = logic_window_fixture::window ({ "insert", "Dynamics", "Compressor" });
    ASSERT_EQ (inserted.error, "");
    ASSERT_TRUE (runUntil (
        [&] { return ports->withHost ([] (LogicSurfaceHost& h) { return h.slotNames()[2] == "Compressor"; }); }));
    EXPECT_EQ (cells (1)[3], "2.4 dB") << "the open plug-in stays open";

    ASSERT_TRUE (press (pluginButton));
    // The new plug-in took the empty slot, and a new empty one follows it; cells beyond the strip
    // stay blank.
    EXPECT_EQ (cells (1), juce::StringArray ({ "Tarvel", "ChanEQ", "Compres", "--", "", "", "", "" }));
    ports->withHost (
        [] (LogicSurfaceHost& h)
        {
            EXPECT_NEAR (h.value (1, "Low Shelf Gain"), 2.4f, 1.0e-4f);
            EXPECT_EQ (h.shown (2, "Threshold"), "-30.0 dB");
        });
}

TEST_F (LogicSurfaceWire, ATrackSelectedInTheWindowTakesTheSurfaceToItsStrip)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ" });
    ASSERT_TRUE (
        runUntil ([&] { return ports->withHost ([] (LogicSurfaceHost& h) { return h.slotNames().size() == 3; }); }));
    ASSERT_TRUE (press (pluginButton));
    ASSERT_TRUE (press (vpotPush + 1));
    ASSERT_TRUE (turn (3, 10));

    logic->selectTrack ("Bass", { "Channel EQ", "Limiter" });
    // The surface was on a plug-in's page, so the slot list heading can only come from the track
    // change; no button was pressed for it.
    ASSERT_TRUE (runUntil ([&] { return cells (0)[0] == "Ins1Pl"; }));
    EXPECT_EQ (cells (1)[0], "ChanEQ");
    EXPECT_EQ (cells (1)[1], "Limiter");
    ASSERT_TRUE (press (vpotPush + 0));
    EXPECT_EQ (cells (1)[3], "0.0 dB") << "another track's Channel EQ, at its own values";
    ASSERT_TRUE (press (trackButton));
    EXPECT_EQ (cells (0)[0], "Bass");
}

TEST_F (LogicSurfaceWire, TheTrackChangeFaultSelectsTheOtherTrackInTheWindow)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Tape Delay" });
    ASSERT_TRUE (
        runUntil ([&] { return ports->withHost ([] (LogicSurfaceHost& h) { return h.slotNames().size() == 3; }); }));
    ASSERT_TRUE (press (pluginButton));
    ASSERT_TRUE (press (vpotPush + 1));

    LogicSurfaceHost::Faults faults;
    faults.changeTrack.turns = 1;
    faults.otherTrack = "Drums";
    faults.otherSlots = { "Compressor" };
    ports->setFaults (faults);
    ASSERT_TRUE (turn (0, 1));
    // The fault reaches past the surface: the simulated window itself now has the other track
    // selected.
    EXPECT_EQ (logic->track(), "Drums");
    ASSERT_EQ (logic->slots().size(), 1u);
    EXPECT_EQ (cells (0)[0], "Ins1Pl");
    EXPECT_EQ (cells (1)[0], "Compres");
}

TEST_F (LogicSurfaceWire, AFrozenLogicSendsTheSurfaceNothing)
{
    LogicSurfaceHost::Faults frozen;
    frozen.frozen = true;
    ports->setFaults (frozen);
    // Taken before the press, so that it serves twice: to show that nothing was drawn while
    // frozen, and to catch the redraw after the thaw even if it comes before waitForDisplay
    // starts.
    const auto version = surface->displayVersion();
    // Pressed on the surface directly, because the fixture's press() waits for a display change
    // that cannot come here.
    EXPECT_TRUE (surface->press (pluginButton));
    // The release is the last message of the press; once it is in, Logic has had the whole press
    // and could have answered.
    ASSERT_TRUE (runUntil ([&] { return ports->received().contains ("90 2B 00"); }));
    EXPECT_TRUE (runUntil ([&] { return (bool) surface->state()["lights"]["43"]; }, 2000)) << "lights still come";
    EXPECT_EQ (surface->displayVersion(), version);

    ports->setFaults ({});
    ASSERT_TRUE (waitForDisplay (version));
    EXPECT_EQ (cells (0)[0], "Ins1Pl");
}
