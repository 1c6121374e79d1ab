// Reading and setting hosted controls: display texts and units, the control
// list, cached value reads, and setting by position, text and value.

#include "rack/ControlReader.h"
#include "rack/ControlSearch.h"
#include "rack/ControlUnits.h"
#include "SimulatedEffect.h"
#include "TestSupport.h"

using namespace testing_support;

namespace
{
// Each test gets a processor and rack of its own, so slots and control positions set in one test
// never reach another.
struct RackControlTest : ::testing::Test
{
    TarvelProcessor processor;
    // Refers into the processor, so it has to be declared after it.
    Rack& rack = processor.getRack();

    // Loads a simulated unit, waits for it and returns its slot key. A bad status is reported with
    // EXPECT because the fatal ASSERT macros can't be used in a function that returns a value.
    int ready (const juce::String& unitName)
    {
        const int key = loadAndWait (rack, simulated (unitName));
        EXPECT_EQ (rack.find (key)->getStatus(), "ready") << unitName;
        return key;
    }

    SimulatedEffect& effect (int key) { return *dynamic_cast<SimulatedEffect*> (rack.processorFor (key)); }

    /** The index of a control by its name. */
    int control (int key, const juce::String& name)
    {
        // Goes through the processor's own parameter order, which is the index the rack's
        // functions take. A name that is not found fails the test and gives -1, an index the rack
        // refuses.
        const auto& parameters = rack.processorFor (key)->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getName (128) == name)
                return i;
        ADD_FAILURE() << "no control " << name;
        return -1;
    }

    juce::String shows (int key, int index) { return rack.getParameterText (key, index); }
};

// Names in the order they were added, so a comparison pins both the set of properties and their
// order. A value that is no object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}
} // namespace

//==============================================================================
TEST (ControlReading, DisplayTextsReadAsNumbersInBaseUnits)
{
    struct Case
    {
        const char* text;
        const char* label;
        bool ok;
        double number;
        const char* unit;
    };
    // The number is scaled to a base unit: "1.5 k" with the label "Hz" gives 1500 hz, "120 ms"
    // gives 0.12 s and "1:4" gives 0.25. The label helps when the text itself names no unit. A
    // ratio with 0 on either side is refused, and "3 dB/oct" yields its number but no unit, so
    // that a slope is not taken for a level.
    const Case cases[] = {
        { "4:1", "", true, 4.0, "ratio" },
        { "1:4", "", true, 0.25, "ratio" },
        { "2.5 : 1", "", true, 2.5, "ratio" },
        { "0:1", "", false, 0.0, "" },
        { "1:0", "", false, 0.0, "" },
        { "1.5 k", "Hz", true, 1500.0, "hz" },
        { "2.5k", "Hz", true, 2500.0, "hz" },
        { "2.50 kHz", "", true, 2500.0, "hz" },
        { "2.5", "kHz", true, 2500.0, "hz" },
        { "1.5", "Q", true, 1.5, "" },
        { "0.7", "Q", true, 0.7, "" },
        { "-3.0 dBFS", "", true, -3.0, "db" },
        { "+6 DB", "", true, 6.0, "db" },
        { "  -12.0 dB  ", "", true, -12.0, "db" },
        { "40 %", "", true, 40.0, "pct" },
        { "120 ms", "", true, 0.12, "s" },
        { "5. msec", "", true, 0.005, "s" },
        { ".5 s", "", true, 0.5, "s" },
        { "-.25", "st", true, -0.25, "semitones" },
        { "90\xc2\xb0", "", true, 90.0, "deg" },
        { "3 dB/oct", "", true, 3.0, "" },
        { "-inf", "dB", false, 0.0, "" },
        { "Large Hall", "", false, 0.0, "" },
        { "-", "", false, 0.0, "" },
        { ". 5", "", false, 0.0, "" },
        { "", "dB", false, 0.0, "" },
    };

    for (const auto& c : cases)
    {
        // The texts are UTF-8 because of the degree sign; a plain char pointer would not be read
        // that way.
        const auto r = ControlReader::read (juce::CharPointer_UTF8 (c.text), c.label);
        EXPECT_EQ (r.ok, c.ok) << c.text << " | " << c.label;
        // Also checked for refused texts: a failed reading has to leave 0 and an empty unit, not a
        // half-read number.
        EXPECT_NEAR (r.number, c.number, 1.0e-9) << c.text;
        EXPECT_EQ (r.unit, juce::String (c.unit)) << c.text;
    }
}

TEST (ControlReading, SquashingKeepsWhatTellsTextsApart)
{
    // Two texts count as the same when their squashed forms are equal. Case, spaces and the word
    // "note" go, and "Dotted" and "Triplet" shrink to one letter, so "1/8 Dotted" and "1/8 D" both
    // become "1/8d". Digits, sign, point and slash stay, or "-12.0" and "12.0" would meet.
    const std::pair<const char*, const char*> cases[] = {
        { "1/8 Dotted", "1/8d" },  { "1/8 D", "1/8d" },       { "1/4 Triplet", "1/4t" },      { "1/16 notes", "1/16" },
        { "Whole Note", "whole" }, { "-12.0 dB", "-12.0db" }, { "Large Hall!", "largehall" }, { "  ", "" },
    };
    for (const auto& [text, squashed] : cases)
        EXPECT_EQ (ControlReader::squash (text), squashed) << text;
}

