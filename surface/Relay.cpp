#include "Relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Relay::Relay (MidiPorts& p) noexcept : ports (p) {}

Relay::~Relay()
{
    if (sock >= 0)
        ::close (sock);
}

bool Relay::bind (int port) noexcept
{
    sock = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (sock < 0)
        return false;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (sock, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (sock);
        sock = -1;
        return false;
    }

    return true;
}

void Relay::listen() noexcept
{
    for (;;)
    {
        sockaddr_in sender {};
        socklen_t senderSize = sizeof (sender);
        const auto received = ::recvfrom (sock, receiveBuffer, sizeof (receiveBuffer), 0,
                                          reinterpret_cast<sockaddr*> (&sender), &senderSize);

        if (received < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNREFUSED)
            return;

        if (received >= 1 && senderSize == sizeof (sender))
            handleDatagram (receiveBuffer, (size_t) received, sender);
    }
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
            // Answered without the lock, to the address just received from.
            const uint8_t answer = 'A';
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
    if (size == 0 || size > maxDatagram)
        return;

    sendBuffer[0] = 'M';
    std::memcpy (sendBuffer + 1, bytes, size);

    const std::lock_guard<std::mutex> hold (peerLock);

    if (havePeer)
        ::sendto (sock, sendBuffer, size + 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&peer), sizeof (peer));
}
