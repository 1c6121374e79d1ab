// The plug-in window: its size rules, its native function, where links go,
// the page evaluator, and the window follower. Needs a display (Xvfb).
#include "plugin/PluginEditor.h"
#include "rack/TarvelWindowFollower.h"
#include "TestSupport.h"

#include <limits>

using testing_support::runFor;
using testing_support::runUntil;

namespace
{
// Answers the questions put to a Workspace from fixed or test-controlled values, so nothing
// depends on the real desktop. Tests move the front application with activate and read the
// handed-over addresses back from opened.
struct FakeWorkspace final : Workspace
{
    std::optional<Application> front;
    ActivationListener listener;
    // Addresses are kept in the order they came and nothing is really opened, so a test can
    // compare the whole list.
    juce::StringArray opened;

    std::optional<Application> frontmostApplication() const override { return front; }
    // Fixed, so a test can present this process itself by using 100 as an application's process
    // id.
    int currentProcessId() const override { return 100; }
    void setActivationListener (ActivationListener l) override { listener = std::move (l); }
    void openInDefaultBrowser (const juce::String& address) override { opened.add (address); }

    void activate (std::optional<Application> application)
    {
        // The front application changes before the listener runs, so a listener that asks
        // frontmostApplication gets the same one it was passed.
        front = application;
        if (listener)
            listener (application);
    }
};

// Keeps a workspace installed for one scope and replaces it with null on the way out, so a fake
// isn't left behind for the next test.
struct WorkspaceInstalled
{
    explicit WorkspaceInstalled (std::shared_ptr<Workspace> w) { Workspace::install (std::move (w)); }
    ~WorkspaceInstalled() { Workspace::install (nullptr); }
};

// Puts the settings into a known state: 0 by 0 leaves nothing stored, any width above 0 stores
// both numbers. Call it before opening an editor, which takes its opening size from there.
void storeSize (int width, int height)
{
    auto& settings = TarvelEditor::windowSettings();
    // Both steps are needed: this empties the values in memory, and deleting the file removes what
    // an earlier test wrote to disk.
    settings.clear();
    settings.getFile().deleteFile();
    if (width > 0)
    {
        settings.setValue ("width", width);
        settings.setValue ("height", height);
        settings.saveIfNeeded();
    }
}

// A processor with its editor open for one scope. The destructor body deletes the editor, so it is
// gone before the processor member is destroyed.
struct OpenEditor
{
    OpenEditor() : editor (dynamic_cast<TarvelEditor*> (processor.createEditorIfNeeded())) {}
    ~OpenEditor()
    {
        // The processor must hear of the deletion while the editor still exists, so that it no
        // longer counts it as its active editor.
        processor.editorBeingDeleted (editor);
        delete editor;
    }

    // Calls the native function the way the page would and returns its answer. The completion must
    // come exactly once and before the call returns; only the resize may follow later, from the
    // message loop.
    juce::var callWindowSize (juce::Array<juce::var> args)
    {
        juce::var answer;
        int answers = 0;
        const auto* fn = editor->getWebView().getPage().getOptions().findNativeFunction ("windowSize");
        (*fn) (args, [&] (juce::var v) { answer = v; ++answers; });
        EXPECT_EQ (answers, 1);
        return answer;
    }

    // Must stay declared above editor: members are initialised in this order, and the editor is
    // created from the processor.
    TarvelProcessor processor;
    TarvelEditor* editor;
};

// Joins both sides into one text such as "900x600", so a single comparison checks the pair.
juce::String sizeOf (const juce::var& v)
{
    return v["width"].toString() + "x" + v["height"].toString();
}
} // namespace

