/*
 * Gives the web page its named functions for Logic's channel strip and owns the threads behind
 * them. The functions share one process-wide Shared object, whose lock guards its two lazily made
 * workers and its list of errands. Insertion jobs go to the inserter, single script commands go
 * through offThread(), and the rest are answered directly on the message thread. At shutdown every
 * thread is asked to stop before the first one is waited for.
 */
#include "logic/LogicInserterBridge.h"

#include "logic/LogicCover.h"
#include "logic/LogicPresets.h"
#include "platform/ThreadStop.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace
{
using Completion = WebPageOptions::NativeFunctionCompletion;

// Anything but an array gives an empty list, and empty names are dropped. Order and duplicates are
// kept.
juce::StringArray namesFrom (const juce::var& list)
{
    juce::StringArray names;
    if (const auto* a = list.getArray())
        for (auto& n : *a)
            if (n.toString().isNotEmpty())
                names.add (n.toString());
    return names;
}

// "error" is present only on a failure, so the page can test either property.
juce::var okWithError (const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", error.isEmpty());
    if (error.isNotEmpty())
        o->setProperty ("error", error);
    return o;
}
} // namespace

/** One quick function's work on a thread of its own; its answer is posted to the message thread. */
class LogicInserterBridge::Shared::Errand final : public juce::Thread
{
public:
    Errand (std::function<juce::var()> w, std::function<void (const juce::var&)> c)
        : juce::Thread ("Tarvel Logic errand"), work (std::move (w)), complete (std::move (c))
    {
    }

    // run() uses work and complete, so the thread has to end before those members are destroyed.
    // The wait is bounded by errandStopWaitMs.
    ~Errand() override
    {
        ThreadStop::ask (*this);
        ThreadStop::await (*this, errandStopWaitMs);
    }

private:
    void run() override
    {
        const auto answer = work();
        // The posted call owns both the completion and the answer, so the errand may be swept away
        // before the message thread gets to it. Moving the completion out is fine because an
        // errand runs once.
        juce::MessageManager::callAsync ([c = std::move (complete), answer] { c (answer); });
    }

    std::function<juce::var()> work;
    std::function<void (const juce::var&)> complete;
};

LogicInserterBridge::Shared::Shared() = default;

LogicInserterBridge::Shared::~Shared()
{
    // All asked at once, then each waited for: none waits out another's bound first.
    requestStop();
    // The errands are swapped out under the lock and destroyed outside it, as each destructor may
    // wait for its thread.
    std::vector<std::unique_ptr<Errand>> going;
    {
        const std::lock_guard<std::mutex> l (lock);
        going.swap (errands);
    }
    // Waited for after the lock is released, so a thread that needs the lock to finish isn't held
    // up by this wait.
    if (theInserter != nullptr)
        theInserter->awaitStop();
    // Destroys the errands one by one, each waiting for its own thread. They were all asked above,
    // so their waits overlap instead of adding up in full.
    going.clear();
    if (theWatcher != nullptr)
        theWatcher->awaitStop();
}

void LogicInserterBridge::Shared::requestStop()
{
    // Holding the lock keeps the list and both pointers from changing while they are walked; an
    // errand added afterwards isn't asked by this call.
    const std::lock_guard<std::mutex> l (lock);
    if (theInserter != nullptr)
        theInserter->requestStop();
    for (auto& errand : errands)
        ThreadStop::ask (*errand);
    if (theWatcher != nullptr)
        theWatcher->requestStop();
}

// Returns without waiting for the work. The errand stays in the list after it ends, until a later
// call sweeps it out or Shared is destroyed.
void LogicInserterBridge::Shared::offThread (std::function<juce::var()> work, std::function<void (const juce::var&)> complete)
{
    auto errand = std::make_unique<Errand> (std::move (work), std::move (complete));
    const std::lock_guard<std::mutex> l (lock);
    // Finished ones go as new ones come; they have already ended, so nothing waits here.
    errands.erase (std::remove_if (errands.begin(), errands.end(), [] (const auto& e) { return ! e->isThreadRunning(); }),
                   errands.end());
    // Started before it joins the list, because the sweep above takes any errand that isn't
    // running for a finished one and would destroy it.
    errand->startThread();
    errands.push_back (std::move (errand));
}

// The lock keeps two callers from each making one. The reference stays good after the lock is
// released, since the pointer is not reset while Shared lives.
LogicInserter& LogicInserterBridge::Shared::inserter()
{
    const std::lock_guard<std::mutex> l (lock);
    if (theInserter == nullptr)
        theInserter = std::make_unique<LogicInserter>();
    return *theInserter;
}

// Doesn't create an inserter, so a page that merely polls for progress never causes one to be
// made.
LogicInserter* LogicInserterBridge::Shared::existingInserter()
{
    const std::lock_guard<std::mutex> l (lock);
    return theInserter.get();
}

