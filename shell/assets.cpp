/*
 * Serves the page's files to the web engine through a URL scheme handler and gives each HTML
 * document a content security policy built from its own inline scripts.
 * AssetScheme::requestStarted has ResolveAsset turn the path into a file and type, then rewrites
 * the content: the runtime script receives the service address, HTML receives the policy or gives
 * way to an error page, and the rest passes unchanged. BridgeScripts yields the two built-in
 * scripts as one text without a request. The same service address must reach policy and runtime
 * script, or the page's connections are refused.
 */
#include "shell/assets.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include "shell/shell.hpp"

namespace hushgate::shell {
namespace {

// The leading ":" marks a Qt resource, built into the program, so neither script depends on the
// asset folder.
constexpr char kQtBridgeScript[] = ":/qtwebchannel/qwebchannel.js";
constexpr char kRuntimeScript[] = ":/hushgate-shell/runtime.js";
// Where the runtime script takes the service address.
constexpr char kServiceUrlSlot[] = "HUSHGATE_SERVICE_URL";

// Returns one source per match, each with a leading space so the result can follow 'self'
// directly; no match gives an empty string. The browser hashes the exact text between the tags, so
// capture 1 must not be trimmed or reformatted.
QByteArray HashSources(const QByteArray& html, const QRegularExpression& element) {
  QByteArray sources;
  for (const QRegularExpressionMatch& match : element.globalMatch(QString::fromUtf8(html))) {
    const QByteArray digest =
        QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Sha256);
    sources += " 'sha256-" + digest.toBase64() + "'";
  }
  return sources;
}

// `top` right after the document's <head> tag, or at its start when it has none.
QByteArray InsertIntoHead(QByteArray html, const QByteArray& top) {
  // Lowering keeps every byte's position, so offsets found here hold in html too.
  const QByteArray lower = html.toLower();
  qsizetype at = 0;
  for (qsizetype tag = lower.indexOf("<head"); tag >= 0; tag = lower.indexOf("<head", tag + 1)) {
    // The character after "<head" decides: in "<header>" it is "e", so the search goes on.
    const char next = tag + 5 < lower.size() ? lower[tag + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      // Without a closing ">" indexOf gives -1, and the insertion falls back to position 0.
      at = lower.indexOf('>', tag) + 1;
      break;
    }
  }
  return html.insert(at, top);
}

// The policy is placed in a double-quoted attribute, so it is escaped; the single quotes around
// its keywords pass through unchanged.
QByteArray PolicyElement(const QByteArray& html, const QString& serviceUrl) {
  return "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         QString::fromUtf8(ContentSecurityPolicy(html, serviceUrl)).toHtmlEscaped().toUtf8() +
         "\">";
}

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
  // Only the last suffix counts, in any case: "app.min.JS" is looked up as "js".
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (auto it = web.find(suffix); it != web.end()) return *it;
  // Matches by name alone, without opening the file.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  return type.isDefault() ? QByteArray("application/octet-stream") : type.name().toUtf8();
}

// The two script paths are tested first, so a file of the same name in the folder cannot take
// their place. A path that names no file yields index.html with its HTML type, so a missing image
// or script is answered with the page, not an error. Whether index.html exists is not checked
// here; the caller finds out on opening it.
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
  // The bare root path leaves an empty name and goes to the index.
  if (!relative.isEmpty() && !relative.startsWith(QLatin1String(".."))) {
    const QString file = root + QLatin1Char('/') + relative;
    // A folder is not a file, so its path also ends at the index.
    if (QFileInfo(file).isFile()) return {file, MimeTypeFor(file)};
  }
  const QString index = root + QStringLiteral("/index.html");
  return {index, MimeTypeFor(index)};
}

