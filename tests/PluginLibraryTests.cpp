/*
 * Checks PluginLibrary against the registry of simulated units: listing without opening, filtering
 * and sorting, lookup by identifier, scanning and start-up. The tests reach the library through
 * juce::SharedResourcePointer, so the object is built with the first pointer and destroyed with
 * the last. The final test depends on this: it writes damaged files while no pointer is alive, and
 * the next pointer must then read them. The known-plugins file outlives the pointers, so a test
 * that changes it has to put it right again.
 */
#include "TestSupport.h"

#include "platform/Paths.h"

using namespace testing_support;

namespace
{
// Returns the first match as a pointer into the list, or null. Read through it only while that
// list is alive; the crash test passes a call's result straight in and so just compares with null.
const juce::PluginDescription* named (const juce::Array<juce::PluginDescription>& list, const juce::String& name)
{
    for (const auto& d : list)
        if (d.name == name)
            return &d;
    return nullptr;
}
} // namespace

TEST (PluginLibrary, ListsTheRegistryWithoutOpening)
{
    const auto all = PluginLibrary::listAudioUnitsWithoutOpening();
    EXPECT_EQ (all.size(), (int) simulator().getUnits().size());

    const auto* eq = named (all, "Channel EQ");
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->manufacturerName, "Simulab");
    EXPECT_EQ (eq->pluginFormatName, "AudioUnit");
    EXPECT_EQ (eq->category, "Effect");
    EXPECT_EQ (eq->version, "1.4.2");
    EXPECT_EQ (eq->fileOrIdentifier, "AudioUnit:Effects/aufx,sceq,Smlb");
    // The id is the XOR of the type, subtype and maker codes as big-endian ASCII: aufx, sceq and
    // Smlb give 0x417b6f6b. uniqueId is signed, hence the cast.
    EXPECT_EQ ((juce::uint32) eq->uniqueId, 0x61756678u ^ 0x73636571u ^ 0x536d6c62u);
    EXPECT_FALSE (eq->isInstrument);

    // Registered without "Maker: ": the manufacturer code stands in.
    const auto* comp = named (all, "Compressor");
    ASSERT_NE (comp, nullptr);
    EXPECT_EQ (comp->manufacturerName, "Smlb");

    const auto* piano = named (all, "Piano");
    ASSERT_NE (piano, nullptr);
    EXPECT_EQ (piano->category, "Synth");
    EXPECT_TRUE (piano->fileOrIdentifier.contains ("Synths/"));
    EXPECT_TRUE (piano->isInstrument);

    EXPECT_EQ (named (all, "Pitch Shifter")->fileOrIdentifier, "AudioUnit:Effects/aumf,spit,Smlb");
}

TEST (PluginLibrary, EffectsAreFilteredAndSortedIgnoringCase)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    const auto effects = library->getEffects();

    EXPECT_EQ (named (effects, "Piano"), nullptr);
    // The effects leave out Tarvel itself, yet findById still resolves it.
    EXPECT_EQ (named (effects, "Tarvel"), nullptr);
    const auto tarvel = library->findById (simulated ("Tarvel").createIdentifierString());
    ASSERT_TRUE (tarvel.has_value());
    EXPECT_TRUE (PluginLibrary::isTarvel (*tarvel));

    juce::StringArray order;
    for (const auto& d : effects)
        order.add (d.manufacturerName + "|" + d.name);
    // Sorted by maker, then name, without regard to case: by raw character codes "Bright Bee"
    // would come before "aardvark audio".
    EXPECT_EQ (order[0], "aardvark audio|Warmth");
    EXPECT_EQ (order[1], "Bright Bee|Air");
    EXPECT_EQ (order[2], "Bright Bee|shine");
    EXPECT_LT (order.indexOf ("Simulab|Big Room Verb"), order.indexOf ("Simulab|Channel EQ"));
    EXPECT_LT (order.indexOf ("Simulab|Tape Delay"), order.indexOf ("Smlb|Compressor"));
}

TEST (PluginLibrary, FindByIdIsExact)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    const auto id = simulated ("Channel EQ").createIdentifierString();
    EXPECT_TRUE (library->findById (id).has_value());
    EXPECT_FALSE (library->findById (id.toUpperCase()).has_value());
    EXPECT_FALSE (library->findById ("").has_value());
}

TEST (PluginLibrary, DescribeAndScanState)
{
    const auto record = PluginLibrary::describe (simulated ("Channel EQ"));
    auto* object = record.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, (juce::StringArray { "id", "name", "manufacturer", "format", "category", "version" }));
    EXPECT_EQ (record["format"].toString(), "AudioUnit");
    EXPECT_EQ (record["version"].toString(), "1.4.2");

    juce::SharedResourcePointer<PluginLibrary> library;
    const auto state = library->getScanState();
    EXPECT_FALSE ((bool) state["scanning"]);
    // The count is that of the filtered effects, not of the whole registry.
    EXPECT_EQ ((int) state["count"], library->getEffects().size());
    EXPECT_TRUE (state["skipped"].isArray());
}

TEST (PluginLibrary, ScanListsAgainAndIgnoresASecondStart)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    ChangeCounter changes (*library);
    library->startScan();
    // Read before the message loop runs again, since the scan is over once runUntil returns.
    const bool scanning = library->isScanning();
    library->startScan(); // changes nothing while running
    ASSERT_TRUE (runUntil ([&] { return ! library->isScanning(); }, 20000));
    // A change message may still be queued when the scan ends, so the loop runs a little longer
    // before the count is checked.
    runFor (5);
    EXPECT_GE (changes.count, 1);
    EXPECT_TRUE (scanning); // our scan folders for VST3 and LV2 are empty but still visited
    EXPECT_TRUE (library->getKnownFile().existsAsFile());
}

TEST (PluginLibrary, StartUpRecoversFromCrashesAndCorruptFiles)
{
    const auto folder = Paths::tarvelFolder();
    folder.createDirectory();
    const auto eqId = simulated ("Channel EQ").fileOrIdentifier;

    {
        // No library is alive here: the next one reads the files anew.
        folder.getChildFile ("known-plugins.xml").replaceWithText ("<<< not xml");
        // Names the unit a dead process was scanning. Start-up blacklists that unit and deletes
        // the file.
        folder.getChildFile ("scan-in-progress.txt").replaceWithText (eqId);
        juce::SharedResourcePointer<PluginLibrary> library;
        EXPECT_FALSE (folder.getChildFile ("scan-in-progress.txt").exists());
        EXPECT_TRUE (library->getKnownList().getBlacklistedFiles().contains (eqId));
        EXPECT_EQ (named (library->getEffects(), "Channel EQ"), nullptr); // skipped: not merged
        EXPECT_NE (named (library->getEffects(), "Compressor"), nullptr);
        EXPECT_EQ (library->getScanState()["skipped"][0].toString(), eqId);

        // Adding the registry's units again must not bring a blacklisted one back.
        library->addAudioUnits();
        EXPECT_EQ (named (library->getEffects(), "Channel EQ"), nullptr);
    }
    {
        // The skipped list survives a restart through the known file.
        juce::SharedResourcePointer<PluginLibrary> library;
        EXPECT_TRUE (library->getKnownList().getBlacklistedFiles().contains (eqId));
        // Clears the blacklist and writes it out, because the known file would otherwise keep
        // hiding Channel EQ from tests that run later.
        library->getKnownList().clearBlacklistedFiles();
        library->save();
    }
}
