#include "LogicSurfaceHost.h"

#include <cmath>

namespace
{
constexpr juce::uint8 header[] = { 0xF0, 0x00, 0x00, 0x66, 0x14 };
constexpr juce::uint8 logicSerial[] = { 'L', 'O', 'G', 'I', 'C', '1', '0' };
constexpr int rowLength = 56;
constexpr int cellWidth = 7;
constexpr int knobsPerPage = 8;
constexpr juce::uint32 queryIntervalMs = 2000;

constexpr int trackButton = 40, pluginButton = 43, cursorLeft = 98, cursorRight = 99, vpotPush = 32;

juce::String padded (const juce::String& text, int length)
{
    return text.substring (0, length).paddedRight (' ', length);
}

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
    for (const auto& name : setup.slots)
    {
        Slot slot;
        slot.name = name;
        slot.plugin = LogicPlugins::find (name);
        if (slot.plugin != nullptr)
            for (const auto& setting : slot.plugin->settings)
                slot.values.push_back (setting.defaultValue);
        slots.push_back (std::move (slot));
    }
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
    if (words.size() < 2 || words.size() > cellWidth)
        return squeezed.substring (0, cellWidth);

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

void LogicSurfaceHost::start (juce::uint32 now)
{
    sendMackie ({ 0x00 });
    nextQuery = now + queryIntervalMs;
}

void LogicSurfaceHost::tick (juce::uint32 now)
{
    if (! connected && nextQuery != 0 && now >= nextQuery)
        start (now);

    if (labelEnds != 0 && now >= labelEnds)
    {
        labelEnds = 0;
        showView (now);
    }
}

void LogicSurfaceHost::receive (const juce::MidiMessage& message, juce::uint32 now)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size >= 6 && bytes[0] == 0xF0 && std::memcmp (bytes, header, sizeof (header)) == 0)
    {
        handleSysex (bytes + 1, size - 1 - (bytes[size - 1] == 0xF7 ? 1 : 0), now);
        return;
    }

    if (! connected || size < 3)
        return;

    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] > 0)
        handlePress (bytes[1], now);
    else if ((bytes[0] & 0xF0) == 0xB0 && bytes[1] >= 0x10 && bytes[1] <= 0x17)
        handleVpot (bytes[1] - 0x10, (bytes[2] & 0x40) != 0 ? -(bytes[2] & 0x3F) : bytes[2]);
}

void LogicSurfaceHost::handleSysex (const juce::uint8* inner, int size, juce::uint32 now)
{
    const auto command = inner[4];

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
            showView (now);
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
        view = View::track;
    }
    else if (note == pluginButton)
    {
        view = View::slotList;
        openSlot = -1;
    }
    else if (note >= vpotPush && note < vpotPush + knobsPerPage && view == View::slotList)
    {
        const auto slot = note - vpotPush;
        if (slot >= (int) slots.size() || slots[(size_t) slot].plugin == nullptr)
            return;
        openSlot = slot;
        page = 0;
        view = View::pluginPage;
    }
    else if ((note == cursorLeft || note == cursorRight) && view == View::pluginPage)
    {
        const auto next = page + (note == cursorRight ? 1 : -1);
        if (next < 0 || next >= pageCount())
            return;
        page = next;
        labelEnds = juce::jmax<juce::uint32> (1, now + (juce::uint32) setup.pageLabelMs);
    }
    else
    {
        return;
    }

    light (trackButton, view == View::track);
    light (pluginButton, view == View::slotList || view == View::pluginPage);
    showView (now);
}

void LogicSurfaceHost::handleVpot (int strip, int ticks)
{
    int index = -1;
    const auto* setting = knob (strip, &index);
    if (setting == nullptr || ticks == 0)
        return;

    auto& v = slots[(size_t) openSlot].values[(size_t) index];

    if (setting->isChoice() || setting->unit == "samples")
        v = std::round (v) + (float) ticks;
    else if (setting->logarithmic && setting->minValue > 0.0f)
        v *= std::pow (setting->maxValue / setting->minValue, (float) ticks / 200.0f);
    else
        v += (float) ticks * (setting->maxValue - setting->minValue) / 200.0f;

    // The knob stalls at either end.
    v = juce::jlimit (setting->minValue, setting->maxValue, v);
    sendRows (sent[0], valuesRow());
}

