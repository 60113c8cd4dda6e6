// More application events in the real main window, offscreen: Ctrl+Shift+W
// closes the tabs as their close buttons do (pages asked, the last one going
// home, never none left); Ctrl+Q reaches the close prompt and, through the
// window's quit hook, the way out; a double click on a page's move="1"
// element made by real window-system events maximises and restores the
// window; a modal pop-up whose page shares its opener's renderer answers -1
// at once and stays open, not modal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "shell/popup/fWindow.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/fMainTimer.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_appkeys_test {
namespace {

using qdwindow::Pump;
using qdwindow::Wait;

void WhenPromptShown(std::function<void(TShowMessageFrm *)> Action) {
  qdwindow::WhenShown<TShowMessageFrm>(std::move(Action));
}

class AppKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = AppDir() + QStringLiteral("system/ak/");
    QDir().mkpath(dir);
    for (const char *name : {"a", "b", "c"}) {
      qdtest::WriteBytes(dir + QLatin1String(name) + QStringLiteral(".htm"),
                         QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>page %1</title>"
                                        "</head><body>%1</body></html>")
                             .arg(QLatin1String(name))
                             .toUtf8());
    }
    qdtest::WriteBytes(dir + QStringLiteral("keep.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>keep</title></head><body><script>
window.external.settabdata({ onClose: function () { window.asked = (window.asked || 0) + 1; return true; } });
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("caption.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>caption</title></head><body style="margin:0">
<div move="1" style="height:100px;background:#cde"><span>标题栏 caption</span></div>
<div move="0" style="height:100px">no move</div>
<div move="1" style="height:100px"><input style="width:300px;height:40px"></div>
<script>
window.dbl = 0;
document.addEventListener('dblclick', function () { window.dbl++; });
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("opener.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>opener</title></head><body><script>
window.log = [];
function openModal() {
  setTimeout(function () {
    var r = window.external.window({url: 'qd://ak/popup.htm', modal: true, width: 360, height: 240,
      closeCallback: function (w) { window.log.push('callback:' + w.closed); }});
    window.log.push('returned:' + r);
    document.title = 'returned ' + r;
  }, 0);
}
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("popup.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>弹出 popup</title></head><body><h1>弹出 popup</h1><script>
window.onClose = function () { return true; };
</script></body></html>)");
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 650));
    FWindow->OnQuit = [] { ++FQuits; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() { qdwindow::CloseMainWindow(FWindow); }
  void SetUp() override {
    FWindow->CloseAllTabs();
    ASSERT_TRUE(Pump([] { return FWindow->MainPage()->Count() == 0; }));
  }
  void TearDown() override {
    TWindowFrm::RendererOf = nullptr;
    qdwindow::CloseBrowserWindows();
  }
  static TQdWB *OpenLoaded(const QString &Url, const QString &Title) {
    return qdwindow::OpenLoaded(FWindow, Url, Title);
  }
  static Variant Eval(TQdWB *Browser, const QString &Code) { return qdwindow::EvalValue(Browser, Code); }
  static int Count() { return FWindow->MainPage()->Count(); }
  static bool IsHomeUrl(const QString &Url) { return Url.compare(HomePageUrl, Qt::CaseInsensitive) == 0; }
  static QString UrlOf(int Index) { return FWindow->MainPage()->GetSheet(Index)->GetInfo(QStringLiteral("URL")); }
  static void Key(int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow;
    QTest::keyClick(target, Qt::Key(KeyCode), Mods);
  }

  static TQDMainFrm5 *FWindow;
  static int FQuits;
};
TQDMainFrm5 *AppKeysTest::FWindow = nullptr;
int AppKeysTest::FQuits = 0;

TEST_F(AppKeysTest, CtrlShiftWClosesTheTabsFromTheLastAndTheLastGoesHome) {
  for (const char *name : {"a", "b", "c"}) {
    ASSERT_NE(OpenLoaded(QStringLiteral("qd://ak/%1.htm").arg(QLatin1String(name)),
                         QStringLiteral("page %1").arg(QLatin1String(name))),
              nullptr);
  }
  FWindow->MainPage()->SetActiveTab(1);
  FWindow->MainPage()->ActiveBrowser()->setFocus();
  Key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
  // The tabs of pages without onClose go at once; the first one stays.
  EXPECT_EQ(Count(), 1);
  ASSERT_TRUE(Pump([] { return Count() == 1 && IsHomeUrl(UrlOf(0)); }));
  Wait(200);  // fixed: a close of the last tab would come within it
  EXPECT_EQ(Count(), 1);
  // Closed from the last: the first tab's address is the latest closed.
  EXPECT_EQ(FWindow->PopClosedTab(), QStringLiteral("qd://ak/a.htm"));
  EXPECT_EQ(FWindow->PopClosedTab(), QStringLiteral("qd://ak/b.htm"));
  EXPECT_EQ(FWindow->PopClosedTab(), QStringLiteral("qd://ak/c.htm"));

  // Again on the home tab alone: it stays, and home is no closed tab.
  FWindow->MainPage()->ActiveBrowser()->setFocus();
  Key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
  Wait(200);  // fixed: a close would come within it
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(IsHomeUrl(UrlOf(0)));
  EXPECT_EQ(FWindow->PopClosedTab(), QString());
}

TEST_F(AppKeysTest, CtrlShiftWAsksThePagesAndATabThatKeepsItselfStays) {
  ASSERT_NE(OpenLoaded(QStringLiteral("qd://ak/a.htm"), QStringLiteral("page a")), nullptr);
  // A tab whose page hands its own object to the window.
  TQdWB *keep = FWindow->OpenTab(QStringLiteral("about:blank"))->Browser();
  keep->AddMethodNames({QStringLiteral("settabdata")});
  keep->OnCallMethod = [](TQdWB *Sender, const QString &Name, Variant &, int, const TArrVar &Args) {
    if (Name == QLatin1String("SETTABDATA")) {
      TqdMainPage *page = FWindow->MainPage();
      page->SetTabData(page->IndexOfSheet(TqdMainPage::SheetOfBrowser(Sender)), Args.value(0));
    }
  };
  keep->NavigateUrl(QStringLiteral("qd://ak/keep.htm"));
  ASSERT_NE(OpenLoaded(QStringLiteral("qd://ak/c.htm"), QStringLiteral("page c")), nullptr);
  ASSERT_TRUE(Pump([keep] {
    TqdMainPage *page = FWindow->MainPage();
    return page->GetTabData(page->IndexOfSheet(TqdMainPage::SheetOfBrowser(keep))) != nullptr;
  }));
  keep->setFocus();
  Key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
  // Its page answers that it stays; the others close.
  ASSERT_TRUE(Pump([keep] { return Eval(keep, QStringLiteral("String(window.asked)")).ToString() == "1"; }));
  ASSERT_TRUE(Pump([] { return Count() == 1; }));
  Wait(300);  // fixed: a close of the kept tab would come within it
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(FWindow->MainPage()->GetBrowser(0), keep);
  EXPECT_EQ(UrlOf(0), QStringLiteral("qd://ak/keep.htm"));
  FWindow->PopClosedTab();
  FWindow->PopClosedTab();
}

TEST_F(AppKeysTest, CtrlQAsksTheClosePromptAndQuitsThroughTheHook) {
  ASSERT_NE(OpenLoaded(QStringLiteral("qd://ak/a.htm"), QStringLiteral("page a")), nullptr);
  const QString stored = SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("0"), false);
  const int quits = FQuits;
  // Asked: Escape dismisses the prompt and nothing happens.
  SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("0"), true);
  bool prompted = false;
  WhenPromptShown([&prompted](TShowMessageFrm *Prompt) {
    prompted = true;
    EXPECT_EQ(Prompt->MessageText()->Text(), GetUIText(QStringLiteral("minimize or close")));
    Prompt->grab().save(qdwindow::ScreenshotPath(QStringLiteral("close_prompt_ctrl_q")));
    QTest::keyClick(Prompt, Qt::Key_Escape);
  });
  FWindow->MainPage()->ActiveBrowser()->setFocus();
  Key(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&prompted] { return prompted; }));
  Wait(100);  // fixed: a quit after the refused prompt would come within it
  EXPECT_EQ(FQuits, quits);
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_FALSE(FWindow->MainTimer().InTray());
  // Asked again, "close" quits (the hook takes it).
  prompted = false;
  WhenPromptShown([&prompted](TShowMessageFrm *Prompt) {
    prompted = true;
    QTest::mouseClick(Prompt->NoButton(), Qt::LeftButton);
  });
  FWindow->activateWindow();
  FWindow->MainPage()->ActiveBrowser()->setFocus();
  Key(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&prompted] { return prompted; }));
  EXPECT_TRUE(Pump([quits] { return FQuits == quits + 1; }));
  EXPECT_FALSE(FWindow->MainTimer().Quitting());
  // Stored "1": no prompt, straight to the way out.
  SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("1"), true);
  FWindow->activateWindow();
  FWindow->MainPage()->ActiveBrowser()->setFocus();
  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(Pump([quits] { return FQuits == quits + 2; }));
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(FWindow->isVisible());
  SettingValue(QString(), QStringLiteral("autoclose"), stored, true);
}

