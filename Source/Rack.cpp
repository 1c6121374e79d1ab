/*
 * Keeps an ordered list of hosted plug-ins, plays them as one chain through the graph, and saves,
 * restores, undoes and adjusts them. A slot enters the list at once under a key of its own; its
 * plug-in arrives later in instanceArrived, and reconnect then puts it in the chain. The lock
 * guards the slot list, while plug-in states are read and set outside it. Changes raise revision,
 * and a timer compares that count with the last written one to keep a saved element ready for host
 * threads.
 */
#include "Rack.h"

#include "ControlReader.h"
#include "ReturnGain.h"

#include <algorithm>
#include <limits>

namespace
{
using NodeID = juce::AudioProcessorGraph::NodeID;
} // namespace

// Loading is tested first, since a slot still loading has no node either and would read as
// missing.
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

    // Whichever thread installed the chain, the message thread reports its delay.
    graph.onLatencyChanged = [this] { reportLatency(); };
    reconnect();
    library->addChangeListener (this);
    // Two ticks a second, so a delay or tail that a plug-in changes by itself is noticed soon
    // after.
    startTimer (500);
}

Rack::~Rack()
{
    masterReference.clear(); // deferred callbacks already queued now find no rack
    stopTimer();
    library->removeChangeListener (this);
    clearSlots();
}

