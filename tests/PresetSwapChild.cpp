// A process that swaps a chain's settings in as a default, for the crash tests
// to kill with SIGKILL: "hold" swaps once and waits; "cycle" swaps in and out
// without end. Arguments: home, applications folder, hold|cycle, pst|au.
#include "logic/LogicPresets.h"
#include "platform/Paths.h"

#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 5)
        return 2;

    Paths::overrideHome (juce::File (argv[1]));
    Paths::overrideApplications (juce::File (argv[2]));
    const juce::String mode (argv[3]);
    const bool audioUnit = juce::String (argv[4]) == "au";

    const auto values = juce::JSON::parse ("[[4, 6.0], [8, 440.0]]");
    const juce::String state ("the chain's state for this unit, as the rack made it");
    const auto base64 = juce::Base64::toBase64 (state.toRawUTF8(), state.getNumBytesAsUTF8());

    const auto swapIn = [&]
    {
        return audioUnit ? (bool) LogicPresets::setAuDefault ("Acme", "Verb", base64)["ok"]
                         : (bool) LogicPresets::setDefault ("Gain", values, {})["ok"];
    };
    const auto swapOut = [&]
    {
        if (audioUnit)
            LogicPresets::restoreAuDefault ("Acme", "Verb");
        else
            LogicPresets::restoreDefault ("Gain");
    };

    if (mode == "hold")
    {
        if (! swapIn())
            return 1;
        std::puts ("swapped");
        std::fflush (stdout);
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    std::puts ("cycling");
    std::fflush (stdout);
    for (;;)
    {
        if (! swapIn())
            return 1;
        swapOut();
    }
}
