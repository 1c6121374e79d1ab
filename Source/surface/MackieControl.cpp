/*
 * Plays the part of a Mackie Control unit toward Logic, over a pair of MIDI ports or over a link
 * to a helper. Outgoing actions all end in sendRaw, which picks the connection and logs the bytes;
 * incoming messages pass through handleIncomingMidiMessage, which answers the handshake and
 * updates lights and display. The lock guards the connection and everything state reports, because
 * messages can arrive while the message thread reads. The changes counter moves with each update,
 * so a reader can tell whether anything is new.
 */
#include "surface/MackieControl.h"

#include "surface/MackieHelperLink.h"

#include "platform/MessageThreadHold.h"

namespace
{
// F0, manufacturer 00 00 66, device 14: a main unit.
constexpr juce::uint8 header[] = { 0xF0, 0x00, 0x00, 0x66, 0x14 };
// The surface's fixed identity toward Logic, and the value Logic answers from.
constexpr juce::uint8 serialNumber[] = { 'T', 'R', 'V', 'L', '0', '0', '1' };
constexpr juce::uint8 challenge[] = { 0x12, 0x34, 0x56, 0x78 };

constexpr int trackButton = 40;
constexpr int pluginButton = 43;

std::atomic<int> helperPort { 47811 };
// 4 << 20 is 4194304 bytes. It is read when a link is bound, so a new value takes effect at the
// next open.
std::atomic<int> helperReceiveBuffer { 4 << 20 };

juce::String stringOf (const std::array<char, MackieControl::displaySize>& display, int start, int length)
{
    return juce::String (display.data() + start, (size_t) length);
}
} // namespace

MackieControl::MackieControl()
{
    // Blanks rather than zeros, so both rows have their full width before any text arrives.
    display.fill (' ');
}

// Whichever thread the last holder goes on: its timer and the link's thread
// belong to the message thread, which is held meanwhile (within a bound).
MackieControl::~MackieControl()
{
    const MessageThreadHold hold (2000);
    close();
}

void MackieControl::setHelperPort (int port) noexcept
{
    helperPort = port;
}

int MackieControl::getHelperPort() noexcept
{
    return helperPort.load();
}

void MackieControl::setHelperReceiveBuffer (int bytes) noexcept
{
    helperReceiveBuffer = bytes;
}

int MackieControl::getHelperReceiveBuffer() noexcept
{
    return helperReceiveBuffer.load();
}

// Answers 0 when there is no link, which includes a connection over ports.
int MackieControl::linkReceiveBuffer() const
{
    const juce::ScopedLock hold (lock);
    return link != nullptr ? link->receiveBufferBytes() : 0;
}

// Starts from a closed connection and an empty record, then takes one of two ways: ports when an
// output is named, the helper link when both identifiers are empty. On failure neither connection
// is stored, and the reason stays in error.
void MackieControl::open (const juce::String& outputIdentifier, const juce::String& inputIdentifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    close();

    const juce::ScopedLock hold (lock);
    error = {};
    display.fill (' ');
    lights.clear();
    log.clear();
    online = false;

    if (outputIdentifier.isNotEmpty())
    {
        auto midi = VirtualMidi::current();
        auto output = midi->openOutput (outputIdentifier);
        // The input is tried only once the output is open, and both are needed. With an output
        // that opens and an empty input identifier, the error names the port from Logic.
        auto input =
            output != nullptr && inputIdentifier.isNotEmpty() ? midi->openInput (inputIdentifier, *this) : nullptr;

        if (output != nullptr && input != nullptr)
        {
            outputPort = std::move (output);
            inputPort = std::move (input);
            toLogic = outputPort->getName();
            fromLogic = inputPort->getName();
            // Started after both ports are stored, because an incoming handshake is answered
            // through outputPort.
            inputPort->start();
        }
        else
        {
            error = output != nullptr ? "Could not open the port from Logic." : "Could not open the port to Logic.";
        }
    }
    else if (inputIdentifier.isNotEmpty())
    {
        // Without a way to Logic the way back is no use.
        error = "Could not open the port to Logic.";
    }
    else
    {
        // Kept local until it is bound, so a failed bind leaves link null and isOpen false.
        auto newLink = std::make_unique<HelperLink> (*this);

        if (newLink->bind (helperReceiveBuffer.load()))
        {
            // The system may give less than was asked, and says nothing of it.
            note ("# helper link: receive buffer " + juce::String (newLink->receiveBufferBytes()) + " bytes (asked "
                  + juce::String (helperReceiveBuffer.load()) + ")");
            // Whether the helper runs shows later, in helperOk.
            newLink->ping();
            newLink->startThread();
            link = std::move (newLink);
            toLogic = "Tarvel Surface";
            fromLogic = "Tarvel Surface Feedback";
        }
        else
        {
            error = "Could not reach Tarvel's surface helper.";
        }
    }

    if (outputPort != nullptr || link != nullptr)
    {
        {
            const juce::ScopedUnlock release (lock);
            sendHostConnectionQuery();
        }
        // timerCallback compares this mark with version one second later to learn whether display
        // text has come.
        versionAtOpening = version;
        startTimer (1000);
    }

    // Counted after a failure too, so a reader watching the counter picks up the error.
    ++changes;
}

