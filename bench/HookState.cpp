// The test hook's "state" over one connection, with four real plug-ins in the
// rack (two LV2, two VST3): requests per second, and the latency of each round
// trip (median and 99th percentile). The client runs on its own thread, the
// message thread answers, as with a client in another process.

#include "BenchSupport.h"
#include "hook/TestHook.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
// Asks the VST3 format directly about one file and takes the first plug-in it reports. Empty when
// the format is absent or finds nothing there.
std::optional<juce::PluginDescription> findVst3 (const juce::String& path)
{
    // Joins the shared library object if someone already holds it and creates it otherwise; it is
    // released again on return.
    juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
    {
        if (format->getName() != "VST3")
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, path);
        if (! found.isEmpty())
            return *found.getFirst();
    }
    return std::nullopt;
}

/** Sends "state" over one connection, one request at a time; the round-trip times in microseconds. */
std::vector<double> stateRoundTrips (int port, const juce::String& token, int count, size_t& replyBytes)
{
    std::vector<double> times;
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    // Turns off Nagle's algorithm, which could hold a small request back and add that wait to the
    // measured latency.
    const int on = 1;
    ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // A failed connection gives an empty list. A failure later on gives the times gathered so far,
    // so a result shorter than count means the exchange broke off.
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return times;
    }

    const auto request = "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\"}\n";
    // Outlives the single request, because bytes that arrive after a newline belong to the next
    // reply.
    std::string pending;
    char chunk[65536];
    for (int i = 0; i < count; ++i)
    {
        const auto start = bench::Clock::now();
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal that
        // would end the program. A partial send ends the run as well.
        if (::send (fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t) request.size())
            break;
        size_t end;
        // TCP keeps no message boundaries, so a reply may come in several pieces; it is complete
        // once its newline is there.
        while ((end = pending.find ('\n')) == std::string::npos)
        {
            const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
            // Zero means the other side closed the connection, a negative number an error.
            if (n <= 0)
            {
                ::close (fd);
                return times;
            }
            pending.append (chunk, (size_t) n);
        }
        times.push_back (bench::microsecondsSince (start));
        // The length without the newline, overwritten each time, so the caller sees the size of
        // the last reply. For a newline at 5000 the size is 5000 and 5001 bytes are dropped below.
        replyBytes = end;
        pending.erase (0, end + 1);
    }
    ::close (fd);
    return times;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bench::ScratchHome home;
    // The folder and the marker file are made after the home is redirected and before the
    // processor is built, since its hook is expected to be listening right after preparation.
    TestHook::folder().createDirectory();
    TestHook::folder().getChildFile ("enabled").create();

    bench::printHeader ("Test hook: \"state\" round trips over one connection, four real plug-ins");

    TarvelProcessor processor;
    processor.setRateAndBufferSizeDetails (bench::sampleRate, bench::blockSize);
    processor.prepareToPlay (bench::sampleRate, bench::blockSize);
    auto& hook = processor.getTestHook();
    if (! hook.isListening())
    {
        std::cout << "the hook did not start listening (ports " << TestHook::firstPort << "-" << TestHook::lastPort << " taken?)" << std::endl;
        return 1;
    }

    std::vector<juce::PluginDescription> plugins;
    for (const auto* uri : { "http://gareus.org/oss/lv2/fil4#stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo" })
        if (const auto d = bench::findLv2 (uri))
            plugins.push_back (*d);
    for (const auto* path : { "/usr/lib/vst3/ZamComp.vst3", "/usr/lib/vst3/ZamEQ2.vst3" })
        if (const auto d = findVst3 (path))
            plugins.push_back (*d);
    // A plug-in that is not installed was left out above and one that fails to load is only
    // reported, so the count of ready slots tells how full the rack really was.
    for (const auto& d : plugins)
    {
        juce::String error;
        if (bench::loadAndWait (processor.getRack(), d, error) == 0)
            std::cout << "could not load " << d.name << ": " << error << std::endl;
    }
    std::cout << "rack: " << bench::readySlots (processor.getRack()) << " plug-ins ready" << std::endl;

    // Read from the hook's information file, the way a client in another process would get it.
    const auto token = juce::JSON::parse (hook.getInformationFile())["token"].toString();
    size_t replyBytes = 0;
    for (const int count : { 200, 2000 })
    {
        // Atomic because the client thread sets it while the message thread polls it. The plain
        // vector beside it is read only after the join.
        std::atomic<bool> done { false };
        std::vector<double> times;
        const auto started = bench::Clock::now();
        std::thread client ([&] {
            times = stateRoundTrips (hook.getPort(), token, count, replyBytes);
            done = true;
        });
        // The message thread answers the requests, so it has to keep dispatching while the client
        // waits; going straight to the join would leave both waiting for each other.
        bench::pumpUntil ([&] { return done.load(); }, 600000);
        client.join();
        // Spans the whole run including starting and joining the thread: 2000 requests in 0.5 s
        // print as 4000 requests/s.
        const auto seconds = bench::microsecondsSince (started) / 1e6;

        if (count == 200)
            continue; // warm-up
        std::cout << times.size() << " requests in " << juce::String (seconds, 2) << " s: "
                  << juce::String ((double) times.size() / seconds, 0) << " requests/s; reply " << replyBytes << " bytes\n"
                  << "  latency median " << bench::micros (bench::median (times)) << ", p99 "
                  << bench::micros (bench::percentile (times, 0.99)) << std::endl;
    }
    return 0;
}
