// The Logic setter's jobs against the simulated Logic's surface side, in this
// process: chains set through the display and V-Pots, every failure record,
// and the knob shapes and faults the real Logic shows.
#include "logic/LogicPluginSetter.h"
#include "logic/LogicPresets.h"
#include "LogicPresetsFixture.h"
#include "LogicSurfaceFixture.h"
#include "SimulatedOsascript.h"
#include "TestSupport.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::runUntil;

namespace
{
juce::var json (const char* text)
{
    auto v = juce::JSON::parse (juce::String (text));
    EXPECT_FALSE (v.isVoid()) << text;
    return v;
}

class LogicSetter : public logic_surface_fixture::LogicSurfaceTest
{
protected:
    void SetUp() override
    {
        LogicSurfaceTest::SetUp();
        LogicPluginSetter::hostSampleRate = 48000.0;
    }

    void TearDown() override
    {
        setter->cancel();
        runUntil ([this] { return ! (bool) setter->state()["running"]; }, 5000);
        LogicPluginSetter::hostSampleRate = 44100.0;
        LogicSurfaceTest::TearDown();
    }

    /** Selects a track with these slots and makes the surface show its slot list afresh. */
    void track (const juce::StringArray& slots)
    {
        const auto name = "Track " + juce::String (++tracks);
        logic->selectTrack (name, slots);
        ASSERT_TRUE (runUntil ([&] { return ports->withHost ([&] (LogicSurfaceHost& h) { return h.trackName() == name; }); }));
        // And the surface's display has caught up with what Logic shows.
        ASSERT_TRUE (runUntil ([&] {
            return ports->withHost ([&] (LogicSurfaceHost& h)
                                    { return h.row (0) == surface->displayRow (0) && h.row (1) == surface->displayRow (1); });
        }));
    }

    int tracks = 0;

    /** Runs one job to its end; the state at the end. */
    juce::var run (const juce::var& request, int timeoutMs = 120000)
    {
        const auto started = setter->start (request);
        EXPECT_EQ (started, juce::var (true)) << started.toString();
        EXPECT_TRUE (runUntil ([this] { return ! (bool) setter->state()["running"]; }, timeoutMs)) << "the job never ended";
        const auto state = setter->state();
        EXPECT_TRUE (state["step"] == juce::var ("Done") || state["step"] == juce::var ("Stopped")) << state["step"].toString();
        return state;
    }

    /** The results as "plugin | control | result | shows | note" lines. */
    static juce::StringArray lines (const juce::var& state)
    {
        juce::StringArray out;
        for (const auto& r : *state["results"].getArray())
            out.add (r["plugin"].toString() + " | " + r["control"].toString() + " | " + r["result"].toString() + " | "
                     + r["shows"].toString() + " | " + r["note"].toString());
        return out;
    }

    float value (int slot, const char* setting)
    {
        return ports->withHost ([&] (LogicSurfaceHost& h) { return h.value (slot, setting); });
    }

    juce::String surfaceLog() { return juce::JSON::toString (surface->state()["log"]); }

    /** The ticks of every V-Pot turn Logic received on one strip so far, clockwise positive. */
    juce::Array<int> turnsOf (int strip)
    {
        juce::Array<int> ticks;
        for (const auto& spaced : ports->received())
        {
            const auto hex = spaced.removeCharacters (" ");
            if (hex.length() == 6 && hex.startsWith ("B0") && hex.substring (2, 4).getHexValue32() == 0x10 + strip)
            {
                const auto v = hex.substring (4).getHexValue32();
                ticks.add ((v & 0x40) != 0 ? -(v & 0x3F) : v);
            }
        }
        return ticks;
    }

    /** A track with a Multipressor whose bands each show on a page of the same names,
        their thresholds apart (-10, -20, -30 and -40 dB) so a knob turned on the wrong
        page shows. */
    void multipressorWithAPagePerBand()
    {
        connectWith ([] (LogicSurfaceHost::Setup& s) { s.pagePerBand = true; });
        const auto written = LogicPresets::setDefault (
            "Multipressor", presets_fixture::entries ({ { 3, -10.0 }, { 6, -20.0 }, { 9, -30.0 }, { 12, -40.0 } }), {});
        ASSERT_TRUE ((bool) written["ok"]) << juce::JSON::toString (written);
        track ({ "Tarvel", "Multipressor" });
        LogicPresets::restoreDefault ("Multipressor");
    }

