// Offline measurement on private copies of the rack's plug-ins: trims for the
// page's intensity slider, probes for the test server, and Audio Unit presets
// for Logic. Message thread; the live plug-ins are only read.

#include "rack/Rack.h"

#include "logic/LogicPresets.h"
#include "rack/PinkNoise.h"
#include "rack/ProbeAnalyser.h"
#include "rack/ProbeCopy.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String notRunning ("No such slot, or it is not running.");
const juce::String rackClosed ("The rack closed before the measurement ended.");

// Waits of measureTrim, in order: after the copy is made, after its parameter values are put back,
// and after each list of settings.
constexpr int trimSettleMs = 200, trimReapplySettleMs = 150, trimSettingMs = 100;
constexpr int probeSettleMs = 500;
constexpr int runBlocks = 113;
constexpr juce::int64 unmeasuredSamples = 19200; // the copy settles first
constexpr double minimumProbeSeconds = 0.5, maximumProbeSeconds = 20.0;
constexpr juce::int64 maximumAlignment = 48000; // a plug-in claiming more than a second is not waited for

// Each failure has this shape, so a caller tests "ok" first and finds the reason in "error".
juce::var failure (const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", false);
    o->setProperty ("error", error);
    return juce::var (o);
}

/** One run of steady noise, through the copy when there is one: {db, peak, notFinite}. */
juce::var measureRun (ProbeCopy* copy, PinkNoise& noise, juce::AudioBuffer<float>& buffer)
{
    // Each run restarts the noise and counts positions from 0, so the levels of different runs
    // cover the same blocks and can be compared.
    noise.restart();
    double sum = 0.0;
    juce::int64 counted = 0;
    float peak = 0.0f;
    bool notFinite = false;

    for (int block = 0; block < runBlocks; ++block)
    {
        const juce::int64 start = (juce::int64) block * ProbeCopy::blockSize;
        // The copy wrote its output here in the last block. The noise fills just the first two
        // channels, so a wider plug-in would otherwise hear its own leftovers in the rest.
        buffer.clear();
        noise.fill (buffer.getWritePointer (0), buffer.getWritePointer (1), ProbeCopy::blockSize, start, false);
        if (copy != nullptr)
            copy->process (buffer, start);
        // The block was played all the same, since the copy needs the signal to settle. A block
        // starting at 19199 is left out whole; one starting at 19200 counts.
        if (start < unmeasuredSamples)
            continue;

        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);
        for (int i = 0; i < ProbeCopy::blockSize; ++i)
        {
            // Counted before the finite check, so a bad frame weighs in the mean as silence while
            // the flag reports it. Adding it to the sum would spoil the whole level.
            ++counted;
            const float l = left[i], r = right[i];
            if (! std::isfinite (l) || ! std::isfinite (r))
            {
                notFinite = true;
                continue;
            }
            sum += ((double) l * l + (double) r * r) * 0.5;
            peak = juce::jmax (peak, std::abs (l), std::abs (r));
        }
    }

    auto* o = new juce::DynamicObject();
    // The mean of both channels' power: a constant 0.5 on each side gives 0.25, about -6 dB. The
    // small addend makes silence read -150 dB instead of minus infinity.
    o->setProperty ("db", 10.0 * std::log10 (sum / (double) std::max<juce::int64> (counted, 1) + 1.0e-15));
    o->setProperty ("peak", peak);
    o->setProperty ("notFinite", notFinite);
    return juce::var (o);
}

bool isNonEmptyList (const juce::var& v)
{
    return v.isArray() && v.size() > 0;
}
} // namespace

// A key of 1 or more picks that slot, even a bypassed one; a lower key picks each slot that is not
// bypassed, in chain order. Slots without a running plug-in are left out, so the list can be empty
// and callers must check.
std::vector<Rack::ProbeSource> Rack::takeSources (int key) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    struct Chosen
    {
        NodeID node;
        juce::PluginDescription description;
        float trim;
    };
    std::vector<Chosen> chosen;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& slot : slots)
        {
            const bool wanted = key >= 1 ? slot->key == key : ! slot->bypassed;
            // Bypassed slots get a trim of 1.0, so their stored trim does not count.
            if (wanted && graph.getProcessor (slot->node) != nullptr)
                chosen.push_back ({ slot->node, slot->description, slot->bypassed ? 1.0f : slot->trim });
        }
    }

    // The plug-ins are asked outside the lock.
    std::vector<ProbeSource> sources;
    for (auto& c : chosen)
    {
        auto* plugin = graph.getProcessor (c.node);
        if (plugin == nullptr)
            continue;
        ProbeSource source;
        source.description = std::move (c.description);
        source.trim = c.trim;
        plugin->getStateInformation (source.state);
        // The values go along beside the state, in the plug-in's parameter order, so that reapply
        // can put them on the copy after the state has loaded.
        for (auto* parameter : plugin->getParameters())
            source.values.push_back (parameter->getValue());
        sources.push_back (std::move (source));
    }
    return sources;
}

