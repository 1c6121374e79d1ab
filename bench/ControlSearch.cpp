// Reading and setting hosted controls: how many display texts each search asks
// of a real LV2 equaliser with more than 100 controls and how long a call
// takes there, and what a cached value read costs on a unit with 3000 controls.

#include "BenchSupport.h"
#include "rack/ControlReader.h"
#include "SimulatedAudioComponents.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
/** Texts asked and time taken by each call of one kind. */
struct Calls
{
    // Grows in step with texts, one entry a call, so the same index in both means the same call.
    // Failed calls are recorded too.
    std::vector<double> micros;
    std::vector<double> texts;
    int succeeded = 0;

    // Runs the call once and files its time, its display texts and whether it returned true. The
    // call's own result is the only test of success, so each lambda here boils its answer down to
    // a bool.
    template <typename Call> void measure (Call&& call)
    {
        // The counter runs on over the whole process, so only the difference belongs to this call.
        // Both counter readings lie outside the timed stretch.
        const auto textsBefore = ControlReader::getTextRequests();
        const auto start = bench::Clock::now();
        const bool ok = call();
        micros.push_back (bench::microsecondsSince (start));
        texts.push_back (static_cast<double> (ControlReader::getTextRequests() - textsBefore));
        succeeded += ok ? 1 : 0;
    }

    // Needs at least one measured call, since the mean divides by the number of calls and the
    // minimum and maximum are read through iterators into texts. The bound is only printed beside
    // the figures; nothing here fails when it is passed.
    void print (const char* what, const juce::String& bound) const
    {
        const auto [fewest, most] = std::minmax_element (texts.begin(), texts.end());
        double sum = 0.0;
        for (const auto t : texts)
            sum += t;
        std::printf ("   %-44s %4zu calls (%d ok)\n", what, micros.size(), succeeded);
        std::printf ("     display texts a call: mean %6.1f  min %4.0f  max %4.0f   (bound %s)\n",
                     sum / static_cast<double> (texts.size()), *fewest, *most, bound.toRawUTF8());
        std::printf ("     time a call:          median %s   p90 %s   max %s\n",
                     bench::micros (bench::median (micros)).toRawUTF8(),
                     bench::micros (bench::percentile (micros, 0.9)).toRawUTF8(),
                     bench::micros (bench::percentile (micros, 1.0)).toRawUTF8());
        std::fflush (stdout);
    }
};

// The result holds positions in getParameters(), which the callers pass on to the rack as control
// indices. The match is case-sensitive and looks at the start of the name only; the array is empty
// when nothing fits.
juce::Array<int> controlsNamed (juce::AudioProcessor& plugin, const juce::String& prefix)
{
    juce::Array<int> found;
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (128).startsWith (prefix))
            found.add (i);
    return found;
}

std::unique_ptr<TarvelProcessor> preparedTarvel()
{
    auto tarvel = std::make_unique<TarvelProcessor>();
    // Stores the rate and block size that the processor reports when asked; prepareToPlay does not
    // store them by itself in JUCE. The short pump afterwards lets work posted to the message
    // thread run before a caller touches the rack.
    tarvel->setRateAndBufferSizeDetails (bench::sampleRate, bench::blockSize);
    tarvel->prepareToPlay (bench::sampleRate, bench::blockSize);
    bench::pumpFor (20);
    return tarvel;
}

