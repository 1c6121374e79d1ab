// A three-plug-in setter job against the simulated Logic at a real Logic's
// pace: its answers reach the surface 20 ms after each message (about one
// redraw of Logic's surface display) and page labels stand for 800 ms. Per run:
// the job's time, the buttons pressed and V-Pot turns sent, and how long the
// job spends on each turn (from sending it to sending its next message, so the
// redraw, the wait for a quiet display and the reading are all in it).

#include "LogicSurfaceRig.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr int runs = 3;
constexpr int latencyMs = 20;

// Numbers (Hz, dB, a ratio), percentages (of a dB knob's range, and on a % knob),
// samples from ms at the host's rate, and choices.
const char* job = R"({"plugins":[
    {"name":"Logic Channel EQ","short":"ChanEQ","settings":[
        {"control":"Low Mid Frequency","value":"2.5 kHz"},
        {"control":"Low Shelf Gain","value":"50%"},
        {"control":"Analyzer","value":"Off"}]},
    {"name":"Logic Compressor","short":"","settings":[
        {"control":"Threshold","value":"-30 dB"},
        {"control":"Ratio","value":"4:1"},
        {"control":"Mix","value":"40%"},
        {"control":"Limiter","value":"On"}]},
    {"name":"Logic Sample Delay","short":"SmplDly","settings":[
        {"control":"Left Delay","value":"2 ms"},
        {"control":"Link","value":"On"}]}]})";

juce::String hexOf (const juce::MidiMessage& m)
{
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize());
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    LogicPluginSetter::hostSampleRate = 48000.0;

    LogicSurfacePorts::Options options;
    options.latencyMs = latencyMs;
    bench::LogicSurfaceRig rig (options);
    if (! rig.connect())
    {
        std::printf ("the surface never came online with the simulated Logic\n");
        return 1;
    }

    const auto request = juce::JSON::parse (juce::String (job));
    std::printf ("three-plug-in setter job, 9 settings, Logic's answers %d ms late, page labels 800 ms (%d runs)\n",
                 latencyMs, runs);
    std::printf ("%5s %9s %8s %6s %12s %12s %12s %10s   %s\n", "run", "job ms", "presses", "turns", "turn ms med",
                 "turn ms mean", "in turns ms", "rest ms", "results");

    for (int run = 1; run <= runs; ++run)
    {
        // A fresh track each run, so every plug-in starts from its defaults.
        if (! rig.selectTrack ({ "Tarvel", "Channel EQ", "Compressor", "Sample Delay" }))
        {
            std::printf ("the surface never showed the new track\n");
            return 1;
        }

        const auto firstMessage = rig.sent().size();
        const auto started = rig.nowMs();
        const auto state = rig.run (request);
        const auto ended = rig.nowMs();
        const auto sent = rig.sent();

        int presses = 0;
        std::vector<double> turnMs;
        // Turns in a row on one strip belong to one setting: their count and time.
        std::vector<std::pair<int, double>> perSetting;
        int lastStrip = -1;
        for (auto i = firstMessage; i < sent.size(); ++i)
        {
            const auto hex = hexOf (sent[i].message);
            if (bench::LogicSurfaceRig::isPress (hex))
            {
                ++presses;
                lastStrip = -1;
            }
            else if (bench::LogicSurfaceRig::isVpotTurn (hex))
            {
                const auto ms = (i + 1 < sent.size() ? sent[i + 1].ms : ended) - sent[i].ms;
                turnMs.push_back (ms);
                const auto strip = sent[i].message.getControllerNumber() - 0x10;
                if (strip != lastStrip)
                    perSetting.push_back ({ 0, 0.0 });
                lastStrip = strip;
                ++perSetting.back().first;
                perSetting.back().second += ms;
            }
        }

        double inTurns = 0.0;
        for (const auto ms : turnMs)
            inTurns += ms;

        juce::StringArray words;
        if (const auto* results = state["results"].getArray())
            for (const auto& r : *results)
                words.add (r["result"].toString());
        const auto summary = state.isVoid() ? juce::String ("never ended") : words.joinIntoString (" ");

        std::printf ("%5d %9.0f %8d %6d %12.1f %12.1f %12.0f %10.0f   %s\n", run, ended - started, presses,
                     (int) turnMs.size(), bench::median (turnMs), turnMs.empty() ? 0.0 : inTurns / (double) turnMs.size(),
                     inTurns, ended - started - inTurns, summary.toRawUTF8());
        std::fflush (stdout);

        // Every setting here turns its knob, so the groups of turns line up with the results.
        const auto* results = state["results"].getArray();
        if (run == 1 && results != nullptr && results->size() == (int) perSetting.size())
            for (int k = 0; k < results->size(); ++k)
            {
                const auto& r = results->getReference (k);
                std::printf ("      %3d turns %6.0f ms  %s / %s: %s, shows %s\n", perSetting[(size_t) k].first,
                             perSetting[(size_t) k].second, r["plugin"].toString().toRawUTF8(),
                             r["control"].toString().toRawUTF8(), r["wanted"].toString().toRawUTF8(),
                             r["shows"].toString().toRawUTF8());
            }
    }

    std::printf ("\n\"rest\" is the job's time outside turns: finding slots, opening plug-ins, reading and changing "
                 "pages.\n");
    return 0;
}
