#pragma once

// --help and --version, which every command of Hushgate answers before it does anything else:
// without a display, a bus or a database.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/common/version.hpp"

namespace hushgate::common {

// When one of the arguments is --help (or -h), prints `usage` to standard output and exits 0;
// when one is --version, prints "NAME VERSION" and exits 0. Returns otherwise.
inline void AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("%s %s\n", name, kVersion);
      std::exit(0);
    }
  }
}

}  // namespace hushgate::common
