/*
 * Checks for the fuzz targets that a JSON value survives being written and parsed again, and keeps
 * one temporary folder for the life of the process.
 */
#include "FuzzSupport.h"

#include <cmath>

namespace fuzz_support
{
namespace
{
bool sameShape (const juce::var& a, const juce::var& b)
{
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (! sameShape (a[i], b[i]))
                return false;
        return true;
    }
    if (auto* objectA = a.getDynamicObject())
    {
        auto* objectB = b.getDynamicObject();
        // Equal counts, plus each name in a being found in b, mean the same set of names; their
        // order does not matter.
        if (objectB == nullptr || objectA->getProperties().size() != objectB->getProperties().size())
            return false;
        for (const auto& property : objectA->getProperties())
            if (! objectB->hasProperty (property.name) || ! sameShape (property.value, objectB->getProperty (property.name)))
                return false;
        return true;
    }
    // The tolerance is relative above 1 and absolute below: 1000000 allows 1e-6, 0.001 allows
    // 1e-12. NaN matches no number, itself included.
    if (a.isDouble() || b.isDouble())
        return (a.isDouble() || a.isInt() || a.isInt64()) && (b.isDouble() || b.isInt() || b.isInt64())
               && std::abs ((double) a - (double) b) <= 1.0e-12 * std::max (1.0, std::abs ((double) a));
    return a == b;
}
} // namespace

const juce::File& scratch()
{
    static const struct Folder
    {
        Folder()
        {
            file = juce::File::createTempFile ("tarvel-fuzz");
            file.createDirectory();
        }
        // Runs at normal exit; a trap or abort leaves the folder behind.
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    } folder;
    return folder.file;
}

bool jsonRoundTrips (const juce::var& value)
{
    // Valid JSON with the same shape; the last digit of a double may differ, since
    // JUCE writes and reads doubles through text that does not always round trip.
    const auto text = juce::JSON::toString (value, true);
    juce::var parsed;
    // Success is read from the parse result, not from the value, since a parsed null is valid JSON
    // too.
    if (juce::JSON::parse (text, parsed).wasOk() && sameShape (value, parsed))
        return true;
    std::fprintf (stderr, "JSON that does not come back:\n%s\n", text.toRawUTF8());
    return false;
}
} // namespace fuzz_support
