// A real Tarvel processor with its window open, for the browser tests: prints
// one JSON line with the page's address, then takes JSON commands on stdin
// and answers each with one JSON line on stdout.
#include "LogicPlugins.h"
#include "LogicSettingsFolders.h"
#include "LogicSurfaceJack.h"
#include "LogicSurfacePorts.h"
#include "surface/MackieControl.h"
#include "plugin/PluginEditor.h"
#include "SimulatedAudioComponents.h"
#include "SimulatedLogic.h"
#include "page/PageServer.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

#include <iostream>

#include <poll.h>
#include <unistd.h>

namespace
{
void say (const juce::var& message)
{
    std::cout << juce::JSON::toString (message, true) << std::endl;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

/** Records the addresses the page would open instead of opening them. */
struct RecordingWorkspace final : Workspace
{
    std::optional<Application> frontmostApplication() const override { return std::nullopt; }
    int currentProcessId() const override { return 1; }
    void setActivationListener (ActivationListener) override {}
    void openInDefaultBrowser (const juce::String& address) override { say (object ({ { "opened", address } })); }
};

/** How late the message thread runs a 5 ms timer: the longest delay since it was last asked. */
class LagMeter final : private juce::Timer
{
public:
    LagMeter() { startTimer (intervalMs); }
    ~LagMeter() override { stopTimer(); }

    double takeWorstMs()
    {
        return std::exchange (worstMs, 0.0);
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0)
            worstMs = std::max (worstMs, now - last - intervalMs);
        last = now;
    }

    static constexpr int intervalMs = 5;
    double last = 0, worstMs = 0;
};

/** Failed assertions (kept in the CI build) go to the tests, which fail on them. */
struct ReportAssertions final : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure in "))
            say (object ({ { "assertion", message } }));
    }
};

class StdinReader final : public juce::Thread
{
public:
    explicit StdinReader (std::function<void (juce::var)> h) : juce::Thread ("stdin"), handler (std::move (h)) {}

    void run() override
    {
        // Polls, so the thread can be stopped while no command comes.
        std::string pending;
        char chunk[4096];
        while (! threadShouldExit())
        {
            pollfd descriptor { 0, POLLIN, 0 };
            if (::poll (&descriptor, 1, 100) <= 0)
                continue;
            const auto got = ::read (0, chunk, sizeof (chunk));
            if (got <= 0)
                break;
            pending.append (chunk, (size_t) got);
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto command = juce::JSON::parse (juce::String (pending.substr (0, end)));
                pending.erase (0, end + 1);
                juce::MessageManager::callAsync ([this, command] { handler (command); });
            }
        }
        if (! threadShouldExit())
            juce::MessageManager::callAsync ([] { juce::JUCEApplication::quit(); });
    }

private:
    std::function<void (juce::var)> handler;
};
} // namespace

class PageHostApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tarvel page host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::Logger::setCurrentLogger (&assertions);
        home = juce::File::createTempFile ("tarvel-page-host");
        home.createDirectory();
        Paths::overrideHome (home);
        // The simulated Logic's factory settings, for the page's preset functions.
        Paths::overrideApplications (home.getChildFile ("Applications"));
        LogicSettingsFolders::writeFactory (home.getChildFile ("Applications"));
        AudioComponents::install (std::make_shared<SimulatedAudioComponents> (SimulatedAudioComponents::standardCatalogue()));
        // A scan from the page looks at an empty folder; real plug-ins come by "addPlugin".
        for (const auto* format : { "VST3", "LV2" })
        {
            const auto folder = home.getChildFile ("plug-ins").getChildFile (format);
            folder.createDirectory();
            Paths::overridePluginSearchPath (format, juce::FileSearchPath (folder.getFullPathName()));
        }
        Workspace::install (std::make_shared<RecordingWorkspace>());

        // The hook tests switch the processor's test hook on, as a user does, with the marker file.
        if (juce::SystemStats::getEnvironmentVariable ("TARVEL_PAGE_HOST_HOOK", {}).isNotEmpty())
            TestHook::folder().getChildFile ("enabled").create();

        // A helper of the test's own listens on another port than a user's would.
        if (const auto port = juce::SystemStats::getEnvironmentVariable ("TARVEL_SURFACE_PORT", {}).getIntValue(); port > 0)
            MackieControl::setHelperPort (port);

        processor = std::make_unique<TarvelProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        window = std::make_unique<juce::DocumentWindow> ("Tarvel", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        editor = dynamic_cast<TarvelEditor*> (processor->createEditorIfNeeded());
        window->setContentNonOwned (editor, true);
        window->setVisible (true);
        lag = std::make_unique<LagMeter>();

        // The window's own page connects first, so a test page opened later is the newest.
        const auto started = juce::Time::getMillisecondCounter();
        pollUntilReady = [this, started]
        {
            const bool connected = editor->getWebView().getPage().getConnectedPageCount() > 0;
            if (connected || juce::Time::getMillisecondCounter() - started > 20000)
            {
                say (object ({ { "root", editor->getWebView().getResourceProviderRoot() },
                               { "webkit", connected },
                               { "home", home.getFullPathName() } }));
                reader = std::make_unique<StdinReader> ([this] (juce::var command) { handle (command); });
                reader->startThread();
                return;
            }
            juce::Timer::callAfterDelay (50, pollUntilReady);
        };
        juce::Timer::callAfterDelay (50, pollUntilReady);
    }

    void shutdown() override
    {
        if (reader != nullptr)
            reader->stopThread (1000);
        lag.reset();
        closeWindow();
        window.reset();
        // The surface goes before the processor, which may stop a job on it; the ports before
        // the Logic they follow.
        dropSurface();
        jackLogic.reset();
        processor.reset();
        SimulatedLogic::uninstall();
        logic.reset();
        home.deleteRecursively();
        juce::Logger::setCurrentLogger (nullptr);
    }

