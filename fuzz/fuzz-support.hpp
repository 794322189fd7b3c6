#pragma once

// What the fuzz targets share: a scratch folder for the files a parser reads, and the check that
// stops a run when an invariant breaks (libFuzzer then keeps the input as crash-<hash>).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <source_location>
#include <string_view>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Removed at exit; in shared memory where the system has it, as every input is written there.
inline const std::filesystem::path& ScratchFolder() {
  static const common::testing::TempFolder folder(std::filesystem::is_directory("/dev/shm")
                                                      ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path());
  return folder.path();
}

inline void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

inline void Check(bool holds, std::string_view what,
                  std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: invariant broken at %s:%u: %.*s\n", where.file_name(), where.line(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace hushgate::fuzz
