#include "rack/RackGraph.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace
{
int mainBusChannels (const juce::AudioProcessor& p, bool isInput)
{
    return p.getBusCount (isInput) > 0 ? p.getChannelCountOfBus (isInput, 0) : 0;
}

/** How long an offline render waits for the message thread to apply new settings. */
constexpr int offlineWaitMs = 2000;

/** Room for the events a hosted effect may write into its MIDI buffer. */
constexpr int midiBytesPerStage = 4096;
} // namespace

//==============================================================================
/** The chain baked for the audio thread: what each stage reads from the one
    before it, and buffers for the prepared block length. Built and destroyed
    on the message thread; played only on the audio thread. */
class RackGraph::Plan
{
public:
    struct Stage
    {
        juce::AudioProcessor* processor = nullptr;
        const std::atomic<bool>* bypassed = nullptr;
        bool hasBypassParameter = false;
        std::vector<int> sources; // per input channel: the channel of the signal before, or -1
        int width = 0;            // channels of the buffer the processor gets
        int outputs = 0;          // channels it leaves for the next stage
        bool inPlace = false;     // reads channel i from channel i, so no copy
        int latency = 0;          // as reported when baked
        bool startsSignal = false; // takes no input: the chain's delay starts again here
    };

    Plan (juce::uint32 generationToUse, int inputsToUse, int outputsToUse, int blockSizeToUse)
        : generation (generationToUse), inputs (inputsToUse), outputs (outputsToUse), blockSize (juce::jmax (1, blockSizeToUse))
    {
    }

    void addStage (Stage stage, int& previous)
    {
        const int ins = static_cast<int> (stage.sources.size());
        stage.inPlace = previous >= ins;
        for (int i = 0; i < ins && stage.inPlace; ++i)
            stage.inPlace = stage.sources[(size_t) i] == i;
        stage.startsSignal = ins == 0 || previous <= 0;
        previous = stage.outputs;
        stages.push_back (std::move (stage));
    }

    void finish (int previous)
    {
        for (int i = 0; i < outputs; ++i)
            outputSources.push_back (previous > 0 ? juce::jmin (i, previous - 1) : -1);

        int channels = juce::jmax (2, inputs, outputs);
        for (const auto& s : stages)
            channels = juce::jmax (channels, s.width);

        for (auto* buffer : { &a, &b })
        {
            buffer->setSize (channels, blockSize);
            buffer->clear();
        }
        midi.ensureSize (midiBytesPerStage);
        latency = previous > 0 ? latencyOf ([] (const Stage& s) { return s.latency; }) : 0;
    }

    /** The chain's delay with each stage's latency as the function gives it:
        the delays from the last stage that starts the signal on. */
    template <typename Fn>
    int latencyOf (Fn&& stageLatency) const
    {
        int sum = 0;
        for (const auto& s : stages)
            sum = (s.startsSignal ? 0 : sum) + stageLatency (s);
        return sum;
    }

    // Audio thread.
    void render (juce::AudioBuffer<float>& io, juce::AudioPlayHead* playHead)
    {
        const int total = io.getNumSamples();
        const int hostChannels = io.getNumChannels();

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = juce::jmin (blockSize, total - start);
            auto* const* signal = a.getArrayOfWritePointers();
            auto* const* spare = b.getArrayOfWritePointers();

            for (int c = 0; c < inputs; ++c)
            {
                if (c < hostChannels)
                    juce::FloatVectorOperations::copy (signal[c], io.getReadPointer (c, start), n);
                else
                    juce::FloatVectorOperations::clear (signal[c], n);
            }

            for (auto& stage : stages)
            {
                const int ins = static_cast<int> (stage.sources.size());
                if (stage.inPlace)
                {
                    for (int c = ins; c < stage.width; ++c)
                        juce::FloatVectorOperations::clear (signal[c], n);
                }
                else
                {
                    for (int c = 0; c < stage.width; ++c)
                    {
                        const int source = c < ins ? stage.sources[(size_t) c] : -1;
                        if (source >= 0)
                            juce::FloatVectorOperations::copy (spare[c], signal[source], n);
                        else
                            juce::FloatVectorOperations::clear (spare[c], n);
                    }
                    std::swap (signal, spare);
                }

                juce::AudioBuffer<float> view (signal, stage.width, n);
                midi.clear();
                auto& p = *stage.processor;
                p.setPlayHead (playHead);

                if (p.isSuspended())
                    view.clear();
                else if (stage.bypassed->load() && ! stage.hasBypassParameter)
                    p.processBlockBypassed (view, midi);
                else
                    p.processBlock (view, midi);
            }

            for (int c = 0; c < hostChannels; ++c)
            {
                const int source = c < outputs ? outputSources[(size_t) c] : -1;
                if (source >= 0)
                    juce::FloatVectorOperations::copy (io.getWritePointer (c, start), signal[source], n);
                else
                    juce::FloatVectorOperations::clear (io.getWritePointer (c, start), n);
            }
        }
    }

    const juce::uint32 generation;
    const int inputs, outputs, blockSize;
    std::vector<Stage> stages;
    std::vector<int> outputSources;
    int latency = 0;