// Measures the slot's copy at its present settings ("mid") and the bare noise ("dry"), then, when
// settings are given, after the first list ("half") and after both ("full"). A key below 1 is
// refused, because takeSources would read it as the whole rack.
juce::var Rack::measureTrim (int key, const juce::var& first, const juce::var& second)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (key < 1)
        return failure (notRunning);
    auto sources = takeSources (key);
    if (sources.empty())
        return failure (notRunning);
    const auto& source = sources.front();

    // The message loop runs while the copy settles, and may take the rack with
    // it: from here on only locals are used, the library held by this scope,
    // and the rack's going ends every wait.
    juce::SharedResourcePointer<PluginLibrary> formats;
    // A shared handle of its own: the flag can still be read once the rack that set it is gone.
    const auto stop = tornDown;
    juce::String error;
    auto copy = ProbeCopy::make (formats->getFormatManager(), source.description, source.state, error, stop.get());
    // Asked before the null check, so a copy cut short by the rack's closing is reported as that
    // and not as a plug-in that failed.
    if (stop->load())
        return failure (rackClosed);
    if (copy == nullptr)
        return failure ("Could not make a copy: " + error);

    if (! ProbeCopy::settle (trimSettleMs, stop.get()))
        return failure (rackClosed);
    copy->reapply (source.values);
    if (! ProbeCopy::settle (trimReapplySettleMs, stop.get()))
        return failure (rackClosed);

    // At least two channels, because measureRun fills and reads a left and a right even for a mono
    // plug-in.
    juce::AudioBuffer<float> buffer (juce::jmax (2, copy->getNumChannels()), ProbeCopy::blockSize);
    PinkNoise noise;

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("mid", measureRun (copy.get(), noise, buffer));
    result->setProperty ("dry", measureRun (nullptr, noise, buffer));

    // One list with entries is enough for both extra runs.
    if (isNonEmptyList (first) || isNonEmptyList (second))
    {
        copy->apply (first);
        if (! ProbeCopy::settle (trimSettingMs, stop.get()))
            return failure (rackClosed);
        result->setProperty ("half", measureRun (copy.get(), noise, buffer));
        copy->apply (second); // on top of the first
        if (! ProbeCopy::settle (trimSettingMs, stop.get()))
            return failure (rackClosed);
        result->setProperty ("full", measureRun (copy.get(), noise, buffer));
    }
    return juce::var (result);
}

