/*
 * Checks the protected names against a made-up etc folder instead of the real one. The fixture
 * writes the configuration files and reads them through readProtectedNames into names_, which the
 * table test passes with each domain to checkBlockableDomain. The other tests need no such files:
 * one tries the length limits with default-built names, the other reads an empty folder.
 */
#include "api/website/protected-names.hpp"

#include <fstream>

#include "api/common/testing/temp-folder.hpp"
#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

// A configuration folder with package sources of both formats, the three time services and a
// host name, as a Debian machine has them.
class ProtectedNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file gives the full name and the call below a short one with a capital, so both sources
    // and the lower-casing come into play.
    Write("hostname", "workstation.home.example\n");
    // The options hold slashes but no "://", so only the address yields a host.
    Write("apt/sources.list",
          "deb http://deb.debian.org/debian bookworm main\n"
          "# deb http://commented.example/debian bookworm main\n"
          "deb [arch=amd64 signed-by=/usr/share/keyrings/x.gpg] https://user@Mirror.Example:8080/x "
          "stable main\n");
    Write("apt/sources.list.d/security.sources",
          "Types: deb\n"
          "URIs: http://security.debian.org/debian-security http://second.mirror.example/\n"
          "Suites: bookworm-security\n");
    Write("apt/sources.list.d/vendor.list",
          "deb https://packages.vendor.example/apt stable main\n");
    // Ends in ".save", so neither suffix matches and saved.example has to stay blockable.
    Write("apt/sources.list.d/old.list.save", "deb https://saved.example/apt stable main\n");
    Write("systemd/timesyncd.conf", "[Time]\nNTP=time.one.example time.two.example\n");
    Write("systemd/timesyncd.conf.d/site.conf", "[Time]\nFallbackNTP=fallback.example\n");
    Write("chrony/chrony.conf", "pool pool.chrony.example iburst\nkeyfile /etc/chrony/keys\n");
    Write("chrony/sources.d/lan.sources", "server lan-time.example iburst\n");
    Write("ntpsec/ntp.conf", "server ntp.sec.example\nrestrict default kod\n");
    // Comes last because names_ is a snapshot: a file written after this call would not count.
    names_ = readProtectedNames({folder_.path(), "Workstation"});
  }

  void Write(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    // An ofstream does not create folders, so the parents have to exist before it opens the file.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  common::testing::TempFolder folder_;
  ProtectedNames names_;
};

TEST_F(ProtectedNamesTest, RefusesTheNamesTheSystemNeedsAndNothingElse) {
  const std::string refusal = " cannot be blocked: the system or Hushgate needs it to keep working";
  struct Case {
    std::string domain;
    bool refused;
  };
  const Case cases[] = {
      {"localhost", true},
      {"LocalHost.", true},
      {"app.localhost", true},
      {"localhost.localdomain", true},
      {"ip6-loopback", true},
      {"127.0.0.1", true},
      {"workstation", true},  // the name given
      {"workstation.home.example", true},
      {"deb.debian.org", true},
      {"mirror.example", true},  // user, port and options around it
      {"security.debian.org", true},
      {"second.mirror.example", true},
      {"packages.vendor.example", true},
      {"time.two.example", true},
      {"fallback.example", true},
      {"2.debian.pool.ntp.org", true},  // timesyncd's own when none is set
      {"pool.chrony.example", true},
      {"lan-time.example", true},
      {"ntp.sec.example", true},
      {"debian.org", false},  // blocks debian.org and www.debian.org only
      {"commented.example", false},
      {"saved.example", false},
      {"kod", false},
      {"localhost.example", false},
      {"example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    const auto checked = checkBlockableDomain(c.domain, names_);
    if (c.refused) {
      // Has to end the test on failure, since error() below needs a result that holds an error.
      ASSERT_FALSE(checked);
      // The message repeats the domain as passed in, so "LocalHost." keeps its capitals and dot.
      EXPECT_EQ(checked.error().message(), c.domain + refusal);
    } else {
      EXPECT_TRUE(checked) << checked.error().message();
    }
  }
  // A domain whose "www." name is protected.
  ProtectedNames www({"www.needed.example"});
  EXPECT_FALSE(checkBlockableDomain("needed.example", www));
}

TEST(ProtectedNames, RefusesNamesLongerThanTheNameSystemAllows) {
  const std::string label63(63, 'a');
  // Three parts of 63, three dots and 61 more give 189 + 3 + 61 = 253, exactly the limit.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_TRUE(checkBlockableDomain(name253, {}));
  // One more character makes 254 while the last part has only 62, so only the total is over.
  EXPECT_EQ(checkBlockableDomain(name253 + "c", {}).error().message(),
            "invalid domain: longer than the 253 characters a host name may have");
  // Here one part has 64 characters but the whole only 72, so the part limit decides.
  EXPECT_EQ(checkBlockableDomain(label63 + "a.example", {}).error().message(),
            "invalid domain \"" + label63 +
                "a.example\": a part between dots is longer than 63 "
                "characters");
}

TEST(ProtectedNames, AMachineWithoutTheseFilesProtectsLoopbackAndItsName) {
  common::testing::TempFolder empty;
  // The name is passed in, so the result does not depend on the machine running the test.
  const auto names = readProtectedNames({empty.path(), "box"});
  EXPECT_TRUE(names.Covers("box"));
  EXPECT_TRUE(names.Covers("localhost"));
  EXPECT_FALSE(names.Covers("deb.debian.org"));
}

}  // namespace
}  // namespace hushgate::website
