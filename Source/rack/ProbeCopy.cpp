/*
 * Opens a separate plug-in instance and plays blocks through it offline. make obtains the instance
 * and the constructor configures and prepares it; the owner can then let deferred work run with
 * settle, adjust controls with reapply or apply, and call process with each block's position. Both
 * settle and the waiting path of make run the message loop inside the call, so unrelated queued
 * messages may be handled before they return.
 */
#include "rack/ProbeCopy.h"

#include <cmath>

namespace
{
// Answers null with a text in error when the format is absent or no answer came. A format may also
// answer null itself, and make supplies a text if it gave none.
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormatManager& formats,
                                                        const juce::PluginDescription& description,
                                                        juce::String& error, const std::atomic<bool>* stop)
{
    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == description.pluginFormatName)
            format = f;
    if (format == nullptr)
    {
        error = "No plug-in format " + description.pluginFormatName + " is available.";
        return {};
    }

    // Formats that need the message thread free during creation would wait for ever if this call
    // blocked it, so only the others are created directly.
    if (! format->requiresUnblockedMessageThreadDuringCreation (description))
        return formats.createPluginInstance (description, ProbeCopy::sampleRate, ProbeCopy::blockSize, error);

    // Made on a later turn of the message loop: wait for it here. A late answer
    // after giving up lands in the shared record and goes with it.
    struct Answer
    {
        bool arrived = false;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;
    };
    auto answer = std::make_shared<Answer>();
    formats.createPluginInstanceAsync (description, ProbeCopy::sampleRate, ProbeCopy::blockSize,
                                       [answer] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& e)
                                       {
                                           answer->arrived = true;
                                           answer->instance = std::move (instance);
                                           answer->error = e;
                                       });

    // Waits up to 30 seconds in 10 ms slices, so the stop flag is noticed soon after it is set.
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
    while (! answer->arrived && juce::Time::getMillisecondCounter() < giveUp && ! (stop != nullptr && stop->load()))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Reached on a timeout and on a stop alike; both give the same text.
    if (! answer->arrived)
    {
        error = "The plug-in did not answer in time.";
        return {};
    }
    error = answer->error;
    return std::move (answer->instance);
}
} // namespace

std::unique_ptr<ProbeCopy> ProbeCopy::make (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description,
                                            const juce::MemoryBlock& state, juce::String& error, const std::atomic<bool>* stop)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto instance = instantiate (formats, description, error, stop);
    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "This plugin could not be opened.";
        return {};
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<ProbeCopy> (new ProbeCopy (std::move (instance), state));
}

ProbeCopy::ProbeCopy (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::MemoryBlock& state)
    : plugin (std::move (instance))
{
    // Only the first bus on each side is asked to be stereo. If the plug-in refuses, it keeps its
    // own layout, so callers size their buffers by getNumChannels.
    auto layout = plugin->getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (plugin->checkBusesLayoutSupported (layout))
        plugin->setBusesLayout (layout);

    // The plug-in keeps only a pointer to this member; the destructor takes it back before
    // releasing resources.
    plugin->setPlayHead (&playHead);
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    // Restored before bypass is cleared below, because the state may itself switch bypass on.
    if (! state.isEmpty())
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The rack's bypass belongs to the rack: a copy always plays the plug-in.
    if (auto* bypass = plugin->getBypassParameter())
        bypass->setValue (0.0f);

    plugin->prepareToPlay (sampleRate, blockSize);
    midi.ensureSize (2048);
}

ProbeCopy::~ProbeCopy()
{
    plugin->setPlayHead (nullptr);
    plugin->releaseResources();
}

// 120 ms runs as slices of 50, 50 and 20. A stop set during the last slice still answers false.
bool ProbeCopy::settle (int milliseconds, const std::atomic<bool>* stop)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    for (int waited = 0; waited < milliseconds && ! stopped(); waited += 50)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmin (50, milliseconds - waited));
    return ! stopped();
}

int ProbeCopy::reapply (const std::vector<float>& liveValues)
{
    const auto& parameters = plugin->getParameters();
    // Values are matched by index alone, so a differing count means they cannot be paired and
    // nothing is set. Zero is also the answer when no control differed.
    if ((size_t) parameters.size() != liveValues.size())
        return 0;

    int set = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // Copying the live bypass would undo the constructor's switching it off.
        if (parameter == plugin->getBypassParameter() || ! parameter->isAutomatable())
            continue;
        if (std::abs (parameter->getValue() - liveValues[(size_t) i]) > 0.00001f)
        {
            parameter->setValue (liveValues[(size_t) i]);
            ++set;
        }
    }
    return set;
}

// With settings [[3, 1.4], [-1, 0.5], [2]], control 3, if there is one, is set to 1.0 and the
// other two entries are skipped.
void ProbeCopy::apply (const juce::var& settings)
{
    const auto* pairs = settings.getArray();
    if (pairs == nullptr)
        return;

    const auto& parameters = plugin->getParameters();
    for (const auto& pair : *pairs)
    {
        const auto* entry = pair.getArray();
        if (entry == nullptr || entry->size() < 2)
            continue;
        const int index = (*entry)[0];
        const auto value = static_cast<float> ((double) (*entry)[1]);
        // Checked before the clamp, because jlimit would let a NaN through.
        if (! juce::isPositiveAndBelow (index, parameters.size()) || ! std::isfinite (value))
            continue;
        parameters[index]->setValue (juce::jlimit (0.0f, 1.0f, value));
    }
}

// The position is set first because the plug-in may read the play head while it processes. The
// MIDI buffer is cleared each time, since a plug-in can leave its own events in it. Blocks must
// not exceed the blockSize given to prepareToPlay.
void ProbeCopy::process (juce::AudioBuffer<float>& buffer, juce::int64 position)
{
    playHead.setPosition (position);
    midi.clear();
    plugin->processBlock (buffer, midi);
}

// One buffer carries both input and output, so a plug-in with one input and two outputs needs two
// channels.
int ProbeCopy::getNumChannels() const
{
    return juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
}
