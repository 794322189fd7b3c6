#include "watcher.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-storage.hpp"

namespace hushgate::software {

void killBlockedProcesses(const Environment& env, const ProgramIdentities* identities) {
  auto entries = softwareStore(env).Load();
  if (!entries) return;
  // Sorted; a binary search beats hashing for the handful of names a user blocks.
  BlockedPrograms blocked{common::ActiveKeys(*entries, env.Now()), {}};
  if (blocked.names.empty()) return;
  if (identities != nullptr) blocked.identities = identities->Of(blocked.names);

  const auto processes = env.NewProcessFacility();
  const auto listed = processes->List();
  if (!listed) return;
  for (const ProcessId process : *listed) endIfBlocked(*processes, process, blocked);
}

void endIfBlocked(ProcessFacility& processes, ProcessId process, const BlockedPrograms& blocked) {
  const auto name = processes.Name(process);
  if (!name) return;
  const std::string canonical = canonicalProcessName(*name);
  // A store written by hand or before a name was protected may still list it.
  if (isProtectedProcessName(canonical)) return;
  if (std::ranges::binary_search(blocked.names, canonical)) {
    processes.Terminate(process);
  } else if (const auto as = processes.IdentifiedAs(process, blocked);
             as && !isProtectedProcessName(canonicalProcessName(*as))) {
    processes.Terminate(process);
  }
}

}  // namespace hushgate::software
