#pragma once

#include "SimulatedUnit.h"

#include <vector>

/** A component registry holding simulated units, installed in place of the
    system's own with AudioComponents::install. Listing is read-only and safe
    from any thread; the unit list is set up before installing. */
class SimulatedAudioComponents final : public AudioComponents
{
public:
    explicit SimulatedAudioComponents (std::vector<SimulatedUnit> units);

    /** Every unit of the standard catalogue. */
    static std::vector<SimulatedUnit> standardCatalogue();

    /** Scales every creation delay (tests shorten them; 1 is real time). */
    void setTimeScale (double scale) { timeScale = scale; }

    const std::vector<SimulatedUnit>& getUnits() const noexcept { return units; }

    Component findNext (Component previous, const Description& filter) const override;
    int getDescription (Component, Description& out) const override;
    int copyName (Component, juce::String& out) const override;
    int getVersion (Component, juce::uint32& out) const override;
    bool needsAsynchronousCreation (const Description&) const override;
    void instantiate (const Description&, double sampleRate, int blockSize, InstanceCallback) override;

    static constexpr int invalidComponent = -50;

private:
    const SimulatedUnit* unitFor (const Description&) const;
    const SimulatedUnit* unitAt (Component) const;

    std::vector<SimulatedUnit> units;
    std::atomic<double> timeScale { 1.0 };
};
