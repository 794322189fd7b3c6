// The executable started the way systemd starts it for a socket unit: the listening socket is
// open as descriptor 3 and LISTEN_FDS/LISTEN_PID name it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Socket {
  int fd = -1;
  int port = 0;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// A TCP socket bound on loopback, listening when `listen` is true.
void OpenSocket(Socket& socket, int type, bool listen) {
  socket.fd = ::socket(AF_INET, type, 0);
  ASSERT_GE(socket.fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length);
  socket.port = ntohs(address.sin_port);
  if (listen) {
    ASSERT_EQ(::listen(socket.fd, 16), 0);
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PassedSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("hushgate-socket-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    std::filesystem::remove_all(folder_);
  }

  // Starts the service with `fd` as its descriptor 3 and the variables systemd sets. --listen
  // names an address the service must not use instead.
  void Start(int fd) {
    const std::string out = (folder_ / "out").string();
    const std::string db = (folder_ / "accounts.db").string();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::dup2(fd, 3);
      ::setenv("LISTEN_FDS", "1", 1);
      ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
      ::execl(HUSHGATE_ACCOUNT_SERVICE_EXE, HUSHGATE_ACCOUNT_SERVICE_EXE, "--listen", "127.0.0.1:1",
              "--db", db.c_str(), nullptr);
      ::_exit(127);
    }
  }

  // The exit status, killing the process after five seconds.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

  std::string Output() const { return ReadFile(folder_ / "out"); }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

TEST_F(PassedSocketTest, ServesOnItAndLeavesItListeningForTheNextStart) {
  Socket held;
  OpenSocket(held, SOCK_STREAM, true);
  for (int start = 0; start < 2; ++start) {
    Start(held.fd);
    httplib::Client client("127.0.0.1", held.port);
    auto page = client.Get("/signup");
    for (int i = 0; i < 500 && !page; ++i) {
      std::this_thread::sleep_for(10ms);
      page = client.Get("/signup");
    }
    ASSERT_TRUE(page) << Output();
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(Output().find("listening on http://127.0.0.1:" + std::to_string(held.port) +
                            " (socket from systemd)"),
              std::string::npos)
        << Output();
    client.stop();
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Output();
    // Still listening: a connection waits in the queue for the next start instead of being
    // refused. A socket the service had shut down would refuse it.
    Socket probe;
    probe.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(held.port));
    EXPECT_EQ(::connect(probe.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "start " << start << ": " << std::strerror(errno);
  }
}

TEST_F(PassedSocketTest, RefusesASocketItCannotServeOn) {
  struct Case {
    const char* name;
    int type;
    bool listen;
  };
  for (const Case& c :
       {Case{"datagram", SOCK_DGRAM, false}, Case{"not listening", SOCK_STREAM, false}}) {
    Socket passed;
    OpenSocket(passed, c.type, c.listen);
    Start(passed.fd);
    EXPECT_EQ(Wait(), 1) << c.name;
    EXPECT_NE(Output().find("the service takes one listening TCP socket"), std::string::npos)
        << c.name << ": " << Output();
  }
}

}  // namespace
