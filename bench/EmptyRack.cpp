// What Tarvel costs with nothing in its rack, against the least a graph-based
// host can do (a bare pass-through graph) and the physical limit (one copy),
// first steady, then while the rack's bypass keeps fading.

#include "BenchSupport.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int blocksPerBatch = 32; // one clock reading per batch: single empty blocks are too short to time alone
constexpr int warmUpBatches = 200;
constexpr int batches = 3000;

using Graph = juce::AudioProcessorGraph;
using IO = Graph::AudioGraphIOProcessor;

/** input -> output, nothing else. */
struct BareGraph
{
    BareGraph()
    {
        graph.setPlayConfigDetails (bench::channels, bench::channels, bench::sampleRate, bench::blockSize);
        const auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode), {}, Graph::UpdateKind::async);
        const auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode), {}, Graph::UpdateKind::async);
        for (int c = 0; c < bench::channels; ++c)
            graph.addConnection ({ { in->nodeID, c }, { out->nodeID, c } }, Graph::UpdateKind::async);
        graph.prepareToPlay (bench::sampleRate, bench::blockSize);
        // The deferred rebuild happens when the caller pumps the message loop.
    }

    Graph graph;
};

struct Contender
{
    const char* name;
    std::function<void()> processBatch;
    std::vector<double> perBlock;
};

/** Times each contender batch by batch, rotating who goes first, and returns the
    median time per block of each. */
std::vector<double> measure (std::vector<Contender>& contenders)
{
    for (int b = 0; b < warmUpBatches; ++b)
        for (auto& c : contenders)
            c.processBatch();

    for (auto& c : contenders)
    {
        c.perBlock.clear();
        c.perBlock.reserve (batches);
    }

    const auto n = contenders.size();
    for (int b = 0; b < batches; ++b)
    {
        for (size_t k = 0; k < n; ++k)
        {
            auto& c = contenders[(k + static_cast<size_t> (b)) % n];
            const auto start = bench::Clock::now();
            c.processBatch();
            c.perBlock.push_back (bench::microsecondsSince (start) / blocksPerBatch);
        }
    }

    std::vector<double> medians;
    for (auto& c : contenders)
        medians.push_back (bench::median (c.perBlock));
    return medians;
}

void report (const std::vector<Contender>& contenders, const std::vector<double>& medians)
{
    for (size_t i = 0; i < contenders.size(); ++i)
        std::printf ("   %-44s median %s   p90 %s\n", contenders[i].name, bench::micros (medians[i]).toRawUTF8(),
                     bench::micros (bench::percentile (contenders[i].perBlock, 0.9)).toRawUTF8());
}

