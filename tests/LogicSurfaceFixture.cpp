/*
 * Connects the shared surface to the simulated Logic through virtual MIDI ports for each test, and
 * gives tests ways to operate it and read its text. SetUp starts the simulation before connecting,
 * since the ports follow it, and TearDown undoes this in reverse. Presses and turns note the
 * display version, act, then wait until the text has changed and settled.
 */
#include "LogicSurfaceFixture.h"

#include "TestSupport.h"

namespace logic_surface_fixture
{
void LogicSurfaceTest::SetUp()
{
    SimulatedLogicTest::SetUp();
    connect();
}

void LogicSurfaceTest::TearDown()
{
    disconnect();
    SimulatedLogicTest::TearDown();
}

void LogicSurfaceTest::connect (LogicSurfacePorts::Options options, bool displayOnConnect)
{
    LogicSurfaceHost::Setup setup;
    setup.displayOnConnect = displayOnConnect;
    connect (options, setup);
}

void LogicSurfaceTest::connect (LogicSurfacePorts::Options options, LogicSurfaceHost::Setup setup)
{
    // SetUp has already connected with the defaults, so a test that connects again with other
    // options must first drop those ports.
    disconnect();

    ports = std::make_shared<LogicSurfacePorts> (LogicSurfaceHost::following (*logic, setup), options);
    VirtualMidi::install (ports);
    // The surface is shared by the whole program: its display version goes on from the last test.
    const auto version = surface->displayVersion();
    surface->open (LogicSurfacePorts::toLogic, LogicSurfacePorts::fromLogic);

    // ASSERT leaves only this function, so the checks run from opening, through connection and
    // first text, to being online, and the first failure names the stage.
    ASSERT_TRUE (surface->isOpen()) << surface->state()["error"].toString();
    ASSERT_TRUE (ports->waitUntilConnected (5000)) << "the surface never confirmed the connection";
    ASSERT_TRUE (waitForDisplay (version, 5000)) << "Logic's text never reached the surface";
    ASSERT_TRUE (testing_support::runUntil ([this] { return surface->isOnline(); }, 5000));
}

void LogicSurfaceTest::disconnect()
{
    // The surface closes before its ports are uninstalled and released.
    surface->close();
    VirtualMidi::install (nullptr);
    ports.reset();
}

juce::String LogicSurfaceTest::row (int index) const
{
    return surface->displayRow (index);
}

juce::StringArray LogicSurfaceTest::cells (int index) const
{
    const auto text = row (index);
    juce::StringArray result;
    for (int k = 0; k < 8; ++k)
        result.add (text.substring (7 * k, 7 * k + 7).trim());
    return result;
}

bool LogicSurfaceTest::waitForDisplay (int version, int timeoutMs)
{
    if (!testing_support::runUntil ([&] { return surface->displayVersion() != version; }, timeoutMs))
        return false;

    // Logic may send its text in pieces, so this returns only after 60 ms without a new version.
    // The timeout limits the wait for the first change, not this settling.
    for (auto seen = surface->displayVersion();; seen = surface->displayVersion())
    {
        testing_support::runFor (60);
        if (surface->displayVersion() == seen)
            return true;
    }
}

bool LogicSurfaceTest::press (int note, int timeoutMs)
{
    // Read before the press, or a quick answer would be taken for the old text and the wait would
    // time out.
    const auto version = surface->displayVersion();
    return surface->press (note) && waitForDisplay (version, timeoutMs);
}

bool LogicSurfaceTest::turn (int strip, int ticks, int timeoutMs)
{
    const auto version = surface->displayVersion();
    return surface->vpot (strip, ticks) && waitForDisplay (version, timeoutMs);
}
} // namespace logic_surface_fixture
