#pragma once

#include <string>

/** Checks on JSON text from outside, made before JUCE's JSON reader sees it:
    the reader recurses once per level, gathers an integer part in 64 bits and
    an exponent in an int, takes a lone "-" for a number and asserts on an empty
    object key. Pure functions; any thread. */
struct JsonText
{
    /** Whether arrays and objects nest no deeper than maxNesting, strings aside. */
    static bool nestingWithin (const std::string& text, int maxNesting);
    /** Whether every number reads without overflow and every "-" starts one. */
    static bool numbersFit (const std::string& text);
    /** Whether no object has an empty key. */
    static bool keysNamed (const std::string& text);
    /** numbersFit, keysNamed and valid UTF-8: what the reader may be given. */
    static bool readable (const std::string& text);
};
