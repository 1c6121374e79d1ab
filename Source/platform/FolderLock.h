#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** An advisory lock on a folder, the same between processes as between two
    threads of one process (it is taken on the folder itself, through its own
    opening), and let go by the system when its holder dies, however it dies. */
class FolderLock
{
public:
    /** Takes the lock, trying again while another holds it, for up to the
        time given (0: one try). Null when the folder cannot be opened, the time
        ran out, or the calling thread was asked to stop (ThreadStop). */
    static std::unique_ptr<FolderLock> take (const juce::File& folder, int waitMs);

    ~FolderLock();

    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

private:
    explicit FolderLock (int descriptor) : fd (descriptor) {}

    int fd = -1;
};
