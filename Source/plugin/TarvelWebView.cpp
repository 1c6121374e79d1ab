#include "plugin/TarvelWebView.h"

#include "plugin/NativeBridge.h"
#include "platform/HelperTether.h"

#include <optional>

namespace
{
// The browser's helper process is started while the base class is built: tethered from just before.
thread_local std::optional<HelperTether> tether;

juce::WebBrowserComponent::Options browserOptions (const WebPageOptions& options)
{
    tether.emplace();
    juce::WebBrowserComponent::Options browser;
    return options.getKeepPageLoadedWhenBrowserIsHidden() ? browser.withKeepPageLoadedWhenBrowserIsHidden() : browser;
}
} // namespace

TarvelWebView::TarvelWebView (const WebPageOptions& options)
    : juce::WebBrowserComponent (browserOptions (options)), page (PageSession::create (options))
{
    tether.reset();
}

TarvelWebView::~TarvelWebView() = default;

juce::String TarvelWebView::getResourceProviderRoot() const
{
    return page->getRootUrl();
}

void TarvelWebView::emitEventIfBrowserIsVisible (const juce::String& eventName, const juce::var& payload)
{
    if (isVisible())
        page->emitEvent (eventName, payload);
}

void TarvelWebView::evaluateJavascript (const juce::String& script, PageSession::EvaluationCallback callback)
{
    page->evaluateJavascript (script, callback != nullptr ? std::move (callback) : [] (PageSession::EvaluationResult) {});
}

bool TarvelWebView::pageAboutToLoad (const juce::String& url)
{
    if (url.startsWith (getResourceProviderRoot()) || url.startsWith ("about:"))
        return true;

    NativeBridge::openExternal (url);
    evaluateJavascript ("window.dispatchEvent (new CustomEvent ('tarvel:external', { detail: "
                        + juce::JSON::toString (url) + " }))");
    return false;
}

void TarvelWebView::newWindowAttemptingToLoad (const juce::String& url)
{
    NativeBridge::openExternal (url);
}