    /** The surface reconnected to a Logic whose display has these shapes. */
    void connectWith (std::function<void (LogicSurfaceHost::Setup&)> shape)
    {
        LogicSurfaceHost::Setup setup;
        setup.displayOnConnect = true;
        shape (setup);
        connect ({}, setup);
    }

    juce::SharedResourcePointer<LogicPluginSetter> setter;
};
} // namespace

TEST_F (LogicSetter, AChainOfThreePluginsEndsAsTheRulesSay)
{
    track ({ "Tarvel", "Channel EQ", "Compressor", "Stereo Delay" });

    // The frequency first goes to 800 Hz, so the second job steers 800 Hz to 2.5 kHz.
    auto state = run (json (R"({"plugins":[{"name":"Logic Channel EQ","short":"ChanEQ","settings":[
        {"control":"Low Mid Frequency","value":"800 Hz"}]}]})"));
    ASSERT_EQ (lines (state).size(), 1);
    EXPECT_TRUE (lines (state)[0].startsWith ("Logic Channel EQ | Low Mid Frequency (LowMiFr) | set | ")) << lines (state)[0];
    EXPECT_NEAR (value (1, "Low Mid Frequency"), 800.0f, 10.0f) << "the display rounds to whole hertz";

    state = run (json (R"({"plugins":[
        {"name":"Logic Channel EQ","short":"ChanEQ","settings":[
            {"control":"Low Mid Frequency","value":"2.5 kHz"},
            {"control":"Low Shelf Gain","value":"50%","full":"Low Shelf Gain"}]},
        {"name":"Logic Compressor","short":"","settings":[
            {"control":"Threshold","value":"-30 dB"},
            {"control":"Ratio","value":"4:1"},
            {"control":"Attack","value":"12 dB"},
            {"control":"Limiter","value":"On"}]},
        {"name":"Logic Stereo Delay","short":"StDelay","settings":[
            {"control":"Right Note","value":"1/8 notes"},
            {"control":"Left Feedback","value":"40%"}]}]})"));

    const auto got = lines (state);
    ASSERT_EQ (got.size(), 8) << got.joinIntoString ("\n");

    // 2.5 kHz from 800 Hz: set when the display ends within 2475..2525.
    EXPECT_TRUE (got[0].startsWith ("Logic Channel EQ | Low Mid Frequency (LowMiFr) | set | ")) << got[0];
    const auto hz = LogicPluginSetter::parse (state["results"][0]["shows"].toString());
    EXPECT_EQ (hz.unit, "hz");
    EXPECT_GE (hz.number, 2475.0);
    EXPECT_LE (hz.number, 2525.0);

    // 50 % on a dB knob: the middle of its range, reported as approximate with the range.
    EXPECT_TRUE (got[1].startsWith ("Logic Channel EQ | Low Shelf Gain (LowShGa) | approximate | ")) << got[1];
    EXPECT_TRUE (state["results"][1]["shows"].toString().endsWith (" (50% of -24.00..24.00)")) << got[1];
    EXPECT_NEAR (value (1, "Low Shelf Gain"), 0.0f, 0.5f);

    EXPECT_TRUE (got[2].startsWith ("Logic Compressor | Threshold (Thresho) | set | ")) << got[2];
    EXPECT_TRUE (got[3].contains ("Ratio (Ratio) | set | 4.0:1")) << got[3];
    // 12 dB on a knob in ms: not turned beyond the wake-up, and failed.
    EXPECT_TRUE (got[4].contains ("Attack (Attack) | failed | 15.0 ms")) << got[4];
    EXPECT_FLOAT_EQ (value (2, "Attack"), 15.0f);
    EXPECT_TRUE (got[5].contains ("Limiter (Limiter) | set | On")) << got[5];

    // 1/8 notes matches 1/8 only, never 1/8 D or 1/8 T.
    EXPECT_TRUE (got[6].contains ("Right Note (RighNot) | set | 1/8 |") || got[6].contains ("| set | 1/8 |")) << got[6];
    EXPECT_TRUE (got[7].contains ("Left Feedback") && got[7].contains ("| set | 40 %")) << got[7];

    EXPECT_NEAR (value (2, "Threshold"), -30.0f, 0.3f);
    EXPECT_NEAR (value (2, "Ratio"), 4.0f, 0.05f);
    EXPECT_FLOAT_EQ (value (2, "Limiter"), 1.0f);
    EXPECT_FLOAT_EQ (value (3, "Right Note"), 3.0f);
    EXPECT_NEAR (value (3, "Left Feedback"), 40.0f, 0.5f);
    EXPECT_EQ (state["step"].toString(), "Done");
}

