// What the test hook reads from a client before anything acts on it: request
// lines and tokens. Pure functions, fuzzed on their own.

#include "TestHook.h"

#include "page/PageMessage.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Whether the JSON reader can read every number without overflowing: it
    gathers an integer part in 64 bits and an exponent in an int, and takes a
    "-" before anything but a digit for a number all the same. */
bool numbersFit (const std::string& text)
{
    enum class Part { none, integer, fraction, exponentSign, exponent };
    auto part = Part::none;
    int digits = 0;
    bool inString = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '-' && part == Part::none)
        {
            auto next = i + 1;
            while (next < text.size() && juce::CharacterFunctions::isWhitespace (text[next]))
                ++next;
            if (next >= text.size() || text[next] < '0' || text[next] > '9')
                return false;
            continue;
        }

        const bool isDigit = c >= '0' && c <= '9';
        switch (part)
        {
            case Part::none:
                if (isDigit)
                {
                    part = Part::integer;
                    digits = 1;
                    continue;
                }
                break;
            case Part::integer:
                if (isDigit)
                {
                    if (++digits > 18)
                        return false;
                    continue;
                }
                if (c == '.')
                {
                    part = Part::fraction;
                    continue;
                }
                if (c == 'e' || c == 'E')
                {
                    part = Part::exponentSign;
                    continue;
                }
                break;
            case Part::fraction:
                if (isDigit)
                    continue;
                if (c == 'e' || c == 'E')
                {
                    part = Part::exponentSign;
                    continue;
                }
                break;
            case Part::exponentSign:
                digits = 0;
                part = Part::exponent;
                if (c == '+' || c == '-')
                    continue;
                [[fallthrough]];
            case Part::exponent:
                if (isDigit)
                {
                    // leading zeros count for nothing
                    if ((digits > 0 || c != '0') && ++digits > 4)
                        return false;
                    continue;
                }
                break;
        }
        part = Part::none;
        inString = c == '"';
    }
    return true;
}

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
    if (! PageMessage::nestingWithin (text, maxRequestNesting) || ! numbersFit (text) || ! PageMessage::keysNamed (text)
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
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

