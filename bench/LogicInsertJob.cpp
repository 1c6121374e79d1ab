// A three-plug-in insertion job against the simulated Logic at Logic's own
// pace: the job's whole duration beside what the simulated Logic took (its
// menus, submenus and the landings it drew) and the waits Tarvel itself adds
// (bringing Logic forward, the settle after a change, the 100 ms before a
// default goes back). What is left is Tarvel's polling and work.

#include "logic/LogicInserter.h"
#include "LogicSettingsFolders.h"
#include "SimulatedLogic.h"
#include "platform/Paths.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("tarvel-bench-logic");
    home.createDirectory();
    Paths::overrideHome (home);
    Paths::overrideApplications (home.getChildFile ("Applications"));
    LogicSettingsFolders::writeFactory (home.getChildFile ("Applications"));

    const auto job = juce::JSON::parse (R"({"cover": false, "plugins": [
        {"name": "Channel EQ", "category": "EQ", "plugin": "Channel EQ", "values": [[0, 9000.0]]},
        {"name": "Compressor", "category": "Dynamics", "plugin": "Compressor", "values": [[0, -30.0]]},
        {"name": "Limiter", "category": "Dynamics", "plugin": "Limiter", "values": [[0, 3.0]]}]})");
    constexpr int runs = 3;
    const SimulatedLogic::Timing timing; // Logic's real pace
    std::printf ("three-plug-in job at the simulated Logic's real pace (%d runs)\n", runs);
    std::printf ("%8s %14s %14s %14s %10s\n", "run", "job ms", "Logic ms", "Tarvel waits", "rest ms");

    for (int run = 1; run <= runs; ++run)
    {
        SimulatedLogic logic;
        logic.selectTrack ("Audio 1", { "Tarvel" });
        logic.install();

        LogicInserter inserter;
        bool finished = false;
        juce::var answer;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        inserter.start (job, [&] (const juce::var& result) { answer = result; finished = true; });
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;

        // Logic's share: per plug-in its menu, the category's submenu, the "Stereo" submenu and the landing it drew.
        double logicMs = 0.0;
        int inserted = 0;
        for (auto& line : logic.actions())
            if (line.startsWith ("lands in "))
            {
                logicMs += line.substring (9).getDoubleValue() + timing.menuMs + 2.0 * timing.submenuMs;
                ++inserted;
            }
        // Tarvel's own: Logic brought forward once, then per plug-in the settle and the wait before the restore.
        const double tarvelMs = 120.0 + inserted * (100.0 + 100.0);
        std::printf ("%8d %14.0f %14.0f %14.0f %10.0f   %s\n", run, took, logicMs, tarvelMs, took - logicMs - tarvelMs,
                     inserted == 3 && (bool) answer["ok"] ? "all three inserted" : juce::JSON::toString (answer, true).toRawUTF8());
        SimulatedLogic::uninstall();
    }
    home.deleteRecursively();
    return 0;
}
