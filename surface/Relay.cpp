#include "Relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
int boundSocket (int port) noexcept
{
    const int s = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (s < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (s);
        return -1;
    }

    return s;
}
} // namespace

Relay::Relay (MidiPorts& p, size_t gather) noexcept
    : ports (p), gatherLimit (gather < 2 ? 2 : (gather > largestSent ? largestSent : gather))
{
    sendBuffer[0] = 'M';
}

Relay::~Relay()
{
    if (sock >= 0)
        ::close (sock);
}

bool Relay::bind (int port) noexcept
{
    sock = boundSocket (port);
    boundPort = port;
    return sock >= 0;
}

void Relay::listen() noexcept
{
    for (;;)
    {
        sockaddr_in sender {};
        socklen_t senderSize = sizeof (sender);
        const auto received = ::recvfrom (sock, receiveBuffer, sizeof (receiveBuffer), 0,
                                          reinterpret_cast<sockaddr*> (&sender), &senderSize);

        if (received < 0)
        {
            const auto error = errno;

            if (error != EINTR && error != EAGAIN && error != ECONNREFUSED)
                receiveFailed (error);

            continue;
        }

        failing = false;
        pauseMs = firstPauseMs;

        if (received >= 1 && senderSize == sizeof (sender))
            handleDatagram (receiveBuffer, (size_t) received, sender);
    }
}

// Listener thread: a failed receive is written down and waited out.
void Relay::receiveFailed (int error) noexcept
{
    // Written when failures start, then once a minute while they go on.
    const auto now = std::chrono::steady_clock::now();

    if (! failing || now - lastReported > std::chrono::minutes (1))
    {
        std::fprintf (stderr, "Tarvel Surface: receiving failed (%s); trying again\n", std::strerror (error));
        lastReported = now;
    }

    failing = true;

    // No socket any more (closed, or something else in its place): a new one on the same port.
    if (error == EBADF || error == ENOTSOCK)
    {
        const int fresh = boundSocket (boundPort);

        if (fresh >= 0)
        {
            const std::lock_guard<std::mutex> hold (peerLock);
            ::close (sock);
            sock = fresh;
            return;
        }
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
    pauseMs = pauseMs * 2 > lastPauseMs ? lastPauseMs : pauseMs * 2;
}

void Relay::handleDatagram (const uint8_t* bytes, size_t size, const sockaddr_in& sender) noexcept
{
    if (size < 1)
        return;

    {
        const std::lock_guard<std::mutex> hold (peerLock);
        peer = sender;
        havePeer = true;
    }

    switch (bytes[0])
    {
        case 'P':
        {
            // Answered without the lock, to the address just received from:
            // 'A' when the host can reach the ports, 'N' while they are gone.
            const uint8_t answer = ports.available() ? 'A' : 'N';
            ::sendto (sock, &answer, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&sender), sizeof (sender));
            break;
        }

        case 'M':
            if (size > 1)
                ports.sendToHost (bytes + 1, size - 1);
            break;

        default:
            break;
    }
}

void Relay::midiFromHost (const uint8_t* bytes, size_t size)
{
    if (size == 0 || size > MidiPorts::largestMessage)
        return;

    const std::lock_guard<std::mutex> hold (peerLock);

    if (! havePeer)
        return;

    if (1 + gathered + size > gatherLimit)
        sendGathered();

    // Longer than a gathered datagram may be: it goes in one of its own.
    std::memcpy (sendBuffer + 1 + gathered, bytes, size);
    gathered += size;

    if (1 + gathered >= gatherLimit)
        sendGathered();
}

void Relay::flush()
{
    const std::lock_guard<std::mutex> hold (peerLock);
    sendGathered();
}

void Relay::sendGathered() noexcept
{
    if (gathered > 0 && havePeer)
        ::sendto (sock, sendBuffer, gathered + 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&peer), sizeof (peer));

    gathered = 0;
}
