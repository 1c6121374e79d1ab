/*
 * Registers three page functions that pass their arguments to LogicPresets' static functions. Each
 * completes inside the call itself, so any disk work holds up the message thread until the answer
 * is ready.
 */
#include "logic/LogicPresetsBridge.h"

#include "logic/LogicPresets.h"

#include <juce_events/juce_events.h>

WebPageOptions LogicPresetsBridge::addNativeFunctions (WebPageOptions options)
{
    using Completion = WebPageOptions::NativeFunctionCompletion;

    return options
        .withNativeFunction ("logicPresetPlugins",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 complete (LogicPresets::plugins());
                             })
        .withNativeFunction ("logicPresetInfo",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 // Indexing a juce::Array past its end gives a default var, so a
                                 // call with no arguments asks for an empty plug-in name instead
                                 // of reading out of bounds.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 complete (LogicPresets::info (args[0].toString()));
                             })
        .withNativeFunction ("logicPresetWrite",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 // Values and options go through as untouched vars; one the page
                                 // leaves out arrives void.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 complete (LogicPresets::write (args[0].toString(), args[1].toString(), args[2], args[3]));
                             });
}
