#include "platform/Accessibility.h"

#include <mutex>

namespace
{
/** This system offers no other application's interface: trusted, since there is
    nothing to allow, and no application can be reached. */
class NoAccessibility final : public Accessibility
{
public:
    bool isTrusted (bool) override { return true; }
    ElementPtr application (int) override { return nullptr; }
    ElementPtr systemWide() override { return nullptr; }
};

struct Installed
{
    std::mutex mutex;
    std::shared_ptr<Accessibility> accessibility;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

std::shared_ptr<Accessibility> Accessibility::current()
{
    static const auto none = std::make_shared<NoAccessibility>();
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    return i.accessibility != nullptr ? i.accessibility : none;
}

void Accessibility::install (std::shared_ptr<Accessibility> accessibility)
{
    auto& i = installed();
    const std::lock_guard<std::mutex> lock (i.mutex);
    i.accessibility = std::move (accessibility);
}
