#pragma once

// Every user's own block lists as the service keeps them: checked with the rules the app's
// packages apply, and stored root-owned in <state>/<uid>/ in the files and layout the window
// keeps them in (blocked.json, blocked-software.json).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "api/common/block-list.hpp"
#include "api/common/error.hpp"

namespace hushgate::service {

// (domain or process name, startTime, endTime), as the bus carries it.
using List = std::vector<common::Block>;

enum class ListKind { Websites, Software };

// The package's rules and file for the kind.
const common::BlockKind& KindOf(ListKind kind);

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

// A list a user sent, in its stored form, or the first refusal with the sentence the window
// gives for the same list: at most kMaxListEntries blocks, each valid by the kind's rules, and
// no website the system needs (website/protected-names.hpp). A stored list is read by the
// kind's rules alone, so that a name the system has come to need since does not cost its user
// the rest of the list.
common::Expected<List> ValidateSentList(ListKind kind, const List& entries);

// Reads every user's lists under the state folder. A file that cannot be read or holds a name
// the rules refuse is left as it is and reported; the other users' lists still load. Lists an
// earlier version stored as websites.json or software.json ({"websites": [...]}) are moved into
// the window's layout on the way, once.
struct LoadedLists {
  std::map<Uid, UserLists> lists;
  // The state folder's own, and each user's, which only that user is told of.
  std::vector<common::Error> problems;
  std::map<Uid, std::vector<common::Error>> userProblems;
};
LoadedLists LoadAllLists(const std::filesystem::path& stateDir);

common::Status SaveList(const std::filesystem::path& stateDir, Uid uid, ListKind kind,
                        const List& entries);

}  // namespace hushgate::service
