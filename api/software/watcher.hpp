#pragma once

namespace hushgate::software {

// The process watcher: a kill pass every 2 seconds while started, the first one interval after
// the start. Both calls are idempotent and return at once; a pass under way when the watcher is
// stopped still completes. Taken alone or inside the store lock, never around it.
void startWatcher();
void stopWatcher();

// One kill pass: ends every running process whose name is blocked now. Lists no process at all
// when nothing is blocked now. Every failure is dropped; the next pass tries again.
void killBlockedProcesses();

}  // namespace hushgate::software
