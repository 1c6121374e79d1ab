/*
 * Performs Tarvel's insertion script in C++ on a thread of its own, in place of a real osascript
 * process. start hands back a Run that copies the scale and faults of that moment, then works
 * through whatever Accessibility, InputEvents and Workspace are current. Answers that script
 * returns, even those beginning "error:" or "failed:", are printed with exit code 0; an uncaught
 * ScriptError gives 1 and a kill gives 137. Each Run shares ownership of Shared, so its thread can
 * still count itself out after the SimulatedOsascript is gone.
 */
#include "SimulatedOsascript.h"

#include "logic/LogicInsertScript.h"
#include "platform/Accessibility.h"
#include "platform/InputEvents.h"
#include "platform/Workspace.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct SimulatedOsascript::Shared
{
    // Guards every field below, which callers and the run threads both reach.
    mutable std::mutex mutex;
    double scale = 1.0;
    Faults faults;
    juce::StringArray runs;
    int going = 0;
};

namespace
{
/** An AppleScript error nobody caught: osascript prints it and exits with 1. */
struct ScriptError
{
    // The number is printed in brackets after the message, as in "... (-1743)".
    int number;
    juce::String message;
};

/** The run was killed: it ends where it is. */
struct Killed
{
};

using Element = Accessibility::ElementPtr;

/** One osascript process: the script's work on a thread of its own. */
class Run final : public ScriptRunner::Process
{
public:
    Run (std::shared_ptr<SimulatedOsascript::Shared> sh, juce::File f, juce::StringArray a, double s,
         SimulatedOsascript::Faults fs)
        : shared (std::move (sh)), file (std::move (f)), argv (std::move (a)), scale (s), faults (fs),
          thread ([this] { main(); })
    {
    }

    ~Run() override
    {
        // The kill comes first because join waits for main to return, and a hanging run would
        // never do so by itself. The thread uses this object's members, so it must be over before
        // they go.
        kill();
        thread.join();
    }

    bool isRunning() override
    {
        // Turns false only once the output and exit code are stored, so a caller that sees false
        // can read both as final.
        const std::lock_guard<std::mutex> l (mutex);
        return ! ended;
    }

    juce::String output() override
    {
        const std::lock_guard<std::mutex> l (mutex);
        return printed;
    }

    int exitCode() override
    {
        // -1 stands for "not ended yet"; it is no exit code of a run.
        const std::lock_guard<std::mutex> l (mutex);
        return ended ? code : -1;
    }

    void kill() override
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            // Only sets a flag: the run ends at its next delay or checkKilled. After the run has
            // ended this changes nothing, and its output and code stay.
            killed = true;
        }
        // Wakes a delay in progress, which would otherwise sleep out its full time before seeing
        // the flag.
        wake.notify_all();
    }

