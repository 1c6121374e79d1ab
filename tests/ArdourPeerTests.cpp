// A real peer: Ardour 7's Mackie Control host, headless (ardour7-lua) on a
// dummy-driver JACK server, talking to Tarvel's surface through the real
// Tarvel Surface helper. The plug-in's parameter is read back through Lua.
#include "JackTestSupport.h"
#include "surface/MackieControl.h"
#include "TestSupport.h"

#include <atomic>
#include <regex>
#include <thread>

using testing_support::runFor;
using testing_support::runUntil;
using namespace jack_support;

namespace
{
const char* createScript = R"(
AudioEngine:set_backend("JACK", "ardour", "")
local s = create_session(arg[1], "peer", 48000)
if not s then print("FAILED") os.exit(1) end
local tl = Session:new_audio_track(1, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local p = ARDOUR.LuaAPI.new_plugin(Session, "urn:zamaudio:ZamComp", ARDOUR.PluginType.LV2, "")
if p:isnil() then print("FAILED no plugin") os.exit(1) end
tl:front():add_processor_by_index(p, 0, nil, true)
Session:save_state("", false, false, false, false, false)
close_session()
print("CREATED")
)";

// Loads the session, then answers one Lua chunk per line of standard input.
const char* serveScript = R"(
AudioEngine:set_backend("JACK", "ardour", "")
local s = load_session(arg[1], "peer")
if not s then print("FAILED") os.exit(1) end
print("LOADED")
io.stdout:flush()
function param(i)
  local insert = Session:route_by_name("Vocal"):nth_plugin(0):to_plugininsert()
  return ARDOUR.LuaAPI.get_plugin_insert_param(insert, i)
end
while true do
  local line = io.read("l")
  if line == nil or line == "quit" then break end
  local ok, r = pcall(load(line))
  print("ANSWER " .. tostring(r))
  io.stdout:flush()
end
close_session()
)";

class ArdourPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = testing_support::scratchFolder().getChildFile ("ardour-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000)));
        scratch.getChildFile ("home").createDirectory();
        scratch.getChildFile ("lv2").createDirectory();
        // Only the plug-in needed: Ardour loads in seconds instead of scanning every bundle.
        juce::File ("/usr/lib/lv2/ZamComp.lv2").createSymbolicLink (scratch.getChildFile ("lv2/ZamComp.lv2"), true);
        setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("LV2_PATH", scratch.getChildFile ("lv2").getFullPathName().toRawUTF8(), 1);

        port = freeUdpPort();
        MackieControl::setHelperPort (port);
    }

    void TearDown() override
    {
        if (ardour != nullptr)
            ardour->writeLine ("quit");
        ardour.reset();
        surface.close();
        helper.reset();
        jackd.reset();
        MackieControl::setHelperPort (47811);
    }

    juce::File script (const char* name, const char* text)
    {
        auto f = scratch.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    /** A server, the helper and a loaded session. Ardour's server sometimes drops
        it ("JACK HALTED") while it makes or loads the session: then all again. */
    bool startAll (std::string& output)
    {
        juce::File session;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            ardour.reset();
            helper.reset();
            jackd = startJackServer ("tarvel-ardour", port);
            if (jackd == nullptr)
                continue;

            helper = std::make_unique<Spawned> (std::vector<std::string> { TARVEL_SURFACE_HELPER });
            if (! runUntil ([] { return portExists ("Tarvel Surface:Tarvel Surface Feedback"); }, 10000))
                continue;

            if (session == juce::File())
            {
                // A half-made session is no use: a fresh folder for each try.
                const auto folder = scratch.getChildFile ("session" + juce::String (attempt));
                Spawned create ({ "ardour7-lua", script ("create.lua", createScript).getFullPathName().toStdString(), folder.getFullPathName().toStdString() },
                                Spawned::Output::piped);
                if (! ardourSays (create, "CREATED", output))
                    continue;

                // Ardour's Lua cannot switch surfaces on; its session file can.
                const juce::String off (R"(<Protocol name="Mackie" active="0"/>)");
                auto file = folder.getChildFile ("peer.ardour");
                const auto text = file.loadFileAsString();
                if (! text.contains (off))
                {
                    output += "no Mackie protocol in the session file\n";
                    return false;
                }
                file.replaceWithText (
                    text.replace (off, R"(<Protocol name="Mackie" active="1" device-name="Mackie Control Universal Pro" device-profile=""/>)"));
                session = folder;
            }

            ardour = std::make_unique<Spawned> (
                std::vector<std::string> { "ardour7-lua", script ("serve.lua", serveScript).getFullPathName().toStdString(), session.getFullPathName().toStdString() },
                Spawned::Output::piped);
            if (ardourSays (*ardour, "LOADED", output) && runUntil ([] { return portExists ("ardour:mackie control in"); }, 10000))
                return true;
        }
        return false;
    }

    /** Reads Ardour's output until a line holds the text; false when it failed, lost its server or took too long. */
    static bool ardourSays (Spawned& ardourProcess, const std::string& text, std::string& output)
    {
        const auto end = juce::Time::getMillisecondCounter() + 120000;
        std::string line;

        while (ardourProcess.readUntil ("\n", (int) (end - juce::jmin (end, juce::Time::getMillisecondCounter())), &line))
        {
            output += line;
            if (line.find (text) != std::string::npos)
                return true;
            if (line.find ("FAILED") != std::string::npos || line.find ("JACK HALTED") != std::string::npos)
                return false;
        }
        return false;
    }

    /** The display and the end of the traffic log, for a failure's message. */
    std::string seen() const
    {
        const auto log = surface.state()["log"];
        juce::StringArray lines;
        for (int i = juce::jmax (0, log.size() - 30); i < log.size(); ++i)
            lines.add (log[i].toString());
        return ("|" + surface.displayRow (0) + "|\n|" + surface.displayRow (1) + "|\nlast traffic:\n" + lines.joinIntoString ("\n")).toStdString();
    }

    double param (int index)
    {
        std::string lines;
        ardour->writeLine ("return param(" + std::to_string (index) + ")");
        if (! ardour->readUntil ("ANSWER ", 10000, &lines))
            return -1.0e9;
        std::smatch m;
        return std::regex_search (lines, m, std::regex ("ANSWER ([-0-9.e]+)")) ? std::stod (m[1]) : -1.0e9;
    }

    juce::File scratch;
    int port = 0;
    std::unique_ptr<Spawned> jackd, helper, ardour;
    MackieControl surface;
};
} // namespace

TEST_F (ArdourPeer, HandshakeDisplayPluginViewAndAKnobThatMovesTheParameter)
{
    std::string output;
    ASSERT_TRUE (startAll (output)) << "Ardour did not load its session:\n" << output;

    surface.open ({}, {});
    ASSERT_TRUE (surface.isOpen());
    ASSERT_TRUE (connectPorts ("Tarvel Surface:Tarvel Surface", "ardour:mackie control in"));
    ASSERT_TRUE (connectPorts ("ardour:mackie control out", "Tarvel Surface:Tarvel Surface Feedback"));

    // Ardour asks for the device once both ports are connected; the surface's query puts it online.
    ASSERT_TRUE (runUntil ([&] { return surface.isOnline(); }, 15000)) << seen();
    EXPECT_TRUE (runUntil ([&] { return (bool) surface.state()["helperOk"]; }, 5000));
    // Ardour names its strips once, in the burst of messages it sends on coming
    // online: the surface must have kept every one of them.
    ASSERT_TRUE (runUntil ([&] { return surface.displayRow (0).contains ("Vocal"); }, 15000)) << seen();

    const auto before = param (0);
    ASSERT_GT (before, -1.0e8) << "Lua did not answer";

    // As a person would: select the strip (its Select button lights), Plug-in,
    // then V-Select to open it.
    surface.press (24);
    ASSERT_TRUE (runUntil ([&] { return (bool) surface.state()["lights"]["24"]; }, 5000)) << seen();
    surface.press (43);
    ASSERT_TRUE (runUntil ([&] { return surface.displayRow (0).startsWith ("Ins1Pl") || surface.displayRow (1).contains ("ZamC"); }, 5000))
        << seen();
    surface.press (32);
    ASSERT_TRUE (runUntil ([&] { return surface.displayRow (0).containsIgnoreCase ("Attack"); }, 5000)) << seen();

    // Turning V-Pot 1 moves the plug-in's first parameter, as Ardour's Lua reads it.
    for (int i = 0; i < 5; ++i)
    {
        surface.vpot (0, 5);
        runFor (100);
    }
    EXPECT_TRUE (runUntil ([&] { return param (0) > before; }, 5000)) << "before " << before << ", now " << param (0);
}

