// Logic's settings files: the ".pst" writer in both layouts, its failures, the
// default swap, pruning to the Trash, the factory survey and Audio Unit presets,
// against the simulated Logic's factory folders in a scratch home.
#include "logic/LogicPresets.h"
#include "logic/LogicPresetsBridge.h"
#include "LogicPresetsFixture.h"
#include "LogicSettingsFolders.h"
#include "plugin/PluginEditor.h"
#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

using presets_fixture::bytesOf;
using presets_fixture::entries;
using presets_fixture::folderContents;

namespace
{
// A juce::var holds a DynamicObject by reference count, so the bare new belongs to the var
// answered and is freed with its last copy.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

/** A settings file as a reader outside Tarvel would see it: word by word in the given order. */
juce::uint32 wordAt (const juce::MemoryBlock& bytes, size_t at, bool highByteFirst)
{
    // Nothing here checks the range: the caller keeps at + 4 within the block.
    const auto* b = static_cast<const juce::uint8*> (bytes.getData()) + at;
    return highByteFirst ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b);
}

// The float's bits are copied into an integer and turned round only when the machine's byte order
// differs from the file's. For 7.5f the word is 0x40F00000, which low byte first lies in the file
// as 00 00 F0 40. As in wordAt, at + 4 must lie within the block.
void putFloat (juce::MemoryBlock& bytes, size_t at, float value, bool highByteFirst)
{
    juce::uint32 word;
    std::memcpy (&word, &value, 4);
    word = highByteFirst ? juce::ByteOrder::swapIfLittleEndian (word) : juce::ByteOrder::swapIfBigEndian (word);
    std::memcpy (static_cast<juce::uint8*> (bytes.getData()) + at, &word, 4);
}

const LogicPlugins::Plugin& plugin (const char* name)
{
    const auto* p = LogicPlugins::find (name);
    EXPECT_NE (p, nullptr) << name;
    return *p;
}

using LogicPresetsTest = presets_fixture::ScratchLogic;
} // namespace

//==============================================================================
TEST_F (LogicPresetsTest, PlainNamesOnlyAndNothingWrittenOtherwise)
{
    // Both sides of each limit: 120 characters pass and 121 do not, a dot is refused in front but
    // accepted at the end, and the separators "/", "\" and ":" are refused wherever they stand
    // here.
    const std::pair<juce::String, bool> names[] = {
        { "Warm Vocal", true },          { juce::String::repeatedString ("a", 120), true },
        { "", false },                   { juce::String::repeatedString ("a", 121), false },
        { ".hidden", false },            { "a/b", false },
        { "../escape", false },          { "a:b", false },
        { "a\\b", false },               { "Gain.", true },
    };
    for (const auto& [name, plain] : names)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (LogicPresets::isPlainName (name), plain);
        // The rule is tried twice, once by itself and once through write, so a write that skipped
        // the check would show. The setting is a good one for Gain, which leaves the name as the
        // only ground for refusal.
        const auto result = LogicPresets::write ("Gain", name, entries ({ { 4, 1.0 } }), {});
        EXPECT_EQ ((bool) result["ok"], plain);
        EXPECT_EQ (result["error"].toString(), plain ? "" : "The plugin and the preset need plain names.");
    }
    EXPECT_EQ (LogicPresets::write ("../Gain", "x", entries ({ { 4, 1.0 } }), {})["error"].toString(),
               "The plugin and the preset need plain names.");

    // Only the plain ones landed, all in Gain's own "Tarvel" folder.
    const auto tarvel = LogicPresets::userFolder ("Gain").getChildFile ("Tarvel");
    int files = 0;
    // The walk covers the whole scratch home, not just the "Tarvel" folder, so a file that
    // "../escape" or "a/b" had put elsewhere would be found and fail the path check.
    for (const auto& [path, bytes] : folderContents (home()))
        if (! path.endsWith ("/"))
        {
            ++files;
            EXPECT_TRUE (path.startsWith ("Music/Audio Music Apps/Plug-In Settings/Gain/Tarvel/")) << path;
        }
    // Three of the names are plain: "Warm Vocal", the one of 120 letters and "Gain.". That is
    // below the number at which old presets start to go to the trash, so the count is not
    // disturbed by pruning.
    EXPECT_EQ (files, 3);
    EXPECT_TRUE (tarvel.getChildFile ("Warm Vocal.pst").existsAsFile());
}

TEST_F (LogicPresetsTest, LowByteFirstWriteIsByteExactUpToTheLastSetting)
{
    // Gain: code 183, 64 bytes, nine settings, low byte first.
    const auto& gain = plugin ("Gain");
    // Setting n lies at 28 + 4 × n, so nine settings end at 28 + 4 × 9 = 64. The test stops here
    // if the length differs, because the offsets below rest on it.
    ASSERT_EQ (gain.fileLength(), 64);
    const auto factory = LogicSettingsFolders::defaultFile (gain);

    // Three things in one call: a setting given twice, where the later value wins, a setting
    // number sent as the text "8", and a stated code and size that agree with the factory file and
    // so let the write go on.
    const auto result = LogicPresets::write ("Gain", "Loud", entries ({ { 4, 6.0 }, { "8", 250.0 }, { 4, 7.5 } }),
                                             object ({ { "code", 183 }, { "size", 64 } }));
    ASSERT_TRUE ((bool) result["ok"]) << juce::JSON::toString (result);

    auto expected = factory;
    putFloat (expected, 28 + 4 * 4, 7.5f, false);
    putFloat (expected, 28 + 4 * 8, 250.0f, false); // 32 + 4 × 8 = 64: the last setting
    const auto written = bytesOf (juce::File (result["path"].toString()));
    EXPECT_EQ (written, expected);
    // In this layout the first word states the length of the whole file, header included.
    EXPECT_EQ (wordAt (written, 0, false), 64u);
    // The fill at bytes 4 to 11 and 24 to 27 comes through from the factory file as it was: a
    // write starts from those bytes and changes only the floats it was asked to change.
    EXPECT_EQ (std::memcmp (written.begin() + 4, LogicSettingsFolders::headerFill, 8), 0);
    EXPECT_EQ (std::memcmp (written.begin() + 24, LogicSettingsFolders::reservedFill, 4), 0);

    EXPECT_EQ (result["path"].toString(),
               LogicPresets::userFolder ("Gain").getChildFile ("Tarvel/Loud.pst").getFullPathName());
    EXPECT_EQ ((int) result["size"], 64);
    EXPECT_EQ ((int) result["code"], 183);
    // One record per entry in the order given; the later entry for 4 saw the earlier one's value.
    EXPECT_EQ (juce::JSON::toString (result["changed"], true),
               R"([{"n": 4, "was": 0.0, "now": 6.0}, {"n": 8, "was": 120.0, "now": 250.0}, {"n": 4, "was": 6.0, "now": 7.5}])");

    // One past the last setting is refused, and the file stays as it was.
    const auto beyond = LogicPresets::write ("Gain", "Loud", entries ({ { 9, 1.0 } }), {});
    // Setting 9 would start at 28 + 4 × 9 = 64, just past the last byte of the file.
    EXPECT_FALSE ((bool) beyond["ok"]);
    EXPECT_EQ (beyond["error"].toString(), "Gain has no setting 9.");
    EXPECT_EQ (bytesOf (juce::File (result["path"].toString())), expected);
}

