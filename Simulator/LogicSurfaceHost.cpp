/*
 * Plays the host's side of a control-surface link. MIDI from the surface enters through receive(),
 * which completes a handshake and then moves between the track view, the slot list and the pages
 * of an open plug-in. Text rows and button lights go out through the sender. Display changes pass
 * through redraw(), which applies the simulated faults, and end in sendRows(), which sends just
 * the rows that differ from the last ones sent. Time comes in as the now argument: delayed work
 * waits as a deadline until tick(), so the owner must call start() once and tick() regularly on
 * the same clock.
 */
#include "LogicSurfaceHost.h"

#include "SimulatedLogic.h"

#include <algorithm>
#include <cmath>

namespace
{
// Opens the SysEx messages in both directions; the command byte follows at offset 5.
constexpr juce::uint8 header[] = { 0xF0, 0x00, 0x00, 0x66, 0x14 };
constexpr juce::uint8 logicSerial[] = { 'L', 'O', 'G', 'I', 'C', '1', '0' };
// Must stay equal to cellWidth × knobsPerPage, 7 × 8 = 56. It is also the offset at which the
// second row is sent.
constexpr int rowLength = 56;
constexpr int cellWidth = 7;
constexpr int knobsPerPage = 8;
constexpr juce::uint32 queryIntervalMs = 2000;
constexpr juce::uint32 followIntervalMs = 10;

// vpotPush is the first of eight notes, 32 to 39, which end just below trackButton.
constexpr int trackButton = 40, pluginButton = 43, cursorLeft = 98, cursorRight = 99, vpotPush = 32;

juce::String padded (const juce::String& text, int length)
{
    return text.substring (0, length).paddedRight (' ', length);
}

// The list may be shorter than eight: juce::StringArray gives an empty string for an index past
// its end, which becomes a blank cell.
juce::String cells (const juce::StringArray& texts)
{
    juce::String row;
    for (int k = 0; k < knobsPerPage; ++k)
        row << padded (LogicSurfaceHost::fitCell (texts[k]), cellWidth);
    return row;
}
} // namespace

LogicSurfaceHost::LogicSurfaceHost (Setup s, Sender sender) : setup (std::move (s)), send (std::move (sender))
{
    showStrip (setup.follow != nullptr ? setup.follow() : stripOfSetup(), 0);
}

// The returned setup holds a plain pointer to logic, so logic must outlive any host made from it.
LogicSurfaceHost::Setup LogicSurfaceHost::following (SimulatedLogic& logic, Setup base)
{
    auto* window = &logic;
    base.follow = [window]
    {
        Strip strip;
        // The track and its slots are read under two locks: read again if the track moved between.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            strip.track = window->track();
            const auto filled = window->slots();
            strip.slots.clear();
            for (const auto& slot : filled)
                strip.slots.push_back ({ slot.name, slot.shown, slot.values });
            // When the track keeps moving through all three attempts, the last reading is used,
            // and the next poll, about 10 ms later, reads again.
            if (window->track() == strip.track)
                break;
        }
        // The strip always offers one empty slot below the last plug-in.
        if (strip.slots.size() < (size_t) SimulatedLogic::maxSlots)
            strip.slots.push_back ({});
        return strip;
    };
    base.selectTrack = [window] (const juce::String& track, const juce::StringArray& slotNames)
    { window->selectTrack (track, slotNames); };
    return base;
}

// The entries carry no values, so showStrip() fills in defaults. A name outside the table keeps
// its slot and its text but cannot be opened.
LogicSurfaceHost::Strip LogicSurfaceHost::stripOfSetup() const
{
    Strip strip;
    strip.track = setup.trackName;
    for (const auto& name : setup.slots)
    {
        const auto* plugin = LogicPlugins::find (name);
        strip.slots.push_back ({ name, plugin != nullptr ? plugin->shownInSlot() : name, {} });
    }
    return strip;
}

