/*
 * Drives a real AccountService end to end over loopback HTTP, with a fixture that owns the
 * service, its thread and a fresh database. Most requests go through Call, which opens a client
 * per request and turns the answer into a Reply; a few tests write to raw sockets instead, for
 * traffic the HTTP client would not produce. The service gets its own copy of options_ when it is
 * built, so a test that changes an option runs Stop, edits options_, then runs Start; the database
 * outlives that restart. The clock and the log callback stay tied to the fixture, which is how a
 * test moves time in a running service and reads what it logged.
 */
#include "account-service/server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "account-service/migrations.hpp"
#include "account-service/rules.hpp"
#include "account-service/test-database.hpp"

namespace hushgate::account {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// An answer detached from the client that fetched it. A status of 0 means that no answer came. The
// text is kept beside the parsed body because an empty 304 or an HTML page is not JSON and leaves
// body as a discarded value.
struct Reply {
  int status = 0;
  std::string text;
  Json body;
  httplib::Headers headers;

  // Gives "" for a header that is absent, so a comparison with "" is how the tests check that none
  // was sent. The name matches in any letter case, as httplib's header map ignores it.
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// A real service on a spare loopback port with a database of its own (a SQLite file, or a
// PostgreSQL schema when the tests run against PostgreSQL), in this process so the tests can move
// its clock.
class ServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, so cleaning
  // up has to cope with a setup that ended early.
  void SetUp() override {
    ASSERT_TRUE(InitCrypto());
    // The random number keeps test processes that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("hushgate-accounts-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    database_ = testing::FreshDatabase(folder_);
    // Keeps the many sign-ups of these tests cheap. The two tests about hashes that overlap put
    // the interactive cost back.
    options_.passwordCost = PasswordCost::Minimal;
    // The offset is read at each call, so storing a new value moves the time of a running service
    // without a restart: 900 makes it believe that 15 minutes more have passed. The lambda refers
    // to the fixture, so the service has to end before the fixture does.
    options_.clock = [this] { return common::SystemNow() + std::chrono::seconds(clockOffset_); };
    // Runs on the service's threads, hence the lock. The line arrives as a view, so its text is
    // copied into a string of our own before the callback returns.
    options_.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    };
    Start();
  }

  // The service and its store are closed first, because with SQLite the database file lives in
  // this folder.
  void TearDown() override {
    Stop();
    std::filesystem::remove_all(folder_);
  }

