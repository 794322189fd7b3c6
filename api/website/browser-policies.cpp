#include "browser-policies.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "api/common/json-store.hpp"

namespace hushgate::website {

namespace {

namespace fs = std::filesystem;
using common::Error;
using common::Json;
using common::Status;

constexpr int kReadableByAll = 0644;

// A Firefox policy file as we found it before our first write, and as we wrote it last.
struct FirefoxRecord {
  std::string file;
  std::optional<std::string> original;  // std::nullopt: there was no file
  std::string written;
};

struct State {
  std::vector<std::string> createdFolders;
  std::vector<std::string> chromiumFiles;
  std::vector<FirefoxRecord> firefox;

  bool empty() const { return createdFolders.empty() && chromiumFiles.empty() && firefox.empty(); }
};

// The failures of one pass, gathered so that one bad location does not keep the others from
// being handled.
class Failures {
 public:
  void Add(const fs::path& file, const Error& error) {
    if (!message_.empty()) message_ += "; ";
    message_ += file.string() + ": " + error.message();
  }
  Status Result(std::string_view context) const {
    if (message_.empty()) return {};
    return common::Fail(std::string(context) + ": " + message_);
  }

 private:
  std::string message_;
};

common::Expected<std::string> StringMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return common::Fail(std::string("no ") + key);
  return it->get<std::string>();
}

common::Expected<State> LoadState(const fs::path& path) {
  auto content = common::ReadStoreFile(path);
  if (!content) return std::unexpected(content.error());
  State state;
  if (!*content) return state;
  auto parsed = common::ParseJson(**content);
  if (!parsed) return common::FailWrapped("parse " + path.string(), parsed.error());
  auto bad = [&](std::string_view what) {
    return common::Fail("parse " + path.string() + ": " + std::string(what));
  };
  if (!parsed->is_object()) return bad("not an object");
  for (auto [key, list] : {std::pair{"createdFolders", &state.createdFolders},
                           std::pair{"chromiumFiles", &state.chromiumFiles}}) {
    const Json& items = parsed->value(key, Json::array());
    if (!items.is_array()) return bad(std::string(key) + " is not a list");
    for (const Json& item : items) {
      if (!item.is_string()) return bad(std::string(key) + " holds a non-string");
      list->push_back(item.get<std::string>());
    }
  }
  const Json& firefox = parsed->value("firefox", Json::array());
  if (!firefox.is_array()) return bad("firefox is not a list");
  for (const Json& item : firefox) {
    if (!item.is_object()) return bad("firefox holds a non-object");
    auto file = StringMember(item, "file");
    auto written = StringMember(item, "written");
    if (!file || !written) return bad("firefox record without file or written");
    FirefoxRecord record{*file, std::nullopt, *written};
    if (auto original = StringMember(item, "original")) record.original = *original;
    state.firefox.push_back(std::move(record));
  }
  return state;
}

Status SaveState(const fs::path& path, const State& state) {
  if (state.empty()) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec)
      return common::Fail("remove " + path.string() + ": " + ec.message());
    return {};
  }
  Json json = Json::object();
  json["createdFolders"] = state.createdFolders;
  json["chromiumFiles"] = state.chromiumFiles;
  Json firefox = Json::array();
  for (const auto& record : state.firefox) {
    Json item = {{"file", record.file}};
    item["original"] = record.original ? Json(*record.original) : Json(nullptr);
    item["written"] = record.written;
    firefox.push_back(std::move(item));
  }
  json["firefox"] = std::move(firefox);
  return common::WriteStoreFile(path, common::FormatStoreJson(json));
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::ranges::find(list, item) == list.end()) list.push_back(item);
}

Status WriteIfChanged(const fs::path& path, const std::optional<std::string>& current,
                      std::string_view content) {
  if (current && *current == content) return {};
  return common::ReplaceFileContent(path, content, kReadableByAll);
}

// Chromium and Chrome: a whole file of ours.

const std::string& ChromiumPolicy() {
  static const std::string policy =
      common::FormatStoreJson(Json{{"DnsOverHttpsMode", "off"}}) + "\n";
  return policy;
}

