// The page API's page menu, balloon tip, URL history, dialogs and runs in
// other windows, in the real main window offscreen: a qd: page builds its
// menu, the menu is clicked by simulated input and runs the page's
// functions; the tip shows where the page says; backgroundrun reaches the
// program's background page only; the paths a page's dialogs chose are then
// the page's to use.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineScript>

#include "common/servers/qdHttpTestServer.h"
#include "common/uPublicDef.h"
#include "controls/qdHint.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "platform/uRtl.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/services/uScriptMenuItem.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_pageapi_tabs_test {
namespace {

using qdwindow::Eval;
using qdwindow::Json;
using qdwindow::Pump;

class PageApiTabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qdwindow::InstallPageApiPages({"tabs.htm", "tabs-sub.htm"});
    QDir().mkpath(DataDir() + QStringLiteral("pageapi"));
    QFile::remove(DataDir() + QStringLiteral("pageapi/icon.png"));
    QFile::copy(qdtest::SourceDir() + QStringLiteral("/program/skin/default/toolbar/save.png"),
                DataDir() + QStringLiteral("pageapi/icon.png"));
    // The program's own folder picker, as its main installs it.
    InstallDialogProviders();
    FWindow = TqdForm::Create<TQDMainFrm5>();
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->move(0, 0);
    FWindow->resize(1000, 640);
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    // The background page loads once start-up has painted its first page.
    ASSERT_TRUE(Pump([] {
      return FWindow->BackgroundBrowser()->ReadyState() == "complete" &&
             FWindow->BackgroundBrowser()->LocationURL().endsWith(QLatin1String("blank/background.htm"));
    }));
  }
  static void TearDownTestSuite() {
    FWindow->CloseAllTabs();
    delete FWindow;
    FWindow = nullptr;
  }

  static TqdTabSheet *OpenPage() {
    const QString url = QStringLiteral("qd://pageapi/tabs.htm");
    TqdTabSheet *sheet = FWindow->OpenTab(url);
    EXPECT_TRUE(Pump([&] {
      return sheet->Browser()->LocationURL() == url && sheet->Browser()->ReadyState() == "complete" &&
             Eval(sheet->Browser(), QStringLiteral("!!window.ready")).toBool();
    }));
    return sheet;
  }

  // Pops the page menu up at its place again and clicks the item.
  static void Click(QMenu *Menu, QAction *Item) {
    if (!Menu->isVisible()) {
      Menu->popup(Menu->pos());
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Menu));
    QTest::mouseMove(Menu, Menu->actionGeometry(Item).center());
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Item).center());
  }

  static inline TQDMainFrm5 *FWindow = nullptr;
};

