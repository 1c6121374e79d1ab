// The rack against real plug-ins installed from Debian, hosted through JUCE's
// own LV2 and VST3 formats.

#include "rack/ControlReader.h"
#include "rack/ControlUnits.h"
#include "TestSupport.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>

using namespace testing_support;

namespace
{
// What realPlugin needs to find one installed plug-in. The pointers refer to string literals,
// which live as long as the program.
struct Peer
{
    const char* format;
    const char* identifier;
};

// Each entry becomes its own run of the parameterised test below, so one plug-in that fails does
// not hide the others.
const Peer peers[] = {
    { "LV2", "http://gareus.org/oss/lv2/fil4#stereo" },
    { "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
    { "VST3", "/usr/lib/vst3/ZamComp.vst3" },
    { "VST3", "/usr/lib/vst3/ZamEQ2.vst3" },
};

// Holds no state of its own. The helpers are static so that the plain tests further down can call
// them without this fixture.
struct RealPluginTest : ::testing::TestWithParam<Peer>
{

    // Feeds the processor block after block and returns only the last output. Ask for at least one
    // block, because nothing else fills the buffer.
    static juce::AudioBuffer<float> run (TarvelProcessor& p, int blocks)
    {
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // Refilled each time because processBlock has overwritten it with output. Passing true
            // lets the buffer keep its allocation.
            io.makeCopyOf (testSignal (2, 512, b + 1), true);
            io.applyGain (0.25f);
            p.processBlock (io, midi);
        }
        return io;
    }

    // A single NaN or infinity in either channel is enough to fail. A buffer without samples
    // counts as finite.
    static bool finite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    /** The first continuous control whose value can be moved and read back. */
    static int movableControl (juce::AudioProcessor& plugin)
    {
        // The bypass switch is left out because moving it would change the routing, and discrete
        // controls because they could snap 0.2 or 0.8 to a step. Returns -1 when nothing
        // qualifies, so callers check before indexing.
        const auto& parameters = plugin.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i] != plugin.getBypassParameter() && ! parameters[i]->isDiscrete() && parameters[i]->isAutomatable())
                return i;
        return -1;
    }
};
} // namespace

TEST_P (RealPluginTest, HostsProcessesBypassesAndKeepsItsStateThroughASession)
{
    const auto description = realPlugin (GetParam().format, GetParam().identifier);
    // These four outlive the first processor: they carry the saved session, and what it should
    // bring back, over to the second one.
    juce::MemoryBlock session;
    int control = -1;
    float movedTo = 0.0f;
    juce::String name;

    {
        // The inner scope destroys this processor before the restored one is made, so only the
        // session bytes link the two.
        TarvelProcessor processor;
        ASSERT_TRUE (prepareProcessor (processor));
        auto& rack = processor.getRack();
        const int key = loadAndWait (rack, description);
        ASSERT_EQ (rack.find (key)->getStatus(), "ready") << rack.find (key)->error;
        name = rack.find (key)->description.name;

        // Twenty blocks of 512 are 10240 samples, which gives start-up and latency time to pass
        // before the last block is judged.
        auto out = run (processor, 20);
        EXPECT_TRUE (finite (out));
        // Only asks for some sound on either channel. An equaliser or compressor may change the
        // level, so no particular one is expected.
        EXPECT_GT (out.getMagnitude (0, 512), 0.0f);

        rack.setBypassed (key, true);
        out = run (processor, 20);
        EXPECT_TRUE (finite (out));
        EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
        rack.setBypassed (key, false);

        auto* plugin = rack.processorFor (key);
        control = movableControl (*plugin);
        ASSERT_GE (control, 0);
        auto* parameter = plugin->getParameters()[control];
        // Goes to the far side of the middle so that the change is clear: from 0.5 it moves to
        // 0.8, from 0.6 to 0.2, and never by less than 0.3.
        movedTo = parameter->getValue() > 0.5f ? 0.2f : 0.8f;
        parameter->setValueNotifyingHost (movedTo);
        run (processor, 2); // an LV2 control reaches the plug-in with its next block
        // Reads back what the plug-in settled on, which may differ slightly from the request. The
        // restored value is compared with this one.
        movedTo = parameter->getValue();
        processor.getStateInformation (session);
    }

    TarvelProcessor restored;
    ASSERT_TRUE (prepareProcessor (restored));
    restored.setStateInformation (session.getData(), (int) session.getSize());
    auto& rack = restored.getRack();
    ASSERT_TRUE (runUntil ([&] {
        const auto keys = rack.getKeys();
        // The count is tested first, so keys[0] is read only once the restored slot exists.
        return keys.size() == 1 && ! rack.find (keys[0])->loading;
    }));
    runFor (5);
    const int key = rack.getKeys()[0];
    ASSERT_EQ (rack.find (key)->getStatus(), "ready");
    EXPECT_EQ (rack.find (key)->description.name, name);
    // The same index is used in both processors. The tolerance is a thousandth of the control's
    // full normalised range, to allow for rounding in the plug-in's saved state.
    EXPECT_NEAR (rack.parameterFor (key, control)->getValue(), movedTo, 1.0e-3f);
    EXPECT_TRUE (finite (run (restored, 5)));
}

