// How many V-Pot turns the Logic setter spends on one number setting, beside
// the fewest that could do it: the knob's distance in ticks (from its step on
// the simulated Logic) over the 15 ticks one turn may carry, rounded up.
// One job per row, on a fresh track whose plug-in starts at the row's value.
// Every setting begins with two wake-up ticks (one each way) that show the
// value; the turns are counted with and without them.

#include "LogicPlugins.h"
#include "LogicSurfaceRig.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int ticksPerTurn = 15;
constexpr int wakeUpTurns = 2;
constexpr double goal = 2.0;

struct Row
{
    const char* plugin;
    const char* control;
    float from;         // stored value the plug-in starts with
    const char* wanted; // as a chain asks for it
    double target;      // the same in the knob's own units
};

// Near, middle and far for each shape of knob.
const Row rows[] = {
    // Linear dB, 0.25 dB a tick.
    { "Compressor", "Threshold", -20.0f, "-22 dB", -22.0 },
    { "Compressor", "Threshold", -20.0f, "-35 dB", -35.0 },
    { "Compressor", "Threshold", -2.0f, "-48 dB", -48.0 },
    // Logarithmic Hz, 600 ticks from 10 Hz to 20 kHz.
    { "Channel EQ", "Low Mid Frequency", 250.0f, "300 Hz", 300.0 },
    { "Channel EQ", "Low Mid Frequency", 250.0f, "2.5 kHz", 2500.0 },
    { "Channel EQ", "Low Mid Frequency", 20.0f, "15 kHz", 15000.0 },
    // Linear ms, 1 ms a tick.
    { "Compressor", "Attack", 15.0f, "20 ms", 20.0 },
    { "Compressor", "Attack", 15.0f, "80 ms", 80.0 },
    { "Compressor", "Attack", 2.0f, "190 ms", 190.0 },
    // Logarithmic ms, 600 ticks from 5 ms to 5 s.
    { "Compressor", "Release", 50.0f, "60 ms", 60.0 },
    { "Compressor", "Release", 50.0f, "400 ms", 400.0 },
    { "Compressor", "Release", 10.0f, "4000 ms", 4000.0 },
    // Percent, half a percent a tick behind whole-percent text.
    { "Stereo Delay", "Left Feedback", 25.0f, "30%", 30.0 },
    { "Stereo Delay", "Left Feedback", 25.0f, "60%", 60.0 },
    { "Stereo Delay", "Left Feedback", 2.0f, "95%", 95.0 },
    // Coarse: 10 ms a tick.
    { "Tape Delay", "Delay Time", 250.0f, "300 ms", 300.0 },
    { "Tape Delay", "Delay Time", 250.0f, "800 ms", 800.0 },
    { "Tape Delay", "Delay Time", 20.0f, "1900 ms", 1900.0 },
    // Fine: 0.03 dB a tick behind 0.1 dB text, so one tick often shows nothing.
    { "Single Band EQ", "Gain", 0.0f, "1.5 dB", 1.5 },
    { "Single Band EQ", "Gain", 0.0f, "-6 dB", -6.0 },
    { "Single Band EQ", "Gain", -18.0f, "18 dB", 18.0 },
    // Fine percent: a quarter percent a tick behind whole-percent text.
    { "Tape Delay", "Feedback", 30.0f, "35%", 35.0 },
    { "Tape Delay", "Feedback", 30.0f, "70%", 70.0 },
    { "Tape Delay", "Feedback", 2.0f, "95%", 95.0 },
    // Samples, one a tick; ms become samples at the host's 48 kHz.
    { "Sample Delay", "Left Delay", 0.0f, "2 ms", 96.0 },
    { "Sample Delay", "Left Delay", 0.0f, "480 samples", 480.0 },
    { "Sample Delay", "Left Delay", 0.0f, "100 ms", 4800.0 },
};

/** The knob's distance from one value to another in V-Pot ticks, as the simulated Logic moves it. */
double ticksBetween (const LogicPlugins::Setting& s, double from, double to)
{
    if (s.perTick > 0.0f)
        return std::abs (to - from) / s.perTick;
    if (s.unit == "samples")
        return std::abs (to - from);
    if (s.logarithmic && s.minValue > 0.0f)
        return std::abs (std::log (to / from)) / (std::log ((double) s.maxValue / s.minValue) / 600.0);
    return std::abs (to - from) / (((double) s.maxValue - s.minValue) / 200.0);
}