Status WriteChromiumPolicy(const fs::path& folder, State& state, const fs::path& statePath) {
  // The folders about to be made are recorded first: a crash halfway leaves none unaccounted.
  std::vector<fs::path> missing;
  for (fs::path f = folder; !f.empty() && !fs::exists(f); f = f.parent_path()) {
    missing.push_back(f);
    if (f == f.parent_path()) break;
  }
  const fs::path file = folder / kChromiumPolicyFileName;
  const size_t before = state.createdFolders.size() + state.chromiumFiles.size();
  for (const auto& f : missing) AddOnce(state.createdFolders, f.string());
  AddOnce(state.chromiumFiles, file.string());
  if (state.createdFolders.size() + state.chromiumFiles.size() != before) {
    if (auto saved = SaveState(statePath, state); !saved) return saved;
  }
  for (auto f = missing.rbegin(); f != missing.rend(); ++f) {
    std::error_code ec;
    fs::create_directory(*f, ec);
    if (!ec) fs::permissions(*f, fs::perms(0755), ec);
    if (ec) return common::Fail("create folder " + f->string() + ": " + ec.message());
  }
  auto current = common::ReadStoreFile(file);
  if (!current) return std::unexpected(current.error());
  return WriteIfChanged(file, *current, ChromiumPolicy());
}

// Firefox: our members of the policies in the administrator's file. DNS over HTTPS off and
// locked; and its own name cache bounded to nothing, since Firefox keeps an address for a minute
// (and a minute more while it looks the name up again) whatever the hosts file says meanwhile,
// and would take a page whose connection was ended straight back to the blocked site. (Firefox
// reads policies at its start: one already running keeps its cache for the block that put the
// policy in place, and bounds it for every block that starts while the policy stands.)
const Json& FirefoxPolicyMembers() {
  static const Json members = {
      {"DNSOverHTTPS", {{"Enabled", false}, {"Locked", true}}},
      {"Preferences",
       {{"network.dnsCacheExpiration", {{"Value", 0}, {"Status", "locked"}}},
        {"network.dnsCacheExpirationGracePeriod", {{"Value", 0}, {"Status", "locked"}}}}}};
  return members;
}

common::Expected<Json> ParsePolicyFile(std::string_view content) {
  auto doc = common::ParseJson(content);
  if (!doc) return common::FailWrapped("parse policies", doc.error());
  if (!doc->is_object()) return common::Fail("parse policies: not a JSON object");
  if (auto it = doc->find("policies"); it != doc->end() && !it->is_object()) {
    return common::Fail("parse policies: \"policies\" is not a JSON object");
  }
  return doc;
}

// The document with our members set; the administrator's other members of the same policies
// (their DNS-over-HTTPS provider, their other preferences) stay.
Json WithPolicy(Json doc) {
  Json& policies = doc["policies"];
  if (policies.is_null()) policies = Json::object();
  for (const auto& [policy, ours] : FirefoxPolicyMembers().items()) {
    Json& setting = policies[policy];
    if (!setting.is_object()) setting = Json::object();
    for (const auto& [key, value] : ours.items()) setting[key] = value;
  }
  return doc;
}

std::string FormatPolicyFile(const Json& doc) { return common::FormatStoreJson(doc) + "\n"; }

// Puts the administrator's own values of our members back into a file that changed since our
// write.
common::Expected<std::optional<std::string>> WithoutPolicy(const FirefoxRecord& record,
                                                           std::string_view current) {
  auto doc = ParsePolicyFile(current);
  if (!doc) return std::unexpected(doc.error());
  std::optional<Json> before;
  if (record.original) {
    if (auto original = ParsePolicyFile(*record.original)) before = std::move(*original);
  }
  const Json* beforePolicies = nullptr;
  if (before) {
    if (auto it = before->find("policies"); it != before->end()) beforePolicies = &*it;
  }
  auto policies = doc->find("policies");
  if (policies == doc->end()) return std::string(current);
  for (const auto& [policy, ours] : FirefoxPolicyMembers().items()) {
    const auto setting = policies->find(policy);
    if (setting == policies->end() || !setting->is_object()) continue;
    const Json* theirs = nullptr;
    if (beforePolicies) {
      if (auto it = beforePolicies->find(policy); it != beforePolicies->end()) theirs = &*it;
    }
    for (const auto& [key, value] : ours.items()) {
      if (theirs && theirs->is_object() && theirs->contains(key)) {
        (*setting)[key] = theirs->at(key);
      } else {
        setting->erase(key);
      }
    }
    if (theirs && !theirs->is_object()) {
      *setting = *theirs;
    } else if (setting->empty() && !theirs) {
      policies->erase(setting);
    }
  }
  if (policies->empty() && !beforePolicies) doc->erase("policies");
  if (!record.original && doc->empty()) return std::nullopt;
  return FormatPolicyFile(*doc);
}

