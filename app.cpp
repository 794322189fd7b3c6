/*
 * Joins the page to the two blocking packages. A call from the page arrives as JSON, is decoded by
 * the wrapper that Bound makes, runs an App method that hands the work to the website or software
 * side, and goes back as a reply. The shell drives the lifetime: startup initializes both blockers
 * and the tray, and shutdown stops them under one deadline and records whether they ended in time.
 */
#include "app.hpp"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <chrono>
#include <tuple>
#include <utility>

#include "api/software/installed-apps.hpp"
#include "api/software/process-name.hpp"
#include "api/website/domain.hpp"
#include "bridge-codec.hpp"
#include "config/systray/systray.hpp"
#include "config/windowkeys/windowkeys.hpp"
#include "enforcement-service.hpp"

namespace hushgate {

using common::Expected;
using common::Status;

App::App(website::Environment websiteEnvironment, software::Environment softwareEnvironment)
    : websiteBlocker(std::make_unique<website::Blocker>(std::move(websiteEnvironment))),
      softwareBlocker(std::make_unique<software::Blocker>(std::move(softwareEnvironment))) {}

std::unique_ptr<App> NewApp() {
  website::Environment websiteEnvironment;
  software::Environment softwareEnvironment;
  // Has to come before the App is made: both environments are moved into the blockers below, and
  // later changes to these locals would not reach them.
  UseEnforcementServiceWhenAvailable(websiteEnvironment, softwareEnvironment);
  return std::make_unique<App>(std::move(websiteEnvironment), std::move(softwareEnvironment));
}

std::string App::Greet(std::string_view name) const {
  return "Hello " + std::string(name) + ", It's show time!";
}

Expected<website::Result> App::BlockWebsite(std::string_view input, std::string_view startTime,
                                            std::string_view endTime) const {
  // The blocker sees only the normalized domain, and an input that cannot be normalized is
  // answered with its error before anything is blocked. The times are passed on as given.
  auto domain = website::NormalizeDomain(input);
  if (!domain) return std::unexpected(domain.error());
  return websiteBlocker->Block(*domain, startTime, endTime);
}

Expected<website::Result> App::UnblockWebsite(std::string_view input) const {
  // Normalized just as in BlockWebsite, so another spelling of a blocked site finds it as long as
  // both normalize to the same domain.
  auto domain = website::NormalizeDomain(input);
  if (!domain) return std::unexpected(domain.error());
  return websiteBlocker->Unblock(*domain);
}

Expected<std::vector<website::BlockedWebsite>> App::ListBlockedWebsites() const {
  return websiteBlocker->ListBlocked();
}

Status App::SyncBlockedWebsites(const std::vector<website::BlockedWebsite>& websites) const {
  // The records go on as they came; unlike in BlockWebsite, no domain is normalized at this level.
  return websiteBlocker->SyncBlocked(websites);
}

Expected<website::Result> App::ClearWebsiteBlocksForTesting() const {
  return websiteBlocker->ClearAllForTesting();
}

Expected<software::Result> App::BlockSoftware(std::string_view input, std::string_view startTime,
                                              std::string_view endTime) const {
  // The same order as for websites: normalize first, and let a refused name end the call here.
  auto processName = software::NormalizeProcessName(input);
  if (!processName) return std::unexpected(processName.error());
  return softwareBlocker->Block(*processName, startTime, endTime);
}

Expected<software::Result> App::UnblockSoftware(std::string_view input) const {
  auto processName = software::NormalizeProcessName(input);
  if (!processName) return std::unexpected(processName.error());
  return softwareBlocker->Unblock(*processName);
}

Expected<std::vector<software::BlockedSoftware>> App::ListBlockedSoftware() const {
  return softwareBlocker->ListBlocked();
}

Status App::SyncBlockedSoftware(const std::vector<software::BlockedSoftware>& programs) const {
  return softwareBlocker->SyncBlocked(programs);
}

Expected<software::Result> App::ClearSoftwareBlocksForTesting() const {
  return softwareBlocker->ClearAllForTesting();
}

// The callbacks and the bound methods all refer to this App without owning it, so it must outlive
// every use the shell makes of these options.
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
    // Each failure in this function gives an empty string, so one unreadable icon does not raise
    // an error.
    if (!svg.isValid()) return {};
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size has undefined pixels; without the fill, they would show
    // wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    // Lives only to the end of this branch, so painting has finished before the image is saved
    // below.
    QPainter painter(&image);
    svg.render(&painter);
  } else if (!image.load(file)) {
    return {};
  } else {
    // The proportions are kept and nothing is padded: a 64x32 picture asked for at size 32 comes
    // out as 32x16.
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG")) return {};
  return png.toStdString();
}

}  // namespace

Expected<std::vector<software::InstalledSoftware>> App::ListInstalledSoftware() const {
  return software::ListInstalled(&renderIcon);
}

void App::startup(shell::ContextPtr context) {
  // Kept before anything else, since the window keys and the tray are set up with it.
  ctx = context;
  windowkeys::Setup(ctx);
  // A failed start-up leaves the window usable; the next user action tries again.
  (void)websiteBlocker->Init();
  (void)softwareBlocker->Init();
  // If the resource cannot be opened, the icon stays empty and the tray is still set up.
  QFile trayIcon(QStringLiteral(":/icons/tray-icon.png"));
  std::string icon;
  if (trayIcon.open(QIODevice::ReadOnly)) icon = trayIcon.readAll().toStdString();
  systray::SetupSystray(ctx, std::move(icon));
}

void App::shutdown(shell::ContextPtr /*context*/) {
  // A tick may be waiting on the administrator prompt; the exit does not wait for it for long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The deadline is one point in time for both calls, not three seconds each: if the website side
  // takes two, the software side has one left.
  const bool websiteEnded = websiteBlocker->Shutdown(deadline);
  // Called whatever the first result was. Joining the two calls with && directly would skip this
  // one after a website timeout.
  const bool softwareEnded = softwareBlocker->Shutdown(deadline);
  backgroundEnded = websiteEnded && softwareEnded;
}

// Also true before shutdown has run, because the field starts out true; the answer tells something
// only afterwards.
bool App::BackgroundTasksEnded() const { return backgroundEnded; }

namespace {

// A method of App as the page calls it: each parameter decoded from the JSON arguments in
// turn, the first bad one answered as the error.
template <class Result, class... Params>
shell::Method Bound(std::string name, const App& app, Result (App::*method)(Params...) const) {
  auto call = [&app, method](std::string_view argsJson) -> shell::Answer {
    // Holds the decoded values until the method returns. A string_view parameter is decoded into a
    // string, so the view the method receives points into this object.
    auto args = DecodeArguments<Params...>(argsJson);
    if (!args) return ReplyError(args.error());
    // The method's return type picks the Reply overload, so Greet's text and the Status of a sync
    // are encoded differently.
    return Reply(std::apply([&](auto&... values) { return (app.*method)(values...); }, *args));
  };
  return {std::move(name), std::move(call)};
}

}  // namespace

// The quoted names are what the page must call. A new method of App stays out of its reach until
// it is listed here, and Bound takes const methods only.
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
