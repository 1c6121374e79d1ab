// The rack against real plug-ins installed from Debian, hosted through JUCE's
// own LV2 and VST3 formats.

#include "TestSupport.h"

using namespace testing_support;

namespace
{
juce::PluginDescription realPlugin (const juce::String& formatName, const juce::String& identifier)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);
        if (! found.isEmpty())
            return *found.getFirst();
    }
    ADD_FAILURE() << "not installed: " << formatName << " " << identifier;
    return {};
}

struct Peer
{
    const char* format;
    const char* identifier;
};

const Peer peers[] = {
    { "LV2", "http://gareus.org/oss/lv2/fil4#stereo" },
    { "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
    { "VST3", "/usr/lib/vst3/ZamComp.vst3" },
    { "VST3", "/usr/lib/vst3/ZamEQ2.vst3" },
};

struct RealPluginTest : ::testing::TestWithParam<Peer>
{

    static juce::AudioBuffer<float> run (TarvelProcessor& p, int blocks)
    {
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            io.makeCopyOf (testSignal (2, 512, b + 1), true);
            io.applyGain (0.25f);
            p.processBlock (io, midi);
        }
        return io;
    }

    static bool finite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    /** The first continuous control whose value can be moved and read back. */
    static int movableControl (juce::AudioProcessor& plugin)
    {
        const auto& parameters = plugin.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i] != plugin.getBypassParameter() && ! parameters[i]->isDiscrete() && parameters[i]->isAutomatable())
                return i;
        return -1;
    }
};
} // namespace

TEST_P (RealPluginTest, HostsProcessesBypassesAndKeepsItsStateThroughASession)
{
    const auto description = realPlugin (GetParam().format, GetParam().identifier);
    juce::MemoryBlock session;
    int control = -1;
    float movedTo = 0.0f;
    juce::String name;

    {
        TarvelProcessor processor;
        ASSERT_TRUE (prepareProcessor (processor));
        auto& rack = processor.getRack();
        const int key = loadAndWait (rack, description);
        ASSERT_EQ (rack.find (key)->getStatus(), "ready") << rack.find (key)->error;
        name = rack.find (key)->description.name;

        auto out = run (processor, 20);
        EXPECT_TRUE (finite (out));
        EXPECT_GT (out.getMagnitude (0, 512), 0.0f);

        rack.setBypassed (key, true);
        out = run (processor, 20);
        EXPECT_TRUE (finite (out));
        EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
        rack.setBypassed (key, false);

        auto* plugin = rack.processorFor (key);
        control = movableControl (*plugin);
        ASSERT_GE (control, 0);
        auto* parameter = plugin->getParameters()[control];
        movedTo = parameter->getValue() > 0.5f ? 0.2f : 0.8f;
        parameter->setValueNotifyingHost (movedTo);
        run (processor, 2); // an LV2 control reaches the plug-in with its next block
        movedTo = parameter->getValue();
        processor.getStateInformation (session);
    }

    TarvelProcessor restored;
    ASSERT_TRUE (prepareProcessor (restored));
    restored.setStateInformation (session.getData(), (int) session.getSize());
    auto& rack = restored.getRack();
    ASSERT_TRUE (runUntil ([&] {
        const auto keys = rack.getKeys();
        return keys.size() == 1 && ! rack.find (keys[0])->loading;
    }));
    runFor (5);
    const int key = rack.getKeys()[0];
    ASSERT_EQ (rack.find (key)->getStatus(), "ready");
    EXPECT_EQ (rack.find (key)->description.name, name);
    EXPECT_NEAR (rack.parameterFor (key, control)->getValue(), movedTo, 1.0e-3f);
    EXPECT_TRUE (finite (run (restored, 5)));
}

INSTANTIATE_TEST_SUITE_P (Debian, RealPluginTest, ::testing::ValuesIn (peers),
                          [] (const auto& testInfo) {
                              return juce::File::createLegalFileName (juce::String (testInfo.param.format) + "_"
                                                                      + juce::String (testInfo.param.identifier)
                                                                            .fromLastOccurrenceOf ("/", false, false))
                                  .replaceCharacters (".#-", "___")
                                  .toStdString();
                          });
