// The main window with the real engine, offscreen: tabs opened, switched and
// closed by the mouse, the last tab going home, the tab menu, the lookups of
// a sheet after other tabs closed, a page's onClose answers, and the page
// threads of a vetoed tab. One window for every test; each starts from one
// home tab.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QWebEnginePage>
#include <map>
#include <string>
#include <vector>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/qdTabs.h"
#include "controls/uQdTheme.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_engine_test {
namespace {

using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::Wait;

QString PageUrl(const QString &Name) {
  return QStringLiteral("qd://t/") + Name;
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = AppDir() + QStringLiteral("system/t/");
    QDir().mkpath(dir);
    const auto page = [&](const char *Name, const QString &Title, const QString &Body = QString()) {
      qdtest::WriteBytes(dir + QLatin1String(Name),
                         (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + Title +
                          QStringLiteral("</title></head><body><h1>") + Title + QStringLiteral("</h1>") + Body +
                          QStringLiteral("</body></html>"))
                             .toUtf8());
    };
    page("a.htm", QStringLiteral("Page A"));
    page("b.htm", QStringLiteral("第二页 中文标题"));
    page("c.htm", QStringLiteral("Page C with a rather long title"));
    page("onclose.htm", QStringLiteral("onclose"), QStringLiteral(R"(<script>
var mode = location.hash.slice(1);
window.external.settabdata({ onClose: function (w) {
  window.asked = (window.asked || 0) + 1;
  if (mode === 'keep') return true;
  if (mode === 'throw') throw new Error('no');
  if (mode === 'silent') { var t = Date.now(); while (Date.now() - t < 3000) {} return true; }
  return false;
} });
</script>)"));
    FWindow = qdwindow::ShowMainWindow<TQDMainFrm5>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() { qdwindow::CloseMainWindow(FWindow); }

  void SetUp() override {
    // One home tab, and no closed tabs.
    FWindow->CloseAllTabs();
    while (!FWindow->PopClosedTab().isEmpty()) {
    }
    FWindow->OpenTab(QString());
    ASSERT_TRUE(Pump([] { return Page()->Count() == 1; }));
    ASSERT_TRUE(Loaded(0, QString(HomePageUrl)));
  }

  static TqdMainPage *Page() { return FWindow->MainPage(); }
  static TqdTabs *Tabs() { return Page()->Tabs(); }

  // The tab's page has loaded Url.
  static bool Loaded(int Index, const QString &Url) { return qdwindow::TabLoaded(FWindow, Index, Url); }
  static TqdTabSheet *Open(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Loaded(Page()->IndexOfSheet(sheet), Url)) << Url.toStdString();
    return sheet;
  }
  // A tab whose page hands its object to the window (SetTabData).
  static TqdTabSheet *OpenOnClosePage(const QString &Mode) {
    TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("about:blank"));
    TQdWB *browser = sheet->Browser();
    browser->AddMethodNames({QStringLiteral("settabdata")});
    browser->OnCallMethod = [](TQdWB *Sender, const QString &Name, Variant &, int, const TArrVar &Args) {
      if (Name == QLatin1String("SETTABDATA")) {
        Page()->SetTabData(Page()->IndexOfSheet(TqdMainPage::SheetOfBrowser(Sender)), Args.value(0));
      }
    };
    const QString url = PageUrl(QStringLiteral("onclose.htm#") + Mode);
    browser->NavigateUrl(url);
    if (!Pump([&] { return Page()->GetTabData(Page()->IndexOfSheet(sheet)) != nullptr; })) {
      // What the tab shows instead, for the failure's message.
      ADD_FAILURE() << "no object from " << url.toStdString() << "; the tab shows "
                    << browser->LocationURL().toStdString() << ", loading " << browser->LoadingUrl().toStdString()
                    << "; page: "
                    << qdwindow::EvalText(browser, QStringLiteral("[location.href, document.readyState, "
                                                                  "typeof window.external, String(window.mode)]"
                                                                  ".join(' ')"))
                           .toStdString();
    }
    return sheet;
  }

