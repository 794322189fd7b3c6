#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "processes.hpp"

namespace hushgate::software {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// The file name of /proc/PID/exe's target, or empty when the link cannot be read (kernel
// threads, zombies, processes of other users without the rights).
std::string ExeName(ProcessId pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%u/exe", pid);
  char target[4096];
  const ssize_t n = readlink(path, target, sizeof target);
  if (n <= 0) return {};
  std::string_view link(target, static_cast<std::size_t>(n));
  // A program whose file was replaced (an update) still runs under its old name.
  if (link.ends_with(kDeletedSuffix)) link.remove_suffix(kDeletedSuffix.size());
  if (const auto slash = link.rfind('/'); slash != std::string_view::npos) {
    link.remove_prefix(slash + 1);
  }
  return std::string(link);
}

// For processes whose executable link cannot be read (another user's, when this program lacks
// the rights): the file name of argv[0]. Kernel threads and zombies have no argv[0]; they are
// left nameless, as no signal could end them anyway.
std::string FallbackName(ProcessId pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return {};
  buffer[n] = '\0';
  std::string_view argv0(buffer);
  if (const auto slash = argv0.rfind('/'); slash != std::string_view::npos) {
    argv0.remove_prefix(slash + 1);
  }
  return std::string(argv0);
}

// The parent's id from /proc/PID/stat, or 0 when the process is gone. The command name in
// parentheses may itself hold blanks and parentheses, so the fields are read after the last ")".
ProcessId ParentOf(ProcessId pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  const auto paren = stat.rfind(')');
  if (paren == std::string_view::npos) return 0;
  unsigned parent = 0;
  char state = 0;
  if (std::sscanf(buffer + paren + 1, " %c %u", &state, &parent) != 2) return 0;
  return parent;
}

// True when the process is this program or was started by it, however many generations down.
bool StartedByThisProgram(ProcessId pid) {
  const auto self = static_cast<ProcessId>(getpid());
  for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
    if (pid == self) return true;
    pid = ParentOf(pid);
  }
  return false;
}

// The real user id from /proc/PID/status, or nothing when it cannot be read.
std::optional<uid_t> OwnerOf(ProcessId pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%u/status", pid);
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return std::nullopt;
  std::optional<uid_t> owner;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned uid = 0;
    if (std::sscanf(line, "Uid: %u", &uid) == 1) {
      owner = static_cast<uid_t>(uid);
      break;
    }
  }
  std::fclose(file);
  return owner;
}

// The user whose desktop runs the window. Started through sudo or pkexec, that user's id is
// passed on; otherwise it is the id this program runs under.
uid_t DesktopUser() {
  for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(value, &end, 10);
    if (errno == 0 && *end == '\0' && uid <= 0xFFFFFFFEul) return static_cast<uid_t>(uid);
  }
  return getuid();
}

int OpenPidfd(ProcessId pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int SendSignalThroughPidfd(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd, (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

class LinuxProcesses final : public ProcessFacility {
 public:
  LinuxProcesses() : user_(DesktopUser()), anyUserWithoutRights_(true) {}
  explicit LinuxProcesses(uid_t user) : user_(user), anyUserWithoutRights_(false) {}

  common::Expected<std::vector<ProcessId>> List() override {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return std::unexpected(common::ErrorFromErrno("list processes", errno));
    std::vector<ProcessId> ids;
    ids.reserve(512);
    while (const dirent* entry = readdir(proc)) {
      ProcessId pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + static_cast<ProcessId>(*c - '0');
      if (*c == '\0' && c != entry->d_name) ids.push_back(pid);
    }
    closedir(proc);
    return ids;
  }

  common::Expected<std::string> Name(ProcessId pid) override {
    std::string name = ExeName(pid);
    if (name.empty()) name = FallbackName(pid);
    if (name.empty()) return common::Fail("no name for process " + std::to_string(pid));
    named_pid_ = pid;
    named_ = name;
    return name;
  }

  std::optional<std::string> IdentifiedAs(ProcessId pid, const BlockedPrograms& blocked) override {
    return identifiedProgramOf(pid, blocked);
  }

  void Terminate(ProcessId pid) override {
    if (pid != named_pid_ || static_cast<pid_t>(pid) == getpid() || pid == 0) return;
    // The id may have passed to another program since it was named. Pin whatever runs under
    // it now and name it again: a pidfd signal reaches exactly the pinned process, so a match
    // here can only end the program that was named (or, by chance, another copy of it).
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0 && errno != ENOSYS) return;
    std::string now = ExeName(pid);
    if (now.empty()) now = FallbackName(pid);
    if (now == named_ && Endable(pid)) {
      if (pidfd >= 0) {
        SendSignalThroughPidfd(pidfd, SIGKILL);
      } else {
        kill(static_cast<pid_t>(pid), SIGKILL);  // kernels before 5.3
      }
    }
    if (pidfd >= 0) close(pidfd);
  }

 private:
  // Asked of the process pinned under the id, so the answers are about the process a signal
  // would reach.
  bool Endable(ProcessId pid) const {
    if (StartedByThisProgram(pid)) return false;
    // Without administrator rights the system itself refuses other users' processes.
    if (anyUserWithoutRights_ && geteuid() != 0) return true;
    const auto owner = OwnerOf(pid);
    return owner.has_value() && *owner == user_;
  }

  const uid_t user_;
  const bool anyUserWithoutRights_;
  ProcessId named_pid_ = 0;
  std::string named_;
};

}  // namespace

std::unique_ptr<ProcessFacility> NewSystemProcessFacility() {
  return std::make_unique<LinuxProcesses>();
}

std::unique_ptr<ProcessFacility> NewUserProcessFacility(std::uint32_t uid) {
  return std::make_unique<LinuxProcesses>(static_cast<uid_t>(uid));
}

}  // namespace hushgate::software
