// The whole road as it runs for a user: Tarvel's surface <-> UDP <-> the real
// Tarvel Surface helper <-> JACK MIDI <-> the simulated Logic's surface host,
// on a dummy-driver JACK server of the test's own.
#include "JackTestSupport.h"
#include "logic/LogicPluginSetter.h"
#include "logic/LogicPluginSetterBridge.h"
#include "LogicSurfaceJack.h"
#include "surface/MackieBridge.h"
#include "surface/MackieControl.h"
#include "TestSupport.h"

using testing_support::runFor;
using testing_support::runUntil;
using namespace jack_support;

namespace
{
/** A JACK server and a helper that only this test program uses. */
class Road : public ::testing::Test
{
protected:
    // Runs once for all tests here, so they share one JACK server; the helper is started and
    // stopped by each test as it needs.
    static void SetUpTestSuite()
    {
        port = freeUdpPort();
        // A free port keeps the surface away from a helper that may already be running on this
        // machine. It is set before any test opens the surface.
        MackieControl::setHelperPort (port);
        jackd = startJackServer ("tarvel-road", port);
        ASSERT_NE (jackd, nullptr) << "jackd did not start";
    }

    static void TearDownTestSuite()
    {
        // The helper is a client of the JACK server, so it goes first.
        helper.reset();
        jackd.reset();
        MackieControl::setHelperPort (47811);
    }

    static void startHelper()
    {
        helper = std::make_unique<Spawned> (std::vector<std::string> { TARVEL_SURFACE_HELPER });
        ASSERT_TRUE (helper->started());
        // A started process is not yet usable; its JACK port shows that it has connected to the
        // server.
        ASSERT_TRUE (runUntil ([] { return portExists ("Tarvel Surface:Tarvel Surface Feedback"); }, 10000))
            << "the helper's ports did not appear";
    }

    static void stopHelper()
    {
        helper.reset();
        // Waits for the old port to vanish, or the next startHelper could take it for the new
        // helper's.
        runUntil ([] { return ! portExists ("Tarvel Surface:Tarvel Surface Feedback"); }, 5000);
    }

    // Calls a native function by name, as the page would. The answer is written to a local, so
    // this suits only functions that complete before they return; longer work is polled through a
    // state function.
    juce::var call (const char* name, juce::Array<juce::var> args = {})
    {
        juce::var answer;
        (*options.findNativeFunction (name)) (args, [&] (juce::var v) { answer = v; });
        return answer;
    }

    // One object shared by all holders in the process; holding it here keeps the surface alive
    // between calls and lets the tests read it directly.
    juce::SharedResourcePointer<MackieControl> surface;
    WebPageOptions options = MackieBridge::addNativeFunctions (WebPageOptions());

    // Static because the server and helper outlive the fixture object, which is made anew for
    // every test.
    static inline int port = 0;
    static inline std::unique_ptr<Spawned> jackd, helper;
};

// Reads the host's rows inside withHost and compares both lines, so it is true only once the last
// display change has crossed the whole road.
bool bothShowTheSame (MackieControl& surface, LogicSurfaceJack& logic)
{
    return logic.withHost ([&] (LogicSurfaceHost& h)
                           { return h.row (0) == surface.displayRow (0) && h.row (1) == surface.displayRow (1); });
}

// Each strip has seven characters of a row: k = 3 gives columns 21 to 27, with the padding
// trimmed.
juce::String cell (const juce::String& row, int k)
{
    return row.substring (7 * k, 7 * k + 7).trim();
}
} // namespace

