#include "shell/bridge.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <exception>

#include "shell/navigation.hpp"

namespace hushgate::shell {

Bridge::Bridge(std::vector<BoundObject> bound, std::shared_future<void> ready,
               std::function<void(const QUrl&)> openUrl, QObject* parent)
    : QObject(parent),
      bound_(std::move(bound)),
      ready_(std::move(ready)),
      openUrl_(std::move(openUrl)) {
  // A call may wait on the administrator prompt; others keep running beside it.
  pool_.setMaxThreadCount(16);
}

Bridge::~Bridge() { WaitForCalls(); }

void Bridge::WaitForCalls() {
  // A call may need the window thread (a window operation); keep serving it while waiting.
  while (!pool_.waitForDone(10)) {
    if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
  }
}

QVariantMap Bridge::objects() const {
  QVariantMap objects;
  for (const BoundObject& object : bound_) {
    QStringList names;
    for (const Method& method : object.methods) names << QString::fromStdString(method.name);
    objects.insert(QString::fromStdString(object.name), names);
  }
  return objects;
}

void Bridge::call(int id, const QString& object, const QString& method, const QString& argsJson) {
  const Method* target = nullptr;
  for (const BoundObject& candidate : bound_) {
    if (candidate.name != object.toStdString()) continue;
    for (const Method& m : candidate.methods) {
      if (m.name == method.toStdString()) target = &m;
    }
  }
  if (target == nullptr) {
    Answer(id,
           std::unexpected("no bound method " + object.toStdString() + "." + method.toStdString()));
    return;
  }
  pool_.start([this, id, target, name = object + "." + method, args = argsJson.toStdString()] {
    ready_.wait();
    // An exception must not leave the worker thread: Qt's pool would end the whole program.
    try {
      Answer(id, target->call(args));
    } catch (const std::exception& e) {
      qWarning("bridge: %s failed: %s", qUtf8Printable(name), e.what());
      Answer(id, std::unexpected("something went wrong; please try again"));
    } catch (...) {
      qWarning("bridge: %s failed", qUtf8Printable(name));
      Answer(id, std::unexpected("something went wrong; please try again"));
    }
  });
}

void Bridge::openURL(int id, const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!IsWebAddress(parsed)) {
    Answer(id, std::unexpected("only http and https addresses can be opened"));
    return;
  }
  openUrl_(parsed);
  Answer(id, std::string());
}

void Bridge::Answer(int id, const shell::Answer& answer) {
  const bool ok = answer.has_value();
  const QString payload = QString::fromStdString(ok ? *answer : answer.error());
  // QWebChannel reads signals on the bridge's own thread.
  QMetaObject::invokeMethod(
      this, [this, id, ok, payload] { emit answered(id, ok, payload); }, Qt::QueuedConnection);
}

}  // namespace hushgate::shell
