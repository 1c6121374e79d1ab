// The standard set of simulated Audio Units: what the rack, the control setter
// and the library are exercised against where no real Audio Units exist.

#include "SimulatedAudioComponents.h"

namespace
{
using Control = SimulatedUnit::Control;

// Packs four characters into one number, the first in the highest byte: "Smlb" gives 0x536D6C62.
// The array reference of five accepts only literals of four characters plus the terminator, so a
// code of the wrong length does not compile. Going through uint8 keeps a negative char from
// spreading its sign into the higher bytes.
constexpr juce::uint32 code (const char (&c)[5])
{
    return (juce::uint32 (juce::uint8 (c[0])) << 24) | (juce::uint32 (juce::uint8 (c[1])) << 16)
           | (juce::uint32 (juce::uint8 (c[2])) << 8) | juce::uint32 (juce::uint8 (c[3]));
}

// One byte each for minor and bugfix, with major above them: 1, 4, 2 gives 0x00010402. Minor and
// bugfix must stay below 256 or they run into the next field.
constexpr juce::uint32 version (int major, int minor, int bugfix)
{
    return juce::uint32 ((major << 16) | (minor << 8) | bugfix);
}

// Switches to kilohertz at 1000, so 1500 reads "1.50 kHz".
juce::String frequencyText (float hz)
{
    return hz < 1000.0f ? juce::String (hz, 0) + " Hz" : juce::String (hz / 1000.0f, 2) + " kHz";
}

juce::String decibelText (float db) { return juce::String (db, 1) + " dB"; }

/** Level controls that show "-inf" at their bottom. */
juce::String levelText (float db) { return db <= -96.0f ? juce::String ("-inf") : decibelText (db); }

// Rounds to one decimal before deciding whether to show it, so 3.98 reads "4:1" and not "4.0:1",
// while 2.54 reads "2.5:1".
juce::String ratioText (float r)
{
    const auto rounded = std::round (r * 10.0f) / 10.0f;
    return (std::abs (rounded - std::round (rounded)) < 0.05f ? juce::String (juce::roundToInt (rounded))
                                                              : juce::String (rounded, 1)) + ":1";
}

juce::String msText (float ms) { return ms < 100.0f ? juce::String (ms, 1) + " ms" : juce::String (ms, 0) + " ms"; }
juce::String secondsText (float s) { return juce::String (s, 2) + " s"; }
juce::String percentText (float p) { return juce::String (juce::roundToInt (p)) + " %"; }
juce::String bareText (float v) { return juce::String (v, 2); }

/** "850", "1.5 k": the unit is left to the label. */
juce::String kiloText (float v)
{
    return v < 1000.0f ? juce::String (juce::roundToInt (v)) : juce::String (v / 1000.0f, 1) + " k";
}

// Builds a control over a range in the unit's own values. lo, hi and def are given in those
// values, not as 0 to 1; the effect's parameter converts the default to a normalised one.
Control continuous (const char* name, const char* label, float lo, float hi, float def,
                    std::function<juce::String (float)> display, bool log = false)
{
    Control c;
    c.name = name;
    c.label = label;
    c.minValue = lo;
    c.maxValue = hi;
    c.defaultValue = def;
    c.logarithmic = log;
    c.display = std::move (display);
    return c;
}

// Builds a selector whose value is the index into its names, so twelve names give a range of 0 to
// 11. def is an index too, counted from 0.
Control choice (const char* name, juce::StringArray names, int def)
{
    Control c;
    c.name = name;
    c.minValue = 0.0f;
    // The size has to be read here, before names is moved into the control below.
    c.maxValue = static_cast<float> (names.size() - 1);
    c.defaultValue = static_cast<float> (def);
    c.valueStrings = std::move (names);
    return c;
}

// The same as a continuous control, except that a step count is set on it.
Control stepped (const char* name, const char* label, float lo, float hi, int steps, float def,
                 std::function<juce::String (float)> display)
{
    auto c = continuous (name, label, lo, hi, def, std::move (display));
    c.steps = steps;
    return c;
}

// Starting point for the units below: registry name, codes and a common version, with no controls
// yet. The caller changes whatever else should differ from the defaults of SimulatedUnit.
SimulatedUnit unit (const char* registryName, juce::uint32 type, const char (&subtype)[5], const char (&maker)[5])
{
    SimulatedUnit u;
    u.registryName = registryName;
    u.codes = { type, code (subtype), code (maker) };
    u.version = version (1, 4, 2);
    return u;
}

// Builds a unit with one gain control per channel, numbered from 1, to give hosts a very long
// parameter list. None of these controls is named as the unit's gainControl, so moving them leaves
// the sound alone.
SimulatedUnit console (const char* registryName, const char (&subtype)[5], int channels)
{
    auto u = unit (registryName, AudioComponents::effect, subtype, "Smlb");
    for (int i = 1; i <= channels; ++i)
    {
        const auto name = "Channel " + juce::String (i) + " Gain";
        // The name is made at run time, so the control is built with an empty one and named
        // afterwards.
        auto c = continuous ("", "dB", -60.0f, 12.0f, 0.0f, decibelText);
        c.name = name;
        u.controls.push_back (c);
    }
    return u;
}
} // namespace

