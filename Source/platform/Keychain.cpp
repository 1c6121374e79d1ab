/*
 * Holds the process-wide store behind a mutex, preferring an installed one to the system's own.
 */
#include "platform/Keychain.h"

#include <mutex>

namespace
{
struct Installed
{
    std::mutex mutex;
    std::shared_ptr<Keychain> keychain;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

std::shared_ptr<Keychain> Keychain::current()
{
    // Runs before the check below, so the first call makes the system store even when another is
    // installed.
    static const auto system = createSystemKeychain();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.keychain != nullptr ? i.keychain : system;
}

void Keychain::install (std::shared_ptr<Keychain> keychain)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.keychain = std::move (keychain);
}
