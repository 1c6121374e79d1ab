#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The desktop around the plug-in: the running applications, which one is in
    front, when that changes, and the user's browser. Window ordering itself is
    JUCE's. */
class Workspace
{
public:
    struct Application
    {
        int processId = 0;
        juce::String bundleIdentifier;
        juce::String name;   // as the user sees it
        bool active = false; // the frontmost application
    };

    /** Called on the message thread with the application that became active;
        nullopt when it cannot be told. */
    using ActivationListener = std::function<void (std::optional<Application>)>;

    virtual ~Workspace() = default;

    virtual std::optional<Application> frontmostApplication() const = 0;
    virtual int currentProcessId() const = 0;
    /** This process as an application (its bundle identifier is empty where
        applications have none). Any thread. */
    virtual Application currentApplication() const { return { currentProcessId(), {}, {}, false }; }
    /** Every running application the system can name. Any thread. */
    virtual std::vector<Application> runningApplications() const { return {}; }
    /** Brings an application to the front with all its windows; false when it
        is not running. Any thread. */
    virtual bool activateApplication (int /*processId*/) { return false; }
    /** One listener at a time; an empty function stops listening. */
    virtual void setActivationListener (ActivationListener) = 0;
    /** Hands an address to the user's default browser (or mail program). */
    virtual void openInDefaultBrowser (const juce::String& address) = 0;

    static std::shared_ptr<Workspace> current();
    /** Installs a workspace for the whole process; nullptr puts this system's own back. */
    static void install (std::shared_ptr<Workspace>);

private:
    static std::shared_ptr<Workspace> createSystemWorkspace();
};
