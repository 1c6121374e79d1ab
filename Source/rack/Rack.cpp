#include "rack/Rack.h"

#include "rack/ReturnGain.h"

#include "platform/MessageThreadHold.h"

juce::String Rack::Slot::getStatus() const
{
    if (loading)
        return "loading";
    return node.uid == 0 ? "missing" : "ready";
}

Rack::Rack (juce::AudioProcessor& ownerToUse) : owner (ownerToUse)
{
    // Deferred callbacks take weak references from host threads too, so the
    // shared master exists before any of them can race to create it.
    masterReference.getSharedPointer (this);

    // The message thread reports the delay of every chain it installs. The
    // graph bakes its first, empty, chain itself: hosts (LV2's among them)
    // construct plug-ins on threads of their own, where no rack work may run.
    graph.onLatencyChanged = [this] { reportLatency(); };
    startTimer (500);
}

// Whichever thread the host destroys the plug-in on.
Rack::~Rack()
{
    tornDown->store (true); // a measurement settling in the message loop ends early
    graph.onLatencyChanged = nullptr; // the owner is going too
    masterReference.clear(); // deferred callbacks already queued now find no rack

    // The tick, queued saves and restores, instantiation answers, change
    // messages and the hosted plug-ins all belong to the message thread. Hosts
    // destroy plug-ins on threads of their own too: the teardown then holds
    // the message thread between two messages while it runs, so none of those
    // can be half way through or come after it.
    const MessageThreadHold hold (teardownWaitMs);
    stopTimer();
    if (hold.held())
    {
        clearSlots();
        removeAllChangeListeners();
        dispatchPendingMessages(); // nothing queued is left to arrive after this
        graph.forgoPendingRebuild();
        return;
    }

    // A host holding its message thread for this very thread: the slots' windows
    // and plug-ins are handed to it, to go when it is free (a VST3 plug-in
    // destroyed here would wait for it for ever); the rest goes here.
    juce::Logger::writeToLog ("Tarvel: the message thread did not answer within " + juce::String (teardownWaitMs)
                              + " ms; the rack's plug-ins go when it does");
    struct HandedOver
    {
        std::vector<std::unique_ptr<juce::AudioProcessor>> plugins;
        std::map<int, std::unique_ptr<juce::DocumentWindow>> windows; // declared last, so gone first
    };
    auto handed = std::make_shared<HandedOver>();
    handed->plugins = graph.takeAllProcessors();
    handed->windows = std::move (editorWindows);
    {
        const juce::ScopedLock sl (lock);
        slots.clear();
    }
    juce::MessageManager::callAsync ([h = std::move (handed)] {});
}

//==============================================================================
// Host thread. The graph takes the new channel counts on the message thread,
// which is also where the hosted plug-ins are prepared.
void Rack::prepare (double newSampleRate, int newBlockSize, int numInputs, int numOutputs)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    inputChannels = numInputs;
    outputChannels = numOutputs;
    graph.prepare (newSampleRate, newBlockSize, numInputs, numOutputs);
}

// Audio thread.
void Rack::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    graph.process (buffer, midi, owner.getPlayHead());
}

// Host thread.
void Rack::release()
{
    graph.release();
}

// Host thread.
void Rack::reset()
{
    graph.reset();
}

// Host thread.
void Rack::setNonRealtime (bool offline)
{
    graph.setNonRealtime (offline);
}

//==============================================================================
int Rack::load (const juce::PluginDescription& description, int index)
{
    return addSlot (description, index, {}, false, false, 1.0f);
}

int Rack::addSlot (const juce::PluginDescription& description, int index, const juce::MemoryBlock& state,
                   bool bypassed, bool, float returnLevel)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto slot = std::make_unique<Slot>();
    slot->key = nextKey++;
    slot->description = description;
    slot->state = state;
    slot->bypassed = bypassed;
    slot->returnLevel = juce::jlimit (0.0f, 2.0f, returnLevel);
    const int key = slot->key;

    {
        const juce::ScopedLock sl (lock);
        if (index >= 0 && index < static_cast<int> (slots.size()))
            slots.insert (slots.begin() + index, std::move (slot));
        else
            slots.push_back (std::move (slot));
    }

    startLoading (key, description);
    announce();
    return key;
}

void Rack::startLoading (int key, const juce::PluginDescription& description)
{
    if (PluginLibrary::isTarvel (description))
    {
        withSlot (key, [] (Slot& slot) { slot.loading = false; slot.error = "Tarvel cannot load itself."; });
        return;
    }

    library->getFormatManager().createPluginInstanceAsync (
        description, sampleRate.load(), blockSize.load(),
        [weak = juce::WeakReference<Rack> (this), key] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                         const juce::String& error)
        {
            if (auto* rack = weak.get())
                rack->instanceArrived (key, std::move (instance), error);
        });
}

