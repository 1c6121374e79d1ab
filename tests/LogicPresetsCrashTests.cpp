// A swap cut short by SIGKILL in a real process, at a known point and at
// random points, in every state a producer's folder can be in: restoring puts
// back the producer's files byte for byte.
#include "logic/LogicPresets.h"
#include "LogicPresetsFixture.h"

#include <functional>

using presets_fixture::bytesOf;
using presets_fixture::folderContents;

namespace
{
class LogicPresetsCrash : public presets_fixture::ScratchLogic,
                          public ::testing::WithParamInterface<const char*>
{
protected:
    bool audioUnit() const { return juce::String (GetParam()) == "au"; }

    juce::File folder() const
    {
        return audioUnit() ? LogicPresets::audioUnitFolder ("Acme", "Verb") : LogicPresets::userFolder ("Gain");
    }
    juce::String defaultName() const { return audioUnit() ? "#default.aupreset" : "#default.pst"; }

    bool midSwap() const
    {
        return folder().getChildFile (defaultName() + ".tarvel-saved").exists()
               || folder().getChildFile ("#default.tarvel-ours").exists();
    }

    /** The producer's folder: a preset of their own, and their default when asked. */
    void arrange (bool withDefault)
    {
        resetScratch();
        folder().createDirectory();
        folder().getChildFile ("Their Preset" + juce::String (audioUnit() ? ".aupreset" : ".pst")).replaceWithText ("theirs");
        if (withDefault)
        {
            juce::MemoryBlock own (300);
            juce::Random (42).fillBitsRandomly (own.getData(), own.getSize());
            folder().getChildFile (defaultName()).replaceWithData (own.getData(), own.getSize());
        }
    }

    /** Starts the child, waits for its word and kills it after the delay;
        whileAlive runs between its word and the kill. */
    void runAndKill (const char* mode, int delayMs, const std::function<void()>& whileAlive = {})
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { TARVEL_SWAP_CHILD, home().getFullPathName(), applications().getFullPathName(),
                                                      mode, GetParam() },
                                  juce::ChildProcess::wantStdOut));
        char word[16] {};
        int got = 0;
        while (got < 7)
        {
            const auto n = child.readProcessOutput (word + got, 7 - got);
            ASSERT_GT (n, 0) << "the child ended before it swapped";
            got += n;
        }
        if (delayMs > 0)
            juce::Thread::sleep (delayMs);
        if (whileAlive)
            whileAlive();
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (5000);
        EXPECT_FALSE (child.isRunning());
    }
};
} // namespace

TEST_P (LogicPresetsCrash, KilledBetweenSetAndRestoreInEveryFolderState)
{
    enum class State { defaultPresent, defaultAbsent, alreadyMidSwap };
    for (const auto state : { State::defaultPresent, State::defaultAbsent, State::alreadyMidSwap })
    {
        SCOPED_TRACE ((int) state);
        arrange (state != State::defaultAbsent);
        const auto producers = folderContents (folder());

        if (state == State::alreadyMidSwap)
        {
            runAndKill ("hold", 0);
            ASSERT_TRUE (midSwap());
        }
        // While the other process lives its swap is its own: a repair here leaves it alone.
        runAndKill ("hold", 0, [this]
        {
            const auto live = folderContents (folder());
            EXPECT_EQ (LogicPresets::restoreAllDefaults(), 0);
            EXPECT_EQ (folderContents (folder()), live);
        });
        ASSERT_TRUE (midSwap());
        EXPECT_NE (bytesOf (folder().getChildFile (defaultName())), producers.count (defaultName()) ? producers.at (defaultName()) : juce::MemoryBlock());

        EXPECT_EQ (LogicPresets::restoreAllDefaults(), 1);
        EXPECT_FALSE (midSwap());
        EXPECT_EQ (folderContents (folder()), producers);
    }
}

TEST_P (LogicPresetsCrash, KilledAtRandomPointsOfRepeatedSwaps)
{
    juce::Random random (juce::Time::currentTimeMillis());
    for (const bool withDefault : { true, false })
    {
        arrange (withDefault);
        const auto producers = folderContents (folder());
        int caughtMidSwap = 0;
        for (int round = 0; round < 12; ++round)
        {
            runAndKill ("cycle", random.nextInt (15));
            caughtMidSwap += midSwap() ? 1 : 0;
            EXPECT_LE (LogicPresets::restoreAllDefaults(), 1);
            ASSERT_EQ (folderContents (folder()), producers) << (withDefault ? "with" : "without") << " a default, round " << round;
        }
        // Most kills land inside a swap, since a swap is most of each turn.
        EXPECT_GT (caughtMidSwap, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Folders, LogicPresetsCrash, ::testing::Values ("pst", "au"));
