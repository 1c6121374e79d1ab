/*
 * Puts JUCE's MIDI devices behind the VirtualMidi interface and keeps the process-wide instance.
 * SystemMidi lists and opens devices, and wraps each opened one in a JuceOutput or JuceInput that
 * owns it, so destroying the wrapper closes the device. current returns the installed instance if
 * there is one, else a SystemMidi made once and kept.
 */
#include "platform/VirtualMidi.h"

#include <mutex>

namespace
{
// The device must not be null, since the calls use it unchecked; SystemMidi wraps one only after
// it has opened.
class JuceOutput final : public VirtualMidi::Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
    juce::String getName() const override { return output->getName(); }
    // Sends within the call itself, with no queue or background thread between.
    void send (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceInput final : public VirtualMidi::Input
{
public:
    explicit JuceInput (std::unique_ptr<juce::MidiInput> i) : input (std::move (i)) {}
    juce::String getName() const override { return input->getName(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

juce::Array<VirtualMidi::Device> toDevices (const juce::Array<juce::MidiDeviceInfo>& infos)
{
    juce::Array<VirtualMidi::Device> devices;
    for (const auto& info : infos)
        devices.add ({ info.identifier, info.name });
    return devices;
}

/** JUCE's devices: CoreMIDI on macOS, the ALSA sequencer on Linux. */
class SystemMidi final : public VirtualMidi
{
public:
    juce::Array<Device> inputs() override { return toDevices (juce::MidiInput::getAvailableDevices()); }
    juce::Array<Device> outputs() override { return toDevices (juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<JuceOutput> (std::move (output));
        return nullptr;
    }

    // The callback is passed on by address and not owned, so it must outlive the returned input.
    // Opening delivers nothing yet; messages flow after start.
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        if (auto input = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<JuceInput> (std::move (input));
        return nullptr;
    }

    std::unique_ptr<Output> createVirtualOutput (const juce::String& name) override
    {
#if JUCE_LINUX || JUCE_BSD
        // Without an ALSA sequencer JUCE would assert before it fails; ask first.
        if (! sequencerPresent())
            return nullptr;
#endif
        if (auto output = juce::MidiOutput::createNewDevice (name))
            return std::make_unique<JuceOutput> (std::move (output));
        return nullptr;
    }

private:
#if JUCE_LINUX || JUCE_BSD
    // Looks for the sequencer's device node afresh on each call, so a sequencer that appears later
    // is noticed.
    static bool sequencerPresent()
    {
        return juce::File ("/dev/snd/seq").exists();
    }
#endif
};

struct Installed
{
    std::mutex mutex;
    std::shared_ptr<VirtualMidi> midi;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

// Two devices A and B with B in leaveOut give one object, for A. With no devices left the result
// is still an array, only empty, so a reader need not handle a missing value.
juce::var VirtualMidi::describe (const juce::Array<Device>& devices, const juce::StringArray& leaveOut)
{
    juce::Array<juce::var> list;

    for (const auto& device : devices)
    {
        if (leaveOut.contains (device.name))
            continue;

        // DynamicObject is reference-counted: the var made from it below takes ownership, so
        // nothing deletes it by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", device.identifier);
        entry->setProperty ("name", device.name);
        list.add (juce::var (entry));
    }

    return list;
}

std::shared_ptr<VirtualMidi> VirtualMidi::current()
{
    static const std::shared_ptr<VirtualMidi> system = std::make_shared<SystemMidi>();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    // The shared_ptr is copied under the lock, so a caller's instance stays alive even if install
    // replaces it right after.
    return i.midi != nullptr ? i.midi : system;
}

void VirtualMidi::install (std::shared_ptr<VirtualMidi> midi)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.midi = std::move (midi);
}
