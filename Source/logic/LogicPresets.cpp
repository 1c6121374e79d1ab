/*
 * Reads Logic's plug-in settings files and makes new ones by overwriting chosen numbers in a copy
 * of a plug-in's factory default. The result is saved as a named preset or put for a while in
 * place of the producer's own default. For such a swap the folder's lock is claimed first, the own
 * default is set aside, the new one written, and a restore undoes it before the lock goes. Files
 * on disk record the swap, so restoreAllDefaults can finish one that a crash cut short. The
 * factory presets are also read to report each setting's range and values.
 */
#include "logic/LogicPresets.h"

#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace
{
// The second marker is the first with each group of four bytes reversed. Which of the two a file
// holds tells the byte order of its numbers.
const char* const lowFirstMarker = "GAMETSPP";
const char* const highFirstMarker = "EMAGPPST";
// The settings follow the header, four bytes each: setting 3 starts at byte 28 + 12 = 40.
constexpr size_t headerSize = 28;
// The header and one setting, 28 + 4. A file at least this long can have its marker at byte 12 and
// its code at byte 20 read without going past the end.
constexpr size_t shortestFile = 32;

// The producer's own default waits under its name plus this suffix while a swap lasts. The marker
// below stands for the other case, a folder that had no default. Both are looked for by name after
// a crash, so a changed name would leave older swaps unrepaired.
const char* const savedSuffix = ".tarvel-saved";
const char* const oursMarker = "#default.tarvel-ours";
const char* const pstDefault = "#default.pst";
const char* const auDefault = "#default.aupreset";
// Ends the names replaceFile gives its temporaries; deleteTemporaries finds them by it.
const char* const temporarySuffix = ".tarvel-tmp";

// Tried in this order wherever Logic's factory files are looked up.
const juce::StringArray applicationNames { "Logic Pro.app", "Logic Pro X.app" };

juce::String oursNote (const juce::String& defaultName)
{
    return "Tarvel wrote the " + defaultName + " beside this for a moment. Safe to delete both.";
}

juce::uint32 readWord (const juce::uint8* at, bool highByteFirst)
{
    return highByteFirst ? juce::ByteOrder::bigEndianInt (at) : juce::ByteOrder::littleEndianInt (at);
}

void writeWord (juce::uint8* at, juce::uint32 word, bool highByteFirst)
{
    // The word is put into the file's byte order first, then copied byte by byte, as the address
    // in the file's data needn't be aligned for a 32-bit write.
    const auto ordered = highByteFirst ? juce::ByteOrder::swapIfLittleEndian (word) : juce::ByteOrder::swapIfBigEndian (word);
    std::memcpy (at, &ordered, sizeof (ordered));
}

float readFloat (const juce::uint8* at, bool highByteFirst)
{
    const auto word = readWord (at, highByteFirst);
    float value;
    // The bits are copied as they are: the file holds the float itself, not a whole number to
    // convert.
    std::memcpy (&value, &word, sizeof (value));
    return value;
}

void writeFloat (juce::uint8* at, float value, bool highByteFirst)
{
    juce::uint32 word;
    std::memcpy (&word, &value, sizeof (word));
    writeWord (at, word, highByteFirst);
}

/** JSON has no NaN or infinity: such a value goes to the page as null. */
juce::var number (double value)
{
    return std::isfinite (value) ? juce::var (value) : juce::var();
}

/** A number, or text that is wholly a number; nullopt for anything else (void, "abc", objects). */
std::optional<double> numberOf (const juce::var& v)
{
    // true and false count as 1 and 0.
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return static_cast<double> (v);
    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (text.isEmpty())
            return std::nullopt;
        // strtod has to reach the end of the text: "3" is a number, "3dB" isn't. It also reads
        // "nan" and "inf", so callers check for those themselves. The text variable keeps the
        // characters alive that start points to.
        const auto* start = text.toRawUTF8();
        char* end = nullptr;
        const auto parsed = std::strtod (start, &end);
        if (end != start && *end == 0)
            return parsed;
    }
    return std::nullopt;
}

