// The insertion job, the bypass watcher and the cover against the simulated
// Logic: every per-entry result, the chain's settings arriving in the inserted
// plug-ins, the producer's defaults always put back (also after a SIGKILL),
// refusals, and how fast the threads stop.

#include "logic/LogicCover.h"
#include "logic/LogicInserter.h"
#include "logic/LogicPresets.h"
#include "logic/LogicToolkit.h"
#include "LogicWindowFixture.h"
#include "logic/SelfBypassWatcher.h"
#include "TestSupport.h"

#include <X11/Xlib.h>

#include <functional>

using logic_window_fixture::window;
using presets_fixture::bytesOf;
using presets_fixture::entries;

namespace
{
/** Xvfb has no window manager, so the cover's always-on-top hints name atoms
    that do not exist; Xlib's default handler would end the program for that. */
const auto ignoreXErrors = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

juce::var parse (const juce::String& json)
{
    const auto v = juce::JSON::parse (json);
    // Malformed JSON parses to void. The expectation prints the text, which matters because the
    // jobs here are glued together from strings.
    EXPECT_FALSE (v.isVoid()) << json;
    return v;
}

/** Starts a job on the message thread and runs the loop until it answers. */
juce::var runJob (LogicInserter& inserter, const juce::var& job, int timeoutMs = 60000)
{
    juce::var answer;
    // A flag of its own, so that even an answer with a void value would end the wait.
    bool answered = false;
    inserter.start (job, [&] (const juce::var& result) { answer = result; answered = true; });
    EXPECT_TRUE (testing_support::runUntil ([&] { return answered; }, timeoutMs)) << "the job did not answer";
    return answer;
}

/** runJob, noting every message the cover showed meanwhile. */
juce::var runJobWatchingTheCover (LogicInserter& inserter, const juce::var& job, juce::StringArray& seen)
{
    juce::var answer;
    inserter.start (job, [&] (const juce::var& result) { answer = result; });
    // The condition is checked again and again while the message loop runs, which makes it the
    // place to sample the cover. Each message is noted once, in the order it first showed; one
    // that came and went between two checks is missed.
    EXPECT_TRUE (testing_support::runUntil ([&]
    {
        if (LogicCover::isShowing())
            seen.addIfNotAlreadyThere (LogicCover::messages()[0]);
        // A void answer stands for "not answered yet", so no separate flag is needed.
        return ! answer.isVoid();
    }, 20000)) << "the job did not answer";
    return answer;
}

// Flattens a result list to one line per entry, so that a whole job can be compared with one
// string. Insertions carry "inserted" and read in or out; removals carry "removed" and read gone
// or kept. The note and the name that landed follow when present, as in "Gain: in / Inserted with
// the chain's settings. / Gain". Anything but an array gives an empty string.
juce::String notes (const juce::var& list)
{
    juce::StringArray out;
    if (const auto* a = list.getArray())
        for (auto& e : *a)
            out.add (e["name"].toString() + ": " + (e.hasProperty ("inserted") ? juce::String ((bool) e["inserted"] ? "in" : "out")
                                                                              : juce::String ((bool) e["removed"] ? "gone" : "kept"))
                     + (e["note"].toString().isNotEmpty() ? " / " + e["note"].toString() : juce::String())
                     + (e.hasProperty ("landed") ? " / " + e["landed"].toString() : juce::String()));
    return out.joinIntoString ("\n");
}

// Builds the JSON for one of Logic's own plug-ins, using the name for "plugin" as well. The values
// are [index, value] pairs, pasted in as raw JSON like the names, so a name with a quote or a
// backslash would break the job.
juce::String logicEntry (const juce::String& name, const juce::String& category, const juce::String& values = "[]")
{
    return R"({"name": ")" + name + R"(", "category": ")" + category + R"(", "plugin": ")" + name + R"(", "values": )" + values + "}";
}
} // namespace

