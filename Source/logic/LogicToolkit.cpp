/*
 * Finds Logic Pro, reads its window as a tree of accessibility elements, and works its menus
 * through element actions, mouse clicks and keys. Lookups are built on children() and attr(),
 * which turn a missing element or a value of the wrong type into an empty result, so they can be
 * chained without null checks. findStrip leads from the main window to a channel strip, listStrip
 * turns that strip into text, and watchForCount repeats both until the number of filled slots is
 * as wanted. The trace, the quiet flag and the keep list are plain process-wide statics, so a
 * caller has to hold oneAtATime while using them; the last strip frame has a mutex of its own.
 */
#include "logic/LogicToolkit.h"

#include "platform/InputEvents.h"
#include "platform/Paths.h"
#include "platform/ThreadStop.h"
#include "platform/Workspace.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace
{
// Marks the main window by the end of its title: a project "Demo" shows "Demo - Tracks".
// closeWindowsNotIn spares a window by the same test, so both uses have to change together.
const juce::String tracksSuffix (" - Tracks");

// Separate from oneAtATime, so a thread asking for the last frame doesn't wait for a command that
// may hold that lock for seconds.
std::mutex& frameLock()
{
    static std::mutex m;
    return m;
}

// Hand out and use this reference only while frameLock() is held; the rectangle has four fields
// and could otherwise be read half written.
juce::Rectangle<float>& storedFrame()
{
    static juce::Rectangle<float> r;
    return r;
}

/** An attribute as the reports print it: "(null)" when it is not text. */
juce::String printed (const LogicToolkit::Element& e, const juce::String& name)
{
    if (e == nullptr)
        return "(null)";
    // An attribute that is present but blank prints as nothing here, while a missing or numeric
    // one prints "(null)". attr() makes no such difference, which is why the reports don't use it.
    const auto v = e->attribute (name);
    return v.isString() ? v.toString() : juce::String ("(null)");
}

juce::String now()
{
    return juce::Time::getCurrentTime().toString (true, true, true, true);
}
} // namespace

//==============================================================================
std::recursive_timed_mutex& LogicToolkit::oneAtATime()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

juce::String& LogicToolkit::trace()
{
    static juce::String text;
    return text;
}

std::atomic<bool>& LogicToolkit::closeNewWindows()
{
    static std::atomic<bool> flag { false };
    return flag;
}

bool& LogicToolkit::quietLook()
{
    static bool flag = false;
    return flag;
}

// Null while no call is running, and children() then retains nothing. The owner of the list has to
// put the earlier pointer back before the list is destroyed.
LogicToolkit::KeepList*& LogicToolkit::keep()
{
    static KeepList* list = nullptr;
    return list;
}

juce::Rectangle<float> LogicToolkit::lastStripFrame()
{
    // The returned copy is made before the guard lets go, so the caller gets a consistent
    // rectangle without holding the lock.
    const std::lock_guard<std::mutex> l (frameLock());
    return storedFrame();
}

void LogicToolkit::setLastStripFrame (juce::Rectangle<float> r)
{
    const std::lock_guard<std::mutex> l (frameLock());
    storedFrame() = r;
}

void LogicToolkit::assertOffMessageThread()
{
    // Every call here may block for seconds on Logic: never on the message thread.
    jassert (! juce::MessageManager::existsAndIsCurrentThread());
}

//==============================================================================
juce::String LogicToolkit::attr (const Element& e, const juce::String& name)
{
    if (e == nullptr)
        return {};
    const auto v = e->attribute (name);
    return v.isString() ? v.toString() : juce::String();
}

LogicToolkit::Elements LogicToolkit::children (const Element& e)
{
    Elements kids;
    if (e == nullptr || ! e->elementsAttribute ("AXChildren", kids))
        return {};
    // Duplicates aren't filtered out, so polling the same part of the tree makes the list longer
    // with each look.
    if (auto* k = keep())
        k->insert (k->end(), kids.begin(), kids.end());
    return kids;
}