juce::int64 modificationNanoseconds (const juce::File& file)
{
    // The count serves just to compare files with one another, in finer steps than milliseconds
    // where the file system has them. An error gives 0 instead of an exception.
    std::error_code error;
    const auto time = std::filesystem::last_write_time (file.getFullPathName().toStdString(), error);
    return error ? 0 : static_cast<juce::int64> (time.time_since_epoch().count());
}

bool renameOver (const juce::File& from, const juce::File& to)
{
    // rename(2) replaces the target in one step: there is never a moment without either file.
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

/** Leftovers of a replace that a crash cut short, beside one file. */
void deleteTemporaries (const juce::File& folder, const juce::String& name)
{
    // The pattern has to fit the hidden names replaceFile makes: a point, the target's name,
    // something random, the suffix. Hidden files aren't filtered out here, or nothing would be
    // found.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "." + name + "*" + temporarySuffix))
        f.deleteFile();
}

// Sorted by full path, because the order in which a folder lists its files isn't fixed.
juce::Array<juce::File> sortedChildren (const juce::File& folder, int what, bool recursive, const juce::String& pattern)
{
    auto found = folder.findChildFiles (what | juce::File::ignoreHiddenFiles, recursive, pattern);
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });
    return found;
}
} // namespace

//==============================================================================
bool LogicPresets::isPlainName (const juce::String& name)
{
    // A name becomes one step of a path, so it may hold no separator. Ruling out a point at the
    // front excludes ".." as well as hidden files.
    return name.isNotEmpty() && name.length() <= maxNameLength && ! name.startsWithChar ('.')
           && ! name.containsAnyOf ("/:\\");
}

juce::File LogicPresets::userSettingsRoot()
{
    return Paths::music().getChildFile ("Audio Music Apps/Plug-In Settings");
}

// The name goes into the path as it stands. Callers that get it from outside check it with
// isPlainName first.
juce::File LogicPresets::userFolder (const juce::String& plugin)
{
    return userSettingsRoot().getChildFile (plugin);
}

// The first application that holds the settings folder wins. Without one the result is an empty
// File, which callers compare against.
juce::File LogicPresets::factoryRoot()
{
    for (const auto& application : applicationNames)
    {
        const auto root = Paths::applications().getChildFile (application).getChildFile ("Contents/Resources/Plug-In Settings");
        if (root.isDirectory())
            return root;
    }
    return {};
}

// Looks for the plug-in itself in each application, so one missing from the first is still found
// in the second.
juce::File LogicPresets::factoryFolder (const juce::String& plugin)
{
    for (const auto& application : applicationNames)
    {
        const auto folder = Paths::applications()
                                .getChildFile (application)
                                .getChildFile ("Contents/Resources/Plug-In Settings")
                                .getChildFile (plugin);
        if (folder.isDirectory())
            return folder;
    }
    return {};
}

juce::File LogicPresets::audioUnitFolder (const juce::String& maker, const juce::String& plugin)
{
    return Paths::audioPresets().getChildFile (maker).getChildFile (plugin);
}

// Failures and successes have the same shape: callers look at "ok" first and read "error" when it
// is false.
juce::var LogicPresets::failure (const juce::String& message)
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", false);
    result->setProperty ("error", message);
    return juce::var (result);
}

