/*
 * Runs a JACK client with one MIDI output and one MIDI input, and passes whole messages between
 * its real-time cycle and ordinary threads through two queues. sendToHost fills toHost, which
 * process empties into the output port; process fills fromHost, which feedbackLoop empties into
 * the listener. open connects once before it starts the feedback thread; after that only this
 * thread reconnects, until close has joined it, so client needs no lock.
 */
#include "JackMidiPorts.h"

#include <chrono>
#include <jack/midiport.h>

namespace
{
constexpr const char* clientName = "Tarvel Surface";
constexpr const char* outputName = "Tarvel Surface";
constexpr const char* inputName = "Tarvel Surface Feedback";

// libjack prints its own complaints; the helper's only output is its two error lines.
void quiet (const char*) {}
} // namespace

JackMidiPorts::~JackMidiPorts()
{
    close();
}

void JackMidiPorts::close() noexcept
{
    running = false;

    // Joined before disconnect, as the thread may itself be reconnecting. It is not joinable after
    // a failed open or an earlier close, so the destructor can call this again.
    if (feedbackThread.joinable())
        feedbackThread.join();

    disconnect();
}

bool JackMidiPorts::open (Listener& l)
{
    jack_set_error_function (quiet);
    jack_set_info_function (quiet);
    listener = &l;

    if (! connect())
        return false;

    running = true;
    feedbackThread = std::thread ([this] { feedbackLoop(); });
    return true;
}

bool JackMidiPorts::connect() noexcept
{
    jack_status_t status {};
    // Fails when no server runs, instead of starting one, and when the name is taken, instead of
    // accepting another.
    client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackUseExactName), &status);

    if (client == nullptr)
        return false;

    output = jack_port_register (client, outputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    input = jack_port_register (client, inputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    if (output == nullptr || input == nullptr || jack_set_process_callback (client, process, this) != 0)
    {
        disconnect();
        return false;
    }

    jack_on_shutdown (client, serverStopped, this);

    // Twice per period keeps feedback within one period of the cycle that read it.
    const auto rate = jack_get_sample_rate (client);
    const auto frames = jack_get_buffer_size (client);
    // Half a period in microseconds: 256 frames at 48000 Hz give 2666, while 1024 give 10666 and
    // are held to 10000.
    const auto half = rate > 0 ? (int) (500000.0 * frames / rate) : 2000;
    pollMicroseconds = half < 500 ? 500 : (half > 10000 ? 10000 : half);

    // Cleared before activation, so that a shutdown reported after it is not wiped out.
    serverGone = false;

    if (jack_activate (client) != 0)
    {
        disconnect();
        return false;
    }

    portsUp = true;
    return true;
}

void JackMidiPorts::disconnect() noexcept
{
    portsUp = false;

    if (client != nullptr)
        jack_client_close (client);

    client = nullptr;
    output = nullptr;
    input = nullptr;
}

bool JackMidiPorts::sendToHost (const uint8_t* bytes, size_t size)
{
    return toHost.push (bytes, size);
}

bool JackMidiPorts::available() const
{
    return portsUp.load() && ! serverGone.load();
}

int JackMidiPorts::process (jack_nframes_t frames, void* context) noexcept
{
    auto& self = *static_cast<JackMidiPorts*> (context);

    auto* in = jack_port_get_buffer (self.input, frames);
    const auto count = jack_midi_get_event_count (in);

    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;

        // A full queue loses the message: the cycle never waits.
        if (jack_midi_event_get (&event, in, i) == 0)
            self.fromHost.push (event.buffer, event.size);
    }

    auto* out = jack_port_get_buffer (self.output, frames);
    jack_midi_clear_buffer (out);

    for (bool first = true;; first = false)
    {
        const auto size = self.toHost.peekSize();

        if (size == 0)
            break;

        // Every event gets time 0, which keeps the queue's order. The pop follows the copy because
        // it lets the writer reuse those bytes.
        if (auto* space = jack_midi_event_reserve (out, 0, size))
        {
            self.toHost.peekInto (space, size);
            self.toHost.pop();
        }
        else
        {
            // Larger than a whole cycle's buffer: it can never go, so it is dropped.
            // Otherwise it waits for the next cycle.
            if (first)
                self.toHost.pop();
            else
                break;
        }
    }

    return 0;
}

void JackMidiPorts::serverStopped (void* context) noexcept
{
    auto& self = *static_cast<JackMidiPorts*> (context);
    self.serverGone = true;
    self.portsUp = false;
}

void JackMidiPorts::feedbackLoop() noexcept
{
    auto nextTry = std::chrono::steady_clock::now();

    while (running)
    {
        bool handed = false;

        // Popped before the listener is called: feedbackBuffer holds the copy, and process gets
        // the room back sooner.
        while (const auto size = fromHost.peek (feedbackBuffer))
        {
            fromHost.pop();
            listener->midiFromHost (feedbackBuffer, size);
            handed = true;
        }

        // What one poll found goes out together: a host's burst in a few datagrams.
        if (handed)
            listener->flush();

        if (serverGone && std::chrono::steady_clock::now() >= nextTry)
        {
            // The old client is closed before a new one opens, so fromHost keeps a single writer.
            disconnect();
            nextTry = std::chrono::steady_clock::now() + std::chrono::seconds (1);

            if (connect())
                continue;

            // connect clears serverGone before activating, so after a failed activation it must be
            // set again or the retries would stop.
            client = nullptr;
            serverGone = true;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (pollMicroseconds.load()));
    }
}
