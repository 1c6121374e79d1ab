#pragma once

#include "rack/ControlUnits.h"
#include "rack/PluginLibrary.h"
#include "rack/RackGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** The producer's plug-ins, hosted in series inside one Tarvel insert.

    Every operation runs on the message thread except prepare, process,
    release, reset and setNonRealtime (the host's threads) and createXml /
    restoreFromXml (any thread). The audio thread never takes the rack's lock;
    RackGraph keeps every rule it lives by. */
class Rack final : public juce::ChangeBroadcaster,
                   private juce::Timer
{
public:
    using NodeID = RackGraph::NodeID;

    /** One hosted plug-in. Fields are guarded by the rack's lock. */
    struct Slot
    {
        int key = 0;
        juce::PluginDescription description;
        NodeID node;
        bool loading = true;
        bool bypassed = false;
        bool send = false; // sends are not offered; kept so sessions carrying it still load
        float returnLevel = 1.0f;
        float trim = 1.0f;
        NodeID trimNode;
        juce::String error;
        juce::MemoryBlock state;   // saved state waiting to be applied
        juce::MemoryBlock opening; // the plug-in's own state right after instantiation
        juce::MemoryBlock held;    // the producer's state while comparing
        bool onOpening = false;

        juce::String getStatus() const;
    };

    explicit Rack (juce::AudioProcessor& owner);
    ~Rack() override;

    // Host threads.
    void prepare (double sampleRate, int blockSize, int numInputs, int numOutputs);
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&); // audio thread
    void release();
    void reset();
    void setNonRealtime (bool);

    int load (const juce::PluginDescription&, int index);
    int addSlot (const juce::PluginDescription&, int index, const juce::MemoryBlock& state,
                 bool bypassed, bool send, float returnLevel);
    bool remove (int key);
    bool move (int key, int index);
    bool setBypassed (int key, bool on);
    bool setTrim (int key, float gain);
    bool setSend (int key, bool on);
    bool setReturnLevel (int key, float level);

    /** The slot under the key. The pointer is good only while the caller holds
        getLock(); getSlot gives a copy that needs no lock. */
    Slot* find (int key);
    const Slot* find (int key) const;

    /** A copy of the slot under the key, taken under the lock; none for an unknown key. */
    std::optional<Slot> getSlot (int key) const;

    juce::AudioProcessor* processorFor (int key) const;
    juce::AudioProcessorParameter* parameterFor (int key, int index) const;

    void clearSlots();
    void reconnect();

    std::unique_ptr<juce::XmlElement> createXml() const;   // any thread
    void restoreFromXml (const juce::XmlElement&);         // any thread

    /** The slots' keys in chain order. */
    juce::Array<int> getKeys() const;
    juce::String getGuides() const;

    //==============================================================================
    // The page's view of the rack, one-level undo, compare and programs. Message thread.

    /** slots (description record, then key, bypassed, send, returnLevel, trim,
        status, error, editorOpen, canCompare, onOpening, latency and
        parameterCount), latency, bypassedAll, canUndo, sampleRate, scan, guides. */
    juce::var getState() const;

    /** Remembers the whole rack for one undo, replacing any earlier snapshot,
        and ends every comparison where it stands. */
    void snapshot();

    /** Puts the rack back as the snapshot found it: slots added since go,
        removed ones come back at their old place under new keys, and bypass,
        trim and plug-in state return. False when there is no snapshot. */
    bool undo();

    /** Switches a ready slot to the plug-in's own opening state (on) or back to
        the producer's (off). False when nothing changed. */
    bool compareOpening (int key, bool on);

    /** Stores the page's opaque text; announces only a real change. */
    void setGuides (const juce::String&);

    /** current, currentName, count and the first eight names; void without a plug-in. */
    juce::var getPresetInfo (int key) const;
    bool loadPreset (int key, int index);
    bool roundTripState (int key);

    //==============================================================================
    // Reading and setting a ready slot's controls. Message thread.

    /** One description per control, in parameter order; void when the slot is not ready. */
    juce::var getParameters (int key) const;

    /** [value, text] per control. Cached reads ask the plug-in only for the texts
        of moved controls and of 128 more in rotation. Void when the slot is not ready. */
    juce::var getParameterValues (int key, bool cached) const;

    juce::String getParameterText (int key, int index) const;
    bool setParameter (int key, int index, float normalised);

    /** Sets the position whose display best matches the text: {ok, normalised,
        text, note} or {ok: false, reason}. */
    juce::var setParameterByText (int key, int index, const juce::String& text);

    /** Searches the positions until the display shows the value in the base
        unit: {ok, normalised, text, note, approx, outside} or {ok: false, reason}. */
    juce::var setParameterByValue (int key, int index, double value, const juce::String& unit);

    //==============================================================================
    // Offline measurement on private copies of the slots' plug-ins. Message
    // thread; each runs the message loop while the copies settle, so the rack
    // may change (or go) meanwhile.

    /** Levels of steady pink noise through a copy of a running slot as it is
        (mid), without it (dry), and, when a setting list is not empty, with the
        first (half) and then also the second (full) applied:
        {ok, mid, dry[, half, full]}, each {db, peak, notFinite}; or {ok: false, error}. */
    juce::var measureTrim (int key, const juce::var& first, const juce::var& second);

    /** Copies of one running slot (key >= 1) or of the running chain (key < 1)
        over pink noise for 0.5 to 20 s: bands, levels and widths before and after. */
    juce::var probe (int key, double seconds, bool bursts);

    /** The slot's current settings as an Audio Unit preset: {ok, manufacturer, name, data}. */
    juce::var slotPreset (int key);

    //==============================================================================
    // The slots' own editor windows. Message thread.

    /** Shows the slot's window, making it first if needed; false for a slot without a running plug-in. */
    bool openEditor (int key);
    /** Destroys the slot's window at once, if it has one. */
    void closeEditor (int key);
    juce::DocumentWindow* getEditorWindow (int key) const;

    PluginLibrary& getLibrary() noexcept { return *library; }
    juce::CriticalSection& getLock() const noexcept { return lock; }

    /** The lowest trim, about -30.5 dB. */
    static constexpr float minimumTrim = 0.03f;

    std::atomic<bool> bypassAll { false };
    std::atomic<double> tailSeconds { 0.0 };

    /** How long a host thread destroying the rack waits to hold the message thread. */
    static constexpr int teardownWaitMs = 2000;

    void timerCallback() override;

private:
    void startLoading (int key, const juce::PluginDescription&);
    void instanceArrived (int key, std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error);
    void applyBypassToNode (NodeID, bool bypassed);

    /** Runs fn on the slot under the key with the lock held, and answers whether
        there was one. For slot fields only: fn calls no plug-in and no graph. */
    template <typename Fn>
    bool withSlot (int key, Fn&& fn)
    {
        const juce::ScopedLock sl (lock);
        auto* slot = find (key);
        if (slot == nullptr)
            return false;
        fn (*slot);
        return true;
    }
    void restoreOnMessageThread (const juce::XmlElement&);
    /** The rack element as it stands, asking the plug-ins; the revision it holds
        goes to revisionWritten when given. Message thread. */
    std::unique_ptr<juce::XmlElement> writeElement (int* revisionWritten = nullptr);
    void announce();
    void reportLatency();

    /** What an offline copy is made from: one running slot as it stands. */
    struct ProbeSource
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;
        std::vector<float> values;
        float trim = 1.0f; // 1 for a bypassed slot
    };
    /** The running slots a probe copies: the one under a key >= 1, or every
        running slot not bypassed, in chain order. Message thread. */
    std::vector<ProbeSource> takeSources (int key) const;
    int indexOf (int key) const; // under the lock

    /** The values and texts last reported to the page for one slot. */
    struct Shown
    {
        const juce::AudioProcessor* processor = nullptr;
        std::vector<float> values;
        juce::StringArray texts;
        std::vector<ControlUnits::Unit> units; // only where displays are rewritten; else empty
        int cursor = 0;
    };

    /** One slot as the undo snapshot remembers it. */
    struct Taken
    {
        int key = 0;
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool bypassed = false;
        bool send = false;
        float returnLevel = 1.0f;
        float trim = 1.0f;
    };

    juce::AudioProcessor& owner;
    juce::SharedResourcePointer<PluginLibrary> library;
    RackGraph graph;
    mutable juce::CriticalSection lock;
    std::vector<std::unique_ptr<Slot>> slots;
    mutable std::map<int, Shown> shown; // message thread only
    std::map<int, std::unique_ptr<juce::DocumentWindow>> editorWindows; // message thread only
    std::unique_ptr<juce::XmlElement> pendingRestore;
    // The element the message thread wrote last, for a host thread's save when
    // the message thread is held up; and the revision it was written at.
    std::unique_ptr<juce::XmlElement> lastWritten = std::make_unique<juce::XmlElement> ("RACK");
    int lastWrittenRevision = 0; // message thread
    std::atomic<int> revision { 0 }; // counts every announced change
    int nextKey = 1;
    juce::String guides;
    // A snapshot of an empty rack is still one to go back to, so "none" is not "empty".
    std::optional<std::vector<Taken>> undoSnapshot;
    // Written by prepare on a host thread, read on the message thread.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<int> inputChannels { 2 };
    std::atomic<int> outputChannels { 2 };
    // Set as the rack goes; a measurement running the message loop holds its own
    // copy and stops waiting when it turns true.
    std::shared_ptr<std::atomic<bool>> tornDown = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_WEAK_REFERENCEABLE (Rack)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rack)
};