TEST_F(PageApiTabsTest, APageMenuShowsWhereThePageSaysAndAClickRunsItsFunction) {
  TqdTabSheet *sheet = OpenPage();
  TQdWB *b = sheet->Browser();
  // Indexes among siblings; a parent past the top level appends there.
  EXPECT_EQ(Json(b, "buildMenu()"), QJsonArray({0, 1, 2, 0, 3, 4, 5}));
  QMenu *menu = FWindow->PageMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction *> items = menu->actions();
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(items[0]->text(), "打开第一项");
  EXPECT_EQ(items[2]->menu() ? items[2]->menu()->actions().size() : -1, 1);
  EXPECT_FALSE(items[3]->isEnabled());
  EXPECT_TRUE(items[4]->isChecked());
  EXPECT_FALSE(items[5]->icon().isNull());
  EXPECT_EQ(items[5]->text(), "带图标");

  // "show" with two numbers: that far from the calling browser's corner.
  Eval(b, QStringLiteral("window.external.menu('show', 10, 20)"));
  ASSERT_TRUE(Pump([&] { return menu->isVisible(); }));
  EXPECT_EQ(menu->pos(), b->mapToGlobal(QPoint(10, 20)));
  menu->grab().save(qdwindow::ScreenshotPath(QStringLiteral("pageapi_menu")));

  Click(menu, items[0]);
  ASSERT_TRUE(Pump([&] { return Json(b, "window.clicks.length").toInt() == 1; }));
  Click(menu, items[1]);
  Click(menu, items[3]);  // disabled: nothing
  Click(menu, items[4]);
  ASSERT_TRUE(Pump([&] { return Json(b, "window.clicks.length").toInt() == 3; }));
  EXPECT_EQ(Eval(b, QStringLiteral("JSON.stringify(window.clicks)")).toString(),
            R"([["first"],["script"],["checked"]])");
  // The child: its parent opened by a click, then the child clicked.
  Click(menu, items[2]);
  QMenu *sub = items[2]->menu();
  ASSERT_TRUE(Pump([&] { return sub->isVisible(); }));
  QTest::mouseMove(sub, sub->actionGeometry(sub->actions().first()).center());
  QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(sub->actions().first()).center());
  ASSERT_TRUE(Pump([&] { return Json(b, "window.clicks.length").toInt() == 4; }));
  EXPECT_EQ(Json(b, "window.clicks[3]"), QJsonArray({"child"}));

  // The window's other menus leave the page's items alone.
  FWindow->ShowTabMenu(FWindow->mapToGlobal(QPoint(50, 10)));
  if (FWindow->TabMenu()) FWindow->TabMenu()->close();
  EXPECT_EQ(FWindow->PageMenu(), menu);
  EXPECT_EQ(menu->actions().size(), 6);

  // The page goes: its function is let go at the next menu call and a
  // click of its item runs nothing in the page that came after.
  auto *first = qobject_cast<TScriptMenuItem *>(items[0]);
  ASSERT_NE(first, nullptr);
  const TPageObjectRef func = first->Func;
  b->Refresh();
  ASSERT_TRUE(Pump([&] {
    return b->ReadyState() == "complete" &&
           Eval(b, QStringLiteral("!!window.ready && window.clicks.length === 0")).toBool() && !func->Alive();
  }));
  EXPECT_EQ(Json(b, "window.external.menu('新页面的项', 'window.clicks.push([\"new\"])')").toInt(), 6);
  EXPECT_FALSE(first->Func);
  Click(menu, items[0]);
  Click(menu, menu->actions().at(6));
  QString seen;
  EXPECT_TRUE(Pump([&] {
    seen = Eval(b, QStringLiteral("JSON.stringify(window.clicks)")).toString();
    return seen == R"([["new"]])";
  })) << seen.toStdString()
      << " " << b->LocationURL().toStdString();

  // "init": a new, empty menu.
  Eval(b, QStringLiteral("window.external.menu('init')"));
  ASSERT_NE(FWindow->PageMenu(), nullptr);
  EXPECT_TRUE(FWindow->PageMenu()->actions().isEmpty());
  // "fav": the favourites as a sub-menu.
  EXPECT_EQ(Json(b, "window.external.menu('fav')").toInt(), 0);
  QAction *favorites = FWindow->PageMenu()->actions().value(0);
  ASSERT_NE(favorites, nullptr);
  EXPECT_NE(favorites->menu(), nullptr);
  EXPECT_EQ(favorites->text(), GetUIText(QStringLiteral("favourites")));
  // A fourth argument true: screen coordinates.
  Eval(b, QStringLiteral("window.external.menu('show', 100, 120, true)"));
  ASSERT_TRUE(Pump([&] { return FWindow->PageMenu()->isVisible(); }));
  EXPECT_EQ(FWindow->PageMenu()->pos(), QPoint(100, 120));
  FWindow->PageMenu()->close();
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(PageApiTabsTest, ATipShowsWhereThePageSaysAndHides) {
  TqdTabSheet *sheet = OpenPage();
  TQdWB *b = sheet->Browser();
  TQdHint *hint = FWindow->Hint();
  Eval(b, QStringLiteral("window.external.tip('页面提示', '提示的文字：中文与 English', 10, 20)"));
  ASSERT_TRUE(Pump([&] { return hint->IsShowing(); }));
  EXPECT_EQ(hint->TrackPoint(), b->mapToGlobal(QPoint(10, 20)));
  EXPECT_EQ(hint->ShownTitle(), "页面提示");
  EXPECT_EQ(hint->TipText(), "提示的文字：中文与 English");
  hint->Window()->grab().save(qdwindow::ScreenshotPath(QStringLiteral("pageapi_tip")));

  struct TCase {
    const char *Call;
    std::function<QPoint()> At;
  };
  const TCase cases[] = {
      {"window.external.tip('屏幕', 't', 300, 200, true)", [] { return QPoint(300, 200); }},
      {"window.external.tip('相对', 't', 30, 40, false)", [b] { return b->mapToGlobal(QPoint(30, 40)); }},
      {"window.external.tip('光标', 't')", [] { return QCursor::pos(); }},
  };
  QCursor::setPos(QPoint(123, 234));
  for (const TCase &c : cases) {
    hint->Hide();
    Eval(b, QLatin1String(c.Call));
    EXPECT_TRUE(hint->IsShowing()) << c.Call;
    EXPECT_EQ(hint->TrackPoint(), c.At()) << c.Call;
  }
  // A point that does not convert shows nothing and raises nothing.
  hint->Hide();
  EXPECT_EQ(Eval(b, QStringLiteral("(function(){try{window.external.tip('x','t','a','b');return 'ok'}"
                                   "catch(e){return e.message}})()"))
                .toString(),
            "ok");
  EXPECT_FALSE(hint->IsShowing());
  Eval(b, QStringLiteral("window.external.tip('x', 'shown')"));
  EXPECT_TRUE(hint->IsShowing());
  Eval(b, QStringLiteral("window.external.tip('Hide')"));
  EXPECT_FALSE(hint->IsShowing());
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(PageApiTabsTest, BackgroundRunReachesTheBackgroundPageOnlyTopWindowRunFromASubFrame) {
  TQdWB *bg = FWindow->BackgroundBrowser();
  const QString home = bg->LocationURL();
  Eval(bg, QStringLiteral("delete window.fromSubFrame; delete window.seen;"));
  TqdTabSheet *sheet = OpenPage();
  TQdWB *b = sheet->Browser();
  // The sub-frame's calls: its top window here, the background page there.
  ASSERT_TRUE(Pump([&] { return Json(b, "window.fromSub").isArray(); }));
  EXPECT_EQ(Json(b, "window.fromSub"), QJsonArray({"_", true, true}));
  ASSERT_TRUE(Pump([&] { return Json(bg, "window.fromSubFrame").isString(); }));
  EXPECT_EQ(Json(bg, "window.fromSubFrame").toString(), home);
  // A copy of the function runs there with its window: this "_", the
  // caller's closure not there, the page's own document.
  Eval(b, QStringLiteral("(function(){var mine = 5; window.external.backgroundrun(function (w) {"
                         "w.seen = [String(this), typeof mine, w === window, document.title]; });})()"));
  ASSERT_TRUE(Pump([&] { return Json(bg, "window.seen").isArray(); }));
  EXPECT_EQ(Json(bg, "window.seen"), QJsonArray({"_", "undefined", true, "background"}));

  // The program world of a web page does not reach it.
  TqdTabSheet *web = FWindow->OpenTab(qdtest::THttpTestServer::Instance().Http(QStringLiteral("/echo?bg=1")));
  ASSERT_TRUE(Pump(
      [&] { return web->Browser()->ReadyState() == "complete" && web->Browser()->LocationURL().startsWith("http"); }));
  Eval(web->Browser(), QStringLiteral("window.external.backgroundrun(function (w) { w.fromWeb = 1; })"),
       QWebEngineScript::ApplicationWorld);
  Eval(b, QStringLiteral("window.external.backgroundrun(function (w) { w.after = 1; })"));
  ASSERT_TRUE(Pump([&] { return Json(bg, "window.after").toInt() == 1; }));
  EXPECT_EQ(Eval(bg, QStringLiteral("typeof window.fromWeb")).toString(), "undefined");

  // The background browser on another page: nothing runs there.
  bg->NavigateUrl(QStringLiteral("qd://pageapi/tabs-sub.htm"));
  ASSERT_TRUE(Pump([&] { return bg->ReadyState() == "complete" && bg->LocationURL().endsWith("tabs-sub.htm"); }));
  Eval(b, QStringLiteral("window.external.backgroundrun(function (w) { w.notHere = 1; })"));
  EXPECT_EQ(Eval(bg, QStringLiteral("typeof window.notHere + typeof window.fromSubFrame")).toString(),
            "undefinedundefined");
  bg->NavigateUrl(home);
  ASSERT_TRUE(Pump([&] { return bg->ReadyState() == "complete" && bg->LocationURL() == home; }));
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(web));
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(PageApiTabsTest, UrlHistoryListsWebEntriesNewestFirstUntilTrueDeletesAndClears) {
  TUrlHistory &history = UrlHistory();
  TDateTime clock = EncodeDateTime(2024, 3, 1, 0, 0, 0, 0);
  history.SetClock([&clock] { return clock += 1.0 / 24; });
  history.Clear();
  history.Add(QStringLiteral("http://127.0.0.1:1/a"), QStringLiteral("甲"));
  history.Add(QStringLiteral("qd://home/"), QStringLiteral("home"));
  history.Add(QStringLiteral("https://127.0.0.1:2/b"), QStringLiteral("乙 \"quoted\""));
  history.Add(QStringLiteral("http://127.0.0.1:3/c"), QStringLiteral("丙"));
  std::map<QString, QString> visited;
  for (const TUrlHistoryEntry &e : history.Entries()) visited[e.Url] = DateTimeToStr(e.LastVisited);
  TqdTabSheet *sheet = OpenPage();
  TQdWB *b = sheet->Browser();
  const QString list = QStringLiteral(
      "(function(){var r=[];window.external.urlhistory('%1', function(u,t,v){r.push([u,t,v,String(this)]);%2});"
      "return r;})()");
  const QJsonArray all = Json(b, list.arg("LIST", "")).toArray();
  ASSERT_EQ(all.size(), 3);
  const char *order[] = {"http://127.0.0.1:3/c", "https://127.0.0.1:2/b", "http://127.0.0.1:1/a"};
  for (int i = 0; i < 3; ++i) {
    const QJsonArray row = all[i].toArray();
    EXPECT_EQ(row[0].toString(), order[i]);
    EXPECT_EQ(row[2].toString(), visited[order[i]]);
    EXPECT_EQ(row[3].toString(), "_");
  }
  EXPECT_EQ(all[1].toArray()[1].toString(), "乙 \"quoted\"");
  struct TCase {
    const char *Body;
    int Calls;
  };
  for (const TCase &c : {TCase{"return true;", 1}, TCase{"throw new Error('stop');", 1}, TCase{"return 1;", 3}}) {
    EXPECT_EQ(Json(b, list.arg("list", c.Body)).toArray().size(), c.Calls) << c.Body;
  }
  Eval(b, QStringLiteral("window.external.urlhistory('Delete', 'https://127.0.0.1:2/b')"));
  EXPECT_EQ(history.Count(), 2);  // qd://home/ never entered
  EXPECT_EQ(Json(b, list.arg("list", "")).toArray().size(), 2);
  Eval(b, QStringLiteral("window.external.urlhistory('clear')"));
  EXPECT_EQ(history.Count(), 0);
  history.SetClock(TqdDataFile::TClock());
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

// The dialogs and the desktop that a page reaches: savedialog and selectdir
// answered by simulated input, the chosen paths then the page's to use
// though outside the program folder; opendirectory through the desktop's
// opener (a stand-in xdg-open first on PATH records what it is given).
TEST_F(PageApiTabsTest, SaveDialogSelectDirAndOpenDirectoryGoThroughTheDesktop) {
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const QString root = QDir(outside.path()).canonicalPath();
  TqdTabSheet *sheet = OpenPage();
  TQdWB *b = sheet->Browser();
  const auto run = [&](const QString &Code) {
    return Eval(b,
                QStringLiteral("(function(){try{return String(%1)}catch(e){return 'error: '+e.message}})()").arg(Code))
        .toString();
  };
  const auto call = [&](const QString &Code, const QString &Dialog, const QString &Path) {
    qdwindow::TFileDialogAnswer answer(Dialog, Path);
    const QString result = run(Code);
    EXPECT_TRUE(answer.Answered()) << Code.toStdString();
    EXPECT_FALSE(answer.Stuck()) << Code.toStdString();
    return std::make_pair(result, answer.Seen());
  };

  // savedialog: cancelled empty; the chosen file may then be written.
  const QString file = root + QStringLiteral("/chosen.txt");
  EXPECT_EQ(call("window.external.savedialog('data/pageapi', 'a.txt')", "PageSaveDialog", QString()).first, "");
  EXPECT_EQ(run(QStringLiteral("window.external.writefile('%1', 'x')").arg(file)).left(7), "error: ");
  const auto saved =
      call("window.external.SaveDialog('data/pageapi', '书名.txt', 'Text|*.txt|')", "PageSaveDialog", file);
  EXPECT_EQ(saved.first, file);
  EXPECT_EQ(saved.second, QStringLiteral("书名.txt"));
  EXPECT_EQ(run(QStringLiteral("window.external.writefile('%1', '写入的文字')").arg(file)), "true");
  EXPECT_EQ(QString::fromUtf8(qdtest::ReadBytes(file)), QStringLiteral("写入的文字"));
  EXPECT_TRUE(run(QStringLiteral("window.external.writefile('%1', 'x')").arg(root + QStringLiteral("/other.txt")))
                  .contains("path not allowed"));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/other.txt")));

  // selectdir: the start folder goes by the path rules and is made; the
  // chosen folder is the page's to read.
  const QString picked = root + QStringLiteral("/picked");
  QDir().mkpath(picked);
  qdtest::WriteBytes(picked + QStringLiteral("/in.txt"), "in");
  EXPECT_TRUE(
      run(QStringLiteral("window.external.selectdir('../pageapi-escape')")).contains("Start: path not allowed"));
  EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(AppDir() + QStringLiteral("../pageapi-escape"))));
  EXPECT_TRUE(run(QStringLiteral("window.external.getfiles('%1')").arg(picked)).contains("path not allowed"));
  QDir(DataDir() + QStringLiteral("pageapi-start")).removeRecursively();
  EXPECT_EQ(
      call("window.external.selectdir('data/pageapi-start')", GetUIText(QStringLiteral("Select Directory")), QString())
          .first,
      "");
  EXPECT_TRUE(QFileInfo(DataDir() + QStringLiteral("pageapi-start")).isDir());
  EXPECT_EQ(
      call("window.external.selectdir('data/pageapi-start')", GetUIText(QStringLiteral("Select Directory")), picked)
          .first,
      picked);
  EXPECT_EQ(run(QStringLiteral("window.external.getfiles('%1')").arg(picked)), "in.txt");

  // opendirectory: the folder goes to the desktop's opener.
  const QString bin = root + QStringLiteral("/bin");
  const QString record = root + QStringLiteral("/opened.txt");
  qdtest::WriteBytes(bin + QStringLiteral("/xdg-open"),
                     QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(record).toUtf8());
  QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin) + ':' + path);
  EXPECT_EQ(run(QStringLiteral("window.external.opendirectory('data/pageapi')")), "undefined");
  EXPECT_TRUE(Pump([&] { return QFileInfo(record).size() > 0; }));
  EXPECT_TRUE(run(QStringLiteral("window.external.opendirectory('../pageapi-escape')")).contains("path not allowed"));
  qdwindow::Wait(300);  // fixed: a program started for the refused folder would write within it
  qputenv("PATH", path);
  const QStringList opened = QString::fromUtf8(qdtest::ReadBytes(record)).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(opened, QStringList{QDir(DataDir() + QStringLiteral("pageapi")).canonicalPath()});
  QDir(DataDir() + QStringLiteral("pageapi-start")).removeRecursively();
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

