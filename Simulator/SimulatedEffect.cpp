/*
 * Plays the part of a hosted Audio Unit, with its behaviour taken from a SimulatedUnit. The
 * constructor makes one parameter per control, in the same order; a parameter that is moved calls
 * controlChanged, which turns the gain and latency controls into atomics that render reads on the
 * audio thread. Render makes or alters the sound, applies the gain and then delays the result by
 * the reported latency. prepareToPlay has to come before processing, since it sets the sample rate
 * and sizes the delay line. State is saved as a property list and restored by control position.
 */
#include "SimulatedEffect.h"

#include "platform/AudioUnitFormat.h"

#include <limits>

/** A control as the host sees it: normalised value, the unit's own text. */
class SimulatedEffect::Parameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    // Sets the default without calling the owner, which is still being constructed; its
    // constructor passes the starting values to controlChanged once all the parameters exist.
    Parameter (SimulatedEffect& ownerToUse, int indexToUse, const SimulatedUnit::Control& c)
        : owner (ownerToUse), index (indexToUse), control (c), value (c.toNormalised (c.defaultValue))
    {
    }

    float getValue() const override { return value.load(); }

    void setValue (float newValue) override
    {
        // Values outside 0 to 1 are clamped, which also covers numbers read from a saved state.
        // The owner gets the clamped value.
        value = juce::jlimit (0.0f, 1.0f, newValue);
        owner.controlChanged (index, value.load());
    }

    float getDefaultValue() const override { return control.toNormalised (control.defaultValue); }
    juce::String getName (int maximumLength) const override { return control.name.substring (0, maximumLength); }
    juce::String getLabel() const override { return control.label; }
    juce::String getText (float normalised, int maximumLength) const override
    {
        // Counted so that getTextRequests can show how often a host asks for texts, which matters
        // for units with thousands of controls.
        ++textRequests;
        return control.textFor (normalised).substring (0, maximumLength);
    }

    float getValueForText (const juce::String& text) const override
    {
        // A name matches whatever its case, and its index is scaled to 0 to 1: "1/8 D" at index 6
        // of twelve gives 6 / 11. The jmax avoids dividing by zero when there is a single name.
        if (const auto at = control.valueStrings.indexOf (text.trim(), true); at >= 0)
            return static_cast<float> (at) / static_cast<float> (juce::jmax (1, control.valueStrings.size() - 1));
        // Otherwise the number at the start of the text is taken in the control's own values, so
        // "-6.0 dB" means -6 and not a normalised position.
        return control.toNormalised (text.getFloatValue());
    }

    int getNumSteps() const override
    {
        return control.isStepped() ? control.numSteps() : juce::AudioProcessor::getDefaultNumParameterSteps();
    }

    bool isDiscrete() const override { return control.isStepped(); }
    juce::StringArray getAllValueStrings() const override { return control.valueStrings; }
    // The ID is the position, so reordering a unit's controls gives them other IDs.
    juce::String getParameterID() const override { return juce::String (index); }

    // Mutable because getText is const, and atomic because texts may be requested on one thread
    // while the count is read on another.
    mutable std::atomic<int> textRequests { 0 };

private:
    // The effect owns its parameters through addHostedParameter, so this reference outlives its
    // use.
    SimulatedEffect& owner;
    const int index;
    const SimulatedUnit::Control control;
    std::atomic<float> value;
};

/** The unit's own bypass switch, for units that report one. */
class BypassParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    float getValue() const override { return value.load(); }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Bypass").substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float v, int) const override { return v >= 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override { return text.equalsIgnoreCase ("On") ? 1.0f : 0.0f; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getParameterID() const override { return "bypass"; }

    // Written by whoever moves the switch and read by processBlock on the audio thread.
    std::atomic<float> value { 0.0f };
};

