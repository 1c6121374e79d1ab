// Offline measurement on copies of the rack's plug-ins: trims, probes and
// Audio Unit presets, with simulated units and real Debian plug-ins.

#include "rack/PinkNoise.h"
#include "rack/ProbeAnalyser.h"
#include "rack/ProbePlayHead.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

using namespace testing_support;

namespace
{
const juce::String notRunning ("No such slot, or it is not running.");

double db (const juce::var& result, const char* run) { return (double) result[run]["db"]; }

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

juce::var parse (const char* json) { return juce::JSON::parse (json); }

struct RackProbeTest : ::testing::Test
{
    TarvelProcessor processor;
    Rack& rack = processor.getRack();

    void SetUp() override { ASSERT_TRUE (prepareProcessor (processor)); }

    int load (const juce::String& name)
    {
        const int key = loadAndWait (rack, simulated (name));
        EXPECT_EQ (slotOf (rack, key).getStatus(), "ready");
        return key;
    }

    /** The Channel EQ's output level (control 4, -100 to +12 dB) set in decibels. */
    void setOutput (int key, double decibels)
    {
        const auto r = rack.setParameterByValue (key, 4, decibels, "db");
        ASSERT_TRUE ((bool) r["ok"]) << r["reason"].toString();
    }
};

int controlNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (128) == name)
            return i;
    return -1;
}
} // namespace

//==============================================================================
TEST_F (RackProbeTest, SlotsThatAreNotRunningAnswerTheirFailure)
{
    const int missing = loadAndWait (rack, simulated ("Broken Unit"));
    const int loading = rack.load (simulated ("Slow Loader"), -1);
    ASSERT_EQ (slotOf (rack, loading).getStatus(), "loading");

    const juce::String nothing ("Nothing in the rack is running.");
    for (const int key : { missing, loading, 0, -3, 999 })
    {
        struct Answer { juce::var result; juce::String error; };
        const Answer answers[] = { { rack.measureTrim (key, {}, {}), notRunning },
                                   { rack.probe (key, 1.0, false), key < 1 ? nothing : notRunning },
                                   { rack.slotPreset (key), notRunning } };
        for (const auto& a : answers)
        {
            EXPECT_EQ (keysOf (a.result), (juce::StringArray { "ok", "error" })) << key;
            EXPECT_EQ (a.result["error"].toString(), a.error) << key;
        }
    }
    runUntil ([&] { return ! slotOf (rack, loading).loading; });
}

TEST_F (RackProbeTest, PassThroughMeasuresExactlyTheDryLevel)
{
    const int key = load ("Warmth"); // no controls: passes its input unchanged
    const auto r = rack.measureTrim (key, juce::var (juce::Array<juce::var>()), juce::var (juce::Array<juce::var>()));
    ASSERT_TRUE ((bool) r["ok"]) << r["error"].toString();
    EXPECT_EQ (keysOf (r), (juce::StringArray { "ok", "mid", "dry" }));
    EXPECT_EQ (keysOf (r["mid"]), (juce::StringArray { "db", "peak", "notFinite" }));
    EXPECT_EQ (db (r, "mid"), db (r, "dry"));
    EXPECT_EQ ((double) r["mid"]["peak"], (double) r["dry"]["peak"]);
    EXPECT_FALSE ((bool) r["mid"]["notFinite"]);

    // Steady pink noise at 0.06 sits about 20 dB below full scale, the same on every run.
    EXPECT_NEAR (db (r, "dry"), -19.74, 0.01);
    EXPECT_EQ (db (rack.measureTrim (key, {}, {}), "dry"), db (r, "dry"));
}

