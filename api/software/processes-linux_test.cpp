// The kill pass against real processes: copies of sleep under names no other program uses,
// started by the test itself, in a PID namespace of the tests' own. Nothing else is ever at
// risk.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "processes.hpp"
#include "program-identity.hpp"
#include "test-fixture.hpp"
#include "watcher.hpp"

extern char** environ;

namespace hushgate::software {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A name no other process on the machine has: the test's PID and a counter.
std::string UniqueName(std::string_view stem) {
  static int counter = 0;
  return std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// A copy of sleep running under the given file name. The kill pass never ends a process this
// program started, so a target is detached from the test: started through an intermediate
// child that exits at once, it is adopted by process 1. A Child is the test's own child.
class Sleeper {
 public:
  enum Kind { Detached, Child };

  Sleeper(const fs::path& folder, const std::string& fileName, Kind kind = Detached, uid_t user = 0)
      : program_(folder / fileName) {
    fs::copy_file("/bin/sleep", program_, fs::copy_options::overwrite_existing);
    fs::permissions(program_, fs::perms(0755));
    Start({program_.string(), "60"}, kind, user);
  }
  // The command as it is, detached: a program the test laid out itself, or the loader running
  // one.
  explicit Sleeper(std::vector<std::string> argv) : program_(fs::canonical(argv.at(0))) {
    Start(std::move(argv), Detached, 0);
  }
  ~Sleeper() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      if (child_) waitpid(pid_, nullptr, 0);
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  pid_t pid() const { return pid_; }
  const fs::path& program() const { return program_; }

  // True once the process has ended, waiting up to the limit. Only a kill ends a sleep of a
  // minute within a test. A detached one is reaped by process 1, if at all.
  bool KilledWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (child_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          ended_ = true;
          return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
      } else if (Ended()) {
        ended_ = true;
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Waits until the program runs, so that /proc names the copy rather than the test.
  void WaitUntilRunning() const {
    for (int i = 0; i < 400; ++i) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == program_) return;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  void Start(std::vector<std::string> words, Kind kind, uid_t user) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const char* path = words[0].c_str();
    if (kind == Child) {
      if (posix_spawn(&pid_, path, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
      child_ = true;
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t middle = fork();
    if (middle == 0) {
      const pid_t target = fork();
      if (target == 0) {
        if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(127);
        execve(path, argv.data(), environ);
        _exit(127);
      }
      (void)!write(fds[1], &target, sizeof target);
      _exit(0);
    }
    close(fds[1]);
    if (middle < 0 || read(fds[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
    close(fds[0]);
    if (middle > 0) waitpid(middle, nullptr, 0);
  }

  bool Ended() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
  }

  fs::path program_;
  pid_t pid_ = -1;
  bool child_ = false;
  bool ended_ = false;
};

// The fixture's store and clock, with the system's own process facility.
class RealProcessesTest : public testing::SoftwareTest {
 protected:
  void SetUp() override {
    env_.processFacility = nullptr;
    RunInRealTime();
  }
  common::testing::TempFolder folder_;
};

TEST_F(RealProcessesTest, BlockEndsTheProgramAndSparesOthers) {
  const std::string name = UniqueName("hg-target");
  Sleeper target(folder_.path(), name);
  Sleeper otherExtension(folder_.path(), name + ".bin");
  Sleeper bystander(folder_.path(), UniqueName("hg-bystander"));
  ASSERT_GT(target.pid(), 0);
  for (auto* sleeper : {&target, &otherExtension, &bystander}) sleeper->WaitUntilRunning();

  auto result = software().Block(name, "09:00", "11:00");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(target.KilledWithin(1s));
  EXPECT_FALSE(bystander.KilledWithin(100ms));
  EXPECT_FALSE(otherExtension.KilledWithin(0ms));
}

TEST_F(RealProcessesTest, WatcherMatchesNamesInOtherCapitals) {
  const std::string name = UniqueName("HG-Target");
  Sleeper target(folder_.path(), name);
  target.WaitUntilRunning();
  ASSERT_TRUE(software().SyncBlocked({{"  " + name + "  ", "09:00", "11:00"}}));
  EXPECT_TRUE(target.KilledWithin(2s));
}

TEST_F(RealProcessesTest, AProgramReplacedOnDiskIsStillMatched) {
  const std::string name = UniqueName("hg-updated");
  Sleeper target(folder_.path(), name);
  target.WaitUntilRunning();
  fs::remove(target.program());  // its exe link now ends in " (deleted)"
  ASSERT_TRUE(software().Block(name, "09:00", "11:00"));
  EXPECT_TRUE(target.KilledWithin(1s));
}

TEST_F(RealProcessesTest, ProcessesThisProgramStartedAreNeverEnded) {
  const std::string name = UniqueName("hg-own");
  fs::create_directory(folder_ / "own");
  fs::create_directory(folder_ / "other");
  Sleeper own(folder_ / "own", name, Sleeper::Child);
  Sleeper other(folder_ / "other", name);
  own.WaitUntilRunning();
  other.WaitUntilRunning();
  ASSERT_TRUE(software().Block(name, "09:00", "11:00"));
  EXPECT_TRUE(other.KilledWithin(1s));
  EXPECT_FALSE(own.KilledWithin(200ms));
}

TEST_F(RealProcessesTest, AsAdministratorOnlyTheDesktopUsersProcessesAreEnded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs administrator rights";
  constexpr uid_t kDesktopUser = 65534;
  common::testing::ScopedEnv sudo("SUDO_UID", std::to_string(kDesktopUser));
  const std::string name = UniqueName("hg-user");
  fs::create_directory(folder_ / "user");
  fs::create_directory(folder_ / "root");
  Sleeper users(folder_ / "user", name, Sleeper::Detached, kDesktopUser);
  Sleeper roots(folder_ / "root", name);
  users.WaitUntilRunning();
  roots.WaitUntilRunning();
  ASSERT_TRUE(software().Block(name, "09:00", "11:00"));
  EXPECT_TRUE(users.KilledWithin(1s));
  EXPECT_FALSE(roots.KilledWithin(200ms));
}

// The loader the system's programs ask for.
std::string SystemLoader() {
  const std::string sleep = testing::ReadFile("/bin/sleep");
  const auto facts = readElfFacts([&](std::uint64_t offset, std::size_t size, std::string& out) {
    out = offset < sleep.size() ? sleep.substr(offset, size) : std::string();
    return true;
  });
  return facts ? facts->interpreter : std::string();
}

TEST_F(RealProcessesTest, ABlockedProgramIsKnownUnderAnyNameAndThroughTheLoader) {
  const fs::path bin = folder_ / "bin", elsewhere = folder_ / "elsewhere";
  fs::create_directory(bin);
  fs::create_directory(elsewhere);
  // The blocked program is a copy of sleep found on PATH, as an installed program is.
  common::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const std::string name = UniqueName("hg-blocked");
  auto copy = [](const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms(0755));
    return to.string();
  };
  copy("/bin/sleep", bin / name);
  const std::string renamed = copy("/bin/sleep", bin / UniqueName("hg-renamed"));
  const std::string linked = (bin / UniqueName("hg-linked")).string();
  fs::create_hard_link(bin / name, linked);
  const std::string moved = copy(bin / name, elsewhere / UniqueName("hg-moved"));
  const std::string loader = SystemLoader();
  ASSERT_FALSE(loader.empty());
  const std::string loaderCopy = copy(loader, elsewhere / UniqueName("hg-loader"));
  // Another program under the blocked name, and one under a name of its own.
  const std::string impostor = copy("/usr/bin/tail", elsewhere / name);
  const std::string bystander = copy("/usr/bin/tail", elsewhere / UniqueName("hg-bystander"));
  // The blocked program under a name the system needs.
  const std::string needed = copy("/bin/sleep", elsewhere / "sh");

  struct Start {
    const char* what;
    std::vector<std::string> argv;
    bool ended;
  };
  const Start starts[] = {
      {"a renamed copy", {renamed, "60"}, true},
      {"a hard link", {linked, "60"}, true},
      {"a copy in another folder", {moved, "60"}, true},
      {"the loader running a renamed copy", {loader, renamed, "60"}, true},
      {"a copy of the loader, with options, running a copy",
       {loaderCopy, "--argv0", "x", "--inhibit-cache", moved, "60"},
       true},
      {"the loader running another program under the blocked name",
       {loader, impostor, "-f", "/dev/null"},
       true},
      {"another program under the blocked name", {impostor, "-f", "/dev/null"}, true},
      {"an unrelated program", {bystander, "-f", "/dev/null"}, false},
      {"the loader running an unrelated program", {loader, bystander, "-f", "/dev/null"}, false},
      {"the blocked program under a name the system needs", {needed, "60"}, false},
  };
  std::vector<std::unique_ptr<Sleeper>> running;
  for (const auto& start : starts) {
    running.push_back(std::make_unique<Sleeper>(start.argv));
    running.back()->WaitUntilRunning();
  }

  ASSERT_TRUE(software().Block(name, "09:00", "11:00"));
  for (std::size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE(starts[i].what);
    EXPECT_EQ(running[i]->KilledWithin(starts[i].ended ? 2s : 100ms), starts[i].ended);
  }
}

TEST(LinuxProcessFacilityTest, ListsAndNamesRunningProcesses) {
  common::testing::TempFolder folder;
  const std::string name = UniqueName("hg-listed");
  Sleeper child(folder.path(), name);
  child.WaitUntilRunning();
  auto processes = NewSystemProcessFacility();
  auto listed = processes->List();
  ASSERT_TRUE(listed.has_value());
  ASSERT_NE(std::ranges::find(*listed, static_cast<ProcessId>(child.pid())), listed->end());
  EXPECT_EQ(processes->Name(static_cast<ProcessId>(child.pid())).value(), name);
  EXPECT_EQ(processes->Name(static_cast<ProcessId>(getpid())).value(),
            fs::read_symlink("/proc/self/exe").filename().string());
  EXPECT_FALSE(processes->Name(0).has_value());

  // Named last, and still never terminated: it is this very process.
  processes->Terminate(static_cast<ProcessId>(getpid()));

  // Only the process named last can be terminated.
  processes->Terminate(static_cast<ProcessId>(child.pid()));
  EXPECT_FALSE(child.KilledWithin(50ms));
  ASSERT_TRUE(processes->Name(static_cast<ProcessId>(child.pid())).has_value());
  processes->Terminate(static_cast<ProcessId>(child.pid()));
  EXPECT_TRUE(child.KilledWithin(1s));
}

}  // namespace
}  // namespace hushgate::software
