// Datagrams of any size and tag into the helper's relay, and MIDI of any size
// from the host back out: nothing may crash or allocate.
#include "MidiPorts.h"
#include "Relay.h"

#include <atomic>
#include <cstdlib>
#include <sanitizer/allocator_interface.h>

namespace
{
std::atomic<long> allocations { 0 };

// The sanitizer's allocator sees every malloc and every new.
void countAllocation (const volatile void*, size_t)
{
    ++allocations;
}

struct CountingPorts final : MidiPorts
{
    bool open (Listener&) override { return true; }
    bool available() const override { return true; }
    bool sendToHost (const uint8_t*, size_t size) override
    {
        if (size == 0 || size > 65535)
            std::abort();
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static CountingPorts ports;
    static Relay relay { ports };
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks (countAllocation, nullptr) != 0;
    (void) hooked;

    sockaddr_in sender {};
    sender.sin_family = AF_INET;
    sender.sin_port = (in_port_t) (size > 0 ? data[0] : 0);

    const auto before = allocations.load();
    relay.handleDatagram (data, size, sender);
    relay.midiFromHost (data, size);
    if (allocations.load() != before)
        std::abort();

    return 0;
}
