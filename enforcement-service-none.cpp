#include "enforcement-service.hpp"

namespace hushgate {

// No enforcement service on this system: the app enforces the lists itself.
void UseEnforcementServiceWhenAvailable(website::Environment&, software::Environment&) {}

}  // namespace hushgate
