// hushgate-hosts-writer: the one step of Hushgate that runs as the administrator, started
// through pkexec. It takes the host names to block on its standard input, one a line, and
// nothing else: no path, no arguments, no hosts lines. It checks each name as the app does,
// reads the hosts file itself, replaces only Hushgate's section and writes the file
// crash-safely. Exit status 0 written, 1 the file could not be read or written, 2 bad input.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/common/help.hpp"
#include "hosts.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: hushgate-hosts-writer < HOST-NAMES\n"
    "Replaces Hushgate's section of the hosts file with the host names read from standard "
    "input,\n"
    "one a line; every other line of the file stays as it is. Hushgate runs it through pkexec\n"
    "when it cannot write the hosts file itself. It takes no other arguments.\n"
    "\n"
    "Exit status: 0 written, 1 the hosts file could not be read or written, 2 bad input.\n";

// Tens of thousands of names fit many times over.
constexpr std::size_t kMaxInput = 64 << 20;

std::filesystem::path hostsPath() {
#ifdef HUSHGATE_HOSTS_WRITER_FOR_TESTS
  // Only the build the tests run reads a path from outside; the installed writer has none.
  if (const char* path = std::getenv("HUSHGATE_TEST_HOSTS_FILE")) return path;
#endif
  return hushgate::website::systemHostsFilePath();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hushgate;
  common::AnswerHelpOrVersion(argc, argv, "hushgate-hosts-writer", kUsage);
  if (argc != 1) {
    std::fputs("usage: hushgate-hosts-writer < host names, one a line\n", stderr);
    return 2;
  }
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("hushgate-hosts-writer: read host names");
      return 2;
    }
    if (n == 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
    if (input.size() > kMaxInput) {
      std::fputs("hushgate-hosts-writer: too many host names\n", stderr);
      return 2;
    }
  }
  auto names = website::parseHostnameLines(input);
  if (!names) {
    std::fprintf(stderr, "hushgate-hosts-writer: %s\n", names.error().message().c_str());
    return 2;
  }
  if (auto written = website::writeHostsSection(hostsPath(), *names); !written) {
    std::fprintf(stderr, "hushgate-hosts-writer: %s\n", written.error().message().c_str());
    return 1;
  }
  return 0;
}
