#include "service/enforcer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/time-zone.hpp"

namespace hushgate::service {
namespace {

using common::testing::ReadFile;
using common::testing::UtcMoment;
using std::chrono::minutes;

constexpr Uid kUser = 1001;
constexpr Uid kOtherUser = 1002;

// An enforcer on a hosts file and state folder of its own, its wall and boot clocks set by the
// test. No browser policy is touched and the lists are of websites, so no process is ended.
class EnforcerTest : public ::testing::Test {
 protected:
  EnforcerTest() { std::ofstream(folder_ / "hosts") << "127.0.0.1 localhost\n"; }

  Enforcer& Start() {
    enforcer_.emplace(EnforcerOptions{
        .stateDir = folder_ / "state",
        .hostsPath = folder_ / "hosts",
        .browserPolicies = {{}, {}, {}, {}},
        .wallClock = [this] { return wall_; },
        .endOpenConnections = nullptr,
        .bootClock = [this] { return boot_; },
    });
    enforcer_->Start();
    return *enforcer_;
  }

  bool Blocked(const std::string& domain) {
    const auto active = enforcer_->StatusOf(kUser).activeDomains;
    const bool inStatus = std::ranges::find(active, domain) != active.end();
    const bool inHosts = ReadFile(folder_ / "hosts").find(" " + domain + "\n") != std::string::npos;
    EXPECT_EQ(inStatus, inHosts) << domain;
    return inStatus;
  }

  common::testing::ScopedTimeZone utc_{"UTC0"};
  common::testing::TempFolder folder_;
  common::Moment wall_ = UtcMoment(12, 0);
  BootTime boot_ = std::chrono::hours(5);
  std::optional<Enforcer> enforcer_;
};

// Each step moves both clocks: the wall clock to what it reads then, the boot clock on by the
// time that really passed.
TEST_F(EnforcerTest, AWallClockSetBackOrForwardDoesNotEndABlockBeforeItsTime) {
  struct Step {
    common::Moment wall;
    minutes sinceStart;
    bool blocked;
  };
  struct Case {
    const char* what;
    const char* start;
    const char* end;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"set back during a block: held until the window's end comes on the boot clock",
       "10:00",
       "11:00",
       {{UtcMoment(10, 30), minutes(0), true},
        {UtcMoment(7, 31), minutes(1), true},
        {UtcMoment(7, 59), minutes(29), true},
        {UtcMoment(8, 1), minutes(31), false}}},
      {"set forward past the end: still held until then",
       "10:00",
       "11:00",
       {{UtcMoment(10, 30), minutes(0), true},
        {UtcMoment(15, 0), minutes(1), true},
        {UtcMoment(15, 30), minutes(31), false}}},
      {"overnight window, set back to the evening before",
       "22:00",
       "02:00",
       {{UtcMoment(1, 30), minutes(0), true},
        {UtcMoment(20, 0), minutes(1), true},
        {UtcMoment(20, 31), minutes(31), false}}},
      {"set back before a window began does not start it",
       "10:00",
       "11:00",
       {{UtcMoment(9, 0), minutes(0), false}, {UtcMoment(8, 0), minutes(1), false}}},
      {"set forward into a window starts it at once",
       "10:00",
       "11:00",
       {{UtcMoment(9, 0), minutes(0), false}, {UtcMoment(10, 15), minutes(1), true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BootTime started = boot_;
    wall_ = c.steps.front().wall;
    Enforcer& enforcer = Start();
    ASSERT_TRUE(enforcer.Replace(kUser, ListKind::Websites, {{"held.example", c.start, c.end}}));
    for (const auto& step : c.steps) {
      wall_ = step.wall;
      boot_ = started + step.sinceStart;
      enforcer.Evaluate();
      EXPECT_EQ(Blocked("held.example"), step.blocked)
          << "at " << step.sinceStart.count() << " minutes";
    }
    ASSERT_TRUE(enforcer.Replace(kUser, ListKind::Websites, {}));
    boot_ += std::chrono::hours(24);
  }
}

// The windows are read in the system's time zone; the next reading comes at the window's next
// start or end there, or within the hour.
TEST_F(EnforcerTest, WindowsAreReadInTheSystemsTimeZone) {
  struct Case {
    const char* zone;
    const char* start;
    const char* end;
    bool blocked;
    minutes nextChange;
  };
  // At 10:40 UTC.
  const Case cases[] = {
      {"UTC0", "16:00", "17:00", false, minutes(60)},
      {"IST-5:30", "16:00", "17:00", true, minutes(50)},      // 16:10 there
      {"EST5", "05:00", "06:00", true, minutes(20)},          // 05:40
      {"NPT-5:45", "16:00", "01:00", true, minutes(60)},      // 16:25, overnight
      {"JST-9", "20:00", "21:00", false, minutes(20)},        // 19:40
      {"<-0330>3:30", "07:00", "07:05", false, minutes(60)},  // 07:10, the window just ended
  };
  wall_ = UtcMoment(10, 40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    common::testing::ScopedTimeZone zone(c.zone);
    boot_ += std::chrono::hours(24);
    Enforcer& enforcer = Start();
    ASSERT_TRUE(enforcer.Replace(kUser, ListKind::Websites, {{"zoned.example", c.start, c.end}}));
    EXPECT_EQ(Blocked("zoned.example"), c.blocked);
    EXPECT_EQ(enforcer.NextChange() - boot_, c.nextChange);
    ASSERT_TRUE(enforcer.Replace(kUser, ListKind::Websites, {}));
  }
}

TEST_F(EnforcerTest, AUsersStatusShowsOnlyTheErrorsOfTheirOwnLists) {
  std::filesystem::create_directories(folder_ / "state" / std::to_string(kOtherUser));
  std::ofstream(folder_ / "state" / std::to_string(kOtherUser) / "websites.json") << "{broken";
  Enforcer& enforcer = Start();
  EXPECT_EQ(enforcer.StatusOf(kUser).lastError, "");
  EXPECT_NE(enforcer.StatusOf(kOtherUser).lastError.find("websites.json"), std::string::npos);

  // The user's next list replaces the file that could not be read.
  ASSERT_TRUE(enforcer.Replace(kOtherUser, ListKind::Websites, {}));
  EXPECT_EQ(enforcer.StatusOf(kOtherUser).lastError, "");
}

}  // namespace
}  // namespace hushgate::service