// Rebuilds the slots when the track, a name or a shown name has changed. Values alone do not count
// as a change: once a slot is kept, its values are those turned on the surface, and the ones in
// the strip are ignored.
void LogicSurfaceHost::showStrip (const Strip& strip, juce::uint32 now)
{
    const auto sameTrack = strip.track == track;
    if (sameTrack && strip.slots.size() == slots.size())
    {
        bool same = true;
        for (size_t i = 0; i < slots.size() && same; ++i)
            same = strip.slots[i].name == slots[i].name && strip.slots[i].shown == slots[i].shown;
        if (same)
            return;
    }

    // A plug-in that stays on the same track keeps its instance and its values; slots move
    // up when one above them goes.
    std::vector<Slot> old = std::move (slots);
    // Marks old slots already claimed, so that two slots with the same plug-in each keep their own
    // values. Going from Gain, Compressor, Limiter to Compressor, Limiter, the Compressor claims
    // old slot 1 and becomes slot 0; if it was open, stillOpen becomes 0.
    std::vector<bool> taken (old.size(), false);
    slots.clear();
    int stillOpen = -1;

    for (const auto& entry : strip.slots)
    {
        Slot slot;
        slot.name = entry.name;
        slot.shown = entry.shown;
        slot.plugin = LogicPlugins::find (entry.name);

        int kept = -1;
        if (sameTrack && entry.name.isNotEmpty())
            for (size_t j = 0; j < old.size() && kept < 0; ++j)
                if (! taken[j] && old[j].name == entry.name)
                    kept = (int) j;

        if (kept >= 0)
        {
            taken[(size_t) kept] = true;
            slot.values = std::move (old[(size_t) kept].values);
            slot.lastPage = old[(size_t) kept].lastPage;
            if (kept == openSlot)
                stillOpen = (int) slots.size();
        }
        else if (slot.plugin != nullptr)
        {
            // Values are taken over only when there is one per setting; otherwise the defaults are
            // used. The code that turns and shows knobs indexes values by setting and depends on
            // the two lengths being equal.
            if (entry.values.size() == slot.plugin->settings.size())
                slot.values = entry.values;
            else
                for (const auto& setting : slot.plugin->settings)
                    slot.values.push_back (setting.defaultValue);
        }
        slots.push_back (std::move (slot));
    }

    track = strip.track;
    // The index follows the open plug-in to its new place. page and awake stay as they are,
    // because they still describe the same plug-in.
    openSlot = stillOpen;

    // Another track, or the open plug-in gone: Logic falls back to the new strip's slot list.
    if (view == View::pluginPage && openSlot < 0)
    {
        view = View::slotList;
        labelEnds = 0;
        lightView();
    }
    redraw (now);
}

juce::String LogicSurfaceHost::fitCell (const juce::String& text)
{
    if (text.length() <= cellWidth)
        return text;

    const auto squeezed = text.removeCharacters (" ");
    if (squeezed.length() <= cellWidth)
        return squeezed;

    // Several words: the first letters of each, then more of each in turn.
    auto words = juce::StringArray::fromTokens (text, " ", "");
    words.removeEmptyStrings();
    // A single word has nothing to share letters with, and more than seven words would not fit
    // even with one letter each, so both are simply cut.
    if (words.size() < 2 || words.size() > cellWidth)
        return squeezed.substring (0, cellWidth);

    // Each word starts with one letter and the rest of the cell is dealt out in turn. "Vintage
    // Console EQ" has four letters to deal: the first pass gives "Vi", "Co" and "EQ", the second
    // gives "Vin", and the cell reads "VinCoEQ". The words hold more than seven letters together
    // at this point, so the cell is always filled.
    std::vector<int> taken ((size_t) words.size(), 1);
    for (int left = cellWidth - words.size(), progressed = 1; left > 0 && progressed != 0;)
    {
        progressed = 0;
        for (int w = 0; w < words.size() && left > 0; ++w)
            if (taken[(size_t) w] < words[w].length())
            {
                ++taken[(size_t) w];
                --left;
                ++progressed;
            }
    }

    juce::String result;
    for (int w = 0; w < words.size(); ++w)
        result << words[w].substring (0, taken[(size_t) w]);
    return result;
}