// Position and size are read independently. When one can't be read its half stays zero, so a
// rectangle with a position may still have no size; middleOf checks for that.
juce::Rectangle<float> LogicToolkit::frame (const Element& e)
{
    juce::Rectangle<float> r;
    if (e == nullptr)
        return r;
    const auto position = e->attribute ("AXPosition");
    if (position.isArray() && position.size() == 2)
        r.setPosition ((float) position[0], (float) position[1]);
    const auto size = e->attribute ("AXSize");
    if (size.isArray() && size.size() == 2)
        r.setSize ((float) size[0], (float) size[1]);
    return r;
}

// Leaves centre untouched when it answers false, so the result has to be checked before clicking.
// An element at (100, 200) sized 80 by 20 gives (140, 210).
bool LogicToolkit::middleOf (const Element& e, juce::Point<float>& centre)
{
    const auto r = frame (e);
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return false;
    centre = r.getCentre();
    return true;
}

LogicToolkit::Element LogicToolkit::childDescribed (const Element& e, const juce::String& description)
{
    for (auto& child : children (e))
        if (attr (child, "AXDescription") == description)
            return child;
    return nullptr;
}

LogicToolkit::Elements LogicToolkit::windowsOf (const Element& application)
{
    Elements windows;
    for (auto& child : children (application))
        if (attr (child, "AXRole") == "AXWindow")
            windows.push_back (child);
    return windows;
}

LogicToolkit::Element LogicToolkit::window (const Element& application)
{
    for (auto& child : children (application))
        if (attr (child, "AXTitle").endsWith (tracksSuffix))
            return child;
    return nullptr;
}

// Takes the first text found, the element's own before its children's, and goes down depth first.
// Started at depth 0 it reads four levels, 0 to 3, because depth 3 no longer recurses.
juce::String LogicToolkit::titleOf (const Element& e, int depth)
{
    if (e == nullptr)
        return {};
    for (const auto* name : { "AXTitle", "AXDescription", "AXValue" })
    {
        const auto text = attr (e, name).trim();
        if (text.isNotEmpty())
            return text;
    }
    if (depth < 3)
        for (auto& child : children (e))
            if (attr (child, "AXRole") != "AXMenu")
            {
                const auto text = titleOf (child, depth + 1);
                if (text.isNotEmpty())
                    return text;
            }
    return {};
}

// Compares the whole title, ignoring case: "stereo" finds "Stereo", but "Stereo" doesn't find
// "Dual Stereo". The first match wins, and an empty name finds nothing because blank titles are
// skipped.
LogicToolkit::Element LogicToolkit::itemTitled (const Element& menu, const juce::String& name)
{
    for (auto& child : children (menu))
    {
        const auto title = titleOf (child, 0);
        if (title.isNotEmpty() && title.equalsIgnoreCase (name))
            return child;
    }
    return nullptr;
}

juce::String LogicToolkit::titlesOf (const Element& menu)
{
    juce::StringArray titles;
    for (auto& child : children (menu))
    {
        // Blank titles don't count towards the 30. Stopping here also saves reading the remaining
        // children, each of which costs several requests to Logic.
        if (titles.size() >= 30)
            break;
        const auto title = titleOf (child, 0);
        if (title.isNotEmpty())
            titles.add (title);
    }
    return titles.joinIntoString (", ");
}

juce::String LogicToolkit::focusedRole (int processId)
{
    const auto system = Accessibility::current()->systemWide();
    if (system == nullptr)
        return {};
    system->setMessagingTimeout (1.0f);
    const auto focused = system->elementAttribute ("AXFocusedUIElement");
    // Focus in another application gives an empty role. The insert relies on this before typing,
    // so that text isn't sent while a different program has the keyboard.
    if (focused == nullptr || focused->processId() != processId)
        return {};
    return attr (focused, "AXRole");
}

bool LogicToolkit::isTextBox (const juce::String& role)
{
    return role == "AXTextField" || role == "AXSearchField" || role == "AXComboBox" || role == "AXTextArea";
}

