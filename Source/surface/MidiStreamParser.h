#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Turns a stream of MIDI bytes, arriving in pieces, back into whole messages:
    running status, real-time bytes dropped, and system-exclusive messages that
    span pieces or are cut short by another status byte (then closed with F7).
    The state survives between calls. Used on one thread at a time. */
class MidiStreamParser
{
public:
    using Delivery = std::function<void (const juce::MidiMessage&)>;

    void feed (const juce::uint8* bytes, int size, const Delivery&);
    void reset() noexcept;

    /** A system-exclusive message longer than this loses its further data
        bytes, so an endless one cannot take all memory. */
    static constexpr size_t maxSysexSize = 1 << 20;

private:
    void handleStatus (juce::uint8 status, const Delivery&);
    static int dataLength (juce::uint8 status) noexcept;

    std::vector<juce::uint8> sysex;
    bool inSysex = false;
    juce::uint8 runningStatus = 0;
    juce::uint8 data[2] {};
    int held = 0;
};