// The factory default is altered first, then written from, and the result is compared with that
// altered file. Reading the floats back through the same code could hide a byte order wrong both
// ways, so the test sets the expected bytes itself.
TEST_F (LogicPresetsTest, HighByteFirstWriteSwapsEveryFloatAndIgnoresTheStatedLength)
{
    const auto& eq = plugin ("Channel EQ");
    ASSERT_TRUE (eq.highByteFirst);
    auto factory = LogicSettingsFolders::defaultFile (eq);
    // This layout's first word is never compared: a wrong one changes nothing.
    const auto stated = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) 12345);
    std::memcpy (factory.begin(), &stated, 4);
    // This must come before the write, which takes its starting bytes from the factory file on
    // disk.
    defaultFileOf ("Channel EQ").replaceWithData (factory.getData(), factory.getSize());

    // Turns the offset rule round: the last setting begins 4 bytes before the end, so 28 + 4 × n =
    // length - 4 and n = (length - 32) / 4. For a file of 64 bytes that gives 8.
    const auto last = (eq.fileLength() - 32) / 4;
    const auto result = LogicPresets::write ("Channel EQ", "Air", entries ({ { 11, 12000.0 }, { last, -3.25 } }), {});
    ASSERT_TRUE ((bool) result["ok"]) << juce::JSON::toString (result);
    EXPECT_EQ ((int) result["code"], 1092);

    auto expected = factory;
    putFloat (expected, 28 + 4 * 11, 12000.0f, true);
    putFloat (expected, 28 + 4 * (size_t) last, -3.25f, true);
    const auto written = bytesOf (juce::File (result["path"].toString()));
    EXPECT_EQ (written, expected);
    // The bytes really are high byte first: 12000.0f is 0x463B8000.
    EXPECT_EQ (wordAt (written, 28 + 4 * 11, true), 0x463B8000u);
    // The odd first word is copied through, not put right on the way.
    EXPECT_EQ (wordAt (written, 0, true), 12345u);
}

