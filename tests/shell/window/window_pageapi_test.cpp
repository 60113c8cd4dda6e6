// The page API in the real main window offscreen: the qd: test page of the
// system family runs its table of cases; an http page on loopback reaches
// none of the 70 names while the program's own world on it reaches them;
// path escapes are refused with the program folder and a sibling unchanged.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineScript>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/uQdTheme.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_pageapi_test {
namespace {

using qdwindow::Eval;
using qdwindow::Json;
using qdwindow::Pump;

// Percent-encodes the markup before it goes into the query, so that "&", "#" or "%" inside it
// cannot end the body parameter early: "<p>" travels as "%3Cp%3E". FullyEncoded keeps those
// escapes in the address that is returned.
QString HtmlPage(const QString &Html) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(Html)));
  return qdtest::THttpTestServer::Instance().Http(QStringLiteral("/html?")) + query.toString(QUrl::FullyEncoded);
}

// The result of save() is dropped: a picture that could not be written does not fail a test.
void Screenshot(QWidget *Widget, const QString &Name) {
  Widget->grab().save(qdwindow::ScreenshotPath(Name));
}

// One window serves the whole suite, and most tests leave their tabs open in it until
// TearDownTestSuite closes them. A test must therefore count tabs from where it started and not
// expect a fixed number.
class PageApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString pages = AppDir() + QStringLiteral("system/pageapi/");
    qdwindow::InstallPageApiPages({"system.htm", "shell.htm", "shell-sub.htm", "cases.js"});
    // A program page labelled GBK: source() reads it by its label.
    qdtest::WriteBytes(pages + QStringLiteral("gbk.htm"),
                       "<html><head><meta charset=\"gbk\"><title>g</title></head><body>\xD6\xD0\xCE\xC4</body></html>");
    // cleanPath takes the ".." out and drops a trailing slash, so the slash is put back; file
    // names are appended straight to FSibling.
    FSibling = QDir::cleanPath(AppDir() + QStringLiteral("../pageapi-sibling")) + QLatin1Char('/');
    QDir().mkpath(FSibling);
    qdtest::WriteBytes(FSibling + QStringLiteral("keep.txt"), "keep");
    // A link inside the data folder whose target lies outside the program folder, so a path can
    // look local and still lead to the sibling. link() does not replace an existing name, which is
    // why the teardown removes it.
    QFile::link(QDir::cleanPath(FSibling), DataDir() + QStringLiteral("out-link"));
    FWindow = qdwindow::ShowMainWindow<TQDMainFrm5>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    FWindow->CloseAllTabs();
    delete FWindow;
    FWindow = nullptr;
    // Removing the link as a file takes away the link itself and not the folder it points to; the
    // sibling folder is then deleted by its real path.
    QFile::remove(DataDir() + QStringLiteral("out-link"));
    QDir(FSibling).removeRecursively();
  }

  // Opens a tab and waits for its page. "complete" alone could still be the state of an earlier
  // document, so the address must match too, exactly and including any part after "#". The checks
  // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value; after a
  // timeout the caller still gets the sheet.
  static TqdTabSheet *OpenLoaded(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Pump([&] {
      return sheet->Browser()->LocationURL() == Url && sheet->Browser()->ReadyState() == "complete" &&
             !sheet->Browser()->DocumentTitle().isEmpty();
    })) << Url.toStdString();
    return sheet;
  }

  // Runs a test page of the folder and checks every row of its table.
  static TqdTabSheet *RunCasePage(const QString &Url, const QString &Shot) {
    TqdTabSheet *sheet = OpenLoaded(Url);
    // The page sets window.results when its cases are done, which can be after the load. On a
    // timeout the message tells how far the page's scripts got.
    EXPECT_TRUE(Pump([&] { return Eval(sheet->Browser(), QStringLiteral("!!window.results")).toBool(); }))
        << Eval(
               sheet->Browser(),
               QStringLiteral(
                   "document.readyState + ' ' + typeof window.got + ' ' + typeof run + ' ' + document.body.innerHTML.length"))
               .toString()
               .toStdString();
    // The table crosses from the page as JSON text. Anything that does not parse gives an empty
    // array, which the size check then catches.
    const QJsonArray rows =
        QJsonDocument::fromJson(
            Eval(sheet->Browser(), QStringLiteral("JSON.stringify(window.results)")).toString().toUtf8())
            .array();
    // Without a lower bound an empty or cut-off table would pass, since the loop would have
    // nothing to check.
    EXPECT_GT(rows.size(), 20);
    for (const QJsonValue &row : rows) {
      const QJsonObject r = row.toObject();
      // A row without "ok" reads as false and fails too. The other fields serve only the failure
      // message.
      EXPECT_TRUE(r.value("ok").toBool())
          << r.value("n").toString().toStdString() << " " << r.value("a").toString().toStdString() << " -> "
          << r.value("v").toString().toStdString();
    }
    // The engine paints offscreen a moment after the load.
    QElapsedTimer clock;
    clock.start();
    // The condition looks at nothing but the clock, so this is a plain wait of a little over 400
    // ms, and its result is not needed.
    Pump([&] { return clock.elapsed() > 400; });
    Screenshot(FWindow, Shot);
    return sheet;
  }

  // Compares both the list of files and the bytes of keep.txt, so an added, deleted, renamed or
  // rewritten file shows. It relies on SetUpTestSuite having written exactly that one file.
  void ExpectSiblingUnchanged() {
    EXPECT_EQ(QDir(FSibling).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    EXPECT_EQ(qdtest::ReadBytes(FSibling + QStringLiteral("keep.txt")), QByteArray("keep"));
  }

  // Static because gtest builds a new fixture object for each test, while the window and the
  // sibling folder must last for the whole suite.
  static inline TQDMainFrm5 *FWindow = nullptr;
  static inline QString FSibling;
};

