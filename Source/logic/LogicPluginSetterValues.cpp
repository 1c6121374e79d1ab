// Finding a chain's controls among a plug-in's pages and steering their knobs
// until the display shows the wanted value. Job thread, except the static readings.
#include "logic/LogicPluginSetter.h"

#include "surface/MackieControl.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace
{
// The most ticks sent in one turn, both when steering and when looking for the ends of a range.
constexpr int maxTicksPerTurn = 15;

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// One percent of the target, but at least 0.005 so that a target of 0 can be reached: 1000 allows
// 10, 0.1 allows 0.005.
double tolerance (double target)
{
    return juce::jmax (0.005, 0.01 * std::abs (target));
}

/** The wanted percentage as people write it: 50, 33.3333. */
juce::String plainNumber (double value)
{
    // Four decimals, then the zeros and the point are cut: 50.0000 becomes "50." and then "50".
    // Without a point nothing is cut, so the zeros of a whole number stay.
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative value is rounded to "-0.0000" and would otherwise be left as "-0".
    return text == "-0" ? juce::String ("0") : text;
}

const juce::String tarvelName = "Tarvel";

/** A Unicode character table whatever the process's own locale, so that names
    in any script keep their letters; made once, kept for the process. */
locale_t unicodeCharacters()
{
    static const locale_t table = []
    {
        // Systems name their UTF-8 character table differently, so the first name newlocale
        // accepts is used. If none is, the null sends squash to the process's own functions.
        for (auto* name : { "C.UTF-8", "en_US.UTF-8", "UTF-8" })
            if (auto l = newlocale (LC_CTYPE_MASK, name, (locale_t) nullptr))
                return l;
        return (locale_t) nullptr;
    }();
    return table;
}
} // namespace

//==============================================================================
LogicPluginSetter::Value LogicPluginSetter::parse (const juce::String& text)
{
    // Reads the first number in the text and the unit behind it, brought to one scale so that
    // wanted and shown values can be compared: "2.5 kHz" gives 2500 and "hz", "1.2 s" gives 1200
    // and "ms", "-12.5 dB" gives -12.5 and "db". Text without a number leaves hasNumber as a new
    // Value has it.
    const auto t = text.trim().toLowerCase();
    Value v;

    if (t.contains ("inf"))
    {
        // Infinity becomes a finite number far out, so steering can still work out a distance and
        // a direction. No unit is set, which lets it pass the unit check in setValue.
        v.hasNumber = true;
        v.number = t.startsWithChar ('-') ? -1000.0 : 1000.0;
        return v;
    }

    int start = -1;
    // A number may start with its point, as in ".5", but a point with no digit behind it is
    // skipped. Reading one past the last character gives 0 in a juce::String, so t[i + 1] is valid
    // at the end.
    for (int i = 0; i < t.length() && start < 0; ++i)
        if (isDigit (t[i]) || (t[i] == '.' && isDigit (t[i + 1])))
            start = i;
    if (start < 0)
        return v;

    auto end = start;
    while (end < t.length() && (isDigit (t[end]) || t[end] == '.'))
        ++end;

    v.hasNumber = true;
    v.number = t.substring (start, end).getDoubleValue();
    // The minus counts when it stands right against the number.
    if (start > 0 && t[start - 1] == '-')
        v.number = -v.number;

    auto rest = t.substring (end).trim();
    // The k is taken off before the unit is read, so "khz" goes on as "hz" and "k" alone just
    // multiplies.
    if (rest.startsWithChar ('k'))
    {
        v.number *= 1000.0;
        rest = rest.substring (1).trim();
    }

    // The order matters: "sa" is tested before the single s, or samples would be taken for seconds
    // and multiplied by 1000. Text starting with "st" is kept out of the seconds too and stays
    // without a unit.
    if (rest.startsWith ("ms"))
        v.unit = "ms";
    else if (rest.startsWithChar ('h'))
        v.unit = "hz";
    else if (rest.startsWith ("db"))
        v.unit = "db";
    else if (rest.startsWithChar ('%'))
        v.unit = "%";
    else if (rest.startsWith ("sa"))
        v.unit = "samples";
    else if (rest.startsWithChar ('s') && ! rest.startsWith ("st"))
    {
        v.number *= 1000.0;
        v.unit = "ms";
    }
    return v;
}