TEST_F (Road, HandshakeNudgeSlotListPagesAndKnobs)
{
    startHelper();
    LogicSurfaceJack logic ({});
    ASSERT_TRUE (logic.start());

    const auto opened = call ("mcuOpen", { "", "" });
    EXPECT_TRUE ((bool) opened["ok"]);
    EXPECT_EQ (opened["toLogic"].toString(), "Tarvel Surface");

    // Handshake, then online.
    ASSERT_TRUE (runUntil ([&] { return surface->isOnline(); }, 5000));
    EXPECT_TRUE (runUntil ([&] { return (bool) call ("mcuState")["helperOk"]; }, 5000));
    EXPECT_TRUE (runUntil (
        [&] { return logic.withHost ([] (LogicSurfaceHost& h) { return h.surfaceVersion() == "V1.02"; }); }, 3000));

    // This Logic stays quiet after connecting; a second later the surface
    // presses Track, then Plug-in, which brings up the slot list.
    ASSERT_TRUE (runUntil ([&] { return surface->displayRow (0).startsWith ("Ins1Pl"); }, 5000));
    ASSERT_TRUE (runUntil ([&] { return bothShowTheSame (*surface, logic); }, 2000));
    const auto slots = surface->displayRow (1);
    EXPECT_EQ (cell (slots, 0), "Tarvel");
    EXPECT_EQ (cell (slots, 1), "ChanEQ");
    EXPECT_EQ (cell (slots, 2), "Compres");
    EXPECT_EQ (cell (slots, 3), "--");
    const auto received = logic.received();
    // Hex 28 and 2B are 40 and 43, the Track and Plug-in buttons pressed by number at the end of
    // this test. Track has to arrive first.
    EXPECT_LT (received.indexOf ("90 28 7F"), received.indexOf ("90 2B 7F"));
    EXPECT_TRUE ((bool) surface->state()["lights"]["43"]);

    // V-Pot push on the Channel EQ's strip opens its first page.
    EXPECT_TRUE (surface->press (32 + 1));
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 0) == "LowCuFr"; }, 3000))
        << surface->displayRow (0);
    EXPECT_EQ (cell (surface->displayRow (1), 0), "30 Hz");
    EXPECT_EQ (cell (surface->displayRow (1), 3), "0.0 dB");

    // Cursor right: page 2, with its label for a moment, then the names.
    EXPECT_TRUE (surface->press (99));
    // The label "Page 2/2" lies across two cells: its "Pa" ends cell 6 and "ge 2/2" fills cell 7.
    // Both return to parameter names when it goes.
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 7) == "ge 2/2"; }, 3000))
        << surface->displayRow (0);
    EXPECT_EQ (cell (surface->displayRow (0), 6), "Pa");
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 7) == "Analyze"; }, 3000)) << surface->displayRow (0);
    EXPECT_EQ (cell (surface->displayRow (0), 6), "Gain");
    EXPECT_EQ (cell (surface->displayRow (0), 0), "HigMiFr");
    EXPECT_EQ (cell (surface->displayRow (0), 2), "HigMidQ");

    // Knobs move in steps and stall at the ends; the display follows Logic's units.
    EXPECT_TRUE (surface->press (98));
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 0) == "LowCuFr"; }, 3000));
    // 20 turns of 15 steps are more than the way from 0.0 dB to the top, so the value ends at its
    // limit of 24.0 dB.
    for (int i = 0; i < 20; ++i)
        surface->vpot (3, 15);
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (1), 3) == "24.0 dB"; }, 3000))
        << surface->displayRow (1);
    // Taken at the limit: the further turn below must leave it unchanged, which a comparison of
    // the text alone could not show.
    const auto versionAtTop = surface->displayVersion();
    surface->vpot (3, 5);
    runFor (300);
    EXPECT_EQ (surface->displayVersion(), versionAtTop) << "no change at the end, so no redraw";
    surface->vpot (0, 15);
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (1), 0) != "30 Hz"; }, 3000));
    EXPECT_TRUE (cell (surface->displayRow (1), 0).endsWith ("Hz"));
    // Checks the simulated plug-in's own value as well, since the display only carries rounded
    // text.
    EXPECT_NEAR (logic.withHost ([] (LogicSurfaceHost& h) { return h.value (1, "Low Shelf Gain"); }), 24.0f, 1.0e-4f);
    EXPECT_TRUE (bothShowTheSame (*surface, logic));

    // The Track and Plug-in buttons.
    surface->press (40);
    ASSERT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 0) == "Audio 1"; }, 3000));
    surface->press (43);
    ASSERT_TRUE (runUntil ([&] { return surface->displayRow (0).startsWith ("Ins1Pl"); }, 3000));

    call ("mcuClose");
    stopHelper();
}

TEST_F (Road, AHelperThatGoesAwayShowsInTheStateAndComesBack)
{
    // A helper left by an earlier test that stopped at a failed ASSERT would spoil the first half,
    // which needs none running.
    stopHelper();
    call ("mcuOpen");
    runFor (2500);
    auto state = call ("mcuState");
    EXPECT_TRUE ((bool) state["open"]);
    // helper stays true with no helper running; helperOk is the one that tells whether a helper
    // answers.
    EXPECT_TRUE ((bool) state["helper"]);
    EXPECT_FALSE ((bool) state["helperOk"]) << "no helper runs";
    EXPECT_FALSE ((bool) state["online"]);

    startHelper();
    LogicSurfaceHost::Setup setup;
    setup.slots = { "Tarvel" };
    // This host sends its display by itself on connecting, so the track names appear without a
    // button press.
    setup.displayOnConnect = true;
    LogicSurfaceJack logic (setup);
    ASSERT_TRUE (logic.start());
    // The next ping finds it; Logic's device query starts the handshake.
    EXPECT_TRUE (runUntil ([&] { return (bool) call ("mcuState")["helperOk"]; }, 5000));
    EXPECT_TRUE (runUntil ([&] { return surface->isOnline(); }, 6000));
    EXPECT_TRUE (runUntil ([&] { return cell (surface->displayRow (0), 0) == "Audio 1"; }, 3000));

    stopHelper();
    // Checked with the surface still open, so the state has to notice the loss by itself.
    EXPECT_TRUE (runUntil ([&] { return ! (bool) call ("mcuState")["helperOk"]; }, 8000));
    call ("mcuClose");
}