TEST_F (LogicSetter, SamplesAtTheHostRateShortNamesAndChoicesByPrefix)
{
    // "--", ChanEQ, Tarvel: the short name finds slot 1 with no note in the log.
    track ({ "", "Channel EQ", "Tarvel", "Sample Delay" });

    const auto state = run (json (R"({"plugins":[
        {"name":"Logic Channel EQ","short":"ChanEQ","settings":[{"control":"Analyzer","value":"Off"}]},
        {"name":"Sample Delay","short":"","settings":[{"control":"Left Delay","value":"2 ms"},
                                                      {"control":"Link","value":"On"}]}]})"));
    const auto got = lines (state);
    ASSERT_EQ (got.size(), 3) << got.joinIntoString ("\n");
    EXPECT_TRUE (got[0].contains ("Analyzer") && got[0].contains ("| set | Off")) << got[0];
    // 2 ms at 48 kHz is 96 samples.
    EXPECT_TRUE (got[1].contains ("Left Delay") && got[1].contains ("| set | 96sampl")) << got[1];
    EXPECT_FLOAT_EQ (value (3, "Left Delay"), 96.0f);
    EXPECT_TRUE (got[2].contains ("| set | On")) << got[2];
    EXPECT_FALSE (surfaceLog().contains ("no slot named")) << surfaceLog();
}

TEST_F (LogicSetter, EveryFailureEndsInItsRecord)
{
    track ({ "Tarvel", "Compressor" });

    const auto state = run (json (R"({"plugins":[
        {"name":"Logic Limiter","short":"","settings":[{"control":"Gain","value":"3 dB"}]},
        {"name":"Logic Compressor","short":"Comp","settings":[
            {"control":"Sidechain Filter","value":"On"},
            {"control":"Threshold","value":"-80 dB"},
            {"control":"Circuit Type","value":"Tube"},
            {"control":"Mix","value":"150%"},
            {"control":"LimiThr","value":"3 ms"}]}]})"));
    const auto got = lines (state);
    ASSERT_EQ (got.size(), 6) << got.joinIntoString ("\n");

    EXPECT_EQ (got[0], "Logic Limiter |  | missing |  | Not on this track yet: insert it in Logic, then try again.");
    EXPECT_TRUE (got[1].startsWith ("Logic Compressor | Sidechain Filter | unmatched |  | Not found (looked for \"sidechainfilter\") among: Thresh"))
        << got[1];
    // Beyond the knob's range: it stops at the end and says where.
    EXPECT_TRUE (got[2].contains ("Threshold") && got[2].contains ("| failed | -50.0dB")) << got[2];
    // A choice Logic does not have: every choice seen is logged, the knob's place reported.
    EXPECT_TRUE (got[3].contains ("Circuit Type") && got[3].contains ("| failed | ")) << got[3];
    EXPECT_TRUE (surfaceLog().contains ("choices seen: ")) << surfaceLog();
    // 150 % on a knob in %: as far as it goes, and within the approximate tolerance it is not.
    EXPECT_TRUE (got[4].contains ("Mix") && got[4].contains ("| 100 %")) << got[4];
    // A unit the knob cannot show, on a knob at its top end: the wake-up leaves it there.
    EXPECT_TRUE (got[5].contains ("LimiThr (LimiThr) | failed | 0.0 dB")) << got[5];
    EXPECT_FLOAT_EQ (value (1, "Limiter Threshold"), 0.0f);

    EXPECT_TRUE (surfaceLog().contains ("Logic Compressor: no slot named Comp, using Compres")) << surfaceLog();
    EXPECT_TRUE (surfaceLog().contains ("unmatched Sidechain Filter (16 chars):")) << surfaceLog();
}

