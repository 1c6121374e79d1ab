/*
 * Gives each test a scratch home and applications folder under one root and points Paths at both,
 * so the code under test reads and writes there. SetUp goes through resetScratch, which a test may
 * call again midway for a fresh start; it clears the root before the factory settings are written
 * into it. The free helpers build inputs, take folders as comparable maps and run work in a forked
 * child.
 */
#include "LogicPresetsFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "LogicSettingsFolders.h"
#include "TestSupport.h"
#include "logic/LogicPresets.h"
#include "platform/Paths.h"

namespace presets_fixture
{
void ScratchLogic::SetUp()
{
    resetScratch();
}

void ScratchLogic::TearDown()
{
    // Home goes back to the common scratch folder, so code that asks for it after this test does
    // not get a path under the deleted root.
    Paths::overrideHome (testing_support::scratchFolder());
    Paths::overrideApplications ({});
    root().deleteRecursively();
}

void ScratchLogic::resetScratch()
{
    root().deleteRecursively();
    home().createDirectory();
    Paths::overrideHome (home());
    Paths::overrideApplications (applications());
    LogicSettingsFolders::writeFactory (applications());
}

juce::File ScratchLogic::root() const
{
    return testing_support::scratchFolder().getChildFile ("logic");
}

juce::File ScratchLogic::home() const
{
    return root().getChildFile ("home");
}

juce::File ScratchLogic::applications() const
{
    return root().getChildFile ("Applications");
}

juce::File ScratchLogic::factoryRoot() const
{
    return applications().getChildFile ("Logic Pro X.app/Contents/Resources/Plug-In Settings");
}

juce::File ScratchLogic::defaultFileOf (const juce::String& plugin) const
{
    return factoryRoot().getChildFile (plugin).getChildFile ("#default.pst");
}

juce::MemoryBlock ScratchLogic::producersDefault (const juce::String& plugin, char mask) const
{
    auto bytes = bytesOf (defaultFileOf (plugin));
    // The factory file must not be empty, since the index is its size less one. A mask of 0 would
    // leave the bytes equal to the factory's.
    static_cast<char*> (bytes.getData())[bytes.getSize() - 1] ^= mask;
    const auto file = LogicPresets::userFolder (plugin).getChildFile ("#default.pst");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return bytes;
}

juce::var entries (std::initializer_list<std::pair<juce::var, juce::var>> list)
{
    juce::Array<juce::var> out;
    for (const auto& [n, value] : list)
        out.add (juce::var (juce::Array<juce::var> { n, value }));
    return out;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    // The map sorts by path, so two snapshots compare equal whatever order the disk lists the
    // files in.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        contents[f.getRelativePathFrom (folder) + (f.isDirectory() ? "/" : "")] = f.isDirectory() ? juce::MemoryBlock() : bytesOf (f);
    return contents;
}

bool inProcessThatDies (const std::function<bool()>& work)
{
    const auto child = ::fork();
    // _exit skips atexit handlers and static destructors, so no tidying that hangs on them runs.
    // The exit status carries the answer, 0 for true.
    if (child == 0)
        ::_exit (work() ? 0 : 1);
    int status = 0;
    // A failed fork (-1) and a child ended by a signal both count as false.
    return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

juce::String parameterOrderXml (const juce::StringArray& strings)
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "\t<key>ControlSurfaceParameterOrder</key>\n\t<array>\n";
    for (const auto& s : strings)
        xml << "\t\t<string>" << s << "</string>\n";
    return xml + "\t</array>\n</dict>\n</plist>\n";
}
} // namespace presets_fixture