// Reduces a name to its letters and digits in lower case, so that "Lo Cut" and "LO-CUT" both
// become "locut". Text of punctuation alone becomes empty, which callers have to rule out before
// they compare.
juce::String LogicPluginSetter::squash (const juce::String& text)
{
    const auto table = unicodeCharacters();
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = (wint_t) *p;
        // Without a table, characters from 128 up are all kept, because the process's locale might
        // not know them as letters. ASCII characters still have to be letters or digits.
        if (table != nullptr ? iswalnum_l (c, table) != 0 : (c >= 128 || std::iswalnum (c) != 0))
            result += (juce::juce_wchar) (table != nullptr ? towlower_l (c, table) : std::towlower (c));
    }
    return result;
}

// Scores how well a shortened name on the display stands for a full one. The first letters must
// agree, then the display's letters are looked for in the same order: "Thrsh" is found whole in
// "Threshold" and scores 2 + 5/9, about 2.56. A score of 0 means no match.
double LogicPluginSetter::fit (const juce::String& displayName, const juce::String& wantedName)
{
    const auto a = squash (displayName), b = squash (wantedName);
    if (a.isEmpty() || b.isEmpty() || a[0] != b[0])
        return 0.0;

    int matches = 0, from = 0;
    // Each letter is looked for behind the last one found. One that isn't there is passed over
    // without moving the search, so a single odd letter doesn't end the match.
    for (int i = 0; i < a.length() && from < b.length(); ++i)
    {
        const auto at = b.indexOfChar (from, a[i]);
        if (at < 0)
            continue;
        ++matches;
        from = at + 1;
    }

    // A name found whole scores above 2, a partial one at most 0.9, so the two kinds can't change
    // places. Among whole matches the one that covers more of the wanted name wins.
    if (matches == a.length())
        return (double) a.length() / (double) b.length() + 2.0;
    if (matches < 3)
        return 0.0;

    // A partial match needs three letters and 60 % of the displayed name: 4 of 5 letters give 0.8
    // and score 0.72, 5 of 10 give 0.
    const auto x = (double) matches / (double) a.length();
    return x >= 0.6 ? 0.9 * x : 0.0;
}

//==============================================================================
void LogicPluginSetter::setPlugin (const juce::String& name, const juce::String& shortName,
                                   const juce::Array<juce::var>& settings, bool isLast)
{
    // Sets one plug-in of a chain: finds its slot, opens it, reads its pages and hands each
    // setting to setControl. Each way out before that reports a result, so a plug-in that couldn't
    // be handled still shows up in the list.
    jassert (onJobThread());
    step ("Finding " + name);

    if (! toSlotList())
    {
        result (name, {}, {}, {}, "failed",
                "The control surface didn't show the track's plugin slots. In Tarvel's MIDI page, press Plug-in until "
                "the display reads Ins1Pl, then try again.");
        return;
    }

    const auto slots = cells (1);
    if (! holdsTarvel (slots))
    {
        // The other failures here concern this plug-in alone. A track without Tarvel's slot is the
        // wrong one for the rest of the chain too, hence stopAll.
        stopAll = true;
        result (name, {}, {}, {}, "failed", notTarvelsTrack);
        return;
    }

    const auto plainName = ownName (name);

    int slot = -1;
    // First choice is the slot whose name equals the given short name. The test for an empty
    // squash matters: a short name made of punctuation would otherwise match an unused slot
    // showing "--".
    if (shortName.isNotEmpty())
        for (int k = 0; k < slots.size() && slot < 0; ++k)
            if (! slots[k].startsWithIgnoreCase (tarvelName) && squash (slots[k]) == squash (shortName)
                && squash (shortName).isNotEmpty())
                slot = k;

    if (slot < 0)
    {
        // Otherwise the best fit to the full name, and just whole matches count: 2.0 is the least
        // such a match can score. On equal scores the first slot stays, as a later one has to beat
        // it.
        auto best = 0.0;
        for (int k = 0; k < slots.size(); ++k)
        {
            if (slots[k].startsWithIgnoreCase (tarvelName))
                continue;
            const auto score = fit (slots[k], plainName);
            if (score >= 2.0 && score > best)
            {
                best = score;
                slot = k;
            }
        }
    }

    if (slot < 0)
    {
        result (name, {}, {}, {}, "missing",
                insertFailed ? "Not on this track: Tarvel couldn't insert it (see above). Insert it in Logic, then try again."
                             : "Not on this track yet: insert it in Logic, then try again.");
        return;
    }

    // The slot was then found by its fit and not by its short name, so the log says which one was
    // used.
    if (shortName.isNotEmpty() && squash (slots[slot]) != squash (shortName))
        surface->note ("# " + name + ": no slot named " + shortName + ", using " + slots[slot]);

    // The highest page the settings ask for, so pages behind it needn't be read: pages 1, 3 and 2
    // give 3. A single setting that names no page makes it 0, the value the survey passes as well.
    auto pageLimit = 0;
    for (const auto& s : settings)
    {
        const auto page = s["page"];
        if (page.isVoid() || page.isUndefined() || (int) page < 1)
        {
            pageLimit = 0;
            break;
        }
        pageLimit = juce::jmax (pageLimit, (int) page);
    }

    Pages cleanedPages, values, rawPages;
    juce::StringArray labels;
    openAndReadPages (slots[slot], slot, cleanedPages, values, rawPages, labels, pageLimit);

    for (const auto& s : settings)
    {
        if (threadShouldExit())
            break;
        setControl (name, s, cleanedPages, values, rawPages);
    }

    // After the last plug-in the display stays where it is.
    if (! isLast)
        toSlotList();
}

