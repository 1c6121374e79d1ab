// Counts heap allocations made by the audio path. The global operator new is
// replaced for this program only.

#include "TestSupport.h"

#include "ReturnGain.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using namespace testing_support;

namespace
{
/** Allocations made by one call on this thread. */
template <typename Fn>
int allocationsDuring (Fn&& fn)
{
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations.load();
}
} // namespace

TEST (Allocation, AudioPathAllocatesNothing)
{
    ASSERT_GT (allocationsDuring ([] { auto p = std::make_unique<int> (1); }), 0); // the counter sees allocations

    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor));
    auto& rack = processor.getRack();
    const int eq = loadAndWait (rack, simulated ("Channel EQ"));
    loadAndWait (rack, simulated ("Lookahead Limiter"));
    rack.setTrim (eq, 0.5f);
    runFor (5);

    juce::AudioBuffer<float> io (2, 512);
    juce::MidiBuffer midi;
    const auto block = [&] (bool hostBypass) {
        io.makeCopyOf (testSignal (2, 512), true);
        return allocationsDuring ([&] {
            if (hostBypass)
                processor.processBlockBypassed (io, midi);
            else
                processor.processBlock (io, midi);
        });
    };

    block (false); // the graph's first pass may set itself up
    struct Step { const char* what; std::function<void()> change; bool hostBypass; };
    const Step steps[] = {
        { "steady", [] {}, false },
        { "rack bypass fade", [&] { rack.bypassAll = true; }, false },
        { "back from bypass", [&] { rack.bypassAll = false; }, false },
        { "host bypass fade", [] {}, true },
        { "slot bypass ramp", [&] { rack.setBypassed (eq, true); }, false },
        { "trim ramp", [&] { rack.setBypassed (eq, false); rack.setTrim (eq, 0.1f); }, false },
    };
    for (const auto& s : steps)
    {
        s.change();
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (block (s.hostBypass), 0) << s.what << ", block " << b;
    }
}

TEST (Allocation, ReturnGainAllocatesNothing)
{
    ReturnGain gain;
    gain.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> io (2, 256);
    juce::MidiBuffer midi;
    for (const float target : { 1.0f, 0.25f, 0.25f, 2.0f, 0.0f })
    {
        gain.setTargetGain (target);
        EXPECT_EQ (allocationsDuring ([&] { gain.processBlock (io, midi); }), 0) << target;
    }
}

TEST (Allocation, ReturnGainRampsLinearlyOver20ms)
{
    ReturnGain gain;
    gain.prepareToPlay (1000.0, 64); // 20 steps per ramp
    juce::AudioBuffer<float> io (1, 64);
    juce::FloatVectorOperations::fill (io.getWritePointer (0), 1.0f, 64);
    juce::MidiBuffer midi;
    gain.setTargetGain (0.0f);
    gain.processBlock (io, midi);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (io.getSample (0, i), 1.0f - (float) (i + 1) / 20.0f, 1.0e-5f) << i;
    EXPECT_EQ (io.getSample (0, 19), 0.0f);
    EXPECT_EQ (io.getSample (0, 63), 0.0f);

    gain.setTargetGain (5.0f); // clamped to 2
    EXPECT_FLOAT_EQ (gain.getTargetGain(), 2.0f);
}