//==============================================================================
TEST_F (RackControlTest, ControlListDescribesEveryControlInOrder)
{
    const int eq = ready ("Channel EQ");
    const auto list = rack.getParameters (eq);
    ASSERT_TRUE (list.isArray());
    // Fatal, since the checks below index up to the last entry.
    ASSERT_EQ (list.size(), 6); // five controls and the bypass switch

    const auto& frequency = list[0];
    EXPECT_EQ (keysOf (frequency),
               (juce::StringArray { "index", "identifier", "displayName", "label", "value", "default", "text",
                                    "discrete", "steps", "automatable", "isBypass", "unit", "minValue", "maxValue" }));
    EXPECT_EQ (frequency["displayName"].toString(), "Frequency");
    EXPECT_EQ (frequency["identifier"].toString(), "0");
    EXPECT_EQ (frequency["text"].toString(), "1.00 kHz");
    EXPECT_EQ (frequency["unit"].toString(), "hz");
    // The range is given in the base unit, so the upper end is 20000 whatever prefix the display
    // uses.
    EXPECT_DOUBLE_EQ ((double) frequency["minValue"], 20.0);
    EXPECT_DOUBLE_EQ ((double) frequency["maxValue"], 20000.0);

    const auto& q = list[2];
    // "Q" names a quantity and not a unit: the unit stays empty while the numeric range is still
    // given.
    EXPECT_EQ (q["unit"].toString(), "");
    EXPECT_DOUBLE_EQ ((double) q["maxValue"], 10.0);

    const auto& type = list[3];
    EXPECT_TRUE ((bool) type["discrete"]);
    // A short stepped control lists its texts instead of a range: five steps, five strings, and no
    // minValue or maxValue.
    EXPECT_EQ ((int) type["steps"], 5);
    EXPECT_FALSE (type.hasProperty ("minValue")); // "Bell" is no number
    EXPECT_EQ (type["valueStrings"].size(), 5);
    EXPECT_EQ (
        keysOf (type).joinIntoString (","),
        "index,identifier,displayName,label,value,default,text,discrete,steps,automatable,isBypass,unit,valueStrings");

    // "-inf" at the bottom: no range, but the unit comes from the middle.
    const auto& output = list[4];
    // Both ends must read as numbers for a range to be given. One end that doesn't leaves out the
    // pair, not just its own half.
    EXPECT_FALSE (output.hasProperty ("minValue"));
    EXPECT_FALSE (output.hasProperty ("maxValue"));
    EXPECT_EQ (output["unit"].toString(), "db");

    EXPECT_FALSE ((bool) list[0]["isBypass"]);
    EXPECT_TRUE ((bool) list[5]["isBypass"]);
    // The index equals the place in the list, bypass switch included, so it can be handed straight
    // back to the rack's setters.
    EXPECT_EQ ((int) list[5]["index"], 5);
}

TEST_F (RackControlTest, UnitsComeFromTextsThenLabelsAndValueStringsOnlyForShortLists)
{
    const int drive = ready ("Tube Drive");
    const auto list = rack.getParameters (drive);

    struct Case
    {
        const char* name;
        const char* unit;
        bool hasValueStrings;
    };
    // The last two rows mark the limit: a control with 64 steps lists its texts, one with 65 does
    // not.
    const Case cases[] = {
        { "Drive", "", false },     { "Tone", "hz", false },    // "1.5 k" with the label "Hz"
        { "Resonance", "", false },                             // "Q" is no unit
        { "Blend", "", true },      { "Amp Model", "", false }, // 65 steps
        { "Cabinet", "", true },                                // 64 steps
    };
    for (const auto& c : cases)
    {
        // control() gives an index in parameter order, which is also the order of the list.
        const auto& d = list[control (drive, c.name)];
        EXPECT_EQ (d["unit"].toString(), c.unit) << c.name;
        EXPECT_EQ (d.hasProperty ("valueStrings"), c.hasValueStrings) << c.name;
    }
    // The end of the range is scaled like any reading: 500 in hz, not a fraction of k.
    EXPECT_DOUBLE_EQ ((double) list[control (drive, "Tone")]["minValue"], 500.0);
}

TEST_F (RackControlTest, SlotsThatAreNotReadyHaveNoControls)
{
    // Loaded without waiting. The unit has to be slow enough to be still loading after the wait
    // for the broken one on the next line, which runs the message loop.
    const int loading = rack.load (simulated ("Slow Loader"), -1);
    const int broken = loadAndWait (rack, simulated ("Broken Unit"));

    // Three ways of not being ready: still loading, failed to load, and a key that no slot has.
    // They must look the same to a caller: void lists, an empty text, false, or a refusal with a
    // reason.
    for (const int key : { loading, broken, 99 })
    {
        EXPECT_TRUE (rack.getParameters (key).isVoid()) << key;
        EXPECT_TRUE (rack.getParameterValues (key, true).isVoid()) << key;
        EXPECT_TRUE (rack.getParameterValues (key, false).isVoid()) << key;
        EXPECT_TRUE (rack.getParameterText (key, 0).isEmpty()) << key;
        EXPECT_FALSE (rack.setParameter (key, 0, 0.5f)) << key;
        EXPECT_EQ (rack.setParameterByText (key, 0, "1")["reason"].toString(), "No such control.") << key;
        EXPECT_EQ (rack.setParameterByValue (key, 0, 1.0, "")["reason"].toString(), "No such control.") << key;
    }
    // Lets the load finish before the fixture destroys the processor.
    runUntil ([&] { return ! rack.find (loading)->loading; });
}