//==============================================================================
// Host thread. The graph takes the new channel counts on the message thread,
// which is also where the hosted plug-ins are prepared.
void Rack::prepare (double newSampleRate, int newBlockSize, int numInputs, int numOutputs)
{
    // Stored first, since startLoading and instanceArrived read these on the message thread to
    // create a plug-in and choose its layout.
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

// Used by load, restoreOnMessageThread and undo. The slot goes into the list before its plug-in is
// asked for, so the answer can find it by key. Each slot takes the next number, so a late answer
// for a removed slot cannot reach another.
int Rack::addSlot (const juce::PluginDescription& description, int index, const juce::MemoryBlock& state,
                   bool bypassed, bool, float returnLevel)
{
    auto slot = std::make_unique<Slot>();
    slot->key = nextKey++;
    slot->description = description;
    slot->state = state;
    slot->bypassed = bypassed;
    slot->returnLevel = juce::jlimit (0.0f, 2.0f, returnLevel);
    const int key = slot->key;

    {
        const juce::ScopedLock sl (lock);
        // An index outside the list, such as the -1 a restore passes, appends. With three slots, 1
        // inserts before the second and 3 appends.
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
        const juce::ScopedLock sl (lock);
        if (auto* slot = find (key))
        {
            slot->loading = false;
            slot->error = "Tarvel cannot load itself.";
        }
        return;
    }

    // The callback holds the rack weakly and the slot by key, because either may be gone by the
    // time the plug-in has been created.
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
    // Copies what it needs under the lock, sets the plug-in up without it, then takes it again to
    // hand over the node. The slot may be removed in between, so it is looked up by key each time.
    juce::MemoryBlock savedState;
    bool bypassed = false;
    {
        const juce::ScopedLock sl (lock);
        auto* slot = find (key);
        if (slot == nullptr)
            return; // removed while loading: the instance goes with this scope

        if (instance == nullptr)
        {
            slot->loading = false;
            slot->error = error.isNotEmpty() ? error : juce::String ("This plugin could not be opened.");
            announce();
            return;
        }
        savedState = slot->state;
        bypassed = slot->bypassed;
    }

    auto layout = instance->getBusesLayout();
    // Asks for main buses as wide as the larger side: one input and two outputs give stereo for
    // both. A layout the plug-in does not support is not applied, and it keeps the one it has.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (juce::jmax (inputChannels.load(), outputChannels.load()));
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = set;
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = set;
    if (instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    // Taken before the saved state goes in, so compareOpening can return to the state the plug-in
    // came up with.
    juce::MemoryBlock opening;
    instance->getStateInformation (opening);
    if (! savedState.isEmpty())
        instance->setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    // Ownership passes to the graph here; from now on the plug-in is reached through its node id.
    const auto node = graph.addNode (std::move (instance));
    if (node.uid == 0)
    {
        const juce::ScopedLock sl (lock);
        if (auto* slot = find (key))
        {
            slot->loading = false;
            slot->error = "This plugin could not be opened.";
        }
        announce();
        return;
    }

    // Applied before the node joins the chain, so a slot saved as bypassed is not heard active for
    // a moment first.
    applyBypassToNode (node, bypassed);

    {
        const juce::ScopedLock sl (lock);
        auto* slot = find (key);
        if (slot == nullptr)
        {
            // Removed while the plug-in was being set up (a plug-in may run the
            // message loop): the instance goes again.
            const juce::ScopedUnlock su (lock);
            graph.removeNodes ({ node });
            return;
        }
        slot->loading = false;
        slot->error.clear();
        slot->node = node;
        slot->state.reset();
        slot->opening = std::move (opening);
    }

    reconnect();
    announce();
}

// An unknown key gives false and changes nothing. If the plug-in is still loading, instanceArrived
// later finds no slot for it and lets the instance go.
bool Rack::remove (int key)
{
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

    graph.removeNodes ({ pluginNode, trimNode });
    reconnect();
    announce();
    return true;
}

// The index counts positions after the slot has been taken out. With A, B, C, moving A to 1 takes
// it out, leaving B, C, and puts it between them: B, A, C. Indexes out of range are clamped, so -1
// moves to the front.
bool Rack::move (int key, int index)
{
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

// Moves the plug-in's own bypass parameter if it has one, and tells the graph either way. Does
// nothing without a running plug-in; instanceArrived applies the slot's flag when one comes.
void Rack::applyBypassToNode (juce::AudioProcessorGraph::NodeID id, bool bypassed)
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
    NodeID pluginNode, trimNode;
    float trim = 1.0f;
    {
        const juce::ScopedLock sl (lock);
        auto* slot = find (key);
        if (slot == nullptr)
            return false;

        slot->bypassed = on;
        pluginNode = slot->node;
        trimNode = slot->trimNode;
        // The trim survives a bypass: a slot trimmed to 0.5 has its stage at 1 while bypassed and
        // at 0.5 again afterwards.
        trim = slot->trim;
    }

    // Calls into the hosted plug-in are made outside the rack's lock.
    applyBypassToNode (pluginNode, on);

    // A bypassed slot passes at unity through its trim stage.
    if (auto* gain = dynamic_cast<ReturnGain*> (graph.getProcessor (trimNode)))
        gain->setTargetGain (on ? 1.0f : trim);

    announce();
    return true;
}

// Clamps the gain to 0.03 to 1, so a trim only lowers the level: 1.5 becomes 1 and 0 becomes 0.03.
// The stage is made on the first call and stays, even when the trim returns to 1.
bool Rack::setTrim (int key, float gain)
{
    bool bypassed = false;
    float trim = 1.0f;
    NodeID trimNode;
    {
        const juce::ScopedLock sl (lock);
        auto* slot = find (key);
        if (slot == nullptr)
            return false;

        slot->trim = trim = juce::jlimit (0.03f, 1.0f, gain);
        ++revision;
        bypassed = slot->bypassed;
        trimNode = slot->trimNode;
    }

    // The new stage gets its gain before it joins the chain. While the plug-in is still loading,
    // reconnect leaves the slot out, and the one in instanceArrived links plug-in and stage
    // together.
    if (trimNode.uid == 0)
    {
        auto stage = std::make_unique<ReturnGain>();
        stage->setTargetGain (bypassed ? 1.0f : trim);
        const auto node = graph.addNode (std::move (stage));
        if (node.uid == 0)
            return false;

        {
            const juce::ScopedLock sl (lock);
            if (auto* slot = find (key))
                slot->trimNode = node;
        }
        reconnect();
        return true;
    }

    if (auto* stage = dynamic_cast<ReturnGain*> (graph.getProcessor (trimNode)))
        stage->setTargetGain (bypassed ? 1.0f : trim);
    return true;
}

// Stores nothing: the answer is true only for a known slot whose send is asked to be off.
bool Rack::setSend (int key, bool on)
{
    const juce::ScopedLock sl (lock);
    return find (key) != nullptr && ! on;
}

bool Rack::setReturnLevel (int key, float level)
{
    const juce::ScopedLock sl (lock);
    auto* slot = find (key);
    if (slot == nullptr)
        return false;
    slot->returnLevel = juce::jlimit (0.0f, 2.0f, level);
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

// Taking the lock again is fine on a thread that holds it, but it is released on return. A caller
// must hold it around both this call and the use of the pointer, since removing the slot destroys
// it.
Rack::Slot* Rack::find (int key)
{
    const juce::ScopedLock sl (lock);
    const int index = indexOf (key);
    return index >= 0 ? slots[(size_t) index].get() : nullptr;
}

const Rack::Slot* Rack::find (int key) const
{
    const juce::ScopedLock sl (lock);
    const int index = indexOf (key);
    return index >= 0 ? slots[(size_t) index].get() : nullptr;
}

// Copies the node id under the lock and asks the graph outside it. The graph owns the processor,
// so the pointer must not be used once the node has been removed.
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
void Rack::clearSlots()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<NodeID> going;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& slot : slots)
            going.insert (going.end(), { slot->node, slot->trimNode });
        slots.clear();
    }
    shown.clear();
    graph.removeNodes (going);
}

