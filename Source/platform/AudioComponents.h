#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** The system's registry of Audio Unit components: listing without opening, and
    creating an instance of one. On macOS this is the Audio Component registry;
    on other systems there is none, and a simulator can be installed in its place.

    Listing runs on any thread; instantiate is called on the message thread. */
class AudioComponents
{
public:
    /** Four-character type, subtype and manufacturer codes, most significant byte first. */
    struct Description
    {
        juce::uint32 type = 0, subtype = 0, manufacturer = 0;

        bool operator== (const Description& o) const noexcept
        {
            return type == o.type && subtype == o.subtype && manufacturer == o.manufacturer;
        }
    };

    /** 0 is no component. */
    using Component = int;

    static constexpr juce::uint32 effect = 0x61756678;       // 'aufx'
    static constexpr juce::uint32 musicEffect = 0x61756d66;  // 'aumf'
    static constexpr juce::uint32 musicDevice = 0x61756d75;  // 'aumu'

    /** The status the registry answers when something cannot be read. */
    static constexpr int noError = 0;

    using InstanceCallback = std::function<void (std::unique_ptr<juce::AudioPluginInstance>, const juce::String&)>;

    virtual ~AudioComponents() = default;

    /** The next registered component after `previous` (0 starts the walk) whose
        codes match `filter` (a zero field matches anything); 0 at the end. */
    virtual Component findNext (Component previous, const Description& filter) const = 0;

    virtual int getDescription (Component, Description& out) const = 0;
    virtual int copyName (Component, juce::String& out) const = 0;
    virtual int getVersion (Component, juce::uint32& out) const = 0;

    /** True when creating this component needs the message thread free. */
    virtual bool needsAsynchronousCreation (const Description&) const = 0;

    /** Creates an instance and calls back exactly once, on the message thread:
        with the instance, or with no instance and an error text. */
    virtual void instantiate (const Description&, double sampleRate, int blockSize, InstanceCallback) = 0;

    /** The process-wide registry: this system's own unless one was installed. */
    static std::shared_ptr<AudioComponents> current();

    /** Installs a registry for the whole process (the simulator, in tests and the
        demo); nullptr puts this system's own back. */
    static void install (std::shared_ptr<AudioComponents>);

    /** 'abcd' as its four characters. */
    static juce::String codeToString (juce::uint32 code);

    /** The first four characters as a code; 0 unless there are exactly four. */
    static juce::uint32 stringToCode (const juce::String&);
};
