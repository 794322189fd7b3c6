/*
 * Shows the tray icon and its menu through Qt. Run queues the setup on the application's thread,
 * and that queued step creates the icon and the menu before it calls ready. The other operations
 * use both pointers directly, so they belong in ready or in a handler that runs later.
 */
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <map>

#include "config/systray/systray.hpp"

namespace hushgate::systray {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QSystemTrayIcon lives on the window thread: Run moves there, and the ready callback and the
// handlers run there too.
class SystemTray : public Tray {
 public:
  void Run(Action ready, Action exit) override {
    QMetaObject::invokeMethod(
        qApp,
        [this, ready = std::move(ready), exit = std::move(exit)] {
          icon_ = new QSystemTrayIcon(qApp);
          menu_ = new QMenu();
          // A menu shows its items' tooltips only when told to.
          menu_->setToolTipsVisible(true);
          // Qt's own tray icon has no image until one is set; keep the window icon as default.
          icon_->setIcon(QApplication::windowIcon());
          // The handlers are looked up when the signal fires, so ready can set them after this
          // connection is made. Other activation reasons, such as a double click, are ignored.
          QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                           [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger && click_) click_();
                             if (reason == QSystemTrayIcon::Context && rightClick_) rightClick_();
                           });
          QObject::connect(qApp, &QCoreApplication::aboutToQuit, icon_, [this, exit] {
            icon_->hide();
            // The menu was created without a parent, so no Qt object deletes it; the icon is owned
            // by qApp.
            delete menu_;
            menu_ = nullptr;
            if (exit) exit();
          });
          icon_->show();
          ready();
        },
        Qt::QueuedConnection);
  }

  void SetIcon(const std::string& imageBytes) override {
    QPixmap image;
    // Bytes that do not decode as an image leave the current icon in place.
    if (image.loadFromData(reinterpret_cast<const uchar*>(imageBytes.data()),
                           static_cast<uint>(imageBytes.size()))) {
      icon_->setIcon(QIcon(image));
    }
  }

  void SetTooltip(std::string_view text) override { icon_->setToolTip(ToQString(text)); }

  ItemId AddMenuItem(std::string_view title, std::string_view tooltip) override {
    QAction* action = menu_->addAction(ToQString(title));
    action->setToolTip(ToQString(tooltip));
    // Items are never removed, so the size before the insert is the next free id: 0 for the first
    // item, 1 for the second.
    const ItemId id = static_cast<ItemId>(items_.size());
    items_.emplace(id, action);
    return id;
  }

  void OnItemClick(ItemId item, Action action) override {
    // An id that AddMenuItem did not return makes at() throw.
    QObject::connect(items_.at(item), &QAction::triggered, icon_, [action] { action(); });
  }

  void OnClick(Action action) override { click_ = std::move(action); }
  void OnRightClick(Action action) override { rightClick_ = std::move(action); }
  void OpenMenu() override { menu_->popup(QCursor::pos()); }

 private:
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  std::map<ItemId, QAction*> items_;
  Action click_;
  Action rightClick_;
};

}  // namespace

std::unique_ptr<Tray> NewSystemTray() { return std::make_unique<SystemTray>(); }

}  // namespace hushgate::systray
