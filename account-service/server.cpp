#include "account-service/server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <thread>

#include "account-service/limits.hpp"
#include "account-service/pages.hpp"
#include "account-service/request-body.hpp"
#include "account-service/rules.hpp"
#include "api/common/text.hpp"

namespace hushgate::account {

std::expected<nlohmann::json, std::string> ParseRequestBody(std::string_view body) {
  if (common::TrimSpace(body).empty()) return nlohmann::json::object();
  nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::unexpected("The request body is not valid JSON.");
  if (!json.is_object()) return std::unexpected("The request body must be a JSON object.");
  return json;
}

namespace {

using Json = nlohmann::json;
using httplib::Request;
using httplib::Response;

constexpr int kOk = 200;
constexpr int kCreated = 201;
constexpr int kNotModified = 304;
constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kRequestTimeout = 408;
constexpr int kConflict = 409;
constexpr int kLengthRequired = 411;
constexpr int kPayloadTooLarge = 413;
constexpr int kUnsupportedMediaType = 415;
constexpr int kMisdirected = 421;
constexpr int kTooManyRequests = 429;
constexpr int kInternalError = 500;
constexpr int kUnavailable = 503;

void SendJson(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// One message as a text; several (one per refused field) as a list of texts.
void SendError(Response& res, int status, const std::vector<std::string>& messages) {
  SendJson(res, status,
           Json{{"message", messages.size() == 1 ? Json(messages.front()) : Json(messages)}});
}

void SendError(Response& res, int status, const std::string& message) {
  SendError(res, status, std::vector{message});
}

std::string IsoTime(UnixSeconds seconds) {
  const std::time_t time = seconds;
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Json UserJson(const User& user) {
  return Json{{"id", user.id},
              {"name", user.name},
              {"email", user.email},
              {"image", user.image ? Json(*user.image) : Json(nullptr)},
              {"createdAt", IsoTime(user.createdAt)},
              {"updatedAt", IsoTime(user.updatedAt)}};
}

Json SessionJson(const Session& session) {
  return Json{{"id", session.id},
              {"userId", session.userId},
              {"createdAt", IsoTime(session.createdAt)},
              {"expiresAt", IsoTime(session.expiresAt)}};
}

// `text` as a JSON string. Plain printable ASCII, what the lists hold, is copied as it is; anything
// else goes through the JSON library, which escapes it and refuses text that is not UTF-8.
void AppendJsonText(std::string& out, std::string_view text) {
  const bool plain = std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += Json(text).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// The token of "Authorization: Bearer <token>", or nothing.
std::optional<std::string> BearerToken(const Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size() ||
      common::ToLowerAscii(std::string_view(header).substr(0, kScheme.size())) != kScheme) {
    return std::nullopt;
  }
  const std::string_view token = common::TrimSpace(std::string_view(header).substr(kScheme.size()));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

// A line for the log with every control character written as \xNN, so that a value sent by a
// client cannot start a line of its own.
std::string Printable(std::string_view line) {
  std::string printable;
  printable.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      printable += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    printable += escaped;
  }
  return printable;
}

// The entity tag of a user's list at one version. The user's id is part of it, so that a tag kept
// under one account never matches another account's list.
std::string ListTag(std::int64_t userId, std::int64_t version) {
  return "\"" + std::to_string(userId) + "." + std::to_string(version) + "\"";
}

// Whether an If-None-Match header names `tag`: "*", or a list of tags compared weakly (a "W/"
// before a tag does not count).
bool NamesTag(std::string_view ifNoneMatch, std::string_view tag) {
  while (!ifNoneMatch.empty()) {
    const std::size_t comma = ifNoneMatch.find(',');
    std::string_view candidate = common::TrimSpace(ifNoneMatch.substr(0, comma));
    if (candidate.starts_with("W/")) candidate.remove_prefix(2);
    if (candidate == "*" || candidate == tag) return true;
    if (comma == std::string_view::npos) break;
    ifNoneMatch.remove_prefix(comma + 1);
  }
  return false;
}

// "application/json", whatever the letter case and the parameters.
bool IsJsonMediaType(std::string_view contentType) {
  const std::string_view type = common::TrimSpace(contentType.substr(0, contentType.find(';')));
  return common::ToLowerAscii(type) == "application/json";
}

// The fields of a JSON object body. Each read records a message for a field of the wrong type.
class Body {
 public:
  // An empty body counts as an empty object.
  static std::optional<Body> Parse(const Request& req, Response& res) {
    auto json = ParseRequestBody(req.body);
    if (!json) {
      SendError(res, kBadRequest, json.error());
      return std::nullopt;
    }
    return Body(std::move(*json));
  }

  // The text under `key`; missing or null reads as the empty text. A NUL character is refused in
  // every field: PostgreSQL cannot store or look up a text holding one, and both stores must take
  // the same requests.
  std::string Text(const char* key) {
    const auto found = json_.find(key);
    if (found == json_.end() || found->is_null()) return {};
    if (!found->is_string()) {
      errors_.push_back(std::string("The field \"") + key + "\" must be a text.");
      return {};
    }
    std::string text = found->get<std::string>();
    if (text.find('\0') != std::string::npos) {
      errors_.push_back(std::string("The field \"") + key + "\" must not contain a NUL character.");
      return {};
    }
    return text;
  }

  std::vector<std::string>& errors() { return errors_; }

 private:
  explicit Body(Json json) : json_(std::move(json)) {}
  Json json_;
  std::vector<std::string> errors_;
};

void Collect(std::vector<std::string>& errors, std::optional<std::string> message) {
  if (message) errors.push_back(std::move(*message));
}

struct BlockApi {
  BlockKind kind;
  const char* keyMember;  // the JSON name of the block's key
  std::optional<std::string> (*checkKey)(std::string_view);
  const char* notFound;
  const char* full;  // the list holds kMaxBlocksPerList blocks
};

constexpr BlockApi kWebsiteApi{
    BlockKind::Website, "websiteUrl", CheckWebsiteUrl, "Website block not found.",
    "You can block at most 1000 websites. Remove one before adding another."};
constexpr BlockApi kSoftwareApi{
    BlockKind::Software, "softwareProcessName", CheckProcessName, "Software block not found.",
    "You can block at most 1000 programs. Remove one before adding another."};
static_assert(kMaxBlocksPerList == 1000, "the messages of a full list name the limit");

constexpr const char* kNotSignedIn = "You are not signed in.";
constexpr const char* kInternal = "The account service failed. Please try again.";
constexpr const char* kEmailTaken = "An account with this email already exists.";
constexpr const char* kBadCredentials = "Invalid email or password.";
constexpr const char* kBusy = "The account service is busy. Please try again in a moment.";
constexpr const char* kForeignOrigin = "This origin may not use the account service.";

}  // namespace

std::vector<std::string> DefaultAllowedOrigins() { return {"hushgate://app"}; }

struct AccountService::Impl {
  Impl(Store& s, ServiceOptions o)
      : store(s),
        options(std::move(o)),
        limiter(store.Limiter("sign-in", options.signInLimits, options.clock)),
        signUps(store.Limiter("sign-up", options.signUpLimits, options.clock)),
        passwordChanges(
            store.Limiter("change-password", options.passwordChangeLimits, options.clock)),
        hashSlots(static_cast<std::ptrdiff_t>(std::max<std::size_t>(options.hashSlots, 1))),
        lists(options.listCache),
        watching(store.Watch(lists)),
        http(options.connections, options.trustedProxies) {
    if (!options.log) {
      options.log = [](std::string_view line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      };
    }
    // Sign-in for an unknown address checks a password all the same, against a hash of the same
    // cost, so that the answer takes as long as for a known one and does not tell which
    // addresses have accounts. The interactive one is fixed (of a random password nobody kept)
    // so that start-up spends no time on it.
    if (options.passwordCost == PasswordCost::Interactive) {
      decoyHash =
          "$argon2id$v=19$m=65536,t=2,p=1$TRNKKMjiu+EsLEESQvRArA$"
          "y+EikBtZXzeSTxsdzK42Zp103n1DuqrKVnOt7VYcbI4";
    } else if (auto hash = HashPassword("unknown account", options.passwordCost)) {
      decoyHash = std::move(*hash);
    }
    Routes();
    pruner = std::jthread(
        [this](const std::stop_token& stop) { PruneEvery(options.pruneInterval, stop); });
  }

  Store& store;
  ServiceOptions options;
  std::unique_ptr<AttemptLimiter> limiter;
  std::unique_ptr<AttemptLimiter> signUps;
  std::unique_ptr<AttemptLimiter> passwordChanges;
  std::counting_semaphore<> hashSlots;
  std::string decoyHash;
  ListCache lists;
  std::shared_ptr<void> watching;  // of `lists`, and dropped before it
  socket_t listenSocket = INVALID_SOCKET;
  // The values of the Host header that name this service: its listening address under the
  // names a page of this computer reaches it by, each with the port.
  std::vector<std::string> ownHosts;
  GuardedServer http;
  // Last, so that it stops before the limiters it prunes go.
  std::jthread pruner;

  void PruneEvery(std::chrono::seconds interval, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, stop, interval, [] { return false; }) && !stop.stop_requested()) {
      for (AttemptLimiter* counts : {limiter.get(), signUps.get(), passwordChanges.get()}) {
        Logged(counts->Prune());
      }
    }
  }

