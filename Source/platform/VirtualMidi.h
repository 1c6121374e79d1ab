#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The computer's MIDI devices as the plug-in's own ports see them: listing
    them, opening one by identifier, and making a virtual output. JUCE's devices
    are this system's implementation; tests install one of their own. */
class VirtualMidi
{
public:
    struct Device
    {
        juce::String identifier, name;
    };

    /** An open output. send may be called from any thread, one at a time. */
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual juce::String getName() const = 0;
        virtual void send (const juce::MidiMessage&) = 0;
    };

    /** An open input: delivers to its callback, on a thread of its own, between start and stop. */
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual juce::String getName() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    virtual ~VirtualMidi() = default;

    virtual juce::Array<Device> inputs() = 0;
    virtual juce::Array<Device> outputs() = 0;
    /** nullptr when the device is gone or would not open. */
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback&) = 0;
    /** A new output other programs see under this name; nullptr when the system refuses. */
    virtual std::unique_ptr<Output> createVirtualOutput (const juce::String& name) = 0;

    /** The devices as the page lists them: objects with id and name, in the
        system's order, leaving out those named exactly as one of leaveOut. */
    static juce::var describe (const juce::Array<Device>&, const juce::StringArray& leaveOut);

    static std::shared_ptr<VirtualMidi> current();
    /** Installs devices for the whole process; nullptr puts this system's own back. */
    static void install (std::shared_ptr<VirtualMidi>);
};
