#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

class MackieControl;

/** Sets Logic's own plug-ins on Tarvel's track to a chain's values, or surveys
    them, by working Logic's control-surface display and V-Pots exactly as a
    person at a hardware surface would: find the plug-in's slot on the slot
    list, open it, read every page of names, find the knob by name and turn it
    until the display shows the wanted value. Nothing about a plug-in is known
    in advance. Missing plug-ins can first be inserted through Logic's window
    by a small script.

    One per process (a shared instance held by every processor and by each
    native function for the length of its call); it holds the surface for its
    whole life. The job runs on its own thread ("Tarvel: set Logic plugins").
    start, whyNot, cancel and state may be called from any thread; everything
    else is the job's and asserts that it runs on the job's thread.

    The work is spread by responsibility: LogicPluginSetter.cpp (the job, its
    state and results), LogicPluginSetterDisplay.cpp (reading and waiting for
    the display, pages), LogicPluginSetterSurvey.cpp (the survey file),
    LogicPluginSetterValues.cpp (finding knobs and steering them) and
    LogicPluginSetterInsert.cpp (the script that inserts missing plug-ins). */
class LogicPluginSetter : private juce::Thread
{
public:
    /** One page per entry, in page order: its eight cells. */
    using Pages = std::vector<juce::StringArray>;

    /** A number and unit read from display or chain text. */
    struct Value
    {
        bool hasNumber = false;
        double number = 0.0;
        juce::String unit; // "ms", "hz", "db", "%", "samples" or ""
    };

    LogicPluginSetter();
    /** Asks the job to stop and waits for it; every wait of the job ends on
        the request, so it ends within 4000 ms, and never by force. */
    ~LogicPluginSetter() override;

    //==============================================================================
    // The job as the native functions see it. Any thread.

    /** true, or the reason the job did not start. */
    juce::var start (const juce::var& request);
    /** "" when a job may start with this request, else why not. */
    juce::String whyNot (const juce::var& request) const;
    void cancel();
    /** Runs steps on the job's thread in place of the job, so single steps can be
        driven as the job drives them; false when a job is running. Any thread. */
    bool startSteps (std::function<void()> steps);
    /** running, online, step, survey, file, results. */
    juce::var state() const;

    /** The host's sample rate, 44100 until a processor prepares. Written by
        prepare (any host thread), read by the job. */
    static std::atomic<double> hostSampleRate;

    static constexpr int stopWaitMs = 4000;

    //==============================================================================
    // Readings that need no surface. Any thread.

    static Value parse (const juce::String& text);
    /** Lower case, letters and digits only (of any script). */
    static juce::String squash (const juce::String& text);
    /** How well a short display name fits a longer wanted name: 0, under 1, or 2 and more. */
    static double fit (const juce::String& displayName, const juce::String& wantedName);
    /** A 56-character row cut into its eight trimmed cells, leading '*' removed. */
    static juce::StringArray cellsOf (const juce::String& row);
    /** The page number of a page label in row 0 ("Pa" + "ge 2/3"), or 0. */
    static int labelPageOf (const juce::String& row0);
    /** The page among pages that these row-0 cells show by majority of named cells, or -1. */
    static int pageMatching (const juce::StringArray& cellsNow, const Pages& pages);
    /** A page's cells with the page label's cells emptied. */
    static juce::StringArray cleaned (const juce::StringArray& pageCells);
    /** The slot names of a strip listing ("slot:" lines), top of the strip first. */
    static juce::StringArray stripSlots (const juce::String& output);

    //==============================================================================
    // The job's own steps: the job's thread only.

    void step (const juce::String& text);
    void result (const juce::String& plugin, const juce::String& control, const juce::String& wanted,
                 const juce::String& shows, const juce::String& resultWord, const juce::String& note = {});

    bool waitForDisplay (int version, int timeoutMs);
    bool press (int note);
    bool turn (int strip, int ticks);
    juce::StringArray cells (int row) const;
    bool toSlotList();
    int labelPage() const;
    void settle();
    int currentPage (const Pages& rawPages) const;
    bool goToPage (const Pages& rawPages, int index);
    void openAndReadPages (const juce::String& shortName, int slot, Pages& cleanedPages, Pages& values,
                           Pages& rawPages, juce::StringArray& labels, int pageLimit);

    void surveyTrack (bool ranges);
    juce::var surveyKnob (int knob, const juce::String& labelRow, bool ranges);

    void setPlugin (const juce::String& name, const juce::String& shortName, const juce::Array<juce::var>& settings,
                    bool isLast);
    bool setValue (int knob, const juce::String& wanted, juce::String& shows);
    /** knownStep: units per tick already seen on this knob, or 0 to learn it from the first change. */
    void steerTo (int knob, double target, double current, double knownStep = 0.0);

    void insertMissing (const juce::var& plugins);
    /** Writes and runs the insertion script; its output, or "" with error filled. */
    juce::String osa (const juce::StringArray& arguments, juce::String& error);
    /** How many 100 ms waits the script gets before it is killed: 900 (90 s). Tests shorten it. */
    static std::atomic<int> scriptWaitSteps;
    /** How long after the script to look at the strip again when a plug-in it chose has not landed yet. */
    static constexpr int secondLookMs = 2000;

    /** Surface note numbers the job presses. */
    static constexpr int trackButton = 40, pluginButton = 43, vpotPush = 32, cursorLeft = 98, cursorRight = 99;

private:
    friend struct LogicPluginSetterProbe; // tests read the two flags

    void run() override;
    bool onJobThread() const;
    bool slotListShows() const;
    void logDisplay();
    void setControl (const juce::String& plugin, const juce::var& setting, const Pages& cleanedPages,
                     const Pages& values, const Pages& rawPages);
    bool sleepUnlessStopping (int milliseconds);

    /** A knob's row-0 text and value cell around one tick up and one back, as a
        person touches a knob to see it; a knob at its top end is put back. */
    struct Touch
    {
        juce::String row0Up, before, up, down;
    };
    Touch touch (int knob);

    /** A chain's plug-in name without a leading "Logic ". */
    static juce::String ownName (const juce::String& chainName);
    /** Whether one of a strip's slot names is Tarvel itself. */
    static bool holdsTarvel (const juce::StringArray& slots);
    static inline const juce::String notTarvelsTrack =
        "Logic's selected track isn't the one Tarvel is on. Select that track in Logic and try again.";

    juce::SharedResourcePointer<MackieControl> surface;
    juce::var request;
    std::function<void()> testSteps;
    bool stopAll = false;
    bool insertFailed = false;
    int pageNow = 0;
    mutable juce::CriticalSection lock; // request, step, file and results
    juce::CriticalSection startLock;    // one start at a time, so whyNot holds until the thread runs
    juce::String stepNow;
    juce::String file;
    juce::Array<juce::var> results;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogicPluginSetter)
};
