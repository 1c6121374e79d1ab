// Reading Logic's surface display, waiting for it, and moving between the
// slot list and a plug-in's pages. Job thread, except the static readings.
#include "logic/LogicPluginSetter.h"

#include "surface/MackieControl.h"

namespace
{
// Eight cells of seven characters fill the 56-character row: cell 2, counted from 0, covers
// characters 14 to 20.
constexpr int cellWidth = 7;
constexpr int knobs = 8;
constexpr int pressWaitMs = 700;
constexpr int turnWaitMs = 450;
constexpr int quietMs = 60;
// A display that never goes quiet (meters, a runaway redraw) must not hold the job.
constexpr int quietRoundsLimit = 100;

bool isLabelCell (const juce::String& cell)
{
    // The page label runs across a cell border, so it arrives in pieces. "Pa" must match whole,
    // which leaves a name such as "Pan" alone.
    return cell == "Pa" || cell.startsWith ("ge ") || cell == "-";
}
} // namespace

//==============================================================================
juce::StringArray LogicPluginSetter::cellsOf (const juce::String& row)
{
    // Padding gives even an empty row eight cells, so callers can index them without checking.
    const auto padded = row.paddedRight (' ', cellWidth * knobs);
    juce::StringArray result;
    for (int k = 0; k < knobs; ++k)
        result.add (padded.substring (cellWidth * k, cellWidth * (k + 1)).trim().trimCharactersAtStart ("*").trim());
    return result;
}

int LogicPluginSetter::labelPageOf (const juce::String& row0)
{
    // The last "ge " is taken because a name further left may contain one too. In "Page 2/3" the
    // text after it is "2/3": one digit, then the slash, so the result is 2.
    const auto at = row0.lastIndexOf ("ge ");
    if (at < 0)
        return 0;

    const auto after = row0.substring (at + 3).trimStart();
    int digits = 0;
    while (digits < after.length() && juce::CharacterFunctions::isDigit (after[digits]))
        ++digits;

    // The slash tells a label from a value: "Range 5 dB" has a digit after "ge " but no slash, and
    // gives 0. The digit limit keeps the number within an int.
    if (digits == 0 || digits > 6 || after[digits] != '/')
        return 0;
    return after.substring (0, digits).getIntValue();
}

int LogicPluginSetter::pageMatching (const juce::StringArray& cellsNow, const Pages& pages)
{
    int best = -1, bestMatches = 0;
    for (int p = 0; p < (int) pages.size(); ++p)
    {
        int named = 0, matches = 0;
        for (int k = 0; k < pages[(size_t) p].size(); ++k)
        {
            const auto& cell = pages[(size_t) p][k];
            if (cell.isEmpty())
                continue;
            ++named;
            if (cell == cellsNow[k])
                ++matches;
        }

        // More than half of the named cells must agree: with six names, four matches pass and
        // three don't. A page without names can't match, and on a tie the earlier page stays.
        if (matches * 2 > named && matches > bestMatches)
        {
            best = p;
            bestMatches = matches;
        }
    }
    return best;
}

juce::StringArray LogicPluginSetter::cleaned (const juce::StringArray& pageCells)
{
    // Label cells are emptied, not removed, so a cell's index remains its knob's number.
    auto result = pageCells;
    for (auto& cell : result)
        if (isLabelCell (cell))
            cell = {};
    return result;
}

//==============================================================================
bool LogicPluginSetter::waitForDisplay (int version, int timeoutMs)
{
    jassert (onJobThread());
    // The caller takes version before it acts; taken afterwards, a fast redraw could be missed and
    // the wait would time out. The unsigned difference stays right when the millisecond counter
    // wraps.
    const auto started = juce::Time::getMillisecondCounter();

    while (surface->displayVersion() == version)
    {
        if (threadShouldExit() || (int) (juce::Time::getMillisecondCounter() - started) > timeoutMs)
            return false;
        wait (10);
    }

    // Logic redraws a row at a time: wait for the whole change to land.
    for (int round = 0; round < quietRoundsLimit; ++round)
    {
        // At 60 ms a round, the limit ends this after about 6 s. Running out, or a stop request in
        // this phase, still returns true, because the display did change.
        const auto seen = surface->displayVersion();
        wait (quietMs);
        if (threadShouldExit() || surface->displayVersion() == seen)
            break;
    }
    return true;
}

bool LogicPluginSetter::press (int note)
{
    jassert (onJobThread());
    const auto version = surface->displayVersion();
    // False means either that the surface didn't take the press or that the display showed no
    // change in time.
    return surface->press (note) && waitForDisplay (version, pressWaitMs);
}

bool LogicPluginSetter::turn (int strip, int ticks)
{
    jassert (onJobThread());
    const auto version = surface->displayVersion();
    return surface->vpot (strip, ticks) && waitForDisplay (version, turnWaitMs);
}

juce::StringArray LogicPluginSetter::cells (int row) const
{
    return cellsOf (surface->displayRow (row));
}

int LogicPluginSetter::labelPage() const
{
    return labelPageOf (surface->displayRow (0));
}

bool LogicPluginSetter::slotListShows() const
{
    return cells (0)[0].startsWithIgnoreCase ("Ins1");
}

void LogicPluginSetter::logDisplay()
{
    surface->note ("# display: " + surface->displayRow (0).trimEnd() + " | " + surface->displayRow (1).trimEnd());
}