//==============================================================================
TEST_F (RackControlTest, ValueReadsPairEveryValueWithItsText)
{
    const int eq = ready ("Channel EQ");
    // On a range of -24 to 24 dB a position of 0.25 is -24 + 0.25 * 48 = -12 dB, the text expected
    // below.
    rack.setParameter (eq, 1, 0.25f);

    // The uncached read comes first, so the cached one has to give the same values and texts
    // afterwards. Each entry is a pair of normalised value and text.
    for (const bool cached : { false, true })
    {
        const auto values = rack.getParameterValues (eq, cached);
        ASSERT_EQ (values.size(), 6);
        EXPECT_FLOAT_EQ ((float) (double) values[1][0], 0.25f);
        EXPECT_EQ (values[1][1].toString(), "-12.0 dB");
        EXPECT_EQ (values[3][1].toString(), "Bell");
    }
}

TEST_F (RackControlTest, CachedReadsRefreshMovedControlsAndARotatingWindow)
{
    const int console = ready ("Console 300");
    auto& unit = effect (console);

    // Reports which controls were asked for their text since the last call and then clears the
    // counts, so each call covers the reads made in between. It also fails when one control was
    // asked twice, so it must be called after a single read.
    const auto requestedControls = [&]
    {
        juce::Array<int> asked;
        for (int i = 0; i < 300; ++i)
        {
            EXPECT_LE (unit.getTextRequests (i), 1) << i;
            if (unit.getTextRequests (i) > 0)
                asked.add (i);
        }
        unit.clearTextRequests();
        return asked;
    };
    const auto range = [] (int from, int to)
    {
        juce::Array<int> r;
        for (int i = from; i <= to; ++i)
            r.add (i);
        return r;
    };

    // Loading may have asked for texts already, so the counts start from zero here.
    unit.clearTextRequests();
    // Nothing was shown yet, so the first read asks for every text.
    auto values = rack.getParameterValues (console, true);
    ASSERT_EQ (values.size(), 300);
    EXPECT_EQ (requestedControls(), range (0, 299));
    EXPECT_EQ (values[299][1].toString(), "0.0 dB");

    rack.getParameterValues (console, true);
    // A cached read refreshes a window of 128 controls. The first read asked for everything but
    // moved the window on as well, so the second covers 128 to 255 and not 0 to 127.
    EXPECT_EQ (requestedControls(), range (128, 255));

    rack.getParameterValues (console, true);
    // The window wraps round the end: 256 to 299 are 44 controls and 0 to 83 the other 84,
    // together 128. The list is built in ascending order because that is how requestedControls
    // collects it.
    auto expected = range (0, 83);
    expected.addArray (range (256, 299));
    EXPECT_EQ (requestedControls(), expected);

    // Moved controls are read at once, inside the window or not.
    rack.setParameter (console, 5, 1.0f);
    rack.setParameter (console, 290, 0.0f);
    values = rack.getParameterValues (console, true);
    expected = range (84, 211);
    // 5 goes in front and 290 at the back to keep the order ascending. The two come on top of the
    // 128 controls of the window and do not shorten it.
    expected.insert (0, 5);
    expected.add (290);
    EXPECT_EQ (requestedControls(), expected);
    EXPECT_EQ (values[5][1].toString(), "12.0 dB");
    EXPECT_EQ (values[290][1].toString(), "-60.0 dB");

    // Uncached reads ask for everything and leave the rotation alone.
    rack.getParameterValues (console, false);
    EXPECT_EQ (requestedControls(), range (0, 299));
    // The window goes on where the last cached read left it, at 212: 88 controls up to 299 and 40
    // from the start make 128 again. Had the uncached read moved it, the range would differ.
    rack.getParameterValues (console, true);
    expected = range (212, 299);
    expected.addArray (range (0, 39));
    expected.sort();
    EXPECT_EQ (requestedControls(), expected);
}

//==============================================================================
TEST_F (RackControlTest, SettingByPositionClampsAndChecksTheControl)
{
    const int eq = ready ("Channel EQ");
    // Positions beyond 0 to 1 are held to the nearest end and still count as set.
    const std::pair<float, float> cases[] = { { 1.5f, 1.0f }, { -1.0f, 0.0f }, { 0.25f, 0.25f } };
    for (const auto& [asked, set] : cases)
    {
        EXPECT_TRUE (rack.setParameter (eq, 1, asked));
        EXPECT_FLOAT_EQ (rack.parameterFor (eq, 1)->getValue(), set) << asked;
    }
    // The unit has six controls, so 6 is the first index past the end; the last valid one, 5, is
    // the bypass switch.
    EXPECT_FALSE (rack.setParameter (eq, 6, 0.5f));
    EXPECT_FALSE (rack.setParameter (eq, -1, 0.5f));
    EXPECT_EQ (rack.setParameterByText (eq, 6, "Bell")["reason"].toString(), "No such control.");
    EXPECT_EQ (rack.setParameterByValue (eq, -1, 1.0, "")["reason"].toString(), "No such control.");
}