TEST (LogicInserterText, ReadsTheStripText)
{
    // The number after "slot:" is dropped and the rest is the name, even with colons in it:
    // "slot:12:a:b" gives "a:b". Spaces around the names go as well.
    const auto s = LogicInserter::readStrip ("track: Lead Vox \nslot:320:Tarvel\nslot:344: ChanEQ \nslot:12:a:b\nempty:yes");
    EXPECT_EQ (s.track, "Lead Vox");
    EXPECT_EQ (s.slots, juce::StringArray ({ "Tarvel", "ChanEQ", "a:b" }));
    EXPECT_TRUE (s.empty);

    const auto none = LogicInserter::readStrip ("track:\nempty:no");
    EXPECT_EQ (none.track, "");
    EXPECT_TRUE (none.slots.isEmpty());
    EXPECT_FALSE (none.empty);
}

TEST (LogicInserterText, ShortNamesAgreeWithTheToolkitsButForEquality)
{
    // isShort is what isShortFor() must answer when a strip shows the text in shown for the
    // plug-in called full.
    struct Case
    {
        const char* shown;
        const char* full;
        bool isShort;
    };
    const Case cases[] = {
        { "ChanEQ", "Channel EQ", true },     { "Console EQ", "Vintage Console EQ", true },
        { "EQ", "Channel EQ", false },        { "Acme Shiner", "Acme Shiner", true },
        { "-", "-", false },                  // no letters: equal, but no short name
        { "Squash", "Acme Squasher", false }, // the maker's letters come first
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LogicInserter::isShortFor (c.shown, c.full), c.isShort) << c.shown << " / " << c.full;
        // The toolkit's matcher must agree wherever the two texts differ. Equal texts are left
        // out, because there the two functions may part: "-" is no short name, even of itself.
        if (juce::String (c.shown) != c.full)
        {
            EXPECT_EQ (LogicToolkit::sameSlotName (c.shown, c.full), c.isShort) << c.shown;
        }
    }
}

//==============================================================================
class LogicInserterTest : public logic_window_fixture::SimulatedLogicTest
{
protected:
    void TearDown() override
    {
        // The inserter goes first, so its thread has ended before the base class takes down the
        // simulated Logic it works on.
        inserter.reset();
        LogicCover::hide();
        SimulatedLogicTest::TearDown();
    }

    std::unique_ptr<LogicInserter> inserter = std::make_unique<LogicInserter>();
};

