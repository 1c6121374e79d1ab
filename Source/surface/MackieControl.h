#pragma once

#include "platform/VirtualMidi.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>

/** One Mackie Control main unit, as Logic sees it. Logic sends it display text,
    lights and its handshake; it sends button presses, V-Pot turns and fader
    moves back. It reaches Logic either through two MIDI ports or over UDP
    through the Tarvel Surface helper, which owns the ports Logic connects to.

    One per process (a shared instance). Its lock guards every field; sends hold
    it while the bytes go out, so messages from different threads never
    interleave. */
class MackieControl final : public juce::MidiInputCallback, private juce::Timer
{
public:
    MackieControl();
    ~MackieControl() override;

    /** Closes, then opens the ports by identifier, or the helper link when both
        are empty. Failures land in the state's error. Message thread. */
    void open (const juce::String& outputIdentifier, const juce::String& inputIdentifier);
    /** Message thread. */
    void close();

    bool isOpen() const;
    bool isOnline() const;
    /** The state object the page polls. Any thread. */
    juce::var state() const;
    /** MIDI inputs that can come from Logic (the helper's own ports left out). */
    static juce::var inputs();

    juce::String displayRow (int row) const;
    int displayVersion() const;

    bool press (int note);
    bool button (int note, bool down);
    bool vpot (int strip, int ticks);
    bool fader (int index, int value);
    /** Sends any message over the open transport and logs it; false with none open. */
    bool sendRaw (const juce::MidiMessage&);
    /** Appends a line to the log. */
    void note (const juce::String& line);

    /** Called by the MIDI input's thread or the link thread with each message from Logic. */
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    static constexpr int displaySize = 112;
    static constexpr int rowLength = 56;
    static constexpr int maxLogLines = 400;

    /** The helper's UDP port on 127.0.0.1: 47811, moved only by tests that run
        a helper of their own. */
    static void setHelperPort (int port) noexcept;
    static int getHelperPort() noexcept;

    /** The receive buffer the helper link asks for: 4 MB, so a host's start-up
        burst waits whole while the link's thread waits for the CPU; tests ask
        for less, as a system capping it would give. */
    static void setHelperReceiveBuffer (int bytes) noexcept;
    static int getHelperReceiveBuffer() noexcept;
    /** What the open link's receive buffer really is; 0 without a link. */
    int linkReceiveBuffer() const;

    /** "> " or "< " and the message's bytes as the log shows them. */
    static juce::String logLine (const char* prefix, const juce::MidiMessage&);

private:
    class HelperLink;

    void timerCallback() override;
    void appendLog (const juce::String& line);
    void updateDisplay (const juce::uint8* data, int size);
    void sendHostConnectionQuery();
    void sendSysex (std::initializer_list<juce::uint8> bodyAfterHeader);

    std::unique_ptr<VirtualMidi::Output> outputPort;
    std::unique_ptr<VirtualMidi::Input> inputPort;
    std::unique_ptr<HelperLink> link;
    juce::String error;
    juce::String toLogic, fromLogic;
    juce::CriticalSection lock;
    std::array<char, displaySize> display {};
    std::map<int, bool> lights;
    juce::StringArray log;
    bool online = false;
    int changes = 0;
    int version = 0;
    int versionAtOpening = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MackieControl)
};
