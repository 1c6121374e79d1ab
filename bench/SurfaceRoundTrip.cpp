// Round trips through Tarvel Surface on a dummy JACK server: a ping (UDP to
// the helper and back) and a Mackie display update (UDP, the helper, JACK MIDI
// to a host that echoes it, JACK MIDI, the helper, UDP), against the period.
#include "BenchSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
pid_t spawn (std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    // The server's chatter would bury the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : 0;
}

void stop (pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
}

jack_client_t* openClient (const char* name)
{
    for (int i = 0; i < 200; ++i)
    {
        if (auto* c = jack_client_open (name, JackNoStartServer, nullptr))
            return c;
        usleep (50000);
    }
    return nullptr;
}

/** A host that sends back, in the same cycle, every event it reads. */
struct Echo
{
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;

    static int process (jack_nframes_t frames, void* context)
    {
        auto& self = *static_cast<Echo*> (context);
        auto* inBuffer = jack_port_get_buffer (self.in, frames);
        auto* outBuffer = jack_port_get_buffer (self.out, frames);
        jack_midi_clear_buffer (outBuffer);
        for (uint32_t i = 0, n = jack_midi_get_event_count (inBuffer); i < n; ++i)
        {
            jack_midi_event_t e;
            if (jack_midi_event_get (&e, inBuffer, i) == 0)
                jack_midi_event_write (outBuffer, e.time, e.buffer, e.size);
        }
        return 0;
    }

    bool start()
    {
        client = openClient ("echo host");
        if (client == nullptr)
            return false;
        in = jack_port_register (client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, this);
        if (jack_activate (client) != 0)
            return false;
        for (int i = 0; i < 200; ++i)
        {
            if (jack_connect (client, "Tarvel Surface:Tarvel Surface", jack_port_name (in)) == 0 &&
                jack_connect (client, jack_port_name (out), "Tarvel Surface:Tarvel Surface Feedback") == 0)
                return true;
            usleep (50000);
        }
        return false;
    }

    ~Echo()
    {
        if (client != nullptr)
            jack_client_close (client);
    }
};

/** Sends one datagram and waits for the answer that starts with the tag; its time in ms, or -1. */
double roundTrip (int sock, const sockaddr_in& helper, const std::vector<uint8_t>& datagram, uint8_t answerTag)
{
    const auto start = bench::Clock::now();
    sendto (sock, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*> (&helper), sizeof (helper));
    uint8_t buffer[70000];
    for (;;)
    {
        pollfd p { sock, POLLIN, 0 };
        if (poll (&p, 1, 1000) != 1)
            return -1.0;
        const auto n = recv (sock, buffer, sizeof (buffer), 0);
        if (n >= 1 && buffer[0] == answerTag)
            return bench::microsecondsSince (start) / 1000.0;
    }
}

void report (const char* what, std::vector<double> times, double periodMs)
{
    std::vector<double> ok;
    for (auto t : times)
        if (t >= 0.0)
            ok.push_back (t);
    if (ok.empty())
    {
        std::printf ("  %-28s no answers\n", what);
        return;
    }
    const auto med = bench::median (ok), p99 = bench::percentile (ok, 0.99);
    std::printf ("  %-28s median %7.3f ms  p99 %7.3f ms  = %5.2f / %5.2f periods  (%zu of %zu answered)\n", what, med,
                 p99, med / periodMs, p99 / periodMs, ok.size(), times.size());
}

int runAt (int frames, int port)
{
    const auto server = "tarvel-bench-" + std::to_string (getpid()) + "-" + std::to_string (frames);
    setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("TARVEL_SURFACE_PORT", std::to_string (port).c_str(), 1);

    const auto jackd = spawn ({ "jackd", "-t", "5000", "-d", "dummy", "-r", "48000", "-p", std::to_string (frames) });
    if (auto* probe = openClient ("probe"))
        jack_client_close (probe);
    const auto helper = spawn ({ TARVEL_SURFACE_HELPER });

    int status = 0;
    {
        Echo echo;
        if (! echo.start())
        {
            std::printf ("  could not reach the helper's ports at %d frames\n", frames);
            status = 1;
        }
        else
        {
            const int sock = socket (AF_INET, SOCK_DGRAM, 0);
            sockaddr_in helperAddress {};
            helperAddress.sin_family = AF_INET;
            helperAddress.sin_port = htons ((uint16_t) port);
            helperAddress.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            // A whole row of display text, as Logic redraws it.
            std::vector<uint8_t> display { 'M', 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00 };
            for (int i = 0; i < 56; ++i)
                display.push_back ((uint8_t) ('A' + i % 26));
            display.push_back (0xF7);

            std::vector<double> pings, displays;
            for (int i = 0; i < 20; ++i)
                roundTrip (sock, helperAddress, display, 'M');
            for (int i = 0; i < 300; ++i)
                pings.push_back (roundTrip (sock, helperAddress, { 'P' }, 'A'));
            for (int i = 0; i < 200; ++i)
                displays.push_back (roundTrip (sock, helperAddress, display, 'M'));
            close (sock);

            const auto periodMs = 1000.0 * frames / 48000.0;
            std::printf ("JACK period %d frames at 48 kHz = %.3f ms\n", frames, periodMs);
            report ("ping ('P' -> 'A')", pings, periodMs);
            report ("display sysex, 64 bytes", displays, periodMs);
        }
    }

    stop (helper);
    stop (jackd);
    return status;
}
} // namespace

int main()
{
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    bench::printHeader ("Tarvel Surface round trips over JACK (dummy driver)");

    // A free UDP port for this run's helper.
    const int probe = socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
    socklen_t length = sizeof (address);
    getsockname (probe, reinterpret_cast<sockaddr*> (&address), &length);
    const int port = ntohs (address.sin_port);
    close (probe);

    int status = 0;
    for (int frames : { 128, 512 })
        status |= runAt (frames, port);
    return status;
}
