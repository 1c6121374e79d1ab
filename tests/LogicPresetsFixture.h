#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace presets_fixture
{
/** A scratch home and a scratch applications folder holding the simulated
    Logic's factory settings, made afresh for each test. */
class ScratchLogic : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Empties both folders and writes the factory settings again. */
    void resetScratch();

    juce::File root() const;
    juce::File home() const;
    juce::File applications() const;
    juce::File factoryRoot() const;
    juce::File defaultFileOf (const juce::String& plugin) const;

    /** Writes the producer's own "#default.pst" of a plug-in (the factory's
        with its last byte changed by the mask given) and answers its bytes. */
    juce::MemoryBlock producersDefault (const juce::String& plugin, char mask = 0x01) const;
};

/** Settings values as the page sends them: [[n, value], ...]. */
juce::var entries (std::initializer_list<std::pair<juce::var, juce::var>>);

juce::MemoryBlock bytesOf (const juce::File&);

/** Every file and folder below a folder, hidden ones included: relative path
    (folders end in "/") to bytes. */
std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File&);

/** Runs work in a forked copy of this process that then ends without
    tidying anything, as a host that crashed would: what a swap left there is
    nobody's any more. True when the work answered true. */
bool inProcessThatDies (const std::function<bool()>& work);

/** A "CSParameterOrder.plist" in XML holding these strings. */
juce::String parameterOrderXml (const juce::StringArray&);
} // namespace presets_fixture
