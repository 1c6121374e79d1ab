// The rack's one-level undo and the comparison of a slot with its plug-in's
// opening state. Message thread.

#include "rack/Rack.h"

#include <algorithm>

// Records every slot under the lock, asks the running plug-ins for their state outside it, and
// later puts that record back by matching slot keys. undo uses the record up, so it returns false
// until snapshot runs again. compareOpening swaps a running plug-in between its opening state and
// the one parked in the slot's held block. Both snapshot and undo drop that block, which ends any
// comparison under way.
void Rack::snapshot()
{
    JUCE_ASSERT_MESSAGE_THREAD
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

bool Rack::undo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<Taken> taken;
    juce::Array<int> added;
    {
        const juce::ScopedLock sl (lock);
        if (! undoSnapshot.has_value())
            return false;

        // Moving the list out leaves the optional still holding a value. Without the reset, the
        // next undo would take the emptied list for a rack without slots.
        taken = std::move (*undoSnapshot);
        undoSnapshot.reset();

        // With keys 1 and 2 recorded and 2 and 3 present now, 3 is removed, 2 is restored in place
        // and 1 is added again.
        for (const auto& slot : slots)
            if (std::none_of (taken.begin(), taken.end(), [&] (const Taken& t) { return t.key == slot->key; }))
                added.add (slot->key);
    }

    for (const auto key : added)
        remove (key);

    for (size_t i = 0; i < taken.size(); ++i)
    {
        const auto& t = taken[i];
        bool bypassed = false;
        float trim = 1.0f;
        const bool exists = withSlot (t.key, [&] (Slot& slot)
        {
            bypassed = slot.bypassed;
            trim = slot.trim;
            slot.onOpening = false;
            slot.held.reset();
            slot.returnLevel = juce::jlimit (0.0f, 2.0f, t.returnLevel);
            // Without a node there is no plug-in to hand the state to, so the slot keeps it; a
            // running one gets it below.
            if (slot.node.uid == 0)
                slot.state = t.state;
        });

        if (! exists)
        {
            // The slot comes back under a new key, so the trim goes to that one and not to t.key.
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

bool Rack::compareOpening (int key, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto slot = getSlot (key);
    if (! slot.has_value() || slot->onOpening == on || slot->node.uid == 0 || slot->opening.isEmpty())
        return false;
    if (! on && slot->held.isEmpty())
        return false;
    const auto opening = slot->opening;
    auto held = slot->held;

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

    // Turning the comparison on stores the state just read; turning it off stores an empty block.
    withSlot (key, [&] (Slot& s) { s.held = std::move (held); s.onOpening = on; });
    announce();
    return true;
}