private:
    //==============================================================================
    void main()
    {
        int exit = 0;
        juce::String out;
        try
        {
            // Only the Killed thrown by delay leaves this loop, so a hanging run lasts until kill
            // or the destructor.
            if (faults.hangs)
                for (;;)
                    delay (3600.0);

            // The file is compared, not interpreted: its text must equal LogicInsertScript::text()
            // once CRLF line ends are made LF. A change to that script therefore needs the same
            // change in script() below, or the two drift apart unnoticed.
            if (! file.existsAsFile())
            {
                out = "osascript: " + file.getFullPathName() + ": No such file or directory\n";
                exit = 1;
            }
            else if (file.loadFileAsString().replace ("\r\n", "\n") != LogicInsertScript::text())
            {
                out = "osascript: " + file.getFullPathName() + ": this osascript runs Tarvel's insertion script only\n";
                exit = 1;
            }
            else
                out = script() + "\n";
        }
        catch (const ScriptError& e)
        {
            out = file.getFullPathName() + ": execution error: " + e.message + " (" + juce::String (e.number) + ")\n";
            exit = 1;
        }
        catch (const Killed&)
        {
            // 137 is what a shell reports for a process ended by signal 9. Nothing is printed,
            // since the script's answer is lost with the exception.
            exit = 128 + 9;
        }

        {
            // Output, code and the ended flag change under one lock, so no caller sees an ended
            // run without its result.
            const std::lock_guard<std::mutex> l (mutex);
            printed << out;
            code = exit;
            ended = true;
        }
        // Taken after the run's own mutex is released, so this thread never holds both. For a
        // moment runsGoing may still count a run whose isRunning is already false; after the Run
        // is destroyed it no longer does.
        const std::lock_guard<std::mutex> l (shared->mutex);
        --shared->going;
    }

    /** A pause of the script, scaled; a kill ends the run here. */
    void delay (double seconds)
    {
        std::unique_lock<std::mutex> l (mutex);
        // The predicate covers a kill that came before the wait as well as a spurious wake-up.
        // With scale 0.5, delay (0.5) waits 0.5 * 0.5 * 1000000 = 250000 microseconds.
        wake.wait_for (l, std::chrono::microseconds ((long long) (seconds * scale * 1.0e6)), [this] { return killed; });
        if (killed)
            throw Killed {};
    }

    void checkKilled()
    {
        const std::lock_guard<std::mutex> l (mutex);
        if (killed)
            throw Killed {};
    }

    //==============================================================================
    // The script, in the order it does things.

    juce::String script()
    {
        // Any mode other than "insert" just lists the strip.
        const auto runMode = argv.isEmpty() ? juce::String ("list") : argv[0];

        juce::String logicName;
        if (isRunning ("Logic Pro"))
            logicName = "Logic Pro";
        else if (isRunning ("Logic Pro X"))
            logicName = "Logic Pro X";
        else
            return "error:Logic Pro isn't running.";

        bool woken = false;
        juce::String lastProblem;
        // When System Events is silent, all five attempts fail and cost 5 * 0.6 = 3 seconds before
        // scaling.
        for (int attempt = 1; attempt <= 5 && ! woken; ++attempt)
        {
            if (faults.systemEventsSilent)
            {
                lastProblem = "macOS's System Events didn't answer (-600): System Events got an error: Application isn't running.";
                delay (0.6);
            }
            else
                woken = true;
        }
        if (! woken)
            return "error:" + lastProblem;

        // Must be set before findStrip and insertPlugin, which reach Logic by this process id.
        logicProcess = processNamed (logicName);
        Workspace::current()->activateApplication (logicProcess);
        delay (0.3);

        auto strip = findStrip();
        if (strip == nullptr)
            return "error:Tarvel couldn't find the selected track's channel strip in Logic's Inspector.";

        if (runMode == "insert")
        {
            // Arguments after the mode come in twos, menu then plug-in. With "insert", "EQ",
            // "Channel EQ" the size is 3, so there is 1 pair, argv[1] and argv[2]. A last one
            // without a partner is dropped by the integer division.
            const auto pairs = (argv.size() - 1) / 2;
            for (int k = 1; k <= pairs; ++k)
            {
                if (k > 1)
                {
                    // The strip is looked up afresh for each further pair, not carried over from
                    // before the insertion.
                    strip = findStrip();
                    if (strip == nullptr)
                        return "failed:Lost the track's strip after inserting.";
                }
                const auto reason = insertPlugin (strip, argv[2 * k - 1], argv[2 * k]);
                if (reason.isNotEmpty())
                {
                    // The first failure ends the run. The answer still lists the strip ahead of
                    // the reason, so plug-ins inserted by earlier pairs can be seen; without a
                    // strip only the reason is left.
                    strip = findStrip();
                    if (strip == nullptr)
                        return "failed:" + reason;
                    return listStrip (strip) + "\n" + "failed:" + reason;
                }
                delay (0.5);
            }
            strip = findStrip();
            if (strip == nullptr)
                return "failed:Lost the track's strip after inserting.";
        }
        return listStrip (strip);
    }

    Element findStrip()
    {
        const auto app = logicApplication();
        Element mainWindow;
        // The first window listed with a matching title wins when there are several.
        for (auto& w : uiElements (app))
            if (text (w, "AXRole") == "AXWindow" && text (w, "AXTitle").endsWith (" - Tracks"))
            {
                mainWindow = w;
                break;
            }
        if (mainWindow == nullptr)
            return nullptr;
        mainWindow->performAction ("AXRaise"); // in a try: a failure changes nothing

        auto inspector = describedChild (mainWindow, "Inspector");
        if (inspector == nullptr)
        {
            const auto controlBar = describedChild (mainWindow, "Control Bar");
            if (controlBar == nullptr)
                return nullptr;
            const auto showButton = describedChild (controlBar, "Inspector");
            if (showButton == nullptr)
                return nullptr;
            // The button is pressed only when the Inspector is absent. It gets one press and one
            // second look after 0.8 seconds; if it is still missing, no strip is found.
            perform (showButton, "AXPress");
            delay (0.8);
            inspector = describedChild (mainWindow, "Inspector");
            if (inspector == nullptr)
                return nullptr;
        }

        // The Mixer is looked for exactly three levels below the Inspector, and its first child is
        // taken as the strip. A Mixer without children does not end the search.
        for (auto& outer : uiElements (inspector))
            for (auto& middle : uiElements (outer))
                for (auto& inner : uiElements (middle))
                    if (text (inner, "AXDescription") == "Mixer")
                    {
                        const auto strips = uiElements (inner);
                        if (! strips.empty())
                            return strips.front();
                    }
        return nullptr;
    }

    juce::String listStrip (const Element& strip)
    {
        auto listing = "track:" + text (strip, "AXDescription");
        bool hasEmpty = false;
        for (auto& e : uiElements (strip))
        {
            // An element described "audio plug-in" is an empty slot; a filled one is a group
            // described by its plug-in. A filled slot at height 212.7 gives the line
            // "slot:212:Channel EQ", the fraction cut off. Slots keep the order of the children,
            // and one without a usable position gets 0.
            const auto d = text (e, "AXDescription");
            if (d == "audio plug-in")
                hasEmpty = true;
            else if (d.isNotEmpty() && d != "automation" && text (e, "AXRole") == "AXGroup")
            {
                const auto position = e->attribute ("AXPosition");
                const auto y = position.isArray() && position.size() == 2 ? (double) position[1] : 0.0;
                listing << "\nslot:" << juce::String ((long long) y) << ":" << d;
            }
        }
        return listing + "\nempty:" + (hasEmpty ? "yes" : "no");
    }

    juce::String insertPlugin (const Element& strip, const juce::String& pluginMenu, const juce::String& pluginName)
    {
        const auto emptySlot = describedChild (strip, "audio plug-in");
        if (emptySlot == nullptr)
            return "The track has no empty insert slot.";
        // Logic is brought forward again because the keys below carry no target of their own.
        Workspace::current()->activateApplication (logicProcess);
        try
        {
            // Only the press is inside the try, so a refusal here becomes a "failed:" answer with
            // exit code 0. Killed is not caught and still ends the run.
            if (faults.notAuthorized)
                throw ScriptError { -1743, "Not authorized to send Apple events to System Events." };
            perform (emptySlot, "AXPress");
        }
        catch (const ScriptError& e)
        {
            return "Logic's plugin menu didn't open: " + e.message + " (" + juce::String (e.number) + ")";
        }
        delay (0.45);
        // The menu is steered blind: a typed name selects an entry, the right arrow enters its
        // submenu, and Return takes "Stereo". The pauses give each menu time to appear before the
        // next keys.
        keystroke (pluginMenu);
        delay (0.15);
        keyCode (InputEvents::rightArrowKey);
        delay (0.3);
        keystroke (pluginName);
        delay (0.15);
        keyCode (InputEvents::rightArrowKey);
        delay (0.3);
        keystroke ("Stereo");
        delay (0.15);
        keyCode (InputEvents::returnKey);
        // An empty reason means the keys were sent, not that the plug-in has landed.
        return {};
    }

    //==============================================================================
    // System Events.

    static bool isRunning (const juce::String& applicationName)
    {
        for (auto& a : Workspace::current()->runningApplications())
            if (a.name == applicationName)
                return true;
        return false;
    }

    static int processNamed (const juce::String& applicationName)
    {
        for (auto& a : Workspace::current()->runningApplications())
            if (a.name == applicationName)
                return a.processId;
        return 0;
    }

    /** Logic's top element; every look into another application's window needs assistive access. */
    Element logicApplication()
    {
        checkKilled();
        // Nothing in script() catches this, so it ends the run with exit code 1 rather than an
        // "error:" answer.
        if (! Accessibility::current()->isTrusted (false))
            throw ScriptError { -25211, "System Events got an error: osascript is not allowed assistive access." };
        const auto app = Accessibility::current()->application (logicProcess);
        if (app == nullptr)
            throw ScriptError { -1728, "System Events got an error: Can't get process." };
        return app;
    }

    Accessibility::Elements uiElements (const Element& e)
    {
        checkKilled();
        Accessibility::Elements out;
        // A null element or a failed read counts as having no children, so the searches simply
        // find nothing.
        if (e == nullptr || ! e->elementsAttribute ("AXChildren", out))
            return {};
        return out;
    }

    static juce::String text (const Element& e, const juce::String& attribute)
    {
        // The element must not be null. A missing or non-string value reads as empty text.
        const auto v = e->attribute (attribute);
        return v.isString() ? v.toString() : juce::String();
    }

    Element describedChild (const Element& parent, const juce::String& wanted)
    {
        for (auto& c : uiElements (parent))
            if (text (c, "AXDescription") == wanted)
                return c;
        return nullptr;
    }

    void perform (const Element& e, const juce::String& action)
    {
        checkKilled();
        if (const auto error = e->performAction (action); error != 0)
            throw ScriptError { error, "System Events got an error: The action \"" + action + "\" couldn't be performed." };
    }

    void keystroke (const juce::String& typed)
    {
        const auto events = InputEvents::current();
        for (auto c : typed)
        {
            // Checked before each down and up pair, never between them, so a kill leaves no key
            // held down.
            checkKilled();
            const juce::String character = juce::String::charToString (c);
            events->key (0, character, true);
            events->key (0, character, false);
        }
    }

    void keyCode (int which)
    {
        checkKilled();
        const auto events = InputEvents::current();
        events->key (which, {}, true);
        events->key (which, {}, false);
    }

    //==============================================================================
    const std::shared_ptr<SimulatedOsascript::Shared> shared;
    const juce::File file;
    const juce::StringArray argv;
    const double scale;
    const SimulatedOsascript::Faults faults;
    int logicProcess = 0;

    // Guards printed, ended, killed and code. The constants above need no lock, and logicProcess
    // is used by the run's thread alone.
    std::mutex mutex;
    std::condition_variable wake;
    juce::String printed;
    bool ended = false, killed = false;
    int code = -1;
    std::thread thread; // last: it starts once everything above is ready
};
} // namespace

