#include "PageMessage.h"

#include <cmath>

namespace
{
bool isFiniteNumber (const juce::var& v)
{
    return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v);
}
} // namespace

bool PageMessage::nestingWithin (const std::string& text, int maxNesting)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (const auto c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return true;
}

bool PageMessage::keysNamed (const std::string& text)
{
    bool inString = false, escaped = false;
    size_t opened = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (! inString)
        {
            if (c == '"')
            {
                inString = true;
                opened = i;
            }
            continue;
        }
        if (escaped)
        {
            escaped = false;
            continue;
        }
        if (c == '\\')
        {
            escaped = true;
            continue;
        }
        if (c != '"')
            continue;

        inString = false;
        if (i != opened + 1)
            continue;
        auto next = i + 1;
        while (next < text.size() && juce::CharacterFunctions::isWhitespace (text[next]))
            ++next;
        if (next < text.size() && text[next] == ':')
            return false;
    }
    return true;
}

bool PageMessage::integersFit (const std::string& text)
{
    // The JSON reader gathers a number's integer part in 64 bits before it sees
    // a "." or an exponent; more than 18 digits there would overflow it.
    bool inString = false, escaped = false, inNumber = false;
    int digits = 0;
    for (const auto c : text)
    {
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

        const bool isDigit = c >= '0' && c <= '9';
        if (isDigit && ! inNumber)
        {
            inNumber = true;
            digits = 0;
        }
        if (inNumber && isDigit)
        {
            if (++digits > 18)
                return false;
            continue;
        }
        if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
        {
            // the rest of this number is read as a double, or a sign starts one
            if (inNumber)
                digits = -1000000;
            continue;
        }
        inNumber = false;
        inString = c == '"';
    }
    return true;
}

bool PageMessage::isCall (const juce::var& payload)
{
    return payload.isObject() && payload["name"].isString() && isFiniteNumber (payload["resultId"])
           && payload["params"].isArray();
}

PageMessage PageMessage::check (const std::string& text)
{
    PageMessage checked;
    if (! nestingWithin (text, maxDepth))
    {
        checked.refusal = badShape;
        return checked;
    }
    // Sockets refuse text that is not UTF-8 already; the JSON reader must never see any.
    if (! integersFit (text) || ! keysNamed (text) || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
    {
        checked.refusal = notJson;
        return checked;
    }

    const auto utf8 = juce::String::fromUTF8 (text.data(), (int) text.size());
    if (juce::JSON::parse (utf8, checked.message).failed() || ! checked.message.isObject())
    {
        checked.message = juce::var();
        checked.refusal = notJson;
        return checked;
    }

    const auto& message = checked.message;
    const auto type = message["type"];
    bool fits = type.isString();
    if (fits && type.toString() == "event")
        fits = message["name"].isString()
               && (message["name"].toString() != "__juce__invoke" || isCall (message["payload"]));
    else if (fits && type.toString() == "evalResult")
        fits = isFiniteNumber (message["id"]) && message["ok"].isBool();

    if (! fits)
    {
        checked.message = juce::var();
        checked.refusal = badShape;
    }
    return checked;
}
