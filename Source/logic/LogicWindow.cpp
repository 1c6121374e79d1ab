/*
 * Carries out one command on the selected channel strip in Logic: list it, insert or remove a
 * plug-in, or read and switch bypass. logicWindow takes the process-wide lock, checks the
 * accessibility permission and finds Logic, then hands over to a Call, which finds the strip and
 * picks the work by the command's first word. Insert and remove share one course: list the strip,
 * press a slot, wait for its menu, choose an entry, then compare a new listing with the old,
 * because that comparison decides success. A failure after a slot was pressed goes through
 * backOut. Results are text, and an empty one comes with error filled.
 */
#include "logic/LogicWindow.h"

#include "logic/LogicToolkit.h"
#include "platform/ThreadStop.h"
#include "platform/Workspace.h"

#include <chrono>

namespace
{
using TK = LogicToolkit;
using Element = LogicToolkit::Element;

/** When an insertion last closed no window although one was expected (0: never);
    for ten minutes after, inserts only glance for new windows. */
double noWindowsSince = 0.0;

// In milliseconds, to match the counter it is compared with: 10 x 60 x 1000.
constexpr double tenMinutesMs = 600000.0;

/** A check box's state: a number is on when not 0, a boolean is itself; anything else is unreadable. */
bool readCheck (const Element& box, bool& on)
{
    // When the value has another type, on is left as it was, so a caller has to look at the
    // returned bool first.
    const auto v = box->attribute ("AXValue");
    if (v.isBool())
        on = (bool) v;
    else if (v.isInt() || v.isInt64() || v.isDouble())
        on = (double) v != 0.0;
    else
        return false;
    return true;
}

// Looks at direct children only and needs both role and description to match exactly, case
// included.
Element firstChild (const Element& parent, const juce::String& role, const juce::String& description)
{
    for (auto& child : TK::children (parent))
        if (TK::attr (child, "AXRole") == role && TK::attr (child, "AXDescription") == description)
            return child;
    return nullptr;
}

/** The state of one logicWindow call, kept for its whole length. */
class Call
{
public:
    Call (int logicProcessId, Element app) : pid (logicProcessId), application (std::move (app))
    {
        // The lock is recursive, so a call can start inside another on the same thread; the outer
        // call's list is remembered here and put back by the destructor.
        previousKeep = TK::keep();
        TK::keep() = &retained;
    }

    ~Call()
    {
        // The destructor body runs before the members are destroyed, so keep() stops pointing at
        // retained while that list still exists. It covers each way out of run, early returns
        // included.
        TK::quietLook() = false;
        TK::keep() = previousKeep;
    }

    juce::String run (const juce::StringArray& command, juce::String& error)
    {
        // Indexing a StringArray beyond its end gives an empty string, so an empty command ends up
        // at the plain listing below.
        const auto word = command[0];
        // Has to be set before findStrip, which reads it to decide whether it may raise the window
        // or open the Inspector.
        TK::quietLook() = (word == "peek" || word == "bypass" || word == "selfbypass");

        strip = TK::findStrip (application, keepList, error);
        // The stop is tested first, so its message replaces whatever findStrip reported after
        // being cut short.
        if (stopped (error) || strip == nullptr)
            return {};
        TK::setLastStripFrame (TK::frame (strip));

        // The second word tells whether bypass should go: "off" means switch the plug-in back on,
        // and anything else only asks for the state.
        if (word == "selfbypass")
            return selfBypass (command[1] == "off", error);
        // "bypass", "on", "Comp", "Chan EQ" gives true and the two names from index 2. With only
        // two words the list of names is empty, which stands for all slots but Tarvel's own.
        if (word == "bypass" && command.size() >= 2)
            return bypass (command[1] == "on", juce::StringArray (command.strings.begin() + 2, command.size() - 2), error);
        if (word == "remove" && command.size() >= 2)
            return remove (command[1], error);
        // The last word is the plug-in and those between are the menu path: "insert", "EQ",
        // "Channel EQ" has size 3, so the path is one entry from index 1 and the name is at index
        // 2.
        if (word == "insert" && command.size() >= 3)
            return insert (juce::StringArray (command.strings.begin() + 1, command.size() - 2), command[command.size() - 1],
                           error);
        // "peek" arrives here, and so does a word that isn't known or a command with too few
        // parts.
        return TK::listStrip (strip, nullptr, keepList);
    }

private:
    // Answers "1" for bypassed and "0" for not. The first group named after Tarvel that has a
    // bypass box decides.
    juce::String selfBypass (bool switchOn, juce::String& error)
    {
        for (auto& group : TK::children (strip))
        {
            const auto description = TK::attr (group, "AXDescription");
            if (TK::attr (group, "AXRole") != "AXGroup" || ! description.containsIgnoreCase ("Tarvel"))
                continue;
            const auto box = firstChild (group, "AXCheckBox", "bypass");
            if (box == nullptr)
                continue;
            bool on = false;
            // A box that can't be read is reported as not bypassed, and it isn't pressed.
            if (! readCheck (box, on) || ! on)
                return "0";
            if (switchOn)
            {
                box->performAction ("AXPress");
                return "0";
            }
            return "1";
        }
        error = "Tarvel is not on the selected strip.";
        return {};
    }