// Picks the knob whose name fits best on the pages read, brings up its page and lets setValue turn
// it. The result says "set", "approximate", "failed" or "unmatched"; the full name serves just to
// label it.
void LogicPluginSetter::setControl (const juce::String& plugin, const juce::var& setting, const Pages& cleanedPages,
                                    const Pages& values, const Pages& rawPages)
{
    const auto control = setting["control"].toString();
    const auto value = setting["value"].toString();
    const auto full = setting["full"].toString();
    const auto label = full.isNotEmpty() ? full : control;
    const auto wanted = parse (value);
    const auto squashedControl = squash (control);

    int bestPage = -1, bestKnob = -1;
    auto bestScore = 0.0;
    for (int p = 0; p < (int) cleanedPages.size(); ++p)
        for (int k = 0; k < cleanedPages[(size_t) p].size(); ++k)
        {
            const auto& name = cleanedPages[(size_t) p][k];
            if (name.isEmpty())
                continue;

            // Equal names score 4, more than a fit can reach: a whole match is at most 3, or 3.5
            // with the bonus for the unit.
            auto score = squashedControl.isNotEmpty() && squash (name) == squashedControl ? 4.0 : fit (name, control);
            // A matching unit decides between names that fit about equally well. Half a point
            // can't lift a partial match, at most 1.4 with it, over a whole one, which starts
            // above 2.
            if (score > 0.0 && score < 4.0 && wanted.unit.isNotEmpty()
                && parse (values[(size_t) p][k]).unit == wanted.unit)
                score += 0.5;

            // A tie keeps the earlier page and knob.
            if (score > bestScore)
            {
                bestScore = score;
                bestPage = p;
                bestKnob = k;
            }
        }

    if (bestPage < 0)
    {
        juce::StringArray names;
        for (const auto& page : cleanedPages)
            for (const auto& name : page)
                if (name.isNotEmpty())
                    names.addIfNotAlreadyThere (name);

        // The log line gives the scores of the nearest candidates. Names more than two letters
        // longer than the wanted one are left out to keep it short.
        auto line = "# unmatched " + control + " (" + juce::String (control.length()) + " chars):";
        for (const auto& name : names)
            if (squash (name).length() <= squashedControl.length() + 2)
                line << " " << name << "=" << juce::String (fit (name, control), 2);
        surface->note (line);

        result (plugin, label, value, {}, "unmatched",
                "Not found (looked for \"" + squashedControl + "\") among: " + names.joinIntoString (", "));
        return;
    }

    const auto knobName = cleanedPages[(size_t) bestPage][bestKnob];
    step (plugin + ": " + control);

    if (! goToPage (rawPages, bestPage))
    {
        logDisplay();
        result (plugin, label, value, {}, "failed", "Couldn't bring up the page with " + knobName);
        return;
    }

    juce::String shows;
    const auto exact = setValue (bestKnob, value, shows);

    // "approximate" means within a tenth of the wanted number, or within 0.5 if that is more: 95
    // will do for 100, 2.4 for 2. A percentage placed in a range is known by the "% of " that
    // setValue puts in the text, so the two must agree on those words.
    juce::String word = "failed";
    const auto shown = parse (shows);
    if (exact)
        word = "set";
    else if (wanted.hasNumber && shown.hasNumber
             && std::abs (shown.number - wanted.number) <= juce::jmax (0.5, 0.1 * std::abs (wanted.number)))
        word = "approximate";
    else if (shows.contains ("% of "))
        word = "approximate";

    result (plugin, label + " (" + knobName + ")", value, shows, word);
}

