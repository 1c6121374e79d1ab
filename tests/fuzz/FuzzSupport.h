#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** A broken rule: print it and stop, so libFuzzer keeps the input. */
#define FUZZ_CHECK(condition)                                                                              \
    do                                                                                                     \
    {                                                                                                      \
        if (! (condition))                                                                                 \
        {                                                                                                  \
            std::fprintf (stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition);      \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

namespace fuzz_support
{
/** A private scratch folder for this fuzzing process, removed at exit. */
const juce::File& scratch();

/** The value survives a trip through JSON text: no NaN or infinity reached it. */
bool jsonRoundTrips (const juce::var&);
} // namespace fuzz_support