TEST_F (LogicInserterTest, AJobThatCannotRunAnswersItsFailure)
{
    // Each job fails as a whole: the answer has an error and an empty result list, unlike the
    // failures of single entries in PerEntryOutcomes.
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic&)> arrange;
        juce::String job, error;
        juce::StringArray actions; // all that Logic saw done: the listing raises its window
    };
    const Case cases[] = {
        { "nothing to do", [] (SimulatedLogic&) {}, R"({"plugins": [], "remove": []})", "There are no Logic plugins to insert.", {} },
        { "Logic not running", [] (SimulatedLogic& l) { l.setRunning (false); }, R"({"remove": ["Gain"]})", "Logic Pro isn't running.", {} },
        { "another track", [] (SimulatedLogic& l) { l.selectTrack ("Bass", { "Channel EQ" }); }, R"({"remove": ["Gain"]})",
          "Logic's selected track isn't the one this Tarvel is on (it is \"Bass\"). Click this track in Logic, then try again."
          " (Logic lists on it: ChanEQ.)",
          { "raise Untitled - Tracks" } },
        { "a track without slots", [] (SimulatedLogic& l) { l.selectTrack ("", {}); }, R"({"remove": ["Gain"]})",
          "Logic's selected track isn't the one this Tarvel is on. Click this track in Logic, then try again."
          " (Logic lists on it: nothing.)",
          { "raise Untitled - Tracks" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one Logic and one inserter, so the track and the running state that an
        // earlier case changed are set back before arrange.
        logic->selectTrack ("Audio 1", { "Tarvel" });
        logic->setRunning (true);
        c.arrange (*logic);
        // Cleared after arrange, so that the list compared below holds what the job did and
        // nothing else.
        logic->clearActions();
        const auto answer = runJob (*inserter, parse (c.job));
        EXPECT_FALSE ((bool) answer["ok"]);
        EXPECT_EQ (answer["error"].toString(), c.error);
        EXPECT_TRUE (answer["results"].isArray() && answer["results"].size() == 0);
        EXPECT_EQ (logic->actions(), c.actions);
        // With nothing to do Logic is not even asked.
        if (juce::String (c.what) == "nothing to do")
            EXPECT_EQ (logic->calls(), 0);
        else
            EXPECT_GT (logic->calls(), 0);
        EXPECT_FALSE ((bool) inserter->progress()["busy"]);
    }
    // Jobs that fail still count as started, one for each case. A job refused because another is
    // running does not, as the test of a second job shows.
    EXPECT_EQ (inserter->jobsStarted(), 4);
}

TEST_F (LogicInserterTest, TheChainsSettingsArriveAndTheProducersDefaultsComeBack)
{
    // The strip holds a Compressor but no Noise Gate, while the job asks to remove both. An absent
    // plug-in is reported as gone too.
    logic->selectTrack ("Lead Vox", { "Tarvel-2", "Compressor" });
    logic->addAudioUnit ("Acme", "Shiner");
    // Makes the strip show another name than the plug-in's own, so the inserter has to recognise
    // "Acme Shiner" as the Shiner it chose.
    logic->showAs ("Shiner", "Acme Shiner");
    // Keeps the bytes of the producer's own default, to compare with the file once the job has
    // swapped it and put it back.
    const auto eqOwn = producersDefault ("Channel EQ");
    const auto gainOwn = producersDefault ("Gain");
    const juce::String auState ("<plist>the unit's state as the rack made it</plist>");
    const auto auData = juce::Base64::toBase64 (auState.toRawUTF8(), auState.getNumBytesAsUTF8());

    // Four entries, of which the second has no category and must fail without stopping those after
    // it. In the first, [0, 12000.0] sets value 0 and [9, -6.5] sets value 9; the Audio Unit
    // carries its whole state as base64 instead.
    const auto job = parse (R"({"remove": ["Compressor", "Noise Gate"], "plugins": [)"
                            + logicEntry ("Channel EQ", "EQ", "[[0, 12000.0], [9, -6.5]]") + ", "
                            + logicEntry ("Noise Gate", "") + ", "
                            + R"({"kind": "au", "name": "Shiner", "manufacturer": "Acme", "data": ")" + auData + R"("}, )"
                            + logicEntry ("Gain", "Utility", "[[4, 6.0]]") + "]}");
    const auto answer = runJob (*inserter, job);

    EXPECT_TRUE ((bool) answer["ok"]) << juce::JSON::toString (answer);
    EXPECT_EQ (answer["track"].toString(), "Lead Vox");
    EXPECT_EQ (notes (answer["removed"]), "Compressor: gone\nNoise Gate: gone");
    // The last part of a line is the name the strip shows, hence "ChanEQ" for Channel EQ.
    EXPECT_EQ (notes (answer["results"]), "Channel EQ: in / Inserted with the chain's settings. / ChanEQ\n"
                                          "Noise Gate: out / Tarvel doesn't know which of Logic's menus has it.\n"
                                          "Shiner: in / Inserted with the chain's settings. / Acme Shiner\n"
                                          "Gain: in / Inserted with the chain's settings. / Gain");

    // Each inserted plug-in started with the values written as its default...
    const auto slots = logic->slots();
    // Tarvel-2 is in slot 0, followed by Channel EQ, Shiner and Gain; the Compressor has gone and
    // the Noise Gate was not inserted.
    ASSERT_EQ (slots.size(), 4u);
    EXPECT_FLOAT_EQ (slots[1].values[0], 12000.0f);
    EXPECT_FLOAT_EQ (slots[1].values[9], -6.5f);
    EXPECT_EQ (juce::String (static_cast<const char*> (slots[2].auPreset.getData()), slots[2].auPreset.getSize()), auState);
    EXPECT_FLOAT_EQ (slots[3].values[4], 6.0f);
    // Makes sure the Gain did not simply start with the producer's default, which would mean the
    // swap had no effect.
    EXPECT_NE (slots[3].values, LogicPresets::readSettings (gainOwn.getData(), gainOwn.getSize())->values);

    // ...and the producer's own defaults are back, byte for byte, with nothing left swapped.
    EXPECT_EQ (bytesOf (LogicPresets::userFolder ("Channel EQ").getChildFile ("#default.pst")), eqOwn);
    EXPECT_EQ (bytesOf (LogicPresets::userFolder ("Gain").getChildFile ("#default.pst")), gainOwn);
    // This unit had no default before the job, so putting things back means that the file is gone
    // again.
    EXPECT_FALSE (LogicPresets::audioUnitFolder ("Acme", "Shiner").getChildFile ("#default.aupreset").exists());
    // Returns how many defaults it had to put back; 0 shows that the job left none swapped.
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);

    const auto progress = inserter->progress();
    EXPECT_FALSE ((bool) progress["busy"]);
    // The progress can still be read after the job, and its four results include the Noise Gate
    // that failed.
    EXPECT_EQ (progress["results"].size(), 4);
    EXPECT_EQ (progress["removed"].size(), 2);
}

