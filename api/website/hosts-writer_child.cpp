// A child for the crash test: rewrites the hosts file it is given (section of N domains), over and
// over, alternating between the user part alone and the user part with a large section, until it is
// killed.

#include <cstdlib>
#include <string>
#include <vector>

#include "hosts.hpp"

int main(int argc, char** argv) {
  using namespace hushgate;
  if (argc != 3) return 2;
  website::Environment env;
  env.hostsPath = argv[1];
  env.flushDns = []() -> common::Status { return {}; };
  env.logSink = [](std::string_view) {};
  std::vector<std::string> domains;
  for (int i = 0, count = std::atoi(argv[2]); i < count; ++i)
    domains.push_back("site-" + std::to_string(i) + ".example");
  for (;;) {
    if (!website::applyHostsBlocklist(env, domains)) return 1;
    if (!website::applyHostsBlocklist(env, {})) return 1;
  }
}
