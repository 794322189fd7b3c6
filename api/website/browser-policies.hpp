#pragma once

// The browsers' own managed policies that keep them on the system's name resolution while a
// website block is active. A browser that resolves names over HTTPS never reads the hosts file,
// so the blocked names would still resolve there.
//
//   writeBrowserPolicies(locations)   turns DNS over HTTPS off:
//     - Chromium and Chrome: a file of ours, kChromiumPolicyFileName, in each managed policy
//       folder, holding {"DnsOverHttpsMode": "off"}. The folder is created with its parents
//       (0755) when it is missing: both browsers read it whoever made it, a browser installed
//       during the block is covered too, and Chrome's package does not ship the folder at all.
//     - Firefox: "DNSOverHTTPS" {"Enabled": false, "Locked": true} under "policies" in each
//       policies.json, merged into the file that is there (the administrator's other policies and
//       the other members of their own DNSOverHTTPS stay as they are). A file is created only
//       where its folder exists: no distribution folder, no Firefox there. A file that is not a
//       JSON object, or whose "policies" is not one, is an error and stays untouched.
//     Files are replaced crash-safely; a new file gets mode 0644 so the browser, running as the
//     user, reads it. Writing again when nothing changed writes nothing.
//   removeBrowserPolicies(locations)  takes back exactly what the writes added: our Chromium and
//     Chrome files and the folders created for them (when nothing else has been put there since);
//     each Firefox file gets back the bytes it had before the first write, or is removed when we
//     created it. A Firefox file changed by someone else since our write keeps their change: only
//     "DNSOverHTTPS" is set back to the administrator's earlier value, or taken out when they had
//     none. A file that no longer parses is an error and stays as it is.
//
// What was added is recorded in the state file before each change, so a restart, a crash between
// the two steps or a changed location never leaves a policy of ours behind. Each function goes
// through every location even when one fails and returns every failure in one error
// ("write browser policies: <file>: <cause>; ..."). Neither takes a lock: the caller runs one at
// a time.

#include <filesystem>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::website {

struct BrowserPolicyLocations {
  // An empty path leaves that browser alone.
  std::filesystem::path chromiumFolder = "/etc/chromium/policies/managed";
  std::filesystem::path chromeFolder = "/etc/opt/chrome/policies/managed";
  std::vector<std::filesystem::path> firefoxFiles = {
      "/usr/lib/firefox/distribution/policies.json",
      "/usr/lib/firefox-esr/distribution/policies.json"};
  // Root's own record of what the writes added.
  std::filesystem::path stateFile = "/var/lib/hushgate/browser-policies.json";
};

inline constexpr std::string_view kChromiumPolicyFileName = "hushgate-dns-over-https.json";

common::Status writeBrowserPolicies(const BrowserPolicyLocations& locations);
common::Status removeBrowserPolicies(const BrowserPolicyLocations& locations);

}  // namespace hushgate::website
