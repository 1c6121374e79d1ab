#pragma once

#include "plugin/PluginProcessor.h"
#include "SimulatedAudioComponents.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support
{
/** Runs the message loop until the condition holds or the time is up. Message thread. */
bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for a while. Message thread. */
void runFor (int milliseconds);

/** The scratch folder every test program's Tarvel files go to. */
juce::File scratchFolder();

/** The simulated registry installed for the whole test program. */
SimulatedAudioComponents& simulator();

/** The known description of a simulated unit, by its plug-in name. */
juce::PluginDescription simulated (const juce::String& name);

/** An installed real plug-in (LV2 by URI, VST3 by bundle path) through the
    library's own formats; a failed expectation and an empty description when
    it is not installed. */
juce::PluginDescription realPlugin (const juce::String& formatName, const juce::String& identifier);

/** Gives the processor a main-bus layout and prepares it as a host does,
    then lets the rack's deferred rewiring run. Message thread. */
bool prepareProcessor (juce::AudioProcessor&, int ins = 2, int outs = 2, double rate = 48000.0, int block = 512);

/** A copy of the slot under a key; a failed expectation and an empty slot when there is none. */
Rack::Slot slotOf (const Rack&, int key);

/** Loads a plug-in into the rack and waits until it has answered. */
int loadAndWait (Rack&, const juce::PluginDescription&, int index = -1);

/** A block of the given shape filled with a deterministic signal. */
juce::AudioBuffer<float> testSignal (int channels, int samples, int seed = 1);

/** Counts JUCE change messages from a broadcaster. */
struct ChangeCounter final : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
} // namespace testing_support
