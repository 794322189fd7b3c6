// On X11 and Wayland a program cannot read a key's state while another window is in front,
// and needs not: the key arrives as events on the active window. Auto-repeat comes as extra
// press events and is ignored; the same rule as the polling elsewhere decides.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "config/windowkeys/windowkeys.hpp"

namespace hushgate::windowkeys {
namespace {

class F11Watcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F11 || key->isAutoRepeat()) break;
        // The same event reaches the filter once per receiver on its way; the edge rule makes
        // that one toggle.
        if (edge_.Poll(inFront(), event->type() == QEvent::KeyPress)) toggleFullscreen();
        break;
      }
      case QEvent::ApplicationStateChange:
      case QEvent::WindowDeactivate:
        if (!inFront()) edge_.Poll(false, false);
        break;
      default:
        break;
    }
    return QObject::eventFilter(target, event);
  }

 private:
  static bool inFront() {
    const QWidget* active = QApplication::activeWindow();
    return active != nullptr && active->isVisible() &&
           active->windowTitle() == QLatin1String(kWindowTitle.data(), kWindowTitle.size());
  }

  PressEdge edge_;
};

}  // namespace

void setupF11Hotkey(shell::ContextPtr /*context*/) {
  if (qApp == nullptr) return;  // no application, no window to watch
  QMetaObject::invokeMethod(
      qApp, [] { qApp->installEventFilter(new F11Watcher(qApp)); }, Qt::QueuedConnection);
}

}  // namespace hushgate::windowkeys
