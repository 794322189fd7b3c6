#pragma once

// The outside world as the package sees it: the clock, the hosts file, the elevated write, the
// DNS cache and the debug log. Empty members mean the real thing; only tests fill them in
// (testing.hpp), before any operation runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"

namespace hushgate::website {

// Runs a program with its arguments and the text on its standard input; gives its exit status.
using ProgramRunner = std::function<common::Expected<int>(const std::vector<std::string>& argv,
                                                          std::string_view input)>;

struct Seams {
  common::Clock clock;
  std::filesystem::path hostsPath;
  std::function<common::Status(const std::filesystem::path&, std::string_view)> directHostsWrite;
  ProgramRunner elevationRunner;
  std::function<common::Status()> flushDns;
  std::function<void(std::string_view)> logSink;
  std::chrono::milliseconds schedulerInterval{30000};
};

Seams& seams();

common::Moment now();

}  // namespace hushgate::website
