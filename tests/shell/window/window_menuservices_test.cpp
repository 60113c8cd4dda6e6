// The settings menu's services in the real main window, offscreen, each item
// clicked by the mouse: the update check against a local update service
// (HTTPS on loopback) while it runs and after, a waiting new version that
// is not there, the engine's cache cleaned so that a cached file is fetched
// again (the test site's counts), and the page picture on a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <csignal>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uHttpGet.h"
#include "common/uHttpThread.h"
#include "common/uPublicDef.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "fixtures/qdTestSite.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainTimer.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_menuservices_test {
namespace {

using qdwindow::Pump;
using qdwindow::Wait;

QString Eval(TQdWB *Browser, const QString &Code) {
  return qdwindow::EvalText(Browser, Code);
}

// One window serves the whole suite, so what a test leaves behind is there for the next one. That
// is why tests close the tabs, put a known status text, or take back the CA file and the query
// template. The helpers come in two kinds: those that return a value use EXPECT, since ASSERT
// needs a void function, and their callers check the result.
class MenuServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The requests have to go straight to loopback; a proxy inherited from the shell could route
    // them elsewhere. Cleared before the window is made, so nothing it starts sees the variables.
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 680));
    // A counter in the place of quitting: a test can tell whether an item asked the program to
    // end.
    FWindow->OnQuit = [] { ++FQuits; };
    // The window takes the program's messages, as the program's start sets it.
    SetMainWindowTarget(FWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    // The first tick's update check waits for the first paint: once it has
    // run and ended, a test's checks are the only ones.
    ASSERT_TRUE(Pump([] { return FWindow->AfterFirstPaintDone(); }));
    // A null thread means that no check was started, and passes; the order of the two tests keeps
    // Ended() from being called on null.
    ASSERT_TRUE(Pump([] { return !FWindow->UpdateThread() || FWindow->UpdateThread()->Ended(); }));
  }
  static void TearDownTestSuite() {
    // The target is taken away before the window closes, so that no message is sent to a window on
    // its way out.
    SetMainWindowTarget(nullptr);
    qdwindow::CloseMainWindow(FWindow);
  }

  static TqdMainPage *Page() { return FWindow->MainPage(); }
  // Calls BuildSettingMenu on every opening, and the tests rely on it: the update items they
  // compare differ from one opening to the next. Waits until the menu shows, because Click needs
  // the laid out places of its items.
  static QMenu *OpenSettings() {
    QMenu *menu = FWindow->ShowMenuModel(FWindow->BuildSettingMenu(), nullptr);
    EXPECT_TRUE(Pump([menu] { return menu->isVisible(); }));
    return menu;
  }
  // Finds the submenu without showing it. The caption must match whole, mnemonic included: "clean
  // cache" without its "(&C)" would give null.
  static QMenu *Submenu(QMenu *Menu, const QString &Caption) {
    for (QAction *action : Menu->actions()) {
      if (action->menu() && action->text() == Caption) {
        return action->menu();
      }
    }
    return nullptr;
  }
  // Passes over submenus and compares the whole text. A missing item gives null, which Click
  // reports.
  static QAction *ByText(QMenu *Menu, const QString &Text) {
    for (QAction *action : Menu->actions()) {
      if (!action->menu() && action->text() == Text) {
        return action;
      }
    }
    return nullptr;
  }
  // Shows the submenu Caption of the settings menu; null when it has none.
  static QMenu *OpenSubmenu(const QString &Caption) {
    QMenu *menu = OpenSettings();
    QMenu *sub = Submenu(menu, Caption);
    EXPECT_NE(sub, nullptr) << Caption.toStdString();
    if (sub) {
      // Popped up directly instead of by hovering over its parent item, 40 pixels in from the
      // menu's corner.
      sub->popup(menu->pos() + QPoint(40, 40));
      EXPECT_TRUE(Pump([sub] { return sub->isVisible(); }));
    }
    return sub;
  }
  // A failed ASSERT here ends Click but not the test that called it, so callers go on to check the
  // effect of the click themselves.
  static void Click(QMenu *Menu, QAction *Action) {
    ASSERT_NE(Action, nullptr);
    // A disabled item would swallow the click without a sign; this names it instead.
    ASSERT_TRUE(Action->isEnabled()) << Action->text().toStdString();
    // actionGeometry is in the menu's own coordinates, which is what mouseClick expects for that
    // widget.
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Action).center());
  }
  // The version is part of the caption: with the text "update" and version 1.2 it is
  // "update(1.2)(&U)".
  static QString UpdateCaption() {
    return GetUIText(QStringLiteral("update")) + QStringLiteral("(") + AppVersion() + QStringLiteral(")(&U)");
  }
  // The texts of the update submenu (disabled ones marked "-").
  static QStringList UpdateItems() {
    // Reads the items and clicks nothing, so it may be called while a check runs. Empty when the
    // settings menu has no such submenu or the submenu has no items.
    QStringList items;
    QMenu *menu = OpenSettings();
    if (QMenu *sub = Submenu(menu, UpdateCaption())) {
      for (QAction *action : sub->actions()) {
        if (!action->isSeparator()) {
          // The mark lets one string comparison cover text and state: a disabled "query" is listed
          // as "-query", so contains("query") is true only for an enabled one.
          items.append((action->isEnabled() ? QString() : QStringLiteral("-")) + action->text());
        }
      }
    }
    // Closed before returning, so that the next opening does not meet this menu still on the
    // screen.
    menu->close();
    return items;
  }

  static TQDMainFrm5 *FWindow;
  // Counts up over the whole suite and is not set back; compare it with a value remembered before
  // the click.
  static int FQuits;
};
TQDMainFrm5 *MenuServicesTest::FWindow = nullptr;
int MenuServicesTest::FQuits = 0;

