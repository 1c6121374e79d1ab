// The last Tarvel unloaded in the middle of work: every thread of ours ends on
// its own within its bound (none is ended by force), the process goes on, and
// no swapped default is left for a later repair.

#include "logic/LogicInserterBridge.h"
#include "logic/LogicPluginSetter.h"
#include "logic/LogicPresets.h"
#include "logic/LogicToolkit.h"
#include "LogicWindowFixture.h"
#include "surface/MackieControl.h"
#include "TestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

using presets_fixture::bytesOf;
using testing_support::runFor;
using testing_support::runUntil;

namespace
{
/** The logger's own entry, for passing a line on to another logger. */
struct Reach : juce::Logger
{
    static auto logMessageOf() { return &Reach::logMessage; }
};

/** Keeps every log line while it exists, passing each on to the logger before it. */
struct LogKept final : juce::Logger
{
    LogKept() : before (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogKept() override { juce::Logger::setCurrentLogger (before); }

    void logMessage (const juce::String& message) override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            lines.add (message);
        }
        if (before != nullptr)
            (before->*Reach::logMessageOf()) (message); // writeToLog would come back here
    }

    juce::String text() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return lines.joinIntoString ("\n");
    }

    juce::Logger* before;
    mutable std::mutex lock;
    juce::StringArray lines;
};

/** Holds Logic's one-at-a-time lock from a thread of its own, as a long call
    would, until told to let go. */
struct LockHeld
{
    LockHeld()
    {
        holder = std::thread ([this]
        {
            const std::lock_guard<std::recursive_timed_mutex> l (LogicToolkit::oneAtATime());
            taken.signal();
            release.wait();
        });
        taken.wait();
    }
    ~LockHeld()
    {
        release.signal();
        holder.join();
    }

    juce::WaitableEvent taken, release;
    std::thread holder;
};

/** A UDP port on 127.0.0.1 that nothing listens on: a helper that never answers. */
int silentPort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

juce::var job (const juce::String& plugins)
{
    return juce::JSON::parse (R"({"cover": false, "plugins": [)" + plugins + "]}");
}

juce::String logicEntry (const juce::String& name, const juce::String& category, const juce::String& values)
{
    return R"({"name": ")" + name + R"(", "category": ")" + category + R"(", "plugin": ")" + name + R"(", "values": )" + values + "}";
}

enum class Work
{
    stripNeverChanges,
    menuNeverOpens,
    setterOnAFrozenDisplay,
    probeSettling
};

const char* nameOf (Work w)
{
    switch (w)
    {
        case Work::stripNeverChanges: return "an insertion into a Logic whose strip never changes";
        case Work::menuNeverOpens: return "an insertion where Logic's menu never opens";
        case Work::setterOnAFrozenDisplay: return "a setter job on a frozen display";
        case Work::probeSettling: return "a probe settling";
    }
    return "";
}
} // namespace

using LogicUnload = logic_window_fixture::SimulatedLogicTest;