// Builds the whole chain again in list order, so adding, moving and removing need no relinking of
// their own. Slots without a node are left out: with A ready, B loading and C ready, the chain
// holds A and C.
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
    // The count marks the saved element as out of date. The message reaches listeners later on the
    // message thread, and several may arrive as one.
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

    // The plug-ins play one after another, so their tails add up: 2 s and 3 s give 5 s. The cap of
    // 60 s also bounds an endless tail.
    double tailSum = 0.0;
    for (const auto id : ids)
        if (auto* plugin = graph.getProcessor (id))
            tailSum += plugin->getTailLengthSeconds();
    tailSeconds = juce::jmin (tailSum, 60.0);

    // Kept current for a save from a host thread that finds the message thread held up.
    if (revision.load() != lastWrittenRevision)
        writeElement();

    // A plug-in changed its delay: the chain is baked again now, so the new
    // latency is reported within this tick.
    if (graph.getReportedLatency() != graph.getLatencySamples())
        graph.rebuild();

    reportLatency();
}

void Rack::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Passed on because getState includes the library's scan state. The revision stays, as nothing
    // in the saved element depends on it.
    sendChangeMessage();
}

//==============================================================================
namespace
{
/** How long a save from a host thread waits for the message thread to write the
    element, before it takes the one written last. */
constexpr int saveWaitMs = 2000;

/** A save handed from a host thread to the message thread. */
struct SaveRequest
{
    juce::WaitableEvent done;
    std::unique_ptr<juce::XmlElement> element;
};
} // namespace

// Any thread. Hosted plug-ins are asked for their states only on the message
// thread and never under the rack's lock, so a host thread saving cannot wait
// on a message thread that waits on it.
std::unique_ptr<juce::XmlElement> Rack::createXml() const
{
    {
        // A restore handed over but not yet applied is the newest state, so it is saved as it
        // came; the slots still show the one before.
        const juce::ScopedLock sl (lock);
        if (pendingRestore != nullptr)
            return std::make_unique<juce::XmlElement> (*pendingRestore);
    }

    auto& self = const_cast<Rack&> (*this);
    // Waiting here for a posted call would block the very thread that has to run it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return self.writeElement();

    // Shared by both threads, since the host thread may give up and return while the message
    // thread still fills the element in later.
    auto request = std::make_shared<SaveRequest>();
    const bool posted = juce::MessageManager::callAsync ([weak = juce::WeakReference<Rack> (&self), request]
    {
        if (auto* rack = weak.get())
            request->element = rack->writeElement();
        // Signalled also when the rack is gone, so the waiting thread need not sit out the whole
        // wait.
        request->done.signal();
    });

    // The element is read only after the wait has succeeded, so the two threads do not touch it at
    // once.
    if (posted && request->done.wait (saveWaitMs) && request->element != nullptr)
        return std::move (request->element);

    // The message thread is held up: the element it wrote last, which the tick
    // keeps current with every change the rack announced.
    const juce::ScopedLock sl (lock);
    return std::make_unique<juce::XmlElement> (*lastWritten);
}

// Message thread.
std::unique_ptr<juce::XmlElement> Rack::writeElement()
{
    JUCE_ASSERT_MESSAGE_THREAD

    struct Entry
    {
        juce::PluginDescription description;
        bool bypassed = false;
        float returnLevel = 1.0f, trim = 1.0f;
        NodeID node;
        juce::MemoryBlock state;
        bool fromHeld = false;
    };

    std::vector<Entry> entries;
    juce::String guidesText;
    int revisionWritten = 0;
    {
        const juce::ScopedLock sl (lock);
        // Checked here too, since a restore may have been handed over after createXml looked, and
        // the tick comes here directly.
        if (pendingRestore != nullptr)
            return std::make_unique<juce::XmlElement> (*pendingRestore);

        guidesText = guides;
        // Read before the plug-ins are asked. A change made during the writing raises revision
        // past this number, so the next tick sees a difference and writes again.
        revisionWritten = revision.load();
        for (const auto& slot : slots)
        {
            Entry e { slot->description, slot->bypassed, slot->returnLevel, slot->trim, slot->node, {}, false };
            // Compare states are not saved: while the opening state plays, the
            // producer's own settings are the ones set aside.
            e.fromHeld = slot->onOpening && ! slot->held.isEmpty();
            // For a slot with no running plug-in this copy is what gets saved, so a plug-in that
            // is missing keeps its settings.
            e.state = e.fromHeld ? slot->held : slot->state;
            entries.push_back (std::move (e));
        }
    }

    auto rack = std::make_unique<juce::XmlElement> ("RACK");
    if (guidesText.isNotEmpty())
        rack->setAttribute ("guides", guidesText);

    for (auto& entry : entries)
    {
        auto* e = rack->createNewChildElement ("SLOT");
        e->setAttribute ("bypassed", entry.bypassed ? 1 : 0);
        e->setAttribute ("send", 0);
        e->setAttribute ("returnLevel", static_cast<double> (entry.returnLevel));
        if (entry.trim < 1.0f)
            e->setAttribute ("trim", static_cast<double> (entry.trim));

        e->addChildElement (entry.description.createXml().release());

        if (auto* plugin = graph.getProcessor (entry.node); plugin != nullptr && ! entry.fromHeld)
        {
            juce::MemoryBlock current; // some plug-ins append to what they are given
            plugin->getStateInformation (current);
            entry.state = std::move (current);
        }

        e->createNewChildElement ("STATE")->addTextElement (entry.state.isEmpty() ? juce::String() : entry.state.toBase64Encoding());
    }

    const juce::ScopedLock sl (lock);
    lastWritten = std::make_unique<juce::XmlElement> (*rack);
    lastWrittenRevision = revisionWritten;
    return rack;
}

