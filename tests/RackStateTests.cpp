// The rack's state report, its one-level undo, comparing a slot with its
// plug-in's opening state, the guides text and the program helpers.

#include "TestSupport.h"

using namespace testing_support;

namespace
{
// The fixture leaves its processor unprepared, so the rack reports its default 44100 Hz until a
// test calls prepareProcessor. Tests reach slots by the key a load returns, since positions shift
// as slots come and go.
struct RackStateTest : ::testing::Test
{
    TarvelProcessor processor;
    // Bound to a rack owned by the processor, so it has to be declared after it: members are
    // initialised in the order they are declared.
    Rack& rack = processor.getRack();

    Rack::Slot slot (int key) { return slotOf (rack, key); }

    // Asks the running plug-in for its state as it is now. A slot with no running plug-in gives an
    // empty block, so two such slots compare equal on state.
    juce::MemoryBlock pluginState (int key)
    {
        juce::MemoryBlock state;
        if (auto* plugin = rack.processorFor (key))
            plugin->getStateInformation (state);
        return state;
    }

    // A slot counts as answered once it stops loading, whether it ended up ready or missing, so a
    // failed load cannot hang a wait. An empty rack is answered at once.
    bool allAnswered()
    {
        for (const auto key : rack.getKeys())
            if (slot (key).loading)
                return false;
        return true;
    }

    /** The chain as the page would tell it apart: name, bypass, trim, plug-in state. */
    struct Entry
    {
        juce::String name;
        bool bypassed;
        float trim;
        juce::MemoryBlock state;

        // Keys are deliberately left out: an undone removal returns under a new key and must still
        // compare equal. The states must match byte for byte, while trims may differ by float
        // rounding.
        bool operator== (const Entry& o) const
        {
            return name == o.name && bypassed == o.bypassed && juce::approximatelyEqual (trim, o.trim)
                   && state == o.state;
        }
    };

    // Entries follow the order of getKeys, so comparing two chains also catches slots that changed
    // places.
    std::vector<Entry> chain()
    {
        std::vector<Entry> entries;
        for (const auto key : rack.getKeys())
            entries.push_back (
                { slot (key).description.name, slot (key).bypassed, slot (key).trim, pluginState (key) });
        return entries;
    }
};

// Names come back in the order the object holds them, so the comparisons below pin the order of
// the report as well as its contents. A value that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}

// GoogleTest finds this printer through argument-dependent lookup, so it must stay in the same
// namespace as the fixture that holds Entry. It shows the size of a state, not its bytes: two
// chains that differ in state alone can print the same.
void PrintTo (const std::vector<RackStateTest::Entry>& entries, std::ostream* os)
{
    for (const auto& e : entries)
        *os << "[" << e.name << (e.bypassed ? " bypassed" : "") << " trim " << e.trim << " " << e.state.getSize()
            << " bytes] ";
}
} // namespace

