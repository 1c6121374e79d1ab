#pragma once

#include "page/WebPageOptions.h"

/** The page's native functions for setting Logic's own plug-ins through the
    surface: mcuSetPlugins, mcuSetState and mcuSetCancel. */
class LogicPluginSetterBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions);
};