  // Opens the store, builds the service on it, binds and serves on a thread of its own. It must
  // follow SetUp or Stop: assigning to thread_ while it still holds a running thread would
  // terminate the process. Each start may get another port, so values made from port_, such as
  // Host(), have to be computed afresh after it.
  void Start() {
    auto store = Store::Open(database());
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    // The service keeps working on the store behind store_, which is therefore set first and is
    // released last in Stop.
    service_ = std::make_unique<AccountService>(*store_, options_);
    auto port = service_->Bind("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().message();
    port_ = *port;
    // Run blocks until Stop, so it needs its own thread. The loop after it waits until the service
    // says that it is running, so neither the first request nor an early Stop can overtake the
    // start.
    thread_ = std::thread([this] { service_->Run(); });
    while (!service_->IsRunning()) std::this_thread::sleep_for(1ms);
  }

  // Makes Run return, waits for its thread, then destroys the service before the store it uses;
  // another order would leave the service with a dead store. A second call finds no service and
  // does nothing, so tests may stop before calling a helper that stops as well. The database is
  // left in place for the next Start.
  void Stop() {
    if (!service_) return;
    service_->Stop();
    thread_.join();
    service_.reset();
    store_.reset();
  }

  const std::string& database() const { return database_; }

  // Sends one request on a connection of its own to port_. A method other than GET, DELETE or
  // OPTIONS goes out as a POST, and the body is used for a POST only; without one, the POST is
  // empty and typed text/plain. When no answer comes the test is marked failed and the caller gets
  // an empty Reply with status 0.
  Reply Call(const std::string& method, const std::string& path, const std::string& token = "",
             const std::optional<std::string>& body = std::nullopt, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    // Generous: a sign-in hashes at the real cost and may queue behind others on a busy machine.
    client.set_read_timeout(30s);
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string content = body.value_or("");
    std::string type = body ? "application/json" : "text/plain";
    // httplib takes the type of a POST as a separate argument, so a Content-Type given by the test
    // is moved there; left among the headers too, it could be sent twice.
    if (const auto given = headers.find("Content-Type"); given != headers.end()) {
      type = given->second;
      headers.erase(given);
    }
    httplib::Result result = method == "GET"       ? client.Get(path, headers)
                             : method == "DELETE"  ? client.Delete(path, headers)
                             : method == "OPTIONS" ? client.Options(path, headers)
                                                   : client.Post(path, headers, content, type);
    EXPECT_TRUE(result) << method << " " << path << ": " << httplib::to_string(result.error());
    if (!result) return {};
    Reply reply{
        .status = result->status, .text = result->body, .body = {}, .headers = result->headers};
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, on
    // which checks such as is_array() are false.
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
  }

  // dump() throws on text that is not UTF-8 and cannot write broken JSON, so tests of malformed
  // bodies hand their raw text to Call instead.
  Reply Post(const std::string& path, const Json& body, const std::string& token = "") {
    return Call("POST", path, token, body.dump());
  }

  // Creates an account and gives its token.
  std::string SignUp(const std::string& email, const std::string& password = "password1") {
    const Reply reply = Post("/api/auth/sign-up/email",
                             {{"name", "User " + email}, {"email", email}, {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // An error object without a token gives "", and Call then sends no Authorization header at
    // all, so later requests of the test fail with 401.
    return reply.body.value("token", "");
  }

  Reply SignIn(const std::string& email, const std::string& password) {
    return Post("/api/auth/sign-in/email", {{"email", email}, {"password", password}});
  }

  // A sign-in that a proxy forwards for `client`.
  Reply SignInVia(const std::string& client, const std::string& email,
                  const std::string& password) {
    // The header counts only after BehindProxy. Before that, the service sees each of these
    // sign-ins as coming from the loopback address.
    return Call("POST", "/api/auth/sign-in/email", "",
                Json{{"email", email}, {"password", password}}.dump(),
                {{"X-Forwarded-For", client}});
  }

  // Restarts the service behind a proxy on this computer.
  void BehindProxy() {
    Stop();
    options_.trustedProxies.Add(*AddressBlock::Parse("127.0.0.0/8"));
    Start();
  }

  Reply AddWebsite(const std::string& token, const std::string& url,
                   const std::string& start = "09:00", const std::string& end = "17:00") {
    return Post("/website", {{"websiteUrl", url}, {"startTime", start}, {"endTime", end}}, token);
  }

  // Gives the URLs in the order in which the service lists them, so a comparison with a vector
  // also checks the order.
  std::vector<std::string> Websites(const std::string& token) {
    const Reply reply = Call("GET", "/website", token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::vector<std::string> urls;
    for (const Json& row : reply.body) urls.push_back(row["websiteUrl"]);
    return urls;
  }

  // A connection of its own, for requests the HTTP client would not send.
  int Connect() const {
    // The caller owns the descriptor and closes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // What the service answers on `fd` within `limit`, until it closes the connection.
  static std::string Answer(int fd, std::chrono::milliseconds limit = 3s) {
    // Collects bytes until the peer closes, an error occurs or the limit passes, so it may return
    // part of an answer or "". On a connection that the service keeps open it always takes the
    // whole limit. Polling in slices of 50 ms lets the loop notice the limit while nothing
    // arrives.
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
  }

  static void Send(int fd, std::string_view text) {
    // MSG_NOSIGNAL turns a write to a connection that the service has closed into an error that
    // the check reports; without it SIGPIPE would end the test process. The text has to go out in
    // one send, so this is meant for short pieces.
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }

  // Raw requests need this exact value in their Host header, since the service answers 421 to a
  // host or port that is not its own.
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Gives a copy, so that callers can search it without the lock while the service goes on
  // appending.
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  // The very store the running service uses. Writing through it skips the checks of the HTTP
  // layer, which is how tests plant rows that a request could not.
  Store& store() { return *store_; }

  // Whether `done` comes true within `limit`, asked again and again: for what a service hears of
  // a moment after another one made the change.
  static bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // The steady clock is untouched by clockOffset_ and by changes of the system time. The
    // condition is asked at least once, and the limit is looked at only after it fails, so a slow
    // condition can overrun the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Read by the service only at Start; a change made while it runs has no effect on it.
  ServiceOptions options_;
  // Seconds added to the real time. Atomic, because the service's threads read it while a test
  // writes it.
  std::atomic<std::int64_t> clockOffset_{0};
  // Where Call and Connect go. Tests with two services point it at either one and put it back
  // afterwards.
  int port_ = 0;

 private:
  std::filesystem::path folder_;
  std::string database_;
  // Declared before service_, so that destruction in reverse order would also take the service
  // down before its store.
  std::unique_ptr<Store> store_;
  std::unique_ptr<AccountService> service_;
  std::thread thread_;
  // Guards log_, which the service's threads append to while tests read it.
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(ServiceTest, SessionRoundTrip) {
  const Reply signedUp =
      Post("/api/auth/sign-up/email",
           {{"name", "Ann Lee"}, {"email", "ann@example.com"}, {"password", "password1"}});
  ASSERT_EQ(signedUp.status, 200) << signedUp.body;
  EXPECT_EQ(signedUp.body["user"]["name"], "Ann Lee");
  EXPECT_EQ(signedUp.Header("set-auth-token"), signedUp.body["token"]);

  // Asking for the session without being signed in is no error: the answer is 200 with both parts
  // null, where the lists answer 401.
  Reply noSession = Call("GET", "/api/auth/get-session");
  EXPECT_EQ(noSession.status, 200);
  EXPECT_TRUE(noSession.body["user"].is_null());
  EXPECT_TRUE(noSession.body["session"].is_null());

  // Addresses match whatever their letter case; the answer carries the token twice.
  const Reply signedIn = SignIn("ANN@example.com", "password1");
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = signedIn.body["token"];
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(signedIn.Header("set-auth-token"), token);
  // Each sign-in opens a session of its own beside the earlier ones, which is why the sign-out
  // further down leaves the sign-up's token working.
  EXPECT_NE(token, signedUp.body["token"]);
  EXPECT_EQ(signedIn.body["user"]["email"], "ann@example.com");

  const Reply session = Call("GET", "/api/auth/get-session", token);
  ASSERT_EQ(session.status, 200);
  EXPECT_EQ(session.body["user"]["name"], "Ann Lee");
  EXPECT_EQ(session.body["user"]["email"], "ann@example.com");
  EXPECT_TRUE(session.body["user"].contains("image"));
  // The session object names its user but does not repeat the token, so a page showing this answer
  // does not show the secret with it.
  EXPECT_EQ(session.body["session"]["userId"], session.body["user"]["id"]);
  EXPECT_FALSE(session.body["session"].contains("token"));

  EXPECT_EQ(Post("/api/auth/sign-out", Json::object(), token).status, 200);
  EXPECT_TRUE(Call("GET", "/api/auth/get-session", token).body["user"].is_null());
  EXPECT_EQ(Call("GET", "/website", token).status, 401);
  // The sign-up session is a separate one and still works.
  EXPECT_EQ(Call("GET", "/website", signedUp.body["token"]).status, 200);
}

TEST_F(ServiceTest, SignInRefusals) {
  SignUp("ann@example.com");
  // The address differs from the first only in letter case, which is enough for it to be taken as
  // the same account.
  EXPECT_EQ(Post("/api/auth/sign-up/email",
                 {{"name", "Other"}, {"email", "Ann@Example.com"}, {"password", "password2"}})
                .body["message"],
            "An account with this email already exists.");
  // A wrong password, an unknown address and an empty password have to look exactly alike; any
  // difference would tell a stranger which addresses have accounts.
  for (const auto& [email, password] :
       {std::pair{"ann@example.com", "wrong-password"},
        std::pair{"nobody@example.com", "password1"}, std::pair{"ann@example.com", ""}}) {
    const Reply reply = SignIn(email, password);
    EXPECT_EQ(reply.status, 401) << email;
    EXPECT_EQ(reply.body["message"], "Invalid email or password.");
    EXPECT_EQ(reply.Header("set-auth-token"), "");
  }
  const Reply invalid =
      Post("/api/auth/sign-up/email", {{"name", ""}, {"email", "ann@"}, {"password", "short"}});
  EXPECT_EQ(invalid.status, 400);
  // Several failed checks give an array of messages in the order of the fields; a single failed
  // one gives a plain string, as the tests below expect.
  EXPECT_EQ(invalid.body["message"], Json({"Name is required.", "Enter a valid email address.",
                                           "Password must be at least 8 characters."}));
}

TEST_F(ServiceTest, AccountChanges) {
  const std::string token = SignUp("ann@example.com");
  // A second session of the same account, kept to show that a password change made through the
  // first ends this one too.
  const std::string otherSession = SignIn("ann@example.com", "password1").body["token"];
  SignUp("bob@example.com");

  Reply renamed = Post("/api/auth/update-user", {{"name", "Ann B. Lee"}}, token);
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(Post("/api/auth/update-user", {{"name", ""}}, token).body["message"],
            "Name is required.");

  // An address taken by another account is a conflict, 409, again whatever its letter case; one
  // that is not an address at all is refused as bad input.
  EXPECT_EQ(Post("/api/auth/change-email", {{"newEmail", "BOB@example.com"}}, token).status, 409);
  EXPECT_EQ(Post("/api/auth/change-email", {{"newEmail", "bad"}}, token).body["message"],
            "Enter a valid email address.");
  EXPECT_EQ(Post("/api/auth/change-email", {{"newEmail", "ann@new.example"}}, token).status, 200);
  const Json user = Call("GET", "/api/auth/get-session", token).body["user"];
  EXPECT_EQ(user["name"], "Ann B. Lee");
  EXPECT_EQ(user["email"], "ann@new.example");

  // A wrong current password changes nothing.
  const Reply wrong = Post("/api/auth/change-password",
                           {{"currentPassword", "nope"}, {"newPassword", "password2"}}, token);
  // The answer is 400 and not 401, because the session itself is still good. A client that drops
  // its token on 401 would otherwise sign its user out over a typing mistake; the list request
  // below shows that the token still works.
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body["message"], "Current password is incorrect.");
  EXPECT_EQ(Call("GET", "/website", token).status, 200);
  // The right current password does not help a new one that is too short. The old password stays
  // in force, and the change that follows relies on that.
  EXPECT_EQ(Post("/api/auth/change-password",
                 {{"currentPassword", "password1"}, {"newPassword", "short"}}, token)
                .body["message"],
            "Password must be at least 8 characters.");

  const Reply changed =
      Post("/api/auth/change-password",
           {{"currentPassword", "password1"}, {"newPassword", "password2"}}, token);
  ASSERT_EQ(changed.status, 200) << changed.body;
  // The change ends each session of the account, the one that asked included, and hands back a new
  // token. A client that went on with its old token would get 401.
  const std::string newToken = changed.body["token"];
  EXPECT_EQ(changed.Header("set-auth-token"), newToken);
  EXPECT_EQ(Call("GET", "/website", newToken).status, 200);
  EXPECT_EQ(Call("GET", "/website", token).status, 401);
  EXPECT_EQ(Call("GET", "/website", otherSession).status, 401);
  EXPECT_EQ(SignIn("ann@new.example", "password1").status, 401);
  EXPECT_EQ(SignIn("ann@new.example", "password2").status, 200);
}

// Both lists behave alike; each case runs against both.
struct ListCase {
  // Also the start of a row's own address, as in /website/12.
  std::string path;
  // The field that holds the blocked value, both in requests and in listed rows.
  std::string key;
  std::vector<std::string> values;
  std::string notFound;
};

// ListsAnswerConditionalRequests tells the two entries apart by their address in this array and
// takes the other one for comparison, so it relies on there being exactly two.
const ListCase kLists[] = {
    {"/website",
     "websiteUrl",
     {"youtube.com", "news.example.org", "reddit.com"},
     "Website block not found."},
    {"/software",
     "softwareProcessName",
     {"steam.exe", "Discord.exe", "game.app"},
     "Software block not found."},
};

TEST_F(ServiceTest, ListsKeepInsertionOrderAndDeleteById) {
  const std::string token = SignUp("ann@example.com");
  for (const ListCase& list : kLists) {
    SCOPED_TRACE(list.path);
    EXPECT_EQ(Call("GET", list.path, token).body, Json::array());
    std::vector<std::int64_t> ids;
    for (const std::string& value : list.values) {
      // The block runs from 22:00 to 06:00, over midnight. A start later than the end is therefore
      // valid; only equal times are refused.
      const Reply added =
          Post(list.path, {{list.key, value}, {"startTime", "22:00"}, {"endTime", "06:00"}}, token);
      ASSERT_EQ(added.status, 201) << added.body;
      EXPECT_EQ(added.body[list.key], value);
      ids.push_back(added.body["id"]);
    }
    Json rows = Call("GET", list.path, token).body;
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Compares whole objects, so a field added to the listed rows makes this fail as surely as a
      // wrong value.
      EXPECT_EQ(rows[i], Json({{"id", ids[i]},
                               {list.key, list.values[i]},
                               {"startTime", "22:00"},
                               {"endTime", "06:00"}}));
    }
    // Deletes the middle row, because only then can the two that remain show that their order was
    // kept.
    const std::string middle = list.path + "/" + std::to_string(ids[1]);
    EXPECT_EQ(Call("DELETE", middle, token).status, 200);
    const Reply again = Call("DELETE", middle, token);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["message"], list.notFound);
    // An id that is no positive whole number is answered like one that does not exist. The last
    // value has 20 digits and exceeds the 64-bit maximum of 9223372036854775807, so it has to be
    // refused and must not wrap round to some other row's id.
    for (const char* id : {"abc", "0", "-1", "1.5", "99999999999999999999"}) {
      EXPECT_EQ(Call("DELETE", list.path + "/" + id, token).status, 404) << id;
    }
    rows = Call("GET", list.path, token).body;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], ids[0]);
    EXPECT_EQ(rows[1]["id"], ids[2]);
  }
}

// Rows that the checks would refuse today, such as ones kept by an earlier version, still list as
// valid JSON with their text unchanged.
TEST_F(ServiceTest, ListsEscapeWhatTheyHold) {
  const std::string token = SignUp("ann@example.com");
  const auto session = store().FindSession(HashToken(token), 0);
  // Two questions in one: whether the lookup worked, and whether it found a session.
  ASSERT_TRUE(session && *session);
  // Each text needs its own treatment in JSON: a quote, a backslash, whitespace that must be
  // escaped, a character of several bytes, and a bare control character.
  const std::string targets[] = {"quote\"d", "back\\slash", "tab\tand\nline", "caf\u00e9.example",
                                 "\x01"};
  for (const std::string& target : targets) {
    const Block block{.id = 0, .key = target, .startTime = "09:00", .endTime = "17:00"};
    // Written straight to the store, since a request with such a name would be refused. The last
    // argument is the room in the list, and 10 is enough for the five rows.
    ASSERT_TRUE(store().AddBlock(BlockKind::Software, (*session)->user.id, block, 0, 10));
  }
  const Reply listed = Call("GET", "/software", token);
  ASSERT_EQ(listed.status, 200);
  // If one value is escaped wrongly the whole answer fails to parse and body is a discarded value;
  // this check stops the test before it indexes into that.
  ASSERT_TRUE(listed.body.is_array()) << "not JSON";
  ASSERT_EQ(listed.body.size(), std::size(targets));
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    EXPECT_EQ(listed.body[i]["softwareProcessName"], targets[i]);
  }
}

// A client that sends the tag of the list it holds gets 304 and no body until that list changes.
TEST_F(ServiceTest, ListsAnswerConditionalRequests) {
  const std::string ann = SignUp("ann@example.com");
  auto get = [this](const std::string& path, const std::string& token,
                    const std::string& ifNoneMatch = "") {
    httplib::Headers headers;
    if (!ifNoneMatch.empty()) headers.emplace("If-None-Match", ifNoneMatch);
    return Call("GET", path, token, std::nullopt, headers);
  };
  for (const ListCase& list : kLists) {
    SCOPED_TRACE(list.path);
    // The tags seen so far for this list. Three additions and three deletions after the first tag
    // make seven, and no two may be equal although the list is empty both at the start and at the
    // end. A tag made from the content alone would fail here.
    std::set<std::string> tags;
    const ListCase& other = &list == &kLists[0] ? kLists[1] : kLists[0];
    // Taken before this list is changed and tried again afterwards: changing one list must not
    // make clients fetch the other anew.
    const std::string otherTag = get(other.path, ann).Header("ETag");

    const Reply first = get(list.path, ann);
    // HTTP caches are told to keep nothing; the tag is for a client that holds the list itself and
    // asks whether it is still current.
    EXPECT_EQ(first.Header("Cache-Control"), "no-store");
    std::string tag = first.Header("ETag");
    const Reply unchanged = get(list.path, ann, tag);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.text, "");
    EXPECT_EQ(unchanged.Header("ETag"), tag);

    // Every change gives a tag never seen before, also one that brings back an earlier list.
    std::vector<std::int64_t> ids;
    for (const std::string& value : list.values) {
      tags.insert(tag);
      const Reply added =
          Post(list.path, {{list.key, value}, {"startTime", "22:00"}, {"endTime", "06:00"}}, ann);
      ids.push_back(added.body["id"]);
      // Sends the tag from before the change, which must now bring the whole new list. A 304 here
      // would leave the client with the old one for good.
      const Reply changed = get(list.path, ann, tag);
      EXPECT_EQ(changed.status, 200);
      EXPECT_EQ(changed.body.size(), ids.size());
      tag = changed.Header("ETag");
      EXPECT_FALSE(tags.contains(tag)) << tag;
    }
    for (const std::int64_t id : ids) {
      tags.insert(tag);
      EXPECT_EQ(Call("DELETE", list.path + "/" + std::to_string(id), ann).status, 200);
      EXPECT_EQ(Call("DELETE", list.path + "/" + std::to_string(id), ann).status, 404);
      const Reply changed = get(list.path, ann, tag);
      EXPECT_EQ(changed.status, 200);
      tag = changed.Header("ETag");
      EXPECT_FALSE(tags.contains(tag)) << tag;
      // A delete that found nothing changed nothing.
      EXPECT_EQ(get(list.path, ann, tag).status, 304);
    }
    tags.insert(tag);
    EXPECT_EQ(get(other.path, ann, otherTag).status, 304);

    // The header's other forms: a weak tag, a list of tags, and any tag at all.
    for (const std::string& header : {"W/" + tag, "\"x\", " + tag + " ,\"y\"", std::string("*")}) {
      // If-None-Match compares weakly, so a W/ in front of the tag makes no difference, and spaces
      // around the commas of a list are skipped.
      EXPECT_EQ(get(list.path, ann, header).status, 304) << header;
    }
    EXPECT_EQ(get(list.path, ann, "\"x\"").status, 200);
    // The token is checked before the tag. Otherwise a 304 would confirm to someone not signed in
    // that a tag is current.
    EXPECT_EQ(get(list.path, "", tag).status, 401);
  }