// Takes the connection down in order: timer, input, link, then the ports. May be called when
// nothing is open; display, lights and log are left as they were.
void MackieControl::close()
{
    // Stopped first, so the delayed button presses of timerCallback cannot follow a close.
    stopTimer();

    VirtualMidi::Input* input = nullptr;
    {
        const juce::ScopedLock hold (lock);
        input = inputPort.get();
    }

    // Outside the lock, so a message being delivered can finish.
    if (input != nullptr)
        input->stop();

    std::unique_ptr<HelperLink> oldLink;
    {
        const juce::ScopedLock hold (lock);
        // Moved out under the lock but destroyed outside it, so a link thread that is waiting for
        // the lock can finish. From here on sendRaw no longer finds the link.
        oldLink = std::move (link);
    }
    oldLink.reset();

    const juce::ScopedLock hold (lock);
    inputPort.reset();
    outputPort.reset();
    online = false;
    ++changes;
}

bool MackieControl::isOpen() const
{
    const juce::ScopedLock hold (lock);
    return outputPort != nullptr || link != nullptr;
}

bool MackieControl::isOnline() const
{
    const juce::ScopedLock hold (lock);
    return (outputPort != nullptr || link != nullptr) && online;
}

juce::var MackieControl::state() const
{
    const juce::ScopedLock hold (lock);
    const auto isOpenNow = outputPort != nullptr || link != nullptr;

    auto* object = new juce::DynamicObject();
    // Tells whether the last open met an error, not whether a connection exists: after a normal
    // close ok is true and open is false.
    object->setProperty ("ok", error.isEmpty());
    object->setProperty ("open", isOpenNow);
    object->setProperty ("online", online);
    object->setProperty ("toLogic", isOpenNow ? toLogic : juce::String());
    object->setProperty ("fromLogic", isOpenNow ? fromLogic : juce::String());

    if (link != nullptr)
    {
        // Answering with its ports gone, the helper runs but Logic cannot reach it.
        const auto answers = link->helperAnswers();
        const auto ports = link->helperHasPorts();
        object->setProperty ("helper", true);
        object->setProperty ("helperOk", answers && ports);
        object->setProperty ("helperStatus", ! answers ? "helper not running"
                                                       : (ports ? "helper running" : "helper running, no MIDI ports"));
    }

    if (error.isNotEmpty())
        object->setProperty ("error", error);

    juce::Array<juce::var> rows { stringOf (display, 0, rowLength), stringOf (display, rowLength, rowLength) };
    object->setProperty ("lcd", rows);

    auto* lit = new juce::DynamicObject();
    // Lights that were switched off stay in the map as false; the page gets the lit ones alone.
    for (const auto& [number, on] : lights)
        if (on)
            lit->setProperty (juce::String (number), true);
    object->setProperty ("lights", juce::var (lit));

    juce::Array<juce::var> lines;
    for (const auto& line : log)
        lines.add (line);
    object->setProperty ("log", lines);
    object->setProperty ("changes", changes);
    return juce::var (object);
}

juce::var MackieControl::inputs()
{
    return VirtualMidi::describe (VirtualMidi::current()->inputs(), { "Tarvel Surface Feedback", "Tarvel Surface" });
}