  static QPoint TabCentre(int Index) {
    const TqdTabGeometry geo = Tabs()->Geometry();
    return QPoint(geo.TabLeft(Index) + geo.TabWidthOf(Index) / 2, 16);
  }
  static void ClickTab(int Index) { QTest::mouseClick(Tabs(), Qt::LeftButton, {}, TabCentre(Index)); }
  static void ClickClose(int Index) {
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->Geometry().CloseRect(Index).center());
  }
  static void ClickAddButton() {
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->Geometry().AddButtonPolygon().boundingRect().center());
  }
  // Right-clicks the tab (or beside the tabs with -1) and returns the menu.
  static QMenu *RightClick(int Index) {
    const QPoint at = Index >= 0 ? TabCentre(Index) : QPoint(Tabs()->width() - 5, 16);
    QTest::mousePress(Tabs(), Qt::RightButton, {}, at);
    QTest::mouseRelease(Tabs(), Qt::RightButton, {}, at);
    QMenu *menu = FWindow->TabMenu();
    EXPECT_TRUE(menu && Pump([menu] { return menu->isVisible(); }));
    return menu;
  }
  static QAction *Item(QMenu *Menu, const QString &Caption) {
    for (QAction *action : Menu->actions()) {
      if (action->text() == Caption) {
        return action;
      }
    }
    return nullptr;
  }
  static void ClickItem(QMenu *Menu, const QString &Caption) {
    QAction *action = Item(Menu, Caption);
    ASSERT_NE(action, nullptr) << Caption.toStdString();
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(action).center());
  }

  static TQDMainFrm5 *FWindow;
};
TQDMainFrm5 *MainWindowTest::FWindow = nullptr;

TEST_F(MainWindowTest, TabsOpenSwitchAndCloseByTheMouseAndReopenFromTheMenu) {
  ClickAddButton();
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  EXPECT_EQ(Tabs()->ActiveTab(), 1);
  ASSERT_TRUE(Loaded(1, QString(HomePageUrl)));
  FWindow->MainPage()->GetBrowser(1)->NavigateUrl(PageUrl(QStringLiteral("a.htm")));
  ASSERT_TRUE(Loaded(1, PageUrl(QStringLiteral("a.htm"))));
  Open(PageUrl(QStringLiteral("b.htm")));
  ASSERT_EQ(Page()->Count(), 3);
  ASSERT_TRUE(Pump([] { return Tabs()->GetTabCaption(2) == QStringLiteral("第二页 中文标题"); }));
  EXPECT_EQ(Tabs()->GetTabCaption(1), "Page A");

  ClickTab(1);
  EXPECT_EQ(Tabs()->ActiveTab(), 1);
  EXPECT_EQ(Page()->Pages()->currentWidget(), Page()->GetSheet(1));
  EXPECT_EQ(ActiveBrowser(), Page()->GetBrowser(1));
  ClickTab(2);
  EXPECT_EQ(Page()->ActiveSheet(), Page()->GetSheet(2));
  qdwindow::PagePainted(*ActiveBrowser());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("main_window_three_tabs"))));

  ClickClose(1);
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  EXPECT_EQ(Tabs()->GetTabCaption(1), QStringLiteral("第二页 中文标题"));
  EXPECT_EQ(FWindow->ClosedTabs().Count(), 1);

  QMenu *menu = RightClick(1);
  ASSERT_TRUE(menu);
  EXPECT_NE(Item(menu, GetUIText(QStringLiteral("ReOpen latest tab"))), nullptr);
  ASSERT_TRUE(menu->grab().save(ScreenshotPath(QStringLiteral("main_window_tab_menu"))));
  ClickItem(menu, GetUIText(QStringLiteral("ReOpen latest tab")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 3; }));
  EXPECT_TRUE(Loaded(2, PageUrl(QStringLiteral("a.htm"))));
  EXPECT_EQ(FWindow->ClosedTabs().Count(), 0);

  // A tab item selects its tab.
  menu = RightClick(-1);
  ASSERT_TRUE(menu);
  EXPECT_EQ(Item(menu, GetUIText(QStringLiteral("ReOpen latest tab"))), nullptr);
  ClickItem(menu, ShortTabCaption(Tabs()->GetTabCaption(0)));
  EXPECT_TRUE(Pump([] { return Tabs()->ActiveTab() == 0; }));
}

