#pragma once

#include "page/WebPageOptions.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

/** Reading a native call's arguments as the page may send them, and holding
    a shared object while the call runs. */
namespace NativeArguments
{
/** A missing or non-string argument counts as "". */
inline juce::String text (const juce::Array<juce::var>& args, int index)
{
    return index < args.size() && args[index].isString() ? args[index].toString() : juce::String();
}

/** A value from outside as an int: void or undefined takes the fallback, as
    does NaN; other numbers are truncated and held to int's range (a plain cast
    is undefined for a double past it, and wraps a 64-bit one); true is 1 and
    text is read as a number. */
inline int integerOf (const juce::var& v, int fallback)
{
    if (v.isVoid() || v.isUndefined())
        return fallback;
    if (v.isDouble() || v.isInt64())
    {
        const auto d = static_cast<double> (v);
        if (std::isnan (d))
            return fallback;
        constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
        constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
        return static_cast<int> (juce::jlimit (lowest, highest, std::trunc (d)));
    }
    return static_cast<int> (v);
}

/** A number from outside as a float, held to float's range (NaN stays NaN). */
inline float floatOf (const juce::var& v)
{
    const auto d = static_cast<double> (v);
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (juce::jlimit (-largest, largest, d));
}

/** A missing argument takes the fallback; anything else as integerOf reads it. */
inline int integer (const juce::Array<juce::var>& args, int index, int fallback)
{
    return index < args.size() ? integerOf (args[index], fallback) : fallback;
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