TEST_F (RackProbeTest, GainUnitMeasuresItsSettingAndSettingListsAccumulate)
{
    const int key = load ("Channel EQ");
    setOutput (key, 6.0);
    auto* live = rack.processorFor (key);
    const auto liveValue = live->getParameters()[4]->getValue();

    // The first list takes the output back to 0 dB and skips what is not a
    // [control, value] pair; the second sets the gain (1.7 is taken as 1: +12 dB)
    // on top of the first.
    const auto zeroDb = (0.0 + 100.0) / 112.0;
    const auto first = juce::JSON::parse ("[[4, " + juce::String (zeroDb, 9) + "], [99, 0.5], [-1, 0.2], \"4\", [4], 7]");
    const auto second = parse ("[[1, 1.7]]");

    const auto r = rack.measureTrim (key, first, second);
    ASSERT_TRUE ((bool) r["ok"]) << r["error"].toString();
    EXPECT_EQ (keysOf (r), (juce::StringArray { "ok", "mid", "dry", "half", "full" }));
    EXPECT_NEAR (db (r, "mid") - db (r, "dry"), 6.0, 0.1);
    EXPECT_NEAR (db (r, "half") - db (r, "dry"), 0.0, 0.1);
    // The second list moves only the band gain, which this unit does not apply:
    // the output stays where the first list put it, not where the live one is.
    EXPECT_NEAR (db (r, "full") - db (r, "dry"), 0.0, 0.1);

    // Clamped: 1.7 on the output is its top, +12 dB.
    const auto top = rack.measureTrim (key, parse ("[[4, 1.7]]"), juce::var());
    EXPECT_NEAR (db (top, "half") - db (top, "dry"), 12.0, 0.1);
    EXPECT_NEAR (db (top, "full") - db (top, "dry"), 12.0, 0.1); // an empty second list changes nothing more

    // Only the copy moved.
    EXPECT_EQ (live->getParameters()[4]->getValue(), liveValue);
    EXPECT_EQ (rack.processorFor (key), live);
}

TEST_F (RackProbeTest, NonFiniteOutputIsReportedNotFailed)
{
    const int key = load ("Runaway Filter");
    const auto r = rack.measureTrim (key, {}, {});
    ASSERT_TRUE ((bool) r["ok"]);
    EXPECT_TRUE ((bool) r["mid"]["notFinite"]);
    EXPECT_FALSE ((bool) r["dry"]["notFinite"]);
    EXPECT_TRUE (std::isfinite (db (r, "mid"))); // the finite half still counts, over every sample

    const auto p = rack.probe (key, 1.0, false);
    ASSERT_TRUE ((bool) p["ok"]);
    EXPECT_TRUE ((bool) p["notFinite"]);
}

TEST_F (RackProbeTest, ProbeClampsItsLengthAndAnswersEveryKeyInOrder)
{
    const int key = load ("Warmth");
    struct Case { double asked, seconds; int frames; };
    // Frames every 2048 samples once 4096 have come: 0.5 s generates 47 blocks (24064 samples).
    const Case cases[] = { { 0.1, 0.5, 1 + (24064 - 4096) / 2048 },
                           { -4.0, 0.5, 10 },
                           { 1.0, 1.0, 1 + (48128 - 4096) / 2048 },
                           { 100.0, 20.0, 1 + (960000 - 4096) / 2048 } };
    for (const auto& c : cases)
    {
        const auto p = rack.probe (key, c.asked, false);
        ASSERT_TRUE ((bool) p["ok"]) << p["error"].toString();
        EXPECT_EQ ((double) p["seconds"], c.seconds) << c.asked;
        EXPECT_EQ (p["dry"].size(), c.frames) << c.asked;
        EXPECT_EQ (p["wetLevel"].size(), c.frames);
        EXPECT_EQ (p["dryWidth"].size(), c.frames);
    }

    const auto p = rack.probe (key, 0.5, false);
    EXPECT_EQ (keysOf (p), (juce::StringArray { "ok", "sampleRate", "setByHand", "seconds", "signal", "hopSeconds",
                                                "latency", "plugins", "bands", "dry", "wet", "dryLevel", "wetLevel",
                                                "dryWidth", "wetWidth", "peak", "notFinite" }));
    EXPECT_EQ ((double) p["sampleRate"], 48000.0);
    EXPECT_EQ ((int) p["setByHand"], 0);
    EXPECT_EQ (p["signal"].toString(), "steady");
    EXPECT_DOUBLE_EQ ((double) p["hopSeconds"], 2048.0 / 48000.0);
    EXPECT_EQ (juce::JSON::toString (p["plugins"], true), "[\"Warmth\"]");
    EXPECT_EQ (juce::JSON::toString (p["bands"], true), "[31.25, 62.5, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0]");
    EXPECT_EQ (p["dry"][0].size(), 10);

    // Unchanged noise: the wet frames are the dry ones; identical noise has no width.
    EXPECT_EQ (juce::JSON::toString (p["wet"]), juce::JSON::toString (p["dry"]));
    EXPECT_EQ (juce::JSON::toString (p["wetLevel"]), juce::JSON::toString (p["dryLevel"]));
    for (const auto& width : *p["wetWidth"].getArray())
        EXPECT_NEAR ((double) width, -150.0, 0.01);
    EXPECT_GT ((double) p["peak"], 0.0);
}