    juce::String bypass (bool wantBypassed, const juce::StringArray& names, juce::String& error)
    {
        int found = 0;
        for (auto& group : TK::children (strip))
        {
            const auto description = TK::attr (group, "AXDescription");
            if (TK::attr (group, "AXRole") != "AXGroup" || description.isEmpty() || description.containsIgnoreCase ("Tarvel"))
                continue;
            // An empty list of names selects each slot that got this far; otherwise one matching
            // name is enough.
            bool ours = names.isEmpty();
            for (auto& name : names)
                ours = ours || TK::sameSlotName (description, name);
            if (! ours)
                continue;
            const auto box = firstChild (group, "AXCheckBox", "bypass");
            if (box == nullptr)
                continue;
            // Counts matching slots before looking at their state, so a chain that is already as
            // wanted isn't reported as missing.
            ++found;
            bool on = false;
            const auto readable = readCheck (box, on);
            // A press toggles, so a readable box is pressed only when its state differs. An
            // unreadable one is taken as not bypassed: it is pressed when bypass is wanted and
            // left alone otherwise.
            if ((readable && on != wantBypassed) || (! readable && wantBypassed))
                box->performAction ("AXPress");
        }
        if (found == 0)
        {
            error = "Tarvel found none of the chain's plugins on the selected track.";
            return {};
        }
        return TK::listStrip (strip, nullptr, keepList);
    }

