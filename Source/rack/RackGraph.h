#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** The rack's audio: owns every hosted processor (plug-ins and trim stages)
    and plays them as one series chain, keeping every rule the audio thread
    lives by in this one class.

    The chain is baked on the message thread into a render plan that holds
    its own buffers, sized for the prepared block length, and handed to the
    audio thread whole. Playing it allocates nothing, whatever the block length
    or however often the chain changes: longer blocks than prepared are played
    in pieces.

    Hosted plug-ins are prepared, released and switched to offline only on the
    message thread (some formats require it). A host thread that prepares or
    releases only records what it asks for; the message thread applies it, and
    until then the audio thread plays silence rather than a plan made for other
    settings. An offline render waits for the plan instead. */
class RackGraph final : private juce::AsyncUpdater
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    /** One slot in chain order: its plug-in and, when it has one, its trim stage. */
    struct Link
    {
        NodeID plugin;
        NodeID trim;
    };

    RackGraph();
    ~RackGraph() override;

    //==============================================================================
    // Message thread.

    /** Takes the processor; prepares it at once when the graph is prepared. It
        plays only once a chain names it. */
    NodeID addNode (std::unique_ptr<juce::AudioProcessor>);

    /** Takes the nodes out of the chain, then destroys them. */
    void removeNodes (const std::vector<NodeID>&);
    /** Drops a rebuild that was asked for but has not run; message thread, or
        with it held, as the graph goes. */
    void forgoPendingRebuild() { cancelPendingUpdate(); }

    /** Lets go of every hosted processor, for the caller to destroy where they
        must go (the message thread); the graph plays nothing after. Any thread,
        with nothing playing: the rack going on a host's thread. */
    std::vector<std::unique_ptr<juce::AudioProcessor>> takeAllProcessors();

    juce::AudioProcessor* getProcessor (NodeID) const;
    bool contains (NodeID id) const { return getProcessor (id) != nullptr; }

    /** A bypassed plug-in without a bypass control of its own gets its
        bypassed processing; one with such a control keeps playing it. */
    void setBypassed (NodeID, bool);
    bool isBypassed (NodeID) const;

    /** Wires the chain and installs it before returning. Plug-ins without an
        output are passed by; a mono signal feeds both sides of a stereo plug-in;
        a plug-in without an input replaces the signal. */
    void setChain (std::vector<Link>);

    /** Bakes the chain again (for instance after a plug-in's latency changed). */
    void rebuild();

    /** The delay the installed chain adds, in samples. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The delay the chain's plug-ins report now; differs from
        getLatencySamples when one of them changed its latency. */
    int getReportedLatency() const;

    /** Called on the message thread whenever an installed chain's latency differs
        from the one before. */
    std::function<void()> onLatencyChanged;

    //==============================================================================
    // Host threads.

    void prepare (double sampleRate, int blockSize, int numInputs, int numOutputs);
    void release();
    /** Resets the playing plug-ins on the calling thread. */
    void reset();
    void setNonRealtime (bool);

    /** Audio thread: plays the chain in place on the host's buffer, passing the
        host's play head to every plug-in. */
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&, juce::AudioPlayHead*);

private:
    struct Node
    {
        std::unique_ptr<juce::AudioProcessor> processor;
        std::atomic<bool> bypassed { false };
        bool prepared = false;
    };

    struct Settings
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int inputs = 2;
        int outputs = 2;
        bool active = true;
        bool nonRealtime = false;
    };

    class Plan;

    void handleAsyncUpdate() override;
    void requestUpdate();
    void changeSettings (const std::function<bool (Settings&)>& change); // any thread
    void prepareNode (Node&) const;
    std::unique_ptr<Plan> bake() const;
    void install (std::unique_ptr<Plan>);
    bool tryRender (juce::AudioBuffer<float>&, juce::MidiBuffer&, juce::AudioPlayHead*);
    Node* findNode (NodeID) const;

    // Message thread. The mutex keeps a rebuild whole against a host thread
    // that destroys the graph while the message thread is baking.
    std::recursive_mutex rebuildMutex; // a host may prepare again from within a latency report
    std::map<juce::uint32, std::unique_ptr<Node>> nodes;
    std::vector<Link> chain;
    juce::uint32 lastUid = 0;
    Settings applied;
    juce::uint32 appliedGeneration = 0;
    int latencySamples = 0;

    // Asked for by host threads, applied by the message thread.
    std::mutex settingsMutex;
    Settings requested;
    std::atomic<juce::uint32> requestedGeneration { 1 };
    std::atomic<bool> nonRealtime { false };

    // The plan the audio thread plays. The audio thread only ever tries the
    // lock; the message thread holds it just to swap plans.
    juce::SpinLock exchangeLock;
    std::unique_ptr<Plan> plan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackGraph)
};