// Sends the opening query and sets the time for the next one; tick() repeats it every two seconds
// until the surface has connected. Before the first call nextQuery can stay 0, which tick() takes
// as not started.
void LogicSurfaceHost::start (juce::uint32 now)
{
    sendMackie ({ 0x00 });
    nextQuery = now + queryIntervalMs;
}

// A deadline of 0 means that nothing is pending, and each one is cleared before it is acted on.
// Following comes first, so the later steps already see the new strip.
void LogicSurfaceHost::tick (juce::uint32 now)
{
    if (! connected && nextQuery != 0 && now >= nextQuery)
        start (now);

    if (setup.follow != nullptr && now >= nextFollow)
    {
        nextFollow = now + followIntervalMs;
        showStrip (setup.follow(), now);
    }

    if (labelEnds != 0 && now >= labelEnds)
    {
        // Cleared before the redraw because namesRow() tests it: left set, the page label would be
        // drawn once more.
        labelEnds = 0;
        redraw (now);
    }

    if (touchedEnds != 0 && now >= touchedEnds)
    {
        touchedEnds = 0;
        redraw (now);
    }

    if (redrawAt != 0 && now >= redrawAt)
    {
        // Calls showView() and not redraw(), which would put the drawing off again. A redraw still
        // pending when the display froze is dropped here.
        redrawAt = 0;
        if (! faultsNow.frozen)
            showView();
    }

    // Rows carry the text they had when queued and go out in that order. Those queued before a
    // freeze are still sent.
    while (! late.empty() && now >= late.front().due)
    {
        sendRows (late.front().row0, late.front().row1);
        late.erase (late.begin());
    }
}

void LogicSurfaceHost::setFaults (Faults f, juce::uint32 now)
{
    const auto thawed = faultsNow.frozen && ! f.frozen;
    // Once the lag is switched off, waiting rows go out at once; otherwise old text could arrive
    // after newer rows and overwrite them.
    if (f.redrawLagMs == 0)
        for (const auto& rows : std::exchange (late, {}))
            sendRows (rows.row0, rows.row1);
    faultsNow = std::move (f);
    // The counts start again with each new set of faults, and each triggered fault can strike once
    // more.
    pressesSinceFaults = turnsSinceFaults = 0;
    froze = trackChanged = false;
    if (thawed)
        redraw (now);
}

// Runs after the press or turn is counted and before it is handled. With freeze set to 3 presses,
// the third press still changes the view and the lights, but its text is not drawn. Freeze is
// tested first, so a track change due at the same moment goes undrawn too.
void LogicSurfaceHost::strikeFaults (juce::uint32 now)
{
    // A count of 0 means that this kind of event never triggers the fault.
    const auto due = [this] (const When& w)
    { return (w.presses > 0 && pressesSinceFaults == w.presses) || (w.turns > 0 && turnsSinceFaults == w.turns); };

    if (! froze && due (faultsNow.freeze))
    {
        froze = true;
        faultsNow.frozen = true;
    }

    if (! trackChanged && due (faultsNow.changeTrack))
    {
        trackChanged = true;
        changeTrack (now);
    }
}

void LogicSurfaceHost::changeTrack (juce::uint32 now)
{
    if (setup.follow != nullptr && setup.selectTrack != nullptr)
    {
        // The window selects it; the strip follows from there.
        setup.selectTrack (faultsNow.otherTrack, faultsNow.otherSlots);
        // Read straight away instead of at the next poll, so the press or turn that triggered the
        // change already acts on the new strip.
        showStrip (setup.follow(), now);
        return;
    }

    Strip strip;
    strip.track = faultsNow.otherTrack;
    for (const auto& name : faultsNow.otherSlots)
    {
        const auto* plugin = LogicPlugins::find (name);
        strip.slots.push_back ({ name, plugin != nullptr ? plugin->shownInSlot() : name, {} });
    }
    // The empty entry shows as "--" below the last plug-in, like the one following() adds.
    strip.slots.push_back ({});
    showStrip (strip, now);
}

