// blocked-software.json through the software package's store (fuzz/block-store.hpp).

#include "api/software/software-storage.hpp"
#include "fuzz/block-store.hpp"

// Hands the fuzzer's bytes to the shared block-store check, run on the software package's store in
// a scratch environment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hushgate;
  const auto& env = fuzz::ScratchEnvironment<software::Environment>();
  return fuzz::CheckBlockStore(software::softwareStore(env), "software storage", data, size);
}
