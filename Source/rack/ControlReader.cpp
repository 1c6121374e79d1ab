/*
 * Turns the text a hosted control displays into a number in a base unit. Texts come from the
 * plug-in through askText and are kept by position in fullTextAt; textAt passes them through
 * ControlUnits::show and shortens them for read. That splits off the leading number and scales it
 * by the unit behind it, or by the label when no unit follows. So "2.5 kHz" reads as 2500 with the
 * unit "hz".
 */
#include "rack/ControlReader.h"

std::atomic<juce::int64> ControlReader::textRequests { 0 };

namespace
{
constexpr int readingLength = 64;
constexpr int fullLength = 1024; // what JUCE asks for a parameter's current text

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** Length of the leading number of a text: sign, digits with an optional
    fraction, or a bare fraction. A point after digits that no digit follows is
    taken with the number. 0 when the text does not begin with a number. */
int leadingNumberLength (const juce::String& text)
{
    const int length = text.length();
    int i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        ++i;

    const int digitsStart = i;
    while (i < length && isDigit (text[i]))
        ++i;

    if (i > digitsStart)
    {
        if (i < length && text[i] == '.')
        {
            ++i;
            while (i < length && isDigit (text[i]))
                ++i;
        }
        return i;
    }

    // Without digits before it, a point counts only with a digit behind it: "-.5" gives 3, while
    // "-" and "-inf" give 0, so a lone sign is never taken for a number.
    if (i + 1 < length && text[i] == '.' && isDigit (text[i + 1]))
    {
        i += 2;
        while (i < length && isDigit (text[i]))
            ++i;
        return i;
    }
    return 0;
}
} // namespace

ControlReader::ControlReader (juce::AudioProcessorParameter& p, ControlUnits::Unit u) : parameter (p), unit (std::move (u)) {}

ControlReader::ControlReader (juce::AudioProcessorParameter& p) : ControlReader (p, ControlUnits::ofLabel (p)) {}

juce::String ControlReader::askText (const juce::AudioProcessorParameter& p, float normalised)
{
    // Counts real requests only: a text already held by fullTextAt does not come through here.
    ++textRequests;
    return p.getText (normalised, fullLength);
}

const juce::String& ControlReader::fullTextAt (float normalised)
{
    const auto known = texts.find (normalised);
    if (known != texts.end())
        return known->second;
    // Adding to a std::map leaves its other elements in place, so references returned earlier stay
    // valid. A text is kept for the reader's whole life, even if the plug-in would later answer
    // differently for the same position.
    return texts.emplace (normalised, askText (parameter, normalised)).first->second;
}

juce::String ControlReader::textAt (float normalised)
{
    // Only this result is cut; the cache and currentText keep the full length.
    return ControlUnits::show (unit, fullTextAt (normalised)).substring (0, readingLength).trim();
}

ControlReader::Reading ControlReader::readingAt (float normalised)
{
    return read (textAt (normalised), unit.label);
}

juce::String ControlReader::currentText()
{
    return ControlUnits::show (unit, fullTextAt (parameter.getValue()));
}

juce::String ControlReader::currentTextWithLabel()
{
    // A display that already carries its unit shows it once.
    const auto text = currentText().trim();
    const auto label = unit.label.trim();
    // With the label "dB", "-6 dB" stays as it is and "-6" becomes "-6 dB".
    if (label.isEmpty() || text.endsWithIgnoreCase (label))
        return text;
    return (text + " " + label).trim();
}

juce::String ControlReader::unitOfControl()
{
    // A position that shows a word, such as "Off", gives no reading, so one position is not enough
    // to find the unit.
    for (const auto v : { 0.5f, 0.0f, 1.0f })
        if (const auto r = readingAt (v); r.ok && r.unit.isNotEmpty())
            return r.unit;
    return lookUpUnit (unit.label).first;
}

//==============================================================================
ControlReader::Reading ControlReader::read (const juce::String& displayed, const juce::String& labelText)
{
    const auto text = displayed.trim();
    const int numberLength = leadingNumberLength (text);
    if (numberLength == 0)
        return {};

    double number = text.substring (0, numberLength).getDoubleValue();
    auto rest = text.substring (numberLength).trim();

    if (rest.startsWithChar (':'))
    {
        // "4:1" is a ratio of 4, "1:4" one of 0.25; "0:1" and "1:0" are none.
        const auto divisor = rest.substring (1).trim().getDoubleValue();
        // getDoubleValue gives 0 for text that is not a number, so "4:" and "4:x" are refused here
        // too, and the division below never meets a zero.
        if (divisor <= 0.0 || number <= 0.0)
            return {};
        return { true, number / divisor, "ratio" };
    }

    // The "k" only scales the number, and the label still supplies the unit: "2.5k" with the label
    // "Hz" gives 2500 "hz".
    if (rest == "k" || rest == "K")
    {
        number *= 1000.0;
        rest = labelText;
    }
    else if (rest.isEmpty())
    {
        rest = labelText;
    }

    // An unknown unit still makes a valid reading: "3 foo" gives 3 with an empty unit and a factor
    // of 1, and the label is not consulted.
    const auto [unit, factor] = lookUpUnit (rest);
    return { true, number * factor, unit };
}

std::pair<juce::String, double> ControlReader::lookUpUnit (const juce::String& displayed)
{
    // Each entry gives the base unit and the factor into it, so "250 ms" becomes 0.25 "s". The
    // ":1" entry serves labels: "4" with the label ":1" reads as a ratio of 4.
    static const std::map<juce::String, std::pair<juce::String, double>> vocabulary {
        { "hz", { "hz", 1.0 } },        { "khz", { "hz", 1000.0 } },
        { "db", { "db", 1.0 } },        { "dbfs", { "db", 1.0 } },
        { "dbtp", { "db", 1.0 } },      { "ms", { "s", 0.001 } },
        { "msec", { "s", 0.001 } },     { "s", { "s", 1.0 } },
        { "sec", { "s", 1.0 } },        { "%", { "pct", 1.0 } },
        { "pct", { "pct", 1.0 } },      { ":1", { "ratio", 1.0 } },
        { "st", { "semitones", 1.0 } }, { "semitones", { "semitones", 1.0 } },
        { "cents", { "cents", 1.0 } },  { "bpm", { "bpm", 1.0 } },
        { "deg", { "deg", 1.0 } },      { juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")), { "deg", 1.0 } },
    };

    const auto key = displayed.trim().toLowerCase().removeCharacters (" ");
    const auto found = vocabulary.find (key);
    if (found == vocabulary.end())
        return { {}, 1.0 };
    return found->second;
}

juce::String ControlReader::squash (const juce::String& text)
{
    // "notes" must go before "note", or an "s" would be left behind. Spaces are dropped last, so
    // "1/4 Note Triplet" ends as "1/4t".
    return text.toLowerCase()
        .replace ("notes", "")
        .replace ("note", "")
        .replace ("triplet", "t")
        .replace ("dotted", "d")
        .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789./:+-");
}
