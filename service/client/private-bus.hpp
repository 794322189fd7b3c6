#pragma once

// A private bus for tests, configured like the system bus (only the EXTERNAL authentication, a
// policy file), started with dbus-daemon on a socket in a folder of the test's own.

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

class PrivateBus {
 public:
  // Names listed in activatable can be started by the bus (each gets a .service file running
  // /bin/false); nothing runs under them until a test starts it.
  explicit PrivateBus(const std::filesystem::path& folder,
                      const std::vector<std::string>& activatable = {})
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
        << services.string() << R"(</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    const std::string configArg = "--config-file=" + config.string();
    const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr};
    // The daemon's complaints (it cannot raise its file limit as a test) go to a log.
    const std::string log = (folder / "bus.log").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const int spawned =
        posix_spawnp(&pid_, "dbus-daemon", &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      pid_ = 0;
      return;
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return pid_ > 0 && std::filesystem::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = 0;
};

}  // namespace hushgate::service::testing
