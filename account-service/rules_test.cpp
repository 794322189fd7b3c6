#include "account-service/rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hushgate::account {
namespace {

struct Case {
  std::string input;
  std::string message;  // empty: the value passes
};

std::string MessageOf(const std::optional<std::string>& refused) { return refused.value_or(""); }

TEST(Rules, EmailAddress) {
  const std::string bad = "Enter a valid email address.";
  const Case cases[] = {
      {"ann@example.com", ""},
      {"o'neil+news_1-x@mail.example.co", ""},
      {"a.b@sub-1.example.org", ""},
      {"ANN@EXAMPLE.COM", ""},
      {"", bad},
      {"ann", bad},
      {"ann@example", bad},
      {"ann@example.c", bad},      // one-letter top-level label
      {"ann@example.c0m", bad},    // digits in the top-level label
      {".ann@example.com", bad},   // local part begins with a full stop
      {"ann.@example.com", bad},   // local part ends with a full stop
      {"an..n@example.com", bad},  // two full stops in a row
      {"ann@example..com", bad},
      {"ann@-example.com", bad},  // label begins with a hyphen
      {"ann smith@example.com", bad},
      {"ann@exa@mple.com", bad},
      {"ann@example.com.", bad},
      {"' OR 1=1 --@example.com", bad},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(CheckEmail(c.input)), c.message) << c.input;
}

TEST(Rules, WebsiteUrl) {
  const std::string domain = "Enter a valid domain (e.g. example.com).";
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
  EXPECT_EQ(MessageOf(CheckNewPassword(std::string(kMaxPasswordBytes, 'p'))), "");
  EXPECT_EQ(MessageOf(CheckNewPassword(std::string(kMaxPasswordBytes + 1, 'p'))),
            "Password is too long.");
  const std::string longest = std::string(64, 'a') + "@" + std::string(185, 'b') + ".com";
  EXPECT_EQ(MessageOf(CheckEmail(longest)), "");
  EXPECT_EQ(MessageOf(CheckEmail("a" + longest)), "Email address is too long.");
}

}  // namespace
}  // namespace hushgate::account