// Message thread: the format's answer to startLoading.
void Rack::instanceArrived (int key, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto failed = [this, key] (const juce::String& why)
    {
        withSlot (key, [&why] (Slot& slot) { slot.loading = false; slot.error = why; });
        announce();
    };

    juce::MemoryBlock savedState;
    bool bypassed = false;
    if (! withSlot (key, [&] (Slot& slot) { savedState = slot.state; bypassed = slot.bypassed; }))
        return; // removed while loading: the instance goes with this scope

    if (instance == nullptr)
    {
        failed (error.isNotEmpty() ? error : juce::String ("This plugin could not be opened."));
        return;
    }

    auto layout = instance->getBusesLayout();
    const auto set = juce::AudioChannelSet::canonicalChannelSet (juce::jmax (inputChannels.load(), outputChannels.load()));
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = set;
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = set;
    if (instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    juce::MemoryBlock opening;
    instance->getStateInformation (opening);
    if (! savedState.isEmpty())
        instance->setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    const auto node = graph.addNode (std::move (instance));
    if (node.uid == 0)
    {
        failed ("This plugin could not be opened.");
        return;
    }

    applyBypassToNode (node, bypassed);

    const bool stillThere = withSlot (key, [&] (Slot& slot)
    {
        slot.loading = false;
        slot.error.clear();
        slot.node = node;
        slot.state.reset();
        slot.opening = std::move (opening);
    });

    if (! stillThere)
    {
        // Removed while the plug-in was being set up (a plug-in may run the
        // message loop): the instance goes again.
        graph.removeNodes ({ node });
        return;
    }

    reconnect();
    announce();
}

bool Rack::remove (int key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    NodeID pluginNode, trimNode;
    {
        const juce::ScopedLock sl (lock);
        const int index = indexOf (key);
        if (index < 0)
            return false;

        pluginNode = slots[(size_t) index]->node;
        trimNode = slots[(size_t) index]->trimNode;
        slots.erase (slots.begin() + index);
    }
    shown.erase (key);
    closeEditor (key); // before its plug-in goes

    graph.removeNodes ({ pluginNode, trimNode });
    reconnect();
    announce();
    return true;
}

bool Rack::move (int key, int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (lock);
        const int from = indexOf (key);
        if (from < 0)
            return false;

        auto slot = std::move (slots[(size_t) from]);
        slots.erase (slots.begin() + from);
        const int to = juce::jlimit (0, static_cast<int> (slots.size()), index);
        slots.insert (slots.begin() + to, std::move (slot));
    }

    reconnect();
    announce();
    return true;
}

void Rack::applyBypassToNode (NodeID id, bool bypassed)
{
    if (auto* plugin = graph.getProcessor (id))
    {
        if (auto* parameter = plugin->getBypassParameter())
            parameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        graph.setBypassed (id, bypassed);
    }
}

bool Rack::setBypassed (int key, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    NodeID pluginNode, trimNode;
    float trim = 1.0f;
    if (! withSlot (key, [&] (Slot& slot) { slot.bypassed = on; pluginNode = slot.node; trimNode = slot.trimNode; trim = slot.trim; }))
        return false;

    // Calls into the hosted plug-in are made outside the rack's lock.
    applyBypassToNode (pluginNode, on);

    // A bypassed slot passes at unity through its trim stage.
    if (auto* gain = dynamic_cast<ReturnGain*> (graph.getProcessor (trimNode)))
        gain->setTargetGain (on ? 1.0f : trim);

    announce();
    return true;
}

bool Rack::setTrim (int key, float gain)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool bypassed = false;
    float trim = 1.0f;
    NodeID trimNode;
    if (! withSlot (key, [&] (Slot& slot) { slot.trim = trim = juce::jlimit (minimumTrim, 1.0f, gain); bypassed = slot.bypassed; trimNode = slot.trimNode; }))
        return false;
    ++revision;

    if (trimNode.uid == 0)
    {
        auto stage = std::make_unique<ReturnGain>();
        stage->setTargetGain (bypassed ? 1.0f : trim);
        const auto node = graph.addNode (std::move (stage));
        if (node.uid == 0)
            return false;

        withSlot (key, [node] (Slot& slot) { slot.trimNode = node; });
        reconnect();
        return true;
    }

    if (auto* stage = dynamic_cast<ReturnGain*> (graph.getProcessor (trimNode)))
        stage->setTargetGain (bypassed ? 1.0f : trim);
    return true;
}

bool Rack::setSend (int key, bool on)
{
    const juce::ScopedLock sl (lock);
    return find (key) != nullptr && ! on;
}

bool Rack::setReturnLevel (int key, float level)
{
    if (! withSlot (key, [level] (Slot& slot) { slot.returnLevel = juce::jlimit (0.0f, 2.0f, level); }))
        return false;
    ++revision;
    return true;
}

//==============================================================================
int Rack::indexOf (int key) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->key == key)
            return static_cast<int> (i);
    return -1;
}

Rack::Slot* Rack::find (int key)
{
    const juce::ScopedLock sl (lock);
    const int index = indexOf (key);
    return index >= 0 ? slots[(size_t) index].get() : nullptr;
}

