/*
 * Reads the kernel's host name into a zeroed buffer whose last byte stays the terminator.
 */
#include <unistd.h>

#include <array>
#include <climits>

#include "machine-name.hpp"

namespace hushgate::website {

std::string machineName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace hushgate::website
