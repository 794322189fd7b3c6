#pragma once

// Program starts as the kernel reports them (the process-event connector), so that a blocked
// program is ended as it starts instead of at the next pass. The connector answers only in the
// first network namespace and only to a process with CAP_NET_ADMIN; elsewhere Open fails and
// the periodic pass is all there is.

#include <functional>

#include "api/common/error.hpp"
#include "api/software/processes.hpp"

namespace hushgate::service {

class ProcessStarts {
 public:
  static common::Expected<ProcessStarts> Open();
  ProcessStarts(ProcessStarts&& other) noexcept;
  ProcessStarts& operator=(ProcessStarts&&) = delete;
  ~ProcessStarts();

  // Readable when starts are waiting.
  int fd() const { return fd_; }

  // Hands each process that has started a new program since the last call to onStart. Returns
  // false when the kernel dropped reports (its buffer ran full): a full pass must follow.
  bool Drain(const std::function<void(software::ProcessId)>& onStart);

 private:
  explicit ProcessStarts(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace hushgate::service
