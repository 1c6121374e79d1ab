#include "logic/LogicInserterBridge.h"

#include "logic/LogicCover.h"
#include "logic/LogicPresets.h"

#include <juce_events/juce_events.h>

namespace
{
using Completion = WebPageOptions::NativeFunctionCompletion;

/** Work that waits on Logic goes to a thread of its own; its answer comes back on the message thread. */
void offThread (std::function<juce::var()> work, Completion complete)
{
    juce::Thread::launch ([work = std::move (work), complete = std::move (complete)]
    {
        const auto answer = work();
        juce::MessageManager::callAsync ([complete, answer] { complete (answer); });
    });
}

juce::StringArray namesFrom (const juce::var& list)
{
    juce::StringArray names;
    if (const auto* a = list.getArray())
        for (auto& n : *a)
            if (n.toString().isNotEmpty())
                names.add (n.toString());
    return names;
}

juce::var okWithError (const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", error.isEmpty());
    if (error.isNotEmpty())
        o->setProperty ("error", error);
    return o;
}
} // namespace

LogicInserter& LogicInserterBridge::Shared::inserter()
{
    const std::lock_guard<std::mutex> l (lock);
    if (theInserter == nullptr)
        theInserter = std::make_unique<LogicInserter>();
    return *theInserter;
}

LogicInserter* LogicInserterBridge::Shared::existingInserter()
{
    const std::lock_guard<std::mutex> l (lock);
    return theInserter.get();
}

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
    const juce::SharedResourcePointer<Shared> shared;

    return options
        .withNativeFunction ("logicInsertChain",
                             [shared] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 auto job = args[0];
                                 if (job.isString())
                                     job = juce::JSON::parse (job.toString());
                                 shared->inserter().start (job, std::move (complete));
                             })
        .withNativeFunction ("logicStripNow",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 offThread ([]
                                 {
                                     juce::String error;
                                     const auto text = LogicInserter::script ({ "peek" }, error);
                                     auto* o = new juce::DynamicObject();
                                     if (error.isEmpty() && text.isNotEmpty())
                                     {
                                         const auto strip = LogicInserter::readStrip (text);
                                         juce::Array<juce::var> slots;
                                         bool mine = false;
                                         for (auto& s : strip.slots)
                                         {
                                             slots.add (s);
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
                                     return juce::var (o);
                                 },
                                           std::move (complete));
                             })
        .withNativeFunction ("logicInsertProgress",
                             [shared] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 const auto* inserter = shared->existingInserter();
                                 complete (inserter != nullptr ? inserter->progress() : juce::var());
                             })
        .withNativeFunction ("logicBypassChain",
                             [] (const juce::Array<juce::var>& args, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 juce::StringArray command { "bypass", (bool) args[0] ? "on" : "off" };
                                 command.addArray (namesFrom (args[1]));
                                 offThread ([command]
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
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 shared->watcher().setNames (namesFrom (args[0]));
                                 complete (true);
                             })
        .withNativeFunction ("logicSelfOn",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 offThread ([]
                                 {
                                     juce::String error;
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
                                 complete (true);
                             })
        .withNativeFunction ("logicRestoreDefaults",
                             [] (const juce::Array<juce::var>&, Completion complete)
                             {
                                 JUCE_ASSERT_MESSAGE_THREAD
                                 complete (LogicPresets::restoreAllDefaults());
                             });
}
