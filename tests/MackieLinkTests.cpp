// The surface's helper link over real UDP sockets, with a socket of the test's
// own standing in for Tarvel Surface, and the surface's native functions.
#include "surface/MackieBridge.h"
#include "surface/MackieControl.h"
#include "HelperBurst.h"
#include "TestSupport.h"

using testing_support::runUntil;

namespace
{
/** Listens where the surface expects Tarvel Surface, on a free port. */
class FakeHelper
{
public:
    FakeHelper()
    {
        socket.bindToPort (0, "127.0.0.1");
        MackieControl::setHelperPort (socket.getBoundPort());
    }

    ~FakeHelper() { MackieControl::setHelperPort (47811); }

    /** The next datagram within the time, as text of hex pairs after its tag; "" when none. */
    juce::String receive (int ms = 2000)
    {
        if (socket.waitUntilReady (true, ms) != 1)
            return {};
        juce::uint8 buffer[70000];
        const auto size = socket.read (buffer, (int) sizeof (buffer), false, senderAddress, senderPort);
        if (size < 1)
            return {};
        return juce::String::charToString ((juce::juce_wchar) buffer[0]) + " " +
               juce::String::toHexString (buffer + 1, size - 1).toUpperCase();
    }

    /** Skips pings until a MIDI datagram comes. */
    juce::String receiveMidi (int ms = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto d = receive (50);
            if (d.startsWith ("M"))
                return d.substring (2);
        }
        return {};
    }

    void send (std::initializer_list<int> bytes, juce::DatagramSocket* from = nullptr)
    {
        std::vector<juce::uint8> data;
        for (auto b : bytes)
            data.push_back ((juce::uint8) b);
        (from != nullptr ? *from : socket).write (senderAddress, senderPort, data.data(), (int) data.size());
    }

    juce::DatagramSocket socket { false };
    juce::String senderAddress;
    int senderPort = 0;
};

bool helperOk (const MackieControl& s)
{
    return (bool) s.state()["helperOk"];
}
} // namespace

TEST (MackieLink, WithNoHelperTheLinkIsOpenButNotOk)
{
    // A port nobody listens on.
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    MackieControl::setHelperPort (probe.getBoundPort());
    probe.shutdown();

    MackieControl surface;
    surface.open ({}, {});
    const auto state = surface.state();
    EXPECT_TRUE ((bool) state["ok"]);
    EXPECT_TRUE ((bool) state["open"]);
    EXPECT_TRUE ((bool) state["helper"]);
    EXPECT_FALSE ((bool) state["helperOk"]);
    EXPECT_EQ (state["toLogic"].toString(), "Tarvel Surface");
    EXPECT_EQ (state["fromLogic"].toString(), "Tarvel Surface Feedback");
    EXPECT_TRUE (surface.press (44)) << "sent into the void still counts as sent";

    juce::StringArray keys;
    for (const auto& p : state.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "ok", "open", "online", "toLogic", "fromLogic", "helper", "helperOk", "helperStatus",
                                          "lcd", "lights", "log", "changes" }));
    EXPECT_EQ (state["helperStatus"].toString(), "helper not running");

    surface.close();
    EXPECT_FALSE (surface.state().hasProperty ("helper"));
    MackieControl::setHelperPort (47811);
}

TEST (MackieLink, PingsTheQueryAndReassembledMessagesFromTheHelper)
{
    FakeHelper helper;
    MackieControl surface;
    surface.open ({}, {});

    EXPECT_EQ (helper.receive(), "P ");
    EXPECT_EQ (helper.receiveMidi(), "F0 00 00 66 14 01 54 52 56 4C 30 30 31 12 34 56 78 F7");
    EXPECT_FALSE (helperOk (surface));

    helper.send ({ 'A' });
    EXPECT_TRUE (runUntil ([&] { return helperOk (surface); }, 2000));

    // A display message split over two datagrams, a clock byte inside it.
    helper.send ({ 'M', 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'I', 'n', 0xF8 });
    helper.send ({ 'M', 's', '1', 'P', 'l', 0xF7 });
    EXPECT_TRUE (runUntil ([&] { return surface.displayRow (0).startsWith ("Ins1Pl "); }, 2000));

    // A note-on inside a sysex ends it (closed with F7) and then counts as the note.
    helper.send ({ 'M', 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x38, 'A', 'B', 0x90, 0x2B, 0x7F });
    EXPECT_TRUE (runUntil ([&] { return (bool) surface.state()["lights"]["43"]; }, 2000));
    EXPECT_TRUE (surface.displayRow (1).startsWith ("AB "));

    // Someone else on this machine cannot speak for Logic.
    juce::DatagramSocket stranger (false);
    stranger.bindToPort (0, "127.0.0.1");
    helper.send ({ 'M', 0x90, 0x10, 0x7F }, &stranger);
    juce::Thread::sleep (300);
    EXPECT_FALSE (surface.state()["lights"].hasProperty ("16"));

    // Answers go out through the link.
    helper.send ({ 'M', 0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 0x00, 0xF7 });
    EXPECT_EQ (helper.receiveMidi(), "F0 00 00 66 14 14 56 31 2E 30 32 F7") << juce::JSON::toString (surface.state()["log"]);
    EXPECT_TRUE (surface.vpot (2, -20));
    EXPECT_EQ (helper.receiveMidi(), "B0 12 4F");

    surface.close();
}

