#include "shell/assets.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(ResolveAsset(root, c.path).file, root + "/" + c.file) << c.path;
  }
}

TEST_F(AssetsTest, ServesTheBridgeScriptsFromTheShell) {
  EXPECT_EQ(ResolveAsset(root, "/hushgate-bridge/qwebchannel.js").file,
            ":/qtwebchannel/qwebchannel.js");
  EXPECT_EQ(ResolveAsset(root, "/hushgate-bridge/runtime.js").file, ":/hushgate-shell/runtime.js");
  EXPECT_TRUE(QFile::exists(":/hushgate-shell/runtime.js"));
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
    EXPECT_EQ(MimeTypeFor(file), type) << file;
  }
}

}  // namespace
}  // namespace hushgate::shell
