#pragma once

// A website package pointed at a temporary world: the store under a temporary XDG_CONFIG_HOME,
// a temporary hosts file, a clock the test sets, and the DNS flushes and debug lines recorded.

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/time-zone.hpp"
#include "api/website/testing.hpp"

namespace hushgate::website {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class WebsiteTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kUserHosts = "127.0.0.1 localhost\n::1 localhost\n";

  WebsiteTest()
      : zone_("UTC0"),
        config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        appData_("APPDATA", (folder_ / "config").string()),
        tmpdir_("TMPDIR", (folder_ / "it's tmp").string()),
        tmp_("TMP", (folder_ / "it's tmp").string()) {
    std::filesystem::create_directory(folder_ / "it's tmp");
    WriteFile(hostsPath(), kUserHosts);
    SetTime(10, 0);
    testing::SetClock([this] { return common::Moment(now_.load()); });
    testing::SetHostsPath(hostsPath());
    testing::SetDnsFlush([this]() -> common::Status {
      ++flushes_;
      return {};
    });
    testing::SetLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_.emplace_back(line);
    });
  }
  ~WebsiteTest() override { testing::Reset(); }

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
  common::testing::ScopedEnv config_;
  common::testing::ScopedEnv appData_;  // the configuration folder on Windows
  common::testing::ScopedEnv tmpdir_;
  common::testing::ScopedEnv tmp_;  // the temporary folder on Windows
  std::atomic<common::Moment::duration> now_{};
  std::atomic<int> flushes_{0};
  std::mutex logMu_;
  std::vector<std::string> log_;
};

}  // namespace hushgate::website
