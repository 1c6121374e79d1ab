#pragma once

#include "MessageQueue.h"
#include "MidiPorts.h"

#include <atomic>
#include <jack/jack.h>
#include <thread>

/** The ports as JACK MIDI ports of a client "Tarvel Surface".

    JACK moves MIDI only inside its process cycle, on a real-time thread that
    must not block. So MIDI for the host waits in a fixed queue until the next
    cycle writes it, and MIDI from the host is queued by the cycle and handed to
    the listener by a feedback thread of ours, which polls the queue twice per
    period. When the server goes away the feedback thread makes the client again
    once a second, so the ports come back with the server. */
class JackMidiPorts final : public MidiPorts
{
public:
    JackMidiPorts() = default;
    ~JackMidiPorts() override;

    bool open (Listener&) override;
    bool sendToHost (const uint8_t* bytes, size_t size) override;
    bool available() const override;

    /** Stops the feedback thread and leaves the JACK server. */
    void close() noexcept;

private:
    bool connect() noexcept;
    void disconnect() noexcept;
    void feedbackLoop() noexcept;

    static int process (jack_nframes_t frames, void* self) noexcept; // JACK's real-time thread
    static void serverStopped (void* self) noexcept;                 // a JACK thread

    Listener* listener = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* output = nullptr;
    jack_port_t* input = nullptr;
    std::atomic<bool> serverGone { false };
    std::atomic<bool> portsUp { false };
    std::atomic<bool> running { false };
    std::atomic<int> pollMicroseconds { 2000 };

    MessageQueue<(1 << 18), largestMessage> toHost, fromHost;
    uint8_t feedbackBuffer[largestMessage] {};
    std::thread feedbackThread;
};
