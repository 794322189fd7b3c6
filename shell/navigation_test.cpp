/*
 * Checks the verdict for each kind of address the web view may be sent to, from a table of
 * addresses. No window or event loop is needed, as the verdict depends on the address alone.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace hushgate::shell {
namespace {

TEST(NavigationTest, StaysOnItsOriginAndSendsWebAddressesToTheBrowser) {
  struct Case {
    const char* url;
    Navigation expected;
  };
  for (const Case& c : {
           Case{"hushgate://app/", Navigation::Stay},
           Case{"hushgate://app/dashboard/websites/?x=1#top", Navigation::Stay},
           Case{"about:blank", Navigation::Stay},
           Case{"hushgate://other/", Navigation::Refuse},
           Case{"hushgate://app:8080/", Navigation::Refuse},
           Case{"hushgate://user@app/", Navigation::Refuse},
           Case{"https://example.com/signup", Navigation::OpenInBrowser},
           Case{"http://127.0.0.1:8787/forgot-password", Navigation::OpenInBrowser},
           Case{"file:///etc/hosts", Navigation::Refuse},
           Case{"javascript:alert(1)", Navigation::Refuse},
           Case{"data:text/html,hi", Navigation::Refuse},
           Case{"mailto:someone@example.com", Navigation::Refuse},
           Case{"https:///no-host", Navigation::Refuse},
       }) {
    EXPECT_EQ(JudgeNavigation(QUrl(c.url)), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace hushgate::shell
