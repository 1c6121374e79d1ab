// The slots' own editor windows, with simulated units and real Debian LV2 and
// VST3 editors. Needs a display (Xvfb).

#include "rack/TarvelWindowFollower.h"
#include "TestSupport.h"

#include "XErrorsLogged.h"
#include <X11/Xlib.h>

#include <iostream>

using namespace testing_support;

namespace
{
bool editorOpenInState (const Rack& rack, int key)
{
    const auto state = rack.getState();
    for (const auto& slot : *state["slots"].getArray())
        if ((int) slot["key"] == key)
            return (bool) slot["editorOpen"];
    ADD_FAILURE() << "no slot " << key << " in the state";
    return false;
}

/** The whole Xvfb screen, as the producer would see it. */
juce::File screenshot (const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test-artefacts");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    juce::ChildProcess import;
    if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        import.waitForProcessToFinish (20000);
    return file;
}

struct RackEditorTest : ::testing::Test
{
    std::unique_ptr<TarvelProcessor> processor = std::make_unique<TarvelProcessor>();
    Rack& rack = processor->getRack();

    void SetUp() override { ASSERT_TRUE (prepareProcessor (*processor)); }
};
} // namespace

TEST_F (RackEditorTest, OpeningShowsOneFollowedWindowAboveTheOthers)
{
    const int key = loadAndWait (rack, simulated ("Channel EQ"));
    EXPECT_FALSE (editorOpenInState (rack, key));
    EXPECT_EQ (rack.getEditorWindow (key), nullptr);

    ASSERT_TRUE (rack.openEditor (key));
    auto* window = rack.getEditorWindow (key);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getName(), "Channel EQ");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colours::black);
    EXPECT_NE (window->getPeer(), nullptr);
    EXPECT_TRUE (TarvelWindowFollower::getInstance().isFollowing (*window));
    EXPECT_TRUE (editorOpenInState (rack, key));

    // Sized to its editor and centred on the screen.
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content, rack.processorFor (key)->getActiveEditor());
    EXPECT_EQ (window->isResizable(), dynamic_cast<juce::AudioProcessorEditor*> (content)->isResizable());
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR (window->getBounds().getCentreX(), screen.getCentreX(), 2);

    // Opening again raises the same window; no change message of its own.
    ChangeCounter changes (rack);
    window->setVisible (false);
    EXPECT_TRUE (rack.openEditor (key));
    EXPECT_EQ (rack.getEditorWindow (key), window);
    EXPECT_TRUE (window->isVisible());
    runFor (20);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (RackEditorTest, OnlyRunningSlotsOpenAWindow)
{
    const int missing = loadAndWait (rack, simulated ("Broken Unit"));
    const int loading = rack.load (simulated ("Slow Loader"), -1);
    for (const int key : { missing, loading, 0, 77 })
    {
        EXPECT_FALSE (rack.openEditor (key)) << key;
        EXPECT_EQ (rack.getEditorWindow (key), nullptr) << key;
        rack.closeEditor (key); // nothing to close: nothing happens
    }
    ASSERT_TRUE (runUntil ([&] { return ! slotOf (rack, loading).loading; }));
    EXPECT_TRUE (rack.openEditor (loading)); // once it is running
}

TEST_F (RackEditorTest, ThePlugInWithoutAnEditorGetsTheGenericOne)
{
    const int key = loadAndWait (rack, simulated ("Compressor"));
    ASSERT_FALSE (rack.processorFor (key)->hasEditor());
    ASSERT_TRUE (rack.openEditor (key));
    auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (rack.getEditorWindow (key)->getContentComponent());
    ASSERT_NE (generic, nullptr);
    EXPECT_GT (generic->getHeight(), 7 * 20); // a row for each of its seven controls
}

