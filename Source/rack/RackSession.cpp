// The rack's element in the host's session: saving from any thread, and the
// restore that a host thread parks for the message thread.

#include "rack/Rack.h"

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
        const juce::ScopedLock sl (lock);
        if (pendingRestore != nullptr)
            return std::make_unique<juce::XmlElement> (*pendingRestore);
    }

    auto& self = const_cast<Rack&> (*this);
    if (juce::MessageManager::existsAndIsCurrentThread())
        return self.writeElement();

    auto request = std::make_shared<SaveRequest>();
    const bool posted = juce::MessageManager::callAsync ([weak = juce::WeakReference<Rack> (&self), request]
    {
        if (auto* rack = weak.get())
            request->element = rack->writeElement();
        request->done.signal();
    });

    if (posted && request->done.wait (saveWaitMs) && request->element != nullptr)
        return std::move (request->element);

    // The message thread is held up: the element it wrote last, which the tick
    // keeps current with every change the rack announced.
    const juce::ScopedLock sl (lock);
    return std::make_unique<juce::XmlElement> (*lastWritten);
}

// Message thread.
std::unique_ptr<juce::XmlElement> Rack::writeElement (int* revisionWritten)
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
    int revisionRead = 0;
    {
        const juce::ScopedLock sl (lock);
        if (pendingRestore != nullptr)
            return std::make_unique<juce::XmlElement> (*pendingRestore);

        guidesText = guides;
        revisionRead = revision.load();
        for (const auto& slot : slots)
        {
            Entry e { slot->description, slot->bypassed, slot->returnLevel, slot->trim, slot->node, {}, false };
            // Compare states are not saved: while the opening state plays, the
            // producer's own settings are the ones set aside.
            e.fromHeld = slot->onOpening && ! slot->held.isEmpty();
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

    if (revisionWritten != nullptr)
        *revisionWritten = revisionRead;
    return rack;
}

// Any thread: off the message thread the element is parked and replayed there.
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

void Rack::restoreOnMessageThread (const juce::XmlElement& element)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (lock);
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

        if (const auto trim = e->getDoubleAttribute ("trim", 1.0); trim < 1.0)
            setTrim (key, static_cast<float> (trim));
    }

    announce();
}
