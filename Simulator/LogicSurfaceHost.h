#pragma once

#include "LogicPlugins.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Logic's control-surface side, as a Mackie Control main unit meets it: the
    handshake, display text by sysex 12, lights by notes, the Track view and the
    Plug-in assignment mode with its slot list, plug-in parameter pages with
    page labels, and V-Pots that move values in steps and stall at the ends.
    Every plug-in and its displays come from LogicPlugins.

    A model only: messages in through receive, out through the sender; time
    is given by the caller. Used on one thread at a time. */
class LogicSurfaceHost
{
public:
    using Sender = std::function<void (const juce::MidiMessage&)>;

    enum class View
    {
        none,
        track,
        slotList,
        pluginPage
    };

    struct Setup
    {
        juce::String trackName = "Audio 1";
        /** One entry per insert slot, top first: a LogicPlugins name, "Tarvel" or "" (empty). */
        std::vector<juce::String> slots { "Tarvel", "Channel EQ", "Compressor", "" };
        /** Real Logic sometimes sends no text until a button is pressed; the surface then nudges it. */
        bool displayOnConnect = false;
        int pageLabelMs = 800;
    };

    LogicSurfaceHost (Setup, Sender);

    /** Asks for the surface as Logic does when its ports connect. */
    void start (juce::uint32 nowMs);
    void receive (const juce::MidiMessage&, juce::uint32 nowMs);
    /** Repeats the device query until the surface answers; ends page labels. */
    void tick (juce::uint32 nowMs);

    bool isConnected() const noexcept { return connected; }
    juce::String surfaceVersion() const { return version; }
    View currentView() const noexcept { return view; }
    int currentPage() const noexcept { return page; }
    /** The display as last sent: 56 characters per row. */
    juce::String row (int index) const;
    /** The value a slot's plug-in holds for a setting, as stored. */
    float value (int slot, const juce::String& setting) const;
    juce::String shown (int slot, const juce::String& setting) const;

    /** A name or value cut to a 7-character cell as Logic shortens them. */
    static juce::String fitCell (const juce::String& text);
    static constexpr juce::uint8 challengeResponse (juce::uint8 b) noexcept
    {
        return (juce::uint8) ((b ^ 0x2A) & 0x7F);
    }

private:
    struct Slot
    {
        juce::String name;
        const LogicPlugins::Plugin* plugin = nullptr;
        std::vector<float> values;
    };

    void handleSysex (const juce::uint8* inner, int size, juce::uint32 now);
    void handlePress (int note, juce::uint32 now);
    void handleVpot (int strip, int ticks);
    void showView (juce::uint32 now);
    void sendRows (const juce::String& row0, const juce::String& row1);
    void sendMackie (std::initializer_list<juce::uint8> body);
    void light (int note, bool on);
    int pageCount() const;
    const LogicPlugins::Setting* knob (int strip, int* index = nullptr) const;
    juce::String namesRow() const;
    juce::String valuesRow() const;

    Setup setup;
    Sender send;
    std::vector<Slot> slots;
    bool connected = false;
    juce::String version;
    juce::uint32 nextQuery = 0;
    juce::uint32 labelEnds = 0;
    View view = View::none;
    int openSlot = -1;
    int page = 0;
    juce::String sent[2];
};
