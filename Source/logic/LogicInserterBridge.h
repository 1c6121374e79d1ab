#pragma once

#include "logic/LogicInserter.h"
#include "logic/SelfBypassWatcher.h"
#include "page/WebPageOptions.h"

#include <memory>
#include <mutex>

/** The page's functions for Logic's strip: the insertion job and its progress,
    the strip as it is now, the chain's bypass with Tarvel's own, the cover and
    the defaults left swapped. Every function is called on the message thread;
    those that act on Logic answer from a thread of their own. */
class LogicInserterBridge
{
public:
    /** The process's inserter and bypass watcher, each made when first needed.
        Held by every processor and every page's functions; the last holder's
        going stops their threads. */
    class Shared
    {
    public:
        LogicInserter& inserter();
        /** Nullptr before the first job. */
        LogicInserter* existingInserter();
        SelfBypassWatcher& watcher();

    private:
        std::mutex lock;
        std::unique_ptr<LogicInserter> theInserter;
        std::unique_ptr<SelfBypassWatcher> theWatcher;
    };

    static WebPageOptions addNativeFunctions (WebPageOptions);

    /** Hides the cover; the editor calls it as it closes. Any thread. */
    static void coverOff();
};