TEST_F(PageApiTest, TheTableHasTheSeventyNamesOnceEachBrowserRegistersThem) {
  const QStringList names = PageApiNames();
  ASSERT_EQ(names.size(), 70);
  EXPECT_EQ(names.first(), "version");
  // A name from the middle is pinned as well as both ends, so that a shift within the table shows
  // even when the count stays 70. The spelling is the one pages have to call.
  EXPECT_EQ(names.at(27), "relacefilenamechar");
  EXPECT_EQ(names.last(), "test");
  // A set drops duplicates, so a size of 70 means that no name is listed twice.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 70);
  EXPECT_EQ(FindPageApiName(QStringLiteral("GeTaUtH"))->Access, apProgramPage);
  TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("about:blank"));
  for (const QString &n : names) {
    // Asked for in upper case, since names are found whatever their letter case; a result of 0 or
    // more is an index, so the name is registered.
    EXPECT_GE(sheet->Browser()->FindName(n.toUpper()), 0) << n.toStdString();
  }
  // The background browser is not one of the tabs, so it is checked on its own, by one name.
  EXPECT_GE(FWindow->BackgroundBrowser()->FindName(QStringLiteral("version")), 0);
}

TEST_F(PageApiTest, TheSystemPageRunsItsTableOfCases) {
  // Starts from an empty folder, so that files of an earlier run cannot decide a case.
  QDir(DataDir() + QStringLiteral("pageapi")).removeRecursively();
  QDir().mkpath(DataDir() + QStringLiteral("pageapi"));
  // path(Folder, File): the user's extension folder when the file is there.
  qdtest::WriteBytes(UserExtensionDir() + QStringLiteral("pageapi_u/u.js"), "");
  // The sibling's absolute path is handed to the page after "#", percent-encoded so that its
  // slashes and any special characters arrive as one piece.
  const QString url =
      QStringLiteral("qd://pageapi/system.htm#") + QString::fromLatin1(QUrl::toPercentEncoding(FSibling));
  RunCasePage(url, QStringLiteral("pageapi_system"));
  QDir(UserExtensionDir() + QStringLiteral("pageapi_u")).removeRecursively();
  ExpectSiblingUnchanged();
  EXPECT_TRUE(QFileInfo::exists(DataDir() + QStringLiteral("extension/ext.cfg")));
}

