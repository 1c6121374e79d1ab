// The insertion job, the bypass watcher and the page's quick strip calls all
// acting on the simulated Logic at once, for the sanitizers: every call to
// Logic is serialised by one lock, and each thread's state stays its own.

#include "logic/LogicInserter.h"
#include "LogicSettingsFolders.h"
#include "logic/SelfBypassWatcher.h"
#include "SimulatedLogic.h"
#include "TestSupport.h"
#include "platform/Paths.h"

#include <thread>

TEST (Soak, LogicJobWatcherAndQuickCallsRace)
{
    const auto root = testing_support::scratchFolder().getChildFile ("logic-soak");
    root.deleteRecursively();
    // Both folders are redirected before the simulation and the inserter exist, so that they start
    // out with the scratch copies.
    Paths::overrideHome (root.getChildFile ("home"));
    Paths::overrideApplications (root.getChildFile ("Applications"));
    LogicSettingsFolders::writeFactory (root.getChildFile ("Applications"));

    SimulatedLogic logic;
    SimulatedLogic::Timing fast;
    fast.scale = 0.02;
    logic.setTiming (fast);
    logic.selectTrack ("Audio 1", { "Tarvel", "Compressor" });
    logic.install();

    {
        // This scope ends before the uninstall below, so the inserter and the watcher are
        // destroyed while the simulation is still installed.
        LogicInserter inserter;
        SelfBypassWatcher watcher;
        watcher.setNames ({ "Channel EQ", "Limiter" });

        std::atomic<bool> stop { false };
        std::atomic<int> quickCalls { 0 };
        // The command is copied into the thread because the parameter is gone once this lambda
        // returns. The rest is held by reference, which is valid only because both threads are
        // joined before these locals end.
        const auto quick = [&] (juce::StringArray command)
        {
            return std::thread ([&, command]
            {
                while (! stop)
                {
                    juce::String error;
                    LogicInserter::script (command, error);
                    ++quickCalls;
                    // Both threads share the counter, so the button flips at irregular moments: a
                    // count of 3 switches the bypass on, 4 and 5 switch it off.
                    logic.setBypassed (0, (quickCalls.load() % 3) == 0); // Tarvel's own button, pressed by the producer
                }
            });
        };
        auto peeker = quick ({ "peek" });
        auto bypasser = quick ({ "bypass", "on", "Channel EQ" });

        juce::var answer;
        inserter.start (juce::JSON::parse (R"({"cover": false, "remove": ["Compressor"], "plugins": [
            {"name": "Channel EQ", "category": "EQ", "plugin": "Channel EQ", "values": [[0, 9000.0]]},
            {"name": "Limiter", "category": "Dynamics", "plugin": "Limiter", "values": [[0, 3.0]]}]})"),
                        [&] (const juce::var& result) { answer = result; });
        // The page polls meanwhile.
        const bool finished = testing_support::runUntil ([&]
        {
            // Polling and renaming run on this thread while the job is under way; the wait ends
            // once the callback has filled the answer.
            inserter.progress();
            watcher.setNames ({ "Channel EQ", "Limiter" });
            return ! answer.isVoid();
        }, 60000);
        // Stop and join come before the assertions, since a failed ASSERT returns at once and
        // destroying a joinable std::thread terminates the program.
        stop = true;
        peeker.join();
        bypasser.join();

        ASSERT_TRUE (finished);
        EXPECT_TRUE ((bool) answer["ok"]) << juce::JSON::toString (answer);
        // Without at least one finished quick call the job would have had no competition to prove
        // anything.
        EXPECT_GT (quickCalls.load(), 0);
    }
    SimulatedLogic::uninstall();
    // Both overrides are moved off the test's folder before it is deleted; home goes to the common
    // scratch folder.
    Paths::overrideApplications ({});
    Paths::overrideHome (testing_support::scratchFolder());
    root.deleteRecursively();
}
