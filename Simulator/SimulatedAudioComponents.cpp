/*
 * Answers component queries from a fixed list of simulated units, so hosting code can find,
 * describe and create them without the system's registry. A component handle is a unit's position
 * in the list plus one, which leaves 0 to mean none. Listing goes by handle, while creation looks
 * a unit up by its codes and ends in the callback, with an instance or an error text, at once or
 * after the unit's scaled delay.
 */
#include "SimulatedAudioComponents.h"

#include "SimulatedEffect.h"

SimulatedAudioComponents::SimulatedAudioComponents (std::vector<SimulatedUnit> unitsToUse) : units (std::move (unitsToUse)) {}

const SimulatedUnit* SimulatedAudioComponents::unitAt (Component c) const
{
    // With three units, handle 3 gives units[2], while 0 and 4 give null.
    return c >= 1 && c <= static_cast<int> (units.size()) ? &units[(size_t) c - 1] : nullptr;
}

const SimulatedUnit* SimulatedAudioComponents::unitFor (const Description& codes) const
{
    for (const auto& u : units)
        if (u.codes == codes)
            return &u;
    return nullptr;
}

AudioComponents::Component SimulatedAudioComponents::findNext (Component previous, const Description& filter) const
{
    // Passing back the last handle found continues the search after it; 0 or less starts at the
    // first unit.
    for (auto c = juce::jmax (0, previous) + 1; c <= static_cast<int> (units.size()); ++c)
    {
        const auto& codes = units[(size_t) c - 1].codes;
        // A zero field in the filter matches any code.
        if ((filter.type == 0 || filter.type == codes.type) && (filter.subtype == 0 || filter.subtype == codes.subtype)
            && (filter.manufacturer == 0 || filter.manufacturer == codes.manufacturer))
            return c;
    }
    return 0;
}

int SimulatedAudioComponents::getDescription (Component c, Description& out) const
{
    const auto* u = unitAt (c);
    if (u == nullptr)
        return invalidComponent;
    out = u->codes;
    return noError;
}

int SimulatedAudioComponents::copyName (Component c, juce::String& out) const
{
    const auto* u = unitAt (c);
    if (u == nullptr)
        return invalidComponent;
    out = u->registryName;
    return noError;
}

int SimulatedAudioComponents::getVersion (Component c, juce::uint32& out) const
{
    const auto* u = unitAt (c);
    if (u == nullptr)
        return invalidComponent;
    out = u->version;
    return noError;
}

bool SimulatedAudioComponents::needsAsynchronousCreation (const Description& codes) const
{
    const auto* u = unitFor (codes);
    return u != nullptr && u->creationDelayMs > 0;
}

void SimulatedAudioComponents::instantiate (const Description& codes, double sampleRate, int blockSize, InstanceCallback callback)
{
    const auto* u = unitFor (codes);
    if (u == nullptr)
    {
        callback (nullptr, "No such Audio Unit is registered.");
        return;
    }

    // The unit is copied because a delayed creation runs after this function has returned.
    const auto create = [unit = *u, sampleRate, blockSize, callback]
    {
        if (unit.failure.isNotEmpty())
        {
            callback (nullptr, unit.failure);
            return;
        }
        auto instance = std::make_unique<SimulatedEffect> (unit);
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        callback (std::move (instance), {});
    };

    // A delay of 400 ms at a time scale of 0.01 waits 4 ms; the floor of 1 ms keeps a delayed unit
    // asynchronous however small the scale.
    if (u->creationDelayMs > 0)
        juce::Timer::callAfterDelay (juce::jmax (1, juce::roundToInt (u->creationDelayMs * timeScale.load())), create);
    else
        create();
}
