/*
 * Shared tools for the benchmarks: a throwaway home folder, waiting on the message loop, loading
 * plug-ins into a rack, test audio, and statistics with their printing. Loading finishes while the
 * loop runs, so the waits pump messages instead of sleeping. Rack state is read under the rack's
 * lock, which is released between checks.
 */
#include "BenchSupport.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>

namespace bench
{
// Time and a random number together keep runs started at the same moment in separate folders.
ScratchHome::ScratchHome()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tarvel-bench-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                 + juce::String (juce::Random::getSystemRandom().nextInt (1000000))))
{
    folder.createDirectory();
    Paths::overrideHome (folder);
    // Nothing here scans, but a stray scan must not wander into the real folders either.
    Paths::overridePluginSearchPath ("VST3", juce::FileSearchPath (folder.getChildFile ("no-vst3").getFullPathName()));
    Paths::overridePluginSearchPath ("LV2", juce::FileSearchPath (folder.getChildFile ("no-lv2").getFullPathName()));
}

ScratchHome::~ScratchHome()
{
    // The overrides are lifted before the folder they point into is deleted.
    Paths::overridePluginSearchPath ("VST3", {});
    Paths::overridePluginSearchPath ("LV2", {});
    Paths::overrideHome ({});
    folder.deleteRecursively();
}

// The condition is tested before the clock, so one that already holds returns true even with a
// timeout of 0.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        // 0 ms: one message if there is one, else a 1 ms nap; keeps waits tight.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A slot whose load failed counts as answered, since only loading is tested; an empty rack gives
// true as well.
bool allSlotsAnswered (const Rack& rack)
{
    const juce::ScopedLock sl (rack.getLock());
    for (const int key : rack.getKeys())
        if (const auto* slot = rack.find (key); slot == nullptr || slot->loading)
            return false;
    return true;
}

int readySlots (const Rack& rack)
{
    const juce::ScopedLock sl (rack.getLock());
    int ready = 0;
    for (const int key : rack.getKeys())
        if (const auto* slot = rack.find (key); slot != nullptr && slot->getStatus() == "ready")
            ++ready;
    return ready;
}

// Returns the slot's key once it is ready. Otherwise it fills in error, removes the slot and
// returns 0.
int loadAndWait (Rack& rack, const juce::PluginDescription& description, juce::String& error)
{
    const int key = rack.load (description, -1);
    // The result is not needed: after a timeout the slot is still loading, which the check below
    // reports.
    pumpUntil ([&]
    {
        const juce::ScopedLock sl (rack.getLock());
        const auto* slot = rack.find (key);
        return slot == nullptr || ! slot->loading;
    });
    pumpFor (20); // the graph rebuild is deferred to a later turn of the loop

    {
        // Looked up afresh, because the earlier pointer was only good under the lock and the loop
        // has run since.
        const juce::ScopedLock sl (rack.getLock());
        const auto* slot = rack.find (key);
        if (slot != nullptr && slot->getStatus() == "ready")
            return key;
        error = slot == nullptr ? juce::String ("slot vanished") : (slot->loading ? juce::String ("timed out") : slot->error);
    }
    // The error text was copied above, as the slot goes away here.
    rack.remove (key);
    return 0;
}

std::optional<juce::PluginDescription> findLv2 (const juce::String& uri)
{
    static juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    if (found.isEmpty())
        return std::nullopt;
    // Returned as a copy, because the array deletes its descriptions on leaving.
    return *found.getFirst();
}

juce::StringArray lv2Candidates()
{
    return { "http://gareus.org/oss/lv2/fil4#stereo",
             "urn:zamaudio:ZamCompX2",
             "http://lsp-plug.in/plugins/lv2/compressor_stereo",
             "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
             // Fallbacks should one of the above not instantiate here.
             "http://lsp-plug.in/plugins/lv2/graph_equalizer_x16_stereo",
             "urn:zamaudio:ZaMultiCompX2",
             "urn:zamaudio:ZamEQ2",
             "urn:zamaudio:ZamComp" };
}

// The same seed gives the same samples, so runs can be compared. The channels differ, as they draw
// in turn from one generator.
juce::AudioBuffer<float> testSignal (int samples, int seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
    {
        float low = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            // Gently low-passed noise at about -12 dBFS: music-like enough to keep
            // compressors working and far from denormals.
            low += 0.2f * ((random.nextFloat() * 2.0f - 1.0f) - low);
            b.setSample (c, i, 0.5f * low);
        }
    }
    return b;
}

double median (std::vector<double> v)
{
    return percentile (std::move (v), 0.5);
}

// Picks the nearest rank without interpolating: for four values, 0.5 gives index 0.5 * 3 + 0.5 =
// 2, the upper of the middle two. The fraction must lie between 0 and 1. The vector is taken by
// value because it gets reordered.
double percentile (std::vector<double> v, double fraction)
{
    if (v.empty())
        return 0.0;
    const auto at = static_cast<size_t> (fraction * static_cast<double> (v.size() - 1) + 0.5);
    // Puts just the wanted element in its sorted place, which is cheaper than a full sort.
    std::nth_element (v.begin(), v.begin() + static_cast<std::ptrdiff_t> (at), v.end());
    return v[at];
}

// The fixed width lines up columns: 12.5 is padded with three spaces before 12.500.
juce::String micros (double us)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%9.3f us", us);
    return text;
}

juce::String ratio (double r)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%6.3fx", r);
    return text;
}

void printHeader (const juce::String& title)
{
    std::printf ("\n== %s ==\n", title.toRawUTF8());
    std::printf ("   %.0f Hz, %d-sample stereo blocks, %s build\n", sampleRate, blockSize,
                #if defined (NDEBUG)
                 "optimised"
                #else
                 "debug"
                #endif
                 );
    // Shows the header at once, even when output is buffered and a long measurement follows.
    std::fflush (stdout);
}
} // namespace bench
