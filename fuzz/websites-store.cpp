// blocked.json as the program reads it at start and before every change: any bytes give the
// entries or the "parse websites storage" error, never a crash; and what was read, once saved,
// reads back the same.

#include <algorithm>
#include <tuple>

#include "api/website/websites-storage.hpp"
#include "fuzz/fuzz-support.hpp"

namespace {

using namespace hushgate;

// The store in the fuzzer's scratch folder; the debug lines go nowhere.
const website::Environment& Env() {
  static const website::Environment env{.storeFolder = fuzz::ScratchFolder(),
                                        .logSink = [](std::string_view) {}};
  return env;
}

using Entries = std::vector<website::blockedWebsiteEntry>;

Entries Sorted(Entries entries) {
  std::ranges::sort(entries, {}, [](const auto& e) {
    return std::tie(e.domain, e.startTime, e.endTime, e.startsAt, e.endsAt);
  });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(website::websitesStoragePath(Env()), fuzz::Text(data, size));
  auto entries = website::loadWebsitesStorageEntries(Env());
  if (!entries) {
    fuzz::Check(entries.error().message().starts_with("parse websites storage: "),
                "a store that cannot be read is named in its error");
    return 0;
  }
  fuzz::Check(static_cast<bool>(website::saveWebsitesStorageEntries(Env(), *entries)), "save");
  auto again = website::loadWebsitesStorageEntries(Env());
  fuzz::Check(again && Sorted(*again) == Sorted(*entries), "saved entries read back the same");
  return 0;
}