// Each case damages the factory or passes bad input, then the whole scratch root is compared
// before and after the call. The same input then goes to setDefault, which has to answer the same
// sentence and leave no swap behind.
TEST_F (LogicPresetsTest, EveryFailureAnswersItsSentenceAndWritesNothing)
{
    const auto gainDefault = defaultFileOf ("Gain");
    const auto gainBytes = bytesOf (gainDefault);
    // Puts one low-byte-first word into a fresh copy of Gain's default, so the damage of one case
    // does not carry into the next. The table uses offset 0 for the stated length and 12 for the
    // marker.
    auto withWord = [&] (size_t at, juce::uint32 word)
    {
        auto b = gainBytes;
        word = juce::ByteOrder::swapIfBigEndian (word);
        std::memcpy (b.begin() + at, &word, 4);
        gainDefault.replaceWithData (b.getData(), b.getSize());
    };

    // One refused call. The preset is named "Case" throughout, which is why the last entry in the
    // table puts a folder at "Case.pst".
    struct Case
    {
        const char* what;
        // Runs after the scratch folders are made afresh and before the snapshot, so its own
        // changes are not taken for something write did. Empty leaves the factory as it is.
        std::function<void()> arrange;
        juce::String plugin;
        juce::var values;
        juce::var options;
        juce::String error; // "*" at the end: the sentence begins so
    };
    const auto ok = entries ({ { 4, 1.0 } });
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // An entry must be a pair: here the entry is an array holding the setting number but no value,
    // and in notAnArray it is the bare number 4.
    const juce::var oneElement (juce::Array<juce::var> { juce::var (juce::Array<juce::var> { 4 }) });
    const juce::var notAnArray (juce::Array<juce::var> { 4 });
    // The sentences that name a path are built here, once, before the loop. They stay right
    // because resetScratch makes the same home again for each case. The number 1.0e12 is more than
    // a 32-bit integer holds, so its sentence also shows that the number is printed in full and
    // not cut down first.
    const Case cases[] = {
        { "values not an array", {}, "Gain", juce::var ("4=1"), {}, "No settings were given." },
        { "values missing", {}, "Gain", {}, {}, "No settings were given." },
        { "no factory folder", {}, "Space Designer", ok, {}, "Logic has no plugin called Space Designer on this Mac." },
        { "no default", [&] { gainDefault.deleteFile(); }, "Gain", ok, {}, "Gain has no default preset to start from." },
        { "short default", [&] { gainDefault.replaceWithData (gainBytes.getData(), 31); }, "Gain", ok, {},
          "Gain has no default preset to start from." },
        { "default a folder", [&] { gainDefault.deleteFile(); gainDefault.createDirectory(); }, "Gain", ok, {},
          "Gain has no default preset to start from." },
        { "wrong stated length", [&] { withWord (0, 63); }, "Gain", ok, {}, "Gain's default preset does not say its own size." },
        { "other marker", [&] { withWord (12, 0x41424344); }, "Gain", ok, {},
          "Gain's default preset is not in a format Tarvel writes." },
        { "other code", {}, "Gain", ok, object ({ { "code", 184 } }), "Gain has changed in this version of Logic (code 183)." },
        { "other size", {}, "Gain", ok, object ({ { "size", 68 } }), "Gain has changed in this version of Logic (64 bytes)." },
        { "entry not an array", {}, "Gain", notAnArray, {}, "Each setting is a number and a value." },
        { "entry of one element", {}, "Gain", oneElement, {}, "Each setting is a number and a value." },
        { "setting number not a number", {}, "Gain", entries ({ { "gain", 1.0 } }), {}, "Each setting is a number and a value." },
        { "negative setting", {}, "Gain", entries ({ { -1, 1.0 } }), {}, "Gain has no setting -1." },
        { "setting past the end", {}, "Gain", entries ({ { 9, 1.0 } }), {}, "Gain has no setting 9." },
        { "huge setting", {}, "Gain", entries ({ { 1.0e12, 1.0 } }), {}, "Gain has no setting 1000000000000." },
        { "value NaN", {}, "Gain", entries ({ { 4, nan } }), {}, "Setting 4 is not a number." },
        { "value infinite", {}, "Gain", entries ({ { 4, std::numeric_limits<double>::infinity() } }), {},
          "Setting 4 is not a number." },
        { "value null", {}, "Gain", entries ({ { 4, juce::var() } }), {}, "Setting 4 is not a number." },
        { "value text", {}, "Gain", entries ({ { 4, "loud" } }), {}, "Setting 4 is not a number." },
        { "a good entry before a bad one", {}, "Gain", entries ({ { 4, 1.0 }, { 40, 1.0 } }), {}, "Gain has no setting 40." },
        { "folder cannot be made",
          [] { LogicPresets::userFolder ("Gain").getParentDirectory().createDirectory();
               // A plain file now stands where the plug-in's folder should be, so no "Tarvel"
               // folder can be made below it. The expected sentence ends in "*" because the reason
               // after the path comes from outside the test.
               LogicPresets::userFolder ("Gain").replaceWithText ("a file where the folder goes"); },
          "Gain", ok, {}, "Could not make " + LogicPresets::userFolder ("Gain").getChildFile ("Tarvel").getFullPathName() + ": *" },
        { "file cannot be written",
          [] { LogicPresets::userFolder ("Gain").getChildFile ("Tarvel/Case.pst").createDirectory(); }, "Gain", ok, {},
          "Could not write " + LogicPresets::userFolder ("Gain").getChildFile ("Tarvel/Case.pst").getFullPathName() + "." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cases delete or overwrite factory files, so each one needs both folders made again.
        resetScratch();
        if (c.arrange)
            c.arrange();
        // Taken from the root, so it covers the factory files in the applications folder as well
        // as the home.
        const auto before = folderContents (root());

        const auto result = LogicPresets::write (c.plugin, "Case", c.values, c.options);
        EXPECT_FALSE ((bool) result["ok"]);
        if (c.error.endsWith ("*"))
        {
            EXPECT_TRUE (result["error"].toString().startsWith (c.error.dropLastCharacters (1))) << result["error"].toString();
        }
        else
        {
            EXPECT_EQ (result["error"].toString(), c.error);
        }
        // Equal maps mean that not even an empty "Tarvel" folder was left by a refused write,
        // since folders are listed too.
        EXPECT_EQ (folderContents (root()), before);

        // The same sentences come from setDefault, and the folder is put back as it was.
        if (c.error.startsWith ("Could not"))
            continue; // those two name the "Tarvel" folder, which setDefault does not use
        // setDefault takes no preset name, so the same plug-in, values and options are enough. The
        // factory is still in the state the case arranged, as the failed write changed nothing.
        const auto swapped = LogicPresets::setDefault (c.plugin, c.values, c.options);
        EXPECT_EQ (swapped["error"].toString(), result["error"].toString());
        EXPECT_FALSE (LogicPresets::userFolder (c.plugin).getChildFile ("#default.pst").exists());
        // The count is 0 for a folder that does not exist as well as for an empty one, so either
        // is accepted.
        EXPECT_EQ (LogicPresets::userFolder (c.plugin).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

//==============================================================================
TEST_F (LogicPresetsTest, TheSixthPresetSendsTheOldestToTheFreedesktopTrash)
{
    // The limit is five ".pst" files in a "Tarvel" folder. The test fills it exactly, goes one
    // over by a write, looks at what reached the trash, and then calls prune directly to try the
    // file it is told to keep.
    const auto tarvel = LogicPresets::userFolder ("Compressor").getChildFile ("Tarvel");
    const auto now = juce::Time::getCurrentTime();
    for (int i = 1; i <= 5; ++i)
    {
        // Dates are set by hand after each write, because files written within the same moment
        // could not be told apart by age. Take 1 becomes 9 minutes old and Take 5 becomes 5
        // minutes old.
        ASSERT_TRUE ((bool) LogicPresets::write ("Compressor", "Take " + juce::String (i), entries ({ { 0, -10.0 * i } }), {})["ok"]);
        // Older the lower the number, a minute apart.
        tarvel.getChildFile ("Take " + juce::String (i) + ".pst").setLastModificationTime (now - juce::RelativeTime::minutes (10 - i));
    }
    EXPECT_EQ (tarvel.getNumberOfChildFiles (juce::File::findFiles), 5);

    // This one keeps its own fresh date, so of the six files Take 1 is the oldest and the one to
    // go. The pruning is part of write: nothing else is called here.
    const auto sixth = LogicPresets::write ("Compressor", "Take 6", entries ({ { 0, -60.0 } }), {});
    ASSERT_TRUE ((bool) sixth["ok"]);
    EXPECT_FALSE (tarvel.getChildFile ("Take 1.pst").exists());
    for (int i = 2; i <= 6; ++i)
        EXPECT_TRUE (tarvel.getChildFile ("Take " + juce::String (i) + ".pst").existsAsFile()) << i;

    // In the trash of the scratch home, with the note a file manager needs to put it back.
    const auto trash = home().getChildFile (".local/share/Trash");
    EXPECT_EQ (Paths::trash(), trash);
    const auto trashed = trash.getChildFile ("files/Take 1.pst");
    ASSERT_TRUE (trashed.existsAsFile());
    const auto note = juce::StringArray::fromLines (trash.getChildFile ("info/Take 1.pst.trashinfo").loadFileAsString());
    EXPECT_EQ (note[0], "[Trash Info]");
    // The path in the note is percent-encoded, so "Take 1.pst" has to appear as "Take%201.pst".
    EXPECT_EQ (note[1], "Path=" + tarvel.getChildFile ("Take 1.pst").getFullPathName().replace (" ", "%20"));
    // Only the day is compared, as the file was trashed some moments after now was read. The
    // length check below holds the rest to the form of the sample date, with whole seconds and no
    // zone.
    EXPECT_TRUE (note[2].startsWith ("DeletionDate=" + now.formatted ("%Y-%m-%d"))) << note[2];
    EXPECT_EQ (note[2].length(), juce::String ("DeletionDate=2026-12-16T15:33:55").length());
    EXPECT_EQ ((int) trashed.getSize(), plugin ("Compressor").fileLength());

    // The file to keep stays even when it is the oldest of six.
    tarvel.getChildFile ("Newer.pst").replaceWithText ("x");
    tarvel.getChildFile ("Take 6.pst").setLastModificationTime (now - juce::RelativeTime::hours (2));
    // Six files lie there: Take 2 to Take 6 and Newer.pst. Take 6 is two hours old and would go,
    // but it is the one to keep, and prune answers 0: it does not send the next oldest in its
    // place. Without a file to keep, Take 6 goes.
    EXPECT_EQ (LogicPresets::prune (tarvel, tarvel.getChildFile ("Take 6.pst")), 0);
    EXPECT_EQ (tarvel.getNumberOfChildFiles (juce::File::findFiles), 6);
    EXPECT_EQ (LogicPresets::prune (tarvel, {}), 1);
    EXPECT_FALSE (tarvel.getChildFile ("Take 6.pst").exists());

    // A second file of the same name in the trash gets a name of its own; the first is untouched.
    const auto again = LogicPresets::userFolder ("Gain").getChildFile ("Take 1.pst");
    again.getParentDirectory().createDirectory();
    again.replaceWithText ("another Take 1");
    EXPECT_TRUE (Trash::moveToTrash (again));
    EXPECT_FALSE (again.exists());
    // The number goes before the extension, so the file in the trash is still a ".pst", and its
    // note takes the same new name.
    EXPECT_EQ (trash.getChildFile ("files/Take 1.2.pst").loadFileAsString(), "another Take 1");
    EXPECT_TRUE (trash.getChildFile ("info/Take 1.2.pst.trashinfo").existsAsFile());
    // The size of the first file tells that the second move did not overwrite it: it is still a
    // whole Compressor preset and not the short text.
    EXPECT_EQ ((int) trashed.getSize(), plugin ("Compressor").fileLength());
    EXPECT_FALSE (Trash::moveToTrash (again)) << "nothing left to move";
}

// Pruning sends a user's files away, so the test is mostly about what must stay: folders with
// another name, subfolders and files of another kind. Then pruneAll has to find the "Tarvel"
// folders of two plug-ins by itself.
TEST_F (LogicPresetsTest, PruneTouchesOnlyTarvelFoldersAndTheirOwnPresets)
{
    // A producer's own presets folder with many files is never pruned.
    const auto own = LogicPresets::userFolder ("Gain").getChildFile ("Mine");
    own.createDirectory();
    for (int i = 0; i < 8; ++i)
        own.getChildFile ("Own " + juce::String (i) + ".pst").replaceWithText ("x");
    // Eight files are over the limit, but the folder is not called "Tarvel". The next line asks
    // for a folder that does not exist, which counts as nothing to prune.
    EXPECT_EQ (LogicPresets::prune (own, {}), 0);
    EXPECT_EQ (LogicPresets::prune (LogicPresets::userFolder ("Nobody").getChildFile ("Tarvel"), {}), 0);

    // In Tarvel folders only "*.pst" files count; subfolders and other files stay.
    const auto now = juce::Time::getCurrentTime();
    for (const auto* plugin : { "Gain", "Limiter" })
    {
        const auto tarvel = LogicPresets::userFolder (plugin).getChildFile ("Tarvel");
        // Making the subfolder makes the "Tarvel" folder above it too, so the files below have
        // somewhere to go.
        tarvel.getChildFile ("Sub").createDirectory();
        tarvel.getChildFile ("notes.txt").replaceWithText ("keep");
        for (int i = 0; i < 7; ++i)
        {
            const auto f = tarvel.getChildFile ("P" + juce::String (i) + ".pst");
            f.replaceWithText ("x");
            // P0 is the newest and P6 is six minutes old, the other way round from the test above,
            // so a prune that went by name instead of date would take the wrong files.
            f.setLastModificationTime (now - juce::RelativeTime::minutes (i));
        }
    }
    // Seven presets in each of two folders, five kept in each: 2 × (7 - 5) = 4 files moved. P5 and
    // P6 are the ones to go.
    EXPECT_EQ (LogicPresets::pruneAll(), 4);
    for (const auto* plugin : { "Gain", "Limiter" })
    {
        const auto tarvel = LogicPresets::userFolder (plugin).getChildFile ("Tarvel");
        EXPECT_TRUE (tarvel.getChildFile ("P4.pst").exists());
        EXPECT_FALSE (tarvel.getChildFile ("P5.pst").exists());
        EXPECT_FALSE (tarvel.getChildFile ("P6.pst").exists());
        EXPECT_TRUE (tarvel.getChildFile ("Sub").isDirectory());
        EXPECT_TRUE (tarvel.getChildFile ("notes.txt").existsAsFile());
    }
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFiles), 8);
    // A second run finds both folders at the limit and moves nothing.
    EXPECT_EQ (LogicPresets::pruneAll(), 0);
}

//==============================================================================
TEST_F (LogicPresetsTest, SwapWithoutAProducerDefaultLeavesTheFolderAsItWas)
{
    const auto folder = LogicPresets::userFolder ("Gain");
    // The folder holds no default yet, so there is nothing to set aside. The swap leaves a marker
    // instead, which tells a later restore that the default beside it may be removed.
    const auto result = LogicPresets::setDefault ("Gain", entries ({ { 4, 6.0 } }), object ({ { "code", 183 } }));
    ASSERT_TRUE ((bool) result["ok"]) << juce::JSON::toString (result);
    EXPECT_EQ (result["path"].toString(), folder.getChildFile ("#default.pst").getFullPathName());

    // The marker is 8-bit text, no byte-order mark, word for word.
    const juce::String note = "Tarvel wrote the #default.pst beside this for a moment. Safe to delete both.";
    // The length in characters serves as the length in bytes only because the note is plain ASCII.
    EXPECT_EQ (bytesOf (folder.getChildFile ("#default.tarvel-ours")), juce::MemoryBlock (note.toRawUTF8(), (size_t) note.length()));
    auto chain = LogicSettingsFolders::defaultFile (plugin ("Gain"));
    // 28 + 16 is setting 4. The rest of the swapped-in default must be the factory's, byte for
    // byte.
    putFloat (chain, 28 + 16, 6.0f, false);
    EXPECT_EQ (bytesOf (folder.getChildFile ("#default.pst")), chain);

    // Both the default and the marker go, but the folder that setDefault made stays behind, empty.
    LogicPresets::restoreDefault ("Gain");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
}

// Walks one folder through a swap, a second swap on top, a failed swap and a plain restore. After
// the failure and after the restore the folder must equal the snapshot taken before the first
// swap.
TEST_F (LogicPresetsTest, SwapSetsTheProducersDefaultAsideOnceAndPutsItBack)
{
    const auto folder = LogicPresets::userFolder ("Compressor");
    folder.createDirectory();
    // This text is no valid settings file, and the swap still works: the new default is built from
    // the factory's file, while the producer's own is kept as bytes and not read as settings.
    const juce::MemoryBlock producers ("the producer's own default", 26);
    folder.getChildFile ("#default.pst").replaceWithData (producers.getData(), producers.getSize());
    folder.getChildFile ("Vocals.pst").replaceWithText ("a preset of theirs");
    const auto before = folderContents (folder);

    ASSERT_TRUE ((bool) LogicPresets::setDefault ("Compressor", entries ({ { 0, -30.0 } }), {})["ok"]);
    // The saved copy and the "ours" marker stand for the two different cases. With a producer's
    // file set aside, the saved copy alone says what to put back, so no marker is written.
    EXPECT_EQ (bytesOf (folder.getChildFile ("#default.pst.tarvel-saved")), producers);
    EXPECT_FALSE (folder.getChildFile ("#default.tarvel-ours").exists());
    const auto first = bytesOf (folder.getChildFile ("#default.pst"));

    // A second swap without a restore: the saved copy stays the producer's, only the default changes.
    ASSERT_TRUE ((bool) LogicPresets::setDefault ("Compressor", entries ({ { 0, -40.0 } }), {})["ok"]);
    // If the second swap set the default aside again, it would save Tarvel's own file over the
    // producer's, and the original would be lost.
    EXPECT_EQ (bytesOf (folder.getChildFile ("#default.pst.tarvel-saved")), producers);
    EXPECT_NE (bytesOf (folder.getChildFile ("#default.pst")), first);
    // Reads the file back as settings, so the new value is seen to come from the second call. The
    // value -40 has an exact float, so plain equality holds.
    EXPECT_EQ (LogicPresets::readSettings (folder.getChildFile ("#default.pst"))->values[0], -40.0f);

    // A failed swap in the middle puts the producer's default back at once.
    EXPECT_FALSE ((bool) LogicPresets::setDefault ("Compressor", entries ({ { 99, 1.0 } }), {})["ok"]);
    // The refused call also ends the swap that was in place before it: the saved copy is gone and
    // the producer's file is the default again.
    EXPECT_EQ (folderContents (folder), before);

    ASSERT_TRUE ((bool) LogicPresets::setDefault ("Compressor", entries ({ { 0, -30.0 } }), {})["ok"]);
    LogicPresets::restoreDefault ("Compressor");
    EXPECT_EQ (folderContents (folder), before);
    LogicPresets::restoreDefault ("Compressor"); // nothing to put back: nothing changes
    EXPECT_EQ (folderContents (folder), before);

    EXPECT_EQ (LogicPresets::setDefault ("Comp/ressor", entries ({ { 0, 1.0 } }), {})["error"].toString(),
               "The plugin needs a plain name.");
    // restoreDefault answers nothing, so the only sign that it refused the name is that the folder
    // has not changed.
    LogicPresets::restoreDefault ("../Compressor"); // not plain: nothing happens
    EXPECT_EQ (folderContents (folder), before);
}

// The Audio Unit swap follows the same scheme as the one for settings files, but takes a maker, a
// name and the state as base64. The test first tries refusals, then a live swap, and last a repair
// of four swaps whose process has ended.
TEST_F (LogicPresetsTest, AudioUnitSwapAndEveryFolderPutBackAtOnce)
{
    const auto state = juce::String ("state bytes of a hosted unit, long enough");
    const auto base64 = juce::Base64::toBase64 (state.toRawUTF8(), state.getNumBytesAsUTF8());

    EXPECT_EQ (LogicPresets::setAuDefault ("Ac:me", "Verb", base64)["error"].toString(), "The plugin needs a plain maker and name.");
    EXPECT_EQ (LogicPresets::setAuDefault ("Acme", "", base64)["error"].toString(), "The plugin needs a plain maker and name.");
    EXPECT_EQ (LogicPresets::setAuDefault ("Acme", "Verb", "not*base64")["error"].toString(), "The plugin's settings did not arrive.");
    EXPECT_EQ (LogicPresets::setAuDefault ("Acme", "Verb", "YWJj")["error"].toString(), "The plugin's settings did not arrive.");
    EXPECT_EQ (LogicPresets::setAuDefault ("Acme", "Verb", "")["error"].toString(), "The plugin's settings did not arrive.");
    // The check comes before any folder is made, so five refusals in a row leave no trace on disk.
    EXPECT_FALSE (Paths::audioPresets().exists()) << "nothing made for a refused swap";

    // Acme/Verb has no default of its own; Acme/Delay has one.
    const auto verb = LogicPresets::audioUnitFolder ("Acme", "Verb");
    const auto delay = LogicPresets::audioUnitFolder ("Acme", "Delay");
    EXPECT_EQ (verb, home().getChildFile ("Library/Audio/Presets/Acme/Verb"));
    // Delay is the counterpart to Verb: with a default of its own it takes the path through the
    // saved copy, where Verb takes the path through the marker.
    delay.createDirectory();
    delay.getChildFile ("#default.aupreset").replaceWithText ("<plist>producer's</plist>");
    const auto delayBefore = folderContents (delay);

    const auto result = LogicPresets::setAuDefault ("Acme", "Verb", base64);
    ASSERT_TRUE ((bool) result["ok"]);
    EXPECT_EQ (result["path"].toString(), verb.getChildFile ("#default.aupreset").getFullPathName());
    // setAuDefault writes the decoded bytes as they are; turning a state into a preset is done
    // elsewhere, by auPresetFromState.
    EXPECT_EQ (bytesOf (verb.getChildFile ("#default.aupreset")), juce::MemoryBlock (state.toRawUTF8(), state.getNumBytesAsUTF8()));
    EXPECT_EQ (verb.getChildFile ("#default.tarvel-ours").loadFileAsString(),
               "Tarvel wrote the #default.aupreset beside this for a moment. Safe to delete both.");
    // A live swap is this process's own: a repair leaves it alone.
    const auto live = folderContents (verb);
    // The answer counts folders put back, so 0 together with an unchanged folder means the repair
    // saw the swap and passed it by.
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);
    EXPECT_EQ (folderContents (verb), live);
    // restoreAuDefault names the folder and ends the swap of this same process, which
    // restoreAllDefaults has just refused to do.
    LogicPresets::restoreAuDefault ("Acme", "Verb");
    EXPECT_EQ (verb.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Four swaps that a host which then crashed was doing: two Audio Units and
    // two Logic plug-ins, with and without a default of their own.
    LogicPresets::userFolder ("Limiter").createDirectory();
    LogicPresets::userFolder ("Limiter").getChildFile ("#default.pst").replaceWithText ("theirs");
    // The swaps are made in a child that has ended by the time this returns, so to the repair
    // below they belong to no living process. The calls are chained with &&, so one failed swap
    // makes the whole answer false and stops the test.
    ASSERT_TRUE (presets_fixture::inProcessThatDies ([&]
    {
        return (bool) LogicPresets::setAuDefault ("Acme", "Verb", base64)["ok"]
               && (bool) LogicPresets::setAuDefault ("Acme", "Delay", base64)["ok"]
               && (bool) LogicPresets::setDefault ("Gain", entries ({ { 4, 3.0 } }), {})["ok"]
               && (bool) LogicPresets::setDefault ("Limiter", entries ({ { 0, 3.0 } }), {})["ok"];
    }));
    // Shows that the child's swap really was left half done on disk; without this the repair could
    // pass with nothing to do.
    EXPECT_TRUE (delay.getChildFile ("#default.aupreset.tarvel-saved").existsAsFile());

    // One for each folder: Verb and Gain lose Tarvel's default and marker, Delay and Limiter get
    // their own file back.
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 4);
    EXPECT_EQ (verb.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (folderContents (delay), delayBefore);
    EXPECT_EQ (LogicPresets::userFolder ("Gain").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (LogicPresets::userFolder ("Limiter").getChildFile ("#default.pst").loadFileAsString(), "theirs");
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);

    // After a repair the folder must take an ordinary swap and restore again.
    ASSERT_TRUE ((bool) LogicPresets::setAuDefault ("Acme", "Delay", base64)["ok"]);
    LogicPresets::restoreAuDefault ("Acme", "Delay");
    EXPECT_EQ (folderContents (delay), delayBefore);
}

//==============================================================================
TEST_F (LogicPresetsTest, SurveyRulesOnAHandMadeFactoryFolder)
{
    // "Tester": five settings, low byte first, code 7; defaults 0.5, 1, 2, 3, 4.
    const auto folder = factoryRoot().getChildFile ("Tester");
    // Writes one settings file below "Tester", making subfolders as needed. A file with all five
    // settings has 28 + 4 × 5 = 48 bytes.
    const auto write = [&] (const juce::String& path, std::vector<float> values, int code = 7)
    {
        const auto bytes = LogicSettingsFolders::settingsFile (values, code, false);
        folder.getChildFile (path).getParentDirectory().createDirectory();
        folder.getChildFile (path).replaceWithData (bytes.getData(), bytes.getSize());
    };
    write ("#default.pst", { 0.5f, 1.0f, 2.0f, 3.0f, 4.0f });
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Setting 0 takes eleven distinct values; setting 1 three, unevenly; setting 2 one;
    // setting 3 two plus a NaN; setting 4 never appears (the presets are one setting short).
    for (int i = 0; i < 11; ++i)
        write ((i % 2 == 0 ? "A/" : "") + juce::String::formatted ("P%02d.pst", i),
               { (float) i, i < 5 ? 10.0f : (i < 9 ? -2.0f : 7.5f), 2.0f, i == 3 ? nan : (float) (i % 2) });
    // The code differs from the default's, so the file must be left out of the survey. Its 99s
    // would show at once as the maximum of a setting if it were counted.
    write ("Other Code.pst", { 99.0f, 99.0f, 99.0f, 99.0f, 99.0f }, 8);
    write ("Sub/#default.pst", { 50.0f, 50.0f, 50.0f, 50.0f, 50.0f }); // no preset, wherever it is
    folder.getChildFile ("Broken.pst").replaceWithText ("not a settings file");
    folder.getChildFile ("CSParameterOrder.plist").replaceWithData (nullptr, 0);
    // An entry is a number, a space and a name. Those kept are 2, 0 (its name trimmed) and 3,
    // which has no name but still counts as named. Dropped are the second entry for 2, the number
    // 9 with only 0 to 4 there, and those that do not start with a plain number, the leading space
    // and the minus sign included.
    const juce::StringArray order { "2 Gain", "0   Frequency  ", "x Bad", "9 Out Of Range", "2 Again", "12a Bad",
                                    "3", " 1 Leading Space", "-1 Negative" };
    const auto plist = presets_fixture::parameterOrderXml (order);
    folder.getChildFile ("CSParameterOrder.plist").replaceWithText (plist);

    const auto survey = LogicPresets::info ("Tester");
    ASSERT_TRUE ((bool) survey["ok"]) << juce::JSON::toString (survey);
    EXPECT_EQ (survey["plugin"].toString(), "Tester");
    EXPECT_EQ ((int) survey["code"], 7);
    EXPECT_EQ ((int) survey["size"], 48);
    // Eleven are the "P" files, found in "A" as well as beside the default. The other code, the
    // default in "Sub" and the broken file are not counted.
    EXPECT_EQ ((int) survey["presets"], 11);
    EXPECT_EQ ((int) survey["named"], 3);
    // Settings 2, 0 and 3 come first, in the order of the parameter list, then the unlisted 1 and
    // 4 by number. "seen" is there for two to ten distinct values. For setting 3 the even files
    // give six zeros and the odd ones five ones, less the NaN in P03, so four. The preset named is
    // the first by path, so A/P06 comes before P05.
    const auto expected = R"([
        {"n": 2, "name": "Gain", "def": 2.0, "min": 2.0, "max": 2.0},
        {"n": 0, "name": "Frequency", "def": 0.5, "min": 0.0, "max": 10.0},
        {"n": 3, "name": "", "def": 3.0, "min": 0.0, "max": 1.0,
         "seen": [{"v": 0.0, "count": 6, "preset": "P00"}, {"v": 1.0, "count": 4, "preset": "P01"}]},
        {"n": 1, "name": "", "def": 1.0, "min": -2.0, "max": 10.0,
         "seen": [{"v": -2.0, "count": 4, "preset": "P06"}, {"v": 7.5, "count": 2, "preset": "P10"},
                  {"v": 10.0, "count": 5, "preset": "P00"}]},
        {"n": 4, "name": "", "def": 4.0}
    ])";
    // The expected text is parsed and printed again so that its line breaks do not matter. The
    // comparison is still by text, so the order of settings and of the keys in each one counts.
    EXPECT_EQ (juce::JSON::toString (survey["settings"], true), juce::JSON::toString (juce::JSON::parse (expected), true));

    // With ten distinct values only, "seen" lists all ten.
    folder.getChildFile ("A/P10.pst").deleteFile();
    // Index 1 is setting 0, the second in the parameter order. Without P10 it takes the values 0
    // to 9, which is ten and just within the limit; with eleven the list was left out.
    const auto ten = LogicPresets::info ("Tester")["settings"][1];
    EXPECT_EQ (ten["n"].toString(), "0");
    EXPECT_EQ (ten["seen"].size(), 10);

    // Without its parameter order, a plug-in cannot be written for.
    folder.getChildFile ("CSParameterOrder.plist").deleteFile();
    // A missing parameter order and an unknown plug-in get the same sentence, while a name that is
    // not plain is refused with one of its own.
    EXPECT_EQ (LogicPresets::info ("Tester")["error"].toString(), "Tarvel cannot write presets for Tester.");
    EXPECT_EQ (LogicPresets::info ("Nothing")["error"].toString(), "Tarvel cannot write presets for Nothing.");
    EXPECT_EQ (LogicPresets::info ("a/b")["error"].toString(), "The plugin needs a plain name.");
}