//==============================================================================
SimulatedEffect::BusesProperties SimulatedEffect::busesFor (const SimulatedUnit& u)
{
    BusesProperties buses;
    switch (u.buses)
    {
        case SimulatedUnit::Buses::stereo:
            buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
            buses = buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
            break;
        case SimulatedUnit::Buses::monoOnly:
            buses = buses.withInput ("Input", juce::AudioChannelSet::mono(), true);
            buses = buses.withOutput ("Output", juce::AudioChannelSet::mono(), true);
            break;
        case SimulatedUnit::Buses::noInput:
            buses = buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
            break;
    }
    return buses;
}

// Parameters are added in the order of unit.controls, so an index means the same control in the
// unit, in the controls list and in the host's parameter list.
SimulatedEffect::SimulatedEffect (const SimulatedUnit& u) : AudioPluginInstance (busesFor (u)), unit (u)
{
    for (size_t i = 0; i < unit.controls.size(); ++i)
    {
        auto parameter = std::make_unique<Parameter> (*this, static_cast<int> (i), unit.controls[i]);
        // The list keeps a plain pointer for quick access by index; ownership goes to the
        // processor on the next line, after which the unique_ptr is empty.
        controls.add (parameter.get());
        addHostedParameter (std::move (parameter));
    }

    // The switch comes after all the controls so that their indexes stay as they are. It is left
    // out of the controls list, and so out of the saved state as well.
    if (unit.hasBypassParameter)
    {
        auto bypass = std::make_unique<BypassParameter>();
        bypassParameter = bypass.get();
        addHostedParameter (std::move (bypass));
    }

    latency = unit.latencySamples;
    setLatencySamples (unit.latencySamples);
    // Brings the gain and latency in line with the defaults, since constructing a parameter does
    // not report its value.
    for (int i = 0; i < controls.size(); ++i)
        controlChanged (i, controls[i]->getValue());
    ++liveInstances;
}

SimulatedEffect::~SimulatedEffect()
{
    --liveInstances;
}

// Keeps two copies in step: the atomic that render delays by, and the figure the host reads to
// compensate.
void SimulatedEffect::setLatency (int samples)
{
    latency = juce::jmax (0, samples);
    setLatencySamples (latency.load());
}

int SimulatedEffect::getTextRequests (int controlIndex) const
{
    return juce::isPositiveAndBelow (controlIndex, controls.size()) ? controls[controlIndex]->textRequests.load() : 0;
}

void SimulatedEffect::clearTextRequests()
{
    for (auto* c : controls)
        c->textRequests = 0;
}

// Applies a control that affects the audio; other controls only hold their value. If one index
// were both gain and latency, it would act as gain.
void SimulatedEffect::controlChanged (int index, float normalised)
{
    const auto& control = unit.controls[(size_t) index];
    const auto value = control.toValue (normalised);

    // A control reaching down to -100 dB gives exactly zero at its bottom. Elsewhere dB becomes a
    // factor: 0 dB is 1 and -6 dB about 0.5.
    if (index == unit.gainControl)
        gain = normalised <= 0.0f && control.minValue <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (value);
    else if (index == unit.latencyControl)
    {
        // The constructor gets here before a rate has been set, so 44100 stands in; prepareToPlay
        // works the latency out again at the real rate.
        const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
        setLatency (juce::roundToInt (value * 0.001 * sampleRate));
    }
}

// Takes the description from the installed registry, as for any listed unit. If the codes are not
// registered or cannot be described, only the name and format are filled in. The channel counts
// come from this instance in both cases, as they depend on its current layout.
void SimulatedEffect::fillInPluginDescription (juce::PluginDescription& d) const
{
    auto registry = AudioComponents::current();
    const auto component = registry->findNext (0, unit.codes);
    if (component == 0 || ! AudioUnitFormat::describeComponent (*registry, component, d))
    {
        d.name = d.descriptiveName = unit.getName();
        d.pluginFormatName = AudioUnitFormat::formatName;
    }
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

// Mono-only units need mono on both sides, and units without input are judged by their output
// alone. The stereo case leaves the switch for the check at the end, which also accepts mono as
// long as input and output match.
bool SimulatedEffect::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    switch (unit.buses)
    {
        case SimulatedUnit::Buses::monoOnly:
            return out == juce::AudioChannelSet::mono() && layout.getMainInputChannelSet() == out;
        case SimulatedUnit::Buses::noInput:
            return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
        case SimulatedUnit::Buses::stereo:
            break;
    }
    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
           && layout.getMainInputChannelSet() == out;
}

