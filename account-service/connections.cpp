#include "account-service/connections.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace hushgate::account {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the worker serving a connection knows about it; one per thread.
struct ConnectionState {
  bool closeAfterAnswer = false;
  bool timedOut = false;
};
thread_local ConnectionState* tConnection = nullptr;
// Set while the accepting thread runs a connection that is to be refused at once.
thread_local bool tRefuseAtOnce = false;

int PollFor(socket_t sock, short events, milliseconds timeout) {
  pollfd entry{.fd = sock, .events = events, .revents = 0};
  const int count =
      timeout.count() > 0 ? static_cast<int>(std::min<long long>(timeout.count(), 1 << 30)) : 0;
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, count);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

milliseconds Timeout(time_t seconds, time_t microseconds) {
  return milliseconds(seconds * 1000 + microseconds / 1000);
}

std::string NumericHost(const sockaddr_storage& address, socklen_t length) {
  std::array<char, NI_MAXHOST> host{};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                  nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host.data();
}

int NumericPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

// Reads away what the client still sends, within a small budget, so that closing the socket
// does not reset the connection before the client has read the answer.
void Drain(socket_t sock, milliseconds budget) {
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + budget;
  std::array<char, 4096> sink;
  std::size_t drained = 0;
  while (drained < (1u << 20)) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (budget.count() > 0 && (left.count() <= 0 || PollFor(sock, POLLIN, left) <= 0)) break;
    const ssize_t n = ::recv(sock, sink.data(), sink.size(), budget.count() > 0 ? 0 : MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

// A refusal written straight to the socket, before any request has been read.
void Refuse(socket_t sock, std::string_view message, milliseconds drainBudget) {
  const std::string body = std::string(R"({"message":")") + std::string(message) + "\"}";
  const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
  (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Drain(sock, drainBudget);
}

// The socket of one connection, read through a buffer. While a request is read, every read waits
// no later than the request's deadline, and the size of its line and headers is bounded.
class SocketStream : public httplib::Stream {
 public:
  SocketStream(socket_t sock, const ConnectionLimits& limits, milliseconds readTimeout,
               milliseconds writeTimeout)
      : sock_(sock), limits_(limits), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      remoteHost_ = NumericHost(address, length);
      remotePort_ = NumericPort(address);
    }
  }

  void BeginRequest() {
    inHeaders_ = true;
    headerBytes_ = 0;
    deadline_ = Clock::now() + limits_.requestDeadline;
  }
  void EndHeaders() { inHeaders_ = false; }
  bool HasBuffered() const { return offset_ < filled_; }
  // True when the request's line and headers did not arrive in size, or the request in time.
  bool refused() const { return refused_; }
  const std::string& remoteHost() const { return remoteHost_; }

  bool is_readable() const override {
    return offset_ < filled_ || PollFor(sock_, POLLIN, WaitLimit()) > 0;
  }

  bool is_writable() const override { return PollFor(sock_, POLLOUT, writeTimeout_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == filled_) {
      if (inHeaders_ && headerBytes_ >= limits_.maxHeaderBytes) return Refused();
      const milliseconds wait = WaitLimit();
      if (wait.count() <= 0 || PollFor(sock_, POLLIN, wait) <= 0) {
        if (Clock::now() < deadline_) return -1;
        if (tConnection != nullptr) tConnection->timedOut = true;
        return Refused();
      }
      ssize_t n = 0;
      do {
        n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      offset_ = 0;
      filled_ = static_cast<std::size_t>(n);
      if (inHeaders_) headerBytes_ += filled_;
    }
    const std::size_t count = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remoteHost_;
    port = remotePort_;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = NumericHost(address, length);
      port = NumericPort(address);
    }
  }

  socket_t socket() const override { return sock_; }

 private:
  milliseconds WaitLimit() const {
    const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
    return std::min(readTimeout_, left);
  }

  ssize_t Refused() {
    refused_ = true;
    return -1;
  }

  socket_t sock_;
  const ConnectionLimits& limits_;
  milliseconds readTimeout_;
  milliseconds writeTimeout_;
  std::string remoteHost_;
  int remotePort_ = 0;
  bool inHeaders_ = false;
  bool refused_ = false;
  std::size_t headerBytes_ = 0;
  Clock::time_point deadline_;
  std::array<char, 4096> buffer_{};
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

// A fixed set of workers and a bounded queue of connections waiting for them. A connection
// that finds every worker busy and the queue full is run at once on the accepting thread, where it
// is only refused.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t workers, std::size_t queued) {
    workers = std::max<std::size_t>(workers, 1);
    capacity_ = workers + queued;
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  }

  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      // Counted by the jobs taken, not by the workers seen waiting: a worker thread that has not
      // yet begun to wait still has room for a connection.
      if (jobs_.size() + busy_ < capacity_) {
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return;
      }
    }
    tRefuseAtOnce = true;
    job();
    tRefuseAtOnce = false;
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
      }
      job();
      std::lock_guard lock(mutex_);
      --busy_;
    }
  }

  std::size_t capacity_ = 0;  // workers and places in the queue
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

