#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "api/website/hosts.hpp"
#include "api/website/test-fixture.hpp"

extern char** environ;

namespace hushgate::website {
namespace {

class HostsCrash : public WebsiteTest {};

// A writer killed at any moment leaves the complete old or the complete new file, and the
// user's lines exactly as they were.
TEST_F(HostsCrash, KilledWriterLeavesOldOrNewContent) {
  // A killed process is the crash here, not a lost disk: memory-backed files keep the rounds
  // fast, since syncing to them costs nothing.
  common::testing::TempFolder folder(std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                                         : folder_.path());
  const auto hostsPath = folder / "hosts";
  constexpr int kDomains = 300;
  const std::string count = std::to_string(kDomains);
  const std::string user = "# user's own lines\r\n10.0.0.1 printer.lan\n\n";
  WriteFile(hostsPath, user);
  std::vector<std::string> domains;
  for (int i = 0; i < kDomains; ++i) domains.push_back("site-" + std::to_string(i) + ".example");
  const std::string without = "# user's own lines\r\n10.0.0.1 printer.lan\n";
  const std::string with = without + *buildHostsContent("", domains);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicroseconds(0, 15000);
  int sawWithout = 0, sawWith = 0;
  const std::string path = hostsPath.string();
  for (int round = 0; round < 250; ++round) {
    char* argv[] = {const_cast<char*>(HOSTS_WRITER), const_cast<char*>(path.c_str()),
                    const_cast<char*>(count.c_str()), nullptr};
    pid_t child;
    ASSERT_EQ(::posix_spawn(&child, HOSTS_WRITER, nullptr, nullptr, argv, environ), 0);
    // Kill points count from the writer's first completed write, so that a slow start (as under
    // a sanitizer) does not turn every round into a kill before any write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFile(hostsPath) == user && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ::kill(child, SIGKILL);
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
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with(".hosts.")) {
        std::filesystem::remove(entry.path());
      }
    }
  }
  std::printf("killed writers left %d old and %d new files\n", sawWithout, sawWith);
  EXPECT_GT(sawWith, 0);
  EXPECT_GT(sawWithout, 0);
}

}  // namespace
}  // namespace hushgate::website
