#pragma once

#include "MidiPorts.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>

/** The helper's half of the link with the plug-in: one UDP socket on the
    loopback address, the peer that host MIDI goes to, and the datagram tags.

    'P' is answered with 'A'; 'M' carries MIDI bytes for the host; every
    datagram of one byte or more, whatever its tag, makes its sender the peer.
    All buffers are members, so nothing is allocated once the relay exists. */
class Relay final : public MidiPorts::Listener
{
public:
    static constexpr int defaultPort = 47811;
    static constexpr size_t maxDatagram = 65536;

    explicit Relay (MidiPorts&) noexcept;
    ~Relay() override;

    /** Creates the socket and binds it to 127.0.0.1:port. False when either fails. */
    bool bind (int port) noexcept;

    /** Receives and handles datagrams until the socket fails. Listener thread. */
    void listen() noexcept;

    /** Handles one datagram from a sender. Listener thread. */
    void handleDatagram (const uint8_t* bytes, size_t size, const sockaddr_in& sender) noexcept;

    /** Sends MIDI from the host to the current peer as one 'M' datagram;
        dropped when no datagram has come yet. Feedback thread of the ports. */
    void midiFromHost (const uint8_t* bytes, size_t size) override;

private:
    MidiPorts& ports;
    int sock = -1;

    std::mutex peerLock;
    sockaddr_in peer {};
    bool havePeer = false;

    uint8_t receiveBuffer[maxDatagram] {};
    uint8_t sendBuffer[maxDatagram + 1] {};
};