TEST_F (RackControlTest, SettingByTextFindsTheClosestDisplay)
{
    const int delay = ready ("Tape Delay");
    const int verb = ready ("Big Room Verb");
    const int eq = ready ("Channel EQ");
    const int drive = ready ("Tube Drive");

    struct Case
    {
        int key;
        const char* control;
        const char* asked;
        const char* note; // "" for an exact match
        const char* shows;
    };
    // Both sides are squashed before they are compared. "1/4 triplet" and "1/4 T" meet as "1/4t"
    // and count as exact, so the note stays empty. Without an exact match a text that contains the
    // other will do: "hall" lies within "largehall", and "largehall" within "largehallreverb".
    // Such a result carries a note, so the caller learns that it got something else than it asked
    // for.
    const Case cases[] = {
        { delay, "Time", "1/8 Dotted", "", "1/8 D" },
        { delay, "Time", "1/4 triplet", "", "1/4 T" },
        { delay, "Time", "1/16 notes", "", "1/16" },
        { verb, "Room", "Hall", "Closest the control offers to \"Hall\": Large Hall", "Large Hall" },
        { verb, "Room", "Large Hall Reverb", "Closest the control offers to \"Large Hall Reverb\": Large Hall",
          "Large Hall" },
        { eq, "Gain", "-12.0 dB", "", "-12.0 dB" },
        { eq, "Type", "low shelf", "", "Low Shelf" },
        { drive, "Blend", "50", "", "50" },
    };

    for (const auto& c : cases)
    {
        const int index = control (c.key, c.control);
        const auto result = rack.setParameterByText (c.key, index, c.asked);
        // Fatal with the reason, since the fields checked next exist only in a successful result.
        ASSERT_TRUE ((bool) result["ok"]) << c.asked << ": " << result["reason"].toString();
        EXPECT_EQ (result["note"].toString(), c.note) << c.asked;
        EXPECT_EQ (shows (c.key, index), c.shows) << c.asked;
        // The position reported has to be the one the control holds afterwards, not the one the
        // search aimed for.
        EXPECT_FLOAT_EQ ((float) (double) result["normalised"], rack.parameterFor (c.key, index)->getValue())
            << c.asked;
        EXPECT_EQ (keysOf (result), (juce::StringArray { "ok", "normalised", "text", "note" }));
    }

    // The result's text carries the unit once, whether the display or the label shows it.
    EXPECT_EQ (rack.setParameterByText (eq, 1, "+6.0 dB")["text"].toString(), "6.0 dB");
}

TEST_F (RackControlTest, SettingByTextRefusesWhatNothingResembles)
{
    const int drive = ready ("Tube Drive");
    const int verb = ready ("Big Room Verb");
    const int blend = control (drive, "Blend");
    // Moves the control to a set place first, so that a refusal which still moved it would be
    // noticed. The value is read back because the control may round what it is given.
    rack.setParameter (drive, blend, 0.3f);
    const auto before = rack.parameterFor (drive, blend)->getValue();

    struct Case
    {
        int key;
        int index;
        const char* asked;
        const char* reason;
    };
    // "Spring" is searched for and not found. "?!" and "notes" are squashed to nothing and refused
    // before any search, since an empty text would be contained in every display.
    const Case cases[] = {
        // "50" contains "5", but a display of digits alone must match exactly.
        { drive, blend, "5", "Nothing this control shows reads like \"5\"." },
        { verb, 0, "Spring", "Nothing this control shows reads like \"Spring\"." },
        { verb, 0, "  ?! ", "Nothing to look for." },
        { verb, 0, "notes", "Nothing to look for." },
    };
    for (const auto& c : cases)
    {
        const auto result = rack.setParameterByText (c.key, c.index, c.asked);
        EXPECT_FALSE ((bool) result["ok"]) << c.asked;
        EXPECT_EQ (result["reason"].toString(), c.reason) << c.asked;
        // A refusal has these two fields alone, so a caller can't read a position from it.
        EXPECT_EQ (keysOf (result), (juce::StringArray { "ok", "reason" }));
    }
    EXPECT_EQ (rack.parameterFor (drive, blend)->getValue(), before);
}

//==============================================================================
TEST_F (RackControlTest, SettingByValueSearchesUntilTheDisplayAgrees)
{
    const int eq = ready ("Channel EQ");
    const int comp = ready ("Compressor");
    const int verb = ready ("Big Room Verb");
    const int drive = ready ("Tube Drive");
    const int pitch = ready ("Pitch Shifter");

    struct Case
    {
        int key;
        const char* control;
        double value;
        const char* unit;
        double shows; // the reading of the display afterwards, in the base unit
        double tolerance;
        const char* note;
    };
    // Values are given in base units whatever the display uses, so an attack of 0.01 s may show as
    // milliseconds. Two rows rest on a guess that the note must admit: Knee runs from 0 to 1, so
    // 50 pct becomes 0.5, and Drive shows bare numbers up to 100, so 35 is taken as pct. The two
    // Ratio rows have no tolerance and must read back exactly.
    const Case cases[] = {
        { eq, "Frequency", 2500.0, "hz", 2500.0, 5.0, "" },
        { eq, "Frequency", 80.0, "hz", 80.0, 0.5, "" },
        { eq, "Gain", -4.5, "db", -4.5, 0.05, "" },
        { eq, "Output", -10.0, "db", -10.0, 0.05, "" }, // "-inf" at the bottom is no sample
        { eq, "Q", 0.7, "", 0.7, 0.005, "" },
        { comp, "Ratio", 4.0, "ratio", 4.0, 0.0, "" },
        { comp, "Ratio", 2.5, "ratio", 2.5, 0.0, "" },
        { comp, "Attack", 0.01, "s", 0.01, 0.0001, "" },
        { comp, "Knee", 50.0, "pct", 0.5, 0.005, "The plugin reports this control as 0 to 1; 50% is 0.5." },
        { verb, "Decay", 2.5, "s", 2.5, 0.01, "" },
        { drive, "Tone", 1500.0, "hz", 1500.0, 50.0, "" },
        { drive, "Drive", 35.0, "pct", 35.0, 0.05, "The plugin shows no unit here; taken as pct." },
        { pitch, "Semitones", -7.0, "semitones", -7.0, 0.05, "" },
    };

    for (const auto& c : cases)
    {
        const int index = control (c.key, c.control);
        const auto result = rack.setParameterByValue (c.key, index, c.value, c.unit);
        ASSERT_TRUE ((bool) result["ok"]) << c.control << " " << c.value << ": " << result["reason"].toString();
        // The result has two fields more than one set by text: approx and outside, which are both
        // false when the display agrees with the request.
        EXPECT_EQ (keysOf (result), (juce::StringArray { "ok", "normalised", "text", "note", "approx", "outside" }));
        EXPECT_EQ (result["note"].toString(), c.note) << c.control << " " << c.value;
        EXPECT_FALSE ((bool) result["approx"]) << c.control << " " << c.value;
        EXPECT_FALSE ((bool) result["outside"]) << c.control << " " << c.value;

        auto* parameter = rack.parameterFor (c.key, index);
        EXPECT_FLOAT_EQ ((float) (double) result["normalised"], parameter->getValue());
        // Reads the display back as a user would see it. A reported position alone would not prove
        // that the search followed the control's curve to the right value.
        const auto reading = ControlReader::read (shows (c.key, index), parameter->getLabel());
        ASSERT_TRUE (reading.ok) << shows (c.key, index);
        EXPECT_NEAR (reading.number, c.shows, c.tolerance) << c.control << " shows " << shows (c.key, index);
        // The display with its unit, once: "2.50 kHz", never "2.50 kHz Hz".
        const auto display = shows (c.key, index).trim();
        const auto label = parameter->getLabel().trim();
        // The label is added only when the display does not already end with it. An empty label
        // counts as the end of any text, so a control without one shows its display unchanged.
        EXPECT_EQ (result["text"].toString(), display.endsWithIgnoreCase (label) ? display : display + " " + label);
        EXPECT_FALSE (result["text"].toString().endsWith (label + " " + label)) << result["text"].toString();
    }
}

