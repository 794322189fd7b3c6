#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/instance.hpp"
#include "shell/navigation.hpp"
#include "shell/shell.hpp"

namespace hushgate::shell {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void OpenInBrowser(const QUrl& url) {
  if (IsWebAddress(url)) QDesktopServices::openUrl(url);
}

class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // window.open and target="_blank" never open a second view.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest& request) { OpenInBrowser(request.requestedUrl()); });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    switch (JudgeNavigation(url)) {
      case Navigation::Stay:
        return true;
      case Navigation::OpenInBrowser:
        if (isMainFrame && type == NavigationTypeLinkClicked) OpenInBrowser(url);
        return false;
      case Navigation::Refuse:
        return false;
    }
    return false;
  }
};

// Asks Options::checkService before each request to the account service. A refusal blocks the
// request, which never leaves the computer, and puts the explanation in place of the front end.
class ServiceGuard : public QWebEngineUrlRequestInterceptor {
 public:
  ServiceGuard(const QString& serviceUrl, std::function<std::string()> check, AssetScheme* assets,
               QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent),
        service_(serviceUrl),
        check_(std::move(check)),
        assets_(assets) {}

  void SetPage(QWebEnginePage* page) { page_ = page; }

  // Called on the window's thread, before the request is made.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (refused_) {
      if (IsService(info.requestUrl())) info.block(true);
      return;
    }
    if (!check_ || !IsService(info.requestUrl())) return;
    const std::string problem = check_();
    if (problem.empty()) return;
    info.block(true);
    refused_ = true;
    assets_->ShowError(ToQString(problem));
    QMetaObject::invokeMethod(
        this,
        [page = page_] {
          if (page) page->load(QUrl(ToQString(kOrigin) + QStringLiteral("/")));
        },
        Qt::QueuedConnection);
  }

 private:
  bool IsService(const QUrl& url) const {
    return url.scheme() == service_.scheme() && url.host() == service_.host() &&
           url.port(80) == service_.port(80);
  }

  QUrl service_;
  std::function<std::string()> check_;
  AssetScheme* assets_;
  QPointer<QWebEnginePage> page_;
  bool refused_ = false;
};

class Window : public QWebEngineView {
 public:
  explicit Window(bool hideOnClose) : hideOnClose_(hideOnClose) {}

  // Whether anything has shown or hidden the window yet.
  bool VisibilityChosen() const { return visibilityChosen_; }

  void setVisible(bool visible) override {
    visibilityChosen_ = true;
    QWebEngineView::setVisible(visible);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!hideOnClose_) {
      QWebEngineView::closeEvent(event);
      return;
    }
    event->ignore();
    hide();
  }

 private:
  bool hideOnClose_;
  bool visibilityChosen_ = false;
};

class WindowContext : public Context {
 public:
  explicit WindowContext(Window* window) : window_(window) {}

  void ShowWindow() override {
    Post([](Window& w) {
      if (w.isMinimized()) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
      w.show();
      w.raise();
      w.activateWindow();
    });
  }
  void Quit() override {
    // exit(), not quit(): quit() first asks every window to close, and closing the main window
    // only hides it.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
  bool IsFullscreen() override {
    if (QThread::currentThread() == qApp->thread()) return window_ && window_->isFullScreen();
    if (done_.stop_requested()) return false;
    // The promise travels with the posted call: a call dropped at the end of the run breaks it
    // instead of leaving this thread waiting.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    QMetaObject::invokeMethod(
        qApp, [answer, window = window_] { answer->set_value(window && window->isFullScreen()); },
        Qt::QueuedConnection);
    answer.reset();
    try {
      return result.get();
    } catch (const std::future_error&) {
      return false;
    }
  }
  void Fullscreen() override {
    Post([](Window& w) { w.setWindowState(w.windowState() | Qt::WindowFullScreen); });
  }
  void Unfullscreen() override {
    Post([](Window& w) { w.setWindowState(w.windowState() & ~Qt::WindowFullScreen); });
  }
  std::stop_token Done() const override { return done_.get_token(); }

  void End() { done_.request_stop(); }

 private:
  template <class F>
  void Post(F action) {
    QMetaObject::invokeMethod(
        qApp,
        [action, window = window_] {
          if (window) action(*window);
        },
        Qt::QueuedConnection);
  }

  QPointer<Window> window_;
  std::stop_source done_;
};

}  // namespace

void RegisterScheme() {
  static std::once_flag once;
  std::call_once(once, [] {
    QWebEngineUrlScheme scheme("hushgate");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
  });
}

common::Status Run(const Options& options, int argc, char** argv) {
#ifndef Q_OS_WIN
  // Without a display Qt would abort inside QApplication; say so instead.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return common::Fail("no display to open the window on");
  }