// The cases show a width range of 580 to 2400 and a height range of 400 to 1600, each side clamped
// on its own.
TEST (Editor, OpensAtTheStoredSizeWithinLimits)
{
    struct Case
    {
        int storedWidth, storedHeight, width, height;
    };
    const Case cases[] = {
        { 0, 0, 1024, 700 },        // nothing stored
        { 3000, 100, 2400, 400 },   // clamped both ways
        { 800, 600, 800, 600 },
        { 100, 5000, 580, 1600 },
    };
    for (const auto& c : cases)
    {
        // Comes before the editor is built, because the size is read when the window opens.
        storeSize (c.storedWidth, c.storedHeight);
        OpenEditor open;
        EXPECT_EQ (open.editor->getWidth(), c.width) << c.storedWidth;
        EXPECT_EQ (open.editor->getHeight(), c.height) << c.storedHeight;
        EXPECT_TRUE (open.editor->isResizable());
    }

    // An unreadable settings file gives the default size.
    storeSize (0, 0);
    TarvelEditor::windowSettings().getFile().replaceWithText ("not xml at all");
    // The settings object still holds its values from memory; only reloading makes it meet the
    // broken text.
    TarvelEditor::windowSettings().reload();
    // Shows that the broken file was really noticed. An empty store gives the default size too, so
    // the size alone would prove nothing.
    EXPECT_FALSE (TarvelEditor::windowSettings().isValidFile());
    OpenEditor open;
    EXPECT_EQ (open.editor->getWidth(), 1024);
    EXPECT_EQ (open.editor->getHeight(), 700);
}

// Seven widths from 700 to 1000 arrive 40 ms apart, about 280 ms in all, and none may be saved
// until the window has been left alone for a while.
TEST (Editor, RemembersOnlyTheSizeWhereResizingCameToRest)
{
    storeSize (0, 0);
    OpenEditor open;
    auto& settings = TarvelEditor::windowSettings();

    for (int width = 700; width <= 1000; width += 50)
    {
        open.editor->setSize (width, 650);
        runFor (40);
    }
    EXPECT_EQ (settings.getIntValue ("width", 0), 0); // still moving: nothing saved yet
    runFor (800);
    EXPECT_EQ (settings.getIntValue ("width", 0), 1000);
    EXPECT_EQ (settings.getIntValue ("height", 0), 650);

    // Written to the file, so the next window of another process opens there.
    juce::PropertiesFile fromDisk (settings.getFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (fromDisk.getIntValue ("width"), 1000);

    // Too small to remember.
    open.editor->rememberSize();
    // Saving is asked for directly here, without the quiet wait. 400 is below the 580 minimum, so
    // the stored 1000 must survive.
    open.editor->setSize (400, 650);
    open.editor->rememberSize();
    EXPECT_EQ (settings.getIntValue ("width", 0), 1000);
}

// Each setSize to 300x200 plays a host squeezing the window, and the short run lets the editor
// answer. After three corrections the editor gives in, so a host that insists is not fought
// without end.
TEST (Editor, ASqueezedWindowIsPutBackAtMostThreeTimes)
{
    // With nothing stored, the size to return to is the default 1024x700.
    storeSize (0, 0);
    OpenEditor open;
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        open.editor->setSize (300, 200);
        runFor (30);
        const bool corrected = open.editor->getWidth() == 1024 && open.editor->getHeight() == 700;
        // Checks both halves at once: attempts 1 to 3 must be corrected, 4 and 5 must be left
        // squeezed.
        EXPECT_EQ (corrected, attempt <= 3) << attempt;
    }
    EXPECT_EQ (open.editor->getSizeCorrections(), 3);
    // The window is still 300x200 from the fifth attempt, and this wait gives a delayed save the
    // chance to run.
    runFor (700);
    EXPECT_NE (TarvelEditor::windowSettings().getIntValue ("width", 0), 300); // a squeezed size is never remembered
}

// The function answers with the size at the time of the call and posts the resize, so each new
// size is read only after the message loop has run.
TEST (Editor, WindowSizeReportsThenResizesWithinLimits)
{
    storeSize (900, 600);
    OpenEditor open;

    EXPECT_EQ (sizeOf (open.callWindowSize ({})), "900x600");
    EXPECT_EQ (sizeOf (open.callWindowSize ({ 100 })), "900x600"); // one argument only reports
    runFor (20);
    EXPECT_EQ (open.editor->getWidth(), 900);

    EXPECT_EQ (sizeOf (open.callWindowSize ({ 100, 5000 })), "900x600"); // the size before the change
    // Still the old width: the resize must not happen inside the call.
    EXPECT_EQ (open.editor->getWidth(), 900);
    runFor (20);
    EXPECT_EQ (open.editor->getWidth(), 580);
    EXPECT_EQ (open.editor->getHeight(), 1600);

    // The fraction is dropped, so 1200.7 gives 1200 and not 1201.
    EXPECT_EQ (sizeOf (open.callWindowSize ({ 1200.7, 800 })), "580x1600");
    runFor (20);
    EXPECT_EQ (open.editor->getWidth(), 1200);

    // Numbers past int's range are clamped, not cast; numbers that are not finite change nothing.
    EXPECT_EQ (sizeOf (open.callWindowSize ({ 1e308, -1e308 })), "1200x800");
    runFor (20);
    EXPECT_EQ (sizeOf (open.callWindowSize ({})), "2400x400");
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each bad number is paired with a usable one, on either side, so a change to just the good
    // half would show up, such as a width of 900 beside a height that is not a number.
    const std::pair<double, double> notFinite[] = { { nan, 800.0 }, { 900.0, nan }, { inf, 800.0 }, { 900.0, -inf } };
    for (const auto& [w, h] : notFinite)
    {
        EXPECT_EQ (sizeOf (open.callWindowSize ({ w, h })), "2400x400");
        runFor (20);
        // Asks again after the loop has run, since a wrongly posted resize would not show in the
        // first answer.
        EXPECT_EQ (sizeOf (open.callWindowSize ({})), "2400x400");
    }
}