//==============================================================================
TEST_F (RackStateTest, StateReportsTheRackAndEverySlotInOrder)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    // The failing unit sits between two working ones, so the checks below also show that a missing
    // slot keeps its place in the report.
    const int broken = loadAndWait (rack, simulated ("Broken Unit"));
    const int limiter = loadAndWait (rack, simulated ("Lookahead Limiter"));
    rack.setTrim (eq, 0.5f);
    rack.setBypassed (limiter, true);
    rack.setGuides ("applied: chain 7");
    runFor (600); // the tick picks up the limiter's latency

    const auto state = rack.getState();
    EXPECT_EQ (keysOf (state),
               (juce::StringArray { "slots", "latency", "bypassedAll", "canUndo", "sampleRate", "scan", "guides" }));
    EXPECT_EQ ((int) state["latency"], processor.getLatencySamples());
    EXPECT_FALSE ((bool) state["bypassedAll"]);
    EXPECT_FALSE ((bool) state["canUndo"]);
    EXPECT_DOUBLE_EQ ((double) state["sampleRate"], 44100.0); // not prepared yet
    EXPECT_EQ (keysOf (state["scan"]), (juce::StringArray { "scanning", "current", "progress", "count", "skipped" }));
    EXPECT_EQ (state["guides"].toString(), "applied: chain 7");

    const auto& slots = *state["slots"].getArray();
    ASSERT_EQ (slots.size(), 3);
    // Keep "latency" and "parameterCount" last: the check on the missing slot drops the final two
    // of these 18 names by position and expects the other 16.
    const juce::StringArray readyKeys { "id",        "name",    "manufacturer",  "format",     "category",
                                        "version",   "key",     "bypassed",      "send",       "returnLevel",
                                        "trim",      "status",  "error",         "editorOpen", "canCompare",
                                        "onOpening", "latency", "parameterCount" };
    EXPECT_EQ (keysOf (slots[0]), readyKeys);
    EXPECT_EQ ((int) slots[0]["key"], eq);
    EXPECT_EQ (slots[0]["name"].toString(), "Channel EQ");
    EXPECT_EQ (slots[0]["status"].toString(), "ready");
    // A var holds floating-point numbers as doubles, so the trim is narrowed back to float before
    // it is compared.
    EXPECT_FLOAT_EQ ((float) (double) slots[0]["trim"], 0.5f);
    EXPECT_EQ ((int) slots[0]["parameterCount"], 6);
    EXPECT_TRUE ((bool) slots[0]["canCompare"]);
    EXPECT_FALSE ((bool) slots[0]["send"]);

    // A missing slot has no node, so no latency and no parameter count.
    EXPECT_EQ (keysOf (slots[1]), juce::StringArray (readyKeys.begin(), readyKeys.size() - 2));
    EXPECT_EQ ((int) slots[1]["key"], broken);
    EXPECT_EQ (slots[1]["status"].toString(), "missing");
    EXPECT_EQ (slots[1]["error"].toString(), "The Audio Unit could not be initialised (error -10875).");
    EXPECT_FALSE ((bool) slots[1]["canCompare"]);

    EXPECT_TRUE ((bool) slots[2]["bypassed"]);
    EXPECT_GT ((int) slots[2]["latency"], 0); // the plug-in's own, reported even while bypassed
    EXPECT_EQ ((int) slots[2]["latency"], rack.processorFor (limiter)->getLatencySamples());
}

TEST_F (RackStateTest, LoadingSlotReportsItselfAndPreparingChangesTheRate)
{
    const int key = rack.load (simulated ("Slow Loader"), -1);
    // Read before waiting on the load, while the slot has no plug-in to count parameters on. The
    // same property is checked again at the end, once the load is over.
    const auto state = rack.getState();
    EXPECT_EQ (state["slots"][0]["status"].toString(), "loading");
    EXPECT_FALSE (state["slots"][0].hasProperty ("parameterCount"));
    runUntil ([&] { return ! slot (key).loading; });

    prepareProcessor (processor, 2, 2, 48000.0);
    EXPECT_DOUBLE_EQ ((double) rack.getState()["sampleRate"], 48000.0);
    EXPECT_EQ ((int) rack.getState()["slots"][0]["parameterCount"], 1);
}

//==============================================================================
TEST_F (RackStateTest, UndoPutsBackEverythingSinceTheSnapshot)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    const int comp = loadAndWait (rack, simulated ("Compressor"));
    const int delay = loadAndWait (rack, simulated ("Tape Delay"));
    rack.setParameter (eq, 0, 0.3f);
    rack.setTrim (comp, 0.5f);
    rack.setBypassed (comp, true);
    rack.setParameter (comp, 1, 0.8f);
    rack.setTrim (delay, 0.7f);

    // Taken next to the snapshot with no edit in between, so it describes exactly what undo has to
    // bring back.
    const auto before = chain();
    rack.snapshot();
    EXPECT_TRUE ((bool) rack.getState()["canUndo"]);

    loadAndWait (rack, simulated ("Big Room Verb"), 1); // added
    rack.remove (comp);                                 // removed
    rack.setTrim (delay, 0.2f);                         // trimmed
    rack.setBypassed (delay, true);                     // bypassed
    rack.setParameter (eq, 0, 0.9f);                    // plug-in state changed
    rack.setParameter (delay, 1, 0.1f);
    // Guards the test itself: if the edits had changed nothing, the comparison after undo would
    // pass without proving anything.
    ASSERT_NE (chain(), before);

    ChangeCounter changes (rack);
    EXPECT_TRUE (rack.undo());
    // Undo returns before the removed compressor has loaded again, and its state cannot be read
    // until it has.
    ASSERT_TRUE (runUntil ([&] { return allAnswered(); }));
    runFor (5);

    EXPECT_EQ (chain(), before);
    const auto keys = rack.getKeys();
    // Slots that survived the edits keep their keys and are changed in place. Chain equality
    // ignores keys, so they are checked here.
    EXPECT_EQ (keys[0], eq);
    EXPECT_GT (keys[1], delay); // the removed compressor is back under a new key
    EXPECT_EQ (keys[2], delay);
    EXPECT_FALSE ((bool) rack.getState()["canUndo"]);
    EXPECT_GE (changes.count, 1);

    // The first undo used up the snapshot. A second one must refuse and leave the restored chain
    // alone, not swing back to the edited one.
    EXPECT_FALSE (rack.undo());
    EXPECT_EQ (chain(), before);
}

