/*
 * Keeps users' block lists on disk, one folder per numeric uid under the state folder and one
 * store file per list kind. LoadAllLists walks those folders and calls LoadList for both kinds,
 * which first has MigrateOldFile bring in a file of the old layout, then loads and validates the
 * store. KindOf supplies the rules and file name for loading, checking and saving alike. Nothing
 * is cached between calls: the files are the only state, and a failure stays confined to one
 * user's one list.
 */
#include "user-lists.hpp"

#include <charconv>
#include <system_error>

#include "api/common/block-store.hpp"
#include "api/common/json-store.hpp"
#include "api/software/process-name.hpp"
#include "api/website/domain.hpp"

namespace hushgate::service {
namespace {

common::BlockStore StoreOf(const std::filesystem::path& userDir, ListKind kind) {
  // Loading, saving and migration take their path from here, so a list that one of them writes is
  // found by the others.
  const common::BlockKind& rules = KindOf(kind);
  return {rules, userDir / rules.file.fileName, common::SystemNow};
}

// The file and list name an earlier version kept the kind's list under.
std::filesystem::path OldFile(const std::filesystem::path& userDir, ListKind kind) {
  return userDir / (kind == ListKind::Websites ? "websites.json" : "software.json");
}
const char* OldListName(ListKind kind) {
  return kind == ListKind::Websites ? "websites" : "software";
}

// Moves a list of the earlier layout into the store and removes the old file. An old file that
// cannot be read stays as it is and is the error; one that is already moved is only removed.
common::Status MigrateOldFile(const std::filesystem::path& userDir, ListKind kind,
                              const common::BlockStore& store) {
  const std::filesystem::path old = OldFile(userDir, kind);
  auto content = common::ReadStoreFile(old);
  if (!content) return common::FailWrapped("read " + old.string(), content.error());
  // An empty optional means there is no old file. That is success, and the way out for every load
  // after the move.
  if (!*content) return {};
  std::error_code ec;
  // A store file already in place wins: the old entries are neither parsed nor merged, and only
  // the removal below remains.
  if (!std::filesystem::exists(store.path(), ec)) {
    // Its entries are the store's under another list name.
    auto json = common::ParseJson(**content);
    if (!json) return common::FailWrapped("read " + old.string(), json.error());
    const common::Json* items = common::FindMember(*json, OldListName(kind));
    if (items == nullptr || !items->is_array()) {
      return common::Fail("read " + old.string() + ": no " + OldListName(kind) + " list");
    }
    // Rewrapping lets the store's own decoder check the entries: {"websites": [x]} is decoded as
    // {"entries": [x]}.
    auto decoded = common::DecodeBlockStore(
        KindOf(kind).file, common::FormatStoreJson(common::Json{{"entries", *items}}));
    if (!decoded) return common::FailWrapped("read " + old.string(), decoded.error());
    // Saving comes before removing. If it fails, the old file is still there and the next load
    // tries again.
    if (auto saved = store.Save(std::move(decoded->entries)); !saved) return saved;
  }
  // An old file that has vanished meanwhile is no error: remove then returns false and leaves ec
  // clear.
  std::filesystem::remove(old, ec);
  if (ec) return std::unexpected(common::ErrorFromErrno("remove " + old.string(), ec.value()));
  return {};
}

common::Expected<List> LoadList(const std::filesystem::path& userDir, ListKind kind) {
  const common::BlockStore store = StoreOf(userDir, kind);
  // Must run before Load, which would otherwise miss entries still held in the old file. An
  // unreadable old file fails the list even when the store file exists, because it is read first.
  if (auto migrated = MigrateOldFile(userDir, kind, store); !migrated) {
    return std::unexpected(migrated.error());
  }
  auto entries = store.Load();
  if (!entries) return common::FailWrapped("read " + store.path().string(), entries.error());
  // One refused entry fails the whole list. Callers get the validator's result, not the entries as
  // loaded.
  auto valid = common::ValidateBlocks(KindOf(kind), *entries);
  if (!valid) return common::FailWrapped("read " + store.path().string(), valid.error());
  return valid;
}

}  // namespace

const common::BlockKind& KindOf(ListKind kind) {
  return kind == ListKind::Websites ? website::kWebsiteBlocks : software::kSoftwareBlocks;
}

common::Error TooLongListError() {
  return common::Error("a list may hold at most " + std::to_string(kMaxListEntries) + " entries");
}

common::Expected<List> ValidateSentList(ListKind kind, const List& entries) {
  // The count is checked before any entry: 1000 entries go on to the rules, 1001 are refused at
  // once.
  if (entries.size() > kMaxListEntries) return std::unexpected(TooLongListError());
  return common::ValidateSentBlocks(KindOf(kind), entries);
}

LoadedLists LoadAllLists(const std::filesystem::path& stateDir) {
  LoadedLists loaded;
  std::error_code ec;
  std::filesystem::directory_iterator folders(stateDir, ec);
  if (ec) {
    // A state folder that does not exist yet means no lists, not a problem; other errors are
    // reported.
    if (ec != std::errc::no_such_file_or_directory) {
      loaded.problems.push_back(common::ErrorFromErrno("read " + stateDir.string(), ec.value()));
    }
    return loaded;
  }
  for (const auto& folder : folders) {
    const std::string name = folder.path().filename().string();
    Uid uid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), uid);
    // The whole name must be a number that fits a Uid: "1000" is taken, while "1000.bak" stops
    // early and "4294967296" overflows, so both are skipped.
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    UserLists lists;
    for (const ListKind kind : {ListKind::Websites, ListKind::Software}) {
      auto entries = LoadList(folder.path(), kind);
      if (!entries) {
        // The other kind is still loaded; the failed one stays an empty list.
        loaded.userProblems[uid].push_back(entries.error());
        continue;
      }
      lists.of(kind) = std::move(*entries);
    }
    // Added even when both kinds failed, so an empty list here may also mean an unreadable one;
    // userProblems tells them apart.
    loaded.lists.emplace(uid, std::move(lists));
  }
  return loaded;
}

// Applies neither the entry limit nor the check for sent lists itself; ValidateSentList is a
// separate step for the caller.
common::Status SaveList(const std::filesystem::path& stateDir, Uid uid, ListKind kind,
                        const List& entries) {
  return StoreOf(stateDir / std::to_string(uid), kind).Save(entries);
}

}  // namespace hushgate::service