TEST_F (RackProbeTest, BurstsAreQuietThenLoudByTheHalfSecond)
{
    const int key = load ("Warmth");
    const auto p = rack.probe (key, 2.0, true);
    ASSERT_TRUE ((bool) p["ok"]);
    EXPECT_EQ (p["signal"].toString(), "bursts");

    // A frame covers 4096 samples from frame * 2048: those wholly inside one
    // half second are quiet (first halves) or loud (second halves), 46 dB apart.
    std::vector<double> quiet, loud;
    const auto& levels = *p["wetLevel"].getArray();
    for (int frame = 0; frame < levels.size(); ++frame)
    {
        const auto from = frame * 2048, to = from + 4096 - 1;
        if (from / 24000 != to / 24000)
            continue;
        ((from / 24000) % 2 == 0 ? quiet : loud).push_back ((double) levels[frame]);
    }
    ASSERT_GE (quiet.size(), 12u);
    ASSERT_GE (loud.size(), 12u);
    const auto loudest = *std::max_element (quiet.begin(), quiet.end());
    const auto softest = *std::min_element (loud.begin(), loud.end());
    EXPECT_GT (softest - loudest, 40.0) << loudest << " " << softest;
}

TEST_F (RackProbeTest, ChainProbesRunEverySlotNotBypassedWithItsTrim)
{
    const int eq = load ("Channel EQ");
    const int limiter = load ("Lookahead Limiter"); // 5 ms of lookahead: 240 samples at 48 kHz
    const int bypassed = load ("Mono Tube");
    setOutput (eq, 6.0);
    ASSERT_TRUE (rack.setTrim (eq, 0.5f)); // -6.02 dB after the EQ
    ASSERT_TRUE (rack.setBypassed (bypassed, true));

    const auto mean = [] (const juce::var& frames, int from)
    {
        double sum = 0.0;
        int n = 0;
        for (int i = from; i < frames.size(); ++i, ++n)
            sum += (double) frames[i];
        return sum / juce::jmax (1, n);
    };

    const auto chain = rack.probe (0, 1.0, false);
    ASSERT_TRUE ((bool) chain["ok"]) << chain["error"].toString();
    EXPECT_EQ (juce::JSON::toString (chain["plugins"], true), "[\"Channel EQ\", \"Lookahead Limiter\"]");
    EXPECT_EQ ((int) chain["latency"], 240);
    EXPECT_NEAR (mean (chain["wetLevel"], 2) - mean (chain["dryLevel"], 2), 6.0 + 20.0 * std::log10 (0.5), 0.2);

    // The bypassed slot alone runs as the plug-in, at unity trim.
    setOutput (eq, 0.0);
    ASSERT_TRUE (rack.setBypassed (eq, true));
    ASSERT_TRUE (rack.setBypassed (limiter, true));
    EXPECT_EQ (rack.probe (0, 3.0, false)["error"].toString(), "Nothing in the rack is running.");
    setOutput (eq, 6.0);
    const auto alone = rack.probe (eq, 1.0, false);
    ASSERT_TRUE ((bool) alone["ok"]);
    EXPECT_NEAR (mean (alone["wetLevel"], 0) - mean (alone["dryLevel"], 0), 6.0, 0.1);
}