TEST_F (RackStateTest, SnapshotOfAnEmptyRackUndoesToEmpty)
{
    // Applying a chain to an empty rack must be undoable too.
    rack.snapshot();
    // An empty snapshot still counts as one: canUndo tells whether a snapshot is held, not whether
    // it has slots in it.
    EXPECT_TRUE ((bool) rack.getState()["canUndo"]);
    loadAndWait (rack, simulated ("Channel EQ"));
    loadAndWait (rack, simulated ("Compressor"));
    EXPECT_TRUE (rack.undo());
    EXPECT_TRUE (rack.getKeys().isEmpty());
    EXPECT_FALSE (rack.undo());
}

TEST_F (RackStateTest, UndoWithoutSnapshotChangesNothing)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    // Editing a parameter creates no undo point by itself; that takes a call to snapshot.
    rack.setParameter (eq, 1, 0.1f);
    const auto before = chain();
    ChangeCounter changes (rack);
    EXPECT_FALSE (rack.undo());
    runFor (5);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (chain(), before);
}

TEST_F (RackStateTest, UndoOfASlotStillLoadingAppliesTheStateOnArrival)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    // 0.125 is exact in binary floating point and serves as a marker: finding it after the reload
    // shows the remembered state was applied.
    rack.setParameter (eq, 1, 0.125f);
    rack.snapshot();
    rack.remove (eq);
    EXPECT_TRUE (rack.undo());

    // Back at once, loading, with the remembered state waiting to be applied.
    const int again = rack.getKeys()[0];
    EXPECT_EQ (slot (again).getStatus(), "loading");
    ASSERT_TRUE (runUntil ([&] { return allAnswered(); }));
    EXPECT_FLOAT_EQ (rack.parameterFor (again, 1)->getValue(), 0.125f);
}

//==============================================================================
TEST_F (RackStateTest, CompareSwitchesToTheOpeningStateAndBackExactly)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    // A copy, because slot() returns the slot by value and the later checks need the opening state
    // as it was before any edit.
    const auto opening = slot (eq).opening;
    rack.setParameter (eq, 0, 0.9f);
    rack.setParameter (eq, 3, 0.75f);
    const auto producers = pluginState (eq);
    ASSERT_NE (producers, opening);

    EXPECT_TRUE (rack.compareOpening (eq, true));
    EXPECT_EQ (pluginState (eq), opening);
    EXPECT_TRUE (slot (eq).onOpening);
    EXPECT_TRUE ((bool) rack.getState()["slots"][0]["onOpening"]);

    // Asking for the side already playing is refused. It must not store the current state as the
    // held one either, or the opening state would replace the producer's settings and the switch
    // back below would fail.
    EXPECT_FALSE (rack.compareOpening (eq, true));
    EXPECT_EQ (pluginState (eq), opening);

    EXPECT_TRUE (rack.compareOpening (eq, false));
    EXPECT_EQ (pluginState (eq), producers);
    EXPECT_FALSE (slot (eq).onOpening);
    // Going back empties the held state, so a second switch back has nothing to restore and
    // answers false.
    EXPECT_TRUE (slot (eq).held.isEmpty());
    EXPECT_FALSE (rack.compareOpening (eq, false));
}

TEST_F (RackStateTest, SavingWhileComparingKeepsTheProducersSettings)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    rack.setParameter (eq, 0, 0.9f);
    const auto producers = pluginState (eq);
    ASSERT_TRUE (rack.compareOpening (eq, true));

    // The session holds the producer's work, not the opening state playing now.
    const auto saved = rack.createXml();
    EXPECT_TRUE (slot (eq).onOpening); // saving ends no comparison
    juce::MemoryBlock state;
    // MemoryBlock has its own text encoding, which differs from standard Base64, so the block has
    // to be read back with its matching method.
    state.fromBase64Encoding (saved->getChildByName ("SLOT")->getChildByName ("STATE")->getAllSubText());
    EXPECT_EQ (state, producers);

    TarvelProcessor other;
    // Restoring into a second processor shows that the saved session alone carries the setting.
    // The plug-in loads asynchronously, so its parameter is read after the wait.
    other.getRack().restoreFromXml (*saved);
    ASSERT_TRUE (runUntil ([&] { return ! slotOf (other.getRack(), other.getRack().getKeys()[0]).loading; }));
    EXPECT_NEAR (other.getRack().parameterFor (other.getRack().getKeys()[0], 0)->getValue(), 0.9f, 1.0e-6f);
}