TEST_F (LogicInserterTest, PerEntryOutcomes)
{
    // expected is the text from notes(), and slotsAfter counts all the plug-ins on the strip,
    // Tarvel's own slot included.
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic&)> arrange;
        juce::String plugins, expected;
        int slotsAfter;
    };
    juce::StringArray crowded { "Tarvel" };
    // Adds maxSlots - 2 Gains to Tarvel, so maxSlots - 1 slots are taken and one is free. The
    // Limiter fills it and the Compressor finds none.
    for (int i = 1; i < SimulatedLogic::maxSlots - 1; ++i)
        crowded.add ("Gain");
    using logic_window_fixture::fault;
    // A changed track ends the job, so its second entry gets no line at all, while a full strip or
    // a missing menu entry fails one entry and the job goes on. A wrong plug-in that landed stays
    // on the strip, hence 2 slots. When settings cannot be written nothing is inserted, hence 1.
    const Case cases[] = {
        { "another plug-in lands", fault ([] (SimulatedLogic::Faults& f) { f.landsInstead = "Limiter"; }),
          logicEntry ("Compressor", "Dynamics"),
          "Compressor: out / Logic inserted \"Limiter\" instead. Remove it from the track and insert Compressor by hand.", 2 },
        { "the track changes", fault ([] (SimulatedLogic::Faults& f) { f.trackChangesTo = "Drums"; }),
          logicEntry ("Compressor", "Dynamics") + ", " + logicEntry ("Limiter", "Dynamics"),
          "Compressor: out / Logic's selected track changed while inserting (it is now \"Drums\").", 0 },
        { "more plug-ins than free slots", [crowded] (SimulatedLogic& l) { l.selectTrack ("Audio 1", crowded); },
          logicEntry ("Limiter", "Dynamics") + ", " + logicEntry ("Compressor", "Dynamics"),
          "Limiter: in / Inserted with the chain's settings. / Limiter\n"
          "Compressor: out / The track has no empty insert slot left.",
          SimulatedLogic::maxSlots },
        { "settings that cannot be written", [] (SimulatedLogic&) {}, R"({"name": "Gain", "category": "Utility", "plugin": "No Such Plug-in", "values": [[0, 1.0]]})",
          "Gain: out / Its settings could not be written: Logic has no plugin called No Such Plug-in on this Mac.", 1 },
        { "a plug-in that is not plain", [] (SimulatedLogic&) {}, R"({"name": "../Gain", "category": "Utility", "plugin": "../Gain"})",
          "../Gain: out / Its settings could not be written: The plugin needs a plain name.", 1 },
        // Logic takes the choice but puts it over the lowest plug-in: the strip changed, no slot was added.
        { "a slot replaced", [] (SimulatedLogic& l)
          {
              // There has to be a plug-in below Tarvel for the Limiter to replace. The count stays
              // at 2, which is how a replacement differs from an insertion.
              l.selectTrack ("Audio 1", { "Tarvel", "Compressor" });
              auto f = l.faults();
              f.replacesLowestSlot = true;
              l.setFaults (f);
          },
          logicEntry ("Limiter", "Dynamics"), "Limiter: out / Logic didn't add it.", 2 },
        { "the menu lacks it", [] (SimulatedLogic&) {}, logicEntry ("Compressor", "Delay") + ", " + logicEntry ("Limiter", "Dynamics"),
          "Compressor: out / Logic's plugin menu has no entry called exactly \"Compressor\" that Tarvel could find (it read: "
          "No Plug-in, Utility, EQ, Dynamics, Delay, Reverb, Audio Units).\n"
          "Limiter: in / Inserted with the chain's settings. / Limiter",
          2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts each case afresh, so that the faults and slots of one case do not reach the next.
        freshLogic();
        c.arrange (*logic);

        const auto answer = runJob (*inserter, parse (R"({"plugins": [)" + c.plugins + "]}"));
        // ok speaks for the job as a whole; an entry that failed shows in its own result.
        EXPECT_TRUE ((bool) answer["ok"]) << juce::JSON::toString (answer);
        EXPECT_EQ (notes (answer["results"]), c.expected);
        EXPECT_EQ ((int) logic->slots().size(), c.slotsAfter);
        // Checked after failures as well: a menu left open would be in the producer's way.
        EXPECT_FALSE (logic->isMenuOpen());
        EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);
    }
}

