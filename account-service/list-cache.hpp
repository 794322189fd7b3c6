#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "account-service/store.hpp"

namespace hushgate::account {

// Recent answers to list requests, so that a device asking again for an unchanged list costs no
// trip to the database: the sessions seen (token hash → user and end) and each user's lists with
// their versions, already written as JSON. The store tells it what changed and whether it hears
// of every change; while it may not, nothing is kept or found.
//
// A reader that fills it takes a ticket before it reads the database; its answer is kept only
// when nothing changed in between, so an answer read before a change never outlives the change.
class ListCache final : public ChangeListener {
 public:
  struct Limits {
    std::size_t sessions = 100'000;
    // The lists' JSON texts together, each counted with kListOverhead; a list holds at most a few
    // hundred KiB.
    std::size_t listBytes = 32 * 1024 * 1024;
  };

  struct List {
    std::int64_t userId = 0;
    std::int64_t version = 0;
    std::shared_ptr<const std::string> json;
  };

  explicit ListCache(Limits limits) : limits_(limits) {}

  // The user's list of the session of `token`, when both are known and the session has not
  // ended by `now`.
  std::optional<List> Find(BlockKind kind, const TokenHash& token, UnixSeconds now);

  using Ticket = std::uint64_t;
  Ticket Take();
  // Keeps what was read after `ticket` was taken for the session of `token`, ending at
  // `sessionEnd`, unless something changed since.
  void Keep(Ticket ticket, BlockKind kind, const TokenHash& token, UnixSeconds sessionEnd,
            List list);

  void ListChanged(BlockKind kind, std::int64_t userId) override;
  void SessionChanged(const TokenHash& token) override;
  void SessionsOfUserEnded(std::int64_t userId) override;
  void Following(bool following) override;

 private:
  struct TokenHasher {
    std::size_t operator()(const TokenHash& token) const;
  };
  struct SessionEntry {
    std::int64_t userId = 0;
    UnixSeconds expiresAt = 0;
  };
  // What an entry of lists_ takes besides its text, about: the map's node, the shared text's
  // control block and the string.
  static constexpr std::size_t kListOverhead = 128;
  static std::size_t Cost(const List& list) { return list.json->size() + kListOverhead; }
  // A user's id and the list's kind in one number.
  static std::int64_t ListKey(BlockKind kind, std::int64_t userId) {
    return userId * 2 + (kind == BlockKind::Website ? 0 : 1);
  }

  const Limits limits_;
  std::mutex mutex_;
  // Raised by every change heard of; a ticket of an older value is refused.
  Ticket generation_ = 0;
  bool following_ = false;
  std::unordered_map<TokenHash, SessionEntry, TokenHasher> sessions_;
  std::unordered_map<std::int64_t, List> lists_;
  std::size_t listBytes_ = 0;
};

}  // namespace hushgate::account