    //==============================================================================
    juce::String remove (const juce::String& name, juce::String& error)
    {
        if (name.containsIgnoreCase ("Tarvel"))
        {
            error = "Tarvel never takes itself off the strip.";
            return {};
        }
        // Has to be taken before the menu is touched, as it is what later listings are compared
        // with.
        const auto before = TK::listStrip (strip, nullptr, keepList);

        // The lowest slot showing the name: the chain's newest copy.
        Element slot;
        float lowest = 0.0f;
        for (auto& group : TK::children (strip))
        {
            const auto description = TK::attr (group, "AXDescription");
            if (TK::attr (group, "AXRole") != "AXGroup" || description.isEmpty() || ! TK::sameSlotName (description, name))
                continue;
            const auto y = TK::frame (group).getY();
            // y grows downwards, so the larger value is the lower slot: of copies at 310 and 350,
            // the one at 350 is taken. At equal heights the first stays.
            if (slot == nullptr || y > lowest)
            {
                slot = group;
                lowest = y;
            }
        }
        if (slot == nullptr)
        {
            error = "not on the strip";
            return {};
        }

        auto button = firstChild (slot, "AXButton", "list");
        // Without a button described as "list", the first button that isn't the "open" one is
        // used.
        if (button == nullptr)
            for (auto& child : TK::children (slot))
                if (TK::attr (child, "AXRole") == "AXButton" && TK::attr (child, "AXDescription") != "open")
                {
                    button = child;
                    break;
                }

        // Starts the steps anew, so that appendTrace writes this command's steps and not those of
        // the one before.
        TK::trace().clear();
        TK::trace() << "remove " << name << ": slot found, menu button " << (button != nullptr ? "found" : "not found") << "\n";
        if (button == nullptr)
        {
            TK::appendTrace (name);
            error = "Tarvel couldn't find the slot's menu button.";
            return {};
        }

        startClock();
        bringLogicForward();
        const auto menu = pressAndWait (button, 1200);
        TK::trace() << "menu " << (menu != nullptr ? "open" : "not open") << " at " << elapsed() << "\n";
        // Comes before the null test because waitForMenu also returns null when it is stopped, and
        // the message would then blame Logic's menu.
        if (ThreadStop::requested())
            return backOut (name, true, stoppedMessage(), error);
        if (menu == nullptr)
            return backOut (name, true, "Logic's menu for the slot didn't open.", error);

        const auto noPlugin = TK::itemTitled (menu, "No Plug-in");
        if (noPlugin == nullptr)
        {
            TK::writeMenuReport (application, button, menu, "removing: " + name + " (no \"No Plug-in\" found)");
            return backOut (name, true, "Logic's menu for the slot has no \"No Plug-in\" (it read: " + TK::titlesOf (menu) + ").",
                            error);
        }

        TK::trace() << "found No Plug-in\n";
        juce::Point<float> centre;
        // The centre is read before the press, since the entry may be gone together with its menu
        // afterwards.
        const auto hasCentre = TK::middleOf (noPlugin, centre);
        noPlugin->performAction ("AXPress");
        // The polling below asks Logic many times, so one unanswered request mustn't use up five
        // seconds. The longer time-out returns on success below, or in backOut.
        application->setMessagingTimeout (0.5f);
        auto after = TK::watchForCount (application, keepList, before, -1, 2000, false);
        // The mouse click is a second way to choose the entry, used when the strip shows no
        // difference or couldn't be read.
        if (hasCentre && (after.isEmpty() || after == before))
        {
            TK::trace() << "no change: clicking it\n";
            TK::clickAt (centre);
            after = TK::watchForCount (application, keepList, before, -1, 2000, false);
        }
        noteOutcome (after, before);

        // Any difference from the first listing is accepted, even when watchForCount ran out of
        // time before reaching its target.
        if (after.isEmpty() || after == before)
            return backOut (name, true, ThreadStop::requested() ? stoppedMessage() : "Logic didn't take " + name + " off the strip.",
                            error);

        TK::appendTrace (name);
        application->setMessagingTimeout (5.0f);
        return after;
    }

