#pragma once

// A POSIX file descriptor that is closed on every path out of its scope.

#include <unistd.h>

#include <utility>

namespace hushgate::common {

class UniqueFd {
 public:
  // Takes the descriptor over; a negative one (a failed open) is held as it is, to be tested.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace hushgate::common
