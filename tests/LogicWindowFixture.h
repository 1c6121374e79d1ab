#pragma once

#include "LogicPresetsFixture.h"
#include "SimulatedLogic.h"

#include <juce_core/juce_core.h>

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

    std::unique_ptr<SimulatedLogic> logic;
};

/** One logicWindow call, made on a worker thread as every caller makes it. */
struct Answer
{
    juce::String text, error;
};
Answer window (const juce::StringArray& command);

juce::String stepsText();
} // namespace logic_window_fixture
