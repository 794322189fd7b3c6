#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "api/common/json-store.hpp"
#include "debug-log.hpp"
#include "elevation.hpp"
#include "hosts.hpp"
#include "seams.hpp"

extern char** environ;

namespace hushgate::website {

namespace {

constexpr std::string_view kApprovalRequired =
    "hosts update requires administrator approval — accept the authentication prompt or run "
    "Hushgate as root";

std::filesystem::path temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// The prepared content in a new file of the temporary folder, created exclusively (mode 0600).
common::Expected<std::string> writeTemporaryHosts(std::string_view content) {
  std::string path = (temporaryFolder() / "hushgate-hosts-XXXXXX.tmp").string();
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    return common::FailWrapped("prepare hosts temp file",
                               common::ErrorFromErrno("open " + path, errno));
  }
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return common::FailWrapped("write hosts temp file",
                                 common::ErrorFromErrno("write " + path, err));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return common::FailWrapped("close hosts temp file",
                               common::ErrorFromErrno("close " + path, err));
  }
  return path;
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
  return common::ReplaceFile(path, content, 0644);
}

common::Status writeHostsFileElevated(const std::filesystem::path& path, std::string_view content) {
  auto temp = writeTemporaryHosts(content);
  if (!temp) return std::unexpected(temp.error());

  const auto argv = pkexecCopyArguments(*temp, path.string());
  auto copied = runElevatedCopy(path, content, argv, kApprovalRequired);
  ::unlink(temp->c_str());
  if (!copied) return copied;
  // As on the other platforms the elevated step's own cache flush does not decide the outcome.
  (void)flushDNSCache();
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
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(common::ErrorFromErrno("start " + argv[0], spawned));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(common::ErrorFromErrno("wait " + argv[0], errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace hushgate::website
