#pragma once

#include "surface/MackieControl.h"
#include "surface/MidiStreamParser.h"

/** The surface's UDP link to Tarvel Surface on 127.0.0.1: 'P' pings every two
    seconds, 'M' datagrams carrying MIDI each way, 'A' answers. Its thread reads
    what the helper sends and hands whole messages to the surface. */
class MackieControl::HelperLink final : public juce::Thread
{
public:
    explicit HelperLink (MackieControl& owner);
    ~HelperLink() override;

    /** Binds the socket to any free port on 127.0.0.1. */
    bool bind();
    void ping();
    /** Sends 'M' and the bytes. Any thread. */
    void send (const juce::uint8* bytes, int size);
    /** Less than 5 s since the helper was last heard. Any thread. */
    bool helperAnswers() const noexcept;

    /** Handles one datagram as received from the helper. Link thread. */
    void handleDatagram (const juce::uint8* bytes, int size);

private:
    void run() override;
    void write (const void* bytes, int size);

    MackieControl& surface;
    juce::DatagramSocket socket { false };
    juce::CriticalSection socketLock;
    std::atomic<juce::uint32> lastHeard { 0 };
    MidiStreamParser parser;
    juce::HeapBlock<juce::uint8> sendBuffer;
};
