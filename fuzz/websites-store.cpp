// blocked.json through the website package's store (fuzz/block-store.hpp).

#include "api/website/websites-storage.hpp"
#include "fuzz/block-store.hpp"

// Runs the shared block-store check with the fuzzer's bytes on the website package's store, set in
// a scratch environment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hushgate;
  const auto& env = fuzz::ScratchEnvironment<website::Environment>();
  return fuzz::CheckBlockStore(website::websitesStore(env), "websites storage", data, size);
}
