/*
 * Carries out one insertion job on a worker thread and reports how each plug-in fared. start()
 * hands the job and its callback over under jobLock; run() takes them, lets runJob() do the work
 * and posts the result to the message thread. runJob() changes nothing on the strip until a
 * listing shows Tarvel on it, then does removals before insertions. Each script answer parsed by
 * readStrip() becomes the baseline for the next step. The results and removed lists belong to the
 * job thread, and other threads see them only through the snapshot that publish() stores for
 * progress().
 */
#include "logic/LogicInserter.h"

#include "logic/LogicCover.h"
#include "logic/LogicPresets.h"
#include "logic/LogicToolkit.h"
#include "logic/LogicWindow.h"
#include "platform/ThreadStop.h"

#include <juce_events/juce_events.h>

namespace
{
// Reduces a name to lower-case ASCII letters and digits, so "Bass-Amp 2" and "bass amp2" both
// become "bassamp2".
juce::String letters (const juce::String& s)
{
    return s.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var made on return takes a counted reference, which owns this raw pointer from then on.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return o;
}

// "landed" is set only on a success; a failed entry carries its reason in the note.
juce::var resultEntry (const juce::String& name, bool inserted, const juce::String& note, const juce::String& landed = {})
{
    auto entry = object ({ { "name", name }, { "inserted", inserted }, { "note", note } });
    if (inserted)
        entry.getDynamicObject()->setProperty ("landed", landed);
    return entry;
}

// Matches part of a name in any letter case; a strip with no slots gives false, which makes
// runJob() refuse the job.
bool listsTarvel (const LogicInserter::Strip& strip)
{
    for (auto& slot : strip.slots)
        if (slot.replaceCharacter ('-', ' ').containsIgnoreCase ("Tarvel"))
            return true;
    return false;
}
} // namespace

LogicInserter::LogicInserter() : juce::Thread ("Tarvel Logic inserter") {}

LogicInserter::~LogicInserter()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    requestStop();
    awaitStop();
}

void LogicInserter::requestStop()
{
    ThreadStop::ask (*this);
}

int LogicInserter::awaitStop()
{
    return ThreadStop::await (*this, stopWaitMs);
}

void LogicInserter::start (const juce::var& newJob, Done callback)
{
    // The wait below can hold the message thread for up to busyWaitMs. It also covers a start made
    // from the previous job's own callback, which is posted while that job's thread is still
    // finishing.
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        waitForThreadToExit (busyWaitMs);
    if (isThreadRunning())
    {
        // The refusal reaches the caller before start() returns, and leaves the running job, its
        // callback and the started count untouched.
        callback (failure ("Tarvel is still inserting the last ones."));
        return;
    }

    // Counted before the thread starts, so a cover timer left by the previous job finds a
    // different number and leaves the new job's cover alone.
    ++*started;
    {
        const juce::ScopedLock l (jobLock);
        job = newJob;
        done = std::move (callback);
    }
    startThread();
}

juce::var LogicInserter::progress() const
{
    const juce::ScopedLock l (progressLock);
    return progressNow;
}

juce::String LogicInserter::script (const juce::StringArray& command, juce::String& error)
{
    return logicWindow (command, error);
}

// Lines with other prefixes are skipped, and missing lines leave the defaults. Text without
// "empty:yes" therefore reads as a full strip, and runJob() inserts nothing into it.
LogicInserter::Strip LogicInserter::readStrip (const juce::String& text)
{
    Strip strip;
    for (auto& line : juce::StringArray::fromLines (text))
    {
        if (line.startsWith ("track:"))
            strip.track = line.substring (6).trim();
        else if (line.startsWith ("slot:"))
            strip.slots.add (line.substring (5).fromFirstOccurrenceOf (":", false, false).trim());
        else if (line.startsWith ("empty:"))
            strip.empty = line.substring (6).trim() == "yes";
    }
    return strip;
}

bool LogicInserter::isShortFor (const juce::String& shown, const juce::String& full)
{
    // Tries the name without its first eight characters, so "Vintage Console EQ" is also compared
    // as "Console EQ". If that fails, the whole name is still tried below.
    if (full.toLowerCase().startsWith ("vintage ") && isShortFor (shown, full.substring (8)))
        return true;
    return LogicToolkit::lettersInOrder (shown, full);
}

juce::var LogicInserter::failure (const juce::String& message)
{
    // Carries an empty results list, so the page can read "results" from a refusal as it does from
    // a finished job.
    return object ({ { "ok", false }, { "error", message }, { "results", juce::Array<juce::var>() } });
}

