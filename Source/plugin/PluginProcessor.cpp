/*
 * Runs the host's audio through the rack and fades between three signals: the rack's output, the
 * input delayed by the reported latency, and the input as it came. Both process callbacks lead to
 * run, which relies on prepareToPlay having sized the ring and the dry buffers. The latency
 * reaches the audio thread through latencyForAudio, which the processor updates by listening to
 * itself. The rack and its bypass are saved and restored as XML.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/PluginEditor.h"
#include "plugin/SecureStore.h"

namespace
{
/** Processors alive in this process: the last one's going stops the shared jobs. */
std::atomic<int> liveProcessors { 0 };
} // namespace

TarvelProcessor::TarvelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    ++liveProcessors;
    addListener (this);
    SecureStore::warmUp();
    testHook.setPageEvaluator ([this] (const juce::String& script, TestHook::PageCompletion done)
    {
        return evaluateInPage (script, std::move (done));
    });
}

// Whichever thread the host destroys plug-ins on.
TarvelProcessor::~TarvelProcessor()
{
    removeListener (this);

    // The last one asks every shared job to stop before anything is waited
    // for, so their bounds run side by side; the members' going then waits.
    if (--liveProcessors == 0)
    {
        logicJobs->requestStop();
        logicPluginSetter->cancel();
    }
}

// Whichever thread set the latency.
void TarvelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    // Other kinds of change are ignored. Keeping a copy lets run load the latency without asking
    // the base class for it on the audio thread.
    if (details.latencyChanged)
        latencyForAudio = getLatencySamples();
}

bool TarvelProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    const auto in = layout.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Mono to mono, stereo to stereo and mono to stereo pass; stereo to mono does not, nor does a
    // disabled input, which equals neither output allowed above.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

void TarvelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The Logic setter turns milliseconds into samples at the host's rate.
    LogicPluginSetter::hostSampleRate = sampleRate;
    rack.prepare (sampleRate, samplesPerBlock, getTotalNumInputChannels(), getTotalNumOutputChannels());

    const int channels = juce::jmax (1, getTotalNumOutputChannels());
    const int block = juce::jmax (samplesPerBlock, 4096);
    // The ring holds two seconds of delay on top of a whole block: at 48000 Hz with blocks of 512,
    // block is 4096 and the ring 4096 + 96000 = 100096 samples. The floor of 4096 also lets a
    // block larger than announced fit, up to that size.
    const int ringLength = block + static_cast<int> (2.0 * sampleRate);

    if (dryRing.getNumChannels() != channels || dryRing.getNumSamples() != ringLength)
        dryRing.setSize (channels, ringLength);
    dryRing.clear();

    for (auto* b : { &plainDry, &delayedDry })
        if (b->getNumChannels() != channels || b->getNumSamples() != block)
            b->setSize (channels, block);

    writePosition = 0;
    // A full fade takes 10 ms: at 48000 Hz the step is 1/480. The lower bound of one sample keeps
    // a zero rate from dividing by zero.
    gainStep = 1.0f / static_cast<float> (juce::jmax (0.01 * sampleRate, 1.0));
}

void TarvelProcessor::releaseResources()
{
    rack.release();
}

// Host thread: the hosted plug-ins forget what they were playing.
void TarvelProcessor::reset()
{
    rack.reset();
}

// Host thread: offline bounces reach the hosted plug-ins too.
void TarvelProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime (isNonRealtime);
    rack.setNonRealtime (isNonRealtime);
}

void TarvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    run (buffer, midi, false);
}

void TarvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    run (buffer, midi, true);
}

