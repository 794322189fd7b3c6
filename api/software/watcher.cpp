#include "watcher.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-storage.hpp"

namespace hushgate::software {

void killBlockedProcesses(const Environment& env) {
  auto entries = softwareStore(env).Load();
  if (!entries) return;
  // Sorted; a binary search beats hashing for the handful of names a user blocks.
  const std::vector<std::string> blocked = common::ActiveKeys(*entries, env.Now());
  if (blocked.empty()) return;

  const auto processes = env.NewProcessFacility();
  const auto listed = processes->List();
  if (!listed) return;
  for (const ProcessId process : *listed) {
    const auto name = processes->Name(process);
    if (!name) continue;
    const std::string canonical = canonicalProcessName(*name);
    // A store written by hand or before a name was protected may still list it.
    if (std::ranges::binary_search(blocked, canonical) && !isProtectedProcessName(canonical)) {
      processes->Terminate(process);
    }
  }
}

}  // namespace hushgate::software
