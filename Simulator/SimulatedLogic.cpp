/*
 * Plays a running Logic Pro to code that watches and drives it through the accessibility, input
 * and workspace interfaces. One shared core holds the state and a tree of elements; the three
 * interface objects and the elements enter it under a single lock. A press, click or key changes
 * the core at once or puts work on a scheduler thread, which opens the menu, lands the plug-in or
 * shows its window after a delay and then rebuilds the affected part of the tree. Switches in the
 * faults alter steps along this path, and a log records what happened for tests to read.
 */
#include "SimulatedLogic.h"

#include "LogicPlugins.h"
#include "logic/LogicPresets.h"
#include "LogicSettingsFolders.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// What an element's handler returns for an action it does not know; a handled action returns 0,
// even when a fault makes it have no effect.
constexpr int actionUnsupported = -25206;

/** Runs work at a later time on one thread of its own: Logic's delays. */
class Scheduler
{
public:
    Scheduler() : thread ([this] { run(); }) {}

    // Work still queued is dropped, while work already running is waited for. The caller must
    // therefore not hold a lock which that work needs, nor be the scheduler's own thread.
    ~Scheduler()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Any thread may call this, including work that is itself running here. A negative delay
    // counts as 0, and entries due at the same instant run in the order they were added.
    void after (int milliseconds, std::function<void()> work)
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            queue.emplace (std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, milliseconds)),
                           std::move (work));
        }
        wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l (mutex);
        while (! stopping)
        {
            if (queue.empty())
            {
                // A wake-up may come from new work, from the destructor or from nothing at all, so
                // the loop goes back and tests everything again.
                wake.wait (l);
                continue;
            }
            const auto next = queue.begin()->first;
            if (std::chrono::steady_clock::now() < next)
            {
                // Sleeps until the earliest entry is due, but a new entry wakes it sooner.
                // Starting over then finds the new front: with work due in 500 ms, an entry added
                // for 100 ms runs first.
                wake.wait_until (l, next);
                continue;
            }
            // The entry leaves the queue before the mutex is released, because other threads may
            // change the queue while the work runs.
            auto work = std::move (queue.begin()->second);
            queue.erase (queue.begin());
            // Work runs without the queue's mutex. It usually takes the model's lock, and a thread
            // holding that lock may be waiting in after() for this mutex; keeping it here would
            // deadlock the two. It also lets work schedule more work.
            l.unlock();
            work();
            l.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> queue;
    bool stopping = false;
    // Declared last, so the mutex, queue and flag are constructed before the new thread starts to
    // use them.
    std::thread thread;
};

/** One menu entry before it becomes an element. */
struct Entry
{
    juce::String title;
    std::function<void()> choose;                    // a leaf (or an entry that also inserts)
    std::function<std::vector<Entry>()> submenu;     // built when the entry is picked
};
} // namespace

//==============================================================================
struct LogicElement;
using LogicElementPtr = std::shared_ptr<LogicElement>;

// The model behind every interface. Scheduled work holds it by a shared pointer, so it lives until
// that work has run or been dropped; elements refer to it weakly. Its methods take no lock
// themselves: the caller holds it, and scheduled work takes it first.
struct SimulatedLogic::Core : std::enable_shared_from_this<SimulatedLogic::Core>
{
    // Recursive because a locked method may call another that locks, as the SimulatedLogic
    // constructor does with selectTrack.
    mutable std::recursive_mutex lock;
    Timing timing;
    Faults faults;
    bool running = true, active = false, trusted = true, inspectorShown = true, hostIsLogic = false;
    bool secondWindow = false, secondFirst = false;
    juce::String trackName { "Audio 1" };

    // A slot and the elements that show it. The elements are null until rebuildStrip first lays
    // the slot out, and are then kept, so an element a caller holds stays the same one through
    // later rebuilds.
    struct SlotState
    {
        Slot slot;
        LogicElementPtr node, bypass, list, open;
    };
    std::vector<SlotState> slots;
    // Plug-in name to the name its slot displays. instance() looks here before it asks the plug-in
    // list.
    std::map<juce::String, juce::String> shownAs;
    std::vector<std::pair<juce::String, juce::String>> audioUnits;
    juce::StringArray log;
    // The smallest timeout asked for since the last clearActions. It starts far above any real
    // timeout, so the first one given replaces it.
    float shortest = 1.0e9f;
    int messageThreadCalls = 0, allCalls = 0;

    LogicElementPtr app, systemWideNode, mainWindow, secondTracks, projectChooser, controlBar, inspectorButton, inspector,
        mixer, strip, automation, emptySlot, keyboardHolder;
    std::vector<LogicElementPtr> pluginWindows;
    // menuHolder is the element that lists the open menu, and is null when none does. focused is
    // what the system-wide element reports as having the keyboard; while it is null,
    // keyboardHolder is reported instead.
    LogicElementPtr topMenu, menuHolder, searchField, focused;
    juce::String searchText;
    // The keyboard in an open menu: the menu that takes keys, its selected entry,
    // and what was typed into it (type-to-select).
    LogicElementPtr keyMenu, selected;
    juce::String typedInMenu;
    // Raised by each accepted press and each closing. Delayed menu work remembers the number it
    // started with and gives up when it no longer matches.
    int menuGeneration = 0;
    bool menuPending = false; // a press's menu is on its way; another press does not start a second
    // The fixed seed gives the same sequence of landing delays in each run.
    juce::Random random { 1234 };

    // Held by pointer so that SimulatedLogic can end the thread while the core itself lives on in
    // the hands of others.
    std::unique_ptr<Scheduler> scheduler = std::make_unique<Scheduler>();

    ~Core() { scheduler.reset(); }

    void build();
    void rebuildApplication();
    void rebuildWindow();
    void rebuildStrip();
    LogicElementPtr makeSlotNode (size_t index);
    void note (const juce::String& line) { log.add (line); }
    /** Counts a call through the seams; touch also counts those on the message thread. */
    void heard() { ++allCalls; }
    void touch();
    // Scales a delay in milliseconds: 300 at a scale of 0.1 becomes 30.
    int scaled (int ms) const { return juce::roundToInt (ms * timing.scale); }
    int landingDelay();

    void openMenu (const LogicElementPtr& pressed, const LogicElementPtr& slotNode);
    std::vector<Entry> topEntries (const LogicElementPtr& slotNode);
    std::vector<Entry> categoryEntries (const juce::String& category);
    Entry pluginEntry (const LogicPlugins::Plugin&);
    Entry audioUnitEntry (const juce::String& maker, const juce::String& name);
    LogicElementPtr makeMenu (const std::vector<Entry>&, juce::Point<float> origin, const LogicElementPtr& parent);
    void fillMenu (const LogicElementPtr& menu, const std::vector<Entry>&, juce::Point<float> origin);
    void pick (const LogicElementPtr& entry);
    /** An entry's submenu opens a moment later (the one it has, or a new one); then gets it. */
    void openSubmenuLater (const LogicElementPtr& entry, std::function<void (const LogicElementPtr&)> then);
    void closeMenus();
    void typeCharacter (const juce::String&);
    void rightArrow();
    void returnKey();
    void keyInto (const LogicElementPtr& menu);
    void clickAt (juce::Point<float>);
    LogicElementPtr entryAt (const LogicElementPtr& menu, juce::Point<float>);