TEST_F(AppKeysTest, ADoubleClickOnAMoveElementMaximisesAndRestoresTheWindow) {
  TQdWB *browser = OpenLoaded(QStringLiteral("qd://ak/caption.htm"), QStringLiteral("caption"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(Pump([browser] { return browser->focusProxy() != nullptr; }));
  FWindow->showNormal();
  ASSERT_TRUE(Pump([] { return !FWindow->isMaximized(); }));
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(150, 150)));
  QWidget *page = browser->focusProxy();
  QWindow *handle = FWindow->windowHandle();
  ASSERT_NE(handle, nullptr);
  // Through the window system, as a user's double click arrives: press,
  // release, press, release with one time stamp.
  const auto doubleClick = [&](int Y) {
    QTest::mouseDClick(handle, Qt::LeftButton, {}, page->mapTo(FWindow, QPoint(150, Y)));
  };
  // move="0" and an INPUT inside move="1" do nothing...
  doubleClick(150);
  doubleClick(220);
  ASSERT_TRUE(Pump([browser] { return Eval(browser, QStringLiteral("window.dbl")).ToInt() == 2; }))
      << "the engine made no dblclick of the window system's clicks";
  // ...while move="1" maximises (the page's words reach the host in order).
  doubleClick(50);
  ASSERT_TRUE(Pump([] { return FWindow->isMaximized(); }));
  EXPECT_EQ(Eval(browser, QStringLiteral("window.dbl")).ToInt(), 3);
  // The page takes the mouse again at its new size.
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(150, 150)));
  page = browser->focusProxy();
  doubleClick(50);
  EXPECT_TRUE(Pump([] { return !FWindow->isMaximized(); }));
  FWindow->showNormal();
}

