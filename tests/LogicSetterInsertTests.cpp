// Inserting the chain's missing Logic plug-ins through the insertion script:
// reading its listings, the rules its answers go through, every outcome of an
// insertion, and real runs of the script's steps against the simulated Logic.

#include "logic/LogicInsertScript.h"
#include "logic/LogicPluginSetter.h"
#include "LogicWindowFixture.h"
#include "surface/MackieControl.h"
#include "SimulatedOsascript.h"
#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/ScriptRunner.h"

#include <map>
#include <mutex>

/** The setter's two flags, which only its own steps read otherwise. */
struct LogicPluginSetterProbe
{
    // Both members only read, so a test can check the flags without changing the job it has just
    // run. They take the setter by const reference, so a fresh setter can be probed as well as the
    // fixture's.
    static bool stopAll (const LogicPluginSetter& s) { return s.stopAll; }
    static bool insertFailed (const LogicPluginSetter& s) { return s.insertFailed; }
};

namespace
{
/** Runs steps on the setter's job thread, as the job runs them, and waits for them. */
void onJobThread (LogicPluginSetter& setter, std::function<void()> steps)
{
    // Written on the job thread and polled here, so it is atomic. It turns true after steps() has
    // returned, so what the steps stored in the caller's variables can be read once the wait has
    // ended.
    std::atomic<bool> done { false };
    ASSERT_TRUE (setter.startSteps ([&] { steps(); done = true; }));
    ASSERT_TRUE (testing_support::runUntil ([&] { return done.load(); }, 60000)) << "the steps did not end";
    // The flag is set inside the job, a moment before the setter itself counts the job as ended.
    // Waiting for "running" to fall as well means that the records read next are final and that a
    // further startSteps isn't refused because this job is still closing.
    ASSERT_TRUE (testing_support::runUntil ([&] { return ! (bool) setter.state()["running"]; }, 5000));
}

/** The result records, one line each: plugin: result (shows) / note. */
juce::String resultsOf (const LogicPluginSetter& setter)
{
    juce::StringArray lines;
    const auto state = setter.state();
    // getArray() gives null when "results" is no array. The text is then empty, just as for a job
    // that recorded nothing, which is what the "nothing missing" case expects.
    if (const auto* list = state["results"].getArray())
        for (auto& r : *list)
        {
            // A record with plugin "Inserting", result "failed", shows "Gain" and a note becomes
            // "Inserting: failed (Gain) / Logic also added Gain: check the track." Empty parts
            // leave out their brackets or slash too, so expected texts have no trailing marks.
            auto line = r["plugin"].toString() + ": " + r["result"].toString();
            if (r["shows"].toString().isNotEmpty())
                line << " (" << r["shows"].toString() << ")";
            if (r["note"].toString().isNotEmpty())
                line << " / " << r["note"].toString();
            lines.add (line);
        }
    return lines.joinIntoString ("\n");
}

juce::StringArray surfaceLog()
{
    // The shared pointer gives the one MackieControl all its present holders use, so the lines the
    // setter logged are found here. If nobody else held one, this would make a new object and
    // destroy it on return.
    juce::SharedResourcePointer<MackieControl> surface;
    juce::StringArray lines;
    const auto state = surface->state();
    if (const auto* log = state["log"].getArray())
        for (auto& line : *log)
            lines.add (line.toString());
    return lines;
}

// Expected both for a refused Apple event (-1743) and for refused keystrokes (1002). It is
// compared whole, so a change of wording in the setter has to be made here too.
const juce::String automationMessage =
    "macOS needs to let Logic control System Events: System Preferences > Security & Privacy > Privacy > "
    "Automation, under Logic Pro X tick System Events, then try again.";
// Expected when osascript lacks assistive access (-25211), and when the simulated Logic is set as
// not trusted.
const juce::String accessibilityMessage =
    "macOS needs to let Logic control the computer: System Preferences > Security & Privacy > Privacy > "
    "Accessibility, tick Logic Pro X, then try again.";

/** osascript as a table: a run in each mode answers with its canned output and
    exit code at once, and its arguments are kept. */
class CannedOsascript final : public ScriptRunner
{
public:
    // Kept an aggregate, so the tables can write { listing, 1 }. A lone { vox } is a run that
    // ended with exit code 0, and {} is one that also printed nothing.
    struct Answer
    {
        juce::String output;
        int exitCode = 0;
    };

