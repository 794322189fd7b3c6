#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "api/website/hosts.hpp"
#include "api/website/test-fixture.hpp"

extern char** environ;

namespace hushgate::website {
namespace {

namespace fs = std::filesystem;

// Starts a program with the input on its standard input, the environment plus the variables
// given, in a process group of its own.
pid_t Start(const std::vector<std::string>& argv, std::string_view input,
            const std::vector<std::string>& extraEnv = {}) {
  // The input is in the pipe before the program starts (small inputs only: they fit the pipe), so
  // a program that exits without reading it, as a refused call does, cannot end the test with
  // SIGPIPE.
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The privileged writer as pkexec would run it after an accepted prompt: the tests' build of
// it, which takes its hosts file from the environment.
int RunWriter(const fs::path& hosts, std::string_view input,
              const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv = {PRIVILEGED_HOSTS_WRITER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ExitStatus(Start(argv, input, {"HUSHGATE_TEST_HOSTS_FILE=" + hosts.string()}));
}

// Temporary files a writer left beside the hosts file.
size_t LeftoverFiles(const fs::path& folder) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    count += entry.path().filename().string().starts_with(".hosts.");
  }
  return count;
}

class PrivilegedWriter : public WebsiteTest {};

TEST_F(PrivilegedWriter, ReplacesOnlyTheSectionAndRefusesAnythingButPlainNames) {
  const std::string user = "# own\r\n10.0.0.1 printer.lan\n";
  const std::string section = *buildHostsContent("", {"example.com"});
  struct Case {
    std::string what;
    std::string input;
    std::vector<std::string> arguments;
    int status;
    std::string hosts;  // afterwards
  };
  const Case cases[] = {
      {"names", "example.com\nwww.example.com\n", {}, 0, user + section},
      {"unsorted and repeated", "www.example.com\nexample.com\nexample.com", {}, 0, user + section},
      {"no names", "", {}, 0, user},
      {"a mapping of its own", "example.com 10.6.6.6\n", {}, 2, user + section},
      {"a line of its own", "example.com\n10.6.6.6 bank.example\n", {}, 2, user + section},
      {"a comment", "example.com#\n", {}, 2, user + section},
      {"a carriage return", "example.com\r\n", {}, 2, user + section},
      {"an empty line", "example.com\n\nwww.example.com\n", {}, 2, user + section},
      {"a path", "example.com\n", {"/etc/shadow"}, 2, user + section},
  };
  for (const auto& c : cases) {
    WriteFile(hostsPath(), user + section);
    EXPECT_EQ(RunWriter(hostsPath(), c.input, c.arguments), c.status) << c.what;
    EXPECT_EQ(hosts(), c.hosts) << c.what;
  }
  EXPECT_EQ(LeftoverFiles(folder_.path()), 0u);
  fs::remove(hostsPath());
  EXPECT_EQ(RunWriter(hostsPath(), "example.com\n"), 1);
  EXPECT_FALSE(fs::exists(hostsPath()));
}

TEST_F(PrivilegedWriter, KeepsModeOwnerAndALinkToTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another owner needs root";
  const fs::path real = folder_ / "real-hosts";
  WriteFile(real, kUserHosts);
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  fs::remove(hostsPath());
  fs::create_symlink(real, hostsPath());

  ASSERT_EQ(RunWriter(hostsPath(), "example.com\nwww.example.com\n"), 0);
  EXPECT_TRUE(fs::is_symlink(hostsPath()));
  EXPECT_EQ(ReadFile(real), std::string(kUserHosts) + *buildHostsContent("", {"example.com"}));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

// The installed writer has no way to be pointed at another file: in a mount namespace of its
// own, with a scratch file over /etc/hosts, it writes that file whatever the environment says.
TEST_F(PrivilegedWriter, TheInstalledWriterWritesOnlyTheSystemHostsFile) {
  const fs::path installed =
      fs::path(PRIVILEGED_HOSTS_WRITER).parent_path().parent_path().parent_path() /
      "hushgate-hosts-writer";
  if (!fs::exists(installed)) GTEST_SKIP() << "the installed writer is not built";
  const fs::path system = folder_ / "system-hosts";
  WriteFile(system, kUserHosts);
  const int status = ExitStatus(
      Start({"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
             "mount --bind \"$1\" /etc/hosts && exec \"$0\"", installed.string(), system.string()},
            "example.com\n", {"HUSHGATE_TEST_HOSTS_FILE=" + hostsPath().string()}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hosts(), kUserHosts);
  EXPECT_EQ(ReadFile(system), std::string(kUserHosts) +
                                  "# hushgate-start\n127.0.0.1 example.com\n"
                                  "::1 example.com\n# hushgate-end\n");
}

// Tests run as root, which no file mode stops: the refusal of the direct write is simulated.
common::Status PermissionDenied(const std::filesystem::path& path, std::string_view) {
  return std::unexpected(common::ErrorFromErrno("open " + path.string(), EACCES));
}

TEST_F(PrivilegedWriter, ARefusedDirectWriteGoesThroughIt) {
  env_.directHostsWrite = PermissionDenied;
  std::vector<std::string> seen;
  env_.elevationRunner = [&](const std::vector<std::string>& argv, std::string_view input) {
    seen = argv;
    EXPECT_EQ(input, "example.com\nwww.example.com\n");
    return common::Expected<int>(RunWriter(hostsPath(), input));
  };
  ASSERT_TRUE(applyHostsBlocklist(env_, {"example.com"}));
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "pkexec", (self.parent_path() / "hushgate-hosts-writer").string()}));
  EXPECT_EQ(hosts(), std::string(kUserHosts) + *buildHostsContent("", {"example.com"}));
  EXPECT_EQ(TemporaryFiles(), 0u);
  EXPECT_EQ(LeftoverFiles(folder_.path()), 0u);
  EXPECT_EQ(flushes_, 1);
}

TEST_F(PrivilegedWriter, ADeclinedOrFailedStepLeavesTheFileAlone) {
  env_.directHostsWrite = PermissionDenied;
  const std::string approval =
      "hosts update requires administrator approval — accept the authentication prompt or run "
      "Hushgate as root";
  struct Case {
    std::string what;
    ProgramRunner runner;
  };
  const Case cases[] = {
      {"declined", [](const auto&, auto) -> common::Expected<int> { return 126; }},
      {"not started",
       [](const auto&, auto) -> common::Expected<int> { return common::Fail("start"); }},
      // Accepted, but nothing was written: success would be a lie.
      {"write lost", [](const auto&, auto) -> common::Expected<int> { return 0; }},
  };
  for (const auto& c : cases) {
    env_.elevationRunner = c.runner;
    auto applied = applyHostsBlocklist(env_, {"example.com"});
    ASSERT_FALSE(applied) << c.what;
    EXPECT_EQ(applied.error().message(), approval) << c.what;
    EXPECT_EQ(hosts(), kUserHosts) << c.what;
    EXPECT_EQ(TemporaryFiles(), 0u) << c.what;
  }
  EXPECT_EQ(flushes_, 0);
}

class HostsCrash : public WebsiteTest {
 protected:
  // Starts the writer loop over and over and kills it (its whole process group) at random
  // moments: each time the file must hold the complete old or the complete new content, and
  // the user's lines exactly as they were.
  void KillWritersAndCheck(const fs::path& hostsPath, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& without,
                           const std::string& with, int maxDelayMicroseconds) {
    const std::string user = "# user's own lines\r\n10.0.0.1 printer.lan\n\n";
    WriteFile(hostsPath, user);
    std::mt19937 random(12345);
    int sawWithout = 0, sawWith = 0;
    for (int round = 0; round < 250; ++round) {
      const auto started = std::chrono::steady_clock::now();
      const pid_t child = Start(argv, "", env);
      ASSERT_GT(child, 0);
      // Kill points count from the writer's first completed write, so that a slow start (as
      // under a sanitizer) does not turn every round into a kill before any write.
      const auto deadline = started + std::chrono::seconds(20);
      while (ReadFile(hostsPath) == user && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // The time to that first write is what one more write takes on this machine and build;
      // kill points spread over a few of them, so that both outcomes come up however slow.
      const auto firstWrite = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
      const int spread = std::max<int>(maxDelayMicroseconds, static_cast<int>(3 * firstWrite));
      std::uniform_int_distribution<int> delayMicroseconds(0, spread);
      std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
      ::kill(-child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;

      const std::string content = ReadFile(hostsPath);
      if (content == with) {
        ++sawWith;
      } else if (content == without || content == user) {
        ++sawWithout;
      } else {
        FAIL() << "round " << round << ": a mixed file of " << content.size() << " bytes";
      }
      WriteFile(hostsPath, user);
      // A writer killed between creating and renaming its temporary file leaves that file.
      for (const auto& entry : fs::directory_iterator(hostsPath.parent_path())) {
        if (entry.path().filename().string().starts_with(".hosts.")) fs::remove(entry.path());
      }
    }
    std::printf("killed writers left %d old and %d new files\n", sawWithout, sawWith);
    EXPECT_GT(sawWith, 0);
    EXPECT_GT(sawWithout, 0);
  }

  static constexpr int kDomains = 300;
  std::vector<std::string> Domains() const {
    std::vector<std::string> domains;
    for (int i = 0; i < kDomains; ++i) domains.push_back("site-" + std::to_string(i) + ".example");
    return domains;
  }
  const std::string without_ = "# user's own lines\r\n10.0.0.1 printer.lan\n";
};

// A killed process is the crash here, not a lost disk: memory-backed files keep the rounds
// fast, since syncing to them costs nothing.
fs::path CrashFolderParent(const fs::path& fallback) {
  return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fallback;
}

TEST_F(HostsCrash, KilledAppWriteLeavesOldOrNewContent) {
  common::testing::TempFolder folder(CrashFolderParent(folder_.path()));
  const auto hostsPath = folder / "hosts";
  KillWritersAndCheck(hostsPath, {HOSTS_WRITER, hostsPath.string(), std::to_string(kDomains)}, {},
                      without_, without_ + *buildHostsContent("", Domains()), 15000);
}

TEST_F(HostsCrash, KilledPrivilegedWriterLeavesOldOrNewContent) {
  common::testing::TempFolder folder(CrashFolderParent(folder_.path()));
  const auto hostsPath = folder / "hosts";
  std::string names;
  for (const auto& name : hostnamesForBlockedDomains(Domains())) names += name + "\n";
  WriteFile(folder / "names", names);
  KillWritersAndCheck(
      hostsPath,
      {"/bin/sh", "-c", "while :; do \"$0\" < \"$1\" || exit 1; \"$0\" < /dev/null || exit 1; done",
       PRIVILEGED_HOSTS_WRITER, (folder / "names").string()},
      {"HUSHGATE_TEST_HOSTS_FILE=" + hostsPath.string()}, without_,
      without_ + *buildHostsContent("", Domains()),
      // A process per write: its start-up, slow under a sanitizer, is part of every round.
      80000);
}

}  // namespace
}  // namespace hushgate::website