private:
    juce::AudioBuffer<float> a, b;
    juce::MidiBuffer midi;
};

//==============================================================================
RackGraph::RackGraph()
{
    requestUpdate();
}

// Whichever thread the host destroys the plug-in on.
RackGraph::~RackGraph()
{
    cancelPendingUpdate();
    const std::lock_guard<std::recursive_mutex> sl (rebuildMutex);
    install (nullptr);
    nodes.clear();
}

std::vector<std::unique_ptr<juce::AudioProcessor>> RackGraph::takeAllProcessors()
{
    const std::lock_guard<std::recursive_mutex> sl (rebuildMutex);
    install (nullptr);
    chain.clear();
    std::vector<std::unique_ptr<juce::AudioProcessor>> taken;
    for (auto& [uid, node] : nodes)
        taken.push_back (std::move (node->processor));
    nodes.clear();
    return taken;
}

RackGraph::Node* RackGraph::findNode (NodeID id) const
{
    const auto it = nodes.find (id.uid);
    return it != nodes.end() ? it->second.get() : nullptr;
}

juce::AudioProcessor* RackGraph::getProcessor (NodeID id) const
{
    auto* node = findNode (id);
    return node != nullptr ? node->processor.get() : nullptr;
}

RackGraph::NodeID RackGraph::addNode (std::unique_ptr<juce::AudioProcessor> processor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (processor == nullptr)
        return {};

    auto node = std::make_unique<Node>();
    node->processor = std::move (processor);
    node->processor->setNonRealtime (applied.nonRealtime);
    if (applied.active && appliedGeneration != 0)
        prepareNode (*node);

    const NodeID id { ++lastUid };
    nodes.emplace (id.uid, std::move (node));
    return id;
}

// Message thread, or a host's thread tearing the rack down under the message manager's lock.
void RackGraph::removeNodes (const std::vector<NodeID>& ids)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto going = [&ids] (NodeID id) { return id.uid != 0 && std::find (ids.begin(), ids.end(), id) != ids.end(); };

    bool playing = false;
    for (auto& link : chain)
    {
        playing = playing || going (link.plugin) || going (link.trim);
        if (going (link.trim))
            link.trim = {};
    }
    chain.erase (std::remove_if (chain.begin(), chain.end(), [&] (const Link& l) { return going (l.plugin); }), chain.end());

    // The audio thread lets go of the nodes before they are destroyed.
    if (playing)
        rebuild();

    for (const auto id : ids)
        nodes.erase (id.uid);
}

void RackGraph::setBypassed (NodeID id, bool on)
{
    if (auto* node = findNode (id))
        node->bypassed = on;
}

bool RackGraph::isBypassed (NodeID id) const
{
    auto* node = findNode (id);
    return node != nullptr && node->bypassed.load();
}

void RackGraph::setChain (std::vector<Link> links)
{
    JUCE_ASSERT_MESSAGE_THREAD
    chain = std::move (links);
    rebuild();
}

int RackGraph::getReportedLatency() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (plan == nullptr)
        return latencySamples;
    return plan->latencyOf ([] (const Plan::Stage& s) { return s.processor->getLatencySamples(); });
}

//==============================================================================
void RackGraph::prepareNode (Node& node) const
{
    auto& p = *node.processor;
    p.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    p.setRateAndBufferSizeDetails (applied.sampleRate, applied.blockSize);
    p.prepareToPlay (applied.sampleRate, applied.blockSize);
    node.prepared = true;
}

// Message thread, or a host thread holding it while the rack goes.
void RackGraph::rebuild()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const std::lock_guard<std::recursive_mutex> whole (rebuildMutex);
    cancelPendingUpdate();

    Settings wanted;
    juce::uint32 generation = 0;
    {
        const std::lock_guard<std::mutex> sl (settingsMutex);
        wanted = requested;
        generation = requestedGeneration.load();
    }

    const bool reprepare = appliedGeneration == 0 || wanted.active != applied.active
                           || wanted.sampleRate != applied.sampleRate || wanted.blockSize != applied.blockSize;
    const bool modeChanged = wanted.nonRealtime != applied.nonRealtime;

    if (reprepare)
    {
        // The audio thread lets go of every plug-in before any is prepared again.
        install (nullptr);
        for (auto& [uid, node] : nodes)
            if (std::exchange (node->prepared, false))
                node->processor->releaseResources();
    }

    applied = wanted;
    appliedGeneration = generation;

    for (auto& [uid, node] : nodes)
    {
        if (modeChanged)
            node->processor->setNonRealtime (wanted.nonRealtime);
        if (wanted.active && ! node->prepared)
            prepareNode (*node);
    }

    if (! wanted.active)
        return; // nothing plays until the next prepare; the latency stays as it was

    const int before = latencySamples;
    auto next = bake();
    latencySamples = next->latency;
    install (std::move (next));

    if (latencySamples != before && onLatencyChanged != nullptr)
        onLatencyChanged();
}

