// The slots' own editor windows: one floating window per slot, above other
// windows and hidden with the host's. Message thread.

#include "rack/Rack.h"

#include "rack/TarvelWindowFollower.h"

namespace
{
/** A hosted plug-in's editor (or a generic one listing its controls) in a
    window of its own. Its close button only asks for the window to go: the
    owner destroys it later, never from inside the button's callback. */
class PluginWindow final : public juce::DocumentWindow
{
public:
    using CloseAction = std::function<void (juce::DocumentWindow&)>;

    PluginWindow (const juce::String& title, juce::AudioProcessor& plugin, CloseAction onClose)
        : DocumentWindow (title, juce::Colours::black, minimiseButton | closeButton), closeAction (std::move (onClose))
    {
        setUsingNativeTitleBar (true);

        juce::AudioProcessorEditor* editor = plugin.hasEditor() ? plugin.createEditorIfNeeded() : nullptr;
        if (editor == nullptr) // none, or one that could not be made
            editor = new juce::GenericAudioProcessorEditor (plugin);

        setContentOwned (editor, true);
        setResizable (editor->isResizable(), false);
        setAlwaysOnTop (true);
        centreWithSize (getWidth(), getHeight());
    }

    ~PluginWindow() override
    {
        if (getPeer() != nullptr)
            tarvelForgetWindow (this);
        // The editor goes while its plug-in and this window are whole, and the
        // plug-in forgets it first.
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
            editor->processor.editorBeingDeleted (editor);
        clearContentComponent();
    }

    void closeButtonPressed() override
    {
        if (closeAction != nullptr)
            closeAction (*this);
    }

private:
    CloseAction closeAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
} // namespace

bool Rack::openEditor (int key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* plugin = processorFor (key);
    const auto slot = getSlot (key);
    if (plugin == nullptr || ! slot.has_value())
        return false; // unknown, loading or missing: nothing to show

    if (const auto found = editorWindows.find (key); found != editorWindows.end())
    {
        found->second->setVisible (true);
        found->second->toFront (true);
        return true;
    }

    // The close is posted: by then the rack or the slot may be gone, or this
    // window already replaced by a newer one, and then it does nothing.
    auto closeAction = [weak = juce::WeakReference<Rack> (this), key] (juce::DocumentWindow& closing)
    {
        juce::MessageManager::callAsync ([weak, key, window = juce::Component::SafePointer<juce::Component> (&closing)]
        {
            auto* rack = weak.get();
            if (rack == nullptr || window == nullptr)
                return;
            if (const auto found = rack->editorWindows.find (key);
                found != rack->editorWindows.end() && found->second.get() == window.getComponent())
                rack->closeEditor (key);
        });
    };

    auto window = std::make_unique<PluginWindow> (slot->description.name, *plugin, std::move (closeAction));
    window->setVisible (true);
    window->toFront (true);
    if (window->getPeer() != nullptr)
        tarvelHideWhenHostInactive (window.get());

    editorWindows[key] = std::move (window);
    return true;
}

void Rack::closeEditor (int key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = editorWindows.find (key);
    if (found == editorWindows.end())
        return;
    auto going = std::move (found->second);
    editorWindows.erase (found);
    going.reset(); // out of the list before it goes, so nothing finds it half destroyed
}

juce::DocumentWindow* Rack::getEditorWindow (int key) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = editorWindows.find (key);
    return found != editorWindows.end() ? found->second.get() : nullptr;
}