//==============================================================================
juce::String LogicPluginSetter::ownName (const juce::String& chainName)
{
    // Takes the word "Logic " off the front, so "Logic Compressor" is looked for as "Compressor".
    // Tarvel's slots show no such word for fit to match its first letter against.
    auto name = chainName.trim();
    if (name.startsWithIgnoreCase ("Logic "))
        name = name.substring (6).trim();
    return name;
}

bool LogicPluginSetter::holdsTarvel (const juce::StringArray& slots)
{
    return std::any_of (slots.begin(), slots.end(), [] (const juce::String& s) { return s.startsWithIgnoreCase (tarvelName); });
}

// Wakes a knob with one tick up and one down, and keeps what the display showed before, between
// and after. The knob ends where it began, and callers learn its value, its name in row 0 and the
// size of a tick.
LogicPluginSetter::Touch LogicPluginSetter::touch (int knob)
{
    jassert (onJobThread());
    Touch t;
    t.before = cells (1)[knob];
    turn (knob, 1);
    t.row0Up = surface->displayRow (0);
    t.up = cells (1)[knob];
    turn (knob, -1);
    t.down = cells (1)[knob];

    // At its top end the tick up is lost and the tick down is not: put that one
    // back. Only then: a redraw that comes late shows the tick up after the tick
    // down, and a put-back would leave the knob a step up.
    const auto up = parse (t.up), down = parse (t.down);
    // With numbers it must really have gone down. At the top, 10, 10, 9 calls for a tick back up;
    // a late redraw, 5, 5, 6, doesn't. If either reading has no number, a change of the text has
    // to do.
    const auto wentDown = ! (up.hasNumber && down.hasNumber) || down.number < up.number;
    if (t.before.isNotEmpty() && t.up == t.before && t.down != t.up && wentDown)
        turn (knob, 1);
    return t;
}