TEST_F (LogicSetter, NotTarvelsTrackStopsTheJobAndWhyNotSaysWhyNot)
{
    EXPECT_EQ (setter->whyNot (json (R"({"plugins":[]})")),
               "There are no Logic plugins on this track's strip to set (sends are set by hand).");
    EXPECT_EQ (setter->whyNot (json (R"({"survey":true})")), "");
    EXPECT_EQ (setter->start (juce::var()), juce::var ("There are no Logic plugins on this track's strip to set (sends are set by hand)."));

    track ({ "Channel EQ", "Compressor" });
    // As text and as an object: the same job.
    const char* text = R"({"plugins":[{"name":"Channel EQ","settings":[{"control":"Gain","value":"1 dB"}]},
                                      {"name":"Compressor","settings":[{"control":"Ratio","value":"3"}]}]})";
    for (const auto& request : { juce::var (text), json (text) })
    {
        const auto got = lines (run (request));
        ASSERT_EQ (got.size(), 1) << got.joinIntoString ("\n");
        EXPECT_EQ (got[0], "Channel EQ |  | failed |  | Logic's selected track isn't the one Tarvel is on. Select that "
                           "track in Logic and try again.");
    }

    // A second start while one runs is refused; a surface that went away is named.
    track ({ "Tarvel", "Channel EQ" });
    ASSERT_EQ (setter->start (json (text)), juce::var (true));
    EXPECT_EQ (setter->whyNot (json (text)), "Tarvel is already setting plugins: wait for it, or press Stop.");
    EXPECT_EQ (setter->start (json (text)), juce::var ("Tarvel is already setting plugins: wait for it, or press Stop."));
    setter->cancel();
    ASSERT_TRUE (runUntil ([this] { return ! (bool) setter->state()["running"]; }, 5000));
    EXPECT_EQ (setter->state()["step"].toString(), "Stopped");

    disconnect();
    EXPECT_EQ (setter->whyNot (json (text)), "Logic isn't talking to the control surface: on the MIDI page, switch it on "
                                              "and wait for Logic's text on the display.");
}

TEST_F (LogicSetter, TheTrackChangingMidJobAndAFrozenDisplayEndTheJobWithRecords)
{
    track ({ "Tarvel", "Channel EQ", "Compressor" });
    const char* text = R"({"plugins":[{"name":"Channel EQ","settings":[{"control":"Gain","value":"6 dB"}]},
                                      {"name":"Compressor","settings":[{"control":"Threshold","value":"-10 dB"}]}]})";

    // The selection moves to another track while the first plug-in is set.
    LogicSurfaceHost::Faults moved;
    moved.changeTrack.turns = 3;
    ports->setFaults (moved);
    auto got = lines (run (json (text)));
    ASSERT_GE (got.size(), 2) << got.joinIntoString ("\n");
    EXPECT_TRUE (got.getReference (got.size() - 1).startsWith ("Compressor |  | failed |  | Logic's selected track isn't"))
        << got.joinIntoString ("\n");
    EXPECT_FALSE (got.joinIntoString ("\n").contains ("Threshold")) << "nothing was set on the other track's plug-ins";

    // Logic stops drawing mid-steer: the job still ends, and says what it saw.
    track ({ "Tarvel", "Channel EQ", "Compressor" });
    LogicSurfaceHost::Faults frozen;
    frozen.freeze.turns = 4;
    ports->setFaults (frozen);
    const auto started = juce::Time::getMillisecondCounter();
    const auto state = run (json (text));
    got = lines (state);
    std::cout << "# frozen display: the job ended in " << (juce::Time::getMillisecondCounter() - started) << " ms: "
              << got.joinIntoString ("; ") << "\n";
    ASSERT_EQ (got.size(), 2) << got.joinIntoString ("\n");
    EXPECT_TRUE (got[0].startsWith ("Channel EQ | Gain (Gain) | failed | ")) << got[0];
    EXPECT_EQ (got[1], "Compressor |  | failed |  | The control surface didn't show the track's plugin slots. In Tarvel's "
                       "MIDI page, press Plug-in until the display reads Ins1Pl, then try again.");
}

