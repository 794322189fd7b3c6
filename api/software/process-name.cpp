/*
 * Reduces program names and paths to one comparable key; NormalizeProcessName adds only the
 * refusal of blank input.
 */
#include "process-name.hpp"

#include "api/common/text.hpp"
#include "api/common/utf8.hpp"

namespace hushgate::software {

common::Expected<std::string> NormalizeProcessName(std::string_view input) {
  const std::string_view trimmed = common::TrimSpace(input);
  if (trimmed.empty()) return common::Fail("enter a process name");
  return canonicalProcessName(trimmed);
}

std::string canonicalProcessName(std::string_view name) {
  name = common::TrimSpace(name);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string canonical = common::ToLowerUnicode(name);
  // Tested after the folders are cut off, so their dots do not count; a path ending in a separator
  // leaves just ".exe".
  if (canonical.find('.') == std::string::npos) canonical += ".exe";
  return canonical;
}

}  // namespace hushgate::software
