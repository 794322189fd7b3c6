#include "shell/instance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace hushgate::shell {
namespace {

constexpr int kAnswerMs = 5000;
constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";

// Asks the running instance to show its window; true once it says it has.
bool askToShow(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write(kShow);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerMs)) return false;
  }
  return socket.readLine() == kShown;
}

}  // namespace

InstanceGuard::InstanceGuard(std::unique_ptr<QLockFile> lock, std::unique_ptr<QLocalServer> server)
    : lock_(std::move(lock)), server_(std::move(server)) {
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kShow && show_) {
          show_();
          socket->write(kShown);
          socket->flush();
        }
        socket->disconnectFromServer();
      });
    }
  });
}

// The socket goes first: a launch that finds the lock free finds no one listening either.
InstanceGuard::~InstanceGuard() {
  server_.reset();
  lock_.reset();
}

void InstanceGuard::OnShowRequest(std::function<void()> show) { show_ = std::move(show); }

common::Expected<std::unique_ptr<InstanceGuard>> ClaimInstance(const QString& folder,
                                                               const QString& name) {
  if (folder.isEmpty()) return common::Fail("no private runtime folder for the instance lock");
  if (!QDir().mkpath(folder)) {
    return common::Fail("create " + folder.toStdString() + ": cannot create the folder");
  }
  const QString lockPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
  const QString socketPath = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
  auto lock = std::make_unique<QLockFile>(lockPath);
  // A lock is stale only when the process that took it has ended; however long an instance has
  // run, it still owns its lock.
  lock->setStaleLockTime(0);
  // The instance holding the lock may be between taking it and listening, or just ending.
  const QDeadlineTimer deadline(kAnswerMs);
  while (!lock->tryLock(0)) {
    if (lock->error() != QLockFile::LockFailedError) {
      return common::Fail("lock " + lockPath.toStdString() + ": " +
                          (lock->error() == QLockFile::PermissionError ? "permission denied"
                                                                       : "cannot create the file"));
    }
    if (askToShow(socketPath)) return nullptr;
    if (deadline.hasExpired()) {
      return common::Fail("another Hushgate holds " + lockPath.toStdString() +
                          " but does not answer on " + socketPath.toStdString());
    }
    QThread::msleep(100);
  }

  // A socket file left by an instance that was killed; the lock says no one listens on it.
  QLocalServer::removeServer(socketPath);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(socketPath)) {
    return common::Fail("listen on " + socketPath.toStdString() + ": " +
                        server->errorString().toStdString());
  }
  return std::make_unique<InstanceGuard>(std::move(lock), std::move(server));
}

}  // namespace hushgate::shell
