#pragma once

#include "page/WebPageOptions.h"

/** The surface's native functions: mcuOpen, mcuClose, mcuState, mcuInputs,
    mcuButton, mcuPress, mcuVpot and mcuFader. */
class MackieBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions);
};
