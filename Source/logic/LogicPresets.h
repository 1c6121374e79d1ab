#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Logic's settings files: named ".pst" presets in each plug-in's "Tarvel"
    folder, a chain's settings swapped in as a plug-in's default for the moment
    of an insertion (with the producer's own default set aside and put back),
    the survey of Logic's factory presets, and Audio Unit presets made from a
    hosted unit's state.

    Static operations only: everything lives on disk, so any thread may call
    them (the page's functions on the message thread, the insertion job on its
    own). Failures answer "ok" false and an "error" sentence for the producer;
    restores and pruning fail silently. */
class LogicPresets
{
public:
    //==============================================================================
    /** Writes the Tarvel preset <preset>.pst for a plug-in, then prunes its folder.
        Values: [[n, value], ...]; options may hold the "code" and "size" they were made for. */
    static juce::var write (const juce::String& plugin, const juce::String& preset, const juce::var& values,
                            const juce::var& options);

    /** Moves all but the newest five "*.pst" files of a "Tarvel" folder (and keep) to the Trash. */
    static int prune (const juce::File& folder, const juce::File& keep);
    /** prune over every plug-in's "Tarvel" folder; the number moved. */
    static int pruneAll();

    /** Swaps a chain's settings in as the plug-in's "#default.pst", setting the
        producer's own aside. The swap is live from here to restoreDefault: the
        folder is claimed (a lock other processes see too, which dies with its
        holder), so restoreAllDefaults leaves it alone meanwhile. */
    static juce::var setDefault (const juce::String& plugin, const juce::var& values, const juce::var& expected);
    /** Puts the producer's default back and ends the live swap. */
    static void restoreDefault (const juce::String& plugin);

    /** Swaps a Base64 Audio Unit preset in as "#default.aupreset" of maker/plugin,
        live until restoreAuDefault as setDefault's is. */
    static juce::var setAuDefault (const juce::String& maker, const juce::String& plugin, const juce::String& base64);
    static void restoreAuDefault (const juce::String& maker, const juce::String& plugin);

    /** How long a swap waits for a folder another holder has claimed (another
        process's live swap, or a repair under way) before giving up. */
    static constexpr int claimWaitMs = 5000;

    /** Puts back every folder an interrupted swap left behind (a crash or a
        kill), leaving live swaps alone; how many it put back. */
    static int restoreAllDefaults();

    /** A summary of every factory plug-in Tarvel can write presets for. */
    static juce::var plugins();
    /** The survey of a plug-in's factory presets: setting names, defaults, ranges and values Logic uses. */
    static juce::var info (const juce::String& plugin);

    /** The strings of "ControlSurfaceParameterOrder" in a property list file; empty when it has none. */
    static juce::StringArray settingNames (const juce::File& file);
    /** The same, from the file's bytes. */
    static juce::StringArray settingNames (const void* data, size_t size);

    /** A hosted Audio Unit's state (a property list) as an XML ".aupreset"; empty with
        the reason in error when it cannot be one. */
    static juce::MemoryBlock auPresetFromState (const juce::MemoryBlock& state, juce::String& error);

    //==============================================================================
    /** Non-empty, at most 120 characters, no leading ".", none of "/:\" nor NUL. */
    static bool isPlainName (const juce::String&);

    /** Music/Audio Music Apps/Plug-In Settings: every plug-in's user folder is in it. */
    static juce::File userSettingsRoot();
    static juce::File userFolder (const juce::String& plugin);
    /** The first application's "Plug-In Settings" folder that exists; File() when none. */
    static juce::File factoryRoot();
    /** The plug-in's factory folder; File() when no application has one. */
    static juce::File factoryFolder (const juce::String& plugin);
    static juce::File audioUnitFolder (const juce::String& maker, const juce::String& plugin);

    /** A settings file as read here. */
    struct Settings
    {
        bool highByteFirst = false;
        int code = 0;
        int length = 0; // the real length in bytes
        std::vector<float> values;
    };

    /** At least 32 bytes and one of the two markers; nullopt otherwise. */
    static std::optional<Settings> readSettings (const void* data, size_t size);
    static std::optional<Settings> readSettings (const juce::File&);

    /** The values written into a copy of a factory default: the new bytes, or the failure's sentence. */
    struct Applied
    {
        juce::String error;
        juce::MemoryBlock bytes;
        int code = 0;
        juce::Array<juce::var> changed;
    };
    static Applied applySettings (const juce::String& plugin, const juce::MemoryBlock& factoryDefault,
                                  const juce::var& values, const juce::var& options);

    static constexpr int maxNameLength = 120;
    static constexpr int presetsKept = 5;
    static constexpr int maxSeenValues = 10;

private:
    static juce::var writeIntoDefault (const juce::String& plugin, const juce::var& values, const juce::var& options,
                                       const juce::File& target);
    static juce::var failure (const juce::String& message);
    static bool isMidSwap (const juce::File& folder, const juce::String& defaultName);
    static juce::String swapAside (const juce::File& folder, const juce::String& defaultName, const juce::String& plugin);
    static void putBack (const juce::File& folder, const juce::String& defaultName);
    /** Marks the folder's swap as this process's own until released; false when it could not be claimed. */
    static bool claim (const juce::File& folder);
    static void release (const juce::File& folder);
    static bool replaceFile (const juce::File& target, const void* data, size_t size);
};
