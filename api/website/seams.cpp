/*
 * Holds one process-wide Seams object that the testing functions overwrite field by field. now()
 * shows how an empty member works: it calls the clock when one is set and otherwise takes the
 * system time. The setters take no lock, so they must not run beside code that reads the seams.
 */
#include "seams.hpp"

#include "testing.hpp"
#include "website-hosts-transition.hpp"
#include "website-scheduler.hpp"

namespace hushgate::website {

Seams& seams() {
  // Never destroyed: a tick still under way at exit reads it.
  static auto* current = new Seams();
  return *current;
}

common::Moment now() {
  const auto& clock = seams().clock;
  return clock ? clock() : common::SystemNow();
}

namespace testing {

void SetClock(common::Clock clock) { seams().clock = std::move(clock); }
void SetHostsPath(std::filesystem::path path) { seams().hostsPath = std::move(path); }
void SetDirectHostsWrite(
    std::function<common::Status(const std::filesystem::path&, std::string_view)> write) {
  seams().directHostsWrite = std::move(write);
}
void SetElevationRunner(ProgramRunner runner) { seams().elevationRunner = std::move(runner); }
void SetDnsFlush(std::function<common::Status()> flush) { seams().flushDns = std::move(flush); }
void SetLogSink(std::function<void(std::string_view)> sink) { seams().logSink = std::move(sink); }

void SetSchedulerInterval(std::chrono::milliseconds interval) {
  replaceWebsiteBlockScheduler();
  seams().schedulerInterval = interval;
}

bool IsSchedulerRunning() { return getWebsiteBlockScheduler()->IsRunning(); }

void Reset() {
  // A tick reads the seams, so the scheduler is replaced before they are overwritten.
  replaceWebsiteBlockScheduler();
  seams() = Seams{};
  std::lock_guard lock(websiteLock());
  refreshLastHostsActiveDomains({});
}

}  // namespace testing

}  // namespace hushgate::website