void LogicInserter::publish (bool busy)
{
    // A fresh object each time: the page's reader never sees one being changed.
    const auto p = object ({ { "results", results }, { "removed", removed }, { "busy", busy } });
    // The object is built before the lock is taken, so a polling reader waits only for the
    // assignment.
    const juce::ScopedLock l (progressLock);
    progressNow = p;
}

void LogicInserter::showStep (const juce::String& text)
{
    // Steps are counted only while the cover is on. With stepFrom 3 and stepsOf 8, the first step
    // shown reads "(4 of 8)".
    if (! coverOn)
        return;
    ++stepCounter;
    logicCoverShow (text + "   (" + juce::String (stepCounter) + " of " + juce::String (stepsTotal) + ")");
}

//==============================================================================
void LogicInserter::run()
{
    juce::var thisJob;
    {
        const juce::ScopedLock l (jobLock);
        thisJob = job;
    }

    // These members outlive a job, so the last job's entries must go before the first publish.
    results.clear();
    removed.clear();
    bool keepCover = false;
    const auto result = runJob (thisJob, keepCover);

    // Progress stops being busy before the callback is posted, so a page that has its result
    // doesn't still poll a busy job.
    publish (false);
    if (keepCover)
    {
        // Still this job's own number, since start() counts a new job only once this thread has
        // ended.
        const auto jobsAtEnd = started->load();
        juce::MessageManager::callAsync ([startedCount = started, jobsAtEnd]
        {
            // A newer job keeps the cover up.
            juce::Timer::callAfterDelay (keepCoverMs.load(), [startedCount, jobsAtEnd]
            {
                // An equal count means no job has started since. With a newer one running, hiding
                // here would take away its cover.
                if (startedCount->load() == jobsAtEnd)
                    logicCoverHide();
            });
        });
    }
    else
        logicCoverHide();

    Done callback;
    {
        const juce::ScopedLock l (jobLock);
        callback = std::move (done);
        // A moved-from std::function has no defined content, so it is cleared explicitly.
        done = nullptr;
    }
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback, result] { callback (result); });
}

