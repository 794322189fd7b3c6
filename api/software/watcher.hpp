#pragma once

#include "environment.hpp"
#include "program-identity.hpp"

namespace hushgate::software {

// One kill pass: ends every running process whose name is blocked now, or that runs a program
// blocked now by its identity (given identities: a renamed copy, a link, a copy elsewhere, a
// start through the loader). A program the system needs is never ended. Lists no process at all
// when nothing is blocked now. Every failure is dropped; the next pass tries again. The watcher
// (Blocker in blocker.hpp) runs one every watcherInterval while any block is stored.
void killBlockedProcesses(const Environment& env, const ProgramIdentities* identities = nullptr);

// The pass's judgement of one process: ended when it runs a program blocked now, by its name or
// its identity, unless the system needs that program.
void endIfBlocked(ProcessFacility& processes, ProcessId process, const BlockedPrograms& blocked);

}  // namespace hushgate::software