// Depends on the line format listStrip writes: "track:Gtr", "slot:310:Comp", "slot:330:Chan EQ",
// "empty:yes" counts as 2.
int LogicToolkit::countSlots (const juce::String& stripText)
{
    int n = 0;
    for (auto& line : juce::StringArray::fromLines (stripText))
        if (line.startsWith ("slot:"))
            ++n;
    return n;
}

//==============================================================================
int LogicToolkit::findLogic()
{
    const auto workspace = Workspace::current();
    const auto self = workspace->currentApplication();
    if (self.bundleIdentifier.startsWith ("com.apple.logic"))
        return self.processId;

    // Two passes over one snapshot of the list: the exact identifiers go first, so another process
    // whose identifier merely begins the same way can't win by being listed earlier.
    const auto apps = workspace->runningApplications();
    for (auto& app : apps)
        if (app.bundleIdentifier == "com.apple.logic10" || app.bundleIdentifier == "com.apple.logic.pro")
            return app.processId;
    for (auto& app : apps)
        if (app.bundleIdentifier.startsWith ("com.apple.logic") || app.name == "Logic Pro")
            return app.processId;
    return 0;
}

LogicToolkit::Element LogicToolkit::findStrip (const Element& application, KeepList& list, juce::String& error)
{
    assertOffMessageThread();

    Element main;
    for (auto& child : children (application))
        if (attr (child, "AXTitle").endsWith (tracksSuffix))
        {
            main = child;
            break;
        }
    if (main == nullptr)
    {
        error = "Tarvel couldn't find Logic's main window (the one whose title ends \" - Tracks\").";
        return nullptr;
    }
    list.push_back (main);

    // In quiet mode the window stays where it is, and a hidden Inspector is reported as an error
    // below instead of being opened.
    if (! quietLook())
        main->performAction ("AXRaise");

    auto inspector = childDescribed (main, "Inspector");
    if (inspector == nullptr && ! quietLook())
    {
        // The inner lookup may return null when there is no control bar; children() answers that
        // with an empty list, so the outer lookup then finds nothing as well.
        if (const auto button = childDescribed (childDescribed (main, "Control Bar"), "Inspector"))
        {
            button->performAction ("AXPress");
            ThreadStop::pause (800);
            inspector = childDescribed (main, "Inspector");
        }
    }
    if (inspector == nullptr)
    {
        error = "Tarvel couldn't find Logic's Inspector. Show it (press I in Logic), then try again.";
        return nullptr;
    }

    // The mixer is expected exactly three levels below the Inspector: area, group, element. One
    // without strips is passed over and the search goes on; otherwise the first strip is taken as
    // the selected track's.
    for (auto& area : children (inspector))
        for (auto& group : children (area))
            for (auto& e : children (group))
                if (attr (e, "AXDescription") == "Mixer")
                {
                    const auto strips = children (e);
                    if (! strips.empty())
                    {
                        list.insert (list.end(), strips.begin(), strips.end());
                        return strips.front();
                    }
                }

    error = "Tarvel couldn't find the selected track's channel strip in Logic's Inspector.";
    return nullptr;
}

// Leaves *emptySlot alone when no slot is free, so the caller has to start it at null. With
// several free slots, the last in child order is the one handed back.
juce::String LogicToolkit::listStrip (const Element& strip, Element* emptySlot, KeepList& list)
{
    juce::StringArray lines;
    lines.add ("track:" + attr (strip, "AXDescription"));
    bool empty = false;
    const auto kids = children (strip);
    list.insert (list.end(), kids.begin(), kids.end());
    for (auto& child : kids)
    {
        const auto description = attr (child, "AXDescription");
        if (description == "audio plug-in")
        {
            empty = true;
            if (emptySlot != nullptr)
                *emptySlot = child;
        }
        else if (attr (child, "AXRole") == "AXGroup" && description.isNotEmpty() && description != "automation")
        {
            int y = 0;
            const auto position = child->attribute ("AXPosition");
            if (position.isArray() && position.size() == 2)
                y = (int) (double) position[1]; // toward zero, as a cast does
            // The height is part of the line, so two listings also differ when a slot merely
            // moved. A slot at 310.7 gives "slot:310:" and its name; one without a readable
            // position gives 0.
            lines.add ("slot:" + juce::String (y) + ":" + description);
        }
    }
    lines.add (juce::String ("empty:") + (empty ? "yes" : "no"));
    return lines.joinIntoString ("\n");
}