TEST_F (RackControlTest, SettingByValueRefusesUnitsAndRangesItCannotMatch)
{
    const int eq = ready ("Channel EQ");
    const int comp = ready ("Compressor");
    const int verb = ready ("Big Room Verb");
    const int drive = ready ("Tube Drive");

    struct Case
    {
        int key;
        const char* control;
        double value;
        const char* unit;
        const char* reason;
    };
    // Three grounds for refusing: a unit other than the one on display, a control without a unit
    // whose range does not fit the one asked for, and a control that shows words. Drive ends at
    // 100, so 150 pct can't be meant for it, and the request is refused rather than held to the
    // end.
    const Case cases[] = {
        { eq, "Frequency", 2500.0, "db", "Wanted db but the control shows hz." },
        { comp, "Ratio", 4.0, "db", "Wanted db but the control shows ratio." },
        { comp, "Knee", 3.0, "db", "The plugin reports this control as 0 to 1, not in db." },
        { drive, "Drive", 150.0, "pct", "The plugin shows no unit here, and its range (0 to 100) cannot hold 150%." },
        { verb, "Room", 1.0, "", "The plugin shows this control as text, not a number." },
        { eq, "Type", 2.0, "", "The plugin shows this control as text, not a number." },
    };
    for (const auto& c : cases)
    {
        const int index = control (c.key, c.control);
        // Read before the request, because a refusal must leave the control where it was.
        const auto before = rack.parameterFor (c.key, index)->getValue();
        const auto result = rack.setParameterByValue (c.key, index, c.value, c.unit);
        EXPECT_FALSE ((bool) result["ok"]) << c.control;
        EXPECT_EQ (result["reason"].toString(), c.reason) << c.control;
        EXPECT_EQ (rack.parameterFor (c.key, index)->getValue(), before) << c.control;
    }
}

TEST_F (RackControlTest, TargetsBeyondTheRangeSetTheNearestEnd)
{
    const int eq = ready ("Channel EQ");
    const int drive = ready ("Tube Drive");

    struct Case
    {
        int key;
        const char* control;
        double value;
        const char* unit;
        float normalised;
        const char* note;
    };
    // Unlike an unfitting unit, a value past the range is a success: 30 dB on a gain of -24 to 24
    // sets the position 1. The note gives the range in base units. The last row shows that a
    // control without a unit accepts a target below 0 this way, although one above its range is
    // refused.
    const Case cases[] = {
        { eq, "Gain", 30.0, "db", 1.0f, "Outside this control's range (-24 to 24); set to the nearest end." },
        { eq, "Gain", -40.0, "db", 0.0f, "Outside this control's range (-24 to 24); set to the nearest end." },
        { eq, "Frequency", 10.0, "hz", 0.0f, "Outside this control's range (20 to 20000); set to the nearest end." },
        { drive, "Drive", -5.0, "pct", 0.0f, "Outside this control's range (0 to 100); set to the nearest end." },
    };
    for (const auto& c : cases)
    {
        const int index = control (c.key, c.control);
        const auto result = rack.setParameterByValue (c.key, index, c.value, c.unit);
        ASSERT_TRUE ((bool) result["ok"]) << result["reason"].toString();
        EXPECT_TRUE ((bool) result["outside"]);
        // The end that was set is not the value asked for, so the result counts as approximate as
        // well as outside.
        EXPECT_TRUE ((bool) result["approx"]);
        EXPECT_EQ (result["note"].toString(), c.note);
        // Compared exactly: the end has to be 0 or 1 itself, not a position close to it.
        EXPECT_EQ (rack.parameterFor (c.key, index)->getValue(), c.normalised) << c.control << " " << c.value;
    }
}

