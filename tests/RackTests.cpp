/*
 * Drives the rack inside a real processor with simulated effects: slots are loaded, moved,
 * trimmed, bypassed, removed, saved and restored, and the resulting chain, status and audio are
 * checked. The fixture builds a new processor for each test, and the rack under test is a
 * reference into it. Loading finishes asynchronously, so a test uses loadAndWait or pumps the
 * message loop with runUntil or runFor before it judges a finished slot. Tests that look at audio
 * call prepare before the first block. Restores may also come from another thread, and then take
 * effect only once the message loop runs again.
 */
#include "TestSupport.h"

#include "rack/ReturnGain.h"
#include "SimulatedEffect.h"

using namespace testing_support;

namespace
{
struct RackTest : ::testing::Test
{
    TarvelProcessor processor;
    // Must stay below processor: members are initialised in declaration order, and this reference
    // binds to what that object returns.
    Rack& rack = processor.getRack();

    // Returned by value, so each call is a fresh look. A copy kept across runFor would still show
    // the old status.
    Rack::Slot slot (int key) { return slotOf (rack, key); }

    // Lists names in the order getKeys gives, which is chain order and not numeric order. If key 3
    // is loaded at position 0 before keys 1 and 2, its name comes first.
    juce::StringArray chain()
    {
        juce::StringArray names;
        for (const auto key : rack.getKeys())
            names.add (slot (key).description.name);
        return names;
    }

    // Returns void because ASSERT_TRUE leaves the enclosing function with a plain return when it
    // fails.
    void prepare (int ins = 2, int outs = 2) { ASSERT_TRUE (prepareProcessor (processor, ins, outs)); }

    /** A mono signal into the rack must come out on both sides, unchanged. */
    void expectMonoOnBothOutputs()
    {
        juce::AudioBuffer<float> io (2, 256);
        // Channel 1 starts silent and only channel 0 is filled, so a match on channel 1 can come
        // only from the rack spreading the mono signal.
        io.clear();
        const auto in = testSignal (1, 256);
        io.copyFrom (0, 0, in, 0, 0, 256);
        juce::MidiBuffer midi;
        rack.process (io, midi);
        for (int i = 0; i < 256; ++i)
        {
            // Compared exactly, without a tolerance, so even a tiny gain error on the way through
            // would fail.
            ASSERT_EQ (io.getSample (0, i), in.getSample (0, i)) << i;
            ASSERT_EQ (io.getSample (1, i), in.getSample (0, i)) << i;
        }
    }

    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input)
    {
        // processBlock overwrites its buffer, so it works on a copy and the caller keeps the input
        // to compare against.
        auto io = input;
        juce::MidiBuffer midi;
        processor.processBlock (io, midi);
        return io;
    }
};
} // namespace

TEST_F (RackTest, KeysCountUpAndAreNeverReused)
{
    const int a = rack.load (simulated ("Channel EQ"), -1);
    const int b = rack.load (simulated ("Compressor"), -1);
    EXPECT_EQ (a, 1);
    EXPECT_EQ (b, 2);
    EXPECT_TRUE (rack.remove (b));
    const int c = rack.load (simulated ("Compressor"), -1);
    // Removing key 2 does not free it: the next load gets 3.
    EXPECT_EQ (c, 3);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // Restoring gives the two slots new keys as well. Key 3 was the last one handed out, so they
    // become 4 and 5.
    EXPECT_EQ (rack.getKeys(), (juce::Array<int> { 4, 5 }));
    runUntil ([&] { return ! slot (5).loading; });
}

TEST_F (RackTest, SlotLoadsAsynchronouslyWithAChangeEachStep)
{
    // The slow unit answers long after the first change message is delivered,
    // so each step is its own message.
    ChangeCounter changes (rack);
    const int key = rack.load (simulated ("Slow Loader"), -1);
    EXPECT_EQ (slot (key).getStatus(), "loading");
    runFor (20);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (slot (key).getStatus(), "loading");
    ASSERT_TRUE (runUntil ([&] { return ! slot (key).loading; }));
    // The flag can turn before its change message is delivered, so the loop runs a little longer
    // before the count is read.
    runFor (5);
    EXPECT_EQ (slot (key).getStatus(), "ready");
    EXPECT_TRUE (slot (key).error.isEmpty());
    EXPECT_FALSE (slot (key).opening.isEmpty());
    EXPECT_NE (rack.processorFor (key), nullptr);
    EXPECT_EQ (changes.count, 2);
}

