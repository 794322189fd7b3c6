#pragma once

#include <string>
#include <string_view>

#include "api/common/block-list.hpp"
#include "api/common/error.hpp"
#include "protected-names.hpp"

namespace hushgate::website {

// User input (a host name, an address, a URL) as a domain: lower-cased, the host alone
// (no scheme, user, port, path or IPv6 brackets), its escapes decoded, no trailing dot.
common::Expected<std::string> NormalizeDomain(std::string_view input);

// The domain without one leading "www." (exactly these four lower-case characters).
std::string canonicalDomain(std::string_view domain);

// Every domain that reaches the hosts file is a plain host name: not empty, without white space,
// control characters or "#". Anything else could end a hosts line early or add lines of its own.
common::Status checkHostsName(std::string_view name);

// Website blocks: blocked.json, keys are canonical domains that are plain host names; a list
// sent names none that the system needs.
inline constexpr common::BlockKind kWebsiteBlocks{common::kWebsiteBlocksFile, canonicalDomain,
                                                  checkHostsName, checkBlockableDomains};

}  // namespace hushgate::website
