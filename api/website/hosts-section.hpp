#pragma once

// The hosts-file section: the host names of the active domains, mapped to 127.0.0.1 and ::1
// between "# hushgate-start" and "# hushgate-end" at the very end of the file. Only bytes here;
// reading and writing the file is hosts.cpp's.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::website {

// Further host names under which a few large sites are reached; looked up only with the
// canonical domain itself. Unused places in `names` are empty.
struct SiteAliases {
  std::string_view domain;
  std::string_view names[3];
};
inline constexpr SiteAliases kSiteAliases[] = {
    {"youtube.com", {"m.youtube.com", "youtu.be", "music.youtube.com"}},
    {"reddit.com", {"old.reddit.com", "np.reddit.com"}},
    {"twitter.com", {"x.com", "mobile.twitter.com"}},
    {"x.com", {"twitter.com", "mobile.twitter.com"}},
    {"facebook.com", {"m.facebook.com"}},
    {"instagram.com", {"www.instagram.com"}},
    {"tiktok.com", {"www.tiktok.com", "vm.tiktok.com"}},
};

// Distinct host names of all the domains (each canonical domain, its "www." form, then the
// further names of well-known sites), in ascending byte order.
std::vector<std::string> hostnamesForBlockedDomains(const std::vector<std::string>& domains);

std::string stripHushgateSection(std::string_view content);
// Refuses a host name that cannot stand in a hosts line.
common::Expected<std::string> buildHostsContent(std::string_view base,
                                                const std::vector<std::string>& domains);

// The host names listed in the content's section.
std::vector<std::string> hushgateSectionHostnames(std::string_view content);
// The base's lines, then a section of exactly these host names (in byte order, each once): the
// same bytes buildHostsContent gives for the domains the names came from. Refuses a name that
// cannot stand in a hosts line.
common::Expected<std::string> buildHostsContentForHostnames(std::string_view base,
                                                            std::vector<std::string> hostnames);
// Host names one a line, as the privileged writer takes them; each is checked.
common::Expected<std::vector<std::string>> parseHostnameLines(std::string_view input);

// buildHostsContent for a caller that builds again and again: the content is written in one
// pass into memory kept from the build before. At tens of thousands of domains, fresh memory for
// these megabytes costs more than all the rest of the work.
class HostsContentBuilder {
 public:
  HostsContentBuilder();
  ~HostsContentBuilder();
  HostsContentBuilder(const HostsContentBuilder&) = delete;
  HostsContentBuilder& operator=(const HostsContentBuilder&) = delete;

  // The same bytes as buildHostsContent, kept in content().
  common::Status build(std::string_view base, const std::vector<std::string>& domains);
  const std::string& content() const { return content_; }
  // The host names of the last build: how many, and all of them separated by blanks.
  size_t hostnameCount() const { return names_; }
  void appendHostnames(std::string& out) const;

  struct Runs;  // the host names in sorted runs, without copies

 private:
  std::unique_ptr<Runs> runs_;
  std::string content_;
  size_t names_ = 0;
  size_t nameBytes_ = 0;
};

}  // namespace hushgate::website
