// A host's start-up burst reaching the surface while the surface's process is
// stopped (as a busy machine stops its link thread): how much of it is kept in
// the receive buffer a stock Linux system gives (asked 212992 bytes: what
// net.core.rmem_max allows there, doubled by the kernel), by how many bytes of
// MIDI the helper gathers into one datagram. One message per datagram is how
// the helper sent them before it gathered.
#include "BenchSupport.h"
#include "HelperBurst.h"
#include "surface/MackieControl.h"

#include <cstdio>

namespace
{
/** The datagrams a helper gathering this many bytes (tag included) sends for the burst; 0: one message each. */
std::vector<HelperBurst::Datagram> datagramsFor (int messages, size_t gather)
{
    std::vector<HelperBurst::Datagram> burst;
    for (int i = 0; i < messages; ++i)
        // A display update as hosts send them: header, offset, seven characters.
        burst.push_back ({ 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, (juce::uint8) (i % 112), 'S', 't', 'r', 'i', 'p', ' ',
                           (juce::uint8) ('0' + i % 10), 0xF7 });
    return HelperBurst::gather (burst, gather);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bench::ScratchHome home;
    MackieControl::setHelperReceiveBuffer (212992);

    juce::DatagramSocket helper (false);
    helper.bindToPort (0, "127.0.0.1");
    MackieControl::setHelperPort (helper.getBoundPort());

    std::printf ("Display messages kept of a burst, the link's process stopped while it arrives\n");
    std::printf ("%-24s %8s %8s %8s %8s %8s %8s\n", "gathered per datagram", "500", "600", "1200", "3000", "10000", "30000");
    const std::pair<const char*, size_t> ways[] = { { "one message (before)", 0 }, { "512 bytes", 512 }, { "1472 bytes", 1472 },
                                                    { "8192 bytes", 8192 }, { "65507 bytes (chosen)", 65507 } };
    int granted = 0;
    for (const auto& [name, gather] : ways)
    {
        std::printf ("%-24s", name);
        for (const int messages : { 500, 600, 1200, 3000, 10000, 30000 })
        {
            MackieControl surface;
            surface.open ({}, {});
            granted = surface.linkReceiveBuffer();
            // The link pings first: that tells where it listens.
            juce::uint8 ping[8];
            juce::String address;
            int linkPort = 0;
            helper.waitUntilReady (true, 2000);
            helper.read (ping, sizeof (ping), false, address, linkPort);

            const auto before = surface.displayVersion();
            HelperBurst::sendWhileStopped (datagramsFor (messages, gather), helper.getRawSocketHandle(), linkPort);
            bench::pumpUntil ([&] { return surface.displayVersion() - before == messages; }, 1500);
            std::printf (" %8d", surface.displayVersion() - before);
            std::fflush (stdout);
            surface.close();
            while (helper.waitUntilReady (true, 0) == 1)
                helper.read (ping, sizeof (ping), false, address, linkPort);
        }
        std::printf ("\n");
    }
    std::printf ("(receive buffer granted: %d bytes)\n", granted);
    MackieControl::setHelperPort (47811);
    return 0;
}
