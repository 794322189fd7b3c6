#include "process-starts.hpp"

#include <arpa/inet.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace hushgate::service {
namespace {

// Where the event's kind sits in a report: after the netlink and the connector headers.
constexpr unsigned kWhatOffset = NLMSG_LENGTH(0) + sizeof(cn_msg) + offsetof(proc_event, what);

// Only program starts reach the service; forks and exits, far more frequent, are dropped in the
// kernel and do not wake it.
sock_filter kOnlyExec[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kWhatOffset),
    // A loaded word is read in network order; the field is in the machine's.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, htonl(proc_event::PROC_EVENT_EXEC), 0, 1),
    BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
    BPF_STMT(BPF_RET | BPF_K, 0),
};

common::Status Subscribe(int fd) {
  constexpr size_t kSize = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
  alignas(nlmsghdr) char request[kSize] = {};
  auto* header = reinterpret_cast<nlmsghdr*>(request);
  header->nlmsg_len = kSize;
  header->nlmsg_type = NLMSG_DONE;
  auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
  message->id.idx = CN_IDX_PROC;
  message->id.val = CN_VAL_PROC;
  message->len = sizeof(proc_cn_mcast_op);
  const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
  std::memcpy(message->data, &op, sizeof op);
  if (send(fd, request, kSize, 0) != static_cast<ssize_t>(kSize)) {
    return std::unexpected(common::ErrorFromErrno("listen to process starts", errno));
  }
  return {};
}

// The kernel acknowledges a subscription it takes. It ignores, without a word, one from a
// process outside the first PID namespace (the ids it reports would mean nothing there), so a
// missing acknowledgement means no reports will come.
common::Status AwaitAcknowledgement(int fd) {
  constexpr int kPatienceMilliseconds = 1000;
  alignas(nlmsghdr) char buffer[4096];
  for (int waited = 0; waited < kPatienceMilliseconds; waited += 50) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 50) <= 0) continue;
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0 || from.nl_pid != 0) continue;
    auto remaining = static_cast<unsigned>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event))) continue;
      const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(header));
      proc_event event;
      std::memcpy(&event, message->data, sizeof event);
      if (event.what != proc_event::PROC_EVENT_NONE) continue;
      if (event.event_data.ack.err != 0) {
        return std::unexpected(common::ErrorFromErrno("listen to process starts",
                                                      static_cast<int>(event.event_data.ack.err)));
      }
      return {};
    }
  }
  return common::Fail("listen to process starts: no answer from the kernel");
}

}  // namespace

common::Expected<ProcessStarts> ProcessStarts::Open() {
  const int fd = socket(PF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_CONNECTOR);
  if (fd < 0) return std::unexpected(common::ErrorFromErrno("open process connector", errno));
  ProcessStarts starts(fd);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = CN_IDX_PROC;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(common::ErrorFromErrno("bind process connector", errno));
  }
  if (auto subscribed = Subscribe(fd); !subscribed) return std::unexpected(subscribed.error());
  if (auto acknowledged = AwaitAcknowledgement(fd); !acknowledged) {
    return std::unexpected(acknowledged.error());
  }
  const sock_fprog program{static_cast<unsigned short>(std::size(kOnlyExec)), kOnlyExec};
  if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
    return std::unexpected(common::ErrorFromErrno("filter process connector", errno));
  }
  return starts;
}

ProcessStarts::ProcessStarts(ProcessStarts&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ProcessStarts::~ProcessStarts() {
  if (fd_ >= 0) close(fd_);
}

bool ProcessStarts::Drain(const std::function<void(software::ProcessId)>& onStart) {
  alignas(nlmsghdr) char buffer[8192];
  bool complete = true;
  while (true) {
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {
        complete = false;
        continue;
      }
      return complete;
    }
    // Only the kernel's reports count; anyone may send to a netlink address.
    if (from.nl_pid != 0) continue;
    auto remaining = static_cast<unsigned>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event))) continue;
      const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(header));
      if (message->id.idx != CN_IDX_PROC || message->id.val != CN_VAL_PROC) continue;
      proc_event event;
      std::memcpy(&event, message->data, sizeof event);
      if (event.what == proc_event::PROC_EVENT_EXEC) {
        onStart(static_cast<software::ProcessId>(event.event_data.exec.process_tgid));
      }
    }
  }
}

}  // namespace hushgate::service
