// Offline trims and probes against rendering the same blocks through the same
// plug-in directly, and the offline speed as a multiple of real time.

#include "BenchSupport.h"
#include "rack/PinkNoise.h"
#include "SimulatedAudioComponents.h"

#include <iostream>

namespace
{
// The fixed waits of the operations: settling and re-applied values.
constexpr double trimSettleMs = 200 + 150, trimListsSettleMs = trimSettleMs + 2 * 100;
// Subtracted from the measured time before the ratio is formed, so it has to match what the rack
// really waits; too large a value would flatter the result.
constexpr double probeSettleMs = 500;

/** What the operation does without the rack: make an instance, render the same
    number of blocks of the same noise through it. Milliseconds. */
double renderDirectly (const juce::PluginDescription& description, int blocks, int throughPlugin)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    // Started before the instance is made, so creating and preparing it count as part of the
    // direct cost, while getting the library does not.
    const auto start = bench::Clock::now();
    juce::String error;
    auto plugin = library->getFormatManager().createPluginInstance (description, 48000.0, 512, error);
    if (plugin == nullptr)
        return -1.0;
    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    // At least two channels, because the noise is written to channels 0 and 1 even for a mono
    // plug-in.
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    PinkNoise noise;
    // With throughPlugin = 1 there are two passes, the second dry; with 3 there are four. These
    // are the run counts named in the printed lines.
    for (int run = 0; run < throughPlugin + 1; ++run) // the runs through it, and the dry one
    {
        // Each pass begins the noise anew, so that all of them render the same blocks.
        noise.restart();
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer still holds the last block's output, and the noise fills only two
            // channels; a side-chain must read silence.
            buffer.clear();
            noise.fill (buffer.getWritePointer (0), buffer.getWritePointer (1), 512, (juce::int64) b * 512, false);
            if (run < throughPlugin)
                plugin->processBlock (buffer, midi);
            bench::keep (buffer.getReadPointer (0));
        }
    }
    plugin->releaseResources();
    // The time is worked out before the plug-in is destroyed, so its destruction is not counted.
    return bench::microsecondsSince (start) / 1000.0;
}

template <typename Fn>
double timeMs (Fn&& fn)
{
    const auto start = bench::Clock::now();
    fn();
    return bench::microsecondsSince (start) / 1000.0;
}

// Loads one plug-in, times each operation next to its direct counterpart, and removes it again so
// that the next plug-in does not share the rack with it.
void measure (TarvelProcessor& processor, const juce::PluginDescription& description)
{
    auto& rack = processor.getRack();
    juce::String error;
    const int key = bench::loadAndWait (rack, description, error);
    if (key == 0)
    {
        std::cout << description.name << ": not loaded (" << error << ")" << std::endl;
        return;
    }

    std::cout << description.name << " (" << description.pluginFormatName << ")" << std::endl;
    constexpr int repeats = 3;
    std::vector<double> trim, trimLists, direct2, direct4, probe, directProbe;
    int setByHand = 0;
    const auto lists = juce::JSON::parse ("[[0, 0.25]]");
    for (int i = 0; i < repeats; ++i)
    {
        trim.push_back (timeMs ([&] { rack.measureTrim (key, {}, {}); }));
        trimLists.push_back (timeMs ([&] { rack.measureTrim (key, lists, lists); }));
        // 113 blocks of 512 are 57,856 samples, about 1.2 s at 48 kHz for each pass.
        direct2.push_back (renderDirectly (description, 113, 1));
        direct4.push_back (renderDirectly (description, 113, 3));
        probe.push_back (timeMs ([&] { setByHand = (int) rack.probe (key, 10.0, false)["setByHand"]; }));
        // 10 s are 937.5 blocks; the cast cuts this to 937 and the 1 added makes 938, enough to
        // cover the whole length.
        directProbe.push_back (renderDirectly (description, (int) (10.0 * 48000 / 512) + 1, 1));
    }

    // Compares only the working time: 470 ms with 350 ms of settling against 100 ms directly gives
    // 120 / 100, or 1.20x.
    const auto line = [] (const char* what, double took, double fixed, double direct)
    {
        std::cout << "  " << what << ": " << juce::String (took, 1) << " ms, of which " << juce::String (fixed, 0)
                  << " ms settling; the same blocks directly " << juce::String (direct, 1) << " ms; ratio without settling "
                  << juce::String ((took - fixed) / direct, 2) << "x (goal <= 1.2x)" << std::endl;
    };
    line ("measureTrim, no lists (2 runs)", bench::median (trim), trimSettleMs, bench::median (direct2));
    line ("measureTrim, both lists (4 runs)", bench::median (trimLists), trimListsSettleMs, bench::median (direct4));
    // A probe settles once more when it had to set values by hand.
    const double probeFixed = probeSettleMs * (setByHand > 0 ? 2 : 1);
    line ("probe, 10 s steady", bench::median (probe), probeFixed, bench::median (directProbe));
    // 10,000 ms of audio over the time without settling: a median of 700 ms with 500 ms fixed
    // leaves 200 ms, which is 50x.
    std::cout << "  offline speed of probe: " << juce::String (10000.0 / (bench::median (probe) - probeFixed), 1)
              << "x real time (goal >= 50x)" << std::endl;
    rack.remove (key);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bench::ScratchHome home;
    auto registry = std::make_shared<SimulatedAudioComponents> (SimulatedAudioComponents::standardCatalogue());
    registry->setTimeScale (0.0);
    // Installed before the processor is made and the Audio Units are listed, so that both find the
    // simulated catalogue.
    AudioComponents::install (registry);

    bench::printHeader ("Offline trims and probes on copies (median of 3)");
    TarvelProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
        if (d.name == "Channel EQ")
            measure (processor, d);
    for (const auto& uri : { "http://gareus.org/oss/lv2/fil4#stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo" })
        if (const auto d = bench::findLv2 (uri))
            measure (processor, *d);

    processor.releaseResources();
    AudioComponents::install (nullptr);
    return 0;
}