void LogicSurfaceHost::receive (const juce::MidiMessage& message, juce::uint32 now)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size >= 6 && bytes[0] == 0xF0 && std::memcmp (bytes, header, sizeof (header)) == 0)
    {
        // Drops the leading F0 and, when present, the closing F7, so offsets inside handleSysex()
        // are one lower than in the raw message.
        handleSysex (bytes + 1, size - 1 - (bytes[size - 1] == 0xF7 ? 1 : 0), now);
        return;
    }

    // Buttons and knobs are ignored until the handshake is done, and do not count towards the
    // faults either.
    if (! connected || size < 3)
        return;

    // A note-on with velocity 0 is a release, which neither acts nor counts.
    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] > 0)
    {
        ++pressesSinceFaults;
        strikeFaults (now);
        handlePress (bytes[1], now);
    }
    else if ((bytes[0] & 0xF0) == 0xB0 && bytes[1] >= 0x10 && bytes[1] <= 0x17)
    {
        ++turnsSinceFaults;
        strikeFaults (now);
        // Bit 0x40 gives the direction and the low six bits the number of ticks: 0x03 is three up,
        // 0x43 three down.
        handleVpot (bytes[1] - 0x10, (bytes[2] & 0x40) != 0 ? -(bytes[2] & 0x3F) : bytes[2], now);
    }
}

// The surface's 0x01 is answered with 0x02 and its 0x03 completes the connection, after which 0x13
// asks for the version that comes back in 0x14. A repeated 0x03 does nothing once connected.
void LogicSurfaceHost::handleSysex (const juce::uint8* inner, int size, juce::uint32 now)
{
    const auto command = inner[4];

    // Sixteen bytes reach just past the challenge: the command is at 4, seven bytes of serial at 5
    // to 11 and the challenge at 12 to 15.
    if (command == 0x01 && size >= 16)
    {
        // The answer to the surface's challenge, and Logic's serial.
        const auto* c = inner + 12;
        sendMackie ({ 0x02, logicSerial[0], logicSerial[1], logicSerial[2], logicSerial[3], logicSerial[4],
                      logicSerial[5], logicSerial[6], challengeResponse (c[0]), challengeResponse (c[1]),
                      challengeResponse (c[2]), challengeResponse (c[3]) });
    }
    else if (command == 0x03 && ! connected)
    {
        connected = true;
        sendMackie ({ 0x13, 0x00 });

        if (setup.displayOnConnect)
        {
            view = View::track;
            redraw (now);
        }
    }
    else if (command == 0x14)
    {
        for (int i = 5; i < size; ++i)
            version << (char) inner[i];
    }
}

void LogicSurfaceHost::handlePress (int note, juce::uint32 now)
{
    if (note == trackButton)
    {
        // Must come before the view changes, since leavePlugin() saves the page only while the
        // plug-in page is the current view.
        leavePlugin();
        view = View::track;
    }
    else if (note == pluginButton)
    {
        leavePlugin();
        view = View::slotList;
        openSlot = -1;
    }
    else if (note >= vpotPush && note < vpotPush + knobsPerPage && view == View::slotList)
    {
        const auto slot = note - vpotPush;
        // Pressing an empty slot, or one whose plug-in is not in the table, leaves the view as it
        // is and sends nothing.
        if (slot >= (int) slots.size() || slots[(size_t) slot].plugin == nullptr)
            return;
        openSlot = slot;
        view = View::pluginPage;
        // openSlot has to be set by now, because pageCount() counts the pages of the open slot and
        // gives 0 without one. The saved page is limited to the pages there are.
        page = setup.reopensOnLastPage ? juce::jlimit (0, pageCount() - 1, slots[(size_t) slot].lastPage) : 0;
        // With blankUntilTouched, values are therefore blank again each time a plug-in is opened.
        awake.clear();
        touchedEnds = 0;
    }
    else if ((note == cursorLeft || note == cursorRight) && view == View::pluginPage)
    {
        const auto next = page + (note == cursorRight ? 1 : -1);
        if (next < 0 || next >= pageCount())
            return;
        page = next;
        // Kept at 1 or more because 0 means that no label is showing.
        labelEnds = juce::jmax<juce::uint32> (1, now + (juce::uint32) setup.pageLabelMs);
    }
    else
    {
        return;
    }

    lightView();
    redraw (now);
}

