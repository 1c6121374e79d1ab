#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** The window's browser on Linux, with juce::WebBrowserComponent's interface:
    WebKitGTK runs in tarvel-browser, a helper program beside the plug-in's
    binary, and shows in the window through XEmbed.

    JUCE 7.0.5's own forks the host and runs WebKit in the copy, which hangs
    now and then on a lock another thread of the host held at the fork (the
    window then never opens, and never closes); its reader thread waits for
    the message thread while closing waits for the reader (a deadlock), and
    spins a core while the window is open. Here the helper starts afresh
    without holding up the window's opening, the reader sleeps in poll() and
    never waits for the message thread (what the helper says is posted there
    and answered from there), and closing waits a second at most. Message
    thread throughout, except its reader. */
class LinuxWebBrowser : public juce::Component
{
public:
    LinuxWebBrowser();
    ~LinuxWebBrowser() override;

    void goToURL (const juce::String& url);

    /** Whether a navigation may go ahead; the page stays where it is when not. */
    virtual bool pageAboutToLoad (const juce::String& url);
    virtual void pageFinishedLoading (const juce::String& url);
    /** True to show the error as the page. */
    virtual bool pageLoadHadNetworkError (const juce::String& error);
    /** The page asked for a new window; none opens. */
    virtual void newWindowAttemptingToLoad (const juce::String& url);

    /** Whether the helper is up and shows in the window (a moment after opening). */
    bool isShowingBrowser() const noexcept;

    /** How long a closing window gives the helper to quit before ending it. */
    static constexpr int quitWaitMs = 1000;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Helper;
    void handle (const juce::String& word, const juce::String& rest);

    std::unique_ptr<Helper> helper;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinuxWebBrowser)
};