// A link in the status text opens in a new tab when clicked (an address
// without "://": the status line shows no text that holds one).
TEST_F(PageApiTabsTest, ALinkInTheStatusTextOpensInANewTab) {
  TqdTabSheet *sheet = OpenPage();
  TqdMainPage *page = FWindow->MainPage();
  const int tabs = page->Count();
  const QString target = QStringLiteral("qd:pageapi/tabs-sub.htm");
  Eval(sheet->Browser(), QStringLiteral("window.external.status('状态 <a href=\"%1\">打开链接</a>')").arg(target));
  TqdPanel *panel = FWindow->StatusTextPanel();
  ASSERT_TRUE(Pump([&] { return panel->Caption().contains(target); }));
  QPoint at(-1, -1);
  for (int x = panel->width() - 1; x >= 0 && at.x() < 0; --x) {
    if (panel->LinkAt(QPoint(x, panel->height() / 2)) == target) {
      at = QPoint(x - 2, panel->height() / 2);
    }
  }
  ASSERT_GE(at.x(), 0);
  ASSERT_EQ(panel->LinkAt(at), target);
  panel->grab().save(qdwindow::ScreenshotPath(QStringLiteral("pageapi_status_link")));
  QTest::mouseMove(panel, at);
  QTest::mouseClick(panel, Qt::LeftButton, {}, at);
  ASSERT_TRUE(Pump([&] { return page->Count() == tabs + 1; }));
  TqdTabSheet *added = page->GetSheet(page->Count() - 1);
  EXPECT_TRUE(Pump([&] {
    return added->Browser()->LocationURL().endsWith(QLatin1String("pageapi/tabs-sub.htm")) &&
           added->Browser()->ReadyState() == "complete";
  })) << added->Browser()->LocationURL().toStdString();
  page->CloseTab(page->IndexOfSheet(added));
  page->CloseTab(page->IndexOfSheet(sheet));
}

