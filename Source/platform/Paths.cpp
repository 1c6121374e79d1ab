/*
 * Works out the program's folders, each one either a system default or a place below a moved home.
 * The override setters write one shared record under its mutex and the getters consult it on each
 * call, so a change shows from the next call on, while files already handed out keep their old
 * path. Folders such as tarvelFolder and audioPresets keep no state and simply follow library. The
 * mutex is not recursive, so a getter must let go of it before calling another getter.
 */
#include "platform/Paths.h"

#include <map>
#include <mutex>

namespace
{
struct Overrides
{
    std::mutex mutex;
    juce::File home;
    juce::File applications;
    std::map<juce::String, juce::String> searchPaths;
};

// Built on first use, which C++ makes thread-safe, so even a call made during static
// initialisation finds it ready.
Overrides& overrides()
{
    static Overrides instance;
    return instance;
}
} // namespace

juce::File Paths::home()
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    return o.home != juce::File() ? o.home : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File Paths::library()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home != juce::File())
            return o.home.getChildFile ("Library");
    }
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File Paths::tarvelFolder()
{
    return library().getChildFile ("Tarvel");
}

// With home moved to /scratch this gives /scratch/Library/Caches/Tarvel on every system. The inner
// block must end before library() is called, because that locks the same mutex and would deadlock.
juce::File Paths::caches()
{
   #if ! JUCE_MAC
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home == juce::File())
        {
            // A relative value would depend on the working directory, so it is passed over for
            // ~/.cache, as is an unset one.
            const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
            if (juce::File::isAbsolutePath (cacheHome))
                return juce::File (cacheHome).getChildFile ("Tarvel");
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Tarvel");
        }
    }
   #endif
    return library().getChildFile ("Caches/Tarvel");
}

juce::File Paths::music()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home != juce::File())
            return o.home.getChildFile ("Music");
    }
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File Paths::desktop()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home != juce::File())
            return o.home.getChildFile ("Desktop");
    }
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

juce::File Paths::temporary()
{
    {
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home != juce::File())
            return o.home.getChildFile ("tmp");
    }
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

juce::File Paths::applications()
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    return o.applications != juce::File() ? o.applications : juce::File ("/Applications");
}

juce::File Paths::audioPresets()
{
    return library().getChildFile ("Audio/Presets");
}

juce::File Paths::trash()
{
   #if JUCE_MAC
    return home().getChildFile (".Trash");
   #else
    {
        // Scoped so that the lock is gone before home() below takes it again.
        auto& o = overrides();
        const std::lock_guard<std::mutex> lock (o.mutex);
        if (o.home != juce::File())
            return o.home.getChildFile (".local/share/Trash");
    }
    // The freedesktop home trash lives under the data folder, which must be absolute to count.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");
    return home().getChildFile (".local/share/Trash");
   #endif
}

juce::FileSearchPath Paths::pluginSearchPath (const juce::String& formatName, const juce::FileSearchPath& formatDefault)
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    // An entry that is found names at least one folder, since overridePluginSearchPath erases the
    // entry when given an empty path.
    const auto found = o.searchPaths.find (formatName);
    return found != o.searchPaths.end() ? juce::FileSearchPath (found->second) : formatDefault;
}

// Moves every folder here that derives from home or library, but neither applications() nor the
// plug-in search paths, which have overrides of their own.
void Paths::overrideHome (const juce::File& root)
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    o.home = root;
}

void Paths::overrideApplications (const juce::File& root)
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    o.applications = root;
}

void Paths::overridePluginSearchPath (const juce::String& formatName, const juce::FileSearchPath& path)
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> lock (o.mutex);
    if (path.getNumPaths() == 0)
        o.searchPaths.erase (formatName);
    else
        o.searchPaths[formatName] = path.toString();
}
