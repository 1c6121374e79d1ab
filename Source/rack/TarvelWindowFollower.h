#pragma once

#include "platform/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Hides the plug-in's own windows while another application than the host
    is in front, and shows again exactly those it hid. One per process,
    message thread. */
class TarvelWindowFollower
{
public:
    static TarvelWindowFollower& getInstance();

    explicit TarvelWindowFollower (std::shared_ptr<Workspace>);
    ~TarvelWindowFollower();

    /** Follows the window that holds the component. */
    void follow (juce::Component&);
    /** Stops following it, and forgets that it was hidden. */
    void forget (juce::Component&);

    /** What happens when an application becomes active. */
    void apply (const std::optional<Workspace::Application>&);
    bool isHost (const std::optional<Workspace::Application>&) const;

    int getHostProcessId() const noexcept { return hostProcessId; }
    bool isFollowing (const juce::Component& window) const;
    bool isHidden (const juce::Component& window) const;

private:
    using WindowRef = juce::Component::SafePointer<juce::Component>;
    static void removeFrom (std::vector<WindowRef>&, const juce::Component*);

    std::shared_ptr<Workspace> workspace;
    std::vector<WindowRef> followed, hidden;
    int hostProcessId = 0;
};

/** Follows the window holding this component (nothing when it has none). */
void tarvelHideWhenHostInactive (juce::Component*);
/** Stops following the window holding this component. */
void tarvelForgetWindow (juce::Component*);