TEST_F (RackTest, SlotsThatCannotRunAreMissingWithAReason)
{
    // Starts as a copy of a loadable description and changes only the identifier and the name, so
    // the expected error text must pick up the changed name.
    juce::PluginDescription gone = simulated ("Channel EQ");
    gone.fileOrIdentifier = "AudioUnit:Effects/aufx,gone,Smlb";
    gone.name = "Gone EQ";

    struct Case { juce::PluginDescription description; juce::String error; };
    const Case cases[] = {
        { simulated ("Tarvel"), "Tarvel cannot load itself." },
        { simulated ("Broken Unit"), "The Audio Unit could not be initialised (error -10875)." },
        { gone, "The Audio Unit Gone EQ is not installed." },
    };

    // Three different failures end alike: the slot stays in the rack as missing, carries its own
    // reason and has no processor.
    for (const auto& c : cases)
    {
        const int key = loadAndWait (rack, c.description);
        EXPECT_EQ (slot (key).getStatus(), "missing") << c.description.name;
        EXPECT_EQ (slot (key).error, c.error);
        EXPECT_EQ (rack.processorFor (key), nullptr);
    }
}

TEST_F (RackTest, LoadPositionsAndMoves)
{
    loadAndWait (rack, simulated ("Channel EQ"), -1);
    loadAndWait (rack, simulated ("Compressor"), 7);          // beyond the end: appended
    const int first = loadAndWait (rack, simulated ("Tape Delay"), 0);
    const int last = loadAndWait (rack, simulated ("Big Room Verb"), 3); // == count: appended
    EXPECT_EQ (chain(), (juce::StringArray { "Tape Delay", "Channel EQ", "Compressor", "Big Room Verb" }));

    // Targets are clamped to the chain. With four slots, 99 means the last place and -5 the first,
    // so the two end slots trade places and the middle pair keeps its order.
    EXPECT_TRUE (rack.move (first, 99));
    EXPECT_TRUE (rack.move (last, -5));
    EXPECT_EQ (chain(), (juce::StringArray { "Big Room Verb", "Channel EQ", "Compressor", "Tape Delay" }));
    EXPECT_FALSE (rack.move (1234, 0));
}

TEST_F (RackTest, UnknownKeysChangeNothing)
{
    // One valid slot is present so that the final count can show that the refused calls left it
    // alone.
    loadAndWait (rack, simulated ("Channel EQ"));
    EXPECT_FALSE (rack.remove (99));
    EXPECT_FALSE (rack.setBypassed (99, true));
    EXPECT_FALSE (rack.setTrim (99, 0.5f));
    EXPECT_FALSE (rack.setSend (99, false));
    EXPECT_FALSE (rack.setReturnLevel (99, 1.0f));
    EXPECT_EQ (rack.find (99), nullptr);
    EXPECT_EQ (rack.processorFor (0), nullptr);
    EXPECT_EQ (rack.parameterFor (99, 0), nullptr);
    EXPECT_EQ (rack.getKeys().size(), 1);
}

TEST_F (RackTest, ParameterLookupIsBounded)
{
    const int key = loadAndWait (rack, simulated ("Channel EQ"));
    EXPECT_NE (rack.parameterFor (key, 0), nullptr);
    EXPECT_NE (rack.parameterFor (key, 4), nullptr);
    EXPECT_EQ (rack.parameterFor (key, 6), nullptr); // 5 controls and a bypass switch
    EXPECT_EQ (rack.parameterFor (key, -1), nullptr);
}

TEST_F (RackTest, RemovingWhileLoadingDropsTheLateInstance)
{
    // Taken as a baseline, so effects already alive before this test do not affect the comparison.
    const int alive = SimulatedEffect::getLiveInstances();
    const int key = rack.load (simulated ("Slow Loader"), -1);
    EXPECT_TRUE (rack.remove (key));
    runFor (300); // the unit arrives meanwhile
    EXPECT_EQ (rack.getKeys().size(), 0);
    // It was made, and destroyed again rather than kept unconnected.
    EXPECT_EQ (SimulatedEffect::getLiveInstances(), alive);
    runFor (5);
    juce::AudioBuffer<float> in = testSignal (2, 512);
    prepare();
    const auto out = process (in);
    EXPECT_EQ (out.getSample (0, 10), in.getSample (0, 10));
}