  void Log(std::string_view line) { options.log(Printable(line)); }

  void SetOwnHosts(std::string host, int port) {
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string suffix = ":" + std::to_string(port);
    ownHosts.clear();
    for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"),
                                    std::string("[::1]"), common::ToLowerAscii(host)}) {
      ownHosts.push_back(name + suffix);
    }
  }

  // One of the password hashes that may run at once, held while it lives; false when none
  // became free in time.
  class HashSlot {
   public:
    explicit HashSlot(Impl& impl)
        : impl_(impl), held_(impl.hashSlots.try_acquire_for(impl.options.hashWait)) {}
    ~HashSlot() {
      if (held_) impl_.hashSlots.release();
    }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;
    explicit operator bool() const { return held_; }

   private:
    Impl& impl_;
    bool held_;
  };

  static void SendBusy(Response& res) {
    res.set_header("Retry-After", "1");
    SendError(res, kUnavailable, kBusy);
  }

  // 429 with the wait in whole minutes: "<what>. Please try again in N minutes."
  static void SendTooMany(Response& res, std::chrono::seconds wait, const std::string& what) {
    const auto minutes = (wait.count() + 59) / 60;
    res.set_header("Retry-After", std::to_string(wait.count()));
    SendError(res, kTooManyRequests,
              what + ". Please try again in " + std::to_string(minutes) +
                  (minutes == 1 ? " minute." : " minutes."));
  }

  // Counts an attempt against `counts`; when it may not be made, answers 429 (or 500 when the
  // counts cannot be read) and gives nothing.
  std::optional<AttemptLimiter::Attempt> Reserve(AttemptLimiter& counts, std::string_view account,
                                                 const Request& req, Response& res,
                                                 const std::string& what) {
    auto reserved = counts.Reserve(account, req.remote_addr);
    if (!reserved) {
      Fail(res, reserved.error());
      return std::nullopt;
    }
    if (!*reserved) {
      SendTooMany(res, reserved->error(), what);
      return std::nullopt;
    }
    return std::move(**reserved);
  }

  // A count that could not be corrected is logged; the answer stands.
  void Logged(const Status& done) {
    if (!done) Log("error: " + done.error().message());
  }

  UnixSeconds Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(options.clock().time_since_epoch())
        .count();
  }

  // Logs the cause and answers 500 with a text that gives nothing away.
  void Fail(Response& res, const common::Error& error) {
    Log("error: " + error.message());
    SendError(res, kInternalError, kInternal);
  }

  bool OriginAllowed(const std::string& origin) const {
    return std::ranges::find(options.allowedOrigins, origin) != options.allowedOrigins.end();
  }

  // Refuses, before its body is read, a request that no page of the app sends: one for a host
  // name that is not the service's (a DNS name rebound to this computer), a body of no stated
  // length, too large or not JSON (a cross-site page may send other types without asking), and a
  // change asked for by a page of a foreign origin. Then CORS.
  httplib::Server::HandlerResponse Guard(const Request& req, Response& res) {
    auto refuse = [&res](int status, const char* message) {
      GuardedServer::CloseAfterAnswer();  // whatever body there is stays unread
      SendError(res, status, message);
      return httplib::Server::HandlerResponse::Handled;
    };
    const std::string host = common::ToLowerAscii(req.get_header_value("Host"));
    if (std::ranges::find(ownHosts, host) == ownHosts.end()) {
      return refuse(kMisdirected, "This host name does not belong to the account service.");
    }
    if (req.has_header("Transfer-Encoding")) {
      return refuse(kLengthRequired, "Send the request body with a Content-Length header.");
    }
    const std::string lengthText = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    if (error == std::errc::result_out_of_range ||
        (error == std::errc() && length > options.maxBodyBytes)) {
      return refuse(kPayloadTooLarge, "The request body is too large.");
    }
    if (error != std::errc() || end != lengthText.data() + lengthText.size()) {
      return refuse(kBadRequest, "The Content-Length header is not a number.");
    }
    if (length > 0 && !IsJsonMediaType(req.get_header_value("Content-Type"))) {
      return refuse(kUnsupportedMediaType,
                    "Send the request body as JSON (Content-Type: application/json).");
    }
    const std::string origin = req.get_header_value("Origin");
    const bool changes = req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
    if (changes && !origin.empty() && !OriginAllowed(origin) && origin != "http://" + host) {
      return refuse(kForbidden, kForeignOrigin);
    }
    return Cors(req, res);
  }

  // CORS for every answer; preflights are answered here and go no further.
  httplib::Server::HandlerResponse Cors(const Request& req, Response& res) {
    const std::string origin = req.get_header_value("Origin");
    const bool allowed = !origin.empty() && OriginAllowed(origin);
    res.set_header("Vary", "Origin");
    if (allowed) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Allow-Credentials", "true");
      res.set_header("Access-Control-Expose-Headers", "set-auth-token, ETag");
    }
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    if (!origin.empty() && !allowed) {
      SendError(res, kForbidden, kForeignOrigin);
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, If-None-Match");
    res.set_header("Access-Control-Max-Age", "600");
    if (allowed && req.get_header_value("Access-Control-Request-Private-Network") == "true") {
      res.set_header("Access-Control-Allow-Private-Network", "true");
    }
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  }

  // The unexpired session of the request's bearer token, if it has one.
  Expected<std::optional<SignedIn>> FindSession(const Request& req) {
    const auto token = BearerToken(req);
    if (!token) return std::nullopt;
    return store.FindSession(HashToken(*token), Now());
  }

  // As FindSession, but answers the request itself when there is no session or the store fails.
  std::optional<SignedIn> RequireSession(const Request& req, Response& res) {
    auto found = FindSession(req);
    if (!found) {
      Fail(res, found.error());
      return std::nullopt;
    }
    if (!*found) SendError(res, kUnauthorized, kNotSignedIn);
    return *found;
  }

  // Opens a session and answers with the user and its token, in the body and in the header.
  void SignIn(Response& res, const User& user) {
    const IssuedToken issued = NewToken();
    const UnixSeconds now = Now();
    auto session = store.CreateSession(
        user.id, NewSession{issued.hash, now + options.sessionLifetime.count()}, now);
    if (!session) return Fail(res, session.error());
    SendToken(res, issued.token, user);
  }

  static void SendToken(Response& res, const std::string& token, const User& user) {
    res.set_header("set-auth-token", token);
    SendJson(res, kOk, Json{{"token", token}, {"user", UserJson(user)}});
  }

  void GetSession(const Request& req, Response& res) {
    auto found = FindSession(req);
    if (!found) return Fail(res, found.error());
    if (!*found) return SendJson(res, kOk, Json{{"session", nullptr}, {"user", nullptr}});
    SendJson(res, kOk,
             Json{{"session", SessionJson((*found)->session)}, {"user", UserJson((*found)->user)}});
  }

  void SignUp(const Request& req, Response& res) {
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string name = body->Text("name");
    const std::string email = body->Text("email");
    const std::string password = body->Text("password");
    auto& errors = body->errors();
    if (errors.empty()) {
      Collect(errors, CheckName(name));
      Collect(errors, CheckEmail(email));
      Collect(errors, CheckNewPassword(password));
    }
    if (!errors.empty()) return SendError(res, kBadRequest, errors);
    const auto attempt = Reserve(*signUps, "", req, res, "Too many sign-ups");
    if (!attempt) return;
    Expected<std::string> hash = common::Fail("not hashed");
    {
      const HashSlot slot(*this);
      if (!slot) {
        Logged(signUps->Withdraw(*attempt));
        return SendBusy(res);
      }
      hash = HashPassword(password, options.passwordCost);
    }
    if (!hash) return Fail(res, hash.error());
    auto user = store.CreateUser(name, email, *hash, Now());
    if (!user) return Fail(res, user.error());
    if (!*user) return SendError(res, kConflict, kEmailTaken);
    SignIn(res, **user);
  }

  void SignInWithEmail(const Request& req, Response& res) {
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string email = body->Text("email");
    const std::string password = body->Text("password");
    if (!body->errors().empty()) return SendError(res, kBadRequest, body->errors());
    // No account has such an address or password; nothing is counted or hashed for them.
    if (email.size() > kMaxEmailBytes || password.size() > kMaxPasswordBytes) {
      return SendError(res, kUnauthorized, kBadCredentials);
    }
    const auto attempt = Reserve(*limiter, email, req, res, "Too many sign-in attempts");
    if (!attempt) return;
    auto found = store.FindUserByEmail(email);
    if (!found) {
      Logged(limiter->Withdraw(*attempt));
      return Fail(res, found.error());
    }
    bool valid = false;
    {
      const HashSlot slot(*this);
      if (!slot) {
        Logged(limiter->Withdraw(*attempt));
        return SendBusy(res);
      }
      if (*found) {
        valid = VerifyPassword((*found)->second, password);
      } else {
        VerifyPassword(decoyHash, password);  // the same work, its answer unused
      }
    }
    if (!valid) return SendError(res, kUnauthorized, kBadCredentials);
    Logged(limiter->Succeeded(*attempt));
    if (auto swept = store.DeleteExpiredSessions(Now()); !swept) {
      Log("error: " + swept.error().message());
    }
    SignIn(res, (*found)->first);
  }

  void SignOut(const Request& req, Response& res) {
    if (const auto token = BearerToken(req)) {
      if (auto done = store.DeleteSession(HashToken(*token)); !done) {
        return Fail(res, done.error());
      }
    }
    SendJson(res, kOk, Json{{"success", true}});
  }

  void SendUser(Response& res, std::int64_t userId) {
    auto user = store.FindUser(userId);
    if (!user) return Fail(res, user.error());
    if (!*user) return SendError(res, kUnauthorized, kNotSignedIn);
    SendJson(res, kOk, Json{{"status", true}, {"user", UserJson(**user)}});
  }

  void UpdateUser(const Request& req, Response& res) {
    auto signedIn = RequireSession(req, res);
    if (!signedIn) return;
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string name = body->Text("name");
    if (body->errors().empty()) Collect(body->errors(), CheckName(name));
    if (!body->errors().empty()) return SendError(res, kBadRequest, body->errors());
    if (auto done = store.Rename(signedIn->user.id, name, Now()); !done) {
      return Fail(res, done.error());
    }
    SendUser(res, signedIn->user.id);
  }

  void ChangeEmail(const Request& req, Response& res) {
    auto signedIn = RequireSession(req, res);
    if (!signedIn) return;
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string email = body->Text("newEmail");
    if (body->errors().empty()) Collect(body->errors(), CheckEmail(email));
    if (!body->errors().empty()) return SendError(res, kBadRequest, body->errors());
    auto changed = store.ChangeEmail(signedIn->user.id, email, Now());
    if (!changed) return Fail(res, changed.error());
    if (!*changed) return SendError(res, kConflict, kEmailTaken);
    SendUser(res, signedIn->user.id);
  }

  void ChangePassword(const Request& req, Response& res) {
    auto signedIn = RequireSession(req, res);
    if (!signedIn) return;
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string current = body->Text("currentPassword");
    const std::string next = body->Text("newPassword");
    auto& errors = body->errors();
    if (errors.empty()) {
      if (current.empty()) errors.push_back("Current password is required.");
      Collect(errors, CheckNewPassword(next));
    }
    if (!errors.empty()) return SendError(res, kBadRequest, errors);
    constexpr const char* kIncorrect = "Current password is incorrect.";
    if (current.size() > kMaxPasswordBytes) return SendError(res, kBadRequest, kIncorrect);
    // Counted per account, so that a stolen token cannot be used to guess the password.
    const auto attempt = Reserve(*passwordChanges, std::to_string(signedIn->user.id), req, res,
                                 "Too many wrong passwords");
    if (!attempt) return;
    auto stored = store.PasswordHash(signedIn->user.id);
    if (!stored) {
      Logged(passwordChanges->Withdraw(*attempt));
      return Fail(res, stored.error());
    }
    Expected<std::string> hash = common::Fail("not hashed");
    {
      const HashSlot slot(*this);
      if (!slot) {
        Logged(passwordChanges->Withdraw(*attempt));
        return SendBusy(res);
      }
      if (!VerifyPassword(*stored, current)) return SendError(res, kBadRequest, kIncorrect);
      Logged(passwordChanges->Succeeded(*attempt));
      hash = HashPassword(next, options.passwordCost);
    }
    if (!hash) return Fail(res, hash.error());
    const IssuedToken issued = NewToken();
    const UnixSeconds now = Now();
    auto session =
        store.ReplacePassword(signedIn->user.id, *hash, now,
                              NewSession{issued.hash, now + options.sessionLifetime.count()});
    if (!session) return Fail(res, session.error());
    SendToken(res, issued.token, signedIn->user);
  }

  static Json BlockJson(const BlockApi& api, const Block& block) {
    return Json{{"id", block.id},
                {api.keyMember, block.key},
                {"startTime", block.startTime},
                {"endTime", block.endTime}};
  }

  // The list as the answer's body. Written straight into the text: built as a JSON tree first, a
  // list of a few dozen rows spent most of its time allocating and freeing the tree's nodes.
  static std::string ListJson(const BlockApi& api, const std::vector<Block>& blocks) {
    std::string body;
    body.reserve(2 + blocks.size() * 96);
    body += '[';
    for (const Block& block : blocks) {
      if (body.size() > 1) body += ',';
      body += "{\"id\":";
      body += std::to_string(block.id);
      body += ",\"";
      body += api.keyMember;
      body += "\":";
      AppendJsonText(body, block.key);
      body += ",\"startTime\":";
      AppendJsonText(body, block.startTime);
      body += ",\"endTime\":";
      AppendJsonText(body, block.endTime);
      body += '}';
    }
    body += ']';
    return body;
  }

  // The list of the session of `token`, from memory when it is there; else one statement finds
  // the session and the list with its version, and the answer is kept for the next request.
  Expected<std::optional<ListCache::List>> FindList(const BlockApi& api, const std::string& token) {
    const TokenHash hash = HashToken(token);
    const UnixSeconds now = Now();
    if (auto kept = lists.Find(api.kind, hash, now)) return kept;
    const ListCache::Ticket ticket = lists.Take();
    auto found = store.ListBlocksOfSession(api.kind, hash, now);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    ListCache::List list{
        .userId = (*found)->userId,
        .version = (*found)->version,
        .json = std::make_shared<const std::string>(ListJson(api, (*found)->blocks))};
    lists.Keep(ticket, api.kind, hash, (*found)->expiresAt, list);
    return list;
  }

  // A client that sends the tag of the list it holds gets 304 and no body while the list is
  // unchanged. The page keeps its own copy, so the browser is told to keep none.
  void ListBlocks(const BlockApi& api, const Request& req, Response& res) {
    const auto token = BearerToken(req);
    if (!token) return SendError(res, kUnauthorized, kNotSignedIn);
    auto found = FindList(api, *token);
    if (!found) return Fail(res, found.error());
    if (!*found) return SendError(res, kUnauthorized, kNotSignedIn);
    const std::string tag = ListTag((*found)->userId, (*found)->version);
    res.set_header("ETag", tag);
    res.set_header("Cache-Control", "no-store");
    if (NamesTag(req.get_header_value("If-None-Match"), tag)) {
      res.status = kNotModified;
      return;
    }
    res.status = kOk;
    res.body = *(*found)->json;
    res.set_header("Content-Type", "application/json");
  }

  void AddBlock(const BlockApi& api, const Request& req, Response& res) {
    auto signedIn = RequireSession(req, res);
    if (!signedIn) return;
    auto body = Body::Parse(req, res);
    if (!body) return;
    const std::string target = body->Text(api.keyMember);
    const std::string start = body->Text("startTime");
    const std::string end = body->Text("endTime");
    auto& errors = body->errors();
    if (errors.empty()) {
      Collect(errors, api.checkKey(target));
      if (!IsTimeOfDay(start)) errors.push_back("Enter a valid start time.");
      if (!IsTimeOfDay(end)) {
        errors.push_back("Enter a valid end time.");
      } else if (start == end) {
        errors.push_back("End time must be different from start time.");
      }
    }
    if (!errors.empty()) return SendError(res, kBadRequest, errors);
    const Block block{
        .id = 0, .key = std::string(common::TrimSpace(target)), .startTime = start, .endTime = end};
    auto added = store.AddBlock(api.kind, signedIn->user.id, block, Now(), kMaxBlocksPerList);
    if (!added) return Fail(res, added.error());
    if (!*added) return SendError(res, kConflict, api.full);
    SendJson(res, kCreated, BlockJson(api, **added));
  }

  void DeleteBlock(const BlockApi& api, const Request& req, Response& res) {
    auto signedIn = RequireSession(req, res);
    if (!signedIn) return;
    const std::string& text = req.matches[1].str();
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) {
      return SendError(res, kNotFound, api.notFound);
    }
    auto removed = store.DeleteBlock(api.kind, signedIn->user.id, id);
    if (!removed) return Fail(res, removed.error());
    if (!*removed) return SendError(res, kNotFound, api.notFound);
    SendJson(res, kOk, Json{{"success", true}});
  }

  void Routes() {
    http.set_payload_max_length(options.maxBodyBytes);
    // Headers and body go out in separate writes; without this each answer on a kept-alive
    // connection would wait for the client's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which would let a second service share a taken
    // port instead of failing to start.
    http.set_socket_options([this](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listenSocket = sock;
    });
    // The library closes a kept-alive connection after five requests by default; a client then
    // pays for a new connection every few calls.
    http.set_keep_alive_max_count(100);
    http.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return Guard(req, res); });
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      if (GuardedServer::RequestTimedOut()) {
        SendError(res, kRequestTimeout, "The request took too long to arrive.");
        return httplib::Server::HandlerResponse::Handled;
      }
      switch (res.status) {
        case 404:
          SendError(res, 404, "Not found.");
          break;
        case 413:
          SendError(res, 413, "The request body is too large.");
          break;
        default:
          SendError(res, res.status, "The request could not be handled.");
          break;
      }
      return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler([this](const Request&, Response& res, std::exception_ptr failure) {
      std::string what = "unknown exception";
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      Fail(res, common::Error("request failed: " + what));
    });
    // Method, path and status only: headers and bodies carry tokens and passwords.
    http.set_logger([this](const Request& req, const Response& res) {
      Log(req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status));
    });

    auto bind = [this](auto member) {
      return [this, member](const Request& req, Response& res) { (this->*member)(req, res); };
    };
    auto bindBlocks = [this](auto member, const BlockApi& api) {
      return [this, member, &api](const Request& req, Response& res) {
        (this->*member)(api, req, res);
      };
    };
    http.Get("/api/auth/get-session", bind(&Impl::GetSession));
    http.Post("/api/auth/sign-up/email", bind(&Impl::SignUp));
    http.Post("/api/auth/sign-in/email", bind(&Impl::SignInWithEmail));
    http.Post("/api/auth/sign-out", bind(&Impl::SignOut));
    http.Post("/api/auth/update-user", bind(&Impl::UpdateUser));
    http.Post("/api/auth/change-email", bind(&Impl::ChangeEmail));
    http.Post("/api/auth/change-password", bind(&Impl::ChangePassword));
    for (const auto& [path, api] :
         {std::pair{"/website", &kWebsiteApi}, std::pair{"/software", &kSoftwareApi}}) {
      http.Get(path, bindBlocks(&Impl::ListBlocks, *api));
      http.Post(path, bindBlocks(&Impl::AddBlock, *api));
      http.Delete(std::string(path) + "/([^/]+)", bindBlocks(&Impl::DeleteBlock, *api));
    }
    http.Get("/signup", [](const Request&, Response& res) {
      res.set_content(std::string(SignUpPage()), "text/html; charset=utf-8");
    });
    http.Get("/forgot-password", [](const Request&, Response& res) {
      res.set_content(std::string(ForgotPasswordPage()), "text/html; charset=utf-8");
    });
  }
};

AccountService::AccountService(Store& store, ServiceOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

AccountService::~AccountService() { Stop(); }

Expected<int> AccountService::Bind(const std::string& host, int port) {
  errno = 0;
  const int bound = port == 0 ? impl_->http.bind_to_any_port(host)
                              : (impl_->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    const int cause = errno;
    std::string message = "cannot listen on " + host + ":" + std::to_string(port);
    if (cause != 0) return std::unexpected(common::ErrorFromErrno(message, cause));
    return common::Fail(message);
  }
  // The library listens with a backlog of five; a burst of new connections beyond that waits for
  // the client's SYN retry, a second or more. Listening again only raises the backlog.
  ::listen(impl_->listenSocket, SOMAXCONN);
  impl_->SetOwnHosts(host, bound);
  return bound;
}

void AccountService::Adopt(int fd, const std::string& host, int port) {
  impl_->http.Adopt(fd);
  impl_->SetOwnHosts(host, port);
}

bool AccountService::Run() { return impl_->http.listen_after_bind(); }
void AccountService::Stop() { impl_->http.Stop(); }
bool AccountService::IsRunning() const { return impl_->http.is_running(); }

}  // namespace hushgate::account
