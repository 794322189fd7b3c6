#pragma once

// A website package on a temporary world of its own per test: the store in a temporary folder,
// a temporary hosts file, a clock the test sets, a scheduler time the test steps, and the DNS
// flushes and debug lines recorded.

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/common/testing/stepped-timer.hpp"
#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/time-zone.hpp"
#include "api/website/blocker.hpp"

namespace hushgate::website {

using common::testing::ReadFile;
using common::testing::WriteFile;

class WebsiteTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kUserHosts = "127.0.0.1 localhost\n::1 localhost\n";

  WebsiteTest()
      : zone_("UTC0"),
        tmpdir_("TMPDIR", (folder_ / "it's tmp").string()),
        tmp_("TMP", (folder_ / "it's tmp").string()) {
    std::filesystem::create_directory(folder_ / "it's tmp");
    WriteFile(hostsPath(), kUserHosts);
    SetTime(10, 0);
    env_.clock = [this] { return common::Moment(now_.load()); };
    env_.storeFolder = storePath().parent_path();
    env_.hostsPath = hostsPath();
    env_.flushDns = [this]() -> common::Status {
      ++flushes_;
      return {};
    };
    env_.logSink = [this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_.emplace_back(line);
    };
    env_.schedulerTimer = timer_;
  }

  // The package on this world, made on first use with env_ as it is then.
  Blocker& websites() {
    if (!websites_) websites_.emplace(env_);
    return *websites_;
  }

  void SetTime(int hour, int minute) {
    now_ = common::testing::UtcMoment(hour, minute).time_since_epoch();
  }
  std::filesystem::path hostsPath() const { return folder_ / "hosts"; }
  std::filesystem::path storePath() const {
    return folder_ / "config" / "hushgate" / "blocked.json";
  }
  std::string hosts() const { return ReadFile(hostsPath()); }
  std::string store() const { return ReadFile(storePath()); }
  void SetStore(std::string_view content) {
    std::filesystem::create_directories(storePath().parent_path());
    WriteFile(storePath(), content);
  }
  std::vector<std::string> TakeLog() {
    std::lock_guard lock(logMu_);
    return std::exchange(log_, {});
  }
  // Files the elevated path left in the temporary folder.
  size_t TemporaryFiles() const {
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(folder_ / "it's tmp"), {}));
  }

  common::testing::TempFolder folder_;
  common::testing::ScopedTimeZone zone_;
  common::testing::ScopedEnv tmpdir_;
  common::testing::ScopedEnv tmp_;  // the temporary folder on Windows
  std::atomic<common::Moment::duration> now_{};
  std::atomic<int> flushes_{0};
  std::mutex logMu_;
  std::vector<std::string> log_;
  std::shared_ptr<common::testing::SteppedTimer> timer_ =
      std::make_shared<common::testing::SteppedTimer>();
  Environment env_;
  std::optional<Blocker> websites_;  // last: its scheduler ends before the world goes
};

}  // namespace hushgate::website
