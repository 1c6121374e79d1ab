/*
 * Builds a page's options by copying: each with-method changes a copy and returns it, leaving the
 * original alone, so calls can be chained and the result must be kept. The two lookups at the end
 * read what the chain gathered.
 */
#include "page/WebPageOptions.h"

WebPageOptions WebPageOptions::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebPageOptions WebPageOptions::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
    copy.keepPageLoaded = true;
    return copy;
}

WebPageOptions WebPageOptions::withNativeFunction (const juce::String& name, NativeFunction fn) const
{
    // Each name belongs to one owner; a second registration is a programming error.
    jassert (functions.count (name) == 0);
    auto copy = *this;
    // Where jassert is compiled out, a repeated name replaces the earlier function.
    copy.functions[name] = std::move (fn);
    return copy;
}

WebPageOptions WebPageOptions::withInitialisationData (const juce::String& key, const juce::var& value) const
{
    auto copy = *this;
    copy.initialisationData.emplace_back (key, value);
    return copy;
}

WebPageOptions WebPageOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

// The pointer leads into this object's own map, so it must not be used after these options are
// destroyed.
const WebPageOptions::NativeFunction* WebPageOptions::findNativeFunction (const juce::String& name) const
{
    const auto found = functions.find (name);
    return found != functions.end() ? &found->second : nullptr;
}

juce::var WebPageOptions::getInitialisationData() const
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : initialisationData)
    {
        if (! object->hasProperty (key))
            object->setProperty (key, juce::Array<juce::var>());
        // Adds to the array held in the object, not to a copy. The pairs (a, 1), (b, 2), (a, 3)
        // give a: [1, 3] and b: [2].
        object->getProperty (key).getArray()->add (value);
    }
    return juce::var (object);
}