TEST (Editor, WindowSizeAfterTheWindowIsGoneAnswersNothing)
{
    storeSize (0, 0);
    // Declared outside the block so that this copy, with its native functions, outlives the
    // window.
    WebPageOptions options;
    {
        OpenEditor open;
        options = open.editor->getWebView().getPage().getOptions();
        (*options.findNativeFunction ("windowSize")) ({ 700, 500 }, [] (juce::var) {});
    } // closed before the posted resize runs
    // The resize posted for 700x500 comes due here, with its editor already deleted, and must do
    // nothing.
    runFor (20);

    // A fresh var is void already; starting from text proves that the completion was called, and
    // with a void answer.
    juce::var answer = "unset";
    (*options.findNativeFunction ("windowSize")) ({ 700, 500 }, [&] (juce::var v) { answer = v; });
    EXPECT_TRUE (answer.isVoid());
}

// pageAboutToLoad returns true for addresses that may load in the window. For the others it
// returns false, and web addresses among them go to the workspace.
TEST (Editor, LinksLeaveTheWindowAndThePageIsTold)
{
    auto workspace = std::make_shared<FakeWorkspace>();
    // Declared before the editor, so the fake stays installed until the editor has been destroyed.
    const WorkspaceInstalled installed (workspace);
    storeSize (0, 0);
    OpenEditor open;
    auto& view = open.editor->getWebView();

    EXPECT_TRUE (view.pageAboutToLoad (view.getResourceProviderRoot()));
    EXPECT_TRUE (view.pageAboutToLoad (view.getResourceProviderRoot() + "chains/abc?x=1"));
    EXPECT_TRUE (view.pageAboutToLoad ("about:blank"));
    EXPECT_TRUE (workspace->opened.isEmpty());

    EXPECT_FALSE (view.pageAboutToLoad ("https://example.com/pricing"));
    EXPECT_FALSE (view.pageAboutToLoad ("file:///etc/passwd"));
    // Another window's page on the same server is not this page.
    EXPECT_FALSE (view.pageAboutToLoad (view.getResourceProviderRoot().dropLastCharacters (3) + "000/"));
    view.newWindowAttemptingToLoad ("http://example.com/new");
    // The file address is absent although its load was refused too: it must not reach the browser.
    // The middle entry is the page's own root with its ending changed, as "ab12/" would become
    // "ab000/".
    const juce::StringArray expected { juce::String ("https://example.com/pricing"),
                                       view.getResourceProviderRoot().dropLastCharacters (3) + "000/",
                                       juce::String ("http://example.com/new") };
    EXPECT_EQ (workspace->opened, expected);
}

TEST (Editor, PageEvaluatorNeedsAnOpenWindow)
{
    // Built without OpenEditor because the first half needs a processor that has no editor yet.
    TarvelProcessor processor;
    bool called = false;
    EXPECT_FALSE (processor.evaluateInPage ("1", [&] (bool, juce::var, juce::String) { called = true; }));
    // Gives a late callback time to arrive; a refused evaluation must never call back.
    runFor (50);
    EXPECT_FALSE (called);

    storeSize (0, 0);
    auto* editor = processor.createEditorIfNeeded();
    // Empty until the callback runs, which tells "no answer yet" apart from an answer with an
    // empty text.
    std::optional<juce::String> error;
    // No page has connected in this test: the evaluation still answers, with an error.
    EXPECT_TRUE (processor.evaluateInPage ("1", [&] (bool ok, juce::var, juce::String e) { EXPECT_FALSE (ok); error = e; }));
    EXPECT_TRUE (runUntil ([&] { return error.has_value(); }));
    EXPECT_TRUE (error->isNotEmpty());
    processor.editorBeingDeleted (editor);
    delete editor;
}