INSTANTIATE_TEST_SUITE_P (Debian, RealPluginTest, ::testing::ValuesIn (peers),
                          [] (const auto& testInfo) {
                              // Test names may hold only letters, digits and underscores, so the
                              // part after the last slash is taken and other characters are
                              // removed or replaced. ZamComp.vst3 in VST3 format becomes
                              // VST3_ZamComp_vst3.
                              return juce::File::createLegalFileName (juce::String (testInfo.param.format) + "_"
                                                                      + juce::String (testInfo.param.identifier)
                                                                            .fromLastOccurrenceOf ("/", false, false))
                                  .replaceCharacters (".#-", "___")
                                  .toStdString();
                          });

//==============================================================================
namespace
{
/** One control of a real plug-in set by value or by text, and what should follow. */
struct RealSetting
{
    const char* format;
    const char* identifier;
    const char* control;
    const char* text; // set by this text; null: by value
    // Ignored when text is set; those rows simply hold 0.0 here.
    double value;
    const char* unit;
    const char* reason;    // the refusal expected; null: success expected
    // Counted in the unit on the display, not the unit asked for: 0.01 s on an attack time shown
    // in milliseconds is expected as 10.
    double shows;          // by value: the display's number afterwards
    double tolerance;      // negative: only reported, not checked
    const char* showsText; // by text: the display afterwards; null: its number is checked as by value
    // An empty string is not the same as null: it demands that the result carries no note at all.
    const char* note = nullptr; // the note expected; null: not checked
};

// Finds a control by its exact name, read with a limit of 128 characters. The first match wins,
// and -1 means there is none.
int controlNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (128) == name)
            return i;
    return -1;
}

juce::String shortName (const char* identifier)
{
    // Two cuts, because identifiers come as paths or as colon-separated names. Without a slash the
    // first cut keeps the whole string, so urn:zamaudio:ZamComp passes it unchanged and the second
    // leaves ZamComp.
    return juce::String (identifier).fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf (":", false, false);
}
} // namespace