// Follows one check through its states: offered, running, ended, and then an update folder that
// holds no program. The served script loops until the gate file exists, so the running state lasts
// as long as the test needs to look at it.
TEST_F(MenuServicesTest, UpdateAgainstTheLocalService) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  // The service is asked over HTTPS, so the server's CA has to be known before the check starts.
  THttpGet::SetDefaultCaFile(server.CaFile());
  // The service's script waits for the test's word, then leaves its mark.
  const QString gate = qdtest::FreshDir(QStringLiteral("update-gate")) + QStringLiteral("/go");
  const QString mark = DataDir() + QStringLiteral("update-mark.txt");
  // A mark from an earlier run would pass for this run's, and the read at the end would prove
  // nothing.
  QFile::remove(mark);
  // For the same reason the stored script goes: its existence is checked after the update.
  QFile::remove(TUpdateThread::ScriptFileName());
  // The loop looks for the gate every 10 ms and writes the mark only after it. arg() with two
  // values fills both places in one pass, so a "%2" within the gate's path would not be replaced
  // by the mark's.
  const QString script = QStringLiteral(
                             "#language js\r\nwhile (!fileexists('%1')) { sleep(10); }\r\n"
                             "savefile('%2', 'updated');")
                             .arg(gate, mark);
  // Encoded because the script holds spaces, line breaks and a "#", which unencoded would end the
  // query and start a fragment.
  server.Fetch(QStringLiteral("/set?update_body=") + QString::fromLatin1(QUrl::toPercentEncoding(script)) +
               QStringLiteral("&update_modified=1700005000&update_code=200"));
  // The check replaces %v% by the program's version and %u% by the machine's id; both are read
  // back from the received request below.
  FWindow->UpdateQueryTemplate = server.Https(QStringLiteral("/update/")) + QStringLiteral("?v=%v%&u=%u%");
  // The server is one instance for the whole program and keeps counting, so hits are compared with
  // this starting value: one check means asked + 1.
  const int asked = server.Hits(QStringLiteral("/update/"));

  const QString query = GetUIText(QStringLiteral("query update"));
  EXPECT_EQ(UpdateItems().first(), query);
  QMenu *sub = OpenSubmenu(UpdateCaption());
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(sub->grab().save(qdwindow::ScreenshotPath(QStringLiteral("menuservices_update"))));
  Click(sub, ByText(sub, query));
  ASSERT_NE(FWindow->UpdateThread(), nullptr);
  // The status line says that it runs; the first tick's duty starts no
  // second check beside it.
  EXPECT_EQ(FWindow->StatusText().trimmed(), GetUIText(QStringLiteral("update checking")));
  const TUpdateThreadPtr check = FWindow->UpdateThread();
  FWindow->StartUpdate();
  EXPECT_EQ(FWindow->UpdateThread(), check);
  // Once the request has arrived, its record can be read, and the check cannot end before the gate
  // opens.
  ASSERT_TRUE(Pump([&] { return server.Hits(QStringLiteral("/update/")) == asked + 1; }));
  // The server's record starts at the path, so a made-up scheme and host are put in front to let
  // QUrl parse it; nothing is sent to them. The query stays encoded until a single value is taken
  // out, so an encoded "&" within a value does not split it.
  const QUrlQuery sent(QUrl(QStringLiteral("https://x") +
                            server.Last(QStringLiteral("/update/")).value(QStringLiteral("path")).toString())
                           .query(QUrl::FullyEncoded));
  EXPECT_EQ(sent.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), AppVersion());
  EXPECT_EQ(sent.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), MachineId());

  // While the check runs the menu says so, and offers no second check.
  const QStringList running = UpdateItems();
  // first() must not be called on an empty list.
  ASSERT_FALSE(running.isEmpty());
  EXPECT_EQ(running.first(), QStringLiteral("-") + GetUIText(QStringLiteral("system updating")));
  EXPECT_FALSE(running.contains(query));
  // The running state is kept as a setting too, not just shown in the menu.
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("_updateversion"), QString(), false), QStringLiteral("updating"));

  // Lets the script's loop end. What belongs to the running state has to be checked above this
  // line.
  qdtest::WriteBytes(gate, "go");
  ASSERT_TRUE(Pump([] { return FWindow->UpdateThread()->Ended(); }));
  EXPECT_EQ(FWindow->UpdateThread()->Outcome(), TUpdateOutcome::Updated);
  // Still one request for the whole check, so the StartUpdate() call made beside it asked the
  // service nothing.
  EXPECT_EQ(server.Hits(QStringLiteral("/update/")), asked + 1);
  // How it ended: no newer version is known.
  EXPECT_TRUE(Pump([] { return FWindow->StatusText().trimmed() == GetUIText(QStringLiteral("app is latest")); }))
      << FWindow->StatusText().toStdString();
  // Shows that the script was run to its end, not just fetched: the mark is written after the
  // loop.
  EXPECT_EQ(qdtest::ReadBytes(mark).trimmed(), QByteArray("updated"));
  EXPECT_TRUE(QFile::exists(TUpdateThread::ScriptFileName()));
  EXPECT_EQ(UpdateItems().first(), query);

  // A new version folder without a program in it: the item is offered,
  // applies nothing and does not quit.
  const QString folder = TUpdateManage::UpdateFolder();
  QDir().mkpath(folder);
  // Any file will do to have the item offered; that it is no program matters when the item is
  // clicked.
  qdtest::WriteBytes(folder + QStringLiteral("readme.txt"), "no program here");
  const QString apply = GetUIText(QStringLiteral("has Newversion(click restart)"));
  EXPECT_TRUE(UpdateItems().contains(apply));
  sub = OpenSubmenu(UpdateCaption());
  ASSERT_NE(sub, nullptr);
  // Remembered because the count belongs to the suite.
  const int quits = FQuits;
  Click(sub, ByText(sub, apply));
  EXPECT_EQ(FQuits, quits);
  EXPECT_FALSE(QFile::exists(AppDir() + TUpdateManage::HelperFileName()));
  QDir(folder).removeRecursively();
  // The offer follows the folder on the disk: with the folder gone, the next opening of the menu
  // has no such item.
  EXPECT_FALSE(UpdateItems().contains(apply));
  // Both are put back for the tests that follow, which share the process and the window.
  THttpGet::SetDefaultCaFile(QString());
  FWindow->UpdateQueryTemplate.clear();
}