TEST_F (RackStateTest, CompareNeedsARunningPlugInWithAnOpeningState)
{
    const int loading = rack.load (simulated ("Slow Loader"), -1);
    const int broken = loadAndWait (rack, simulated ("Broken Unit"));
    // Three ways to have nothing to compare: a plug-in still on its way, one that failed to load,
    // and a key with no slot. Both directions must refuse.
    for (const int key : { loading, broken, 99 })
    {
        EXPECT_FALSE (rack.compareOpening (key, true)) << key;
        EXPECT_FALSE (rack.compareOpening (key, false)) << key;
    }
    // Lets the slow load finish before the fixture and its rack are destroyed.
    runUntil ([&] { return allAnswered(); });
}

TEST_F (RackStateTest, SnapshotWhileComparingKeepsTheOpeningStateAndForgetsTheHeldOne)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    const auto opening = slot (eq).opening;
    rack.setParameter (eq, 0, 0.9f);
    ASSERT_TRUE (rack.compareOpening (eq, true));

    // The snapshot ends the comparison on the side that is playing. The opening state stays in the
    // plug-in and the held settings, with parameter 0 at 0.9, are dropped.
    rack.snapshot();
    EXPECT_FALSE (slot (eq).onOpening);
    EXPECT_TRUE (slot (eq).held.isEmpty());
    EXPECT_EQ (pluginState (eq), opening);
    EXPECT_FALSE (rack.compareOpening (eq, false)); // nothing held to go back to
    EXPECT_EQ (pluginState (eq), opening);

    // Undo also ends a comparison where it stands.
    ASSERT_TRUE (rack.compareOpening (eq, true));
    // The snapshot above was taken with the opening state in place, so undo lands there too, and
    // it clears the comparison begun just before.
    EXPECT_TRUE (rack.undo());
    EXPECT_FALSE (slot (eq).onOpening);
    EXPECT_EQ (pluginState (eq), opening);
}

//==============================================================================
TEST_F (RackStateTest, GuidesAnnounceOnlyARealChange)
{
    ChangeCounter changes (rack);
    rack.setGuides ("one");
    runFor (5);
    EXPECT_EQ (changes.count, 1);
    // Setting the same text again must stay silent, so the count remains 1. Clearing it below is a
    // real change and brings the count to 2.
    rack.setGuides ("one");
    runFor (5);
    EXPECT_EQ (changes.count, 1);
    rack.setGuides ({});
    runFor (5);
    EXPECT_EQ (changes.count, 2);
    EXPECT_TRUE (rack.getGuides().isEmpty());
}

TEST_F (RackStateTest, ProgramHelpers)
{
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    const auto info = rack.getPresetInfo (eq);
    EXPECT_EQ (keysOf (info), (juce::StringArray { "current", "currentName", "count", "names" }));
    EXPECT_EQ ((int) info["count"], 1);
    EXPECT_EQ ((int) info["current"], 0);
    EXPECT_EQ (info["names"].size(), 1);

    // With a single program, index 0 is the one valid choice; 1 and -1 fall just outside either
    // end and are refused.
    EXPECT_TRUE (rack.loadPreset (eq, 0));
    EXPECT_FALSE (rack.loadPreset (eq, 1));
    EXPECT_FALSE (rack.loadPreset (eq, -1));

    // Moves a parameter first, so that a round trip which reset the plug-in would show up as a
    // different state.
    rack.setParameter (eq, 2, 0.6f);
    const auto state = pluginState (eq);
    EXPECT_TRUE (rack.roundTripState (eq));
    EXPECT_EQ (pluginState (eq), state);

    const int broken = loadAndWait (rack, simulated ("Broken Unit"));
    // A slot whose plug-in failed and a key with no slot answer alike: a void var for the program
    // info, which is not an object with a count of zero, and false from the two actions.
    for (const int key : { broken, 99 })
    {
        EXPECT_TRUE (rack.getPresetInfo (key).isVoid());
        EXPECT_FALSE (rack.loadPreset (key, 0));
        EXPECT_FALSE (rack.roundTripState (key));
    }
}
