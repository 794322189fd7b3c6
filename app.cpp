#include "app.hpp"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <nlohmann/json.hpp>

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

void App::shutdown(shell::ContextPtr /*context*/) { software::Shutdown(); }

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

// The arguments of one call. Absent text arguments and absent keys of a record are empty
// texts; a value of the wrong kind is refused with its place named.
class Arguments {
 public:
  static Expected<Arguments> Parse(std::string_view json) {
    Json args = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!args.is_array()) return common::Fail("the call's arguments are not a JSON array");
    return Arguments(std::move(args));
  }

  Expected<std::string> Text(size_t index) const {
    if (index >= args_.size() || args_[index].is_null()) return std::string();
    if (!args_[index].is_string()) {
      return common::Fail("argument " + std::to_string(index + 1) + " is not a text");
    }
    return args_[index].get<std::string>();
  }

  // A list of records whose fields are all texts, filled in by `keys` order.
  template <class Record>
  Expected<std::vector<Record>> Records(size_t index,
                                        std::initializer_list<std::string Record::*> fields,
                                        std::initializer_list<const char*> keys) const {
    // A missing list is refused rather than read as empty: an empty list clears every block.
    if (index >= args_.size() || !args_[index].is_array()) {
      return common::Fail("argument " + std::to_string(index + 1) + " is not a list");
    }
    std::vector<Record> records;
    for (const Json& item : args_[index]) {
      if (!item.is_object()) {
        return common::Fail("entry " + std::to_string(records.size() + 1) +
                            " of the list is not an object");
      }
      Record record;
      auto field = fields.begin();
      for (const char* key : keys) {
        auto it = item.find(key);
        if (it != item.end() && !it->is_null()) {
          if (!it->is_string()) {
            return common::Fail(std::string(key) + " of entry " +
                                std::to_string(records.size() + 1) + " is not a text");
          }
          record.*(*field) = it->get<std::string>();
        }
        ++field;
      }
      records.push_back(std::move(record));
    }
    return records;
  }

 private:
  explicit Arguments(Json args) : args_(std::move(args)) {}
  Json args_;
};

shell::Answer Reply(const Status& status) {
  if (!status) return std::unexpected(status.error().message());
  return std::string();
}

template <class T>
shell::Answer Reply(const Expected<T>& value) {
  if (!value) return std::unexpected(value.error().message());
  return Json(*value).dump();
}

// Wraps a method whose arguments come from the parsed call.
shell::Method Method(std::string name, std::function<shell::Answer(const Arguments&)> call) {
  return {std::move(name), [call = std::move(call)](std::string_view argsJson) -> shell::Answer {
            auto args = Arguments::Parse(argsJson);
            if (!args) return std::unexpected(args.error().message());
            return call(*args);
          }};
}

// Calls `forward` with the first `N` text arguments, or answers the first bad one.
template <size_t N, class F>
shell::Answer WithTexts(const Arguments& args, F forward) {
  std::array<std::string, N> texts;
  for (size_t i = 0; i < N; ++i) {
    auto text = args.Text(i);
    if (!text) return std::unexpected(text.error().message());
    texts[i] = std::move(*text);
  }
  return std::apply(forward, texts);
}

}  // namespace

shell::BoundObject Bind(const App& app) {
  using software::BlockedSoftware;
  using website::BlockedWebsite;
  const App* a = &app;
  return {
      "App",
      {
          Method("Greet",
                 [a](const Arguments& args) {
                   return WithTexts<1>(args, [a](const std::string& name) -> shell::Answer {
                     return Json(a->Greet(name)).dump();
                   });
                 }),
          Method("BlockWebsite",
                 [a](const Arguments& args) {
                   return WithTexts<3>(
                       args, [a](auto&&... texts) { return Reply(a->BlockWebsite(texts...)); });
                 }),
          Method("UnblockWebsite",
                 [a](const Arguments& args) {
                   return WithTexts<1>(args, [a](const std::string& input) {
                     return Reply(a->UnblockWebsite(input));
                   });
                 }),
          Method("ListBlockedWebsites",
                 [a](const Arguments&) { return Reply(a->ListBlockedWebsites()); }),
          Method("SyncBlockedWebsites",
                 [a](const Arguments& args) -> shell::Answer {
                   auto websites = args.Records<BlockedWebsite>(
                       0,
                       {&BlockedWebsite::domain, &BlockedWebsite::startTime,
                        &BlockedWebsite::endTime},
                       {"domain", "startTime", "endTime"});
                   if (!websites) return std::unexpected(websites.error().message());
                   return Reply(a->SyncBlockedWebsites(*websites));
                 }),
          Method("ClearWebsiteBlocksForTesting",
                 [a](const Arguments&) { return Reply(a->ClearWebsiteBlocksForTesting()); }),
          Method("BlockSoftware",
                 [a](const Arguments& args) {
                   return WithTexts<3>(
                       args, [a](auto&&... texts) { return Reply(a->BlockSoftware(texts...)); });
                 }),
          Method("UnblockSoftware",
                 [a](const Arguments& args) {
                   return WithTexts<1>(args, [a](const std::string& input) {
                     return Reply(a->UnblockSoftware(input));
                   });
                 }),
          Method("ListBlockedSoftware",
                 [a](const Arguments&) { return Reply(a->ListBlockedSoftware()); }),
          Method("SyncBlockedSoftware",
                 [a](const Arguments& args) -> shell::Answer {
                   auto programs = args.Records<BlockedSoftware>(
                       0,
                       {&BlockedSoftware::processName, &BlockedSoftware::startTime,
                        &BlockedSoftware::endTime},
                       {"processName", "startTime", "endTime"});
                   if (!programs) return std::unexpected(programs.error().message());
                   return Reply(a->SyncBlockedSoftware(*programs));
                 }),
          Method("ClearSoftwareBlocksForTesting",
                 [a](const Arguments&) { return Reply(a->ClearSoftwareBlocksForTesting()); }),
          Method("ListInstalledSoftware",
                 [a](const Arguments&) { return Reply(a->ListInstalledSoftware()); }),
      },
  };
}

}  // namespace hushgate