//==============================================================================
SimulatedOsascript::SimulatedOsascript() : shared (std::make_shared<Shared>()) {}
SimulatedOsascript::~SimulatedOsascript() = default;

void SimulatedOsascript::setScale (double s)
{
    const std::lock_guard<std::mutex> l (shared->mutex);
    // Applies to runs started from now on; those under way keep their own copy.
    shared->scale = s;
}

void SimulatedOsascript::setFaults (Faults f)
{
    const std::lock_guard<std::mutex> l (shared->mutex);
    shared->faults = f;
}

juce::StringArray SimulatedOsascript::runs() const
{
    const std::lock_guard<std::mutex> l (shared->mutex);
    return shared->runs;
}

int SimulatedOsascript::runsGoing() const
{
    const std::lock_guard<std::mutex> l (shared->mutex);
    return shared->going;
}

std::unique_ptr<ScriptRunner::Process> SimulatedOsascript::start (const juce::String& path, const juce::StringArray& arguments)
{
    // Any other program path starts nothing and is not recorded.
    if (path != program)
        return nullptr;
    const std::lock_guard<std::mutex> l (shared->mutex);
    juce::StringArray after (arguments);
    // Drops the script's own path, leaving what the script sees as argv. The record is joined with
    // spaces, such as "insert EQ Channel EQ", so it does not show where one argument ends.
    after.remove (0);
    shared->runs.add (after.joinIntoString (" "));
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
    // Counted before the thread exists and under the lock that thread needs to count itself out,
    // so even a run that ends at once cannot take the count below zero.
    ++shared->going;
    return std::make_unique<Run> (shared, file, after, shared->scale, shared->faults);
}