void LogicSurfaceHost::leavePlugin()
{
    if (view == View::pluginPage && openSlot >= 0)
        slots[(size_t) openSlot].lastPage = page;
    touchedEnds = 0;
}

void LogicSurfaceHost::lightView()
{
    light (trackButton, view == View::track);
    light (pluginButton, view == View::slotList || view == View::pluginPage);
}

void LogicSurfaceHost::handleVpot (int strip, int ticks, juce::uint32 now)
{
    int index = -1;
    // Null in any view but the plug-in page, and for a knob past the last setting of a page, so
    // those turns are dropped.
    const auto* setting = knob (strip, &index);
    if (setting == nullptr || ticks == 0)
        return;

    auto& v = slots[(size_t) openSlot].values[(size_t) index];

    // A stepped knob first snaps to its grid and then moves: with a minimum and step of 10, one
    // tick up takes 253 to grid step 24, then 25, which is 260. Logarithmic knobs multiply, so 600
    // ticks cross the whole range whatever the value. Other knobs cross it in 200 ticks, which is
    // 0.24 dB a tick for -24 to 24 dB.
    if (setting->perTick > 0.0f)
        v = setting->minValue
            + (std::round ((v - setting->minValue) / setting->perTick) + (float) ticks) * setting->perTick;
    else if (setting->isChoice() || setting->unit == "samples")
        v = std::round (v) + (float) ticks;
    else if (setting->logarithmic && setting->minValue > 0.0f)
        // Frequency knobs move finer than linear ones: about 1.3 % a tick over 20 Hz-20 kHz.
        v *= std::pow (setting->maxValue / setting->minValue, (float) ticks / 600.0f);
    else
        v += (float) ticks * (setting->maxValue - setting->minValue) / 200.0f;

    // The knob stalls at either end.
    v = juce::jlimit (setting->minValue, setting->maxValue, v);

    // Holds each turned setting once. A turn against an end stop counts as well, although the
    // value stays the same.
    if (std::find (awake.begin(), awake.end(), index) == awake.end())
        awake.push_back (index);
    if (setup.touchedNameMs > 0)
    {
        touchedIndex = index;
        touchedEnds = juce::jmax<juce::uint32> (1, now + (juce::uint32) setup.touchedNameMs);
    }
    redraw (now);
}

// Worked out afresh on each call from the open slot. An open slot has a plug-in, because
// handlePress() refuses to open one without.
std::vector<std::vector<int>> LogicSurfaceHost::pages() const
{
    std::vector<std::vector<int>> result;
    if (openSlot < 0)
        return result;

    // Eight knobs a page; with a page per band, a new page also where the band changes.
    const auto& settings = slots[(size_t) openSlot].plugin->settings;
    // "Band 3 Ratio" gives 3, and names without the prefix give 0, so the settings before and
    // after the bands form groups of their own.
    const auto bandOf = [] (const LogicPlugins::Setting& s)
    { return s.name.startsWith ("Band ") ? s.name.substring (5).getIntValue() : 0; };
    for (int i = 0; i < (int) settings.size(); ++i)
    {
        // The Multipressor's 20 settings normally make pages of 8, 8 and 4. With a page per band
        // they make six: 3 crossovers, four bands of 3, and the last 5.
        const auto newBand = setup.pagePerBand && i > 0 && bandOf (settings[(size_t) i]) != bandOf (settings[(size_t) i - 1]);
        if (result.empty() || (int) result.back().size() == knobsPerPage || newBand)
            result.emplace_back();
        result.back().push_back (i);
    }
    // A plug-in without settings still gets one empty page, so an open slot has at least one.
    if (result.empty())
        result.emplace_back();
    return result;
}

juce::String LogicSurfaceHost::nameOnSurface (const LogicPlugins::Setting& s) const
{
    // The number is dropped because the page already stands for the band: "Band 2 Ratio" becomes
    // "Ratio".
    if (setup.pagePerBand && s.name.startsWith ("Band "))
        return s.name.substring (5).fromFirstOccurrenceOf (" ", false, false);
    return s.name;
}

int LogicSurfaceHost::pageCount() const
{
    return openSlot < 0 ? 0 : (int) pages().size();
}

