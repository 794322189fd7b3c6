#pragma once

// A block list's file as the program reads it at start and before every change: any bytes give
// the entries or the "parse <list> storage" error, never a crash; and what was read, once saved,
// reads back the same. The two store targets run this on their own kind's file.

#include <algorithm>
#include <string>

#include "api/common/block-store.hpp"
#include "fuzz/fuzz-support.hpp"

namespace hushgate::fuzz {

// A package's environment with its store in the scratch folder.
template <class Environment>
const Environment& ScratchEnvironment() {
  static const Environment env = [] {
    Environment made;
    made.storeFolder = ScratchFolder();
    return made;
  }();
  return env;
}

inline int CheckBlockStore(const common::BlockStore& store, std::string_view name,
                           const uint8_t* data, size_t size) {
  WriteFile(store.path(), Text(data, size));
  auto entries = store.Load();
  if (!entries) {
    Check(entries.error().message().starts_with("parse " + std::string(name) + ": "),
          "a store that cannot be read is named in its error");
    return 0;
  }
  Check(static_cast<bool>(store.Save(*entries)), "save");
  auto again = store.Load();
  std::ranges::sort(*entries);
  if (again) std::ranges::sort(*again);
  Check(again && *again == *entries, "saved entries read back the same");
  return 0;
}

}  // namespace hushgate::fuzz
