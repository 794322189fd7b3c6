#pragma once

// A private bus for tests, configured like the system bus (EXTERNAL authentication only, a bus
// policy), started with dbus-daemon on a socket in a folder of the test's own; the daemon's
// complaints (it cannot raise its file limit as a test) go to a log there.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hushgate::service::testing {

// A program started for a test, its output in a log file; killed and reaped at the end of scope.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Start(const std::vector<std::string>& command, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string logFile = log.string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
  }

  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = 0;
    return pid_ > 0;
  }

 private:
  pid_t pid_ = 0;
};

// Anyone may own any name and call anything.
inline const std::string kOpenPolicy = R"(
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>)";

// As on the system bus: the tests' policy file that stands in for the system's.
inline std::string SystemPolicy(const std::filesystem::path& policyFile) {
  return "<include>" + policyFile.string() + "</include>";
}

class PrivateBus {
 public:
  // Names listed in activatable can be started by the bus (each gets a .service file running
  // /bin/false); nothing runs under them until a test starts it.
  explicit PrivateBus(const std::filesystem::path& folder,
                      const std::vector<std::string>& activatable = {},
                      const std::string& policy = kOpenPolicy)
      : socket_(folder / "bus") {
    const auto services = folder / "services";
    std::filesystem::create_directories(services);
    for (const auto& name : activatable) {
      std::ofstream(services / (name + ".service"))
          << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\nUser=root\n";
    }
    const auto config = folder / "bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
        << socket_.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)"
        << services.string() << "</servicedir>" << policy << "\n</busconfig>\n";
    bus_.Start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"},
               folder / "bus.log");
    for (int i = 0; i < 100 && bus_.running() && !std::filesystem::exists(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() { return bus_.running() && std::filesystem::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  Child bus_;
};

}  // namespace hushgate::service::testing
