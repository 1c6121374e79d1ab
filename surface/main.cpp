// Tarvel Surface: owns the MIDI ports a host's control-surface support connects
// to, and relays MIDI between them and the Tarvel plug-in over UDP on 127.0.0.1.

#include "JackMidiPorts.h"
#include "Relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace
{
// Tests run several helpers side by side, each on a port of its own.
int listeningPort()
{
    if (const char* text = std::getenv ("TARVEL_SURFACE_PORT"))
    {
        const auto port = std::atoi (text);

        if (port > 0 && port < 65536)
            return port;
    }

    return Relay::defaultPort;
}

// How many bytes of host MIDI one datagram gathers (tests measure other sizes).
size_t gatherBytes()
{
    if (const char* text = std::getenv ("TARVEL_SURFACE_GATHER"))
    {
        const auto bytes = std::atol (text);

        if (bytes > 1)
            return (size_t) bytes;
    }

    return Relay::defaultGather;
}

// Made before anything runs, so nothing is allocated for them later.
JackMidiPorts ports;
Relay relay { ports, gatherBytes() };
} // namespace

int main()
{
    // A send to a vanished peer must never end the program.
    std::signal (SIGPIPE, SIG_IGN);

    // Stop signals are taken by the main thread alone (every thread made later
    // inherits the mask), so the JACK client is closed before the program ends.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    const auto port = listeningPort();

    if (! relay.bind (port))
    {
        std::fprintf (stderr, "Tarvel Surface: can't use 127.0.0.1:%d\n", port);
        return 0;
    }

    if (! ports.open (relay))
    {
        std::fputs ("Tarvel Surface: can't create the MIDI ports\n", stderr);
        return 1;
    }

    std::thread ([] {
        relay.listen();
    }).detach();

    int received = 0;
    sigwait (&stopSignals, &received);
    ports.close();
    std::_Exit (0);
}
