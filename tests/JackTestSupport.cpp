/*
 * Runs outside programs for tests and looks into the JACK server they use. Spawned starts a child
 * process, talks to it over pipes when asked to, and ends it in its destructor. startJackServer()
 * sets the environment, spawns jackd and polls with jackAnswers() until it responds. The port
 * helpers each open a short-lived client on the server that JACK_DEFAULT_SERVER names, so they
 * belong after startJackServer(). MidiTap stays connected and copies messages on JACK's thread,
 * sharing them under a lock.
 */
#include "JackTestSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jack_support
{
Spawned::Spawned (std::vector<std::string> args, Output output)
{
    // The pointers lead into args, which is taken by value so that its strings are writable and
    // live until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };

    const bool withPipes = output == Output::piped;

    // O_CLOEXEC closes the pipe ends in the child on exec, while the dup2 copies on 0, 1 and 2
    // stay open. Without it the child would hold the write end of its own standard input and not
    // see it end.
    if (withPipes && pipe2 (toChild, O_CLOEXEC) == 0 && pipe2 (fromChild, O_CLOEXEC) == 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], 1);
        // Standard error joins the same pipe, so readUntil() finds text from either stream.
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], 2);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    // Returns an error number rather than setting errno; pid 0 then makes started() false.
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy (&actions);

    // The parent lets go of the child's ends. While it held the write end of the output pipe,
    // read() could not report that the child had ended.
    if (withPipes)
    {
        ::close (toChild[0]);
        ::close (fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
}

Spawned::~Spawned()
{
    // Closed before the signal, so a child that reads its input sees it end.
    if (in >= 0)
        ::close (in);

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        // Waits up to 100 times 50 ms, about 5 s. Once the child has been reaped here, the next
        // waitpid gives -1 instead of 0, so SIGKILL is skipped.
        for (int i = 0; i < 100 && waitpid (pid, &status, WNOHANG) == 0; ++i)
            usleep (50000);
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    if (out >= 0)
        ::close (out);
}

bool Spawned::running() const
{
    int status = 0;
    // WNOHANG gives 0 while the child still runs; its pid or -1 means it has ended.
    return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
}

bool Spawned::writeLine (const std::string& line)
{
    const auto text = line + "\n";
    // A partial write counts as a failure too.
    return in >= 0 && ::write (in, text.data(), text.size()) == (ssize_t) text.size();
}

bool Spawned::readUntil (const std::string& text, int timeoutMs, std::string* lines)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        // Looks through what earlier calls left over before reading, so text that has already
        // arrived is found even with a timeout of 0.
        const auto found = pending.find (text);
        if (found != std::string::npos)
        {
            const auto lineEnd = pending.find ('\n', found);
            // Takes everything through the end of the matching line. With "a\nready 1\nb" pending
            // and "ready" wanted, the newline is at 9 and cut is 10: lines gets "a\nready 1\n" and
            // "b" stays. If the newline has not come yet, all that is pending is taken.
            const auto cut = lineEnd == std::string::npos ? pending.size() : lineEnd + 1;
            if (lines != nullptr)
                *lines = pending.substr (0, cut);
            pending.erase (0, cut);
            return true;
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (out < 0 || now >= end)
            return false;

        pollfd p { out, POLLIN, 0 };
        // Waits just for the time that remains, however many reads came before; 0 is a timeout and
        // -1 an error.
        if (poll (&p, 1, (int) (end - now)) != 1)
            return false;

        char buffer[4096];
        const auto n = ::read (out, buffer, sizeof (buffer));
        // 0 means the child's output has closed. Text read so far stays in pending.
        if (n <= 0)
            return false;
        pending.append (buffer, (size_t) n);
    }
}

int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    // Port 0 lets the system choose; the socket closes on return, which frees the port for the
    // helper.
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

void silenceJack()
{
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
}

bool jackAnswers()
{
    // JackNoStartServer keeps the probe from starting a server itself, which would make the answer
    // meaningless.
    if (auto* client = jack_client_open ("probe", JackNoStartServer, nullptr))
    {
        jack_client_close (client);
        return true;
    }
    return false;
}

bool portExists (const char* name)
{
    auto* client = jack_client_open ("lister", JackNoStartServer, nullptr);
    if (client == nullptr)
        return false;
    const auto* port = jack_port_by_name (client, name);
    jack_client_close (client);
    // The pointer is compared with null and not followed, as its client is closed by now.
    return port != nullptr;
}

bool connectPorts (const char* from, const char* to)
{
    auto* client = jack_client_open ("connector", JackNoStartServer, nullptr);
    if (client == nullptr)
        return false;
    const auto result = jack_connect (client, from, to);
    jack_client_close (client);
    // EEXIST means the ports were connected already. The connection belongs to the two ports, so
    // it outlasts this client.
    return result == 0 || result == EEXIST;
}

MidiTap::MidiTap (const char* clientName)
{
    auto* c = jack_client_open (clientName, JackNoStartServer, nullptr);
    if (c == nullptr)
        return;
    input = jack_port_register (c, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The callback has to be set before the client is activated. On failure client stays null,
    // which ok() reports.
    if (input == nullptr || jack_set_process_callback (c, process, this) != 0 || jack_activate (c) != 0)
    {
        jack_client_close (c);
        return;
    }
    kept.reserve (100000);
    client = c;
}

MidiTap::~MidiTap()
{
    if (client != nullptr)
        jack_client_close (static_cast<jack_client_t*> (client));
}

std::string MidiTap::portName() const
{
    return input != nullptr ? jack_port_name (static_cast<jack_port_t*> (input)) : std::string();
}

std::vector<std::vector<unsigned char>> MidiTap::messages() const
{
    const std::lock_guard<std::mutex> l (lock);
    return kept;
}

// JACK's process thread. A test's tap may take a lock: what it keeps is read rarely.
int MidiTap::process (unsigned frames, void* context)
{
    auto& self = *static_cast<MidiTap*> (context);
    // JACK may hand out a different buffer in each cycle, so it is fetched anew every time.
    auto* buffer = jack_port_get_buffer (static_cast<jack_port_t*> (self.input), frames);
    const auto count = jack_midi_get_event_count (buffer);
    const std::lock_guard<std::mutex> l (self.lock);
    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        // The event's bytes lie in JACK's port buffer, valid for this cycle only, so they are
        // copied.
        if (jack_midi_event_get (&event, buffer, i) == 0)
            self.kept.emplace_back (event.buffer, event.buffer + event.size);
    }
    return 0;
}

std::unique_ptr<Spawned> startJackServer (const juce::String& namePrefix, int helperPort, int periodFrames)
{
    silenceJack();
    const auto name = namePrefix + "-" + juce::String (getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    // Set before the spawn, since the child inherits the environment, and read by libjack in this
    // process too when a client opens.
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("TARVEL_SURFACE_PORT", juce::String (helperPort).toRawUTF8(), 1);

    auto server = std::make_unique<Spawned> (
        std::vector<std::string> { "jackd", "-t", "5000", "-d", "dummy", "-r", "48000", "-p", std::to_string (periodFrames) });

    // Up to 200 tries 50 ms apart, so at least 10 s before giving up. The early return hands over
    // a server that already answers; otherwise server's destructor stops the process.
    for (int i = 0; i < 200 && server->started(); ++i)
    {
        if (jackAnswers())
            return server;
        juce::Thread::sleep (50);
    }
    return nullptr;
}
} // namespace jack_support