TEST_F(PageApiTest, AnHttpPageReachesNothingItsProgramWorldReachesTheNames) {
  int calls = 0;
  // The script tries each name in the page's own world and counts those that are not functions. It
  // then passes prompt() a hand-built message that names writefile, and keeps the answer.
  // window.results is set last, so once it is there all the attempts are over.
  const QString page =
      HtmlPage(QStringLiteral(R"(<html><head><title>web</title></head><body><script>
var names = %1, r = {undef: 0, threw: 0};
names.forEach(function (n) {
  var f = window.external && window.external[n];
  if (typeof f !== 'function') { r.undef++; return; }
  try { f('data/pageapi-web.txt', 'web'); } catch (e) { r.threw++; }
});
var key = '0123456789abcdef', body = JSON.stringify({t: 'c', n: 'writefile', a: ['data/pageapi-web.txt', 'x']});
r.forged = prompt('\x01qd\x02Cp' + '0'.repeat(32) + key + body);
window.results = r;
</script></body></html>)")
                   .arg(QString::fromUtf8(
                       QJsonDocument(QJsonArray::fromStringList(PageApiNames())).toJson(QJsonDocument::Compact))));
  // A blank page comes first so that the counting handler below is in place before any script of
  // the web page runs.
  TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("about:blank"));
  TQdWB *browser = sheet->Browser();
  ASSERT_TRUE(Pump([&] { return browser->ReadyState() == "complete"; }));
  // The handler is copied before it is replaced; the new one counts the call and passes it on
  // unchanged, so the names go on working.
  auto inner = browser->OnCallMethod;
  browser->OnCallMethod = [&calls, inner](TQdWB *Sender, const QString &Name, Variant &Result, int Count,
                                          const TArrVar &Args) {
    ++calls;
    inner(Sender, Name, Result, Count, Args);
  };
  browser->NavigateUrl(page);
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("!!window.results")).toBool(); }));
  const QJsonObject r =
      QJsonDocument::fromJson(Eval(browser, QStringLiteral("JSON.stringify(window.results)")).toString().toUtf8())
          .object();
  EXPECT_EQ(r.value("undef").toInt(), 70);
  // isNull() holds for a JSON null only: a missing key or an empty string would fail here.
  EXPECT_TRUE(r.value("forged").isNull());
  // The page's own count could miss a call that got through another way, such as the prompt
  // message; this one is taken on the program's side.
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(QFileInfo::exists(DataDir() + QStringLiteral("pageapi-web.txt")));

  // The program's own world on the same page reaches them, and is checked
  // as any page for what it passes.
  const QVariant version =
      Eval(browser, QStringLiteral("window.external.version()"), QWebEngineScript::ApplicationWorld);
  EXPECT_EQ(version.toString(), AppVersion());
  EXPECT_TRUE(Eval(browser, QStringLiteral("window.external.writefile('data/pageapi-program.txt', 'p')"),
                   QWebEngineScript::ApplicationWorld)
                  .toBool());
  // The script returns "no" if the write goes through and the error's text if it throws, so one
  // check covers both that it was refused and why.
  EXPECT_EQ(Eval(browser,
                 QStringLiteral("(function(){try{window.external.writefile('../pageapi-sibling/p.txt','p');return 'no'}"
                                "catch(e){return e.message}})()"),
                 QWebEngineScript::ApplicationWorld)
                .toString()
                .contains("path not allowed"),
            true);
  // Names for program pages only answer undefined to the program world of a web page.
  EXPECT_EQ(
      Eval(browser, QStringLiteral("typeof window.external.getauth()"), QWebEngineScript::ApplicationWorld).toString(),
      "undefined");
  // Shows that the counter was working all along, without which the zero above would prove
  // nothing.
  EXPECT_GE(calls, 3);
  QFile::remove(DataDir() + QStringLiteral("pageapi-program.txt"));
  ExpectSiblingUnchanged();
}