    explicit CannedOsascript (std::map<juce::String, Answer> a) : answers (std::move (a)) {}

    std::unique_ptr<Process> start (const juce::String& program, const juce::StringArray& arguments) override
    {
        EXPECT_EQ (program, "/usr/bin/osascript");
        // The setter calls start() on its job thread while the test reads the runs from its own.
        // The lock also covers the table, because looking up a mode with [] may add an entry.
        const std::lock_guard<std::mutex> l (mutex);
        // Drops the one argument that stands ahead of the mode, so a run reads "insert Dynamics
        // Compressor". The joining spaces hide where one argument ends: "EQ Channel EQ" is the
        // category EQ and the name Channel EQ.
        juce::StringArray after (arguments);
        after.remove (0);
        runs.add (after.joinIntoString (" "));
        // The mode alone picks the answer, so a second "list" gets the same listing as the first.
        // A mode missing from the table ends with empty output and code 0. The process holds its
        // own copy of the answer.
        return std::make_unique<Ended> (answers[arguments[1]]);
    }

    juce::StringArray allRuns() const
    {
        const std::lock_guard<std::mutex> l (mutex);
        return runs;
    }

private:
    // Has ended before it is first asked, so the setter's wait finds it over at once and these
    // tests spend no time on the script.
    struct Ended final : Process
    {
        explicit Ended (Answer a) : answer (std::move (a)) {}
        bool isRunning() override { return false; }
        juce::String output() override { return answer.output; }
        int exitCode() override { return answer.exitCode; }
        void kill() override {}
        Answer answer;
    };

    std::map<juce::String, Answer> answers;
    mutable std::mutex mutex;
    juce::StringArray runs;
};

/** A scratch home, the simulated Logic installed (fast), and a runner installed in place of osascript. */
class InsertTest : public logic_window_fixture::SimulatedLogicTest
{
protected:
    void TearDown() override
    {
        // The runner and the wait limit are static and would carry over into the next test of this
        // process. Both are put back here, even when a test left early on a failed ASSERT.
        ScriptRunner::install (nullptr);
        LogicPluginSetter::scriptWaitSteps = 900;
        SimulatedLogicTest::TearDown();
    }

    std::shared_ptr<SimulatedOsascript> simulatedOsascript (double scale)
    {
        auto o = std::make_shared<SimulatedOsascript>();
        o->setScale (scale);
        // The installed runner and the caller share ownership, so a test can still set faults and
        // read the runs while the setter uses it.
        ScriptRunner::install (o);
        return o;
    }

    struct Ran
    {
        juce::String output, error;
    };

    Ran osa (const juce::StringArray& arguments)
    {
        Ran r;
        // The job thread fills both strings, and they are read after the helper has waited for it.
        // A failed ASSERT in the helper leaves the helper alone, so the caller goes on with
        // whatever the strings hold by then.
        onJobThread (setter, [&] { r.output = setter.osa (arguments, r.error); });
        return r;
    }

    LogicPluginSetter setter;
};

juce::var request (const char* json)
{
    const auto v = juce::JSON::parse (juce::String (json));
    // Malformed JSON parses to a void value, which would look like a request with nothing to
    // insert. The check shows the mistake in the table instead.
    EXPECT_TRUE (v.isArray()) << json;
    return v;
}
} // namespace