  // Two accounts at the same version of a list have different tags.
  const std::string bob = SignUp("bob@example.com");
  const std::string cid = SignUp("cid@example.com");
  // Both accounts get the same single row through the same number of changes. If the tag did not
  // also depend on the account, one person's tag would draw a 304 for the other's list.
  AddWebsite(bob, "example.com");
  AddWebsite(cid, "example.com");
  const std::string bobsTag = get("/website", bob).Header("ETag");
  EXPECT_EQ(get("/website", cid, bobsTag).status, 200);
  EXPECT_NE(get("/website", cid).Header("ETag"), bobsTag);
}

TEST_F(ServiceTest, RowsBelongToTheirOwner) {
  const std::string ann = SignUp("ann@example.com");
  const std::string bob = SignUp("bob@example.com");
  const std::int64_t annsRow = AddWebsite(ann, "example.com").body["id"];
  AddWebsite(bob, "bob.example");

  EXPECT_EQ(Websites(ann), std::vector<std::string>{"example.com"});
  EXPECT_EQ(Websites(bob), std::vector<std::string>{"bob.example"});
  // Another person's row gets the same 404 as a row that does not exist, so the answer does not
  // give away which ids are in use.
  EXPECT_EQ(Call("DELETE", "/website/" + std::to_string(annsRow), bob).status, 404);
  EXPECT_EQ(Websites(ann), std::vector<std::string>{"example.com"});
}

TEST_F(ServiceTest, EveryPrivateOperationWantsAValidToken) {
  const std::string token = SignUp("ann@example.com");
  AddWebsite(token, "example.com");
  // As long as a real token, so that it is refused because nobody holds it and not for its length.
  const std::string unknown(43, 'A');
  // In turn: no header, another scheme with a good token, the scheme without a token, an unknown
  // token, and a good token with one character too many.
  const std::vector<httplib::Headers> badCredentials = {
      {},
      {{"Authorization", "Basic " + token}},
      {{"Authorization", "Bearer"}},
      {{"Authorization", "Bearer " + unknown}},
      {{"Authorization", "Bearer " + token + "x"}},
  };
  const std::pair<std::string, std::string> operations[] = {
      {"GET", "/website"},
      {"POST", "/website"},
      {"DELETE", "/website/1"},
      {"GET", "/software"},
      {"POST", "/software"},
      {"DELETE", "/software/1"},
      {"POST", "/api/auth/update-user"},
      {"POST", "/api/auth/change-email"},
      {"POST", "/api/auth/change-password"},
  };
  for (const auto& headers : badCredentials) {
    for (const auto& [method, path] : operations) {
      // The token argument stays empty so that the Authorization header under test is the only
      // one. The body {} lacks the fields these operations need, so a 401 also shows that the
      // token is checked before the body.
      const Reply reply = Call(method, path, "", "{}", headers);
      EXPECT_EQ(reply.status, 401) << method << " " << path;
      EXPECT_EQ(reply.body["message"], "You are not signed in.");
    }
  }
  EXPECT_EQ(Websites(token), std::vector<std::string>{"example.com"});

  // Sessions end after their lifetime.
  clockOffset_ = options_.sessionLifetime.count() + 1;
  // With the default lifetime of 30 days the clock now stands 2,592,001 seconds ahead, one second
  // past the session's end.
  EXPECT_EQ(Call("GET", "/website", token).status, 401);
  EXPECT_TRUE(Call("GET", "/api/auth/get-session", token).body["user"].is_null());
}