private:
    void handle (const juce::var& command)
    {
        const auto cmd = command["cmd"].toString();
        if (cmd == "load")
        {
            for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
                if (d.name == command["name"].toString())
                    say (object ({ { "loaded", processor->getRack().load (d, -1) } }));
        }
        else if (cmd == "addPlugin")
        {
            // A real plug-in made known to the library as a scan would, by format and identifier.
            juce::String id;
            auto& library = processor->getRack().getLibrary();
            for (auto* format : library.getFormatManager().getFormats())
            {
                if (format->getName() != command["format"].toString())
                    continue;
                juce::OwnedArray<juce::PluginDescription> found;
                format->findAllTypesForFile (found, command["identifier"].toString());
                if (! found.isEmpty())
                {
                    library.getKnownList().addType (*found.getFirst());
                    id = found.getFirst()->createIdentifierString();
                }
            }
            say (object ({ { "added", id } }));
        }
        else if (cmd == "eval")
        {
            const auto started = processor->evaluateInPage (command["script"].toString(), [] (bool ok, juce::var value, juce::String error)
            {
                say (object ({ { "eval", object ({ { "ok", ok }, { "value", value }, { "error", error } }) } }));
            });
            if (! started)
                say (object ({ { "eval", object ({ { "ok", false }, { "error", "no page" } }) } }));
        }
        else if (cmd == "lag")
        {
            say (object ({ { "lag", lag->takeWorstMs() } }));
        }
        else if (cmd == "emit")
        {
            // Events of the given size, as the rack sends its state; the time is what the message thread spent.
            const auto payload = juce::String::repeatedString ("x", (int) command["bytes"]);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < (int) command["count"] && editor != nullptr; ++i)
                editor->getWebView().getPage().emitEvent ("tarvelTest", payload);
            say (object ({ { "emitted", juce::Time::getMillisecondCounterHiRes() - started } }));
        }
        else if (cmd == "connections")
        {
            say (object ({ { "connections", PageServer::acquire()->getOpenConnectionCount() } }));
        }
        else if (cmd == "closeWindow")
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            closeWindow();
            say (object ({ { "closed", juce::Time::getMillisecondCounterHiRes() - started } }));
        }
        else if (cmd == "size" && editor != nullptr)
        {
            say (object ({ { "size", object ({ { "width", editor->getWidth() }, { "height", editor->getHeight() } }) } }));
        }
        else if (cmd == "logic")
        {
            // The simulated Logic behind the seams in place of this system's (the Logic tests only).
            dropSurface();
            logic = std::make_unique<SimulatedLogic>();
            SimulatedLogic::Timing timing;
            timing.scale = command.getProperty ("scale", 1.0);
            logic->setTiming (timing);
            juce::StringArray slots;
            for (auto& slot : *command["slots"].getArray())
                slots.add (slot.toString());
            logic->selectTrack (command["track"].toString(), slots);
            logic->install();
            say (object ({ { "logic", true } }));
        }
        else if (cmd == "logicState" && logic != nullptr)
        {
            juce::Array<juce::var> slots;
            for (auto& slot : logic->slots())
            {
                juce::Array<juce::var> values;
                for (auto v : slot.values)
                    values.add (v);
                slots.add (object ({ { "name", slot.name }, { "shown", slot.shown }, { "bypassed", slot.bypassed }, { "values", values } }));
            }
            say (object ({ { "logicState", object ({ { "track", logic->track() }, { "slots", slots },
                                                     { "onMessageThread", logic->callsOnMessageThread() } }) } }));
        }
        else if (cmd == "logicSurface" && logic != nullptr)
        {
            // The simulated Logic's control-surface side behind the MIDI seam, its strip following
            // the simulated window; the page opens the surface with mcuOpen and these identifiers.
            dropSurface();
            LogicSurfaceHost::Setup setup;
            setup.pageLabelMs = command.getProperty ("pageLabelMs", setup.pageLabelMs);
            surfacePorts = std::make_shared<LogicSurfacePorts> (LogicSurfaceHost::following (*logic, setup));
            VirtualMidi::install (surfacePorts);
            say (object ({ { "logicSurface", object ({ { "toLogic", LogicSurfacePorts::toLogic },
                                                       { "fromLogic", LogicSurfacePorts::fromLogic } }) } }));
        }
        else if (cmd == "logicSurfaceState" && surfacePorts != nullptr)
        {
            say (object ({ { "logicSurfaceState", surfaceState() } }));
        }
        else if (cmd == "logicJack")
        {
            // The simulated Logic's surface side as a JACK client beside the real helper, on the
            // server the test names in JACK_DEFAULT_SERVER; the page opens the helper's own ports.
            jackLogic.reset();
            LogicSurfaceHost::Setup setup;
            setup.trackName = command.getProperty ("track", setup.trackName).toString();
            if (const auto* slots = command["slots"].getArray())
            {
                setup.slots.clear();
                for (const auto& slot : *slots)
                    setup.slots.push_back (slot.toString());
            }
            setup.displayOnConnect = command.getProperty ("displayOnConnect", false);
            setup.pageLabelMs = command.getProperty ("pageLabelMs", setup.pageLabelMs);
            jackSlots = setup.slots;
            jackLogic = std::make_unique<LogicSurfaceJack> (setup);
            const bool started = jackLogic->start();
            if (! started)
                jackLogic.reset();
            say (object ({ { "logicJack", started } }));
        }
        else if (cmd == "logicJackState" && jackLogic != nullptr)
        {
            say (object ({ { "logicJackState", jackLogic->withHost ([this] (LogicSurfaceHost& h) { return hostState (h, jackSlots); }) } }));
        }
        else if (cmd == "logicJackFaults" && jackLogic != nullptr)
        {
            // Logic going quiet: it acts on the surface but draws nothing more.
            LogicSurfaceHost::Faults faults;
            faults.frozen = command.getProperty ("frozen", false);
            jackLogic->withHost ([&] (LogicSurfaceHost& h) { h.setFaults (faults, juce::Time::getMillisecondCounter()); return 0; });
            say (object ({ { "logicJackFaults", faults.frozen } }));
        }
        else if (cmd == "logicJackStop")
        {
            jackLogic.reset();
            say (object ({ { "logicJackStop", true } }));
        }
        else if (cmd == "quit")
        {
            quit();
        }
    }

    /** What the simulated surface's plug-ins hold: per slot, each setting's value and its display. */
    juce::var surfaceState()
    {
        // The surface's strip is the window's slots (and one empty slot below them).
        const auto windowSlots = logic->slots();
        return surfacePorts->withHost ([&] (LogicSurfaceHost& h)
        {
            // The host reads the window every few ms: only the slots it holds already.
            std::vector<juce::String> names;
            for (int i = 0; i < juce::jmin ((int) windowSlots.size(), h.slotNames().size()); ++i)
                names.push_back (windowSlots[(size_t) i].name);
            return hostState (h, names);
        });
    }

    /** A surface host's track, display and, per slot, each setting's value and its display. */
    static juce::var hostState (LogicSurfaceHost& h, const std::vector<juce::String>& slotNames)
    {
        juce::Array<juce::var> slots;
        for (int i = 0; i < (int) slotNames.size(); ++i)
        {
            auto* settings = new juce::DynamicObject();
            if (const auto* plugin = LogicPlugins::find (slotNames[(size_t) i]))
                for (const auto& setting : plugin->settings)
                    settings->setProperty (setting.name, object ({ { "value", h.value (i, setting.name) }, { "shown", h.shown (i, setting.name) } }));
            slots.add (object ({ { "name", slotNames[(size_t) i] }, { "settings", juce::var (settings) } }));
        }
        return object ({ { "track", h.trackName() }, { "rows", juce::Array<juce::var> { h.row (0), h.row (1) } },
                         { "connected", h.isConnected() }, { "slots", slots } });
    }

    /** Closes the shared surface and takes the simulated Logic's ports away. */
    void dropSurface()
    {
        if (surfacePorts == nullptr)
            return;
        juce::SharedResourcePointer<MackieControl>()->close();
        VirtualMidi::install (nullptr);
        surfacePorts.reset();
    }

    void closeWindow()
    {
        if (editor == nullptr)
            return;
        window->clearContentComponent();
        processor->editorBeingDeleted (editor);
        delete std::exchange (editor, nullptr);
    }

    ReportAssertions assertions;
    juce::File home;
    std::unique_ptr<LagMeter> lag;
    std::unique_ptr<TarvelProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    TarvelEditor* editor = nullptr;
    std::unique_ptr<StdinReader> reader;
    std::unique_ptr<SimulatedLogic> logic;
    std::shared_ptr<LogicSurfacePorts> surfacePorts;
    std::unique_ptr<LogicSurfaceJack> jackLogic;
    std::vector<juce::String> jackSlots;
    std::function<void()> pollUntilReady;
};

// The shared code is built for plug-ins, so the application's entry is spelt out.
JUCE_CREATE_APPLICATION_DEFINE (PageHostApplication)
JUCE_MAIN_FUNCTION_DEFINITION
