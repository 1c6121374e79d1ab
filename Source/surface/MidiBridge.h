#pragma once

#include "page/WebPageOptions.h"

/** The MIDI control port's native functions: midiOpen, midiOutputs, midiClose,
    midiStatus, midiSend and midiSend14. */
class MidiBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions);
};
