/*
 * Holds a fixed table of plug-in descriptions and turns stored float values into display text.
 * Small builders stack on one another: ranged() fills a Setting, level() and menu() narrow it,
 * fader() narrows level(), and stepped() adjusts a finished one. makeTable() strings these
 * together, and all() runs it once and keeps the result for the rest of the program, so find() can
 * hand out plain pointers into it. The order of the settings is data in itself, since other code
 * addresses values by their index.
 */
#include "LogicPlugins.h"

#include <cmath>

namespace
{
using Setting = LogicPlugins::Setting;

// The name is copied into a juce::String, so a caller may pass the toRawUTF8() of a temporary that
// dies at the end of the call.
Setting ranged (const char* name, const char* unit, float lo, float hi, float def, bool log = false)
{
    Setting s;
    s.name = name;
    s.unit = unit;
    s.minValue = lo;
    s.maxValue = hi;
    s.defaultValue = def;
    s.logarithmic = log;
    return s;
}

Setting level (const char* name, float lo, float hi, float def)
{
    return ranged (name, "dB", lo, hi, def);
}

// Only the bottom stop of the range reads "-inf": with a range of -100 to 0, the value -100 shows
// "-inf" and -99.9 shows "-99.9 dB".
Setting fader (const char* name, float lo, float hi, float def)
{
    auto s = level (name, lo, hi, def);
    s.minusInfinityBelow = lo;
    return s;
}

Setting menu (const char* name, juce::StringArray choices, int def)
{
    // The stored value is the index of the choice, so four choices give the range 0 to 3. The size
    // has to be read here, before choices is moved from below.
    auto s = ranged (name, "", 0.0f, static_cast<float> (choices.size() - 1), static_cast<float> (def));
    s.choices = std::move (choices);
    return s;
}

// Replaces the usual fraction-of-the-range tick. The grid counts from minValue: with -24 to 24 dB
// in steps of 0.03, the value 0 is grid step 800 and one tick up gives 0.03, which still shows
// "0.0 dB".
Setting stepped (Setting s, float perTick)
{
    s.perTick = perTick;
    return s;
}

// makeTable() copies this namespace-scope object, so all() must not be called first from another
// file's static initialiser, where the list may not have been built yet.
const juce::StringArray onOff { "Off", "On" };

// Each entry gives name, category, slot name, code, byte order and settings, in that order. An
// empty slot name makes shownInSlot() fall back to the name. Inserting a setting shifts the file
// position and the knob of those after it, and inserting a plug-in switches the property list form
// that writeFactory() picks for the later ones.
std::vector<LogicPlugins::Plugin> makeTable()
{
    std::vector<LogicPlugins::Plugin> t;

    // Nine settings, one more than a surface page holds, so Mono Bass Frequency sits alone on the
    // second page.
    t.push_back ({ "Gain", "Utility", "", 183, false,
                   { menu ("Phase Invert Left", onOff, 0), menu ("Phase Invert Right", onOff, 0),
                     menu ("Swap Left/Right", onOff, 0), menu ("Mono", { "Off", "Left", "Right", "Both" }, 0),
                     level ("Gain", -30.0f, 30.0f, 0.0f), menu ("Mute", onOff, 0),
                     ranged ("Balance", "", -100.0f, 100.0f, 0.0f), menu ("Mono Bass", onOff, 0),
                     ranged ("Mono Bass Frequency", "Hz", 20.0f, 500.0f, 120.0f, true) } });

    // Sixteen settings fill exactly two pages of eight. presetCount() compares this name
    // literally: under another name the plug-in would get 4 + 16 % 3 = 5 presets instead of
    // twelve.
    t.push_back ({ "Channel EQ", "EQ", "ChanEQ", 1092, true,
                   { ranged ("Low Cut Frequency", "Hz", 10.0f, 20000.0f, 30.0f, true),
                     menu ("Low Cut Slope", { "6 dB/Oct", "12 dB/Oct", "18 dB/Oct", "24 dB/Oct", "36 dB/Oct", "48 dB/Oct" }, 1),
                     ranged ("Low Shelf Frequency", "Hz", 10.0f, 20000.0f, 80.0f, true),
                     level ("Low Shelf Gain", -24.0f, 24.0f, 0.0f),
                     ranged ("Low Shelf Q", "", 0.1f, 2.0f, 0.71f),
                     ranged ("Low Mid Frequency", "Hz", 10.0f, 20000.0f, 250.0f, true),
                     level ("Low Mid Gain", -24.0f, 24.0f, 0.0f),
                     ranged ("Low Mid Q", "", 0.1f, 100.0f, 1.1f, true),
                     ranged ("High Mid Frequency", "Hz", 10.0f, 20000.0f, 2500.0f, true),
                     level ("High Mid Gain", -24.0f, 24.0f, 0.0f),
                     ranged ("High Mid Q", "", 0.1f, 100.0f, 1.1f, true),
                     ranged ("High Shelf Frequency", "Hz", 10.0f, 20000.0f, 10000.0f, true),
                     level ("High Shelf Gain", -24.0f, 24.0f, 0.0f),
                     ranged ("High Cut Frequency", "Hz", 10.0f, 20000.0f, 17000.0f, true),
                     level ("Gain", -24.0f, 24.0f, 0.0f),
                     menu ("Analyzer", onOff, 1) } });

    // Attack starts at 0 ms and is therefore linear. A logarithmic scale needs a minimum above 0,
    // and both handleVpot() and presetValue() treat a range without one as linear.
    t.push_back ({ "Compressor", "Dynamics", "", 1026, false,
                   { ranged ("Threshold", "dB", -50.0f, 0.0f, -20.0f),
                     ranged ("Ratio", ":1", 1.0f, 30.0f, 2.0f, true),
                     ranged ("Attack", "ms", 0.0f, 200.0f, 15.0f),
                     ranged ("Release", "ms", 5.0f, 5000.0f, 50.0f, true),
                     ranged ("Knee", "", 0.0f, 1.0f, 0.0f),
                     level ("Make Up", -20.0f, 50.0f, 0.0f),
                     menu ("Circuit Type", { "Platinum Digital", "Studio VCA", "Studio FET", "Classic VCA",
                                             "Vintage VCA", "Vintage FET", "Vintage Opto" }, 0),
                     menu ("Auto Gain", { "Off", "0 dB", "-12 dB" }, 0),
                     ranged ("Mix", "%", 0.0f, 100.0f, 100.0f),
                     menu ("Limiter", onOff, 0),
                     level ("Limiter Threshold", -20.0f, 0.0f, 0.0f) } });

    t.push_back ({ "Limiter", "Dynamics", "", 1034, true,
                   { level ("Gain", 0.0f, 20.0f, 0.0f), ranged ("Release", "ms", 0.01f, 1000.0f, 10.0f, true),
                     level ("Output Level", -20.0f, 0.0f, 0.0f), ranged ("Lookahead", "ms", 0.0f, 10.0f, 2.0f),
                     menu ("Mode", { "Legacy", "Precision" }, 1), menu ("Softknee", onOff, 0) } });

    // Threshold and Reduction share the range -100 to 0 but differ at its bottom: Threshold shows
    // "-100.0 dB", Reduction as a fader shows "-inf".
    t.push_back ({ "Noise Gate", "Dynamics", "", 1040, false,
                   { ranged ("Threshold", "dB", -100.0f, 0.0f, -50.0f), fader ("Reduction", -100.0f, 0.0f, -100.0f),
                     ranged ("Attack", "ms", 0.0f, 200.0f, 1.0f), ranged ("Hold", "ms", 0.0f, 500.0f, 10.0f),
                     ranged ("Release", "ms", 2.0f, 2000.0f, 100.0f, true), ranged ("Hysteresis", "dB", -20.0f, 0.0f, -3.0f) } });

    // The note defaults are indexes into the lists: 3 is "1/8" on the left and 6 is "1/4" on the
    // right.
    t.push_back ({ "Stereo Delay", "Delay", "StDelay", 1212, true,
                   { menu ("Left Note", { "1/32", "1/16", "1/16 T", "1/8", "1/8 T", "1/8 D", "1/4", "1/4 T", "1/4 D", "1/2", "1/1" }, 3),
                     menu ("Right Note", { "1/32", "1/16", "1/16 T", "1/8", "1/8 T", "1/8 D", "1/4", "1/4 T", "1/4 D", "1/2", "1/1" }, 6),
                     ranged ("Left Feedback", "%", 0.0f, 100.0f, 25.0f), ranged ("Right Feedback", "%", 0.0f, 100.0f, 25.0f),
                     ranged ("Low Cut", "Hz", 10.0f, 20000.0f, 100.0f, true), ranged ("High Cut", "Hz", 10.0f, 20000.0f, 8000.0f, true),
                     fader ("Left Mix", -100.0f, 0.0f, -12.0f), fader ("Right Mix", -100.0f, 0.0f, -12.0f),
                     fader ("Dry", -100.0f, 0.0f, 0.0f) } });

    // Eight settings make exactly one full page, so the cursor buttons have nowhere to go here.
    t.push_back ({ "ChromaVerb", "Reverb", "ChromaV", 1302, false,
                   { menu ("Room", { "Room", "Chamber", "Concert Hall", "Synth Hall", "Theater", "Dense Room",
                                     "Smooth Space", "Airy", "Digital", "Strange Room", "Vocal Hall" }, 0),
                     ranged ("Predelay", "ms", 0.0f, 500.0f, 20.0f), ranged ("Decay", "s", 0.1f, 100.0f, 2.0f, true),
                     ranged ("Size", "%", 0.0f, 100.0f, 50.0f), ranged ("Density", "%", 0.0f, 100.0f, 80.0f),
                     ranged ("Distance", "%", 0.0f, 100.0f, 50.0f), ranged ("Wet", "%", 0.0f, 100.0f, 30.0f),
                     ranged ("Dry", "%", 0.0f, 100.0f, 100.0f) } });

    // The unit "samples" changes how the knob moves: one whole sample a tick, where a plain linear
    // range of 10000 would move 50.
    t.push_back ({ "Sample Delay", "Delay", "SmplDly", 1220, true,
                   { ranged ("Left Delay", "samples", 0.0f, 10000.0f, 0.0f), ranged ("Right Delay", "samples", 0.0f, 10000.0f, 0.0f),
                     menu ("Link", onOff, 0) } });

    // The shelf and mid frequencies are menus here, so the stored value is an index and not hertz:
    // 1 stands for "60 Hz".
    t.push_back ({ "Vintage Console EQ", "EQ", "Vintage Console EQ", 1110, false,
                   { level ("Gain", -24.0f, 24.0f, 0.0f), menu ("Low Shelf Frequency", { "35 Hz", "60 Hz", "110 Hz", "220 Hz" }, 1),
                     level ("Low Shelf Gain", -16.0f, 16.0f, 0.0f),
                     menu ("Mid Frequency", { "360 Hz", "700 Hz", "1.6 kHz", "3.2 kHz", "4.8 kHz", "7.2 kHz" }, 2),
                     level ("Mid Gain", -18.0f, 18.0f, 0.0f), level ("High Shelf Gain", -16.0f, 16.0f, 0.0f) } });

    // Knob shapes the surface must cope with. A band type whose choices Logic shortens on
    // its display ("LowShlf", "Low"), and a gain finer than its display: one tick shows nothing.
    t.push_back ({ "Single Band EQ", "EQ", "", 1096, false,
                   { menu ("Band Type", { "Low Cut", "Low", "LowShlf", "Bell", "Notch", "HiShlf", "High", "HighCut" }, 3),
                     ranged ("Frequency", "Hz", 20.0f, 20000.0f, 1000.0f, true),
                     stepped (level ("Gain", -24.0f, 24.0f, 0.0f), 0.03f),
                     ranged ("Q", "", 0.1f, 10.0f, 0.71f, true),
                     menu ("Slope", { "6 dB/Oct", "12 dB/Oct", "24 dB/Oct", "48 dB/Oct" }, 1) } });

    // A delay time in coarse steps of 10 ms, a feedback finer than its whole percents.
    t.push_back ({ "Tape Delay", "Delay", "TapeDly", 1216, true,
                   { stepped (ranged ("Delay Time", "ms", 10.0f, 2000.0f, 250.0f), 10.0f), menu ("Sync", onOff, 0),
                     stepped (ranged ("Feedback", "%", 0.0f, 100.0f, 30.0f), 0.25f),
                     ranged ("Low Cut", "Hz", 20.0f, 2000.0f, 100.0f, true),
                     ranged ("High Cut", "Hz", 200.0f, 20000.0f, 6000.0f, true),
                     ranged ("Flutter Intensity", "%", 0.0f, 100.0f, 20.0f), ranged ("Smooth", "%", 0.0f, 100.0f, 0.0f),
                     fader ("Dry", -100.0f, 0.0f, 0.0f), fader ("Wet", -100.0f, 0.0f, -12.0f),
                     ranged ("Spread", "%", 0.0f, 100.0f, 50.0f) } });

    // Three pages of knobs whose names differ only in a band's number.
    {
        // Three crossovers, four bands of three settings and five common ones make 20 settings,
        // laid out as pages of 8, 8 and 4.
        LogicPlugins::Plugin multi { "Multipressor", "Dynamics", "Multprs", 1030, false, {} };
        auto& s = multi.settings;
        s.push_back (ranged ("Crossover 1", "Hz", 20.0f, 20000.0f, 150.0f, true));
        s.push_back (ranged ("Crossover 2", "Hz", 20.0f, 20000.0f, 1000.0f, true));
        s.push_back (ranged ("Crossover 3", "Hz", 20.0f, 20000.0f, 5000.0f, true));
        // The names must begin with "Band ", the number and a space: the surface code reads the
        // number to start a page per band and cuts the prefix off the name it shows.
        for (int band = 1; band <= 4; ++band)
        {
            const auto prefix = "Band " + juce::String (band) + " ";
            s.push_back (ranged ((prefix + "Threshold").toRawUTF8(), "dB", -60.0f, 0.0f, -20.0f));
            s.push_back (ranged ((prefix + "Ratio").toRawUTF8(), ":1", 1.0f, 30.0f, 2.0f, true));
            s.push_back (level ((prefix + "Gain").toRawUTF8(), -24.0f, 24.0f, 0.0f));
        }
        s.push_back (ranged ("Attack", "ms", 0.0f, 200.0f, 20.0f));
        s.push_back (ranged ("Release", "ms", 1.0f, 5000.0f, 150.0f, true));
        s.push_back (ranged ("Lookahead", "ms", 0.0f, 20.0f, 0.0f));
        s.push_back (level ("Output Gain", -24.0f, 24.0f, 0.0f));
        s.push_back (menu ("Auto Gain", onOff, 0));
        // s refers into multi, so nothing may be added through it after this move.
        t.push_back (std::move (multi));
    }

    return t;
}
} // namespace