juce::String MackieControl::displayRow (int row) const
{
    const juce::ScopedLock hold (lock);
    return stringOf (display, row == 0 ? 0 : rowLength, rowLength);
}

// Counts display messages only, whereas changes also moves with log lines, lights and the online
// flag.
int MackieControl::displayVersion() const
{
    const juce::ScopedLock hold (lock);
    return version;
}

bool MackieControl::press (int note)
{
    const auto n = juce::jlimit (0, 127, note);

    // Without a connection the press ends here; otherwise the release follows at once, so the
    // button is not left held.
    if (! button (n, true))
        return false;

    return button (n, false);
}

bool MackieControl::button (int note, bool down)
{
    // A release is a note-on with velocity 0, not a note-off.
    return sendRaw (juce::MidiMessage (0x90, juce::jlimit (0, 127, note), down ? 0x7F : 0x00));
}

bool MackieControl::vpot (int strip, int ticks)
{
    // No movement sends nothing, but still answers whether a connection is open.
    if (ticks == 0)
        return isOpen();

    const auto t = juce::jlimit (-15, 15, ticks);
    // Turns one way are sent as the count itself, turns the other way as 0x40 plus the count: 3
    // gives 0x03, -3 gives 0x43. The limit of 15 keeps the count within its four low bits.
    const auto value = t > 0 ? t : 0x40 - t;
    return sendRaw (juce::MidiMessage (0xB0, 0x10 + juce::jlimit (0, 7, strip), value));
}

bool MackieControl::fader (int index, int value)
{
    const auto v = juce::jlimit (0, 16383, value);
    // The 14-bit value is split into two 7-bit halves, low half first: 10000 becomes 16 and 78.
    // The index selects the MIDI channel, giving status bytes E0 to E8.
    return sendRaw (juce::MidiMessage (0xE0 + juce::jlimit (0, 8, index), v & 0x7F, v >> 7));
}

bool MackieControl::sendRaw (const juce::MidiMessage& message)
{
    {
        // Held during the send, so close cannot take the connection away in the middle of it. True
        // means the message was handed over, not that Logic received it.
        const juce::ScopedLock hold (lock);

        if (link != nullptr)
            link->send (message.getRawData(), message.getRawDataSize());
        else if (outputPort != nullptr)
            outputPort->send (message);
        else
            return false;
    }

    appendLog (logLine ("> ", message));
    return true;
}

void MackieControl::note (const juce::String& line)
{
    appendLog (line);
}

void MackieControl::appendLog (const juce::String& line)
{
    const juce::ScopedLock hold (lock);
    log.add (line);

    // Progress lines ("#") outlive traffic: traffic goes first, down to 300 lines.
    if (log.size() > maxLogLines)
    {
        // The index moves on only past a progress line; after a removal the next line has slid
        // into the same place.
        for (int i = 0; i < log.size() && log.size() > 300;)
        {
            if (log[i].startsWith ("#"))
                ++i;
            else
                log.remove (i);
        }

        // Whatever is still over the limit goes from the oldest end, progress lines included.
        if (log.size() > maxLogLines)
            log.removeRange (0, log.size() - maxLogLines);
    }

    ++changes;
}

// Writes the bytes as two-digit hex: a press of note 40 reads "> 90 28 7F". Beyond 40 bytes an
// ellipsis stands for the rest.
juce::String MackieControl::logLine (const char* prefix, const juce::MidiMessage& message)
{
    constexpr int maxBytes = 40;
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    juce::String line (prefix);
    for (int i = 0; i < juce::jmin (size, maxBytes); ++i)
        line << juce::String::toHexString (bytes[i]).paddedLeft ('0', 2).toUpperCase() << ' ';

    if (size > maxBytes)
        line << juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    return line.trimEnd();
}

void MackieControl::sendSysex (std::initializer_list<juce::uint8> body)
{
    // Header and end byte take 6 of the 32, so a body may have at most 26 bytes. The longest one
    // here, the connection query, has 12.
    juce::uint8 bytes[32];
    int size = 0;

    for (auto b : header)
        bytes[size++] = b;
    for (auto b : body)
        bytes[size++] = b;
    bytes[size++] = 0xF7;

    sendRaw (juce::MidiMessage (bytes, size));
}