    void land (const juce::String& name, const juce::String& maker);
    void removeSlot (const LogicElementPtr& slotNode);
    Slot instance (const juce::String& name, const juce::String& maker) const;
    void openPluginWindow (const juce::String& title);
};

//==============================================================================
struct LogicElement final : Accessibility::Element
{
    // The core is held weakly because it owns the elements: a strong pointer back would keep both
    // alive for good. An element that outlasts the core answers as if its application were gone.
    LogicElement (std::weak_ptr<SimulatedLogic::Core> c, juce::String r, juce::String d = {}, juce::String t = {})
        : core (std::move (c)), role (std::move (r)), description (std::move (d)), title (std::move (t))
    {
    }

    // Returns a void value for an unknown name, and for every name once Logic has quit or the core
    // is gone.
    juce::var attribute (const juce::String& name) override
    {
        const auto c = core.lock();
        if (c == nullptr)
            return {};
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        c->touch();
        if (! c->running)
            return {};
        if (name == "AXRole")
            return role;
        // An element without a subrole answers void rather than an empty string, so a caller can
        // tell it has none.
        if (name == "AXSubrole")
            return subrole.isNotEmpty() ? juce::var (subrole) : juce::var();
        if (name == "AXTitle")
            return title;
        if (name == "AXDescription")
            return description;
        if (name == "AXValue")
            return value;
        // Position and size are arrays of two numbers: the main window answers 0, 25 and 1440,
        // 875.
        if (name == "AXPosition")
            return juce::Array<juce::var> { frame.getX(), frame.getY() };
        if (name == "AXSize")
            return juce::Array<juce::var> { frame.getWidth(), frame.getHeight() };
        return {};
    }

    Accessibility::ElementPtr elementAttribute (const juce::String& name) override
    {
        const auto c = core.lock();
        if (c == nullptr)
            return nullptr;
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        c->touch();
        if (! c->running)
            return nullptr;
        if (name == "AXParent")
            return parent.lock();
        if (name == "AXCloseButton")
            return closeButton;
        // The keyboard focus is asked of the system-wide element. An open menu or its search field
        // comes first, then the element named by the keyboardIn fault, which may be null.
        if (name == "AXFocusedUIElement" && role == "AXSystemWide")
            return c->focused != nullptr ? c->focused : c->keyboardHolder;
        return nullptr;
    }

    // False means that the children could not be read. An element without children gives true and
    // an empty list.
    bool elementsAttribute (const juce::String& name, Accessibility::Elements& out) override
    {
        const auto c = core.lock();
        if (c == nullptr)
            return false;
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        c->touch();
        if (! c->running || name != "AXChildren")
            return false;
        // Copies the pointers, so the caller's list stays as it was while the model rebuilds its
        // own.
        out.assign (children.begin(), children.end());
        return true;
    }

    int performAction (const juce::String& action) override
    {
        const auto c = core.lock();
        if (c == nullptr)
            return Accessibility::cannotComplete;
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        c->touch();
        if (! c->running)
            return Accessibility::cannotComplete;
        // Windows have no handler of their own, so raising is answered here. It is logged and
        // leaves the order of the windows unchanged.
        if (action == "AXRaise" && role == "AXWindow")
        {
            c->note ("raise " + title);
            return 0;
        }
        // The handler runs with the model's lock held, so it must not wait for scheduled work,
        // which needs the same lock.
        return act != nullptr ? act (action) : actionUnsupported;
    }

    void setMessagingTimeout (float seconds) override
    {
        if (const auto c = core.lock())
        {
            // Does not look at running, so a timeout set after Logic has quit is recorded too.
            const std::lock_guard<std::recursive_mutex> l (c->lock);
            c->touch();
            c->shortest = juce::jmin (c->shortest, seconds);
        }
    }

    // Does not call touch, so asking for the process is not counted among the calls.
    int processId() override
    {
        const auto c = core.lock();
        if (c == nullptr)
            return 0;
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        return c->running ? SimulatedLogic::logicProcessId : 0;
    }

    // Links both ways: the parent owns the child, the child points back weakly. self must be the
    // shared pointer to this very element, since the struct cannot produce one.
    void adopt (const LogicElementPtr& child, const LogicElementPtr& self)
    {
        child->parent = self;
        children.push_back (child);
    }

    std::weak_ptr<SimulatedLogic::Core> core;
    juce::String role, description, title, subrole;
    juce::var value;
    juce::Rectangle<float> frame;
    std::vector<LogicElementPtr> children;
    std::weak_ptr<LogicElement> parent;
    LogicElementPtr closeButton;
    std::function<int (const juce::String&)> act; // called under the model's lock

    // a menu entry
    std::function<void()> choose;
    std::function<std::vector<Entry>()> submenu;
    // How often the entry was picked; with submenuOnSecondPick the first pick does nothing.
    int picks = 0;
    // Set by the pick that schedules the submenu and not cleared afterwards, so further picks of
    // the same entry schedule no second one.
    bool submenuComing = false;
};

//==============================================================================
void SimulatedLogic::Core::touch()
{
    heard();
    // Asks for the instance without creating it: counting a call must not bring a message manager
    // into being in a process that has none.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        ++messageThreadCalls;
}

