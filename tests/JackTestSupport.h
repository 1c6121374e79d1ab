#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

/** Running the MIDI road's outside programs in tests: a dummy-driver JACK
    server, the Tarvel Surface helper, Ardour. */
namespace jack_support
{
/** A program started with the test's environment, stopped as a service
    manager stops it: SIGTERM, a wait, then SIGKILL. */
class Spawned
{
public:
    enum class Output
    {
        discarded,
        piped // standard input and output on pipes
    };

    explicit Spawned (std::vector<std::string> args, Output = Output::discarded);
    ~Spawned();

    bool started() const { return pid > 0; }
    bool running() const;
    /** Writes a line to its standard input. */
    bool writeLine (const std::string&);
    /** Reads its standard output until a line contains the text; the lines read. False when the time ran out or it ended. */
    bool readUntil (const std::string& text, int timeoutMs, std::string* lines = nullptr);

private:
    pid_t pid = 0;
    int in = -1, out = -1;
    std::string pending;
};

/** A free UDP port on 127.0.0.1, for a helper of the test's own. */
int freeUdpPort();
/** libjack's complaints while servers start and stop are expected in tests. */
void silenceJack();
/** A client can open on the current server (JACK_DEFAULT_SERVER). */
bool jackAnswers();
/** A port of that full name exists on the current server. */
bool portExists (const char* name);
/** Connects two ports on the current server. */
bool connectPorts (const char* from, const char* to);

/** A JACK client of the test's own with one MIDI input, keeping every message
    that reaches it (to see what a host really sent). */
class MidiTap
{
public:
    explicit MidiTap (const char* clientName);
    ~MidiTap();

    bool ok() const { return client != nullptr; }
    /** The input's full name, to connect a port to. */
    std::string portName() const;
    /** Every message so far, in order. */
    std::vector<std::vector<unsigned char>> messages() const;

private:
    static int process (unsigned frames, void* self);

    void* client = nullptr; // jack_client_t
    void* input = nullptr;  // jack_port_t
    mutable std::mutex lock;
    std::vector<std::vector<unsigned char>> kept;
};

/** Points this process and its children at a JACK server and a helper port
    no other test uses, and starts the server. */
std::unique_ptr<Spawned> startJackServer (const juce::String& namePrefix, int helperPort, int periodFrames = 512);
} // namespace jack_support
