// What the Logic setter reads off the surface display and out of a chain's
// texts, without a surface: values, names, cells, page labels and pages.
#include "logic/LogicPluginSetter.h"

#include <gtest/gtest.h>

namespace
{
using Setter = LogicPluginSetter;

// Pads each cell to its 7-character column and the row to 8 x 7 = 56 characters, so five cells
// give 35 characters and then 21 blanks. paddedRight never cuts text, so a longer cell pushes
// everything after it out of its column; only the last cell may overrun, as "ge 12/16" does below
// with a row of 57.
juce::String row (std::initializer_list<const char*> cells)
{
    juce::String r;
    for (auto* c : cells)
        r << juce::String (c).paddedRight (' ', 7);
    return r.paddedRight (' ', 56);
}
} // namespace

TEST (LogicSetterReading, ValuesFromDisplayAndChainTexts)
{
    struct Case
    {
        const char* text;
        bool hasNumber;
        double number;
        const char* unit;
    };
    // Units come back in lower case and scaled to one base: 2.4 kHz reads as 2400 hz, 1.5 s as
    // 1500 ms. Infinity becomes a finite 1000 with its sign. Reading stops where the number does,
    // so "1/8 D" gives 1 and "1.2.3 ms" gives 1.2 yet keeps its unit.
    const Case cases[] = {
        { "-12.5 dB", true, -12.5, "db" },  { "2.4 kHz", true, 2400.0, "hz" },  { "1.5 s", true, 1500.0, "ms" },
        { "+3 st", true, 3.0, "" },         { "-inf", true, -1000.0, "" },     { "inf", true, 1000.0, "" },
        { "Off", false, 0.0, "" },          { "  800 Hz ", true, 800.0, "hz" }, { ".5 ms", true, 0.5, "ms" },
        { "96 samples", true, 96.0, "samples" }, { "50%", true, 50.0, "%" }, { "4.0:1", true, 4.0, "" },
        { "1/8 D", true, 1.0, "" },         { "2.50kHz", true, 2500.0, "hz" }, { "-6.0 dB", true, -6.0, "db" },
        { "1.2.3 ms", true, 1.2, "ms" },    { "", false, 0.0, "" },            { "-", false, 0.0, "" },
    };

    for (const auto& c : cases)
    {
        const auto v = Setter::parse (c.text);
        EXPECT_EQ (v.hasNumber, c.hasNumber) << c.text;
        // Checked for texts without a number too: "Off" and "-" must leave 0.0 and an empty unit
        // behind.
        EXPECT_DOUBLE_EQ (v.number, c.number) << c.text;
        EXPECT_EQ (v.unit, juce::String (c.unit)) << c.text;
    }
}