// Compares what the survey reads from the folders on disk with the LogicPlugins table, then looks
// closely at two plug-ins, and last spoils some folders to see them drop out of the list.
TEST_F (LogicPresetsTest, TheSimulatedFactoryIsSurveyedAsLogicShipsIt)
{
    const auto summaries = LogicPresets::plugins();
    ASSERT_EQ (summaries.size(), (int) LogicPlugins::all().size());
    for (const auto& summary : *summaries.getArray())
    {
        const auto& p = plugin (summary["name"].toString().toRawUTF8());
        SCOPED_TRACE (p.name);
        EXPECT_EQ ((int) summary["code"], p.code);
        EXPECT_EQ ((int) summary["size"], p.fileLength());
        EXPECT_EQ ((int) summary["settings"], (int) p.settings.size());
        // Every ".pst" under the folder: the default, the factory presets and the older version's.
        EXPECT_EQ ((int) summary["presets"], (int) LogicSettingsFolders::factoryPresets (p).size() + 1);
    }
    EXPECT_EQ (summaries[0]["name"].toString(), "Channel EQ") << "by name";

    const auto gain = LogicPresets::info ("Gain");
    EXPECT_EQ ((int) gain["code"], 183);
    EXPECT_EQ ((int) gain["size"], 64);
    EXPECT_EQ ((int) gain["named"], 9);
    EXPECT_EQ (gain["settings"][4]["name"].toString(), "Gain");

    // Channel EQ: twelve presets of its own code (the older version's is not counted); setting 4
    // takes twelve distinct values, setting 0 one, setting 1 two.
    const auto eq = LogicPresets::info ("Channel EQ");
    // info leaves out the default and presets of another code, unlike the count in the list above.
    EXPECT_EQ ((int) eq["presets"], 12);
    const auto settings = eq["settings"];
    EXPECT_TRUE (settings[4].hasProperty ("min"));
    EXPECT_LT ((double) settings[4]["min"], (double) settings[4]["max"]);
    // "seen" is missing for two different reasons: setting 4 has twelve values, over the limit of
    // ten, and setting 0 has one, where the range already says all. Settings 1 to 3 lie between
    // and list theirs.
    EXPECT_FALSE (settings[4].hasProperty ("seen"));
    EXPECT_TRUE (settings[0].hasProperty ("min"));
    EXPECT_FALSE (settings[0].hasProperty ("seen"));
    EXPECT_EQ (settings[1]["seen"].size(), 2);
    EXPECT_EQ (settings[2]["seen"].size(), 3);
    EXPECT_EQ (settings[3]["seen"].size(), 5);

    // A folder that is not usable is left out of the list.
    LogicPresets::factoryFolder ("Limiter").getChildFile ("CSParameterOrder.plist").deleteFile();
    // Five bytes are too few even for the header, so Compressor has no usable default.
    LogicPresets::factoryFolder ("Compressor").getChildFile ("#default.pst").replaceWithText ("short");
    factoryRoot().getChildFile ("Empty Folder").createDirectory();
    // Two fewer, for Limiter and Compressor. The empty folder was not in the list before and must
    // not get into it.
    EXPECT_EQ (LogicPresets::plugins().size(), (int) LogicPlugins::all().size() - 2);
}

