#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** Synthetic mouse and keyboard events posted to the system as if the user made
    them (Quartz events on macOS). Other systems here post none, and a simulator
    can be installed in its place. Any thread except the message thread. */
class InputEvents
{
public:
    /** Key codes of the keys Tarvel presses by code. */
    static constexpr int escapeKey = 53, returnKey = 36, rightArrowKey = 124;

    virtual ~InputEvents() = default;

    /** Screen coordinates with y growing down. */
    virtual void mouseMove (juce::Point<float>) = 0;
    virtual void leftMouseDown (juce::Point<float>) = 0;
    virtual void leftMouseUp (juce::Point<float>) = 0;

    /** A key going down or up: a key code, and the one character it types (may be empty). */
    virtual void key (int keyCode, const juce::String& character, bool down) = 0;

    static std::shared_ptr<InputEvents> current();
    /** Installs events for the whole process; nullptr puts this system's own back. */
    static void install (std::shared_ptr<InputEvents>);
};
