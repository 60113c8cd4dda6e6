// The extensions' document-end scripts in the real main window, offscreen:
// a page of site b with a frame of its own origin and one of site a. Each
// script runs once per frame document in that frame's program world, in
// sub-frames only where its entry asks; a tab that loaded in the background
// and becomes active again runs nothing twice; the page's own scripts see
// the scripts' DOM changes but none of their variables. A script file that
// ends in a line comment does not swallow the wrapper around the files.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/uPublicDef.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_docscripts_test {
namespace {

using qdwindow::Pump;
using qdwindow::Wait;

// The value of Code in the top frame's own world (Program false) or the
// program's world, as text.
QString Eval(TQdWB *Browser, const QString &Code, bool Program = false) {
  return qdwindow::EvalText(Browser, Code, QString(), Program);
}

// What a frame's own scripts last posted to the page: runs, top, secret.
QJsonObject Seen(TQdWB *Browser, const QString &Frame) {
  const QString json =
      Eval(Browser, QStringLiteral("JSON.stringify(window.seen && window.seen['%1'] || {})").arg(Frame));
  return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The counts of one frame document: the entry for every frame, the one for
// the top frame only, and what the page's own scripts see of the variables.
struct TFrameView {
  QString Runs;
  QString Top;  // "null" when the top-only entry never ran there
  QString Secret;
  bool operator==(const TFrameView &) const = default;
};

std::ostream &operator<<(std::ostream &Out, const TFrameView &View) {
  return Out << "{runs " << View.Runs.toStdString() << ", top " << View.Top.toStdString() << ", secret "
             << View.Secret.toStdString() << "}";
}

TFrameView FrameView(TQdWB *Browser, const QString &Frame) {
  const QJsonObject seen = Seen(Browser, Frame);
  const auto text = [&](const char *Key) {
    const QJsonValue v = seen.value(QLatin1String(Key));
    return v.isNull() ? QStringLiteral("null") : v.toString();
  };
  return {text("runs"), text("top"), text("secret")};
}

TFrameView TopView(TQdWB *Browser) {
  const QString json = Eval(Browser, QStringLiteral("JSON.stringify({runs: document.documentElement.getAttribute("
                                                    "'data-runs'), top: document.documentElement.getAttribute("
                                                    "'data-top'), secret: typeof window.docEndSecret})"));
  const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
  const auto text = [&](const char *Key) {
    const QJsonValue v = o.value(QLatin1String(Key));
    return v.isNull() ? QStringLiteral("null") : v.toString();
  };
  return {text("runs"), text("top"), text("secret")};
}

class DocumentScriptsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One entry for every frame, one for the top frame only.
    const QString folder = ExtensionDir() + QStringLiteral("framescripts/");
    QDir().mkpath(folder);
    qdtest::WriteBytes(folder + QStringLiteral("manifest.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<manifest title="框架脚本" version="1.0">
<execute urls="*/frames/*" run="doc_end" js="all.js" allframe="true"/>
<execute urls="*/frames/*" run="doc_end" js="top.js"/>
</manifest>)");
    qdtest::WriteBytes(folder + QStringLiteral("all.js"),
                       "window.docEndSecret = 'program';\n"
                       "var root = document.documentElement;\n"
                       "root.setAttribute('data-runs', String((+root.getAttribute('data-runs') || 0) + 1));\n");
    // It ends in a line comment without a line break: the wrapper's end
    // must still be code.
    qdtest::WriteBytes(folder + QStringLiteral("top.js"),
                       "var r = document.documentElement;\n"
                       "r.setAttribute('data-top', String((+r.getAttribute('data-top') || 0) + 1));  // counted");
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    FWindow->RefreshExtesnion();
  }
  static void TearDownTestSuite() {
    qdwindow::CloseMainWindow(FWindow);
    QDir(ExtensionDir() + QStringLiteral("framescripts")).removeRecursively();
    ExtensionManage().Reload();
  }

  static TqdMainPage *Page() { return FWindow->MainPage(); }
  static bool Complete(TQdWB *Browser, const QString &Url) {
    return Pump([&] {
      return Browser->LocationURL() == Url && Browser->ReadyState() == QLatin1String("complete") &&
             Eval(Browser, QStringLiteral("document.readyState")) == QLatin1String("complete");
    });
  }
  // Every frame posted a view in which its entry ran.
  static bool FramesReported(TQdWB *Browser) {
    return Pump([&] {
      return FrameView(Browser, QStringLiteral("same")).Runs != QLatin1String("null") &&
             FrameView(Browser, QStringLiteral("cross")).Runs != QLatin1String("null");
    });
  }
  // Each frame's script ran exactly once, the top-only one in the top frame
  // only, and the page's own scripts see none of their variables.
  static void ExpectOncePerFrame(TQdWB *Browser, const char *When) {
    const TFrameView top{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("undefined")};
    const TFrameView frame{QStringLiteral("1"), QStringLiteral("null"), QStringLiteral("undefined")};
    EXPECT_EQ(TopView(Browser), top) << When;
    EXPECT_EQ(FrameView(Browser, QStringLiteral("same")), frame) << When;
    EXPECT_EQ(FrameView(Browser, QStringLiteral("cross")), frame) << When;
  }

  static TQDMainFrm5 *FWindow;
};
TQDMainFrm5 *DocumentScriptsTest::FWindow = nullptr;

TEST_F(DocumentScriptsTest, OncePerFrameWhereAskedAndHiddenFromThePage) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  const QString url = site.B(QStringLiteral("/frames/index.html"));
  FWindow->CloseAllTabs();
  TqdTabSheet *sheet = FWindow->OpenTab(url);
  ASSERT_NE(sheet, nullptr);
  TQdWB *browser = sheet->Browser();
  // A second tab at once: the frames page goes on loading in the background.
  FWindow->OpenTab(site.B(QStringLiteral("/novel/index.html")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  EXPECT_NE(Page()->ActiveBrowser(), browser);
  ASSERT_TRUE(Complete(browser, url));
  ASSERT_TRUE(FramesReported(browser));
  Wait(300);  // fixed: a second run would have come by now
  ExpectOncePerFrame(browser, "loaded in the background");

  // The program's world of the top frame holds the variable; the page's own
  // world, and that of the frame of its own origin, do not.
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof window.docEndSecret"), true), QStringLiteral("string"));
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof document.getElementById('same').contentWindow.docEndSecret")),
            QStringLiteral("undefined"));
  EXPECT_EQ(
      Eval(browser,
           QStringLiteral("document.getElementById('same').contentDocument.documentElement.getAttribute('data-runs')")),
      QStringLiteral("1"));

  // Active again, away and back: nothing runs twice.
  Page()->SetActiveTab(0);
  ASSERT_TRUE(Pump([&] { return Page()->ActiveBrowser() == browser; }));
  Wait(300);  // fixed: a second run would come within it
  ExpectOncePerFrame(browser, "active again");
  ASSERT_TRUE(browser->grab().save(qdwindow::ScreenshotPath(QStringLiteral("docscripts_frames"))));
  Page()->SetActiveTab(1);
  ASSERT_TRUE(Pump([&] { return Page()->ActiveBrowser() != browser; }));
  Page()->SetActiveTab(0);
  ASSERT_TRUE(Pump([&] { return Page()->ActiveBrowser() == browser; }));
  Wait(300);  // fixed: a second run would come within it
  ExpectOncePerFrame(browser, "away and back");

  // A move within the document is no new document.
  Eval(browser, QStringLiteral("location.hash = 'part'; history.pushState({}, '', '#pushed'); 1"));
  Wait(300);  // fixed: a second run would come within it
  ExpectOncePerFrame(browser, "after a move within the document");

  // A reload of the active tab: new documents, each runs once again.
  // The old document, marked, passes for loaded until the new one is in.
  Eval(browser, QStringLiteral("window.seen = {}; window.beforeReload = true; 1"));
  browser->Refresh();
  ASSERT_TRUE(Pump([&] {
    return Eval(browser, QStringLiteral("String(window.beforeReload)")) == QLatin1String("undefined") &&
           browser->ReadyState() == QLatin1String("complete") &&
           Eval(browser, QStringLiteral("document.readyState")) == QLatin1String("complete") &&
           Eval(browser, QStringLiteral("String(document.documentElement.getAttribute('data-runs'))")) == "1";
  }));
  ASSERT_TRUE(FramesReported(browser));
  Wait(300);  // fixed: a second run would come within it
  ExpectOncePerFrame(browser, "reloaded");
}

TEST_F(DocumentScriptsTest, AFrameNavigatedOnItsOwnRunsItsNewDocumentOnce) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  const QString url = site.B(QStringLiteral("/frames/index.html"));
  FWindow->CloseAllTabs();
  TQdWB *browser = FWindow->OpenTab(url)->Browser();
  ASSERT_TRUE(Complete(browser, url));
  ASSERT_TRUE(FramesReported(browser));
  // The cross-origin frame gets a new document of the same page; the top
  // frame's document stays.
  Eval(browser, QStringLiteral("delete window.seen.cross; var f = document.getElementById('cross'); f.src = f.src + "
                               "'?again'; 1"));
  ASSERT_TRUE(Pump([&] { return FrameView(browser, QStringLiteral("cross")).Runs != QLatin1String("null"); }));
  Wait(300);  // fixed: a second run would come within it
  ExpectOncePerFrame(browser, "a frame navigated");
}

}  // namespace
}  // namespace window_docscripts_test
