#pragma once

// Seams for the website package's tests. The program itself never calls these. Set them while
// no website operation runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "api/common/clock.hpp"
#include "seams.hpp"

namespace hushgate::website::testing {

// The moment the package takes as now; an empty clock restores the system clock.
void SetClock(common::Clock clock);

// The hosts file the package reads and writes; an empty path restores the system's.
void SetHostsPath(std::filesystem::path path);

// Replaces the direct write of the hosts file, e.g. with one that reports a permission error
// (tests run as root, which no file mode stops).
void SetDirectHostsWrite(
    std::function<common::Status(const std::filesystem::path&, std::string_view)> write);

// Runs the elevation command line in place of the system (no administrator prompt).
void SetElevationRunner(ProgramRunner runner);

void SetDnsFlush(std::function<common::Status()> flush);

// Receives each debug line from "[hushgate:website] " on, instead of standard error.
void SetLogSink(std::function<void(std::string_view)> sink);

// Replaces the website scheduler with a stopped one of this period.
void SetSchedulerInterval(std::chrono::milliseconds interval);

bool IsSchedulerRunning();

// Every seam back to the real thing, the scheduler stopped and the remembered active list
// emptied.
void Reset();

}  // namespace hushgate::website::testing
