// The survey over a factory folder whose default, presets and parameter order
// are all made of the input: it answers a survey or its failure, and the answer
// always travels to the page as JSON.
#include "FuzzSupport.h"
#include "logic/LogicPresets.h"
#include "platform/Paths.h"

namespace
{
/** Cuts the input into pieces at its "||" marks. */
std::vector<juce::MemoryBlock> pieces (const uint8_t* data, size_t size)
{
    std::vector<juce::MemoryBlock> out (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (i + 1 < size && data[i] == '|' && data[i + 1] == '|')
        {
            out.emplace_back();
            ++i;
            continue;
        }
        out.back().append (data + i, 1);
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& scratch = fuzz_support::scratch();
    Paths::overrideHome (scratch.getChildFile ("home"));
    Paths::overrideApplications (scratch.getChildFile ("Applications"));
    const auto folder = scratch.getChildFile ("Applications/Logic Pro.app/Contents/Resources/Plug-In Settings/Fuzz");
    folder.deleteRecursively();
    folder.createDirectory();

    // First piece the default, second the parameter order, the rest presets.
    const auto parts = pieces (data, size);
    for (size_t i = 0; i < parts.size() && i < 12; ++i)
    {
        const auto name = i == 0 ? juce::String ("#default.pst")
                                 : (i == 1 ? juce::String ("CSParameterOrder.plist") : "P" + juce::String ((int) i) + ".pst");
        folder.getChildFile (name).replaceWithData (parts[i].getData(), parts[i].getSize());
    }

    const auto survey = LogicPresets::info ("Fuzz");
    FUZZ_CHECK (fuzz_support::jsonRoundTrips (survey));
    if (! (bool) survey["ok"])
    {
        FUZZ_CHECK (survey["error"].toString() == "Tarvel cannot write presets for Fuzz.");
        return 0;
    }
    const auto count = (int) survey["settings"].size();
    FUZZ_CHECK (count == ((int) survey["size"] - 28) / 4);
    FUZZ_CHECK ((int) survey["named"] <= count);
    for (const auto& setting : *survey["settings"].getArray())
    {
        const auto seen = setting["seen"];
        FUZZ_CHECK (seen.isVoid() || (seen.size() >= 2 && seen.size() <= 10));
        FUZZ_CHECK (setting.hasProperty ("min") == setting.hasProperty ("max"));
    }
    FUZZ_CHECK (fuzz_support::jsonRoundTrips (LogicPresets::plugins()));
    return 0;
}
