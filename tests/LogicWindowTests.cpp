// logicWindow and its toolkit against the simulated Logic: connecting, the strip
// text, every command and every failure message, the step traces and the menu
// report, and that nothing touches Logic from the message thread.

#include "logic/LogicCover.h"
#include "logic/LogicPresets.h"
#include "logic/LogicToolkit.h"
#include "logic/LogicWindow.h"
#include "LogicWindowFixture.h"
#include "LogicSettingsFolders.h"
#include "TestSupport.h"

#include <gtest/gtest-spi.h>

#include <functional>

using logic_window_fixture::Answer;
using logic_window_fixture::window;
using logic_window_fixture::stepsText;

namespace
{
// The "not trusted" row compares the whole error for equality, so a change of wording, quotes or
// spacing in the program has to be made here as well.
const juce::String trustMessage =
    "macOS has to allow this once: in System Settings > Privacy & Security > Accessibility, switch on \"Tarvel Host\""
    " (and Logic Pro), then press Insert in Logic again.";
// Shared by four rows of ConnectingFailsWithItsMessages: a hidden Inspector under two quiet
// commands, one that stays hidden after being pressed, and a first Tracks window that has none.
const juce::String inspectorMessage = "Tarvel couldn't find Logic's Inspector. Show it (press I in Logic), then try again.";

// Splits the step trace so that InsertWalksTheMenuAndTakesStereo can check the order of its lines,
// where the other tests only look for a passage in the text.
juce::StringArray lines (const juce::String& text)
{
    return juce::StringArray::fromLines (text);
}
} // namespace

// Letter case is ignored, an empty name on either side matches nothing, and a shown name may leave
// letters out but may not be longer than the full one. "Console EQ" is accepted for a name that
// starts with another letter, while "EQ" and "Gate" are refused although they end "Channel EQ" and
// "Noise Gate". Loosening the rule to accept any ending would break those two rows.
TEST (LogicToolkitNames, ShownSlotNamesStandForFullNames)
{
    struct Case
    {
        const char* shown;
        const char* full;
        bool same;
    };
    const Case cases[] = {
        { "ChanEQ", "Channel EQ", true },
        { "Console EQ", "Vintage Console EQ", true },
        { "EQ", "Channel EQ", false },                 // first letters differ
        { "channel eq", "Channel EQ", true },
        { "StDelay", "Stereo Delay", true },
        { "ChromaV", "ChromaVerb", true },
        { "Compressor", "Comp", false },               // longer than the name it would stand for
        { "Limiter", "Compressor", false },
        { "Gate", "Noise Gate", false },
        { "", "Gain", false },
        { "Gain", "", false },
        { "-", "-", true },                            // equal before any letter is compared
        { "Vintage Console EQ", "Vintage Console EQ", true },
    };
    // The rows carry no label, so the pair itself is printed when one fails.
    for (const auto& c : cases)
        EXPECT_EQ (LogicToolkit::sameSlotName (c.shown, c.full), c.same) << c.shown << " / " << c.full;
}

// A line counts only if it begins with "slot:". The first text has two such lines among four; in
// the second the word stands after "track:", as a track's name might, and must not be counted.
TEST (LogicToolkitNames, CountsOnlySlotLines)
{
    EXPECT_EQ (LogicToolkit::countSlots ("track:A\nslot:1:X\nslot:30:Y\nempty:yes"), 2);
    EXPECT_EQ (LogicToolkit::countSlots ("track:slot:\nempty:no"), 0);
    EXPECT_EQ (LogicToolkit::countSlots (""), 0);
}

// The empty role stands in the second list because an element may give no role at all, and that
// must not pass for a place to type in.
TEST (LogicToolkitNames, TextBoxRoles)
{
    for (auto* role : { "AXTextField", "AXSearchField", "AXComboBox", "AXTextArea" })
        EXPECT_TRUE (LogicToolkit::isTextBox (role)) << role;
    for (auto* role : { "AXMenu", "AXButton", "" })
        EXPECT_FALSE (LogicToolkit::isTextBox (role)) << role;
}

//==============================================================================
using LogicWindowTest = logic_window_fixture::SimulatedLogicTest;

// Takes away the simulation that SetUp installed, so the call meets what the program uses without
// it. TearDown uninstalls once more afterwards, so a second uninstall in a row has to be harmless.
TEST_F (LogicWindowTest, ThisSystemFindsNoLogic)
{
    SimulatedLogic::uninstall();
    const auto a = window ({ "peek" });
    EXPECT_EQ (a.text, "");
    EXPECT_EQ (a.error, "Logic Pro isn't running.");
}

