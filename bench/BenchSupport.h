#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

/** What the benchmark programs share: the session shape, a scratch home, the
    message loop, timing and the real LV2 plug-ins they host. Message thread. */
namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;

/** Points Tarvel's files at a fresh temporary folder for the program's lifetime. */
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();

    juce::File folder;
};

/** Dispatches messages until the condition holds; false when the time ran out. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Dispatches messages for this long. */
void pumpFor (int milliseconds);

/** True once every slot has answered (ready or missing). */
bool allSlotsAnswered (const Rack&);

/** Number of slots holding a live instance. */
int readySlots (const Rack&);

/** Loads into the rack and waits until the slot answers, then lets the deferred
    graph rebuild happen. The key, or 0 when the plug-in did not load. */
int loadAndWait (Rack&, const juce::PluginDescription&, juce::String& error);

/** The description of an installed LV2 plug-in by its URI. */
std::optional<juce::PluginDescription> findLv2 (const juce::String& uri);

/** Stereo effects from Debian's LV2 packages, best candidates first. */
juce::StringArray lv2Candidates();

/** A stereo block of band-limited noise-like test signal, fixed seed. */
juce::AudioBuffer<float> testSignal (int samples, int seed = 7);

using Clock = std::chrono::steady_clock;

inline double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** Makes the compiler assume the memory behind p is read here, so stores to it stay. */
inline void keep (const void* p)
{
    asm volatile ("" : : "r"(p) : "memory");
}

double median (std::vector<double>);
double percentile (std::vector<double>, double fraction);

/** "12.34 us" style, fixed width. */
juce::String micros (double);
juce::String ratio (double);

void printHeader (const juce::String& title);
} // namespace bench