// Builds the list in the order in which findNext reports it, since a unit's handle is its position
// plus one. Inserting a unit therefore shifts the handles of those after it. Within a unit,
// gainControl and latencyControl are positions in its controls, counted from 0, and the saved
// state stores values by position as well, so adding or reordering controls means checking those
// indexes.
std::vector<SimulatedUnit> SimulatedAudioComponents::standardCatalogue()
{
    std::vector<SimulatedUnit> units;
    constexpr auto fx = AudioComponents::effect;

    {
        auto u = unit ("Simulab: Channel EQ", fx, "sceq", "Smlb");
        u.controls = { continuous ("Frequency", "Hz", 20.0f, 20000.0f, 1000.0f, frequencyText, true),
                       continuous ("Gain", "dB", -24.0f, 24.0f, 0.0f, decibelText),
                       continuous ("Q", "", 0.1f, 10.0f, 0.7f, bareText, true),
                       choice ("Type", { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut" }, 0),
                       continuous ("Output", "dB", -100.0f, 12.0f, 0.0f, levelText) };
        // Index 4 is Output, whose dB value becomes the gain applied to the audio. Its range
        // reaches -100 dB, so the bottom is complete silence.
        u.gainControl = 4;
        u.hasBypassParameter = true;
        units.push_back (u);
    }
    {
        // Registered without a maker prefix: listed under its manufacturer code.
        auto u = unit ("Compressor", fx, "scmp", "Smlb");
        u.controls = { continuous ("Threshold", "dB", -60.0f, 0.0f, -20.0f, decibelText),
                       continuous ("Ratio", "", 1.0f, 20.0f, 4.0f, ratioText),
                       continuous ("Attack", "ms", 0.1f, 100.0f, 10.0f, msText, true),
                       continuous ("Release", "ms", 10.0f, 2000.0f, 250.0f, msText, true),
                       continuous ("Makeup", "dB", 0.0f, 24.0f, 0.0f, decibelText),
                       continuous ("Knee", "", 0.0f, 1.0f, 0.3f, bareText),
                       stepped ("Lookahead Steps", "", 0.0f, 1.0f, 5, 0.0f, bareText) };
        // Index 4 is Makeup. Its lowest setting is 0 dB, so this unit can raise the level but
        // never lower it; the threshold and ratio have no effect on the sound.
        u.gainControl = 4;
        // createEditor returns null for this unit, which lets a host's handling of units without a
        // window be tried.
        u.hasEditor = false;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Tape Delay", fx, "sdly", "Smlb");
        // The default index 6 is "1/8 D", which the host sees as 6 / 11, about 0.545.
        u.controls = { choice ("Time", { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D",
                                         "1/4 T", "1/4", "1/4 D", "1/2", "1/1" }, 6),
                       continuous ("Feedback", "%", 0.0f, 100.0f, 35.0f, percentText),
                       continuous ("Mix", "%", 0.0f, 100.0f, 25.0f, percentText),
                       continuous ("Tempo", "bpm", 40.0f, 240.0f, 120.0f, [] (float v) { return juce::String (v, 1) + " bpm"; }) };
        u.tailSeconds = 4.0;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Big Room Verb", fx, "svrb", "Smlb");
        u.controls = { choice ("Room", { "Small Room", "Medium Room", "Large Hall", "Cathedral", "Plate" }, 2),
                       continuous ("Decay", "s", 0.1f, 20.0f, 2.5f, secondsText, true),
                       continuous ("Pre-delay", "ms", 0.0f, 250.0f, 20.0f, msText),
                       continuous ("Mix", "%", 0.0f, 100.0f, 30.0f, percentText),
                       continuous ("Width", "deg", 0.0f, 180.0f, 90.0f, [] (float v) { return juce::String (juce::roundToInt (v)) + " deg"; }) };
        u.tailSeconds = 8.0;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Endless Verb", fx, "sinf", "Smlb");
        u.controls = { choice ("Freeze", { "Off", "On" }, 0), continuous ("Mix", "%", 0.0f, 100.0f, 50.0f, percentText) };
        u.tailSeconds = 90.0;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Lookahead Limiter", fx, "slim", "Smlb");
        u.controls = { continuous ("Lookahead", "ms", 0.0f, 20.0f, 5.0f, msText),
                       continuous ("Ceiling", "dB", -12.0f, 0.0f, -0.3f, decibelText),
                       continuous ("Release", "ms", 1.0f, 1000.0f, 50.0f, msText, true) };
        // Index 0 is Lookahead, in milliseconds. Moving it changes the latency reported to the
        // host and the real delay of the audio: 5 ms at 48000 Hz is 240 samples.
        u.latencyControl = 0;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Mono Tube", fx, "smtb", "Smlb");
        u.controls = { continuous ("Drive", "%", 0.0f, 100.0f, 20.0f, percentText),
                       continuous ("Output", "dB", -100.0f, 12.0f, 0.0f, levelText) };
        u.gainControl = 1;
        // This unit takes mono in and mono out only, so a host asking for a stereo layout is
        // turned down.
        u.buses = SimulatedUnit::Buses::monoOnly;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Test Tone", fx, "tone", "Smlb");
        u.controls = { continuous ("Level", "dB", -100.0f, 0.0f, -12.0f, levelText) };
        u.gainControl = 0;
        // Registered as an effect although it has no input bus, so the host cannot rely on the
        // type alone to tell that audio goes in.
        u.buses = SimulatedUnit::Buses::noInput;
        // The sine has a peak of 0.25 before the gain; at the default Level of -12 dB it comes out
        // at about 0.063.
        u.sound = SimulatedUnit::Sound::tone;
        units.push_back (u);
    }
    {
        auto u = unit ("Simulab: Broken Unit", fx, "sbrk", "Smlb");
        // The unit is still listed and described like the others. Only instantiate fails, handing
        // this text to its callback along with a null instance.
        u.failure = "The Audio Unit could not be initialised (error -10875).";
        units.push_back (u);
    }
    {
        // Texts as some older units show them: bare numbers, "1.5 k" with the
        // unit only in the label, and selectors of plain numbers.
        auto u = unit ("Simulab: Tube Drive", fx, "stdr", "Smlb");
        juce::StringArray blend, models, cabinets;
        // Eleven names, "0" to "100" in tens, so an index and the number shown for it differ:
        // index 10 is "100", the default used below.
        for (int i = 0; i <= 100; i += 10)
            blend.add (juce::String (i));
        for (int i = 1; i <= 65; ++i)
            models.add ("Model " + juce::String (i));
        for (int i = 1; i <= 64; ++i)
            cabinets.add ("Cab " + juce::String (i));
        u.controls = { continuous ("Drive", "", 0.0f, 100.0f, 20.0f, [] (float v) { return juce::String (v, 1); }),
                       continuous ("Tone", "Hz", 500.0f, 8000.0f, 1500.0f, kiloText, true),
                       continuous ("Resonance", "Q", 0.1f, 10.0f, 0.7f, bareText, true),
                       choice ("Blend", blend, 10),
                       choice ("Amp Model", models, 0),
                       choice ("Cabinet", cabinets, 0) };
        units.push_back (u);
    }
    {
        // What the plug-in check exists for: switches that report bare numbers,
        // published once per band; a decay the host sees only as 0 to 1 (its own
        // window shows seconds: 0.1 + 19.9 x², x the position); a link that never
        // moves and a meter that shows no number at all.
        auto u = unit ("Simulab: Filter Bank", fx, "sfbk", "Smlb");
        for (int i = 1; i <= 4; ++i)
        {
            // Both controls of a band get their names after they are built, because the band
            // number is part of the name.
            auto shape = choice ("", { "0", "1", "2" }, 0);
            shape.name = "Filter " + juce::String (i) + " Shape";
            // The defaults spread out with the square of the band number: 250, 1000, 2250 and 4000
            // Hz.
            auto cutoff = continuous ("", "Hz", 20.0f, 20000.0f, 250.0f * static_cast<float> (i * i), frequencyText, true);
            cutoff.name = "Filter " + juce::String (i) + " Cutoff";
            u.controls.push_back (shape);
            u.controls.push_back (cutoff);
        }
        // At the default position of 0.3 the host reads "0.30", while the formula above gives 0.1
        // + 19.9 × 0.09, about 1.89 seconds.
        u.controls.push_back (continuous ("Decay", "", 0.0f, 1.0f, 0.3f, bareText));
        u.controls.push_back (choice ("Character", { "Clean", "Warm", "Hot" }, 0));
        u.controls.push_back (choice ("Oversampling", { "0", "1" }, 0));
        // The text ignores the value, so it reads "On" at every position even though the value
        // itself can be moved.
        u.controls.push_back (continuous ("Link", "", 0.0f, 1.0f, 1.0f, [] (float) { return juce::String ("On"); }));
        // The text changes once, at 0.5, and neither text holds a number to read.
        u.controls.push_back (continuous ("Meter", "", 0.0f, 1.0f, 0.0f, [] (float v) { return juce::String (v < 0.5f ? "--" : "n/a"); }));
        units.push_back (u);
    }
    // Two sizes of the same unit, with 300 and 3000 parameters.
    units.push_back (console ("Simulab: Console 300", "sc3h", 300));
    units.push_back (console ("Simulab: Console 3000", "sc3k", 3000));
    {
        auto u = unit ("Simulab: Slow Loader", fx, "sslo", "Smlb");
        u.controls = { continuous ("Amount", "%", 0.0f, 100.0f, 50.0f, percentText) };
        // Any delay above zero makes needsAsynchronousCreation answer true and has the callback
        // come later, after instantiate has returned.
        u.creationDelayMs = 400;
        units.push_back (u);
    }
    {
        // A music effect and not a plain effect, so a search filtered on the effect type passes
        // over it.
        auto u = unit ("Simulab: Pitch Shifter", AudioComponents::musicEffect, "spit", "Smlb");
        u.controls = { continuous ("Semitones", "semitones", -24.0f, 24.0f, 0.0f, [] (float v) { return juce::String (v, 1) + " st"; }),
                       continuous ("Fine", "cents", -100.0f, 100.0f, 0.0f, [] (float v) { return juce::String (juce::roundToInt (v)) + " cents"; }) };
        units.push_back (u);
    }
    {
        // Its filter blows up and sends NaN on.
        auto u = unit ("Simulab: Runaway Filter", fx, "srun", "Smlb");
        u.controls = { continuous ("Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, frequencyText, true) };
        u.sound = SimulatedUnit::Sound::notFinite;
        units.push_back (u);
    }
    {
        // An instrument without controls or input: it clears its output, so it can be loaded and
        // run but is never heard.
        auto u = unit ("Simulab: Piano", AudioComponents::musicDevice, "spno", "Smlb");
        u.buses = SimulatedUnit::Buses::noInput;
        u.sound = SimulatedUnit::Sound::silence;
        units.push_back (u);
    }
    // Units without controls, from other makers. Capital and small letters are mixed, and "shine"
    // stands before "Air", so registry order differs from alphabetical order.
    units.push_back (unit ("aardvark audio: Warmth", fx, "awrm", "Aard"));
    units.push_back (unit ("Bright Bee: shine", fx, "bshn", "BBee"));
    units.push_back (unit ("Bright Bee: Air", fx, "bair", "BBee"));
    units.push_back (unit ("TARVEL: Tarvel", fx, "Tvl1", "Trvl"));
    return units;
}