// Each row breaks one condition of connecting and checks both the message and what was done to
// Logic on the way. "peek" and "bypass" are quiet: with the Inspector hidden they give up without
// raising a window or pressing anything. Only "list" goes as far as trying to show it.
TEST_F (LogicWindowTest, ConnectingFailsWithItsMessages)
{
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic&)> arrange;
        juce::StringArray command;
        juce::String error;
        // How often the simulation must have logged each action. The system's permission prompt
        // goes out once, for the untrusted row alone, and a row with zeros proves that the failure
        // came without disturbing Logic.
        int prompts, inspectorPresses, raises;
    };
    const Case cases[] = {
        { "not trusted", [] (SimulatedLogic& l) { l.setTrusted (false); }, { "insert", "EQ", "Channel EQ" }, trustMessage, 1, 0, 0 },
        { "not running", [] (SimulatedLogic& l) { l.setRunning (false); }, { "peek" }, "Logic Pro isn't running.", 0, 0, 0 },
        { "Inspector hidden, quiet", [] (SimulatedLogic& l) { l.setInspectorShown (false); }, { "peek" }, inspectorMessage, 0, 0, 0 },
        { "Inspector hidden, bypass is quiet", [] (SimulatedLogic& l) { l.setInspectorShown (false); }, { "bypass", "on" },
          inspectorMessage, 0, 0, 0 },
        { "Inspector will not show",
          [] (SimulatedLogic& l)
          {
              // Hidden, and still hidden after the press. The command therefore raises the window
              // once, presses Inspector once and then fails, instead of pressing again and again.
              l.setInspectorShown (false);
              auto f = l.faults();
              f.inspectorStaysHidden = true;
              l.setFaults (f);
          },
          { "list" }, inspectorMessage, 0, 1, 1 },
        // Only the first " - Tracks" window is examined; this one has no Inspector.
        { "another Tracks window first", [] (SimulatedLogic& l) { l.setSecondTracksWindow (true, true); }, { "peek" },
          inspectorMessage, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built here and not through freshLogic, so these rows run with the timing a new
        // SimulatedLogic has by itself. A new one for each row also starts the action counts at
        // zero, and install() must follow so that the calls reach it and not the one just
        // replaced.
        logic = std::make_unique<SimulatedLogic>();
        logic->install();
        c.arrange (*logic);
        const auto a = window (c.command);
        EXPECT_EQ (a.text, "");
        EXPECT_EQ (a.error, c.error);
        EXPECT_EQ (logic->count ("prompt"), c.prompts);
        EXPECT_EQ (logic->count ("press Inspector"), c.inspectorPresses);
        EXPECT_EQ (logic->count ("raise"), c.raises);
    }
}

// The process id has to be the same whether the host is Logic itself or another program, and 0 is
// the answer for "not running". The host is set back to another program before Logic is stopped,
// since a host that is Logic would be running by definition.
TEST_F (LogicWindowTest, FindsLogicByItsBundleWhenTarvelRunsInsideIt)
{
    logic->setHostIsLogic (true);
    EXPECT_EQ (LogicToolkit::findLogic(), SimulatedLogic::logicProcessId);
    logic->setHostIsLogic (false);
    EXPECT_EQ (LogicToolkit::findLogic(), SimulatedLogic::logicProcessId);
    logic->setRunning (false);
    EXPECT_EQ (LogicToolkit::findLogic(), 0);
}

TEST_F (LogicWindowTest, PeekListsTheStripQuietly)
{
    logic->selectTrack ("Lead Vox", { "Tarvel", "Channel EQ", "Vintage Console EQ" });
    // Called after selectTrack, and the listing below still expects the full "Vintage Console EQ".
    // InsertFindsAFamilyByTheNamesFirstWord calls it before the slot exists and gets the short
    // name, so the order of the two calls matters.
    logic->showAs ("Vintage Console EQ", "Console EQ");
    // Forgets what the arrangement logged, so that the check for no actions at all speaks of the
    // peek alone.
    logic->clearActions();

    // The slots are 24 apart, at 320.6, 344.6 and 368.6. Rounding to the nearest number would list
    // them as 321, 345 and 369 and fail the comparison.
    const auto a = window ({ "peek" });
    EXPECT_EQ (a.error, "");
    // Slots sit at y 320.6, 344.6... and are truncated toward zero.
    EXPECT_EQ (a.text, "track:Lead Vox\nslot:320:Tarvel\nslot:344:ChanEQ\nslot:368:Vintage Console EQ\nempty:yes");
    EXPECT_EQ (logic->actions().size(), 0) << logic->actions().joinIntoString ("; ");

    // The frame is remembered from the peek just made, so this has to come after it. The strip's
    // top is at 300, which puts the first slot 20.6 below it.
    const auto strip = LogicToolkit::lastStripFrame();
    EXPECT_EQ (strip, juce::Rectangle<float> (40.0f, 300.0f, 110.0f, 520.0f));
}

TEST_F (LogicWindowTest, StripEdgesListAsTheyShould)
{
    // No filled slot: the track line and "empty:yes" only; the automation group is no slot.
    logic->selectTrack ("Bus 2", {});
    EXPECT_EQ (window ({ "peek" }).text, "track:Bus 2\nempty:yes");

    // A full strip has no empty slot.
    juce::StringArray full;
    // Filling up to maxSlots is what makes the last line read "empty:no"; one plug-in fewer would
    // leave an empty slot.
    for (int i = 0; i < SimulatedLogic::maxSlots; ++i)
        full.add ("Gain");
    logic->selectTrack ("", full);
    // A command that logicWindow does not know is answered with the listing, not with an error.
    // The track's name is empty here, so the first line is "track:" with nothing after it, and it
    // must still be there.
    const auto text = window ({ "anything" }).text;
    EXPECT_TRUE (text.startsWith ("track:\nslot:320:Gain\n")) << text;
    EXPECT_TRUE (text.endsWith ("\nempty:no")) << text;
    EXPECT_EQ (LogicToolkit::countSlots (text), SimulatedLogic::maxSlots);
}

// Every row runs under a quiet and a not so quiet command, and both must give the same error. The
// difference lies in the actions: without a Tracks window there is nothing to raise, while with a
// strip missing from the Mixer the window has already been raised when the search fails.
TEST_F (LogicWindowTest, AWindowWithoutTheStripFailsWithItsMessage)
{
    using logic_window_fixture::fault;
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic&)> arrange;
        juce::String error;
        const char* raised; // what a command that is not quiet raised
    };
    const Case cases[] = {
        { "no project open", fault ([] (SimulatedLogic::Faults& f) { f.noTracksWindow = true; }),
          "Tarvel couldn't find Logic's main window (the one whose title ends \" - Tracks\").", "" },
        { "a Mixer without a strip", fault ([] (SimulatedLogic::Faults& f) { f.mixerWithoutStrip = true; }),
          "Tarvel couldn't find the selected track's channel strip in Logic's Inspector.", "raise Untitled - Tracks" },
    };
    for (const auto& c : cases)
        for (const auto& command : { juce::StringArray { "peek" }, juce::StringArray { "insert", "EQ", "Channel EQ" } })
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + command[0]);
            // A new simulation for each command, so that neither the fault nor anything "peek"
            // left behind reaches the "insert" that follows it.
            freshLogic();
            c.arrange (*logic);
            logic->clearActions();
            const auto a = window (command);
            EXPECT_EQ (a.text, "");
            EXPECT_EQ (a.error, c.error);
            // A quiet look raises nothing; nothing is pressed either way.
            EXPECT_EQ (logic->actions().joinIntoString ("; "), command[0] == "peek" ? "" : c.raised);
        }
}