// The check of the first tick is the window's too: while it runs the menu
// shows "system updating" and offers no second one; it says nothing in the
// status line.
TEST_F(MenuServicesTest, TheFirstTicksCheckIsKeptAndShownInTheMenu) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  THttpGet::SetDefaultCaFile(server.CaFile());
  const QString gate = qdtest::FreshDir(QStringLiteral("update-gate-tick")) + QStringLiteral("/go");
  QFile::remove(TUpdateThread::ScriptFileName());
  // This script waits for the gate and writes nothing, so the check ends without a new version.
  server.Fetch(QStringLiteral("/set?update_body=") +
               QString::fromLatin1(QUrl::toPercentEncoding(
                   QStringLiteral("#language js\r\nwhile (!fileexists('%1')) { sleep(10); }").arg(gate))) +
               QStringLiteral("&update_modified=1700006000&update_code=200"));
  FWindow->UpdateQueryTemplate = server.Https(QStringLiteral("/update/")) + QStringLiteral("?v=%v%&u=%u%");
  const int asked = server.Hits(QStringLiteral("/update/"));
  // The test before may have left "app is latest" in the status line; without a known text here
  // the comparisons at the end could fail on that old message.
  FWindow->ShowStatusText(QStringLiteral("before the tick"));
  FWindow->StartUpdate();  // what the first tick does
  ASSERT_NE(FWindow->UpdateThread(), nullptr);
  ASSERT_TRUE(Pump([&] { return server.Hits(QStringLiteral("/update/")) == asked + 1; }));
  const QStringList running = UpdateItems();
  ASSERT_FALSE(running.isEmpty());
  EXPECT_EQ(running.first(), QStringLiteral("-") + GetUIText(QStringLiteral("system updating")));
  EXPECT_FALSE(running.contains(GetUIText(QStringLiteral("query update"))));
  EXPECT_FALSE(running.contains(QStringLiteral("-") + GetUIText(QStringLiteral("app is latest"))));
  qdtest::WriteBytes(gate, "go");
  ASSERT_TRUE(Pump([] { return FWindow->UpdateThread()->Ended(); }));
  // Opens and closes the menu anew on each try until the query is offered again. value(0) gives an
  // empty string for an empty list, where first() would not be allowed.
  EXPECT_TRUE(Pump([] { return UpdateItems().value(0) == GetUIText(QStringLiteral("query update")); }));
  EXPECT_NE(FWindow->StatusText().trimmed(), GetUIText(QStringLiteral("update checking")));
  EXPECT_NE(FWindow->StatusText().trimmed(), GetUIText(QStringLiteral("app is latest")));
  EXPECT_EQ(server.Hits(QStringLiteral("/update/")), asked + 1);
  THttpGet::SetDefaultCaFile(QString());
  FWindow->UpdateQueryTemplate.clear();
}

