#pragma once

// The programs no block may name: those Hushgate itself runs on, and those without which the
// system or the user's session stops working. Ending one breaks Hushgate (so that the block
// cannot be lifted) or logs the user out.

#include <string_view>

#include "api/common/error.hpp"

namespace hushgate::software {

// True for a canonical process name ("bash.exe") on the list.
bool isProtectedProcessName(std::string_view canonicalName);

// The refusal to block a protected program, naming it; success for any other name.
common::Status checkBlockableProcessName(std::string_view canonicalName);

}  // namespace hushgate::software
