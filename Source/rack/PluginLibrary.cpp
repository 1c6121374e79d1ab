/*
 * Keeps a known-plug-in list in step with its XML file and fills it from two sources: Audio Units
 * read from the component registry, and folder scans for the other formats. startScan queues the
 * formats, scanNextFormat takes them off the queue, and a 20 ms timer examines one file per tick,
 * so the message loop runs between files. The scanner and the queue together decide whether a scan
 * counts as running. Readers such as getEffects, findById and getScanState work from the list as
 * it stands, even in the middle of a scan.
 */
#include "rack/PluginLibrary.h"

#include "platform/AudioComponents.h"
#include "platform/AudioUnitFormat.h"
#include "platform/Paths.h"

PluginLibrary::PluginLibrary()
    : folder (Paths::tarvelFolder()),
      knownFile (folder.getChildFile ("known-plugins.xml")),
      scanFile (folder.getChildFile ("scan-in-progress.txt"))
{
   #if ! (JUCE_MAC || JUCE_IOS)
    // JUCE hosts Audio Units only on Apple systems; elsewhere the registry seam stands in.
    formatManager.addFormat (new AudioUnitFormat());
   #endif
    formatManager.addDefaultFormats();

    // The list and the scan file are both written in this folder, so it has to exist before the
    // first save below.
    folder.createDirectory();

    if (const auto xml = juce::parseXML (knownFile))
        knownList.recreateFromXml (*xml);

    // The scanner notes here which plug-in it is examining, so a name left behind marks one that
    // took the process down. It is blacklisted only after the list is loaded, because
    // recreateFromXml replaces the blacklist too. Deleting the file keeps the entry from being
    // applied again at the next start.
    if (scanFile.exists())
    {
        juce::PluginDirectoryScanner::applyBlacklistingsFromDeadMansPedal (knownList, scanFile);
        scanFile.deleteFile();
        save();
    }

    // Runs after the blacklist is complete, since addAudioUnits leaves out what it names.
    addAudioUnits();
    save();
}

PluginLibrary::~PluginLibrary()
{
    stopTimer();
    // The scanner refers to knownList and to a format owned by formatManager, so it goes first.
    scanner.reset();
    formatsToScan.clear();
}

void PluginLibrary::startScan()
{
    if (isScanning())
        return;

    formatsToScan.clear();
    for (auto* format : formatManager.getFormats())
        formatsToScan.add (format);

    scanNextFormat();
    sendChangeMessage();
}

// Plug-ins found so far stay in the list. No change message is sent from here.
void PluginLibrary::stopScan()
{
    stopTimer();
    scanner.reset();
    formatsToScan.clear();
    current.clear();
    progress = 0.0f;
}

// Sets up a scanner for the next format that needs one and returns; timerCallback calls again when
// that scanner has no more files. The old scanner is dropped first, so that with an empty queue
// isScanning turns false.
void PluginLibrary::scanNextFormat()
{
    scanner.reset();

    while (! formatsToScan.isEmpty())
    {
        auto* format = formatsToScan.removeAndReturn (0);
        if (! format->canScanForPlugins())
            continue;

        if (format->getName() == AudioUnitFormat::formatName)
        {
            addAudioUnits(); // never opened to be listed
            continue;
        }

        const auto where = Paths::pluginSearchPath (format->getName(), format->getDefaultLocationsToSearch());
        // The flags ask for subfolders to be searched, and for plug-ins that can only be created
        // asynchronously to be left out.
        scanner = std::make_unique<juce::PluginDirectoryScanner> (knownList, *format, where, true, scanFile, false);
        startTimer (20);
        return;
    }

    stopTimer();
    current.clear();
    progress = 0.0f;
    save();
}

void PluginLibrary::timerCallback()
{
    if (scanner == nullptr)
    {
        stopTimer();
        return;
    }

    juce::String name;
    // Passing true skips files already listed and unchanged. The result turns false when no files
    // are left for this format.
    const bool more = scanner->scanNextFile (true, name);
    current = name;
    progress = scanner->getProgress();

    // Saving between files means a crash in a later plug-in loses little of what was found. The
    // end of the queue is saved by scanNextFormat.
    if (more)
        save();
    else
        scanNextFormat();

    sendChangeMessage();
}

juce::Array<juce::PluginDescription> PluginLibrary::getEffects() const
{
    juce::Array<juce::PluginDescription> effects;
    for (const auto& d : knownList.getTypes())
        if (! d.isInstrument && ! isTarvel (d))
            effects.add (d);

    // Makers "ACME" and "acme" compare as equal, so the names decide. Entries equal in both, such
    // as one plug-in in two formats, keep their list order.
    std::stable_sort (effects.begin(), effects.end(), [] (const auto& a, const auto& b)
    {
        if (const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName); byMaker != 0)
            return byMaker < 0;
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    return effects;
}

std::optional<juce::PluginDescription> PluginLibrary::findById (const juce::String& id) const
{
    for (const auto& d : knownList.getTypes())
        if (d.createIdentifierString() == id)
            return d;
    return std::nullopt;
}

juce::var PluginLibrary::describe (const juce::PluginDescription& d)
{
    auto* record = new juce::DynamicObject();
    // The same string findById compares, so a record's id can be handed back to find the plug-in.
    record->setProperty ("id", d.createIdentifierString());
    record->setProperty ("name", d.name);
    record->setProperty ("manufacturer", d.manufacturerName);
    record->setProperty ("format", d.pluginFormatName);
    record->setProperty ("category", d.category);
    record->setProperty ("version", d.version);
    return juce::var (record);
}

juce::var PluginLibrary::getScanState() const
{
    juce::Array<juce::var> skipped;
    for (const auto& s : knownList.getBlacklistedFiles())
        skipped.add (s);

    auto* state = new juce::DynamicObject();
    state->setProperty ("scanning", isScanning());
    // "a/b/Comp.vst3" becomes "Comp.vst3"; text without a slash is kept whole.
    state->setProperty ("current", current.fromLastOccurrenceOf ("/", false, false));
    state->setProperty ("progress", progress);
    // countedTypes starts at -1, so the first call counts even an empty list. The test in the loop
    // has to match the one in getEffects.
    if (const int types = knownList.getNumTypes(); types != countedTypes)
    {
        countedTypes = types;
        effectCount = 0;
        for (const auto& d : knownList.getTypes())
            if (! d.isInstrument && ! isTarvel (d))
                ++effectCount;
    }
    state->setProperty ("count", effectCount);
    state->setProperty ("skipped", skipped);
    return juce::var (state);
}

bool PluginLibrary::isTarvel (const juce::PluginDescription& d)
{
    return d.name == "Tarvel" && d.manufacturerName == "TARVEL";
}

juce::Array<juce::PluginDescription> PluginLibrary::listAudioUnitsWithoutOpening()
{
    juce::Array<juce::PluginDescription> found;
    const auto registry = AudioComponents::current();
    juce::PluginDescription d;
    // Zero both starts the walk and marks its end.
    for (auto c = registry->findNext (0, {}); c != 0; c = registry->findNext (c, {}))
        if (AudioUnitFormat::describeComponent (*registry, c, d))
            found.add (d);
    return found;
}

// Can be called repeatedly: addType replaces a matching entry instead of adding a second one.
void PluginLibrary::addAudioUnits()
{
    const auto skipped = knownList.getBlacklistedFiles();
    for (const auto& d : listAudioUnitsWithoutOpening())
        if (! skipped.contains (d.fileOrIdentifier))
            knownList.addType (d);
}

void PluginLibrary::save()
{
    if (const auto xml = knownList.createXml())
        xml->writeTo (knownFile);
}
