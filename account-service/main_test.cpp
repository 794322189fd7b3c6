// The executable as other pieces start it: a child process with its own database.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "account-service/test-database.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ServiceProcess {
 public:
  ServiceProcess(const std::filesystem::path& folder, std::vector<std::string> args,
                 const std::string& input = "")
      : out_(folder / ("out-" + std::to_string(++count_))),
        err_(folder / ("err-" + std::to_string(count_))) {
    const auto in = folder / ("in-" + std::to_string(count_));
    std::ofstream(in) << input;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), HUSHGATE_ACCOUNT_SERVICE_EXE);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
  }

  ~ServiceProcess() {
    if (pid_ > 0 && !exit_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  // The port of the listening line, or 0 when the process ended or stayed silent.
  int Port() {
    const std::string prefix = "hushgate-account-service listening on http://127.0.0.1:";
    for (int i = 0; i < 1000; ++i) {
      const std::string out = ReadFile(out_);
      if (out.starts_with(prefix) && out.ends_with("\n")) {
        return std::stoi(out.substr(prefix.size()));
      }
      if (Exited()) return 0;
      std::this_thread::sleep_for(5ms);
    }
    return 0;
  }

  // The exit code, waiting up to five seconds; -1 for a process that had to be killed.
  int Wait() {
    for (int i = 0; i < 1000 && !Exited(); ++i) std::this_thread::sleep_for(5ms);
    if (!exit_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      exit_ = -1;
    }
    return *exit_;
  }

  void Signal(int signal) { kill(pid_, signal); }
  pid_t pid() const { return pid_; }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  bool Exited() {
    if (exit_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  static inline int count_ = 0;
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("hushgate-service-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    database_ = hushgate::account::testing::FreshDatabase(folder_ / "data");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<std::string> Args(const std::string& listen = "127.0.0.1:0") const {
    return {"--listen", listen, "--db", database_};
  }

  std::filesystem::path folder_;
  std::string database_;
};

TEST_F(ExecutableTest, ServesUntilTerminatedAndKeepsItsData) {
  std::string token;
  {
    auto args = Args();
    args.insert(args.end(), {"--allow-origin", "http://localhost:3000"});
    ServiceProcess service(folder_, args);
    const int port = service.Port();
    ASSERT_GT(port, 0) << service.Err();
    httplib::Client client("127.0.0.1", port);
    for (const std::string origin : {"http://localhost:3000", "hushgate://app"}) {
      const auto preflight = client.Options(
          "/website", {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
      ASSERT_TRUE(preflight);
      EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
    }
    const auto signedUp =
        client.Post("/api/auth/sign-up/email",
                    R"({"name": "Ann", "email": "ann@example.com", "password": "password1"})",
                    "application/json");
    ASSERT_TRUE(signedUp);
    ASSERT_EQ(signedUp->status, 200) << signedUp->body;
    token = Json::parse(signedUp->body)["token"];
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
    EXPECT_NE(service.Err().find("POST /api/auth/sign-up/email 200"), std::string::npos);
  }
  ServiceProcess again(folder_, Args());
  const int port = again.Port();
  ASSERT_GT(port, 0) << again.Err();
  httplib::Client client("127.0.0.1", port);
  const auto session = client.Get("/api/auth/get-session", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(session);
  EXPECT_EQ(Json::parse(session->body)["user"]["email"], "ann@example.com");
  again.Signal(SIGINT);
  EXPECT_EQ(again.Wait(), 0);
}

TEST_F(ExecutableTest, RefusesToStartWithAClearError) {
  ServiceProcess first(folder_, Args());
  const int port = first.Port();
  ASSERT_GT(port, 0);
  std::ofstream(folder_ / "not-a-database") << "these are not the tables you are looking for";

  struct Case {
    std::vector<std::string> args;
    std::string error;
    int exit;
  };
  const Case cases[] = {
      {Args("127.0.0.1:" + std::to_string(port)),
       "cannot listen on 127.0.0.1:" + std::to_string(port) + ": address already in use", 1},
      {{"--db", (folder_ / "not-a-database").string(), "--listen", "127.0.0.1:0"},
       "file is not a database",
       1},
      {{"--db", (folder_ / "not-a-database" / "accounts.db").string()}, "database", 1},
      // The password of a database URL is never shown, not even in its error.
      {{"--db", "postgresql://ann:secret-word@127.0.0.1:1/accounts?password=secret-word"},
       "database postgresql://ann:***@127.0.0.1:1/accounts?password=***: connect",
       1},
      {{"--db", "postgresql://ann:secret-word?a#b@127.0.0.1:1/accounts"},
       "database postgresql://ann:***@127.0.0.1:1/accounts: connect",
       1},
      {{"--db", "postgresql://127.0.0.1:1/accounts?%70assword=secret-word%zz"},
       "%70assword=***",
       1},
      {{"--db-file", (folder_ / "missing").string()}, "No such file or directory", 2},
      {{"--trusted-proxy", "10.0.0.0/33"}, "--trusted-proxy wants ADDRESS/PREFIX", 2},
      {{"--listen", "8787"}, "--listen wants HOST:PORT", 2},
      {{"--allow-origin", "*"}, "not \"*\"", 2},
      {{"--frobnicate", "1"}, "unknown option --frobnicate", 2},
  };
  for (const Case& c : cases) {
    ServiceProcess refused(folder_, c.args);
    EXPECT_EQ(refused.Wait(), c.exit) << c.error;
    EXPECT_NE(refused.Err().find(c.error), std::string::npos) << refused.Err();
    EXPECT_EQ(refused.Err().find("secret-word"), std::string::npos) << refused.Err();
    EXPECT_EQ(refused.Out().find("listening"), std::string::npos);
  }
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

// A password in the database URL shows neither in the list of processes nor in the log.
TEST_F(ExecutableTest, HidesTheDatabasePassword) {
  if (!hushgate::account::testing::UsingPostgres()) GTEST_SKIP() << "a PostgreSQL URL";
  // The tests' server trusts local connections, so it takes any password.
  std::string url = database_;
  url.insert(url.find('?') + 1, "password=secret-word&");
  ServiceProcess service(folder_, {"--listen", "127.0.0.1:0", "--db", url});
  ASSERT_GT(service.Port(), 0) << service.Err();
  const std::string arguments = ReadFile("/proc/" + std::to_string(service.pid()) + "/cmdline");
  EXPECT_NE(arguments.find("password=***"), std::string::npos) << arguments;
  EXPECT_EQ(arguments.find("secret-word"), std::string::npos) << arguments;
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_EQ(service.Err().find("secret-word"), std::string::npos);
}

// The database named by a file or by the environment, so that it never is on the command line.
TEST_F(ExecutableTest, TakesTheDatabaseFromAFileOrTheEnvironment) {
  std::ofstream(folder_ / "db") << database_ << "\n";
  auto signUp = [](int port, const std::string& email) {
    httplib::Client client("127.0.0.1", port);
    const Json body = {{"name", "Ann"}, {"email", email}, {"password", "password1"}};
    const auto reply = client.Post("/api/auth/sign-up/email", body.dump(), "application/json");
    return reply ? reply->status : 0;
  };
  {
    ServiceProcess fromFile(folder_, {"--listen", "127.0.0.1:0", "--db-file", folder_ / "db"});
    const int port = fromFile.Port();
    ASSERT_GT(port, 0) << fromFile.Err();
    EXPECT_EQ(signUp(port, "ann@example.com"), 200);
    const std::string arguments = ReadFile("/proc/" + std::to_string(fromFile.pid()) + "/cmdline");
    EXPECT_EQ(arguments.find(database_), std::string::npos) << arguments;
  }
  ASSERT_EQ(setenv("HUSHGATE_DB_URL", database_.c_str(), 1), 0);
  ServiceProcess fromEnvironment(folder_, {"--listen", "127.0.0.1:0"});
  unsetenv("HUSHGATE_DB_URL");
  const int port = fromEnvironment.Port();
  ASSERT_GT(port, 0) << fromEnvironment.Err();
  EXPECT_EQ(signUp(port, "ann@example.com"), 409);  // the same database
}

TEST_F(ExecutableTest, ResetPasswordEndsSessionsAndStoresAnArgon2idHash) {
  auto signIn = [](int port, const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    const Json body = {{"email", "ann@example.com"}, {"password", password}};
    auto reply = client.Post("/api/auth/sign-in/email", body.dump(), "application/json");
    return reply ? reply->status : 0;
  };
  std::string token;
  {
    ServiceProcess service(folder_, Args());
    const int port = service.Port();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    const auto signedUp =
        client.Post("/api/auth/sign-up/email",
                    R"({"name": "Ann", "email": "ann@example.com", "password": "password1"})",
                    "application/json");
    ASSERT_TRUE(signedUp);
    token = Json::parse(signedUp->body)["token"];
    service.Signal(SIGTERM);
    ASSERT_EQ(service.Wait(), 0);
  }
  const auto db = Args()[3];
  ServiceProcess tooShort(folder_, {"--db", db, "--reset-password", "ann@example.com"}, "short\n");
  EXPECT_EQ(tooShort.Wait(), 1);
  EXPECT_NE(tooShort.Err().find("Password must be at least 8 characters."), std::string::npos);
  ServiceProcess unknown(folder_, {"--db", db, "--reset-password", "bob@example.com"}, "x\n");
  EXPECT_EQ(unknown.Wait(), 1);
  EXPECT_NE(unknown.Err().find("no account"), std::string::npos);
  ServiceProcess reset(folder_, {"--db", db, "--reset-password", "ann@example.com"},
                       "new password\n");
  EXPECT_EQ(reset.Wait(), 0) << reset.Err();

  ServiceProcess service(folder_, Args());
  const int port = service.Port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(signIn(port, "password1"), 401);
  EXPECT_EQ(signIn(port, "new password"), 200);
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/website", {{"Authorization", "Bearer " + token}})->status, 401);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);

  // The executable hashes at the interactive cost, whatever the in-process tests use.
  EXPECT_EQ(hushgate::account::testing::QueryNumber(
                db,
                "SELECT count(*) FROM users WHERE password_hash LIKE "
                "'$argon2id$v=19$m=65536,t=2,p=1$%' AND password_hash NOT LIKE '%new password%'"),
            1);
}

// The database holds e-mail addresses and password hashes: no other user of the computer may
// read it, also when an earlier start left the files and the folder readable by everyone.
TEST_F(ExecutableTest, KeepsItsDataToItsUser) {
  if (hushgate::account::testing::UsingPostgres()) GTEST_SKIP() << "a SQLite file's modes";
  namespace fs = std::filesystem;
  const fs::path data = folder_ / "xdg" / "hushgate";
  const fs::path db = data / "accounts.db";
  auto signUp = [](int port, const std::string& email) {
    httplib::Client client("127.0.0.1", port);
    const Json body = {{"name", "Ann"}, {"email", email}, {"password", "password1"}};
    const auto reply = client.Post("/api/auth/sign-up/email", body.dump(), "application/json");
    return reply ? reply->status : 0;
  };
  auto modeOf = [](const fs::path& path) {
    return static_cast<int>(fs::status(path).permissions() & fs::perms::mask);
  };
  {
    // Killed after a write, so the write-ahead log and shared-memory files stay behind.
    ServiceProcess first(folder_, {"--listen", "127.0.0.1:0", "--db", db.string()});
    const int port = first.Port();
    ASSERT_GT(port, 0) << first.Err();
    EXPECT_EQ(modeOf(data), 0700);
    ASSERT_EQ(signUp(port, "ann@example.com"), 200);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(modeOf(db.string() + suffix), 0600) << suffix;
    }
  }
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path file = db.string() + suffix;
    ASSERT_TRUE(fs::exists(file)) << suffix;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }
  // The default location, under the data folder of the environment.
  ASSERT_EQ(setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1), 0);
  ServiceProcess again(folder_, {"--listen", "127.0.0.1:0"});
  unsetenv("XDG_DATA_HOME");
  const int port = again.Port();
  ASSERT_GT(port, 0) << again.Err();
  EXPECT_EQ(signUp(port, "bob@example.com"), 200);
  EXPECT_EQ(modeOf(data), 0700);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(modeOf(db.string() + suffix), 0600) << suffix;
  }
}

}  // namespace
