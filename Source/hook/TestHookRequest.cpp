// What the test hook reads from a client before anything acts on it: request
// lines and tokens. Pure functions, fuzzed on their own.

#include "hook/TestHook.h"

#include "page/JsonText.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Whether no number in the value is infinite (an exponent past a double's range). */
bool allFinite (const juce::var& v)
{
    if (v.isDouble())
        return std::isfinite ((double) v);
    if (const auto* array = v.getArray())
        return std::all_of (array->begin(), array->end(), [] (const juce::var& e) { return allFinite (e); });
    if (auto* object = v.getDynamicObject())
        for (const auto& p : object->getProperties())
            if (! allFinite (p.value))
                return false;
    return true;
}
} // namespace

juce::var TestHook::parseJson (const std::string& text)
{
    // The JSON reader recurses per level, keeps integers in 64 bits and exponents
    // in an int, takes a lone "-" for a number and asserts on an empty key: none of
    // these from outside may reach it.
    if (! JsonText::nestingWithin (text, maxRequestNesting) || ! JsonText::readable (text))
        return {};

    juce::var value;
    if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), value).failed() || ! allFinite (value))
        return {};
    return value;
}

juce::var TestHook::parseRequest (const std::string& line)
{
    auto request = parseJson (line);
    return request.isObject() ? request : juce::var();
}

bool TestHook::tokenMatches (const juce::var& request, const juce::String& expected)
{
    const auto given = request.getProperty ("token", {});
    if (! given.isString() || expected.isEmpty())
        return false;

    const auto text = given.toString().toStdString();
    const auto wanted = expected.toStdString();
    if (text.empty() || text.size() != wanted.size())
        return false;

    unsigned char difference = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
        difference |= (unsigned char) (text[i] ^ wanted[i]);
    return difference == 0;
}