TEST_F(MainWindowTest, MenuCommandsActOnTheTabUnderTheMouse) {
  Open(PageUrl(QStringLiteral("a.htm")));
  Open(PageUrl(QStringLiteral("b.htm")));
  Open(PageUrl(QStringLiteral("c.htm")));
  ASSERT_EQ(Page()->Count(), 4);
  TqdTabSheet *a = Page()->GetSheet(1);

  // Copy: a new last tab with the same page.
  ClickItem(RightClick(1), GetUIText(QStringLiteral("Copy tab")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 5; }));
  EXPECT_TRUE(Loaded(4, PageUrl(QStringLiteral("a.htm"))));
  // Pin: the tab moves to the front and its menu offers the unpinning.
  ClickItem(RightClick(1), GetUIText(QStringLiteral("Pin this tab")));
  EXPECT_EQ(Page()->IndexOfSheet(a), 0);
  EXPECT_TRUE(Tabs()->IsPinned(0));
  QMenu *menu = RightClick(0);
  EXPECT_EQ(Item(menu, GetUIText(QStringLiteral("Pin this tab"))), nullptr);
  ClickItem(menu, GetUIText(QStringLiteral("UnPin this tab")));
  EXPECT_FALSE(Tabs()->IsPinned(Page()->IndexOfSheet(a)));
  // An http tab offers the chapter list; program pages do not.
  EXPECT_EQ(Item(RightClick(0), GetUIText(QStringLiteral("list chapters"))), nullptr);
  QTest::keyClick(FWindow->TabMenu(), Qt::Key_Escape);

  // Close to the left of the first tab: nothing; to the right of the
  // second: all after it; to the left of the last: all before it.
  ClickItem(RightClick(0), GetUIText(QStringLiteral("Close tab to the left")));
  // Nothing to wait for: a close would have begun within the click.
  QCoreApplication::processEvents();
  EXPECT_EQ(Page()->Count(), 5);
  TqdTabSheet *second = Page()->GetSheet(1);
  ClickItem(RightClick(1), GetUIText(QStringLiteral("Close tab to the right")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  ClickItem(RightClick(1), GetUIText(QStringLiteral("Close tab to the left")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 1; }));
  EXPECT_EQ(Page()->GetSheet(0), second);
  // Four tabs closed; the page A and its copy are listed once.
  EXPECT_EQ(FWindow->ClosedTabs().Count(), 3);
  // Close tab on the only tab: it goes home.
  ClickItem(RightClick(0), GetUIText(QStringLiteral("Close tab")));
  EXPECT_TRUE(Loaded(0, QString(HomePageUrl)));
}