TEST_F(PageApiTest, TheShellPageRunsItsTableOfCasesAndDoesThePagesPart) {
  const QString dir = DataDir() + QStringLiteral("pageapi/");
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  qdtest::WriteBytes(dir + QStringLiteral("p.json"), R"({"a":1,"b":[0,"two"]})");
  // No JSON: evaluated without the program's or the page's objects.
  qdtest::WriteBytes(dir + QStringLiteral("code.json"), "{a: (function(){ window.canary = 1; return 1; })()}");
  qdtest::WriteBytes(dir + QStringLiteral("p.html"), "<i id=\"inner\">内</i>");
  qdtest::WriteBytes(dir + QStringLiteral("p.js"), "window.jsRan = (window.jsRan || 0) + 1;");
  qdtest::WriteBytes(dir + QStringLiteral("p.css"), "#box{color:rgb(1, 2, 3)}");
  qdtest::WriteBytes(dir + QStringLiteral("p.txt"), "plain");
  // Made before the page runs, so that the checks at the end of the test can tell whether its
  // cases left this folder in place.
  QDir().mkpath(ExtensionDir() + QStringLiteral("sysext"));
  TqdTabSheet *sheet = RunCasePage(QStringLiteral("qd://pageapi/shell.htm"), QStringLiteral("pageapi_shell"));
  TQdWB *b = sheet->Browser();
  // The first two values come from p.json: a is 1 and b[1] is "two".
  EXPECT_EQ(Json(b, "window.got.json"), QJsonArray({1, "two", true, "json"}));
  // code.json is an object literal holding a function call, not JSON. The callback gets null, and
  // window.canary stays unset, which toInt() reads as 0; had the text run in the page it would be
  // 1.
  EXPECT_TRUE(Json(b, "window.got.code").isNull());
  EXPECT_EQ(Json(b, "window.canary").toInt(), 0);
  EXPECT_EQ(Json(b, "window.namedGot.b[1]").toString(), "two");
  EXPECT_EQ(Json(b, "document.getElementById('inner').textContent").toString(), "内");
  // p.js adds one each time it runs, so 1 means that it ran exactly once.
  EXPECT_EQ(Json(b, "window.jsRan").toInt(), 1);
  // The loaded sheet is the document's first, in front of the skin's host
  // sheet of program pages too.
  EXPECT_EQ(Json(b, "document.styleSheets[0].cssRules[0].selectorText").toString(), "#box");
  EXPECT_TRUE(Json(b, "document.styleSheets[1].ownerNode.textContent.indexOf('.wrap_bg{') >= 0").toBool());
  EXPECT_EQ(Json(b, "window.got.txt"), QJsonArray({"plain", ""}));
  EXPECT_EQ(Json(b, "window.got.top"), QJsonArray({"_", true}));
  EXPECT_EQ(Json(b, "window.fromSub"), QJsonArray({"_", true, true}));
  EXPECT_EQ(FWindow->MainTimer().Tips(), QStringList({"one", "two", "three"}));
  // This is the word as the program returns it; changing the spelling here alone would fail the
  // test.
  EXPECT_EQ(Json(b, "window.external.status()").toString(), "compelete");
  EXPECT_TRUE(FWindow->StatusText().contains("shown by the page"));
  // The page's tips are the ones the idle status line rotates through.
  FWindow->MainTimer().ShowNextTip();
  // Any of the three tips is accepted, as the test does not fix which one comes next.
  const QString tip = FWindow->StatusText();
  EXPECT_TRUE(tip.contains("one") || tip.contains("two") || tip.contains("three")) << tip.toStdString();
  EXPECT_TRUE(QFileInfo::exists(ExtensionDir() + QStringLiteral("sysext")));
  EXPECT_TRUE(QFileInfo::exists(DataDir()));
  ExpectSiblingUnchanged();
}

TEST_F(PageApiTest, TabOpenFindsAnOpenTabOrOpensOneWithThePhoneUserAgent) {
  QDir().mkpath(DataDir() + QStringLiteral("pageapi"));
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/shell.htm"));
  TqdMainPage *page = FWindow->MainPage();
  const int tabs = page->Count();
  // checkExists: the open tab (compared without the part after "#") becomes active.
  page->SetActiveTab(0);
  Eval(sheet->Browser(),
       QStringLiteral("window.external.tabopen('qd://pageapi/shell.htm#again', {checkExists: true})"));
  EXPECT_EQ(page->Count(), tabs);
  EXPECT_EQ(page->ActiveSheet(), sheet);
  // userAgent "mobile": the server and the new tab's navigator see the phone's, the others keep theirs.
  const QString echo = qdtest::THttpTestServer::Instance().Http(QStringLiteral("/echo?tab=mobile"));
  Eval(sheet->Browser(), QStringLiteral("window.external.tabopen('%1', {userAgent: 'mobile', mark: 5})").arg(echo));
  ASSERT_TRUE(Pump([&] { return page->Count() == tabs + 1; }));
  // The new tab is taken to be the last one, which holds because the count has just grown by one.
  TqdTabSheet *added = page->GetSheet(page->Count() - 1);
  ASSERT_TRUE(
      Pump([&] { return added->Browser()->LocationURL() == echo && added->Browser()->ReadyState() == "complete"; }));
  // The echo page's body is a JSON record of the request, so the header is checked as the server
  // received it.
  const QJsonObject seen =
      QJsonDocument::fromJson(Eval(added->Browser(), QStringLiteral("document.body.innerText")).toString().toUtf8())
          .object();
  EXPECT_EQ(seen.value("headers").toObject().value("user-agent").toString(), QString(PhoneUserAgent));
  EXPECT_EQ(Eval(added->Browser(), QStringLiteral("navigator.userAgent")).toString(), QString(PhoneUserAgent));
  EXPECT_NE(Eval(sheet->Browser(), QStringLiteral("navigator.userAgent")).toString(), QString(PhoneUserAgent));
  // The tab was opened with an options object, and some data must be kept with it.
  EXPECT_TRUE(page->GetTabData(page->Count() - 1) != nullptr);
}