//==============================================================================
TEST (LogicSetterInsertText, SlotNamesComeTopOfTheStripFirst)
{
    struct Case
    {
        const char* listing;
        juce::StringArray names;
    };
    // The number orders the names by value: 380, 400, 420 gives Tarvel, ChanEQ, Compressor, and -3
    // comes before 12. The name is all that follows the second colon, trimmed, so "a:b" stays
    // whole. Lines that aren't slots add no name, and both kinds of line ending are read.
    const Case cases[] = {
        { "track:Vox\nslot:420:Compressor\nslot:380:Tarvel\nslot:400: ChanEQ \nempty:yes", { "Tarvel", "ChanEQ", "Compressor" } },
        { "track:Vox\r\nslot:12:a:b\r\nslot:-3:Gain\r\nempty:no", { "Gain", "a:b" } },
        { "track:Vox\nempty:no", {} },
        { "error:Logic Pro isn't running.", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LogicPluginSetter::stripSlots (c.listing), c.names) << c.listing;
}

//==============================================================================
TEST_F (InsertTest, AnswersGoThroughTheRulesInTheirOrder)
{
    struct Case
    {
        CannedOsascript::Answer answer;
        juce::String output, error;
    };
    const juce::String listing = "track:Vox\nslot:320:Tarvel\nempty:yes";
    // 300 characters, more than the 200 that the message quotes, so the cut shows.
    const auto garbage = juce::String::repeatedString ("x", 300);
    // A non-zero exit code rejects even a good listing. A privacy number in a "failed:" line turns
    // the answer into the privacy message although a listing came with it and the code was 0. A
    // "failed:" line with no listing becomes the error itself; one after a listing, without such a
    // number, is left for insertMissing to report, as the full-strip case further down shows.
    const Case cases[] = {
        { { listing + "\n", 0 }, listing, "" },
        { { listing, 1 }, "", "Logic's window didn't answer as expected: " + listing },
        { { garbage, 0 }, "", "Logic's window didn't answer as expected: " + garbage.substring (0, 200) },
        { { "  error:Logic Pro isn't running.\n", 0 }, "", "Logic Pro isn't running." },
        // an "error:" line wins over the privacy numbers it may carry
        { { "error:macOS's System Events didn't answer (-1743): Not authorized.", 0 }, "",
          "macOS's System Events didn't answer (-1743): Not authorized." },
        { { "/tmp/Tarvel-insert.applescript: execution error: System Events got an error: osascript is not allowed "
            "assistive access. (-25211)\n",
            1 },
          "", accessibilityMessage },
        { { listing + "\nfailed:Logic's plugin menu didn't open: Not authorized to send Apple events to System Events. (-1743)",
            0 },
          "", automationMessage },
        { { "execution error: Logic Pro got an error: osascript is not allowed to send keystrokes. (1002)", 1 }, "",
          automationMessage },
        { { "failed:Lost the track's strip after inserting.", 0 }, "", "Lost the track's strip after inserting." },
    };
    for (const auto& c : cases)
    {
        ScriptRunner::install (std::make_shared<CannedOsascript> (std::map<juce::String, CannedOsascript::Answer> {
            { "insert", c.answer } }));
        const auto r = osa ({ "insert", "Dynamics", "Compressor" });
        EXPECT_EQ (r.output, c.output) << c.answer.output;
        EXPECT_EQ (r.error, c.error) << c.answer.output;
    }
    // The line breaks of an answer become " | ", so a whole listing takes one line of the log:
    // "track:Vox | slot:320:Tarvel | empty:yes".
    EXPECT_TRUE (surfaceLog().contains ("# osascript insert Dynamics Compressor: " + listing.replace ("\n", " | ")));
}

TEST_F (InsertTest, TheScriptIsWrittenWithCrLfBeforeEveryRun)
{
    ScriptRunner::install (std::make_shared<CannedOsascript> (std::map<juce::String, CannedOsascript::Answer> {
        { "list", { "track:Vox\nempty:yes", 0 } } }));
    const auto file = Paths::temporary().getChildFile ("Tarvel-insert.applescript");
    file.getParentDirectory().createDirectory();
    // An older script is already in place, so the test fails if the setter reuses an existing file
    // instead of writing its own.
    ASSERT_TRUE (file.replaceWithText ("stale"));

    EXPECT_EQ (osa ({ "list" }).output, "track:Vox\nempty:yes");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto written = bytes.toString();
    // Holds while text() uses bare \n line ends; a \r\n in it would become \r\r\n here. The file
    // is read as raw bytes because the line ends are what is being tested.
    EXPECT_EQ (written, LogicInsertScript::text().replace ("\n", "\r\n"));
    EXPECT_TRUE (written.contains ("on run argv\r\n"));
}

TEST_F (InsertTest, AScriptThatCannotBeWrittenIsNotRun)
{
    auto canned = std::make_shared<CannedOsascript> (std::map<juce::String, CannedOsascript::Answer> {});
    ScriptRunner::install (canned);
    // A file where the temporary folder should be.
    Paths::temporary().deleteRecursively();
    ASSERT_TRUE (Paths::temporary().replaceWithText ("in the way"));

    const auto r = osa ({ "list" });
    EXPECT_EQ (r.output, "");
    EXPECT_EQ (r.error, "Tarvel couldn't write its script to "
                            + Paths::temporary().getChildFile ("Tarvel-insert.applescript").getFullPathName());
    // The failed write has to end the call before the runner is reached; otherwise osascript would
    // be started on a script that isn't there.
    EXPECT_TRUE (canned->allRuns().isEmpty());
}

TEST_F (InsertTest, ThisSystemHasNoOsascriptToRun)
{
    // Where osascript exists, the lines below would run the real script against the real machine,
    // so the test is skipped there.
    if (juce::File ("/usr/bin/osascript").exists())
        GTEST_SKIP() << "this machine has an osascript";
    // With no runner installed the system's own is used. It gives null for a program it can't
    // start, and osa() turns that into the message below.
    ScriptRunner::install (nullptr);
    const auto r = osa ({ "list" });
    EXPECT_EQ (r.output, "");
    EXPECT_EQ (r.error, "Tarvel couldn't run osascript.");

    onJobThread (setter, [&] { setter.insertMissing (request (R"([{"name": "Compressor", "category": "Dynamics"}])")); });
    // The listing comes before any plug-in is tried, so its failure is recorded once under
    // "Inserting" and not under Compressor. stopAll stays false because nothing showed that the
    // wrong track is selected.
    EXPECT_EQ (resultsOf (setter), "Inserting: failed / Tarvel couldn't run osascript.");
    EXPECT_TRUE (LogicPluginSetterProbe::insertFailed (setter));
    EXPECT_FALSE (LogicPluginSetterProbe::stopAll (setter));
}

//==============================================================================
TEST_F (InsertTest, EveryOutcomeOfAnInsertion)
{
    struct Case
    {
        const char* what;
        const char* plugins;
        CannedOsascript::Answer list, insert;
        juce::StringArray runs;
        juce::String results;
        // insertFailed tells that a script run reported a failure, not that a plug-in is absent:
        // "nothing landed" leaves it false. stopAll is set when the listing shows a strip without
        // Tarvel.
        bool insertFailed, stopAll;
    };
    const juce::String vox = "track:Vox\nslot:320:Tarvel\nslot:344:ChanEQ\nempty:yes";
    // Outcomes come from comparing the listing after the insertion with the one before. With the
    // strip full, Noise Gate is new and counts as inserted, while Compressor gets the reason from
    // the "failed:" line. A second "list" follows when something is absent and no failure was
    // reported. StDelay is recognised as Stereo Delay, which leaves Gain as the stranger.
    const Case cases[] = {
        { "a short slot name counts as present; a plug-in asked twice goes in once",
          R"([{"name": "Logic Channel EQ", "category": "EQ"}, {"name": "Compressor", "category": "Dynamics"},
              {"name": " Logic Compressor ", "category": "Dynamics"}, {"name": "Limiter"}, {"name": ""}])",
          { vox }, { vox.replace ("empty:", "slot:368:Compressor\nempty:") },
          { "list", "insert Dynamics Compressor" },
          "Limiter: failed / Tarvel doesn't know which of Logic's menus has it: insert it by hand.\n"
          "Compressor: inserted (inserted)",
          false, false },
        { "one went in, then the strip was full",
          R"([{"name": "Compressor", "category": "Dynamics"}, {"name": "Noise Gate", "category": "Dynamics"}])",
          { vox }, { vox.replace ("empty:yes", "slot:368:Noise Gate\nempty:no\nfailed:The track has no empty insert slot.") },
          { "list", "insert Dynamics Compressor Dynamics Noise Gate" },
          "Compressor: failed / Not inserted: The track has no empty insert slot.\nNoise Gate: inserted (inserted)",
          true, false },
        { "nothing landed, even at a second look", R"([{"name": "Compressor", "category": "Dynamics"}])", { vox }, { vox },
          { "list", "insert Dynamics Compressor", "list" }, "Compressor: failed / Logic didn't add it: insert it by hand.",
          false, false },
        { "something else landed too", R"([{"name": "Stereo Delay", "category": "Delay"}])", { vox },
          { "track:Vox\nslot:320:Tarvel\nslot:344:ChanEQ\nslot:368:Gain\nslot:392:StDelay\nempty:yes" },
          { "list", "insert Delay Stereo Delay" },
          "Stereo Delay: inserted (inserted)\nInserting: failed (Gain) / Logic also added Gain: check the track.",
          false, false },
        { "the insert run failed",
          R"([{"name": "Compressor", "category": "Dynamics"}, {"name": "Noise Gate", "category": "Dynamics"}])",
          { vox }, { "error:Tarvel couldn't find the selected track's channel strip in Logic's Inspector." },
          { "list", "insert Dynamics Compressor Dynamics Noise Gate" },
          "Compressor, Noise Gate: failed / Couldn't insert: Tarvel couldn't find the selected track's channel strip "
          "in Logic's Inspector.",
          true, false },
        { "the listing failed", R"([{"name": "Compressor", "category": "Dynamics"}])",
          { "error:Logic Pro isn't running." }, {}, { "list" }, "Inserting: failed / Logic Pro isn't running.", true,
          false },
        { "not Tarvel's track", R"([{"name": "Compressor", "category": "Dynamics"}])",
          { "track:Bass\nslot:320:ChanEQ\nempty:yes" }, {}, { "list" },
          "Inserting: failed / Logic's selected track isn't the one Tarvel is on. Select that track in Logic and try again.",
          false, true },
        { "nothing missing", R"([{"name": "Channel EQ", "category": "EQ"}])", { vox }, {}, { "list" }, "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto canned = std::make_shared<CannedOsascript> (
            std::map<juce::String, CannedOsascript::Answer> { { "list", c.list }, { "insert", c.insert } });
        ScriptRunner::install (canned);
        // A new setter for each case, so that neither records nor flags can come from the case
        // before.
        LogicPluginSetter fresh;
        onJobThread (fresh, [&] { fresh.insertMissing (request (c.plugins)); });
        EXPECT_EQ (canned->allRuns(), c.runs);
        EXPECT_EQ (resultsOf (fresh), c.results);
        EXPECT_EQ (LogicPluginSetterProbe::insertFailed (fresh), c.insertFailed);
        EXPECT_EQ (LogicPluginSetterProbe::stopAll (fresh), c.stopAll);
    }
}