void realEqualiser()
{
    const juce::StringArray candidates { "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
                                         "http://lsp-plug.in/plugins/lv2/para_equalizer_x32_stereo",
                                         "http://lsp-plug.in/plugins/lv2/graph_equalizer_x32_stereo" };
    auto tarvel = preparedTarvel();
    auto& rack = tarvel->getRack();

    int key = 0;
    juce::String name;
    // Tries the candidates in order and stops at the first that loads. One that is not installed
    // and one that fails to load both leave the key at 0, so a single test after the loop covers
    // both.
    for (const auto& uri : candidates)
    {
        juce::String error;
        if (const auto description = bench::findLv2 (uri))
            if ((key = bench::loadAndWait (rack, *description, error)) != 0)
            {
                // Copied out because the description lives only for this turn of the loop.
                name = description->name;
                break;
            }
    }
    if (key == 0)
    {
        std::printf ("   no LV2 equaliser with over 100 controls could be loaded; skipped\n");
        return;
    }

    auto& plugin = *rack.processorFor (key);
    std::printf ("\n   %s (LV2), %d controls\n", name.toRawUTF8(), plugin.getParameters().size());

    // The first LV2 control list of a process loads every bundle's metadata.
    Calls firstList, laterLists;
    // Has to come before any other listing, or the one-off loading would go unmeasured here and
    // the later lists would have nothing to be set against.
    firstList.measure ([&] { return rack.getParameters (key).isArray(); });
    for (int i = 0; i < 5; ++i)
        laterLists.measure ([&] { return rack.getParameters (key).isArray(); });
    firstList.print ("getParameters, first in the process", "4 a control: current, 0.5, 0, 1");
    laterLists.print ("getParameters, later", "4 a control");

    // The space at the end of each prefix keeps a control with just the bare word as its name out
    // of the list.
    const auto frequencies = controlsNamed (plugin, "Frequency ");
    const auto qualities = controlsNamed (plugin, "Quality factor ");
    const auto types = controlsNamed (plugin, "Filter type ");
    const auto modes = controlsNamed (plugin, "Filter mode ");

    Calls byValue, byStepText, byContinuousText;
    for (int round = 0; round < 3; ++round)
    {
        // Seven targets a control in every round: 16 matching controls would give 16 x 7 = 112
        // calls a round and 336 over the three rounds. The Q calls below go into the same record,
        // so the printed figures mix both kinds.
        for (const auto index : frequencies)
            for (const double hz : { 31.5, 100.0, 440.0, 1000.0, 2500.0, 8000.0, 15000.0 })
                byValue.measure ([&] { return (bool) rack.setParameterByValue (key, index, hz, "hz")["ok"]; });
        for (const auto index : qualities)
            for (const double q : { 0.7, 2.0, 12.5 })
                byValue.measure ([&] { return (bool) rack.setParameterByValue (key, index, q, "")["ok"]; });

        // Types and modes share one record although their step counts differ, which is why the
        // printed bound names two numbers.
        for (const auto index : types)
            for (const char* text : { "Bell", "Hi-shelf", "Lo-pass", "Notch" })
                byStepText.measure ([&] { return (bool) rack.setParameterByText (key, index, text)["ok"]; });
        for (const auto index : modes)
            byStepText.measure ([&] { return (bool) rack.setParameterByText (key, index, "BWC (MT)")["ok"]; });

        // A number with its unit on a continuous control whose unit is declared
        // beside bare numbers: searched for as a value.
        for (const auto index : frequencies)
            byContinuousText.measure ([&] { return (bool) rack.setParameterByText (key, index, "2500 Hz")["ok"]; });
    }

    byValue.print ("setParameterByValue (frequency in hz, Q)", "65 + 40 + 1 = 106");
    byStepText.print ("setParameterByText, stepped (types, modes)", "the step count: 9 or 7");
    byContinuousText.print ("setParameterByText, continuous (frequency)", "as by value: 106");
    tarvel->releaseResources();
}

/** A VST3 control that reports 32768 steps: a search by text reads each of them. */
void manyStepsByText()
{
    auto tarvel = preparedTarvel();
    auto& rack = tarvel->getRack();

    // Stays empty when there is no VST3 format or the file yields no plug-in. The other formats
    // pass through the loop with nothing found.
    std::optional<juce::PluginDescription> description;
    for (auto* format : rack.getLibrary().getFormatManager().getFormats())
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, "/usr/lib/vst3/ZamComp.vst3");
        // Copied, because the owned array deletes its descriptions at the end of this turn.
        if (! found.isEmpty())
            description = *found.getFirst();
    }

    juce::String error;
    const int key = description ? bench::loadAndWait (rack, *description, error) : 0;
    // No description, a failed load and a missing control all end in an empty array, so the one
    // check below handles all three.
    const auto buffer = key != 0 ? controlsNamed (*rack.processorFor (key), "Buffer Size") : juce::Array<int>();
    if (buffer.isEmpty())
    {
        std::printf ("\n   ZamComp (VST3) or its Buffer Size control not found; skipped\n");
        return;
    }

    auto* parameter = rack.parameterFor (key, buffer[0]);
    std::printf ("\n   ZamComp (VST3), control \"Buffer Size\": discrete, %d steps\n", parameter->getNumSteps());
    Calls byText;
    // The text is chosen to match no step, so the search cannot stop early and "0 ok" is the
    // expected outcome.
    for (int i = 0; i < 3; ++i)
        byText.measure ([&] { return (bool) rack.setParameterByText (key, buffer[0], "no such size")["ok"]; });
    byText.print ("setParameterByText, nothing matches", "the step count: " + juce::String (parameter->getNumSteps()));
    tarvel->releaseResources();
}

