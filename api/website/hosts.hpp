#pragma once

// The hosts-file section: the host names of the active domains, mapped to 127.0.0.1 and ::1
// between "# hushgate-start" and "# hushgate-end" at the very end of the file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"
#include "environment.hpp"

namespace hushgate::website {

// Distinct host names of all the domains, in ascending byte order.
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
// The privileged writer's work: reads the hosts file, replaces only the section with these
// names and writes the file crash-safely (mode, owner and a link to it kept).
common::Status writeHostsSection(const std::filesystem::path& path,
                                 const std::vector<std::string>& hostnames);

common::Status syncHostsWithActiveWebsitesStorage(const Environment& env);
common::Status applyHostsBlocklist(const Environment& env, const std::vector<std::string>& domains);
// Direct write; on a permission error the elevated write.
common::Status writeHostsFile(const Environment& env, const std::filesystem::path& path,
                              std::string_view content);
common::Status flushDNSCache(const Environment& env);
// Runs the elevated copy (through the environment's runner where one is set) and checks that the
// hosts file now holds the content; anything else is the approval error given.
common::Status runElevatedCopy(const Environment& env, const std::filesystem::path& path,
                               std::string_view content, const std::vector<std::string>& argv,
                               std::string_view approvalRequired);
// The check after an elevated step that ran with the status given: the hosts file must now hold
// the content.
common::Status checkElevatedWrite(const Environment& env, const std::filesystem::path& path,
                                  std::string_view content, const common::Expected<int>& status,
                                  std::string_view approvalRequired);

// Platform side (hosts-linux.cpp, hosts-windows.cpp).
std::filesystem::path systemHostsFilePath();
common::Status writeHostsFileDirect(const std::filesystem::path& path, std::string_view content);
common::Status writeHostsFileElevated(const Environment& env, const std::filesystem::path& path,
                                      std::string_view content);
common::Status flushSystemDNSCache();
// Runs a program (looked up on PATH) with the arguments, its output discarded; its exit status.
common::Expected<int> runProgram(const std::vector<std::string>& argv);

}  // namespace hushgate::website
