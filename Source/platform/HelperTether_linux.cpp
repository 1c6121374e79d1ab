#include "platform/HelperTether.h"

#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
// The process whose forks on this thread are tethered to it; 0 for none.
thread_local pid_t tetheredTo = 0;

void tetherChild()
{
    // Runs in the child right after fork; only async-signal-safe calls here.
    const auto parent = tetheredTo;
    tetheredTo = 0; // the helper's own children (the browser's processes) are its business
    if (parent == 0)
        return;
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the parent went before the tether took hold
        ::_exit (1);
}
} // namespace

HelperTether::HelperTether()
{
    static const bool registered = ::pthread_atfork (nullptr, nullptr, tetherChild) == 0;
    if (registered)
        tetheredTo = ::getpid();
}

HelperTether::~HelperTether()
{
    tetheredTo = 0;
}