int run()
{
    bench::printHeader ("Empty rack: Tarvel vs a bare pass-through graph vs a plain copy");

    TarvelProcessor tarvel;
    tarvel.setRateAndBufferSizeDetails (bench::sampleRate, bench::blockSize);
    tarvel.prepareToPlay (bench::sampleRate, bench::blockSize);
    BareGraph bare;
    bench::pumpFor (100); // both graphs are wired on a later turn of the loop

    const auto signal = bench::testSignal (bench::blockSize);
    juce::AudioBuffer<float> tarvelBlock (signal), graphBlock (signal), copyBlock (bench::channels, bench::blockSize);
    juce::MidiBuffer midi;

    // Every pass-through keeps the signal, so the same block goes round and round.
    const auto tarvelSteady = [&]
    {
        for (int i = 0; i < blocksPerBatch; ++i)
        {
            midi.clear();
            tarvel.processBlock (tarvelBlock, midi);
        }
    };
    const auto graphPass = [&]
    {
        for (int i = 0; i < blocksPerBatch; ++i)
        {
            midi.clear();
            bare.graph.processBlock (graphBlock, midi);
        }
    };
    const auto plainCopy = [&]
    {
        for (int i = 0; i < blocksPerBatch; ++i)
            for (int c = 0; c < bench::channels; ++c)
            {
                juce::FloatVectorOperations::copy (copyBlock.getWritePointer (c), signal.getReadPointer (c), bench::blockSize);
                bench::keep (copyBlock.getWritePointer (c)); // or the compiler may keep only the last copy
            }
    };

    auto& bypassAll = tarvel.getRack().bypassAll;
    // The fade lasts 10 ms (480 samples here), less than one block, so flipping
    // the bypass before every block keeps a fade running in every block.
    const auto tarvelFading = [&]
    {
        for (int i = 0; i < blocksPerBatch; ++i)
        {
            bypassAll.store (! bypassAll.load());
            midi.clear();
            tarvel.processBlock (tarvelBlock, midi);
        }
    };

    const juce::ScopedNoDenormals noDenormals;

    {
        std::vector<Contender> contenders { { "Tarvel, empty rack", tarvelSteady, {} },
                                            { "bare AudioProcessorGraph in->out", graphPass, {} },
                                            { "FloatVectorOperations::copy", plainCopy, {} } };
        const auto m = measure (contenders);
        std::printf ("\n   steady state, %d blocks each (batches of %d), per block:\n", batches * blocksPerBatch, blocksPerBatch);
        report (contenders, m);
        std::printf ("   ratio Tarvel / bare graph: %s   (goal: within 1.5x)\n", bench::ratio (m[0] / m[1]).toRawUTF8());
        std::printf ("   ratio Tarvel / copy:       %s\n", bench::ratio (m[0] / m[2]).toRawUTF8());
        std::printf ("   ratio bare graph / copy:   %s\n", bench::ratio (m[1] / m[2]).toRawUTF8());
        std::fflush (stdout);
    }

    {
        std::vector<Contender> contenders { { "Tarvel, empty rack, bypass fading", tarvelFading, {} },
                                            { "bare AudioProcessorGraph in->out", graphPass, {} },
                                            { "FloatVectorOperations::copy", plainCopy, {} } };
        const auto m = measure (contenders);
        bypassAll = false;
        std::printf ("\n   during a bypass fade (bypass flipped before every block), per block:\n");
        report (contenders, m);
        std::printf ("   ratio Tarvel fading / bare graph: %s   (goal: within 1.5x)\n", bench::ratio (m[0] / m[1]).toRawUTF8());
        std::printf ("   ratio Tarvel fading / copy:       %s\n", bench::ratio (m[0] / m[2]).toRawUTF8());
        std::fflush (stdout);
    }

    {
        // Settle into the bypassed state first so no fade is left running.
        bypassAll = true;
        for (int i = 0; i < 4; ++i)
            tarvel.processBlock (tarvelBlock, midi);

        std::vector<Contender> contenders { { "Tarvel, empty rack, bypassed (no fade)", tarvelSteady, {} },
                                            { "bare AudioProcessorGraph in->out", graphPass, {} },
                                            { "FloatVectorOperations::copy", plainCopy, {} } };
        const auto m = measure (contenders);
        bypassAll = false;
        std::printf ("\n   for reference, bypassed and settled, per block:\n");
        report (contenders, m);
        std::printf ("   ratio Tarvel bypassed / bare graph: %s\n", bench::ratio (m[0] / m[1]).toRawUTF8());
        std::fflush (stdout);
    }

    // Each pass-through must hand back the input, or the figures above timed something else.
    // Fresh blocks: feeding one block round and round lets the fade's rounding add up.
    bypassAll = false;
    for (int i = 0; i < 4; ++i)
    {
        tarvelBlock.makeCopyOf (signal, true);
        graphBlock.makeCopyOf (signal, true);
        midi.clear();
        tarvel.processBlock (tarvelBlock, midi);
        bare.graph.processBlock (graphBlock, midi);
    }
    const auto differs = [&] (const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int c = 0; c < bench::channels; ++c)
            for (int i = 0; i < bench::blockSize; ++i)
                worst = juce::jmax (worst, std::abs (b.getSample (c, i) - signal.getSample (c, i)));
        return worst;
    };
    std::printf ("\n   largest difference from the input of a fresh block: Tarvel %g, bare graph %g, copy %g\n",
                 differs (tarvelBlock), differs (graphBlock), differs (copyBlock));

    tarvel.releaseResources();
    return 0;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bench::ScratchHome home;
    return run();
}
