#pragma once

// Seams for the software package's tests. The program itself never calls these.

#include <chrono>
#include <functional>
#include <memory>

#include "api/common/clock.hpp"
#include "processes.hpp"

namespace hushgate::software::testing {

// The moment the package takes as now; an empty clock restores the system clock.
void SetClock(common::Clock clock);

// Each kill pass makes its process facility with this factory; an empty one restores the
// system's facility.
void SetProcessFacility(std::function<std::unique_ptr<ProcessFacility>()> factory);

// The periods of the watcher and the scheduler. They take effect where the watcher or the
// scheduler is made, on first use: set them before anything starts either.
void SetWatcherInterval(std::chrono::milliseconds interval);
void SetSchedulerInterval(std::chrono::milliseconds interval);

bool IsWatcherRunning();
bool IsSchedulerRunning();

}  // namespace hushgate::software::testing