// Called once, from the constructor. It makes the lasting elements and their handlers; the rebuild
// methods later only rearrange these. Handlers capture a plain this, which holds because
// performAction keeps the core alive while one runs.
void SimulatedLogic::Core::build()
{
    const auto self = weak_from_this();
    app = std::make_shared<LogicElement> (self, "AXApplication", "", "Logic Pro");
    systemWideNode = std::make_shared<LogicElement> (self, "AXSystemWide");

    // Both project windows have a title ending in "- Tracks". The chooser does not, and it stands
    // in for both under the noTracksWindow fault.
    mainWindow = std::make_shared<LogicElement> (self, "AXWindow", "", "Untitled - Tracks");
    mainWindow->frame = { 0.0f, 25.0f, 1440.0f, 875.0f };
    secondTracks = std::make_shared<LogicElement> (self, "AXWindow", "", "Second Project - Tracks");
    secondTracks->frame = { 200.0f, 60.0f, 900.0f, 600.0f };
    projectChooser = std::make_shared<LogicElement> (self, "AXWindow", "", "Choose a Project");
    projectChooser->frame = { 300.0f, 150.0f, 800.0f, 560.0f };

    controlBar = std::make_shared<LogicElement> (self, "AXGroup", "Control Bar");
    inspectorButton = std::make_shared<LogicElement> (self, "AXButton", "Inspector");
    inspectorButton->frame = { 20.0f, 40.0f, 24.0f, 20.0f };
    controlBar->adopt (inspectorButton, controlBar);
    inspectorButton->act = [this] (const juce::String& action)
    {
        if (action != "AXPress")
            return actionUnsupported;
        note ("press Inspector");
        // With the fault the press is logged and still reports success, so a caller learns that
        // nothing happened only by looking for the inspector again.
        if (! faults.inspectorStaysHidden)
        {
            inspectorShown = true;
            rebuildWindow();
        }
        return 0;
    };

    // Three levels down: Inspector > channel area > strips > Mixer > the strip.
    inspector = std::make_shared<LogicElement> (self, "AXGroup", "Inspector");
    auto region = std::make_shared<LogicElement> (self, "AXGroup", "Region");
    auto regionInner = std::make_shared<LogicElement> (self, "AXGroup");
    regionInner->adopt (std::make_shared<LogicElement> (self, "AXStaticText", "Region: Audio Defaults"), regionInner);
    region->adopt (regionInner, region);
    auto channels = std::make_shared<LogicElement> (self, "AXGroup", "Channel Strips");
    auto channelsInner = std::make_shared<LogicElement> (self, "AXGroup");
    mixer = std::make_shared<LogicElement> (self, "AXLayoutArea", "Mixer");
    strip = std::make_shared<LogicElement> (self, "AXLayoutItem", trackName);
    strip->frame = { 40.0f, 300.0f, 110.0f, 520.0f };
    channelsInner->adopt (std::make_shared<LogicElement> (self, "AXStaticText", "Channel"), channelsInner);
    channelsInner->adopt (mixer, channelsInner);
    channels->adopt (channelsInner, channels);
    inspector->adopt (region, inspector);
    inspector->adopt (channels, inspector);

    automation = std::make_shared<LogicElement> (self, "AXGroup", "automation");
    emptySlot = std::make_shared<LogicElement> (self, "AXButton", "audio plug-in");
    emptySlot->act = [this] (const juce::String& action)
    {
        if (action != "AXPress")
            return actionUnsupported;
        note ("press audio plug-in");
        // The null slot marks this as the menu of an empty slot, where choosing "No Plug-in" has
        // nothing to remove and just closes the menu.
        openMenu (emptySlot, nullptr);
        return 0;
    };

    rebuildStrip();
    rebuildWindow();
    rebuildApplication();
}

// Builds the list of windows afresh from the flags, in the order a caller will meet them:
// secondFirst puts the other project ahead of the main window, and plug-in windows come last.
void SimulatedLogic::Core::rebuildApplication()
{
    app->children.clear();
    if (faults.noTracksWindow)
        app->adopt (projectChooser, app);
    else
    {
        if (secondWindow && secondFirst)
            app->adopt (secondTracks, app);
        app->adopt (mainWindow, app);
        if (secondWindow && ! secondFirst)
            app->adopt (secondTracks, app);
    }
    for (auto& w : pluginWindows)
        app->adopt (w, app);
    // Clearing the list also dropped a menu that hangs directly under the application, so it is
    // put back. Its parent is already set, hence no adopt.
    if (topMenu != nullptr && menuHolder == app)
        app->children.push_back (topMenu);
}

void SimulatedLogic::Core::rebuildWindow()
{
    mainWindow->children.clear();
    mainWindow->adopt (controlBar, mainWindow);
    // Leaving the inspector out hides everything below it, the strip included. The elements live
    // on in the core and return unchanged when it is shown again.
    if (inspectorShown)
        mainWindow->adopt (inspector, mainWindow);
    mixer->children.clear();
    if (! faults.mixerWithoutStrip)
        mixer->adopt (strip, mixer);

    // Something in the window (a name being edited, say) has the keyboard.
    keyboardHolder = nullptr;
    if (faults.keyboardIn.isNotEmpty())
    {
        keyboardHolder = std::make_shared<LogicElement> (weak_from_this(), faults.keyboardIn, "Track name");
        // Only the parent is set. The window does not list this element, so it is found through
        // the keyboard focus and not by walking the tree.
        keyboardHolder->parent = mainWindow;
    }
}

LogicElementPtr SimulatedLogic::Core::makeSlotNode (size_t index)
{
    const auto self = weak_from_this();
    auto& s = slots[index];
    s.node = std::make_shared<LogicElement> (self, "AXGroup", s.slot.shown);
    s.bypass = std::make_shared<LogicElement> (self, "AXCheckBox", "bypass");
    s.list = std::make_shared<LogicElement> (self, "AXButton", "list");
    s.open = std::make_shared<LogicElement> (self, "AXButton", "open");

    // Handlers find their slot by comparing this pointer, which is not dereferenced. An index or a
    // reference into slots would go stale when a slot is added or removed, and a shared pointer to
    // the group would form a cycle through its own buttons.
    LogicElement* group = s.node.get();
    s.bypass->act = [this, group] (const juce::String& action)
    {
        if (action != "AXPress")
            return actionUnsupported;
        // When no slot matches, the loop changes nothing and the press still returns 0.
        for (auto& state : slots)
            if (state.node.get() == group)
            {
                state.slot.bypassed = ! state.slot.bypassed;
                ++state.slot.bypassPresses;
                state.bypass->value = state.slot.bypassed ? 1 : 0;
                note ("press bypass " + state.slot.shown);
            }
        return 0;
    };
    s.list->act = [this, group] (const juce::String& action)
    {
        if (action != "AXPress")
            return actionUnsupported;
        for (auto& state : slots)
            if (state.node.get() == group)
            {
                note ("press list " + state.slot.shown);
                openMenu (state.list, state.node);
            }
        return 0;
    };
    // Accepts the press without doing or logging anything.
    s.open->act = [] (const juce::String& action) { return action == "AXPress" ? 0 : actionUnsupported; };
    return s.node;
}

