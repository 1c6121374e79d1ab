/*
 * Locks a folder through a descriptor opened on it, polling without blocking so that the deadline
 * and a stop request are both noticed. The object returned owns the descriptor until its
 * destructor unlocks and closes it.
 */
#include "platform/FolderLock.h"

#include "platform/ThreadStop.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::unique_ptr<FolderLock> FolderLock::take (const juce::File& folder, int waitMs)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<FolderLock> (new FolderLock (fd));
        // Held elsewhere or interrupted by a signal: try again. Other errors end the wait.
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (juce::Time::getMillisecondCounter() >= end || ! ThreadStop::pause (10))
            break;
    }
    ::close (fd);
    return nullptr;
}

FolderLock::~FolderLock()
{
    ::flock (fd, LOCK_UN);
    ::close (fd);
}
