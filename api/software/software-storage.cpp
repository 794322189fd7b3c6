#include "software-storage.hpp"

#include "process-name.hpp"

namespace hushgate::software {

common::BlockStore softwareStore(const Environment& env) {
  return common::BlockStore::InFolder(kSoftwareBlocks, env.storeFolder,
                                      [&env] { return env.Now(); });
}

}  // namespace hushgate::software
