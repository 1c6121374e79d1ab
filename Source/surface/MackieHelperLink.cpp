/*
 * Runs the UDP side of the surface: a thread pings the helper, waits for datagrams and passes
 * those from the helper's port to handleDatagram. MIDI bytes go from there through the parser to
 * the surface, on this same thread. Outgoing bytes may come from other threads, so writes share
 * the socket and one buffer under socketLock, while the helper's last sign of life is kept in
 * atomics that can be read without it.
 */
#include "surface/MackieHelperLink.h"

#include "platform/ThreadStop.h"

#if ! JUCE_WINDOWS
 #include <sys/socket.h>
#endif

namespace
{
constexpr int maxMidiBytes = 65536;
constexpr juce::uint32 pingIntervalMs = 2000;
// Spans two pings, so one lost answer does not count as silence: heard at 0 s, missed at 2 s,
// heard again at 4 s.
constexpr juce::uint32 answerWindowMs = 5000;
} // namespace

MackieControl::HelperLink::HelperLink (MackieControl& owner)
    : juce::Thread ("Tarvel surface helper"), surface (owner), sendBuffer ((size_t) maxMidiBytes + 1)
{
}

MackieControl::HelperLink::~HelperLink()
{
    // The thread uses the socket and the parser, so it has to end before those members are
    // destroyed.
    ThreadStop::ask (*this);
    ThreadStop::await (*this, stopWaitMs);
}

bool MackieControl::HelperLink::bind (int receiveBufferBytes)
{
    if (! socket.bindToPort (0, "127.0.0.1"))
        return false;

   #if ! JUCE_WINDOWS
    // JUCE leaves a datagram socket 64 kB. macOS refuses sizes past its cap, so
    // the size is halved until one is taken; Linux takes any size and quietly
    // caps it (net.core.rmem_max), so what was really given is read back.
    const auto handle = socket.getRawSocketHandle();
    // Asking for 4 MB tries 4194304, 2097152 and so on down to 131072.
    for (int bytes = receiveBufferBytes; bytes > 65536; bytes /= 2)
        if (setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes)) == 0)
            break;
    socklen_t size = sizeof (granted);
    if (getsockopt (handle, SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0)
        granted = 0;
   #endif

    return true;
}

void MackieControl::HelperLink::write (const void* bytes, int size)
{
    const juce::ScopedLock hold (socketLock);
    socket.write ("127.0.0.1", MackieControl::getHelperPort(), bytes, size);
}

void MackieControl::HelperLink::ping()
{
    const char tag = 'P';
    write (&tag, 1);
}

void MackieControl::HelperLink::send (const juce::uint8* bytes, int size)
{
    if (size <= 0 || size >= maxMidiBytes)
        return;

    // Taken before the buffer is filled, since all senders share it.
    const juce::ScopedLock hold (socketLock);
    sendBuffer[0] = 'M';
    std::memcpy (sendBuffer + 1, bytes, (size_t) size);
    socket.write ("127.0.0.1", MackieControl::getHelperPort(), sendBuffer, size + 1);
}

bool MackieControl::HelperLink::helperAnswers() const noexcept
{
    // Read once, so both tests see the same value. The unsigned subtraction survives the counter's
    // wrap: heard at 4294967000 and now 704 gives 1000 ms.
    const auto heard = lastHeard.load();
    return heard != 0 && juce::Time::getMillisecondCounter() - heard < answerWindowMs;
}

void MackieControl::HelperLink::handleDatagram (const juce::uint8* bytes, int size)
{
    if (size < 1)
        return;

    if (bytes[0] == 'M')
    {
        // 0 is kept for "never heard", so a clock reading of 0 is stored as 1.
        lastHeard = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());
        parser.feed (bytes + 1, size - 1,
                     [this] (const juce::MidiMessage& message)
                     { surface.handleIncomingMidiMessage (nullptr, message); });
    }
    else if (bytes[0] == 'A' || bytes[0] == 'N')
    {
        // Stored before the time, so whoever sees the new time also sees this answer.
        portsMissing = bytes[0] == 'N';
        lastHeard = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());
    }
}

void MackieControl::HelperLink::run()
{
    juce::HeapBlock<juce::uint8> buffer ((size_t) maxMidiBytes + 1);
    auto lastPing = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        if (juce::Time::getMillisecondCounter() - lastPing > pingIntervalMs)
        {
            ping();
            lastPing = juce::Time::getMillisecondCounter();
        }

        // -1 is a socket that cannot be waited on: pause rather than spin on it.
        const auto ready = socket.waitUntilReady (true, 200);
        if (ready < 0)
            ThreadStop::pause (200);
        // 0 is a timeout: go round again to check for exit and a due ping.
        if (ready != 1)
            continue;

        juce::String senderAddress;
        int senderPort = 0;
        const auto size = socket.read (buffer, maxMidiBytes + 1, false, senderAddress, senderPort);

        // Only the helper speaks for Logic: datagrams from any other local sender are ignored.
        if (size >= 1 && senderPort == MackieControl::getHelperPort() && senderAddress == "127.0.0.1")
            handleDatagram (buffer, size);
    }
}