// Off the message thread, the element is copied to pendingRestore and applied by a posted call. If
// a second restore comes before that call runs, it replaces the first; the first call then applies
// the newer one, and the second finds nothing to do.
void Rack::restoreFromXml (const juce::XmlElement& element)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const juce::ScopedLock sl (lock);
            pendingRestore = std::make_unique<juce::XmlElement> (element);
        }
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Rack> (this)]
        {
            auto* rack = weak.get();
            if (rack == nullptr)
                return;

            std::unique_ptr<juce::XmlElement> pending;
            {
                const juce::ScopedLock sl (rack->lock);
                pending = std::move (rack->pendingRestore);
            }
            if (pending != nullptr)
                rack->restoreOnMessageThread (*pending);
        });
        return;
    }

    restoreOnMessageThread (element);
}

// Replaces the whole rack. Slots are appended in the order they were saved, and each keeps its
// state until instanceArrived gives it to the plug-in.
void Rack::restoreOnMessageThread (const juce::XmlElement& element)
{
    {
        const juce::ScopedLock sl (lock);
        // Left in place, it would be returned by writeElement instead of the slots built below.
        pendingRestore.reset();
        guides = element.getStringAttribute ("guides");
    }

    clearSlots();
    reconnect();

    for (const auto* e : element.getChildWithTagNameIterator ("SLOT"))
    {
        const auto* pluginXml = e->getChildByName ("PLUGIN");
        juce::PluginDescription description;
        if (pluginXml == nullptr || ! description.loadFromXml (*pluginXml))
            continue;

        juce::MemoryBlock state;
        if (const auto* stateXml = e->getChildByName ("STATE"))
            state.fromBase64Encoding (stateXml->getAllSubText());

        const int key = addSlot (description, -1, state, e->getBoolAttribute ("bypassed"), false,
                                 static_cast<float> (e->getDoubleAttribute ("returnLevel", 1.0)));

        // The stage is made before the plug-in has arrived and joins the chain together with it.
        if (const auto trim = e->getDoubleAttribute ("trim", 1.0); trim < 1.0)
            setTrim (key, static_cast<float> (trim));
    }

    announce();
}