// Two things are looked up in different ways: the list comes from one application alone, while a
// single plug-in is searched for in each until it is found.
TEST_F (LogicPresetsTest, FactoryFoldersComeFromTheFirstLogicThatHasThem)
{
    // Only "Logic Pro X.app" so far; a "Logic Pro.app" with Gain alone takes the list over.
    const auto newer = applications().getChildFile ("Logic Pro.app/Contents/Resources/Plug-In Settings/Gain");
    newer.createDirectory();
    // The code 500 is unlike the 183 of Gain in the older application, so the code answered tells
    // which of the two was read.
    auto bytes = LogicSettingsFolders::settingsFile ({ 1.0f, 2.0f }, 500, false);
    newer.getChildFile ("#default.pst").replaceWithData (bytes.getData(), bytes.getSize());
    newer.getChildFile ("CSParameterOrder.plist").replaceWithText (presets_fixture::parameterOrderXml ({ "0 A", "1 B" }));

    // One and not the full number: the lists of the two applications are not joined.
    EXPECT_EQ (LogicPresets::plugins().size(), 1);
    EXPECT_EQ ((int) LogicPresets::info ("Gain")["code"], 500);
    // A plug-in the newer one lacks still comes from the older one.
    EXPECT_EQ ((int) LogicPresets::info ("Compressor")["code"], 1026);
    // write finds its starting file by the same search, so it too reaches the older application
    // for Compressor.
    EXPECT_TRUE ((bool) LogicPresets::write ("Compressor", "X", entries ({ { 0, 1.0 } }), {})["ok"]);

    // With no application left the list is empty, and a write is refused as for an unknown
    // plug-in.
    applications().deleteRecursively();
    EXPECT_EQ (LogicPresets::plugins().size(), 0);
    EXPECT_EQ (LogicPresets::write ("Gain", "X", entries ({ { 0, 1.0 } }), {})["error"].toString(),
               "Logic has no plugin called Gain on this Mac.");
}

