#pragma once

#include "page/WebPageOptions.h"

#include <memory>

/** The page's own native functions: storage in the secure store, links opened
    in the user's browser, and what the page needs to know about its host. */
class NativeBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions, std::shared_ptr<bool> alive);

    /** The editor's resource provider: a page path served from the embedded zip. */
    static std::optional<WebPageOptions::Resource> getWebResource (const juce::String& path);

    /** isPlugin, version, host and format, in that order. */
    static juce::var hostInfo();

    /** Opens the trimmed address in the default browser when it is an http,
        https or mailto address; anything else is ignored. */
    static void openExternal (const juce::String& address);
};
