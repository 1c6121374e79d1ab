#pragma once

#include "LogicSurfacePorts.h"
#include "LogicWindowFixture.h"
#include "surface/MackieControl.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace logic_surface_fixture
{
/** Everything the Logic plug-in setter meets, in this process: a scratch home with
    Logic's factory settings, the simulated Logic installed with its delays shortened
    (its default track "Audio 1" holds Tarvel alone; select another with
    logic->selectTrack), its control-surface side behind LogicSurfacePorts with the
    strip following the window, and the shared MackieControl opened on those ports,
    online, with Logic's text on its display. Tests run on the message thread. */
class LogicSurfaceTest : public logic_window_fixture::SimulatedLogicTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** New ports for the current logic (after freshLogic too), the surface opened on
        them; fails the test unless the surface comes online with text within 5 s.
        displayOnConnect false: Logic stays silent until the surface's nudge. */
    void connect (LogicSurfacePorts::Options = {}, bool displayOnConnect = true);
    /** The same with a host set up as the test likes (page labels, say); its strip
        follows logic whatever setup says. */
    void connect (LogicSurfacePorts::Options, LogicSurfaceHost::Setup);
    /** Closes the surface and takes the ports away. */
    void disconnect();

    /** The surface's display: a row, or its eight trimmed cells. */
    juce::String row (int index) const;
    juce::StringArray cells (int row) const;

    /** Runs the message loop until the display has changed since version and stayed
        quiet for 60 ms; false when it did not change within the time. */
    bool waitForDisplay (int version, int timeoutMs = 2000);
    /** A button press or a V-Pot turn on the surface, then waitForDisplay. */
    bool press (int note, int timeoutMs = 2000);
    bool turn (int strip, int ticks, int timeoutMs = 2000);

    std::shared_ptr<LogicSurfacePorts> ports;
    juce::SharedResourcePointer<MackieControl> surface;
};
} // namespace logic_surface_fixture
