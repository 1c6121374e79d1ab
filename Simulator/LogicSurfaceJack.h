#pragma once

#include "LogicSurfaceHost.h"

#include <juce_core/juce_core.h>

#include <jack/jack.h>

/** The simulated Logic's control-surface side on a JACK server: a client
    "Logic" whose input reads "Tarvel Surface:Tarvel Surface" and whose output
    writes "Tarvel Surface:Tarvel Surface Feedback", as Logic connects to the
    helper's ports. JACK's process cycle only moves bytes through two FIFOs; the
    host model runs on a thread of its own. */
class LogicSurfaceJack final : private juce::Thread
{
public:
    explicit LogicSurfaceJack (LogicSurfaceHost::Setup);
    ~LogicSurfaceJack() override;

    /** Opens the client on the current JACK server, connects to the helper's
        ports and starts the model. False when any of it fails. */
    bool start();

    /** Runs f on the model under its lock (to read it, or to act as Logic would). */
    template <typename F> auto withHost (F&& f)
    {
        const juce::ScopedLock hold (hostLock);
        return f (host);
    }

    /** Every message the host received from the surface, as hex, oldest first. */
    juce::StringArray received() const;

private:
    void run() override;
    static int process (jack_nframes_t, void*);
    bool push (juce::AbstractFifo&, juce::HeapBlock<juce::uint8>&, const juce::uint8*, int);
    int pop (juce::AbstractFifo&, juce::HeapBlock<juce::uint8>&, juce::uint8* dest, int capacity,
             bool peekOnly = false);

    static constexpr int fifoSize = 1 << 18;

    juce::CriticalSection hostLock;
    LogicSurfaceHost host;
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    jack_port_t* output = nullptr;
    juce::AbstractFifo inFifo { fifoSize }, outFifo { fifoSize };
    juce::HeapBlock<juce::uint8> inBytes { (size_t) fifoSize }, outBytes { (size_t) fifoSize };
    juce::CriticalSection outWriteLock;
    juce::StringArray log;
    mutable juce::CriticalSection logLock;
};