constexpr const char* kBusy = "The account service is busy. Please try again in a moment.";
constexpr const char* kTooManyConnections =
    "Too many connections from this address. Please try again in a moment.";

}  // namespace

// Counts one open connection of an address for as long as it lives.
class GuardedServer::PeerCount {
 public:
  PeerCount(GuardedServer& server, const std::string& peer) : server_(server), peer_(peer) {
    std::lock_guard lock(server_.peersMutex_);
    std::size_t& count = server_.peers_[peer_];
    // A trusted proxy brings the connections of all its clients.
    admitted_ = count < server_.limits_.perPeer || server_.proxies_.Contains(peer_);
    if (admitted_) ++count;
    if (count == 0) server_.peers_.erase(peer_);
  }
  ~PeerCount() {
    if (!admitted_) return;
    std::lock_guard lock(server_.peersMutex_);
    const auto found = server_.peers_.find(peer_);
    if (--found->second == 0) server_.peers_.erase(found);
  }
  PeerCount(const PeerCount&) = delete;
  PeerCount& operator=(const PeerCount&) = delete;
  bool admitted() const { return admitted_; }

 private:
  GuardedServer& server_;
  std::string peer_;
  bool admitted_ = false;
};

GuardedServer::GuardedServer(ConnectionLimits limits, TrustedProxies proxies)
    : limits_(limits), proxies_(std::move(proxies)) {
  new_task_queue = [this] { return new BoundedPool(limits_.workers, limits_.queued); };
}

void GuardedServer::CloseAfterAnswer() {
  if (tConnection != nullptr) tConnection->closeAfterAnswer = true;
}

void GuardedServer::Adopt(socket_t sock) {
  adopted_ = true;
  svr_sock_ = sock;
  // The accept loop waits at most this long before it looks whether Stop took the socket away;
  // without a shutdown nothing else would wake it.
  set_idle_interval(0, 200'000);
}

void GuardedServer::Stop() {
  if (!adopted_) {
    stop();
    return;
  }
  // The process's own copy of the socket stays open until it exits; the socket is its holder's.
  svr_sock_ = INVALID_SOCKET;
}
bool GuardedServer::RequestTimedOut() { return tConnection != nullptr && tConnection->timedOut; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (tRefuseAtOnce) {
    Refuse(sock, kBusy, milliseconds(0));
  } else {
    served = Serve(sock);
  }
  ::close(sock);
  return served;
}

bool GuardedServer::Serve(socket_t sock) {
  SocketStream stream(sock, limits_, Timeout(read_timeout_sec_, read_timeout_usec_),
                      Timeout(write_timeout_sec_, write_timeout_usec_));
  const PeerCount peer(*this, stream.remoteHost());
  if (!peer.admitted()) {
    Refuse(sock, kTooManyConnections, milliseconds(100));
    return false;
  }
  ConnectionState state;
  tConnection = &state;
  bool served = true;
  const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    // Waits for the next request in short steps, so that a stopped server ends idle connections.
    bool readable = stream.HasBuffered();
    for (auto until = Clock::now() + keepAlive; !readable && Clock::now() < until;) {
      if (svr_sock_ == INVALID_SOCKET) break;
      readable = PollFor(sock, POLLIN, milliseconds(100)) > 0;
    }
    if (!readable || svr_sock_ == INVALID_SOCKET) break;
    stream.BeginRequest();
    bool clientCloses = false;
    served = process_request(stream, left == 1, clientCloses, [&](httplib::Request& req) {
      stream.EndHeaders();
      std::string forwardedFor;
      for (std::size_t i = 0; i < req.get_header_value_count("X-Forwarded-For"); ++i) {
        if (i > 0) forwardedFor += ',';
        forwardedFor += req.get_header_value("X-Forwarded-For", i);
      }
      req.remote_addr = proxies_.ClientAddress(req.remote_addr, forwardedFor);
      // A request with neither length nor chunks has no body.
      if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        req.set_header("Content-Length", "0");
      }
    });
    if (!served || clientCloses || stream.refused() || state.closeAfterAnswer) break;
  }
  tConnection = nullptr;
  Drain(sock, state.closeAfterAnswer ? milliseconds(1000) : milliseconds(0));
  return served;
}

}  // namespace hushgate::account