TEST_F (LogicWindowTest, StripsWithoutSlotLinesListAsTheyShould)
{
    // Neither a plug-in nor an empty slot: the track line and "empty:no", and nowhere to insert.
    auto f = logic->faults();
    f.stripWithoutSlots = true;
    logic->setFaults (f);
    EXPECT_EQ (window ({ "peek" }).text, "track:Audio 1\nempty:no");
    const auto a = window ({ "insert", "EQ", "Channel EQ" });
    EXPECT_EQ (a.error, "The track has no empty insert slot.");
    EXPECT_EQ (logic->count ("press"), 0);

    // A slot whose description is empty gives no line, and is not a slot to remove.
    logic->setFaults ({});
    // Comes before selectTrack so that the slot is made with the empty name.
    logic->showAs ("Gain", "");
    logic->selectTrack ("Audio 1", { "Tarvel", "Gain", "Compressor" });
    // The number is the slot's place on the screen, not its rank. The nameless slot at 344 is left
    // out, and Compressor keeps 368 instead of moving up.
    EXPECT_EQ (window ({ "peek" }).text, "track:Audio 1\nslot:320:Tarvel\nslot:368:Compressor\nempty:yes");
    logic->clearActions();
    // The user may know that Gain is there, but an empty shown name matches no full name, so the
    // removal is refused before any button is pressed.
    const auto removal = window ({ "remove", "Gain" });
    EXPECT_EQ (removal.error, "not on the strip");
    EXPECT_EQ (logic->count ("press"), 0);
}

// "list" is not quiet, in contrast to "peek", which fails with the Inspector hidden. One press has
// to be enough, because a second would hide the Inspector again. The raise is checked as "at least
// one", since its exact number is not part of the rule.
TEST_F (LogicWindowTest, AnotherCommandShowsTheHiddenInspectorFirst)
{
    logic->setInspectorShown (false);
    const auto a = window ({ "list" });
    EXPECT_EQ (a.error, "");
    EXPECT_EQ (a.text, "track:Audio 1\nslot:320:Tarvel\nempty:yes");
    EXPECT_EQ (logic->count ("press Inspector"), 1);
    EXPECT_TRUE (logic->isInspectorShown());
    EXPECT_GE (logic->count ("raise Untitled - Tracks"), 1);
}

//==============================================================================
TEST_F (LogicWindowTest, SelfBypassReadsAndSwitchesTarvelsOwnSlot)
{
    // The answer is the state after the command: "1" for bypassed, "0" for not. "off" presses the
    // button only if the slot is bypassed, so the last row, where it is already on, expects no
    // press.
    struct Case
    {
        bool bypassed;
        juce::StringArray command;
        juce::String answer;
        int presses;
        bool bypassedAfter;
    };
    const Case cases[] = {
        { true, { "selfbypass" }, "1", 0, true },
        { true, { "selfbypass", "off" }, "0", 1, false },
        { false, { "selfbypass" }, "0", 0, false },
        { false, { "selfbypass", "off" }, "0", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.joinIntoString (" ") + (c.bypassed ? " (bypassed)" : ""));
        // Sets up the strip anew for each row, which also starts the press counts again. The one
        // press of the second row would otherwise show up in the third, which expects none.
        logic->selectTrack ("Audio 1", { "Channel EQ", "Tarvel" });
        // Index 1 is Tarvel's slot. The Channel EQ stands above it so that a command that simply
        // took the first slot would be caught by the check on slot 0.
        logic->setBypassed (1, c.bypassed);
        const auto a = window (c.command);
        EXPECT_EQ (a.error, "");
        EXPECT_EQ (a.text, c.answer);
        EXPECT_EQ (logic->slots()[1].bypassPresses, c.presses);
        EXPECT_EQ (logic->slots()[1].bypassed, c.bypassedAfter);
        EXPECT_EQ (logic->slots()[0].bypassPresses, 0);
    }

    // With no Tarvel on the strip there is no state to report, and the answer is an error, not
    // "0".
    logic->selectTrack ("Audio 1", { "Channel EQ" });
    const auto a = window ({ "selfbypass" });
    EXPECT_EQ (a.text, "");
    EXPECT_EQ (a.error, "Tarvel is not on the selected strip.");
}

