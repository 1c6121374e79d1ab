// LogicPluginSetter: putting the chain's missing Logic plug-ins on the track
// through the insertion script, before any value is set.

#include "logic/LogicPluginSetter.h"

#include "logic/LogicInsertScript.h"
#include "surface/MackieControl.h"
#include "platform/Paths.h"
#include "platform/ScriptRunner.h"

#include <algorithm>
#include <utility>
#include <vector>

std::atomic<int> LogicPluginSetter::scriptWaitSteps { 900 };

namespace
{
const juce::String automationMessage =
    "macOS needs to let Logic control System Events: System Preferences > Security & Privacy > Privacy > "
    "Automation, under Logic Pro X tick System Events, then try again.";
const juce::String accessibilityMessage =
    "macOS needs to let Logic control the computer: System Preferences > Security & Privacy > Privacy > "
    "Accessibility, tick Logic Pro X, then try again.";

/** The script, rewritten in place with CRLF line ends. Written straight to its
    file: a folder that cannot take it is a plain failure, not an assertion. */
bool writeScript (const juce::File& script)
{
    if (script.getParentDirectory().createDirectory().failed())
        return false;
    juce::FileOutputStream out (script);
    if (out.failedToOpen())
        return false;
    // JUCE opens an existing file at its end; without going back and truncating, the script would
    // be appended to the previous one.
    out.setPosition (0);
    out.truncate();
    // The null line-ending argument makes writeText leave the line ends as replace made them.
    out.writeText (LogicInsertScript::text().replace ("\n", "\r\n"), false, false, nullptr);
    out.flush();
    // Flushing first lets a failure of the buffered write show in the status.
    return out.getStatus().wasOk();
}
} // namespace

juce::StringArray LogicPluginSetter::stripSlots (const juce::String& output)
{
    std::vector<std::pair<int, juce::String>> found;
    for (auto& line : juce::StringArray::fromLines (output))
    {
        if (! line.startsWith ("slot:"))
            continue;
        // "slot:3:Compressor" gives number 3 and name "Compressor"; later colons stay in the name,
        // and a slot without a name is dropped.
        const auto rest = line.substring (5);
        const auto name = rest.fromFirstOccurrenceOf (":", false, false).trim();
        if (name.isNotEmpty())
            found.emplace_back (rest.upToFirstOccurrenceOf (":", false, false).getIntValue(), name);
    }
    // Numbers are compared as integers, so slot 10 comes after slot 2, and equal numbers keep
    // their order in the output.
    std::stable_sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray names;
    for (auto& f : found)
        names.add (f.second);
    return names;
}

// An empty return goes with a filled error. Text comes back only when it contains "track:", so
// callers can test for emptiness alone.
juce::String LogicPluginSetter::osa (const juce::StringArray& arguments, juce::String& error)
{
    jassert (onJobThread());

    const auto script = Paths::temporary().getChildFile (LogicInsertScript::fileName);
    if (! writeScript (script))
    {
        error = "Tarvel couldn't write its script to " + script.getFullPathName();
        return {};
    }

    juce::StringArray command { script.getFullPathName() };
    command.addArray (arguments);
    const auto process = ScriptRunner::current()->start ("/usr/bin/osascript", command);
    if (process == nullptr)
    {
        error = "Tarvel couldn't run osascript.";
        return {};
    }

    const auto steps = scriptWaitSteps.load();
    // Each round lasts up to 100 ms, so 900 rounds make 90 s. A stop request also ends the loop,
    // and a script still running is then killed below.
    for (int i = 0; i < steps && process->isRunning() && ! threadShouldExit(); ++i)
        sleepUnlessStopping (100);
    if (process->isRunning())
    {
        process->kill();
        error = "Logic didn't answer in time.";
        return {};
    }

    const auto output = process->output().trim();
    surface->note ("# osascript " + arguments.joinIntoString (" ") + ": " + output.replace ("\n", " | "));

    if (output.startsWith ("error:"))
    {
        error = output.substring (6);
        return {};
    }
    // Permission problems are searched for in the whole output, and before the general failure, so
    // that the user gets the setting to change instead of the raw text.
    if (output.contains ("-25211") || output.contains ("assistive"))
    {
        error = accessibilityMessage;
        return {};
    }
    if (output.contains ("-1743") || output.contains ("Not authorized") || output.contains ("not allowed to send"))
    {
        error = automationMessage;
        return {};
    }
    // Only a failure at the very start counts here. One further down, after a strip listing, is
    // returned with the output, and insertMissing picks it out.
    if (output.startsWith ("failed:"))
    {
        error = output.substring (7);
        return {};
    }
    if (process->exitCode() == 0 && output.contains ("track:"))
        return output;

    error = "Logic's window didn't answer as expected: " + output.substring (0, 200);
    return {};
}

