/*
 * Moves a plug-in control to a wanted text or number by asking what it would show at trial
 * positions and keeping the best match. A text is first compared with the names its unit offers,
 * then, on a continuous control with a declared unit, handed on as a number if it reads as one,
 * and otherwise matched against the displays. A number is sampled coarsely over the whole range
 * and then narrowed by bisection. The control moves only once a position is chosen, so a failure
 * leaves it where it was.
 */
#include "rack/ControlSearch.h"

#include "rack/ControlReader.h"

#include <algorithm>
#include <optional>

namespace
{
/** How well a squashed display matches the squashed wish: 3 the same, 2 the
    display contains it, 1 it contains the display, 0 no match. A display of
    digits alone must match exactly, so "5" never lands on "50". */
int matchScore (const juce::String& display, const juce::String& want)
{
    if (display == want)
        return 3;
    // Has to come before the containment tests: "50" contains "5", which would otherwise score 2
    // for the wrong number.
    if (display.containsOnly ("0123456789"))
        return 0;
    if (display.contains (want))
        return 2;
    if (want.contains (display))
        return 1;
    return 0;
}
} // namespace

juce::var ControlSearch::failure (const juce::String& reason)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", false);
    o->setProperty ("reason", reason);
    return juce::var (o);
}

void ControlSearch::setAsAGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

bool ControlSearch::isStepped (const juce::AudioProcessorParameter& parameter, int& steps)
{
    // Written even when the answer is false. The minimum of two keeps the callers' divisions by
    // steps - 1 away from zero.
    steps = parameter.getNumSteps();
    return parameter.isDiscrete() && steps >= 2;
}

juce::var ControlSearch::setByText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    // A unit made from the label alone is not declared and has no named points, so this form goes
    // straight to matching displays.
    return setByText (parameter, text, ControlUnits::ofLabel (parameter));
}

juce::var ControlSearch::setByText (juce::AudioProcessorParameter& parameter, const juce::String& text,
                                    const ControlUnits::Unit& unit)
{
    const auto want = ControlReader::squash (text);
    // Every display contains an empty text, so without this the first readable position would win.
    if (want.isEmpty())
        return failure ("Nothing to look for.");

    int steps = 0;
    const bool stepped = isStepped (parameter, steps);
    ControlReader reader (parameter, unit);

    const auto succeed = [&] (float position, const juce::String& note)
    {
        // Moves first and reads the text afterwards, so the reply describes the new position.
        setAsAGesture (parameter, position);
        auto* result = new juce::DynamicObject();
        result->setProperty ("ok", true);
        result->setProperty ("normalised", position);
        result->setProperty ("text", reader.currentTextWithLabel());
        result->setProperty ("note", note);
        return juce::var (result);
    };

    // Names must match in full, and the first of two equal names wins.
    for (int i = 0; i < unit.pointNames.size(); ++i)
        if (ControlReader::squash (unit.pointNames[i]) == want)
        {
            auto position = unit.pointPositions[static_cast<size_t> (i)];
            // Snaps to the nearest real step: with 5 steps, 0.3 * 4 = 1.2 rounds to 1, giving
            // 0.25.
            if (stepped)
                position = std::round (position * static_cast<float> (steps - 1)) / static_cast<float> (steps - 1);
            return succeed (position, {});
        }

    // A host-made bare number seldom equals a wanted one on a continuous
    // control, so a number with a unit is searched for as a value.
    if (unit.declared && ! stepped)
        if (const auto wanted = ControlReader::read (text, unit.label);
            wanted.ok && (wanted.unit.isNotEmpty() || text.trim().containsOnly ("0123456789.+-")))
            return setByValue (parameter, wanted.number, wanted.unit, unit);

    // A bare number made by the host reads with the unit declared beside it.
    const auto label = unit.declared ? unit.label.trim() : juce::String();
    // A stepped control is tried once at each of its steps; a continuous one every 0.005, both
    // ends included.
    const int positions = stepped ? steps : textPositions;
    int bestScore = 0;
    float bestPosition = 0.0f;
    juce::String bestText;

    for (int i = 0; i < positions; ++i)
    {
        const auto v = positions == 1 ? 0.0f : static_cast<float> (static_cast<double> (i) / (positions - 1));
        const auto display = reader.textAt (v);
        const auto squashed = ControlReader::squash (display);
        if (squashed.isEmpty())
            continue;

        int score = matchScore (squashed, want);
        // A wished "5 ms" scores nothing against a bare "5", but is the same text once the label
        // "ms" is added. The better of the two scores counts.
        if (label.isNotEmpty() && score < 3)
            score = std::max (score, matchScore (ControlReader::squash (display + " " + label), want));
        // Strictly greater, so among equal scores the lowest position stays.
        if (score > bestScore)
        {
            bestScore = score;
            bestPosition = v;
            bestText = display;
        }
        if (score == 3)
            break;
    }

    if (bestScore == 0)
        return failure ("Nothing this control shows reads like \"" + text + "\".");

    return succeed (bestPosition,
                    bestScore == 3 ? juce::String() : "Closest the control offers to \"" + text + "\": " + bestText);
}

juce::var ControlSearch::setByValue (juce::AudioProcessorParameter& parameter, double value, const juce::String& unit)
{
    return setByValue (parameter, value, unit, ControlUnits::ofLabel (parameter));
}