TEST (RealPluginControls, SetByValueAndTextAndReadTheDisplayBack)
{
    constexpr auto fil4 = "http://gareus.org/oss/lv2/fil4#stereo";
    constexpr auto lspComp = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
    constexpr auto lspEq = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
    constexpr auto zamCompLv2 = "urn:zamaudio:ZamComp";
    constexpr auto zamComp = "/usr/lib/vst3/ZamComp.vst3";
    constexpr auto zamEq = "/usr/lib/vst3/ZamEQ2.vst3";
    constexpr auto zamDelay = "/usr/lib/vst3/ZamDelay.vst3";

    constexpr auto tuna = "http://gareus.org/oss/lv2/tuna#one";

    // LV2 controls reach JUCE as bare numbers without a label; their units
    // come from what the plug-ins declare. LSP's gains are plain factors,
    // shown and set in dB; its times are in milliseconds.
    const RealSetting settings[] = {
        { "LV2", fil4, "Frequency 1", nullptr, 1000.0, "hz", nullptr, 1000.0, 5.0, nullptr, "" },
        { "LV2", fil4, "Frequency 1", "1.2 kHz", 0.0, nullptr, nullptr, 1200.0, 5.0, nullptr, "" },
        { "LV2", fil4, "Gain 1", nullptr, -6.0, "db", nullptr, -6.0, 0.05, nullptr, "" },
        { "LV2", fil4, "Highshelf Frequency", nullptr, 20000.0, "hz", nullptr, 16000.0, 0.5, nullptr,
          "Outside this control's range (1000 to 16000); set to the nearest end." },
        { "LV2", fil4, "Highpass", "On", 0.0, nullptr, nullptr, 0.0, 0.0, "On" },
        { "LV2", lspComp, "Attack threshold", nullptr, -20.0, "db", nullptr, -20.0, 0.05, nullptr, "" },
        { "LV2", lspComp, "Ratio", nullptr, 4.0, "ratio", nullptr, 4.0, 0.05, nullptr,
          "The plugin shows no unit here; taken as ratio." },
        { "LV2", lspComp, "Attack time", nullptr, 0.01, "s", nullptr, 10.0, 0.05, nullptr, "" },
        { "LV2", lspComp, "Release time", "250 ms", 0.0, nullptr, nullptr, 250.0, 0.5, nullptr, "" },
        { "LV2", lspComp, "Attack time", nullptr, -6.0, "db", "Wanted db but the control shows s.", 0.0, 0.0, nullptr },
        { "LV2", lspComp, "Compression mode", "Upward", 0.0, nullptr, nullptr, 0.0, 0.0, "Up" },
        { "LV2", lspComp, "High-pass filter mode", "24 dB/oct", 0.0, nullptr, nullptr, 0.0, 0.0, "24 dB/oct" },
        { "LV2", lspEq, "Frequency 0", nullptr, 2500.0, "hz", nullptr, 2500.0, 5.0, nullptr, "" },
        { "LV2", lspEq, "Frequency 0", "2500 Hz", 0.0, nullptr, nullptr, 2500.0, 5.0, nullptr, "" },
        { "LV2", lspEq, "Gain 0", nullptr, -6.0, "db", nullptr, -6.0, 0.05, nullptr, "" },
        { "LV2", lspEq, "Output gain", "+3 dB", 0.0, nullptr, nullptr, 3.0, 0.05, nullptr, "" },
        { "LV2", lspEq, "Filter type 0", "Bell", 0.0, nullptr, nullptr, 0.0, 0.0, "Bell" },
        { "LV2", tuna, "Mode", "A4", 0.0, nullptr, nullptr, 0.0, 0.0, "440", "" },
        { "LV2", zamCompLv2, "Threshold", nullptr, -20.0, "db", nullptr, -20.0, 0.05, nullptr, "" },
        { "LV2", zamCompLv2, "Ratio", nullptr, 4.0, "ratio", nullptr, 4.0, 0.05, nullptr },
        { "VST3", zamComp, "Threshold", nullptr, -20.0, "db", nullptr, -20.0, 0.05, nullptr },
        { "VST3", zamComp, "Ratio", nullptr, 4.0, "ratio", nullptr, 4.0, 0.05, nullptr },
        { "VST3", zamComp, "Attack", nullptr, 0.01, "s", nullptr, 10.0, 0.05, nullptr },
        { "VST3", zamComp, "Knee", nullptr, 3.0, "db", nullptr, 3.0, 0.05, nullptr },
        { "VST3", zamComp, "Sidechain", "On", 0.0, nullptr, "Nothing this control shows reads like \"On\".", 0.0, 0.0,
          nullptr },
        { "VST3", zamEq, "Frequency 1", nullptr, 2500.0, "hz", nullptr, 2500.0, 5.0, nullptr },
        { "VST3", zamEq, "Boost/Cut 1", nullptr, -6.0, "db", nullptr, -6.0, 0.05, nullptr },
        { "VST3", zamEq, "Frequency 2", nullptr, 16000.0, "hz", nullptr, 14000.0, 0.5, nullptr },
        { "VST3", zamDelay, "Time", nullptr, 0.25, "s", nullptr, 250.0, 0.5, nullptr },
        { "VST3", zamDelay, "Dry/Wet", nullptr, 30.0, "pct", nullptr, 0.3, 0.005, nullptr },
        { "VST3", zamDelay, "Divisor", "4", 0.0, nullptr, nullptr, 0.0, 0.0, "4" },
    };

    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor));
    auto& rack = processor.getRack();
    // Maps an identifier to its slot key. Rows that name the same plug-in share one instance, so
    // what an earlier row set still holds when a later row runs.
    std::map<juce::String, int> keys;

    // Collects one row per setting, including refused ones, as a table that is printed at the end
    // of the test.
    juce::StringArray table { "| plug-in | control | asked | then shows | note |", "|---|---|---|---|---|" };

    for (const auto& s : settings)
    {
        const juce::String where = juce::String (s.format) + " " + shortName (s.identifier);
        // Uses count because operator[] would insert a key of 0 for a plug-in that has not been
        // loaded yet.
        if (keys.count (s.identifier) == 0)
        {
            keys[s.identifier] = loadAndWait (rack, realPlugin (s.format, s.identifier));
            ASSERT_EQ (rack.find (keys[s.identifier])->getStatus(), "ready") << where;
        }
        const int key = keys[s.identifier];
        const int index = controlNamed (*rack.processorFor (key), s.control);
        ASSERT_GE (index, 0) << where << " has no " << s.control;

        // The text pointer picks the route. Text rows leave the unit null, so it must not be used
        // for them.
        const auto result = s.text != nullptr ? rack.setParameterByText (key, index, s.text)
                                              : rack.setParameterByValue (key, index, s.value, s.unit);

        // What the plug-in shows once it has processed the change.
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 2; ++b)
        {
            // Cleared on each pass because processBlock works in place; otherwise the second block
            // would be fed the output of the first.
            block.clear();
            processor.processBlock (block, midi);
        }
        // The label is fetched separately because an LV2 control's own text is a bare number. For
        // a control without a label, trim removes the space left at the end.
        const auto label = ControlUnits::of (*rack.processorFor (key), index).label;
        const auto display = (rack.getParameterText (key, index) + " " + label).trim();

        const auto asked =
            s.text != nullptr ? "\"" + juce::String (s.text) + "\" (text)" : juce::String (s.value) + " " + s.unit;
        const auto note = (bool) result["ok"] ? result["note"].toString() : "refused: " + result["reason"].toString();
        table.add ("| " + where + " | " + s.control + " | " + asked + " | " + display + " | " + note + " |");

        // The wording of a refusal is checked in full. The loop then moves on, so the expected
        // display values in such a row are never used.
        if (s.reason != nullptr)
        {
            EXPECT_FALSE ((bool) result["ok"]) << where << " " << s.control;
            EXPECT_EQ (result["reason"].toString(), s.reason) << where << " " << s.control;
            continue;
        }

        ASSERT_TRUE ((bool) result["ok"]) << where << " " << s.control << ": " << result["reason"].toString();
        if (s.note != nullptr)
        {
            EXPECT_EQ (result["note"].toString(), s.note) << where << " " << s.control;
        }
        // Used where the display is worded differently from the request or is not a plain number:
        // asking for Upward must show Up, and A4 must show 440.
        if (s.showsText != nullptr)
        {
            EXPECT_EQ (rack.getParameterText (key, index).trim(), s.showsText) << where << " " << s.control;
        }
        else if (s.tolerance >= 0.0)
        {
            // Takes the number out of the display text, so the check covers what a user would read
            // and not the normalised value. A wet share of 30 percent, for example, is shown as
            // 0.3.
            const auto reading = ControlReader::read (rack.getParameterText (key, index), {});
            ASSERT_TRUE (reading.ok) << display;
            EXPECT_NEAR (reading.number, s.shows, s.tolerance) << where << " " << s.control << " shows " << display;
        }
    }

    std::cout << "\n" << table.joinIntoString ("\n") << "\n\n";
}

