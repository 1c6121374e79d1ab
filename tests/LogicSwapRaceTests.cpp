// A swap under way belongs to its job: windows opened and logicRestoreDefaults
// called at any moment of many insertions (and another Tarvel repairing
// defaults all the while) never change what a job inserts, and the producer's
// own default is back, byte for byte, after every job.

#include "logic/LogicInserter.h"
#include "logic/LogicInserterBridge.h"
#include "logic/LogicPresets.h"
#include "LogicWindowFixture.h"
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <thread>

using presets_fixture::bytesOf;
using testing_support::runUntil;

namespace
{
struct Plugin
{
    const char* name;
    const char* category;
    int setting;
};

// Logic's own plug-ins of the simulated Logic, and one setting of each that the chain changes.
const Plugin plugins[] = { { "Channel EQ", "EQ", 0 }, { "Gain", "Utility", 4 }, { "Compressor", "Dynamics", 0 }, { "Limiter", "Dynamics", 0 } };
} // namespace

class LogicSwapRace : public logic_window_fixture::SimulatedLogicTest
{
protected:
    void SetUp() override
    {
        SimulatedLogicTest::SetUp();
        // The window without a display holds no browser, and tidies all the same.
        display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        ::unsetenv ("DISPLAY");
    }

    void TearDown() override
    {
        if (display.isNotEmpty())
            ::setenv ("DISPLAY", display.toRawUTF8(), 1);
        SimulatedLogicTest::TearDown();
    }

    juce::String display;
};

TEST_F (LogicSwapRace, OpeningWindowsAndRepairsDuringJobsNeverChangeWhatTheyInsert)
{
    logic->selectTrack ("Audio 1", { "Tarvel" });

    // The producer's own defaults: for two of the plug-ins there is one, for two none.
    std::map<juce::String, juce::MemoryBlock> own;
    for (int i = 0; i < 2; ++i)
        own[plugins[i].name] = producersDefault (plugins[i].name, 0x5A);
    const auto producersFileIsBack = [&own] (const juce::String& name)
    {
        const auto file = LogicPresets::userFolder (name).getChildFile ("#default.pst");
        return own.count (name) > 0 ? bytesOf (file) == own[name] : ! file.exists();
    };

    // Another Tarvel (another window, another host) repairs defaults without pause.
    struct OtherTarvel
    {
        OtherTarvel()
            : thread ([this]
              {
                  while (going)
                  {
                      LogicPresets::restoreAllDefaults();
                      ++repairs;
                  }
              })
        {
        }
        ~OtherTarvel() { stop(); }
        void stop()
        {
            going = false;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> going { true };
        std::atomic<int> repairs { 0 };
        std::thread thread;
    } otherTarvel;

    TarvelProcessor processor;
    const auto options = LogicInserterBridge::addNativeFunctions ({});
    const auto* restoreDefaults = options.findNativeFunction ("logicRestoreDefaults");
    ASSERT_NE (restoreDefaults, nullptr);
    const juce::SharedResourcePointer<LogicInserterBridge::Shared> shared;
    juce::Random random (juce::Time::currentTimeMillis());

    constexpr int jobs = 40;
    int windowsOpened = 0, restoresCalled = 0;
    for (int n = 0; n < jobs; ++n)
    {
        const auto& p = plugins[n % 4];
        const auto value = (double) (n % 2 == 0 ? -9.0f - (float) n : 0.25f + 0.01f * (float) n);
        const auto entry = juce::String (R"({"name": ")") + p.name + R"(", "category": ")" + p.category + R"(", "plugin": ")"
                           + p.name + R"(", "values": [[)" + juce::String (p.setting) + ", " + juce::String (value, 4) + "]]}";
        juce::var answer;
        shared->inserter().start (juce::JSON::parse (R"({"cover": false, "plugins": [)" + entry + "]}"),
                                  [&answer] (const juce::var& r) { answer = r; });

        // At random moments of the job: a window opens (and closes), or the page asks for the repair.
        const bool done = runUntil ([&]
        {
            if (random.nextInt (4) == 0)
            {
                if (random.nextBool())
                {
                    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
                    ++windowsOpened;
                }
                else
                {
                    (*restoreDefaults) ({}, [] (juce::var) {});
                    ++restoresCalled;
                }
            }
            return ! answer.isVoid();
        }, 30000);
        ASSERT_TRUE (done) << "job " << n << " did not answer";

        SCOPED_TRACE ("job " + juce::String (n) + ": " + p.name);
        ASSERT_EQ (answer["results"].size(), 1) << juce::JSON::toString (answer);
        EXPECT_EQ (answer["results"][0]["note"].toString(), "Inserted with the chain's settings.");
        const auto landed = logic->slots().back();
        EXPECT_EQ (landed.name, p.name);
        ASSERT_GT (landed.values.size(), (size_t) p.setting);
        EXPECT_FLOAT_EQ (landed.values[(size_t) p.setting], (float) value) << "it landed with another default";
        EXPECT_TRUE (producersFileIsBack (p.name));

        // A fresh strip for the next one.
        logic->selectTrack ("Audio 1", { "Tarvel" });
    }

    otherTarvel.stop();
    for (const auto& p : plugins)
        EXPECT_TRUE (producersFileIsBack (p.name)) << p.name;
    EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);
    std::cout << jobs << " jobs; " << windowsOpened << " windows opened and " << restoresCalled
              << " repairs asked for during them; the other Tarvel repaired " << otherTarvel.repairs.load() << " times" << std::endl;
    EXPECT_GT (windowsOpened, 0);
    EXPECT_GT (restoresCalled, 0);
}
