#pragma once

// A private bus for tests, laid out like the system bus, started by the tests' launcher
// (tests/service/private_bus.py) in a folder of the test's own: the bus, and on request the polkit
// stand-in and a service command, each waited for until it can be reached. Its logs are in the
// folder; the service's output is in launcher.log.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hushgate::service::testing {

struct BusParts {
  // Names the bus can start (each runs /bin/false: nothing runs under them until a test starts
  // it).
  std::vector<std::string> activatable = {};
  // A service command, with polkit's stand-in allowing these actions.
  std::vector<std::string> service = {};
  std::vector<std::string> allow = {};
};

class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder, const BusParts& parts = {}) {
    std::vector<std::string> command = {PRIVATE_BUS_LAUNCHER, folder.string()};
    for (const auto& name : parts.activatable)
      command.insert(command.end(), {"--activatable", name});
    for (const auto& action : parts.allow) command.insert(command.end(), {"--allow", action});
    if (!parts.service.empty()) {
      command.push_back("--");
      command.insert(command.end(), parts.service.begin(), parts.service.end());
    }
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::filesystem::create_directories(folder);
    const auto out = folder / "address";
    log_ = folder / "launcher.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);

    // The address is written once every part is up; the launcher ends when one cannot start.
    for (int i = 0; i < 600 && running() && address_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(out);
      std::string line;
      if (std::getline(in, line) && !in.eof()) address_ = line;
    }
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = 0;
    return pid_ > 0;
  }
  bool ready() { return running() && !address_.empty(); }
  const std::string& address() const { return address_; }
  // What the launcher said, for a test's failure message: the folder goes with the test.
  std::string log() const {
    std::ifstream in(log_);
    return "launcher.log:\n" + std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  pid_t pid_ = 0;
  std::filesystem::path log_;
  std::string address_;
};

}  // namespace hushgate::service::testing
