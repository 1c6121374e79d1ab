#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

/** What a page needs from native code: named functions it may call, data it
    reads before its scripts run, and where its files come from. Built by value
    and chained, so each bridge can add its own functions. */
class WebPageOptions
{
public:
    /** A file of the page: its bytes and MIME type. */
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    /** Called once per native call, on the message thread. */
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
    /** Given the request path (with its leading "/" and any query). */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;

    [[nodiscard]] WebPageOptions withNativeIntegrationEnabled (bool enabled = true) const;
    [[nodiscard]] WebPageOptions withKeepPageLoadedWhenBrowserIsHidden() const;
    [[nodiscard]] WebPageOptions withNativeFunction (const juce::String& name, NativeFunction fn) const;
    [[nodiscard]] WebPageOptions withInitialisationData (const juce::String& key, const juce::var& value) const;
    [[nodiscard]] WebPageOptions withResourceProvider (ResourceProvider provider) const;

    bool getNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
    bool getKeepPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
    const std::map<juce::String, NativeFunction>& getNativeFunctions() const noexcept { return functions; }
    const NativeFunction* findNativeFunction (const juce::String& name) const;
    /** Every key maps to an array of the values given for it, in order. */
    juce::var getInitialisationData() const;
    const ResourceProvider& getResourceProvider() const noexcept { return resourceProvider; }

private:
    bool nativeIntegration = false;
    bool keepPageLoaded = false;
    std::map<juce::String, NativeFunction> functions;
    std::vector<std::pair<juce::String, juce::var>> initialisationData;
    ResourceProvider resourceProvider;
};
