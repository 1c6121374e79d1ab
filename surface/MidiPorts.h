#pragma once

#include <cstddef>
#include <cstdint>

/** The two MIDI ports the host connects to: "Tarvel Surface", which the host
    reads, and "Tarvel Surface Feedback", which the host writes. The relay knows
    only this interface; each system gives it an implementation. */
class MidiPorts
{
public:
    /** The longest MIDI message either way: what one datagram carries after its
        tag (a UDP datagram holds at most 65507 bytes). Queues refuse longer
        ones, and every buffer that holds one message holds this many bytes. */
    static constexpr size_t largestMessage = 65506;

    /** Receives MIDI the host sent to the feedback port. Called on a thread
        that may block and make system calls, never on a real-time thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** One whole message (or one packet of the system); several may come
            before a flush. At most largestMessage bytes. */
        virtual void midiFromHost (const uint8_t* bytes, size_t size) = 0;
        /** Everything the host sent so far has been handed over. */
        virtual void flush() = 0;
    };

    virtual ~MidiPorts() = default;

    /** Creates both ports and starts delivering to the listener. False when
        the system would not create them. */
    virtual bool open (Listener&) = 0;

    /** Emits bytes from the "Tarvel Surface" port as soon as the system can.
        False when they were dropped. Any thread but a real-time one; calls
        come from one thread at a time. */
    virtual bool sendToHost (const uint8_t* bytes, size_t size) = 0;

    /** Whether both ports exist right now (they go while the system's MIDI
        service is away, and come back with it). Any thread. */
    virtual bool available() const = 0;
};