//==============================================================================
TEST_F (InsertTest, TheScriptInsertsIntoTheSimulatedLogic)
{
    // Logic lands each choice late in its real window (1.5-2.5 s), after the
    // script's own last look: the setter looks once more before it gives up.
    SimulatedLogic::Timing timing;
    timing.landMinMs = 1500;
    timing.landMaxMs = 2500;
    logic->setTiming (timing);
    const auto osascript = simulatedOsascript (1.0);

    onJobThread (setter, [&] {
        setter.insertMissing (request (R"([{"name": "Logic Channel EQ", "category": "EQ"},
                                           {"name": "Compressor", "category": "Dynamics"}])"));
    });

    // Arguments go in pairs, category then name, with the leading "Logic " removed from the name.
    // The closing "list" is the second look, needed because the choices land after the insert run
    // has printed its listing.
    EXPECT_EQ (osascript->runs(), juce::StringArray ({ "list", "insert EQ Channel EQ Dynamics Compressor", "list" }));
    EXPECT_EQ (resultsOf (setter), "Channel EQ: inserted (inserted)\nCompressor: inserted (inserted)");
    EXPECT_FALSE (LogicPluginSetterProbe::insertFailed (setter));

    juce::StringArray names;
    for (auto& s : logic->slots())
        names.add (s.name);
    EXPECT_EQ (names, juce::StringArray ({ "Tarvel", "Channel EQ", "Compressor" }));
    // One menu press and one Return for each of the two plug-ins: the second look lists the strip
    // again but inserts nothing twice.
    EXPECT_EQ (logic->count ("press audio plug-in"), 2);
    EXPECT_EQ (logic->count ("key return"), 2);
    EXPECT_FALSE (logic->isMenuOpen());

    const auto log = surfaceLog();
    EXPECT_TRUE (log.contains ("# Looking at the track in Logic"));
    EXPECT_TRUE (log.contains ("# osascript list: track:Audio 1 | slot:320:Tarvel | empty:yes"));
    EXPECT_TRUE (log.contains ("# Inserting Channel EQ, Compressor in Logic"));
}