//==============================================================================
std::optional<LogicPresets::Settings> LogicPresets::readSettings (const void* data, size_t size)
{
    // The upper limit is there because the length is kept as an int. Anything that isn't a
    // settings file gives nullopt, so callers can skip it without asking why.
    if (data == nullptr || size < shortestFile || size > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    Settings settings;
    // The marker comes first, since the code and the values can't be read before the byte order is
    // known.
    if (std::memcmp (bytes + 12, lowFirstMarker, 8) == 0)
        settings.highByteFirst = false;
    else if (std::memcmp (bytes + 12, highFirstMarker, 8) == 0)
        settings.highByteFirst = true;
    else
        return std::nullopt;

    settings.length = static_cast<int> (size);
    settings.code = static_cast<int> (readWord (bytes + 20, settings.highByteFirst));
    // Bytes at the end that don't fill a whole value are passed over: a file of 35 bytes holds one
    // value, at byte 28.
    for (size_t at = headerSize; at + 4 <= size; at += 4)
        settings.values.push_back (readFloat (bytes + at, settings.highByteFirst));
    return settings;
}

std::optional<LogicPresets::Settings> LogicPresets::readSettings (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;
    return readSettings (bytes.getData(), bytes.getSize());
}

// Works on a copy in memory and writes no file. It is all or nothing: one entry that can't be used
// makes the whole call fail.
LogicPresets::Applied LogicPresets::applySettings (const juce::String& plugin, const juce::MemoryBlock& factoryDefault,
                                                   const juce::var& values, const juce::var& options)
{
    Applied applied;
    // Clears the copy and the list of changes, so a half-edited preset can't reach a caller who
    // misses the error.
    const auto fail = [&applied] (const juce::String& message)
    {
        applied.error = message;
        applied.bytes.reset();
        applied.changed.clear();
        return applied;
    };

    if (! values.isArray())
        return fail ("No settings were given.");

    const auto length = factoryDefault.getSize();
    if (length < shortestFile)
        return fail (plugin + " has no default preset to start from.");

    applied.bytes = factoryDefault;
    auto* bytes = static_cast<juce::uint8*> (applied.bytes.getData());
    bool highByteFirst = false;
    if (std::memcmp (bytes + 12, lowFirstMarker, 8) == 0)
    {
        // In this byte order the first four bytes must give the file's own length, or the layout
        // isn't the one the offsets here count on.
        if (juce::ByteOrder::littleEndianInt (bytes) != length)
            return fail (plugin + "'s default preset does not say its own size.");
    }
    else if (std::memcmp (bytes + 12, highFirstMarker, 8) == 0)
    {
        highByteFirst = true;
    }
    else
    {
        return fail (plugin + "'s default preset is not in a format Tarvel writes.");
    }
    applied.code = static_cast<int> (readWord (bytes + 20, highByteFirst));

    // The caller may say which code and size its setting numbers were meant for. If Logic's
    // default differs, the same numbers could stand for other settings, so nothing is written. A
    // property that isn't given isn't checked.
    if (options.isObject())
    {
        if (options.hasProperty ("code") && static_cast<juce::int64> (options["code"]) != applied.code)
            return fail (plugin + " has changed in this version of Logic (code " + juce::String (applied.code) + ").");
        if (options.hasProperty ("size") && static_cast<juce::int64> (options["size"]) != (juce::int64) length)
            return fail (plugin + " has changed in this version of Logic (" + juce::String ((juce::int64) length)
                         + " bytes).");
    }

    // Entries are applied in order, so a setting given twice ends up with the later value, and its
    // second "was" is the first one's "now".
    for (const auto& entry : *values.getArray())
    {
        if (! entry.isArray() || entry.size() < 2)
            return fail ("Each setting is a number and a value.");

        // A setting number may come as text ("3"); text that is no number is no setting at all.
        const auto setting = numberOf (entry[0]);
        if (! setting.has_value() || std::isnan (*setting))
            return fail ("Each setting is a number and a value.");
        // A fraction is cut off, 3.7 giving 3. The limits keep the conversion defined for infinity
        // and huge numbers, and keep 4 * n below from overflowing.
        const auto n = static_cast<juce::int64> (juce::jlimit (-1.0e15, 1.0e15, std::trunc (*setting)));
        // The setting has to end inside the file. With 40 bytes, setting 2 ends at 32 + 8 = 40 and
        // fits, while setting 3 would end at 44 and is refused.
        if (n < 0 || (juce::int64) shortestFile + 4 * n > (juce::int64) length)
            return fail (plugin + " has no setting " + juce::String (n) + ".");

        // A value that is no number (null from the page's NaN, "abc") is never written as 0.
        const auto value = numberOf (entry[1]);
        if (! value.has_value() || ! std::isfinite (*value))
            return fail ("Setting " + juce::String (n) + " is not a number.");

        auto* at = bytes + headerSize + 4 * static_cast<size_t> (n);
        const auto was = readFloat (at, highByteFirst);
        writeFloat (at, static_cast<float> (*value), highByteFirst);

        auto* change = new juce::DynamicObject();
        change->setProperty ("n", n);
        change->setProperty ("was", number (was));
        // Read back from the bytes, so the page gets the number as a float holds it, which can
        // differ a little from the one it sent.
        change->setProperty ("now", number (readFloat (at, highByteFirst)));
        applied.changed.add (juce::var (change));
    }
    return applied;
}

// Starts from Logic's factory default and not from the producer's, so settings that aren't given
// have their factory values. The target isn't touched before every value has been accepted.
juce::var LogicPresets::writeIntoDefault (const juce::String& plugin, const juce::var& values, const juce::var& options,
                                          const juce::File& target)
{
    if (! values.isArray())
        return failure ("No settings were given.");

    const auto factory = factoryFolder (plugin);
    if (factory == juce::File())
        return failure ("Logic has no plugin called " + plugin + " on this Mac.");

    juce::MemoryBlock factoryDefault;
    const auto defaultFile = factory.getChildFile (pstDefault);
    if (! defaultFile.existsAsFile() || ! defaultFile.loadFileAsData (factoryDefault))
        return failure (plugin + " has no default preset to start from.");

    auto applied = applySettings (plugin, factoryDefault, values, options);
    if (applied.error.isNotEmpty())
        return failure (applied.error);

    // The folder is made after the values have passed, so a refused preset doesn't leave an empty
    // one behind.
    const auto folder = target.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        return failure ("Could not make " + folder.getFullPathName() + ": " + made.getErrorMessage());

    if (! replaceFile (target, applied.bytes.getData(), applied.bytes.getSize()))
        return failure ("Could not write " + target.getFullPathName() + ".");

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("path", target.getFullPathName());
    result->setProperty ("size", (int) applied.bytes.getSize());
    result->setProperty ("code", applied.code);
    result->setProperty ("changed", applied.changed);
    return juce::var (result);
}

bool LogicPresets::replaceFile (const juce::File& target, const void* data, size_t size)
{
    // Written beside the target under a hidden name and renamed over it, so the
    // target is whole at every moment, the old one or the new one.
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                  + temporarySuffix);
    {
        // The block closes the stream before the file is renamed.
        juce::FileOutputStream out (temporary);
        if (! out.openedOk() || ! out.write (data, size))
        {
            out.getFile().deleteFile();
            return false;
        }
        // The stream holds data back, so a full disk may not show until it is flushed. The status
        // is read after that and before the old file is replaced.
        out.flush();
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }
    if (renameOver (temporary, target))
        return true;
    temporary.deleteFile();
    return false;
}

