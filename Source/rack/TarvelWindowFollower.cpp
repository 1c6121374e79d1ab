/*
 * Keeps two lists of windows: those to watch, and those it has hidden itself. The workspace
 * reports each activation to apply, which hides the visible watched windows when a foreign
 * application comes forward and restores the hidden list when the host returns. Both lists hold
 * safe pointers, so a window may be deleted without being forgotten first.
 */
#include "rack/TarvelWindowFollower.h"

TarvelWindowFollower& TarvelWindowFollower::getInstance()
{
    static TarvelWindowFollower instance (Workspace::current());
    return instance;
}

TarvelWindowFollower::TarvelWindowFollower (std::shared_ptr<Workspace> w) : workspace (std::move (w))
{
    workspace->setActivationListener ([this] (std::optional<Workspace::Application> application) { apply (application); });
}

TarvelWindowFollower::~TarvelWindowFollower()
{
    // The listener captures this, so it is taken off before the members go.
    workspace->setActivationListener (nullptr);
}

// Dead references go along with the given window; passing nullptr drops the dead ones alone.
void TarvelWindowFollower::removeFrom (std::vector<WindowRef>& windows, const juce::Component* window)
{
    windows.erase (std::remove_if (windows.begin(), windows.end(),
                                   [window] (const WindowRef& ref) { return ref == nullptr || ref.getComponent() == window; }),
                   windows.end());
}

void TarvelWindowFollower::follow (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    // The front application is remembered as the host unless it is this very process, which covers
    // a host that runs the plug-in in a separate process.
    if (const auto front = workspace->frontmostApplication())
        if (front->processId != workspace->currentProcessId())
            hostProcessId = front->processId;

    if (! isFollowing (*window))
        followed.emplace_back (window);
}

void TarvelWindowFollower::forget (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    removeFrom (followed, window);
    removeFrom (hidden, window);
}

bool TarvelWindowFollower::isFollowing (const juce::Component& window) const
{
    return std::any_of (followed.begin(), followed.end(), [&] (const WindowRef& ref) { return ref.getComponent() == &window; });
}

bool TarvelWindowFollower::isHidden (const juce::Component& window) const
{
    return std::any_of (hidden.begin(), hidden.end(), [&] (const WindowRef& ref) { return ref.getComponent() == &window; });
}

bool TarvelWindowFollower::isHost (const std::optional<Workspace::Application>& application) const
{
    // No application, or this process itself, counts as the host, so clicking one of the plug-in's
    // own windows does not hide them.
    if (! application.has_value() || application->processId == workspace->currentProcessId())
        return true;
    if (hostProcessId != 0 && application->processId == hostProcessId)
        return true;
    return application->bundleIdentifier.startsWith ("com.apple.logic")
           || application->bundleIdentifier.startsWith ("com.apple.mainstage");
}

void TarvelWindowFollower::apply (const std::optional<Workspace::Application>& application)
{
    // The hiding loop below dereferences without a null test, so dead references have to go first.
    removeFrom (followed, nullptr);
    removeFrom (hidden, nullptr);

    if (isHost (application))
    {
        // The list is emptied before any window is shown, so isHidden already answers false while
        // they reappear.
        auto toShow = std::move (hidden);
        hidden.clear();
        for (auto& window : toShow)
            if (window != nullptr && isFollowing (*window))
            {
                window->setVisible (true);
                window->toFront (false);
            }
        return;
    }

    for (auto& window : followed)
    {
        auto* peer = window->getPeer();
        const bool minimised = peer != nullptr && peer->isMinimised();
        // A window already invisible or minimised is not recorded, and so is not brought up when
        // the host returns.
        if (window->isVisible() && ! minimised && ! isHidden (*window))
        {
            hidden.push_back (window);
            window->setVisible (false);
        }
    }
}

void tarvelHideWhenHostInactive (juce::Component* component)
{
    if (component != nullptr)
        TarvelWindowFollower::getInstance().follow (*component);
}

void tarvelForgetWindow (juce::Component* component)
{
    if (component != nullptr)
        TarvelWindowFollower::getInstance().forget (*component);
}
