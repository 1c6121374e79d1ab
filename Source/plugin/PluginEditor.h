#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/TarvelWebView.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** The plug-in's window: one web view showing the page, sized within limits
    and remembered across sessions. Tells the page of every rack change.
    Message thread throughout. */
class TarvelEditor final : public juce::AudioProcessorEditor,
                           public juce::ChangeListener
{
public:
    explicit TarvelEditor (TarvelProcessor&);
    ~TarvelEditor() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    WebPageOptions makeOptions();
    /** ~/Library/Application Support/Tarvel/window.settings, shared by every editor. */
    static juce::PropertiesFile& windowSettings();
    void rememberSize();

    /** Without a display (a build machine writing the LV2 manifest opens the
        window to ask whether it resizes) the window holds no browser. */
    bool hasWebView() const noexcept { return webView != nullptr; }
    TarvelWebView& getWebView() noexcept { return *webView; }
    int getSizeCorrections() const noexcept { return sizeCorrections; }

    static constexpr int minWidth = 580, minHeight = 400;
    static constexpr int maxWidth = 2400, maxHeight = 1600;
    static constexpr int defaultWidth = 1024, defaultHeight = 700;
    static constexpr int smallestWidth = 420, smallestHeight = 300;
    static constexpr int maxCorrections = 3;
    static constexpr int sizeSaveDelayMs = 600;

private:
    TarvelProcessor& processor;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::unique_ptr<TarvelWebView> webView;
    int resizeGeneration = 0;
    int sizeCorrections = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvelEditor)
};