//==============================================================================
juce::var LogicPresets::write (const juce::String& plugin, const juce::String& preset, const juce::var& values,
                               const juce::var& options)
{
    // Presets go into a Tarvel folder inside the plug-in's own, where a preset of the same name is
    // replaced. After a success older ones are cleared away, with the new file passed along to be
    // kept.
    if (! isPlainName (plugin) || ! isPlainName (preset))
        return failure ("The plugin and the preset need plain names.");

    const auto target = userFolder (plugin).getChildFile ("Tarvel").getChildFile (preset + ".pst");
    auto result = writeIntoDefault (plugin, values, options, target);
    if (result["ok"])
        prune (target.getParentDirectory(), target);
    return result;
}

// Moves the oldest presets beyond presetsKept to the Trash and returns how many went. The folder
// must be called Tarvel, which keeps a wrong path from clearing out the producer's own presets.
int LogicPresets::prune (const juce::File& folder, const juce::File& keep)
{
    if (folder.getFileName() != "Tarvel" || ! folder.isDirectory())
        return 0;

    struct Entry
    {
        juce::File file;
        juce::int64 modified;
    };
    std::vector<Entry> entries;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.pst"))
        entries.push_back ({ f, modificationNanoseconds (f) });
    // Newest first; files of the same time are ordered by name, so repeated runs choose the same
    // ones.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               { return a.modified != b.modified ? a.modified > b.modified : a.file.getFileName() > b.file.getFileName(); });

    int kept = 0, moved = 0;
    for (const auto& e : entries)
    {
        // The file to keep stays even if its time puts it far down the list. It counts as one of
        // those kept, and a file the Trash didn't take isn't counted as moved.
        if (e.file == keep || kept < presetsKept)
            ++kept;
        else if (Trash::moveToTrash (e.file))
            ++moved;
    }
    return moved;
}