juce::var ControlSearch::setByValue (juce::AudioProcessorParameter& parameter, double value, const juce::String& unit,
                                     const ControlUnits::Unit& controlUnit)
{
    struct Sample
    {
        double position = 0.0;
        double number = 0.0;
    };

    ControlReader reader (parameter, controlUnit);
    std::vector<Sample> samples;
    // Positions that do not read as a number are left out, so neighbours in the list can lie more
    // than one step apart.
    for (int i = 0; i <= valueSteps; ++i)
    {
        const double v = i / static_cast<double> (valueSteps);
        if (const auto reading = reader.readingAt (static_cast<float> (v)); reading.ok)
            samples.push_back ({ v, reading.number });
    }
    if (samples.size() < 2)
        return failure ("The plugin shows this control as text, not a number.");

    // Found by number and not by position, so a control whose numbers fall as it rises gets the
    // right range too.
    const auto [lowest, highest] = std::minmax_element (
        samples.begin(), samples.end(), [] (const Sample& a, const Sample& b) { return a.number < b.number; });
    const double lo = lowest->number, hi = highest->number;

    // The sampled positions include 0.5, 0 and 1, so this asks the plug-in nothing new.
    const auto unitShown = reader.unitOfControl();
    juce::String note;
    double target = value;

    if (unit.isNotEmpty())
    {
        // Units are compared, not converted, so a mismatch ends the search before anything moves.
        if (unitShown.isNotEmpty() && unitShown != unit)
            return failure ("Wanted " + unit + " but the control shows " + unitShown + ".");

        if (unitShown.isEmpty())
        {
            // A bare 0 to 1 range can only answer a percentage: 35 pct becomes the target 0.35.
            if (lo >= 0.0 && hi <= 1.0)
            {
                if (unit != "pct")
                    return failure ("The plugin reports this control as 0 to 1, not in " + unit + ".");
                target = value / 100.0;
                note = "The plugin reports this control as 0 to 1; " + juce::String (100.0 * target) + "% is "
                       + juce::String (target) + ".";
            }
            else if (unit == "pct" && value > hi)
            {
                return failure ("The plugin shows no unit here, and its range (" + juce::String (lo) + " to "
                                + juce::String (hi) + ") cannot hold " + juce::String (value) + "%.");
            }
            else
            {
                note = "The plugin shows no unit here; taken as " + unit + ".";
            }
        }
    }

    // Copies the target, so it must stay below the percentage conversion above.
    const auto distanceOf = [target] (const Sample& s) { return std::abs (s.number - target); };

    size_t nearest = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (distanceOf (samples[i]) < distanceOf (samples[nearest]))
            nearest = i;

    double best = samples[nearest].position;
    double bestDistance = distanceOf (samples[nearest]);

    // One bisection, between the nearest sample and the neighbour on the far
    // side of the target. Nothing beats an exact sample, so that needs none.
    const auto straddles = [target] (const Sample& a, const Sample& b)
    { return (a.number - target) * (b.number - target) <= 0.0; };

    // Stays empty when the target lies outside the sampled numbers, because no pair then has it in
    // between; the nearest sample stands. For target 100 and samples 70, 90, 120, the nearest is
    // 90: (70, 90) gives a positive product, (90, 120) gives -200 and is taken.
    std::optional<std::pair<Sample, Sample>> ends;
    if (nearest > 0 && straddles (samples[nearest - 1], samples[nearest]))
        ends = std::make_pair (samples[nearest - 1], samples[nearest]);
    else if (nearest + 1 < samples.size() && straddles (samples[nearest], samples[nearest + 1]))
        ends = std::make_pair (samples[nearest], samples[nearest + 1]);

    if (ends.has_value() && bestDistance > 0.0)
    {
        auto [left, right] = *ends;
        for (int step = 0; step < bisectionSteps; ++step)
        {
            const double mid = (left.position + right.position) * 0.5;
            const auto reading = reader.readingAt (static_cast<float> (mid));
            if (! reading.ok)
                break;

            const Sample middle { mid, reading.number };
            // The best position is kept apart from the interval, since the last midpoint need not
            // be the closest one seen.
            if (distanceOf (middle) < bestDistance)
            {
                best = mid;
                bestDistance = distanceOf (middle);
            }

            // Keeps the half that still has the target inside, whether the numbers rise or fall:
            // with left 90, target 100 and middle 105 the product is -50, so right moves in.
            if ((middle.number - target) * (left.number - target) <= 0.0)
                right = middle;
            else
                left = middle;
        }
    }

    bool outside = false;
    if (target < lo || target > hi)
    {
        note = "Outside this control's range (" + juce::String (lo) + " to " + juce::String (hi)
               + "); set to the nearest end.";
        outside = true;
    }

    // The search treats the control as continuous, so its result is rounded to a real step here:
    // with 4 steps, 0.4 * 3 = 1.2 rounds to 1, giving one third.
    if (int steps = 0; isStepped (parameter, steps))
        best = std::round (best * (steps - 1)) / (steps - 1);

    setAsAGesture (parameter, static_cast<float> (best));
    const auto text = reader.currentTextWithLabel();

    bool approx = false;
    // Rounding to a step may have changed the number, so the miss is measured again at the final
    // position; the search's own distance serves if that does not read.
    const auto check = reader.readingAt (static_cast<float> (best));
    const double distance = check.ok ? std::abs (check.number - target) : bestDistance;
    // Both limits must be exceeded. For 100, a shown 95 misses by 5, within the share of 10, and
    // passes; 85 is approximate. For 0, a shown 0.01 exceeds its share but not the fixed 0.02, so
    // it passes as well.
    if (! outside && distance > approximateMiss
        && distance > approximateShare * std::max (std::abs (check.ok ? check.number : target), std::abs (target)))
    {
        note = "This control has no such value; the nearest it offers is " + text + ".";
        approx = true;
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("normalised", best);
    result->setProperty ("text", text);
    result->setProperty ("note", note);
    result->setProperty ("approx", approx || outside);
    result->setProperty ("outside", outside);
    return juce::var (result);
}
