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

// What the shell puts into the documents it serves.
struct DocumentSettings {
  // The account service's base URL: the only address the page may connect to, handed to its
  // scripts as window.hushgateServiceUrl.
  QString serviceUrl;
  // When not empty, every document is a page showing this text in place of the front end.
  QString errorText;
};

// The page's Content-Security-Policy: scripts, styles, fonts and images from the page's own
// origin (and the inline scripts and styles `html` itself holds), connections to the account
// service only.
QByteArray ContentSecurityPolicy(const QByteArray& html, const QString& serviceUrl);

// `html` with the policy at the top of its head, in force before any of the page's own scripts.
QByteArray PrepareDocument(const QByteArray& html, const QString& serviceUrl);

// Qt's channel script and the runtime script with the service address, as one script that the
// window runs in each document of the page as it is created: the page's own scripts find the
// address set, and the channel to the shell opens while they still load.
QByteArray BridgeScripts(const QString& serviceUrl);

// The runtime script with the service address filled in.
QByteArray PrepareRuntimeScript(const QByteArray& script, const QString& serviceUrl);

// A page that says only `text`, with no scripts.
QByteArray ErrorDocument(const QString& text);

class AssetScheme : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetScheme(QString root, DocumentSettings settings, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;
  // Every document served from now on is the page showing `text`.
  void ShowError(const QString& text) { settings_.errorText = text; }

 private:
  QString root_;
  DocumentSettings settings_;
};

}  // namespace hushgate::shell