TEST (WindowFollower, HidesForOtherApplicationsAndShowsExactlyWhatItHid)
{
    auto workspace = std::make_shared<FakeWorkspace>();
    // Set before following starts, because the follower learns its host then. 42 differs from this
    // process's 100, so it can be taken for the host.
    workspace->front = Workspace::Application { 42, "com.example.daw", {}, false };
    TarvelWindowFollower follower (workspace);

    juce::Component shown, userHidden, notFollowed;
    for (auto* c : { &shown, &userHidden, &notFollowed })
        c->setVisible (true);
    // Hidden before it is followed, as if the user had closed it, so the follower finds nothing to
    // hide.
    userHidden.setVisible (false);

    follower.follow (shown);
    follower.follow (userHidden);
    EXPECT_EQ (follower.getHostProcessId(), 42); // the frontmost other application when following began

    // Process 7 is neither the learned host 42 nor this process 100, so followed windows that are
    // visible get hidden.
    workspace->activate (Workspace::Application { 7, "com.example.mail", {}, false });
    EXPECT_FALSE (shown.isVisible());
    EXPECT_TRUE (follower.isHidden (shown));
    EXPECT_FALSE (follower.isHidden (userHidden));
    EXPECT_TRUE (notFollowed.isVisible());

    workspace->activate (Workspace::Application { 42, "com.example.daw", {}, false });
    EXPECT_TRUE (shown.isVisible());
    EXPECT_FALSE (userHidden.isVisible()); // never hidden by the follower, so not shown by it
    EXPECT_FALSE (follower.isHidden (shown));

    // A forgotten window is neither hidden nor brought back.
    workspace->activate (Workspace::Application { 7, "com.example.mail", {}, false });
    follower.forget (shown);
    // No front application counts as the host, so this would bring the window back if it were
    // still followed.
    workspace->activate (std::nullopt);
    EXPECT_FALSE (shown.isVisible());
}

TEST (WindowFollower, WhoCountsAsTheHost)
{
    auto workspace = std::make_shared<FakeWorkspace>();
    TarvelWindowFollower follower (workspace);
    using App = Workspace::Application;

    EXPECT_TRUE (follower.isHost (std::nullopt));
    EXPECT_TRUE (follower.isHost (App { 100, "", {}, false }));                        // this process
    EXPECT_TRUE (follower.isHost (App { 5, "com.apple.logic10", {}, false }));
    EXPECT_TRUE (follower.isHost (App { 6, "com.apple.mainstage3", {}, false }));
    // The com.apple prefix alone is not enough, and neither is the word "logic" under another
    // prefix, as the next check shows.
    EXPECT_FALSE (follower.isHost (App { 7, "com.apple.Safari", {}, false }));
    EXPECT_FALSE (follower.isHost (App { 8, "org.example.logic", {}, false }));

    // This identifier is not recognised by itself, so the answer below can only come from what
    // follow learned.
    workspace->front = App { 9, "com.example.host", {}, false };
    juce::Component window;
    follower.follow (window);
    EXPECT_TRUE (follower.isHost (App { 9, "com.example.host", {}, false }));
}

TEST (Editor, WithoutADisplayTheWindowHoldsNoBrowser)
{
    // As when a build machine writes the LV2 manifest, which opens the window headless.
    const juce::String display (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");
    storeSize (0, 0);
    {
        // The inner block closes the editor while DISPLAY is still unset; the variable is put back
        // only afterwards.
        OpenEditor open;
        EXPECT_FALSE (open.editor->hasWebView());
        EXPECT_EQ (open.editor->getWidth(), 1024);
        EXPECT_TRUE (open.editor->isResizable());
        // An open editor is not sufficient: without a web view the evaluation is refused, just as
        // with no window.
        EXPECT_FALSE (open.processor.evaluateInPage ("1", [] (bool, juce::var, juce::String) {}));
        open.processor.getRack().sendChangeMessage(); // nothing to tell, and nothing breaks
        // Change messages are delivered by the message loop, so the editor receives it here, while
        // it is still open.
        runFor (20);
    }
    ::setenv ("DISPLAY", display.toRawUTF8(), 1);
}
