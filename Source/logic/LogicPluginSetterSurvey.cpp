// The survey: every parameter of the track's Logic plug-ins as the surface
// shows it, written to a file on the desktop. Job thread.
#include "logic/LogicPluginSetter.h"

#include "surface/MackieControl.h"
#include "platform/Paths.h"

namespace
{
// Ticks sent in one turn while toEnd looks for an end of a knob's range. The choices of a list
// knob are walked a single tick at a time instead.
constexpr int fastTicks = 15;

juce::File surveyFile()
{
    return Paths::desktop().getChildFile ("Tarvel-Logic-Survey.json");
}

bool writeSurvey (const juce::File& target, const juce::var& survey)
{
    // CRLF line ends whatever the system's, so the file reads the same everywhere.
    auto text = juce::JSON::toString (survey, false, 15);
    // CRLF is first brought down to LF, or a CRLF already in the text would come out as CR CR LF.
    // The nullptr given to replaceWithText then keeps these line ends as they are.
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return target.getParentDirectory().createDirectory() && target.replaceWithText (text, false, false, nullptr);
}
} // namespace

// Goes through the slots one plug-in at a time: opens it, reads its pages, surveys each named knob
// and saves the whole file before the next one. A stop or a failure therefore costs at most the
// plug-in being read.
void LogicPluginSetter::surveyTrack (bool ranges)
{
    jassert (onJobThread());
    step ("Reading the track's plugins");

    if (! toSlotList())
    {
        result ("Survey", {}, {}, {}, "failed",
                "The control surface didn't show the track's plugin slots. Press Plug-in until the display reads "
                "Ins1Pl, then try again.");
        return;
    }

    const auto slots = cells (1);
    juce::Array<int> toSurvey;
    // Empty slots, slots shown as "--" and Tarvel's own are left out. What is kept is the slot's
    // zero-based place, needed later to open the plug-in.
    for (int k = 0; k < slots.size(); ++k)
        if (slots[k].isNotEmpty() && ! slots[k].startsWith ("--") && ! slots[k].startsWithIgnoreCase ("Tarvel"))
            toSurvey.add (k);

    // Checked before a knob is turned: a track with no Tarvel slot is taken for the wrong track
    // and is left as it is.
    if (! holdsTarvel (slots))
    {
        result ("Survey", {}, {}, {}, "failed", notTarvelsTrack);
        return;
    }
    if (toSurvey.isEmpty())
    {
        result ("Survey", {}, {}, {}, "failed",
                "There are no other plugins on this track: insert the Logic plugins to survey under Tarvel, then try again.");
        return;
    }

    const auto target = surveyFile();
    {
        // The scope lets go of the lock before the long reading starts.
        const juce::ScopedLock hold (lock);
        file = target.getFullPathName();
    }

    // An earlier survey is read back and added to, so plug-ins on other tracks keep their entries.
    // A missing or unreadable file gives no object, and the survey starts empty.
    auto survey = juce::JSON::parse (target);
    if (! survey.isObject())
        survey = juce::var (new juce::DynamicObject());
    auto plugins = survey["plugins"];
    if (! plugins.isObject())
        plugins = juce::var (new juce::DynamicObject());
    survey.getDynamicObject()->setProperty ("what", "Tarvel survey of Logic's plugins, as Mackie Control shows them");
    // Both vars refer to the same counted object, so what is added to plugins below is in survey
    // too without being set again.
    survey.getDynamicObject()->setProperty ("plugins", plugins);

    for (int i = 0; i < toSurvey.size() && ! threadShouldExit(); ++i)
    {
        const auto slot = toSurvey[i];
        const auto shortName = slots[slot];

        // Opening a plug-in leaves the slot list, so each one after the first has to go back to
        // it. The first finds it still showing.
        if (i > 0 && ! toSlotList())
        {
            result (shortName, {}, {}, {}, "failed", "Couldn't get back to the track's plugin slots.");
            break;
        }

        Pages cleanedPages, values, rawPages;
        juce::StringArray labels;
        openAndReadPages (shortName, slot, cleanedPages, values, rawPages, labels, 0);

        juce::Array<juce::var> settings;
        for (int p = 0; p < (int) rawPages.size() && ! threadShouldExit(); ++p)
        {
            // A page that can't be brought up is reported and skipped; the remaining pages are
            // still surveyed.
            if (! goToPage (rawPages, p))
            {
                result (shortName, "page " + juce::String (p + 1), {}, {}, "failed", "Couldn't bring up this page");
                continue;
            }

            for (int knob = 0; knob < 8 && ! threadShouldExit(); ++knob)
            {
                const auto name = cleanedPages[(size_t) p][knob];
                if (name.isEmpty())
                    continue;

                step (shortName + ": " + name);
                auto record = surveyKnob (knob, labels[p], ranges);
                if (auto* o = record.getDynamicObject())
                {
                    // Page and knob are counted from 1 in the file and from 0 in the code.
                    // setPlugin reads a setting's page as counted from 1 as well.
                    o->setProperty ("name", name);
                    o->setProperty ("page", p + 1);
                    o->setProperty ("knob", knob + 1);
                }
                settings.add (record);
            }
        }

        // A plug-in cut short by a stop is left out rather than written half read.
        if (threadShouldExit())
            break;

        auto* member = new juce::DynamicObject();
        member->setProperty ("short", shortName);
        member->setProperty ("slot", slot + 1);
        member->setProperty ("pages", (int) rawPages.size());
        member->setProperty ("ranges", ranges);
        member->setProperty ("surveyed", juce::Time::getCurrentTime().toISO8601 (true));
        member->setProperty ("settings", settings);
        // The entry is keyed by the short name, so surveying a plug-in again replaces what the
        // file held for it.
        plugins.getDynamicObject()->setProperty (shortName, juce::var (member));

        if (! writeSurvey (target, survey))
        {
            result (shortName, {}, {}, {}, "failed", "Couldn't save " + target.getFullPathName());
            break;
        }
        result (shortName, {}, {}, juce::String (settings.size()) + " settings", "surveyed");
    }

    // Back where a person expects the display after a survey.
    toSlotList();
}