std::optional<Rack::Slot> Rack::getSlot (int key) const
{
    const juce::ScopedLock sl (lock);
    if (const auto* slot = find (key))
        return *slot;
    return std::nullopt;
}

const Rack::Slot* Rack::find (int key) const
{
    const juce::ScopedLock sl (lock);
    const int index = indexOf (key);
    return index >= 0 ? slots[(size_t) index].get() : nullptr;
}

juce::AudioProcessor* Rack::processorFor (int key) const
{
    NodeID id;
    {
        const juce::ScopedLock sl (lock);
        if (const auto* slot = find (key))
            id = slot->node;
    }
    return graph.getProcessor (id);
}

juce::AudioProcessorParameter* Rack::parameterFor (int key, int index) const
{
    if (auto* processor = processorFor (key))
    {
        const auto& parameters = processor->getParameters();
        if (index >= 0 && index < parameters.size())
            return parameters[index];
    }
    return nullptr;
}

juce::Array<int> Rack::getKeys() const
{
    const juce::ScopedLock sl (lock);
    juce::Array<int> keys;
    for (const auto& slot : slots)
        keys.add (slot->key);
    return keys;
}

juce::String Rack::getGuides() const
{
    const juce::ScopedLock sl (lock);
    return guides;
}

//==============================================================================
// Message thread, or a host's thread destroying the rack under the message manager's lock.
void Rack::clearSlots()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    std::vector<NodeID> going;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& slot : slots)
            going.insert (going.end(), { slot->node, slot->trimNode });
        slots.clear();
    }
    shown.clear();
    // Every window goes before the plug-ins it shows.
    auto windows = std::move (editorWindows);
    editorWindows.clear();
    windows.clear();
    graph.removeNodes (going);
}

void Rack::reconnect()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<RackGraph::Link> links;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& slot : slots)
            if (slot->node.uid != 0)
                links.push_back ({ slot->node, slot->trimNode });
    }
    // Installed before this returns, so its delay is known at once.
    graph.setChain (std::move (links));
}

// Message thread: the delay of the chain now playing becomes the processor's.
void Rack::announce()
{
    ++revision;
    sendChangeMessage();
}

void Rack::reportLatency()
{
    if (owner.getLatencySamples() == graph.getLatencySamples())
        return;
    owner.setLatencySamples (graph.getLatencySamples());
    announce();
}

//==============================================================================
void Rack::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<NodeID> ids;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& slot : slots)
            ids.push_back (slot->node);
    }

    double tailSum = 0.0;
    for (const auto id : ids)
        if (auto* plugin = graph.getProcessor (id))
            tailSum += plugin->getTailLengthSeconds();
    tailSeconds = juce::jmin (tailSum, 60.0);

    // Kept current for a save from a host thread that finds the message thread held up.
    if (revision.load() != lastWrittenRevision)
    {
        int written = 0;
        auto element = writeElement (&written);
        const juce::ScopedLock sl (lock);
        lastWritten = std::move (element);
        lastWrittenRevision = written;
    }

    // A plug-in changed its delay: the chain is baked again now, so the new
    // latency is reported within this tick.
    if (graph.getReportedLatency() != graph.getLatencySamples())
        graph.rebuild();

    reportLatency();
}

//==============================================================================
//==============================================================================
juce::var Rack::getState() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Array<juce::var> slotObjects;
    bool canUndo = false;
    {
        const juce::ScopedLock sl (lock);
        canUndo = undoSnapshot.has_value();
        for (const auto& slot : slots)
        {
            auto object = PluginLibrary::describe (slot->description);
            auto* o = object.getDynamicObject();
            o->setProperty ("key", slot->key);
            o->setProperty ("bypassed", slot->bypassed);
            o->setProperty ("send", false);
            o->setProperty ("returnLevel", slot->returnLevel);
            o->setProperty ("trim", slot->trim);
            o->setProperty ("status", slot->getStatus());
            o->setProperty ("error", slot->error);
            o->setProperty ("editorOpen", editorWindows.count (slot->key) > 0);
            o->setProperty ("canCompare", ! slot->opening.isEmpty());
            o->setProperty ("onOpening", slot->onOpening);
            if (auto* plugin = graph.getProcessor (slot->node))
            {
                o->setProperty ("latency", plugin->getLatencySamples());
                o->setProperty ("parameterCount", plugin->getParameters().size());
            }
            slotObjects.add (object);
        }
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("slots", slotObjects);
    state->setProperty ("latency", graph.getLatencySamples());
    state->setProperty ("bypassedAll", bypassAll.load());
    state->setProperty ("canUndo", canUndo);
    state->setProperty ("sampleRate", sampleRate.load());
    state->setProperty ("scan", library->getScanState());
    state->setProperty ("guides", getGuides());
    return juce::var (state);
}

void Rack::setGuides (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        if (guides == text)
            return;
        guides = text;
    }
    announce();
}

