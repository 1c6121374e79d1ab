/*
 * Generates a tree of plug-in settings files from the LogicPlugins table. writeFactory() walks the
 * table and, for each plug-in, writes a defaults file, the presets and a property list that
 * numbers the settings. defaultFile() and factoryPresets() choose the values, and settingsFile()
 * lays values out as bytes. Nothing is random: a preset value follows from the setting, its index
 * and the preset's number, so equal tables give equal settings files.
 */
#include "LogicSettingsFolders.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// There must be at least as many names as the largest preset count, now twelve. Presets k and k +
// 15 would share both name and subfolder, and the later file would replace the earlier.
const char* const presetNames[] = { "Acoustic Guitar", "Bass Line", "Bright Vocal", "Drum Bus",    "Electric Piano",
                                     "Female Vocal",    "Kick",      "Male Vocal",   "Room Mic",    "Snare",
                                     "String Section",  "Synth Pad", "Brass",        "Master Glue", "Overheads" };

/** Channel EQ carries twelve presets, so a setting cycling through them all takes 12 distinct values. */
int presetCount (const LogicPlugins::Plugin& p)
{
    // Other plug-ins get 4 to 6 presets: nine settings give 4 + 9 % 3 = 4.
    return p.name == "Channel EQ" ? 12 : 4 + (int) p.settings.size() % 3;
}

/** How many distinct values setting i takes across the presets: 1, 2, 3, 5 or all of them. */
int cycleOf (size_t i, int presets)
{
    const int cycles[] = { 1, 2, 3, 5, presets };
    // This is an upper limit. A setting with a cycle of 5 takes four values when there are four
    // presets, and a menu takes no more values than it has choices.
    return cycles[i % 5];
}

float presetValue (const LogicPlugins::Setting& s, size_t i, int k, int presets)
{
    const auto cycle = cycleOf (i, presets);
    if (cycle == 1)
        return s.defaultValue;
    const auto j = k % cycle;
    if (s.isChoice())
        return static_cast<float> (j % s.choices.size());
    // The range is cut into as many equal parts as the cycle has, and the middle of a part is
    // taken. For -30 to 30 and a cycle of 4 that gives -22.5, -7.5, 7.5 and 22.5. A logarithmic
    // range is cut by ratio: for 10 to 20000 and a cycle of 3, the second value is 10 × √2000,
    // rounded to 447.21.
    const auto fraction = (j + 0.5) / cycle;
    const auto value = s.logarithmic && s.minValue > 0.0f
                           ? s.minValue * std::pow ((double) s.maxValue / s.minValue, fraction)
                           : s.minValue + (s.maxValue - s.minValue) * fraction;
    return static_cast<float> (std::round (value * 100.0) / 100.0);
}

// Gives the same bytes on either kind of processor. Code 183 becomes 00 00 00 B7 with the high
// byte first, and B7 00 00 00 otherwise.
void writeWord (juce::uint8* at, juce::uint32 word, bool highByteFirst)
{
    const auto ordered = highByteFirst ? juce::ByteOrder::swapIfLittleEndian (word) : juce::ByteOrder::swapIfBigEndian (word);
    std::memcpy (at, &ordered, sizeof (ordered));
}

void writeOrFail (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Preset paths may name a subfolder, so the parent is made before the write. A failed write
    // raises the debug assertion and then returns normally.
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        jassertfalse;
}
} // namespace