// Expects serviceUrl without a trailing slash, as one is added. The hashes fit only this html:
// changing an inline script afterwards makes the browser refuse it.
QByteArray ContentSecurityPolicy(const QByteArray& html, const QString& serviceUrl) {
  // The lookahead skips tags with a src attribute, which 'self' covers instead. The lazy body may
  // span lines and ends at the first closing tag.
  static const QRegularExpression inlineScript(
      QStringLiteral(R"(<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)</script>)"),
      QRegularExpression::CaseInsensitiveOption);
  QByteArray policy = "default-src 'none'; script-src 'self'" + HashSources(html, inlineScript) +
                      // The notification area and the dialogs' scroll lock add <style> elements
                      // of their own at run time. Style attributes stay refused.
                      "; style-src 'self'; style-src-elem 'self' 'unsafe-inline'"
                      "; style-src-attr 'none'"
                      "; img-src 'self' data:; font-src 'self'; manifest-src 'self'";
  // The final "/" makes the address a prefix: every path below the service's base URL.
  policy += serviceUrl.isEmpty() ? QByteArray("; connect-src 'none'")
                                 : "; connect-src " + serviceUrl.toUtf8() + "/";
  // base-uri and form-action do not fall back to default-src, so they have to be named.
  return policy + "; base-uri 'none'; form-action 'none'; object-src 'none'";
}

// The policy goes to the top of the head because a meta policy does not govern what precedes it.
// It is computed before the insertion, which adds no script and so leaves the hashes valid.
QByteArray PrepareDocument(const QByteArray& html, const QString& serviceUrl) {
  return InsertIntoHead(html, PolicyElement(html, serviceUrl));
}

QByteArray BridgeScripts(const QString& serviceUrl) {
  QFile channel(kQtBridgeScript);
  QFile runtime(kRuntimeScript);
  // Either both scripts are returned or nothing; callers see a failure as an empty result.
  if (!channel.open(QIODevice::ReadOnly) || !runtime.open(QIODevice::ReadOnly)) return {};
  // The newline keeps a line comment at the end of the first script from swallowing the start of
  // the second.
  return channel.readAll() + "\n" + PrepareRuntimeScript(runtime.readAll(), serviceUrl);
}

QByteArray PrepareRuntimeScript(const QByteArray& script, const QString& serviceUrl) {
  // The address is encoded as a one-element array, since a JSON document needs an array or object
  // at the top.
  const QByteArray array = QJsonDocument(QJsonArray{serviceUrl}).toJson(QJsonDocument::Compact);
  QByteArray filled = script;
  // Dropping the brackets turns ["x"] into "x", quotes included, so the slot must stand unquoted
  // in the script. Every occurrence is replaced.
  return filled.replace(kServiceUrlSlot, array.mid(1, array.size() - 2));
}

// The text is escaped and so shows as plain text, markup included.
QByteArray ErrorDocument(const QString& text) {
  const QByteArray html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Hushgate</title>"
      "<style>html,body{margin:0;height:100%;background:#1b2636;color:#e8ecf4;"
      "font-family:system-ui,sans-serif}main{max-width:36rem;margin:0 auto;padding:20vh 24px 0}"
      "h1{font-size:24px;margin:0 0 16px}p{line-height:1.5;color:#c9d2e3}</style></head>"
      "<body><main role=\"alert\"><h1>Hushgate cannot sign you in</h1><p>" +
      text.toHtmlEscaped().toUtf8() + "</p></main></body></html>\n";
  // An empty service address makes the policy refuse all connections from this page.
  return InsertIntoHead(html, PolicyElement(html, QString()));
}

AssetScheme::AssetScheme(QString root, DocumentSettings settings, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)), settings_(std::move(settings)) {}

void AssetScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String("app")) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The query is not part of path(), so it has no bearing on which file is chosen.
  const Asset asset = ResolveAsset(root_, url.path());
  QFile file(asset.file);
  // A missing index.html surfaces here, as does any file that cannot be read.
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray content = file.readAll();
  // Compares the resolved file, not the requested path, so only the built-in script has its slot
  // filled.
  if (asset.file == QLatin1String(kRuntimeScript)) {
    content = PrepareRuntimeScript(content, settings_.serviceUrl);
  } else if (asset.mime.startsWith("text/html")) {
    // With an error text set, every HTML answer becomes the error page, while scripts and images
    // are still served as usual.
    content = settings_.errorText.isEmpty() ? PrepareDocument(content, settings_.serviceUrl)
                                            : ErrorDocument(settings_.errorText);
  }
  // The engine reads the buffer after this function returns, so it cannot live on the stack; as
  // the job's child it is freed with the job.
  auto* body = new QBuffer(job);
  body->setData(content);
  job->reply(asset.mime, body);
}

}  // namespace hushgate::shell