// index is written only when a setting is found, so callers set it to -1 beforehand. strip must
// not be negative.
const LogicPlugins::Setting* LogicSurfaceHost::knob (int strip, int* index) const
{
    if (view != View::pluginPage || openSlot < 0)
        return nullptr;

    const auto layout = pages();
    if (! juce::isPositiveAndBelow (page, (int) layout.size()) || strip >= (int) layout[(size_t) page].size())
        return nullptr;

    const auto i = layout[(size_t) page][(size_t) strip];
    if (index != nullptr)
        *index = i;
    return &slots[(size_t) openSlot].plugin->settings[(size_t) i];
}

// Built in layers, the later covering the earlier: the knob names, then the touched setting's full
// name across the row, then the page label over the last two cells. The label is split across both
// cells and reads "Page 2/3" when they are joined.
juce::String LogicSurfaceHost::namesRow() const
{
    juce::StringArray names;
    for (int k = 0; k < knobsPerPage; ++k)
        names.add (knob (k) != nullptr ? nameOnSurface (*knob (k)) : juce::String());
    auto row = cells (names);

    // A turned knob's whole name shows for a moment in place of the names.
    if (touchedEnds != 0 && openSlot >= 0 && juce::isPositiveAndBelow (touchedIndex, (int) slots[(size_t) openSlot].plugin->settings.size()))
        row = padded (slots[(size_t) openSlot].plugin->settings[(size_t) touchedIndex].name, rowLength);

    // A moment after a page change, the last two cells say which page shows.
    if (labelEnds != 0)
        row = row.substring (0, 6 * cellWidth) + padded ("     Pa", cellWidth) +
              padded ("ge " + juce::String (page + 1) + "/" + juce::String (pageCount()), cellWidth);
    return row;
}

juce::String LogicSurfaceHost::valuesRow() const
{
    juce::StringArray values;
    for (int k = 0; k < knobsPerPage; ++k)
    {
        int index = -1;
        const auto* setting = knob (k, &index);
        // An empty knob leaves index at -1, which is never in awake; it shows blank in any case
        // because setting is null.
        const auto asleep = setup.blankUntilTouched && std::find (awake.begin(), awake.end(), index) == awake.end();
        values.add (setting != nullptr && ! asleep ? setting->display (slots[(size_t) openSlot].values[(size_t) index])
                                                   : juce::String());
    }

    // A value keeps its whole number and gives up letters of its unit, as
    // "10000 samples" shows "10000sa", never "1000sam".
    juce::String row;
    for (const auto& v : values)
    {
        const auto squeezed = v.removeCharacters (" ");
        const auto number = squeezed.initialSectionContainingOnly ("+-0123456789.");
        // "-12.0 dB" is eight characters and becomes "-12.0dB", and "12 dB/Oct" becomes "12dB/Oc".
        // Text that does not start with a number goes through fitCell(), which turns "Platinum
        // Digital" into "PlatDig".
        row << padded (number.isNotEmpty() && v.length() > cellWidth && number.length() <= cellWidth
                           ? squeezed.substring (0, cellWidth)
                           : fitCell (v),
                       cellWidth);
    }
    return row;
}

void LogicSurfaceHost::redraw (juce::uint32 now)
{
    // While frozen, redraws are dropped and not queued; setFaults() draws the current view when
    // the freeze ends.
    if (faultsNow.frozen)
        return;

    // A lagging Logic sends each redraw as it was, that much later.
    if (faultsNow.redrawLagMs > 0)
    {
        LateRows rows;
        rows.due = now + (juce::uint32) faultsNow.redrawLagMs;
        if (rowsOfView (rows.row0, rows.row1))
            late.push_back (std::move (rows));
        return;
    }

    // A late Logic draws once, when the time comes, whatever has changed by then.
    if (faultsNow.redrawLateMs > 0)
    {
        // Further redraws do not push a pending one back, so several changes in a row end in a
        // single drawing.
        if (redrawAt == 0)
            redrawAt = juce::jmax<juce::uint32> (1, now + (juce::uint32) faultsNow.redrawLateMs);
        return;
    }

    showView();
}