TEST (RealPluginControls, Lv2ControlsListTheUnitsAndNamesTheirPluginsDeclare)
{
    struct Case
    {
        const char* identifier;
        const char* control;
        const char* label;
        // The unit belongs to the range and the label to the shown number, and they can differ:
        // Attack time is labelled ms, but its range of 0 to 2 is in seconds.
        const char* unit;
        double minValue, maxValue; // NaN: no range expected
        const char* valueStrings;  // joined with "|"; null: none
    };
    // NaN compares unequal even to itself, so the checks below use isnan to recognise this marker.
    constexpr auto none = std::numeric_limits<double>::quiet_NaN();
    constexpr auto fil4 = "http://gareus.org/oss/lv2/fil4#stereo";
    constexpr auto lspComp = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
    constexpr auto lspEq = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
    constexpr auto tuna = "http://gareus.org/oss/lv2/tuna#one";
    const Case cases[] = {
        { fil4, "Frequency 1", "Hz", "hz", 20.0, 2000.0, nullptr },
        { fil4, "Gain 1", "dB", "db", -18.0, 18.0, nullptr },
        { fil4, "Highpass", "", "", none, none, nullptr },
        { lspComp, "Attack time", "ms", "s", 0.0, 2.0, nullptr },
        { lspComp, "Attack threshold", "dB", "db", -60.0, 0.0, nullptr },
        { lspComp, "Ratio", "", "", 1.0, 100.0, nullptr },
        { lspEq, "Gain 0", "dB", "db", -36.0, 36.0, nullptr },
        { lspEq, "Output gain", "dB", "db", none, none, nullptr }, // from 0: "-inf" at the bottom
        { lspEq, "Filter type 0", "", "", none, none,
          "Off|Bell|Hi-pass|Hi-shelf|Lo-pass|Lo-shelf|Notch|Resonance|Allpass" },
        { tuna, "Mode", "", "", -128.0, 8000.0, "auto|A2|A4|A5|8KHz" },
        { tuna, "Tuning A440", "Hz", "hz", 220.0, 880.0, "standard" },
    };

    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor));
    auto& rack = processor.getRack();
    std::map<juce::String, int> keys;
    std::map<juce::String, juce::var> lists;

    for (const auto& c : cases)
    {
        if (keys.count (c.identifier) == 0)
        {
            keys[c.identifier] = loadAndWait (rack, realPlugin ("LV2", c.identifier));
            ASSERT_EQ (rack.find (keys[c.identifier])->getStatus(), "ready") << c.identifier;
            // Listed once, straight after loading and before anything is changed, and reused for
            // every case of that plug-in.
            lists[c.identifier] = rack.getParameters (keys[c.identifier]);
        }
        const int index = controlNamed (*rack.processorFor (keys[c.identifier]), c.control);
        ASSERT_GE (index, 0) << c.control;
        // Works because the listing has the same order as the plug-in's own parameters, so the
        // index found by name fits both.
        const auto& d = lists[c.identifier][index];
        const auto what = shortName (c.identifier) + " " + c.control;

        EXPECT_EQ (d["label"].toString(), c.label) << what;
        EXPECT_EQ (d["unit"].toString(), c.unit) << what;
        // Checks both ways: a range must be present where one is expected and absent where none
        // is.
        EXPECT_EQ (d.hasProperty ("minValue"), ! std::isnan (c.minValue)) << what;
        if (! std::isnan (c.minValue))
        {
            // Allows 0.1 percent of the limit plus a tiny fixed margin: about 2 for a limit of
            // 2000, and still 0.000001 for a limit of 0, where a relative margin alone would
            // vanish.
            EXPECT_NEAR ((double) d["minValue"], c.minValue, std::abs (c.minValue) * 0.001 + 1.0e-6) << what;
            EXPECT_NEAR ((double) d["maxValue"], c.maxValue, std::abs (c.maxValue) * 0.001 + 1.0e-6) << what;
        }
        juce::StringArray strings;
        // A control without value names gives no array here. The joined string then stays empty,
        // which is what a null expectation is compared with.
        if (const auto* list = d["valueStrings"].getArray())
            for (const auto& v : *list)
                strings.add (v.toString());
        EXPECT_EQ (strings.joinIntoString ("|"), c.valueStrings != nullptr ? c.valueStrings : "") << what;
    }

    // Readings of a gain factor are in dB too: LSP's threshold starts at 0.25119.
    const int comp = keys[lspComp];
    const int threshold = controlNamed (*rack.processorFor (comp), "Attack threshold");
    // Twenty times the base-10 logarithm of 0.25119 is -12.00, so the factor itself must not
    // appear in the text.
    EXPECT_EQ (rack.getParameterText (comp, threshold), "-12.00");
    // Cached and fresh readings must agree. Element 1 of each entry is its display text.
    for (const bool cached : { false, true })
        EXPECT_EQ (rack.getParameterValues (comp, cached)[threshold][1].toString(), "-12.00") << cached;
    EXPECT_EQ (lists[lspComp][threshold]["text"].toString(), "-12.00");
}