// Lays the strip out from slots, top to bottom. Every change to slots or the track name has to be
// followed by a call here, or the elements keep showing the old state. An open menu survives it,
// since the children of the list and empty-slot buttons are left alone.
void SimulatedLogic::Core::rebuildStrip()
{
    strip->description = trackName;
    strip->children.clear();
    automation->frame = { strip->frame.getX(), 780.0f, strip->frame.getWidth(), 22.0f };
    // With this fault only the automation element remains, and the slots in the model are
    // untouched.
    if (faults.stripWithoutSlots)
    {
        strip->adopt (automation, strip);
        return;
    }

    float y = 320.6f; // slots sit at fractional positions, as Logic's do
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& s = slots[i];
        // Only a slot that has no elements yet gets new ones; the rest are updated in place.
        if (s.node == nullptr)
            makeSlotNode (i);
        s.node->children.clear();
        s.node->adopt (s.bypass, s.node);
        s.node->adopt (s.open, s.node);
        // The two variants of the fault differ: an unnamed button is listed with an empty
        // description, whereas none leaves it out of the group altogether.
        s.list->description = faults.slotButton == SlotButton::unnamed ? juce::String() : juce::String ("list");
        if (faults.slotButton != SlotButton::none)
            s.node->adopt (s.list, s.node);
        s.node->description = s.slot.shown;
        s.node->frame = { strip->frame.getX(), y, strip->frame.getWidth(), 22.0f };
        s.bypass->value = s.slot.bypassed ? 1 : 0;
        s.bypass->frame = { strip->frame.getX() + 2.0f, y + 3.0f, 14.0f, 14.0f };
        s.list->frame = { strip->frame.getRight() - 16.0f, y + 3.0f, 14.0f, 14.0f };
        s.open->frame = { strip->frame.getX() + 20.0f, y + 3.0f, 70.0f, 14.0f };
        strip->adopt (s.node, strip);
        // Slots are 22 high with a gap of 2: the first sits at 320.6, the second at 344.6, the
        // third at 368.6.
        y += 24.0f;
    }
    strip->adopt (automation, strip);
    // A full strip offers no empty slot. Otherwise it takes the place below the last filled one,
    // so with one plug-in it sits at 344.6. In the list of children it comes after the automation
    // element.
    if (slots.size() < (size_t) maxSlots)
    {
        emptySlot->frame = { strip->frame.getX(), y, strip->frame.getWidth(), 22.0f };
        strip->adopt (emptySlot, strip);
    }
}

// Picks a delay between the two limits, both included, whichever was given first. With 200 and
// 500, nextInt (301) yields 0 to 300 and so 200 to 500 ms, which the scale then shortens or
// stretches.
int SimulatedLogic::Core::landingDelay()
{
    const auto low = juce::jmin (timing.landMinMs, timing.landMaxMs);
    const auto high = juce::jmax (timing.landMinMs, timing.landMaxMs);
    return scaled (low + random.nextInt (high - low + 1));
}

//==============================================================================
void SimulatedLogic::Core::openMenu (const LogicElementPtr& pressed, const LogicElementPtr& slotNode)
{
    if (faults.menuNeverOpens || menuPending)
        return;

    menuPending = true;
    // Closing raises the number again, so an Escape sent before the menu appears cancels it.
    const auto generation = ++menuGeneration;
    const auto self = shared_from_this();
    // Weak, so that waiting for the menu does not keep alive a slot which is removed in the
    // meantime.
    const std::weak_ptr<LogicElement> weakPressed = pressed, weakSlot = slotNode;
    const bool forSlot = slotNode != nullptr;
    // The scale applies to the normal delay, while the extra lateness of the fault is added in
    // full: 100 ms at a scale of 0.5 and 400 ms late gives 450.
    scheduler->after (scaled (timing.menuMs) + faults.menuLateMs, [this, self, generation, weakPressed, weakSlot, forSlot]
    {
        const std::lock_guard<std::recursive_mutex> l (lock);
        const auto holder = weakPressed.lock();
        // Tested before menuPending is cleared: by now the flag may belong to a newer press, and
        // outdated work must not reset it.
        if (generation != menuGeneration)
            return;
        menuPending = false;
        if (! running || holder == nullptr)
            return;
        if (topMenu != nullptr)
            closeMenus();
        const auto slotNodeNow = weakSlot.lock();
        // The menu was asked for a slot that no longer exists, so none opens. For the empty slot a
        // null pointer is normal, hence the separate flag.
        if (forSlot && slotNodeNow == nullptr)
            return;

        // Starts 4 to the right of the button. The empty slot spans 40 to 150, so its menu begins
        // at x 154 and its entries reach to 374.
        const auto origin = juce::Point<float> (holder->frame.getRight() + 4.0f, holder->frame.getY());
        topMenu = makeMenu (topEntries (slotNodeNow), origin, holder);
        note ("menu opened");
        if (faults.menuUnderApplication)
        {
            // The parent becomes the application as well, because closeMenus finds the list to
            // remove the menu from through the parent.
            menuHolder = app;
            topMenu->parent = app;
            app->children.push_back (topMenu);
        }
        else if (faults.menuUnderFocusOnly)
            menuHolder = nullptr; // its parent is the slot, but nobody lists it
        else
        {
            menuHolder = holder;
            holder->children.push_back (topMenu);
        }

        if (faults.searchField)
        {
            searchField = std::make_shared<LogicElement> (weak_from_this(), "AXTextField", "search");
            searchField->subrole = "AXSearchField";
            searchField->frame = { origin.x, origin.y - 24.0f, 220.0f, 22.0f };
            // Placed as the first child but drawn above the entries. It gets the focus, so typed
            // characters go to the search and not to type-to-select.
            topMenu->children.insert (topMenu->children.begin(), searchField);
            searchField->parent = topMenu;
            searchField->role = "AXSearchField";
            focused = searchField;
        }
        else
            focused = topMenu;
        keyInto (topMenu);
    });
}

std::vector<Entry> SimulatedLogic::Core::topEntries (const LogicElementPtr& slotNode)
{
    std::vector<Entry> entries;
    if (! faults.noNoPlugin)
    {
        // The entry keeps the slot weakly. If the slot has gone by the time of the choice, or
        // there was none, the menus just close.
        const std::weak_ptr<LogicElement> weakSlot = slotNode;
        entries.push_back ({ "No Plug-in",
                             [this, weakSlot]
                             {
                                 if (const auto s = weakSlot.lock())
                                     removeSlot (s);
                                 else
                                     closeMenus();
                             },
                             nullptr });
    }

    juce::StringArray categories;
    // Categories come in the order in which the plug-in list first mentions them, each once.
    for (auto& p : LogicPlugins::all())
        categories.addIfNotAlreadyThere (p.category);
    for (auto& category : categories)
        entries.push_back ({ category, nullptr, [this, category] { return categoryEntries (category); } });

    // Makers, then each maker's units, are read when the entry is opened, so a unit added before
    // that still shows up. The entry itself is there even with no units.
    entries.push_back ({ "Audio Units", nullptr, [this]
                         {
                             juce::StringArray makers;
                             for (auto& [maker, name] : audioUnits)
                                 makers.addIfNotAlreadyThere (maker);
                             std::vector<Entry> byMaker;
                             for (auto& maker : makers)
                                 byMaker.push_back ({ maker, nullptr, [this, maker]
                                                      {
                                                          std::vector<Entry> units;
                                                          for (auto& [m, name] : audioUnits)
                                                              if (m == maker)
                                                                  units.push_back (audioUnitEntry (m, name));
                                                          return units;
                                                      } });
                             return byMaker;
                         } });
    return entries;
}

