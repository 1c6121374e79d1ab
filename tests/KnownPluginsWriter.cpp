// Writes Tarvel's remembered plug-in list (known-plugins.xml under the Tarvel
// folder of $HOME) with just the plug-ins named, so a Tarvel started in that
// home can load them by name without a scan of every installed bundle.
// Usage: known_plugins_writer <LV2 URI or VST3 bundle path>...

#include "rack/PluginLibrary.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int missing = 0;
    {
        PluginLibrary library;
        for (int i = 1; i < argc; ++i)
        {
            const juce::String identifier (argv[i]);
            bool found = false;
            for (auto* format : library.getFormatManager().getFormats())
            {
                if (format->getName() != (identifier.endsWith (".vst3") ? "VST3" : "LV2"))
                    continue;
                juce::OwnedArray<juce::PluginDescription> types;
                format->findAllTypesForFile (types, identifier);
                for (auto* d : types)
                {
                    library.getKnownList().addType (*d);
                    std::cout << d->pluginFormatName << " \"" << d->name << "\" by \"" << d->manufacturerName << "\"" << std::endl;
                    found = true;
                }
            }
            if (! found)
            {
                std::cerr << "not installed: " << identifier << std::endl;
                ++missing;
            }
        }
        library.save();
    }
    return missing == 0 ? 0 : 1;
}