void LogicSurfaceHost::showView()
{
    juce::String row0, row1;
    if (rowsOfView (row0, row1))
        sendRows (row0, row1);
}

// Gives false and leaves both rows untouched when there is no view to show, so nothing is sent or
// queued for it.
bool LogicSurfaceHost::rowsOfView (juce::String& row0, juce::String& row1) const
{
    switch (view)
    {
    case View::none:
        return false;

    case View::track:
    {
        juce::StringArray names { track };
        row0 = cells (names);
        row1 = cells ({ "0.0" });
        return true;
    }

    case View::slotList:
    {
        juce::StringArray top;
        for (int k = 0; k < knobsPerPage; ++k)
            top.add ("Ins" + juce::String (k + 1) + "Pl");
        row0 = cells (top);
        // Shows the first eight slots, the same ones the eight knob presses can open.
        row1 = cells (slotNames());
        return true;
    }

    case View::pluginPage:
        row0 = namesRow();
        row1 = valuesRow();
        return true;
    }
    return false;
}

// sent is updated here and nowhere else in this code, so it holds the text last passed to the
// sender, which can lag behind the current view while a fault is active.
void LogicSurfaceHost::sendRows (const juce::String& row0, const juce::String& row1)
{
    const juce::String rows[] = { padded (row0, rowLength), padded (row1, rowLength) };

    // Only what changed goes out, one message per row, as Logic redraws.
    for (int r = 0; r < 2; ++r)
    {
        if (rows[r] == sent[r])
            continue;

        sent[r] = rows[r];
        std::vector<juce::uint8> bytes (std::begin (header), std::end (header));
        bytes.push_back (0x12);
        bytes.push_back ((juce::uint8) (r * rowLength));
        // Data bytes inside SysEx must stay below 0x80, so the top bit is cleared. The text should
        // be plain ASCII: another character would take several bytes and make the row longer than
        // 56.
        for (auto c : rows[r].toStdString())
            bytes.push_back ((juce::uint8) c & 0x7F);
        bytes.push_back (0xF7);
        send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }
}

// The body starts with the command byte, and its bytes must be below 0x80.
void LogicSurfaceHost::sendMackie (std::initializer_list<juce::uint8> body)
{
    std::vector<juce::uint8> bytes (std::begin (header), std::end (header));
    bytes.insert (bytes.end(), body.begin(), body.end());
    bytes.push_back (0xF7);
    send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
}

void LogicSurfaceHost::light (int note, bool on)
{
    // Sent on each call, even when the light has not changed or the display is frozen.
    send (juce::MidiMessage (0x90, note, on ? 0x7F : 0x00));
}

// Reads what was last sent, not the current view; before the first drawing it gives a row of
// spaces.
juce::String LogicSurfaceHost::row (int index) const
{
    return sent[index == 0 ? 0 : 1].isEmpty() ? juce::String::repeatedString (" ", rowLength)
                                               : sent[index == 0 ? 0 : 1];
}

// Names are given at full length; rowsOfView() shortens them to cells.
juce::StringArray LogicSurfaceHost::slotNames() const
{
    juce::StringArray names;
    for (const auto& slot : slots)
        names.add (slot.name.isEmpty() ? juce::String ("--") : slot.shown);
    return names;
}

// A slot number out of range throws std::out_of_range, while an empty slot or an unknown setting
// gives 0.
float LogicSurfaceHost::value (int slot, const juce::String& setting) const
{
    const auto& s = slots.at ((size_t) slot);
    return s.plugin != nullptr && s.plugin->indexOf (setting) >= 0 ? s.values[(size_t) s.plugin->indexOf (setting)]
                                                                   : 0.0f;
}

// Formats the stored value in full, before any shortening to a cell, and gives an empty string for
// an unknown setting.
juce::String LogicSurfaceHost::shown (int slot, const juce::String& setting) const
{
    const auto& s = slots.at ((size_t) slot);
    const auto i = s.plugin != nullptr ? s.plugin->indexOf (setting) : -1;
    return i >= 0 ? s.plugin->settings[(size_t) i].display (s.values[(size_t) i]) : juce::String();
}
