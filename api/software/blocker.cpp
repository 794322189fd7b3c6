#include "blocker.hpp"

#include <mutex>

#include "api/common/daily-time.hpp"
#include "api/common/text.hpp"
#include "process-name.hpp"
#include "software-schedule.hpp"
#include "software-scheduler.hpp"
#include "software-storage.hpp"
#include "watcher.hpp"

namespace hushgate::software {
namespace {

// Length of the well-formed UTF-8 sequence at the start of text and its character, or 0.
std::size_t DecodeUtf8(std::string_view text, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  std::size_t length;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string lowerCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      text.remove_prefix(1);
      continue;
    }
    char32_t c;
    if (const std::size_t length = DecodeUtf8(text, c); length != 0) {
      AppendUtf8(out, lowerCaseCharacter(c));
      text.remove_prefix(length);
    } else {
      out += static_cast<char>(b);
      text.remove_prefix(1);
    }
  }
  return out;
}

std::string canonicalProcessName(std::string_view name) {
  name = common::TrimSpace(name);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string canonical = lowerCaseText(name);
  if (canonical.find('.') == std::string::npos) canonical += ".exe";
  return canonical;
}

common::Expected<std::string> NormalizeProcessName(std::string_view input) {
  const std::string_view trimmed = common::TrimSpace(input);
  if (trimmed.empty()) return common::Fail("enter a process name");
  return canonicalProcessName(trimmed);
}

common::Expected<Result> Block(std::string_view processName, std::string_view startTime,
                               std::string_view endTime) {
  const std::string name = canonicalProcessName(processName);
  auto window = common::ValidateDailyBlockWindow(startTime, endTime);
  if (!window) return std::unexpected(window.error());
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto added = addSoftwareStorageEntry(name, window->startTime, window->endTime); !added) {
      return std::unexpected(added.error());
    }
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  const blockedSoftwareEntry entry{name, window->startTime, window->endTime, {}, {}};
  if (isSoftwareEntryActivelyBlocked(softwareNow(), entry)) {
    killBlockedProcesses();
    return Result{name, "Blocked " + name + ". It will be closed automatically when detected."};
  }
  return Result{name, "Daily block for " + name + " starts at " + window->startTime + "."};
}

common::Expected<Result> Unblock(std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  {
    std::lock_guard lock(softwareStoreMutex());
    auto found = findSoftwareStorageEntry(name);
    if (!found) return std::unexpected(found.error());
    if (!found->has_value()) return common::Fail(name + " is not blocked by Hushgate");
    if (auto removed = removeSoftwareStorageProcess(name); !removed) {
      return std::unexpected(removed.error());
    }
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  return Result{name, "Unblocked " + name + "."};
}

common::Expected<std::vector<BlockedSoftware>> ListBlocked() {
  std::lock_guard lock(softwareStoreMutex());
  auto entries = listSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  std::vector<BlockedSoftware> blocked;
  blocked.reserve(entries->size());
  for (auto& entry : *entries) {
    blocked.push_back(
        {std::move(entry.processName), std::move(entry.startTime), std::move(entry.endTime)});
  }
  return blocked;
}

common::Status SyncBlocked(const std::vector<BlockedSoftware>& programs) {
  std::lock_guard lock(softwareStoreMutex());
  SoftwareEntries entries;
  entries.reserve(programs.size());
  for (const auto& program : programs) {
    auto window = common::ValidateDailyBlockWindow(program.startTime, program.endTime);
    if (!window) return std::unexpected(window.error());
    entries.push_back({canonicalProcessName(program.processName),
                       std::move(window->startTime),
                       std::move(window->endTime),
                       {},
                       {}});
  }
  if (auto saved = saveSoftwareStorageEntries(std::move(entries)); !saved) return saved;
  if (auto synced = syncWatcherWithStorage(); !synced) return synced;
  return syncSoftwareSchedulerWithStorageLocked();
}

common::Status Init() {
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto synced = syncWatcherWithStorage(); !synced) return synced;
  }
  return syncSoftwareSchedulerWithStorage();
}

common::Expected<Result> ClearAllForTesting() {
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto saved = saveSoftwareStorageEntries({}); !saved) return std::unexpected(saved.error());
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  return Result{"", "Cleared all software blocks."};
}

}  // namespace hushgate::software
