#pragma once

// The hosts file: the section (hosts-section.hpp) brought in line with the active domains, and
// the writers that put it in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"
#include "environment.hpp"
#include "hosts-section.hpp"

namespace hushgate::website {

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
