/*
 * Scans JSON text in one pass per check, without recursion and without building a value.
 * outsideStrings tells strings from the rest, and the checks hand it a lambda that keeps its own
 * state and returns false to end the scan at once. A check judges only its own point, so text that
 * passes may still be malformed JSON.
 */
#include "page/JsonText.h"

#include <juce_core/juce_core.h>

namespace
{
/** Calls visit (index, character) for every character outside strings. A
    string is passed over whole and stands as its closing quote, with where it
    opened: visit (closingIndex, '"', openingIndex). An unclosed string ends the text. */
template <typename Visit>
bool outsideStrings (const std::string& text, Visit&& visit)
{
    // Marks "not inside a string", and is also what visit gets as the opening index of an ordinary
    // character.
    constexpr auto none = std::string::npos;
    auto opened = none;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (opened == none)
        {
            if (c == '"')
                opened = i;
            else if (! visit (i, c, none))
                return false;
            continue;
        }
        // A backslash shields exactly one character: in "a\"b" the middle quote does not close the
        // string, while in "a\\" the second backslash is used up and the quote after it closes.
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '"')
        {
            const auto start = opened;
            opened = none;
            if (! visit (i, c, start))
                return false;
        }
    }
    return true;
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// Answers text.size() when only white space is left, so callers test the index before they use it.
size_t skipSpace (const std::string& text, size_t i)
{
    while (i < text.size() && juce::CharacterFunctions::isWhitespace (text[i]))
        ++i;
    return i;
}
} // namespace

bool JsonText::nestingWithin (const std::string& text, int maxNesting)
{
    int depth = 0;
    return outsideStrings (text,
                           [&] (size_t, char c, size_t)
                           {
                               // With maxNesting 2, "[[[" takes depth to 3 and ends the scan at
                               // the third bracket.
                               if (c == '[' || c == '{')
                                   return ++depth <= maxNesting;
                               if (c == ']' || c == '}')
                                   --depth;
                               return true;
                           });
}

bool JsonText::keysNamed (const std::string& text)
{
    return outsideStrings (text,
                           [&] (size_t i, char c, size_t opened)
                           {
                               // In {"":1} the string opens at 1 and closes at 2, so it is empty,
                               // and the colon after it makes it a key. In [""] no colon follows,
                               // so an empty value passes.
                               if (c != '"' || i != opened + 1)
                                   return true;
                               const auto next = skipSpace (text, i + 1);
                               return next >= text.size() || text[next] != ':';
                           });
}

bool JsonText::numbersFit (const std::string& text)
{
    // 18 digits fit in 64 bits; an int exponent past 4 digits leaves a double's range anyway.
    constexpr int maxIntegerDigits = 18, maxExponentDigits = 4;
    enum class Part { none, integer, fraction, exponentSign, exponent };
    auto part = Part::none;
    int digits = 0;

    // Each character either goes on with the number being read or ends it.
    const auto goesOn = [&] (char c)
    {
        switch (part)
        {
            case Part::none:
                if (! isDigit (c))
                    return false;
                part = Part::integer;
                digits = 1;
                return true;
            case Part::integer:
                if (isDigit (c))
                {
                    ++digits;
                    return true;
                }
                if (c == '.' || c == 'e' || c == 'E')
                {
                    part = c == '.' ? Part::fraction : Part::exponentSign;
                    return true;
                }
                return false;
            // Fraction digits are not counted: only the integer part and the exponent have a
            // limit.
            case Part::fraction:
                if (isDigit (c))
                    return true;
                if (c == 'e' || c == 'E')
                {
                    part = Part::exponentSign;
                    return true;
                }
                return false;
            case Part::exponentSign:
                // The counter held the integer digits until now; without the reset they would
                // count towards the exponent's limit.
                digits = 0;
                part = Part::exponent;
                if (c == '+' || c == '-')
                    return true;
                // No sign was given, so this same character has to be the exponent's first digit.
                [[fallthrough]];
            case Part::exponent:
                if (! isDigit (c))
                    return false;
                // leading zeros count for nothing
                if (digits > 0 || c != '0')
                    ++digits;
                return true;
        }
        return false;
    };

    return outsideStrings (text,
                           [&] (size_t i, char c, size_t)
                           {
                               // Only a minus outside a number comes here; the one in 1e-5 is
                               // taken by goesOn. White space may stand between the minus and its
                               // digit.
                               if (c == '-' && part == Part::none)
                               {
                                   const auto next = skipSpace (text, i + 1);
                                   return next < text.size() && isDigit (text[next]);
                               }
                               // Tested after each accepted character, so the 19th integer digit
                               // ends the scan. 1e0005 counts one exponent digit and passes;
                               // 1e12345 counts five and fails.
                               if (goesOn (c))
                                   return (part != Part::integer || digits <= maxIntegerDigits)
                                          && (part != Part::exponent || digits <= maxExponentDigits);
                               part = Part::none;
                               return true;
                           });
}

// Depth is not tested here, as it needs a limit from the caller: nestingWithin does that.
bool JsonText::readable (const std::string& text)
{
    return numbersFit (text) && keysNamed (text) && juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size());
}