TEST_F(ServiceTest, BadRequestsAreRefusedWithAMessageAndChangeNothing) {
  const std::string token = SignUp("ann@example.com");
  // The row that has to be there, alone, after the refusals below.
  AddWebsite(token, "kept.example");
  struct Case {
    std::string path;
    std::string body;
    int status;
    // JSON rather than a string, since an answer holds one text for a single mistake and an array
    // for several.
    Json message;
  };
  // The sizes sit just past their limits: 70 KiB is 71,680 bytes against a default maximum of
  // 65,536, and 250 letters with "@x.io" make an address of 255 characters. The 20,000 nested
  // arrays are well-formed JSON, so they are refused for not being an object, and the parser has
  // to survive their depth to say so.
  const Case cases[] = {
      {"/website", "{\"websiteUrl\": ", 400, "The request body is not valid JSON."},
      {"/website", "[1, 2]", 400, "The request body must be a JSON object."},
      {"/website", "\"example.com\"", 400, "The request body must be a JSON object."},
      {"/website", R"({"websiteUrl": 7, "startTime": "09:00", "endTime": "10:00"})", 400,
       "The field \"websiteUrl\" must be a text."},
      {"/website", R"({"websiteUrl": "example.com", "startTime": "9:00", "endTime": "10:00"})", 400,
       "Enter a valid start time."},
      {"/website", R"({"websiteUrl": "example.com", "startTime": "09:00", "endTime": "24:00"})",
       400, "Enter a valid end time."},
      {"/website", R"({"websiteUrl": "example.com", "startTime": "09:00", "endTime": "09:00"})",
       400, "End time must be different from start time."},
      {"/website", "{}", 400,
       Json({"Website URL is required.", "Enter a valid start time.", "Enter a valid end time."})},
      {"/website", R"({"websiteUrl": "localhost", "startTime": "09:00", "endTime": "10:00"})", 400,
       "Enter a valid domain (e.g. example.com)."},
      {"/software",
       R"({"softwareProcessName": "my app.exe", "startTime": "09:00", "endTime": "10:00"})", 400,
       "Enter a valid process name (e.g. chrome.exe)."},
      {"/software", R"({"softwareProcessName": "", "startTime": "xx", "endTime": "10:00"})", 400,
       Json({"Process name is required.", "Enter a valid start time."})},
      {"/website", std::string(70 * 1024, ' '), 413, "The request body is too large."},
      {"/api/auth/sign-in/email", "not json", 400, "The request body is not valid JSON."},
      {"/api/auth/update-user", R"({"name": ["x"]})", 400, "The field \"name\" must be a text."},
      // What the JSON library refuses by throwing: numbers out of range, text that is not UTF-8.
      {"/api/auth/update-user", R"({"name": "x", "note": 1e400})", 400,
       "The request body is not valid JSON."},
      {"/api/auth/update-user", "{\"name\": \"Caf\xe9\"}", 400,
       "The request body is not valid JSON."},
      {"/api/auth/update-user", R"({"name": "\ud800"})", 400,
       "The request body is not valid JSON."},
      // A NUL character, which PostgreSQL cannot hold, in a stored field and in a looked-up one.
      {"/api/auth/update-user", R"({"name": "Ada\u0000"})", 400,
       "The field \"name\" must not contain a NUL character."},
      {"/api/auth/sign-in/email", R"({"email": "ada@example.com\u0000", "password": "x"})", 400,
       "The field \"email\" must not contain a NUL character."},
      {"/api/auth/update-user", std::string(20000, '[') + std::string(20000, ']'), 400,
       "The request body must be a JSON object."},
      // Every text field has a length no real value reaches.
      {"/api/auth/update-user", Json{{"name", std::string(257, 'n')}}.dump(), 400,
       "Name is too long."},
      {"/api/auth/change-email", Json{{"newEmail", std::string(250, 'e') + "@x.io"}}.dump(), 400,
       "Email address is too long."},
      {"/api/auth/change-password",
       Json{{"currentPassword", "password1"}, {"newPassword", std::string(1025, 'p')}}.dump(), 400,
       "Password is too long."},
      {"/api/auth/sign-up/email",
       Json{{"name", std::string(300, 'n')}, {"email", "x@x.io"}, {"password", "password1"}}.dump(),
       400, "Name is too long."},
      {"/website",
       Json{{"websiteUrl", std::string(300, 'a') + ".com"},
            {"startTime", "09:00"},
            {"endTime", "10:00"}}
           .dump(),
       400, "Website URL is too long."},
  };
  for (const Case& c : cases) {
    // Sent with a valid token, so that the refusal comes from the body and not from the sign-in
    // check.
    const Reply reply = Call("POST", c.path, token, c.body);
    // Shows the first 80 characters only, as one of the bodies is 70 KiB of spaces.
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 80);
    EXPECT_EQ(reply.body["message"], c.message) << c.path << " " << c.body.substr(0, 80);
  }
  EXPECT_EQ(Websites(token), std::vector<std::string>{"kept.example"});
  EXPECT_EQ(Call("GET", "/software", token).body, Json::array());
  EXPECT_EQ(Call("GET", "/no-such-page").body["message"], "Not found.");
}

TEST_F(ServiceTest, SqlInTheFieldsIsKeptAsPlainText) {
  // Names and passwords are free text, so this is accepted and must come back character for
  // character; the quote in it would end a string literal in a statement put together by hand.
  const std::string injection = "x'); DROP TABLE users; --";
  const Reply signedUp =
      Post("/api/auth/sign-up/email",
           {{"name", injection}, {"email", "ann@example.com"}, {"password", injection}});
  ASSERT_EQ(signedUp.status, 200);
  const std::string token = signedUp.body["token"];
  AddWebsite(token, "example.com");
  EXPECT_EQ(Post("/api/auth/update-user", {{"name", "' OR '1'='1"}}, token).status, 200);

  EXPECT_EQ(SignIn("' OR '1'='1", "' OR '1'='1").status, 401);
  EXPECT_EQ(SignIn("ann@example.com' --", "anything").status, 401);
  EXPECT_EQ(SignIn("ann@example.com", injection).status, 200);
  EXPECT_EQ(Post("/api/auth/change-email", {{"newEmail", "a@b.com' OR 1=1 --"}}, token).status,
            400);
  EXPECT_EQ(AddWebsite(token, "a.com'); DELETE FROM website_blocks; --").status, 400);
  EXPECT_EQ(Post("/software",
                 {{"softwareProcessName", "x.exe' OR 1=1"},
                  {"startTime", "09:00"},
                  {"endTime", "'; DROP TABLE software_blocks; --"}},
                 token)
                .status,
            400);
  // The decoded id is "1 OR 1=1". It must be refused as a whole; reading only the leading 1 would
  // act on a row the request did not plainly name.
  EXPECT_EQ(Call("DELETE", "/website/1%20OR%201=1", token).status, 404);
  EXPECT_EQ(Call("DELETE", "/website/1;DELETE FROM website_blocks", token).status, 404);

  // The name is the literal text of the last update and the row is still listed, so none of the
  // texts above ran as SQL.
  EXPECT_EQ(Call("GET", "/api/auth/get-session", token).body["user"]["name"], "' OR '1'='1");
  EXPECT_EQ(Websites(token), std::vector<std::string>{"example.com"});
}

TEST_F(ServiceTest, RepeatedFailedSignInsAreHeld) {
  SignUp("ann@example.com");
  SignUp("bob@example.com");
  // Counts up to the configured limit, so the test keeps its meaning when the default changes.
  for (int i = 0; i < options_.signInLimits.perAccountAndAddress; ++i) {
    EXPECT_EQ(SignIn("ann@example.com", "guess" + std::to_string(i)).status, 401);
  }
  // The capital letter shows that the count belongs to the account and not to one spelling of its
  // address.
  const Reply held = SignIn("Ann@example.com", "password1");  // even the right password
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.body["message"], "Too many sign-in attempts. Please try again in 15 minutes.");
  // In seconds, the same 15 minutes that the message names.
  EXPECT_EQ(held.Header("Retry-After"), "900");
  // Comes from the same client address, so the hold covers the pair of account and address and not
  // everyone behind that address.
  EXPECT_EQ(SignIn("bob@example.com", "password1").status, 200);

  // One whole window further on. The failures were made before this moment, so they have left the
  // window and no longer count.
  clockOffset_ = options_.signInLimits.window.count();
  EXPECT_EQ(SignIn("ann@example.com", "password1").status, 200);
}

// Behind a proxy every request comes from the proxy's address; the limits and the log must see
// the client it forwards for, and only a proxy that was named may say who that is.
TEST_F(ServiceTest, ProxiedClientsAreCountedApart) {
  // Both addresses come from ranges reserved for documentation, so they belong to no real host.
  const std::string kAttacker = "203.0.113.66";
  const std::string kVictim = "198.51.100.7";
  SignUp("ann@example.com");
  // Not trusted: the header is the client's own word, and the peer is held.
  for (int i = 0; i < options_.signInLimits.perAddress; ++i) {
    // Each attempt names another account, which keeps the count per account at one and leaves the
    // count per address as the limit that is reached. Each also claims another client, and the 429
    // that follows shows that the claim was ignored.
    ASSERT_EQ(SignInVia("192.0.2." + std::to_string(i), "x" + std::to_string(i) + "@x.io", "guess")
                  .status,
              401);
  }
  EXPECT_EQ(SignInVia(kVictim, "ann@example.com", "password1").status, 429);

  BehindProxy();
  for (int i = 0; i < options_.signInLimits.perAddress; ++i) {
    // The same attempts as before, now with a trusted proxy: they count against the forwarded
    // address, so the other client that signs in below is not held.
    ASSERT_EQ(SignInVia(kAttacker, "x" + std::to_string(i) + "@x.io", "guess").status, 401);
  }
  EXPECT_EQ(SignInVia(kAttacker, "ann@example.com", "password1").status, 429);
  EXPECT_EQ(SignInVia(kVictim, "ann@example.com", "password1").status, 200);
  // A client cannot pose as another by writing the header itself: the proxy adds the address it
  // saw at the right.
  EXPECT_EQ(SignInVia(kVictim + ", " + kAttacker, "ann@example.com", "password1").status, 429);

  const std::string line = kVictim + " POST /api/auth/sign-in/email 200";
  auto log = Log();
  // The line may be written shortly after the answer has arrived, so the log is read again up to
  // 500 times, 2 ms apart: about a second in all.
  for (int i = 0; i < 500 && std::ranges::find(log, line) == log.end(); ++i) {
    std::this_thread::sleep_for(2ms);
    log = Log();
  }
  EXPECT_NE(std::ranges::find(log, line), log.end());
}

