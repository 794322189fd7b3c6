#pragma once

// The asset server: the embedded front end and the two bridge scripts, at hushgate://app/.

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace hushgate::shell {

struct Asset {
  QString file;     // a path below the asset folder, or a bridge script's resource
  QByteArray mime;  // with "; charset=utf-8" for text
};

// The file that answers a request path. A path without a file (a route of the front end's
// router, a folder) gets index.html; ".." never leaves the folder.
Asset ResolveAsset(const QString& root, const QString& path);

QByteArray MimeTypeFor(const QString& fileName);

class AssetScheme : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetScheme(QString root, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QString root_;
};

}  // namespace hushgate::shell