//==============================================================================
juce::var Rack::getState() const
{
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
            o->setProperty ("editorOpen", false); // hosted editor windows are not offered yet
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

// Records the rack for undo and replaces the earlier record, so there is one step back. Call it
// before the change.
void Rack::snapshot()
{
    std::vector<Taken> taken;
    std::vector<NodeID> nodes;
    {
        const juce::ScopedLock sl (lock);
        undoSnapshot.reset();
        for (const auto& slot : slots)
        {
            // A comparison ends where it stands: the plug-in keeps whatever it shows now.
            slot->onOpening = false;
            slot->held.reset();

            Taken t;
            t.key = slot->key;
            t.description = slot->description;
            t.bypassed = slot->bypassed;
            t.send = slot->send;
            t.returnLevel = slot->returnLevel;
            t.trim = slot->trim;
            t.state = slot->state; // replaced below when the plug-in runs
            taken.push_back (std::move (t));
            nodes.push_back (slot->node);
        }
    }

    // The plug-ins are asked outside the lock.
    for (size_t i = 0; i < taken.size(); ++i)
        if (auto* plugin = graph.getProcessor (nodes[i]))
        {
            juce::MemoryBlock current; // some plug-ins append to what they are given
            plugin->getStateInformation (current);
            taken[i].state = std::move (current);
        }

    const juce::ScopedLock sl (lock);
    undoSnapshot = std::move (taken);
}

// Removes slots added since the snapshot, loads removed ones again and gives the others their
// settings back. With A, B recorded and A, C now, C goes and B is loaded at index 1. The record is
// used up, so a second call returns false until snapshot runs again.
bool Rack::undo()
{
    std::vector<Taken> taken;
    juce::Array<int> added;
    {
        const juce::ScopedLock sl (lock);
        if (! undoSnapshot.has_value())
            return false;

        taken = std::move (*undoSnapshot);
        undoSnapshot.reset();

        for (const auto& slot : slots)
            if (std::none_of (taken.begin(), taken.end(), [&] (const Taken& t) { return t.key == slot->key; }))
                added.add (slot->key);
    }

    for (const auto key : added)
        remove (key);

    for (size_t i = 0; i < taken.size(); ++i)
    {
        const auto& t = taken[i];
        bool exists = false, bypassed = false;
        float trim = 1.0f;
        {
            const juce::ScopedLock sl (lock);
            if (auto* slot = find (t.key))
            {
                exists = true;
                bypassed = slot->bypassed;
                trim = slot->trim;
                slot->onOpening = false;
                slot->held.reset();
                slot->returnLevel = juce::jlimit (0.0f, 2.0f, t.returnLevel);
                // With no plug-in running, the state waits in the slot; one still loading receives
                // it in instanceArrived.
                if (slot->node.uid == 0)
                    slot->state = t.state;
            }
        }

        if (! exists)
        {
            // The slot comes back under a new key, so keys kept from before its removal do not
            // find it.
            const int key = addSlot (t.description, static_cast<int> (i), t.state, t.bypassed, false, t.returnLevel);
            if (t.trim < 1.0f)
                setTrim (key, t.trim);
            continue;
        }

        if (auto* plugin = processorFor (t.key))
            plugin->setStateInformation (t.state.getData(), static_cast<int> (t.state.getSize()));
        if (bypassed != t.bypassed)
            setBypassed (t.key, t.bypassed);
        if (! juce::approximatelyEqual (trim, t.trim))
            setTrim (t.key, t.trim);
    }

    announce();
    return true;
}

// Switches between the current settings and the state the plug-in opened with. Turning it on sets
// the current settings aside in held and loads the opening state; turning it off loads held and
// empties it. Asking for the side already playing returns false.
bool Rack::compareOpening (int key, bool on)
{
    juce::MemoryBlock opening, held;
    {
        const juce::ScopedLock sl (lock);
        const auto* slot = find (key);
        if (slot == nullptr || slot->onOpening == on || slot->node.uid == 0 || slot->opening.isEmpty())
            return false;
        if (! on && slot->held.isEmpty())
            return false;
        opening = slot->opening;
        held = slot->held;
    }

    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return false;

    if (on)
    {
        held.reset();
        plugin->getStateInformation (held);
        plugin->setStateInformation (opening.getData(), static_cast<int> (opening.getSize()));
    }
    else
    {
        plugin->setStateInformation (held.getData(), static_cast<int> (held.getSize()));
        held.reset();
    }

    {
        const juce::ScopedLock sl (lock);
        if (auto* slot = find (key))
        {
            slot->held = std::move (held);
            slot->onOpening = on;
        }
    }
    announce();
    return true;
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

// Lists at most eight names, while count gives the full number: with 128 programs, names holds
// those for 0 to 7. Without a running plug-in the result is an empty var.
juce::var Rack::getPresetInfo (int key) const
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return {};

    const int count = plugin->getNumPrograms();
    juce::Array<juce::var> names;
    for (int i = 0; i < juce::jmin (count, 8); ++i)
        names.add (plugin->getProgramName (i));

    auto* info = new juce::DynamicObject();
    info->setProperty ("current", plugin->getCurrentProgram());
    info->setProperty ("currentName", plugin->getProgramName (-1));
    info->setProperty ("count", count);
    info->setProperty ("names", names);
    return juce::var (info);
}

bool Rack::loadPreset (int key, int index)
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr || index < 0 || index >= plugin->getNumPrograms())
        return false;
    plugin->setCurrentProgram (index);
    return true;
}

// Reads the state and gives it straight back. True says a plug-in was there, not that its settings
// came back the same.
bool Rack::roundTripState (int key)
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return false;
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}

//==============================================================================
namespace
{
juce::var failure (const juce::String& reason)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", false);
    o->setProperty ("reason", reason);
    return juce::var (o);
}

// The begin and end calls let a host treat the change as one touch, as with a move by hand.
void setAsAGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