bool LogicToolkit::lettersInOrder (const juce::String& shown, const juce::String& full)
{
    const auto letters = [] (const juce::String& s)
    { return s.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789"); };
    // "Chan EQ" against "Channel EQ" compares "chaneq" with "channeleq": c, h, a, n are found at 0
    // to 3, e at 5, q at 8, so it fits. Swapped round it fails, since the second n has no partner
    // in "chaneq". A name without any of these characters fits nothing.
    const auto a = letters (shown), b = letters (full);
    if (a.isEmpty() || b.isEmpty() || a[0] != b[0])
        return false;
    int from = 0;
    for (auto p = a.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto at = b.indexOfChar (from, *p);
        if (at < 0)
            return false;
        // Moving past the match keeps the order and makes a doubled letter need two occurrences in
        // the full name.
        from = at + 1;
    }
    return true;
}

bool LogicToolkit::sameSlotName (const juce::String& shown, const juce::String& full)
{
    if (shown.equalsIgnoreCase (full))
        return true;
    // A slot may show "Tube EQ" for "Vintage Tube EQ", which the letter test alone would refuse
    // because t and v differ. The prefix is 8 characters with its space, and each recursion
    // shortens the name, so it ends.
    if (full.toLowerCase().startsWith ("vintage ") && sameSlotName (shown, full.substring (8)))
        return true;
    return lettersInOrder (shown, full);
}

// Returns the first listing with the wanted count, else the last one that could be read, else
// empty when the strip was never readable. Callers therefore have to tell apart empty, equal to
// before, and changed.
juce::String LogicToolkit::watchForCount (const Element& application, KeepList& list, const juce::String& before,
                                          int change, int budgetMs, bool settle)
{
    // A negative budget means no look at all, while 0 still gives one look after the first 50 ms.
    if (budgetMs < 0)
        return {};

    const auto listNow = [&]
    {
        juce::String error;
        // The strip is looked up afresh each time, so an element that Logic has replaced meanwhile
        // does no harm. The error text is dropped: a failed look just counts as unreadable, and
        // the next round tries again.
        const auto strip = findStrip (application, list, error);
        return strip != nullptr ? listStrip (strip, nullptr, list) : juce::String();
    };

    // With two filled slots before, an insert (+1) waits for 3 and a removal (-1) waits for 1.
    const auto target = countSlots (before) + change;
    juce::String last;
    for (int elapsed = 0;; elapsed += 50)
    {
        if (! ThreadStop::pause (50))
            return last;
        const auto text = listNow();
        if (text.isNotEmpty())
        {
            last = text;
            if (countSlots (text) == target)
            {
                // With settle set, the strip is read once more 100 ms later and the newer text
                // wins; if that read fails, the first one is returned.
                if (! settle || ! ThreadStop::pause (100))
                    return text;
                const auto settled = listNow();
                return settled.isNotEmpty() ? settled : text;
            }
        }
        // Only the pauses are counted, not the time the reads take, so the real wait can be longer
        // than the budget.
        if (elapsed + 50 > budgetMs)
            return last;
    }
}

//==============================================================================
LogicToolkit::Element LogicToolkit::findMenu (const Element& application, const Element& pressed, int processId)
{
    // The pressed element is searched first, so a menu hanging on it is preferred to one found
    // under the application.
    for (const auto& holder : { pressed, application })
        for (auto& child : children (holder))
            if (attr (child, "AXRole") == "AXMenu")
                return child;

    if (const auto system = Accessibility::current()->systemWide())
    {
        // This runs inside a 30 ms poll, so a slow answer must not hold up the whole round.
        system->setMessagingTimeout (0.05f);
        auto e = system->elementAttribute ("AXFocusedUIElement");
        if (e != nullptr && e->processId() == processId)
            for (int i = 0; i < 8 && e != nullptr; ++i)
            {
                // Elements reached through AXParent don't pass through children(), so they are
                // added to the keep list by hand.
                if (auto* k = keep())
                    k->push_back (e);
                if (attr (e, "AXRole") == "AXMenu")
                    return e;
                e = e->elementAttribute ("AXParent");
            }
    }

    // A second look, for a menu that appeared while the focus was being followed.
    for (auto& child : children (application))
        if (attr (child, "AXRole") == "AXMenu")
            return child;
    return nullptr;
}

LogicToolkit::Element LogicToolkit::waitForMenu (const Element& application, const Element& pressed, int processId,
                                                 int budgetMs)
{
    assertOffMessageThread();
    // A budget of 1200 gives 41 looks, at 0, 30 and so on up to 1200. No pause follows the last
    // one, as nothing would be read after it.
    for (int elapsed = 0; elapsed <= budgetMs; elapsed += 30)
    {
        if (auto menu = findMenu (application, pressed, processId))
            return menu;
        if (elapsed + 30 <= budgetMs && ! ThreadStop::pause (30))
            break;
    }
    return nullptr;
}

LogicToolkit::Element LogicToolkit::submenuOf (const Element& entry)
{
    if (entry == nullptr)
        return nullptr;
    int picks = 0;
    for (int t = 0; t <= 875; t += 25)
    {
        // A menu element without children doesn't count as open yet. Looking before picking means
        // a submenu that is already open is returned without a pick.
        for (auto& child : children (entry))
            if (attr (child, "AXRole") == "AXMenu" && ! children (child).empty())
                return child;
        // Picked at once, and once more when nothing came within 450 ms.
        if (picks == 0 || (t >= 450 && picks == 1))
        {
            entry->performAction ("AXPick");
            ++picks;
        }
        if (! ThreadStop::pause (25))
            break;
    }
    return nullptr;
}

// For an entry without a submenu this takes the full wait of submenuOf, 36 pauses of 25 ms or
// about 900 ms, before the entry itself is returned.
LogicToolkit::Element LogicToolkit::stereoOf (const Element& entry)
{
    if (const auto submenu = submenuOf (entry))
        if (auto stereo = itemTitled (submenu, "Stereo"))
            return stereo;
    return entry;
}

void LogicToolkit::clickAt (juce::Point<float> point)
{
    assertOffMessageThread();
    const auto events = InputEvents::current();
    // A stop request shortens the pauses, but a button pressed is always let go.
    events->mouseMove (point);
    ThreadStop::pause (60);
    events->leftMouseDown (point);
    ThreadStop::pause (60);
    events->leftMouseUp (point);
    ThreadStop::pause (60);
}

void LogicToolkit::typeString (const juce::String& text)
{
    assertOffMessageThread();
    const auto events = InputEvents::current();
    // Steps through whole characters, not bytes, so an accented letter is sent as one key. Down
    // and up are both sent before a stop is noticed, so no key is left held.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = juce::String::charToString (*p);
        events->key (0, character, true);
        events->key (0, character, false);
        if (! ThreadStop::pause (12))
            break;
    }
}

