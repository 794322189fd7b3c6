#pragma once

// For tests of the Windows facilities, which run under Wine as well as on Windows.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace hushgate::common::testing {

// Wine's ntdll exports its version; Windows' does not. Where Wine's programs differ from
// Windows' (its ipconfig, its stub PowerShell), a test expects what it is running on.
inline bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// PATH without the folders that hold the program: for a child started by name, the system
// then has no such program.
inline std::string PathWithout(std::string_view program) {
  std::string kept;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string folder(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (!std::filesystem::exists(std::filesystem::path(folder) / program)) {
      kept += (kept.empty() ? "" : ";") + folder;
    }
  }
  return kept;
}

}  // namespace hushgate::common::testing
