/*
 * Moves a file into the trash folder that Paths names, together with the record needed to put it
 * back. moveToTrash first reserves a name by creating the info file, fills that in, and only then
 * moves the file, so a trashed file does not appear without its record. When a later step fails,
 * the info file is removed again and the name is free.
 */
#include "platform/Trash.h"

#include "platform/Paths.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The freedesktop trash: the file goes to Trash/files under a free name, and
// Trash/info/<name>.trashinfo says where it came from and when, so a file
// manager can put it back.
namespace
{
// Works on the UTF-8 bytes, not on characters: a space becomes %20 and é becomes %C3%A9. A line
// break becomes %0A, so the path stays on its one line in the info file.
juce::String escapedPath (const juce::String& path)
{
    juce::String out;
    const auto* bytes = path.toRawUTF8();
    for (size_t i = 0; bytes[i] != 0; ++i)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || juce::String ("/-_.~").containsChar ((juce::juce_wchar) c))
            out << (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}

// Local time without a zone; the 19 characters and the closing zero fit the buffer.
juce::String deletionDate()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    char text[32] {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/** Creates the info file under a name nobody holds yet, which reserves that name. */
juce::String reserveName (const juce::File& files, const juce::File& info, const juce::File& original, int& descriptor)
{
    const auto stem = original.getFileNameWithoutExtension();
    const auto extension = original.getFileExtension();
    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        // For notes.txt the names tried are notes.txt, notes.2.txt, notes.3.txt and so on, up to
        // 9999.
        const auto name = attempt == 1 ? original.getFileName() : stem + "." + juce::String (attempt) + extension;
        if (files.getChildFile (name).exists())
            continue;
        const auto infoPath = info.getChildFile (name + ".trashinfo").getFullPathName();
        // O_EXCL makes the check and the creation one step, so two programs trashing at once
        // cannot both get the name.
        descriptor = ::open (infoPath.toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return name;
        // Only a taken name is worth another try; an error such as a missing permission would meet
        // the next name too.
        if (errno != EEXIST)
            return {};
    }
    return {};
}
} // namespace

bool Trash::moveToTrash (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto trash = Paths::trash();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    // Only a folder made here is set to owner-only access; an existing trash keeps its
    // permissions.
    if (! trash.isDirectory())
    {
        trash.createDirectory();
        ::chmod (trash.getFullPathName().toRawUTF8(), 0700);
    }
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    int descriptor = -1;
    const auto name = reserveName (files, info, file, descriptor);
    if (name.isEmpty())
        return false;

    const auto infoFile = info.getChildFile (name + ".trashinfo");
    const auto text = "[Trash Info]\nPath=" + escapedPath (file.getFullPathName()) + "\nDeletionDate=" + deletionDate() + "\n";
    const auto* bytes = text.toRawUTF8();
    const auto length = static_cast<ssize_t> (text.getNumBytesAsUTF8());
    const bool written = ::write (descriptor, bytes, (size_t) length) == length;
    ::close (descriptor);

    const auto target = files.getChildFile (name);
    if (written && ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    // Another file system than the trash's: copy it in, then remove the original.
    if (written && errno == EXDEV && file.copyFileTo (target))
    {
        if (file.deleteFile())
            return true;
        // The original could not be deleted, so the copy goes instead and the file stays in one
        // place.
        target.deleteFile();
    }
    infoFile.deleteFile();
    return false;
}