int LogicPresets::pruneAll()
{
    int moved = 0;
    // No file is singled out here: the empty File passed as keep equals none of those found.
    for (const auto& folder : sortedChildren (userSettingsRoot(), juce::File::findDirectories, false, "*"))
        moved += prune (folder.getChildFile ("Tarvel"), {});
    return moved;
}

//==============================================================================
namespace
{
/** The swaps this process is doing, each holding its folder's lock. */
struct LiveSwaps
{
    // Guards the map alone. The folders are guarded by the FolderLock objects in it, against other
    // processes too.
    std::mutex lock;
    std::map<juce::String, std::unique_ptr<FolderLock>> folders;

    static LiveSwaps& get()
    {
        static LiveSwaps swaps;
        return swaps;
    }
};
} // namespace

// Takes the folder's lock and keeps it in the map, beyond this call, until release. It returns
// false if another holder doesn't let go within claimWaitMs.
bool LogicPresets::claim (const juce::File& folder)
{
    auto& swaps = LiveSwaps::get();
    const auto key = folder.getFullPathName();
    {
        // The mutex is freed before the wait for the folder below, so swaps of other folders
        // needn't wait along with it.
        const std::lock_guard<std::mutex> l (swaps.lock);
        if (swaps.folders.count (key) > 0)
            return true; // a second swap before a restore: still this one's
    }
    auto held = FolderLock::take (folder, claimWaitMs);
    if (held == nullptr)
        return false;
    const std::lock_guard<std::mutex> l (swaps.lock);
    swaps.folders[key] = std::move (held);
    return true;
}

void LogicPresets::release (const juce::File& folder)
{
    // Declared before the guard and so destroyed after it: the folder's lock is let go once the
    // mutex is free. A folder that wasn't claimed has no entry, and nothing happens.
    std::unique_ptr<FolderLock> going;
    auto& swaps = LiveSwaps::get();
    const std::lock_guard<std::mutex> l (swaps.lock);
    if (const auto it = swaps.folders.find (folder.getFullPathName()); it != swaps.folders.end())
    {
        going = std::move (it->second);
        swaps.folders.erase (it);
    }
}

// The swap's state is read from the disk and not from memory, so one left by an earlier run is
// recognised as well.
bool LogicPresets::isMidSwap (const juce::File& folder, const juce::String& defaultName)
{
    return folder.getChildFile (defaultName + savedSuffix).exists() || folder.getChildFile (oursMarker).exists();
}

// Clears the way for Tarvel's default and records how to undo it: an own default is renamed, and
// where there was none a marker is written. Returns an empty text on success and the message to
// show otherwise.
juce::String LogicPresets::swapAside (const juce::File& folder, const juce::String& defaultName, const juce::String& plugin)
{
    // Mid-swap already: the producer's own default is safe where the first swap put it.
    if (isMidSwap (folder, defaultName))
        return {};

    const auto current = folder.getChildFile (defaultName);
    if (current.exists())
    {
        if (! renameOver (current, folder.getChildFile (defaultName + savedSuffix)))
            return "Could not set your own " + plugin + " default aside, so nothing was changed.";
        return {};
    }

    // Written in place, not through a temporary: from its first byte on disk the
    // folder counts as mid-swap, so a crash at any point leaves it recognisable.
    const auto note = oursNote (defaultName);
    juce::FileOutputStream out (folder.getChildFile (oursMarker));
    // A juce::FileOutputStream opens a file at its end, so it is wound back and cut first. The
    // flush comes before the status, so a failed write is noticed here and not when the stream
    // closes.
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk()
        || ! out.write (note.toRawUTF8(), note.getNumBytesAsUTF8()) || (out.flush(), out.getStatus().failed()))
        return "Could not write to " + folder.getFullPathName() + ".";
    return {};
}

