/*
 * Keeps one process-wide event target behind a mutex and hands it out as a shared pointer, with a
 * do-nothing object when none is installed. A caller still holding the earlier target keeps it
 * alive after a replacement.
 */
#include "platform/InputEvents.h"

#include <mutex>

namespace
{
/** No desktop-wide event posting here: events go nowhere. */
class NoInputEvents final : public InputEvents
{
public:
    void mouseMove (juce::Point<float>) override {}
    void leftMouseDown (juce::Point<float>) override {}
    void leftMouseUp (juce::Point<float>) override {}
    void key (int, const juce::String&, bool) override {}
};

struct Installed
{
    std::mutex mutex;
    std::shared_ptr<InputEvents> events;
};

Installed& installed()
{
    // Made on first use, so it is ready even for calls during static initialisation.
    static Installed instance;
    return instance;
}
} // namespace

std::shared_ptr<InputEvents> InputEvents::current()
{
    static const auto none = std::make_shared<NoInputEvents>();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.events != nullptr ? i.events : none;
}

void InputEvents::install (std::shared_ptr<InputEvents> events)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.events = std::move (events);
}
