#include "TestSupport.h"

#include "SimulatedEffect.h"

using namespace testing_support;

namespace
{
/** Sends an impulse through the processor and answers where it came out. */
int measuredDelay (TarvelProcessor& p, int block = 512, float impulse = 1.0f)
{
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    // Flush whatever the delay lines still hold.
    for (int b = 0; b < 200; ++b)
    {
        io.clear();
        p.processBlock (io, midi);
    }
    for (int b = 0; b < 200; ++b)
    {
        io.clear();
        if (b == 0)
            io.setSample (0, 0, impulse), io.setSample (1, 0, impulse);
        p.processBlock (io, midi);
        for (int i = 0; i < block; ++i)
            if (std::abs (io.getSample (0, i)) > 0.5f * impulse)
                return b * block + i;
    }
    return -1;
}

struct LatencyTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (prepareProcessor (processor));
    }

    void settle()
    {
        runFor (5);
        rack.timerCallback(); // the housekeeping tick, without waiting 500 ms
        runFor (5);
        rack.timerCallback();
    }

    SimulatedEffect& effect (int key) { return *dynamic_cast<SimulatedEffect*> (rack.processorFor (key)); }

    TarvelProcessor processor;
    Rack& rack = processor.getRack();
};
} // namespace

TEST_F (LatencyTest, ReportedLatencyIsTheRealDelay)
{
    const int a = loadAndWait (rack, simulated ("Lookahead Limiter")); // 5 ms = 240 samples
    const int b = loadAndWait (rack, simulated ("Lookahead Limiter"));
    rack.parameterFor (b, 1)->setValueNotifyingHost (1.0f); // ceiling 0 dB: unity
    rack.parameterFor (a, 1)->setValueNotifyingHost (1.0f);
    settle();

    EXPECT_EQ (processor.getLatencySamples(), 480);
    EXPECT_EQ (measuredDelay (processor), 480);

    // A bypassed unit keeps its latency, so the total stays honest.
    rack.setBypassed (a, true);
    settle();
    EXPECT_EQ (measuredDelay (processor), processor.getLatencySamples());

    // Whole-rack bypass: the dry path is delayed by the same amount.
    rack.bypassAll = true;
    EXPECT_EQ (measuredDelay (processor), processor.getLatencySamples());
    rack.bypassAll = false;
}

TEST_F (LatencyTest, ChangedLatencyIsReportedWithinOneTick)
{
    const int key = loadAndWait (rack, simulated ("Lookahead Limiter"));
    rack.parameterFor (key, 1)->setValueNotifyingHost (1.0f);
    settle();
    EXPECT_EQ (processor.getLatencySamples(), 240);

    ChangeCounter changes (rack);
    effect (key).setLatency (1000);
    rack.timerCallback(); // one tick: the new latency is played and reported
    EXPECT_EQ (processor.getLatencySamples(), 1000);
    EXPECT_EQ (measuredDelay (processor), 1000);
    runFor (5);
    EXPECT_EQ (changes.count, 1);

    rack.timerCallback(); // nothing changed since
    runFor (5);
    EXPECT_EQ (changes.count, 1);

    rack.bypassAll = true;
    EXPECT_EQ (measuredDelay (processor), 1000);
}

//==============================================================================
namespace
{
/** Hosts differ in whether they prepare before or after restoring a session. */
enum class Order
{
    prepareThenRestore,
    restoreThenPrepare
};

/** Restores the session in the given order, waits until every slot has
    answered and lets one tick pass, as a host that goes on playing sees it. */
void restoreAndSettle (TarvelProcessor& processor, const juce::MemoryBlock& session, Order order)
{
    if (order == Order::prepareThenRestore)
    {
        ASSERT_TRUE (prepareProcessor (processor));
    }
    processor.setStateInformation (session.getData(), (int) session.getSize());
    if (order == Order::restoreThenPrepare)
    {
        ASSERT_TRUE (prepareProcessor (processor));
    }

    auto& rack = processor.getRack();
    ASSERT_TRUE (runUntil ([&] {
        const auto keys = rack.getKeys();
        return ! keys.isEmpty() && ! rack.find (keys.getLast())->loading;
    }));

    // Some formats (LV2) know their latency only once they have played a block.
    juce::AudioBuffer<float> io (2, 512);
    juce::MidiBuffer midi;
    io.clear();
    processor.processBlock (io, midi);
    rack.timerCallback();
}

juce::PluginDescription realLv2 (const juce::String& uri)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
        if (format->getName() == "LV2")
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, uri);
            if (! found.isEmpty())
                return *found.getFirst();
        }
    ADD_FAILURE() << "not installed: " << uri;
    return {};
}
} // namespace

TEST (LatencyAfterRestore, ReportedLatencyIsTheRealDelayInEitherOrder)
{
    struct Case
    {
        const char* what;
        juce::PluginDescription plugin;
        int expected; // -1: whatever the plug-in itself reports, above 0
        float impulse;
    };
    // x42's peak limiter reports its look-ahead only from its first processed
    // block on; a quiet impulse stays below its threshold.
    const Case cases[] = {
        { "simulated limiter", simulated ("Lookahead Limiter"), 240, 1.0f },
        { "LV2 peak limiter", realLv2 ("http://gareus.org/oss/lv2/dpl#stereo"), -1, 0.1f },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock session;
        {
            TarvelProcessor original;
            ASSERT_TRUE (prepareProcessor (original));
            const int key = loadAndWait (original.getRack(), c.plugin);
            ASSERT_EQ (original.getRack().find (key)->getStatus(), "ready") << c.what;
            if (c.expected == 240)
                original.getRack().parameterFor (key, 1)->setValueNotifyingHost (1.0f); // ceiling 0 dB: unity
            original.getStateInformation (session);
        }

        for (const auto order : { Order::prepareThenRestore, Order::restoreThenPrepare })
        {
            const auto where = juce::String (c.what) + (order == Order::prepareThenRestore ? ", prepared first" : ", restored first");
            TarvelProcessor processor;
            restoreAndSettle (processor, session, order);
            const int reported = processor.getLatencySamples();
            if (c.expected >= 0)
                EXPECT_EQ (reported, c.expected) << where;
            else
                EXPECT_GT (reported, 0) << where;
            EXPECT_EQ (measuredDelay (processor, 512, c.impulse), reported) << where;
            EXPECT_EQ ((int) processor.getRack().getState()["latency"], reported) << where;
        }
    }
}
