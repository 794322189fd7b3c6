#include "user-lists.hpp"

#include <charconv>
#include <system_error>

#include "api/common/daily-time.hpp"
#include "api/common/json-store.hpp"
#include "api/software/process-name.hpp"
#include "api/software/protected-programs.hpp"
#include "api/website/domain.hpp"
#include "api/website/protected-names.hpp"

namespace hushgate::service {
namespace {

const char* FileName(ListKind kind) {
  return kind == ListKind::Websites ? "websites.json" : "software.json";
}
const char* ListKey(ListKind kind) { return kind == ListKind::Websites ? "websites" : "software"; }
const char* NameKey(ListKind kind) { return kind == ListKind::Websites ? "domain" : "processName"; }

// The checks and their order are those of the packages' SyncBlocked, so that the app and the
// service refuse the same list with the same sentence.
common::Expected<ListEntry> ValidateEntry(ListKind kind, const ListEntry& entry,
                                          const website::ProtectedNames& protectedNames) {
  if (kind == ListKind::Websites) {
    std::string domain = website::canonicalDomain(entry.name);
    auto window = common::ValidateDailyBlockWindow(entry.startTime, entry.endTime);
    if (!window) return std::unexpected(window.error());
    if (auto safe = website::checkHostsName(domain); !safe) return std::unexpected(safe.error());
    if (auto blockable = website::checkBlockableDomain(domain, protectedNames); !blockable) {
      return std::unexpected(blockable.error());
    }
    return ListEntry{std::move(domain), std::move(window->startTime), std::move(window->endTime)};
  }
  std::string name = software::canonicalProcessName(entry.name);
  if (auto blockable = software::checkBlockableProcessName(name); !blockable) {
    return std::unexpected(blockable.error());
  }
  auto window = common::ValidateDailyBlockWindow(entry.startTime, entry.endTime);
  if (!window) return std::unexpected(window.error());
  return ListEntry{std::move(name), std::move(window->startTime), std::move(window->endTime)};
}

common::Expected<List> ValidateEntries(ListKind kind, const List& entries,
                                       const website::ProtectedNames& protectedNames) {
  if (entries.size() > kMaxListEntries) return std::unexpected(TooLongListError());
  List valid;
  valid.reserve(entries.size());
  for (const auto& entry : entries) {
    auto checked = ValidateEntry(kind, entry, protectedNames);
    if (!checked) return std::unexpected(checked.error());
    valid.push_back(std::move(*checked));
  }
  return valid;
}

common::Expected<List> ParseList(ListKind kind, std::string_view content) {
  auto json = common::ParseJson(content);
  if (!json) return std::unexpected(json.error());
  const common::Json* items = common::FindMember(*json, ListKey(kind));
  if (items == nullptr || !items->is_array()) {
    return common::Fail(std::string("no ") + ListKey(kind) + " list");
  }
  List entries;
  for (const auto& item : *items) {
    ListEntry entry;
    for (auto [key, field] :
         {std::pair{NameKey(kind), &entry.name}, std::pair{"startTime", &entry.startTime},
          std::pair{"endTime", &entry.endTime}}) {
      const common::Json* value = common::FindMember(item, key);
      if (value == nullptr || !value->is_string()) {
        return common::Fail(std::string("entry without ") + key);
      }
      *field = value->get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  // A stored list was checked against the names the system needed when it was sent; a name the
  // system has needed since does not cost the user the rest of the list.
  return ValidateEntries(kind, entries, website::ProtectedNames{});
}

}  // namespace

common::Error TooLongListError() {
  return common::Error("a list may hold at most " + std::to_string(kMaxListEntries) + " entries");
}

common::Expected<List> ValidateList(ListKind kind, const List& entries) {
  return ValidateEntries(
      kind, entries,
      kind == ListKind::Websites ? website::readProtectedNames() : website::ProtectedNames{});
}

LoadedLists LoadAllLists(const std::filesystem::path& stateDir) {
  LoadedLists loaded;
  std::error_code ec;
  std::filesystem::directory_iterator folders(stateDir, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      loaded.problems.push_back(common::ErrorFromErrno("read " + stateDir.string(), ec.value()));
    }
    return loaded;
  }
  for (const auto& folder : folders) {
    const std::string name = folder.path().filename().string();
    Uid uid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), uid);
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    UserLists lists;
    for (const ListKind kind : {ListKind::Websites, ListKind::Software}) {
      const auto path = folder.path() / FileName(kind);
      auto content = common::ReadStoreFile(path);
      common::Expected<List> entries = List{};
      if (!content) {
        entries = std::unexpected(content.error());
      } else if (*content) {
        entries = ParseList(kind, **content);
      }
      if (!entries) {
        loaded.userProblems.insert_or_assign(
            uid, common::Error::Wrap("read " + path.string(), entries.error()));
        continue;
      }
      lists.of(kind) = std::move(*entries);
    }
    loaded.lists.emplace(uid, std::move(lists));
  }
  return loaded;
}

common::Status SaveList(const std::filesystem::path& stateDir, Uid uid, ListKind kind,
                        const List& entries) {
  common::Json items = common::Json::array();
  for (const auto& entry : entries) {
    items.push_back(common::Json{
        {NameKey(kind), entry.name}, {"startTime", entry.startTime}, {"endTime", entry.endTime}});
  }
  const common::Json document{{ListKey(kind), std::move(items)}};
  return common::WriteStoreFile(stateDir / std::to_string(uid) / FileName(kind),
                                common::FormatStoreJson(document));
}

}  // namespace hushgate::service