TEST_F(MainWindowTest, TheOnlyTabGoesHomeAndItsPageCanBeReopened) {
  TQdWB *browser = Page()->GetBrowser(0);
  browser->NavigateUrl(PageUrl(QStringLiteral("c.htm")));
  ASSERT_TRUE(Loaded(0, PageUrl(QStringLiteral("c.htm"))));
  ClickClose(0);
  ASSERT_TRUE(Loaded(0, QString(HomePageUrl)));
  EXPECT_EQ(Page()->Count(), 1);
  EXPECT_EQ(Page()->GetBrowser(0), browser);
  // Closing the home page again pushes nothing.
  ClickClose(0);
  ASSERT_TRUE(Loaded(0, QString(HomePageUrl)));
  EXPECT_EQ(FWindow->ClosedTabs().Count(), 1);

  QMenu *menu = RightClick(0);
  ASSERT_TRUE(menu);
  ClickItem(menu, GetUIText(QStringLiteral("ReOpen latest tab")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  EXPECT_TRUE(Loaded(1, PageUrl(QStringLiteral("c.htm"))));
}

TEST_F(MainWindowTest, ASheetIsFoundAtItsNewPlaceAfterTabOneOfThreeCloses) {
  Open(PageUrl(QStringLiteral("a.htm")));
  // A tab still loading its first page answers the URL it loads.
  TqdTabSheet *third = FWindow->OpenTab(PageUrl(QStringLiteral("b.htm")));
  EXPECT_EQ(third->GetInfo(QStringLiteral("URL")), PageUrl(QStringLiteral("b.htm")));
  ASSERT_TRUE(Loaded(2, PageUrl(QStringLiteral("b.htm"))));
  ASSERT_EQ(Page()->Count(), 3);
  TQdWB *browser = third->Browser();
  Page()->CloseTab(1);
  ASSERT_EQ(Page()->Count(), 2);
  EXPECT_EQ(Page()->IndexOfSheet(third), 1);
  EXPECT_EQ(TqdMainPage::SheetOfBrowser(browser), third);
  EXPECT_EQ(Page()->GetBrowser(1), browser);
  EXPECT_EQ(Page()->GetSheet(2), nullptr);
  EXPECT_EQ(Page()->GetBrowser(-1), nullptr);
  EXPECT_EQ(third->GetInfo(QStringLiteral("url")), PageUrl(QStringLiteral("b.htm")));
  EXPECT_EQ(third->GetInfo(QStringLiteral("Title")), QStringLiteral("第二页 中文标题"));
  EXPECT_EQ(third->GetInfo(QStringLiteral("other")), QString());
  // Its page closing itself closes that tab, at its new place.
  browser->RunScript(QStringLiteral("window.close()"));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 1; }));
  EXPECT_EQ(Page()->GetBrowser(0)->LocationURL(), QString(HomePageUrl));
}

TEST_F(MainWindowTest, OnCloseAnswersDecideWhetherTheTabCloses) {
  const struct {
    const char *Mode;
    bool Kept;
  } cases[] = {
      // How soon a tab closes is a matter of load, not of this test.
      {"keep", true},
      {"throw", false},
      {"false", false},
      {"silent", false},  // answers true after 3 s: too late
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    TqdTabSheet *sheet = OpenOnClosePage(QString::fromLatin1(c.Mode));
    QPointer<TqdTabSheet> guard(sheet);
    const int index = Page()->IndexOfSheet(sheet);
    ASSERT_EQ(index, 1);
    // Without its object the tab would close at once and the rest would
    // reach a closed tab.
    ASSERT_NE(Page()->GetTabData(index), nullptr);
    ClickClose(index);
    EXPECT_EQ(Page()->Count(), 2);  // it waits for the answer
    if (c.Kept) {
      // Fixed: past the 2 s the page has to answer, after which silence closes.
      Wait(2500);
      EXPECT_EQ(Page()->IndexOfSheet(sheet), 1);
      // Closing while an answer is pending does not ask twice.
      Page()->CloseTab(1);
      Page()->CloseTab(1);
      // The page's calls run in order: once it was asked again, a third ask
      // would have been made already.
      ASSERT_TRUE(Pump([&] { return qdwindow::EvalText(sheet->Browser(), QStringLiteral("window.asked")) == "2"; }));
      EXPECT_EQ(Page()->Count(), 2);
      const std::optional<Variant> asked = qdwindow::EvalScript(*sheet->Browser(), QStringLiteral("window.asked"));
      ASSERT_TRUE(asked.has_value());
      EXPECT_EQ(asked->ToString(), "2");
      Page()->RemoveTab(1, true);
    } else {
      ASSERT_TRUE(Pump([&] { return Page()->Count() == 1; }));
      // Fixed: the silent page's late answer (at 3 s) must change nothing.
      if (c.Mode == QLatin1String("silent")) {
        Wait(1500);
      }
      EXPECT_EQ(Page()->Count(), 1);
      EXPECT_EQ(FWindow->ClosedTabs().Count(), 1);
      FWindow->PopClosedTab();
    }
    ASSERT_TRUE(Pump([&] { return guard.isNull(); }));  // deleted later
  }
}