TEST_F (LogicSetter, ASurveyIsWrittenReadBackAndReplacedByShortName)
{
    track ({ "Tarvel", "Limiter" });

    auto state = run (json (R"({"survey":true,"ranges":true})"));
    const auto file = Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json");
    EXPECT_EQ (state["file"].toString(), file.getFullPathName());
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CRLF";

    const auto survey = juce::JSON::parse (text);
    EXPECT_EQ (survey["what"].toString(), "Tarvel survey of Logic's plugins, as Mackie Control shows them");
    const auto limiter = survey["plugins"]["Limiter"];
    ASSERT_TRUE (limiter.isObject()) << text;
    EXPECT_EQ (limiter["short"].toString(), "Limiter");
    EXPECT_EQ ((int) limiter["slot"], 2);
    EXPECT_EQ ((int) limiter["pages"], 1);
    EXPECT_TRUE ((bool) limiter["ranges"]);
    EXPECT_TRUE (limiter["surveyed"].toString().contains ("T"));
    ASSERT_EQ (limiter["settings"].size(), 6) << text;

    const auto gain = limiter["settings"][0];
    EXPECT_EQ (gain["name"].toString(), "Gain");
    EXPECT_EQ ((int) gain["page"], 1);
    EXPECT_EQ ((int) gain["knob"], 1);
    EXPECT_EQ (gain["value"].toString(), "0.0 dB");
    EXPECT_EQ (gain["min"].toString(), "0.0 dB");
    EXPECT_EQ (gain["max"].toString(), "20.0 dB");
    EXPECT_TRUE ((bool) gain["restored"]);

    const auto release = limiter["settings"][1];
    EXPECT_EQ (release["value"].toString(), "10.0 ms");
    EXPECT_EQ (release["max"].toString(), "1000 ms");
    // Back within the steering's tolerance, which "restored" reports only when the text is the same.
    EXPECT_NEAR (value (1, "Release"), 10.0f, 0.15f) << juce::JSON::toString (release);

    // At its top end the first touch must not leave the knob a tick down.
    EXPECT_EQ (limiter["settings"][2]["value"].toString(), "0.0 dB");
    EXPECT_FLOAT_EQ (value (1, "Output Level"), 0.0f);

    const auto mode = limiter["settings"][4];
    EXPECT_EQ (mode["choices"], json (R"(["Legacy","Precisi"])"));
    EXPECT_EQ (mode["max"].toString(), "Precisi");
    EXPECT_TRUE ((bool) mode["restored"]) << juce::JSON::toString (mode);
    EXPECT_FLOAT_EQ (value (1, "Mode"), 1.0f) << juce::JSON::toString (limiter);

    EXPECT_EQ (lines (state), juce::StringArray ({ "Limiter |  | surveyed | 6 settings | " }));

    // Another survey without ranges replaces the members it reads and keeps the rest.
    auto edited = juce::JSON::parse (file);
    edited["plugins"].getDynamicObject()->setProperty ("Kept", "as it was");
    file.replaceWithText (juce::JSON::toString (edited));
    state = run (json (R"({"survey":true})"));
    const auto again = juce::JSON::parse (file);
    EXPECT_EQ (again["plugins"]["Kept"].toString(), "as it was");
    EXPECT_FALSE ((bool) again["plugins"]["Limiter"]["ranges"]);
    EXPECT_TRUE (again["plugins"]["Limiter"]["settings"][0]["min"].isVoid());
    EXPECT_EQ (again["plugins"]["Limiter"]["settings"][0]["value"].toString(), "0.0 dB");
}