//==============================================================================
TEST (LogicPresetsPropertyLists, SettingNamesFromBinaryAndXmlAndNothingFromTheRest)
{
    // These tests work on bytes in memory and need no scratch folders, so they are plain TESTs
    // without the fixture.
    const auto& eq = plugin ("Channel EQ");
    for (const bool binary : { true, false })
    {
        const auto bytes = LogicSettingsFolders::parameterOrder (eq, binary);
        const auto names = LogicPresets::settingNames (bytes.getData(), bytes.getSize());
        ASSERT_EQ (names.size(), (int) eq.settings.size());
        // settingNames answers the strings as they stand in the list, number included. Splitting
        // the number from the name comes later, in the survey.
        EXPECT_EQ (names[8], "8 High Mid Frequency");
    }

    // In turn: no bytes, no property list, an array at the top where a dictionary belongs, the
    // right key with a string for its value, and an array under another key. Each must give an
    // empty list and not a failure.
    const char* const notLists[] = {
        "",
        "plain text",
        R"(<?xml version="1.0"?><plist version="1.0"><array><string>0 A</string></array></plist>)",
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>ControlSurfaceParameterOrder</key><string>0 A</string></dict></plist>)",
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Other</key><array><string>0 A</string></array></dict></plist>)",
    };
    for (const auto* text : notLists)
        EXPECT_TRUE (LogicPresets::settingNames (text, std::strlen (text)).isEmpty()) << text;

    // Elements that are not strings are passed over; the strings keep their order.
    const char* mixed = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>ControlSurfaceParameterOrder</key>
        <array><string>1 B</string><integer>4</integer><dict/><string>0 Ä</string></array></dict></plist>)";
    // The letter is spelt out in its UTF-8 bytes through CharPointer_UTF8, because juce::String
    // takes a bare char pointer for ASCII text.
    const juce::StringArray expected { juce::String ("1 B"), juce::String (juce::CharPointer_UTF8 ("0 \xc3\x84")) };
    EXPECT_EQ (LogicPresets::settingNames (mixed, std::strlen (mixed)), expected);
    EXPECT_TRUE (LogicPresets::settingNames (juce::File ("/nonexistent/CSParameterOrder.plist")).isEmpty());
}

