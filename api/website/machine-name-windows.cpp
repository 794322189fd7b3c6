/*
 * Asks Windows for the fully qualified DNS name; on success size holds the length without the
 * terminator.
 */
#include <windows.h>

#include <array>

#include "machine-name.hpp"

namespace hushgate::website {

std::string machineName() {
  std::array<char, 256> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameExA(ComputerNameDnsFullyQualified, name.data(), &size)) return {};
  return std::string(name.data(), size);
}

}  // namespace hushgate::website