TEST_F (InsertTest, TheScriptTellsWhatStoppedIt)
{
    struct Case
    {
        const char* what;
        // Takes both simulators, because some faults lie in Logic and others in osascript or
        // System Events.
        std::function<void (SimulatedLogic&, SimulatedOsascript&)> arrange;
        juce::String error;
    };
    const auto faults = [] (std::function<void (SimulatedOsascript::Faults&)> change)
    {
        // Captures the change by value, as the returned function runs long after this call has
        // ended. Each call starts from default faults, so a case has just the one it names.
        return [change] (SimulatedLogic&, SimulatedOsascript& o)
        {
            SimulatedOsascript::Faults f;
            change (f);
            o.setFaults (f);
        };
    };
    const Case cases[] = {
        { "System Events may not act in Logic", faults ([] (auto& f) { f.notAuthorized = true; }), automationMessage },
        { "Logic may not control the computer", [] (SimulatedLogic& l, SimulatedOsascript&) { l.setTrusted (false); },
          accessibilityMessage },
        { "System Events never answers", faults ([] (auto& f) { f.systemEventsSilent = true; }),
          "macOS's System Events didn't answer (-600): System Events got an error: Application isn't running." },
        { "Logic is not running", [] (SimulatedLogic& l, SimulatedOsascript&) { l.setRunning (false); },
          "Logic Pro isn't running." },
        { "the Inspector stays hidden",
          [] (SimulatedLogic& l, SimulatedOsascript&)
          {
              l.setInspectorShown (false);
              logic_window_fixture::fault ([] (auto& f) { f.inspectorStaysHidden = true; }) (l);
          },
          "Tarvel couldn't find the selected track's channel strip in Logic's Inspector." },
        { "the script hangs", faults ([] (auto& f) { f.hangs = true; }), "Logic didn't answer in time." },
    };
    // A low limit lets the hanging script run out of time quickly; TearDown restores the usual
    // one.
    LogicPluginSetter::scriptWaitSteps = 5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Comes before arrange, which changes the Logic it is given: a hidden Inspector or a
        // stopped Logic must not last into the next case.
        freshLogic();
        const auto osascript = simulatedOsascript (0.1);
        c.arrange (*logic, *osascript);
        const auto r = osa ({ "insert", "Dynamics", "Compressor" });
        EXPECT_EQ (r.output, "");
        EXPECT_EQ (r.error, c.error);
        // Matters most for the hanging script: giving up has to end the process too, or it could
        // still act in Logic after the error was reported.
        EXPECT_EQ (osascript->runsGoing(), 0);
        EXPECT_TRUE (logic->slots().size() == 1);
    }
}

