// Property lists for LogicPresets, through libplist: binary and XML in, XML out.
#include "logic/LogicPresets.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace
{
// Frees the whole tree from its root, so nodes fetched from it are borrowed and must not outlive
// or be freed apart from it.
struct PlistFree
{
    void operator() (plist_t p) const { plist_free (p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

Plist parse (const void* data, size_t size)
{
    // libplist takes a 32-bit length: without this limit 4294967297 bytes would be passed on as 1.
    if (data == nullptr || size == 0 || size > std::numeric_limits<uint32_t>::max())
        return {};
    plist_t root = nullptr;
    // The result code is not looked at; root stays null when parsing fails, which is what both
    // callers test.
    plist_from_memory (static_cast<const char*> (data), static_cast<uint32_t> (size), &root);
    return Plist (root);
}
} // namespace

juce::StringArray LogicPresets::settingNames (const void* data, size_t size)
{
    const auto root = parse (data, size);
    if (root == nullptr || plist_get_node_type (root.get()) != PLIST_DICT)
        return {};

    const auto order = plist_dict_get_item (root.get(), "ControlSurfaceParameterOrder");
    if (order == nullptr || plist_get_node_type (order) != PLIST_ARRAY)
        return {};

    juce::StringArray names;
    for (uint32_t i = 0, count = plist_array_get_size (order); i < count; ++i)
    {
        const auto item = plist_array_get_item (order, i);
        // Skipped items leave no gap: "A", 3, "B" gives "A", "B", with "B" at index 1 rather than
        // 2.
        if (item == nullptr || plist_get_node_type (item) != PLIST_STRING)
            continue;
        uint64_t length = 0;
        const auto* text = plist_get_string_ptr (item, &length);
        // The length is capped before the cast because fromUTF8 takes a negative size to mean
        // null-terminated text.
        if (text != nullptr)
            names.add (juce::String::fromUTF8 (text, (int) juce::jmin<uint64_t> (length, (uint64_t) std::numeric_limits<int>::max())));
    }
    return names;
}

juce::MemoryBlock LogicPresets::auPresetFromState (const juce::MemoryBlock& state, juce::String& error)
{
    const auto root = parse (state.getData(), state.getSize());
    if (root == nullptr || plist_get_node_type (root.get()) != PLIST_DICT)
    {
        error = "its settings are not in the form Logic reads.";
        return {};
    }

    // Only the presence of the keys is checked, not their types or values.
    for (const auto* key : { "manufacturer", "subtype", "type" })
        if (plist_dict_get_item (root.get(), key) == nullptr)
        {
            error = "its settings do not say which plugin they are for.";
            return {};
        }

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml (root.get(), &xml, &length);
    if (xml == nullptr || length == 0)
    {
        // A buffer can exist even with a zero length, and still has to be freed.
        if (xml != nullptr)
            plist_to_xml_free (xml);
        error = "its settings could not be written out.";
        return {};
    }
    // MemoryBlock copies the text, so libplist's buffer can be freed straight after. error is left
    // as it was on success.
    juce::MemoryBlock preset (xml, length);
    plist_to_xml_free (xml);
    return preset;
}
