#pragma once

#include "page/WebPageOptions.h"

class Rack;

/** The page's rack functions, each a thin call into one rack. Holds no state:
    every function captures the rack, which outlives the page that calls it.
    Message thread; each answers once, before it returns. */
class RackBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions, Rack&);

    /** Argument conversions by position, as every function reads its arguments. */
    struct Arguments
    {
        const juce::Array<juce::var>& args;

        /** Missing, void or undefined gives the default; numbers are truncated
            and held to int's range, texts read as integers, true is 1. */
        int integer (int position, int fallback = -1) const;
        bool flag (int position) const;
        double number (int position) const;
        juce::String text (int position) const;
    };
};