TEST (LogicSetterReading, SquashAndFitOfShortNames)
{
    EXPECT_EQ (Setter::squash ("Low Shelf Gain"), "lowshelfgain");
    EXPECT_EQ (Setter::squash ("1/8 Notes"), "18notes");
    // Letters outside ASCII are lowered and kept, while blanks, brackets, dashes and the degree
    // sign go. The UTF-8 wrapper is needed because juce::String takes a plain char pointer as
    // ASCII.
    EXPECT_EQ (Setter::squash (juce::CharPointer_UTF8 ("Verzögerung (L)")), juce::String (juce::CharPointer_UTF8 ("verzögerungl")));
    EXPECT_EQ (Setter::squash (juce::CharPointer_UTF8 ("ЗАДЕРЖКА 2")), juce::String (juce::CharPointer_UTF8 ("задержка2")));
    EXPECT_EQ (Setter::squash (juce::CharPointer_UTF8 ("1/8 — Note°")), "18note");

    struct Case
    {
        const char* display;
        const char* wanted;
        double score;
    };
    // When the display's letters all occur in order in the wanted name, the score is 2 plus the
    // ratio of the squashed lengths: "ChanEQ" against "channeleq" gives 2 + 6/9, and "Mx" may skip
    // the i of "Mix". "Ratio" has letters "Rate" lacks, so it stays far below 2. An empty name on
    // either side scores 0.
    const Case cases[] = {
        { "Thresh", "Threshold", 2.0 + 6.0 / 9.0 }, { "Freq", "Frequency", 2.0 + 4.0 / 9.0 },
        { "Rel", "Release", 2.0 + 3.0 / 7.0 },      { "Ratio", "Rate", 0.54 },
        { "Attack", "Release", 0.0 },               { "ChanEQ", "Channel EQ", 2.0 + 6.0 / 9.0 },
        { "", "Gain", 0.0 },                        { "Gain", "", 0.0 },
        { "Ga", "Gain", 2.5 },                      { "Mx", "Mix", 2.0 + 2.0 / 3.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Setter::fit (c.display, c.wanted), c.score, 1.0e-9) << c.display << " / " << c.wanted;
}

TEST (LogicSetterReading, CellsSlotListAndPageLabels)
{
    // Leading asterisks and the blanks around a name are dropped, but an empty cell keeps its
    // place, so an index still tells the column.
    EXPECT_EQ (Setter::cellsOf (row ({ "Ins1Pl", "*Thresh", " Ratio", "", "** Atk" })),
               juce::StringArray ({ "Ins1Pl", "Thresh", "Ratio", "", "Atk", "", "", "" }));
    // Even a row shorter than one column yields eight cells, so indexing up to 7 holds for it.
    EXPECT_EQ (Setter::cellsOf ("short").size(), 8);
    EXPECT_TRUE (Setter::cellsOf (row ({ "ins1" }))[0].startsWithIgnoreCase ("Ins1"));

    struct Case
    {
        juce::String row0;
        int page;
    };
    // The label straddles two columns, hence "Pa" and "ge 2/3" with blanks between them. The
    // result counts from 1, and 0 means no label: a missing slash, a page 0 or a non-digit all
    // give that. With two labels in the row the later one counts, so the last case gives 3.
    const Case cases[] = {
        { row ({ "Thresh", "Ratio", "", "", "", "", "Pa", "ge 2/3" }), 2 },
        { row ({ "Thresh", "Ratio", "", "", "", "", "Pa", "ge 2" }), 0 },
        { row ({ "Thresh", "", "", "", "", "", "Pa", "ge 12/16" }), 12 },
        { row ({ "Thresh", "", "", "", "", "", "Pa", "ge 0/3" }), 0 },
        { row ({ "Knee", "Range" }), 0 },
        { "Page ge x/3", 0 },
        { "Page 1/2  then ge 3/4", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Setter::labelPageOf (c.row0), c.page) << c.row0;

    // Label halves and a lone dash are blanked rather than removed, which keeps the other names in
    // their columns. A whole "Page" is left alone as an ordinary name.
    EXPECT_EQ (Setter::cleaned ({ "Thresh", "Pa", "ge 2/3", "-", "Gain", "Page", "", "x" }),
               juce::StringArray ({ "Thresh", "", "", "", "Gain", "Page", "", "x" }));
}

TEST (LogicSetterReading, WhichPageTheDisplayShows)
{
    // Unlike the page label, the result is an index from 0, with -1 for no match.
    const Setter::Pages pages {
        { "A", "B", "C", "D", "E", "", "", "" },
        { "F", "G", "H", "I", "", "", "", "" },
    };

    // 3 of 5 named cells match page 0: a candidate; 2 of 4 on page 1 are not.
    EXPECT_EQ (Setter::pageMatching ({ "A", "B", "C", "x", "y", "", "", "" }, pages), 0);
    // Exactly half is too few: 2 of 4 fails here, while 3 of 4 on the next line passes.
    EXPECT_EQ (Setter::pageMatching ({ "F", "G", "x", "y", "", "", "", "" }, pages), -1);
    EXPECT_EQ (Setter::pageMatching ({ "F", "G", "H", "y", "", "", "", "" }, pages), 1);
    // Blank cells that agree with a page's blanks are no evidence, or an empty display would
    // match.
    EXPECT_EQ (Setter::pageMatching ({ "", "", "", "", "", "", "", "" }, pages), -1);

    // On equal matches the earlier page wins.
    const Setter::Pages twins { { "A", "B", "", "", "", "", "", "" }, { "A", "B", "", "", "", "", "", "" } };
    EXPECT_EQ (Setter::pageMatching ({ "A", "B", "", "", "", "", "", "" }, twins), 0);
}
