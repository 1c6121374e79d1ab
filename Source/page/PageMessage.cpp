/*
 * Screens raw socket text into either a parsed message or a WebSocket close code. Nesting,
 * readable text, JSON parsing and the shape for the type are checked in that order, and the first
 * failure decides the code. A refused result carries no message, so callers need only test
 * refusal.
 */
#include "page/PageMessage.h"

#include "page/JsonText.h"

#include <cmath>

namespace
{
// A number sent as text, such as "5", fails here, and so does a boolean.
bool isFiniteNumber (const juce::var& v)
{
    return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v);
}
} // namespace

bool PageMessage::isCall (const juce::var& payload)
{
    return payload.isObject() && payload["name"].isString() && isFiniteNumber (payload["resultId"])
           && payload["params"].isArray();
}

PageMessage PageMessage::check (const std::string& text)
{
    PageMessage checked;
    if (! JsonText::nestingWithin (text, maxDepth))
    {
        checked.refusal = badShape;
        return checked;
    }
    // Sockets refuse text that is not UTF-8 already; the JSON reader must never see any.
    if (! JsonText::readable (text))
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
    // Only these two types have their fields checked. Any other text type passes, so
    // {"type":"ping"} gives refusal 0 and the handler has to ignore it.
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
