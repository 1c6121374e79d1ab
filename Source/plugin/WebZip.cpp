/*
 * Serves a web page's files out of a zip archive in memory. getWebResource turns a request path
 * into an entry name, and readEntry finds that entry, inflates it whole and labels it with
 * mimeTypeFor. A path that matches no entry and does not look like a file gets index.html, so the
 * page can handle the route itself.
 */
#include "plugin/WebZip.h"

#include <BinaryData.h>

#include <map>

WebZip::WebZip (const void* data, size_t size)
    : zip (new juce::MemoryInputStream (data, size, false), true)
{
}

WebZip& WebZip::embedded()
{
    static WebZip archive (BinaryData::web_zip, (size_t) BinaryData::web_zipSize);
    return archive;
}

juce::String WebZip::mimeTypeFor (const juce::String& entryName)
{
    static const std::map<juce::String, juce::String> table {
        { "html", "text/html" },         { "js", "text/javascript" },     { "mjs", "text/javascript" },
        { "css", "text/css" },           { "json", "application/json" },  { "svg", "image/svg+xml" },
        { "png", "image/png" },          { "jpg", "image/jpeg" },         { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },          { "webp", "image/webp" },        { "ico", "image/x-icon" },
        { "woff", "font/woff" },         { "woff2", "font/woff2" },       { "ttf", "font/ttf" },
        { "otf", "font/otf" },           { "wav", "audio/wav" },          { "mp3", "audio/mpeg" },
        { "map", "application/json" },   { "txt", "text/plain" },         { "wasm", "application/wasm" },
    };

    // A name without a dot is looked up whole: "LICENSE" becomes "license", which is not in the
    // table.
    const auto key = entryName.fromLastOccurrenceOf (".", false, false).toLowerCase();
    const auto found = table.find (key);
    return found != table.end() ? found->second : "application/octet-stream";
}

std::optional<WebPageOptions::Resource> WebZip::readEntry (const juce::String& name) const
{
    const auto index = zip.getIndexOfFileName (name, false);
    if (index < 0)
        return std::nullopt;

    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    const auto* entry = zip.getEntry (index);
    if (stream == nullptr || entry == nullptr)
        return std::nullopt;

    juce::MemoryBlock bytes;
    const auto expected = entry->uncompressedSize;
    if (stream->readIntoMemoryBlock (bytes) != (size_t) expected)
        return std::nullopt; // a damaged entry: serve nothing rather than half a file

    WebPageOptions::Resource resource;
    const auto* begin = static_cast<const std::byte*> (bytes.getData());
    resource.data.assign (begin, begin + bytes.getSize());
    resource.mimeType = mimeTypeFor (name);
    return resource;
}

std::optional<WebPageOptions::Resource> WebZip::getWebResource (const juce::String& path) const
{
    // "/app.js?v=2" becomes "app.js", and "/" becomes empty and so "index.html".
    auto name = path.upToFirstOccurrenceOf ("?", false, false);
    while (name.startsWithChar ('/'))
        name = name.substring (1);
    if (name.isEmpty())
        name = "index.html";

    if (auto found = readEntry (name))
        return found;
    // The lookup needs the exact name, so an archive that stores its entries with a leading "./"
    // needs a second try.
    if (auto found = readEntry ("./" + name))
        return found;

    // Only the part after the last "/" counts: "v1.2/help" still gets index.html, while a missing
    // "assets/app.js" gets nothing instead of HTML under a script's name.
    if (name.fromLastOccurrenceOf ("/", false, false).containsChar ('.'))
        return std::nullopt; // a file that is not there

    // Anything else is one of the page's own routes.
    if (auto found = readEntry ("index.html"))
        return found;
    return readEntry ("./index.html");
}
