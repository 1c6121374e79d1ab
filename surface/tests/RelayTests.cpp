// The relay without JACK: what a ping answers, how host MIDI is gathered into
// datagrams, and a listener that outlives a socket broken under it. Real UDP
// sockets on 127.0.0.1; the ports are a stand-in that records what it is given.
#include "Relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct StandInPorts final : MidiPorts
{
    bool open (Listener&) override { return true; }
    bool sendToHost (const uint8_t*, size_t) override { return true; }
    bool available() const override { return up.load(); }

    std::atomic<bool> up { true };
};

int freeUdpPort()
{
    const int s = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (s, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    socklen_t size = sizeof (a);
    ::getsockname (s, reinterpret_cast<sockaddr*> (&a), &size);
    ::close (s);
    return ntohs (a.sin_port);
}

/** The plug-in's side: a socket of its own that talks to the relay's port. */
struct Plugin
{
    explicit Plugin (int port)
    {
        sock = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (sock, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        helper = a;
        helper.sin_port = htons ((uint16_t) port);
        timeval wait { 0, 200000 };
        ::setsockopt (sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));
    }
    ~Plugin() { ::close (sock); }

    void send (const std::string& bytes) const
    {
        ::sendto (sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*> (&helper), sizeof (helper));
    }

    /** One datagram, or "" when none came within 200 ms. */
    std::string receive() const
    {
        std::vector<char> buffer (70000);
        const auto n = ::recv (sock, buffer.data(), buffer.size(), 0);
        return n > 0 ? std::string (buffer.data(), (size_t) n) : std::string();
    }

    sockaddr_in address() const
    {
        sockaddr_in a {};
        socklen_t size = sizeof (a);
        ::getsockname (sock, reinterpret_cast<sockaddr*> (&a), &size);
        return a;
    }

    int sock = -1;
    sockaddr_in helper {};
};

std::string lcdMessage (int i)
{
    // A display update as hosts send them at start-up: header, offset, text.
    std::string m ("\xF0\x00\x00\x66\x14\x12", 6);
    m += (char) (i % 112);
    m += "Strip " + std::to_string (i) + " name  ";
    m += '\xF7';
    return m;
}
} // namespace

TEST (Relay, APingSaysWhetherTheMidiPortsAreThere)
{
    StandInPorts ports;
    Relay relay (ports);
    const auto port = freeUdpPort();
    ASSERT_TRUE (relay.bind (port));
    Plugin plugin (port);
    const auto from = plugin.address();

    for (const bool up : { true, false, true })
    {
        ports.up = up;
        relay.handleDatagram (reinterpret_cast<const uint8_t*> ("P"), 1, from);
        EXPECT_EQ (plugin.receive(), up ? "A" : "N");
    }
    // Anything after the tag changes nothing.
    relay.handleDatagram (reinterpret_cast<const uint8_t*> ("Pxyz"), 4, from);
    EXPECT_EQ (plugin.receive(), "A");
}

TEST (Relay, HostMidiIsGatheredIntoFewDatagramsThatKeepEveryByteInOrder)
{
    struct Case
    {
        size_t gather;
        int messages;
    };
    for (const auto c : { Case { 8192, 600 }, Case { 1472, 600 }, Case { 64, 50 }, Case { Relay::largestSent, 600 } })
    {
        SCOPED_TRACE ("gathering " + std::to_string (c.gather) + " bytes");
        StandInPorts ports;
        Relay relay (ports, c.gather);
        const auto port = freeUdpPort();
        ASSERT_TRUE (relay.bind (port));
        Plugin plugin (port);

        // Nothing goes anywhere before the plug-in has been heard from.
        relay.midiFromHost (reinterpret_cast<const uint8_t*> ("\x90\x10\x7F"), 3);
        relay.flush();
        EXPECT_EQ (plugin.receive(), "");

        relay.handleDatagram (reinterpret_cast<const uint8_t*> ("X"), 1, plugin.address());
        std::string sent;
        for (int i = 0; i < c.messages; ++i)
        {
            const auto m = lcdMessage (i);
            relay.midiFromHost (reinterpret_cast<const uint8_t*> (m.data()), m.size());
            sent += m;
        }
        relay.flush();

        std::string got;
        int datagrams = 0;
        for (auto d = plugin.receive(); ! d.empty(); d = plugin.receive())
        {
            ++datagrams;
            ASSERT_EQ (d[0], 'M');
            EXPECT_LE (d.size(), c.gather);
            got += d.substr (1);
        }
        EXPECT_EQ (got, sent);
        const auto expected = (int) ((sent.size() + c.gather - 2) / (c.gather - 1));
        EXPECT_LE (datagrams, 2 * expected) << "whole messages only, so at most about twice the least";
        EXPECT_LT (datagrams, c.messages);
    }
}

TEST (Relay, AMessageLongerThanAGatheredDatagramGoesAloneAndWhole)
{
    StandInPorts ports;
    Relay relay (ports, 1472);
    const auto port = freeUdpPort();
    ASSERT_TRUE (relay.bind (port));
    Plugin plugin (port);
    relay.handleDatagram (reinterpret_cast<const uint8_t*> ("P"), 1, plugin.address());
    EXPECT_EQ (plugin.receive(), "A");

    const std::string small ("\x90\x20\x7F", 3);
    std::string large (MidiPorts::largestMessage, '\x11');
    large.front() = '\xF0';
    large.back() = '\xF7';
    const std::string* const order[] = { &small, &large, &small };
    for (const auto* m : order)
        relay.midiFromHost (reinterpret_cast<const uint8_t*> (m->data()), m->size());
    relay.flush();

    EXPECT_EQ (plugin.receive(), "M" + small);
    EXPECT_EQ (plugin.receive(), "M" + large);
    EXPECT_EQ (plugin.receive(), "M" + small);

    // Longer than any datagram carries: dropped, and what follows still goes.
    const std::string tooLong (MidiPorts::largestMessage + 1, '\x01');
    relay.midiFromHost (reinterpret_cast<const uint8_t*> (tooLong.data()), tooLong.size());
    relay.midiFromHost (reinterpret_cast<const uint8_t*> (small.data()), small.size());
    relay.flush();
    EXPECT_EQ (plugin.receive(), "M" + small);
}

TEST (Relay, TheListenerOutlivesItsSocketBrokenUnderIt)
{
    // The relay and its listener live on with the program, as in the helper.
    auto* ports = new StandInPorts();
    auto* relay = new Relay (*ports);
    const auto port = freeUdpPort();
    ASSERT_TRUE (relay->bind (port));
    std::thread ([relay] { relay->listen(); }).detach();

    Plugin plugin (port);
    plugin.send ("P");
    ASSERT_EQ (plugin.receive(), "A");

    // Something that is not a socket takes the socket's place: every receive fails.
    const int notASocket = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE (notASocket, 0);
    ASSERT_EQ (::dup2 (notASocket, relay->socketHandle()), relay->socketHandle());
    ::close (notASocket);

    // It keeps listening: within a few tries it has a socket on its port again.
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! answered && std::chrono::steady_clock::now() < end)
    {
        plugin.send ("P");
        answered = plugin.receive() == "A";
    }
    EXPECT_TRUE (answered) << "the listener ended, or never made its socket again";

    // And it still relays.
    plugin.send ("P");
    EXPECT_EQ (plugin.receive(), "A");
}
