// A bounded soak for the sanitizers: the audio thread processes without pause
// and a host thread saves without pause while the message thread edits the
// rack and restores sessions.

#include "TestSupport.h"

#include <thread>

using namespace testing_support;

TEST (Soak, AudioKeepsRunningWhileTheRackChanges)
{
    TarvelProcessor processor;
    // Must come before the audio thread starts; the two channels and 256 samples match the buffer
    // that thread passes in.
    ASSERT_TRUE (prepareProcessor (processor, 2, 2, 48000.0, 256));
    auto& rack = processor.getRack();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> io (2, 256);
        juce::MidiBuffer midi;
        auto signal = testSignal (2, 256);
        while (! stop.load())
        {
            // processBlock works in place, so every block starts from a fresh copy of the signal,
            // not from the previous output.
            io.makeCopyOf (signal, true);
            processor.processBlock (io, midi);
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (io.getMagnitude (c, 0, 256)))
                    finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Hosts save from threads of their own.
    std::atomic<int> saves { 0 };
    std::atomic<bool> saverDone { false };
    std::thread saver ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            // Counts only saves that can be parsed back into XML, so an empty or broken state does
            // not add to the total.
            if (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) != nullptr)
                ++saves;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // Lets the main thread see that the saver has finished without blocking in join.
        saverDone = true;
    });

    const juce::StringArray names { "Channel EQ", "Compressor", "Tape Delay", "Lookahead Limiter", "Mono Tube", "Test Tone" };
    juce::Array<juce::PluginDescription> descriptions;
    for (const auto& n : names)
        descriptions.add (simulated (n));

    // The fixed seed repeats the same draws in each run; how the threads interleave still varies.
    juce::Random random (42);
    juce::MemoryBlock session;
    const auto end = juce::Time::getMillisecondCounter() + 6000;
    int operations = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto keys = rack.getKeys();
        // With an empty rack the key is 0, so remove, move, setBypassed and setTrim are also
        // called when there is nothing to act on.
        const int key = keys.isEmpty() ? 0 : keys[random.nextInt (keys.size())];
        switch (random.nextInt (9))
        {
            // Two of the nine draws load, which keeps the rack filled against the removals, up to
            // eight entries. The position runs from -1 to 2.
            case 0: case 1: if (keys.size() < 8) rack.load (descriptions[random.nextInt (descriptions.size())], random.nextInt (4) - 1); break;
            case 2: rack.remove (key); break;
            case 3: rack.move (key, random.nextInt (6) - 1); break;
            case 4: rack.setBypassed (key, random.nextBool()); break;
            case 5: rack.setTrim (key, random.nextFloat()); break;
            case 6: rack.bypassAll = random.nextBool(); break;
            case 7: processor.getStateInformation (session); break;
            // Restores the state last saved by case 7, often after the rack has moved on; skipped
            // until there has been a save.
            case 8: if (! session.isEmpty()) processor.setStateInformation (session.getData(), (int) session.getSize()); break;
            default: break;
        }
        ++operations;
        // Calls the rack's timer work directly on every tenth operation, so it runs however the
        // message loop is timed.
        if (operations % 10 == 0)
            rack.timerCallback();
        runFor (2);
    }

    stop = true;
    audio.join();
    // Keeps messages running until the saver is done; a plain join here could block the very loop
    // its save is waiting for.
    ASSERT_TRUE (runUntil ([&] { return saverDone.load(); }, 20000)); // its last save may wait for this loop
    saver.join();
    // Low floors that only prove all three threads really worked alongside each other.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (operations, 100);
    EXPECT_GT (saves.load(), 10);
    EXPECT_TRUE (finite.load());
    std::cout << operations << " rack operations against " << blocks.load() << " audio blocks and "
              << saves.load() << " host-thread saves" << std::endl;
}