TEST_F (LogicSetter, CancellingASurveyKeepsThePluginsWrittenBefore)
{
    track ({ "Tarvel", "Limiter", "Channel EQ" });

    ASSERT_EQ (setter->start (json (R"({"survey":true})")), juce::var (true));
    // Stop while the second plug-in is being read.
    ASSERT_TRUE (runUntil ([this] { return setter->state()["step"].toString().startsWith ("ChanEQ: "); }, 120000));
    setter->cancel();
    ASSERT_TRUE (runUntil ([this] { return ! (bool) setter->state()["running"]; }, 5000));

    const auto state = setter->state();
    EXPECT_EQ (state["step"].toString(), "Stopped");
    const auto survey = juce::JSON::parse (Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json"));
    EXPECT_TRUE (survey["plugins"]["Limiter"].isObject());
    EXPECT_TRUE (survey["plugins"]["ChanEQ"].isVoid()) << "the plug-in being read when the job stopped is not written";
}

TEST_F (LogicSetter, SurveyWithoutPluginsOrTarvelSaysSo)
{
    track ({ "Tarvel" });
    EXPECT_EQ (lines (run (json (R"({"survey":true})"))),
               juce::StringArray ({ "Survey |  | failed |  | There are no other plugins on this track: insert the Logic "
                                    "plugins to survey under Tarvel, then try again." }));
    track ({ "Compressor" });
    EXPECT_EQ (lines (run (json (R"({"survey":true})"))),
               juce::StringArray ({ "Survey |  | failed |  | Logic's selected track isn't the one Tarvel is on. Select "
                                    "that track in Logic and try again." }));
    EXPECT_FALSE (Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json").exists());
}

TEST_F (LogicSetter, KnobShapesChoicesAndPagesAsLogicHasThem)
{
    track ({ "Tarvel", "Single Band EQ", "Tape Delay", "Multipressor" });

    const auto state = run (json (R"({"plugins":[
        {"name":"Single Band EQ","settings":[
            {"control":"Band Type","value":"Low Shelf"},
            {"control":"Gain","value":"1.5 dB"}]},
        {"name":"Tape Delay","short":"TapeDly","settings":[
            {"control":"Delay Time","value":"375 ms"},
            {"control":"Feedback","value":"45%"}]},
        {"name":"Logic Multipressor","short":"Multprs","settings":[
            {"control":"Band 3 Gain","value":"-2.4 dB","page":2},
            {"control":"Crossover 2","value":"2 kHz","page":1}]}]})"));
    const auto got = lines (state);
    ASSERT_EQ (got.size(), 6) << got.joinIntoString ("\n");

    // Low Shelf: the shortened LowShlf is passed by (neither squashed form begins
    // with the other), and Low, which lowshelf begins with, is taken.
    EXPECT_TRUE (got[0].contains ("Band Type") && got[0].contains ("| set | Low |")) << got[0];
    EXPECT_FLOAT_EQ (value (1, "Band Type"), 1.0f);

    // One tick of this gain shows no change: the steering probes with more.
    EXPECT_TRUE (got[1].contains ("Gain (Gain) | set | 1.5 dB")) << got[1];
    EXPECT_NEAR (value (1, "Gain"), 1.5f, 0.05f);

    // 10 ms steps cannot show 375 ms: the nearest step, reported as approximate.
    EXPECT_TRUE (got[2].contains ("Delay Time") && got[2].contains ("| approximate | 3")) << got[2];
    const auto delay = value (2, "Delay Time");
    EXPECT_TRUE (delay == 370.0f || delay == 380.0f) << delay;
    EXPECT_TRUE (got[3].contains ("Feedback") && got[3].contains ("| set | 45 %")) << got[3];

    // Pages read only as far as the highest page asked for; the knob found by its
    // band number on the second page.
    EXPECT_TRUE (got[4].contains ("Band 3 Gain (Ban3Gai) | set | -2.4 dB")) << got[4];
    EXPECT_NEAR (value (3, "Band 3 Gain"), -2.4f, 0.05f);
    EXPECT_NEAR (value (3, "Band 2 Gain"), 0.0f, 0.001f) << "the other bands stay";
    EXPECT_TRUE (got[5].contains ("Crossover 2") && got[5].contains ("| set | 2.0")) << got[5];
    EXPECT_TRUE (surfaceLog().contains ("Multprs page 2: ")) << surfaceLog();
    EXPECT_FALSE (surfaceLog().contains ("Multprs page 3: ")) << "a page limit of 2 reads two pages";
}

TEST_F (LogicSetter, MissingPluginsAreInsertedThenSetInOneJob)
{
    track ({ "Tarvel" });
    auto osascript = std::make_shared<SimulatedOsascript>();
    osascript->setScale (0.05);
    ScriptRunner::install (osascript);

    const char* text = R"({"insert":true,"plugins":[
        {"name":"Logic Channel EQ","short":"ChanEQ","category":"EQ","settings":[{"control":"Gain","value":"-6 dB"}]},
        {"name":"Logic Compressor","short":"","category":"Dynamics","settings":[{"control":"Ratio","value":"3:1"}]}]})";
    auto got = lines (run (json (text)));
    EXPECT_EQ (osascript->runs().joinIntoString (" / "), "list / insert EQ Channel EQ Dynamics Compressor");
    ASSERT_EQ (got.size(), 4) << got.joinIntoString ("\n");
    EXPECT_EQ (got[0], "Channel EQ |  | inserted | inserted | ");
    EXPECT_EQ (got[1], "Compressor |  | inserted | inserted | ");
    EXPECT_TRUE (got[2].startsWith ("Logic Channel EQ | Gain (Gain) | set | -6.0")) << got[2];
    EXPECT_TRUE (got[3].startsWith ("Logic Compressor | Ratio (Ratio) | set | 3.0:1")) << got[3];
    EXPECT_NEAR (value (1, "Gain"), -6.0f, 0.05f);
    EXPECT_NEAR (value (2, "Ratio"), 3.0f, 0.05f) << "as near as the display's one decimal shows";

    // Without Automation for System Events nothing goes in, and the plug-ins say why.
    track ({ "Tarvel" });
    osascript->setFaults ({ true, false, false });
    got = lines (run (json (text)));
    ASSERT_EQ (got.size(), 3) << got.joinIntoString ("\n");
    EXPECT_EQ (got[0], "Channel EQ, Compressor |  | failed |  | Couldn't insert: macOS needs to let Logic control System "
                       "Events: System Preferences > Security & Privacy > Privacy > Automation, under Logic Pro X tick "
                       "System Events, then try again.");
    EXPECT_EQ (got[1], "Logic Channel EQ |  | missing |  | Not on this track: Tarvel couldn't insert it (see above). "
                       "Insert it in Logic, then try again.");

    ScriptRunner::install (nullptr);
}