juce::MemoryBlock LogicSettingsFolders::settingsFile (const std::vector<float>& values, int code, bool highByteFirst)
{
    // The first word holds the length of the whole file, itself included: nine values give 28 + 36
    // = 64, the same sum as Plugin::fileLength().
    juce::MemoryBlock bytes (28 + 4 * values.size(), true);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    writeWord (b, (juce::uint32) bytes.getSize(), highByteFirst);
    std::memcpy (b + 4, headerFill, sizeof (headerFill));
    // The marker follows the byte order as well: each form is the other with both of its four-byte
    // halves reversed. The two fill blocks are the same in either layout.
    std::memcpy (b + 12, highByteFirst ? "EMAGPPST" : "GAMETSPP", 8);
    writeWord (b + 20, (juce::uint32) code, highByteFirst);
    std::memcpy (b + 24, reservedFill, sizeof (reservedFill));
    for (size_t n = 0; n < values.size(); ++n)
    {
        juce::uint32 word;
        // Copies the bit pattern of the float rather than converting the number, so that its bytes
        // can be ordered like those of an integer.
        std::memcpy (&word, &values[n], sizeof (word));
        writeWord (b + 28 + 4 * n, word, highByteFirst);
    }
    return bytes;
}

juce::MemoryBlock LogicSettingsFolders::defaultFile (const LogicPlugins::Plugin& p)
{
    std::vector<float> values;
    for (const auto& s : p.settings)
        values.push_back (s.defaultValue);
    return settingsFile (values, p.code, p.highByteFirst);
}

std::vector<LogicSettingsFolders::Preset> LogicSettingsFolders::factoryPresets (const LogicPlugins::Plugin& p)
{
    std::vector<Preset> presets;
    const auto count = presetCount (p);
    for (int k = 0; k < count; ++k)
    {
        Preset preset;
        // Every third preset sits in a subfolder, as Logic groups its factory settings.
        preset.path = juce::String (k % 3 == 2 ? "Instruments/" : "") + presetNames[k % (int) std::size (presetNames)]
                      + ".pst";
        preset.code = p.code;
        for (size_t i = 0; i < p.settings.size(); ++i)
            preset.values.push_back (presetValue (p.settings[i], i, k, count));
        presets.push_back (std::move (preset));
    }

    // A setting from another version of the plug-in: another code, values a survey must not count.
    Preset legacy;
    legacy.path = "Legacy/Older Version.pst";
    legacy.code = p.code + 1;
    for (const auto& s : p.settings)
        legacy.values.push_back (s.maxValue);
    // Added last, so the list is one longer than presetCount() says.
    presets.push_back (std::move (legacy));
    return presets;
}

juce::MemoryBlock LogicSettingsFolders::parameterOrder (const LogicPlugins::Plugin& p, bool binary)
{
    auto* root = plist_new_dict();
    auto* order = plist_new_array();
    for (size_t n = 0; n < p.settings.size(); ++n)
        plist_array_append_item (order, plist_new_string ((juce::String ((int) n) + " " + p.settings[n].name).toRawUTF8()));
    // The dictionary takes over the array, as the array took over its strings, so the one
    // plist_free (root) below releases them all.
    plist_dict_set_item (root, "ControlSurfaceParameterOrder", order);

    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin (root, &data, &length);
    else
        plist_to_xml (root, &data, &length);
    // The bytes are copied into the block before the library's buffer is released, and each form
    // goes back through its own free function.
    juce::MemoryBlock bytes (data, length);
    if (binary)
        plist_to_bin_free (data);
    else
        plist_to_xml_free (data);
    plist_free (root);
    return bytes;
}

// Files already there are replaced but none are deleted, so start from an empty folder when the
// exact set of files matters.
juce::File LogicSettingsFolders::writeFactory (const juce::File& applications, const juce::String& application)
{
    const auto root = applications.getChildFile (application).getChildFile ("Contents/Resources/Plug-In Settings");
    const auto& table = LogicPlugins::all();
    for (size_t index = 0; index < table.size(); ++index)
    {
        const auto& p = table[index];
        const auto folder = root.getChildFile (p.name);
        writeOrFail (folder.getChildFile ("#default.pst"), defaultFile (p));
        for (const auto& preset : factoryPresets (p))
            writeOrFail (folder.getChildFile (preset.path), settingsFile (preset.values, preset.code, p.highByteFirst));
        // Logic ships both forms of property list; the reader takes either.
        writeOrFail (folder.getChildFile ("CSParameterOrder.plist"), parameterOrder (p, index % 2 == 0));
    }
    return root;
}
