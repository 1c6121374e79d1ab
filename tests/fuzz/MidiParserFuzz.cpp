// Bytes from the helper link, cut into datagrams at lengths the input picks,
// through the link's parser into the surface. Nothing may crash, and the
// display and log keep their shape.
#include "surface/MackieControl.h"
#include "surface/MidiStreamParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static MackieControl surface;
    MidiStreamParser parser;
    const auto deliver = [] (const juce::MidiMessage& m) { surface.handleIncomingMidiMessage (nullptr, m); };

    // Each piece: one length byte, then up to that many bytes.
    for (size_t at = 0; at < size;)
    {
        const auto length = std::min<size_t> (data[at], size - at - 1);
        parser.feed (data + at + 1, (int) length, deliver);
        at += 1 + length;
    }

    const auto state = surface.state();
    if (surface.displayRow (0).length() != MackieControl::rowLength ||
        surface.displayRow (1).length() != MackieControl::rowLength ||
        state["log"].size() > MackieControl::maxLogLines)
        std::abort();

    return 0;
}
