// The hosts file's section, stripped and rebuilt for a list of domains. The input is the old
// hosts file, then the domains, each after a NUL byte. For whatever bytes and names:
//   - the user's lines come through byte for byte (only line ends at the end of the user part
//     are trimmed), whatever markers, CR line ends and stray "#" they hold;
//   - nothing but one section follows them, and it holds only "127.0.0.1 <name>" and
//     "::1 <name>" lines, one pair per host name of the domains;
//   - a list with a name that cannot stand in a hosts line is refused as a whole.

#include <string>
#include <vector>

#include "api/common/text.hpp"
#include "api/website/domain.hpp"
#include "api/website/hosts.hpp"
#include "fuzz/fuzz-support.hpp"

namespace {

using namespace hushgate;

constexpr std::string_view kStart = "# hushgate-start";
constexpr std::string_view kEnd = "# hushgate-end";

// The user's lines, found line by line: everything outside start/end marker pairs, a start
// without an end running to the end of the file.
std::string UserLines(std::string_view content) {
  std::string out;
  bool inside = false, first = true;
  for (size_t pos = 0;;) {
    const size_t end = content.find('\n', pos);
    const std::string_view line = content.substr(pos, end - pos);
    const std::string_view trimmed = common::TrimSpace(line);
    if (trimmed == kStart) {
      inside = true;
    } else if (trimmed == kEnd) {
      inside = false;
    } else if (!inside) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string_view TrimLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const size_t nul = input.find('\0');
  const std::string_view old = input.substr(0, nul);
  std::vector<std::string> domains;
  for (size_t pos = nul; pos != std::string_view::npos;) {
    const size_t next = input.find('\0', pos + 1);
    domains.emplace_back(input.substr(pos + 1, next - pos - 1));
    pos = next;
  }

  const std::string user = website::stripHushgateSection(old);
  fuzz::Check(user == UserLines(old), "the strip keeps exactly the user's lines");

  auto built = website::buildHostsContent(user, domains);
  const std::vector<std::string> names = website::hostnamesForBlockedDomains(domains);
  bool allPlain = true;
  for (const auto& name : names) allPlain = allPlain && website::checkHostsName(name).has_value();
  fuzz::Check(built.has_value() == allPlain, "refused exactly when a host name is not plain");
  if (!built) return 0;

  const std::string_view content = *built;
  const std::string_view userPart = TrimLineEnds(user);
  if (domains.empty()) {
    fuzz::Check(content == (user.empty() ? std::string() : std::string(userPart) + "\n"),
                "without domains only the user's lines are written");
    return 0;
  }
  std::string section = std::string(kStart) + "\n";
  for (const auto& name : names) section += "127.0.0.1 " + name + "\n::1 " + name + "\n";
  section += std::string(kEnd) + "\n";
  const std::string head = user.empty() ? std::string() : std::string(userPart) + "\n";
  fuzz::Check(content.starts_with(head), "the user's lines come first, byte for byte");
  fuzz::Check(content.substr(head.size()) == section,
              "one section of 127.0.0.1 and ::1 lines follows, and nothing else");
  fuzz::Check(website::stripHushgateSection(content) == UserLines(head),
              "stripping the written file gives back the user's lines");
  return 0;
}