std::vector<Entry> SimulatedLogic::Core::categoryEntries (const juce::String& category)
{
    // The "Vintage " family sits in a submenu of its own, as Logic groups families.
    std::vector<Entry> entries;
    bool family = false;
    for (auto& p : LogicPlugins::all())
    {
        if (p.category != category)
            continue;
        if (p.name.startsWith ("Vintage "))
            family = true;
        else
            entries.push_back (pluginEntry (p));
    }
    // The family follows the other entries as one submenu named after the category: for a category
    // "EQ" it is titled "Vintage EQ".
    if (family)
        entries.push_back ({ "Vintage " + category, nullptr, [this, category]
                             {
                                 std::vector<Entry> members;
                                 for (auto& p : LogicPlugins::all())
                                     if (p.category == category && p.name.startsWith ("Vintage "))
                                         members.push_back (pluginEntry (p));
                                 return members;
                             } });
    return entries;
}

// Outside the Utility category the result has both a choice and a submenu: it lands the plug-in
// when chosen itself, and Mono and Stereo below it land the very same one.
Entry SimulatedLogic::Core::pluginEntry (const LogicPlugins::Plugin& plugin)
{
    const auto name = plugin.name;
    Entry e { name, [this, name] { land (name, {}); }, nullptr };
    // Utilities have one channel format; the others offer theirs in a submenu.
    if (plugin.category != "Utility")
        e.submenu = [this, name]
        {
            return std::vector<Entry> { { "Mono", [this, name] { land (name, {}); }, nullptr },
                                        { "Stereo", [this, name] { land (name, {}); }, nullptr } };
        };
    return e;
}

// The maker goes along with the name because instance() treats a name with a maker as an Audio
// Unit and one without as built in.
Entry SimulatedLogic::Core::audioUnitEntry (const juce::String& maker, const juce::String& name)
{
    return { name, [this, maker, name] { land (name, maker); }, nullptr };
}

// Sets the parent but does not list the menu among its children; the caller decides where it
// appears, which the menu faults depend on.
LogicElementPtr SimulatedLogic::Core::makeMenu (const std::vector<Entry>& entries, juce::Point<float> origin, const LogicElementPtr& parent)
{
    auto menu = std::make_shared<LogicElement> (weak_from_this(), "AXMenu");
    menu->parent = parent;
    fillMenu (menu, entries, origin);
    return menu;
}

// Replaces the entries of a new menu or, during a search, of the open one. Each entry is 22 high,
// so three make a menu of 66.
void SimulatedLogic::Core::fillMenu (const LogicElementPtr& menu, const std::vector<Entry>& entries, juce::Point<float> origin)
{
    const auto self = weak_from_this();
    // The search field is a child of the menu it filters and has to stay while the entries around
    // it are replaced.
    menu->children.erase (std::remove_if (menu->children.begin(), menu->children.end(),
                                          [this] (const LogicElementPtr& n) { return n != searchField; }),
                          menu->children.end());
    menu->frame = { origin.x, origin.y, 220.0f, 22.0f * (float) entries.size() };
    float y = origin.y;
    for (auto& e : entries)
    {
        auto item = std::make_shared<LogicElement> (self, "AXMenuItem", "", e.title);
        item->frame = { origin.x, y, 220.0f, 22.0f };
        item->choose = e.choose;
        item->submenu = e.submenu;
        // A plain pointer, since a handler holding its own element by a shared one would keep it
        // from being freed.
        LogicElement* raw = item.get();
        item->act = [this, raw] (const juce::String& action)
        {
            // Picking and pressing are separate: a pick may open the submenu but chooses nothing,
            // a press runs the choice and opens nothing.
            if (action == "AXPick")
            {
                note ("pick " + raw->title);
                // pick needs the shared pointer, which is found among the parent's children. It
                // only schedules work, so the list does not change during this loop.
                if (auto p = raw->parent.lock())
                    for (auto& sibling : p->children)
                        if (sibling.get() == raw)
                            pick (sibling);
                return 0;
            }
            if (action == "AXPress")
            {
                note ("press " + raw->title);
                // A press swallowed by the fault, or one on an entry that has only a submenu, is
                // logged and reported as a success all the same.
                if (! faults.pressIgnored && raw->choose != nullptr)
                    raw->choose();
                return 0;
            }
            return actionUnsupported;
        };
        menu->adopt (item, menu);
        y += 22.0f;
    }
}

void SimulatedLogic::Core::pick (const LogicElementPtr& entry)
{
    ++entry->picks;
    // A leaf has nothing to open, and a submenu already on its way is not requested twice.
    if (entry->submenu == nullptr || entry->submenuComing)
        return;
    if (faults.submenuOnSecondPick && entry->picks < 2)
        return;

    entry->submenuComing = true;
    openSubmenuLater (entry, nullptr);
}

void SimulatedLogic::Core::openSubmenuLater (const LogicElementPtr& entry,
                                             std::function<void (const LogicElementPtr&)> then)
{
    const std::weak_ptr<LogicElement> weakEntry = entry;
    const auto self = shared_from_this();
    const auto generation = menuGeneration;
    scheduler->after (scaled (timing.submenuMs), [this, self, weakEntry, generation, then]
    {
        const std::lock_guard<std::recursive_mutex> l (lock);
        const auto e = weakEntry.lock();
        // Once the menus were closed, or closed and opened again, the entry belongs to the past
        // and its submenu must not appear.
        if (e == nullptr || generation != menuGeneration || topMenu == nullptr)
            return;

        LogicElementPtr submenu;
        // Uses a submenu that is already there, for example when the right arrow follows a pick. A
        // second one would list every entry twice.
        for (auto& child : e->children)
            if (child->role == "AXMenu")
                submenu = child;
        if (submenu == nullptr)
        {
            submenu = makeMenu (e->submenu(), { e->frame.getRight(), e->frame.getY() }, e);
            e->adopt (submenu, e);
        }
        if (then != nullptr)
            then (submenu);
    });
}

// May be called with no menu open: it then logs nothing but still cancels a menu that is on its
// way, and raising the number also drops submenus that are due.
void SimulatedLogic::Core::closeMenus()
{
    ++menuGeneration;
    menuPending = false;
    if (topMenu != nullptr)
    {
        // When the menu is reachable only through the focus, the parent does not list it and this
        // removes nothing.
        if (auto holder = topMenu->parent.lock())
            holder->children.erase (std::remove (holder->children.begin(), holder->children.end(), topMenu),
                                    holder->children.end());
        note ("menu closed");
    }
    topMenu = nullptr;
    menuHolder = nullptr;
    searchField = nullptr;
    focused = nullptr;
    searchText.clear();
    keyInto (nullptr);
}

// Gives the keys to another menu, or to none when null. The selection and the typed letters start
// afresh, as they refer to the entries of one menu.
void SimulatedLogic::Core::keyInto (const LogicElementPtr& menu)
{
    keyMenu = menu;
    selected = nullptr;
    typedInMenu.clear();
}

