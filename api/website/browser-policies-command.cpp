// hushgate-browser-policies: sets or takes back, by hand, the browser policies that keep DNS over
// HTTPS off (see browser-policies.hpp), at their usual places and with the usual record. The
// package runs `remove` before it is removed; an administrator may run either. Exit status 0
// done, 1 a policy file could not be written or removed (the message says which), 2 usage.

#include <cstdio>
#include <string_view>

#include "api/common/help.hpp"
#include "browser-policies.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: hushgate-browser-policies write|remove\n"
    "Sets (write) or takes back (remove) the browser policies that keep DNS over HTTPS off in\n"
    "Chromium, Google Chrome and Firefox while a website block is active, so that the browsers\n"
    "resolve names through the hosts file. The enforcement service does this by itself; the\n"
    "package runs remove when it is removed.\n"
    "\n"
    "Exit status: 0 done, 1 a policy file could not be written or removed, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace hushgate::website;
  hushgate::common::AnswerHelpOrVersion(argc, argv, "hushgate-browser-policies", kUsage);
  const std::string_view command = argc == 2 ? argv[1] : "";
  if (command != "write" && command != "remove") {
    std::fputs("usage: hushgate-browser-policies write|remove\n", stderr);
    return 2;
  }
  const BrowserPolicyLocations locations;
  auto done =
      command == "write" ? writeBrowserPolicies(locations) : removeBrowserPolicies(locations);
  if (!done) {
    std::fprintf(stderr, "hushgate-browser-policies: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
