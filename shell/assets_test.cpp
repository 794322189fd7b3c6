/*
 * Checks how a request path becomes an asset and how the served documents and scripts are put
 * together. The fixture builds a real asset folder in a temporary directory, with one more file
 * just outside it, and the path tests resolve against that folder. The document tests need no
 * folder: they compare the returned bytes, two of them with scripts read from the program's own
 * resources.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace hushgate::shell {
namespace {

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path();
    // QFile creates a file but not the folders above it, so this comes before the loop. The files
    // stay empty, as the tests compare only resolved paths.
    ASSERT_TRUE(QDir(root).mkpath("assets"));
    for (const char* name : {"index.html", "assets/index-1a2b.js", "app-logo.png"}) {
      QFile file(root + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A file beside the asset folder that no request may reach.
    QFile secret(root + "/../secret.txt");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secretPath = QFileInfo(secret).absoluteFilePath();
  }
  // The file lies outside the temporary folder, whose own clean-up would leave it behind.
  void TearDown() override { QFile::remove(secretPath); }

  QTemporaryDir dir;
  QString root;
  QString secretPath;
};

TEST_F(AssetsTest, AnswersEachPathWithItsFileOrTheStartPage) {
  struct Case {
    const char* path;
    const char* file;
  };
  for (const Case& c : {
           Case{"/", "index.html"},
           Case{"/index.html", "index.html"},
           Case{"/assets/index-1a2b.js", "assets/index-1a2b.js"},
           Case{"/app-logo.png", "app-logo.png"},
           Case{"/dashboard/websites/", "index.html"},  // a route of the page's router
           Case{"/assets", "index.html"},               // a folder
           Case{"/assets/missing.js", "index.html"},
           Case{"/../secret.txt", "index.html"},
           Case{"/assets/../../secret.txt", "index.html"},
       }) {
    // The secret file exists, so a lookup that tested only for existence would find it:
    // /assets/../../secret.txt enters assets, climbs back to root, then climbs once more to the
    // file beside it.
    EXPECT_EQ(ResolveAsset(root, c.path).file, root + "/" + c.file) << c.path;
  }
}

TEST_F(AssetsTest, ServesTheBridgeScriptsFromTheShell) {
  // The temporary folder has no hushgate-bridge entry, so an ordinary lookup would give index.html
  // here.
  EXPECT_EQ(ResolveAsset(root, "/hushgate-bridge/qwebchannel.js").file,
            ":/qtwebchannel/qwebchannel.js");
  EXPECT_EQ(ResolveAsset(root, "/hushgate-bridge/runtime.js").file, ":/hushgate-shell/runtime.js");
  EXPECT_TRUE(QFile::exists(":/hushgate-shell/runtime.js"));
}

TEST(DocumentTest, PolicyComesBeforeThePagesScripts) {
  const QByteArray html =
      "<!doctype html><html><HEAD>\n<title>t</title><style>p{color:red}</style></head><body>"
      "<script>scrollTo(0, 0)</script><script type=\"module\" src=\"/assets/index.js\">"
      "</script></body></html>";
  const QByteArray document = PrepareDocument(html, "http://127.0.0.1:9000");
  // 6 is the length of the opening head tag. It starts at offset 21 of the input, so the policy
  // belongs at 27 with nothing between them.
  EXPECT_EQ(document.indexOf("<meta http-equiv=\"Content-Security-Policy\""),
            document.indexOf("<HEAD>") + 6);

  const QByteArray csp = ContentSecurityPolicy(html, "http://127.0.0.1:9000");
  EXPECT_TRUE(csp.startsWith("default-src 'none'; ")) << csp.constData();
  // Of inline scripts only the document's own one runs, known by its digest.
  const QByteArray scriptHash =
      QCryptographicHash::hash("scrollTo(0, 0)", QCryptographicHash::Sha256).toBase64();
  // The semicolon straight after the digest leaves no room for a second one: the module script has
  // a src and no text to hash.
  EXPECT_TRUE(csp.contains("; script-src 'self' 'sha256-" + scriptHash + "';")) << csp.constData();
  EXPECT_TRUE(csp.contains("; connect-src http://127.0.0.1:9000/;")) << csp.constData();
  EXPECT_FALSE(csp.contains("unsafe-eval")) << csp.constData();
}

TEST(DocumentTest, BridgeScriptsOpenTheChannelAndSetTheAddress) {
  QFile channel(":/qtwebchannel/qwebchannel.js");
  ASSERT_TRUE(channel.open(QIODevice::ReadOnly));
  const QByteArray scripts = BridgeScripts("http://127.0.0.1:9000");
  EXPECT_TRUE(scripts.startsWith(channel.readAll()));
  EXPECT_TRUE(scripts.contains("value: \"http://127.0.0.1:9000\","));
}

TEST(DocumentTest, RuntimeScriptCarriesTheAddressAsAString) {
  QFile runtime(":/hushgate-shell/runtime.js");
  ASSERT_TRUE(runtime.open(QIODevice::ReadOnly));
  const QByteArray script =
      PrepareRuntimeScript(runtime.readAll(), "https://example.org/a\"b</script>");
  EXPECT_FALSE(script.contains("HUSHGATE_SERVICE_URL"));
  // The quote in the address needs a backslash, or the string would end there.
  EXPECT_TRUE(script.contains("value: \"https://example.org/a\\\"b</script>\","));
}

TEST(DocumentTest, ErrorPageShowsTheTextEscapedAndRunsNothing) {
  const QByteArray page = ErrorDocument("held by <uid 1001> & co");
  // The ampersand must be replaced before the angle brackets, or their entities would be escaped a
  // second time.
  EXPECT_TRUE(page.contains("held by &lt;uid 1001&gt; &amp; co"));
  EXPECT_FALSE(page.contains("<script"));
  EXPECT_TRUE(page.contains("connect-src 'none'"));
}

TEST(MimeTypeTest, GivesTheWebTypesThePageNeeds) {
  for (auto [file, type] : {
           std::pair{"index.html", "text/html; charset=utf-8"},
           std::pair{"a.js", "text/javascript; charset=utf-8"},
           std::pair{"A.CSS", "text/css; charset=utf-8"},
           std::pair{"inter.woff2", "font/woff2"},
           std::pair{"logo.svg", "image/svg+xml"},
           std::pair{"logo.png", "image/png"},
           std::pair{"data.json", "application/json"},
           std::pair{"blob.unknown-kind", "application/octet-stream"},
       }) {
    // A.CSS must match whatever its case, and an unknown extension still gets a type.
    EXPECT_EQ(MimeTypeFor(file), type) << file;
  }
}

}  // namespace
}  // namespace hushgate::shell
