#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "api/common/json-store.hpp"
#include "debug-log.hpp"
#include "elevation.hpp"
#include "hosts.hpp"

extern char** environ;

namespace hushgate::website {

namespace {

constexpr std::string_view kApprovalRequired =
    "hosts update requires administrator approval — accept the authentication prompt or run "
    "Hushgate as root";

// The privileged writer is installed beside the program itself.
std::filesystem::path hostsWriterPath() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : self.parent_path()) / "hushgate-hosts-writer";
}

// The text in a sealed memory file, for a child's standard input: the child reads it whenever
// it likes, and nothing can change it after this.
common::Expected<int> sealedInput(std::string_view text) {
  const int fd = ::memfd_create("hushgate-hostnames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(common::ErrorFromErrno("create input", errno));
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(common::ErrorFromErrno("write input", err));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(common::ErrorFromErrno("seal input", err));
  }
  return fd;
}

// Runs a program (looked up on PATH) with the input on its standard input and its output
// discarded; its exit status.
common::Expected<int> runProgramWithInput(const std::vector<std::string>& argv,
                                          std::string_view input) {
  auto in = sealedInput(input);
  if (!in) return std::unexpected(in.error());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, *in, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(*in);
  if (spawned != 0) return std::unexpected(common::ErrorFromErrno("start " + argv[0], spawned));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(common::ErrorFromErrno("wait " + argv[0], errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

std::filesystem::path systemHostsFilePath() { return "/etc/hosts"; }

common::Status writeHostsFileDirect(const std::filesystem::path& path, std::string_view content) {
  return common::ReplaceFileContent(path, content, 0644);
}

common::Status writeHostsFileElevated(const Environment& env, const std::filesystem::path& path,
                                      std::string_view content) {
  // The writer takes the names alone and builds the section itself; what it wrote must be the
  // content prepared here.
  std::string names;
  for (const auto& name : hushgateSectionHostnames(content)) names.append(name).append("\n");
  const auto argv = pkexecWriterArguments(hostsWriterPath().string());
  const auto& runner = env.elevationRunner;
  auto status = runner ? runner(argv, names) : runProgramWithInput(argv, names);
  if (auto written = checkElevatedWrite(env, path, content, status, kApprovalRequired); !written) {
    return written;
  }
  // As on the other platforms the elevated step's own cache flush does not decide the outcome.
  (void)flushDNSCache(env);
  return {};
}

common::Status flushSystemDNSCache() {
  // Without systemd-resolved there is no resolver cache to flush.
  if (!onPath("resolvectl") || ::access("/run/systemd/resolve", F_OK) != 0) return {};
  auto status = runProgram({"resolvectl", "flush-caches"});
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return common::Fail("flush dns cache: exit status " + std::to_string(*status));
  return {};
}

common::Expected<int> runProgram(const std::vector<std::string>& argv) {
  return runProgramWithInput(argv, {});
}

}  // namespace hushgate::website