// A state goes in as binary or XML and an XML preset comes out. To compare them without regard to
// layout, the preset is parsed and both dictionaries are written as binary.
TEST (LogicPresetsPropertyLists, AudioUnitPresetFromStateReadsBackAsTheSameDictionary)
{
    // Answers the state's bytes and the dictionary they came from. The dictionary belongs to the
    // caller, who must free it with plist_free.
    const auto makeState = [] (std::initializer_list<const char*> keys, bool binary)
    {
        auto* dict = plist_new_dict();
        // plist_dict_set_item hands the new node over to the dictionary, so the single plist_free
        // of the dictionary frees its items too.
        for (const auto* key : keys)
            plist_dict_set_item (dict, key, plist_new_uint (0x41424344));
        plist_dict_set_item (dict, "name", plist_new_string ("Big Room"));
        // The data holds a zero byte and 0xff, so a conversion that treated it as text would cut
        // it short or change it. The length is given for the same reason.
        plist_dict_set_item (dict, "data", plist_new_data ("\x00\x01\x02\xff", 4));
        plist_dict_set_item (dict, "version", plist_new_uint (0));
        char* out = nullptr;
        uint32_t length = 0;
        binary ? plist_to_bin (dict, &out, &length) : plist_to_xml (dict, &out, &length);
        // The block copies the bytes, so the library's buffer can be freed next, by the call that
        // belongs to the writer that made it.
        juce::MemoryBlock bytes (out, length);
        binary ? plist_to_bin_free (out) : plist_to_xml_free (out);
        return std::pair<juce::MemoryBlock, plist_t> (bytes, dict);
    };
    const auto binaryOf = [] (plist_t node)
    {
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin (node, &out, &length);
        juce::MemoryBlock bytes (out, length);
        plist_to_bin_free (out);
        return bytes;
    };

    for (const bool binary : { true, false })
    {
        SCOPED_TRACE (binary ? "binary state" : "XML state");
        auto [state, dict] = makeState ({ "manufacturer", "subtype", "type" }, binary);
        juce::String error;
        const auto preset = LogicPresets::auPresetFromState (state, error);
        ASSERT_GT (preset.getSize(), 0u) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_TRUE (preset.toString().startsWith ("<?xml")) << "XML out whatever came in";

        plist_t back = nullptr;
        plist_from_memory (static_cast<const char*> (preset.getData()), (uint32_t) preset.getSize(), &back);
        ASSERT_NE (back, nullptr);
        ASSERT_EQ (plist_get_node_type (back), PLIST_DICT);
        // Equal binary forms mean the same keys with the same types and values, so an added or
        // dropped entry would show as well as a changed one.
        EXPECT_EQ (binaryOf (back), binaryOf (dict));
        char* name = nullptr;
        plist_get_string_val (plist_dict_get_item (back, "name"), &name);
        EXPECT_STREQ (name, "Big Room");
        // The library answers a copy of the string, which is the caller's to free, apart from the
        // tree.
        free (name);
        plist_free (back);
        plist_free (dict);
    }

    // A refusal has two parts, an empty preset and a sentence. The first is checked here, so the
    // lines below need only compare the second.
    const auto errorFor = [] (const juce::MemoryBlock& state)
    {
        juce::String error;
        const auto preset = LogicPresets::auPresetFromState (state, error);
        EXPECT_EQ (preset.getSize(), 0u);
        return error;
    };
    EXPECT_EQ (errorFor ({}), "its settings are not in the form Logic reads.");
    EXPECT_EQ (errorFor (juce::MemoryBlock ("garbage bytes", 13)), "its settings are not in the form Logic reads.");
    // A well-formed property list, but with an array at the top, so it fails for its shape and not
    // for its syntax.
    const juce::String array = R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)";
    EXPECT_EQ (errorFor (juce::MemoryBlock (array.toRawUTF8(), array.getNumBytesAsUTF8())),
               "its settings are not in the form Logic reads.");
    // Each set leaves out one of the three keys, first "type", then "manufacturer", then
    // "subtype", so a check that forgot one of them would let its set through.
    for (const auto& keys : { std::vector<const char*> { "manufacturer", "subtype" }, { "type", "subtype" }, { "manufacturer", "type" } })
    {
        auto* dict = plist_new_dict();
        for (const auto* key : keys)
            plist_dict_set_item (dict, key, plist_new_uint (1));
        EXPECT_EQ (errorFor (binaryOf (dict)), "its settings do not say which plugin they are for.");
        plist_free (dict);
    }
}