TEST (MackieLink, AStartUpBurstIsKeptWholeInTheBufferAStockSystemGives)
{
    // Linux gives at most net.core.rmem_max (212992 on a stock system, doubled
    // for its own accounting) whatever is asked: ask that here, whatever this
    // machine allows.
    MackieControl::setHelperReceiveBuffer (212992);
    FakeHelper helper;
    MackieControl surface;
    surface.open ({}, {});
    ASSERT_EQ (helper.receive(), "P ");
    EXPECT_LE (surface.linkReceiveBuffer(), 2 * 212992);
    EXPECT_TRUE (surface.state()["log"][0].toString().startsWith ("# helper link: receive buffer "))
        << juce::JSON::toString (surface.state()["log"]);

    // More display messages than a host's start-up burst (Ardour sends 500-600),
    // gathered as the helper sends them: up to 65507 bytes a datagram.
    constexpr int burst = 1200;
    std::vector<HelperBurst::Datagram> messages;
    for (int i = 0; i < burst; ++i)
        messages.push_back ({ 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, (juce::uint8) (i % 112), (juce::uint8) ('a' + i % 26), 0xF7 });

    const auto before = surface.displayVersion();
    ASSERT_TRUE (HelperBurst::sendWhileStopped (HelperBurst::gather (messages, 65507), helper.socket.getRawSocketHandle(), helper.senderPort));
    EXPECT_TRUE (runUntil ([&] { return surface.displayVersion() - before == burst; }, 5000))
        << surface.displayVersion() - before << " of " << burst << " display messages arrived";
    EXPECT_EQ (surface.displayRow (0).substring (0, 4), juce::String ("cdef")) << "the last pass over the display is there";
    surface.close();
    MackieControl::setHelperReceiveBuffer (4 << 20);
}

TEST (MackieLink, AHelperThatStopsAndComesBackShowsInTheState)
{
    FakeHelper helper;
    MackieControl surface;
    surface.open ({}, {});
    helper.receive();
    helper.send ({ 'A' });
    ASSERT_TRUE (runUntil ([&] { return helperOk (surface); }, 2000));

    // Silent: pings keep coming, unanswered, and helperOk goes false within 5 s.
    EXPECT_TRUE (runUntil ([&] { return ! helperOk (surface); }, 7000));
    juce::String datagram;
    while ((datagram = helper.receive (3000)).startsWith ("M"))
    {
    }
    EXPECT_TRUE (datagram.startsWith ("P")) << "pings go on while the helper is silent";
    EXPECT_TRUE (surface.isOpen());

    helper.send ({ 'A' });
    EXPECT_TRUE (runUntil ([&] { return helperOk (surface); }, 2000));
    EXPECT_EQ (surface.state()["helperStatus"].toString(), "helper running");

    // Running, but its MIDI ports are gone (its JACK server went away): not ok, and said so.
    helper.send ({ 'N' });
    EXPECT_TRUE (runUntil ([&] { return ! helperOk (surface); }, 2000));
    EXPECT_EQ (surface.state()["helperStatus"].toString(), "helper running, no MIDI ports");
    helper.send ({ 'A' });
    EXPECT_TRUE (runUntil ([&] { return helperOk (surface); }, 2000));
    surface.close();
}

TEST (MackieBridge, NativeFunctionsTakeArgumentsAsThePageSendsThem)
{
    FakeHelper helper;
    // As a processor does; each call holds the surface only while it runs.
    juce::SharedResourcePointer<MackieControl> held;
    const auto options = MackieBridge::addNativeFunctions (WebPageOptions());
    auto call = [&] (const char* name, juce::Array<juce::var> args)
    {
        juce::var answer;
        const auto* fn = options.findNativeFunction (name);
        EXPECT_NE (fn, nullptr) << name;
        if (fn != nullptr)
            (*fn) (args, [&] (juce::var v) { answer = v; });
        return answer;
    };

    EXPECT_FALSE ((bool) call ("mcuPress", { 40 })) << "false when not open";
    EXPECT_FALSE ((bool) call ("mcuVpot", {}));

    const auto opened = call ("mcuOpen", { juce::var(), 5 });
    EXPECT_TRUE ((bool) opened["helper"]) << "missing and non-string arguments count as empty";
    helper.receiveMidi();

    struct Case
    {
        const char* name;
        juce::Array<juce::var> args;
        const char* sent;
    };
    const Case cases[] = {
        { "mcuButton", {}, "90 00 7F" },
        { "mcuButton", { juce::var ("41"), juce::var (false) }, "90 29 00" },
        { "mcuButton", { juce::var (41), juce::var() }, "90 29 7F" },
        { "mcuVpot", {}, "B0 10 01" },
        { "mcuVpot", { juce::var (2.7), juce::var (-20) }, "B0 12 4F" },
        { "mcuVpot", { juce::var (true), juce::var ("3") }, "B0 11 03" },
        { "mcuFader", {}, "E0 00 00" },
        { "mcuFader", { 12, 20000 }, "E8 7F 7F" },
        { "mcuPress", { 200 }, "90 7F 7F" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE ((bool) call (c.name, c.args)) << c.name;
        EXPECT_EQ (helper.receiveMidi(), c.sent) << c.name;
    }

    EXPECT_TRUE ((bool) call ("mcuState", {})["open"]);
    EXPECT_TRUE (call ("mcuInputs", {}).isArray());
    const auto closed = call ("mcuClose", {});
    EXPECT_FALSE ((bool) closed["open"]);
    EXPECT_GT (closed["log"].size(), 0);
}
