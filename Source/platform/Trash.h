#pragma once

#include <juce_core/juce_core.h>

/** The desktop's Trash: files moved there can still be put back by the user.
    Any thread. */
class Trash
{
public:
    /** Moves a file into the trash of the home that Paths names. False, with the
        file left where it was, when it cannot. */
    static bool moveToTrash (const juce::File& file);
};
