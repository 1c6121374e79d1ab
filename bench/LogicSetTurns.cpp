// How many V-Pot turns the Logic setter spends on one number setting, beside
// the fewest that could do it: the knob's distance in ticks (from its step on
// the simulated Logic) over the 15 ticks one turn may carry, rounded up.
// A percentage of a knob's range is found by going to both ends first, which
// the setter cannot know in advance: its fewest also go to each end and see
// the knob stop there (one turn more at each end).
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
    double target;      // the same in the knob's own units (unused for a percentage of the range)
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
    // Logarithmic knobs whose ends are far apart: five decades of ms, 10 Hz-20 kHz, 0.1-100 s.
    { "Limiter", "Release", 10.0f, "0.05 ms", 0.05 },
    { "Limiter", "Release", 0.02f, "900 ms", 900.0 },
    { "Channel EQ", "High Cut Frequency", 17000.0f, "40 Hz", 40.0 },
    { "ChromaVerb", "Decay", 0.2f, "80 s", 80.0 },
    // Percentages of the range, on logarithmic and stepped knobs whose ends are far apart.
    { "Single Band EQ", "Frequency", 1000.0f, "99%", 0.0 },
    { "Single Band EQ", "Frequency", 1000.0f, "50%", 0.0 },
    { "Single Band EQ", "Frequency", 1000.0f, "5%", 0.0 },
    { "Limiter", "Release", 10.0f, "90%", 0.0 },
    { "Tape Delay", "Delay Time", 250.0f, "75%", 0.0 },
    { "Tape Delay", "Delay Time", 250.0f, "2%", 0.0 },
};

bool isShareOfRange (const Row& row, const LogicPlugins::Setting& s)
{
    return juce::String (row.wanted).endsWithChar ('%') && s.unit != "%";
}

/** Where the setter places a percentage between the knob's ends: by ratio on a
    frequency knob, linearly on the others. */
double shareOfRange (const Row& row, const LogicPlugins::Setting& s)
{
    const auto f = juce::jlimit (0.0, 1.0, juce::String (row.wanted).getDoubleValue() / 100.0);
    if (s.unit == "Hz" && s.minValue > 0.0f)
        return s.minValue * std::pow ((double) s.maxValue / s.minValue, f);
    return s.minValue + f * ((double) s.maxValue - s.minValue);
}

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

int turnsFor (double ticks)
{
    return (int) std::ceil (std::round (ticks) / ticksPerTurn);
}

/** The fewest turns: straight to the target, or for a share of the range to
    each end (one more turn at each to see it stop) and back to the target. */
int fewestTurns (const Row& row, const LogicPlugins::Setting& s, double target)
{
    if (! isShareOfRange (row, s))
        return juce::jmax (1, turnsFor (ticksBetween (s, row.from, target)));
    return turnsFor (ticksBetween (s, row.from, s.minValue)) + 1 + turnsFor (ticksBetween (s, s.minValue, s.maxValue)) + 1
           + turnsFor (ticksBetween (s, s.maxValue, target));
}

/** Whether the fewest turns already exceed what the setter may spend on one setting:
    60 steering turns, and 40 turns to find each end of the range. */
bool beyondBounds (const Row& row, const LogicPlugins::Setting& s, double target)
{
    if (! isShareOfRange (row, s))
        return turnsFor (ticksBetween (s, row.from, target)) > 60;
    return turnsFor (ticksBetween (s, row.from, s.minValue)) > 40 || turnsFor (ticksBetween (s, s.minValue, s.maxValue)) > 40
           || turnsFor (ticksBetween (s, s.maxValue, target)) > 60;
}

/** Whether the knob ended where the row wanted it: set by the setter, or for a
    share of the range within the setter's own tolerance of its place. */
bool reached (const Row& row, const LogicPlugins::Setting& s, const juce::String& word, const juce::String& shownAtEnd,
              double target)
{
    if (! isShareOfRange (row, s))
        return word == "set";
    auto shown = LogicPluginSetter::parse (shownAtEnd).number;
    if (s.unit == "s")
        shown /= 1000.0; // the setter reads seconds as ms
    return std::abs (shown - target) <= juce::jmax (0.005, 0.01 * std::abs (target));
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
    int reachedRows = 0, missed = 0, missedWithinBounds = 0;
    juce::StringArray notReached;

    for (const auto& row : rows)
    {
        const auto* plugin = LogicPlugins::find (row.plugin);
        const auto& setting = plugin->settings[(size_t) plugin->indexOf (row.control)];
        const auto target = isShareOfRange (row, setting) ? shareOfRange (row, setting) : row.target;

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
        const auto minimum = fewestTurns (row, setting, target);
        const auto shownAtEnd = rig.shown (1, row.control);
        const auto without = turns - wakeUpTurns;
        const auto ratioWith = (double) turns / minimum;
        const auto ratioWithout = (double) without / minimum;

        const auto knob = juce::String (row.plugin) + " " + row.control;
        std::printf ("%-32.32s %11s %11s %11s %11s %6d %6d %6d %5d %6.2fx %6.2fx\n", knob.toRawUTF8(), from.toRawUTF8(),
                     row.wanted, shownAtEnd.toRawUTF8(), word.toRawUTF8(), turns, without, ticks,
                     minimum, ratioWith, ratioWithout);
        std::fflush (stdout);

        if (reached (row, setting, word, shownAtEnd, target))
        {
            sumWith += ratioWith;
            sumWithout += ratioWithout;
            ++reachedRows;
        }
        else
        {
            ++missed;
            const auto beyond = beyondBounds (row, setting, target);
            if (! beyond)
                ++missedWithinBounds;
            notReached.add ("  " + knob + " from " + from + " to " + row.wanted + ": fewest " + juce::String (minimum)
                            + " turns" + (beyond ? ", beyond the bounds" : ", within the bounds"));
        }
        rig.forgetStartValues();
    }

    std::printf ("\n\"ticks\" is every tick the turns carried, wake-ups included; \"min\" is the distance in ticks / %d, "
                 "rounded up (for a share of the range: to each end and one turn more there, then to the target).\n"
                 "A share of the range counts as reached when the knob ends within 1 %% of its place.\n",
                 ticksPerTurn);
    if (reachedRows > 0)
        std::printf ("average ratio over the %d rows reached: %.2fx with the wake-up turns, %.2fx without   (goal: at most "
                     "%.2fx)\n", reachedRows, sumWith / reachedRows, sumWithout / reachedRows, goal);
    std::printf ("rows not reached (left out of the average): %d\n", missed);
    for (const auto& line : notReached)
        std::printf ("%s\n", line.toRawUTF8());
    std::printf ("rows not reached that the setter's bounds allow (60 steering turns, 40 turns to each end): %d   "
                 "(goal: 0)\n", missedWithinBounds);
    return 0;
}
