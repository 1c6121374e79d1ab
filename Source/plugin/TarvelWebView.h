#pragma once

#include "page/PageSession.h"

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_LINUX
 #include "plugin/LinuxWebBrowser.h"
/** JUCE 7.0.5's own web view on Linux can deadlock as its window closes and
    spins a core while it is open; this one has its interface without either. */
using TarvelWebViewBase = LinuxWebBrowser;
#else
using TarvelWebViewBase = juce::WebBrowserComponent;
#endif

/** The browser filling the plug-in window. It shows the window's page from
    the loopback page server and keeps every other address out of the window:
    those go to the user's browser, and the page hears of them. */
class TarvelWebView final : public TarvelWebViewBase
{
public:
    explicit TarvelWebView (const WebPageOptions&);
    ~TarvelWebView() override;

    /** Where the page's files are served from; ends in "/". */
    juce::String getResourceProviderRoot() const;

    /** Sends an event to the page while this view is visible; message thread. */
    void emitEventIfBrowserIsVisible (const juce::String& eventName, const juce::var& payload);
    /** Runs a script in the page; the callback comes once, on the message thread. */
    void evaluateJavascript (const juce::String& script, PageSession::EvaluationCallback = nullptr);

    bool pageAboutToLoad (const juce::String& url) override;
    void newWindowAttemptingToLoad (const juce::String& url) override;

    PageSession& getPage() noexcept { return *page; }

private:
    std::shared_ptr<PageSession> page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvelWebView)
};