// Undoes a swap by what lies in the folder. With neither a saved file nor a marker the default is
// the producer's own and isn't touched. If a step fails, its sign stays on disk and a later call
// can try again.
void LogicPresets::putBack (const juce::File& folder, const juce::String& defaultName)
{
    const auto current = folder.getChildFile (defaultName);
    const auto saved = folder.getChildFile (defaultName + savedSuffix);
    const auto marker = folder.getChildFile (oursMarker);

    // A saved default goes before the marker, as it is a file of the producer's that must not be
    // lost.
    if (saved.exists())
    {
        // One step: the producer's file replaces ours. The marker goes only after.
        if (renameOver (saved, current))
            marker.deleteFile();
    }
    else if (marker.exists())
    {
        // Ours goes before the marker: killed in between, the marker still says whose it was.
        if (current.deleteFile())
            marker.deleteFile();
    }
    deleteTemporaries (folder, defaultName);
}

// Puts a default with the given values in place until restoreDefault is called. On success the
// folder stays claimed, so each successful call needs its restore; a failure leaves the folder as
// it was found, as far as putBack can.
juce::var LogicPresets::setDefault (const juce::String& plugin, const juce::var& values, const juce::var& expected)
{
    if (! isPlainName (plugin))
        return failure ("The plugin needs a plain name.");

    const auto folder = userFolder (plugin);
    if (const auto made = folder.createDirectory(); made.failed())
        return failure ("Could not make " + folder.getFullPathName() + ": " + made.getErrorMessage());

    // Claimed before anything moves, so no repair can come between the steps.
    if (! claim (folder))
        return failure ("Could not set your own " + plugin + " default aside, so nothing was changed.");
    if (const auto error = swapAside (folder, pstDefault, plugin); error.isNotEmpty())
    {
        // Nothing was moved, so letting go of the lock is enough here. Once swapAside has
        // succeeded, a failure needs the full restore below.
        release (folder);
        return failure (error);
    }

    auto result = writeIntoDefault (plugin, values, expected, folder.getChildFile (pstDefault));
    if (! result["ok"])
        restoreDefault (plugin);
    return result;
}

// The files are put back first and the lock goes last, so a repair in another process can't step
// in halfway.
void LogicPresets::restoreDefault (const juce::String& plugin)
{
    if (! isPlainName (plugin))
        return;
    const auto folder = userFolder (plugin);
    putBack (folder, pstDefault);
    release (folder);
}