Status WriteFirefoxPolicy(const fs::path& path, State& state, const fs::path& statePath) {
  auto current = common::ReadStoreFile(path);
  if (!current) return std::unexpected(current.error());
  auto record = std::ranges::find(state.firefox, path.string(), &FirefoxRecord::file);
  const bool recorded = record != state.firefox.end();
  if (recorded && *current && **current == record->written) return {};
  if (!*current && !fs::is_directory(path.parent_path())) return {};

  Json doc = Json::object();
  if (*current) {
    auto parsed = ParsePolicyFile(**current);
    if (!parsed) return std::unexpected(parsed.error());
    doc = std::move(*parsed);
  }
  Json merged = WithPolicy(doc);
  // An administrator who already turned it off and locked it needs nothing from us.
  if (!recorded && merged == doc) return {};

  if (!recorded) {
    state.firefox.push_back({path.string(), *current, ""});
    record = std::prev(state.firefox.end());
  } else if (*current) {
    // Changed by someone else since our write (a package upgrade, the administrator): that
    // version, with their own setting put back, is now the one to return to.
    auto without = WithoutPolicy(*record, **current);
    if (!without) return std::unexpected(without.error());
    record->original = std::move(*without);
  } else {
    record->original = std::nullopt;
  }
  const bool unchanged = *current && merged == doc;
  record->written = unchanged ? **current : FormatPolicyFile(merged);
  if (auto saved = SaveState(statePath, state); !saved) return saved;
  if (unchanged) return {};
  return common::ReplaceFileContent(path, record->written, kReadableByAll);
}

Status RemoveFirefoxPolicy(const FirefoxRecord& record) {
  const fs::path path = record.file;
  auto current = common::ReadStoreFile(path);
  if (!current) return std::unexpected(current.error());
  // Gone, or never written (a crash after the record was saved): nothing of ours is there.
  if (!*current || **current == record.original) return {};

  std::optional<std::string> restored = record.original;
  if (**current != record.written) {
    auto without = WithoutPolicy(record, **current);
    if (!without) return std::unexpected(without.error());
    restored = std::move(*without);
  }
  if (!restored) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return common::Fail("remove: " + ec.message());
    return {};
  }
  return WriteIfChanged(path, *current, *restored);
}

}  // namespace

Status writeBrowserPolicies(const BrowserPolicyLocations& locations) {
  constexpr std::string_view kContext = "write browser policies";
  auto state = LoadState(locations.stateFile);
  if (!state) return common::FailWrapped(kContext, state.error());
  Failures failures;
  for (const auto& folder : {locations.chromiumFolder, locations.chromeFolder}) {
    if (folder.empty()) continue;
    if (auto written = WriteChromiumPolicy(folder, *state, locations.stateFile); !written) {
      failures.Add(folder / kChromiumPolicyFileName, written.error());
    }
  }
  for (const auto& file : locations.firefoxFiles) {
    if (auto written = WriteFirefoxPolicy(file, *state, locations.stateFile); !written) {
      failures.Add(file, written.error());
    }
  }
  return failures.Result(kContext);
}

Status removeBrowserPolicies(const BrowserPolicyLocations& locations) {
  constexpr std::string_view kContext = "remove browser policies";
  auto state = LoadState(locations.stateFile);
  if (!state) return common::FailWrapped(kContext, state.error());
  Failures failures;

  // Our own Chromium files by their name, even where the record was lost.
  std::vector<std::string> chromiumFiles = state->chromiumFiles;
  for (const auto& folder : {locations.chromiumFolder, locations.chromeFolder}) {
    if (!folder.empty()) AddOnce(chromiumFiles, (folder / kChromiumPolicyFileName).string());
  }
  state->chromiumFiles.clear();
  for (const auto& file : chromiumFiles) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
      failures.Add(file, Error("remove: " + ec.message()));
      state->chromiumFiles.push_back(file);
    }
  }

  std::vector<FirefoxRecord> kept;
  for (auto& record : state->firefox) {
    if (auto removed = RemoveFirefoxPolicy(record); !removed) {
      failures.Add(record.file, removed.error());
      kept.push_back(std::move(record));
    }
  }
  state->firefox = std::move(kept);

  // Deepest first; a folder someone has since put files into is theirs now and stays.
  // While one of our files could not be removed, its folders stay on record for the next pass.
  std::ranges::sort(state->createdFolders, std::greater{});
  std::vector<std::string> folders;
  for (const auto& folder : state->createdFolders) {
    std::error_code ec;
    if (!fs::remove(folder, ec) && ec && !state->chromiumFiles.empty()) folders.push_back(folder);
  }
  state->createdFolders = std::move(folders);

  if (auto saved = SaveState(locations.stateFile, *state); !saved) {
    failures.Add(locations.stateFile, saved.error());
  }
  return failures.Result(kContext);
}

}  // namespace hushgate::website