// A check from the menu that fails says why in the status line, and the
// menu then claims no latest version; the next check that finds a new
// version says so.
TEST_F(MenuServicesTest, AFailedCheckSaysWhyAndANewVersionIsSaid) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  THttpGet::SetDefaultCaFile(server.CaFile());
  QFile::remove(TUpdateThread::ScriptFileName());
  // The status 500 makes the check fail; the same number must come back at the end of the message.
  server.Fetch(QStringLiteral("/set?update_body=busy&update_modified=1700007000&update_code=500"));
  FWindow->UpdateQueryTemplate = server.Https(QStringLiteral("/update/")) + QStringLiteral("?v=%v%&u=%u%");
  const QString query = GetUIText(QStringLiteral("query update"));
  QMenu *sub = OpenSubmenu(UpdateCaption());
  ASSERT_NE(sub, nullptr);
  Click(sub, ByText(sub, query));
  ASSERT_NE(FWindow->UpdateThread(), nullptr);
  ASSERT_TRUE(Pump([] { return FWindow->UpdateThread()->Ended(); }));
  EXPECT_EQ(FWindow->UpdateThread()->Outcome(), TUpdateOutcome::Failed);
  // Put together from two interface texts and the status, with nothing between them.
  const QString failed = GetUIText(QStringLiteral("update failed")) + GetUIText(QStringLiteral("update bad status")) +
                         QStringLiteral("500");
  EXPECT_TRUE(Pump([&] { return FWindow->StatusText().trimmed() == failed; })) << FWindow->StatusText().toStdString();
  ASSERT_TRUE(
      FWindow->StatusTextPanel()->grab().save(qdwindow::ScreenshotPath(QStringLiteral("menuservices_update_failed"))));
  const QStringList after = UpdateItems();
  EXPECT_EQ(after.value(0), query);
  EXPECT_FALSE(after.contains(QStringLiteral("-") + GetUIText(QStringLiteral("app is latest"))));

  // The service's script leaves a new version in the update folder.
  const QString folder = TUpdateManage::UpdateFolder();
  // A folder left from before would have the new version offered whatever the script did.
  QDir(folder).removeRecursively();
  // The script writes right into the update folder. As in the first test a readme is enough for
  // the offer.
  server.Fetch(
      QStringLiteral("/set?update_body=") +
      QString::fromLatin1(QUrl::toPercentEncoding(
          QStringLiteral("#language js\r\nsavefile('%1', 'new');").arg(folder + QStringLiteral("readme.txt")))) +
      QStringLiteral("&update_modified=1700008000&update_code=200"));
  sub = OpenSubmenu(UpdateCaption());
  ASSERT_NE(sub, nullptr);
  Click(sub, ByText(sub, query));
  ASSERT_TRUE(Pump([] { return FWindow->UpdateThread()->Ended(); }));
  // The failed check has ended as well, so Ended() alone would not tell the two apart; the outcome
  // does, Failed before and Updated now.
  EXPECT_EQ(FWindow->UpdateThread()->Outcome(), TUpdateOutcome::Updated);
  // The outcome is the same as in the first test, but the message differs: there the script left
  // no new version and the line said "app is latest".
  EXPECT_TRUE(Pump([] { return FWindow->StatusText().trimmed() == GetUIText(QStringLiteral("update found")); }))
      << FWindow->StatusText().toStdString();
  EXPECT_TRUE(UpdateItems().contains(GetUIText(QStringLiteral("has Newversion(click restart)"))));
  QDir(folder).removeRecursively();
  QFile::remove(TUpdateThread::ScriptFileName());
  THttpGet::SetDefaultCaFile(QString());
  FWindow->UpdateQueryTemplate.clear();
}

