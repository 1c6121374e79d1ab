/*
 * Runs the host model as a JACK client, with two byte FIFOs between JACK's process callback and
 * the model's own thread. The callback puts incoming events into inFifo, and the thread pops them,
 * logs them and gives them to the host under hostLock. What the host sends goes through its sender
 * into outFifo, from which the callback fills the output port in a later cycle.
 */
#include "LogicSurfaceJack.h"

#include <jack/midiport.h>

// The sender uses outWriteLock, outFifo and outBytes, which are declared after host, so it must
// not be called before construction has finished.
LogicSurfaceJack::LogicSurfaceJack (LogicSurfaceHost::Setup setup)
    : juce::Thread ("Simulated Logic surface"),
      host (std::move (setup),
            [this] (const juce::MidiMessage& m)
            {
                const juce::ScopedLock hold (outWriteLock);
                push (outFifo, outBytes, m.getRawData(), m.getRawDataSize());
            })
{
}

LogicSurfaceJack::~LogicSurfaceJack()
{
    // The model's thread ends first, then closing the client ends the callback, both before the
    // FIFOs they use are destroyed. A client left open by a failed start is closed here too.
    stopThread (2000);
    if (client != nullptr)
        jack_client_close (client);
}

bool LogicSurfaceJack::start()
{
    client = jack_client_open ("Logic", JackNoStartServer, nullptr);
    if (client == nullptr)
        return false;

    input = jack_port_register (client, "Mackie In", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    output = jack_port_register (client, "Mackie Out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);

    if (input == nullptr || output == nullptr || jack_set_process_callback (client, process, this) != 0 ||
        jack_activate (client) != 0)
        return false;

    // Asked back from JACK because connecting needs the full "client:port" name, and JACK may
    // rename the client when "Logic" is already taken.
    const auto inName = juce::String (jack_port_name (input));
    const auto outName = juce::String (jack_port_name (output));
    if (jack_connect (client, "Tarvel Surface:Tarvel Surface", inName.toRawUTF8()) != 0 ||
        jack_connect (client, outName.toRawUTF8(), "Tarvel Surface:Tarvel Surface Feedback") != 0)
        return false;

    {
        const juce::ScopedLock hold (hostLock);
        host.start (juce::Time::getMillisecondCounter());
    }
    startThread();
    return true;
}

juce::StringArray LogicSurfaceJack::received() const
{
    const juce::ScopedLock hold (logLock);
    return log;
}

// Each message is its 4-byte length and its bytes.
bool LogicSurfaceJack::push (juce::AbstractFifo& fifo, juce::HeapBlock<juce::uint8>& store, const juce::uint8* bytes,
                             int size)
{
    // The 4 extra bytes hold the length, so a 3-byte note needs 7 free. A message that does not
    // fit is dropped whole.
    if (fifo.getFreeSpace() < size + 4)
        return false;

    const juce::uint32 length = (juce::uint32) size;
    const auto write = [&] (const void* data, int n)
    {
        const auto scope = fifo.write (n);
        std::memcpy (store + scope.startIndex1, data, (size_t) scope.blockSize1);
        std::memcpy (store + scope.startIndex2, static_cast<const juce::uint8*> (data) + scope.blockSize1,
                     (size_t) scope.blockSize2);
    };
    write (&length, 4);
    write (bytes, size);
    return true;
}

int LogicSurfaceJack::pop (juce::AbstractFifo& fifo, juce::HeapBlock<juce::uint8>& store, juce::uint8* dest,
                           int capacity, bool peekOnly)
{
    if (fifo.getNumReady() < 4)
        return 0;

    juce::uint32 length = 0;
    int start1, size1, start2, size2;
    // The length may wrap round the buffer's end: with 3 bytes left there, size1 is 3 and size2 is
    // 1.
    fifo.prepareToRead (4, start1, size1, start2, size2);
    std::memcpy (&length, store + start1, (size_t) size1);
    std::memcpy (reinterpret_cast<juce::uint8*> (&length) + size1, store + start2, (size_t) size2);

    // A negative size tells the caller how much room is needed; the message stays in the FIFO.
    if ((int) length > capacity)
        return -(int) length;

    if (peekOnly)
        return (int) length;

    fifo.finishedRead (4);
    fifo.prepareToRead ((int) length, start1, size1, start2, size2);
    std::memcpy (dest, store + start1, (size_t) size1);
    std::memcpy (dest + size1, store + start2, (size_t) size2);
    fifo.finishedRead ((int) length);
    return (int) length;
}

int LogicSurfaceJack::process (jack_nframes_t frames, void* context)
{
    auto& self = *static_cast<LogicSurfaceJack*> (context);

    auto* in = jack_port_get_buffer (self.input, frames);
    for (uint32_t i = 0, n = jack_midi_get_event_count (in); i < n; ++i)
    {
        jack_midi_event_t event;
        if (jack_midi_event_get (&event, in, i) == 0)
            self.push (self.inFifo, self.inBytes, event.buffer, (int) event.size);
    }

    auto* out = jack_port_get_buffer (self.output, frames);
    jack_midi_clear_buffer (out);

    for (;;)
    {
        const auto size = self.pop (self.outFifo, self.outBytes, nullptr, fifoSize, true);
        if (size <= 0)
            break;
        // Space is reserved from the peeked size before anything is popped, so a message that
        // finds the port buffer full waits for the next cycle. All go out at frame 0, in FIFO
        // order.
        auto* space = jack_midi_event_reserve (out, 0, (size_t) size);
        if (space == nullptr)
            break;
        self.pop (self.outFifo, self.outBytes, space, size);
    }
    return 0;
}

void LogicSurfaceJack::run()
{
    juce::HeapBlock<juce::uint8> message ((size_t) fifoSize);

    while (! threadShouldExit())
    {
        for (int size; (size = pop (inFifo, inBytes, message, fifoSize)) > 0;)
        {
            const juce::MidiMessage m (message, size);
            {
                const juce::ScopedLock hold (logLock);
                log.add (juce::String::toHexString (message, size).toUpperCase());
            }
            const juce::ScopedLock hold (hostLock);
            host.receive (m, juce::Time::getMillisecondCounter());
        }

        {
            const juce::ScopedLock hold (hostLock);
            host.tick (juce::Time::getMillisecondCounter());
        }
        juce::Thread::sleep (2);
    }
}