TEST_F(PageApiTest, APageTogglesFullScreenChangesTheSkinAndGoesWithItsReferer) {
  const QString url = QStringLiteral("qd://pageapi/shell-sub.htm");
  TqdTabSheet *sheet = OpenLoaded(url);
  TQdWB *b = sheet->Browser();
  // fullscreen(): the state; with any argument a toggle that answers undefined.
  EXPECT_EQ(Eval(b, QStringLiteral("String(window.external.fullscreen())")).toString(), "false");
  // The argument's value does not matter, only that there is one: 0 switches full screen on here,
  // and 'off' below switches it off because it was on.
  EXPECT_EQ(Eval(b, QStringLiteral("String(window.external.fullscreen(0))")).toString(), "undefined");
  ASSERT_TRUE(Pump([] { return FWindow->FullScreen(); }));
  EXPECT_EQ(Eval(b, QStringLiteral("String(window.external.fullscreen())")).toString(), "true");
  Eval(b, QStringLiteral("window.external.fullscreen('off')"));
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen(); }));

  // A skin folder by name: the program and its pages take it at once.
  const QString skin = AppDir() + QStringLiteral("skin/pageapi_blue/");
  qdtest::WriteBytes(skin + QStringLiteral("skin.ini"), "name=蓝\ncolor_bg=#203080\ncolor_word=#ffffff\n");
  qdtest::WriteBytes(skin + QStringLiteral("skin.css"), "body{background:#203080 !important}");
  EXPECT_EQ(Eval(b, QStringLiteral("String(window.external.skinchange('pageapi_blue'))")).toString(), "undefined");
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("pageapi_blue"));
  // The expected colour is the skin's #203080 in decimal: 0x20 is 32, 0x30 is 48 and 0x80 is 128.
  // The page restyles without a reload, so the test waits for the computed style.
  EXPECT_TRUE(Pump([&] {
    return Eval(b, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString() ==
           QStringLiteral("rgb(32, 48, 128)");
  }));
  Screenshot(FWindow, QStringLiteral("pageapi_skinchange"));
  // Makes sure that the default skin has a folder to be found by. The theme is shared by the whole
  // program, so it is set back before the test skin's folder is deleted.
  QDir().mkpath(AppDir() + QStringLiteral("skin/default"));
  Eval(b, QStringLiteral("window.external.skinchange('default')"));
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("default"));
  QDir(skin).removeRecursively();

  // go: the calling browser navigates, with the referer when one is given.
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  // Each request has its own id, so SheetLoaded cannot take one echo page for the other.
  const QString plain = server.Http(QStringLiteral("/echo?id=go-plain"));
  Eval(b, QStringLiteral("window.external.go('%1')").arg(plain));
  ASSERT_TRUE(qdwindow::SheetLoaded(sheet, plain));
  // Last() gives the latest request for that path, so it has to be read before the next visit to
  // /echo.
  EXPECT_FALSE(server.Last(QStringLiteral("/echo")).value("headers").toObject().contains("referer"));
  // Back to the program page first, because the web page now in the tab has no window.external
  // functions in its own world.
  b->NavigateUrl(url);
  ASSERT_TRUE(qdwindow::SheetLoaded(sheet, url));
  const QString target = server.Http(QStringLiteral("/echo?id=go-referer"));
  const QString referer = server.Http(QStringLiteral("/from?x=1"));
  Eval(b, QStringLiteral("window.external.Go('%1', '%2')").arg(target, referer));
  ASSERT_TRUE(qdwindow::SheetLoaded(sheet, target));
  const QJsonObject last = server.Last(QStringLiteral("/echo"));
  EXPECT_EQ(last.value("method").toString(), "GET");
  // The whole referer must arrive, its query included.
  EXPECT_EQ(last.value("headers").toObject().value("referer").toString(), referer);
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

}  // namespace
}  // namespace window_pageapi_test