TEST_F (LogicInserterTest, LogicQuittingMidJobEndsTheRestAndPutsTheDefaultBack)
{
    const auto own = producersDefault ("Compressor");
    auto f = logic->faults();
    // Logic goes away at the moment the Compressor is chosen, when the chain's settings are
    // already written as its default.
    f.quitOnChoice = true;
    logic->setFaults (f);
    const auto answer = runJob (*inserter, parse (R"({"plugins": [)" + logicEntry ("Compressor", "Dynamics", "[[0, -30.0]]") + ", "
                                                  + logicEntry ("Limiter", "Dynamics") + "]}"));
    EXPECT_TRUE ((bool) answer["ok"]);
    // The Limiter has no line, since the job ends with the entry at which Logic was lost.
    EXPECT_EQ (notes (answer["results"]), "Compressor: out / Logic did not answer after \"Compressor\" was chosen.");
    // The default is a file on disk, so it can be put back even though Logic is gone.
    EXPECT_EQ (bytesOf (LogicPresets::userFolder ("Compressor").getChildFile ("#default.pst")), own);
}

TEST_F (LogicInserterTest, ASecondJobWhileOneRunsIsRefusedAndLeavesItAlone)
{
    SimulatedLogic::Timing slow;
    // Landing takes exactly 2 s, longer than the second start() waits, so the first job is still
    // running when the second is refused.
    slow.landMinMs = slow.landMaxMs = 2000;
    logic->setTiming (slow);

    juce::var first, second;
    inserter->start (parse (R"({"plugins": [)" + logicEntry ("Gain", "Utility") + "], \"cover\": false}"),
                     [&] (const juce::var& r) { first = r; });
    const auto before = juce::Time::getMillisecondCounter();
    // The refusal arrives before start() returns, which is why second can be read without running
    // the message loop.
    inserter->start (parse (R"({"plugins": [)" + logicEntry ("Limiter", "Dynamics") + "]}"),
                     [&] (const juce::var& r) { second = r; });
    const auto waited = juce::Time::getMillisecondCounter() - before;
    EXPECT_EQ (second["error"].toString(), "Tarvel is still inserting the last ones.");
    // start() does not refuse at once but gives the running job at least 1.4 s to finish, holding
    // up its caller meanwhile.
    EXPECT_GE (waited, 1400u);
    // The refused job was not counted.
    EXPECT_EQ (inserter->jobsStarted(), 1);

    ASSERT_TRUE (testing_support::runUntil ([&] { return ! first.isVoid(); }, 20000));
    EXPECT_EQ (notes (first["results"]), "Gain: in / Inserted with the chain's settings. / Gain");
}

