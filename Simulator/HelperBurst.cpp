/*
 * Packs messages into tagged datagrams and sends them over loopback UDP while this process is
 * stopped, so the child rather than the sender does the sending.
 */
#include "HelperBurst.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<HelperBurst::Datagram> HelperBurst::gather (const std::vector<Datagram>& messages, size_t gatherBytes)
{
    std::vector<Datagram> datagrams;
    for (const auto& m : messages)
    {
        // A message is never split: one longer than gatherBytes gets a datagram to itself. With a
        // limit of 8, three 3-byte messages become datagrams of 7 and 4 bytes.
        if (datagrams.empty() || gatherBytes == 0 || datagrams.back().size() + m.size() > gatherBytes)
            datagrams.push_back ({ 'M' });
        datagrams.back().insert (datagrams.back().end(), m.begin(), m.end());
    }
    return datagrams;
}

bool HelperBurst::sendWhileStopped (const std::vector<Datagram>& datagrams, int fromSocket, int toPort)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) toPort);
    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Read before the fork, because in the child getpid() would name the child.
    const auto self = getpid();

    const auto child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // Only calls that are safe after fork in a threaded process.
        kill (self, SIGSTOP);
        for (const auto& d : datagrams)
            sendto (fromSocket, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*> (&to), sizeof (to));
        kill (self, SIGCONT);
        _exit (0);
    }

    int status = 0;
    // Reaps the child, waiting again when a signal interrupts the call.
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