TEST_F (InsertTest, AStopEndsTheWaitForTheScript)
{
    const auto osascript = simulatedOsascript (1.0);
    SimulatedOsascript::Faults f;
    f.hangs = true;
    osascript->setFaults (f);

    std::atomic<bool> done { false };
    juce::String output, error;
    // Started directly and not through onJobThread, which would block until the steps end; here
    // the test has to act while they run.
    ASSERT_TRUE (setter.startSteps ([&] { output = setter.osa ({ "list" }, error); done = true; }));
    // The stop is sent once osascript has been started, so it meets the setter waiting for the
    // script and not still on its way there.
    ASSERT_TRUE (testing_support::runUntil ([&] { return osascript->runs().size() == 1; }, 10000));
    setter.cancel();
    // The full limit is 90 s: ending well inside the guard shows the stop was heard.
    ASSERT_TRUE (testing_support::runUntil ([&] { return done.load(); }, 30000));
    // A stop gives the same message as running out of time, so the text can't tell them apart; the
    // time taken does.
    EXPECT_EQ (error, "Logic didn't answer in time.");
    EXPECT_EQ (osascript->runsGoing(), 0);
}

//==============================================================================
// This system's own runner, with real programs.

TEST (ScriptRunnerOnThisSystem, ReadsBothStreamsAndTheExitCode)
{
    const auto process = ScriptRunner::current()->start ("/bin/sh", { "-c", "echo out; echo err >&2; exit 3" });
    ASSERT_NE (process, nullptr);
    ASSERT_TRUE (testing_support::runUntil ([&] { return ! process->isRunning(); }, 10000));
    // Both streams arrive as one text in the order written. osascript prints its execution errors
    // to the error stream, and the privacy rules need to see them.
    EXPECT_EQ (process->output(), "out\nerr\n");
    EXPECT_EQ (process->exitCode(), 3);
}