TEST_F (RackTest, TrimAndSendRules)
{
    const int key = loadAndWait (rack, simulated ("Channel EQ"));
    struct Case { float asked, stored; };
    // Out-of-range trims are accepted and clamped to 0.03 to 1.0 rather than refused: 5.0 is
    // stored as 1.0, and both 0.0 and -1.0 as 0.03.
    for (const auto c : { Case { 5.0f, 1.0f }, Case { 0.0f, 0.03f }, Case { -1.0f, 0.03f }, Case { 0.5f, 0.5f } })
    {
        EXPECT_TRUE (rack.setTrim (key, c.asked));
        EXPECT_FLOAT_EQ (slot (key).trim, c.stored) << c.asked;
    }
    EXPECT_NE (slot (key).trimNode.uid, 0u);

    // This slot refuses to become a send but accepts false, which it already has. The result
    // therefore tells whether the setting is allowed, not whether it changed.
    EXPECT_FALSE (rack.setSend (key, true));
    EXPECT_TRUE (rack.setSend (key, false));
    EXPECT_FALSE (slot (key).send);

    // Return levels are clamped to 0.0 to 2.0, so unlike the trim they can reach silence and go
    // above unity.
    EXPECT_TRUE (rack.setReturnLevel (key, 3.0f));
    EXPECT_FLOAT_EQ (slot (key).returnLevel, 2.0f);
    EXPECT_TRUE (rack.setReturnLevel (key, -1.0f));
    EXPECT_FLOAT_EQ (slot (key).returnLevel, 0.0f);
}

TEST_F (RackTest, TrimScalesAndBypassPassesAtUnityWithRamps)
{
    prepare();
    const int key = loadAndWait (rack, simulated ("Channel EQ"));
    rack.setTrim (key, 0.5f);
    runFor (5);

    // With a constant input of 1.0, each output sample is the gain applied at that moment.
    juce::AudioBuffer<float> ones (2, 2048);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 2048);

    auto out = process (ones);
    EXPECT_FLOAT_EQ (out.getSample (0, 2047), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 2047), 0.5f);

    rack.setBypassed (key, true);
    out = process (ones);
    // A 20 ms ramp: 960 samples at 48 kHz, rising steadily to unity.
    EXPECT_GT (out.getSample (0, 100), 0.5f);
    // A straight ramp from 0.5 to 1.0 over 960 samples is near 0.55 at sample 100 and near 0.97 at
    // sample 900, which is why the limits sit where they do.
    EXPECT_LT (out.getSample (0, 100), 0.6f);
    EXPECT_LT (out.getSample (0, 900), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 959), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 2047), 1.0f);

    // The stored trim must survive the bypass and return, instead of the gain staying at unity.
    rack.setBypassed (key, false);
    out = process (ones);
    EXPECT_FLOAT_EQ (out.getSample (0, 2047), 0.5f);
}

TEST_F (RackTest, MonoPluginFeedsBothTrimChannels)
{
    prepare();
    const int key = loadAndWait (rack, simulated ("Mono Tube"));
    rack.setTrim (key, 0.25f);
    runFor (5);
    auto in = testSignal (2, 2048);
    const auto out = process (in);
    // Left goes through the mono unit; its output feeds both sides.
    EXPECT_NEAR (out.getSample (0, 2000), in.getSample (0, 2000) * 0.25f, 1.0e-6f);
    // The right output is compared with the left input on purpose. Sample 2000 lies far enough
    // into the block for a 960-sample ramp to be over.
    EXPECT_NEAR (out.getSample (1, 2000), in.getSample (0, 2000) * 0.25f, 1.0e-6f);
}

TEST_F (RackTest, PluginWithoutInputReplacesTheSignal)
{
    prepare();
    const int tone = loadAndWait (rack, simulated ("Test Tone"));
    ASSERT_EQ (slot (tone).getStatus(), "ready");
    // The input is silent, so whatever is measured at the output was made by the effect.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    const auto out = process (silence);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.01f);
}

TEST_F (RackTest, EmptyRackMonoInReachesBothOutputs)
{
    prepare (1, 2);
    expectMonoOnBothOutputs();
}

TEST_F (RackTest, TailIsCappedAtSixtySeconds)
{
    loadAndWait (rack, simulated ("Endless Verb"));
    // Called directly so that the test need not wait for the timer before reading the tail.
    rack.timerCallback();
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 60.0);
}

TEST_F (RackTest, ChannelChangeOffTheMessageThreadRewiresSoonAfter)
{
    prepare (2, 2);
    std::thread host ([&] {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.prepareToPlay (48000.0, 512);
    });
    host.join();
    // The message loop stood still during join, so rewiring left to this thread gets its chance
    // only here.
    runFor (20);
    expectMonoOnBothOutputs();
}