TEST_F (ArdourPeer, AStartUpBurstOnABusyMachineLosesNoDisplayTextInAStockBuffer)
{
    // What a stock Linux system gives whatever is asked (net.core.rmem_max,
    // doubled for its accounting), however much this machine would allow.
    MackieControl::setHelperReceiveBuffer (212992);
    std::string output;
    ASSERT_TRUE (startAll (output)) << "Ardour did not load its session:\n" << output;

    // Everything Ardour sends the surface is seen by a tap of the test's own too.
    MidiTap tap ("burst tap");
    ASSERT_TRUE (tap.ok());
    ASSERT_TRUE (connectPorts ("ardour:mackie control out", tap.portName().c_str()));
    surface.open ({}, {});
    EXPECT_LE (surface.linkReceiveBuffer(), 2 * 212992);
    const auto before = surface.displayVersion();

    // A busy machine: this process's other threads want every core, twice over.
    std::atomic<bool> busy { true };
    std::vector<std::thread> load;
    for (unsigned i = 0; i < 2 * juce::jmax (2u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back ([&busy] {
            volatile unsigned spin = 0;
            while (busy.load (std::memory_order_relaxed))
                spin = spin + 1;
        });

    ASSERT_TRUE (connectPorts ("Tarvel Surface:Tarvel Surface", "ardour:mackie control in"));
    ASSERT_TRUE (connectPorts ("ardour:mackie control out", "Tarvel Surface:Tarvel Surface Feedback"));
    const bool online = runUntil ([&] { return surface.isOnline(); }, 30000);

    // What Ardour sent to the display, applied as the surface applies it.
    const auto sentDisplay = [&tap] (int& count)
    {
        std::string shown (112, ' ');
        count = 0;
        for (const auto& m : tap.messages())
        {
            if (m.size() < 7 || m[0] != 0xF0 || m[1] != 0x00 || m[2] != 0x00 || m[3] != 0x66 || m[4] != 0x14 || m[5] != 0x12)
                continue;
            ++count;
            for (size_t i = 7, at = m[6]; i + 1 < m.size() && at < shown.size(); ++i, ++at)
                shown[at] = m[i] >= 0x20 && m[i] <= 0x7E ? (char) m[i] : ' ';
        }
        return shown;
    };

    // The burst is over once what was sent and what arrived agree and stay so.
    int sent = 0, stable = 0;
    std::string expected;
    const bool agreed = online && runUntil ([&]
    {
        expected = sentDisplay (sent);
        const auto arrived = surface.displayVersion() - before;
        stable = sent > 0 && arrived == sent ? stable + 1 : 0;
        return stable >= 100; // half a second with nothing more
    }, 30000);
    busy = false;
    for (auto& t : load)
        t.join();

    ASSERT_TRUE (online) << seen();
    const auto arrived = surface.displayVersion() - before;
    std::cout << "Ardour sent " << tap.messages().size() << " messages, " << sent << " of them to the display; " << arrived << " arrived through a "
              << surface.linkReceiveBuffer() << "-byte receive buffer" << std::endl;
    EXPECT_TRUE (agreed) << arrived << " of " << sent << " display messages arrived";
    EXPECT_GE (sent, 10);
    EXPECT_EQ ((surface.displayRow (0) + surface.displayRow (1)).toStdString(), expected) << seen();
    MackieControl::setHelperReceiveBuffer (4 << 20);
}
