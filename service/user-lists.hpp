#pragma once

// Every user's own block lists as the service keeps them: checked with the rules the app's
// packages apply, and stored root-owned as <state>/<uid>/websites.json and software.json.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::service {

// (domain or process name, startTime, endTime), as the bus carries it.
struct ListEntry {
  std::string name;
  std::string startTime;
  std::string endTime;

  friend bool operator==(const ListEntry&, const ListEntry&) = default;
  friend auto operator<=>(const ListEntry&, const ListEntry&) = default;
};
using List = std::vector<ListEntry>;

enum class ListKind { Websites, Software };

struct UserLists {
  List websites;
  List software;

  List& of(ListKind kind) { return kind == ListKind::Websites ? websites : software; }
  const List& of(ListKind kind) const { return kind == ListKind::Websites ? websites : software; }
};

using Uid = std::uint32_t;

// The most entries one list may hold: the account service keeps no more per account.
inline constexpr std::size_t kMaxListEntries = 1000;
common::Error TooLongListError();

// The list in its stored form (canonical names, "HH:MM" times), or the first entry's refusal
// with the sentence the app gives for the same list.
common::Expected<List> ValidateList(ListKind kind, const List& entries);

// Reads every user's lists under the state folder. A file that cannot be read or holds a name
// the rules refuse is left as it is and reported; the other users' lists still load.
struct LoadedLists {
  std::map<Uid, UserLists> lists;
  // The state folder's own, and each user's, which only that user is told of.
  std::vector<common::Error> problems;
  std::map<Uid, common::Error> userProblems;
};
LoadedLists LoadAllLists(const std::filesystem::path& stateDir);

common::Status SaveList(const std::filesystem::path& stateDir, Uid uid, ListKind kind,
                        const List& entries);

}  // namespace hushgate::service
