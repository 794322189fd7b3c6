#pragma once

// The programs no block may name: those Hushgate itself runs on, and those without which the
// system or the user's session stops working. Ending one breaks Hushgate (so that the block
// cannot be lifted) or logs the user out.

#include <cstddef>
#include <string_view>

#include "api/common/error.hpp"

namespace hushgate::software {

// The longest canonical name a block may have: the longest file name most file systems take.
inline constexpr std::size_t kMaxProcessNameLength = 255;

// True for a canonical process name ("bash.exe") on the list.
bool isProtectedProcessName(std::string_view canonicalName);

// The refusal to block a name longer than that or a protected program, naming it; success for
// any other name.
common::Status checkBlockableProcessName(std::string_view canonicalName);

}  // namespace hushgate::software