// Audio thread: allocates nothing, takes no lock.
void TarvelProcessor::run (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypass)
{
    const juce::ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();
    const int ch = juce::jmin (buffer.getNumChannels(), outs, plainDry.getNumChannels());
    const int latency = latencyForAudio.load();

    const bool rackBypassed = rack.bypassAll.load();
    // Exactly one of the three targets is 1. Host bypass wins over the rack's own and chooses the
    // undelayed input; the rack's bypass alone chooses the delayed one.
    const float processedTarget = hostBypass || rackBypassed ? 0.0f : 1.0f;
    const float delayedTarget = ! hostBypass && rackBypassed ? 1.0f : 0.0f;
    const float plainTarget = hostBypass ? 1.0f : 0.0f;

    const int ringLength = dryRing.getNumSamples();
    const bool ready = ringLength > 0 && ins > 0;
    const bool fits = n <= plainDry.getNumSamples();

    const auto clearExtraOutputs = [&]
    {
        for (int c = ins; c < outs; ++c)
            buffer.clear (c, 0, n);
    };

    if (! (ready && fits))
    {
        // Without the ring there is nothing to fade between, so the gains jump to their targets.
        // The next block that fits then starts from settled gains, not from a fade left half done.
        processedGain = processedTarget;
        delayedDryGain = delayedTarget;
        plainDryGain = plainTarget;

        if (hostBypass || rackBypassed)
        {
            passThrough (buffer);
        }
        else
        {
            clearExtraOutputs();
            rack.process (buffer, midi);
        }
        return;
    }

    // With a ring of 100096 and a block of 512 the delay stops at 99583 samples; a negative
    // latency counts as none.
    const int delay = latency < 0 ? 0 : juce::jmin (latency, ringLength - n - 1);

    // The block goes into the ring, and the delayed dry comes out of it, in at
    // most two contiguous pieces each. Writing the whole block before reading is
    // the same as sample by sample: the delay is clamped so that a read never
    // meets a position this block overwrites.
    const int writeFirst = juce::jmin (n, ringLength - writePosition);
    // Adding the ring length keeps the left side of the remainder from going negative. With a ring
    // of 100096, a write position of 100, a delay of 300 and a block of 512, reading starts at
    // 99896, takes 200 samples to the ring's end and the other 312 from its start.
    const int readStart = (writePosition - delay + ringLength) % ringLength;
    const int readFirst = juce::jmin (n, ringLength - readStart);

    for (int c = 0; c < ch; ++c)
    {
        // Outputs beyond the inputs take the last input, so a mono input fills both dry channels
        // of a stereo output.
        const auto* in = buffer.getReadPointer (juce::jmin (c, ins - 1));
        auto* ring = dryRing.getWritePointer (c);
        auto* delayed = delayedDry.getWritePointer (c);

        juce::FloatVectorOperations::copy (plainDry.getWritePointer (c), in, n);
        juce::FloatVectorOperations::copy (ring + writePosition, in, writeFirst);
        juce::FloatVectorOperations::copy (ring, in + writeFirst, n - writeFirst);
        juce::FloatVectorOperations::copy (delayed, ring + readStart, readFirst);
        juce::FloatVectorOperations::copy (delayed + readFirst, ring, n - readFirst);
    }

    writePosition = (writePosition + n) % ringLength;

    clearExtraOutputs();
    // The rack works in place, so the dry copies must be taken before this call. It runs here
    // under either bypass too, which gives the fades below its current output to blend.
    rack.process (buffer, midi);

    // Comparing floats exactly works because approach lands on the target itself. Once settled,
    // the block needs no mixing: the buffer already holds the rack's output, or one dry copy
    // replaces it.
    if (processedGain == processedTarget && delayedDryGain == delayedTarget && plainDryGain == plainTarget)
    {
        if (ch <= 0 || processedTarget == 1.0f)
            return;

        const auto& dry = hostBypass ? plainDry : delayedDry;
        for (int c = 0; c < ch; ++c)
            buffer.copyFrom (c, 0, dry, c, 0, n);
        return;
    }

    const auto approach = [step = gainStep] (float value, float target)
    {
        return value < target ? juce::jmin (value + step, target) : juce::jmax (value - step, target);
    };

    for (int i = 0; i < n; ++i)
    {
        processedGain = approach (processedGain, processedTarget);
        delayedDryGain = approach (delayedDryGain, delayedTarget);
        plainDryGain = approach (plainDryGain, plainTarget);

        const float sum = processedGain + delayedDryGain + plainDryGain;
        // Dividing by the sum keeps the level steady when a fade is interrupted. If both bypasses
        // change halfway, gains of 0.5, 0.5 and 0 pass through 0.25 each; they sum to 0.75, and k
        // = 1.33 makes up the rest.
        const float k = sum > 0.0f ? 1.0f / sum : 0.0f;

        for (int c = 0; c < ch; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[i] = (processedGain * out[i] + delayedDryGain * delayedDry.getSample (c, i)
                      + plainDryGain * plainDry.getSample (c, i)) * k;
        }
    }
}

// Audio thread: the input as the output, without the rack.
void TarvelProcessor::passThrough (juce::AudioBuffer<float>& buffer) const
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();

    // Input and output share the buffer, so with no extra outputs the input is already in place.
    if (outs <= ins)
        return;

    for (int c = ins; c < outs && c < buffer.getNumChannels(); ++c)
    {
        if (ins <= 0)
            buffer.clear (c, 0, n);
        else
            buffer.copyFrom (c, 0, buffer, ins - 1, 0, n);
    }
}

//==============================================================================
void TarvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("TARVEL");
    root.setAttribute ("version", 2);
    root.setAttribute ("bypass", rack.bypassAll.load() ? 1 : 0);
    // The root element takes ownership of the child, hence the release.
    root.addChildElement (rack.createXml().release());
    copyXmlToBinary (root, destData);
}

void TarvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // Data that does not parse leaves the rack and its bypass as they were.
    if (xml == nullptr)
        return;

    rack.bypassAll = xml->getBoolAttribute ("bypass");
    // An open editor listens to the rack and passes its state on to the page.
    rack.sendChangeMessage();

    if (const auto* rackXml = xml->getChildByName ("RACK"))
        rack.restoreFromXml (*rackXml);
    else
        rack.restoreFromXml (juce::XmlElement ("RACK"));
}

juce::AudioProcessorEditor* TarvelProcessor::createEditor()
{
    return new TarvelEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvelProcessor();
}

// False means no window with a browser is open and the callback will not be called. True means
// only that the script was handed over; its result or error comes through the callback.
bool TarvelProcessor::evaluateInPage (const juce::String& script, PageEvaluationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* editor = dynamic_cast<TarvelEditor*> (getActiveEditor());
    if (editor == nullptr || ! editor->hasWebView())
        return false;

    editor->getWebView().evaluateJavascript (script, [callback] (PageSession::EvaluationResult result)
    {
        if (result.result.has_value())
            callback (true, *result.result, {});
        else
            callback (false, {}, result.error.isNotEmpty() ? result.error : juce::String ("script failed"));
    });
    return true;
}
