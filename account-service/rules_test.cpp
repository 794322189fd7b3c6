/*
 * Pins the message each rule gives, mostly through tables of inputs with the text expected for
 * them. The e-mail and name cases come from a JSON file, whose path the build must supply as
 * HUSHGATE_ACCOUNT_RULES_CASES; the other tables stand here. Rows sit on both sides of the limits,
 * so changing a bound, a message or the order of the checks shows up as a failed row.
 */
#include "account-service/rules.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace hushgate::account {
namespace {

struct Case {
  std::string input;
  std::string message;  // empty: the value passes
};

// Turns a pass into the empty text, so one comparison serves both outcomes. This works because no
// check gives an empty message.
std::string MessageOf(const std::optional<std::string>& refused) { return refused.value_or(""); }

// The e-mail and name cases that the page's forms are tested with as well: both sides must give
// every value the same message.
TEST(Rules, AccountFieldsAsThePageChecksThem) {
  std::ifstream file(HUSHGATE_ACCOUNT_RULES_CASES);
  // Stops the test here if the file cannot be opened, and prints the path that was tried.
  ASSERT_TRUE(file) << HUSHGATE_ACCOUNT_RULES_CASES;
  const auto cases = nlohmann::json::parse(file);
  using Check = std::optional<std::string> (*)(std::string_view);
  const std::pair<const char*, Check> fields[] = {{"email", CheckEmail}, {"name", CheckName}};
  for (const auto& [field, check] : fields) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.at(field).empty()) << field;
    for (const auto& c : cases.at(field)) {
      const auto value = c.at("value").get<std::string>();
      EXPECT_EQ(MessageOf(check(value)), c.at("message").get<std::string>())
          << field << ": \"" << value << "\"";
    }
  }
}

TEST(Rules, WebsiteUrl) {
  const std::string domain = "Enter a valid domain (e.g. example.com).";
  // The 63-letter label is the longest allowed, and 64 letters get the domain message. The
  // 250-letter one breaks the label limit as well, but with ".com" it makes 254 characters, over
  // 253, so its message shows that the total length is checked first.
  const Case cases[] = {
      {"example.com", ""},
      {"  news.bbc.co.uk ", ""},  // trimmed before the checks
      {"xn--bcher-kva.example", ""},
      {"a-b.example.com", ""},
      {std::string(63, 'a') + ".com", ""},
      {"", "Website URL is required."},
      {"   ", "Website URL is required."},
      {std::string(250, 'a') + ".com", "Website URL is too long."},
      {"https://example.com", "Provide a domain only, without protocol."},
      {"localhost", domain},
      {"127.0.0.1", domain},
      {"example.c", domain},
      {"example.co1", domain},
      {"-example.com", domain},
      {"example-.com", domain},
      {"exa_mple.com", domain},
      {"example..com", domain},
      {".example.com", domain},
      {"example.com.", domain},
      {std::string(64, 'a') + ".com", domain},
      {"example.com/path", domain},
      {"example.com'; DROP TABLE website_blocks;--", domain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf(CheckWebsiteUrl(c.input)), c.message) << c.input;
  }
}

TEST(Rules, ProcessName) {
  const std::string bad = "Enter a valid process name (e.g. chrome.exe).";
  // With ".exe" added, 251 letters make 255 bytes, the most allowed, and 252 make 256. "
  // chrome.exe " passes because it is trimmed, while the space inside "google chrome.exe" is
  // refused.
  const Case cases[] = {
      {"chrome.exe", ""},
      {"Steam.EXE", ""},
      {"my-app_2.0.app", ""},
      {"setup.msi", ""},
      {"run.bat", ""},
      {"tool.cmd", ""},
      {" chrome.exe ", ""},
      {"", "Process name is required."},
      {std::string(252, 'a') + ".exe", "Process name is too long."},
      {std::string(251, 'a') + ".exe", ""},
      {".exe", bad},
      {"chrome", bad},
      {"chrome.dll", bad},
      {"google chrome.exe", bad},
      {"chröme.exe", bad},
      {"C:\\apps\\chrome.exe", bad},
      {"chrome.exe;rm -rf", bad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf(CheckProcessName(c.input)), c.message) << c.input;
  }
}

TEST(Rules, TimeOfDay) {
  for (const char* valid : {"00:00", "09:05", "19:59", "23:59", "20:00"}) {
    EXPECT_TRUE(IsTimeOfDay(valid)) << valid;
  }
  // "12-30" has the right length but the wrong separator, and " 12:30" fails because times are not
  // trimmed.
  for (const char* invalid :
       {"", "9:00", "24:00", "23:60", "12:5", "12-30", "12:30:00", "ab:cd", " 12:30", "30:00"}) {
    EXPECT_FALSE(IsTimeOfDay(invalid)) << invalid;
  }
}

TEST(Rules, AccountFields) {
  EXPECT_EQ(MessageOf(CheckName("")), "Name is required.");
  EXPECT_EQ(MessageOf(CheckName("A")), "");
  EXPECT_EQ(MessageOf(CheckName(std::string(kMaxNameBytes, 'a'))), "");
  EXPECT_EQ(MessageOf(CheckName(std::string(kMaxNameBytes + 1, 'a'))), "Name is too long.");
  EXPECT_EQ(MessageOf(CheckNewPassword("1234567")), "Password must be at least 8 characters.");
  EXPECT_EQ(MessageOf(CheckNewPassword("12345678")), "");
  // Characters, not bytes: four two-byte letters are four characters.
  EXPECT_EQ(MessageOf(CheckNewPassword("\u00e9\u00e9\u00e9\u00e9")),
            "Password must be at least 8 characters.");
  // Sixteen bytes but eight characters, just enough.
  EXPECT_EQ(MessageOf(CheckNewPassword("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")), "");
  EXPECT_EQ(MessageOf(CheckNewPassword(std::string(kMaxPasswordBytes, 'p'))), "");
  EXPECT_EQ(MessageOf(CheckNewPassword(std::string(kMaxPasswordBytes + 1, 'p'))),
            "Password is too long.");
  // 64 + 1 + 185 + 4 = 254 bytes, exactly kMaxEmailBytes; one more letter in front tips it over.
  // The 185-letter label passes because the e-mail pattern, unlike the website one, sets no limit
  // per label.
  const std::string longest = std::string(64, 'a') + "@" + std::string(185, 'b') + ".com";
  EXPECT_EQ(MessageOf(CheckEmail(longest)), "");
  EXPECT_EQ(MessageOf(CheckEmail("a" + longest)), "Email address is too long.");
}

}  // namespace
}  // namespace hushgate::account
