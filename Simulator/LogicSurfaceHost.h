#pragma once

#include "LogicPlugins.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

class SimulatedLogic;

/** Logic's control-surface side, as a Mackie Control main unit meets it: the
    handshake, display text by sysex 12, lights by notes, the Track view and the
    Plug-in assignment mode with its slot list, plug-in parameter pages with
    page labels, and V-Pots that move values in steps and stall at the ends.
    Every plug-in and its displays come from LogicPlugins.

    It can show a strip that follows the simulated Logic's window (Setup::follow),
    and misbehave on demand (Faults).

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

    /** One insert slot as the window's strip shows it. */
    struct StripSlot
    {
        juce::String name;          // a LogicPlugins name, "Tarvel", another plug-in's, or "" (empty)
        juce::String shown;         // what the strip shows for it
        std::vector<float> values;  // what a new instance starts from; the defaults when they do not fit
    };

    /** The selected track and its slots, top first. */
    struct Strip
    {
        juce::String track;
        std::vector<StripSlot> slots;
    };

    struct Setup
    {
        juce::String trackName = "Audio 1";
        /** One entry per insert slot, top first: a LogicPlugins name, "Tarvel" or "" (empty). */
        std::vector<juce::String> slots { "Tarvel", "Channel EQ", "Compressor", "" };
        /** Real Logic sometimes sends no text until a button is pressed; the surface then nudges it. */
        bool displayOnConnect = false;
        int pageLabelMs = 800;
        /** When set, the strip comes from here in place of trackName and slots, and is read
            again every few ms (from tick), so the surface shows what the window holds now. */
        std::function<Strip()> follow;
        /** How a track-change fault selects the other track where follow reads the strip. */
        std::function<void (const juce::String& track, const juce::StringArray& slots)> selectTrack;

        // Shapes of Logic's display that some versions and plug-ins show, each off by default.
        /** A plug-in opens on the page it showed when it was last left. */
        bool reopensOnLastPage = false;
        /** Turning a knob shows its whole name from the start of row 0 for this long (0: never). */
        int touchedNameMs = 0;
        /** A value cell stays blank until its knob is turned, from each opening of the plug-in. */
        bool blankUntilTouched = false;
        /** Settings named "Band n ..." get a page per band and are named there without it,
            so those pages show the same names. */
        bool pagePerBand = false;
    };

    /** A moment counted from setFaults: the fault strikes with the n-th button press or the
        n-th V-Pot turn from the surface (whichever comes first), before Logic acts on it.
        0 never strikes. */
    struct When
    {
        int presses = 0;
        int turns = 0;
    };

    /** Ways the real Logic's surface side misbehaves, each off by default. */
    struct Faults
    {
        bool frozen = false;       // Logic sends no display text, though it still acts on the surface
        When freeze;               // frozen becomes true then
        int redrawLateMs = 0;      // every redraw of the display comes this late, merged into one
        int redrawLagMs = 0;       // every redraw comes this late, each as it was drawn
        When changeTrack;          // the selected track changes then, to this one
        juce::String otherTrack = "Audio 2";
        juce::StringArray otherSlots { "Channel EQ" };
    };

    /** base, with its strip following a simulated Logic's window (which must outlive the host). */
    static Setup following (SimulatedLogic&, Setup base);

    LogicSurfaceHost (Setup, Sender);

    /** Asks for the surface as Logic does when its ports connect. */
    void start (juce::uint32 nowMs);
    void receive (const juce::MidiMessage&, juce::uint32 nowMs);
    /** Repeats the device query until the surface answers; ends page labels, draws a late
        redraw, and reads a followed strip again. */
    void tick (juce::uint32 nowMs);

    /** Changes the faults and starts counting presses and turns afresh; ending a freeze
        redraws what changed meanwhile. */
    void setFaults (Faults, juce::uint32 nowMs);
    Faults faults() const { return faultsNow; }

    bool isConnected() const noexcept { return connected; }
    juce::String surfaceVersion() const { return version; }
    View currentView() const noexcept { return view; }
    int currentPage() const noexcept { return page; }
    /** The display as last sent: 56 characters per row. */
    juce::String row (int index) const;
    juce::String trackName() const { return track; }
    /** What the slot list shows for each slot ("--" for an empty one), before cells are cut. */
    juce::StringArray slotNames() const;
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
        juce::String name, shown;
        const LogicPlugins::Plugin* plugin = nullptr;
        std::vector<float> values;
        int lastPage = 0;
    };

    /** A display sent late, as it was drawn. */
    struct LateRows
    {
        juce::uint32 due = 0;
        juce::String row0, row1;
    };

    void handleSysex (const juce::uint8* inner, int size, juce::uint32 now);
    void handlePress (int note, juce::uint32 now);
    void handleVpot (int strip, int ticks, juce::uint32 now);
    void strikeFaults (juce::uint32 now);
    void changeTrack (juce::uint32 now);
    void showStrip (const Strip&, juce::uint32 now);
    Strip stripOfSetup() const;
    void redraw (juce::uint32 now);
    void showView();
    /** The rows the current view shows; false when it shows nothing. */
    bool rowsOfView (juce::String& row0, juce::String& row1) const;
    /** Setting indexes by page, of the open plug-in. */
    std::vector<std::vector<int>> pages() const;
    juce::String nameOnSurface (const LogicPlugins::Setting&) const;
    void leavePlugin();
    void sendRows (const juce::String& row0, const juce::String& row1);
    void sendMackie (std::initializer_list<juce::uint8> body);
    void light (int note, bool on);
    void lightView();
    int pageCount() const;
    const LogicPlugins::Setting* knob (int strip, int* index = nullptr) const;
    juce::String namesRow() const;
    juce::String valuesRow() const;

    Setup setup;
    Sender send;
    juce::String track;
    std::vector<Slot> slots;
    bool connected = false;
    juce::String version;
    juce::uint32 nextQuery = 0;
    juce::uint32 labelEnds = 0;
    juce::uint32 nextFollow = 0;
    juce::uint32 redrawAt = 0;
    juce::uint32 touchedEnds = 0;
    int touchedIndex = -1;
    std::vector<int> awake; // setting indexes turned since the plug-in opened
    std::vector<LateRows> late;
    View view = View::none;
    int openSlot = -1;
    int page = 0;
    juce::String sent[2];
    Faults faultsNow;
    int pressesSinceFaults = 0, turnsSinceFaults = 0;
    bool froze = false, trackChanged = false;
};