    //==============================================================================
    juce::String insert (const juce::StringArray& path, const juce::String& name, juce::String& error)
    {
        // Has to start as null, because listStrip writes to it only when it meets a free slot.
        Element emptySlot;
        const auto before = TK::listStrip (strip, &emptySlot, keepList);
        if (emptySlot == nullptr)
        {
            error = "The track has no empty insert slot.";
            return {};
        }

        bringLogicForward();
        // Read once and kept: if the setting were switched on halfway, the end of the insert would
        // close windows without having a list of those open before.
        const bool rememberWindows = TK::closeNewWindows().load();
        TK::Elements windowsBefore;
        if (rememberWindows)
            windowsBefore = TK::windowsOf (application);

        auto topMenu = pressAndWait (emptySlot, 1200);
        if (topMenu == nullptr)
        {
            // One more try with the main window raised and a longer wait, 1500 ms instead of 1200.
            if (const auto main = TK::window (application))
                main->performAction ("AXRaise");
            if (ThreadStop::pause (200))
                topMenu = pressAndWait (emptySlot, 1500);
        }
        // Up to here the trace may still hold the previous command's steps, so these two ways out
        // pass false and write none of it.
        if (ThreadStop::requested())
            return backOut (name, false, stoppedMessage(), error);
        if (topMenu == nullptr)
        {
            const auto role = TK::focusedRole (pid);
            return backOut (name, false,
                            "Tarvel could not read Logic's plugin menu for \"" + name + "\" (the keyboard was in "
                                + (role.isNotEmpty() ? "a " + role : juce::String ("nothing it could name")) + ").",
                            error);
        }

        TK::trace().clear();
        startClock();

        // Down the menu path; any dead end leaves nothing to press.
        Element menu = topMenu, firstLevel, toPress;
        bool walked = true;
        for (auto& text : path)
        {
            const auto entry = TK::itemTitled (menu, text);
            if (entry == nullptr)
            {
                TK::trace() << "no entry called " << text << "\n";
                walked = false;
                break;
            }
            // Remembered for the report: if the walk fails further down, its first level shows
            // what Logic offered there.
            if (firstLevel == nullptr)
                firstLevel = entry;
            TK::trace() << "found " << text << "\n";
            // Null when nothing opened. walked then turns false, and the code below doesn't use
            // menu any more.
            menu = TK::submenuOf (entry);
            if (menu == nullptr)
            {
                TK::trace() << "but it opened nothing\n";
                walked = false;
                break;
            }
        }

        if (walked)
        {
            // Opening submenus is slow, so it is tried only when the name isn't directly in this
            // menu. familyHolding gives the same menu back when it fails, and the lookup below
            // then comes out null.
            if (TK::itemTitled (menu, name) == nullptr)
                menu = familyHolding (menu, name);

            if (const auto entry = TK::itemTitled (menu, name))
            {
                TK::trace() << "found " << name << " in it at " << elapsed() << "\n";
                toPress = TK::stereoOf (entry);
                // stereoOf returns the entry it was given when there is no Stereo, so comparing
                // the two tells which case it was.
                TK::trace() << (toPress != entry ? "found Stereo\n" : "no Stereo, taking the entry itself\n");
            }
            else
                TK::trace() << "no " << name << " in it (it read: " << TK::titlesOf (menu) << ")\n";
        }

        const auto asked = path.joinIntoString (" > ") + " > " + name;
        if (toPress == nullptr && firstLevel != nullptr)
            TK::writeMenuReport (application, emptySlot, firstLevel, "the first level of: " + asked);

        auto titles = TK::titlesOf (topMenu);
        // Typing is limited to when Logic itself has a text field focused; focusedRole is empty
        // for any other process.
        if (toPress == nullptr && TK::isTextBox (TK::focusedRole (pid)))
        {
            // The menu's search field has the keyboard: type the name and take what it lists.
            TK::typeString (name);
            ThreadStop::pause (500);
            if (const auto found = TK::findMenu (application, emptySlot, pid))
            {
                if (const auto entry = TK::itemTitled (found, name))
                    toPress = TK::stereoOf (entry);
                // From here the titles are those listed after typing, so the error below names
                // what was last on offer.
                titles = TK::titlesOf (found);
            }
        }

        // Asked to stop: nothing more is chosen in Logic.
        if (ThreadStop::requested())
            return backOut (name, true, stoppedMessage(), error);

        if (toPress == nullptr)
        {
            // The trace is written here, so backOut gets false; with true the same steps would be
            // in the file twice. The two failures after the press work the same way.
            TK::writeMenuReport (application, emptySlot, topMenu, "asked for: " + asked);
            TK::appendTrace (name);
            return backOut (name, false,
                            "Logic's plugin menu has no entry called exactly \"" + name + "\" that Tarvel could find"
                                + (titles.isNotEmpty() ? " (it read: " + titles + ")." : juce::String (".")),
                            error);
        }

        juce::Point<float> centre;
        const auto hasCentre = TK::middleOf (toPress, centre);
        // The code goes into the trace and decides nothing: whether it worked is judged by the
        // strip.
        const auto code = toPress->performAction ("AXPress");
        TK::trace() << "pressed it (" << code << ") at " << elapsed() << "\n";
        application->setMessagingTimeout (0.5f);
        // Waits for one slot more and asks for a settled listing, since this text is what the
        // caller receives.
        auto after = TK::watchForCount (application, keepList, before, 1, 2500, true);
        if (hasCentre && (after.isEmpty() || after == before))
        {
            TK::trace() << "no change: clicking it at " << juce::roundToInt (centre.x) << "," << juce::roundToInt (centre.y) << "\n";
            TK::clickAt (centre);
            after = TK::watchForCount (application, keepList, before, 1, 2500, true);
        }
        noteOutcome (after, before);

        // A stop matters here only when nothing was added. If the strip has changed, the insert is
        // still reported as done.
        if ((after.isEmpty() || after == before) && ThreadStop::requested())
            return backOut (name, true, stoppedMessage(), error);
        if (after.isEmpty())
        {
            TK::appendTrace (name);
            return backOut (name, false, "Logic did not answer after \"" + name + "\" was chosen.", error);
        }
        if (after == before)
        {
            TK::appendTrace (name);
            return backOut (name, false, "Tarvel chose \"" + name + "\" in Logic's menu, but Logic did not add it.", error);
        }

        if (rememberWindows)
            closeNewWindows (windowsBefore);
        TK::appendTrace (name);
        application->setMessagingTimeout (5.0f);
        return after;
    }

