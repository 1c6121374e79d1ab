#pragma once

#include "LogicPresetsFixture.h"
#include "SimulatedLogic.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace logic_window_fixture
{
/** A scratch home with Logic's factory settings, and the simulated Logic
    installed behind the seams with its delays shortened (scale 0.05). */
class SimulatedLogicTest : public presets_fixture::ScratchLogic
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A new simulated Logic, fast and installed, in place of the last. */
    void freshLogic();

    std::unique_ptr<SimulatedLogic> logic;
};

/** One logicWindow call, made on a worker thread as every caller makes it. */
struct Answer
{
    juce::String text, error;
};
Answer window (const juce::StringArray& command);

juce::String stepsText();

/** Arranges a simulated Logic by changing its faults: fault ([] (auto& f) { f.menuNeverOpens = true; }). */
std::function<void (SimulatedLogic&)> fault (std::function<void (SimulatedLogic::Faults&)> change);
} // namespace logic_window_fixture