// tabset "active" brings the window back from where F10 put it (without a
// tray: minimised) and out of the tray, so that the next F10 puts it away.
TEST_F(PageApiTabsTest, TabSetActiveBringsTheWindowBackAndOutOfTheTray) {
  TqdTabSheet *sheet = OpenPage();
  TqdMainPage *page = FWindow->MainPage();
  TqdTabSheet *other = FWindow->OpenTab(QStringLiteral("about:blank"));
  page->SetActiveTab(page->IndexOfSheet(other));
  TMainTimer &timer = FWindow->MainTimer();
  timer.ToggleTray();
  ASSERT_TRUE(timer.InTray());
  ASSERT_TRUE(Pump([] { return FWindow->isMinimized() || !FWindow->isVisible(); }));
  Eval(sheet->Browser(), QStringLiteral("window.external.tabset('Active')"));
  EXPECT_EQ(page->ActiveSheet(), sheet);
  EXPECT_FALSE(timer.InTray());
  EXPECT_TRUE(Pump([] { return FWindow->isVisible() && !FWindow->isMinimized(); }));
  timer.ToggleTray();
  EXPECT_TRUE(timer.InTray());
  EXPECT_TRUE(Pump([] { return FWindow->isMinimized() || !FWindow->isVisible(); }));
  timer.ToggleTray();
  EXPECT_FALSE(timer.InTray());
  EXPECT_TRUE(Pump([] { return FWindow->isVisible() && !FWindow->isMinimized(); }));
  page->CloseTab(page->IndexOfSheet(other));
  page->CloseTab(page->IndexOfSheet(sheet));
}

}  // namespace
}  // namespace window_pageapi_tabs_test
