/*
 * Holds the process-wide Audio Unit registry and converts four-character codes to and from
 * numbers. An installed registry takes precedence; otherwise callers share one fallback that finds
 * no components. A mutex guards the installed pointer, so it can be read and replaced from
 * different threads.
 */
#include "platform/AudioComponents.h"

#include <mutex>

namespace
{
/** This system has no Audio Unit registry: it lists nothing and opens nothing. */
class NoAudioComponents final : public AudioComponents
{
public:
    Component findNext (Component, const Description&) const override { return 0; }
    // A status other than noError tells the caller that the output argument was not filled in.
    int getDescription (Component, Description&) const override { return notFound; }
    int copyName (Component, juce::String&) const override { return notFound; }
    int getVersion (Component, juce::uint32&) const override { return notFound; }
    bool needsAsynchronousCreation (const Description&) const override { return false; }

    void instantiate (const Description&, double, int, InstanceCallback callback) override
    {
        // Runs before instantiate returns, on the caller's own thread, so the caller must be ready
        // for the answer during the call.
        callback (nullptr, "Audio Units are not available on this system.");
    }

private:
    static constexpr int notFound = -1;
};

struct Installed
{
    std::mutex mutex;
    std::shared_ptr<AudioComponents> registry;
};

// Created on first use, so it is ready even for a call made during static initialisation.
Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

// The caller gets its own shared pointer, so the registry it is using stays alive if another is
// installed meanwhile.
std::shared_ptr<AudioComponents> AudioComponents::current()
{
    static const auto none = std::make_shared<NoAudioComponents>();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.registry != nullptr ? i.registry : none;
}

void AudioComponents::install (std::shared_ptr<AudioComponents> registry)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.registry = std::move (registry);
}

juce::String AudioComponents::codeToString (juce::uint32 code)
{
    juce::String s;
    // Takes the top byte first: 0x61756678 gives "aufx".
    for (int shift = 24; shift >= 0; shift -= 8)
        s << juce::String::charToString (static_cast<juce::juce_wchar> ((code >> shift) & 0xff));
    return s;
}

juce::uint32 AudioComponents::stringToCode (const juce::String& text)
{
    if (text.length() != 4)
        return 0;

    juce::uint32 code = 0;
    // Each character moves the earlier ones up a byte, so "aumu" becomes 0x61756d75. Only a
    // character's low 8 bits are kept.
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | (static_cast<juce::uint32> (text[i]) & 0xff);
    return code;
}
