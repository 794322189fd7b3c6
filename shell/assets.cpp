#include "shell/assets.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include "shell/shell.hpp"

namespace hushgate::shell {
namespace {

constexpr char kQtBridgeScript[] = ":/qtwebchannel/qwebchannel.js";
constexpr char kRuntimeScript[] = ":/hushgate-shell/runtime.js";

}  // namespace

QByteArray MimeTypeFor(const QString& fileName) {
  // The page's module scripts and styles are refused under a wrong type, so the web types do
  // not depend on the system's MIME database.
  static const QHash<QString, QByteArray> web = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (auto it = web.find(suffix); it != web.end()) return *it;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  return type.isDefault() ? QByteArray("application/octet-stream") : type.name().toUtf8();
}

Asset ResolveAsset(const QString& root, const QString& path) {
  if (path == QLatin1String(kBridgeScriptPath.data(), kBridgeScriptPath.size())) {
    return {kQtBridgeScript, MimeTypeFor(kQtBridgeScript)};
  }
  if (path == QLatin1String(kRuntimeScriptPath.data(), kRuntimeScriptPath.size())) {
    return {kRuntimeScript, MimeTypeFor(kRuntimeScript)};
  }
  // cleanPath folds "a/../b"; a leading ".." that would climb out of the folder stays and is
  // refused below.
  const QString relative = QDir::cleanPath(QStringLiteral("/") + path).mid(1);
  if (!relative.isEmpty() && !relative.startsWith(QLatin1String(".."))) {
    const QString file = root + QLatin1Char('/') + relative;
    if (QFileInfo(file).isFile()) return {file, MimeTypeFor(file)};
  }
  const QString index = root + QStringLiteral("/index.html");
  return {index, MimeTypeFor(index)};
}

AssetScheme::AssetScheme(QString root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}

void AssetScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String("app")) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const Asset asset = ResolveAsset(root_, url.path());
  QFile file(asset.file);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(file.readAll());
  job->reply(asset.mime, body);
}

}  // namespace hushgate::shell
