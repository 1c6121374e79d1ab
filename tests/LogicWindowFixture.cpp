#include "LogicWindowFixture.h"

#include "LogicCover.h"
#include "LogicToolkit.h"
#include "LogicWindow.h"

#include <thread>

namespace logic_window_fixture
{
void SimulatedLogicTest::SetUp()
{
    ScratchLogic::SetUp();
    logic = std::make_unique<SimulatedLogic>();
    SimulatedLogic::Timing fast;
    fast.scale = 0.05;
    logic->setTiming (fast);
    logic->install();
    logicCloseNewWindows (false);
}

void SimulatedLogicTest::TearDown()
{
    SimulatedLogic::uninstall();
    logic.reset();
    logicCloseNewWindows (false);
    ScratchLogic::TearDown();
}

Answer window (const juce::StringArray& command)
{
    Answer a;
    std::thread worker ([&] { a.text = logicWindow (command, a.error); });
    worker.join();
    return a;
}

juce::String stepsText()
{
    return LogicToolkit::stepsFile().loadFileAsString();
}
} // namespace logic_window_fixture
