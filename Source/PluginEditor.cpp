/*
 * Draws the rack's slots as lines of text and repaints on each change message the rack sends,
 * listening from construction to destruction.
 */
#include "PluginEditor.h"

TarvelEditor::TarvelEditor (TarvelProcessor& p) : AudioProcessorEditor (p), processor (p)
{
    processor.getRack().addChangeListener (this);
    setSize (980, 640);
}

TarvelEditor::~TarvelEditor()
{
    // The rack can outlive this window, so it must not keep a pointer to it.
    processor.getRack().removeChangeListener (this);
}

void TarvelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void TarvelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff14161b));
    auto area = getLocalBounds().reduced (32);

    g.setColour (juce::Colour (0xfff2f3f5));
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawText ("Tarvel", area.removeFromTop (40), juce::Justification::centredLeft);

    auto& rack = processor.getRack();
    g.setFont (juce::Font (16.0f));
    g.setColour (juce::Colour (0xff9aa3b2));

    const auto keys = rack.getKeys();
    if (keys.isEmpty())
    {
        g.drawText ("The rack is empty.", area.removeFromTop (28), juce::Justification::centredLeft);
        return;
    }

    // Held for the whole loop, because find returns a bare pointer that is good only while the
    // slot exists.
    const juce::ScopedLock sl (rack.getLock());
    // A key whose slot went after getKeys is skipped.
    for (const auto key : keys)
        if (const auto* slot = rack.find (key))
            g.drawText (slot->description.manufacturerName + "  " + slot->description.name + "  (" + slot->getStatus() + ")"
                            + (slot->bypassed ? "  bypassed" : ""),
                        area.removeFromTop (26), juce::Justification::centredLeft);
}