TEST_F (LogicInserterTest, TheCoverCountsTheStepsAndComesDownAfterwards)
{
    juce::StringArray seen;
    // Logic's own pace: each step stays up long enough to be seen on a busy
    // machine (sped up, two steps may come in one turn of the message loop).
    logic->setTiming ({});
    logic->selectTrack ("Audio 1", { "Tarvel", "Compressor" });
    // stepFrom says how many steps went before this job and stepsOf how many there are in all. The
    // removal is the job's first step, 2 + 1 = 3 of 5, and the insertion its second, 4 of 5.
    runJobWatchingTheCover (*inserter,
                            parse (R"({"remove": ["Compressor"], "plugins": [)" + logicEntry ("Limiter", "Dynamics")
                                   + R"(], "stepsOf": 5, "stepFrom": 2})"),
                            seen);
    EXPECT_EQ (seen, juce::StringArray ({ "Clearing the last chain: Compressor   (3 of 5)", "Placing Limiter on the channel strip   (4 of 5)" }));
    // Gives the message loop a moment to take the cover down after the answer.
    testing_support::runFor (50);
    EXPECT_FALSE (LogicCover::isShowing());
}

TEST_F (LogicInserterTest, TheJobsSwitchesForTheCoverAndLogicsWindows)
{
    // Runs a one-plug-in job with extra switches. The text is pasted in after the plug-in list, so
    // it has to begin with a comma or be empty.
    const auto watchJob = [&] (const juce::String& switches, juce::StringArray& seen)
    {
        const auto answer = runJobWatchingTheCover (
            *inserter, parse (R"({"plugins": [)" + logicEntry ("Limiter", "Dynamics") + "]" + switches + "}"), seen);
        EXPECT_EQ (notes (answer["results"]), "Limiter: in / Inserted with the chain's settings. / Limiter");
        testing_support::runFor (50);
    };

    // "cover": false shows nothing at all.
    juce::StringArray seen;
    watchJob (R"(, "cover": false)", seen);
    EXPECT_TRUE (seen.isEmpty()) << seen.joinIntoString ("; ");
    EXPECT_FALSE (LogicCover::isShowing());

    // "keepCover" leaves it up after the job, until a while passes with no newer job.
    LogicInserter::keepCoverMs = 1500;
    freshLogic();
    watchJob (R"(, "keepCover": true)", seen);
    // Without stepsOf and stepFrom the job counts its own steps alone, here 1 of 1.
    EXPECT_EQ (seen, juce::StringArray ({ "Placing Limiter on the channel strip   (1 of 1)" }));
    EXPECT_TRUE (LogicCover::isShowing());
    // Uses up 700 ms of the first job's 1500, so its time runs out during or after the second job.
    testing_support::runFor (700);
    freshLogic();
    seen.clear();
    watchJob (R"(, "keepCover": true)", seen); // a newer job: the first one's time no longer takes it down
    const auto secondEnded = juce::Time::getMillisecondCounter();
    // By the end of this wait at least 700 + 1000 = 1700 ms have passed since the first job, more
    // than its 1500, but only a little over 1000 since the second. A cover that is still up
    // therefore follows the second job's time.
    testing_support::runUntil ([&] { return juce::Time::getMillisecondCounter() - secondEnded > 1000; }, 2000);
    EXPECT_TRUE (LogicCover::isShowing()) << "the first job's time had come, but a newer job had started";
    EXPECT_TRUE (testing_support::runUntil ([] { return ! LogicCover::isShowing(); }, 3000));
    // keepCoverMs is shared by all inserters, so it is put back for the tests that follow.
    LogicInserter::keepCoverMs = 15000;

    // "windows": false closes the windows Logic opens for the inserted plug-ins; true or absent leaves them.
    struct Case
    {
        // The switches go in after "cover": false, and windowsAfter is the number of plug-in
        // windows still open at the end.
        const char* switches;
        int windowsAfter;
    };
    for (const auto& c : { Case { R"(, "windows": false)", 0 }, Case { R"(, "windows": true)", 1 }, Case { "", 1 } })
    {
        SCOPED_TRACE (c.switches);
        // Also starts the count of closed windows from zero, which the last expectation of the
        // loop relies on.
        freshLogic();
        auto f = logic->faults();
        f.openPluginWindows = true;
        logic->setFaults (f);
        watchJob (juce::String (", \"cover\": false") + c.switches, seen);
        testing_support::runFor (200);
        EXPECT_EQ (logic->pluginWindowCount(), c.windowsAfter);
        // One window opens per run, so it was either closed once or left open: 1 - 0 = 1 close or
        // 1 - 1 = 0.
        EXPECT_EQ (logic->count ("close Limiter"), 1 - c.windowsAfter);
    }
}

