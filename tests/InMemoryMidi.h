#pragma once

#include "platform/VirtualMidi.h"

#include <mutex>
#include <vector>

/** MIDI devices that live in the test: outputs record what they were sent,
    inputs deliver what the test injects, from the test's own thread. */
class InMemoryMidi final : public VirtualMidi
{
public:
    void addInput (const juce::String& identifier, const juce::String& name);
    void addOutput (const juce::String& identifier, const juce::String& name);
    /** Virtual outputs are refused after this, as a system without MIDI does. */
    void refuseVirtualOutputs() { refuseVirtual = true; }

    /** Delivers a message to every started input opened on that device. */
    void inject (const juce::String& inputIdentifier, const juce::MidiMessage&);
    /** Every message sent to outputs named so, oldest first, as hex lines. */
    juce::StringArray sentTo (const juce::String& outputName) const;
    void clearSent();

    juce::Array<Device> inputs() override;
    juce::Array<Device> outputs() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback&) override;
    std::unique_ptr<Output> createVirtualOutput (const juce::String& name) override;

    /** A message's bytes as upper-case hex pairs with single spaces. */
    static juce::String hex (const juce::MidiMessage&);

private:
    struct OpenInput
    {
        juce::String identifier;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    class RecordingOutput;
    class InjectedInput;

    mutable std::recursive_mutex mutex;
    juce::Array<Device> inputDevices, outputDevices;
    std::vector<std::shared_ptr<OpenInput>> openInputs;
    std::vector<std::pair<juce::String, juce::String>> sent;
    bool refuseVirtual = false;
};

namespace juce
{
/** Failed expectations show the lines, not the bytes of the array. */
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (" | ") << "]";
}
} // namespace juce
