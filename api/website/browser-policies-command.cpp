// hushgate-browser-policies: sets or takes back, by hand, the browser policies that keep DNS over
// HTTPS off (see browser-policies.hpp), at their usual places and with the usual record. The
// package runs `remove` before it is removed; an administrator may run either. Exit status 0
// done, 1 a policy file could not be written or removed (the message says which), 2 usage.

#include <cstdio>
#include <string_view>

#include "browser-policies.hpp"

int main(int argc, char** argv) {
  using namespace hushgate::website;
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
