/*
 * Stands in for the system's MIDI devices in tests. The device lists, the records of open inputs
 * and the log of sent messages live in InMemoryMidi behind one mutex. An opened output writes hex
 * lines to the log, which sentTo() filters by name; an opened input shares a record with the list
 * that inject() walks. Both kinds of handle keep a reference to the InMemoryMidi, so it has to
 * outlive them.
 */
#include "InMemoryMidi.h"

class InMemoryMidi::RecordingOutput final : public VirtualMidi::Output
{
public:
    RecordingOutput (InMemoryMidi& m, juce::String n) : midi (m), name (std::move (n)) {}
    juce::String getName() const override { return name; }

    void send (const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::recursive_mutex> hold (midi.mutex);
        // Logged under the output's name, not its identifier, so outputs of the same name share
        // one history in sentTo().
        midi.sent.emplace_back (name, hex (message));
    }

private:
    InMemoryMidi& midi;
    juce::String name;
};

class InMemoryMidi::InjectedInput final : public VirtualMidi::Input
{
public:
    InjectedInput (InMemoryMidi& m, std::shared_ptr<OpenInput> o, juce::String n)
        : midi (m), open (std::move (o)), name (std::move (n))
    {
    }

    ~InjectedInput() override
    {
        const std::lock_guard<std::recursive_mutex> hold (midi.mutex);
        auto& list = midi.openInputs;
        // Compares pointers, so closing one input leaves another one opened on the same device in
        // the list.
        list.erase (std::remove (list.begin(), list.end(), open), list.end());
    }

    juce::String getName() const override { return name; }
    void start() override { setStarted (true); }
    void stop() override { setStarted (false); }

private:
    void setStarted (bool s)
    {
        const std::lock_guard<std::recursive_mutex> hold (midi.mutex);
        open->started = s;
    }

    InMemoryMidi& midi;
    std::shared_ptr<OpenInput> open;
    juce::String name;
};

void InMemoryMidi::addInput (const juce::String& identifier, const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    inputDevices.add ({ identifier, name });
}

void InMemoryMidi::addOutput (const juce::String& identifier, const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    outputDevices.add ({ identifier, name });
}

void InMemoryMidi::inject (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    // The callbacks are gathered under the lock but called after it is released: one that opens or
    // closes an input would otherwise change openInputs in the middle of the loop.
    std::vector<juce::MidiInputCallback*> targets;
    {
        const std::lock_guard<std::recursive_mutex> hold (mutex);
        for (const auto& open : openInputs)
            if (open->identifier == inputIdentifier && open->started)
                targets.push_back (open->callback);
    }

    // The source argument is null because no juce::MidiInput stands behind these devices.
    for (auto* callback : targets)
        callback->handleIncomingMidiMessage (nullptr, message);
}

juce::StringArray InMemoryMidi::sentTo (const juce::String& outputName) const
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    juce::StringArray lines;
    for (const auto& [name, line] : sent)
        if (name == outputName)
            lines.add (line);
    return lines;
}

void InMemoryMidi::clearSent()
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    sent.clear();
}

juce::Array<VirtualMidi::Device> InMemoryMidi::inputs()
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    return inputDevices;
}

juce::Array<VirtualMidi::Device> InMemoryMidi::outputs()
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    return outputDevices;
}

std::unique_ptr<VirtualMidi::Output> InMemoryMidi::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    // With duplicate identifiers the first device added wins; an unknown one gives null.
    for (const auto& d : outputDevices)
        if (d.identifier == identifier)
            return std::make_unique<RecordingOutput> (*this, d.name);
    return nullptr;
}

std::unique_ptr<VirtualMidi::Input> InMemoryMidi::openInput (const juce::String& identifier,
                                                             juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::recursive_mutex> hold (mutex);
    for (const auto& d : inputDevices)
        if (d.identifier == identifier)
        {
            // The list and the handle share this record. It begins with started false, so inject()
            // passes it over until start() is called.
            auto open = std::make_shared<OpenInput>();
            open->identifier = identifier;
            open->callback = &callback;
            openInputs.push_back (open);
            return std::make_unique<InjectedInput> (*this, open, d.name);
        }
    return nullptr;
}

std::unique_ptr<VirtualMidi::Output> InMemoryMidi::createVirtualOutput (const juce::String& name)
{
    // A virtual output is not added to outputDevices, so outputs() does not list it, yet what it
    // sends is logged like the rest.
    if (refuseVirtual)
        return nullptr;
    return std::make_unique<RecordingOutput> (*this, name);
}

juce::String InMemoryMidi::hex (const juce::MidiMessage& message)
{
    // A note-on for note 60 at velocity 100 on channel 1 becomes "90 3C 64".
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase();
}