/** How well a squashed display matches the squashed wish: 3 the same, 2 the
    display contains it, 1 it contains the display, 0 no match. A display of
    digits alone must match exactly, so "5" never lands on "50". */
int matchScore (const juce::String& display, const juce::String& want)
{
    if (display == want)
        return 3;
    if (display.containsOnly ("0123456789"))
        return 0;
    // For the wish "lowpass", a display of "lowpass12" scores 2 here, and "low" scores 1 below.
    if (display.contains (want))
        return 2;
    if (want.contains (display))
        return 1;
    return 0;
}

// Sets steps either way, but the number counts as positions only when this returns true. A
// discrete control with fewer than two steps is handled as continuous.
bool steppedControl (const juce::AudioProcessorParameter& parameter, int& steps)
{
    steps = parameter.getNumSteps();
    return parameter.isDiscrete() && steps >= 2;
}
} // namespace

juce::var Rack::getParameters (int key) const
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
        return {};

    const auto* bypass = plugin->getBypassParameter();
    const auto& parameters = plugin->getParameters();
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        ControlReader reader (parameter);
        auto* d = new juce::DynamicObject();
        d->setProperty ("index", i);
        if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            if (const auto identifier = hosted->getParameterID(); identifier.isNotEmpty())
                d->setProperty ("identifier", identifier);
        // Some formats ignore the length they are given.
        d->setProperty ("displayName", parameter.getName (128).substring (0, 128));
        d->setProperty ("label", reader.getLabel());
        d->setProperty ("value", parameter.getValue());
        d->setProperty ("default", parameter.getDefaultValue());
        d->setProperty ("text", reader.currentText());

        int steps = 0;
        const bool stepped = steppedControl (parameter, steps);
        d->setProperty ("discrete", parameter.isDiscrete());
        d->setProperty ("steps", parameter.isDiscrete() ? steps : 0);
        d->setProperty ("automatable", parameter.isAutomatable());
        d->setProperty ("isBypass", &parameter == bypass);
        d->setProperty ("unit", reader.unitOfControl());

        const auto lowest = reader.readingAt (0.0f);
        const auto highest = reader.readingAt (1.0f);
        // One end alone would not give a range, so both properties are left out unless both ends
        // read as numbers.
        if (lowest.ok && highest.ok)
        {
            d->setProperty ("minValue", lowest.number);
            d->setProperty ("maxValue", highest.number);
        }

        if (stepped && steps <= 64)
        {
            const auto strings = parameter.getAllValueStrings();
            if (! strings.isEmpty())
            {
                juce::Array<juce::var> texts;
                for (const auto& s : strings)
                    texts.add (s);
                d->setProperty ("valueStrings", texts);
            }
        }
        list.add (juce::var (d));
    }
    return list;
}

// Gives a pair of value and text for each control, in index order. Cached, it reads all the values
// but asks for only some texts and repeats the rest from shown. That map is used without the lock,
// here and in remove, so these calls must stay on one thread.
juce::var Rack::getParameterValues (int key, bool cached) const
{
    auto* plugin = processorFor (key);
    if (plugin == nullptr)
    {
        shown.erase (key);
        return {};
    }

    const auto& parameters = plugin->getParameters();
    const int count = parameters.size();
    juce::Array<juce::var> pairs;
    pairs.ensureStorageAllocated (count);

    if (! cached)
    {
        for (auto* parameter : parameters)
        {
            const auto value = parameter->getValue();
            pairs.add (juce::Array<juce::var> { value, ControlReader::askText (*parameter, value) });
        }
        return pairs;
    }

    auto& record = shown[key];
    // A different plug-in or number of controls starts the record afresh. NaN equals nothing, so
    // each control counts as moved and all texts are asked for in this call.
    if (record.processor != plugin || static_cast<int> (record.values.size()) != count)
    {
        record.processor = plugin;
        record.values.assign (static_cast<size_t> (count), std::numeric_limits<float>::quiet_NaN());
        record.texts.clear();
        for (int i = 0; i < count; ++i)
            record.texts.add ({});
        record.cursor = 0;
    }

    // Returns before the modulo below, which cannot take a count of zero.
    if (count < 1)
    {
        record.cursor = 128;
        return pairs;
    }

    // Texts of controls that moved, plus a window of 128 that rotates, so a large
    // plug-in is asked for little on each call and every text is fresh within
    // ceil (count / 128) calls.
    const int start = record.cursor % count;
    // With 300 controls the windows start at 0, 128, 256 and then 384 % 300 = 84. The one from 256
    // runs to 299 and wraps round to cover 0 to 83.
    record.cursor = start + 128;

    for (int i = 0; i < count; ++i)
    {
        auto* parameter = parameters[i];
        const auto value = parameter->getValue();
        auto& last = record.values[static_cast<size_t> (i)];
        const bool moved = ! (value == last); // NaN on either side counts as moved
        // Adding count keeps the distance from start positive for controls before it: with 300
        // controls and start 256, i = 10 gives 54, which is inside the window.
        if (moved || (i - start + count) % count < 128)
        {
            last = value;
            record.texts.set (i, ControlReader::askText (*parameter, value));
        }
        pairs.add (juce::Array<juce::var> { value, record.texts[i] });
    }
    return pairs;
}