TEST_F (RackControlTest, SteppedControlsLandOnASteps)
{
    const int comp = ready ("Compressor");
    const int index = control (comp, "Lookahead Steps"); // five steps showing 0.00, 0.25 ... 1.00

    // None of the values lies halfway between two steps, so the nearest one is clear: 0.1 goes to
    // 0, 0.3 to 0.25, 0.45 and 0.6 to 0.5, 0.74 to 0.75, and 0.9 to 1.
    for (const double wanted : { 0.1, 0.3, 0.45, 0.6, 0.74, 0.9 })
    {
        const auto result = rack.setParameterByValue (comp, index, wanted, "");
        ASSERT_TRUE ((bool) result["ok"]);
        const auto normalised = (double) result["normalised"];
        // Five steps lie a quarter apart, so four times the position is a whole number exactly
        // when the control stands on a step.
        EXPECT_DOUBLE_EQ (normalised * 4.0, std::round (normalised * 4.0)) << wanted;
        EXPECT_NEAR (normalised, std::round (wanted * 4.0) / 4.0, 1.0e-12) << wanted;
        // The display has two decimals, and on this control it equals the position.
        EXPECT_EQ (shows (comp, index), juce::String (normalised, 2)) << wanted;
    }

    // 0.6 is 0.1 from the nearest step: more than 2 % of the value, so it says so.
    const auto result = rack.setParameterByValue (comp, index, 0.6, "");
    EXPECT_TRUE ((bool) result["approx"]);
    // Approximate without being outside: 0.6 lies within the range of 0 to 1 but between two
    // steps.
    EXPECT_FALSE ((bool) result["outside"]);
    EXPECT_EQ (result["note"].toString(), "This control has no such value; the nearest it offers is 0.50.");
}

TEST_F (RackControlTest, SearchesAskForABoundedNumberOfTexts)
{
    const int eq = ready ("Channel EQ");
    const int delay = ready ("Tape Delay");

    // Adds up the text requests over the unit's controls and clears them, so each call measures
    // the work done since the one before.
    const auto asked = [] (SimulatedEffect& unit)
    {
        int total = 0;
        for (int i = 0; i < unit.getParameters().size(); ++i)
            total += unit.getTextRequests (i);
        unit.clearTextRequests();
        return total;
    };

    // Drops the requests made while the units were loaded.
    effect (eq).clearTextRequests();
    for (const double hz : { 20.0, 137.0, 2500.0, 19999.0 })
    {
        rack.setParameterByValue (eq, 0, hz, "hz");
        // At most 106 texts for one value, at the ends of the range as well as in the middle.
        // Asking a plug-in for a text can be slow, so a search may not go through every position.
        EXPECT_LE (asked (effect (eq)), 65 + 40 + 1) << hz;
    }
    rack.setParameterByText (eq, 1, "no such gain");
    // The bound holds for a text that is not found as well as for one that is.
    EXPECT_LE (asked (effect (eq)), 201);
    rack.setParameterByText (eq, 1, "+24.0 dB");
    EXPECT_LE (asked (effect (eq)), 201);

    effect (delay).clearTextRequests();
    rack.setParameterByText (delay, 0, "1/1");
    // A control with few steps is searched step by step, so the count stays far below the limit of
    // a continuous one.
    EXPECT_LE (asked (effect (delay)), 12); // one per step
}

