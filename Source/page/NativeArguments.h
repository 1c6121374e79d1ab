#pragma once

#include "page/WebPageOptions.h"

#include <juce_events/juce_events.h>

/** Reading a native call's arguments as the page may send them, and holding
    a shared object while the call runs. */
namespace NativeArguments
{
/** A missing or non-string argument counts as "". */
inline juce::String text (const juce::Array<juce::var>& args, int index)
{
    return index < args.size() && args[index].isString() ? args[index].toString() : juce::String();
}

/** A missing or void argument takes the fallback; anything else is converted
    (true is 1, text is read as a number). */
inline int integer (const juce::Array<juce::var>& args, int index, int fallback)
{
    if (index >= args.size() || args[index].isVoid() || args[index].isUndefined())
        return fallback;
    return (int) args[index];
}

/** A native function that holds the process's shared T for the length of the
    call and answers with what call returns. Message thread. */
template <typename T, typename Call> WebPageOptions::NativeFunction holding (Call call)
{
    return [call] (const juce::Array<juce::var>& args, WebPageOptions::NativeFunctionCompletion complete)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        juce::SharedResourcePointer<T> shared;
        complete (juce::var (call (*shared, args)));
    };
}
} // namespace NativeArguments