std::unique_ptr<RackGraph::Plan> RackGraph::bake() const
{
    auto baked = std::make_unique<Plan> (appliedGeneration, applied.inputs, applied.outputs, applied.blockSize);
    int previous = applied.inputs;

    for (const auto& link : chain)
    {
        auto* node = findNode (link.plugin);
        if (node == nullptr || ! node->prepared)
            continue;

        auto& plugin = *node->processor;
        const int ins = mainBusChannels (plugin, true);
        const int outs = mainBusChannels (plugin, false);
        if (outs <= 0)
            continue; // no output: the chain passes this slot by

        Plan::Stage stage;
        stage.processor = &plugin;
        stage.bypassed = &node->bypassed;
        stage.hasBypassParameter = plugin.getBypassParameter() != nullptr;
        for (int i = 0; i < ins; ++i)
            stage.sources.push_back (previous > 0 ? juce::jmin (i, previous - 1) : -1);
        stage.width = juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        stage.outputs = outs;
        stage.latency = plugin.getLatencySamples();
        baked->addStage (std::move (stage), previous);

        if (auto* trim = findNode (link.trim); trim != nullptr && trim->prepared)
        {
            // Two channels whatever the plug-in gives: a mono output feeds both.
            Plan::Stage gain;
            gain.processor = trim->processor.get();
            gain.bypassed = &trim->bypassed;
            gain.sources = { 0, juce::jmin (outs, 2) - 1 };
            gain.width = 2;
            gain.outputs = 2;
            gain.latency = gain.processor->getLatencySamples();
            baked->addStage (std::move (gain), previous);
        }
    }

    baked->finish (previous);
    return baked;
}

void RackGraph::install (std::unique_ptr<Plan> next)
{
    {
        const juce::SpinLock::ScopedLockType sl (exchangeLock);
        std::swap (plan, next);
    }
    // The plan that played until now goes here, on the message thread.
}

//==============================================================================
void RackGraph::changeSettings (const std::function<bool (Settings&)>& change)
{
    {
        const std::lock_guard<std::mutex> sl (settingsMutex);
        if (! change (requested))
            return;
        ++requestedGeneration;
    }
    requestUpdate();
}

void RackGraph::requestUpdate()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        rebuild();
    else
        triggerAsyncUpdate();
}

void RackGraph::handleAsyncUpdate()
{
    rebuild();
}

void RackGraph::prepare (double sampleRate, int blockSize, int numInputs, int numOutputs)
{
    changeSettings ([&] (Settings& s)
    {
        const Settings before = s;
        s.sampleRate = sampleRate;
        s.blockSize = juce::jmax (1, blockSize);
        s.inputs = juce::jmax (0, numInputs);
        s.outputs = juce::jmax (0, numOutputs);
        s.active = true;
        return ! before.active || before.sampleRate != s.sampleRate || before.blockSize != s.blockSize
               || before.inputs != s.inputs || before.outputs != s.outputs;
    });
}

void RackGraph::release()
{
    changeSettings ([] (Settings& s) { return std::exchange (s.active, false); });
}

void RackGraph::setNonRealtime (bool offline)
{
    nonRealtime = offline;
    changeSettings ([offline] (Settings& s) { return std::exchange (s.nonRealtime, offline) != offline; });
}

void RackGraph::reset()
{
    const juce::SpinLock::ScopedLockType sl (exchangeLock);
    if (plan != nullptr)
        for (auto& stage : plan->stages)
            stage.processor->reset();
}

//==============================================================================
bool RackGraph::tryRender (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    if (! exchangeLock.tryEnter())
        return false;

    const bool current = plan != nullptr && plan->generation == requestedGeneration.load();
    if (current)
    {
        plan->render (io, playHead);
        midi.clear(); // the chain carries no MIDI
    }
    exchangeLock.exit();
    return current;
}

void RackGraph::process (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    if (tryRender (io, midi, playHead))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A host playing on the message thread: nothing else would bake the plan.
        rebuild();
        if (tryRender (io, midi, playHead))
            return;
    }
    else if (nonRealtime.load())
    {
        // Offline, waiting costs nothing but time, and every block must be right.
        for (int waited = 0; waited < offlineWaitMs; ++waited)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (tryRender (io, midi, playHead))
                return;
        }
    }
    else
    {
        // The message thread holds the lock only to swap plans: a few tries get it.
        for (int attempt = 0; attempt < 64; ++attempt)
            if (tryRender (io, midi, playHead))
                return;
    }

    io.clear();
    midi.clear();
}