void LogicToolkit::pressEscape()
{
    const auto events = InputEvents::current();
    events->key (InputEvents::escapeKey, {}, true);
    events->key (InputEvents::escapeKey, {}, false);
}

int LogicToolkit::closeWindowsNotIn (const Element& application, const Elements& before, int budgetMs)
{
    int closed = 0;
    // A budget of 500 gives up to six looks, 0 to 500; a budget of 0 gives one, and a negative one
    // none.
    for (int elapsed = 0; budgetMs >= 0; elapsed += 100)
    {
        for (auto& w : windowsOf (application))
        {
            // The main window is spared by its title even when it isn't in the earlier list.
            if (std::find (before.begin(), before.end(), w) != before.end()
                || attr (w, "AXTitle").endsWith (tracksSuffix))
                continue;
            if (const auto close = w->elementAttribute ("AXCloseButton"))
            {
                close->performAction ("AXPress");
                ++closed;
            }
        }
        // Ends after the first round that pressed a close button; windows that open later are left
        // alone. The count is of buttons pressed.
        if (closed > 0 || elapsed + 100 > budgetMs || ! ThreadStop::pause (100))
            break;
    }
    return closed;
}

//==============================================================================
juce::File LogicToolkit::stepsFile()
{
    return Paths::caches().getChildFile ("logic-insert-steps.txt");
}