// Builds the record of one knob from what the display shows when it is touched. With ranges it
// also sweeps the knob to its ends and then steers back to the value it started from.
juce::var LogicPluginSetter::surveyKnob (int knob, const juce::String& labelRow, bool ranges)
{
    jassert (onJobThread());
    const auto row0 = [this] { return surface->displayRow (0); };
    const auto cell = [this, knob] { return cells (1)[knob]; };

    const auto before = row0();
    // touch reads row 0 right after its tick up. If the row hadn't changed by then, it is read
    // once more in case the redraw came later.
    auto touched = touch (knob).row0Up;
    if (touched == before)
        touched = row0();

    // A cell can still be blank after the touch, so it gets up to 15 waits to fill before its
    // value is taken.
    for (int i = 0; i < 15 && cell().isEmpty() && ! threadShouldExit(); ++i)
        wait (100);
    const auto value = cell();

    auto* record = new juce::DynamicObject();

    // Touching a knob shows its full name across row 0: what differs from both
    // the page's names and its label row.
    const auto length = juce::jmin (touched.length(), before.length(), labelRow.length());
    int first = -1, last = -1;
    // The whole span from the first to the last difference is taken, so a letter inside the name
    // that happens to match the old row isn't lost.
    for (int i = 0; i < length; ++i)
        if (touched[i] != before[i] && touched[i] != labelRow[i])
        {
            if (first < 0)
                first = i;
            last = i;
        }

    if (first >= 0)
    {
        const auto label = juce::jmax (touched.lastIndexOf ("Page "), touched.lastIndexOf ("ge "));
        const auto end = label > first && label <= last ? label - 1 : last;
        const auto full = touched.substring (first, end + 1).trim();
        if (full.isNotEmpty())
            record->setProperty ("full", full);
    }
    record->setProperty ("row", touched.trimEnd());
    record->setProperty ("value", value);

    if (! ranges || threadShouldExit())
        return juce::var (record);

    // Turns one way until two turns in a row change nothing, and returns what the display then
    // shows. The limit is 60 turns of 15 ticks, 900 ticks in all.
    const auto toEnd = [&] (int direction)
    {
        auto unchanged = 0;
        for (int i = 0; i < 60 && unchanged < 2 && ! threadShouldExit(); ++i)
        {
            const auto was = cell();
            turn (knob, direction * fastTicks);
            unchanged = cell() == was ? unchanged + 1 : 0;
        }
        return cell();
    };

    // The bottom end comes first because both branches start there: one sweeps up to the top, the
    // other lists the choices from the lowest.
    const auto minimum = toEnd (-1);
    record->setProperty ("min", minimum);
    const auto start = parse (value);

    // A value with a slash is a choice although parse finds a number in it: "1/4" would read as 1.
    if (start.hasNumber && ! value.containsChar ('/'))
    {
        const auto maximum = toEnd (1);
        record->setProperty ("max", maximum);
        steerTo (knob, start.number, parse (maximum).number);
    }
    else
    {
        juce::Array<juce::var> choices { minimum };
        auto unchanged = 0;
        // One tick at a time, so no choice is jumped over. Up to two ticks without a change are
        // allowed between choices; the third in a row means the top.
        for (int i = 0; i < 96 && unchanged < 3 && ! threadShouldExit(); ++i)
        {
            const auto was = cell();
            turn (knob, 1);
            if (cell() == was)
                ++unchanged;
            else
            {
                unchanged = 0;
                choices.add (cell());
            }
        }
        record->setProperty ("choices", choices);
        record->setProperty ("max", cell());

        unchanged = 0;
        // Back down from the top until the starting text shows again, with the same rule of three
        // unchanged ticks for the bottom.
        for (int i = 0; i < 100 && cell() != value && unchanged < 3 && ! threadShouldExit(); ++i)
        {
            const auto was = cell();
            turn (knob, -1);
            unchanged = cell() == was ? unchanged + 1 : 0;
        }
    }

    // Compared as text, so a knob that came back one displayed digit off is recorded as not
    // restored.
    record->setProperty ("restored", cell() == value);
    return juce::var (record);
}
