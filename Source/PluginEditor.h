#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's window. For now it lists the rack's slots and their status;
    the web page takes its place once the page layer is in. */
class TarvelEditor final : public juce::AudioProcessorEditor,
                           private juce::ChangeListener
{
public:
    explicit TarvelEditor (TarvelProcessor&);
    ~TarvelEditor() override;

    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    TarvelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvelEditor)
};