//==============================================================================
bool LogicPluginSetter::setValue (int knob, const juce::String& wantedText, juce::String& shows)
{
    // Takes one of four ways: steering to a number, placing a percentage in the knob's range,
    // turning milliseconds into samples, or stepping through choices by name. It returns true when
    // the display confirms the wanted value; shows gets the display's last text either way.
    jassert (onJobThread());
    const auto cell = [this, knob] { return cells (1)[knob]; };

    // A first touch makes Logic show the knob's value as it stands. Those ticks
    // already show how far one tick moves the number: steering starts from that
    // instead of spending a turn of its own to learn it.
    const auto touched = touch (knob);
    const auto atFirst = parse (touched.before), afterUp = parse (touched.up), afterDown = parse (touched.down);
    // The step is taken from the tick up if it moved the number, 5.0 to 5.2 giving 0.2. If the
    // cell was blank before, or the tick up was lost at the top, the tick down gives it. It stays
    // 0 if neither shows a change.
    auto wakeStep = 0.0;
    if (atFirst.hasNumber && afterUp.hasNumber && afterUp.number != atFirst.number)
        wakeStep = std::abs (afterUp.number - atFirst.number);
    else if (afterUp.hasNumber && afterDown.hasNumber && afterDown.number != afterUp.number)
        wakeStep = std::abs (afterDown.number - afterUp.number);
    for (int i = 0; i < 15 && cell().isEmpty() && ! threadShouldExit(); ++i)
        wait (100);
    shows = cell();

    // A number behind the slash makes it a fraction, which is a choice: "1/4". In "12 dB/oct"
    // there is none, so that one is steered to as the number 12.
    const auto slash = wantedText.indexOfChar ('/');
    const auto fraction = slash >= 0 && parse (wantedText.substring (slash + 1)).hasNumber;
    const auto wanted = parse (wantedText);

    if (wanted.hasNumber && ! fraction)
    {
        const auto current = parse (shows);
        if (! current.hasNumber)
            return false;

        // The knob doesn't count in percent, so the percentage is taken as a place between its two
        // ends, which have to be found first.
        if (wanted.unit == "%" && current.unit != "%")
        {
            // An end is where turning shows no change twice in a row, as the survey
            // finds them: near the bottom of a wide logarithmic knob a whole turn can
            // move less than its display shows.
            const auto end = [&] (int direction)
            {
                for (int i = 0, unchanged = 0; i < 40 && unchanged < 2 && ! threadShouldExit(); ++i)
                {
                    const auto before = cell();
                    turn (knob, direction * maxTicksPerTurn);
                    unchanged = cell() == before ? unchanged + 1 : 0;
                }
                return cell();
            };

            const auto low = parse (end (-1));
            const auto high = parse (end (1));

            if (! low.hasNumber || ! high.hasNumber || low.number >= high.number)
            {
                // No range to place the percentage in: put back what it showed.
                steerTo (knob, current.number, parse (cell()).number);
                shows = cell();
                return false;
            }

            const auto f = juce::jlimit (0.0, 1.0, wanted.number / 100.0);
            // Frequencies are placed by ratio, the rest evenly. At 50 %, 20 to 20000 Hz gives
            // about 632 Hz, where an even split would give 10010; at 25 %, -60 to 0 dB gives -45.
            // A low end of 0 has no ratio and takes the even way.
            const auto target = high.unit == "hz" && low.number > 0.0
                                    ? low.number * std::pow (high.number / low.number, f)
                                    : low.number + f * (high.number - low.number);
            // From the top end with no step known: the wake-up ticks measured it far
            // from there (a frequency knob moves twenty times as far a tick at its
            // top as at 1 kHz).
            steerTo (knob, target, high.number);
            // Ends with false although the knob was moved, since the display can't confirm a
            // percentage. The added text names the range used and is what setControl recognises.
            shows = cell() + " (" + plainNumber (wanted.number) + "% of " + juce::String (low.number, 2) + ".."
                    + juce::String (high.number, 2) + ")";
            return false;
        }

        if (wanted.unit == "ms" && current.unit == "samples")
        {
            // The knob counts samples, so the time is converted at the host's rate: 10 ms at 48000
            // Hz are 480 samples. The check afterwards allows half a sample, in effect the exact
            // count.
            const auto target = std::round (wanted.number * hostSampleRate.load() / 1000.0);
            steerTo (knob, target, current.number, wakeStep);
            shows = cell();
            const auto now = parse (shows);
            return now.hasNumber && std::abs (now.number - target) <= 0.5;
        }

        // Numbers in two different units can't be compared, so the knob is left alone. If either
        // side shows no unit, the numbers are taken to mean the same thing.
        if (wanted.unit.isNotEmpty() && current.unit.isNotEmpty() && wanted.unit != current.unit)
            return false;

        steerTo (knob, wanted.number, current.number, wakeStep);
        shows = cell();
        // steerTo doesn't say whether it arrived, so the display is read again and decides.
        const auto now = parse (shows);
        return now.hasNumber && std::abs (now.number - wanted.number) <= tolerance (wanted.number);
    }

    // From here the value is a choice by name. Squashing drops the slash and the ending goes too,
    // so "1/4 note" and "1/4" both look for "14".
    auto target = squash (wantedText);
    if (target.endsWith ("notes"))
        target = target.dropLastCharacters (5);
    else if (target.endsWith ("note"))
        target = target.dropLastCharacters (4);

    juce::StringArray seen;
    for (const auto direction : { 1, -1 })
    {
        // Up first, then down. The way down may be twice as long, since it can start 64 ticks
        // above where the search began.
        const auto limit = direction > 0 ? 64 : 128;
        for (int stepCount = 0, stalls = 0; stepCount < limit && ! threadShouldExit(); ++stepCount)
        {
            const auto now = cell();
            seen.addIfNotAlreadyThere (now);

            const auto squashed = squash (now);
            // A name may be cut short on either side, so "Vint" on the display is taken for
            // "Vintage". Fractions have to be equal: "1/1" is "11" and would otherwise match the
            // beginning of "1/16", "116".
            const auto found = squashed.isNotEmpty() && target.isNotEmpty()
                               && (squashed == target
                                   || (! fraction && (squashed.startsWith (target) || target.startsWith (squashed))));
            if (found)
            {
                shows = now;
                return true;
            }

            turn (knob, direction);
            // Three ticks in a row without a change mean the end in this direction. Fewer are let
            // pass, as a choice can take more than one tick.
            if (cell() == now)
            {
                if (++stalls >= 3)
                    break;
            }
            else
            {
                stalls = 0;
            }
        }
    }

    surface->note ("# choices seen: " + seen.joinIntoString (", "));
    shows = cell();
    return false;
}