void MackieControl::sendHostConnectionQuery()
{
    const auto& s = serialNumber;
    const auto& c = challenge;
    sendSysex ({ 0x01, s[0], s[1], s[2], s[3], s[4], s[5], s[6], c[0], c[1], c[2], c[3] });
}

void MackieControl::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size <= 0)
        return;

    const auto status = bytes[0];
    const auto kind = status & 0xF0;

    if (status != 0xF0)
    {
        // Level meters and the time-code and assignment digits would drown the log.
        if (kind == 0xD0 || (kind == 0xB0 && size >= 2 && bytes[1] >= 0x40 && bytes[1] <= 0x4B))
            return;

        if ((kind == 0x90 || kind == 0x80) && size >= 3)
        {
            const juce::ScopedLock hold (lock);
            // A note-on with velocity 0 and a note-off both turn the light off.
            lights[bytes[1]] = kind == 0x90 && bytes[2] > 0;
        }

        appendLog (logLine ("< ", message));
        return;
    }

    // The bytes between F0 and F7.
    const auto* inner = bytes + 1;
    // The end byte is subtracted only if present. F0 00 00 66 14 00 F7 has 7 bytes and leaves 5,
    // the least that holds the header and a command.
    const auto innerSize = size - 1 - (bytes[size - 1] == 0xF7 && size > 1 ? 1 : 0);

    if (innerSize < 5 || std::memcmp (inner, header + 1, 4) != 0)
    {
        appendLog ("< SysEx (not Mackie Control) " + juce::String (innerSize) + " bytes");
        return;
    }

    const auto command = inner[4];

    // Display text returns before the logging below, so the log does not fill with it. A message
    // too short to carry an offset is merely logged.
    if (command == 0x12 && innerSize >= 6)
    {
        updateDisplay (inner, innerSize);
        return;
    }

    appendLog (logLine ("< ", message));

    // Logic's side of the handshake: 0x00 is answered with the query, 0x02 with a confirmation
    // that puts the surface online, and 0x13 with a version text. Other commands leave no more
    // than their log line.
    switch (command)
    {
    case 0x00:
        sendHostConnectionQuery();
        break;

    case 0x02:
        sendSysex ({ 0x03, serialNumber[0], serialNumber[1], serialNumber[2], serialNumber[3], serialNumber[4],
                     serialNumber[5], serialNumber[6] });
        {
            const juce::ScopedLock hold (lock);
            online = true;
            ++changes;
        }
        break;

    case 0x0F:
    {
        const juce::ScopedLock hold (lock);
        // Lasts until the next 0x02 or display message, either of which sets it again.
        online = false;
        ++changes;
        break;
    }

    case 0x13:
        sendSysex ({ 0x14, 'V', '1', '.', '0', '2' });
        break;

    default:
        break;
    }
}

void MackieControl::updateDisplay (const juce::uint8* inner, int size)
{
    const juce::ScopedLock hold (lock);
    // The offset counts cells across both rows, so rowLength is the first cell of the second row.
    // Text running past the last cell is cut off, and bytes outside printable ASCII become blanks.
    const int offset = inner[5];

    if (size >= 7 && offset < displaySize)
    {
        for (int i = 6, position = offset; i < size && position < displaySize; ++i, ++position)
        {
            const auto c = inner[i];
            display[(size_t) position] = c >= 0x20 && c <= 0x7E ? (char) c : ' ';
        }
    }

    // Display text proves that Logic is talking to the surface, even if no handshake was seen.
    online = true;
    ++changes;
    ++version;
}

void MackieControl::timerCallback()
{
    // The timer would repeat each second; stopping it here makes the check run once per open.
    stopTimer();

    // Logic sent no display text in the first second: ask for the slot list.
    bool quiet = false;
    {
        const juce::ScopedLock hold (lock);
        quiet = (outputPort != nullptr || link != nullptr) && version == versionAtOpening;
    }

    if (quiet)
    {
        // The track button goes first, then the plug-in button, each as a full press and release.
        press (trackButton);
        press (pluginButton);
    }
}