//==============================================================================
// Shapes of Logic's display the plain simulated Logic does not show.

TEST_F (LogicSetter, APluginReopenedOnALaterPageIsReadFromItsFirst)
{
    connectWith ([] (LogicSurfaceHost::Setup& s) { s.reopensOnLastPage = true; });
    track ({ "Tarvel", "Multipressor" });

    // The job ends on the third page, where Logic will open the plug-in again.
    auto got = lines (run (json (R"({"plugins":[{"name":"Multipressor","short":"Multprs","settings":[
        {"control":"Release","value":"300 ms","page":3}]}]})")));
    ASSERT_EQ (got.size(), 1);
    EXPECT_TRUE (got[0].contains ("| set | ")) << got[0];
    EXPECT_EQ (ports->withHost ([] (LogicSurfaceHost& h) { return h.currentPage(); }), 2);

    // Only the first page is asked for: it is read from the first page, not from where Logic opened.
    got = lines (run (json (R"({"plugins":[{"name":"Multipressor","short":"Multprs","settings":[
        {"control":"Crossover 2","value":"2 kHz","page":1}]}]})")));
    ASSERT_EQ (got.size(), 1);
    EXPECT_TRUE (got[0].contains ("Crossover 2 (Crosso2) | set | 2.0")) << got[0];
    EXPECT_NEAR (value (1, "Crossover 2"), 2000.0f, 25.0f);
    EXPECT_TRUE (surfaceLog().contains ("Multprs page 1: Crosso1=150 Hz  Crosso2=")) << surfaceLog();
}

TEST_F (LogicSetter, TheSurveyTakesATouchedKnobsWholeNameFromRowZero)
{
    connectWith ([] (LogicSurfaceHost::Setup& s) { s.touchedNameMs = 800; });
    track ({ "Tarvel", "Limiter" });

    run (json (R"({"survey":true})"));
    const auto settings = juce::JSON::parse (Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json"))["plugins"]["Limiter"]["settings"];
    ASSERT_EQ (settings.size(), 6);

    // Names longer than their cell come whole; Gain's touched row says nothing its cell did not.
    const char* fullNames[] = { "", "Release", "Output Level", "Lookahead", "Mode", "Softknee" };
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE (juce::JSON::toString (settings[k]));
        EXPECT_EQ (settings[k]["full"].toString(), fullNames[k]);
        EXPECT_EQ (settings[k].hasProperty ("full"), k > 0);
    }
    EXPECT_EQ (settings[2]["name"].toString(), "OutpLev");
    EXPECT_EQ (settings[2]["row"].toString(), "Output Level");
}

TEST_F (LogicSetter, ValuesBlankUntilTouchedAreWokenAndSet)
{
    connectWith ([] (LogicSurfaceHost::Setup& s) { s.blankUntilTouched = true; });
    track ({ "Tarvel", "Compressor" });

    const auto state = run (json (R"({"plugins":[{"name":"Compressor","settings":[
        {"control":"Threshold","value":"-30 dB"},
        {"control":"Limiter","value":"On"},
        {"control":"Mix","value":"60%"}]}]})"));
    const auto got = lines (state);
    ASSERT_EQ (got.size(), 3) << got.joinIntoString ("\n");
    // The pages were read with no values to show; each knob showed its own once touched.
    EXPECT_TRUE (surfaceLog().contains ("Compres page 1: Thresho=  Ratio=  Attack=")) << surfaceLog();
    EXPECT_TRUE (got[0].contains ("Threshold (Thresho) | set | -30.0dB")) << got[0];
    EXPECT_TRUE (got[1].contains ("Limiter (Limiter) | set | On")) << got[1];
    EXPECT_TRUE (got[2].contains ("Mix (Mix) | set | 60 %")) << got[2];
    EXPECT_NEAR (value (1, "Threshold"), -30.0f, 0.3f);
    EXPECT_FLOAT_EQ (value (1, "Limiter"), 1.0f);
    EXPECT_NEAR (value (1, "Mix"), 60.0f, 0.5f);
}