juce::String Rack::getParameterText (int key, int index) const
{
    if (auto* parameter = parameterFor (key, index))
        return ControlReader::askText (*parameter, parameter->getValue());
    return {};
}

bool Rack::setParameter (int key, int index, float normalised)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return false;
    setAsAGesture (*parameter, juce::jlimit (0.0f, 1.0f, normalised));
    ++revision; // the saved element no longer holds this
    return true;
}

// Looks for a setting by what the control displays: the reader gives the text at one position
// after another, and only the best match is set, once, at the end.
juce::var Rack::setParameterByText (int key, int index, const juce::String& text)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return failure ("No such control.");

    const auto want = ControlReader::squash (text);
    if (want.isEmpty())
        return failure ("Nothing to look for.");

    int steps = 0;
    // A stepped control is tried at its steps, others at 201 positions 0.005 apart. Four steps
    // give 0, 1/3, 2/3 and 1.
    const int positions = steppedControl (*parameter, steps) ? steps : 201;

    ControlReader reader (*parameter);
    int bestScore = 0;
    float bestPosition = 0.0f;
    juce::String bestText;

    for (int i = 0; i < positions; ++i)
    {
        const auto v = positions == 1 ? 0.0f : static_cast<float> (static_cast<double> (i) / (positions - 1));
        const auto display = reader.textAt (v);
        const auto squashed = ControlReader::squash (display);
        if (squashed.isEmpty())
            continue;

        const int score = matchScore (squashed, want);
        // Strictly better, so among equal matches the lowest position wins.
        if (score > bestScore)
        {
            bestScore = score;
            bestPosition = v;
            bestText = display;
        }
        if (score == 3)
            break;
    }

    if (bestScore == 0)
        return failure ("Nothing this control shows reads like \"" + text + "\".");

    setAsAGesture (*parameter, bestPosition);
    ++revision; // the saved element no longer holds this

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("normalised", bestPosition);
    result->setProperty ("text", reader.currentTextWithLabel());
    result->setProperty ("note", bestScore == 3 ? juce::String()
                                                : "Closest the control offers to \"" + text + "\": " + bestText);
    return juce::var (result);
}

