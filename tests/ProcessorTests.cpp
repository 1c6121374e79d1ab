/*
 * Drives a TarvelProcessor the way a host does: it negotiates buses, plays blocks, switches both
 * kinds of bypass, saves and restores sessions, and calls in from other threads. Most audio tests
 * go through one prepared processor whose fades and delay line carry over from block to block, so
 * the order and number of blocks run before a check matter. Expected samples are worked out from
 * the fade length of 480 samples at 48 kHz and from the latency set on the processor. Tests that
 * load plug-ins also need the message loop to run, because loading finishes there.
 */
#include "TestSupport.h"

#include "SimulatedEffect.h"

#include <thread>

using namespace testing_support;

namespace
{
using Set = juce::AudioChannelSet;

// A processor that is ready to play. It is public so that a test can change latency or bypass
// between blocks, and it keeps its state from one run to the next.
struct Prepared
{
    explicit Prepared (int ins = 2, int outs = 2, double rate = 48000.0, int block = 512)
    {
        EXPECT_TRUE (prepareProcessor (processor, ins, outs, rate, block));
    }

    /** Runs one block through; returns the output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, bool hostBypass = false)
    {
        // JUCE processes in place, so the buffer needs the larger of the two channel counts: one
        // input and two outputs take two channels.
        juce::AudioBuffer<float> io (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                     input.getNumSamples());
        // An output channel without an input starts silent, so a right side that the processor
        // fails to fill shows up as a difference.
        io.clear();
        // An input with too few channels repeats its last one: channel 1 of a stereo processor fed
        // a mono signal gets channel 0.
        for (int c = 0; c < processor.getTotalNumInputChannels(); ++c)
            io.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), 0, input.getNumSamples());
        juce::MidiBuffer midi;
        if (hostBypass)
            processor.processBlockBypassed (io, midi);
        else
            processor.processBlock (io, midi);
        return io;
    }

    TarvelProcessor processor;
};

// The largest absolute difference over count samples, or over the whole of a when count is
// negative. offsetB shifts the reading of b alone, so offsetB plus the count must stay within b. A
// result of 0 means the samples are equal.
float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB,
                     int offsetB = 0, int count = -1)
{
    float worst = 0.0f;
    const int n = count < 0 ? a.getNumSamples() : count;
    for (int i = 0; i < n; ++i)
        worst = juce::jmax (worst, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i + offsetB)));
    return worst;
}
} // namespace

TEST (Processor, FixedProperties)
{
    TarvelProcessor p;
    EXPECT_EQ (p.getName(), "Tarvel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_TRUE (p.getParameters().isEmpty());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, BusLayouts)
{
    struct Case { Set in, out; bool ok; };
    // The output must be mono or stereo and the input either match it or be mono. Folding stereo
    // down to mono, a disabled input and wider sets are refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },   { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },     { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false }, { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::createLCR(), false },
    };

    TarvelProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, EmptyRackPassesInputSampleForSample)
{
    Prepared p;
    const auto in = testSignal (2, 512);
    const auto out = p.run (in);
    // Compared with exactly 0, not a tolerance: an empty rack may not even round a sample.
    EXPECT_EQ (maxDifference (out, 0, in, 0), 0.0f);
    EXPECT_EQ (maxDifference (out, 1, in, 1), 0.0f);
}

TEST (Processor, MonoInStereoOutFeedsBothSidesWhenPlayingAndBypassed)
{
    Prepared p (1, 2);
    const auto in = testSignal (1, 512);

    auto out = p.run (in);
    EXPECT_EQ (maxDifference (out, 0, in, 0), 0.0f);
    EXPECT_EQ (maxDifference (out, 1, in, 0), 0.0f);

    p.processor.getRack().bypassAll = true;
    // Three blocks are 1536 samples and the fade takes 480, so the block kept in out lies wholly
    // after it.
    for (int i = 0; i < 3; ++i) // past the 10 ms fade
        out = p.run (in);
    EXPECT_EQ (maxDifference (out, 0, in, 0), 0.0f);
    EXPECT_EQ (maxDifference (out, 1, in, 0), 0.0f);
}

TEST (Processor, RackBypassDelaysTheDryByTheReportedLatency)
{
    Prepared p;
    // The rack is empty and adds no latency, so the value is set by hand; the dry path has to
    // follow what the processor reports.
    p.processor.setLatencySamples (100);
    p.processor.getRack().bypassAll = true;

    // The first block fades from the rack to the dry path; afterwards the output
    // is the input 100 samples late, across block boundaries.
    const auto first = testSignal (2, 512, 1);
    const auto second = testSignal (2, 512, 2);
    p.run (first);
    const auto out = p.run (second);

    // The delay reaches back over the block boundary: 512 - 100 = 412, so output 0 is sample 412
    // of the first block and output 99 is its sample 511.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out.getSample (0, i), first.getSample (0, 412 + i)) << i;
    // From here the source is the second block itself: output 100 is its sample 0.
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ (out.getSample (1, i), second.getSample (1, i - 100)) << i;
}

TEST (Processor, HostBypassGivesTheUndelayedInputAndFadesIn10ms)
{
    Prepared p;
    p.processor.setLatencySamples (100);
    p.processor.getRack().bypassAll = true;
    const auto in = testSignal (2, 512);
    // The first block completes the fade to the delayed dry path and the second plays it steadily,
    // so the next fade starts from a known state.
    p.run (in);
    p.run (in);

    // From the delayed dry to the plain dry: 480 samples at 48 kHz.
    juce::AudioBuffer<float> zeros (2, 512);
    zeros.clear();
    // The input turns silent as the host bypass sets in, while the delayed path still brings 100
    // samples of the block before. The mix can't exceed the larger of the two, which the bound
    // below checks for a signal within 1.
    auto out = p.run (zeros, true);
    // Every sample is a weighted mix whose weights add to one.
    for (int i = 0; i < 512; ++i)
        EXPECT_LE (std::abs (out.getSample (0, i)), 1.0001f);
    // The 512 samples just played outlast the 480 of the fade, so this block must be the plain
    // input from its first sample, with no trace of the 100 samples of delay.
    out = p.run (in, true);
    EXPECT_EQ (maxDifference (out, 0, in, 0), 0.0f);
}

TEST (Processor, FadesKeepUnitWeight)
{
    // With the same constant in every path, any mix of weights summing to one
    // gives the constant back exactly (to rounding).
    Prepared p;
    // With any latency the delay line would first give out what it held before the constant, and
    // the paths would no longer carry the same value.
    p.processor.setLatencySamples (0);
    juce::AudioBuffer<float> constant (2, 128);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (constant.getWritePointer (c), 0.5f, 128);

    // Each pair is rack bypass, then host bypass. The rows switch them singly and together, and
    // once change the rack bypass while the host bypass stays on.
    const bool toggles[][2] = { { true, false }, { false, false }, { true, true }, { false, true }, { false, false } };
    for (const auto& t : toggles)
    {
        p.processor.getRack().bypassAll = t[0];
        // Six blocks of 128 are 768 samples; a fade of 480 ends within the fourth, so each row
        // starts from a settled state.
        for (int block = 0; block < 6; ++block)
        {
            const auto out = p.run (constant, t[1]);
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (out.getSample (0, i), 0.5f, 1.0e-5f);
        }
    }
}

TEST (Processor, FadeTakesTenMilliseconds)
{
    // A trimmed slot makes the rack's output a steady fraction of a steady
    // input, so the host-bypass fade from it to the dry input is a straight
    // line whose every sample can be checked: 480 steps at 48 kHz.
    Prepared p (2, 2, 48000.0, 1024);
    auto& rack = p.processor.getRack();
    rack.setTrim (loadAndWait (rack, simulated ("Channel EQ")), 0.25f);
    juce::AudioBuffer<float> ones (2, 1024);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 1024);
    // Four blocks are 4096 samples, well past the 960 that 20 ms take at 48 kHz.
    for (int b = 0; b < 4; ++b)
        p.run (ones); // the trim's own 20 ms ramp is over
    const float processed = p.run (ones).getSample (0, 1023);
    // The check at sample 478 relies on this bound: there the weight is 1/480, so the output is at
    // most 1 - 0.5/480 = 0.99896, which is under 0.999. A louder rack output could pass that
    // limit.
    ASSERT_LT (processed, 0.5f);

    const auto out = p.run (ones, true);
    for (int i = 0; i < 1024; ++i)
    {
        // The first sample has already taken one step. The weight is 479/480 at i = 0, one half at
        // i = 239 and 0 from i = 479 on; with a processed level of 0.25, sample 239 would be
        // 0.625.
        const float weight = juce::jmax (0.0f, 1.0f - (float) (i + 1) / 480.0f); // of the rack's output
        ASSERT_NEAR (out.getSample (0, i), weight * processed + (1.0f - weight), 1.0e-4f) << i;
    }
    EXPECT_LT (out.getSample (0, 478), 0.999f);         // still fading one sample before 10 ms
    EXPECT_NEAR (out.getSample (0, 479), 1.0f, 1.0e-6f); // and done at 10 ms
}

TEST (Processor, BlocksLongerThanPreparedJumpToTheTargets)
{
    Prepared p (2, 2, 48000.0, 512);
    p.processor.setLatencySamples (64);
    // Neither the 64 samples of latency nor a fade may show in such a block. In the usual path the
    // dry signal would come 64 samples late and the difference would not be 0.
    p.processor.getRack().bypassAll = true;
    const auto big = testSignal (2, 8192);
    const auto out = p.run (big); // longer than max(512, 4096): passed through undelayed
    EXPECT_EQ (maxDifference (out, 0, big, 0), 0.0f);

    p.processor.getRack().bypassAll = false;
    const auto out2 = p.run (big);
    EXPECT_EQ (maxDifference (out2, 1, big, 1), 0.0f); // empty rack
}

TEST (Processor, LatencyBeyondTheRingIsClamped)
{
    Prepared p (1, 1, 1000.0, 16);
    // Ring = 4096 + 2000 samples; a latency of 10000 is clamped to ring − n − 1.
    p.processor.setLatencySamples (10000);
    p.processor.getRack().bypassAll = true;
    const int ring = 4096 + 2000;
    const int n = 16;
    // 6096 - 16 - 1 = 6079 samples, the longest delay that still leaves room for the block being
    // written.
    const int delay = ring - n - 1;

    juce::AudioBuffer<float> block (1, n);
    std::vector<float> history;
    juce::AudioBuffer<float> last;
    // 6096 / 16 + 8 = 389 blocks, or 6224 samples. That is longer than the delay, so the last
    // block reads real history: its first sample comes from index 6224 - 16 - 6079 = 129.
    for (int b = 0; b < (ring / n) + 8; ++b)
    {
        for (int i = 0; i < n; ++i)
        {
            // Each sample holds its own position counted from 1, which a float stores exactly at
            // this size. A wrong delay therefore shows by how many samples it is off.
            block.setSample (0, i, static_cast<float> (history.size() + 1));
            history.push_back (static_cast<float> (history.size() + 1));
        }
        last = p.run (block);
    }
    const auto total = static_cast<int> (history.size());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (last.getSample (0, i), history[(size_t) (total - n + i - delay)]);
}

TEST (Processor, BeforePrepareAudioPassesThroughTheRack)
{
    // Deliberately not prepared: the block must come through although no rate or block size was
    // ever given.
    TarvelProcessor p;
    auto io = testSignal (2, 256);
    const auto copy = io;
    juce::MidiBuffer midi;
    p.processBlock (io, midi);
    EXPECT_EQ (maxDifference (io, 0, copy, 0), 0.0f);
}

//==============================================================================
TEST (Processor, SessionSavesVersionBypassAndRack)
{
    TarvelProcessor p;
    p.getRack().bypassAll = true;
    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    // The documented binary form: magic, length, single-line XML, a zero.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The stored length counts the text alone, without the header or the closing zero.
    EXPECT_EQ (blob.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TARVEL"));
    EXPECT_EQ (xml->getIntAttribute ("version"), 2);
    EXPECT_EQ (xml->getIntAttribute ("bypass"), 1);
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_NE (xml->getChildByName ("RACK"), nullptr);
}

TEST (Processor, RestoreTakesAnyTagAndAnnounces)
{
    struct Case { const char* xml; bool bypass; int slots; };
    const Case cases[] = {
        // An empty description still reads: its slot is added and found missing.
        { "<OTHER bypass=\"1\"><RACK><SLOT bypassed=\"0\"><PLUGIN/></SLOT></RACK></OTHER>", true, 1 },
        { "<TARVEL bypass=\"yes\"/>", true, 0 },
        { "<TARVEL version=\"2\" bypass=\"0\"/>", false, 0 },
    };

    // Each case starts with a loaded slot, so the slot counts prove that a restore replaces the
    // rack instead of adding to it. A session without a RACK element leaves it empty.
    for (const auto& c : cases)
    {
        TarvelProcessor p;
        loadAndWait (p.getRack(), simulated ("Channel EQ"));
        ChangeCounter changes (p.getRack());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (c.xml), blob);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        runFor (20);
        EXPECT_EQ (p.getRack().bypassAll.load(), c.bypass) << c.xml;
        EXPECT_EQ (p.getRack().getKeys().size(), c.slots) << c.xml;
        EXPECT_GE (changes.count, 1);
    }
}

TEST (Processor, RestoringGarbageChangesNothing)
{
    TarvelProcessor p;
    const int key = loadAndWait (p.getRack(), simulated ("Channel EQ"));
    p.getRack().bypassAll = true;
    juce::MemoryBlock before;
    p.getStateInformation (before);

    // In order: nothing, too short for a header, a valid magic with a length of 0x7fffffff but one
    // byte of text, and a well-formed header around four characters that are no XML.
    const std::vector<std::vector<juce::uint8>> garbage = {
        {}, { 1, 2, 3 }, { 0x56, 0x43, 0x32, 0x21, 0xff, 0xff, 0xff, 0x7f, '<' },
        { 0x56, 0x43, 0x32, 0x21, 4, 0, 0, 0, 'n', 'o', 'p', 'e', 0 },
    };
    for (const auto& g : garbage)
        p.setStateInformation (g.data(), (int) g.size());
    runFor (20);

    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ (before, after);
    // The same key, not just an equal description, shows that the slot was never removed and
    // loaded again.
    EXPECT_EQ (p.getRack().getKeys(), juce::Array<int> { key });
}

TEST (Processor, SessionRoundTripKeepsBypassAndSlots)
{
    juce::MemoryBlock blob;
    {
        TarvelProcessor p;
        auto& rack = p.getRack();
        loadAndWait (rack, simulated ("Channel EQ"));
        const int delay = loadAndWait (rack, simulated ("Tape Delay"));
        rack.setBypassed (delay, true);
        rack.bypassAll = true;
        p.getStateInformation (blob);
    }

    TarvelProcessor q;
    q.setStateInformation (blob.getData(), (int) blob.getSize());
    auto& rack = q.getRack();
    // Restored plug-ins load on the message loop, so this waits for the second slot to finish.
    // Slots are taken by position because the keys belong to the new rack.
    ASSERT_TRUE (runUntil ([&] {
        const auto keys = rack.getKeys();
        return keys.size() == 2 && rack.find (keys[1]) != nullptr && ! rack.find (keys[1])->loading;
    }));
    EXPECT_TRUE (rack.bypassAll.load());
    const auto keys = rack.getKeys();
    EXPECT_EQ (rack.find (keys[0])->description.name, "Channel EQ");
    EXPECT_EQ (rack.find (keys[1])->description.name, "Tape Delay");
    EXPECT_TRUE (rack.find (keys[1])->bypassed);
}

//==============================================================================
namespace
{
/** A host's transport at a fixed place. */
struct FixedPlayHead final : juce::AudioPlayHead
{
    // The values are unlikely ones, so that a default transport can't be mistaken for this one.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (137.0);
        info.setPpqPosition (42.5);
        info.setIsPlaying (true);
        return info;
    }
};

/** Runs something on a thread of its own, as a host's thread, while this (the
    message) thread keeps its loop running. */
void onHostThread (const std::function<void()>& fn)
{
    // The new thread may wait for work on the message thread, so a plain join here could block
    // both for good. The loop runs until fn has returned, and only then is the thread joined.
    std::atomic<bool> done { false };
    std::thread host ([&] { fn(); done = true; });
    const bool finished = runUntil ([&] { return done.load(); }, 20000);
    EXPECT_TRUE (finished);
    // The thread still refers to this function's locals and can't be joined without hanging, so
    // the process ends here instead.
    if (! finished)
        std::abort();
    host.join();
}
} // namespace