juce::var request (const Row& row)
{
    auto* setting = new juce::DynamicObject();
    setting->setProperty ("control", row.control);
    setting->setProperty ("value", row.wanted);

    auto* plugin = new juce::DynamicObject();
    plugin->setProperty ("name", juce::String ("Logic ") + row.plugin);
    plugin->setProperty ("short", "");
    plugin->setProperty ("settings", juce::Array<juce::var> { juce::var (setting) });

    auto* job = new juce::DynamicObject();
    job->setProperty ("plugins", juce::Array<juce::var> { juce::var (plugin) });
    return juce::var (job);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    LogicPluginSetter::hostSampleRate = 48000.0;

    bench::LogicSurfaceRig rig ({});
    if (! rig.connect())
    {
        std::printf ("the surface never came online with the simulated Logic\n");
        return 1;
    }

    std::printf ("V-Pot turns per number setting on the simulated Logic (host at 48 kHz, at most %d ticks a turn)\n",
                 ticksPerTurn);
    std::printf ("%-32s %11s %11s %11s %11s %6s %6s %6s %5s %7s %7s\n", "knob", "from", "to", "shows", "result", "turns",
                 "-wake", "ticks", "min", "ratio", "-wake");
    std::printf ("(\"-wake\": the same without the two wake-up turns)\n");

    double sumWith = 0.0, sumWithout = 0.0;
    int reached = 0, missed = 0;

    for (const auto& row : rows)
    {
        const auto* plugin = LogicPlugins::find (row.plugin);
        const auto& setting = plugin->settings[(size_t) plugin->indexOf (row.control)];

        rig.startNewInstancesWith (row.plugin, row.control, row.from);
        if (! rig.selectTrack ({ "Tarvel", row.plugin }))
        {
            std::printf ("%s / %s: the surface never showed the new track\n", row.plugin, row.control);
            return 1;
        }
        const auto from = rig.shown (1, row.control);

        const auto before = rig.received().size();
        const auto state = rig.run (request (row));
        const auto log = rig.received();

        int turns = 0, ticks = 0;
        for (int i = before; i < log.size(); ++i)
            if (bench::LogicSurfaceRig::isVpotTurn (log[i]))
            {
                ++turns;
                const auto value = log[i].removeCharacters (" ").substring (4).getHexValue32();
                ticks += (value & 0x40) != 0 ? (value & 0x3F) : value;
            }

        const auto record = state["results"][0];
        const auto word = state.isVoid() ? juce::String ("never ended") : record["result"].toString();
        const auto distance = (int) std::round (ticksBetween (setting, row.from, row.target));
        const auto minimum = juce::jmax (1, (distance + ticksPerTurn - 1) / ticksPerTurn);
        const auto without = turns - wakeUpTurns;
        const auto ratioWith = (double) turns / minimum;
        const auto ratioWithout = (double) without / minimum;

        const auto knob = juce::String (row.plugin) + " " + row.control;
        std::printf ("%-32.32s %11s %11s %11s %11s %6d %6d %6d %5d %6.2fx %6.2fx\n", knob.toRawUTF8(), from.toRawUTF8(),
                     row.wanted, rig.shown (1, row.control).toRawUTF8(), word.toRawUTF8(), turns, without, ticks,
                     minimum, ratioWith, ratioWithout);
        std::fflush (stdout);

        if (word == "set")
        {
            sumWith += ratioWith;
            sumWithout += ratioWithout;
            ++reached;
        }
        else
        {
            ++missed;
        }
        rig.forgetStartValues();
    }

    std::printf ("\n\"ticks\" is every tick the turns carried, wake-ups included; \"min\" is the distance in ticks / %d, "
                 "rounded up.\n", ticksPerTurn);
    if (reached > 0)
        std::printf ("average ratio over the %d rows set: %.2fx with the wake-up turns, %.2fx without   (goal: at most "
                     "%.2fx)\n", reached, sumWith / reached, sumWithout / reached, goal);
    std::printf ("rows not set (left out of the average): %d\n", missed);
    return 0;
}
