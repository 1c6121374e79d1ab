/*
 * Keeps the process-wide runner. install swaps it under a mutex and current hands out shared
 * ownership, so a replaced runner lives on until its last user lets go.
 */
#include "platform/ScriptRunner.h"

#include <mutex>

namespace
{
struct Installed
{
    std::mutex mutex;
    std::shared_ptr<ScriptRunner> runner;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

std::shared_ptr<ScriptRunner> ScriptRunner::current()
{
    static const auto system = createSystemRunner();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.runner != nullptr ? i.runner : system;
}

void ScriptRunner::install (std::shared_ptr<ScriptRunner> runner)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.runner = std::move (runner);
}