void cachedReads()
{
    auto tarvel = preparedTarvel();
    auto& rack = tarvel->getRack();
    // Keeps its default contents when the list has no unit of that name; the load below is then
    // asked for an empty description, and a key of 0 leads to the skip.
    juce::PluginDescription console;
    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
        if (d.name == "Console 3000")
            console = d;

    juce::String error;
    const int key = bench::loadAndWait (rack, console, error);
    if (key == 0)
    {
        std::printf ("   Console 3000 could not be loaded (%s); skipped\n", error.toRawUTF8());
        return;
    }
    const auto& parameters = rack.processorFor (key)->getParameters();
    const int count = parameters.size();
    std::printf ("\n   Console 3000 (simulated), %d controls\n", count);

    Calls first, uncached;
    // Must stay the first read of the values: an earlier one, cached or not, could leave texts
    // behind and hide the cost of starting from nothing. It is printed last all the same.
    first.measure ([&] { return rack.getParameterValues (key, true).size() == count; });
    // The median of these reads is what each cached median is divided by further down.
    for (int i = 0; i < 20; ++i)
        uncached.measure ([&] { return rack.getParameterValues (key, false).size() == count; });

    // The fixed seed makes every run pick the same controls and values.
    juce::Random random (3);
    for (const int moving : { 0, 16, 256 })
    {
        Calls cached;
        // Starts far below any real excess, so the first call always replaces it.
        double worstOverBound = -1.0e9;
        for (int call = 0; call < 200; ++call)
        {
            // Turned outside the measured call, so neither the time nor the texts of turning
            // count. A control can be picked twice, so at most this many different ones move.
            for (int m = 0; m < moving; ++m) // the producer turns knobs between polls
                parameters[random.nextInt (count)]->setValueNotifyingHost (random.nextFloat());
            cached.measure ([&] { return rack.getParameterValues (key, true).size() == count; });
            // With 16 moving the bound is 16 + 128 = 144: a call asking 150 texts gives 6, one
            // asking 140 gives -4. The largest over the 200 calls is kept, and zero or less prints
            // as "none".
            worstOverBound = juce::jmax (worstOverBound, cached.texts.back() - (moving + 128));
        }
        const auto title = "cached getParameterValues, " + juce::String (moving) + " moved a call";
        cached.print (title.toRawUTF8(), juce::String (moving) + " moved + 128 = " + juce::String (moving + 128));
        std::printf ("     texts beyond the bound in the worst call: %s\n",
                     worstOverBound <= 0.0 ? "none" : juce::String (worstOverBound).toRawUTF8());
        // A ratio below 1 means the cached read is the faster: 50 us against 500 us gives 0.1.
        std::printf ("     against an uncached read (median %s): %s\n",
                     bench::micros (bench::median (uncached.micros)).toRawUTF8(),
                     bench::ratio (bench::median (cached.micros) / bench::median (uncached.micros)).toRawUTF8());
    }
    first.print ("first cached read (nothing shown yet)", juce::String (count));
    tarvel->releaseResources();
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // Comes before any processor is made, so that Tarvel's files already point at the temporary
    // folder, and outlives them all because each benchmark destroys its own processor before it
    // returns.
    const bench::ScratchHome home;

    auto registry = std::make_shared<SimulatedAudioComponents> (SimulatedAudioComponents::standardCatalogue());
    registry->setTimeScale (0.0);
    // Installed before the first processor exists and taken out again only after the last one is
    // gone, so no rack sees the registry change under it.
    AudioComponents::install (registry);

    bench::printHeader ("Controls: searches by value and text, cached value reads");
    realEqualiser();
    manyStepsByText();
    cachedReads();

    AudioComponents::install (nullptr);
    return 0;
}