#endif
  const QString assets = ToQString(options.assets);
  if (!QFile::exists(assets + QStringLiteral("/index.html"))) {
    return common::Fail("the front end is missing from the executable");
  }

  // Whether the service's address belongs to a user the password may go to: the answer is needed
  // only for the first page, so the check (the system's socket table and user database) runs
  // while the toolkit starts.
  std::future<std::string> startCheck;
  if (options.checkService) startCheck = std::async(std::launch::async, options.checkService);

  RegisterScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The page loads the lists every minute while the window is hidden, for days. Past five hidden
  // minutes the engine would hold the timers of a hidden page to one wake-up a minute, aligned to
  // the minute, which stretches one of those minutes by up to another. The engine takes switches
  // only after --webEngineArgs among the program's arguments, and adds its own disabled features
  // to this list.
  std::vector<char*> arguments(argv, argv + argc);
  char engineArgs[] = "--webEngineArgs";
  char disabledFeatures[] = "--disable-features=IntensiveWakeUpThrottling";
  arguments.push_back(engineArgs);
  arguments.push_back(disabledFeatures);
  arguments.push_back(nullptr);
  int argumentCount = argc + 2;
  QApplication app(argumentCount, arguments.data());
  QApplication::setApplicationName(QStringLiteral("hushgate"));
  QApplication::setQuitOnLastWindowClosed(!options.hideWindowOnClose);

  std::unique_ptr<InstanceGuard> instance;
  if (!options.instanceName.empty()) {
    auto claimed = ClaimInstance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                                 ToQString(options.instanceName));
    if (!claimed) return std::unexpected(claimed.error());
    // The running instance has shown its window; this launch has nothing more to do.
    if (!*claimed) return {};
    instance = std::move(*claimed);
  }

  const std::string pageError = startCheck.valid() ? startCheck.get() : std::string();

  // A named profile keeps local storage (the sign-in) across runs.
  auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("hushgate"));
  auto* assetScheme = new AssetScheme(
      assets, {.serviceUrl = ToQString(options.serviceUrl), .errorText = ToQString(pageError)},
      profile.get());
  profile->installUrlSchemeHandler("hushgate", assetScheme);
  auto* serviceGuard = new ServiceGuard(ToQString(options.serviceUrl), options.checkService,
                                        assetScheme, profile.get());
  profile->setUrlRequestInterceptor(serviceGuard);

  std::promise<void> started;
  std::shared_future<void> ready = started.get_future().share();
  auto window = std::make_unique<Window>(options.hideWindowOnClose);
  auto page = std::make_unique<Page>(profile.get(), nullptr);
  Bridge bridge(options.bound, ready, &OpenInBrowser);
  QWebChannel channel;
  channel.registerObject(QStringLiteral("hushgate"), &bridge);
  page->setWebChannel(&channel);
  if (pageError.empty()) {
    QWebEngineScript bridgeScripts;
    bridgeScripts.setName(QStringLiteral("hushgate-bridge"));
    bridgeScripts.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScripts.setWorldId(QWebEngineScript::MainWorld);
    bridgeScripts.setRunsOnSubFrames(false);
    bridgeScripts.setSourceCode(QString::fromUtf8(BridgeScripts(ToQString(options.serviceUrl))));
    page->scripts().insert(bridgeScripts);
  }

  const Colour& c = options.background;
  // The window is opaque, so the colour is painted opaque; only its hue is the page's choice.
  const QColor background(c.red, c.green, c.blue);
  page->setBackgroundColor(background);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, background);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  window->setPage(page.get());
  serviceGuard->SetPage(page.get());
  window->setWindowTitle(ToQString(options.title));
  window->resize(options.width, options.height);

  auto context = std::make_shared<WindowContext>(window.get());
  if (instance) instance->OnShowRequest([&context] { context->ShowWindow(); });
  std::thread startup;
  QTimer::singleShot(0, &app, [&] {
    // Start-up may wait on the administrator prompt; the window keeps painting meanwhile.
    startup = std::thread([&] {
      if (options.onStartup) options.onStartup(context);
      started.set_value();
    });
  });

  // The page loads first: the engine starts its page process and fetches the document while
  // the window is made ready.
  page->load(QUrl(ToQString(kOrigin) + QStringLiteral("/")));
  if (!options.windowIcon.empty()) {
    QPixmap icon;
    icon.loadFromData(reinterpret_cast<const uchar*>(options.windowIcon.data()),
                      static_cast<uint>(options.windowIcon.size()), "PNG");
    QApplication::setWindowIcon(QIcon(icon));
  }
  // The window shows once its page has loaded, or after a second if that takes longer. Its first
  // drawing holds the window thread for tens of milliseconds, which the page, whose document,
  // scripts and bridge are all answered on that thread, would otherwise wait for. A window that
  // has been shown or hidden meanwhile (a later launch, the tray) is left as it is.
  if (!options.startHidden) {
    auto showFirst = [w = window.get()] {
      if (!w->VisibilityChosen()) w->show();
    };
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, window.get(), showFirst,
                     Qt::SingleShotConnection);
    QTimer::singleShot(1000, window.get(), showFirst);
  }
  QApplication::exec();

  context->End();
  // Start-up and bound calls may still need the window thread; keep serving it while they end.
  if (startup.joinable()) {
    while (ready.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
    startup.join();
  } else {
    started.set_value();
  }
  bridge.WaitForCalls();
  if (options.onShutdown) options.onShutdown(context);

  window->hide();
  window->setPage(nullptr);
  page.reset();  // a page must go before its profile
  window.reset();
  profile.reset();
  return {};
}

}  // namespace hushgate::shell
