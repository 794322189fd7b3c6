#pragma once

// blocked-software.json: the software blocks between runs, in the environment's store folder
// (api/common/block-store.hpp holds the layout, process-name.hpp the rules of a key). Nothing
// here locks and nothing is cached; every read goes to the file. Callers that change the store
// hold the store lock (Blocker in blocker.hpp) across load, change and save.

#include "api/common/block-store.hpp"
#include "environment.hpp"

namespace hushgate::software {

// The file in the environment's store folder as the package reads and writes it; it asks the
// environment's clock, so env must outlive it.
common::BlockStore softwareStore(const Environment& env);

}  // namespace hushgate::software