TEST_F (LogicInserterTest, StoppingEndsTheThreadsInTime)
{
    // A job at Logic's real pace, stopped in the middle.
    logic->setTiming ({});
    inserter->start (parse (R"({"plugins": [)" + logicEntry ("Gain", "Utility") + ", " + logicEntry ("Limiter", "Dynamics") + ", "
                            + logicEntry ("Compressor", "Dynamics") + "], \"cover\": false}"),
                     [] (const juce::var&) {});
    // At this pace the three insertions are still going on after 1.5 s, so the stop comes in the
    // middle of the work.
    testing_support::runFor (1500);
    auto start = juce::Time::getMillisecondCounter();
    // Destroying the inserter is what stops its thread, so the time this line takes is the time to
    // stop.
    inserter.reset();
    const auto inserterStop = juce::Time::getMillisecondCounter() - start;
    EXPECT_LE (inserterStop, (juce::uint32) LogicInserter::stopWaitMs);
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0) << "the stopped job put the default back";

    auto watcher = std::make_unique<SelfBypassWatcher>();
    watcher->setNames ({ "Channel EQ" });
    // Lets the watcher's thread get to work first, so that stopping it is measured while it is
    // watching.
    testing_support::runFor (700);
    start = juce::Time::getMillisecondCounter();
    watcher.reset();
    const auto watcherStop = juce::Time::getMillisecondCounter() - start;
    EXPECT_LE (watcherStop, (juce::uint32) SelfBypassWatcher::stopWaitMs);
    // Printed on success as well, to show how far the times are from their limits.
    std::cout << "stopped the inserter in " << inserterStop << " ms, the watcher in " << watcherStop << " ms" << std::endl;
}

TEST_F (LogicInserterTest, TheWatcherBypassesTheChainWithTarvel)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ", "Compressor", "Limiter" });
    SelfBypassWatcher watcher;
    // The Limiter is on the strip but not among the names, so it must keep its state when Tarvel
    // is bypassed.
    watcher.setNames ({ "Channel EQ", "Compressor" });
    // 0 means that Tarvel was seen not bypassed. The wait is needed because the first reading is
    // merely recorded: were Tarvel bypassed before it, the watcher would see no change to pass on.
    ASSERT_TRUE (testing_support::runUntil ([&] { return watcher.lastState() == 0; }, 3000));
    // The first reading only records the state.
    for (auto& s : logic->slots())
        EXPECT_EQ (s.bypassPresses, 0) << s.name;

    // Slot 0 is Tarvel itself; bypassing it is the change the watcher has to follow.
    logic->setBypassed (0, true);
    // Waits for the Compressor and then expects the Channel EQ above it to be done too, so it
    // relies on the watcher working down the strip.
    ASSERT_TRUE (testing_support::runUntil ([&] { return logic->slots()[2].bypassed; }, 3000));
    auto s = logic->slots();
    EXPECT_TRUE (s[1].bypassed);
    EXPECT_FALSE (s[3].bypassed);

    logic->setBypassed (0, false);
    ASSERT_TRUE (testing_support::runUntil ([&] { return ! logic->slots()[1].bypassed && ! logic->slots()[2].bypassed; }, 3000));

    // Logic going away makes the watcher forget; coming back only records again.
    logic->setRunning (false);
    // -1 means that no state is known, as at the start, so the next reading will press nothing.
    ASSERT_TRUE (testing_support::runUntil ([&] { return watcher.lastState() == -1; }, 3000));
}

