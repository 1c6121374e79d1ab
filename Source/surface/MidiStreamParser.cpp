/*
 * Sorts a byte stream into messages one byte at a time, with all progress kept in members so a
 * message may span calls. Status bytes choose what is being collected, and data bytes complete it.
 */
#include "surface/MidiStreamParser.h"

void MidiStreamParser::reset() noexcept
{
    sysex.clear();
    inSysex = false;
    runningStatus = 0;
    held = 0;
}

int MidiStreamParser::dataLength (juce::uint8 status) noexcept
{
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 1;
    return 2;
}

void MidiStreamParser::feed (const juce::uint8* bytes, int size, const Delivery& deliver)
{
    for (int i = 0; i < size; ++i)
    {
        const auto b = bytes[i];

        if (inSysex)
        {
            if (b < 0x80)
            {
                // Past the limit bytes are dropped, but the message stays open until a status byte
                // ends it.
                if (sysex.size() < maxSysexSize)
                    sysex.push_back (b);
                continue;
            }

            if (b >= 0xF8)
                continue;

            // Any other status ends the message, which is closed as it stands.
            sysex.push_back (0xF7);
            inSysex = false;
            deliver (juce::MidiMessage (sysex.data(), (int) sysex.size()));
            sysex.clear();

            // Any other status byte also begins the next message, so it falls through.
            if (b == 0xF7)
                continue;
        }

        if (b >= 0x80)
        {
            handleStatus (b, deliver);
            continue;
        }

        if (runningStatus == 0)
            continue;

        data[held++] = b;

        // 90 3C 64 3E 64 gives two note-ons, because the status is kept after the first.
        if (held == dataLength (runningStatus))
        {
            const juce::uint8 message[3] = { runningStatus, data[0], data[1] };
            deliver (juce::MidiMessage (message, 1 + held));
            held = 0;

            // These statuses do not repeat, so data bytes after them are skipped until a new
            // status.
            if (runningStatus >= 0xF1 && runningStatus <= 0xF3)
                runningStatus = 0;
        }
    }
}

void MidiStreamParser::handleStatus (juce::uint8 status, const Delivery& deliver)
{
    if (status >= 0xF8)
        return;

    // Drops the data of a message cut short by this status.
    held = 0;

    if (status == 0xF0)
    {
        inSysex = true;
        runningStatus = 0;
        sysex.clear();
        sysex.push_back (0xF0);
        return;
    }

    if (status >= 0xF4)
    {
        runningStatus = 0;
        deliver (juce::MidiMessage (&status, 1));
        return;
    }

    runningStatus = status;
}
