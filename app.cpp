#include "app.hpp"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/software/installed-apps.hpp"
#include "config/systray/systray.hpp"
#include "config/windowkeys/windowkeys.hpp"

namespace hushgate {

using common::Expected;
using common::Status;
using Json = nlohmann::ordered_json;

std::unique_ptr<App> NewApp() { return std::make_unique<App>(); }

std::string App::Greet(std::string_view name) const {
  return "Hello " + std::string(name) + ", It's show time!";
}

Expected<website::Result> App::BlockWebsite(std::string_view input, std::string_view startTime,
                                            std::string_view endTime) const {
  auto domain = website::NormalizeDomain(input);
  if (!domain) return std::unexpected(domain.error());
  return website::Block(*domain, startTime, endTime);
}

Expected<website::Result> App::UnblockWebsite(std::string_view input) const {
  auto domain = website::NormalizeDomain(input);
  if (!domain) return std::unexpected(domain.error());
  return website::Unblock(*domain);
}

Expected<std::vector<website::BlockedWebsite>> App::ListBlockedWebsites() const {
  return website::ListBlocked();
}

Status App::SyncBlockedWebsites(const std::vector<website::BlockedWebsite>& websites) const {
  return website::SyncBlocked(websites);
}

Expected<website::Result> App::ClearWebsiteBlocksForTesting() const {
  return website::ClearAllForTesting();
}

Expected<software::Result> App::BlockSoftware(std::string_view input, std::string_view startTime,
                                              std::string_view endTime) const {
  auto processName = software::NormalizeProcessName(input);
  if (!processName) return std::unexpected(processName.error());
  return software::Block(*processName, startTime, endTime);
}

Expected<software::Result> App::UnblockSoftware(std::string_view input) const {
  auto processName = software::NormalizeProcessName(input);
  if (!processName) return std::unexpected(processName.error());
  return software::Unblock(*processName);
}

Expected<std::vector<software::BlockedSoftware>> App::ListBlockedSoftware() const {
  return software::ListBlocked();
}

Status App::SyncBlockedSoftware(const std::vector<software::BlockedSoftware>& programs) const {
  return software::SyncBlocked(programs);
}

Expected<software::Result> App::ClearSoftwareBlocksForTesting() const {
  return software::ClearAllForTesting();
}

Expected<std::vector<software::InstalledSoftware>> App::ListInstalledSoftware() const {
  return software::ListInstalled();
}

void App::AttachTo(shell::Options& options) {
  options.onStartup = [this](shell::ContextPtr context) { startup(std::move(context)); };
  options.onShutdown = [this](shell::ContextPtr context) { shutdown(std::move(context)); };
  options.bound = {Bind(*this)};
}

namespace {

// Icons of installed programs that are not PNG files (SVG, XPM) as PNG bytes of size x size.
std::string renderIcon(const std::string& path, int size) {
  const QString file = QString::fromStdString(path);
  QImage image;
  if (file.endsWith(QLatin1String(".svg")) || file.endsWith(QLatin1String(".svgz"))) {
    QSvgRenderer svg(file);
    if (!svg.isValid()) return {};
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
  } else if (!image.load(file)) {
    return {};
  } else {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG")) return {};
  return png.toStdString();
}

}  // namespace

void App::startup(shell::ContextPtr context) {
  ctx = context;
  software::SetIconRenderer(&renderIcon);
  windowkeys::Setup(ctx);
  // A failed start-up leaves the window usable; the next user action tries again.
  (void)website::Init();
  (void)software::Init();
  QFile trayIcon(QStringLiteral(":/icons/tray-icon.png"));
  std::string icon;
  if (trayIcon.open(QIODevice::ReadOnly)) icon = trayIcon.readAll().toStdString();
  systray::SetupSystray(ctx, std::move(icon));
}

void App::shutdown(shell::ContextPtr /*context*/) {
  // A tick may be waiting on the administrator prompt; the exit does not wait for it for long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const bool websiteEnded = website::Shutdown(deadline);
  const bool softwareEnded = software::Shutdown(deadline);
  backgroundEnded = websiteEnded && softwareEnded;
}

bool App::BackgroundTasksEnded() const { return backgroundEnded; }

// ---- The bridge's JSON form of the records: exactly these keys, in this order. ----

namespace website {
static void to_json(Json& j, const BlockedWebsite& w) {
  j = Json{{"domain", w.domain}, {"startTime", w.startTime}, {"endTime", w.endTime}};
}
static void to_json(Json& j, const Result& r) {
  j = Json{{"domain", r.domain}, {"message", r.message}};
}
}  // namespace website

namespace software {
static void to_json(Json& j, const BlockedSoftware& s) {
  j = Json{{"processName", s.processName}, {"startTime", s.startTime}, {"endTime", s.endTime}};
}
static void to_json(Json& j, const Result& r) {
  j = Json{{"processName", r.processName}, {"message", r.message}};
}
static void to_json(Json& j, const InstalledSoftware& s) {
  j = Json{{"name", s.name}, {"processName", s.processName}, {"iconBase64", s.iconBase64}};
}
}  // namespace software

namespace {

// The keys of the records the page passes in, and the fields they fill.
template <class Record>
struct Fields;
template <>
struct Fields<website::BlockedWebsite> {
  using R = website::BlockedWebsite;
  static constexpr std::array<std::pair<const char*, std::string R::*>, 3> list{
      {{"domain", &R::domain}, {"startTime", &R::startTime}, {"endTime", &R::endTime}}};
};
template <>
struct Fields<software::BlockedSoftware> {
  using R = software::BlockedSoftware;
  static constexpr std::array<std::pair<const char*, std::string R::*>, 3> list{
      {{"processName", &R::processName}, {"startTime", &R::startTime}, {"endTime", &R::endTime}}};
};

std::string Place(size_t index) { return "argument " + std::to_string(index + 1); }

// Absent text arguments and absent keys of a record are empty texts; a value of the wrong kind
// is refused with its place named.
Expected<std::string> Decode(const Json& args, size_t index, std::type_identity<std::string_view>) {
  if (index >= args.size() || args[index].is_null()) return std::string();
  if (!args[index].is_string()) return common::Fail(Place(index) + " is not a text");
  return args[index].get<std::string>();
}

template <class Record>
Expected<std::vector<Record>> Decode(const Json& args, size_t index,
                                     std::type_identity<std::vector<Record>>) {
  // A missing list is refused rather than read as empty: an empty list clears every block.
  if (index >= args.size() || !args[index].is_array()) {
    return common::Fail(Place(index) + " is not a list");
  }
  std::vector<Record> records;
  for (const Json& item : args[index]) {
    const std::string entry = "entry " + std::to_string(records.size() + 1);
    if (!item.is_object()) return common::Fail(entry + " of the list is not an object");
    Record& record = records.emplace_back();
    for (const auto& [key, field] : Fields<Record>::list) {
      auto it = item.find(key);
      if (it == item.end() || it->is_null()) continue;
      if (!it->is_string()) {
        return common::Fail(std::string(key) + " of " + entry + " is not a text");
      }
      record.*field = it->template get<std::string>();
    }
  }
  return records;
}

shell::Answer Reply(const std::string& text) { return Json(text).dump(); }

shell::Answer Reply(const Status& status) {
  if (!status) return std::unexpected(status.error().message());
  return std::string();
}

template <class T>
shell::Answer Reply(const Expected<T>& value) {
  if (!value) return std::unexpected(value.error().message());
  return Json(*value).dump();
}

// A method of App as the page calls it: each parameter decoded from the JSON arguments in
// turn, the first bad one answered as the error.
template <class Result, class... Params>
shell::Method Bound(std::string name, const App& app, Result (App::*method)(Params...) const) {
  auto call = [&app, method](std::string_view argsJson) -> shell::Answer {
    const Json args = Json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
    if (!args.is_array()) return std::unexpected("the call's arguments are not a JSON array");
    return [&]<size_t... I>(std::index_sequence<I...>)->shell::Answer {
      [[maybe_unused]] auto decoded =
          std::tuple{Decode(args, I, std::type_identity<std::remove_cvref_t<Params>>())...};
      std::string error;
      ((error.empty() && !std::get<I>(decoded)
            ? void(error = std::get<I>(decoded).error().message())
            : void()),
       ...);
      if (!error.empty()) return std::unexpected(error);
      return Reply((app.*method)(*std::get<I>(decoded)...));
    }
    (std::index_sequence_for<Params...>());
  };
  return {std::move(name), std::move(call)};
}

}  // namespace

shell::BoundObject Bind(const App& app) {
  return {"App",
          {
              Bound("Greet", app, &App::Greet),
              Bound("BlockWebsite", app, &App::BlockWebsite),
              Bound("UnblockWebsite", app, &App::UnblockWebsite),
              Bound("ListBlockedWebsites", app, &App::ListBlockedWebsites),
              Bound("SyncBlockedWebsites", app, &App::SyncBlockedWebsites),
              Bound("ClearWebsiteBlocksForTesting", app, &App::ClearWebsiteBlocksForTesting),
              Bound("BlockSoftware", app, &App::BlockSoftware),
              Bound("UnblockSoftware", app, &App::UnblockSoftware),
              Bound("ListBlockedSoftware", app, &App::ListBlockedSoftware),
              Bound("SyncBlockedSoftware", app, &App::SyncBlockedSoftware),
              Bound("ClearSoftwareBlocksForTesting", app, &App::ClearSoftwareBlocksForTesting),
              Bound("ListInstalledSoftware", app, &App::ListInstalledSoftware),
          }};
}

}  // namespace hushgate