TEST_F (LogicSetter, PagesWithTheSameNamesAreToldApartByWhereTheJobIs)
{
    multipressorWithAPagePerBand();

    // Reading stops on the third page (band 2); the name is on pages 2 to 5 alike, and the earliest is used.
    auto got = lines (run (json (R"({"plugins":[{"name":"Multipressor","short":"Multprs","settings":[
        {"control":"Threshold","value":"-25 dB","page":3}]}]})")));
    ASSERT_EQ (got.size(), 1);
    EXPECT_TRUE (got[0].contains ("Threshold (Thresho) | set | -25.0dB")) << got[0];
    EXPECT_NEAR (value (1, "Band 1 Threshold"), -25.0f, 0.3f);
    EXPECT_FLOAT_EQ (value (1, "Band 2 Threshold"), -20.0f);
    EXPECT_TRUE (surfaceLog().contains ("Multprs page 3: Thresho=-20.0dB  Ratio=")) << surfaceLog();

    // Every page is read though their names repeat: six, the four bands apart.
    got = lines (run (json (R"({"plugins":[{"name":"Multipressor","short":"Multprs","settings":[
        {"control":"Auto Gain","value":"On"}]}]})")));
    EXPECT_TRUE (got[0].contains ("| set | On")) << got[0];
    EXPECT_TRUE (surfaceLog().contains ("Multprs page 5: Thresho=-40.0dB")) << surfaceLog();
    EXPECT_TRUE (surfaceLog().contains ("Multprs page 6: Attack=")) << surfaceLog();
}

TEST_F (LogicSetter, TheSurveyRecordsEachOfPagesWithTheSameNames)
{
    multipressorWithAPagePerBand();

    run (json (R"({"survey":true})"));
    const auto member = juce::JSON::parse (Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json"))["plugins"]["Multprs"];
    EXPECT_EQ ((int) member["pages"], 6);
    juce::StringArray thresholds;
    for (const auto& setting : *member["settings"].getArray())
        if (setting["name"] == juce::var ("Thresho"))
            thresholds.add (setting["page"].toString() + ": " + setting["value"].toString());
    EXPECT_EQ (thresholds, juce::StringArray ({ "2: -10.0dB", "3: -20.0dB", "4: -30.0dB", "5: -40.0dB" }));
}

//==============================================================================
// Steering.

TEST_F (LogicSetter, ALateRedrawNeverLeavesTheWokenKnobAStepOff)
{
    track ({ "Tarvel", "Compressor" });
    // Each redraw comes later than a turn waits for it: the tick up seems lost, the
    // tick down then shows the tick up. Only a tick up lost at the end is put back.
    LogicSurfaceHost::Faults lagging;
    lagging.redrawLagMs = 600;
    ports->setFaults (lagging);

    const auto got = lines (run (json (R"({"plugins":[{"name":"Compressor","settings":[
        {"control":"Threshold","value":"-20 dB"}]}]})")));
    ASSERT_EQ (got.size(), 1);
    EXPECT_TRUE (got[0].contains ("| set | ")) << got[0];
    EXPECT_FLOAT_EQ (value (1, "Threshold"), -20.0f);
    ports->setFaults ({});
}

TEST_F (LogicSetter, AShareOfTheRangeIsSteeredFromTheTopWithTheStepSeenThere)
{
    track ({ "Tarvel", "Single Band EQ" });
    const auto state = run (json (R"({"plugins":[{"name":"Single Band EQ","settings":[
        {"control":"Frequency","value":"99%"}]}]})"));
    const auto got = lines (state);
    ASSERT_EQ (got.size(), 1);
    EXPECT_TRUE (got[0].contains ("| approximate | ") && got[0].endsWith ("(99% of 20.00..20000.00) | ")) << got[0];

    // 99 % of 20 Hz-20 kHz by ratio is 18.5 kHz, about 6 ticks below the top: the
    // step seen at 1 kHz (a twentieth of the one up there) must not size the first move.
    const auto target = 20.0 * std::pow (1000.0, 0.99);
    EXPECT_NEAR (value (1, "Frequency"), target, 0.01 * target);
    const auto ticks = turnsOf (1);
    int top = -1; // the last turn of the look for the top end, 15 ticks clockwise
    for (int i = 0; i < ticks.size(); ++i)
        if (ticks[i] == 15)
            top = i;
    ASSERT_GE (top, 0) << "the top end was looked for 15 ticks at a time";
    ASSERT_LT (top + 1, ticks.size());
    EXPECT_GE (ticks[top + 1], -6) << "the first move from the top end";
    EXPECT_LE (ticks.size() - (top + 1), 4) << "turns from the top end";
}
