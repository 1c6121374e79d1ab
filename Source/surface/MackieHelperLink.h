#pragma once

#include "surface/MackieControl.h"
#include "surface/MidiStreamParser.h"

/** The surface's UDP link to Tarvel Surface on 127.0.0.1: 'P' pings every two
    seconds, 'M' datagrams carrying MIDI each way (the helper may gather many
    messages into one: they are read as one byte stream), and answers: 'A'
    while the helper's MIDI ports exist, 'N' while they do not. Its thread reads
    what the helper sends and hands whole messages to the surface. */
class MackieControl::HelperLink final : public juce::Thread
{
public:
    explicit HelperLink (MackieControl& owner);
    ~HelperLink() override;

    /** Binds the socket to any free port on 127.0.0.1 and asks for a receive
        buffer of the given size (or the largest the system grants below it). */
    bool bind (int receiveBufferBytes);
    /** The receive buffer the system really gave, as it reports it. */
    int receiveBufferBytes() const noexcept { return granted; }
    void ping();
    /** Sends 'M' and the bytes. Any thread. */
    void send (const juce::uint8* bytes, int size);
    /** Less than 5 s since the helper was last heard. Any thread. */
    bool helperAnswers() const noexcept;
    /** The helper's last answer said its MIDI ports exist. Any thread. */
    bool helperHasPorts() const noexcept { return ! portsMissing.load(); }

    /** The link thread ends within this of being asked (it waits 200 ms at most). */
    static constexpr int stopWaitMs = 2000;

    /** Handles one datagram as received from the helper. Link thread. */
    void handleDatagram (const juce::uint8* bytes, int size);

private:
    void run() override;
    void write (const void* bytes, int size);

    MackieControl& surface;
    juce::DatagramSocket socket { false };
    juce::CriticalSection socketLock;
    std::atomic<juce::uint32> lastHeard { 0 };
    std::atomic<bool> portsMissing { false };
    int granted = 0;
    MidiStreamParser parser;
    juce::HeapBlock<juce::uint8> sendBuffer;
};
