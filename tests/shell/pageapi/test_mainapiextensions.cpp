// The page API's extension branches against a stand-in of the window:
// matchsite and getextension answer for the test site's extension, and
// packages go in and out through their dialogs, answered by simulated input,
// with only an installed user extension exported or deleted by its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "common/uPublicDef.h"
#include "fixtures/qdTestSite.h"
#include "pageApiHostDouble.h"
#include "platform/uException.h"
#include "script/host/extension/uExtension.h"
#include "shell/window/window_support.h"
#include "support/qdTestSupport.h"

namespace {

using pageapitest::TPageApiHostDouble;

// The answer of a call as its text, or "error: " and what it raised.
QString Answer(TPageApiHostDouble &Host, const char *Name, const TArrVar &Args = {}) {
  try {
    return Host.Call(Name, Args).ToString();
  } catch (const Exception &e) {
    return QStringLiteral("error: ") + e.Message();
  }
}

// The extension folders as the program's start sets them.
class PageApiExtensions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitPublicDef()); }
  static void TearDownTestSuite() { FreePublicDef(); }
};

TEST_F(PageApiExtensions, MatchSiteAndGetExtensionAnswerForTheTestSite) {
  const QString folder =
      qdtest::CopyFixtureExtension(QStringLiteral("testsite"), ExtensionDir() + QStringLiteral("testsite"));
  ExtensionManage().Reload();
  TPageApiHostDouble host;
  const QString book = qdtest::OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/"));
  EXPECT_EQ(Answer(host, "matchsite", {book}), "testsite");
  EXPECT_EQ(Answer(host, "MatchSite", {book, QStringLiteral("title")}), "测试书站");
  EXPECT_EQ(Answer(host, "matchsite", {qdtest::OfflineUrl(QStringLiteral("b"), QStringLiteral("/"))}), "");
  // The manifest as the extension's folder holds it, in UTF-8.
  const QString manifest = Answer(host, "getextension", {QStringLiteral("TestSite"), QStringLiteral("_manifest")});
  EXPECT_EQ(manifest, QString::fromUtf8(qdtest::ReadBytes(folder + QStringLiteral("manifest.xml"))));
  EXPECT_TRUE(manifest.contains(qdtest::OfflineHostA)) << manifest.toStdString();
  EXPECT_EQ(Answer(host, "getextension", {QStringLiteral("testsite"), QStringLiteral("sort")}), "10");
  QDir(folder).removeRecursively();
  ExtensionManage().Reload();
}

TEST_F(PageApiExtensions, ExtensionPackagesGoInAndOutThroughTheirDialogsBySimulatedInput) {
  const QString dir = qdtest::FreshDir(QStringLiteral("pageapi-packages"));
  const QString package = qdtest::MakeFixturePackage(QStringLiteral("testsite"), dir + QStringLiteral("t.qde"));
  qdtest::WriteBytes(dir + QStringLiteral("junk.qde"), "no zip");
  TPageApiHostDouble host;
  const auto call = [&](const char *Name, const TArrVar &Args, const QString &Dialog, const QString &Path) {
    qdwindow::TFileDialogAnswer answer(Dialog, Path);
    const QString result = Answer(host, Name, Args);
    EXPECT_TRUE(answer.Answered()) << Name;
    EXPECT_FALSE(answer.Stuck()) << Name;
    return std::make_pair(result, answer.Seen());
  };
  EXPECT_EQ(call("importextension", {}, "PageImportDialog", QString()).first, "skip");
  EXPECT_EQ(call("ImportExtension", {}, "PageImportDialog", dir + "junk.qde").first, "manifest.xml must in top folder");
  EXPECT_EQ(ExtensionManage().Snapshot()->Find(QStringLiteral("testsite")), nullptr);
  EXPECT_EQ(call("importextension", {}, "PageImportDialog", package).first, "");
  const TqdExtensionRef ext = ExtensionManage().Snapshot()->Find(QStringLiteral("testsite"));
  ASSERT_NE(ext, nullptr);
  EXPECT_TRUE(ext->Path.startsWith(ExtensionManage().UserRoot()));

  EXPECT_EQ(call("exportextension", {QStringLiteral("testsite")}, "PageExportDialog", QString()).first, "skip");
  const auto exported = call("exportextension", {QStringLiteral("TestSite")}, "PageExportDialog", dir + "out.qde");
  EXPECT_EQ(exported.first, "");
  EXPECT_EQ(exported.second, "testsite.qde");
  EXPECT_TRUE(qdtest::ReadBytes(dir + QStringLiteral("out.qde")).startsWith("PK"));
  // Names that are no installed user extension never reach a dialog.
  for (const char *name : {"..", "../testsite", "nothing"}) {
    qdwindow::TFileDialogAnswer none(QStringLiteral("PageExportDialog"), QString());
    EXPECT_TRUE(
        Answer(host, "exportextension", {QString::fromLatin1(name)}).contains("not an installed user extension"))
        << name;
    EXPECT_FALSE(none.Answered()) << name;
  }
  // The user's extension goes by its name.
  EXPECT_TRUE(host.Call("deleteextension", {QStringLiteral("testsite")}).ToBool());
  EXPECT_EQ(ExtensionManage().Snapshot()->Find(QStringLiteral("testsite")), nullptr);
  EXPECT_FALSE(QFileInfo::exists(ExtensionManage().UserRoot() + QStringLiteral("testsite")));
}

}  // namespace
