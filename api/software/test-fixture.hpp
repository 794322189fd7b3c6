#pragma once

// Shared ground for the software package's tests: a package on a temporary world per test and a
// recording process facility.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/common/testing/stepped-timer.hpp"
#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/time-zone.hpp"
#include "api/software/blocker.hpp"
#include "api/software/software-storage.hpp"

namespace hushgate::software::testing {

using namespace std::chrono_literals;

// What the fake process facility shows and what was done through it. Shared by the facilities
// the kill passes make, which may run on the watcher's and the scheduler's threads.
class FakeSystem {
 public:
  struct Process {
    ProcessId id;
    std::string name;                  // empty: the name cannot be read
    bool survivesTermination = false;  // runs with rights the program lacks
  };

  void Run(ProcessId id, std::string name, bool survivesTermination = false) {
    std::lock_guard lock(mu_);
    processes_.push_back({id, std::move(name), survivesTermination});
  }
  // While held, a listing waits (as one of a machine under load would) until released.
  void HoldListings(bool hold) { hold_ = hold; }
  void FailListing(bool fail) {
    std::lock_guard lock(mu_);
    failListing_ = fail;
  }
  int listings() const {
    std::lock_guard lock(mu_);
    return listings_;
  }
  std::vector<ProcessId> terminated() const {
    std::lock_guard lock(mu_);
    return terminated_;
  }
  std::vector<ProcessId> running() const {
    std::lock_guard lock(mu_);
    std::vector<ProcessId> ids;
    for (const auto& p : processes_) ids.push_back(p.id);
    return ids;
  }

  class Facility final : public ProcessFacility {
   public:
    explicit Facility(std::shared_ptr<FakeSystem> system) : system_(*system), keep_(system) {}
    common::Expected<std::vector<ProcessId>> List() override {
      {
        std::lock_guard lock(system_.mu_);
        ++system_.listings_;
      }
      while (system_.hold_) std::this_thread::sleep_for(1ms);
      std::lock_guard lock(system_.mu_);
      if (system_.failListing_) return common::Fail("listing refused");
      std::vector<ProcessId> ids;
      for (const auto& p : system_.processes_) ids.push_back(p.id);
      return ids;
    }
    common::Expected<std::string> Name(ProcessId id) override {
      std::lock_guard lock(system_.mu_);
      for (const auto& p : system_.processes_) {
        if (p.id == id && !p.name.empty()) return p.name;
      }
      return common::Fail("access denied");
    }
    void Terminate(ProcessId id) override {
      std::lock_guard lock(system_.mu_);
      system_.terminated_.push_back(id);
      std::erase_if(system_.processes_,
                    [&](const Process& p) { return p.id == id && !p.survivesTermination; });
    }

   private:
    FakeSystem& system_;
    std::shared_ptr<FakeSystem> keep_;  // a pass may outlive the test that made it
  };

 private:
  mutable std::mutex mu_;
  std::vector<Process> processes_;
  std::vector<ProcessId> terminated_;
  int listings_ = 0;
  bool failListing_ = false;
  std::atomic<bool> hold_{false};
};

using common::testing::ReadFile;
using common::testing::WriteFile;

// A software package on a temporary world of its own per test: the store in a temporary folder,
// UTC as local time, the clock at 10:00, the fake process facility and a watcher and scheduler
// time the test steps.
class SoftwareTest : public ::testing::Test {
 protected:
  SoftwareTest() : zone_("UTC0") {
    SetTime(10, 0);
    env_.clock = [this] { return common::Moment(now_.load()); };
    env_.storeFolder = folder_.path() / "hushgate";
    env_.processFacility = [system = system_] {
      return std::make_unique<FakeSystem::Facility>(system);
    };
    env_.timer = timer_;
  }
  void TearDown() override {
    // Ends and joins the watcher's and the scheduler's loops, so that no thread outlives the test.
    if (software_) {
      EXPECT_TRUE(software_->Shutdown(std::chrono::steady_clock::now() + 5s));
    }
  }

  // The package on this world, made on first use with env_ as it is then.
  Blocker& software() {
    if (!software_) software_.emplace(env_);
    return *software_;
  }
  // The watcher's own loop on the steady clock, at a short period.
  void RunInRealTime() {
    env_.timer = nullptr;
    env_.watcherInterval = 40ms;
  }
  void SetTime(int hour, int minute) {
    now_ = common::testing::UtcMoment(hour, minute).time_since_epoch();
  }
  std::filesystem::path StorePath() const { return softwareStore(env_).path(); }
  std::string StoreContent() const { return ReadFile(StorePath()); }
  void WriteStore(std::string_view content) const { WriteFile(StorePath(), content); }

  common::testing::TempFolder folder_;
  common::testing::ScopedTimeZone zone_;
  std::atomic<common::Moment::duration> now_{};
  std::shared_ptr<FakeSystem> system_ = std::make_shared<FakeSystem>();
  std::shared_ptr<common::testing::SteppedTimer> timer_ =
      std::make_shared<common::testing::SteppedTimer>();
  Environment env_;
  std::optional<Blocker> software_;  // last: its loops end before the world goes
};

// Waits up to the limit for the condition; true when it came true.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 2s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace hushgate::software::testing
