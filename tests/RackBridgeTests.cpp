// How the rack's page functions read their arguments, position by position.

#include "rack/RackBridge.h"

#include <gtest/gtest.h>

#include <limits>

TEST (RackBridgeArguments, ConversionsAndDefaults)
{
    // The limits matter for the last rows. 4294967297 is 2 to the 32nd plus 1, so cutting it to 32
    // bits would give 1; held to the range it gives the largest int.
    constexpr auto top = std::numeric_limits<int>::max();
    constexpr auto bottom = std::numeric_limits<int>::min();
    struct Case { juce::var given; int integer; bool flag; double number; juce::String text; };
    // A void value reads like a missing argument and gives -1, while text without a number gives
    // 0. Fractions are cut toward zero, so -2.9 becomes -2.
    const Case cases[] = {
        { juce::var(), -1, false, 0.0, "" },
        { juce::var::undefined(), -1, false, 0.0, "undefined" }, // JUCE's text form
        { 3, 3, true, 3.0, "3" },
        { 2.9, 2, true, 2.9, "2.9" },
        { -2.9, -2, true, -2.9, "-2.9" },
        { "7", 7, true, 7.0, "7" },
        { "7.8", 7, true, 7.8, "7.8" },
        { "seven", 0, false, 0.0, "seven" },
        { "true", 0, true, 0.0, "true" },
        { true, 1, true, 1.0, "1" },
        { false, 0, false, 0.0, "0" },
        // Past int's range: held to it, never wrapped or undefined.
        { 1.0e20, top, true, 1.0e20, "1e+20" },
        { -1.0e20, bottom, true, -1.0e20, "-1e+20" },
        { (juce::int64) 4294967297LL, top, true, 4294967297.0, "4294967297" },
        { -(juce::int64) 4294967297LL, bottom, true, -4294967297.0, "-4294967297" },
    };

    for (const auto& c : cases)
    {
        const juce::Array<juce::var> args { c.given };
        const RackBridge::Arguments a { args };
        SCOPED_TRACE (c.text.toStdString());
        EXPECT_EQ (a.integer (0), c.integer);
        EXPECT_EQ (a.flag (0), c.flag);
        EXPECT_DOUBLE_EQ (a.number (0), c.number);
        // How a double is written out is left to JUCE and not checked; for those rows the text
        // serves as the trace label alone.
        if (! c.given.isDouble())
        {
            EXPECT_EQ (a.text (0), c.text);
        }
    }

    // Missing arguments: the stated default, false, 0, and the empty text.
    const juce::Array<juce::var> none;
    const RackBridge::Arguments missing { none };
    EXPECT_EQ (missing.integer (0), -1);
    // The second argument replaces the default of -1 when nothing is at that position.
    EXPECT_EQ (missing.integer (1, 0), 0);
    EXPECT_FALSE (missing.flag (2));
    EXPECT_EQ (missing.number (3), 0.0);
    EXPECT_EQ (missing.text (4), "");
}
