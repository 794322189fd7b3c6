// blocked-software.json as the program reads it at start and before every change: any bytes give
// the entries or the "parse software storage" error, never a crash; and what was read, once saved,
// reads back the same.

#include <algorithm>
#include <tuple>

#include "api/software/software-storage.hpp"
#include "fuzz/fuzz-support.hpp"

namespace {

using namespace hushgate;

// The store in the fuzzer's scratch folder.
const software::Environment& Env() {
  static const software::Environment env{.storeFolder = fuzz::ScratchFolder()};
  return env;
}

using Entries = std::vector<software::blockedSoftwareEntry>;

Entries Sorted(Entries entries) {
  std::ranges::sort(entries, {}, [](const auto& e) {
    return std::tie(e.processName, e.startTime, e.endTime, e.startsAt, e.endsAt);
  });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(software::softwareStoragePath(Env()), fuzz::Text(data, size));
  auto entries = software::loadSoftwareStorageEntries(Env());
  if (!entries) {
    fuzz::Check(entries.error().message().starts_with("parse software storage: "),
                "a store that cannot be read is named in its error");
    return 0;
  }
  fuzz::Check(static_cast<bool>(software::saveSoftwareStorageEntries(Env(), *entries)), "save");
  auto again = software::loadSoftwareStorageEntries(Env());
  fuzz::Check(again && Sorted(*again) == Sorted(*entries), "saved entries read back the same");
  return 0;
}