//==============================================================================
namespace
{
/** The plug-in names of a saved session's slots, in order. */
juce::StringArray slotNamesIn (const juce::MemoryBlock& session)
{
    // Stays empty when the data cannot be read or holds no RACK element, and the caller treats
    // that as a failure. Slots without a PLUGIN child are passed over.
    juce::StringArray names;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize()))
        if (const auto* rackXml = xml->getChildByName ("RACK"))
            for (const auto* slot : rackXml->getChildWithTagNameIterator ("SLOT"))
                if (const auto* plugin = slot->getChildByName ("PLUGIN"))
                    names.add (plugin->getStringAttribute ("name"));
    return names;
}

/** Saves the processor from a thread of its own, as hosts do, while this (the
    message) thread keeps its loop running. A save that never returns fails. */
juce::MemoryBlock saveFromHostThread (TarvelProcessor& processor)
{
    // Written only by the host thread and returned only after join, so it needs no lock of its
    // own. The atomic flag tells the waiting loop that the save is finished.
    juce::MemoryBlock saved;
    std::atomic<bool> done { false };
    std::thread host ([&] { processor.getStateInformation (saved); done = true; });
    const bool returned = runUntil ([&] { return done.load(); }, 20000);
    EXPECT_TRUE (returned) << "a save from a host thread never returned";
    // Returning instead would destroy the buffer and the flag while the thread still refers to
    // them, and destroying a std::thread that is still joinable ends the program anyway.
    if (! returned)
        std::abort(); // the thread cannot be joined; nothing after this would be sound
    host.join();
    return saved;
}
} // namespace

