#pragma once

// The stored website blocks, blocked.json in the store folder (api/common/block-store.hpp holds
// the layout, domain.hpp the rules of a key). Nothing here takes the website lock: the operations
// call these only while they hold it.

#include <string>
#include <vector>

#include "api/common/block-store.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"

namespace hushgate::website {

// The file in the environment's store folder as the package reads and writes it; it asks the
// environment's clock, so env must outlive it.
common::BlockStore websitesStore(const Environment& env);

// Sorted domains active now; one debug line per stored entry.
common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains(const Environment& env);

}  // namespace hushgate::website