TEST_F(MainWindowTest, AVetoedTabKeepsItsThreadsAndAClosedOneStopsThem) {
  const QString script = qdtest::FreshDir(QStringLiteral("window-threads")) + QStringLiteral("forever.js");
  qdtest::WriteBytes(script, "#language js\r\nsleep(60000);");
  TqdTabSheet *sheet = OpenOnClosePage(QStringLiteral("keep"));
  TDoThreadPtr thread = TDoThread::Create(script, QStringLiteral("page thread"));
  thread->AnswerControl = sheet->Browser();
  ScriptManage()->AddThread(thread);
  ASSERT_TRUE(thread->Start());
  TDoThreadPtr other = TDoThread::Create(script, QStringLiteral("other thread"));
  other->AnswerControl = Page()->GetBrowser(0);
  ScriptManage()->AddThread(other);
  ASSERT_TRUE(other->Start());
  std::vector<QString> output;
  ScriptManage()->OnOutput = [&](const TSScripterPtr &, const TDoScriptPtr &, const QString &Text, bool) {
    output.push_back(Text);
  };
  Wait(300);  // fixed: a script that fails to start ends within it
  ASSERT_EQ(ScriptManage()->Count(), 2) << (output.empty() ? std::string() : output.front().toStdString());

  ClickClose(1);
  Wait(2500);  // fixed: past the 2 s the page has to answer, after which silence closes
  ASSERT_EQ(Page()->Count(), 2);
  EXPECT_FALSE(thread->StopRequested());

  ASSERT_TRUE(qdwindow::EvalScript(*sheet->Browser(), QStringLiteral("mode = 'false'")).has_value());
  ClickClose(1);
  ASSERT_TRUE(Pump([] { return Page()->Count() == 1; }));
  EXPECT_TRUE(thread->StopRequested());
  EXPECT_FALSE(other->StopRequested());
  FWindow->StopBrowserThreads(nullptr);
  EXPECT_TRUE(other->StopRequested());
  EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
}

