// Loads the plug-in as hosts do, from the VST3 and LV2 bundles this build made,
// and checks that with an empty rack the output is the input, sample for sample.

#include "TestSupport.h"

#include <cstdlib>

using namespace testing_support;

namespace
{
const juce::File artefacts { TARVEL_ARTEFACTS };

/** HOME set for a while: the LV2 host looks for bundles in ~/.lv2. */
struct ScopedHome
{
    // The old value is copied into a String before setenv runs, because the pointer from getenv
    // need not stay valid once the variable changes.
    explicit ScopedHome (const juce::File& home) : previous (std::getenv ("HOME"))
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }
    juce::String previous;
};

void expectPassThrough (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    ASSERT_EQ (found.size(), 1) << identifier;
    EXPECT_EQ (found[0]->name, "Tarvel");
    EXPECT_EQ (found[0]->manufacturerName, "TARVEL");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    // The buses are settled before prepareToPlay, since a layout is not to be changed on a
    // prepared processor.
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);
    runFor (20);

    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        // processBlock works in place, so it gets a copy and the untouched input remains for the
        // comparison.
        const auto in = testSignal (2, 512, block + 1);
        auto io = in;
        instance->processBlock (io, midi);
        // Equality is exact and starts with the first sample of the first block, so a fade-in, a
        // tiny gain error or a delay of one sample would each fail.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (io.getSample (c, i), in.getSample (c, i)) << identifier << " block " << block << " ch " << c << " at " << i;
    }
    instance->releaseResources();
}
} // namespace

TEST (BuiltPlugin, Vst3PassesAudioThroughAnEmptyRack)
{
    const auto bundle = artefacts.getChildFile ("VST3/Tarvel.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    // Declared before the format, so HOME is put back only after the format has been destroyed.
    ScopedHome home (scratchFolder());
    juce::VST3PluginFormat format;
    expectPassThrough (format, bundle.getFullPathName());
}

TEST (BuiltPlugin, Lv2PassesAudioThroughAnEmptyRack)
{
    const auto bundle = artefacts.getChildFile ("LV2/Tarvel.lv2");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    const auto home = scratchFolder().getChildFile ("lv2-home");
    home.getChildFile (".lv2").createDirectory();
    // The LV2 plug-in is asked for by its URI, not by a path as the VST3 is, so the bundle has to
    // be found through the search path. The link and HOME must both be in place before the format
    // is made.
    ASSERT_TRUE (bundle.createSymbolicLink (home.getChildFile (".lv2/Tarvel.lv2"), true));
    ScopedHome scoped (home);
    juce::LV2PluginFormat format;
    expectPassThrough (format, "https://plugins.tarvel.invalid/tarvel");
}
