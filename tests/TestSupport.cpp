/*
 * Runs a test program on a live JUCE message loop and holds the helpers its tests share. main
 * starts JUCE, turns logged assertions into test failures and registers Environment, whose SetUp
 * puts scratch paths, simulated Audio Units and an in-memory keychain in place before the first
 * test. The waiting helpers pump the message loop, so work posted to it can finish between two
 * steps of a test. Environment and the tests share one scratch folder and one simulated registry,
 * both function-local statics.
 */
#include "TestSupport.h"

#include "InMemoryKeychain.h"
#include "platform/Paths.h"

#include <iostream>

namespace testing_support
{
// The condition is tested before the clock, so one that already holds returns true without
// dispatching anything, and one met during the last 5 ms slice still counts.
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::File scratchFolder()
{
    // Made once, on first use; the time plus a random number keeps test programs running side by
    // side apart. After TearDown the path is still returned, but the folder is gone.
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarvel-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                    + juce::String (juce::Random::getSystemRandom().nextInt (1000000)));
        f.createDirectory();
        return f;
    }();
    return folder;
}

SimulatedAudioComponents& simulator()
{
    static const auto registry = [] {
        auto r = std::make_shared<SimulatedAudioComponents> (SimulatedAudioComponents::standardCatalogue());
        r->setTimeScale (0.25);
        return r;
    }();
    return *registry;
}

juce::PluginDescription simulated (const juce::String& name)
{
    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
        if (d.name == name)
            return d;
    ADD_FAILURE() << "no simulated unit named " << name;
    return {};
}

juce::PluginDescription realPlugin (const juce::String& formatName, const juce::String& identifier)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);
        // Copied out before the array deletes its descriptions; a file with several types yields
        // the first.
        if (! found.isEmpty())
            return *found.getFirst();
    }
    ADD_FAILURE() << "not installed: " << formatName << " " << identifier;
    return {};
}

bool prepareProcessor (juce::AudioProcessor& processor, int ins, int outs, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
    // A refused layout does not stop the preparation: it goes on with the layout the processor
    // already had, and only the result tells the caller.
    const bool accepted = processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    runFor (5);
    return accepted;
}

Rack::Slot slotOf (const Rack& rack, int key)
{
    const auto s = rack.getSlot (key);
    EXPECT_TRUE (s.has_value()) << "no slot " << key;
    // EXPECT_TRUE lets the test continue, so an empty optional must not be dereferenced here.
    return s.value_or (Rack::Slot {});
}

int loadAndWait (Rack& rack, const juce::PluginDescription& d, int index)
{
    const int key = rack.load (d, index);
    // Waits for runUntil's default 5000 ms at most; the key is returned either way.
    runUntil ([&] {
        const auto slot = rack.getSlot (key);
        return slot.has_value() && ! slot->loading;
    });
    runFor (1); // lets the deferred graph rebuild happen
    return key;
}

juce::AudioBuffer<float> testSignal (int channels, int samples, int seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (seed);
    // Maps [0, 1) to [-1, 1), so 0.75 becomes 0.5. One generator fills channel after channel, so
    // the same seed and shape repeat the block.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}
} // namespace testing_support

namespace
{
/** Tarvel's files go to a scratch folder and the simulated Audio Units are
    installed before any rack exists. */
struct Environment final : ::testing::Environment
{
    void SetUp() override
    {
        Paths::overrideHome (testing_support::scratchFolder());
        // Real plug-ins stay out of scans unless a test asks for them.
        Paths::overridePluginSearchPath ("VST3", juce::FileSearchPath (testing_support::scratchFolder().getChildFile ("no-vst3").getFullPathName()));
        Paths::overridePluginSearchPath ("LV2", juce::FileSearchPath (testing_support::scratchFolder().getChildFile ("no-lv2").getFullPathName()));
        // The empty deleter leaves ownership with the simulator's own static pointer, so releasing
        // this one deletes nothing.
        AudioComponents::install (std::shared_ptr<AudioComponents> (&testing_support::simulator(), [] (AudioComponents*) {}));
        // Every processor warms the secure store up; tests never reach the user's keyring.
        Keychain::install (std::make_shared<InMemoryKeychain>());
    }

    void TearDown() override
    {
        AudioComponents::install (nullptr);
        testing_support::scratchFolder().deleteRecursively();
    }
};

/** Where assertions are kept in an optimised build (the CI build), a failed
    jassert is logged; it fails the test that was running, on any thread. */
struct FailOnAssertion final : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure in "))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FailOnAssertion assertions;
    juce::Logger::setCurrentLogger (&assertions);
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new Environment());
    const auto result = RUN_ALL_TESTS();
    // JUCE does not own the logger, which is destroyed before the initialiser above it, so it is
    // detached while still alive.
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