// Feeds one character to the search field when it has the focus, else to the menu that takes the
// keys. Without an open menu it does nothing.
void SimulatedLogic::Core::typeCharacter (const juce::String& character)
{
    if (topMenu == nullptr || focused == nullptr)
        return;
    if (focused != searchField)
    {
        // Type-to-select: the first entry that begins with what was typed; when
        // none does, the selection stays where it was, as in a system menu.
        if (keyMenu == nullptr)
            return;
        // Letters add up until the keys move to another menu; no pause resets them. With "Channel
        // EQ" above "Compressor", c selects the first and a following o moves on to the second.
        typedInMenu << character;
        for (auto& item : keyMenu->children)
            if (item->role == "AXMenuItem" && item->title.startsWithIgnoreCase (typedInMenu))
            {
                // Logged when the selection moves, so further letters that fit the same entry add
                // no lines.
                if (item != selected)
                    note ("select " + item->title);
                selected = item;
                break;
            }
        return;
    }
    searchText << character;

    // The search field lists every plug-in whose name holds what was typed.
    std::vector<Entry> found;
    for (auto& p : LogicPlugins::all())
        if (p.name.containsIgnoreCase (searchText))
            found.push_back (pluginEntry (p));
    for (auto& [maker, name] : audioUnits)
        if (name.containsIgnoreCase (searchText))
            found.push_back (audioUnitEntry (maker, name));
    // The results replace the categories in one flat list at the menu's old position, with
    // built-in plug-ins ahead of Audio Units.
    fillMenu (topMenu, found, topMenu->frame.getPosition());
}

void SimulatedLogic::Core::rightArrow()
{
    note ("key right");
    // On a leaf, or with nothing selected, the key is logged and the menu keeps its state.
    if (selected == nullptr || selected->submenu == nullptr)
        return;

    // The submenu opens a moment later, and then takes the keys.
    openSubmenuLater (selected, [this] (const LogicElementPtr& submenu) { keyInto (submenu); });
}

void SimulatedLogic::Core::returnKey()
{
    note ("key return");
    // Choosing closes the menus, which lets go of the entry: hold both meanwhile.
    const auto entry = selected;
    const auto choose = entry != nullptr ? entry->choose : nullptr;
    // An entry that merely leads to a submenu has no choice to run, so Return leaves the menus
    // open there.
    if (choose != nullptr)
        choose();
}

// Searches the menu and all open submenus, and lets a later match replace an earlier one. Two
// submenus can be open side by side and overlap: if the first and second entries both have theirs,
// a point in both goes to the second's.
LogicElementPtr SimulatedLogic::Core::entryAt (const LogicElementPtr& menu, juce::Point<float> point)
{
    LogicElementPtr hit;
    for (auto& item : menu->children)
    {
        if (item->role == "AXMenuItem" && item->frame.contains (point))
            hit = item;
        for (auto& sub : item->children)
            if (sub->role == "AXMenu")
                if (auto deeper = entryAt (sub, point))
                    hit = deeper;
    }
    return hit;
}

void SimulatedLogic::Core::clickAt (juce::Point<float> point)
{
    note ("click " + juce::String (juce::roundToInt (point.x)) + "," + juce::String (juce::roundToInt (point.y)));
    if (topMenu == nullptr)
        return;
    // A click outside all entries closes the menus. One on an entry without a choice leaves them
    // open.
    if (const auto entry = entryAt (topMenu, point))
    {
        if (entry->choose != nullptr)
            entry->choose();
    }
    else
        closeMenus();
}

//==============================================================================
SimulatedLogic::Slot SimulatedLogic::Core::instance (const juce::String& name, const juce::String& maker) const
{
    Slot s;
    s.name = name;
    s.maker = maker;
    // The displayed name comes from showAs first, then from the plug-in list, and falls back to
    // the plain name for anything unknown.
    const auto shown = shownAs.find (name);
    if (shown != shownAs.end())
        s.shown = shown->second;
    else if (const auto* p = LogicPlugins::find (name))
        s.shown = p->shownInSlot();
    else
        s.shown = name;

    // An Audio Unit takes its default preset from disk as raw data, if there is one, and its list
    // of values stays empty.
    if (maker.isNotEmpty())
    {
        const auto preset = LogicPresets::audioUnitFolder (maker, name).getChildFile ("#default.aupreset");
        if (preset.existsAsFile())
        {
            preset.loadFileAsData (s.auPreset);
            s.settingsFrom = preset;
        }
        return s;
    }

    // Logic gives a new instance the user's default when there is one, else the factory's.
    for (const auto& file : { LogicPresets::userFolder (name).getChildFile ("#default.pst"),
                              LogicPresets::factoryFolder (name).getChildFile ("#default.pst") })
        if (file.existsAsFile())
            if (const auto settings = LogicPresets::readSettings (file))
            {
                s.values = settings->values;
                s.settingsFrom = file;
                return s;
            }

    // With no usable file each setting starts at its listed default. A name the list does not know
    // ends up with no values.
    if (const auto* p = LogicPlugins::find (name))
        for (auto& setting : p->settings)
            s.values.push_back (setting.defaultValue);
    return s;
}

// Carries out a choice: the menus close at once, the plug-in arrives after a delay. The log thus
// reads "menu closed", "chose", "lands in" and later "landed".
void SimulatedLogic::Core::land (const juce::String& name, const juce::String& maker)
{
    closeMenus();
    note ("chose " + name);
    if (faults.stripNeverChanges)
        return;

    const auto self = shared_from_this();
    // These faults are fixed at the moment of choice. The ones read inside the work below, such as
    // replacesLowestSlot, count as they stand when the plug-in arrives.
    const auto quit = faults.quitOnChoice;
    const auto otherTrack = faults.trackChangesTo;
    const auto actual = faults.landsInstead.isNotEmpty() ? faults.landsInstead : name;
    // The substitute is looked up as a built-in plug-in, so the chosen unit's maker must not go
    // along with it.
    const auto actualMaker = faults.landsInstead.isNotEmpty() ? juce::String() : maker;
    const auto delay = landingDelay();
    note ("lands in " + juce::String (delay) + " ms");
    scheduler->after (delay, [this, self, quit, otherTrack, actual, actualMaker]
    {
        const std::lock_guard<std::recursive_mutex> l (lock);
        if (! running)
            return;
        if (quit)
        {
            note ("quit");
            // From here on the elements answer as those of a quit application, because each read
            // tests running first.
            running = false;
            active = false;
            return;
        }
        // The selection moved to another track while the plug-in was due: the strip shows that
        // track with no slots, and nothing lands.
        if (otherTrack.isNotEmpty())
        {
            note ("selected " + otherTrack);
            trackName = otherTrack;
            slots.clear();
            rebuildStrip();
            return;
        }
        // Swaps the last slot for the new plug-in, so the count stays the same. Without the fault
        // a full strip takes no more, and the arrival is dropped without a log line.
        if (faults.replacesLowestSlot && ! slots.empty())
        {
            note ("replaced " + slots.back().slot.shown);
            slots.pop_back();
        }
        else if (slots.size() >= (size_t) maxSlots)
            return;
        // The null elements tell rebuildStrip to make new ones for this slot.
        slots.push_back ({ instance (actual, actualMaker), nullptr, nullptr, nullptr, nullptr });
        note ("landed " + slots.back().slot.shown);
        rebuildStrip();
        // The window follows as separate work after its own delay, and takes the lock again
        // because this one is released by then.
        if (faults.openPluginWindows)
            scheduler->after (scaled (timing.windowMs), [this, self, actual]
            {
                const std::lock_guard<std::recursive_mutex> inner (lock);
                openPluginWindow (actual);
            });
    });
}

