#pragma once

#include "logic/LogicInserter.h"
#include "logic/SelfBypassWatcher.h"
#include "page/WebPageOptions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The page's functions for Logic's strip: the insertion job and its progress,
    the strip as it is now, the chain's bypass with Tarvel's own, the cover and
    the defaults left swapped. Every function is called on the message thread;
    those that act on Logic answer from a thread of their own. */
class LogicInserterBridge
{
public:
    /** The process's inserter and bypass watcher, each made when first needed,
        and the short-lived threads of the page's quick strip functions. Held
        by every processor and every page's functions; the last processor asks
        every one of these threads to stop (requestStop), and the last holder's
        going waits for them. */
    class Shared
    {
    public:
        Shared();
        ~Shared();

        LogicInserter& inserter();
        /** Nullptr before the first job. */
        LogicInserter* existingInserter();
        SelfBypassWatcher& watcher();

        /** Runs work that waits on Logic on a short-lived thread of its own; its
            answer goes to complete on the message thread. Any thread. */
        void offThread (std::function<juce::var()> work, std::function<void (const juce::var&)> complete);

        /** Asks every thread here to stop at once, the inserter's job first (a
            watcher or a quick function waiting for Logic's lock then gives up
            too); each ends on its own. Any thread. */
        void requestStop();

        /** How long a quick function's thread may take to end once asked. */
        static constexpr int errandStopWaitMs = 2000;

    private:
        class Errand;

        std::mutex lock;
        std::unique_ptr<LogicInserter> theInserter;
        std::unique_ptr<SelfBypassWatcher> theWatcher;
        std::vector<std::unique_ptr<Errand>> errands;
    };

    static WebPageOptions addNativeFunctions (WebPageOptions);

    /** Hides the cover; the editor calls it as it closes. Any thread. */
    static void coverOff();
};
