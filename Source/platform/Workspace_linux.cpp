#include "platform/Workspace.h"

#include <unistd.h>

namespace
{
/** Desktops here give no portable word on the frontmost application, so the
    plug-in's windows are simply never hidden for another one. */
class LinuxWorkspace final : public Workspace
{
public:
    std::optional<Application> frontmostApplication() const override { return std::nullopt; }
    int currentProcessId() const override { return (int) ::getpid(); }

    Application currentApplication() const override
    {
        return { currentProcessId(), {}, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName(), false };
    }

    /** Processes here carry no bundle identifiers, so none is an application
        that the Logic features could look for. */
    std::vector<Application> runningApplications() const override { return {}; }
    bool activateApplication (int) override { return false; }
    void setActivationListener (ActivationListener) override {}
    void openInDefaultBrowser (const juce::String& address) override { juce::URL (address).launchInDefaultBrowser(); }
};
} // namespace

std::shared_ptr<Workspace> Workspace::createSystemWorkspace()
{
    return std::make_shared<LinuxWorkspace>();
}