// Searches by the numbers the control displays, since its scale is not known. It samples 65
// positions, takes the nearest, refines it by bisection and rounds to a step where there are
// steps. After setting, the number shown there decides whether the result counts as approximate.
juce::var Rack::setParameterByValue (int key, int index, double value, const juce::String& unit)
{
    auto* parameter = parameterFor (key, index);
    if (parameter == nullptr)
        return failure ("No such control.");

    struct Sample
    {
        double position = 0.0;
        double number = 0.0;
    };

    ControlReader reader (*parameter);
    std::vector<Sample> samples;
    for (int i = 0; i <= 64; ++i)
    {
        const double v = i / 64.0;
        // Positions that do not read as a number are left out, so neighbours in samples may lie
        // further than 1/64 apart.
        if (const auto reading = reader.readingAt (static_cast<float> (v)); reading.ok)
            samples.push_back ({ v, reading.number });
    }
    if (samples.size() < 2)
        return failure ("The plugin shows this control as text, not a number.");

    // Compared by number, not position, because a control's numbers may run downwards.
    const auto [lowest, highest] = std::minmax_element (
        samples.begin(), samples.end(), [] (const Sample& a, const Sample& b) { return a.number < b.number; });
    const double lo = lowest->number, hi = highest->number;

    // The sampled positions include 0.5, 0 and 1, so this asks the plug-in nothing new.
    const auto unitShown = reader.unitOfControl();
    juce::String note;
    double target = value;

    if (unit.isNotEmpty())
    {
        // Units are compared as text and not converted, so a wish in a unit other than the one
        // shown is refused.
        if (unitShown.isNotEmpty() && unitShown != unit)
            return failure ("Wanted " + unit + " but the control shows " + unitShown + ".");

        if (unitShown.isEmpty())
        {
            // Numbers within 0 to 1 and no unit are taken as a fraction, so only a percentage
            // fits: 35 pct becomes the target 0.35.
            if (lo >= 0.0 && hi <= 1.0)
            {
                if (unit != "pct")
                    return failure ("The plugin reports this control as 0 to 1, not in " + unit + ".");
                target = value / 100.0;
                note = "The plugin reports this control as 0 to 1; " + juce::String (100.0 * target) + "% is "
                       + juce::String (target) + ".";
            }
            else if (unit == "pct" && value > hi)
            {
                // With a range of 0 to 10, for example, 50 pct is refused rather than cut down to
                // 10.
                return failure ("The plugin shows no unit here, and its range (" + juce::String (lo) + " to "
                                + juce::String (hi) + ") cannot hold " + juce::String (value) + "%.");
            }
            else
            {
                note = "The plugin shows no unit here; taken as " + unit + ".";
            }
        }
    }

    // Captures target by value, so it must come after the unit has settled what the target is.
    const auto distanceOf = [target] (const Sample& s) { return std::abs (s.number - target); };

    size_t nearest = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (distanceOf (samples[i]) < distanceOf (samples[nearest]))
            nearest = i;

    double best = samples[nearest].position;
    double bestDistance = distanceOf (samples[nearest]);

    // One bisection, between the nearest sample and the neighbour on the far
    // side of the target. Nothing beats an exact sample, so that needs none.
    const auto straddles = [target] (const Sample& a, const Sample& b)
    { return (a.number - target) * (b.number - target) <= 0.0; };

    // Stays empty when neither neighbour lies across the target from the nearest sample; that
    // sample's position is then used as it is.
    std::optional<std::pair<Sample, Sample>> ends;
    if (nearest > 0 && straddles (samples[nearest - 1], samples[nearest]))
        ends = std::make_pair (samples[nearest - 1], samples[nearest]);
    else if (nearest + 1 < samples.size() && straddles (samples[nearest], samples[nearest + 1]))
        ends = std::make_pair (samples[nearest], samples[nearest + 1]);

    if (ends.has_value() && bestDistance > 0.0)
    {
        auto [left, right] = *ends;
        // Forty halvings shrink a gap of 1/64 to about 1.4e-14, finer than float positions near 1
        // can tell apart.
        for (int step = 0; step < 40; ++step)
        {
            const double mid = (left.position + right.position) * 0.5;
            const auto reading = reader.readingAt (static_cast<float> (mid));
            if (! reading.ok)
                break;

            const Sample middle { mid, reading.number };
            // The closest reading is kept along the way, because a display that rounds or jumps
            // may end the search further off.
            if (distanceOf (middle) < bestDistance)
            {
                best = mid;
                bestDistance = distanceOf (middle);
            }

            // Keeps the half whose ends lie on both sides of the target, whichever way the numbers
            // run. From 100 to 200 with target 130, a middle of 150 becomes the right end.
            if ((middle.number - target) * (left.number - target) <= 0.0)
                right = middle;
            else
                left = middle;
        }
    }

    bool outside = false;
    // No two samples lie across such a target, so best is already the nearest sample. With a range
    // of -60 to 12, a wish for 20 ends where the control shows 12.
    if (target < lo || target > hi)
    {
        note = "Outside this control's range (" + juce::String (lo) + " to " + juce::String (hi)
               + "); set to the nearest end.";
        outside = true;
    }

    // Rounds to a position the control has: with five steps, 0.3 becomes round (0.3 * 4) / 4 =
    // 0.25.
    if (int steps = 0; steppedControl (*parameter, steps))
        best = std::round (best * (steps - 1)) / (steps - 1);

    setAsAGesture (*parameter, static_cast<float> (best));
    ++revision; // the saved element no longer holds this
    const auto text = reader.currentTextWithLabel();

    bool approx = false;
    const auto check = reader.readingAt (static_cast<float> (best));
    // Measured again, because rounding to a step may have moved away from what the search found.
    const double distance = check.ok ? std::abs (check.number - target) : bestDistance;
    // A miss counts only above 0.02 and above a tenth of the larger number. For a target of 100,
    // showing 95 passes, as 5 is below 10; showing 80 does not, as 20 is above 10.
    if (! outside && distance > 0.02
        && distance > 0.1 * std::max (std::abs (check.ok ? check.number : target), std::abs (target)))
    {
        note = "This control has no such value; the nearest it offers is " + text + ".";
        approx = true;
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("normalised", best);
    result->setProperty ("text", text);
    result->setProperty ("note", note);
    // Outside the range counts as approximate too, so a caller that reads approx alone still
    // learns the wish was not met.
    result->setProperty ("approx", approx || outside);
    result->setProperty ("outside", outside);
    return juce::var (result);
}
