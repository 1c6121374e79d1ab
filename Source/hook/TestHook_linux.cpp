// The test hook's ties to the system: its token's random source, its private
// information file, the process id and window numbers.

#include "hook/TestHook.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
/** Fills the buffer from the kernel's random source; false when it cannot. */
bool fillRandom (void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*> (buffer);
    size_t filled = 0;
    while (filled < size)
    {
        const auto got = ::getrandom (bytes + filled, size - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        filled += (size_t) got;
    }
    if (filled == size)
        return true;

    // Kernels without getrandom still have the device.
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    filled = 0;
    while (filled < size)
    {
        const auto got = ::read (fd, bytes + filled, size - filled);
        if (got <= 0 && errno != EINTR)
            break;
        if (got > 0)
            filled += (size_t) got;
    }
    ::close (fd);
    return filled == size;
}
} // namespace

juce::String TestHook::makeToken()
{
    std::uint64_t words[4] {};
    if (! fillRandom (words, sizeof (words)))
        return {}; // no token, so nothing is ever accepted

    juce::String text;
    for (const auto word : words)
    {
        char digits[17] {};
        std::snprintf (digits, sizeof (digits), "%016" PRIx64, word);
        text << digits;
    }
    return text;
}

bool TestHook::writePrivateFile (const juce::File& file, const juce::String& text)
{
    // Made with its final mode, so no other user can open it even for a moment;
    // a file left by an earlier process with the same id is replaced, not reused.
    const auto path = file.getFullPathName().toStdString();
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt)
    {
        fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            ::unlink (path.c_str());
    }
    if (fd < 0)
        return false;

    const auto utf8 = text.toStdString();
    size_t written = 0;
    while (written < utf8.size())
    {
        const auto n = ::write (fd, utf8.data() + written, utf8.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    const bool complete = written == utf8.size();
    ::close (fd);
    if (! complete)
        ::unlink (path.c_str());
    return complete;
}

int TestHook::processId()
{
    return (int) ::getpid();
}

juce::int64 testHookWindowNumber (void* nativeHandle)
{
    // A JUCE peer's native handle on X11 is the window's id itself.
    return (juce::int64) (juce::pointer_sized_int) nativeHandle;
}
