/*
 * Puts up notice windows and takes them down, keeping them in one singleton list whose being
 * non-empty is what counts as showing. Calls to show and hide pass through onMessageThread,
 * because both the windows and the unlocked singleton belong to that thread. The first show asks
 * coverAreas where to put windows and makes one per area; later ones only change the text, until
 * hide empties the list and so destroys the windows. The query functions read the same list and
 * assert that they are already on the message thread.
 */
#include "logic/LogicCover.h"

#include "logic/LogicToolkit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** One screen's (or one band's) cover window. */
class CoverWindow final : public juce::Component
{
public:
    // Sets up the labels before the bounds, and the bounds before the window goes on the desktop,
    // so it first appears in place and laid out. The message label starts empty; show fills it
    // right after construction.
    explicit CoverWindow (juce::Rectangle<int> area)
    {
        // An opaque component promises to paint every pixel, which paint keeps by filling the
        // whole area with a colour of full alpha.
        setOpaque (true);
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);

        brand.setText ("TARVEL", juce::dontSendNotification);
        brand.setFont (juce::Font (15.0f, juce::Font::bold));
        brand.setColour (juce::Label::textColourId, juce::Colour::fromFloatRGBA (0.96f, 0.55f, 0.25f, 1.0f));
        message.setFont (juce::Font (22.0f));
        message.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.95f));
        note.setText ("Hands off the mouse and keyboard for a moment.", juce::dontSendNotification);
        note.setFont (juce::Font (13.0f));
        note.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.7f));
        for (auto* label : { &brand, &message, &note })
        {
            label->setJustificationType (juce::Justification::centred);
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (label);
        }

        setBounds (area);
        // Clicks are let through at the native window too, not just inside JUCE, so they reach
        // whatever lies beneath the cover.
        addToDesktop (juce::ComponentPeer::windowIgnoresMouseClicks | juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        // False raises the window without taking the keyboard focus, which has to stay where it is
        // while keys are being sent elsewhere.
        toFront (false);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour::fromFloatRGBA (0.06f, 0.065f, 0.075f, 1.0f)); }

    // Each line is placed by its bottom edge, at 28 above and 12 and 44 below the middle, less its
    // own height. In a window 1000 high the brand spans 450 to 472, the message 480 to 512 and the
    // note 524 to 544.
    void resized() override
    {
        // Laid out from the middle as the three lines of one notice.
        const auto w = getWidth(), h = getHeight();
        brand.setBounds (0, h / 2 - 28 - 22, w, 22);
        message.setBounds (0, h / 2 + 12 - 32, w, 32);
        note.setBounds (0, h / 2 + 44 - 20, w, 20);
    }

    juce::Label brand, message, note;
};

// Owns the cover windows. Being DeletedAtShutdown, it goes when JUCE shuts down and closes any
// window still up; its destructor clears the singleton pointer so that none is left dangling.
struct CoverState final : juce::DeletedAtShutdown
{
    ~CoverState() override { clearSingletonInstance(); }

    std::vector<std::unique_ptr<CoverWindow>> windows;

    // This kind of singleton takes no lock when it is created or read, so all access must stay on
    // the message thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (CoverState)
};

JUCE_IMPLEMENT_SINGLETON (CoverState)

void onMessageThread (std::function<void()> work)
{
    // Work runs before the call returns on the message thread, but is only queued from any other.
    // A show made on the message thread can therefore overtake a hide that another thread queued
    // earlier.
    if (juce::MessageManager::existsAndIsCurrentThread())
        work();
    else
        juce::MessageManager::callAsync (std::move (work));
}

// Screen areas for the cover: one band beside the strip when a display holds the strip's centre,
// otherwise the full area of each display.
juce::Array<juce::Rectangle<int>> coverAreas()
{
    juce::Array<juce::Rectangle<int>> areas;
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    const auto strip = LogicToolkit::lastStripFrame().toNearestInt();
    if (! strip.isEmpty())
    {
        // A band from just left of the strip across where Logic shows its plug-in windows.
        const auto centre = strip.getCentre();
        for (auto& d : displays)
            if (d.totalArea.contains (centre))
            {
                const auto screen = d.totalArea;
                // The band is clipped to the strip's own screen. On a screen from 0 to 1920, a
                // strip from 300 to 390 gives left 288 and right 1540, so a band 1252 wide and as
                // high as the screen.
                const auto left = juce::jmax (strip.getX() - 12, screen.getX());
                const auto right = juce::jmin (screen.getRight(), strip.getRight() + 1150);
                areas.add ({ left, screen.getY(), right - left, screen.getHeight() });
            }
    }
    // Tested on the result rather than on the strip, so a remembered frame whose centre lies on no
    // current display also falls back to covering the screens.
    if (areas.isEmpty())
        for (auto& d : displays)
            areas.add (d.totalArea);
    return areas;
}
} // namespace

void LogicCover::show (const juce::String& text)
{
    // The text is captured by value because the work may run after show has returned and the
    // caller's string is gone.
    onMessageThread ([text]
    {
        auto& windows = CoverState::getInstance()->windows;
        // Areas are worked out only when no window exists, so a cover that is up stays put even if
        // the strip's frame changes; hide and show again to move it.
        if (windows.empty())
            for (auto& area : coverAreas())
                windows.push_back (std::make_unique<CoverWindow> (area));
        for (auto& w : windows)
            w->message.setText (text, juce::dontSendNotification);
    });
}

void LogicCover::hide()
{
    onMessageThread ([]
    {
        // Hiding looks the state up without creating it, so a hide with no cover before it leaves
        // nothing behind.
        if (auto* state = CoverState::getInstanceWithoutCreating())
            state->windows.clear();
    });
}

bool LogicCover::isShowing()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* state = CoverState::getInstanceWithoutCreating();
    return state != nullptr && ! state->windows.empty();
}

// Gives one entry per window, so a cover over two screens returns the same text twice; empty when
// no cover is up.
juce::StringArray LogicCover::messages()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray texts;
    if (const auto* state = CoverState::getInstanceWithoutCreating())
        for (auto& w : state->windows)
            texts.add (w->message.getText());
    return texts;
}

juce::Array<juce::Rectangle<int>> LogicCover::bounds()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Array<juce::Rectangle<int>> areas;
    if (const auto* state = CoverState::getInstanceWithoutCreating())
        for (auto& w : state->windows)
            areas.add (w->getScreenBounds());
    return areas;
}

void logicCoverShow (const juce::String& message) { LogicCover::show (message); }
void logicCoverHide() { LogicCover::hide(); }
// Unlike the two calls above, this sets the toolkit's switch at once on the calling thread, not
// through the message thread.
void logicCloseNewWindows (bool close) { LogicToolkit::closeNewWindows() = close; }
