// The listing script's output as the catalogue reads it: any bytes give rows or the
// "parse installed software" error, never a crash; the rows are named, trimmed, one per
// process name, sorted.

#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "api/software/installed-apps.hpp"
#include "fuzz/fuzz-support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hushgate;
  auto rows = software::installedSoftwareFromOutput(fuzz::Text(data, size));
  if (!rows) {
    fuzz::Check(rows.error().message().starts_with("parse installed software: "),
                "unreadable output is named in its error");
    return 0;
  }
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    fuzz::Check(!row.name.empty() && common::TrimSpace(row.name) == row.name,
                "names are trimmed and not empty");
    if (i > 0) {
      fuzz::Check(common::ToLowerUnicode((*rows)[i - 1].name) <= common::ToLowerUnicode(row.name),
                  "rows are sorted by name");
    }
    for (size_t j = 0; j < i; ++j) {
      fuzz::Check((*rows)[j].processName != row.processName, "one row per process name");
    }
  }
  return 0;
}