TEST_F (RackProbeTest, TheWetSideIsAnalysedInStepWithTheDryOne)
{
    // A pure delay of 240 samples at unity: in step, every wet frame is its dry frame.
    const int limiter = load ("Lookahead Limiter");
    const auto p = rack.probe (limiter, 2.0, true);
    ASSERT_TRUE ((bool) p["ok"]) << p["error"].toString();
    EXPECT_EQ ((int) p["latency"], 240);
    ASSERT_EQ (p["wetLevel"].size(), p["dryLevel"].size());
    ASSERT_EQ (p["wet"].size(), p["dry"].size());
    double worstLevel = 0.0, worstBand = 0.0;
    for (int f = 0; f < p["dryLevel"].size(); ++f)
    {
        worstLevel = juce::jmax (worstLevel, std::abs ((double) p["wetLevel"][f] - (double) p["dryLevel"][f]));
        for (int b = 0; b < 10; ++b)
            worstBand = juce::jmax (worstBand, std::abs ((double) p["wet"][f][b] - (double) p["dry"][f][b]));
    }
    EXPECT_LT (worstLevel, 1.0e-3) << "the bursts' edges fall in the same frames";
    EXPECT_LT (worstBand, 1.0e-3);
}

TEST_F (RackProbeTest, ASlotGoingWhileACopySettlesLeavesTheMeasurementWholeTheRackGoingEndsIt)
{
    const int key = load ("Channel EQ");
    setOutput (key, 6.0);
    // The message loop runs while the copy settles: the slot goes meanwhile.
    juce::MessageManager::callAsync ([this, key] { rack.remove (key); });
    const auto r = rack.measureTrim (key, {}, {});
    ASSERT_TRUE ((bool) r["ok"]);
    EXPECT_NEAR (db (r, "mid") - db (r, "dry"), 6.0, 0.1);
    EXPECT_FALSE (rack.getSlot (key).has_value());

    // And the whole rack goes while a probe waits: the probe stops waiting and says why.
    auto owner = std::make_unique<TarvelProcessor>();
    auto& doomed = owner->getRack();
    const int other = loadAndWait (doomed, simulated ("Warmth"));
    juce::MessageManager::callAsync ([&owner] { owner.reset(); });
    const auto p = doomed.probe (other, 0.5, false);
    EXPECT_FALSE ((bool) p["ok"]);
    EXPECT_EQ (p["error"].toString(), "The rack closed before the measurement ended.");
    EXPECT_EQ (owner, nullptr);
}

TEST_F (RackProbeTest, SlotPresetIsForAudioUnitsOnly)
{
    const int key = load ("Channel EQ");
    const auto r = rack.slotPreset (key);
    ASSERT_TRUE ((bool) r["ok"]) << r["error"].toString();
    EXPECT_EQ (keysOf (r), (juce::StringArray { "ok", "manufacturer", "name", "data" }));
    EXPECT_EQ (r["name"].toString(), "Channel EQ");
    EXPECT_EQ (r["manufacturer"].toString(), "Simulab");
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, r["data"].toString()));
    EXPECT_TRUE (bytes.toString().contains ("<plist")) << bytes.toString();

    const int vst3 = loadAndWait (rack, realPlugin ("VST3", "/usr/lib/vst3/ZamEQ2.vst3"));
    ASSERT_EQ (slotOf (rack, vst3).getStatus(), "ready");
    const auto name = slotOf (rack, vst3).description.name;
    EXPECT_EQ (rack.slotPreset (vst3)["error"].toString(),
               name + " is not an Audio Unit, so Logic cannot take its settings this way.");
}