// Turns, reads the display and corrects until the number is within tolerance of the target. The
// size of a tick is measured again after each turn that moves the number, because it can differ
// along the knob's range. It returns nothing: it may also give up, and callers read the display to
// find out.
void LogicPluginSetter::steerTo (int knob, double target, double current, double knownStep)
{
    jassert (onJobThread());
    const auto within = tolerance (target);
    const auto number = [this, knob] { return parse (cells (1)[knob]); };

    auto stepSize = knownStep;
    int previousDirection = 0, reversals = 0, stalls = 0;

    for (int pass = 0; pass < 60 && ! threadShouldExit(); ++pass)
    {
        if (std::abs (current - target) <= within)
            return;

        // A single tick while the step is unknown, so the first move can't go far wrong. Later,
        // from 2 to 10 at 0.5 a tick, 16 ticks are needed, 80 % of that is 12.8, and 13 are sent.
        auto ticks = 1;
        if (stepSize > 0.0)
        {
            // 80 % of the way, to the nearest tick: truncating left a tick short
            // on most near settings and cost a turn of its own.
            ticks = juce::jlimit (1, maxTicksPerTurn, juce::roundToInt (std::abs (target - current) / stepSize * 0.8));
        }

        const auto direction = target > current ? 1 : -1;
        // A change of direction means the target was passed, so that turn is a single tick. The
        // third one ends the search: the target then lies between two steps, and the knob would go
        // back and forth until the passes ran out.
        if (previousDirection != 0 && direction != previousDirection)
        {
            if (reversals >= 2)
                return;
            ++reversals;
            ticks = 1;
        }

        turn (knob, ticks * direction);
        const auto after = number();
        if (! after.hasNumber)
            return;

        if (after.number != current)
        {
            stepSize = std::abs (after.number - current) / ticks;
            current = after.number;
            stalls = 0;
            previousDirection = direction;
            continue;
        }

        // While the step is unknown, each pass without a change adds a probe of 2, 4, 8 and then
        // 16 ticks. The move is shared over the single tick and the probe together, 3 ticks for
        // the first. After four fruitless probes one more still tick ends the search.
        if (stepSize == 0.0 && stalls < 4)
        {
            // One tick may be below what the display shows: try more at once.
            const auto probe = 1 << (stalls + 1);
            turn (knob, probe * direction);
            const auto probed = number();
            if (probed.hasNumber && probed.number != current)
            {
                stepSize = std::abs (probed.number - current) / (ticks + probe);
                current = probed.number;
                stalls = 0;
                previousDirection = direction;
            }
            else
            {
                ++stalls;
            }
            continue;
        }

        // With a known step, the third turn in a row that changes nothing ends the search; the
        // knob is most likely at its end.
        if (stalls <= 1)
            ++stalls;
        else
            return;
    }
}
