/*
 * Ties a browser component to one PageSession, made from the window's options: the root address,
 * events and scripts all go through that session. A page load is sorted by address prefix: the
 * session's root and "about:" stay in this view, while other addresses, and every request for a
 * new window, go to NativeBridge::openExternal.
 */
#include "plugin/TarvelWebView.h"

#include "plugin/NativeBridge.h"

#if ! JUCE_LINUX
namespace
{
juce::WebBrowserComponent::Options browserOptions (const WebPageOptions& options)
{
    juce::WebBrowserComponent::Options browser;
    return options.getKeepPageLoadedWhenBrowserIsHidden() ? browser.withKeepPageLoadedWhenBrowserIsHidden() : browser;
}
} // namespace

TarvelWebView::TarvelWebView (const WebPageOptions& options)
    : juce::WebBrowserComponent (browserOptions (options)), page (PageSession::create (options))
{
}
#else
// The page stays loaded while hidden on Linux whatever the options say.
TarvelWebView::TarvelWebView (const WebPageOptions& options) : page (PageSession::create (options)) {}
#endif

TarvelWebView::~TarvelWebView() = default;

juce::String TarvelWebView::getResourceProviderRoot() const
{
    return page->getRootUrl();
}

void TarvelWebView::emitEventIfBrowserIsVisible (const juce::String& eventName, const juce::var& payload)
{
    // An event sent while the view is hidden is dropped, not kept for later.
    if (isVisible())
        page->emitEvent (eventName, payload);
}

void TarvelWebView::evaluateJavascript (const juce::String& script, PageSession::EvaluationCallback callback)
{
    // A missing callback becomes an empty one, so the session gets one it can call.
    page->evaluateJavascript (script, callback != nullptr ? std::move (callback) : [] (PageSession::EvaluationResult) {});
}

bool TarvelWebView::pageAboutToLoad (const juce::String& url)
{
    // The root's closing "/" matters: without it, a root on port 80 would also match port 8080.
    if (url.startsWith (getResourceProviderRoot()) || url.startsWith ("about:"))
        return true;

    NativeBridge::openExternal (url);
    // JSON::toString quotes and escapes the address, so it arrives as one string literal even when
    // it contains quotes.
    evaluateJavascript ("window.dispatchEvent (new CustomEvent ('tarvel:external', { detail: "
                        + juce::JSON::toString (url) + " }))");
    return false;
}

void TarvelWebView::newWindowAttemptingToLoad (const juce::String& url)
{
    NativeBridge::openExternal (url);
}
