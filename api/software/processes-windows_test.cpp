// The kill pass against real Windows processes: copies of ping.exe under names no other program
// uses, started by the test itself. Nothing else is ever at risk.

#include <windows.h>

#include <gtest/gtest.h>

#include "processes.hpp"
#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A name no other process on the machine has: the test's process id and a counter.
std::string UniqueName(std::string_view stem) {
  static int counter = 0;
  return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + ".exe";
}

// A child running a copy of ping.exe (a harmless program every Windows has) under the given
// file name, pinging the loopback address for a minute.
class Pinger {
 public:
  Pinger(const fs::path& folder, const std::string& fileName) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const fs::path program = folder / fileName;
    fs::copy_file(fs::path(system) / "ping.exe", program, fs::copy_options::overwrite_existing);
    std::wstring line = L"\"" + program.wstring() + L"\" -n 60 127.0.0.1";
    // No console: under Wine a console host would outlive the terminated child and keep the
    // test's output open.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &child)) {
      CloseHandle(child.hThread);
      process_ = child.hProcess;
      id_ = child.dwProcessId;
    }
  }
  ~Pinger() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  Pinger(const Pinger&) = delete;
  Pinger& operator=(const Pinger&) = delete;

  ProcessId id() const { return id_; }

  // True once the child has been ended by a forced termination (exit status 1, which ping
  // does not use for a loopback that answers), waiting up to the limit.
  bool TerminatedWithin(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return false;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status == 1;
  }

 private:
  HANDLE process_ = nullptr;
  ProcessId id_ = 0;
};

// The fixture's store and clock, with the system's own process facility.
class WindowsProcessesTest : public testing::SoftwareTest {
 protected:
  void SetUp() override {
    env_.processFacility = nullptr;
    RunInRealTime();
  }
  common::testing::TempFolder folder_;
};

TEST_F(WindowsProcessesTest, ListsTheProgramByItsFileNameAndBlockEndsIt) {
  const std::string name = UniqueName("HG-Target");
  Pinger target(folder_.path(), name);
  Pinger bystander(folder_.path(), UniqueName("hg-bystander"));
  ASSERT_NE(target.id(), 0u);

  auto facility = NewSystemProcessFacility();
  auto listed = facility->List();
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_NE(std::ranges::find(*listed, target.id()), listed->end());
  auto named = facility->Name(target.id());
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(*named, name);

  // Stored in lower case, matched against the name as the system reports it.
  auto result = software().Block(name, "09:00", "11:00");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(target.TerminatedWithin(2s));
  EXPECT_FALSE(bystander.TerminatedWithin(200ms));
}

TEST(WindowsProcessFacilityTest, NeverTerminatesItsOwnProcess) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  auto facility = NewSystemProcessFacility();
  ASSERT_TRUE(facility->List());
  auto own = facility->Name(GetCurrentProcessId());
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(*own, fs::path(path).filename().string());

  facility->Terminate(GetCurrentProcessId());
  std::this_thread::sleep_for(100ms);
  SUCCEED() << "still running";
}

}  // namespace
}  // namespace hushgate::software
