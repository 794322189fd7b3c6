#pragma once

#include <mutex>

#include "api/common/error.hpp"
#include "api/common/scheduler.hpp"

namespace hushgate::software {

// The software store lock: serialises every read-then-write of blocked-software.json, the
// watcher's start and stop decisions and the scheduler's kill pass. Always taken before the
// watcher's or the scheduler's own lock, never after.
std::mutex& softwareStoreMutex();

// The one software scheduler: a kill pass under the store lock every 30 seconds while running.
// Created on first use.
common::Scheduler& getSoftwareBlockScheduler();

// Runs the scheduler exactly while at least one block is stored. Takes the store lock for its
// read; the Locked form is for callers that hold it.
common::Status syncSoftwareSchedulerWithStorage();
common::Status syncSoftwareSchedulerWithStorageLocked();

// Runs the watcher exactly while at least one block is stored. Callers hold the store lock.
common::Status syncWatcherWithStorage();

common::Status runSoftwareSchedulerTick();

}  // namespace hushgate::software