// Frees a slot the way land fills one: the menus close at once and the slot goes after a landing
// delay.
void SimulatedLogic::Core::removeSlot (const LogicElementPtr& slotNode)
{
    closeMenus();
    note ("chose No Plug-in");
    if (faults.stripNeverChanges)
        return;
    const std::weak_ptr<LogicElement> weakSlot = slotNode;
    const auto self = shared_from_this();
    scheduler->after (landingDelay(), [this, self, weakSlot]
    {
        const std::lock_guard<std::recursive_mutex> l (lock);
        const auto target = weakSlot.lock();
        // Looks for the slot by its element, since others may have come or gone during the delay.
        // The return matters: erasing invalidates the iterator.
        for (auto it = slots.begin(); it != slots.end(); ++it)
            if (it->node == target)
            {
                note ("removed " + it->slot.shown);
                slots.erase (it);
                rebuildStrip();
                return;
            }
    });
}

void SimulatedLogic::Core::openPluginWindow (const juce::String& title)
{
    if (! running)
        return;
    const auto self = weak_from_this();
    auto w = std::make_shared<LogicElement> (self, "AXWindow", "", title);
    w->frame = { 500.0f, 200.0f, 600.0f, 400.0f };
    w->closeButton = std::make_shared<LogicElement> (self, "AXButton", "close button");
    w->closeButton->subrole = "AXCloseButton";
    w->closeButton->frame = { 508.0f, 204.0f, 14.0f, 14.0f };
    // The close button can be reached both as a child and through the window's AXCloseButton
    // attribute.
    w->adopt (w->closeButton, w);
    LogicElement* raw = w.get();
    w->closeButton->act = [this, raw] (const juce::String& action)
    {
        if (action != "AXPress")
            return actionUnsupported;
        // Logged before the window is taken out: after that the last owner may have let go of it,
        // and raw would point to nothing.
        note ("close " + raw->title);
        pluginWindows.erase (std::remove_if (pluginWindows.begin(), pluginWindows.end(),
                                             [raw] (const LogicElementPtr& n) { return n.get() == raw; }),
                             pluginWindows.end());
        rebuildApplication();
        return 0;
    };
    pluginWindows.push_back (w);
    note ("window " + title);
    rebuildApplication();
}

//==============================================================================
namespace
{
// The accessibility side: hands out the elements of the core, which then answer for themselves.
class SimAccessibility final : public Accessibility
{
public:
    explicit SimAccessibility (std::shared_ptr<SimulatedLogic::Core> c) : core (std::move (c)) {}

    bool isTrusted (bool prompt) override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
        // Records that the user would have been asked, which happens only when trust is absent and
        // the caller wanted the prompt.
        if (prompt && ! core->trusted)
            core->note ("prompt");
        return core->trusted;
    }

    ElementPtr application (int processId) override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
        if (processId != SimulatedLogic::logicProcessId || ! core->running)
            return nullptr;
        // Refreshes the window list and returns the same application element each time, so one
        // that a caller kept shows the new windows too.
        core->rebuildApplication();
        return core->app;
    }

    // Needs no lock, as this element is made once during construction and not replaced. Reads
    // through it are counted by the element.
    ElementPtr systemWide() override { return core->systemWideNode; }

private:
    std::shared_ptr<SimulatedLogic::Core> core;
};

// The mouse and keyboard side. All events are counted, but the model reacts just to the release of
// the button and to keys going down.
class SimInputEvents final : public InputEvents
{
public:
    explicit SimInputEvents (std::shared_ptr<SimulatedLogic::Core> c) : core (std::move (c)) {}

    void mouseMove (juce::Point<float>) override { touch(); }
    void leftMouseDown (juce::Point<float>) override { touch(); }

    void leftMouseUp (juce::Point<float> point) override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
        if (core->running)
            core->clickAt (point);
    }

    void key (int keyCode, const juce::String& character, bool down) override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
        // A full key stroke arrives as two events; acting on the release as well would type each
        // character twice.
        if (! down || ! core->running)
            return;
        if (keyCode == escapeKey)
        {
            core->note ("escape");
            core->closeMenus();
        }
        else if (keyCode == rightArrowKey)
            core->rightArrow();
        else if (keyCode == returnKey)
            core->returnKey();
        else
            core->typeCharacter (character);
    }

private:
    void touch()
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
    }

    std::shared_ptr<SimulatedLogic::Core> core;
};

// The process side: tells which applications run and which is in front. Queries count as calls
// without being held against the message thread; activating is counted there too.
class SimWorkspace final : public Workspace
{
public:
    explicit SimWorkspace (std::shared_ptr<SimulatedLogic::Core> c) : core (std::move (c)) {}

    std::optional<Application> frontmostApplication() const override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->heard();
        // Names Logic when it is in front and otherwise gives no answer, even though the list of
        // running applications then marks the Finder as active.
        return core->running && core->active ? std::optional<Application> (logic()) : std::nullopt;
    }

    int currentProcessId() const override { return (int) ::getpid(); }

    Application currentApplication() const override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->heard();
        if (core->hostIsLogic)
            return logic();
        return { currentProcessId(), "com.tarvel.simulated-host", "Tarvel Host", false };
    }

    std::vector<Application> runningApplications() const override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->heard();
        std::vector<Application> apps { { 101, "com.apple.finder", "Finder", ! core->active } };
        if (core->running)
            apps.push_back (logic());
        return apps;
    }

    bool activateApplication (int processId) override
    {
        const std::lock_guard<std::recursive_mutex> l (core->lock);
        core->touch();
        if (processId != SimulatedLogic::logicProcessId || ! core->running)
            return false;
        core->note ("activate");
        core->active = true;
        return true;
    }

    void setActivationListener (ActivationListener) override {}
    void openInDefaultBrowser (const juce::String&) override {}

private:
    // Reads active, so callers hold the model's lock.
    Application logic() const
    {
        return { SimulatedLogic::logicProcessId, "com.apple.logic10", "Logic Pro", core->active };
    }

    std::shared_ptr<SimulatedLogic::Core> core;
};
} // namespace

//==============================================================================
SimulatedLogic::SimulatedLogic() : core (std::make_shared<Core>())
{
    const std::lock_guard<std::recursive_mutex> l (core->lock);
    // The tree has to exist before selectTrack, which fills the strip.
    core->build();
    selectTrack ("Audio 1", { "Tarvel" });
}

// Takes no lock on purpose: ending the scheduler waits for running work, and work that waits for
// the model's lock would then never finish.
SimulatedLogic::~SimulatedLogic()
{
    // Pending landings end with the scheduler; elements still held elsewhere read as gone.
    core->scheduler.reset();
}