TEST_F (LogicUnload, EveryThreadEndsOnItsOwnWhateverItWasDoing)
{
    const LogKept log;
    MackieControl::setHelperPort (silentPort());

    for (const auto work : { Work::stripNeverChanges, Work::menuNeverOpens, Work::setterOnAFrozenDisplay, Work::probeSettling })
        for (const bool watcherBlocked : { true, false })
        {
            SCOPED_TRACE (juce::String (nameOf (work)) + (watcherBlocked ? ", the watcher blocked on Logic's lock" : ""));
            resetScratch();
            freshLogic();
            logic->setTiming ({}); // Logic's own pace: left alone, each of these runs for seconds
            logic->selectTrack ("Audio 1", { "Tarvel" });
            const auto own = producersDefault ("Channel EQ");

            auto processor = std::make_unique<TarvelProcessor>();
            ASSERT_TRUE (testing_support::prepareProcessor (*processor));
            std::unique_ptr<LockHeld> heldElsewhere;
            auto answered = std::make_shared<bool> (false);

            {
                const juce::SharedResourcePointer<LogicInserterBridge::Shared> shared;
                const juce::SharedResourcePointer<LogicPluginSetter> setter;
                const juce::SharedResourcePointer<MackieControl> surface;

                if (work == Work::stripNeverChanges || work == Work::menuNeverOpens)
                {
                    auto f = logic->faults();
                    (work == Work::stripNeverChanges ? f.stripNeverChanges : f.menuNeverOpens) = true;
                    logic->setFaults (f);
                    const auto entry = logicEntry ("Channel EQ", "EQ", "[[0, 12000.0]]");
                    shared->inserter().start (job (entry + ", " + entry + ", " + entry), [answered] (const juce::var&) { *answered = true; });
                    // Under way: the chain's settings stand in for the producer's default.
                    ASSERT_TRUE (runUntil ([&] { return bytesOf (LogicPresets::userFolder ("Channel EQ").getChildFile ("#default.pst")) != own; }, 5000));
                }
                else
                {
                    // Nothing else holds Logic's lock in these: a long call elsewhere does.
                    if (watcherBlocked)
                        heldElsewhere = std::make_unique<LockHeld>();
                }

                if (work == Work::setterOnAFrozenDisplay)
                {
                    // Open toward a helper that never answers: every press waits for a display that never changes.
                    surface->open ({}, {});
                    ASSERT_TRUE (setter->startSteps ([s = &setter.get()]
                    {
                        for (int i = 0; i < 200 && ! juce::Thread::currentThreadShouldExit(); ++i)
                            s->press (LogicPluginSetter::trackButton);
                    }));
                    runFor (300);
                    ASSERT_TRUE ((bool) setter->state()["running"]);
                }

                if (watcherBlocked)
                {
                    shared->watcher().setNames ({ "Channel EQ" });
                    runFor (700); // its first reading now waits for the lock
                }
            }

            const auto started = juce::Time::getMillisecondCounter();
            juce::uint32 unloadMs = 0;
            if (work == Work::probeSettling)
            {
                // The probe runs the message loop while its copy settles; the host
                // destroys Tarvel on a thread of its own meanwhile.
                auto& rack = processor->getRack();
                const int key = testing_support::loadAndWait (rack, testing_support::simulated ("Channel EQ"));
                ASSERT_GT (key, 0);
                std::atomic<bool> unloaded { false };
                std::thread host ([&]
                {
                    juce::Thread::sleep (150);
                    const auto t = juce::Time::getMillisecondCounter();
                    processor.reset();
                    unloadMs = juce::Time::getMillisecondCounter() - t;
                    unloaded = true;
                });
                const auto probeStarted = juce::Time::getMillisecondCounter();
                const auto probeAnswer = rack.probe (key, 20.0, false);
                const auto probeMs = juce::Time::getMillisecondCounter() - probeStarted;
                // The message thread goes back to its loop, as a host's does.
                EXPECT_TRUE (runUntil ([&] { return unloaded.load(); }, 10000));
                host.join();
                EXPECT_EQ (probeAnswer["error"].toString(), "The rack closed before the measurement ended.")
                    << juce::JSON::toString (probeAnswer);
                // Left alone it would play 20 s of noise through its copy.
                EXPECT_LT (probeMs, 10000u) << "the probe stopped waiting";
            }
            else
            {
                processor.reset();
                unloadMs = juce::Time::getMillisecondCounter() - started;
            }
            heldElsewhere.reset();

            std::cout << nameOf (work) << (watcherBlocked ? ", watcher blocked" : "") << ": unloaded in " << unloadMs << " ms" << std::endl;
            EXPECT_LT (unloadMs, (juce::uint32) LogicInserter::stopWaitMs);

            // The process goes on: late answers land on nothing, and nothing is left swapped.
            runFor (300);
            EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);
            EXPECT_EQ (bytesOf (LogicPresets::userFolder ("Channel EQ").getChildFile ("#default.pst")), own);
        }

    EXPECT_FALSE (log.text().contains ("killing thread by force")) << log.text();
    EXPECT_FALSE (log.text().contains ("did not stop within")) << log.text();
    MackieControl::setHelperPort (47811);
}