//==============================================================================
bool LogicPluginSetter::toSlotList()
{
    jassert (onJobThread());

    for (int round = 0; round < 6 && ! threadShouldExit(); ++round)
    {
        if (slotListShows())
            return true;

        logDisplay();
        if (! press (pluginButton))
            sleepUnlessStopping (400);
    }

    // The list may come up late, so after the last press there is up to one more second of looking
    // without pressing.
    for (int i = 0; i < 10 && ! slotListShows() && ! threadShouldExit(); ++i)
        wait (100);

    const auto shows = slotListShows();
    if (! shows)
        logDisplay();
    return shows;
}

void LogicPluginSetter::settle()
{
    jassert (onJobThread());
    // While the label shows, it covers names in row 0. After about 2.6 s the callers carry on even
    // if it is still there.
    for (int i = 0; i < 26 && labelPage() != 0 && ! threadShouldExit(); ++i)
        wait (100);
}

int LogicPluginSetter::currentPage (const Pages& rawPages) const
{
    const auto label = labelPage();
    // Labels count from 1 and pages from 0, so label 2 gives index 1. A label beyond the pages
    // read falls through to matching by name.
    if (label > 0 && label <= (int) rawPages.size())
        return label - 1;

    // Pages with the same names (one per band) look alike: among them, the
    // page the job last moved to is the one showing, not the first of them.
    const auto matched = pageMatching (cells (0), rawPages);
    if (matched >= 0 && juce::isPositiveAndBelow (pageNow, (int) rawPages.size())
        && rawPages[(size_t) pageNow] == rawPages[(size_t) matched])
        return pageNow;
    return matched;
}

bool LogicPluginSetter::goToPage (const Pages& rawPages, int index)
{
    jassert (onJobThread());
    const auto last = juce::jmax (0, (int) rawPages.size() - 1);

    // The 25th look only checks where the 24th press landed.
    for (int presses = 0; presses <= 24 && ! threadShouldExit(); ++presses)
    {
        const auto shown = currentPage (rawPages);
        // When the display matches no page, the job's own count stands in for it.
        const auto now = shown >= 0 ? shown : pageNow;
        if (now == index)
        {
            pageNow = now;
            return true;
        }
        if (presses == 24)
            break;

        const auto direction = now < index ? 1 : -1;
        press (direction > 0 ? cursorRight : cursorLeft);
        // The count moves even if the press showed no change; a later look that recognises the
        // page corrects it. Going from page 0 to 2 takes two presses and succeeds on the third
        // look.
        pageNow = juce::jlimit (0, last, now + direction);
    }
    return false;
}

void LogicPluginSetter::openAndReadPages (const juce::String& shortName, int slot, Pages& cleanedPages, Pages& values,
                                          Pages& rawPages, juce::StringArray& labels, int pageLimit)
{
    jassert (onJobThread());
    cleanedPages.clear();
    values.clear();
    rawPages.clear();
    labels.clear();

    step ("Opening " + shortName);
    // Slots count from 0 and each V-Pot has its own note, so slot 3 is note 35.
    press (vpotPush + slot);

    for (int i = 0; i < 25 && slotListShows() && ! threadShouldExit(); ++i)
        wait (100);
    // The version is read at the call, so this waits for one further change, at most 300 ms, and
    // does without it if none comes.
    waitForDisplay (surface->displayVersion(), 300);

    // Logic reopens a plug-in on the page it last showed: go back to the first.
    for (int i = 0; i < 16 && ! threadShouldExit(); ++i)
    {
        const auto before = cells (0);
        if (! press (cursorLeft) || cells (0) == before)
            break;
    }

    settle();
    // Raw names, values and labels are added together, so one index means the same page in all
    // three.
    rawPages.push_back (cells (0));
    values.push_back (cells (1));
    labels.add (surface->displayRow (0));
    pageNow = 0;

    for (int i = 0; i < 16 && ! threadShouldExit() && (pageLimit <= 0 || (int) rawPages.size() < pageLimit); ++i)
    {
        if (! press (cursorRight))
            break;

        // The label has to be read before settle, which waits for it to disappear.
        const auto label = labelPage();
        settle();
        const auto names = cells (0);
        const auto shownValues = cells (1);

        // A label already counted means that the press led to no new page: after three pages,
        // "3/3" is still the last and "1/3" is back at the start.
        if (label > 0 && label <= (int) rawPages.size())
        {
            pageNow = label - 1;
            break;
        }

        // A label beyond the pages read says the page is new even when its names
        // repeat an earlier page's (plug-ins with one page per band).
        int seen = -1;
        if (label == 0)
            for (int p = 0; p < (int) rawPages.size() && seen < 0; ++p)
                if (rawPages[(size_t) p] == names)
                    seen = p;

        if (seen >= 0)
        {
            pageNow = seen;
            break;
        }

        rawPages.push_back (names);
        values.push_back (shownValues);
        labels.add (surface->displayRow (0));
        pageNow = (int) rawPages.size() - 1;
    }

    // Cleaning waits until the end because the comparisons above, and currentPage later, need the
    // cells as the display showed them.
    for (const auto& page : rawPages)
        cleanedPages.push_back (cleaned (page));

    for (size_t p = 0; p < cleanedPages.size(); ++p)
    {
        juce::String line;
        for (int k = 0; k < cleanedPages[p].size(); ++k)
            if (cleanedPages[p][k].isNotEmpty())
                line << cleanedPages[p][k] << "=" << values[p][k] << "  ";
        surface->note ("# " + shortName + " page " + juce::String (p + 1) + ": " + line.trimEnd());
    }
}