void LogicPluginSetter::insertMissing (const juce::var& plugins)
{
    jassert (onJobThread());

    step ("Looking at the track in Logic");
    juce::String error;
    const auto listing = osa ({ "list" }, error);
    if (listing.isEmpty())
    {
        // Setting still goes on after this: run checks stopAll, not insertFailed, so plug-ins
        // already on the strip are tried.
        insertFailed = true;
        result ("Inserting", {}, {}, {}, "failed", error);
        return;
    }

    const auto before = stripSlots (listing);
    // Checked before anything is inserted. On another track the whole job has to stop, since both
    // inserting and turning knobs would change the wrong strip.
    if (! holdsTarvel (before))
    {
        stopAll = true;
        result ("Inserting", {}, {}, {}, "failed", notTarvelsTrack);
        return;
    }

    // A slot stands for a plug-in when the names agree, or the slot's is a fair short form.
    const auto slotFor = [] (const juce::StringArray& slots, const juce::String& name)
    {
        // The first slot that fits wins. Names are compared without case, spaces or punctuation,
        // so "Channel EQ" and "channel-eq" agree.
        const auto squashed = squash (name);
        for (int i = 0; i < slots.size(); ++i)
            if (squash (slots[i]) == squashed || fit (slots[i], name) >= 2.0)
                return i;
        return -1;
    };

    juce::StringArray queued, arguments { "insert" };
    if (const auto* list = plugins.getArray())
        for (const auto& plugin : *list)
        {
            const auto name = ownName (plugin["name"].toString());
            const auto category = plugin["category"].toString();

            // A plug-in already on the strip is left alone, and one that the chain names twice is
            // inserted once.
            if (name.isEmpty() || slotFor (before, name) >= 0 || queued.contains (name))
                continue;
            if (category.isEmpty())
            {
                result (name, {}, {}, {}, "failed", "Tarvel doesn't know which of Logic's menus has it: insert it by hand.");
                continue;
            }
            queued.add (name);
            // The script gets a category and a name for each plug-in after the word "insert", so
            // two plug-ins make five arguments.
            arguments.add (category);
            arguments.add (name);
        }

    if (queued.isEmpty() || threadShouldExit())
        return;

    const auto queuedNames = queued.joinIntoString (", ");
    step ("Inserting " + queuedNames + " in Logic");
    const auto after = osa (arguments, error);
    if (after.isEmpty())
    {
        insertFailed = true;
        result (queuedNames, {}, {}, {}, "failed", "Couldn't insert: " + error);
        return;
    }

    juce::String reason;
    // If several lines report a failure, the last one is the reason given for each plug-in that
    // didn't arrive.
    for (auto& line : juce::StringArray::fromLines (after))
        if (line.startsWith ("failed:"))
            reason = line.substring (7);
    insertFailed = reason.isNotEmpty();

    const auto newSlots = [&before] (const juce::String& output)
    {
        auto slots = stripSlots (output);
        // Names present before are taken out wherever they now stand, so a slot that merely moved
        // isn't counted as new.
        for (auto& name : before)
            slots.removeString (name);
        return slots;
    };
    auto added = newSlots (after);

    // Logic lands a choice up to 2.5 s after it is made, later than the script's
    // last look: one more look before calling a quiet plug-in not added.
    const auto allLanded = [&]
    {
        auto left = added;
        for (auto& name : queued)
        {
            const auto index = slotFor (left, name);
            if (index < 0)
                return false;
            // A matched slot is used up, so one new slot can't stand for two queued plug-ins. This
            // works on a copy because added is needed again below.
            left.remove (index);
        }
        return true;
    };
    // The second look is skipped when the script gave a reason, when everything is there, or when
    // a stop is requested during the wait.
    if (reason.isEmpty() && ! allLanded() && sleepUnlessStopping (secondLookMs))
    {
        juce::String ignored;
        const auto later = osa ({ "list" }, ignored);
        // If the second listing fails, the first look's slots stand and its error is dropped.
        if (later.isNotEmpty())
            added = newSlots (later);
    }

    bool anyInserted = false;
    for (auto& name : queued)
    {
        const auto index = slotFor (added, name);
        if (index >= 0)
        {
            // Each slot found is taken out, so whatever remains after the loop is something nobody
            // asked for, reported below as also added.
            added.remove (index);
            result (name, {}, {}, "inserted", "inserted");
            anyInserted = true;
        }
        else
            result (name, {}, {}, {}, "failed",
                    reason.isNotEmpty() ? "Not inserted: " + reason : "Logic didn't add it: insert it by hand.");
    }

    if (! added.isEmpty())
    {
        const auto others = added.joinIntoString (", ");
        result ("Inserting", {}, {}, others, "failed", "Logic also added " + others + ": check the track.");
    }

    // With nothing inserted, the surface has no new slot to pick up, and the pause and the presses
    // are spared.
    if (anyInserted)
    {
        // Logic's surface follows the strip's new slots only after a moment, and
        // only once its view is left and opened again.
        sleepUnlessStopping (1500);
        press (trackButton);
        press (pluginButton);
    }
}