//==============================================================================
TEST_F (LogicPresetsTest, TheBridgeAnswersThePagesThreeFunctions)
{
    const auto options = LogicPresetsBridge::addNativeFunctions ({});
    EXPECT_EQ (options.getNativeFunctions().size(), 3u);
    // Calls a native function as the page would. The completion writes to locals by reference, so
    // it has to run before the call returns; an answer given later would reach them after they are
    // gone. The count also catches a second answer.
    const auto call = [&] (const char* name, juce::Array<juce::var> args)
    {
        const auto* fn = options.findNativeFunction (name);
        EXPECT_NE (fn, nullptr) << name;
        juce::var answer;
        int answers = 0;
        (*fn) (args, [&] (juce::var v) { answer = v; ++answers; });
        EXPECT_EQ (answers, 1) << "answers at once, exactly once";
        return answer;
    };

    EXPECT_EQ (call ("logicPresetPlugins", {}).size(), (int) LogicPlugins::all().size());
    EXPECT_EQ ((int) call ("logicPresetInfo", { "Gain" })["code"], 183);
    // A missing argument is treated like an empty name and gets a sentence, so the page has an
    // answer to show in that case too.
    EXPECT_EQ (call ("logicPresetInfo", {})["error"].toString(), "The plugin needs a plain name.");

    struct Case
    {
        juce::Array<juce::var> args;
        juce::String error; // empty: ok
    };
    // Arguments come from a page and may be short or of another type. Numbers sent as text ("4",
    // "2.5", "183") are accepted, options that are not an object are passed over, and the number
    // 12 is taken as the name "12". The size 60 is refused, since Gain's file has 64 bytes.
    const Case cases[] = {
        { {}, "The plugin and the preset need plain names." },
        { { "Gain" }, "The plugin and the preset need plain names." },
        { { "Gain", "Bridge" }, "No settings were given." },
        { { "Gain", "Bridge", entries ({ { 4, 2.0 } }) }, {} },
        { { "Gain", "Bridge", entries ({ { "4", "2.5" } }), object ({ { "code", "183" } }) }, {} },
        { { "Gain", "Bridge", entries ({ { 4, 2.0 } }), object ({ { "size", 60 } }) },
          "Gain has changed in this version of Logic (64 bytes)." },
        { { "Gain", "Bridge", entries ({ { 4, 2.0 } }), "not an object" }, {} },
        { { 12, "Bridge", entries ({ { 4, 2.0 } }) }, "Logic has no plugin called 12 on this Mac." },
    };
    for (const auto& c : cases)
    {
        const auto result = call ("logicPresetWrite", c.args);
        SCOPED_TRACE (juce::JSON::toString (juce::var (c.args), true));
        EXPECT_EQ ((bool) result["ok"], c.error.isEmpty()) << juce::JSON::toString (result);
        EXPECT_EQ (result["error"].toString(), c.error);
    }
    // All four accepted writes but one give setting 4 the value 2.0, and they share one file name.
    // The 2.5 sent as text was written second and replaced by the later write, so 2.0 must be
    // left.
    EXPECT_EQ (LogicPresets::readSettings (LogicPresets::userFolder ("Gain").getChildFile ("Tarvel/Bridge.pst"))->values[4], 2.0f);
}

TEST_F (LogicPresetsTest, OpeningTheWindowPutsSwapsBackThenPrunes)
{
    // A crashed insertion left Gain swapped, and Limiter's Tarvel folder holds seven presets.
    ASSERT_TRUE (presets_fixture::inProcessThatDies ([] { return (bool) LogicPresets::setDefault ("Gain", entries ({ { 4, 6.0 } }), {})["ok"]; }));
    for (int i = 0; i < 7; ++i)
    {
        ASSERT_TRUE ((bool) LogicPresets::write ("Limiter", "L" + juce::String (i), entries ({ { 0, 1.0 } }), {})["ok"]);
        // The date is set after the write, which leaves L0 the oldest at ten minutes, with each
        // later file a minute younger.
        LogicPresets::userFolder ("Limiter")
            .getChildFile ("Tarvel/L" + juce::String (i) + ".pst")
            .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10 - i));
    }

    // The window without a display holds no browser, and tidies all the same.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    ::unsetenv ("DISPLAY");
    // The variable is cleared before the processor and its window are made, so neither can find a
    // display through it.
    TarvelProcessor processor;
    {
        // The checks follow at once, with no message loop run between, so the tidying has to be
        // done while the editor is being made. The inner block ends the editor before the
        // processor it belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (LogicPresets::userFolder ("Gain").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (LogicPresets::userFolder ("Limiter").getChildFile ("Tarvel").getNumberOfChildFiles (juce::File::findFiles), 5);
        EXPECT_FALSE (LogicPresets::userFolder ("Limiter").getChildFile ("Tarvel/L0.pst").exists());
    }
    // The environment belongs to the whole process, so the old value goes back for the tests that
    // run after this one. When there was none, the variable stays unset.
    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
}
