#pragma once

// The page's side of the bound objects: one dispatcher carried by QWebChannel. A call runs on a
// worker thread and answers through the `answered` signal; the runtime script turns that into
// a Promise per call.

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>
#include <functional>
#include <future>

#include "shell/shell.hpp"

namespace hushgate::shell {

class Bridge : public QObject {
  Q_OBJECT
  // { objectName: [methodName, ...] }, read by the runtime script to build window[objectName].
  Q_PROPERTY(QVariantMap objects READ objects CONSTANT)

 public:
  // Calls wait until `ready` is set, so no bound call runs before start-up has finished.
  // `openUrl` hands a checked web address to the system browser.
  Bridge(std::vector<BoundObject> bound, std::shared_future<void> ready,
         std::function<void(const QUrl&)> openUrl, QObject* parent = nullptr);
  ~Bridge() override;

  QVariantMap objects() const;

  Q_INVOKABLE void call(int id, const QString& object, const QString& method,
                        const QString& argsJson);
  Q_INVOKABLE void openURL(int id, const QString& url);

  // Waits for every running call; used before the application object goes away.
  void WaitForCalls();

 signals:
  // ok: payload is the result's JSON text (empty for no value); otherwise the error message.
  void answered(int id, bool ok, const QString& payload);

 private:
  void Answer(int id, const shell::Answer& answer);

  std::vector<BoundObject> bound_;
  std::shared_future<void> ready_;
  std::function<void(const QUrl&)> openUrl_;
  QThreadPool pool_;
};

}  // namespace hushgate::shell
