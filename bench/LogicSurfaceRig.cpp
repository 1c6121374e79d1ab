/*
 * Runs a simulated Logic and the control surface in one process, and lets a benchmark drive jobs
 * through them and read both ends of the MIDI traffic. The constructor puts the scratch folders
 * and the recorded ports in place, and connect() must follow before a track is selected or a job
 * run. What the surface sends goes through Recorder, which stamps it and hands it on to the same
 * ports the rig queries for the host's view. Waiting is done by pumping until a condition holds or
 * a time limit passes, and the destructor takes the pieces down again.
 */
#include "LogicSurfaceRig.h"

#include "LogicPlugins.h"
#include "logic/LogicPresets.h"
#include "LogicSettingsFolders.h"
#include "platform/Paths.h"
#include "platform/VirtualMidi.h"

namespace bench
{
/** The ports as the surface opens them, with every message it sends stamped on
    the way through. The surface sends from the job's thread and the message thread. */
class LogicSurfaceRig::Recorder final : public VirtualMidi
{
public:
    explicit Recorder (std::shared_ptr<LogicSurfacePorts> p) : ports (std::move (p)) {}

    double nowMs() const { return juce::Time::getMillisecondCounterHiRes() - startedMs; }

    // Returns a copy taken under the lock, so the caller can walk it while the job's thread goes
    // on appending.
    std::vector<Sent> sent() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return log;
    }

    juce::Array<Device> inputs() override { return ports->inputs(); }
    juce::Array<Device> outputs() override { return ports->outputs(); }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto inner = ports->openOutput (identifier);
        // A failed open stays null instead of being wrapped, so the surface still sees the
        // failure.
        return inner != nullptr ? std::make_unique<Stamped> (*this, std::move (inner)) : nullptr;
    }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return ports->openInput (identifier, callback);
    }

    std::unique_ptr<Output> createVirtualOutput (const juce::String& name) override
    {
        return ports->createVirtualOutput (name);
    }

private:
    class Stamped final : public Output
    {
    public:
        Stamped (Recorder& r, std::unique_ptr<Output> o) : recorder (r), inner (std::move (o)) {}
        juce::String getName() const override { return inner->getName(); }

        void send (const juce::MidiMessage& message) override
        {
            {
                // Taking the time under the lock keeps the log in the order of its stamps. The
                // lock is released before forwarding, so a slow send does not block sent().
                const std::lock_guard<std::mutex> hold (recorder.lock);
                recorder.log.push_back ({ recorder.nowMs(), message });
            }
            inner->send (message);
        }

    private:
        // A plain reference: the recorder must outlive the outputs it opened, which is why the rig
        // closes the surface before letting go of it.
        Recorder& recorder;
        std::unique_ptr<Output> inner;
    };

    std::shared_ptr<LogicSurfacePorts> ports;
    const double startedMs = juce::Time::getMillisecondCounterHiRes();
    mutable std::mutex lock;
    std::vector<Sent> log;
};

//==============================================================================
LogicSurfaceRig::LogicSurfaceRig (LogicSurfacePorts::Options options)
{
    const auto applications = home.folder.getChildFile ("Applications");
    Paths::overrideApplications (applications);
    LogicSettingsFolders::writeFactory (applications);
    logic.install();

    LogicSurfaceHost::Setup setup;
    setup.displayOnConnect = true;
    ports = std::make_shared<LogicSurfacePorts> (LogicSurfaceHost::following (logic, setup), options);
    recorder = std::make_shared<Recorder> (ports);
    VirtualMidi::install (recorder);
}

LogicSurfaceRig::~LogicSurfaceRig()
{
    // The job goes first, since its thread may still be sending through the surface. The wait is
    // bounded, and the teardown continues even when it runs out.
    setter->cancel();
    pumpUntil ([this] { return ! (bool) setter->state()["running"]; }, LogicPluginSetter::stopWaitMs);
    surface->close();
    VirtualMidi::install (nullptr);
    SimulatedLogic::uninstall();
    Paths::overrideApplications ({});
}

