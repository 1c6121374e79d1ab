// The ".pst" reader and the writer's in-memory step: any bytes as a settings
// file or a factory default. What reads must read consistently; what is written
// must read back with exactly the values given and every other byte kept.
#include "FuzzSupport.h"
#include "logic/LogicPresets.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = LogicPresets::readSettings (data, size);
    if (read.has_value())
    {
        FUZZ_CHECK (size >= 32);
        FUZZ_CHECK (read->length == (int) size);
        FUZZ_CHECK (read->values.size() == (size - 28) / 4);
    }

    // Values from the input's first bytes: a setting number (some out of range)
    // and a value; the same setting twice now and then.
    juce::Array<juce::var> values;
    for (size_t at = 0; at + 5 <= std::min<size_t> (size, 40); at += 5)
    {
        const int n = (int) data[at] - 8;
        float v;
        std::memcpy (&v, data + at + 1, 4);
        values.add (juce::var (juce::Array<juce::var> { n, (double) v }));
    }
    const auto optionsBits = size > 0 ? data[size - 1] : 0;
    juce::var options;
    if (optionsBits & 1)
    {
        auto* o = new juce::DynamicObject();
        if (optionsBits & 2)
            o->setProperty ("code", read.has_value() ? read->code : 0);
        if (optionsBits & 4)
            o->setProperty ("size", (int) size);
        options = juce::var (o);
    }

    const juce::MemoryBlock factory (data, size);
    const auto applied = LogicPresets::applySettings ("Fuzz", factory, values, options);
    if (applied.error.isNotEmpty())
    {
        FUZZ_CHECK (applied.bytes.isEmpty());
        return 0;
    }

    // Success needs a readable default; the result reads back the same way.
    FUZZ_CHECK (read.has_value());
    FUZZ_CHECK (applied.bytes.getSize() == size);
    FUZZ_CHECK (applied.code == read->code);
    const auto back = LogicPresets::readSettings (applied.bytes.getData(), applied.bytes.getSize());
    FUZZ_CHECK (back.has_value() && back->highByteFirst == read->highByteFirst && back->code == read->code);
    FUZZ_CHECK (applied.changed.size() == values.size());

    // The last value given for a setting is what the file holds; untouched settings keep their bits.
    std::vector<bool> touched (back->values.size(), false);
    for (int i = values.size(); --i >= 0;)
    {
        const auto n = (size_t) (int) values[i][0];
        const auto wanted = (float) (double) values[i][1];
        if (! touched[n])
            FUZZ_CHECK (std::memcmp (&back->values[n], &wanted, 4) == 0);
        touched[n] = true;
    }
    for (size_t n = 0; n < touched.size(); ++n)
        if (! touched[n])
            FUZZ_CHECK (std::memcmp (&back->values[n], &read->values[n], 4) == 0);
    FUZZ_CHECK (std::memcmp (applied.bytes.getData(), data, 28) == 0);
    FUZZ_CHECK (fuzz_support::jsonRoundTrips (applied.changed));
    return 0;
}