TEST (ScriptRunnerOnThisSystem, ALongOutputNeverStallsTheProgram)
{
    // Four times what a pipe holds, read while it runs.
    const auto process = ScriptRunner::current()->start ("/bin/sh", { "-c", "head -c 262144 /dev/zero | tr '\\0' x" });
    ASSERT_NE (process, nullptr);
    // A program blocks when it writes to a full pipe. If its output were read only after it ended,
    // it would never end and this wait would run out.
    ASSERT_TRUE (testing_support::runUntil ([&] { return ! process->isRunning(); }, 10000));
    EXPECT_EQ (process->output(), juce::String::repeatedString ("x", 262144));
    EXPECT_EQ (process->exitCode(), 0);
}

TEST (ScriptRunnerOnThisSystem, KillsAndRefuses)
{
    const auto process = ScriptRunner::current()->start ("/bin/sleep", { "30" });
    ASSERT_NE (process, nullptr);
    EXPECT_TRUE (process->isRunning());
    // -1 stands for "not ended yet", which no finished program can be confused with, as exit codes
    // run from 0 to 255.
    EXPECT_EQ (process->exitCode(), -1);
    process->kill();
    // Checked with no wait in between, so kill() may return only when the process counts as ended.
    EXPECT_FALSE (process->isRunning());
    // The shell's convention for a program ended by a signal: 128 plus the signal number, here 9
    // (SIGKILL), gives 137.
    EXPECT_EQ (process->exitCode(), 128 + 9);

    EXPECT_EQ (ScriptRunner::current()->start ("/nonexistent/osascript", { "x" }), nullptr);
}