TEST (RealPluginSessions, HostThreadSavesAreExactRestorableAndNeverWaitOnTheMessageThread)
{
    const auto lv2 = realPlugin ("LV2", "http://gareus.org/oss/lv2/fil4#stereo");
    const auto vst3 = realPlugin ("VST3", "/usr/lib/vst3/ZamComp.vst3");
    const auto sim = simulated ("Channel EQ");

    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor));
    auto& rack = processor.getRack();
    // Loaded first, so it is also the first slot in every saved chain. The comparison after each
    // restore relies on that when it takes the first key.
    const int comp = loadAndWait (rack, vst3);
    loadAndWait (rack, lv2);
    ASSERT_EQ (rack.find (comp)->getStatus(), "ready") << rack.find (comp)->error;
    const int control = RealPluginTest::movableControl (*rack.processorFor (comp));
    ASSERT_GE (control, 0);

    // A save right after a change holds the change. A hosted VST3 or LV2
    // plug-in takes a control set from the message thread with its next block,
    // and only then reports it in its state, so the host plays on meanwhile.
    for (const float value : { 0.2f, 0.7f, 0.4f })
    {
        rack.setParameter (comp, control, value);
        RealPluginTest::run (processor, 2);
        // The values in turn are 0.2, 0.7 and 0.4, so a save that still held the one before would
        // be off by 0.5 or 0.3, far beyond the tolerance of 0.001.
        const auto saved = saveFromHostThread (processor);

        TarvelProcessor restored;
        ASSERT_TRUE (prepareProcessor (restored));
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        auto& copy = restored.getRack();
        ASSERT_TRUE (runUntil ([&] {
            const auto keys = copy.getKeys();
            // The loading flags are read only once both keys exist; the size test has to stay in
            // front of the indexing.
            return keys.size() == 2 && ! copy.find (keys[0])->loading && ! copy.find (keys[1])->loading;
        }));
        EXPECT_NEAR (copy.parameterFor (copy.getKeys()[0], control)->getValue(), value, 1.0e-3f);
    }

    // Saves from a host thread without pause while the message thread ticks,
    // loads, moves and removes real plug-ins.
    std::atomic<bool> stop { false };
    std::mutex savesLock;
    std::vector<juce::MemoryBlock> saves;
    // Only the host thread stores to this, so its separate load and store cannot lose an update.
    // The message thread just reads the result.
    std::atomic<double> slowestMs { 0.0 };
    std::atomic<bool> hostDone { false };
    std::thread host ([&] {
        // The flag is looked at only between saves, so a save already under way when it is set
        // still runs to its end.
        while (! stop.load())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            slowestMs = juce::jmax (slowestMs.load(), juce::Time::getMillisecondCounterHiRes() - start);
            const std::lock_guard<std::mutex> sl (savesLock);
            saves.push_back (std::move (saved));
        }
        hostDone = true;
    });

    // A fixed seed gives the same sequence of draws in every run, though how many steps fit into
    // the four seconds still varies.
    juce::Random random (7);
    const juce::PluginDescription choices[] = { lv2, vst3, sim };
    const auto end = juce::Time::getMillisecondCounter() + 4000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto keys = rack.getKeys();
        // The list is never empty here because the compressor's slot is never removed, so nextInt
        // always gets a range of at least one.
        const int key = keys[random.nextInt (keys.size())];
        switch (random.nextInt (4))
        {
            // Loads only below five slots, which keeps the chain, and so the time each restore
            // takes, small.
            case 0: if (keys.size() < 5) rack.load (choices[random.nextInt (3)], -1); break;
            case 1: if (key != comp) rack.remove (key); break;
            // The position can be 4 while the chain is shorter. The rack clamps such a target to
            // the last place.
            case 2: rack.move (key, random.nextInt (5)); break;
            default: rack.timerCallback(); break;
        }
        // Runs the message loop between steps, so that loads can finish and the saving thread can
        // overlap with slots in different stages.
        runFor (10);
    }
    stop = true;
    // The last save may be waiting for this thread's loop.
    if (! runUntil ([&] { return hostDone.load(); }, 20000))
        std::abort();
    host.join();
    std::cout << saves.size() << " saves from a host thread; the slowest took " << slowestMs.load() << " ms" << std::endl;
    // Eleven saves in about four seconds leave some 0.36 seconds for each, so saves held up for
    // long would fail here.
    ASSERT_GT (saves.size(), 10u);

    // Every save restores the chain it describes, every slot running.
    for (size_t i = 0; i < saves.size(); i += juce::jmax<size_t> (1, saves.size() / 6))
    {
        // Restoring every save would take too long, so the loop samples them evenly. With 100
        // saves the step is 16, which picks 0, 16, 32 and so on up to 96; with 11 the step is 1
        // and all are tried.
        const auto names = slotNamesIn (saves[i]);
        ASSERT_FALSE (names.isEmpty()) << "save " << i << " holds no rack";
        TarvelProcessor restored;
        ASSERT_TRUE (prepareProcessor (restored));
        restored.setStateInformation (saves[i].getData(), (int) saves[i].getSize());
        auto& copy = restored.getRack();
        ASSERT_TRUE (runUntil ([&] {
            const auto keys = copy.getKeys();
            for (const int k : keys)
                if (copy.find (k)->loading)
                    return false;
            // The names in the save set the expected count. A rack that has not yet built its
            // slots has nothing loading, so without this test the wait would end too early.
            return keys.size() == names.size();
        })) << "save " << i;

        juce::StringArray restoredNames;
        for (const int k : copy.getKeys())
        {
            EXPECT_EQ (copy.find (k)->getStatus(), "ready") << "save " << i;
            restoredNames.add (copy.find (k)->description.name);
        }
        // Compares order and repeats as well as the names themselves, so a chain restored in
        // another order fails too.
        EXPECT_EQ (restoredNames, names) << "save " << i;
    }
}