int LogicSurfaceHost::pageCount() const
{
    if (openSlot < 0)
        return 0;
    const auto n = (int) slots[(size_t) openSlot].plugin->settings.size();
    return juce::jmax (1, (n + knobsPerPage - 1) / knobsPerPage);
}

const LogicPlugins::Setting* LogicSurfaceHost::knob (int strip, int* index) const
{
    if (view != View::pluginPage || openSlot < 0)
        return nullptr;

    const auto i = page * knobsPerPage + strip;
    const auto& settings = slots[(size_t) openSlot].plugin->settings;
    if (i >= (int) settings.size())
        return nullptr;

    if (index != nullptr)
        *index = i;
    return &settings[(size_t) i];
}

juce::String LogicSurfaceHost::namesRow() const
{
    juce::StringArray names;
    for (int k = 0; k < knobsPerPage; ++k)
        names.add (knob (k) != nullptr ? knob (k)->name : juce::String());
    auto row = cells (names);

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
        values.add (setting != nullptr ? setting->display (slots[(size_t) openSlot].values[(size_t) index])
                                       : juce::String());
    }
    return cells (values);
}

void LogicSurfaceHost::showView (juce::uint32)
{
    switch (view)
    {
    case View::none:
        return;

    case View::track:
    {
        juce::StringArray names { setup.trackName };
        sendRows (cells (names), cells ({ "0.0" }));
        return;
    }

    case View::slotList:
    {
        juce::StringArray top, bottom;
        for (int k = 0; k < knobsPerPage; ++k)
        {
            top.add ("Ins" + juce::String (k + 1) + "Pl");
            if (k >= (int) slots.size())
                bottom.add ({});
            else if (slots[(size_t) k].name.isEmpty())
                bottom.add ("--");
            else if (slots[(size_t) k].plugin != nullptr)
                bottom.add (slots[(size_t) k].plugin->shownInSlot());
            else
                bottom.add (slots[(size_t) k].name);
        }
        sendRows (cells (top), cells (bottom));
        return;
    }

    case View::pluginPage:
        sendRows (namesRow(), valuesRow());
        return;
    }
}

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
        for (auto c : rows[r].toStdString())
            bytes.push_back ((juce::uint8) c & 0x7F);
        bytes.push_back (0xF7);
        send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }
}

void LogicSurfaceHost::sendMackie (std::initializer_list<juce::uint8> body)
{
    std::vector<juce::uint8> bytes (std::begin (header), std::end (header));
    bytes.insert (bytes.end(), body.begin(), body.end());
    bytes.push_back (0xF7);
    send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
}

void LogicSurfaceHost::light (int note, bool on)
{
    send (juce::MidiMessage (0x90, note, on ? 0x7F : 0x00));
}

juce::String LogicSurfaceHost::row (int index) const
{
    return sent[index == 0 ? 0 : 1].isEmpty() ? juce::String::repeatedString (" ", rowLength)
                                               : sent[index == 0 ? 0 : 1];
}

float LogicSurfaceHost::value (int slot, const juce::String& setting) const
{
    const auto& s = slots.at ((size_t) slot);
    return s.plugin != nullptr && s.plugin->indexOf (setting) >= 0 ? s.values[(size_t) s.plugin->indexOf (setting)]
                                                                   : 0.0f;
}

juce::String LogicSurfaceHost::shown (int slot, const juce::String& setting) const
{
    const auto& s = slots.at ((size_t) slot);
    const auto i = s.plugin != nullptr ? s.plugin->indexOf (setting) : -1;
    return i >= 0 ? s.plugin->settings[(size_t) i].display (s.values[(size_t) i]) : juce::String();
}
