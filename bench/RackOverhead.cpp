// Tarvel hosting four real LV2 effects against the same four instances called
// one after another by hand: what the insert, its graph and its dry path cost.

#include "BenchSupport.h"

#include <cmath>
#include <cstdio>

namespace
{
// Also fixed in the printed text ("four", "4 slots"), which has to change along with it.
constexpr int rackSize = 4;
constexpr int warmUpBlocks = 400;
constexpr int rounds = 200;
// With 200 rounds this gives 10,000 timed blocks for each path.
constexpr int blocksPerRound = 50;

/** Feeds consecutive blocks of a long test signal. */
struct Source
{
    juce::AudioBuffer<float> signal = bench::testSignal (static_cast<int> (bench::sampleRate) * 4);
    int position = 0;

    // Starts over when a whole block no longer fits, so a shorter tail is never used: with 1000
    // samples and blocks of 512, the second call finds 512 + 512 > 1000 and reads from 0 again.
    // The signal must hold at least one block.
    void next (juce::AudioBuffer<float>& block)
    {
        if (position + bench::blockSize > signal.getNumSamples())
            position = 0;
        for (int c = 0; c < bench::channels; ++c)
            block.copyFrom (c, 0, signal, c, position, bench::blockSize);
        position += bench::blockSize;
    }
};

/** The four instances run by hand on one buffer. Each plug-in sees as many
    channels as it has (an unconnected side-chain reads silence, as in the graph);
    the views over the buffer are made up front so nothing allocates while timed. */
struct DirectChain
{
    explicit DirectChain (const std::vector<juce::AudioProcessor*>& chain) : processors (chain)
    {
        int widest = bench::channels;
        for (auto* p : processors)
            widest = juce::jmax (widest, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());

        // The size must be final before the views are made, because they point into this memory
        // and a later resize could leave them dangling.
        buffer.setSize (widest, bench::blockSize);
        buffer.clear();
        for (auto* p : processors)
        {
            // JUCE plug-ins work in place, so the view needs the larger of the two counts: 4 in
            // and 2 out gives a view of 4 channels.
            const int n = juce::jmax (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
            views.emplace_back (buffer.getArrayOfWritePointers(), n, bench::blockSize);
        }
    }

    // Runs the chain in place: each plug-in reads what the one before it left in the shared
    // buffer. A mono plug-in's view covers only the first channel, so the second passes it
    // unchanged.
    void process (juce::MidiBuffer& midi)
    {
        for (size_t i = 0; i < processors.size(); ++i)
        {
            // Cleared before each plug-in and not once per block, since an earlier, wider one may
            // have written to these channels.
            for (int c = bench::channels; c < views[i].getNumChannels(); ++c)
                buffer.clear (c, 0, bench::blockSize);
            midi.clear();
            processors[i]->processBlock (views[i], midi);
        }
    }

    std::vector<juce::AudioProcessor*> processors;
    juce::AudioBuffer<float> buffer; // the first two channels are the stereo block
    std::vector<juce::AudioBuffer<float>> views;
};

// Averages the power of the channels, not their levels: 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2),
// about 0.354.
float rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < bench::channels; ++c)
        sum += std::pow (b.getRMSLevel (c, 0, bench::blockSize), 2.0);
    return static_cast<float> (std::sqrt (sum / bench::channels));
}

