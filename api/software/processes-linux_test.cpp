// The kill pass against real processes: copies of sleep under names no other program uses,
// started by the test itself. Nothing else is ever at risk.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processes.hpp"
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

// A child running a copy of sleep under the given file name.
class Sleeper {
 public:
  Sleeper(const fs::path& folder, const std::string& fileName) : program_(folder / fileName) {
    fs::copy_file("/bin/sleep", program_, fs::copy_options::overwrite_existing);
    fs::permissions(program_, fs::perms::owner_all);
    std::string path = program_.string();
    std::string seconds = "60";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  pid_t pid() const { return pid_; }
  const fs::path& program() const { return program_; }

  // True once the child has ended through SIGKILL, waiting up to the limit.
  bool KilledWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  fs::path program_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The fixture's store and clock, with the system's own process facility.
class RealProcessesTest : public testing::SoftwareTest {
 protected:
  void SetUp() override {
    SoftwareTest::SetUp();
    testing::SetProcessFacility({});
  }
  common::testing::TempFolder folder_;
};

TEST_F(RealProcessesTest, BlockEndsTheProgramAndSparesOthers) {
  const std::string name = UniqueName("hg-target");
  Sleeper target(folder_.path(), name);
  Sleeper otherExtension(folder_.path(), name + ".bin");
  Sleeper bystander(folder_.path(), UniqueName("hg-bystander"));
  ASSERT_GT(target.pid(), 0);
  std::this_thread::sleep_for(50ms);  // let exec finish, so /proc shows the copied program

  auto result = Block(name, "09:00", "11:00");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(target.KilledWithin(1s));
  EXPECT_FALSE(bystander.KilledWithin(100ms));
  EXPECT_FALSE(otherExtension.KilledWithin(0ms));
}

TEST_F(RealProcessesTest, WatcherMatchesNamesInOtherCapitals) {
  const std::string name = UniqueName("HG-Target");
  Sleeper target(folder_.path(), name);
  ASSERT_TRUE(SyncBlocked({{"  " + name + "  ", "09:00", "11:00"}}));
  EXPECT_TRUE(target.KilledWithin(2s));
}

TEST_F(RealProcessesTest, AProgramReplacedOnDiskIsStillMatched) {
  const std::string name = UniqueName("hg-updated");
  Sleeper target(folder_.path(), name);
  std::this_thread::sleep_for(50ms);
  fs::remove(target.program());  // its exe link now ends in " (deleted)"
  ASSERT_TRUE(Block(name, "09:00", "11:00"));
  EXPECT_TRUE(target.KilledWithin(1s));
}

TEST(LinuxProcessFacilityTest, ListsAndNamesRunningProcesses) {
  common::testing::TempFolder folder;
  const std::string name = UniqueName("hg-listed");
  Sleeper child(folder.path(), name);
  std::this_thread::sleep_for(50ms);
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