TEST_F(MenuServicesTest, CleaningTheEngineCacheFetchesACachedFileAgain) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  // Asks the site with the program's own HTTP client and no proxy, past the engine, so that
  // reading the counts neither uses nor fills the cache under test.
  const auto bookkeeping = [&](const QString &Path) {
    THttpThread thread;
    thread.Http().Proxy().Mode = PROXY_NONE;
    return VarToStr(thread.HttpRequest(site.A(Path), QString(), QStringLiteral("GET"), QString(), QString(), 0, false));
  };
  const QString file = QStringLiteral("/img/star.png?maxage=3600");
  const auto hits = [&] {
    // The name carries a "?" and a "=" of its own, so it is encoded to arrive as one value. An
    // answer that is no number counts as 0.
    return bookkeeping(QStringLiteral("/__hits?path=") + QString::fromLatin1(QUrl::toPercentEncoding(file))).toInt();
  };
  // The site is shared too; with its counts at zero the numbers below can be absolute.
  bookkeeping(QStringLiteral("/__reset"));
  FWindow->CloseAllTabs();
  const QString url = site.A(QStringLiteral("/book/1/1001.html"));
  TQdWB *browser = FWindow->OpenTab(url)->Browser();
  // The state alone might still be that of the document before, so the address is checked with it.
  ASSERT_TRUE(Pump([&] { return browser->LocationURL() == url && browser->ReadyState() == "complete"; }));
  // The page's own fetch, through the engine's cache.
  const auto fetch = [&] {
    // The script returns at once and the promise reports later through window.fetched: 0 while
    // under way, 1 when the whole body was read, 2 on an error. The path has no host, so it goes
    // to the page's own site.
    Eval(browser, QStringLiteral("window.fetched = 0; fetch('%1').then(function (r) { return r.arrayBuffer(); })"
                                 ".then(function () { window.fetched = 1; }, function () { window.fetched = 2; }); 1")
                      .arg(file));
    // After 3 seconds without an answer the value is still 0, and the helper returns false.
    Pump([&] { return Eval(browser, QStringLiteral("String(window.fetched)")) != "0"; }, 3000);
    return Eval(browser, QStringLiteral("String(window.fetched)")) == "1";
  };
  ASSERT_TRUE(fetch());
  ASSERT_EQ(hits(), 1);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(hits(), 1);  // kept: the server was not asked again

  const QString caption = GetUIText(QStringLiteral("clean cache")) + QStringLiteral("(&C)");
  QMenu *sub = OpenSubmenu(caption);
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(sub->grab().save(qdwindow::ScreenshotPath(QStringLiteral("menuservices_clean_cache"))));
  Click(sub, ByText(sub, QStringLiteral("(&4)") + GetUIText(QStringLiteral("clean ie cache"))));
  // The engine empties its cache and then starts its network afresh, so
  // the documents open at that moment load nothing more (README): the
  // page's next document fetches the file from the server, and keeps it
  // again.
  int fresh = 0;
  // Nothing tells the page when the cleaning is over, so the whole round of reload, fetch and
  // count is repeated for up to 40 seconds. A good round raises the count, say from 1 to 2, and a
  // further fetch leaves it at 2. An earlier round may have raised it already, so the last
  // comparison is with fresh and not with 2.
  EXPECT_TRUE(Pump(
      [&] {
        // Marks the old document. A reload brings a new window object without the mark.
        Eval(browser, QStringLiteral("window.before = 1; 1"));
        browser->Refresh();
        return Pump(
                   [&] {
                     // The old document gives "numbercomplete" even though it is complete; the new
                     // one gives "undefinedloading" or the like until it is done, then
                     // "undefinedcomplete".
                     return Eval(browser, QStringLiteral("typeof window.before + document.readyState")) ==
                            QLatin1String("undefinedcomplete");
                   },
                   5000) &&
               fetch() && (fresh = hits()) >= 2 && fetch() && hits() == fresh;
      },
      40000));
}