TEST_F (LogicWindowTest, BypassPressesOnlyTheChainsSlotsThatDiffer)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ", "Compressor", "ChromaVerb" });
    // Index 2 is the Compressor. "bypass on" must then press the slots at 1 and 3 and leave this
    // one, so its count stays 0 while the Channel EQ's becomes 1.
    logic->setBypassed (2, true);

    // No names: every slot but Tarvel's; the one already bypassed is left alone.
    auto a = window ({ "bypass", "on" });
    EXPECT_EQ (a.error, "");
    // A successful bypass answers with the listing of the whole strip, so Tarvel's own slot is
    // among the four although it was not touched.
    EXPECT_EQ (LogicToolkit::countSlots (a.text), 4);
    auto s = logic->slots();
    EXPECT_FALSE (s[0].bypassed);
    EXPECT_EQ (s[0].bypassPresses, 0);
    EXPECT_TRUE (s[1].bypassed && s[2].bypassed && s[3].bypassed);
    EXPECT_EQ (s[1].bypassPresses, 1);
    EXPECT_EQ (s[2].bypassPresses, 0);

    // Names as the chain knows them, matched against the shortened slot names.
    a = window ({ "bypass", "off", "Channel EQ", "ChromaVerb" });
    EXPECT_EQ (a.error, "");
    s = logic->slots();
    EXPECT_FALSE (s[1].bypassed);
    EXPECT_TRUE (s[2].bypassed);
    EXPECT_FALSE (s[3].bypassed);

    // A chain with no plug-in on this track is an error, so the caller can tell it from a strip
    // where everything was already as asked.
    a = window ({ "bypass", "on", "Noise Gate" });
    EXPECT_EQ (a.text, "");
    EXPECT_EQ (a.error, "Tarvel found none of the chain's plugins on the selected track.");
}

//==============================================================================
TEST_F (LogicWindowTest, RemoveTakesTheLowestMatchingSlot)
{
    // Two slots match "Channel EQ", at 344 and 392. The one at 392 has to go: the Compressor keeps
    // its place at 368 and the upper Channel EQ stays at 344. Taking the upper one would move the
    // Compressor to 344 and change the text.
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ", "Compressor", "Channel EQ" });
    const auto before = logic->slots();

    const auto a = window ({ "remove", "Channel EQ" });
    EXPECT_EQ (a.error, "");
    EXPECT_EQ (a.text, "track:Audio 1\nslot:320:Tarvel\nslot:344:ChanEQ\nslot:368:Compressor\nempty:yes");
    EXPECT_EQ (logic->count ("press list ChanEQ"), 1);
    // Removal is made by choosing "No Plug-in" in the slot's own menu. It must be chosen once,
    // from a menu opened by one press.
    EXPECT_EQ (logic->count ("chose No Plug-in"), 1);
    EXPECT_FALSE (logic->isMenuOpen());
    EXPECT_LE (logic->shortestTimeout(), 0.05f); // the press went out with the short time-out

    const auto steps = stepsText();
    // The passage starts at the two spaces before the name, because what the heading line holds in
    // front of them is not compared. The text after each "at " is left out for the same reason.
    EXPECT_TRUE (steps.contains ("  Channel EQ\nremove Channel EQ: slot found, menu button found\nmenu open at ")) << steps;
    EXPECT_TRUE (steps.contains ("found No Plug-in\nthe strip changed at ")) << steps;
}

// Both refusals are decided from the strip's listing and the name, before a menu is opened. That
// is why no Escape may go out either: with no menu open, the key would land in whatever Logic has
// in front.
TEST_F (LogicWindowTest, RemoveRefusalsTouchNoMenu)
{
    logic->selectTrack ("Audio 1", { "Tarvel", "Channel EQ" });
    struct Case
    {
        juce::String name, error;
    };
    // The lower-case "tarvel" shows that the guard on its own slot ignores case. It is checked
    // with Tarvel on the strip, so the refusal does not come from the name being missing.
    for (const auto& c : { Case { "Noise Gate", "not on the strip" }, Case { "tarvel", "Tarvel never takes itself off the strip." } })
    {
        logic->clearActions();
        const auto a = window ({ "remove", c.name });
        EXPECT_EQ (a.text, "");
        EXPECT_EQ (a.error, c.error);
        EXPECT_EQ (logic->count ("press"), 0);
        EXPECT_EQ (logic->count ("escape"), 0);
    }
    // Without its name "remove" is a listing.
    EXPECT_EQ (window ({ "remove" }).text, "track:Audio 1\nslot:320:Tarvel\nslot:344:ChanEQ\nempty:yes");
}

// Once the slot has been pressed, each failure has to end with the menu closed and both plug-ins
// still there. Two Escapes go out in all three rows, even where no menu was seen to open, since it
// might still come up late.
TEST_F (LogicWindowTest, RemoveFailuresBackOutOfTheMenu)
{
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic::Faults&)> fault;
        juce::String error;
        const char* traced;
    };
    const Case cases[] = {
        { "menu never opens", [] (SimulatedLogic::Faults& f) { f.menuNeverOpens = true; },
          "Logic's menu for the slot didn't open.", "menu not open at " },
        { "no No Plug-in", [] (SimulatedLogic::Faults& f) { f.noNoPlugin = true; },
          "Logic's menu for the slot has no \"No Plug-in\" (it read: Utility, EQ, Dynamics, Delay, Reverb, Audio Units).",
          "menu open at " },
        { "strip never changes", [] (SimulatedLogic::Faults& f) { f.stripNeverChanges = true; },
          "Logic didn't take Compressor off the strip.", "no change: clicking it\nthe strip did not change at " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rows share one simulated Logic, so the strip is set up again, the faults are
        // replaced as a whole and the action log is cleared. Without that, the escapes would add
        // up to 4 and 6.
        logic->selectTrack ("Audio 1", { "Tarvel", "Compressor" });
        SimulatedLogic::Faults f;
        c.fault (f);
        logic->setFaults (f);
        logic->clearActions();
        // The trace of the row before must be gone, or a passage it left could satisfy this row's
        // check.
        LogicToolkit::stepsFile().deleteFile();

        const auto a = window ({ "remove", "Compressor" });
        EXPECT_EQ (a.text, "");
        EXPECT_EQ (a.error, c.error);
        EXPECT_EQ (logic->count ("escape"), 2);
        EXPECT_FALSE (logic->isMenuOpen());
        EXPECT_EQ (logic->slots().size(), 2u);
        EXPECT_TRUE (stepsText().contains (c.traced)) << stepsText();
    }
    // The missing "No Plug-in" left a report of the menu that was found.
    const auto report = LogicToolkit::menuReportFile().loadFileAsString();
    // Written by the second row and still there after the third, whose menu did have the entry.
    // The report gives the menu six children, the same six titles that the error message lists.
    EXPECT_TRUE (report.contains ("removing: Compressor (no \"No Plug-in\" found)")) << report;
    EXPECT_TRUE (report.contains ("== the menu Tarvel found ==\nAXMenu sub=(null) title= desc= value=(null) kids=6\n")) << report;
    EXPECT_TRUE (report.contains ("== the slot that was pressed ==\nAXButton sub=(null) title= desc=list")) << report;
    EXPECT_TRUE (report.contains ("== Logic's top-level elements ==\nAXWindow sub=(null) title=Untitled - Tracks kids=2\n")) << report;
}

