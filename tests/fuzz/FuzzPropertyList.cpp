// The property-list path: any bytes as "CSParameterOrder.plist" and as a hosted
// unit's state. A preset, when one comes out, is an XML property list that reads
// back as a dictionary naming its plug-in; otherwise one of the three reasons.
#include "FuzzSupport.h"
#include "logic/LogicPresets.h"

#include <plist/plist.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto names = LogicPresets::settingNames (data, size);
    for (const auto& name : names)
        FUZZ_CHECK (name.toUTF8().sizeInBytes() > 0);

    juce::String error;
    const auto preset = LogicPresets::auPresetFromState (juce::MemoryBlock (data, size), error);
    if (preset.isEmpty())
    {
        FUZZ_CHECK (error == "its settings are not in the form Logic reads."
                    || error == "its settings do not say which plugin they are for."
                    || error == "its settings could not be written out.");
        return 0;
    }

    FUZZ_CHECK (error.isEmpty());
    FUZZ_CHECK (preset.toString().startsWith ("<?xml"));
    plist_t back = nullptr;
    plist_from_memory (static_cast<const char*> (preset.getData()), (uint32_t) preset.getSize(), &back);
    FUZZ_CHECK (back != nullptr && plist_get_node_type (back) == PLIST_DICT);
    for (const auto* key : { "manufacturer", "subtype", "type" })
        FUZZ_CHECK (plist_dict_get_item (back, key) != nullptr);
    plist_free (back);
    return 0;
}