// Plays noise through copies of the chosen slots in series and analyses it before ("dry") and
// after ("wet"). One copy that cannot be made fails the whole probe, so copies and sources keep
// matching indices.
juce::var Rack::probe (int key, double seconds, bool bursts)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto sources = takeSources (key);
    if (sources.empty())
        return failure (key >= 1 ? notRunning : juce::String ("Nothing in the rack is running."));

    // NaN is replaced first, since it would pass through the limits and make the sample count
    // below meaningless. A request for 0.1 seconds becomes 0.5, one for 60 becomes 20.
    seconds = juce::jlimit (minimumProbeSeconds, maximumProbeSeconds, std::isnan (seconds) ? minimumProbeSeconds : seconds);

    // As in measureTrim, only locals from here on.
    juce::SharedResourcePointer<PluginLibrary> formats;
    const auto stop = tornDown;
    std::vector<std::unique_ptr<ProbeCopy>> copies;
    juce::StringArray names;
    int channels = 2;
    for (const auto& source : sources)
    {
        juce::String error;
        auto copy = ProbeCopy::make (formats->getFormatManager(), source.description, source.state, error, stop.get());
        if (stop->load())
            return failure (rackClosed);
        if (copy == nullptr)
            return failure ("Could not make a copy of " + source.description.name + ": " + error);
        channels = juce::jmax (channels, copy->getNumChannels());
        names.add (source.description.name);
        copies.push_back (std::move (copy));
    }

    if (! ProbeCopy::settle (probeSettleMs, stop.get()))
        return failure (rackClosed);
    int setByHand = 0;
    for (size_t i = 0; i < copies.size(); ++i)
        setByHand += copies[i]->reapply (sources[i].values);
    // The second wait is needed just when reapply had to change something.
    if (setByHand > 0 && ! ProbeCopy::settle (probeSettleMs, stop.get()))
        return failure (rackClosed);

    ProbeAnalyser dry, wet;
    PinkNoise noise;
    juce::AudioBuffer<float> pair (2, ProbeCopy::blockSize), work (channels, ProbeCopy::blockSize);
    const auto total = (juce::int64) (seconds * ProbeCopy::sampleRate);
    // Rounded up to whole blocks, as the dry side is pushed a block at a time: with blocks of 512,
    // a total of 1000 would become 1024.
    const auto analysed = (total + ProbeCopy::blockSize - 1) / ProbeCopy::blockSize * ProbeCopy::blockSize;

    // LV2 plug-ins report their latency only once they have processed a block,
    // so it is read after the first. The wet side is analysed from that many
    // samples on (the chain plays on to make up for them), in step with the dry.
    int latency = -1;
    juce::int64 wetStart = 0, wetTaken = 0;
    // The wet count ends the loop, not the position: the dry side stops at the analysed length
    // while the noise plays on until the delayed output has filled the same length.
    for (juce::int64 position = 0; wetTaken < analysed; position += ProbeCopy::blockSize)
    {
        noise.fill (pair.getWritePointer (0), pair.getWritePointer (1), ProbeCopy::blockSize, position, bursts);
        if (position < analysed)
            dry.push (pair.getReadPointer (0), pair.getReadPointer (1), ProbeCopy::blockSize);

        work.clear();
        work.copyFrom (0, 0, pair, 0, 0, ProbeCopy::blockSize);
        work.copyFrom (1, 0, pair, 1, 0, ProbeCopy::blockSize);
        for (size_t i = 0; i < copies.size(); ++i)
        {
            copies[i]->process (work, position);
            // Applied between the copies, so the next plug-in hears the trimmed level, as it does
            // in the rack.
            if (sources[i].trim < 1.0f)
                work.applyGain (sources[i].trim);
        }

        if (latency < 0)
        {
            latency = 0;
            for (const auto& copy : copies)
                latency += juce::jmax (0, copy->getLatencySamples());
            // Just the alignment is capped; the result reports the full sum. A chain claiming
            // 60000 samples shows 60000 but is read from 48000 on.
            wetStart = std::min<juce::int64> (latency, maximumAlignment);
        }

        // With blocks of 512 and a start at 700, the first block gives nothing, the second gives
        // 324 samples from offset 188, and later ones are taken whole until the last, which is cut
        // to what is still missing.
        const auto from = (int) std::clamp<juce::int64> (wetStart - position, 0, ProbeCopy::blockSize);
        const auto count = (int) std::min<juce::int64> (ProbeCopy::blockSize - from, analysed - wetTaken);
        if (count > 0)
        {
            wet.push (work.getReadPointer (0) + from, work.getReadPointer (1) + from, count);
            wetTaken += count;
        }
    }

    juce::Array<juce::var> bands;
    for (const auto centre : ProbeAnalyser::getBandCentres())
        bands.add (centre);
    juce::Array<juce::var> plugins;
    for (const auto& name : names)
        plugins.add (name);

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("sampleRate", ProbeCopy::sampleRate);
    result->setProperty ("setByHand", setByHand);
    result->setProperty ("seconds", seconds);
    result->setProperty ("signal", bursts ? "bursts" : "steady");
    result->setProperty ("hopSeconds", ProbeAnalyser::hop / ProbeAnalyser::sampleRate);
    result->setProperty ("latency", latency);
    result->setProperty ("plugins", plugins);
    result->setProperty ("bands", bands);
    result->setProperty ("dry", dry.getBandFrames());
    result->setProperty ("wet", wet.getBandFrames());
    result->setProperty ("dryLevel", dry.getLevelFrames());
    result->setProperty ("wetLevel", wet.getLevelFrames());
    result->setProperty ("dryWidth", dry.getWidthFrames());
    result->setProperty ("wetWidth", wet.getWidthFrames());
    result->setProperty ("peak", wet.getPeak());
    result->setProperty ("notFinite", wet.isNotFinite());
    return juce::var (result);
}

juce::var Rack::slotPreset (int key)
{
    // Keys below 1 get an empty list here, because takeSources would answer with the whole rack
    // and the first slot's settings would pass for the one asked for.
    JUCE_ASSERT_MESSAGE_THREAD
    const auto sources = key >= 1 ? takeSources (key) : std::vector<ProbeSource>();
    if (sources.empty())
        return failure (notRunning);

    const auto& source = sources.front();
    const auto& name = source.description.name;
    if (source.description.pluginFormatName != "AudioUnit")
        return failure (name + " is not an Audio Unit, so Logic cannot take its settings this way.");

    juce::String error;
    const auto preset = LogicPresets::auPresetFromState (source.state, error);
    // An empty preset is the sign of failure, with the reason left in error.
    if (preset.isEmpty())
        return failure (name + ": " + error);

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("manufacturer", source.description.manufacturerName);
    result->setProperty ("name", name);
    result->setProperty ("data", juce::Base64::toBase64 (preset.getData(), preset.getSize()));
    return juce::var (result);
}
