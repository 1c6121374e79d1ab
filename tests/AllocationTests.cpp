// Counts heap allocations made by the audio path. The global operator new is
// replaced for this program only.

#include "TestSupport.h"

#include "rack/ReturnGain.h"
#include "SimulatedEffect.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <new>

namespace
{
// Per thread, so only the thread inside allocationsDuring is counted. What the test thread
// allocates meanwhile leaves the total alone.
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc may answer null for a size of 0, which would look like a failure here, while operator
    // new must return a usable pointer. Such a request therefore asks for one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The plain, array and sized forms all go through malloc and free, so memory from one of these new
// forms can be released by its matching delete, sized or not.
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
    // The total is shared by all threads and starts again here, so only one measurement may run at
    // a time. AudioThread keeps to this because play() waits for its block to finish.
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations.load();
}
} // namespace

namespace
{
/** A thread of its own that plays blocks for the test, as a host's audio
    thread does, and counts what each block allocates. */
class AudioThread
{
public:
    explicit AudioThread (TarvelProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        {
            // Setting quit under the mutex keeps the thread from missing the wake-up between
            // testing its condition and going to sleep. The lock must be gone before join(), since
            // run() needs the mutex to see quit and return.
            const std::lock_guard<std::mutex> sl (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Plays one block of the given length there and answers its allocations. */
    int play (int samples, bool hostBypass = false)
    {
        // One condition variable serves both directions: pending set to true hands the request to
        // run(), and pending set back to false hands the answer here. The wait gives up the mutex,
        // which is what lets run() start on the block.
        std::unique_lock<std::mutex> sl (mutex);
        request = { samples, hostBypass };
        pending = true;
        wake.notify_all();
        wake.wait (sl, [this] { return ! pending; });
        return answer;
    }

private:
    void run()
    {
        // Everything the blocks need is made before the first measurement, so none of it is
        // counted. The 8192 samples are also the upper limit for a request, as the block below
        // points into this buffer.
        juce::AudioBuffer<float> io (2, 8192);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const auto signal = testSignal (2, 8192);

        std::unique_lock<std::mutex> sl (mutex);
        for (;;)
        {
            wake.wait (sl, [this] { return pending || quit; });
            if (quit)
                return;

            io.makeCopyOf (signal, true);
            juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, request.samples);
            // The mutex stays held while the block plays and the caller sleeps in play(), so
            // request and answer need no other protection.
            answer = allocationsDuring ([&] {
                if (request.hostBypass)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);
            });
            pending = false;
            wake.notify_all();
        }
    }

    struct Request
    {
        int samples = 0;
        bool hostBypass = false;
    };

    TarvelProcessor& processor;
    std::mutex mutex;
    std::condition_variable wake;
    Request request;
    bool pending = false, quit = false;
    int answer = 0;
    // Declared last, so it starts after the mutex, the condition variable and the flags that run()
    // uses at once have been constructed.
    std::thread thread;
};
} // namespace

TEST (Allocation, EveryBlockIsAllocationFreeAcrossRebuildsAndBlockLengths)
{
    ASSERT_GT (allocationsDuring ([] { auto p = std::make_unique<int> (1); }), 0); // the counter sees allocations

    constexpr int preparedMaximum = 2048;
    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor, 2, 2, 48000.0, preparedMaximum));
    auto& rack = processor.getRack();
    AudioThread audio (processor);

    // Each change rebuilds what the audio thread plays; the very next block is
    // measured, at every length, shorter and longer than the host announced.
    const int lengths[] = { 32, 512, 1024, preparedMaximum, 5000 };
    // The load steps fill in these slot keys and later steps read them through the captured
    // references, so a step that uses a key must come after the one that loads it.
    int eq = 0, limiter = 0, tone = 0;
    struct Step { const char* what; std::function<void()> change; bool hostBypass; };
    const Step steps[] = {
        { "empty rack", [] {}, false },
        { "load", [&] { eq = loadAndWait (rack, simulated ("Channel EQ")); }, false },
        { "second load", [&] { limiter = loadAndWait (rack, simulated ("Lookahead Limiter")); }, false },
        { "third load, first", [&] { tone = loadAndWait (rack, simulated ("Mono Tube"), 0); }, false },
        { "first trim", [&] { rack.setTrim (eq, 0.5f); }, false },
        { "trim ramp", [&] { rack.setTrim (eq, 0.1f); }, false },
        { "move", [&] { rack.move (limiter, 0); }, false },
        { "latency change", [&] { dynamic_cast<SimulatedEffect&> (*rack.processorFor (limiter)).setLatency (900); rack.timerCallback(); }, false },
        { "slot bypass", [&] { rack.setBypassed (eq, true); }, false },
        { "rack bypass fade", [&] { rack.bypassAll = true; }, false },
        { "back from bypass", [&] { rack.bypassAll = false; }, false },
        { "host bypass fade", [] {}, true },
        { "remove", [&] { rack.remove (tone); }, false },
        { "rewire", [&] { rack.reconnect(); }, false },
    };

    for (const auto& s : steps)
    {
        // The change runs on the test thread outside the measurement and may allocate freely. Only
        // the blocks played after it must not: 14 steps at 5 lengths make 70 measured blocks.
        s.change();
        for (const int n : lengths)
            EXPECT_EQ (audio.play (n, s.hostBypass), 0) << s.what << ", block of " << n;
    }
    // Only the tone slot was removed, so the limiter's 900 samples from the latency step still
    // count at the end.
    EXPECT_EQ (processor.getLatencySamples(), 900);
}

TEST (Allocation, ReturnGainAllocatesNothing)
{
    ReturnGain gain;
    gain.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> io (2, 256);
    juce::MidiBuffer midi;
    // At 48 kHz a 20 ms ramp takes 960 samples, longer than one 256-sample block, so new targets
    // also arrive in the middle of a ramp. The repeated 0.25 covers a target that does not change.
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
    // The input is all ones, so the output is the gain itself. The first sample has already taken
    // one step, 1 - 1/20 = 0.95, and sample 19 arrives at 0.
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (io.getSample (0, i), 1.0f - (float) (i + 1) / 20.0f, 1.0e-5f) << i;
    // Compared exactly: the ramp has to land on its target, not just near it, and hold it to the
    // end of the block.
    EXPECT_EQ (io.getSample (0, 19), 0.0f);
    EXPECT_EQ (io.getSample (0, 63), 0.0f);

    gain.setTargetGain (5.0f); // clamped to 2
    EXPECT_FLOAT_EQ (gain.getTargetGain(), 2.0f);
}