// Loads the rack, then times the same instances through Tarvel and through DirectChain. Both paths
// share the plug-ins' internal state, so they must run in turn and never at once. Returns 1 when
// no effect could be loaded.
int run()
{
    TarvelProcessor tarvel;
    tarvel.setRateAndBufferSizeDetails (bench::sampleRate, bench::blockSize);
    tarvel.prepareToPlay (bench::sampleRate, bench::blockSize);
    auto& rack = tarvel.getRack();

    bench::printHeader ("Rack overhead: Tarvel with four real LV2 effects vs the same instances called directly");

    juce::Array<juce::PluginDescription> loadable;
    for (const auto& uri : bench::lv2Candidates())
    {
        if (loadable.size() == rackSize)
            break;
        const auto description = bench::findLv2 (uri);
        if (! description)
        {
            std::printf ("   skipped %s: not installed\n", uri.toRawUTF8());
            continue;
        }
        juce::String error;
        if (bench::loadAndWait (rack, *description, error) == 0)
        {
            std::printf ("   skipped %s: %s\n", uri.toRawUTF8(), error.toRawUTF8());
            continue;
        }
        loadable.add (*description);
    }

    if (loadable.isEmpty())
    {
        std::printf ("   no LV2 effect could be loaded; nothing to measure\n");
        return 1;
    }

    // Too few distinct plug-ins: repeat the ones that loaded so the rack still holds four.
    for (int i = 0; rack.getKeys().size() < rackSize; ++i)
    {
        // Goes round the loaded list in order: with A and B in the rack, i = 0 adds A and i = 1
        // adds B, giving A, B, A, B.
        juce::String error;
        bench::loadAndWait (rack, loadable[i % loadable.size()], error);
    }

    bench::pumpFor (600); // the rack's timer publishes the chain's latency to the processor

    std::vector<juce::AudioProcessor*> chain;
    for (const int key : rack.getKeys())
    {
        // The chain holds bare pointers to the rack's own instances, so the slots must stay as
        // they are until the measuring is over.
        auto* p = rack.processorFor (key);
        chain.push_back (p);
        std::printf ("   slot: %-45s in %d, out %d, latency %d\n", p->getName().toRawUTF8(),
                     p->getTotalNumInputChannels(), p->getTotalNumOutputChannels(), p->getLatencySamples());
    }
    std::printf ("   Tarvel reports latency %d samples\n", tarvel.getLatencySamples());

    DirectChain direct (chain);
    juce::AudioBuffer<float> block (bench::channels, bench::blockSize);
    juce::MidiBuffer midi;
    // Two sources that start at 0 and advance by the same number of blocks, so both paths hear the
    // same signal whichever goes first.
    Source tarvelSource, directSource;

    const juce::ScopedNoDenormals noDenormals; // as any host's audio thread would have

    for (int i = 0; i < warmUpBlocks; ++i)
    {
        tarvelSource.next (block);
        tarvel.processBlock (block, midi);
        // Fills only the stereo channels; process() silences the wider ones itself.
        directSource.next (direct.buffer);
        direct.process (midi);
    }

    std::vector<double> tarvelTimes, directTimes;
    // Room for all the results up front, so that push_back does not allocate between timed blocks.
    tarvelTimes.reserve (rounds * blocksPerRound);
    directTimes.reserve (rounds * blocksPerRound);
    float tarvelRms = 0.0f, directRms = 0.0f;

    const auto measureTarvel = [&]
    {
        for (int i = 0; i < blocksPerRound; ++i)
        {
            tarvelSource.next (block);
            midi.clear();
            // The clock starts after the block is filled, which keeps the cost of the source out
            // of both figures.
            const auto start = bench::Clock::now();
            tarvel.processBlock (block, midi);
            tarvelTimes.push_back (bench::microsecondsSince (start));
        }
        // Taken outside the timed span, from the last block of the round.
        tarvelRms = rms (block);
    };

    const auto measureDirect = [&]
    {
        for (int i = 0; i < blocksPerRound; ++i)
        {
            directSource.next (direct.buffer);
            midi.clear();
            const auto start = bench::Clock::now();
            direct.process (midi);
            directTimes.push_back (bench::microsecondsSince (start));
        }
        directRms = rms (direct.buffer);
    };

    // Alternating which goes first cancels slow drifts (clock, cache, other load).
    for (int r = 0; r < rounds; ++r)
    {
        // Even rounds start with Tarvel and odd ones with the direct chain, 100 each.
        if (r % 2 == 0) { measureTarvel(); measureDirect(); }
        else            { measureDirect(); measureTarvel(); }
    }

    // The time one block lasts when played: 512 samples at 48 kHz would be about 10,667 us.
    const double blockMicros = 1.0e6 * bench::blockSize / bench::sampleRate;
    const double t = bench::median (tarvelTimes), d = bench::median (directTimes);
    const double t90 = bench::percentile (tarvelTimes, 0.9), d90 = bench::percentile (directTimes, 0.9);

    std::printf ("\n   %d blocks each, interleaved in %d rounds; per block:\n", rounds * blocksPerRound, rounds);
    std::printf ("   %-34s median %s   p90 %s   (%.2f%% of the block's %.0f us)\n", "Tarvel::processBlock, 4 slots",
                 bench::micros (t).toRawUTF8(), bench::micros (t90).toRawUTF8(), 100.0 * t / blockMicros, blockMicros);
    std::printf ("   %-34s median %s   p90 %s   (%.2f%%)\n", "same 4 instances, direct",
                 bench::micros (d).toRawUTF8(), bench::micros (d90).toRawUTF8(), 100.0 * d / blockMicros);
    // A difference of two medians, not the median of per-block differences; noise can make it
    // negative when the two are close.
    std::printf ("   Tarvel overhead per block: %s\n", bench::micros (t - d).toRawUTF8());
    std::printf ("   ratio Tarvel / direct (median): %s   (goal: within 1.05x)\n", bench::ratio (t / d).toRawUTF8());
    std::printf ("   ratio Tarvel / direct (p90):    %s\n", bench::ratio (t90 / d90).toRawUTF8());
    std::printf ("   output RMS of the last block: Tarvel %.4f, direct %.4f (both non-zero: both paths ran)\n",
                 tarvelRms, directRms);
    std::fflush (stdout);

    tarvel.releaseResources();
    return 0;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // Made after JUCE and before the processor inside run(), so it is destroyed after the
    // processor and before JUCE shuts down.
    const bench::ScratchHome home;
    return run();
}
