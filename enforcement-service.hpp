#pragma once

// Where the blocks are enforced. On Linux a root service (hushgated) may enforce every user's
// lists; when it answers on the system bus, the packages keep the user's lists and hand each one
// to it, and their own hosts writes, scheduler and watcher stay off. Without it, the app enforces
// the lists itself.

#include "api/software/environment.hpp"
#include "api/website/environment.hpp"

namespace hushgate {

// Sets both environments' enforcers to the service when it answers; leaves them alone otherwise.
void UseEnforcementServiceWhenAvailable(website::Environment& websiteEnvironment,
                                        software::Environment& softwareEnvironment);

}  // namespace hushgate
