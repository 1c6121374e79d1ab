// Prints the control lists of installed plug-ins as the rack reports them
// (its getParameters), one JSON object per plug-in:
//   control_dump LV2 http://lsp-plug.in/plugins/lv2/compressor_stereo VST3 /usr/lib/vst3/ZamComp.vst3
// tools/capture-controls.sh keeps them as fixtures for the service's plans.
//
// With --apply it reads [{format, identifier, rows: [{paramIndex, action}]}]
// from standard input, loads each plug-in, carries the rows out as the page
// does (by value, by text or at a position) and prints, per plug-in, each
// row's answer and what every control shows afterwards.

#include "plugin/PluginProcessor.h"
#include "platform/Paths.h"

#include <iostream>
#include <iterator>
#include <string>

namespace
{
void runFor (int milliseconds)
{
    // Runs the message loop instead of sleeping: this is the message thread, and callbacks posted
    // to it would otherwise never be delivered while the tool waits.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Loads a plug-in and waits until the rack has answered (at most 20 s). */
int loadAndWait (Rack& rack, const juce::PluginDescription& d)
{
    const int key = rack.load (d, -1);
    // The wait ends when the slot has finished loading, has disappeared, or after 4000 turns of 5
    // ms. The key is returned in all three cases, so it does not prove that the plug-in loaded.
    for (int waited = 0; waited < 20000; waited += 5)
    {
        const auto slot = rack.getSlot (key);
        if (! slot.has_value() || ! slot->loading)
            break;
        runFor (5);
    }
    runFor (20);
    return key;
}

// Answers the first match in the format with exactly this name, or an empty description when there
// is none; callers recognise that by its empty name. The result is a copy because the found array
// deletes its own entries.
juce::PluginDescription installed (const juce::String& formatName, const juce::String& identifier)
{
    juce::SharedResourcePointer<PluginLibrary> library;
    for (auto* format : library->getFormatManager().getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);
        if (! found.isEmpty())
            return *found.getFirst();
    }
    return {};
}
// Turns one row into the matching rack call. An unknown op gives an empty answer instead of being
// skipped, so answer i always belongs to row i.
juce::var carryOut (Rack& rack, int key, const juce::var& row)
{
    const auto action = row["action"];
    const int index = row["paramIndex"];
    const auto op = action["op"].toString();
    if (op == "value")
        return rack.setParameterByValue (key, index, (double) action["number"], action["unit"].toString());
    if (op == "text")
        return rack.setParameterByText (key, index, action["text"].toString());
    if (op == "set")
        return rack.setParameter (key, index, (float) (double) action["normalised"]);
    return {};
}

// Returns the exit status: 1 when the input is no list or a plug-in is not installed, otherwise 0.
// The answers to single rows do not affect it.
int apply (Rack& rack)
{
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string text ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());
    const auto input = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    if (! input.isArray())
    {
        std::cerr << "--apply reads a JSON list of plug-ins from standard input\n";
        return 1;
    }
    juce::Array<juce::var> out;
    int failures = 0;
    for (const auto& plugin : *input.getArray())
    {
        const auto description = installed (plugin["format"].toString(), plugin["identifier"].toString());
        auto entry = std::make_unique<juce::DynamicObject>();
        if (description.name.isEmpty())
        {
            entry->setProperty ("error", "not installed");
            ++failures;
            // A plug-in that is not installed still gets an entry, so the output has the length
            // and order of the input. The var takes over the object released here.
            out.add (juce::var (entry.release()));
            continue;
        }
        const int key = loadAndWait (rack, description);
        juce::Array<juce::var> answers;
        for (const auto& row : *plugin["rows"].getArray())
        {
            answers.add (carryOut (rack, key, row));
            runFor (2); // an LV2 control reaches the plug-in with its next block
        }
        entry->setProperty ("name", description.name);
        entry->setProperty ("answers", answers);
        // Read after the last row, so it shows the combined effect of all of them, and before
        // remove(), while the key still has its slot.
        entry->setProperty ("values", rack.getParameterValues (key, false));
        out.add (juce::var (entry.release()));
        // Each plug-in leaves before the next is loaded, so it never shares the rack with another
        // from the list.
        rack.remove (key);
        runFor (20);
    }
    std::cout << juce::JSON::toString (juce::var (out), true) << std::endl;
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Must outlive everything that uses JUCE's message loop, so it is made first and destroyed
    // last.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto scratch = juce::File::createTempFile ("tarvel-control-dump");
    scratch.createDirectory();
    // Set before the processor is made, so that paths it looks up while being constructed already
    // lie in the scratch folder.
    Paths::overrideHome (scratch);
    const bool applying = argc == 2 && juce::String (argv[1]) == "--apply";
    // argc includes the program's name, so whole pairs make it odd: two plug-ins give 5. An even
    // count means that an identifier is missing.
    if (! applying && (argc < 3 || argc % 2 == 0))
    {
        std::cerr << "usage: control_dump FORMAT IDENTIFIER [FORMAT IDENTIFIER ...]\n";
        return 2;
    }

    int failures = 0;
    {
        // Lives in a block of its own, so the processor and its plug-ins are gone before the
        // scratch folder is deleted.
        TarvelProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        runFor (5);
        auto& rack = processor.getRack();
        if (applying)
            failures = apply (rack);
        juce::Array<juce::var> dumped;
        for (int i = 1; ! applying && i + 1 < argc; i += 2)
        {
            const auto description = installed (argv[i], argv[i + 1]);
            if (description.name.isEmpty())
            {
                std::cerr << "not installed: " << argv[i] << " " << argv[i + 1] << "\n";
                ++failures;
                // Unlike apply(), this leaves the missing plug-in out of the JSON and names it on
                // standard error. The others are still dumped, and the exit status becomes 1.
                continue;
            }
            const int key = loadAndWait (rack, description);
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("name", description.name);
            entry->setProperty ("manufacturer", description.manufacturerName);
            entry->setProperty ("format", description.pluginFormatName);
            entry->setProperty ("category", description.category);
            entry->setProperty ("params", rack.getParameters (key));
            dumped.add (juce::var (entry.release()));
            rack.remove (key);
            runFor (20);
        }
        // apply() has already printed its own list, so the empty one from this path is held back.
        if (! applying)
            std::cout << juce::JSON::toString (juce::var (dumped)) << std::endl;
    }
    scratch.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
