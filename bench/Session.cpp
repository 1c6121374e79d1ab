// Saving and restoring a 32-slot session: how long the host waits for
// getStateInformation, how long until every slot is playing again after
// setStateInformation, and how many bytes the host has to keep.

#include "BenchSupport.h"
#include "SimulatedAudioComponents.h"

#include <cstdio>

namespace
{
constexpr int sessionSlots = 32;
constexpr int saveRepetitions = 50;
constexpr int restoreRepetitions = 12;
constexpr int restoreTimeoutMs = 120000;

bool sessionSettled (const Rack& rack)
{
    return rack.getKeys().size() == sessionSlots && bench::allSlotsAnswered (rack);
}

/** Fills the rack with 32 slots cycling through the given plug-ins, with a few
    slots bypassed and a few trimmed, as a producer's session would have. */
bool fillSession (Rack& rack, const juce::Array<juce::PluginDescription>& plugins)
{
    for (int i = rack.getKeys().size(); i < sessionSlots; ++i)
        rack.load (plugins[i % plugins.size()], -1);

    if (! bench::pumpUntil ([&] { return sessionSettled (rack); }, restoreTimeoutMs))
        return false;

    const auto keys = rack.getKeys();
    for (int i = 0; i < keys.size(); ++i)
    {
        if (i % 8 == 3)
            rack.setBypassed (keys[i], true);
        if (i % 16 == 5)
            rack.setTrim (keys[i], 0.5f);
    }
    bench::pumpFor (50);
    return bench::readySlots (rack) == sessionSlots;
}

void measure (TarvelProcessor& tarvel, const char* label)
{
    auto& rack = tarvel.getRack();

    juce::MemoryBlock saved;
    for (int i = 0; i < 3; ++i)
        tarvel.getStateInformation (saved);

    // The floor under any save: each hosted plug-in's own getStateInformation.
    // Measured turn about with Tarvel's save so both see the same machine.
    std::vector<juce::AudioProcessor*> processors;
    for (const int key : rack.getKeys())
        if (auto* p = rack.processorFor (key))
            processors.push_back (p);

    std::vector<double> saveTimes, pluginSaveTimes;
    for (int i = 0; i < saveRepetitions; ++i)
    {
        {
            juce::MemoryBlock block;
            const auto start = bench::Clock::now();
            tarvel.getStateInformation (block);
            saveTimes.push_back (bench::microsecondsSince (start) / 1000.0);
        }
        {
            const auto start = bench::Clock::now();
            for (auto* p : processors)
            {
                juce::MemoryBlock block;
                p->getStateInformation (block);
            }
            pluginSaveTimes.push_back (bench::microsecondsSince (start) / 1000.0);
        }
    }

    // The floor under any restore: the same plug-ins created through the same
    // formats, handed their states and prepared, the previous set destroyed, by hand.
    std::vector<std::pair<juce::PluginDescription, juce::MemoryBlock>> recipe;
    {
        const juce::ScopedLock sl (rack.getLock());
        for (const int key : rack.getKeys())
        {
            juce::MemoryBlock state;
            if (auto* p = rack.processorFor (key))
                p->getStateInformation (state);
            recipe.emplace_back (rack.find (key)->description, std::move (state));
        }
    }

    auto& formats = rack.getLibrary().getFormatManager();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    const auto restoreByHand = [&]
    {
        const auto start = bench::Clock::now();
        instances.clear();
        auto arrived = std::make_shared<std::vector<std::unique_ptr<juce::AudioPluginInstance>>> (recipe.size());
        auto answered = std::make_shared<size_t> (0);
        for (size_t k = 0; k < recipe.size(); ++k)
            formats.createPluginInstanceAsync (recipe[k].first, bench::sampleRate, bench::blockSize,
                                               [arrived, answered, k] (std::unique_ptr<juce::AudioPluginInstance> p,
                                                                       const juce::String&)
                                               {
                                                   (*arrived)[k] = std::move (p);
                                                   ++*answered;
                                               });
        bench::pumpUntil ([&] { return *answered == recipe.size(); }, restoreTimeoutMs);
        for (size_t k = 0; k < recipe.size(); ++k)
        {
            auto& p = (*arrived)[k];
            if (p == nullptr)
                continue;
            if (! recipe[k].second.isEmpty())
                p->setStateInformation (recipe[k].second.getData(), static_cast<int> (recipe[k].second.getSize()));
            p->prepareToPlay (bench::sampleRate, bench::blockSize); // ready to play, as the graph leaves them
        }
        const double ms = bench::microsecondsSince (start) / 1000.0;
        instances = std::move (*arrived);
        return ms;
    };

    std::vector<double> restoreTimes, handRestoreTimes;
    int worstReady = sessionSlots;
    bool timedOut = false;
    for (int i = 0; i < restoreRepetitions + 1; ++i) // the first round warms up and is not counted
    {
        const auto start = bench::Clock::now();
        tarvel.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        timedOut |= ! bench::pumpUntil ([&] { return sessionSettled (rack); }, restoreTimeoutMs);
        const double ms = bench::microsecondsSince (start) / 1000.0;
        worstReady = juce::jmin (worstReady, bench::readySlots (rack));
        bench::pumpFor (30); // lets the deferred graph rebuild and the old instances go, untimed

        const double byHand = restoreByHand();
        if (i > 0)
        {
            restoreTimes.push_back (ms);
            handRestoreTimes.push_back (byHand);
        }
    }
    instances.clear();

    juce::MemoryBlock resaved;
    tarvel.getStateInformation (resaved);

    std::printf ("\n   %s\n", label);
    std::printf ("   session size:                %zu bytes (%.1f KiB, %.0f bytes a slot)\n", saved.getSize(),
                 saved.getSize() / 1024.0, static_cast<double> (saved.getSize()) / sessionSlots);
    std::printf ("   save    (getStateInformation): median %8.3f ms   min %8.3f ms   (%d runs)\n",
                 bench::median (saveTimes), bench::percentile (saveTimes, 0.0), saveRepetitions);
    std::printf ("     the %d plug-ins' own state calls: median %8.3f ms   -> Tarvel / plug-ins %s\n", sessionSlots,
                 bench::median (pluginSaveTimes),
                 bench::ratio (bench::median (saveTimes) / bench::median (pluginSaveTimes)).toRawUTF8());
    std::printf ("   restore (set + all %d ready):  median %8.3f ms   min %8.3f ms   (%d runs)\n", sessionSlots,
                 bench::median (restoreTimes), bench::percentile (restoreTimes, 0.0), restoreRepetitions);
    std::printf ("     created, given state, prepared, by hand: median %8.3f ms   -> Tarvel / by hand %s\n",
                 bench::median (handRestoreTimes),
                 bench::ratio (bench::median (restoreTimes) / bench::median (handRestoreTimes)).toRawUTF8());
    std::printf ("   restore per slot:              median %8.3f ms\n", bench::median (restoreTimes) / sessionSlots);
    std::printf ("   slots ready after every restore: %s (fewest %d of %d)%s\n", worstReady == sessionSlots ? "yes" : "NO",
                 worstReady, sessionSlots, timedOut ? "; a restore timed out" : "");
    std::printf ("   saving again after the restores gives the same bytes: %s (%zu bytes)\n",
                 resaved == saved ? "yes" : "no", resaved.getSize());
    std::fflush (stdout);
}

std::unique_ptr<TarvelProcessor> preparedTarvel()
{
    auto tarvel = std::make_unique<TarvelProcessor>();
    tarvel->setRateAndBufferSizeDetails (bench::sampleRate, bench::blockSize);
    tarvel->prepareToPlay (bench::sampleRate, bench::blockSize);
    bench::pumpFor (20);
    return tarvel;
}

void realPlugins()
{
    auto tarvel = preparedTarvel();
    auto& rack = tarvel->getRack();

    juce::Array<juce::PluginDescription> loadable;
    juce::StringArray names;
    for (const auto& uri : bench::lv2Candidates())
    {
        if (loadable.size() == 4)
            break;
        juce::String error;
        const auto description = bench::findLv2 (uri);
        if (! description)
            std::printf ("   skipped %s: not installed\n", uri.toRawUTF8());
        else if (bench::loadAndWait (rack, *description, error) == 0)
            std::printf ("   skipped %s: %s\n", uri.toRawUTF8(), error.toRawUTF8());
        else
        {
            loadable.add (*description);
            names.add (description->name);
        }
    }

    if (loadable.isEmpty() || ! fillSession (rack, loadable))
    {
        std::printf ("   real LV2 session could not be built; skipped\n");
        return;
    }

    measure (*tarvel, ("32 real LV2 slots cycling through: " + names.joinIntoString (", ")).toRawUTF8());
    tarvel->releaseResources();
}

void simulatedUnits()
{
    auto tarvel = preparedTarvel();
    auto& rack = tarvel->getRack();

    juce::Array<juce::PluginDescription> loadable;
    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
    {
        if (d.isInstrument || PluginLibrary::isTarvel (d))
            continue;
        juce::String error;
        if (bench::loadAndWait (rack, d, error) != 0)
            loadable.add (d);
    }

    if (loadable.isEmpty() || ! fillSession (rack, loadable))
    {
        std::printf ("   simulated session could not be built; skipped\n");
        return;
    }

    measure (*tarvel, ("32 simulated Audio Unit slots (no creation delay) cycling through "
                       + juce::String (loadable.size()) + " units").toRawUTF8());
    tarvel->releaseResources();
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bench::ScratchHome home;

    // Zero delay: the restore figure is then Tarvel's own work, not the simulation's waiting.
    auto registry = std::make_shared<SimulatedAudioComponents> (SimulatedAudioComponents::standardCatalogue());
    registry->setTimeScale (0.0);
    AudioComponents::install (registry);

    bench::printHeader ("Session: save and restore of 32 slots");
    realPlugins();
    simulatedUnits();

    AudioComponents::install (nullptr);
    return 0;
}