TEST_F (LogicInserterTest, AJobKilledMidSwapIsPutRightByTheNext)
{
    const auto own = producersDefault ("Gain");
    const auto file = LogicPresets::userFolder ("Gain").getChildFile ("#default.pst");

    juce::ChildProcess child;
    // The job runs in a process of its own, because a kill would end the test as well. The child
    // gets this test's home and applications folders and so works on the same files.
    ASSERT_TRUE (child.start (juce::StringArray { TARVEL_JOB_CHILD, home().getFullPathName(), applications().getFullPathName() },
                              juce::ChildProcess::wantStdOut));
    // Killed once the chain's settings stand in for the producer's default.
    ASSERT_TRUE (testing_support::runUntil ([&] { return file.existsAsFile() && bytesOf (file) != own; }, 10000));
    // JUCE kills with SIGKILL here, so none of the child's own cleaning up runs.
    ASSERT_TRUE (child.kill());
    child.waitForProcessToFinish (5000);
    // Proves that the kill left the chain's settings in place; otherwise the checks below would
    // pass without anything being put back.
    ASSERT_NE (bytesOf (file), own);

    // The next job's first step puts it back, before it inserts anything.
    const auto answer = runJob (*inserter, parse (R"({"remove": ["Limiter"]})"));
    EXPECT_TRUE ((bool) answer["ok"]);
    EXPECT_EQ (bytesOf (file), own);

    // And so does logicRestoreDefaults after another kill.
    juce::ChildProcess again;
    ASSERT_TRUE (again.start (juce::StringArray { TARVEL_JOB_CHILD, home().getFullPathName(), applications().getFullPathName() },
                              juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (testing_support::runUntil ([&] { return file.existsAsFile() && bytesOf (file) != own; }, 10000));
    ASSERT_TRUE (again.kill());
    again.waitForProcessToFinish (5000);
    // Exactly one default was swapped when the child died, and the call reports that one.
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 1);
    EXPECT_EQ (bytesOf (file), own);
}

//==============================================================================
TEST_F (LogicInserterTest, TheCoverCoversTheStripsBandAndChangesOnlyItsMessage)
{
    LogicCover::hide(); // nothing to hide: nothing happens
    EXPECT_FALSE (LogicCover::isShowing());

    // The frame is x, y, width and height: a strip whose left edge is at x 40.
    LogicToolkit::setLastStripFrame ({ 40.0f, 300.0f, 110.0f, 520.0f });
    LogicCover::show ("one");
    ASSERT_TRUE (LogicCover::isShowing());
    const auto areas = LogicCover::bounds();
    ASSERT_EQ (areas.size(), 1);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    // The cover starts at 28, which is 12 left of the strip, ends at 1300 or at the screen's right
    // edge if that comes first, and runs the full height of the screen. On a screen 1920 wide
    // starting at 0 its width is 1300 - 28 = 1272.
    EXPECT_EQ (areas[0], juce::Rectangle<int> (28, screen.getY(), juce::jmin (screen.getRight(), 1300) - 28, screen.getHeight()));

    // From another thread: queued to the message thread, and only the message changes.
    std::thread ([] { logicCoverShow ("two"); }).join();
    ASSERT_TRUE (testing_support::runUntil ([] { return LogicCover::messages() == juce::StringArray ({ "two" }); }, 2000));
    // The strip's frame has not changed, so the cover has to stay where it was.
    EXPECT_EQ (LogicCover::bounds(), areas);

    std::thread ([] { logicCoverHide(); }).join();
    ASSERT_TRUE (testing_support::runUntil ([] { return ! LogicCover::isShowing(); }, 2000));

    // With no strip found yet, every screen is covered whole.
    LogicToolkit::setLastStripFrame ({});
    LogicCover::show ("all");
    EXPECT_EQ (LogicCover::bounds()[0], screen);
    LogicCover::hide();
}
