#include "domain.hpp"

#include "api/common/json-store.hpp"
#include "api/common/utf8.hpp"

namespace hushgate::website {

std::string canonicalDomain(std::string_view domain) {
  if (domain.starts_with("www.")) domain.remove_prefix(4);
  return std::string(domain);
}

common::Status checkHostsName(std::string_view name) {
  bool plain = !name.empty();
  for (std::string_view rest = name; plain && !rest.empty();) {
    if (const auto byte = static_cast<unsigned char>(rest[0]); byte > 0x20 && byte < 0x7F) {
      plain = byte != '#';
      rest.remove_prefix(1);
      continue;
    }
    char32_t c;
    const size_t length = common::DecodeUtf8(rest, c);
    // Controls (C0, DEL, C1), "#", and every kind of blank or line separator.
    plain = length != 0 && c > 0x20 && c != '#' && !(c >= 0x7F && c <= 0xA0) && c != 0x1680 &&
            !(c >= 0x2000 && c <= 0x200A) && c != 0x2028 && c != 0x2029 && c != 0x202F &&
            c != 0x205F && c != 0x3000 && c != 0xFEFF;
    rest.remove_prefix(length);
  }
  if (plain) return {};
  return common::Fail("invalid domain " + common::FormatStoreJson(common::Json(name)) +
                      ": not a plain host name");
}

}  // namespace hushgate::website