TEST_F(MainWindowTest, TheEmptyStripMovesTheWindowAndADoubleClickMaximisesIt) {
  FWindow->setWindowState(Qt::WindowNoState);
  const QPoint start = FWindow->pos();
  const QPoint at(Tabs()->width() - 5, 16);
  ASSERT_LT(Tabs()->TabAtPos(at.x(), at.y()), 0);
  const QPoint global = Tabs()->mapToGlobal(at);
  // The offscreen platform has no move of its own: the window follows.
  QTest::mousePress(Tabs(), Qt::LeftButton, {}, at);
  QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 20)), QPointF(global + QPoint(30, 20)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Tabs(), &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at + QPoint(30, 20)), QPointF(global + QPoint(30, 20)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Tabs(), &release);
  EXPECT_EQ(FWindow->pos(), start + QPoint(30, 20));
  // Moving the mouse afterwards moves nothing.
  QApplication::sendEvent(Tabs(), &move);
  EXPECT_EQ(FWindow->pos(), start + QPoint(30, 20));

  QTest::mouseDClick(Tabs(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(FWindow->windowState() & Qt::WindowMaximized);
  QTest::mouseDClick(Tabs(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(FWindow->windowState() & Qt::WindowMaximized);
  // On a tab nothing of this happens.
  const QPoint before = FWindow->pos();
  QTest::mouseDClick(Tabs(), Qt::LeftButton, {}, TabCentre(0));
  EXPECT_FALSE(FWindow->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(FWindow->pos(), before);
  FWindow->setWindowState(Qt::WindowNoState);
  FWindow->resize(1100, 700);
}

TEST_F(MainWindowTest, TheBackgroundPageRunsUnseenAndFallsBackToABlankPage) {
  TQdWB *background = FWindow->BackgroundBrowser();
  ASSERT_NE(background, nullptr);
  ASSERT_TRUE(Pump([&] { return background->LocationURL().endsWith(QLatin1String("blank/background.htm")); }))
      << background->LocationURL().toStdString();
  EXPECT_EQ(background->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  const QRect seen = QRect(background->mapTo(FWindow, QPoint(0, 0)), background->size());
  EXPECT_FALSE(seen.intersects(FWindow->rect()));
  EXPECT_EQ(TqdMainPage::SheetOfBrowser(background), nullptr);

  // Without its page the background browser opens a blank one.
  const QString page = SystemDir() + QStringLiteral("blank/background.htm");
  const QByteArray bytes = qdtest::ReadBytes(page);
  ASSERT_TRUE(QFile::remove(page));
  TQDMainFrm5 *second = TqdForm::Create<TQDMainFrm5>();
  // It loads once the first paint has come or its bound has passed.
  EXPECT_TRUE(Pump([&] { return second->BackgroundBrowser()->LoadingUrl() == QLatin1String("about:blank"); }))
      << second->BackgroundBrowser()->LoadingUrl().toStdString();
  delete second;
  qdtest::WriteBytes(page, bytes);
}

// The user and background pages wait for the home page's first paint, and
// so do their renderers: a view shown with the window would start one for
// its empty document beside the home page's.
TEST_F(MainWindowTest, TheUserAndBackgroundPagesStartTheirRenderersAfterTheHomePagesFirstPaint) {
  TQDMainFrm5 *second = qdwindow::ShowMainWindow<TQDMainFrm5>(QSize(1000, 680));
  const std::vector<std::pair<std::string, TQdWB *>> hidden{{"user", second->UserBrowser()},
                                                            {"background", second->BackgroundBrowser()}};
  // What the first tick asks for.
  second->NavigateUserPage(QStringLiteral("qd://user/"));
  TQdWB *home = second->OpenTab(QString())->Browser();
  std::map<std::string, bool> beforePaint;  // a renderer seen, and whether before the paint
  EXPECT_TRUE(Pump([&] {
    for (const auto &[name, browser] : hidden) {
      if (browser && browser->page()->renderProcessPid() != 0 && !beforePaint.count(name)) {
        beforePaint[name] = !second->AfterFirstPaintDone();
      }
    }
    return beforePaint.size() == hidden.size();
  }));
  EXPECT_TRUE(second->AfterFirstPaintDone());
  EXPECT_EQ(beforePaint["user"], false);
  EXPECT_EQ(beforePaint["background"], false);
  EXPECT_TRUE(Pump([&] { return second->UserBrowser()->LocationURL().startsWith(QLatin1String("qd://user/")); }));
  EXPECT_NE(home->page()->renderProcessPid(), 0);
  qdwindow::CloseMainWindow(second);
}

TEST_F(MainWindowTest, StatusLineShowsTextsAndTips) {
  FWindow->SetStatusTip(QStringLiteral("提示一"));
  FWindow->ShowStatusText(QStringLiteral("正在载入\r\n页面"));
  EXPECT_EQ(FWindow->StatusText(), QStringLiteral("    正在载入页面   "));
  FWindow->ShowStatusText(QStringLiteral(" 正在载入页面 "));
  EXPECT_EQ(FWindow->StatusText(), QStringLiteral("    正在载入页面   "));
  FWindow->ShowStatusText(QStringLiteral("http://127.0.0.1/"));
  EXPECT_EQ(FWindow->StatusText(), QStringLiteral("    提示一"));
  FWindow->ShowStatusTip(QStringLiteral("提示二"));
  EXPECT_EQ(FWindow->StatusText(), QStringLiteral("    提示二   "));
}

}  // namespace
}  // namespace window_engine_test