//==============================================================================
// Real Debian plug-ins, measured offline with their live state.

namespace
{
/** What a probe's copy does to the level, in its last frame (after any smoothing of a change). */
double lastFrameGain (const juce::var& probed)
{
    const int last = probed["wetLevel"].size() - 1;
    return (double) probed["wetLevel"][last] - (double) probed["dryLevel"][last];
}
} // namespace

TEST_F (RackProbeTest, RealPluginsMeasureTheGainTheyWereSetTo)
{
    struct Case { const char* format; const char* identifier; const char* control; };
    const Case cases[] = {
        { "LV2", "http://gareus.org/oss/lv2/fil4#stereo", "Gain" },
        { "VST3", "/usr/lib/vst3/ZamEQ2.vst3", "Master Gain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const int key = loadAndWait (rack, realPlugin (c.format, c.identifier));
        ASSERT_EQ (slotOf (rack, key).getStatus(), "ready") << slotOf (rack, key).error;
        auto* plugin = rack.processorFor (key);
        const int control = controlNamed (*plugin, c.control);
        ASSERT_GE (control, 0);

        const auto before = rack.measureTrim (key, {}, {});
        ASSERT_TRUE ((bool) before["ok"]) << before["error"].toString();
        const auto untouched = rack.probe (key, 1.0, false);
        ASSERT_TRUE ((bool) untouched["ok"]) << untouched["error"].toString();
        EXPECT_EQ ((int) untouched["setByHand"], 0) << "an untouched plug-in's copy takes everything from its state";

        // Set by value as a chain sets it; no block has run since, so the
        // plug-in's saved state may not show it yet.
        const auto set = rack.setParameterByValue (key, control, 6.0, "db");
        ASSERT_TRUE ((bool) set["ok"]) << set["reason"].toString();
        const auto after = rack.measureTrim (key, {}, {});
        ASSERT_TRUE ((bool) after["ok"]);
        const auto moved = db (after, "mid") - db (before, "mid");
        std::cout << c.format << " " << c.control << ": " << set["text"].toString() << " measured "
                  << moved << " dB" << std::endl;
        EXPECT_NEAR (moved, 6.0, 0.2);
        EXPECT_FALSE ((bool) after["mid"]["notFinite"]);

        // The state still shows the old gain, so the probe sets the new one on its copy by
        // hand, and hears it (against the untouched probe: ZamEQ2 is mono, its right side silent).
        const auto probed = rack.probe (key, 1.0, false);
        ASSERT_TRUE ((bool) probed["ok"]);
        EXPECT_EQ ((int) probed["setByHand"], 1);
        EXPECT_NEAR (lastFrameGain (probed) - lastFrameGain (untouched), 6.0, 0.2);
        EXPECT_FALSE ((bool) probed["notFinite"]);
        rack.remove (key);
    }
}

TEST_F (RackProbeTest, ARealLv2LimitersLatencyIsReadOnceItHasPlayed)
{
    // x42's peak limiter reports its lookahead only after a block, like every LV2 plug-in.
    const int key = loadAndWait (rack, realPlugin ("LV2", "http://gareus.org/oss/lv2/dpl#stereo"));
    ASSERT_EQ (slotOf (rack, key).getStatus(), "ready") << slotOf (rack, key).error;
    const auto p = rack.probe (key, 2.0, false);
    ASSERT_TRUE ((bool) p["ok"]) << p["error"].toString();
    std::cout << "x42 peak limiter: latency " << (int) p["latency"] << " samples, peak " << (double) p["peak"] << std::endl;
    EXPECT_GT ((int) p["latency"], 0);

    // Below its threshold it passes the noise unchanged, so in step the levels agree frame by frame.
    ASSERT_EQ (p["wetLevel"].size(), p["dryLevel"].size());
    double worst = 0.0;
    for (int f = 0; f < p["dryLevel"].size(); ++f)
        worst = juce::jmax (worst, std::abs ((double) p["wetLevel"][f] - (double) p["dryLevel"][f]));
    std::cout << "x42 peak limiter: wet and dry differ by at most " << worst << " dB a frame" << std::endl;
    EXPECT_LT (worst, 0.01);
}

//==============================================================================
TEST (ProbeParts, PlayHeadReportsAFixedTransport)
{
    ProbePlayHead head;
    struct Case { juce::int64 samples; double seconds, ppq, barStart; };
    const Case cases[] = { { 0, 0.0, 0.0, 0.0 }, { 24000, 0.5, 1.0, 0.0 }, { 96000, 2.0, 4.0, 4.0 }, { 168000, 3.5, 7.0, 4.0 } };
    for (const auto& c : cases)
    {
        head.setPosition (c.samples);
        const auto info = head.getPosition();
        ASSERT_TRUE (info.hasValue());
        EXPECT_TRUE (info->getIsPlaying());
        EXPECT_EQ (*info->getBpm(), 120.0);
        EXPECT_EQ (info->getTimeSignature()->numerator, 4);
        EXPECT_EQ (info->getTimeSignature()->denominator, 4);
        EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), c.seconds);
        EXPECT_DOUBLE_EQ (*info->getPpqPosition(), c.ppq);
        EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), c.barStart);
        EXPECT_EQ (info->getFrameRate()->getBaseRate(), 24);
    }
}