//==============================================================================
TEST_F (RackTest, SessionRoundTripKeepsChainBypassAndTrim)
{
    loadAndWait (rack, simulated ("Channel EQ"));
    const int comp = loadAndWait (rack, simulated ("Compressor"));
    const int delay = loadAndWait (rack, simulated ("Tape Delay"));
    rack.setBypassed (comp, true);
    rack.setTrim (delay, 0.5f);
    rack.parameterFor (delay, 1)->setValueNotifyingHost (0.8f);

    const auto xml = rack.createXml();
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_FALSE (xml->getChildElement (0)->hasAttribute ("trim"));
    EXPECT_DOUBLE_EQ (xml->getChildElement (2)->getDoubleAttribute ("trim"), 0.5);
    EXPECT_EQ (xml->getChildElement (1)->getIntAttribute ("bypassed"), 1);
    // The fallback of -1 tells a missing attribute from a stored 0: send must be written even when
    // it is off, while an untouched trim is left out.
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("send", -1), 0);

    TarvelProcessor other;
    auto& copy = other.getRack();
    copy.restoreFromXml (*xml);
    ASSERT_TRUE (runUntil ([&] {
        for (const auto k : copy.getKeys())
            if (copy.find (k)->loading)
                return false;
        // The count matters because a rack with no slots yet has nothing loading and would
        // otherwise pass at once.
        return copy.getKeys().size() == 3;
    }));
    runFor (5);

    const auto keys = copy.getKeys();
    EXPECT_EQ (copy.find (keys[0])->description.name, "Channel EQ");
    EXPECT_TRUE (copy.find (keys[1])->bypassed);
    EXPECT_FLOAT_EQ (copy.find (keys[2])->trim, 0.5f);
    EXPECT_NEAR (copy.parameterFor (keys[2], 1)->getValue(), 0.8f, 1.0e-6f);
    EXPECT_TRUE (copy.find (keys[2])->state.isEmpty()); // applied, so cleared
}

TEST_F (RackTest, MissingPluginKeepsItsStateThroughASave)
{
    juce::PluginDescription gone = simulated ("Channel EQ");
    gone.fileOrIdentifier = "AudioUnit:Effects/aufx,gone,Smlb";
    // Eight arbitrary bytes. No plug-in ever reads them, so only an exact copy can pass.
    juce::MemoryBlock state ("precious", 8);
    const int key = rack.addSlot (gone, -1, state, false, false, 1.0f);

    // While loading and after it failed, the saved state is what is written.
    for (int round = 0; round < 2; ++round)
    {
        // Round 0 saves before the loop has run, while the slot is still loading. Round 1 saves
        // after the load has failed.
        const auto xml = rack.createXml();
        juce::MemoryBlock written;
        written.fromBase64Encoding (xml->getChildElement (0)->getChildByName ("STATE")->getAllSubText());
        EXPECT_EQ (written, state) << round;
        runUntil ([&] { return ! slot (key).loading; });
    }
    EXPECT_EQ (slot (key).getStatus(), "missing");
}

TEST_F (RackTest, TwoOffThreadRestoresKeepOnlyTheLater)
{
    loadAndWait (rack, simulated ("Channel EQ"));
    juce::XmlElement first ("RACK"), second ("RACK");
    first.setAttribute ("guides", "first");
    second.setAttribute ("guides", "second");
    for (auto* e : { &first, &second })
    {
        auto* s = e->createNewChildElement ("SLOT");
        s->addChildElement (simulated (e == &first ? "Compressor" : "Tape Delay").createXml().release());
    }

    std::unique_ptr<juce::XmlElement> between;
    std::thread host ([&] {
        rack.restoreFromXml (first);
        rack.restoreFromXml (second);
        // Saved on the same thread right after both restores, so it must describe the later one
        // although the message thread has not applied it yet.
        between = rack.createXml();
    });
    host.join();

    ASSERT_NE (between, nullptr);
    EXPECT_EQ (between->getStringAttribute ("guides"), "second");
    EXPECT_EQ (rack.getKeys().size(), 1); // nothing happened yet on this thread

    // The old slot already satisfies the count of one, so the guides text is what shows that the
    // restore has arrived. Checking the size first also keeps the index valid.
    runUntil ([&] { return rack.getGuides() == "second" && rack.getKeys().size() == 1 && ! slot (rack.getKeys()[0]).loading; });
    runFor (20);
    EXPECT_EQ (chain(), juce::StringArray { "Tape Delay" });
    EXPECT_EQ (rack.getGuides(), "second");
}

TEST_F (RackTest, RestoreSkipsUnreadableSlotsAndEmptyRackClearsGuides)
{
    // None of the three slots holds a plug-in description: one is empty, one has only state and
    // one an unknown child. All are skipped, yet the guides are still taken.
    const auto xml = juce::parseXML ("<RACK guides=\"g\"><SLOT/><SLOT><STATE>AAAA</STATE></SLOT><SLOT><OTHER/></SLOT></RACK>");
    rack.restoreFromXml (*xml);
    EXPECT_EQ (rack.getKeys().size(), 0);
    EXPECT_EQ (rack.getGuides(), "g");

    loadAndWait (rack, simulated ("Channel EQ"));
    rack.restoreFromXml (juce::XmlElement ("RACK"));
    EXPECT_EQ (rack.getKeys().size(), 0);
    EXPECT_TRUE (rack.getGuides().isEmpty());
}