    /** A family submenu (its title holds the name's first word) that lists the name; else the menu itself. */
    Element familyHolding (const Element& menu, const juce::String& name)
    {
        // Without a space the whole name is the first word. "Channel EQ" gives "Channel", while a
        // first word of one or two letters would fit too many titles and ends the search.
        const auto firstWord = name.upToFirstOccurrenceOf (" ", false, false);
        if (firstWord.length() <= 2)
            return menu;
        for (auto& entry : TK::children (menu))
        {
            const auto title = TK::titleOf (entry, 0);
            if (title.isEmpty() || title.equalsIgnoreCase (name) || ! title.containsIgnoreCase (firstWord))
                continue;
            // Each title that fits is opened in turn, and one that opens nothing costs the full
            // wait of submenuOf. The first submenu that lists the name wins.
            if (const auto submenu = TK::submenuOf (entry))
                if (TK::itemTitled (submenu, name) != nullptr)
                {
                    TK::trace() << "found " << title << " inside it\n";
                    return submenu;
                }
        }
        return menu;
    }

    void closeNewWindows (const TK::Elements& windowsBefore)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto expecting = noWindowsSince == 0.0 || now - noWindowsSince > tenMinutesMs;
        // When a window is expected, this polls for up to 500 ms; otherwise a budget of 0 gives a
        // single look. After an insert that closed nothing at 1,000,000 ms, the single look
        // applies up to 1,600,000.
        const auto closed = TK::closeWindowsNotIn (application, windowsBefore, expecting ? 500 : 0);
        if (closed > 0)
            noWindowsSince = 0.0;
        else if (expecting)
            noWindowsSince = now;
        TK::trace() << "closed " << closed << " new window(s) at " << elapsed() << (expecting ? "" : " (none expected)") << "\n";
    }

    //==============================================================================
    /** Presses with a short time-out (Logic may hold the answer while its menu is up), then waits for the menu. */
    Element pressAndWait (const Element& pressed, int budgetMs)
    {
        application->setMessagingTimeout (0.05f);
        pressed->performAction ("AXPress");
        // Long enough to read the menu. It stays in force after this method returns, until the
        // command ends and sets 5 seconds again.
        application->setMessagingTimeout (0.5f);
        return TK::waitForMenu (application, pressed, pid, budgetMs);
    }

    void bringLogicForward()
    {
        const auto workspace = Workspace::current();
        const auto front = workspace->frontmostApplication();
        // No known front application is treated like a different one. The pause is skipped when
        // Logic is already in front.
        if (! front.has_value() || front->processId != pid)
        {
            workspace->activateApplication (pid);
            ThreadStop::pause (120);
        }
    }