TEST_F (Road, TheSetterSetsAChainThroughTheHelper)
{
    startHelper();
    LogicSurfaceHost::Setup setup;
    setup.slots = { "Tarvel", "Channel EQ", "Compressor", "Sample Delay", "Stereo Delay" };
    setup.displayOnConnect = true;
    LogicSurfaceJack logic (setup);
    ASSERT_TRUE (logic.start());
    call ("mcuOpen", { "", "" });
    // Being online is not enough: the setter works from what the display shows, so at least one
    // display change must have arrived.
    ASSERT_TRUE (runUntil ([&] { return surface->isOnline() && surface->displayVersion() > 0; }, 8000));

    // Held as every processor holds it; the page's functions hold it only for a call.
    juce::SharedResourcePointer<LogicPluginSetter> setter;
    // Adds to the options that already hold the surface's functions, so call finds both sets by
    // name.
    options = LogicPluginSetterBridge::addNativeFunctions (options);
    // Needed to turn times into samples: 2 ms at 48000 Hz is 96 samples, the value expected for
    // Right Delay below.
    LogicPluginSetter::hostSampleRate = 48000.0;

    // The page sends the request as text; the job's progress is polled as the page polls it.
    const auto started = call ("mcuSetPlugins", { R"({"plugins":[
        {"name":"Logic Channel EQ","short":"ChanEQ","settings":[
            {"control":"High Mid Frequency","value":"5 kHz"},
            {"control":"Low Shelf Gain","value":"50%"}]},
        {"name":"Logic Compressor","settings":[{"control":"Threshold","value":"-32.5 dB"}]},
        {"name":"Sample Delay","settings":[{"control":"Right Delay","value":"2 ms"}]},
        {"name":"Logic Stereo Delay","short":"StDelay","settings":[
            {"control":"Left Note","value":"1/4"},{"control":"Right Feedback","value":"40%"}]}]})" });
    // Only a plain true means the job was started; any other answer is printed as the reason for
    // the failure.
    ASSERT_EQ (started, juce::var (true)) << started.toString();

    int polls = 0;
    // The job turns knobs and waits for the display to follow, so it gets up to two minutes, with
    // messages running meanwhile.
    ASSERT_TRUE (runUntil ([&] { ++polls; return ! (bool) call ("mcuSetState")["running"]; }, 120000));
    const auto state = call ("mcuSetState");
    EXPECT_EQ (state["step"].toString(), "Done");

    juce::StringArray got;
    for (const auto& r : *state["results"].getArray())
        got.add (r["control"].toString() + ": " + r["result"].toString());
    // One line for each of the six settings, in the order of the request, with the shortened name
    // from the display in brackets.
    EXPECT_EQ (got, juce::StringArray ({ "High Mid Frequency (HigMiFr): set", "Low Shelf Gain (LowShGa): approximate",
                                         "Threshold (Thresho): set", "Right Delay (RighDel): set", "Left Note (LeftNot): set",
                                         "Right Feedback (RighFee): set" }))
        << juce::JSON::toString (state["results"]);
    // Many polls while running was true show that mcuSetPlugins returned at once and the work went
    // on afterwards.
    EXPECT_GT (polls, 10) << "the state was polled while the job ran";

    // What the simulated plug-ins hold now, within the setter's tolerance of 1 %.
    const auto held = [&] (int slot, const char* setting)
    { return logic.withHost ([&] (LogicSurfaceHost& h) { return h.value (slot, setting); }); };
    // Slot 0 holds the plug-in itself, so the requested chain starts at slot 1. One per cent of
    // 5000 Hz gives the 50 allowed here.
    EXPECT_NEAR (held (1, "High Mid Frequency"), 5000.0f, 50.0f);
    // 50% is taken as a place in the range, not as a gain: halfway from -24 to 24 dB is 0 dB.
    EXPECT_NEAR (held (1, "Low Shelf Gain"), 0.0f, 0.13f);
    EXPECT_EQ (state["results"][1]["shows"].toString(), "0.0 dB (50% of -24.00..24.00)");
    EXPECT_NEAR (held (2, "Threshold"), -32.5f, 0.33f);
    EXPECT_FLOAT_EQ (held (3, "Right Delay"), 96.0f);
    // A note length is held as a position in a list of choices; "1/4" is position 6 in the
    // simulated plug-in.
    EXPECT_FLOAT_EQ (held (4, "Left Note"), 6.0f);
    EXPECT_NEAR (held (4, "Right Feedback"), 40.0f, 0.5f);

    // The rate is static, so 48000 would otherwise stay in force for later tests in this program.
    LogicPluginSetter::hostSampleRate = 44100.0;
    call ("mcuClose");
    stopHelper();
}