namespace
{
/** Fixed decimals; a value that rounds to zero shows no minus sign, as Logic shows it. */
juce::String fixed (float value, int places)
{
    // juce::String (value, 0) writes every decimal: whole numbers are rounded here.
    const auto text = places > 0 ? juce::String (value, places) : juce::String (juce::roundToInt (value));
    // A value of -0.04 with one place gives "-0.0", which holds nothing but "-", "0" and ".", and
    // loses its sign. "-0.1" holds another digit and keeps it.
    return text.startsWithChar ('-') && text.containsOnly ("-0.") ? text.substring (1) : text;
}
} // namespace

// The unit string selects the format and must match exactly. A setting with an unknown or empty
// unit falls through to two bare decimals. Choices are tested first because menus have an empty
// unit too.
juce::String LogicPlugins::Setting::display (float value) const
{
    // The value is rounded to the nearest index and held inside the list, so 2.6 picks choice 3
    // and anything past the end picks the last choice.
    if (isChoice())
        return choices[juce::jlimit (0, choices.size() - 1, juce::roundToInt (value))];

    // Unless fader() raised it, the limit is -1.0e9, far below the dB ranges in the table, so an
    // ordinary level shows its number even at the bottom.
    if (unit == "dB")
        return value <= minusInfinityBelow ? juce::String ("-inf") : fixed (value, 1) + " dB";
    // The form is chosen before rounding: 2500 shows "2.50 kHz", 1000 shows "1.00 kHz", and 999.6
    // is still below the limit and shows "1000 Hz".
    if (unit == "Hz")
        return value < 1000.0f ? juce::String (juce::roundToInt (value)) + " Hz" : juce::String (value / 1000.0f, 2) + " kHz";
    // Larger times lose decimals: 5 shows "5.00 ms", 15 shows "15.0 ms" and 250 shows "250 ms".
    if (unit == "ms")
        return fixed (value, value < 10.0f ? 2 : (value < 100.0f ? 1 : 0)) + " ms";
    if (unit == "s")
        return fixed (value, 2) + " s";
    if (unit == "%")
        return juce::String (juce::roundToInt (value)) + " %";
    if (unit == ":1")
        return fixed (value, 1) + ":1";
    if (unit == "samples")
        return juce::String (juce::roundToInt (value)) + " samples";
    return fixed (value, 2);
}

// Matches the whole name, case included. Callers must check for -1 before using the result as an
// index into settings or values.
int LogicPlugins::Plugin::indexOf (const juce::String& settingName) const
{
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].name == settingName)
            return static_cast<int> (i);
    return -1;
}

// Built on the first call, which C++ guarantees to happen once even with several threads. The
// table is const afterwards, so references and pointers into it keep their meaning.
const std::vector<LogicPlugins::Plugin>& LogicPlugins::all()
{
    static const auto table = makeTable();
    return table;
}

// Gives null for a name that is not in the table, including the empty name of an empty slot. The
// surface code relies on that to tell a slot that can be opened from one that cannot.
const LogicPlugins::Plugin* LogicPlugins::find (const juce::String& name)
{
    for (auto& p : all())
        if (p.name == name)
            return &p;
    return nullptr;
}