TEST_F (RackEditorTest, TheCloseButtonRemovesTheWindowOnTheNextTurn)
{
    const int key = loadAndWait (rack, simulated ("Channel EQ"));
    ASSERT_TRUE (rack.openEditor (key));
    juce::Component::SafePointer<juce::DocumentWindow> window (rack.getEditorWindow (key));

    window->closeButtonPressed();
    EXPECT_NE (window, nullptr); // never destroyed inside its own button's callback
    runFor (20);
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (rack.getEditorWindow (key), nullptr);
    EXPECT_FALSE (editorOpenInState (rack, key));
    EXPECT_EQ (rack.processorFor (key)->getActiveEditor(), nullptr);

    // Reopening makes a new window; a close still queued from the old one
    // leaves the new one alone.
    ASSERT_TRUE (rack.openEditor (key));
    rack.getEditorWindow (key)->closeButtonPressed();
    rack.closeEditor (key);
    ASSERT_TRUE (rack.openEditor (key));
    juce::Component::SafePointer<juce::DocumentWindow> reopened (rack.getEditorWindow (key));
    runFor (20);
    EXPECT_NE (reopened, nullptr);
    EXPECT_TRUE (editorOpenInState (rack, key));
}

TEST_F (RackEditorTest, WindowsGoWithTheirSlotsAndTheirRack)
{
    const int a = loadAndWait (rack, simulated ("Channel EQ"));
    const int b = loadAndWait (rack, simulated ("Tape Delay"));
    const int c = loadAndWait (rack, simulated ("Compressor"));
    for (const int key : { a, b, c })
        ASSERT_TRUE (rack.openEditor (key));
    juce::Component::SafePointer<juce::DocumentWindow> wa (rack.getEditorWindow (a)), wb (rack.getEditorWindow (b)),
        wc (rack.getEditorWindow (c));

    // A close pressed just before the slot goes finds nothing to do.
    wa->closeButtonPressed();
    ASSERT_TRUE (rack.remove (a));
    EXPECT_EQ (wa, nullptr);
    runFor (20);

    // A session restore clears every slot, windows first.
    juce::MemoryBlock session;
    processor->getStateInformation (session);
    processor->setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (wb, nullptr);
    EXPECT_EQ (wc, nullptr);

    // The rack going with a close still queued.
    const auto keys = rack.getKeys();
    ASSERT_TRUE (runUntil ([&] { return ! slotOf (rack, keys[0]).loading; }));
    ASSERT_TRUE (rack.openEditor (keys[0]));
    juce::Component::SafePointer<juce::DocumentWindow> last (rack.getEditorWindow (keys[0]));
    last->closeButtonPressed();
    processor.reset();
    EXPECT_EQ (last, nullptr);
    runFor (20);
}

//==============================================================================
// Real editors: LV2 (an X11 UI of its own, embedded by JUCE) and VST3.
TEST (RealPluginEditors, OpenAndCloseWithoutTakingTheProcessDown)
{
    struct Case { const char* format; const char* identifier; const char* screenshot; };
    const Case cases[] = {
        { "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "rack-editor-lv2.png" },
        { "VST3", "/usr/lib/vst3/ZamEQ2.vst3", "rack-editor-vst3.png" },
    };

    TarvelProcessor processor;
    ASSERT_TRUE (prepareProcessor (processor));
    auto& rack = processor.getRack();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const int key = loadAndWait (rack, realPlugin (c.format, c.identifier));
        ASSERT_EQ (slotOf (rack, key).getStatus(), "ready") << slotOf (rack, key).error;

        ASSERT_TRUE (rack.openEditor (key));
        auto* window = rack.getEditorWindow (key);
        ASSERT_NE (window, nullptr);
        runFor (1500); // the plug-in draws its first frames
        EXPECT_GT (window->getWidth(), 100);
        EXPECT_GT (window->getHeight(), 50);
        const auto own = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()) == nullptr;
        std::cout << c.format << " " << slotOf (rack, key).description.name << ": " << (own ? "its own" : "the generic")
                  << " editor, " << window->getWidth() << "x" << window->getHeight() << std::endl;
        EXPECT_TRUE (screenshot (c.screenshot).existsAsFile());

        window->closeButtonPressed();
        runFor (100);
        EXPECT_EQ (rack.getEditorWindow (key), nullptr);

        // Reopened and closed by removing the slot.
        ASSERT_TRUE (rack.openEditor (key));
        runFor (300);
        EXPECT_TRUE (rack.remove (key));
        runFor (100);
    }
}