//==============================================================================
// The search over one parameter, without a rack: a simulated unit's controls
// stand in for any plug-in's.
TEST (ControlSearch, FindsTextsAndValuesOnOneParameter)
{
    const auto& units = simulator().getUnits();
    // Finds the unit by name, and the check below comes before the iterator is used.
    const auto eqUnit = std::find_if (units.begin(), units.end(), [] (const SimulatedUnit& u) { return u.getName() == "Channel EQ"; });
    ASSERT_NE (eqUnit, units.end());
    SimulatedEffect eq (*eqUnit);
    // The positions are those of the control list above: 0 is Frequency, 1 Gain and 3 Type.
    auto* frequency = eq.getParameters()[0];
    auto* gain = eq.getParameters()[1];
    auto* type = eq.getParameters()[3];

    // One row is one request. text decides the way it is made: if it is null, value and unit are
    // used, and otherwise they are ignored.
    struct Case
    {
        juce::AudioProcessorParameter* parameter;
        const char* text; // by this text; null: by value
        double value;
        const char* unit;
        bool ok;
        double shows; // by value: the number the display shows afterwards
        const char* showsText;
    };
    // The rows share one effect and run in order, so each starts from the position the one before
    // has left. The search must not depend on where the control stands.
    const Case cases[] = {
        { frequency, nullptr, 2500.0, "hz", true, 2500.0, nullptr },
        { gain, nullptr, -6.0, "db", true, -6.0, nullptr },
        { gain, nullptr, -40.0, "db", true, -24.0, nullptr }, // outside: the nearest end
        { gain, nullptr, 3.0, "hz", false, 0.0, nullptr },    // another unit than the display's
        { type, "High Shelf", 0.0, nullptr, true, 0.0, "High Shelf" },
        { type, "Allpass", 0.0, nullptr, false, 0.0, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto result = c.text != nullptr ? ControlSearch::setByText (*c.parameter, c.text)
                                              : ControlSearch::setByValue (*c.parameter, c.value, c.unit);
        const auto what = c.parameter->getName (64) + " " + (c.text != nullptr ? juce::String (c.text) : juce::String (c.value));
        ASSERT_EQ ((bool) result["ok"], c.ok) << what << ": " << result["reason"].toString();
        // A refused row has no display to compare.
        if (! c.ok)
            continue;
        const auto display = c.parameter->getCurrentValueAsText();
        if (c.text != nullptr)
        {
            EXPECT_EQ (display, c.showsText) << what;
            continue;
        }
        const auto reading = ControlReader::read (display, c.parameter->getLabel());
        ASSERT_TRUE (reading.ok) << what << " shows " << display;
        // The tolerance is 1 % of the expected number, so 25 Hz at 2500 Hz and 0.06 dB at -6 dB.
        EXPECT_NEAR (reading.number, c.shows, std::abs (c.shows) * 0.01) << what << " shows " << display;
    }
}

//==============================================================================
// Units a plug-in declares beside bare numbers (LV2): the decision, and the
// search with a declared unit on a simulated control that shows bare numbers.
TEST (ControlUnits, DeclaredUnitsDecideLabelAndBaseUnit)
{
    const juce::String units = Lv2Metadata::unitsPrefix;
    // A control that names a unit of the LV2 units vocabulary by its URI, the prefix followed by
    // the name.
    const auto declared = [&] (const char* unitName)
    {
        Lv2Metadata::Control c;
        c.unitUri = units + unitName;
        return c;
    };
    // A control that describes a unit of its own by label, symbol and printf form, and leaves the
    // URI empty. The minimum matters for gain factors alone, where it decides whether decibels are
    // possible.
    const auto own = [] (const char* label, const char* symbol, const char* render, float minimum = 0.0f)
    {
        Lv2Metadata::Control c;
        c.unitLabel = label;
        c.unitSymbol = symbol;
        c.unitRender = render;
        c.minimum = minimum;
        return c;
    };
    // Switches and lists show words, so a unit declared for them has to be dropped. Both are given
    // a known one to prove it.
    auto toggledDb = declared ("db");
    toggledDb.toggled = true;
    auto listed = declared ("hz");
    listed.enumeration = true;

    struct Case
    {
        const char* what;
        Lv2Metadata::Control control;
        const char* label;
        const char* baseUnit; // what a bare number with this label reads in
        bool linearGain;
        bool declared;
    };
    // A known URI decides the label. One from elsewhere gives none, even though it ends in "ms".
    // For a unit of its own the symbol is shown, or failing that the text around the number in the
    // printf form. A gain factor turns into dB only when its minimum is 0 or more, because a
    // negative factor has no logarithm; with -1 it stays "G". The last two rows are the ones that
    // do not count as declared.
    const Case cases[] = {
        { "ms", declared ("ms"), "ms", "s", false, true },
        { "s", declared ("s"), "s", "s", false, true },
        { "hz", declared ("hz"), "Hz", "hz", false, true },
        { "khz", declared ("khz"), "kHz", "hz", false, true },
        { "db", declared ("db"), "dB", "db", false, true },
        { "pc", declared ("pc"), "%", "pct", false, true },
        { "bpm", declared ("bpm"), "BPM", "bpm", false, true },
        { "semitone12TET", declared ("semitone12TET"), "st", "semitones", false, true },
        { "cent", declared ("cent"), "cents", "cents", false, true },
        { "degree", declared ("degree"), "\xc2\xb0", "deg", false, true },
        { "beat", declared ("beat"), "beats", "", false, true },
        { "coef (no unit to show)", declared ("coef"), "", "", false, true },
        { "a unit from elsewhere", [] { Lv2Metadata::Control c; c.unitUri = "urn:other#ms"; return c; }(), "", "",
          false, true },
        { "no unit", {}, "", "", false, true },
        { "a gain factor", own ("gain", "G", "%.8f G", 0.001f), "dB", "db", true, true },
        { "a gain factor from 0", own ("gain", "G", "%.8f G", 0.0f), "dB", "db", true, true },
        { "gain that goes negative", own ("gain", "G", "%.8f G", -1.0f), "G", "", false, true },
        { "own symbol", own ("samples", "samp", "%.0f samp"), "samp", "", false, true },
        { "only a printf form", own ("", "", "%.2f ms"), "ms", "s", false, true },
        { "printf form with text before", own ("", "", "x %5.1f"), "x", "", false, true },
        { "a switch shows On and Off", toggledDb, "", "", false, false },
        { "a list shows its names", listed, "", "", false, false },
    };

    for (const auto& c : cases)
    {
        const auto unit = ControlUnits::ofLv2 (c.control);
        EXPECT_EQ (unit.label, juce::String (juce::CharPointer_UTF8 (c.label))) << c.what;
        // Ties the labels chosen here to the units ControlReader knows. "beats" and "samp" are
        // shown but have no base unit, so their numbers are read as they stand.
        EXPECT_EQ (ControlReader::lookUpUnit (unit.label).first, c.baseUnit) << c.what;
        EXPECT_EQ (unit.linearGain, c.linearGain) << c.what;
        EXPECT_EQ (unit.declared, c.declared) << c.what;
    }
}

TEST (ControlUnits, GainFactorsShowInDecibelsAndScalePointsBecomeNamedPositions)
{
    ControlUnits::Unit gain;
    gain.linearGain = true;
    gain.label = "dB";
    // The decibels are 20 times the base-10 logarithm of the factor: 0.5 gives -6.02 and 63.0957
    // gives 36.00. Zero and negative factors have no logarithm and show "-inf". A text that is no
    // number passes through unchanged, and so does an empty one.
    const std::pair<const char*, const char*> shown[] = {
        { "1", "0.00" },      { "0.5", "-6.02" }, { "0.001", "-60.00" }, { "63.0957", "36.00" },
        { "0", "-inf" },      { "-0.5", "-inf" }, { " 2 ", "6.02" },     { "1e-05", "-100.00" },
        { "Off", "Off" },     { "", "" },
    };
    for (const auto& [display, expected] : shown)
        EXPECT_EQ (ControlUnits::show (gain, display), expected) << display;
    // Without linearGain the display stays as the plug-in wrote it.
    EXPECT_EQ (ControlUnits::show (ControlUnits::Unit {}, "0.5"), "0.5");

    Lv2Metadata::Control level;
    level.unitUri = juce::String (Lv2Metadata::unitsPrefix) + "db";
    level.minimum = -24.0f;
    level.maximum = -9.0f;
    // One point has no name and one lies below the minimum of -24, and neither can be offered. The
    // other two keep their order.
    level.scalePoints = { { "-18dBFS (EBU)", -18.0f }, { "loud", -9.0f }, { "", -12.0f }, { "too low", -30.0f } };
    const auto unit = ControlUnits::ofLv2 (level);
    EXPECT_EQ (unit.pointNames, (juce::StringArray { "-18dBFS (EBU)", "loud" })); // unnamed and outside dropped
    ASSERT_EQ (unit.pointPositions.size(), 2u);
    // The position is the share of the range: (-18 + 24) / (-9 + 24) = 6 / 15 = 0.4. The maximum
    // of -9 comes out as 1.
    EXPECT_NEAR (unit.pointPositions[0], 0.4f, 1.0e-6f);
    EXPECT_NEAR (unit.pointPositions[1], 1.0f, 1.0e-6f);
}

TEST (ControlUnits, DeclaredUnitsReadSetAndMatchBareNumbers)
{
    const auto& units = simulator().getUnits();
    const auto driveUnit = std::find_if (units.begin(), units.end(), [] (const SimulatedUnit& u) { return u.getName() == "Tube Drive"; });
    ASSERT_NE (driveUnit, units.end());
    SimulatedEffect drive (*driveUnit);
    auto& parameter = *drive.getParameters()[0]; // "Drive": bare "20.0", 0 to 100, no label

    // Declares that the bare numbers of this control are milliseconds, so its "50.0" means 0.05 s.
    ControlUnits::Unit ms;
    ms.label = "ms";
    ms.declared = true;
    // The position 0.5 gets a name. On a range of 0 to 100 it shows 50, the number the row for
    // "half way" expects.
    ms.pointNames = { "Half way" };
    ms.pointPositions = { 0.5f };
    ControlUnits::Unit gain;
    gain.label = "dB";
    // The control's number is now a factor and requests come in decibels: 20 dB is a factor of 10,
    // and 6 dB is 10 to the power of 0.3, or 1.9953.
    gain.linearGain = true;
    gain.declared = true;

    // As in the table above, a null text means a request by value. A reason marks a row that has
    // to be refused, and shows is then not looked at.
    struct Case
    {
        const ControlUnits::Unit* unit;
        const char* text; // by this text; null: by value
        double value;
        const char* unit_;
        const char* reason; // the refusal expected; null: success
        double shows;       // the plug-in's own number afterwards
    };
    // Requests are converted to the declared unit, so "0.07 s" sets 70. A text that reads as a
    // number with a unit is treated as a value and refused when the units differ. "3 dB/oct" has
    // no unit that can be read, so it is looked for among the texts and not found there.
    const Case cases[] = {
        { &ms, nullptr, 0.05, "s", nullptr, 50.0 },
        { &ms, "30 ms", 0.0, nullptr, nullptr, 30.0 },
        { &ms, "0.07 s", 0.0, nullptr, nullptr, 70.0 },
        { &ms, "12.5", 0.0, nullptr, nullptr, 12.5 }, // a bare number is taken in the control's unit
        { &ms, "half way", 0.0, nullptr, nullptr, 50.0 },
        { &ms, "-6 dB", 0.0, nullptr, "Wanted db but the control shows s.", 0.0 },
        { &ms, nullptr, -6.0, "db", "Wanted db but the control shows s.", 0.0 },
        { &ms, "3 dB/oct", 0.0, nullptr, "Nothing this control shows reads like \"3 dB/oct\".", 0.0 },
        { &gain, nullptr, 20.0, "db", nullptr, 10.0 },
        { &gain, "+6 dB", 0.0, nullptr, nullptr, 1.9953 },
        { &gain, nullptr, 0.5, "pct", "Wanted pct but the control shows db.", 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto result = c.text != nullptr ? ControlSearch::setByText (parameter, c.text, *c.unit)
                                              : ControlSearch::setByValue (parameter, c.value, c.unit_, *c.unit);
        const auto what = c.unit->label + " " + (c.text != nullptr ? juce::String (c.text) : juce::String (c.value));
        if (c.reason != nullptr)
        {
            EXPECT_FALSE ((bool) result["ok"]) << what;
            EXPECT_EQ (result["reason"].toString(), c.reason) << what;
            continue;
        }
        ASSERT_TRUE ((bool) result["ok"]) << what << ": " << result["reason"].toString();
        // Checks the plug-in's own bare number, to which the declared unit has not been applied.
        // Half a percent leaves room for a rounded display: a factor of 1.9953 may show as 2.0,
        // which is 0.0047 off where 0.00998 is allowed.
        EXPECT_NEAR (parameter.getCurrentValueAsText().getDoubleValue(), c.shows, std::abs (c.shows) * 0.005) << what;
        // The display itself is bare, so the unit at the end of the result can only come from the
        // declaration.
        EXPECT_TRUE (result["text"].toString().endsWith (" " + c.unit->label)) << what << ": " << result["text"].toString();
    }
}