// Made on first use under the lock, in the same way as the inserter.
SelfBypassWatcher& LogicInserterBridge::Shared::watcher()
{
    const std::lock_guard<std::mutex> l (lock);
    if (theWatcher == nullptr)
        theWatcher = std::make_unique<SelfBypassWatcher>();
    return *theWatcher;
}

void LogicInserterBridge::coverOff()
{
    logicCoverHide();
}

WebPageOptions LogicInserterBridge::addNativeFunctions (WebPageOptions options)
{
    // Each lambda that captures this by value holds its own reference, so Shared lives at least as
    // long as the page's functions do.
    const juce::SharedResourcePointer<Shared> shared;

    return options
        .withNativeFunction ("logicInsertChain",
                             [shared] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 // A call without arguments gives a void job here, because
                                 // juce::Array returns a default value for an index out of range.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 auto job = args[0];
                                 // The job may come as an object or as JSON text. Text that can't
                                 // be parsed becomes a void var, which runJob() answers with its
                                 // "no Logic plugins to insert" failure.
                                 if (job.isString())
                                     job = juce::JSON::parse (job.toString());
                                 // The completion is kept until the job ends, so the page's call
                                 // stays open throughout and follows the job through
                                 // logicInsertProgress. If another job is still busy, it is
                                 // answered here with the refusal.
                                 shared->inserter().start (job, std::move (complete));
                             })
        .withNativeFunction ("logicStripNow",
                             [shared] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 // Reading the strip waits on Logic, so it runs as an errand and
                                 // the message thread stays free.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 shared->offThread ([]
                                 {
                                     juce::String error;
                                     const auto text = LogicInserter::script ({ "peek" }, error);
                                     auto* o = new juce::DynamicObject();
                                     // An empty answer counts as a failure even without an error;
                                     // the page then gets "ok" false with an empty "error".
                                     if (error.isEmpty() && text.isNotEmpty())
                                     {
                                         const auto strip = LogicInserter::readStrip (text);
                                         juce::Array<juce::var> slots;
                                         bool mine = false;
                                         for (auto& s : strip.slots)
                                         {
                                             slots.add (s);
                                             // Becomes true at the first slot whose name contains
                                             // "Tarvel" and stays true; a strip without slots
                                             // gives false.
                                             mine = mine || s.containsIgnoreCase ("Tarvel");
                                         }
                                         o->setProperty ("ok", true);
                                         o->setProperty ("track", strip.track);
                                         o->setProperty ("slots", slots);
                                         o->setProperty ("mine", mine);
                                     }
                                     else
                                     {
                                         o->setProperty ("ok", false);
                                         o->setProperty ("error", error);
                                     }
                                     // The var takes over the raw object, so nothing has to delete
                                     // it.
                                     return juce::var (o);
                                 },
                                           std::move (complete));
                             })
        .withNativeFunction ("logicInsertProgress",
                             [shared] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 const auto* inserter = shared->existingInserter();
                                 // Answers at once from the stored snapshot without asking Logic,
                                 // so it can be polled while a job runs. The page gets a void
                                 // value until the first job has published.
                                 complete (inserter != nullptr ? inserter->progress() : juce::var());
                             })
        .withNativeFunction ("logicBypassChain",
                             [shared] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 juce::StringArray command { "bypass", (bool) args[0] ? "on" : "off" };
                                 // Builds one flat command: true with ["EQ", "Comp"] gives bypass,
                                 // on, EQ, Comp. A missing second argument adds no names.
                                 command.addArray (namesFrom (args[1]));
                                 // The command is captured by copy, because this function has
                                 // returned by the time the errand uses it.
                                 shared->offThread ([command]
                                 {
                                     juce::String error;
                                     LogicInserter::script (command, error);
                                     return okWithError (error);
                                 },
                                           std::move (complete));
                             })
        .withNativeFunction ("logicChainNames",
                             [shared] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 // The first call also creates the watcher. Without an argument
                                 // the list it is given is empty.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 shared->watcher().setNames (namesFrom (args[0]));
                                 complete (true);
                             })
        .withNativeFunction ("logicSelfOn",
                             [shared] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 shared->offThread ([]
                                 {
                                     juce::String error;
                                     // Only success or failure goes back to the page; the error's
                                     // text is left out of the answer.
                                     LogicInserter::script ({ "selfbypass", "off" }, error);
                                     auto* o = new juce::DynamicObject();
                                     o->setProperty ("ok", error.isEmpty());
                                     return juce::var (o);
                                 },
                                           std::move (complete));
                             })
        .withNativeFunction ("logicCoverDone",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 logicCoverHide();
                                 // Answers true whether or not a cover was showing.
                                 complete (true);
                             })
        .withNativeFunction ("logicRestoreDefaults",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 // The restore runs right here on the message thread, not as an
                                 // errand, and its own return value is the page's answer.
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 complete (LogicPresets::restoreAllDefaults());
                             });
}