TEST_F(MenuServicesTest, PagePictureOnAFullDiskShowsWhyAndLeavesNoFile) {
  FWindow->CloseAllTabs();
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  const QString url = site.B(QStringLiteral("/novel/c1.html"));
  TQdWB *browser = FWindow->OpenTab(url)->Browser();
  // Beyond loading, the browser has to be laid out and be the active one, so that the picture has
  // a real size and is of this page.
  ASSERT_TRUE(Pump([&] {
    return browser->LocationURL() == url && browser->ReadyState() == QLatin1String("complete") &&
           browser->width() > 400 && Page()->ActiveBrowser() == browser;
  }));
  const QString dir = qdtest::FreshDir(QStringLiteral("full-disk-picture"));
  // Emptied so that the message found at the end comes from this picture.
  FWindow->ShowStatusText(QString());
  QMenu *menu = OpenSettings();
  QAction *item = ByText(menu, GetUIText(QStringLiteral("get page image")) + QStringLiteral("(&P)"));
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  QFileDialog *dialog = qdwindow::ShownFileDialog();
  ASSERT_NE(dialog, nullptr);
  // The picture is larger than the files the process may write.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Just the soft limit goes down, to 65536 bytes. The hard one stays, since a process without
  // privileges could not raise it again. At more than 400 pixels a row and 3 bytes a pixel, an
  // uncompressed picture passes the limit within 55 rows.
  small.rlim_cur = 64 * 1024;
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with an error that the program can show.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The fourth type, BMP.
  qdwindow::AnswerFileDialog(dialog, 3, dir + QStringLiteral("/page.bmp"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // After the limit is back up: in the other order a write in between could end the process.
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_TRUE(qdwindow::ShownFileDialog(0) == nullptr);
  EXPECT_TRUE(FWindow->StatusText().contains(GetUIText(QStringLiteral("get page image")) + QStringLiteral(": ")))
      << FWindow->StatusText().toStdString();
  // Hidden entries are listed too, so a temporary file left beside the target would be noticed.
  EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  ASSERT_TRUE(FWindow->grab().save(qdwindow::ScreenshotPath(QStringLiteral("menuservices_full_disk"))));
}

TEST_F(MenuServicesTest, F11TogglesFullScreenAndTheGeometryComesBack) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  FWindow->CloseAllTabs();
  const QString url = site.B(QStringLiteral("/novel/index.html"));
  TQdWB *browser = FWindow->OpenTab(url)->Browser();
  ASSERT_TRUE(
      Pump([&] { return browser->LocationURL() == url && browser->ReadyState() == QLatin1String("complete"); }));
  FWindow->move(40, 30);
  ASSERT_TRUE(Pump([] { return FWindow->pos() == QPoint(40, 30); }));
  // Taken after the move has arrived, as both rounds must come back to exactly this rectangle.
  const QRect before = FWindow->geometry();
  // On the window, then on the page (the key reaches the program first).
  struct Case {
    const char *Where;
    QWidget *Target;
  };
  // The engine's view takes its keys through its focus proxy, so that widget is the target for the
  // page and not the browser itself.
  for (const Case &c : {Case{"window", FWindow}, Case{"page", browser->focusProxy()}}) {
    ASSERT_NE(c.Target, nullptr) << c.Where;
    QTest::keyClick(c.Target, Qt::Key_F11);
    ASSERT_TRUE(Pump([] { return FWindow->FullScreen(); })) << c.Where;
    // While the window slides its geometry is still on the way; it is compared and toggled again
    // once it rests.
    ASSERT_TRUE(Pump([] { return !FWindow->FullScreenSliding(); })) << c.Where;
    EXPECT_NE(FWindow->geometry(), before) << c.Where;
    QTest::keyClick(c.Target, Qt::Key_F11);
    ASSERT_TRUE(Pump([] { return !FWindow->FullScreen(); })) << c.Where;
    // Waited for apart from the flag, as the window system may bring the old geometry back later.
    EXPECT_TRUE(Pump([&] { return FWindow->geometry() == before; })) << c.Where;
  }
}

TEST_F(MenuServicesTest, TheOtherSettingsItemsRunByTheMouse) {
  FWindow->CloseAllTabs();
  FWindow->OpenTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(
      Pump([] { return Page()->Count() == 1 && Page()->ActiveBrowser()->ReadyState() == QLatin1String("complete"); }));
  const QRect geometry = FWindow->geometry();
  const QStringList folders{"cache/url/", "url/", "catelog_tmp/", "txt_tmp/", "ico_tmp/"};
  // Filled by the timer of the about case, which holds it by reference, so it must outlive the
  // loop over the cases.
  QString aboutText;
  const QString added = ExtensionDir() + QStringLiteral("added_by_test/");
  // One menu item and its surroundings. The loop runs Before, opens the menu, clicks, waits for
  // Done and then runs After; a null Before or After is skipped.
  struct Case {
    QString Submenu;  // empty: an item of the menu itself
    QString Item;     // its text, or the start of it
    std::function<void()> Before;
    std::function<bool()> Done;  // the effect, waited for
    std::function<void()> After;
  };
  // The order matters for the extension manager: it expects exactly two tabs, the home page opened
  // above and its own, so no case ahead of it may leave a tab open.
  const QList<Case> cases{
      {QString(), GetUIText(QStringLiteral("catch word")) + QStringLiteral("\tctrl+alt+c"), nullptr,
       [] { return FWindow->CatchingWords(); }, [] { FWindow->StopCatchWord(); }},
      {QString(), GetUIText(QStringLiteral("full screen")) + QStringLiteral("\tF11"), nullptr,
       [] { return FWindow->FullScreen() && !FWindow->FullScreenSliding(); },
       [&] {
         FWindow->ToggleFullScreen();
         EXPECT_TRUE(Pump([&] { return !FWindow->FullScreen() && FWindow->geometry() == geometry; }));
       }},
      {QString(), GetUIText(QStringLiteral("manage extension")) + QStringLiteral("(&E)"), nullptr,
       [] { return Page()->Count() == 2 && Page()->GetSheet(1)->GetInfo(QStringLiteral("URL")) == "qd://ext/"; },
       nullptr},
      {QString(), GetUIText(QStringLiteral("reload extension")) + QStringLiteral(":"),
       [&] {
         // The button is looked for by the manifest's name with "app_" in front: added_btn becomes
         // app_added_btn.
         qdtest::WriteBytes(added + QStringLiteral("manifest.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<manifest title="added" version="1.0">
<app name="added_btn" type="toolbar" caption="新按钮" url="qd://home/"/>
</manifest>)");
       },
       [] { return FWindow->findChild<QWidget *>(QStringLiteral("app_added_btn")) != nullptr; },
       [&] {
         // Folder first, then the refresh, so that the reread extensions no longer include the
         // added one.
         QDir(added).removeRecursively();
         FWindow->RefreshExtesnion();
       }},
      {GetUIText(QStringLiteral("clean cache")) + QStringLiteral("(&C)"),
       QStringLiteral("(&3)") + GetUIText(QStringLiteral("clean soft cache")),
       [&] {
         for (const QString &folder : folders) {
           qdtest::WriteBytes(DataDir() + folder + QStringLiteral("f.tmp"), "x");
         }
       },
       [&] {
         // One file left in any of the folders means that the cleaning is not done.
         for (const QString &folder : folders) {
           if (QFile::exists(DataDir() + folder + QStringLiteral("f.tmp"))) {
             return false;
           }
         }
         return true;
       },
       nullptr},
      {GetUIText(QStringLiteral("clean cache")) + QStringLiteral("(&C)"),
       QStringLiteral("(&5)") + GetUIText(QStringLiteral("clean ie history")),
       [] { UrlHistory().Add(QStringLiteral("http://127.0.0.1:9/visited"), QStringLiteral("去过")); },
       [] { return UrlHistory().Count() == 0; }, nullptr},
      // The about box is modal: read and closed from the event loop it runs.
      {QString(), GetUIText(QStringLiteral("about")) + AppName() + QStringLiteral("(&A)"),
       [&] {
         // Started before the click, because the click does not return while the box is open; the
         // timer ticks inside the box's own event loop.
         auto *closer = new QTimer(FWindow);
         QObject::connect(closer, &QTimer::timeout, closer, [&aboutText, closer] {
           // Before the box is up there is no modal widget, the cast gives null and the tick does
           // nothing.
           if (auto *box = dynamic_cast<TShowMessageFrm *>(QApplication::activeModalWidget())) {
             aboutText = box->MessageText()->Text();
             EXPECT_FALSE(box->NoButton() && box->NoButton()->isVisible());
             box->grab().save(qdwindow::ScreenshotPath(QStringLiteral("menuservices_about")));
             QTest::mouseClick(box->YesButton(), Qt::LeftButton);
             // deleteLater, because the timer is still inside its own signal here.
             closer->deleteLater();
           }
         });
         closer->start(20);
       },
       [&] { return aboutText.contains(AppVersion()) && QApplication::activeModalWidget() == nullptr; }, nullptr},
  };
  for (const Case &c : cases) {
    // Names the item in each failure of this round, as the cases share the lines below.
    SCOPED_TRACE(c.Item.toStdString());
    if (c.Before) {
      c.Before();
    }
    QMenu *menu = c.Submenu.isEmpty() ? OpenSettings() : OpenSubmenu(c.Submenu);
    ASSERT_NE(menu, nullptr);
    QAction *item = nullptr;
    // Compares the start of the text, unlike ByText: "reload extension:" is followed by text that
    // the table does not give.
    for (QAction *action : menu->actions()) {
      if (!action->menu() && action->text().startsWith(c.Item)) {
        item = action;
      }
    }
    Click(menu, item);
    // Not fatal, so After still runs when the effect does not come and the next case starts from a
    // restored window.
    EXPECT_TRUE(Pump(c.Done));
    if (c.After) {
      c.After();
    }
  }
}

}  // namespace
}  // namespace window_menuservices_test
