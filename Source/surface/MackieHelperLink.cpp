#include "surface/MackieHelperLink.h"

#if ! JUCE_WINDOWS
 #include <sys/socket.h>
#endif

namespace
{
constexpr int maxMidiBytes = 65536;
// A host that comes online sends hundreds of messages at once, one datagram
// each; room for thousands, so none are lost while this thread waits for the CPU.
constexpr int receiveBufferBytes = 4 << 20;
constexpr juce::uint32 pingIntervalMs = 2000;
constexpr juce::uint32 answerWindowMs = 5000;
} // namespace

MackieControl::HelperLink::HelperLink (MackieControl& owner)
    : juce::Thread ("Tarvel surface helper"), surface (owner), sendBuffer ((size_t) maxMidiBytes + 1)
{
}

MackieControl::HelperLink::~HelperLink()
{
    stopThread (2000);
}

bool MackieControl::HelperLink::bind()
{
    if (! socket.bindToPort (0, "127.0.0.1"))
        return false;

   #if ! JUCE_WINDOWS
    // JUCE leaves a datagram socket 64 kB, about 150 small datagrams. Systems cap
    // the size differently: take the largest they grant.
    for (int bytes = receiveBufferBytes; bytes > 65536; bytes /= 2)
        if (setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes)) == 0)
            break;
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

    const juce::ScopedLock hold (socketLock);
    sendBuffer[0] = 'M';
    std::memcpy (sendBuffer + 1, bytes, (size_t) size);
    socket.write ("127.0.0.1", MackieControl::getHelperPort(), sendBuffer, size + 1);
}

bool MackieControl::HelperLink::helperAnswers() const noexcept
{
    const auto heard = lastHeard.load();
    return heard != 0 && juce::Time::getMillisecondCounter() - heard < answerWindowMs;
}

void MackieControl::HelperLink::handleDatagram (const juce::uint8* bytes, int size)
{
    if (size < 1)
        return;

    if (bytes[0] == 'M')
    {
        lastHeard = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());
        parser.feed (bytes + 1, size - 1,
                     [this] (const juce::MidiMessage& message)
                     { surface.handleIncomingMidiMessage (nullptr, message); });
    }
    else if (bytes[0] == 'A')
    {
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

        if (socket.waitUntilReady (true, 200) != 1)
            continue;

        juce::String senderAddress;
        int senderPort = 0;
        const auto size = socket.read (buffer, maxMidiBytes + 1, false, senderAddress, senderPort);

        // Only the helper speaks for Logic: datagrams from any other local sender are ignored.
        if (size >= 1 && senderPort == MackieControl::getHelperPort() && senderAddress == "127.0.0.1")
            handleDatagram (buffer, size);
    }
}