// Returns a failure only when the job can't begin. After that "ok" is true even if every plug-in
// failed or a stop cut the job short; the outcomes are in the lists.
juce::var LogicInserter::runJob (const juce::var& j, bool& keepCover)
{
    publish (true);
    // Read before the early returns, so a refused job also follows the page's wish about the
    // cover.
    keepCover = (bool) j.getProperty ("keepCover", false);
    LogicPresets::restoreAllDefaults(); // a swap an earlier job left behind goes back first

    const auto plugins = j["plugins"], toRemove = j["remove"];
    const bool wantPlugins = plugins.isArray() && plugins.size() > 0;
    const bool wantRemoval = toRemove.isArray() && toRemove.size() > 0;
    if (! wantPlugins && ! wantRemoval)
        return failure ("There are no Logic plugins to insert.");

    juce::String error;
    const auto listed = script ({ "list" }, error);
    if (error.isNotEmpty())
        return failure (error);

    auto strip = readStrip (listed);
    if (! listsTarvel (strip))
    {
        auto message = juce::String ("Logic's selected track isn't the one this Tarvel is on");
        if (strip.track.isNotEmpty())
            message << " (it is \"" << strip.track << "\")";
        message << ". Click this track in Logic, then try again. (Logic lists on it: "
                << (strip.slots.isEmpty() ? juce::String ("nothing") : strip.slots.joinIntoString (", ")) << ".)";
        return failure (message);
    }

    // stepsOf and stepFrom let the page number several jobs as one run. Without them, two removals
    // and three plug-ins count to 5 from 0.
    stepsTotal = j.hasProperty ("stepsOf") ? (int) j["stepsOf"]
                                           : (wantRemoval ? toRemove.size() : 0) + (wantPlugins ? plugins.size() : 0);
    stepCounter = j.hasProperty ("stepFrom") ? (int) j["stepFrom"] : 0;
    coverOn = (bool) j.getProperty ("cover", true);
    // True goes in only when the job has "windows" and it is false; a job without it passes false.
    logicCloseNewWindows (j.hasProperty ("windows") && ! (bool) j["windows"]);

    if (wantRemoval)
        for (auto& nameVar : *toRemove.getArray())
        {
            // A stop ends the loop, not the function, so the final restore and the partial lists
            // still follow.
            if (threadShouldExit())
                break;
            const auto name = nameVar.toString();
            showStep ("Clearing the last chain: " + name);
            juce::String removeError;
            const auto after = script ({ "remove", name }, removeError);
            // A slot already gone counts as taken off.
            const bool gone = removeError.isEmpty() || removeError == "not on the strip";
            auto entry = object ({ { "name", name }, { "removed", gone } });
            if (! gone)
                entry.getDynamicObject()->setProperty ("note", removeError);
            removed.add (entry);
            publish (true);
            // Removals can free a slot, so the strip is read again before the insertions test
            // strip.empty. An empty answer keeps the last known strip.
            if (after.isNotEmpty())
                strip = readStrip (after);
        }

    if (wantPlugins)
    {
        const auto entries = *plugins.getArray(); // a copy: the job is the page's
        for (auto& entry : entries)
        {
            if (threadShouldExit())
                break;

            const auto name = entry["name"].toString();
            const auto category = entry["category"].toString();
            const auto plugin = entry["plugin"].toString();
            const auto maker = entry["manufacturer"].toString();
            const bool audioUnit = entry["kind"].toString() == "au";
            bool stopAfter = false;

            // The first two branches reject an entry before any default is touched, and the loop
            // moves on to the next one.
            if (! audioUnit && category.isEmpty())
                results.add (resultEntry (name, false, "Tarvel doesn't know which of Logic's menus has it."));
            else if (! strip.empty)
                results.add (resultEntry (name, false, "The track has no empty insert slot left."));
            else
            {
                showStep ("Placing " + name + " on the channel strip");
                // The settings must be in place as the default before the insertion, because the
                // new instance takes them from there.
                const auto written = audioUnit ? LogicPresets::setAuDefault (maker, name, entry["data"].toString())
                                               : LogicPresets::setDefault (plugin, entry["values"], entry["expect"]);
                if (! (bool) written["ok"])
                    results.add (resultEntry (name, false, "Its settings could not be written: " + written["error"].toString()));
                else
                {
                    // Kept for the comparison below, as strip is overwritten with the new listing.
                    const auto slotsBefore = strip.slots;
                    const auto trackBefore = strip.track;
                    juce::String insertError;
                    auto after = script (audioUnit ? juce::StringArray { "insert", "Audio Units", maker, name }
                                                   : juce::StringArray { "insert", category, name },
                                         insertError);

                    // Logic reads the default as the instance appears: give it a moment, then put the producer's back.
                    wait (100);
                    // Runs whether or not the insertion worked; otherwise the producer's default
                    // would stay swapped during the next entries.
                    if (audioUnit)
                        LogicPresets::restoreAuDefault (maker, name);
                    else
                        LogicPresets::restoreDefault (plugin);

                    if (insertError.isNotEmpty())
                    {
                        results.add (resultEntry (name, false, insertError));
                        juce::String listError;
                        // After a failure the strip's state is uncertain, so it is listed afresh.
                        // If that fails too, there is no baseline to go on with and the job stops.
                        after = script ({ "list" }, listError);
                        stopAfter = listError.isNotEmpty();
                    }
                    if (after.isNotEmpty())
                        strip = readStrip (after);

                    if (insertError.isEmpty())
                    {
                        if (strip.track != trackBefore)
                        {
                            results.add (resultEntry (name, false, "Logic's selected track changed while inserting (it is now \""
                                                                       + strip.track + "\")."));
                            // Further insertions would land on the wrong track.
                            stopAfter = true;
                        }
                        else if (strip.slots.size() == slotsBefore.size() + 1)
                        {
                            // The new slot: the first that none of the earlier names accounts for.
                            auto unmatched = slotsBefore;
                            // Each earlier name cancels one equal slot. Before [A, B] and after
                            // [A, C, B] leaves C; before [Gain] and after [Gain, Gain] leaves the
                            // second Gain, so duplicates work.
                            juce::String landed;
                            for (auto& slot : strip.slots)
                            {
                                const auto at = unmatched.indexOf (slot);
                                if (at >= 0)
                                    unmatched.remove (at);
                                else if (landed.isEmpty())
                                    landed = slot;
                            }
                            // Audio Units get two looser tests: the maker before the name, or the
                            // name's letters anywhere in the slot's. "Acme: Bass-Amp" passes for
                            // "Bass Amp", since "acmebassamp" contains "bassamp".
                            const bool accepted = isShortFor (landed, name)
                                                  || (audioUnit && (isShortFor (landed, maker + " " + name)
                                                                    || letters (landed).contains (letters (name))));
                            if (accepted)
                                results.add (resultEntry (name, true, "Inserted with the chain's settings.", landed));
                            else
                                results.add (resultEntry (name, false, "Logic inserted \"" + landed + "\" instead. Remove it from the track and insert "
                                                                           + name + " by hand."));
                        }
                        else
                            results.add (resultEntry (name, false, "Logic didn't add it."));
                    }
                }
            }

            publish (true);
            if (stopAfter)
                break;
        }
    }

    LogicPresets::restoreAllDefaults();
    // The track is the one from the last strip that was read, not necessarily the one first
    // listed.
    return object ({ { "ok", true }, { "track", strip.track }, { "results", results }, { "removed", removed } });
}
