/*
 * Serves the page from the embedded zip and answers its calls into native code. The editor passes
 * its options through addNativeFunctions while it builds the web view, and must use the returned
 * options, which carry the added handlers. Reading from storage answers later, through a callback;
 * the other handlers complete before they return. The host's description reaches the page twice
 * over, as initialisation data from the editor and as the answer to getHostInfo, both built by
 * hostInfo.
 */
#include "plugin/NativeBridge.h"

#include "plugin/SecureStore.h"
#include "plugin/WebZip.h"
#include "platform/Workspace.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

WebPageOptions NativeBridge::addNativeFunctions (WebPageOptions options, std::shared_ptr<bool> alive)
{
    using Completion = WebPageOptions::NativeFunctionCompletion;

    return options
        .withNativeFunction ("storageGet",
                             [alive] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 SecureStore::getAsync (args[0].toString(),
                                                        [alive, complete] (std::optional<juce::String> value)
                                                        {
                                                            // May come from the Keychain thread: answer on the message thread.
                                                            juce::MessageManager::callAsync ([alive, complete, value]
                                                            {
                                                                // The editor's destructor sets this flag to false on
                                                                // the message thread, where this check runs too, so
                                                                // a value that arrives after the window has closed
                                                                // is dropped. A key with no value completes with a
                                                                // void var, which differs from an empty string.
                                                                if (*alive)
                                                                    complete (value.has_value() ? juce::var (*value) : juce::var());
                                                            });
                                                        });
                             })
        .withNativeFunction ("storageSet",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             { complete (SecureStore::set (args[0].toString(), args[1].toString())); })
        .withNativeFunction ("storageRemove",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             { complete (SecureStore::remove (args[0].toString())); })
        .withNativeFunction ("openExternal",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 openExternal (args[0].toString());
                                 // The page gets true even when openExternal ignored the address,
                                 // so the answer does not tell whether a browser opened.
                                 complete (true);
                             })
        .withNativeFunction ("getHostInfo",
                             [] (const juce::Array<juce::var>&, Completion complete) { complete (hostInfo()); });
}

std::optional<WebPageOptions::Resource> NativeBridge::getWebResource (const juce::String& path)
{
    return WebZip::embedded().getWebResource (path);
}

juce::var NativeBridge::hostInfo()
{
    // The object is reference-counted: the var returned below takes it over, so nothing here
    // deletes it.
    auto* info = new juce::DynamicObject();
    info->setProperty ("isPlugin", true);
    info->setProperty ("version", JucePlugin_VersionString);
    info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    info->setProperty ("format",
                       juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()));
    return juce::var (info);
}

void NativeBridge::openExternal (const juce::String& address)
{
    const auto trimmed = address.trim();
    for (const auto* prefix : { "https://", "http://", "mailto:" })
        if (trimmed.startsWithIgnoreCase (prefix))
        {
            Workspace::current()->openInDefaultBrowser (trimmed);
            return;
        }
}