TEST_F (LogicWindowTest, RemoveFindsTheSlotsMenuButtonWithoutItsName)
{
    // The pressed button is either the one described as "list" or, failing that, the first that is
    // not "open". Taking "open" by mistake would bring up the plug-in's window and no menu.
    struct Case
    {
        SimulatedLogic::SlotButton button;
        juce::String error, traced;
        int slotsAfter, presses;
    };
    const Case cases[] = {
        // No "list": the first button that is not "open" is the menu's.
        { SimulatedLogic::SlotButton::unnamed, "", "remove Compressor: slot found, menu button found\nmenu open at ", 1, 1 },
        { SimulatedLogic::SlotButton::none, "Tarvel couldn't find the slot's menu button.",
          "remove Compressor: slot found, menu button not found\n", 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        freshLogic();
        logic->selectTrack ("Audio 1", { "Tarvel", "Compressor" });
        auto f = logic->faults();
        f.slotButton = c.button;
        logic->setFaults (f);
        LogicToolkit::stepsFile().deleteFile();

        const auto a = window ({ "remove", "Compressor" });
        EXPECT_EQ (a.error, c.error);
        // An answer has either text or an error, never both and never neither.
        EXPECT_EQ (a.text.isEmpty(), c.error.isNotEmpty());
        EXPECT_EQ ((int) logic->slots().size(), c.slotsAfter);
        EXPECT_EQ (logic->count ("press list Compressor"), c.presses);
        // No Escape in either row, for different reasons: in the first the choice closed the menu,
        // and in the second no button was found, so nothing was opened that would need closing.
        EXPECT_EQ (logic->count ("escape"), 0);
        EXPECT_TRUE (stepsText().contains ("  Compressor\n" + c.traced)) << stepsText();
    }
}

//==============================================================================
TEST_F (LogicWindowTest, InsertWalksTheMenuAndTakesStereo)
{
    logic->selectTrack ("Audio 1", { "Tarvel" });
    // The arguments after "insert" are the path through the menu, and the last one is the
    // plug-in's full name. The answer lists the strip afterwards, where the new slot shows the
    // shortened "ChanEQ".
    const auto a = window ({ "insert", "EQ", "Channel EQ" });
    EXPECT_EQ (a.error, "");
    EXPECT_EQ (a.text, "track:Audio 1\nslot:320:Tarvel\nslot:344:ChanEQ\nempty:yes");
    EXPECT_EQ (logic->count ("press audio plug-in"), 1);
    EXPECT_EQ (logic->count ("pick EQ"), 1);
    EXPECT_EQ (logic->count ("press Stereo"), 1);
    EXPECT_FALSE (logic->isMenuOpen());

    const auto steps = lines (stepsText());
    // Stops here with the whole trace printed if lines are missing. Going on would compare empty
    // strings and bury the cause under six failures.
    ASSERT_GE (steps.size(), 6) << stepsText();
    // The order is the point: heading, submenu, entry, format, press, and only then the change on
    // the strip. Where a line ends in a varying part, just its beginning or its end is compared.
    EXPECT_TRUE (steps[0].endsWith ("  Channel EQ"));
    EXPECT_EQ (steps[1], "found EQ");
    EXPECT_TRUE (steps[2].startsWith ("found Channel EQ in it at ")) << steps[2];
    EXPECT_EQ (steps[3], "found Stereo");
    EXPECT_TRUE (steps[4].startsWith ("pressed it (0) at ")) << steps[4];
    EXPECT_TRUE (steps[5].startsWith ("the strip changed at ")) << steps[5];
}

TEST_F (LogicWindowTest, InsertFindsAFamilyByTheNamesFirstWord)
{
    logic->showAs ("Vintage Console EQ", "Console EQ");
    // "Vintage Console EQ" is not directly in the EQ menu but one level down, in "Vintage EQ",
    // which the caller does not have to name. The name's first word, "Vintage", leads there, and
    // the trace shows the extra step.
    const auto a = window ({ "insert", "EQ", "Vintage Console EQ" });
    EXPECT_EQ (a.error, "");
    EXPECT_TRUE (a.text.contains ("slot:344:Console EQ")) << a.text;
    EXPECT_TRUE (stepsText().contains ("found EQ\nfound Vintage EQ inside it\nfound Vintage Console EQ in it at ")) << stepsText();
}

TEST_F (LogicWindowTest, InsertOfAnEntryWithoutFormatsTakesTheEntryItself)
{
    // Utilities have no "Stereo" submenu: picked twice, then the entry itself.
    const auto start = juce::Time::getMillisecondCounter();
    const auto a = window ({ "insert", "Utility", "Gain" });
    EXPECT_EQ (a.error, "");
    // Two slots: the Tarvel that a new simulated strip starts with, and the Gain just added.
    EXPECT_EQ (LogicToolkit::countSlots (a.text), 2);
    EXPECT_EQ (logic->count ("pick Gain"), 2);
    // These are real milliseconds. The waits for a submenu that does not come take this long even
    // with the simulation at scale 0.05. The counter is unsigned, so the difference stays right if
    // it wraps in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 850u);
    EXPECT_TRUE (stepsText().contains ("no Stereo, taking the entry itself\n")) << stepsText();
}

TEST_F (LogicWindowTest, InsertOfAnAudioUnitFromItsMakersSubmenu)
{
    // Two units from one maker, and the second is asked for, so taking the submenu's first entry
    // would fail.
    logic->addAudioUnit ("Acme", "Squasher");
    logic->addAudioUnit ("Acme", "Shiner");
    const auto a = window ({ "insert", "Audio Units", "Acme", "Shiner" });
    EXPECT_EQ (a.error, "");
    EXPECT_TRUE (a.text.contains (":Shiner\nempty:yes")) << a.text;
    EXPECT_TRUE (stepsText().contains ("found Audio Units\nfound Acme\nfound Shiner in it at ")) << stepsText();
}

TEST_F (LogicWindowTest, InsertOfAMissingMakerReportsTheMenuItRead)
{
    logic->addAudioUnit ("Acme", "Squasher");
    // Squasher does exist, but under Acme. A wrong maker must not be made good by finding the name
    // elsewhere: the error names the plug-in and the first-level menu, and only the trace tells
    // which step of the path failed.
    const auto a = window ({ "insert", "Audio Units", "Nobody", "Squasher" });
    EXPECT_EQ (a.text, "");
    EXPECT_EQ (a.error, "Logic's plugin menu has no entry called exactly \"Squasher\" that Tarvel could find"
                        " (it read: No Plug-in, Utility, EQ, Dynamics, Delay, Reverb, Audio Units).");
    EXPECT_TRUE (stepsText().contains ("found Audio Units\nno entry called Nobody\n")) << stepsText();
    EXPECT_EQ (logic->count ("escape"), 2);
    EXPECT_FALSE (logic->isMenuOpen());
    // The "asked for" report was written over the first-level one.
    const auto report = LogicToolkit::menuReportFile().loadFileAsString();
    EXPECT_TRUE (report.contains ("\nasked for: Audio Units > Nobody > Squasher\n")) << report;
    EXPECT_TRUE (report.contains ("== the slot that was pressed ==\nAXButton sub=(null) title= desc=audio plug-in")) << report;
}

TEST_F (LogicWindowTest, InsertTypesIntoTheSearchFieldWhenTheMenuLacksTheName)
{
    auto f = logic->faults();
    // Without a search field a name missing from its submenu is an error, as the "no such plug-in"
    // row of InsertFailuresEndWithTheirMessages shows.
    f.searchField = true;
    logic->setFaults (f);
    // The name is not in "Reverb": the menu's search field finds it.
    const auto a = window ({ "insert", "Reverb", "Compressor" });
    EXPECT_EQ (a.error, "");
    EXPECT_TRUE (a.text.contains (":Compressor\nempty:yes")) << a.text;
    // An entry reached by searching still goes through its formats, and Stereo is pressed once as
    // on the usual way.
    EXPECT_EQ (logic->count ("press Stereo"), 1);
    EXPECT_TRUE (stepsText().contains ("found Reverb\nno Compressor in it (it read: ")) << stepsText();
}

// The press is accepted but has no effect, so the strip is watched and a mouse click on the same
// entry follows as the second try. Exactly one click is allowed, as another could add the plug-in
// twice.
TEST_F (LogicWindowTest, InsertClicksWhenPressingChangedNothing)
{
    auto f = logic->faults();
    f.pressIgnored = true;
    logic->setFaults (f);
    const auto a = window ({ "insert", "Dynamics", "Limiter" });
    EXPECT_EQ (a.error, "");
    EXPECT_TRUE (a.text.contains (":Limiter\nempty:yes")) << a.text;
    EXPECT_EQ (logic->count ("click "), 1);
    // "the strip did not change" is the trace's last word when the click fails too, so it must be
    // absent here, while the line announcing the click must be there.
    EXPECT_TRUE (stepsText().contains ("the strip did not change") == false);
    EXPECT_TRUE (stepsText().contains ("no change: clicking it at ")) << stepsText();
}

TEST_F (LogicWindowTest, InsertFindsAMenuThatOnlyTheFocusLeadsTo)
{
    for (auto where : { 0, 1 })
    {
        // Fresh faults in each round, so the second does not still have the first one's way to the
        // menu.
        SimulatedLogic::Faults f;
        (where == 0 ? f.menuUnderApplication : f.menuUnderFocusOnly) = true;
        f.submenuOnSecondPick = true;
        logic->setFaults (f);
        const auto a = window ({ "insert", "Delay", "Stereo Delay" });
        EXPECT_EQ (a.error, "") << where;
        EXPECT_TRUE (a.text.contains (":StDelay\nempty:yes")) << a.text;
        // The simulation is kept for both rounds and its log adds up: 2 picks after the first
        // round, 4 after the second.
        EXPECT_EQ (logic->count ("pick Delay"), 2 * (where + 1)); // the second pick opened it
    }
}

TEST_F (LogicWindowTest, InsertFailuresEndWithTheirMessages)
{
    struct Case
    {
        const char* what;
        std::function<void (SimulatedLogic&)> arrange;
        juce::String error;
        int escapes;
        // A trace is expected only from the point where the menu has been read. The rows where no
        // slot was free or no menu opened must leave no file at all.
        const char* traced; // nullptr: no trace written
    };
    juce::StringArray full;
    for (int i = 0; i < SimulatedLogic::maxSlots; ++i)
        full.add ("Gain");
    using logic_window_fixture::fault;
    // Escapes go out once the slot has been pressed. With no empty slot nothing was pressed, so
    // that row expects 0. The two "menu never opens" rows differ only in where the keyboard was,
    // which the message reports by its role.
    const Case cases[] = {
        { "no empty slot", [full] (SimulatedLogic& l) { l.selectTrack ("Audio 1", full); }, "The track has no empty insert slot.", 0,
          nullptr },
        { "menu never opens", fault ([] (SimulatedLogic::Faults& f) { f.menuNeverOpens = true; }),
          "Tarvel could not read Logic's plugin menu for \"Compressor\" (the keyboard was in nothing it could name).", 2, nullptr },
        { "menu never opens, a text field has the keyboard",
          fault ([] (SimulatedLogic::Faults& f)
          {
              f.menuNeverOpens = true;
              f.keyboardIn = "AXTextField";
          }),
          "Tarvel could not read Logic's plugin menu for \"Compressor\" (the keyboard was in a AXTextField).", 2, nullptr },
        { "no such plug-in", fault ([] (SimulatedLogic::Faults&) {}),
          "Logic's plugin menu has no entry called exactly \"Compressor\" that Tarvel could find"
          " (it read: No Plug-in, Utility, EQ, Dynamics, Delay, Reverb, Audio Units).",
          2, "found EQ\nno Compressor in it (it read: Channel EQ, Single Band EQ, Vintage EQ)\n" },
        { "strip never changes", fault ([] (SimulatedLogic::Faults& f) { f.stripNeverChanges = true; }),
          "Tarvel chose \"Compressor\" in Logic's menu, but Logic did not add it.", 2, "the strip did not change at " },
        { "Logic quits", fault ([] (SimulatedLogic::Faults& f) { f.quitOnChoice = true; }),
          // Escapes still go out, but no Logic is there to see them.
          "Logic did not answer after \"Compressor\" was chosen.", 0, "Logic did not answer at " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshLogic();
        c.arrange (*logic);
        // Needed for the rows with nullptr, which check that the file does not exist, as well as
        // for those that look for a passage in it.
        LogicToolkit::stepsFile().deleteFile();
        // Compressor is in Dynamics. Asking for it under EQ is all it takes to make the "no such
        // plug-in" row fail, so that row sets no fault.
        const auto path = juce::String (c.what) == "no such plug-in" ? "EQ" : "Dynamics";

        const auto a = window ({ "insert", path, "Compressor" });
        EXPECT_EQ (a.text, "");
        EXPECT_EQ (a.error, c.error);
        EXPECT_EQ (logic->count ("escape"), c.escapes);
        EXPECT_FALSE (logic->isMenuOpen());
        if (c.traced != nullptr)
            EXPECT_TRUE (stepsText().contains (c.traced)) << stepsText();
        else
            EXPECT_FALSE (LogicToolkit::stepsFile().exists());
    }
}

// The menu from the first press does not come within the first wait, and the slot is pressed
// again. Exactly two presses are expected: one would mean that the delay was not met, three that
// the second menu was missed.
TEST_F (LogicWindowTest, AMenuThatOpensLateIsFoundOnTheSecondPress)
{
    auto f = logic->faults();
    f.menuLateMs = 1500;
    logic->setFaults (f);
    const auto a = window ({ "insert", "EQ", "Channel EQ" });
    EXPECT_EQ (a.error, "");
    EXPECT_EQ (logic->count ("press audio plug-in"), 2);
    EXPECT_EQ (logic->count ("raise Untitled - Tracks") >= 1, true);
}

TEST_F (LogicWindowTest, NewPluginWindowsAreClosedOnlyWhenAsked)
{
    auto f = logic->faults();
    f.openPluginWindows = true;
    logic->setFaults (f);

    auto a = window ({ "insert", "EQ", "Channel EQ" });
    EXPECT_EQ (a.error, "");
    // The window may open after logicWindow has returned, so the count is read a little later.
    // Read at once, it could be 0 without proving anything.
    juce::Thread::sleep (100);
    EXPECT_EQ (logic->pluginWindowCount(), 1);
    EXPECT_FALSE (stepsText().contains ("new window"));

    // Applies to the calls from here on and outlives the simulation, which is why SetUp and
    // TearDown both switch it off.
    logicCloseNewWindows (true);
    a = window ({ "insert", "Dynamics", "Compressor" });
    EXPECT_EQ (a.error, "");
    EXPECT_EQ (logic->pluginWindowCount(), 1); // the earlier window stays
    EXPECT_EQ (logic->count ("close Compressor"), 1);
    EXPECT_EQ (logic->count ("close Channel EQ"), 0);
    EXPECT_TRUE (stepsText().contains ("closed 1 new window(s) at ")) << stepsText();
}

TEST_F (LogicWindowTest, ClosingWindowsSparesTheTracksWindowsAndTheOnesBefore)
{
    // The second Tracks window comes after the main one here. Placed first, it would be the only
    // one examined, and the insertion below would fail for want of an Inspector.
    logic->setSecondTracksWindow (true, false);
    auto f = logic->faults();
    f.openPluginWindows = true;
    logic->setFaults (f);
    ASSERT_EQ (window ({ "insert", "Utility", "Gain" }).error, "");
    juce::Thread::sleep (100);
    ASSERT_EQ (logic->pluginWindowCount(), 1);

    // The toolkit is called directly here, not through window(), so the test has to supply the
    // worker thread that keeps these calls off the message thread.
    std::thread worker ([&]
    {
        const auto app = Accessibility::current()->application (SimulatedLogic::logicProcessId);

        // Budget 0 is a single look: a window that opens 150 ms later is not waited for.
        logic->openPluginWindowIn (150, "Late");
        // The list of windows to spare is taken at the moment of the call, with Gain's on it and
        // Late's not yet open. Nothing is new, so nothing is closed.
        EXPECT_EQ (LogicToolkit::closeWindowsNotIn (app, LogicToolkit::windowsOf (app), 0), 0);
        // 400 ms is well past the 150 after which "Late" opens, so there are now two windows, and
        // it is certain that the call above did not close the second.
        juce::Thread::sleep (400);
        EXPECT_EQ (logic->pluginWindowCount(), 2);
        EXPECT_EQ (logic->count ("close "), 0);

        // With a budget it is.
        logic->openPluginWindowIn (150, "Later");
        // The list is taken again, so Gain and Late are both spared this time. "Later" opens after
        // 150 ms, inside the budget of 500, and is the only one closed.
        EXPECT_EQ (LogicToolkit::closeWindowsNotIn (app, LogicToolkit::windowsOf (app), 500), 1);
        EXPECT_EQ (logic->count ("close Later"), 1);

        // Every plug-in window not named before goes, never the two " - Tracks" ones.
        EXPECT_EQ (LogicToolkit::closeWindowsNotIn (app, {}, 0), 2);
    });
    worker.join();
    EXPECT_EQ (logic->pluginWindowCount(), 0);
    EXPECT_EQ (logic->count ("close Gain"), 1);
    EXPECT_TRUE (logic->actions().contains ("close Late")) << logic->actions().joinIntoString ("; ");
}

TEST_F (LogicWindowTest, ASubmenuThatNeverOpensIsPickedTwice)
{
    // Stays 0 if the worker gives up early, which then also fails the lower bound after the join.
    juce::uint32 took = 0;
    std::thread worker ([&]
    {
        const auto app = Accessibility::current()->application (SimulatedLogic::logicProcessId);
        juce::String error;
        LogicToolkit::KeepList keep;
        // "No Plug-in" in a slot's menu has no submenu.
        const auto strip = LogicToolkit::findStrip (app, keep, error);
        LogicToolkit::Element empty;
        LogicToolkit::listStrip (strip, &empty, keep);
        // The strip holds only Tarvel, so listStrip has an empty slot to hand back. On a full
        // strip this would be a null element.
        empty->performAction ("AXPress");
        const auto menu = LogicToolkit::waitForMenu (app, empty, SimulatedLogic::logicProcessId, 1200);
        // A failed ASSERT leaves only the lambda, not the test, so the join and the checks after
        // it still run.
        ASSERT_NE (menu, nullptr);
        const auto start = juce::Time::getMillisecondCounter();
        // The title is given in lower case and still finds "No Plug-in", as the two logged picks
        // confirm.
        EXPECT_EQ (LogicToolkit::submenuOf (LogicToolkit::itemTitled (menu, "no plug-in")), nullptr);
        took = juce::Time::getMillisecondCounter() - start;
        LogicToolkit::pressEscape();
    });
    worker.join();
    EXPECT_EQ (logic->count ("pick No Plug-in"), 2);
    // The lower bound shows that both picks were given time to open something, the upper one that
    // the search ends after the second and does not go on trying.
    EXPECT_GE (took, 850u);
    EXPECT_LT (took, 2000u);
}

TEST_F (LogicWindowTest, TheChosenPluginCarriesTheUsersDefault)
{
    // The chain's values written as the default for the moment of the insertion.
    const auto values = presets_fixture::entries ({ { 0, 12000.0 }, { 9, -6.5 } });
    const auto written = LogicPresets::setDefault ("Channel EQ", values, {});
    ASSERT_TRUE ((bool) written["ok"]) << juce::JSON::toString (written);
    const auto a = window ({ "insert", "EQ", "Channel EQ" });
    // Put before the ASSERT on purpose: that check leaves the test when it fails, and the user
    // default would then stay in place.
    LogicPresets::restoreDefault ("Channel EQ");
    ASSERT_EQ (a.error, "");

    const auto inserted = logic->slots().back();
    EXPECT_EQ (inserted.name, "Channel EQ");
    EXPECT_EQ (inserted.settingsFrom, LogicPresets::userFolder ("Channel EQ").getChildFile ("#default.pst"));
    // Has to be an ASSERT, since index 9 is read right after it and would lie outside a shorter
    // list.
    ASSERT_GT (inserted.values.size(), 9u);
    EXPECT_FLOAT_EQ (inserted.values[0], 12000.0f);
    EXPECT_FLOAT_EQ (inserted.values[9], -6.5f);

    // Without a user default the factory's applies.
    const auto b = window ({ "insert", "Dynamics", "Compressor" });
    ASSERT_EQ (b.error, "");
    EXPECT_EQ (logic->slots().back().settingsFrom, defaultFileOf ("Compressor"));
}

TEST_F (LogicWindowTest, NothingTouchesLogicFromTheMessageThread)
{
    // The test has to run on the message thread itself. Otherwise a count of 0 below would say
    // nothing about the calls being kept away from it.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    // One insertion and one removal take in the listing, the menus, the presses and the wait for
    // the strip to change, so a stray call in any of these would be counted.
    window ({ "insert", "EQ", "Channel EQ" });
    window ({ "remove", "Channel EQ" });
    EXPECT_EQ (logic->callsOnMessageThread(), 0);

   #if JUCE_LOG_ASSERTIONS
    logic->setTrusted (false); // so the call ends at once
    juce::String error;
    // Called directly, without the worker, so it runs on the message thread and has to trip the
    // assertion. The macro wants exactly one non-fatal failure with this text, so a call that
    // asserted twice would fail as well.
    EXPECT_NONFATAL_FAILURE (logicWindow ({ "peek" }, error), "JUCE Assertion failure");
   #endif
}
