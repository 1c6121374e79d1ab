/*
 * Gives the page three functions that act on the shared LogicPluginSetter. Setting returns at once
 * with true or the reason for refusal, while the job goes on in its own thread, so the page
 * follows it by asking for the state.
 */
#include "logic/LogicPluginSetterBridge.h"

#include "logic/LogicPluginSetter.h"
#include "page/NativeArguments.h"

WebPageOptions LogicPluginSetterBridge::addNativeFunctions (WebPageOptions options)
{
    using NativeArguments::holding;
    // A call without arguments passes an empty var, which holds no plug-ins and is refused as
    // such.
    return options
        .withNativeFunction ("mcuSetPlugins", holding<LogicPluginSetter> (
                                                  [] (LogicPluginSetter& s, const juce::Array<juce::var>& args)
                                                  { return s.start (args.isEmpty() ? juce::var() : args[0]); }))
        .withNativeFunction ("mcuSetState", holding<LogicPluginSetter> ([] (LogicPluginSetter& s, const juce::Array<juce::var>&)
                                                                        { return s.state(); }))
        .withNativeFunction ("mcuSetCancel", holding<LogicPluginSetter> (
                                                 [] (LogicPluginSetter& s, const juce::Array<juce::var>&)
                                                 {
                                                     // True comes back whether or not a job was running;
                                                     // its end shows in the state.
                                                     s.cancel();
                                                     return juce::var (true);
                                                 }));
}