// All three objects share one core, so a key sent through one shows in the elements read through
// another.
void SimulatedLogic::install()
{
    Accessibility::install (std::make_shared<SimAccessibility> (core));
    InputEvents::install (std::make_shared<SimInputEvents> (core));
    Workspace::install (std::make_shared<SimWorkspace> (core));
}

void SimulatedLogic::uninstall()
{
    Accessibility::install (nullptr);
    InputEvents::install (nullptr);
    Workspace::install (nullptr);
}

// Holds the model's lock to the end of the function. A getter's return value is copied before the
// lock is released.
#define TARVEL_SIM_LOCKED const std::lock_guard<std::recursive_mutex> simLock (core->lock)

// Delays already scheduled keep their length; the new timing counts for work scheduled from now
// on.
void SimulatedLogic::setTiming (Timing t) { TARVEL_SIM_LOCKED; core->timing = t; }
// Faults that shape a menu or a landing are read when that step comes, so an open menu stays as it
// is.
void SimulatedLogic::setFaults (Faults f)
{
    TARVEL_SIM_LOCKED;
    core->faults = std::move (f);
    // The window's shape follows the faults at once.
    core->rebuildStrip();
    core->rebuildWindow();
    core->rebuildApplication();
}
SimulatedLogic::Faults SimulatedLogic::faults() const { TARVEL_SIM_LOCKED; return core->faults; }
void SimulatedLogic::setActive (bool a) { TARVEL_SIM_LOCKED; core->active = a; }
void SimulatedLogic::setTrusted (bool t) { TARVEL_SIM_LOCKED; core->trusted = t; }
void SimulatedLogic::setHostIsLogic (bool h) { TARVEL_SIM_LOCKED; core->hostIsLogic = h; }

// Stopping closes the menus and cancels those on their way. A plug-in due to land is lost only if
// its time comes while Logic is stopped. Starting again brings back the same elements and slots.
void SimulatedLogic::setRunning (bool r)
{
    TARVEL_SIM_LOCKED;
    core->running = r;
    if (! r)
    {
        core->active = false;
        core->closeMenus();
    }
}

void SimulatedLogic::setInspectorShown (bool shown)
{
    TARVEL_SIM_LOCKED;
    core->inspectorShown = shown;
    core->rebuildWindow();
}

void SimulatedLogic::setSecondTracksWindow (bool present, bool first)
{
    TARVEL_SIM_LOCKED;
    core->secondWindow = present;
    core->secondFirst = first;
    core->rebuildApplication();
}

// Replaces the whole strip at once, without the landing delay or any log line. Each name becomes a
// new instance with the defaults it would have on landing.
void SimulatedLogic::selectTrack (const juce::String& name, const juce::StringArray& slotNames)
{
    TARVEL_SIM_LOCKED;
    core->trackName = name;
    core->slots.clear();
    for (auto& n : slotNames)
    {
        auto s = core->instance (n, {});
        // Slots whose name holds this word, in any case, are left without values.
        if (n.containsIgnoreCase ("Tarvel"))
            s.values.clear();
        core->slots.push_back ({ s, nullptr, nullptr, nullptr, nullptr });
    }
    core->rebuildStrip();
}

// Applies to instances made afterwards; slots already on the strip keep the name they show.
void SimulatedLogic::showAs (const juce::String& plugin, const juce::String& shown)
{
    TARVEL_SIM_LOCKED;
    core->shownAs[plugin] = shown;
}

// Sets the state directly: unlike a press on the bypass button it is neither logged nor counted in
// bypassPresses. An index outside the slots is ignored.
void SimulatedLogic::setBypassed (int index, bool bypassed)
{
    TARVEL_SIM_LOCKED;
    if (juce::isPositiveAndBelow (index, (int) core->slots.size()))
    {
        core->slots[(size_t) index].slot.bypassed = bypassed;
        core->rebuildStrip();
    }
}

// The delay is taken as given, without the timing's scale. The work holds the core and not this
// object.
void SimulatedLogic::openPluginWindowIn (int milliseconds, const juce::String& title)
{
    TARVEL_SIM_LOCKED;
    const auto c = core;
    core->scheduler->after (milliseconds, [c, title]
    {
        const std::lock_guard<std::recursive_mutex> l (c->lock);
        c->openPluginWindow (title);
    });
}

void SimulatedLogic::addAudioUnit (const juce::String& maker, const juce::String& name)
{
    TARVEL_SIM_LOCKED;
    // Pairs are not compared with those already there, so a unit added twice is listed twice under
    // its maker.
    core->audioUnits.emplace_back (maker, name);
}

juce::String SimulatedLogic::track() const { TARVEL_SIM_LOCKED; return core->trackName; }
// Answers from the model, whatever the faults make the strip show.
bool SimulatedLogic::hasEmptySlot() const { TARVEL_SIM_LOCKED; return core->slots.size() < (size_t) maxSlots; }
// Still false while a pressed button's menu is on its way.
bool SimulatedLogic::isMenuOpen() const { TARVEL_SIM_LOCKED; return core->topMenu != nullptr; }
bool SimulatedLogic::isRunning() const { TARVEL_SIM_LOCKED; return core->running; }
bool SimulatedLogic::isInspectorShown() const { TARVEL_SIM_LOCKED; return core->inspectorShown; }
int SimulatedLogic::pluginWindowCount() const { TARVEL_SIM_LOCKED; return (int) core->pluginWindows.size(); }
juce::StringArray SimulatedLogic::actions() const { TARVEL_SIM_LOCKED; return core->log; }
float SimulatedLogic::shortestTimeout() const { TARVEL_SIM_LOCKED; return core->shortest; }
int SimulatedLogic::callsOnMessageThread() const { TARVEL_SIM_LOCKED; return core->messageThreadCalls; }
int SimulatedLogic::calls() const { TARVEL_SIM_LOCKED; return core->allCalls; }

// Starts a new measurement for the log, the shortest timeout and the number of calls. The count of
// calls on the message thread runs on.
void SimulatedLogic::clearActions()
{
    TARVEL_SIM_LOCKED;
    core->log.clear();
    core->shortest = 1.0e9f;
    core->allCalls = 0;
}

// Counts log lines by how they begin, case included: after "press list A" and "press bypass A",
// "press" gives 2 and "press list" gives 1.
int SimulatedLogic::count (const juce::String& prefix) const
{
    TARVEL_SIM_LOCKED;
    int n = 0;
    for (auto& line : core->log)
        if (line.startsWith (prefix))
            ++n;
    return n;
}

// Returns copies of the slots without their elements, top to bottom, so the result does not follow
// later changes.
std::vector<SimulatedLogic::Slot> SimulatedLogic::slots() const
{
    TARVEL_SIM_LOCKED;
    std::vector<Slot> out;
    for (auto& s : core->slots)
        out.push_back (s.slot);
    return out;
}
