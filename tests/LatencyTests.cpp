#include "TestSupport.h"

#include "SimulatedEffect.h"

using namespace testing_support;

namespace
{
/** Sends an impulse through the processor and answers where it came out. */
int measuredDelay (TarvelProcessor& p, int block = 512)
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
            io.setSample (0, 0, 1.0f), io.setSample (1, 0, 1.0f);
        p.processBlock (io, midi);
        for (int i = 0; i < block; ++i)
            if (std::abs (io.getSample (0, i)) > 0.5f)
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

TEST_F (LatencyTest, ChangedLatencyIsPickedUpByTheTick)
{
    const int key = loadAndWait (rack, simulated ("Lookahead Limiter"));
    rack.parameterFor (key, 1)->setValueNotifyingHost (1.0f);
    settle();
    EXPECT_EQ (processor.getLatencySamples(), 240);

    ChangeCounter changes (rack);
    effect (key).setLatency (1000);
    rack.timerCallback(); // sees the new sum and asks for a rebuild
    runFor (5);
    rack.timerCallback(); // reports the rebuilt graph's latency
    runFor (5);
    EXPECT_EQ (processor.getLatencySamples(), 1000);
    EXPECT_GE (changes.count, 1);
    EXPECT_EQ (measuredDelay (processor), 1000);

    rack.bypassAll = true;
    EXPECT_EQ (measuredDelay (processor), 1000);
}