// Wrong passwords from one address hold that address's attempts on the account, not its owner
// elsewhere; only guessing spread over many addresses reaches the account's ceiling.
TEST_F(ServiceTest, NobodyCanLockAnotherPersonOut) {
  Stop();
  // Set while the service is stopped. BehindProxy stops it again, which does nothing, and starts
  // it with this limit and the trusted proxy together.
  options_.signInLimits.perAccount = 12;
  BehindProxy();
  const std::string token = SignUp("ann@example.com");
  for (int i = 0; i < options_.signInLimits.perAccountAndAddress; ++i) {
    EXPECT_EQ(SignInVia("203.0.113.1", "ann@example.com", "guess").status, 401);
  }
  EXPECT_EQ(SignInVia("203.0.113.1", "ann@example.com", "password1").status, 429);
  EXPECT_EQ(SignInVia("198.51.100.7", "ann@example.com", "password1").status, 200);

  // The same for the current password at a password change, with a stolen token.
  auto change = [&](const std::string& client, const std::string& current) {
    // The forwarded address stands for the place the request comes from; the token is the same in
    // each case, as if it had been copied.
    return Call("POST", "/api/auth/change-password", token,
                Json{{"currentPassword", current}, {"newPassword", "password2"}}.dump(),
                {{"X-Forwarded-For", client}})
        .status;
  };
  for (int i = 0; i < options_.passwordChangeLimits.perAccountAndAddress; ++i) {
    EXPECT_EQ(change("203.0.113.1", "guess"), 400);
  }
  EXPECT_EQ(change("203.0.113.1", "password1"), 429);
  // The right password from another address still works, so the wrong guesses did not shut the
  // owner out. This change also ends the session of token, which is not used again.
  EXPECT_EQ(change("198.51.100.7", "password1"), 200);

  // 12 guesses from 4 addresses (with the 5 above): the account is held from everywhere for the
  // rest of its hour.
  for (int i = 0; i < 7; ++i) {
    // The seven guesses go to four addresses as 2, 2, 2 and 1, each below the five that would hold
    // an address. With the five at the start they make exactly 12, so the seventh is still
    // answered 401 and only the next attempt is held. The sum works out only if the sign-in that
    // succeeded did not clear the account's count and the held attempt did not add to it.
    EXPECT_EQ(
        SignInVia("203.0.113." + std::to_string(10 + i % 4), "ann@example.com", "guess").status,
        401);
  }
  const Reply held = SignInVia("198.51.100.8", "ann@example.com", "password2");
  EXPECT_EQ(held.status, 429);
  // More than 3000 seconds can only come from the account's window of an hour; the shorter window
  // of 15 minutes would give at most 900.
  EXPECT_GT(std::stoi(held.Header("Retry-After")), 3000);
  // The same address can still try another account, so it is the account that is held. No such
  // account exists, hence 401 even with a plausible password.
  EXPECT_EQ(SignInVia("198.51.100.8", "bob@example.com", "password2").status, 401);
}

TEST_F(ServiceTest, AListHoldsAtMostAThousandBlocks) {
  const std::string token = SignUp("ann@example.com");
  const auto session = store().FindSession(HashToken(token), 0);
  ASSERT_TRUE(session && *session);
  const std::int64_t user = (*session)->user.id;
  std::int64_t last = 0;
  // Leaves room for exactly one row. The rows go straight to the store, which saves 999 requests;
  // the two that matter, the 1000th and the one after it, go through the service.
  for (std::size_t i = 0; i < kMaxBlocksPerList - 1; ++i) {
    auto added = store().AddBlock(BlockKind::Website, user,
                                  {.id = 0,
                                   .key = "site" + std::to_string(i) + ".example",
                                   .startTime = "09:00",
                                   .endTime = "17:00"},
                                  0, kMaxBlocksPerList);
    ASSERT_TRUE(added && *added);
    last = (*added)->id;
  }
  EXPECT_EQ(AddWebsite(token, "last.example").status, 201);
  const Reply full = AddWebsite(token, "one-more.example");
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.body["message"],
            "You can block at most 1000 websites. Remove one before adding another.");
  EXPECT_EQ(Websites(token).size(), kMaxBlocksPerList);
  // The other list, and other accounts, have their own room.
  EXPECT_EQ(
      Post("/software",
           {{"softwareProcessName", "game.exe"}, {"startTime", "09:00"}, {"endTime", "17:00"}},
           token)
          .status,
      201);
  EXPECT_EQ(AddWebsite(SignUp("bob@example.com"), "one-more.example").status, 201);
  // The limit is on the rows a list holds now, not on those ever added: removing one makes room
  // for one.
  EXPECT_EQ(Call("DELETE", "/website/" + std::to_string(last), token).status, 200);
  EXPECT_EQ(AddWebsite(token, "one-more.example").status, 201);
}

// Two services on one PostgreSQL database, as behind one address: what one writes the other
// reads, and the limits count the attempts made through either.
TEST_F(ServiceTest, TwoServicesOnOneDatabaseShareSessionsListsAndLimits) {
  if (!testing::UsingPostgres()) GTEST_SKIP() << "services share a PostgreSQL database only";
  auto secondStore = Store::Open(database());
  ASSERT_TRUE(secondStore) << secondStore.error().message();
  // Built from the same options, so both services share the fixture's clock and log.
  AccountService second(**secondStore, options_);
  const auto secondPort = second.Bind("127.0.0.1", 0);
  ASSERT_TRUE(secondPort);
  std::thread serving([&] { second.Run(); });
  while (!second.IsRunning()) std::this_thread::sleep_for(1ms);
  const int first = port_;

  const std::string token = SignUp("ann@example.com");
  // Call follows port_, so from here requests reach the second service until the first port is put
  // back.
  port_ = *secondPort;
  EXPECT_EQ(Call("GET", "/api/auth/get-session", token).body["user"]["email"], "ann@example.com");
  EXPECT_EQ(AddWebsite(token, "one.example").status, 201);
  port_ = first;
  EXPECT_EQ(Websites(token), std::vector<std::string>{"one.example"});

  // Failures spread over both services reach the one limit.
  for (int i = 0; i < options_.signInLimits.perAccountAndAddress; ++i) {
    // Of five guesses the first service sees three and the second two. Neither reaches the limit
    // on its own, so the 429 from both below can come only from a count they share.
    port_ = i % 2 == 0 ? first : *secondPort;
    EXPECT_EQ(SignIn("ann@example.com", "guess" + std::to_string(i)).status, 401);
  }
  for (const int port : {first, *secondPort}) {
    port_ = port;
    EXPECT_EQ(SignIn("ann@example.com", "password1").status, 429) << port;
  }

  // Signing out through one ends the session on the other.
  port_ = *secondPort;
  EXPECT_EQ(Post("/api/auth/sign-out", Json::object(), token).status, 200);
  port_ = first;
  // The first service may still answer from memory for a moment, so the end of the session is
  // awaited and not expected at once.
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/website", token).status == 401; }));
  // Run has to return before the thread can be joined, and both have to happen before second and
  // its store go out of scope.
  second.Stop();
  serving.join();
}

// Another program on the same database, as --reset-password is, ends every session of the
// account: the running service answers 401 from then on, whatever it answered before.
TEST_F(ServiceTest, SessionsEndedByAnotherProgramAreOver) {
  const std::string token = SignUp("ann@example.com");
  EXPECT_EQ(AddWebsite(token, "one.example").status, 201);
  // Read twice, so that whatever the service keeps in memory about this session and list is there
  // before the other program acts.
  EXPECT_EQ(Websites(token), std::vector<std::string>{"one.example"});
  EXPECT_EQ(Websites(token), std::vector<std::string>{"one.example"});
  const std::int64_t userId =
      Call("GET", "/api/auth/get-session", token).body["user"]["id"].get<std::int64_t>();

  // A store of its own on the same database, so that the running service is not involved in the
  // change and has to learn of it from outside.
  auto other = Store::Open(database());
  ASSERT_TRUE(other) << other.error().message();
  auto hash = HashPassword("another-password", PasswordCost::Minimal);
  ASSERT_TRUE(hash);
  ASSERT_TRUE((*other)->ReplacePassword(userId, *hash, 0, std::nullopt));
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/website", token).status == 401; }));
}

// Another service on the database, on its own port.
class OtherService {
 public:
  // If the store does not open, port stays 0 and there is nothing to stop; the test that builds
  // this checks the port before using it.
  OtherService(const std::string& database, const ServiceOptions& options) {
    auto store = Store::Open(database);
    EXPECT_TRUE(store) << store.error().message();
    if (!store) return;
    store_ = std::move(*store);
    service_ = std::make_unique<AccountService>(*store_, options);
    port = service_->Bind("127.0.0.1", 0).value_or(0);
    serving_ = std::thread([this] { service_->Run(); });
    while (!service_->IsRunning()) std::this_thread::sleep_for(1ms);
  }
  // Stops and joins first. The members then go in reverse order, the service before the store it
  // uses.
  ~OtherService() {
    if (!service_) return;
    service_->Stop();
    serving_.join();
  }
  OtherService(const OtherService&) = delete;
  OtherService& operator=(const OtherService&) = delete;