TEST (ProbeParts, AnalyserPlacesAToneInItsBand)
{
    // A 1 kHz sine on the left only: mid and side are each half of it.
    ProbeAnalyser analyser;
    std::vector<float> left (2048), right (2048, 0.0f);
    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < 2048; ++i)
            left[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (block * 2048 + i) / 48000.0);
        analyser.push (left.data(), right.data(), 2048);
    }
    ASSERT_EQ (analyser.getNumFrames(), 3); // after 4096, 6144 and 8192 samples
    const auto bands = analyser.getBandFrames()[1];
    int loudest = 0;
    for (int t = 1; t < 10; ++t)
        if ((double) bands[t] > (double) bands[loudest])
            loudest = t;
    EXPECT_EQ (loudest, 5); // 1000 Hz
    // Half a unit sine: mean square 1/8, so -9.03 dB, in both mid and side.
    EXPECT_NEAR ((double) analyser.getLevelFrames()[1], -9.03, 0.05);
    EXPECT_NEAR ((double) analyser.getWidthFrames()[1], -9.03, 0.05);
    EXPECT_NEAR (analyser.getPeak(), 1.0f, 1.0e-3f);
    EXPECT_FALSE (analyser.isNotFinite());

    const float nan[] = { std::numeric_limits<float>::quiet_NaN() };
    const float zero[] = { 0.0f };
    analyser.push (zero, nan, 1);
    EXPECT_TRUE (analyser.isNotFinite());
}

TEST (ProbeParts, NoiseRestartsIdenticallyAndBurstsByTheHalfSecond)
{
    PinkNoise noise;
    std::vector<float> a (512), b (512), c (512), d (512);
    noise.fill (a.data(), b.data(), 512, 0, false);
    noise.restart();
    noise.fill (c.data(), d.data(), 512, 0, false);
    EXPECT_EQ (a, c);
    EXPECT_EQ (a, b); // the same on both channels

    struct Case { juce::int64 sample; bool bursts; float gain; };
    const Case cases[] = { { 0, false, 0.06f }, { 30000, false, 0.06f }, { 0, true, 0.00095f }, { 23999, true, 0.00095f },
                           { 24000, true, 0.19f }, { 47999, true, 0.19f }, { 48000, true, 0.00095f }, { 72000, true, 0.19f } };
    for (const auto& k : cases)
        EXPECT_EQ (PinkNoise::gainAt (k.sample, k.bursts), k.gain) << k.sample;
}
