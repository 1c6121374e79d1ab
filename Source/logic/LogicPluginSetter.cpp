/*
 * Runs one plug-in setting job at a time on a background thread and keeps its progress for others
 * to read. A caller's thread stores the request under lock; run takes its own copy, brings up the
 * slot list, then either surveys the track or inserts missing plug-ins and sets each one in turn.
 * step and result publish what happens under the same lock, and state reads it from there.
 * startLock covers the gap between the running check and the thread's start; where both locks are
 * held, startLock is taken first.
 */
#include "logic/LogicPluginSetter.h"

#include "platform/ThreadStop.h"
#include "surface/MackieControl.h"

#include <utility>

std::atomic<double> LogicPluginSetter::hostSampleRate { 44100.0 };

LogicPluginSetter::LogicPluginSetter() : juce::Thread ("Tarvel: set Logic plugins") {}

LogicPluginSetter::~LogicPluginSetter()
{
    // The job uses this object's members, so it has to end before they are destroyed: first the
    // request, then the wait.
    cancel();
    ThreadStop::await (*this, stopWaitMs);
}

//==============================================================================
juce::String LogicPluginSetter::whyNot (const juce::var& given) const
{
    // start passes a request that is already parsed, which goes through unchanged; a direct caller
    // may still pass text.
    const auto req = given.isString() ? juce::JSON::parse (given.toString()) : given;

    if (isThreadRunning())
        return "Tarvel is already setting plugins: wait for it, or press Stop.";
    if (! surface->isOnline())
        return "Logic isn't talking to the control surface: on the MIDI page, switch it on and wait for Logic's text on the display.";

    // getArray gives null for anything that isn't an array, so a missing list is refused like an
    // empty one. A survey passes without a list.
    const auto* plugins = req["plugins"].getArray();
    if (! (bool) req["survey"] && (plugins == nullptr || plugins->isEmpty()))
        return "There are no Logic plugins on this track's strip to set (sends are set by hand).";
    return {};
}

juce::var LogicPluginSetter::start (const juce::var& given)
{
    // The page may send the request as text or as an object: both start the same job.
    const auto req = given.isString() ? juce::JSON::parse (given.toString()) : given;

    // Two callers must not both pass whyNot before either starts the thread.
    const juce::ScopedLock starting (startLock);
    const auto why = whyNot (req);
    surface->note ("# Set them in Logic: " + (why.isEmpty() ? juce::String ("starting") : why));
    // The return value carries both outcomes: text is the refusal, true means the thread has
    // started.
    if (why.isNotEmpty())
        return why;

    {
        const juce::ScopedLock hold (lock);
        request = req;
        results.clear();
        stepNow = "Starting";
        file = {};
    }
    // These flags are plain bools without the lock: no job runs at this point, and the new thread
    // starts only after they are written.
    stopAll = false;
    insertFailed = false;

    if (! startThread())
        return "Tarvel couldn't start setting plugins.";
    return true;
}

bool LogicPluginSetter::startSteps (std::function<void()> steps)
{
    const juce::ScopedLock starting (startLock);
    if (isThreadRunning())
        return false;

    {
        const juce::ScopedLock hold (lock);
        testSteps = std::move (steps);
        results.clear();
        stepNow = {};
        file = {};
    }
    stopAll = false;
    insertFailed = false;
    pageNow = 0;
    return startThread();
}

void LogicPluginSetter::cancel()
{
    ThreadStop::ask (*this);
}

juce::var LogicPluginSetter::state() const
{
    auto* s = new juce::DynamicObject();
    // Read before the results, so that a false here is followed by the finished job's full list,
    // unless a new start slips in between.
    s->setProperty ("running", isThreadRunning());
    s->setProperty ("online", surface->isOnline());

    const juce::ScopedLock hold (lock);
    s->setProperty ("step", stepNow);
    s->setProperty ("survey", (bool) request["survey"]);
    s->setProperty ("file", file);
    s->setProperty ("results", juce::var (results));
    return juce::var (s);
}

//==============================================================================
void LogicPluginSetter::step (const juce::String& text)
{
    jassert (onJobThread());
    surface->note ("# " + text);
    const juce::ScopedLock hold (lock);
    stepNow = text;
}

void LogicPluginSetter::result (const juce::String& plugin, const juce::String& control, const juce::String& wanted,
                                const juce::String& shows, const juce::String& resultWord, const juce::String& note)
{
    jassert (onJobThread());

    // With only a plug-in, shows and a word given, the line reads "# Compressor: inserted (shows
    // inserted)"; a control would follow the name after " / ".
    auto line = "# " + plugin;
    if (control.isNotEmpty())
        line << " / " << control;
    line << ": " << resultWord;
    if (shows.isNotEmpty())
        line << " (shows " << shows << ")";
    if (note.isNotEmpty())
        line << " " << note;
    surface->note (line);

    // The record is filled before the lock is taken and isn't changed once it is in the list. An
    // empty note leaves the property out altogether.
    auto* record = new juce::DynamicObject();
    record->setProperty ("plugin", plugin);
    record->setProperty ("control", control);
    record->setProperty ("wanted", wanted);
    record->setProperty ("shows", shows);
    record->setProperty ("result", resultWord);
    if (note.isNotEmpty())
        record->setProperty ("note", note);

    const juce::ScopedLock hold (lock);
    results.add (juce::var (record));
}

bool LogicPluginSetter::onJobThread() const
{
    return juce::Thread::getCurrentThreadId() == getThreadId();
}

bool LogicPluginSetter::sleepUnlessStopping (int milliseconds)
{
    if (! threadShouldExit())
        wait (milliseconds);
    // The wait can end early, so true means that the job may go on, not that the full time has
    // passed.
    return ! threadShouldExit();
}

//==============================================================================
void LogicPluginSetter::run()
{
    std::function<void()> steps;
    juce::var job;
    {
        const juce::ScopedLock hold (lock);
        // Taking the steps out leaves testSteps empty, so the next ordinary start runs the real
        // job instead of repeating them.
        steps = std::exchange (testSteps, nullptr);
        job = request;
    }

    if (steps != nullptr)
    {
        steps();
        return;
    }

    step ("Reading the track's plugins");

    if (! slotListShows())
    {
        // Each further press is made only while the slot list still isn't showing; the last try
        // goes by way of the track view.
        press (pluginButton);
        if (! slotListShows())
            press (pluginButton);
        if (! slotListShows())
        {
            press (trackButton);
            press (pluginButton);
        }
    }

    if (! (bool) job["survey"])
    {
        const auto plugins = job["plugins"];

        if ((bool) job["insert"] && plugins.isArray() && ! threadShouldExit())
            insertMissing (plugins);

        // stopAll, set when the selected track isn't Tarvel's, ends this loop before a knob is
        // turned. insertFailed doesn't end it, so plug-ins already on the strip still get their
        // turn.
        if (const auto* list = plugins.getArray())
            for (int i = 0; i < list->size() && ! threadShouldExit() && ! stopAll; ++i)
            {
                const auto& entry = list->getReference (i);
                const auto* settings = entry["settings"].getArray();
                setPlugin (entry["name"].toString(), entry["short"].toString(),
                           settings != nullptr ? *settings : juce::Array<juce::var>(), i == list->size() - 1);
            }
    }
    else
    {
        surveyTrack ((bool) job["ranges"]);
    }

    step (threadShouldExit() ? "Stopped" : "Done");
}
