#pragma once

#include "rack/ProbePlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/** A private instance of a hosted plug-in for offline measurement: made from
    the description at 48000 Hz and 512-sample blocks, stereo where the plug-in
    takes it, given the live plug-in's state and the probe play head, and
    prepared. Nothing the producer hears passes through it. Message thread. */
class ProbeCopy
{
public:
    static constexpr double sampleRate = ProbePlayHead::sampleRate;
    static constexpr int blockSize = 512;

    /** Null with the format's error text when the plug-in cannot be made.
        Formats that answer only on a later turn of the message loop are waited
        for, until the stop flag (when given) turns true. */
    static std::unique_ptr<ProbeCopy> make (juce::AudioPluginFormatManager&, const juce::PluginDescription&,
                                            const juce::MemoryBlock& state, juce::String& error,
                                            const std::atomic<bool>* stop = nullptr);

    ~ProbeCopy();

    /** Gives every automatable control that differs from the live value by
        more than 0.00001 the live value, when both have as many controls.
        Answers how many were set. */
    int reapply (const std::vector<float>& liveValues);

    /** Sets [index, normalised] pairs, clamped to [0, 1], without notifying any
        host; entries that are not such pairs, or name no control, are skipped. */
    void apply (const juce::var& settings);

    /** Plays one block in place from the given sample position. */
    void process (juce::AudioBuffer<float>&, juce::int64 position);

    /** The widest of the plug-in's input and output channel counts. */
    int getNumChannels() const;
    int getLatencySamples() const { return plugin->getLatencySamples(); }
    juce::AudioPluginInstance& getPlugin() noexcept { return *plugin; }

    /** Runs the message loop for a while in 50 ms slices, so a plug-in's own
        deferred work proceeds; ends early, answering false, once the stop flag
        (when given) is true. Message thread. */
    static bool settle (int milliseconds, const std::atomic<bool>* stop = nullptr);

private:
    explicit ProbeCopy (std::unique_ptr<juce::AudioPluginInstance>, const juce::MemoryBlock& state);

    ProbePlayHead playHead;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE (ProbeCopy)
};
