/*
 * Puts a simulated Logic behind the program for each test and makes every call on a short-lived
 * worker thread. SetUp needs the scratch home first; TearDown uninstalls the simulation before
 * destroying it, so nothing is left pointing at a dead object.
 */
#include "LogicWindowFixture.h"

#include "logic/LogicCover.h"
#include "logic/LogicToolkit.h"
#include "logic/LogicWindow.h"

#include <thread>

namespace logic_window_fixture
{
void SimulatedLogicTest::SetUp()
{
    ScratchLogic::SetUp();
    freshLogic();
    logicCloseNewWindows (false);
}

void SimulatedLogicTest::freshLogic()
{
    logic = std::make_unique<SimulatedLogic>();
    SimulatedLogic::Timing fast;
    fast.scale = 0.05;
    logic->setTiming (fast);
    logic->install();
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

std::function<void (SimulatedLogic&)> fault (std::function<void (SimulatedLogic::Faults&)> change)
{
    return [change] (SimulatedLogic& l)
    {
        // Starts from the faults already set, so arrangements add up instead of replacing each
        // other.
        auto f = l.faults();
        change (f);
        l.setFaults (f);
    };
}

juce::String stepsText()
{
    return LogicToolkit::stepsFile().loadFileAsString();
}
} // namespace logic_window_fixture