TEST_F(AppKeysTest, AModalPopupSharingItsOpenersRendererAnswersMinusOneAndStaysOpen) {
  TQdWB *opener = OpenLoaded(QStringLiteral("qd://ak/opener.htm"), QStringLiteral("opener"));
  ASSERT_NE(opener, nullptr);
  // Both pages in one renderer, as a process limit of the engine would make it.
  TWindowFrm::RendererOf = [](const TQdWB *) { return qint64(4242); };
  Eval(opener, QStringLiteral("openModal(); 1"));
  ASSERT_TRUE(Pump([opener] { return opener->DocumentTitle() == QStringLiteral("returned -1"); }));
  ASSERT_EQ(TWindowFrm::Windows().size(), 1);
  QPointer<TWindowFrm> window = TWindowFrm::Windows().value(0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->Opener(), opener);
  ASSERT_TRUE(Pump([window] { return window && window->Browser()->DocumentTitle() == "弹出 popup"; }));
  // The opener's page goes on; the window closes like any other, and its
  // closeCallback runs once.
  EXPECT_EQ(Eval(opener, QStringLiteral("window.log.join('|')")).ToString(), QStringLiteral("returned:-1"));
  window->RequestClose();
  ASSERT_TRUE(Pump([window] { return window.isNull(); }));
  ASSERT_TRUE(Pump([opener] { return Eval(opener, QStringLiteral("window.log.length")).ToInt() == 2; }));
  Wait(200);  // fixed: a second callback would come within it
  EXPECT_EQ(Eval(opener, QStringLiteral("window.log.join('|')")).ToString(),
            QStringLiteral("returned:-1|callback:true"));
}

}  // namespace
}  // namespace window_appkeys_test