void SimulatedEffect::prepareToPlay (double sampleRate, int)
{
    rate = sampleRate;
    // Room for a second of latency, so changing it never allocates while running.
    delayLine.setSize (juce::jmax (1, getTotalNumOutputChannels()), static_cast<int> (sampleRate) + 1);
    delayLine.clear();
    delayWrite = 0;
    phase = 0.0;
    // The control is in milliseconds, so its length in samples follows the rate: 5 ms is 240
    // samples at 48000 Hz and 480 at 96000 Hz.
    if (unit.latencyControl >= 0)
        controlChanged (unit.latencyControl, controls[unit.latencyControl]->getValue());
}

// Each field is loaded separately, so a call made during processing may combine values from two
// blocks.
SimulatedEffect::Transport SimulatedEffect::getLastTransport() const
{
    return { seenKnown.load(), seenBpm.load(), seenPpq.load(), seenPlaying.load(), seenOffline.load() };
}

void SimulatedEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    seenOffline = isNonRealtime();
    const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::nullopt;
    // Without a play head or a position this turns false, while the tempo, position and playing
    // fields keep what they last held. Check it before using them.
    seenKnown = position.hasValue();
    if (position.hasValue())
    {
        seenBpm = position->getBpm().orFallback (0.0);
        seenPpq = position->getPpqPosition().orFallback (0.0);
        seenPlaying = position->getIsPlaying();
    }

    const bool bypassed = bypassParameter != nullptr && bypassParameter->getValue() >= 0.5f;
    render (buffer, bypassed);
}

void SimulatedEffect::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

// Audio thread. A bypassed unit keeps its latency, as a well-behaved unit does.
void SimulatedEffect::render (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    // The buffer may have more channels than the unit has outputs, or fewer, so only those present
    // in both are written.
    const int outs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());

    if (! bypassed)
    {
        if (unit.sound == SimulatedUnit::Sound::tone)
        {
            // The phase step for a 440 Hz sine, about 0.0576 radians at 48000 Hz.
            const double increment = juce::MathConstants<double>::twoPi * 440.0 / rate;
            for (int i = 0; i < n; ++i)
            {
                const auto s = static_cast<float> (0.25 * std::sin (phase));
                // The phase carries over from block to block, so the tone has no jumps at block
                // edges, and wrapping keeps it small however long it runs. It moves once per
                // sample, which gives all channels the same signal.
                phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
                for (int c = 0; c < outs; ++c)
                    buffer.setSample (c, i, s);
            }
        }
        else if (unit.sound == SimulatedUnit::Sound::silence)
        {
            buffer.clear();
        }
        else if (unit.sound == SimulatedUnit::Sound::notFinite)
        {
            // A filter that has blown up: every other sample is NaN.
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < n; i += 2)
                    buffer.setSample (c, i, std::numeric_limits<float>::quiet_NaN());
        }
        // The gain is read once, so a control moved during a block takes effect at the next one.
        // NaN samples stay NaN through the multiplication.
        buffer.applyGain (0, n, gain.load());
    }
    else if (unit.buses == SimulatedUnit::Buses::noInput)
    {
        // With no input there is nothing to pass through, so a bypassed generator must clear
        // whatever the buffer held.
        buffer.clear();
    }

    const int length = delayLine.getNumSamples();
    // One slot less than the line is the longest delay it can hold; a line of 48001 samples allows
    // 48000, a second at that rate.
    const int delay = juce::jlimit (0, length - 1, latency.load());
    if (delay == 0 || length <= 1)
        return;

    for (int c = 0; c < outs && c < delayLine.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        auto* line = delayLine.getWritePointer (c);
        // Every channel starts from the same write position, so the shared one moves on only after
        // the loop over the channels.
        int w = delayWrite;
        for (int i = 0; i < n; ++i)
        {
            // The new sample is stored before the delayed one is read, because both use the same
            // buffer. Adding length keeps the index from going negative: with length 10, w 2 and
            // delay 5 it reads slot 7.
            line[w] = data[i];
            data[i] = line[(w - delay + length) % length];
            w = (w + 1) % length;
        }
    }
    delayWrite = (delayWrite + n) % length;
}

