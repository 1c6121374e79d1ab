#pragma once

#include "MidiPorts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>

/** The helper's half of the link with the plug-in: one UDP socket on the
    loopback address, the peer that host MIDI goes to, and the datagram tags.

    'P' is answered with 'A' while the MIDI ports exist and with 'N' while they
    do not; 'M' carries MIDI bytes for the host; every datagram of one byte or
    more, whatever its tag, makes its sender the peer. MIDI from the host is
    gathered until the ports flush, then goes as few 'M' datagrams as fit: the
    plug-in reads a byte stream, and a host's start-up burst of hundreds of
    messages then takes a handful of the receive buffer's places, not hundreds
    (systems cap that buffer by datagrams' overhead, not by their bytes).

    All buffers are members, so nothing is allocated once the relay exists. */
class Relay final : public MidiPorts::Listener
{
public:
    static constexpr int defaultPort = 47811;
    /** A received datagram's room: the largest a UDP datagram can be, and one more. */
    static constexpr size_t maxDatagram = 65536;
    /** The largest datagram sent to the plug-in (tag included). */
    static constexpr size_t largestSent = MidiPorts::largestMessage + 1;
    /** What gathered MIDI is sent in unless told otherwise (tag included): as
        much as one datagram takes, which keeps the most of a burst (bench_surface_burst). */
    static constexpr size_t defaultGather = largestSent;

    /** gather: the most bytes one datagram of gathered MIDI may hold, tag included. */
    explicit Relay (MidiPorts&, size_t gather = defaultGather) noexcept;
    ~Relay() override;

    /** Creates the socket and binds it to 127.0.0.1:port. False when either fails. */
    bool bind (int port) noexcept;

    /** Receives and handles datagrams for as long as the program runs: a failing
        receive is written to standard error and tried again after a pause, and
        a socket that is no longer one is made again. Listener thread. */
    void listen() noexcept;

    /** Handles one datagram from a sender. Listener thread. */
    void handleDatagram (const uint8_t* bytes, size_t size, const sockaddr_in& sender) noexcept;

    /** Gathers MIDI from the host for the current peer; dropped when no
        datagram has come yet. Feedback thread of the ports. */
    void midiFromHost (const uint8_t* bytes, size_t size) override;
    /** Sends what was gathered. Feedback thread of the ports. */
    void flush() override;

    /** The socket, for tests that break it on purpose. */
    int socketHandle() const noexcept { return sock; }

private:
    void receiveFailed (int error) noexcept;
    void sendGathered() noexcept; // under peerLock

    MidiPorts& ports;
    const size_t gatherLimit;
    int sock = -1;
    int boundPort = 0;

    // The listener's run of failed receives: pauses grow from the first to the last.
    static constexpr int firstPauseMs = 50, lastPauseMs = 1000;
    bool failing = false;
    std::chrono::steady_clock::time_point lastReported;
    int pauseMs = firstPauseMs;

    std::mutex peerLock; // peer, havePeer, the gathered datagram, and sock while it is made again
    sockaddr_in peer {};
    bool havePeer = false;
    size_t gathered = 0; // bytes in sendBuffer after the tag

    uint8_t receiveBuffer[maxDatagram] {};
    uint8_t sendBuffer[largestSent] {};
};
