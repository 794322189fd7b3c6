// What the user types as a website: any text gives a host name or an error, never a crash.

#include "api/website/domain.hpp"
#include "fuzz/fuzz-support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hushgate;
  auto host = website::NormalizeDomain(fuzz::Text(data, size));
  if (host) {
    fuzz::Check(!host->empty(), "a host name is never empty");
  } else {
    fuzz::Check(!host.error().message().empty(), "an error has a message");
  }
  return 0;
}
