#pragma once

#include <string>

namespace hushgate::website {

// The name the machine goes by on its network; empty when it cannot be read.
std::string machineName();

}  // namespace hushgate::website
