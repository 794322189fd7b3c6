/*
 * Answers repeated list requests from memory in two steps: a token's hash leads to a user id, and
 * that id with the list's kind leads to the list. After a miss, a caller takes a ticket, reads the
 * database and offers the result to Keep. Each change notice raises the generation, so a result
 * read before the notice is refused. One mutex guards both maps, the byte total and the
 * generation.
 */
#include "account-service/list-cache.hpp"

#include <cstring>

namespace hushgate::account {

std::size_t ListCache::TokenHasher::operator()(const TokenHash& token) const {
  // The token is random and this is a digest of it: any of its words is as good as a hash.
  std::size_t word = 0;
  std::memcpy(&word, token.data(), sizeof word);
  return word;
}

std::optional<ListCache::List> ListCache::Find(BlockKind kind, const TokenHash& token,
                                               UnixSeconds now) {
  std::lock_guard lock(mutex_);
  if (!following_) return std::nullopt;
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return std::nullopt;
  if (session->second.expiresAt <= now) {
    sessions_.erase(session);
    return std::nullopt;
  }
  const auto list = lists_.find(ListKey(kind, session->second.userId));
  if (list == lists_.end()) return std::nullopt;
  return list->second;
}

ListCache::Ticket ListCache::Take() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void ListCache::Keep(Ticket ticket, BlockKind kind, const TokenHash& token, UnixSeconds sessionEnd,
                     List list) {
  std::lock_guard lock(mutex_);
  if (!following_ || ticket != generation_) return;
  // Full: start again rather than keep track of which entry was used last. The entries come
  // back with the next request of each device.
  if (sessions_.size() >= limits_.sessions) sessions_.clear();
  sessions_.insert_or_assign(token, SessionEntry{.userId = list.userId, .expiresAt = sessionEnd});
  const std::size_t bytes = Cost(list);
  // Storing an oversized list would empty the map below and still not fit. The session entry
  // stays, so Find then misses only at the list.
  if (bytes > limits_.listBytes) return;
  const std::int64_t key = ListKey(kind, list.userId);
  if (const auto old = lists_.find(key); old != lists_.end()) {
    // Taken off before the room check, or a replaced list would count twice.
    listBytes_ -= Cost(old->second);
    lists_.erase(old);
  }
  if (listBytes_ + bytes > limits_.listBytes) {
    lists_.clear();
    listBytes_ = 0;
  }
  lists_.emplace(key, std::move(list));
  listBytes_ += bytes;
}

void ListCache::ListChanged(BlockKind kind, std::int64_t userId) {
  std::lock_guard lock(mutex_);
  // Raised even when nothing is cached for the user: a reader may be between Take and Keep.
  ++generation_;
  if (const auto found = lists_.find(ListKey(kind, userId)); found != lists_.end()) {
    listBytes_ -= Cost(found->second);
    lists_.erase(found);
  }
}

void ListCache::SessionChanged(const TokenHash& token) {
  std::lock_guard lock(mutex_);
  ++generation_;
  sessions_.erase(token);
}

void ListCache::SessionsOfUserEnded(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  ++generation_;
  // The lists can stay, since Find reaches them only through a session.
  std::erase_if(sessions_, [userId](const auto& entry) { return entry.second.userId == userId; });
}

void ListCache::Following(bool following) {
  std::lock_guard lock(mutex_);
  // Raised in both directions, so a ticket that spans a gap is refused although following_ is true
  // again.
  ++generation_;
  following_ = following;
  if (following) return;
  sessions_.clear();
  lists_.clear();
  listBytes_ = 0;
}

}  // namespace hushgate::account
