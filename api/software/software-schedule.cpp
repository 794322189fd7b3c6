#include "software-schedule.hpp"

#include <algorithm>
#include <mutex>

#include "api/common/daily-time.hpp"
#include "testing.hpp"

namespace hushgate::software {
namespace {

std::mutex clockMu;

// Never destroyed: at exit a pass that the watcher or the scheduler is waiting for may still
// use it.
common::Clock& clockOverride() {
  static auto* clock = new common::Clock();
  return *clock;
}

}  // namespace

void testing::SetClock(common::Clock clock) {
  std::lock_guard lock(clockMu);
  clockOverride() = std::move(clock);
}

common::Moment softwareNow() {
  std::lock_guard lock(clockMu);
  const common::Clock& clock = clockOverride();
  return clock ? clock() : common::SystemNow();
}

blockedSoftwareEntry normalizeSoftwareEntryTimes(const blockedSoftwareEntry& entry) {
  common::DailyWindow window = common::NormalizeDailyBlockTimes(entry.startTime, entry.endTime,
                                                                entry.startsAt, entry.endsAt);
  return {entry.processName, std::move(window.startTime), std::move(window.endTime), {}, {}};
}

bool isSoftwareEntryActivelyBlocked(common::Moment now, const blockedSoftwareEntry& entry) {
  const blockedSoftwareEntry normalized = normalizeSoftwareEntryTimes(entry);
  return common::IsDailyBlockActive(normalized.startTime, normalized.endTime, now);
}

common::Expected<std::vector<std::string>> listActiveSoftwareStorageProcesses() {
  auto entries = loadSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  const common::Moment now = softwareNow();
  std::vector<std::string> active;
  for (const auto& entry : *entries) {
    if (isSoftwareEntryActivelyBlocked(now, entry)) active.push_back(entry.processName);
  }
  std::ranges::sort(active);
  return active;
}

}  // namespace hushgate::software