  int port = 0;

 private:
  std::unique_ptr<Store> store_;
  std::unique_ptr<AccountService> service_;
  std::thread serving_;
};

// Each service keeps recent lists and sessions in memory; what another service changes reaches
// it a moment later, and a service that may have missed a change keeps nothing.
TEST_F(ServiceTest, ServicesForgetWhatAnotherChanged) {
  if (!testing::UsingPostgres()) GTEST_SKIP() << "services share a PostgreSQL database only";
  // Named, so that its connection that hears the changes can be found and cut.
  const std::string name = "hushgate-test-" + std::to_string(std::random_device()());
  // The name is appended with "&", which relies on the PostgreSQL address from the test database
  // already carrying a parameter.
  const OtherService other(database() + "&application_name=" + name, options_);
  ASSERT_NE(other.port, 0);
  const int first = port_;
  const std::string token = SignUp("ann@example.com");
  // Points Call at the other service for one reading and puts the first port back, so the code
  // around it always speaks to the first service.
  auto websitesOnOther = [&] {
    port_ = other.port;
    auto urls = Websites(token);
    port_ = first;
    return urls;
  };
  using Urls = std::vector<std::string>;

  EXPECT_EQ(websitesOnOther(), Urls{});
  EXPECT_EQ(websitesOnOther(), Urls{});  // from memory now
  const Reply added = AddWebsite(token, "one.example");
  ASSERT_EQ(added.status, 201);
  EXPECT_TRUE(Eventually([&] { return websitesOnOther() == Urls{"one.example"}; }));
  // The tag moves with the list: the client holding the old one gets the new list.
  port_ = other.port;
  const std::string tag = Call("GET", "/website", token).Header("ETag");
  port_ = first;
  EXPECT_EQ(Call("DELETE", "/website/" + std::to_string(added.body["id"].get<int>()), token).status,
            200);
  EXPECT_TRUE(Eventually([&] {
    port_ = other.port;
    // Asks with the tag of the list before the deletion. A service that still held the old list
    // would answer 304, so only a 200 with an empty array shows that the deletion has arrived.
    const Reply reply = Call("GET", "/website", token, std::nullopt, {{"If-None-Match", tag}});
    port_ = first;
    return reply.status == 200 && reply.body == Json::array();
  }));

  // Its connection for the changes is cut, and a change made meanwhile is never heard of: the
  // other service still gives the new list, not the one it kept.
  EXPECT_EQ(websitesOnOther(), Urls{});
  // pg_stat_activity shows the last statement of an idle connection, so the one that waits for
  // changes is found by its LISTEN together with the name given above.
  const std::int64_t listener = testing::QueryNumber(
      database(), "SELECT pid FROM pg_stat_activity WHERE application_name = '" + name +
                      "' AND query = 'LISTEN hushgate_changes'");
  ASSERT_GT(listener, 0);
  const std::string pid = std::to_string(listener);
  // count() turns the call into a number for QueryNumber; 1 says that one connection was told to
  // end, not that it has ended. The wait that follows sees to that before the next change is made.
  ASSERT_EQ(testing::QueryNumber(database(), "SELECT count(pg_terminate_backend(" + pid + "))"), 1);
  ASSERT_TRUE(Eventually([&] {
    return testing::QueryNumber(database(),
                                "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == 0;
  }));
  EXPECT_EQ(AddWebsite(token, "two.example").status, 201);
  EXPECT_TRUE(Eventually([&] { return websitesOnOther() == Urls{"two.example"}; }));
  // Asked once more, because the list now kept in memory must be the new one as well.
  EXPECT_EQ(websitesOnOther(), Urls{"two.example"});

  // Signing out through one ends the session on the other, kept in memory or not.
  EXPECT_EQ(Post("/api/auth/sign-out", Json::object(), token).status, 200);
  EXPECT_TRUE(Eventually([&] {
    port_ = other.port;
    const int status = Call("GET", "/website", token).status;
    port_ = first;
    return status == 401;
  }));
}

TEST_F(ServiceTest, RestartKeepsAccountsSessionsAndLists) {
  const std::string token = SignUp("ann@example.com");
  AddWebsite(token, "one.example");
  AddWebsite(token, "two.example");
  const std::string tag = Call("GET", "/website", token).Header("ETag");
  Stop();
  Start();
  EXPECT_EQ(Websites(token), (std::vector<std::string>{"one.example", "two.example"}));
  // The tag from before the restart is still honoured, so what it is made from has to live in the
  // database; a counter in memory would start again and could repeat old tags for new lists.
  EXPECT_EQ(Call("GET", "/website", token, std::nullopt, {{"If-None-Match", tag}}).status, 304);
  EXPECT_EQ(SignIn("ann@example.com", "password1").status, 200);

  // Nothing secret reaches the database in the clear.
  auto count = [this](const std::string& sql) { return testing::QueryNumber(database(), sql); };
  // The prefix is part of the stored text and names the hashing method, so finding it shows that a
  // hash was stored and not the password.
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE password_hash LIKE '$argon2id$%'"), 1);
  // The session of the token is kept under the token's SHA-256, the token itself nowhere.
  std::string hex;
  // Writes the hash as hex, high half of each byte first: 0xaf gives 10 and 15, hence "af".
  for (const unsigned char byte : HashToken(token)) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  }
  // The two databases spell a binary literal differently.
  const std::string hashValue =
      testing::UsingPostgres() ? "'\\x" + hex + "'::bytea" : "x'" + hex + "'";
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE token_hash = " + hashValue), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE token_hash = '" + token + "'"), 0);
  // Takes the last entry of the list of migrations as the newest, so this also expects a new
  // database to have been brought up to it.
  EXPECT_EQ(count(testing::UsingPostgres() ? "SELECT max(version) FROM schema_migrations"
                                           : "PRAGMA user_version"),
            (testing::UsingPostgres() ? PostgresMigrations() : SqliteMigrations()).back().version);
}