juce::File LogicToolkit::menuReportFile()
{
    return Paths::caches().getChildFile ("logic-menu.txt");
}

void LogicToolkit::appendTrace (const juce::String& title)
{
    const auto entry = now() + "  " + title + "\n" + trace() + "\n";
    const auto file = stepsFile();
    // A fresh machine has no caches folder yet; without it the first trace would be lost.
    file.getParentDirectory().createDirectory();
    if (file.existsAsFile())
    {
        // An output stream on an existing file starts at its end, so earlier entries are kept.
        juce::FileOutputStream out (file);
        if (out.openedOk())
        {
            out.writeText (entry, false, false, nullptr);
            return;
        }
    }
    // Reached for the first entry, and also when the existing file wouldn't open; what is written
    // then is this entry alone.
    file.replaceWithText (entry, false, false, nullptr);
}

// budget is shared by the whole recursion, so it limits the total number of elements and not those
// of one branch. Six levels are printed, depth 0 to 5.
void LogicToolkit::describe (const Element& e, int depth, juce::String& text, int& budget)
{
    if (depth >= 6 || e == nullptr || budget <= 0)
        return;
    --budget;
    const auto kids = children (e);
    const auto value = e->attribute ("AXValue");
    text << juce::String::repeatedString (" ", 2 * depth) << printed (e, "AXRole") << " sub=" << printed (e, "AXSubrole")
         << " title=" << printed (e, "AXTitle") << " desc=" << printed (e, "AXDescription")
         << " value=" << (value.isString() ? value.toString() : juce::String ("(null)")) << " kids="
         << (int) kids.size() << "\n";
    for (size_t i = 0; i < kids.size() && i < 30; ++i)
        describe (kids[i], depth + 1, text, budget);
    // With 42 children, 30 are described and the line says "... 12 more".
    if (kids.size() > 30)
        text << juce::String::repeatedString (" ", 2 * depth + 2) << "... " << (int) (kids.size() - 30) << " more\n";
}

void LogicToolkit::writeMenuReport (const Element& application, const Element& pressed, const Element& menu,
                                    const juce::String& what)
{
    juce::String text;
    text << "Tarvel: Logic's plugin menu, " << now() << "\n" << what << "\n\n";
    text << "== the menu Tarvel found ==\n";
    int budget = 400;
    describe (menu, 0, text, budget);
    text << "\n== the slot that was pressed ==\n";
    // The slot gets a fresh, smaller allowance, so a large menu above can't use up its share.
    budget = 60;
    describe (pressed, 0, text, budget);
    text << "\n== what has the keyboard, and what it is inside ==\n";
    if (const auto system = Accessibility::current()->systemWide())
    {
        // The process isn't checked here, unlike in findMenu: the report shows the focus even when
        // it lies outside Logic. "up 0" is the focused element itself.
        auto e = system->elementAttribute ("AXFocusedUIElement");
        for (int i = 0; i < 8 && e != nullptr; ++i)
        {
            text << "up " << i << ": " << printed (e, "AXRole") << " sub=" << printed (e, "AXSubrole")
                 << " title=" << printed (e, "AXTitle") << " desc=" << printed (e, "AXDescription")
                 << " kids=" << (int) children (e).size() << "\n";
            e = e->elementAttribute ("AXParent");
        }
    }
    text << "\n== Logic's top-level elements ==\n";
    for (auto& child : children (application))
        text << printed (child, "AXRole") << " sub=" << printed (child, "AXSubrole") << " title="
             << printed (child, "AXTitle") << " kids=" << (int) children (child).size() << "\n";

    const auto file = menuReportFile();
    file.getParentDirectory().createDirectory();
    // Replaces the previous report, while the steps file keeps growing.
    file.replaceWithText (text, false, false, nullptr);
}