juce::AudioProcessorEditor* SimulatedEffect::createEditor()
{
    return unit.hasEditor ? new juce::GenericAudioProcessorEditor (*this) : nullptr;
}

//==============================================================================
void SimulatedEffect::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement plist ("plist");
    plist.setAttribute ("version", "1.0");
    auto* dict = plist.createNewChildElement ("dict");

    // Adds a key and its value as neighbours, the pairing that setStateInformation relies on when
    // it reads the dict.
    const auto addInteger = [dict] (const char* key, juce::int64 v)
    {
        dict->createNewChildElement ("key")->addTextElement (key);
        dict->createNewChildElement ("integer")->addTextElement (juce::String (v));
    };
    addInteger ("manufacturer", unit.codes.manufacturer);
    addInteger ("subtype", unit.codes.subtype);
    addInteger ("type", unit.codes.type);
    addInteger ("version", unit.version);
    dict->createNewChildElement ("key")->addTextElement ("name");
    dict->createNewChildElement ("string")->addTextElement ("Untitled");
    dict->createNewChildElement ("key")->addTextElement ("parameters");
    auto* values = dict->createNewChildElement ("array");
    // Normalised values in control order, without names. Nine decimals keep the rounding far below
    // anything a control shows.
    for (auto* c : controls)
        values->createNewChildElement ("real")->addTextElement (juce::String (c->getValue(), 9));

    const auto text = plist.toString (juce::XmlElement::TextFormat().singleLine());
    // Stores the UTF-8 bytes without a terminator, so reading them back depends on the size passed
    // in.
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Restores what getStateInformation wrote. Data that is not a property list, or that carries
// another unit's codes, is ignored without a message and leaves every control as it was.
void SimulatedEffect::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data), sizeInBytes));
    if (xml == nullptr || ! xml->hasTagName ("plist"))
        return;
    const auto* dict = xml->getChildByName ("dict");
    if (dict == nullptr)
        return;

    // A state belongs to the unit that wrote it.
    juce::int64 manufacturer = -1, subtype = -1, type = -1;
    const juce::XmlElement* values = nullptr;
    // Steps from key to key and takes the element after each as its value, so the order of the
    // entries does not matter and unknown keys are skipped.
    for (const auto* key = dict->getChildByName ("key"); key != nullptr; key = key->getNextElementWithTagName ("key"))
    {
        const auto* item = key->getNextElement();
        if (item == nullptr)
            break;
        const auto name = key->getAllSubText();
        const auto number = item->getAllSubText().getLargeIntValue();
        if (name == "manufacturer") manufacturer = number;
        else if (name == "subtype") subtype = number;
        else if (name == "type") type = number;
        else if (name == "parameters") values = item;
    }
    // The codes are unsigned, so the starting value of -1 matches none of them: a state lacking a
    // code is refused like one with the wrong code.
    if (manufacturer != unit.codes.manufacturer || subtype != unit.codes.subtype || type != unit.codes.type || values == nullptr)
        return;

    int i = 0;
    // Values are matched by position. Extra ones are dropped, and controls beyond the end of a
    // shorter list keep their setting. Going through setValueNotifyingHost also updates the gain
    // and latency and tells the host's listeners.
    for (const auto* v : values->getChildIterator())
        if (i < controls.size())
            controls[i++]->setValueNotifyingHost (v->getAllSubText().getFloatValue());
}