bool LogicSurfaceRig::connect()
{
    // Read before opening, so that text arriving while the ports open already counts as a change.
    const auto version = surface->displayVersion();
    surface->open (LogicSurfacePorts::toLogic, LogicSurfacePorts::fromLogic);
    return surface->isOpen() && ports->waitUntilConnected (5000)
           && pumpUntil ([&] { return surface->displayVersion() != version && surface->isOnline(); }, 5000);
}

bool LogicSurfaceRig::selectTrack (const juce::StringArray& slots)
{
    // The counter gives each track of this rig a name of its own, so a matching name cannot come
    // from the track selected before.
    const auto name = "Track " + juce::String (++tracks);
    logic.selectTrack (name, slots);
    // The host follows the window, and the surface's display catches up with the host.
    return pumpUntil ([&]
    {
        return ports->withHost ([&] (LogicSurfaceHost& h)
        {
            return h.trackName() == name && h.row (0) == surface->displayRow (0) && h.row (1) == surface->displayRow (1);
        });
    }, 5000);
}

void LogicSurfaceRig::startNewInstancesWith (const juce::String& plugin, const juce::String& setting, float value)
{
    const auto* p = LogicPlugins::find (plugin);
    jassert (p != nullptr && p->indexOf (setting) >= 0);
    std::vector<float> values;
    for (const auto& s : p->settings)
        values.push_back (s.defaultValue);
    // Both names must be known to LogicPlugins: the check above is gone in release builds, and an
    // index of -1 would become a huge size_t here.
    values[(size_t) p->indexOf (setting)] = value;

    const auto folder = LogicPresets::userFolder (plugin);
    folder.createDirectory();
    const auto bytes = LogicSettingsFolders::settingsFile (values, p->code, p->highByteFirst);
    folder.getChildFile ("#default.pst").replaceWithData (bytes.getData(), bytes.getSize());
}

void LogicSurfaceRig::forgetStartValues()
{
    LogicPresets::userSettingsRoot().deleteRecursively();
}

juce::var LogicSurfaceRig::run (const juce::var& request, int timeoutMs)
{
    if (setter->start (request) != juce::var (true))
        return {};
    if (! pumpUntil ([this] { return ! (bool) setter->state()["running"]; }, timeoutMs))
    {
        // Even after a timeout the cancelled job gets time to stop, so that the next run does not
        // meet it. The caller sees void, as for a refused start.
        setter->cancel();
        pumpUntil ([this] { return ! (bool) setter->state()["running"]; }, LogicPluginSetter::stopWaitMs);
        return {};
    }
    return setter->state();
}

juce::StringArray LogicSurfaceRig::received() const
{
    return ports->received();
}

std::vector<LogicSurfaceRig::Sent> LogicSurfaceRig::sent() const
{
    return recorder->sent();
}

double LogicSurfaceRig::nowMs() const
{
    return recorder->nowMs();
}

juce::String LogicSurfaceRig::shown (int slot, const juce::String& setting)
{
    return ports->withHost ([&] (LogicSurfaceHost& h) { return h.shown (slot, setting); });
}

bool LogicSurfaceRig::isVpotTurn (const juce::String& spaced)
{
    // Control change on channel 1, controllers 0x10..0x17: one V-Pot message.
    const auto hex = spaced.removeCharacters (" ").toUpperCase();
    // "B0 10 05" becomes "B01005" and passes; "B0 18 01" fails on the controller, and longer
    // messages fail on the length.
    if (hex.length() != 6 || ! hex.startsWith ("B0"))
        return false;
    const auto controller = hex.substring (2, 4).getHexValue32();
    return controller >= 0x10 && controller <= 0x17;
}

bool LogicSurfaceRig::isPress (const juce::String& spaced)
{
    const auto hex = spaced.removeCharacters (" ").toUpperCase();
    // A note on with a velocity: the button going down (its release is a note on at 0).
    return hex.length() == 6 && hex.startsWith ("90") && hex.substring (4).getHexValue32() > 0;
}
} // namespace bench
