#include "hosts.hpp"

#include <cerrno>
#include <mutex>
#include <string>

#include "api/common/json-store.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

namespace {

// Kept from one apply to the next, like the builder's own memory: one set for the process, used
// by one apply at a time.
struct ApplyBuffers {
  std::mutex mu;
  std::string old;
  std::string log;
  HostsContentBuilder builder;
};

// Never destroyed. A thread_local set would be destroyed at the exit of each thread that applied,
// and under the Windows toolchain's emulated thread storage that destruction can read memory
// already given back (a scheduler loop ending crashed the process); a static one could be
// destroyed at program end while a loop still applies.
ApplyBuffers& applyBuffers() {
  static auto* buffers = new ApplyBuffers;
  return *buffers;
}

}  // namespace

common::Status writeHostsSection(const std::filesystem::path& path,
                                 const std::vector<std::string>& hostnames) {
  std::string old;
  auto found = common::ReadStoreFile(path, old);
  if (!found) return common::FailWrapped("read hosts file", found.error());
  if (!*found) {
    return common::FailWrapped("read hosts file",
                               common::ErrorFromErrno("open " + path.string(), ENOENT));
  }
  auto content = buildHostsContentForHostnames(stripHushgateSection(old), hostnames);
  if (!content) return std::unexpected(content.error());
  if (*content == old) return {};
  if (auto written = common::ReplaceFileContent(path, *content, 0644); !written) {
    return common::FailWrapped("write hosts file", written.error());
  }
  return {};
}

std::filesystem::path Environment::HostsFile() const {
  return hostsPath.empty() ? systemHostsFilePath() : hostsPath;
}

common::Status syncHostsWithActiveWebsitesStorage(const Environment& env) {
  auto active = listActiveWebsitesStorageDomains(env);
  if (!active) {
    debugLog(env, "sync hosts: list active domains failed: %v", active.error());
    return std::unexpected(active.error());
  }
  debugLog(env, "sync hosts: active domains=%v", *active);
  return applyHostsBlocklist(env, *active);
}

common::Status applyHostsBlocklist(const Environment& env,
                                   const std::vector<std::string>& domains) {
  ApplyBuffers& buffers = applyBuffers();
  std::lock_guard lock(buffers.mu);
  const auto path = env.HostsFile();
  auto found = common::ReadStoreFile(path, buffers.old);
  if (!found) return common::FailWrapped("read hosts file", found.error());
  if (!*found) {
    return common::FailWrapped("read hosts file",
                               common::ErrorFromErrno("open " + path.string(), ENOENT));
  }
  auto& builder = buffers.builder;
  if (auto built = builder.build(stripHushgateSection(buffers.old), domains); !built) {
    return std::unexpected(built.error());
  }
  if (builder.content() == buffers.old) {
    debugLog(env, "apply hosts: no changes needed for path=%s", path.string());
    return {};
  }
  // The list of names can run to megabytes: the line is put together once, in place.
  std::string& line = buffers.log;
  line.clear();
  line.append(log::kPrefix).append("apply hosts: writing ");
  line.append(std::to_string(builder.hostnameCount()));
  line.append(" hostnames to ").append(path.string()).append(": [");
  builder.appendHostnames(line);
  line += ']';
  log::writeLine(env, line);
  return writeHostsFile(env, path, builder.content());
}

common::Status writeHostsFile(const Environment& env, const std::filesystem::path& path,
                              std::string_view content) {
  const auto& direct = env.directHostsWrite;
  auto written = direct ? direct(path, content) : writeHostsFileDirect(path, content);
  if (written) {
    debugLog(env, "write hosts: direct write succeeded path=%s bytes=%d", path.string(),
             content.size());
    return flushDNSCache(env);
  }
  if (written.error().Is(common::ErrorKind::PermissionDenied)) {
    debugLog(env, "write hosts: elevation required path=%s", path.string());
    return writeHostsFileElevated(env, path, content);
  }
  return common::FailWrapped("write hosts file", written.error());
}

common::Status runElevatedCopy(const Environment& env, const std::filesystem::path& path,
                               std::string_view content, const std::vector<std::string>& argv,
                               std::string_view approvalRequired) {
  const auto& runner = env.elevationRunner;
  return checkElevatedWrite(env, path, content, runner ? runner(argv, {}) : runProgram(argv),
                            approvalRequired);
}

common::Status checkElevatedWrite(const Environment& env, const std::filesystem::path& path,
                                  std::string_view content, const common::Expected<int>& status,
                                  std::string_view approvalRequired) {
  // The elevated step runs out of sight: only the file itself tells whether it happened.
  common::Status outcome;
  if (!status) {
    outcome = std::unexpected(status.error());
  } else if (*status != 0) {
    outcome = common::Fail("exit status " + std::to_string(*status));
  } else if (auto now = common::ReadStoreFile(path);
             !now || !now->has_value() || **now != content) {
    outcome = common::Fail("hosts file does not hold the new content after the copy");
  }
  if (!outcome) {
    debugLog(env, "write hosts: elevation failed path=%s err=%v", path.string(), outcome.error());
    return common::Fail(std::string(approvalRequired));
  }
  debugLog(env, "write hosts: elevation succeeded path=%s bytes=%d", path.string(), content.size());
  return {};
}

common::Status flushDNSCache(const Environment& env) {
  if (const auto& flush = env.flushDns) return flush();
  return flushSystemDNSCache();
}

}  // namespace hushgate::website
