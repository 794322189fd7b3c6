#pragma once

#include "environment.hpp"

namespace hushgate::software {

// One kill pass: ends every running process whose name is blocked now. Lists no process at all
// when nothing is blocked now. Every failure is dropped; the next pass tries again. The watcher
// (Blocker in blocker.hpp) runs one every watcherInterval while any block is stored.
void killBlockedProcesses(const Environment& env);

}  // namespace hushgate::software
