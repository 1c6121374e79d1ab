#pragma once

#include "page/WebPageOptions.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** The page's files, one zip archive kept in memory. Entries are inflated on
    every request; only the archive's index stays open. Message thread. */
class WebZip
{
public:
    /** Reads the archive at data, which must outlive this object. */
    WebZip (const void* data, size_t size);

    /** The archive compiled into the plug-in, opened on first use. */
    static WebZip& embedded();

    /** An entry by its exact name, with its MIME type. */
    std::optional<WebPageOptions::Resource> readEntry (const juce::String& name) const;
    /** A request path as the page asks for it; routes of the page get "index.html". */
    std::optional<WebPageOptions::Resource> getWebResource (const juce::String& path) const;

    /** By the text after the last "." (lower case); "application/octet-stream" when unknown. */
    static juce::String mimeTypeFor (const juce::String& entryName);

private:
    mutable juce::ZipFile zip; // reading moves its shared stream

    JUCE_DECLARE_NON_COPYABLE (WebZip)
};
