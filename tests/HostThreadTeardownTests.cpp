// A host destroying Tarvel on a thread of its own: work the message thread is
// doing on the rack at that moment finishes first, and a host that holds its
// message thread meanwhile gets its thread back within a bound, the plug-ins
// going on the message thread once it is free.
#include "TestSupport.h"

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

TEST (HostThreadTeardown, RackWorkUnderWayOnTheMessageThreadFinishesFirst)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = std::make_unique<TarvelProcessor>();
        ASSERT_TRUE (prepareProcessor (*processor));
        auto& rack = processor->getRack();
        ASSERT_GT (loadAndWait (rack, simulated ("Channel EQ")), 0);
        ASSERT_GT (loadAndWait (rack, simulated ("Compressor")), 0);

        // The message thread in the middle of rack work, as in a long tick or a queued save.
        juce::WaitableEvent inside;
        std::atomic<juce::uint32> workEnded { 0 }, teardownEnded { 0 };
        juce::MessageManager::callAsync ([&]
        {
            inside.signal();
            juce::Thread::sleep (200 + 100 * round);
            EXPECT_EQ (rack.getState()["slots"].size(), 2);
            EXPECT_EQ (rack.createXml()->getNumChildElements(), 2);
            workEnded = now();
        });

        std::thread host ([&]
        {
            inside.wait();
            processor.reset();
            teardownEnded = now();
        });
        EXPECT_TRUE (runUntil ([&] { return teardownEnded.load() != 0; }, 10000));
        host.join();
        EXPECT_NE (workEnded.load(), 0u);
        EXPECT_GE (teardownEnded.load(), workEnded.load()) << "the rack went while the message thread was still using it";
    }
}

TEST (HostThreadTeardown, AHostHoldingItsMessageThreadGetsItsThreadBack)
{
    // A VST3 plug-in destroyed off the message thread waits for that thread;
    // here the message thread itself waits for the thread destroying Tarvel.
    auto processor = std::make_unique<TarvelProcessor>();
    ASSERT_TRUE (prepareProcessor (*processor));
    const auto vst3 = realPlugin ("VST3", "/usr/lib/vst3/ZamComp.vst3");
    ASSERT_GT (loadAndWait (processor->getRack(), vst3), 0);

    juce::WaitableEvent destroyed;
    juce::uint32 took = 0;
    std::thread host ([&]
    {
        const auto started = now();
        processor.reset();
        took = now() - started;
        destroyed.signal();
    });

    const bool ended = destroyed.wait (20000);
    if (! ended)
        host.detach(); // stuck for good: leave it, and say so
    ASSERT_TRUE (ended) << "the host's thread never came back: it waits for this message thread, which waits for it";
    host.join();
    std::cout << "destroyed on the host's thread in " << took << " ms while its message thread waited" << std::endl;
    EXPECT_LT (took, 10000u);

    // Free again, the message thread lets the handed-over plug-in go.
    runFor (300);
}
