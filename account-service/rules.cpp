/*
 * Decides whether account fields, websites to block, programs to block and times of day are
 * acceptable. Each Check function tries its rules in a fixed order and gives the message of the
 * first one broken, so that order settles which text the user sees. Nothing here changes a value:
 * the website and program checks judge a trimmed view, so a caller that stores the value must trim
 * it itself, as AddBlock does.
 */
#include "account-service/rules.hpp"

#include <algorithm>
#include <array>

#include "api/common/text.hpp"
#include "api/common/utf8.hpp"

namespace hushgate::account {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }

// Characters, as a person counts them: one per code point, one per byte that is not UTF-8.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    char32_t code = 0;
    // Each round takes at least one byte, so the loop ends even where the decoder gives 0.
    at += std::max<size_t>(1, common::DecodeUtf8(text.substr(at), code));
  }
  return count;
}

// Labels of letters, digits and hyphens followed by a full stop, then a top-level label of
// letters only. `label` and `topLevel` check each part; both patterns below share this walk.
template <class LabelRule, class TopLevelRule>
bool IsDottedName(std::string_view text, LabelRule label, TopLevelRule topLevel) {
  // In "news.bbc.co.uk" the top level is "uk", and the walk then checks "news", "bbc" and "co". In
  // "example.com." the top level is empty, which both callers' rules refuse.
  const auto lastDot = text.rfind('.');
  if (lastDot == std::string_view::npos || !topLevel(text.substr(lastDot + 1))) return false;
  std::string_view rest = text.substr(0, lastDot);
  while (true) {
    const auto dot = rest.find('.');
    if (!label(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool IsLetters(std::string_view text) { return std::ranges::all_of(text, IsLetter); }

bool IsDomain(std::string_view host) {
  auto label = [](std::string_view part) {
    return !part.empty() && part.size() <= 63 && part.front() != '-' && part.back() != '-' &&
           std::ranges::all_of(part, [](char c) { return IsLetterOrDigit(c) || c == '-'; });
  };
  auto topLevel = [](std::string_view part) {
    return part.size() >= 2 && part.size() <= 63 && IsLetters(part);
  };
  return IsDottedName(host, label, topLevel);
}

bool IsEmailLocalPart(std::string_view local) {
  if (local.empty() || local.front() == '.') return false;
  const char last = local.back();
  if (!IsLetterOrDigit(last) && last != '_' && last != '+' && last != '-') return false;
  return std::ranges::all_of(local, [](char c) {
    return IsLetterOrDigit(c) || c == '_' || c == '\'' || c == '+' || c == '-' || c == '.';
  });
}

// Looser than IsDomain: a label may end in a hyphen and has no length limit of its own; only
// kMaxEmailBytes bounds it.
bool IsEmailDomain(std::string_view domain) {
  auto label = [](std::string_view part) {
    return !part.empty() && IsLetterOrDigit(part.front()) &&
           std::ranges::all_of(part, [](char c) { return IsLetterOrDigit(c) || c == '-'; });
  };
  auto topLevel = [](std::string_view part) { return part.size() >= 2 && IsLetters(part); };
  return IsDottedName(domain, label, topLevel);
}

}  // namespace

std::optional<std::string> CheckName(std::string_view name) {
  if (name.empty()) return "Name is required.";
  if (name.size() > kMaxNameBytes) return "Name is too long.";
  return std::nullopt;
}

std::optional<std::string> CheckEmail(std::string_view email) {
  if (email.size() > kMaxEmailBytes) return "Email address is too long.";
  // Splits at the first '@'; a second one falls into the domain, where no rule admits it. The npos
  // test must come first, since `at + 1` would otherwise wrap to 0 and take the whole text as the
  // domain.
  const auto at = email.find('@');
  const bool valid = at != std::string_view::npos && email.find("..") == std::string_view::npos &&
                     IsEmailLocalPart(email.substr(0, at)) && IsEmailDomain(email.substr(at + 1));
  if (!valid) return "Enter a valid email address.";
  return std::nullopt;
}

std::optional<std::string> CheckNewPassword(std::string_view password) {
  if (CharacterCount(password) < 8) return "Password must be at least 8 characters.";
  if (password.size() > kMaxPasswordBytes) return "Password is too long.";
  return std::nullopt;
}

std::optional<std::string> CheckWebsiteUrl(std::string_view websiteUrl) {
  const std::string_view host = common::TrimSpace(websiteUrl);
  if (host.empty()) return "Website URL is required.";
  if (host.size() > 253) return "Website URL is too long.";
  if (host.find("://") != std::string_view::npos) return "Provide a domain only, without protocol.";
  if (!IsDomain(host)) return "Enter a valid domain (e.g. example.com).";
  return std::nullopt;
}

std::optional<std::string> CheckProcessName(std::string_view processName) {
  const std::string_view name = common::TrimSpace(processName);
  if (name.empty()) return "Process name is required.";
  if (name.size() > 255) return "Process name is too long.";
  static constexpr std::array<std::string_view, 5> kExtensions = {"exe", "app", "bat", "cmd",
                                                                  "msi"};
  // The last full stop starts the extension, so "my-app_2.0.app" splits into "my-app_2.0" and
  // "app". Without the npos test a bare "exe" would pass, as `dot + 1` wraps to 0; `dot > 0`
  // refuses ".exe", whose empty stem all_of would accept.
  const auto dot = name.rfind('.');
  const bool valid =
      dot != std::string_view::npos && dot > 0 &&
      std::ranges::all_of(
          name.substr(0, dot),
          [](char c) { return IsLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; }) &&
      std::ranges::find(kExtensions, common::ToLowerAscii(name.substr(dot + 1))) !=
          kExtensions.end();
  if (!valid) return "Enter a valid process name (e.g. chrome.exe).";
  return std::nullopt;
}

// The length is tested before any character is read. A first digit of '2' limits the second to
// '3', so "19:59" passes and "24:00" does not; "30:00" gets past that test and is stopped by
// `text[0] <= '2'`.
bool IsTimeOfDay(std::string_view text) {
  return text.size() == 5 && text[2] == ':' && IsDigit(text[0]) && IsDigit(text[1]) &&
         IsDigit(text[3]) && IsDigit(text[4]) && (text[0] < '2' || text[1] <= '3') &&
         text[0] <= '2' && text[3] <= '5';
}

}  // namespace hushgate::account
