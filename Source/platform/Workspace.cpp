/*
 * Keeps the process-wide workspace behind a mutex. The system's own is created at the first call
 * of current and kept, even while another is installed, so uninstalling returns to the same
 * object.
 */
#include "platform/Workspace.h"

#include <mutex>

namespace
{
struct Installed
{
    std::mutex mutex;
    std::shared_ptr<Workspace> workspace;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

std::shared_ptr<Workspace> Workspace::current()
{
    static const auto system = createSystemWorkspace();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.workspace != nullptr ? i.workspace : system;
}

void Workspace::install (std::shared_ptr<Workspace> workspace)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.workspace = std::move (workspace);
}