    void noteOutcome (const juce::String& after, const juce::String& before)
    {
        TK::trace() << (after.isEmpty() ? "Logic did not answer" : (after == before ? "the strip did not change" : "the strip changed"))
                    << " at " << elapsed() << "\n";
    }

    /** Leaves Logic without an open menu: two Escapes, then the usual time-out. */
    juce::String backOut (const juce::String& name, bool withTrace, const juce::String& message, juce::String& error)
    {
        // Pass false when the steps are already written, or when the trace wasn't started for this
        // command.
        if (withTrace)
            TK::appendTrace (name);
        // Asked to stop, the pauses are cut short; both Escapes still go.
        TK::pressEscape();
        ThreadStop::pause (250);
        TK::pressEscape();
        ThreadStop::pause (400);
        application->setMessagingTimeout (5.0f);
        // error is set and an empty result returned together, so a caller can leave with a single
        // return statement.
        error = message;
        return {};
    }

    /** Fills error when the thread was asked to stop; answers whether it was. */
    static bool stopped (juce::String& error)
    {
        if (! ThreadStop::requested())
            return false;
        error = stoppedMessage();
        return true;
    }

    void startClock() { clock = juce::Time::getMillisecondCounter(); }
    // The counter is unsigned and 32 bits wide, so the difference stays right when it wraps: from
    // 4294967290 to 10 gives 16 ms.
    juce::String elapsed() const { return juce::String ((int) (juce::Time::getMillisecondCounter() - clock)) + " ms"; }

    const int pid;
    Element application, strip;
    // keepList takes what findStrip and listStrip are handed it for, while retained takes what
    // children() adds through keep(). Both live as long as the call.
    TK::KeepList keepList, retained;
    TK::KeepList* previousKeep = nullptr;
    juce::uint32 clock = juce::Time::getMillisecondCounter();
};

juce::String processName()
{
    // Used in the permission message, so an empty name falls back to the application's file name
    // without its extension.
    const auto name = Workspace::current()->currentApplication().name;
    return name.isNotEmpty() ? name
                             : juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFileNameWithoutExtension();
}
} // namespace

juce::String logicWindow (const juce::StringArray& command, juce::String& error)
{
    TK::assertOffMessageThread();

    // Waiting for another call to finish with Logic is a wait like any other: a stop request ends it.
    // Polled with try_lock: the timed lock's clock-based wait is invisible to the thread sanitizer,
    // which then takes the unlock for one of a mutex nobody holds.
    std::unique_lock<std::recursive_timed_mutex> oneAtATime (TK::oneAtATime(), std::defer_lock);
    while (! oneAtATime.try_lock())
        if (! ThreadStop::pause (5))
        {
            error = stoppedMessage();
            return {};
        }

    const auto accessibility = Accessibility::current();
    if (! accessibility->isTrusted (true))
    {
        error = "macOS has to allow this once: in System Settings > Privacy & Security > Accessibility, switch on \""
                + processName() + "\" (and Logic Pro), then press Insert in Logic again.";
        return {};
    }

    int pid = 0;
    // Up to three looks with 250 ms after each failed one, so Logic is reported as not running
    // after about 750 ms.
    for (int attempt = 0; attempt < 3 && pid == 0; ++attempt)
    {
        pid = TK::findLogic();
        if (pid == 0 && ! ThreadStop::pause (250))
            break;
    }
    // Tested before the missing application, so that a stop during the search isn't reported as
    // Logic not running.
    if (ThreadStop::requested())
    {
        error = stoppedMessage();
        return {};
    }
    const auto application = pid != 0 ? accessibility->application (pid) : nullptr;
    if (application == nullptr)
    {
        error = "Logic Pro isn't running.";
        return {};
    }
    // The usual time-out for a command; pressAndWait shortens it, and the ends of insert and
    // remove set it back.
    application->setMessagingTimeout (5.0f);

    // Declared after the lock, so it is destroyed first: the quiet flag and the keep list are
    // reset while oneAtATime is still held.
    Call call (pid, application);
    return call.run (command, error);
}
