#include "platform/HelperTether.h"

// Systems whose web views run in processes the system itself looks after.
#if ! defined(__linux__)
HelperTether::HelperTether() = default;
HelperTether::~HelperTether() = default;
#endif