// The same swap for an Audio Unit, whose default arrives as a complete file in base64 and is
// written as it is, with no settings changed.
juce::var LogicPresets::setAuDefault (const juce::String& maker, const juce::String& plugin, const juce::String& base64)
{
    if (! isPlainName (maker) || ! isPlainName (plugin))
        return failure ("The plugin needs a plain maker and name.");

    juce::MemoryOutputStream decoded;
    // Decoded before any folder is made or file moved, so text that can't be read changes nothing.
    // Fewer than 16 bytes are taken as not arrived.
    if (! juce::Base64::convertFromBase64 (decoded, base64.trim()) || decoded.getDataSize() < 16)
        return failure ("The plugin's settings did not arrive.");

    const auto folder = audioUnitFolder (maker, plugin);
    if (const auto made = folder.createDirectory(); made.failed())
        return failure ("Could not make " + folder.getFullPathName() + ": " + made.getErrorMessage());

    if (! claim (folder))
        return failure ("Could not set your own " + plugin + " default aside, so nothing was changed.");
    if (const auto error = swapAside (folder, auDefault, plugin); error.isNotEmpty())
    {
        release (folder);
        return failure (error);
    }

    const auto target = folder.getChildFile (auDefault);
    // The own default is already aside at this point, so a failed write has to go through the
    // restore, which also frees the lock.
    if (! replaceFile (target, decoded.getData(), decoded.getDataSize()))
    {
        restoreAuDefault (maker, plugin);
        return failure ("Could not write " + target.getFullPathName() + ".");
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("path", target.getFullPathName());
    return juce::var (result);
}

// Counterpart of setAuDefault, with the same order: files first, then the lock.
void LogicPresets::restoreAuDefault (const juce::String& maker, const juce::String& plugin)
{
    if (! isPlainName (maker) || ! isPlainName (plugin))
        return;
    const auto folder = audioUnitFolder (maker, plugin);
    putBack (folder, auDefault);
    release (folder);
}

// Repairs swaps that were never undone and returns the number of folders it worked on.
int LogicPresets::restoreAllDefaults()
{
    // A folder whose lock is free has no swap under way: what is left in it a
    // crash or a kill left. One whose lock is held is a live swap, here or in
    // another process, and stays as it is; its own restore puts it back.
    int putBackCount = 0;
    const auto repair = [&putBackCount] (const juce::File& folder, const char* defaultName)
    {
        // Tested before the lock is taken, so folders without a swap cost no lock.
        if (! isMidSwap (folder, defaultName))
            return;
        // A wait of 0 gives up at once if the lock is held. The lock lives as long as this block
        // and so covers the whole of putBack.
        if (const auto held = FolderLock::take (folder, 0))
        {
            putBack (folder, defaultName);
            ++putBackCount;
        }
    };

    for (const auto& folder : sortedChildren (userSettingsRoot(), juce::File::findDirectories, false, "*"))
        repair (folder, pstDefault);

    // Audio Unit presets lie one level deeper, in a folder for the maker and one for the plug-in.
    for (const auto& maker : sortedChildren (Paths::audioPresets(), juce::File::findDirectories, false, "*"))
        for (const auto& folder : sortedChildren (maker, juce::File::findDirectories, false, "*"))
            repair (folder, auDefault);
    return putBackCount;
}

//==============================================================================
juce::var LogicPresets::plugins()
{
    // One summary for each factory plug-in that info can describe too. Without Logic on this Mac
    // the list is empty, not a failure.
    juce::Array<juce::var> summaries;
    const auto root = factoryRoot();
    if (root == juce::File())
        return summaries;

    for (const auto& folder : sortedChildren (root, juce::File::findDirectories, false, "*"))
    {
        // The default must be readable and the file with the setting names must be there; info
        // asks for the same two.
        const auto defaults = readSettings (folder.getChildFile (pstDefault));
        if (! defaults.has_value() || ! folder.getChildFile ("CSParameterOrder.plist").existsAsFile())
            continue;

        auto* summary = new juce::DynamicObject();
        summary->setProperty ("name", folder.getFileName());
        summary->setProperty ("code", defaults->code);
        summary->setProperty ("size", defaults->length);
        // What follows the header, four bytes to a setting: 40 bytes give (40 - 28) / 4 = 3.
        summary->setProperty ("settings", (defaults->length - (int) headerSize) / 4);
        summary->setProperty ("presets", (int) sortedChildren (folder, juce::File::findFiles, true, "*.pst").size());
        summaries.add (juce::var (summary));
    }
    return summaries;
}

// Describes a plug-in's settings by going through the presets Logic brings for it: for each number
// its default, the range used and, where there are few, the different values with a preset that
// has them.
juce::var LogicPresets::info (const juce::String& plugin)
{
    if (! isPlainName (plugin))
        return failure ("The plugin needs a plain name.");

    const auto folder = factoryFolder (plugin);
    // An empty folder counts as an unreadable default, so both end in the same message below.
    const auto defaults = folder != juce::File() ? readSettings (folder.getChildFile (pstDefault)) : std::nullopt;
    const auto order = folder.getChildFile ("CSParameterOrder.plist");
    if (! defaults.has_value() || ! order.existsAsFile())
        return failure ("Tarvel cannot write presets for " + plugin + ".");

    // One value of a setting, how many presets use it and the first preset it was met in.
    struct Seen
    {
        float value;
        int count;
        juce::String preset;
    };
    struct Survey
    {
        float min = 0.0f, max = 0.0f;
        // min and max mean something once any is set. overflow says there were too many different
        // values to list, and seen is then empty.
        bool any = false, overflow = false;
        std::vector<Seen> seen;
    };
    const auto count = defaults->values.size();
    std::vector<Survey> surveys (count);

    int presets = 0;
    for (const auto& file : sortedChildren (folder, juce::File::findFiles, true, "*.pst"))
    {
        // The default is left out because its values are reported separately, as "def".
        if (file.getFileName() == pstDefault)
            continue;
        const auto preset = readSettings (file);
        // With another code the same numbers may stand for other settings, so such a preset would
        // spoil the ranges.
        if (! preset.has_value() || preset->code != defaults->code)
            continue;
        ++presets;

        // A preset shorter than the default adds the settings it has; values beyond the default's
        // count are ignored.
        for (size_t n = 0; n < std::min (count, preset->values.size()); ++n)
        {
            const auto v = preset->values[n];
            // A NaN or an infinity would upset the range, and comparing with NaN would never find
            // the same value again.
            if (! std::isfinite (v))
                continue;
            auto& s = surveys[n];
            // The first value sets both ends. Starting from 0 would give presets with 3 and 5 a
            // range of 0 to 5.
            s.min = s.any ? std::min (s.min, v) : v;
            s.max = s.any ? std::max (s.max, v) : v;
            s.any = true;
            // Comes after the range, which goes on growing once the list of values has been given
            // up.
            if (s.overflow)
                continue;
            const auto same = std::find_if (s.seen.begin(), s.seen.end(), [v] (const Seen& e) { return e.value == v; });
            if (same != s.seen.end())
                ++same->count;
            else if (s.seen.size() < (size_t) maxSeenValues)
                s.seen.push_back ({ v, 1, file.getFileNameWithoutExtension() });
            else
            {
                // One value more than maxSeenValues and the list is dropped for good; a list cut
                // short would look complete.
                s.overflow = true;
                s.seen.clear();
            }
        }
    }

    juce::Array<juce::var> settings;
    std::vector<bool> added (count, false);
    // Adds a setting once. A number outside the file or already added is passed over, so the first
    // name a setting gets is the one that stays.
    const auto add = [&] (juce::int64 n, const juce::String& name)
    {
        if (n < 0 || n >= (juce::int64) count || added[(size_t) n])
            return;
        added[(size_t) n] = true;
        const auto& s = surveys[(size_t) n];

        auto* setting = new juce::DynamicObject();
        setting->setProperty ("n", (int) n);
        setting->setProperty ("name", name);
        setting->setProperty ("def", number (defaults->values[(size_t) n]));
        if (s.any)
        {
            setting->setProperty ("min", number (s.min));
            setting->setProperty ("max", number (s.max));
        }
        // A single value is told by min and max already, so a list starts at two.
        if (! s.overflow && s.seen.size() >= 2)
        {
            auto sorted = s.seen;
            std::stable_sort (sorted.begin(), sorted.end(), [] (const Seen& a, const Seen& b) { return a.value < b.value; });
            juce::Array<juce::var> seen;
            for (const auto& e : sorted)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("v", number (e.value));
                entry->setProperty ("count", e.count);
                entry->setProperty ("preset", e.preset);
                seen.add (juce::var (entry));
            }
            setting->setProperty ("seen", seen);
        }
        settings.add (juce::var (setting));
    };

    // A line is a number and a name: "12 Attack" gives setting 12 the name "Attack". A line with
    // no space gives a number without a name, and one that doesn't start with plain digits is
    // skipped.
    for (const auto& line : settingNames (order))
    {
        const auto space = line.indexOfChar (' ');
        const auto digits = space < 0 ? line : line.substring (0, space);
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            continue;
        // More than 12 digits might not fit the number type, so count stands in for them; add
        // refuses it as out of range.
        const auto n = digits.length() > 12 ? (juce::int64) count : digits.getLargeIntValue();
        add (n, space < 0 ? juce::String() : line.substring (space + 1).trim());
    }
    // Taken before the unnamed settings are added, so the first so many entries are those from the
    // names file, in its order.
    const auto named = settings.size();
    // The rest follow by number without a name; add passes over those already there.
    for (size_t n = 0; n < count; ++n)
        add ((juce::int64) n, {});

    auto* survey = new juce::DynamicObject();
    survey->setProperty ("ok", true);
    survey->setProperty ("plugin", plugin);
    survey->setProperty ("code", defaults->code);
    survey->setProperty ("size", defaults->length);
    survey->setProperty ("presets", presets);
    survey->setProperty ("named", named);
    survey->setProperty ("settings", settings);
    return juce::var (survey);
}

// A missing or unreadable file gives an empty list, the same as one without names.
juce::StringArray LogicPresets::settingNames (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    return settingNames (bytes.getData(), bytes.getSize());
}
