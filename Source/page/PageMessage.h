#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** What a page may send over its socket, checked before anything acts on
    it: JSON no deeper than maxDepth (counted before parsing, so no parser
    recursion is left to the page), an object with a known shape. Any thread. */
struct PageMessage
{
    /** WebSocket close codes for refused messages. */
    static constexpr int notJson = 1007;    // invalid frame payload data
    static constexpr int badShape = 1008;   // policy violation

    static constexpr int maxDepth = 64;

    /** The parsed message, or the close code that refuses it. */
    juce::var message;
    int refusal = 0;

    static PageMessage check (const std::string& text);

    /** A native call: a text `name`, a finite numeric `resultId` and an array `params`. */
    static bool isCall (const juce::var& payload);
};
