#include "plugin/PluginEditor.h"

#include "logic/LogicPresets.h"
#include "logic/LogicInserterBridge.h"
#include "logic/LogicPluginSetterBridge.h"
#include "logic/LogicPresetsBridge.h"
#include "surface/MackieBridge.h"
#include "surface/MidiBridge.h"
#include "plugin/NativeBridge.h"
#include "rack/RackBridge.h"
#include "platform/Paths.h"

#include <cmath>
#include <cstdlib>

namespace
{
bool canShowBrowser()
{
   #if JUCE_LINUX || JUCE_BSD
    // The browser runs in a helper process that needs a display, and fails hard without one.
    const auto* x11 = std::getenv ("DISPLAY");
    const auto* wayland = std::getenv ("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
   #else
    return true;
   #endif
}
} // namespace

TarvelEditor::TarvelEditor (TarvelProcessor& p) : AudioProcessorEditor (p), processor (p)
{
    if (canShowBrowser())
    {
        webView = std::make_unique<TarvelWebView> (makeOptions());
        addAndMakeVisible (*webView);
    }

    // Each opening tidies Logic's preset folders: swaps a crash left behind go
    // back first, then old Tarvel presets go to the Trash.
    LogicPresets::restoreAllDefaults();
    LogicPresets::pruneAll();

    // The library is shared by every rack in the process; the editor, always on the
    // message thread, listens to it itself rather than through its rack, which
    // hosts may create and destroy on threads of their own.
    processor.getRack().addChangeListener (this);
    processor.getRack().getLibrary().addChangeListener (this);
    if (webView != nullptr)
        webView->goToURL (webView->getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    auto& settings = windowSettings();
    setSize (juce::jlimit (minWidth, maxWidth, settings.getIntValue ("width", defaultWidth)),
             juce::jlimit (minHeight, maxHeight, settings.getIntValue ("height", defaultHeight)));
}

TarvelEditor::~TarvelEditor()
{
    *alive = false;
    // Jobs go on without the window, but nothing should be left covering Logic.
    LogicInserterBridge::coverOff();
    processor.getRack().removeChangeListener (this);
    processor.getRack().getLibrary().removeChangeListener (this);
    webView.reset();
}

WebPageOptions TarvelEditor::makeOptions()
{
    auto options = WebPageOptions()
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withInitialisationData ("tarvel", NativeBridge::hostInfo())
                       .withResourceProvider ([] (const juce::String& path) { return NativeBridge::getWebResource (path); });

    options = options.withNativeFunction (
        "windowSize",
        [safe = juce::Component::SafePointer<TarvelEditor> (this)] (const juce::Array<juce::var>& args,
                                                                    WebPageOptions::NativeFunctionCompletion complete)
        {
            if (safe == nullptr)
            {
                complete ({});
                return;
            }

            auto* size = new juce::DynamicObject();
            size->setProperty ("width", safe->getWidth());
            size->setProperty ("height", safe->getHeight());

            // Clamped before the cast, which is undefined past int's range; NaN and infinities change nothing.
            const auto w = (double) args[0], h = (double) args[1];
            if (args.size() >= 2 && std::isfinite (w) && std::isfinite (h))
            {
                const auto width = (int) juce::jlimit ((double) minWidth, (double) maxWidth, w);
                const auto height = (int) juce::jlimit ((double) minHeight, (double) maxHeight, h);
                juce::MessageManager::callAsync ([safe, width, height]
                {
                    if (safe != nullptr)
                        safe->setSize (width, height);
                });
            }
            complete (juce::var (size));
        });

    options = NativeBridge::addNativeFunctions (options, alive);
    options = MidiBridge::addNativeFunctions (options);
    options = MackieBridge::addNativeFunctions (options);
    options = LogicPluginSetterBridge::addNativeFunctions (options);
    options = LogicPresetsBridge::addNativeFunctions (options);
    options = LogicInserterBridge::addNativeFunctions (options);
    options = RackBridge::addNativeFunctions (options, processor.getRack());
    return options;
}

juce::PropertiesFile& TarvelEditor::windowSettings()
{
    static juce::PropertiesFile settings = []
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "window";
        options.filenameSuffix = ".settings";
        options.folderName = "Tarvel";
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Under the library folder on every system, so it moves with the home folder.
        const auto file = Paths::library().getChildFile ("Application Support/Tarvel/window.settings");
        return juce::PropertiesFile (file, options);
    }();
    return settings;
}

void TarvelEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());

    if (getWidth() >= smallestWidth && getHeight() >= smallestHeight)
    {
        const auto generation = ++resizeGeneration;
        juce::Timer::callAfterDelay (sizeSaveDelayMs, [safe = juce::Component::SafePointer<TarvelEditor> (this), generation]
        {
            if (safe != nullptr && safe->resizeGeneration == generation)
                safe->rememberSize();
        });
        return;
    }

    if (sizeCorrections < maxCorrections)
    {
        ++sizeCorrections;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TarvelEditor> (this)]
        {
            if (safe != nullptr && (safe->getWidth() < smallestWidth || safe->getHeight() < smallestHeight))
                safe->setSize (defaultWidth, defaultHeight);
        });
    }
}

void TarvelEditor::rememberSize()
{
    if (getWidth() < smallestWidth || getHeight() < smallestHeight)
        return;

    auto& settings = windowSettings();
    if (settings.getIntValue ("width", 0) == getWidth() && settings.getIntValue ("height", 0) == getHeight())
        return;

    settings.setValue ("width", getWidth());
    settings.setValue ("height", getHeight());
    settings.saveIfNeeded();
}

void TarvelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible ("rackChanged", processor.getRack().getState());
}
