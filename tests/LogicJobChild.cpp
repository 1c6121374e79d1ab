// A process that runs one insertion job against the simulated Logic, for the
// crash test to kill with SIGKILL while the chain's settings are swapped in as
// the default. Logic here never lands the choice, so the job waits inside the
// insertion with the swap in place. Arguments: home, applications folder.
#include "logic/LogicInserter.h"
#include "SimulatedLogic.h"
#include "platform/Paths.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    Paths::overrideHome (juce::File (argv[1]));
    Paths::overrideApplications (juce::File (argv[2]));

    SimulatedLogic logic;
    SimulatedLogic::Timing fast;
    fast.scale = 0.05;
    logic.setTiming (fast);
    SimulatedLogic::Faults faults;
    faults.stripNeverChanges = true;
    logic.setFaults (faults);
    logic.install();

    LogicInserter inserter;
    inserter.start (juce::JSON::parse (R"({"plugins": [{"name": "Gain", "category": "Utility", "plugin": "Gain",
                                                      "values": [[4, 6.0], [8, 440.0]]}], "cover": false})"),
                    [] (const juce::var&) {});
    std::puts ("started");
    std::fflush (stdout);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60000);
    return 0;
}