TEST_F(ServiceTest, NoSecretReachesTheLog) {
  const std::string password = "password-in-clear";
  const std::string token = SignUp("ann@example.com", password);
  const Reply signedIn = SignIn("ann@example.com", password);
  const std::string changed =
      Post("/api/auth/change-password",
           {{"currentPassword", password}, {"newPassword", "second-secret"}},
           signedIn.body["token"])
          .body["token"];
  // A request is logged once its answer has gone out, so the last line may come a little later.
  const std::string lastLine = "127.0.0.1 POST /api/auth/change-password 200";
  // Waits for the line of the last request before searching; a log read too early could lack the
  // very line that holds a secret.
  auto log = Log();
  for (int i = 0; i < 500 && std::ranges::find(log, lastLine) == log.end(); ++i) {
    std::this_thread::sleep_for(2ms);
    log = Log();
  }
  EXPECT_NE(std::ranges::find(log, lastLine), log.end());
  for (const std::string& line : log) {
    // Both passwords and the three tokens given out: at sign-up, at sign-in and at the password
    // change. Each is looked for anywhere in a line.
    for (const std::string& secret : {password, std::string("second-secret"), token, changed,
                                      signedIn.body["token"].get<std::string>()}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(ServiceTest, CrossOriginCallsFromTheAppOnly) {
  for (const std::string& origin : DefaultAllowedOrigins()) {
    // Carries no token, because browsers send a preflight without credentials; the service has to
    // answer it before asking who is calling.
    const Reply preflight =
        Call("OPTIONS", "/website", "", std::nullopt,
             {{"Origin", origin},
              {"Access-Control-Request-Method", "POST"},
              {"Access-Control-Request-Headers", "authorization,content-type"}});
    EXPECT_EQ(preflight.status, 204) << origin;
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Credentials"), "true");
    // The two headers a page adds itself, for its token and for the tag of a list it holds. A
    // browser blocks the request if the preflight does not name them.
    for (const char* header : {"Authorization", "If-None-Match"}) {
      EXPECT_NE(preflight.Header("Access-Control-Allow-Headers").find(header), std::string::npos);
    }
    EXPECT_NE(preflight.Header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);

    const Reply answer = Call("POST", "/api/auth/sign-in/email", "", "{}", {{"Origin", origin}});
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), origin);
    // A script may read only the headers named here besides a few basic ones, so without this a
    // page on another origin could not see its token or a list's tag.
    EXPECT_EQ(answer.Header("Access-Control-Expose-Headers"), "set-auth-token, ETag");
  }
  for (const std::string origin :
       {"https://evil.example", "null", "http://localhost:5173", "http://127.0.0.1:4173"}) {
    const Reply preflight = Call("OPTIONS", "/website", "", std::nullopt,
                                 {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(preflight.status, 403) << origin;
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "");
    // Without this header the browser keeps the answer from the page, whatever its status.
    EXPECT_EQ(Call("GET", "/website", "", std::nullopt, {{"Origin", origin}})
                  .Header("Access-Control-Allow-Origin"),
              "");
  }
}

TEST_F(ServiceTest, ProductPages) {
  httplib::Client client("127.0.0.1", port_);
  const auto signup = client.Get("/signup");
  ASSERT_TRUE(signup);
  EXPECT_EQ(signup->status, 200);
  EXPECT_EQ(signup->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The pieces the page needs to work: the form, its fields and the address it sends them to.
  for (const char* part :
       {"<form", "id=\"name\"", "id=\"email\"", "type=\"password\"", "/api/auth/sign-up/email"}) {
    EXPECT_NE(signup->body.find(part), std::string::npos) << part;
  }
  const auto forgot = client.Get("/forgot-password");
  ASSERT_TRUE(forgot);
  EXPECT_EQ(forgot->status, 200);
  // The page sends people to the program's own reset option, so the text has to keep naming it.
  EXPECT_NE(forgot->body.find("--reset-password"), std::string::npos);
}

// Several users, two threads each, adding and deleting at once: every answer succeeds and each
// list ends with exactly the rows its owner kept.
TEST_F(ServiceTest, ConcurrentChangesLoseAndLeakNothing) {
  constexpr int kUsers = 4;
  constexpr int kThreadsPerUser = 2;
  constexpr int kAdds = 30;
  std::vector<std::string> tokens;
  for (int u = 0; u < kUsers; ++u) tokens.push_back(SignUp("user" + std::to_string(u) + "@x.io"));

  std::atomic<int> failures{0};
  // One set per thread, all made before the threads start: each thread writes only its own set, so
  // no lock is needed.
  std::vector<std::set<std::string>> kept(kUsers * kThreadsPerUser);
  std::vector<std::thread> threads;
  for (int t = 0; t < kUsers * kThreadsPerUser; ++t) {
    // The number t is copied, since the loop changes it while the threads run; the rest is shared
    // by reference and outlives them.
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port_);
      // Keeps one connection for the thread's 50 requests, 30 additions and 20 deletions, instead
      // of opening one for each.
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers auth = {{"Authorization", "Bearer " + tokens[t % kUsers]}};
      for (int i = 0; i < kAdds; ++i) {
        const std::string url = "t" + std::to_string(t) + "-" + std::to_string(i) + ".example";
        const Json body = {{"websiteUrl", url}, {"startTime", "09:00"}, {"endTime", "10:00"}};
        auto added = client.Post("/website", auth, body.dump(), "application/json");
        if (!added || added->status != 201) {
          ++failures;
          continue;
        }
        // Keeps every third row, 10 of 30 per thread, and deletes the others at once, so additions
        // and deletions on the same list overlap with those of the user's other thread.
        if (i % 3 == 0) {
          kept[t].insert(url);
          continue;
        }
        const auto id = Json::parse(added->body)["id"].get<std::int64_t>();
        auto removed = client.Delete("/website/" + std::to_string(id), auth);
        if (!removed || removed->status != 200) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  for (int u = 0; u < kUsers; ++u) {
    std::set<std::string> expected;
    // Threads u and u + 4 worked for user u: threads 1 and 5 for user 1. Together they kept 20
    // rows.
    for (int t = u; t < kUsers * kThreadsPerUser; t += kUsers) {
      expected.insert(kept[t].begin(), kept[t].end());
    }
    const auto urls = Websites(tokens[u]);
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()), expected) << "user " << u;
    // The sets would hide a row listed twice; comparing the sizes as well does not.
    EXPECT_EQ(urls.size(), expected.size());
  }
}

// The status of a raw HTTP answer, 0 for none.
int StatusOf(const std::string& answer) {
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9:
  // "HTTP/1.1 408 Request Timeout" gives 408.
  return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST_F(ServiceTest, ChunkedBodiesAreRefusedAndLargeOnesAreNotRead) {
  // At 200 KiB this is also far over the body limit, so the 411 shows that the way of sending is
  // refused before the size matters.
  const Json signUp = {{"name", std::string(200 * 1024, 'n')},
                       {"email", "chunked@example.com"},
                       {"password", "password1"}};
  const std::string text = signUp.dump();
  const int chunked = Connect();
  Send(chunked, "POST /api/auth/sign-up/email HTTP/1.1\r\nHost: " + Host() +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (std::size_t at = 0; at < text.size(); at += 8192) {
    const std::string chunk = text.substr(at, 8192);
    char size[16];
    // A chunk starts with its length in hex: 8192 bytes are announced as 2000.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // A failed send is no error here. The service may refuse and close while the body is still
    // under way, and its answer is read afterwards.
    if (::send(chunked, size, std::strlen(size), MSG_NOSIGNAL) < 0) break;
    if (::send(chunked, (chunk + "\r\n").data(), chunk.size() + 2, MSG_NOSIGNAL) < 0) break;
  }
  ::send(chunked, "0\r\n\r\n", 5, MSG_NOSIGNAL);
  const std::string answer = Answer(chunked);
  ::close(chunked);
  EXPECT_EQ(StatusOf(answer), 411) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Send the request body with a Content-Length header."), std::string::npos);
  // 401 shows that no account came of the refused sign-up.
  EXPECT_EQ(SignIn("chunked@example.com", "password1").status, 401);

  // A stated length over the limit is answered at once, without waiting for the body.
  const int large = Connect();
  // Announces 100,000,000 bytes but sends one, so an answer within two seconds can only have been
  // decided from the header.
  Send(large, "POST /website HTTP/1.1\r\nHost: " + Host() +
                  "\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n{");
  const std::string tooLarge = Answer(large, 2s);
  ::close(large);
  EXPECT_EQ(StatusOf(tooLarge), 413) << tooLarge;
}

// A web page can send a "simple" POST of text or form data to any address without asking, and a
// rebound DNS name makes the service look like the page's own; none of these is served.
TEST_F(ServiceTest, CrossSiteRequestsGetNothing) {
  SignUp("ann@example.com");
  // The password is wrong on purpose: a request that got as far as checking it would leave a
  // failed attempt behind.
  const std::string wrong = Json{{"email", "ann@example.com"}, {"password", "guess"}}.dump();
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // Three reasons for refusal, each with its status: 415 for a type other than JSON, 403 for a
  // foreign origin, 421 for a host or port that is not the service's. The first case has both a
  // wrong type and a foreign origin and expects 415, so the type is looked at first.
  const Case cases[] = {
      {{{"Content-Type", "text/plain"}, {"Origin", "https://evil.example"}}, 415},
      {{{"Content-Type", "text/plain"}}, 415},
      {{{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {{{"Content-Type", "multipart/form-data; boundary=x"}}, 415},
      {{{"Origin", "https://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://localhost:5173"}}, 403},  // the development server, unless allowed
      {{{"Host", "rebound.example:" + std::to_string(port_)}}, 421},
      {{{"Host", "127.0.0.1:1"}}, 421},
  };
  // Nine cases twice make 18 requests, well past the five failures that hold an account for one
  // address. Had they been counted, the correct sign-in after the loop would get 429.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const Reply reply = Call("POST", "/api/auth/sign-in/email", "", wrong, c.headers);
      EXPECT_EQ(reply.status, c.status) << c.headers.begin()->second;
      EXPECT_TRUE(reply.body["message"].is_string());
      EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "");
    }
  }
  EXPECT_EQ(Call("GET", "/signup", "", std::nullopt, {{"Host", "rebound.example"}}).status, 421);
  // None of them counted as a failed attempt.
  EXPECT_EQ(SignIn("ann@example.com", "password1").status, 200);

  // The service's own names and pages, and the JSON type with parameters, are served.
  const std::string port = std::to_string(port_);
  for (const std::string& host : {"localhost:" + port, "LOCALHOST:" + port, "[::1]:" + port}) {
    EXPECT_EQ(Call("GET", "/api/auth/get-session", "", std::nullopt, {{"Host", host}}).status, 200)
        << host;
  }
  const Reply ownPage =
      Call("POST", "/api/auth/sign-up/email", "",
           Json{{"name", "Bob"}, {"email", "bob@example.com"}, {"password", "password1"}}.dump(),
           {{"Origin", "http://" + Host()}, {"Content-Type", "application/json; charset=utf-8"}});
  EXPECT_EQ(ownPage.status, 200) << ownPage.body;
  // Sign-out is sent without a token and with an empty text/plain body, and still succeeds: the
  // demand for JSON does not apply where there is no body.
  EXPECT_EQ(
      Call("POST", "/api/auth/sign-out", "", std::nullopt, {{"Origin", "hushgate://app"}}).status,
      200);
}

TEST_F(ServiceTest, ConcurrentGuessesPassTheLimitNoFurther) {
  Stop();
  // A costly hash makes the guesses overlap for certain, which is what this test is about.
  options_.passwordCost = PasswordCost::Interactive;
  options_.hashWait = 60s;  // every counted guess is checked, however busy the computer
  Start();
  SignUp("ann@example.com");
  constexpr int kGuesses = 24;
  std::atomic<int> refused{0};
  std::atomic<int> held{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuesses; ++i) {
    threads.emplace_back([&, i] {
      const int status = SignIn("ann@example.com", "guess" + std::to_string(i)).status;
      (status == 401 ? refused : held) += 1;
      EXPECT_TRUE(status == 401 || status == 429) << status;
    });
  }
  for (auto& thread : threads) thread.join();
  // Of 24 guesses at once, five are checked and 19 are held. This works only if an attempt is
  // counted before its hash runs: counted afterwards, a whole burst would pass while the first
  // hashes were still being computed.
  EXPECT_EQ(refused, options_.signInLimits.perAccountAndAddress);
  EXPECT_EQ(held, kGuesses - options_.signInLimits.perAccountAndAddress);
}

TEST_F(ServiceTest, SignUpsAndPasswordChangesAreLimitedToo) {
  Stop();
  options_.signUpLimits.perAddress = 3;
  Start();
  const std::string token = SignUp("ann@example.com");
  SignUp("bob@example.com");
  SignUp("carol@example.com");
  // The three before it succeeded, and they count all the same; this one is valid and refused for
  // the number alone.
  const Reply fourth = Post("/api/auth/sign-up/email",
                            {{"name", "D"}, {"email", "d@example.com"}, {"password", "password1"}});
  EXPECT_EQ(fourth.status, 429);
  EXPECT_EQ(fourth.body["message"], "Too many sign-ups. Please try again in 15 minutes.");

  // A stolen token does not let its holder guess the password at speed.
  for (int i = 0; i < options_.passwordChangeLimits.perAccountAndAddress; ++i) {
    EXPECT_EQ(Post("/api/auth/change-password",
                   {{"currentPassword", "guess" + std::to_string(i)}, {"newPassword", "password2"}},
                   token)
                  .status,
              400);
  }
  // Even the right password is held now, and the session stays: once the window has passed, the
  // same token makes the change.
  const Reply held = Post("/api/auth/change-password",
                          {{"currentPassword", "password1"}, {"newPassword", "password2"}}, token);
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.body["message"], "Too many wrong passwords. Please try again in 15 minutes.");
  clockOffset_ = options_.passwordChangeLimits.window.count();
  EXPECT_EQ(Post("/api/auth/change-password",
                 {{"currentPassword", "password1"}, {"newPassword", "password2"}}, token)
                .status,
            200);
}

// Each hash at the interactive cost takes 64 MiB; a burst of sign-ups must not run them all at
// once.
TEST_F(ServiceTest, PasswordHashesRunFewAtATime) {
  Stop();
  options_.passwordCost = PasswordCost::Interactive;
  // With one slot and no waiting, a sign-up that finds the slot taken is answered 503 at once and
  // does not queue.
  options_.hashSlots = 1;
  options_.hashWait = 0ms;
  Start();
  constexpr int kSignUps = 6;
  // Sized before the threads start, so that each can write its own element without a lock.
  std::vector<Reply> replies(kSignUps);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSignUps; ++i) {
    threads.emplace_back([&, i] {
      replies[i] = Post(
          "/api/auth/sign-up/email",
          {{"name", "U"}, {"email", "u" + std::to_string(i) + "@x.io"}, {"password", "password1"}});
    });
  }
  for (auto& thread : threads) thread.join();
  int busy = 0;
  for (int i = 0; i < kSignUps; ++i) {
    if (replies[i].status == 503) {
      ++busy;
      EXPECT_EQ(replies[i].body["message"],
                "The account service is busy. Please try again in a moment.");
      EXPECT_EQ(replies[i].Header("Retry-After"), "1");
    } else {
      EXPECT_EQ(replies[i].status, 200) << replies[i].body;
    }
  }
  // How many are turned away depends on timing, so only the two ends are fixed: some found the
  // slot taken, and at least one got through.
  EXPECT_GT(busy, 0);
  EXPECT_LT(busy, kSignUps);
}

// Clients that send their headers a line at a time, or their body a byte at a time, hold the
// workers; they are answered 408 at the request's deadline and lose their connections, so the
// others are served.
TEST_F(ServiceTest, SlowRequestsDoNotStarveOtherClients) {
  Stop();
  // Two workers and two slow clients per case, so that nobody else is served until a deadline
  // frees a worker.
  options_.connections.workers = 2;
  options_.connections.requestDeadline = 1s;
  Start();
  struct Case {
    const char* name;
    std::string start;  // sent at once
    std::string drip;   // then again and again
  };
  // Neither request can finish by itself in time. The first never sends the empty line that ends
  // the headers; the second announces 1000 bytes and sends one each 100 ms, about 60 in the six
  // seconds.
  const Case cases[] = {
      {"headers", "GET /website HTTP/1.1\r\n", "X-Slow: 1\r\n"},
      {"body",
       "POST /website HTTP/1.1\r\nHost: " + Host() +
           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n",
       " "},
  };
  // Long past the deadline: a client still waiting then was not served for the dripping.
  constexpr auto kDrip = 6s;
  for (const Case& c : cases) {
    std::atomic<int> timedOut{0};
    std::vector<std::thread> slow;
    for (std::size_t i = 0; i < options_.connections.workers; ++i) {
      slow.emplace_back([&] {
        const int fd = Connect();
        const auto until = std::chrono::steady_clock::now() + kDrip;
        bool cut = ::send(fd, c.start.data(), c.start.size(), MSG_NOSIGNAL) < 0;
        while (!cut && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(100ms);
          pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
          // Something to read here is the answer or the end of the connection, and a failed send
          // means that it is closed. Both end the dripping, and Answer then collects what the
          // service said.
          cut = ::poll(&entry, 1, 0) > 0 ||
                ::send(fd, c.drip.data(), c.drip.size(), MSG_NOSIGNAL) < 0;
        }
        if (StatusOf(Answer(fd, 1s)) == 408) ++timedOut;
        ::close(fd);
      });
    }
    // Gives the slow clients time to take both workers before the ordinary client asks.
    std::this_thread::sleep_for(200ms);
    httplib::Client client("127.0.0.1", port_);
    // Three seconds lie between the deadline of one second and the six seconds of dripping. An
    // answer within them means that the deadline freed a worker, not that the slow clients gave
    // up.
    client.set_read_timeout(kDrip / 2);
    const auto asked = std::chrono::steady_clock::now();
    const auto session = client.Get("/api/auth/get-session");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    EXPECT_TRUE(session && session->status == 200)
        << c.name << ": " << httplib::to_string(session.error());
    // The figure: about the deadline's rest, however loaded the machine.
    std::printf("slow %s: another client answered after %lld ms (deadline %lld ms)\n", c.name,
                static_cast<long long>(waited.count()),
                static_cast<long long>(options_.connections.requestDeadline.count()));
    for (auto& thread : slow) thread.join();
    EXPECT_EQ(timedOut, static_cast<int>(options_.connections.workers)) << c.name;
  }
}

TEST_F(ServiceTest, ConnectionsBeyondTheLimitsGet503AtOnce) {
  struct Case {
    std::size_t workers;
    std::size_t queued;
    std::size_t perPeer;
    std::string message;
  };
  // In the first case two idle connections use up the share of one address while workers are still
  // free. In the second, one idle connection holds the only worker and the other the only place in
  // the queue, so the third finds no room although its address is far from its share.
  const Case cases[] = {
      {8, 8, 2, "Too many connections from this address. Please try again in a moment."},
      {1, 1, 64, "The account service is busy. Please try again in a moment."},
  };
  for (const Case& c : cases) {
    Stop();
    options_.connections.workers = c.workers;
    options_.connections.queued = c.queued;
    options_.connections.perPeer = c.perPeer;
    Start();
    // Idle connections: each holds a worker or a place in the queue.
    std::vector<int> idle;
    for (int i = 0; i < 2; ++i) idle.push_back(Connect());
    // The idle connections have to be taken in before the extra one arrives; otherwise that one
    // could get their place.
    std::this_thread::sleep_for(200ms);
    const int extra = Connect();
    Send(extra, "GET /api/auth/get-session HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    const std::string answer = Answer(extra, 10s);  // the refusal closes it: no wait on success
    ::close(extra);
    EXPECT_EQ(StatusOf(answer), 503) << c.message << ": " << answer;
    EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    for (const int fd : idle) ::close(fd);
    // Served again once the idle connections have been seen to close.
    int status = 0;
    // Tries up to 40 times, 50 ms apart. Until the closed connections are noticed, a 503 is still
    // a proper answer.
    for (int i = 0; i < 40 && status != 200; ++i) {
      std::this_thread::sleep_for(50ms);
      status = Call("GET", "/api/auth/get-session").status;
    }
    EXPECT_EQ(status, 200);
  }
}

TEST_F(ServiceTest, LoggedValuesCannotForgeLines) {
  const std::string forged = "127.0.0.1 GET /forged 200";
  // The path decodes to "/x", a line feed and the text of forged. Written out as it is, it would
  // put a second, invented line into the log.
  Call("GET", "/x%0A127.0.0.1%20GET%20/forged%20200");
  // The line feed appears as the four characters \x0a, so the whole path stays on one line that
  // ends with the real status, 404.
  const std::string expected = "127.0.0.1 GET /x\\x0a" + forged + " 404";
  auto log = Log();
  for (int i = 0; i < 500 && std::ranges::find(log, expected) == log.end(); ++i) {
    std::this_thread::sleep_for(2ms);
    log = Log();
  }
  EXPECT_NE(std::ranges::find(log, expected), log.end());
  for (const std::string& line : log) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line, forged);
  }
}

}  // namespace
}  // namespace hushgate::account
