#pragma once

#include "page/WebPageOptions.h"

/** The page's functions for Logic's settings files: the factory plug-ins Tarvel
    can write for, the survey of one, and writing a named preset. Message thread;
    each answers at once. */
class LogicPresetsBridge
{
public:
    static WebPageOptions addNativeFunctions (WebPageOptions);
};