TEST (Processor, HostedPluginsGetThePlayHeadTheOfflineFlagAndReset)
{
    Prepared p;
    auto& rack = p.processor.getRack();
    const int key = loadAndWait (rack, simulated ("Tape Delay")); // tempo-synced
    auto& delay = dynamic_cast<SimulatedEffect&> (*rack.processorFor (key));
    FixedPlayHead head;
    p.processor.setPlayHead (&head);

    const auto playOneBlock = [&] {
        juce::AudioBuffer<float> io (2, 512);
        io.clear();
        juce::MidiBuffer midi;
        p.processor.processBlock (io, midi);
    };

    // An offline bounce, switched on and played from the host's threads: the
    // block waits until the hosted plug-ins are offline too.
    onHostThread ([&] { p.processor.setNonRealtime (true); });
    onHostThread (playOneBlock);
    auto seen = delay.getLastTransport();
    EXPECT_TRUE (seen.known);
    EXPECT_DOUBLE_EQ (seen.bpm, 137.0);
    EXPECT_DOUBLE_EQ (seen.ppq, 42.5);
    EXPECT_TRUE (seen.playing);
    EXPECT_TRUE (seen.offline);
    EXPECT_TRUE (delay.isNonRealtime());

    onHostThread ([&] { p.processor.setNonRealtime (false); });
    // On the way back to real time the loop gets a moment to pass the flag on before the block is
    // played.
    runFor (5);
    onHostThread (playOneBlock);
    EXPECT_FALSE (delay.getLastTransport().offline);

    // Loading and preparing may have reset the plug-in already, so only the difference counts.
    const int resets = delay.getResets();
    onHostThread ([&] { p.processor.reset(); });
    EXPECT_EQ (delay.getResets(), resets + 1);

    // The play head is declared after the processor and so destroyed before it. Taking it out
    // avoids a dangling pointer and also checks that the plug-in then sees no known transport.
    p.processor.setPlayHead (nullptr);
    playOneBlock();
    EXPECT_FALSE (delay.getLastTransport().known);
}
