// The main window's own controls in the real window, offscreen, by simulated
// input: the caption strip's glyphs (the tray, leaving full screen, closing)
// with their hover, the drag zone and the double click of the strip, the
// window system's close, the return from minimised; full screen that keeps
// the page clear of the toolbar and gives every panel back; the address
// drop-down closed by a press elsewhere and by full screen; the Internet
// options dialog; the readability of every skin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include "common/uCookieJar.h"
#include "common/uPublicDef.h"
#include "controls/fShowMessage.h"
#include "controls/qdAddress.h"
#include "controls/qdGlassButton.h"
#include "controls/qdTabs.h"
#include "controls/uQdTheme.h"
#include "controls/uTray.h"
#include "shell/capture/fCacthScreen.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fInternetOptions.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainCaption.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/fMainMenus.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_chrome_test {
namespace {

using qdwindow::InkContrast;
using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::Wait;

// A skin of the tests: a dark one with white text, as a user's own skin may
// be, and one without skin.ini.
void MakeSkin(const QString &Folder, const QByteArray &Ini, const QByteArray &Css) {
  const QString dir = AppDir() + QStringLiteral("skin/") + Folder + QLatin1Char('/');
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  if (!Ini.isEmpty()) {
    qdtest::WriteBytes(dir + QStringLiteral("skin.ini"), Ini);
  }
  if (!Css.isEmpty()) {
    qdtest::WriteBytes(dir + QStringLiteral("skin.css"), Css);
  }
}

class WindowChromeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = AppDir() + QStringLiteral("system/chrome/");
    QDir().mkpath(dir);
    qdtest::WriteBytes(dir + QStringLiteral("a.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>Page A</title></head><body><h1 id="h">Page A 标题</h1><p>正文 body text of the page.</p></body></html>)");
    MakeSkin(QStringLiteral("chromenight"), "name=夜色\ncolor_bg=#203080\ncolor_word=#ffffff\n",
             "body{background:#203080 !important}");
    MakeSkin(QStringLiteral("chromebare"), QByteArray(), QByteArray());
    FWindow = qdwindow::ShowMainWindow();
    FWindow->move(30, 40);
    FWindow->OnQuit = [] { ++FQuits; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    FWindow->ChangeSkin(QStringLiteral("default"));
    qdwindow::CloseMainWindow(FWindow);
    QDir(AppDir() + QStringLiteral("skin/chromenight")).removeRecursively();
    QDir(AppDir() + QStringLiteral("skin/chromebare")).removeRecursively();
  }
  void SetUp() override {
    if (FWindow->FullScreen()) {
      FWindow->ToggleFullScreen();
    }
    FWindow->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(Pump([] { return FWindow->windowState() == Qt::WindowNoState; }));
    FWindow->resize(1100, 700);
    ASSERT_TRUE(Pump([] { return FWindow->size() == QSize(1100, 700); }));
    FWindow->CloseAllTabs();
    FWindow->OpenTab(QStringLiteral("qd://chrome/a.htm"));
    ASSERT_TRUE(Pump([] {
      TQdWB *browser = FWindow->MainPage()->ActiveBrowser();
      return browser && browser->ReadyState() == "complete" && browser->DocumentTitle() == "Page A";
    }));
  }
  void TearDown() override {
    FWindow->CursorPos = nullptr;
    SettingValue(QString(), QStringLiteral("language"), QStringLiteral(" "), true);
  }

  static QWidget *Panel(const char *Name) { return FWindow->findChild<QWidget *>(QLatin1String(Name)); }
  static QWidget *TabPanel() { return FWindow->MainPage()->Tabs()->parentWidget(); }
  // Every panel of the window with its place.
  static QList<QPair<QWidget *, QRect>> Panels() {
    QList<QPair<QWidget *, QRect>> panels;
    for (QWidget *panel : {Panel("UserPanel"), Panel("TopPanel"), Panel("pagePanel"), Panel("StatusPanel"),
                           Panel("SkinCorner"), TabPanel()}) {
      panels.append({panel, panel ? panel->geometry() : QRect()});
    }
    return panels;
  }
  static QPoint ZoneCentre(TCaptionZone Zone) { return CaptionZoneRect(Zone, FWindow->width()).center(); }
  static QImage Grab() { return FWindow->grab().toImage(); }
  // The internet options by their menu command, once shown (null when none came).
  static TInternetOptionsFrm *OpenInternetOptions() {
    TMenuModelItem item;
    item.Command = TMenuCommand::InternetOption;
    FWindow->RunMenuCommand(item);
    auto *dialog = FWindow->findChild<TInternetOptionsFrm *>(QStringLiteral("internetoption"));
    return dialog && Pump([dialog] { return dialog->isVisible(); }) ? dialog : nullptr;
  }
  static void FullScreenWithBar() {
    FWindow->ToggleFullScreen();
    ASSERT_TRUE(Pump([] { return FWindow->FullScreen() && !FWindow->FullScreenSliding(); }));
    // The mouse at the top edge brings the toolbar back in.
    FWindow->CursorPos = [] { return QPoint(300, 2); };
    FWindow->AutoHideFullScreenBar();
    ASSERT_TRUE(Pump([] { return !FWindow->FullScreenSliding() && FWindow->FullScreenSlideOffset() == 0; }));
  }

  static TQDMainFrm5 *FWindow;
  static int FQuits;
};
TQDMainFrm5 *WindowChromeTest::FWindow = nullptr;
int WindowChromeTest::FQuits = 0;

TEST_F(WindowChromeTest, TheCaptionGlyphsShowTheirHoverAndActOnTheirClick) {
  // Hover: the close glyph turns red, the tray glyph shaded; leaving clears.
  QTest::mouseMove(FWindow, ZoneCentre(TCaptionZone::Close));
  EXPECT_EQ(FWindow->HotCaptionZone(), TCaptionZone::Close);
  QImage shot = Grab();
  shot.copy(FWindow->width() - 200, 0, 200, 40).save(ScreenshotPath(QStringLiteral("chrome_caption_close_hot")));
  const QPoint inClose = CaptionZoneRect(TCaptionZone::Close, FWindow->width()).topLeft() + QPoint(2, 2);
  EXPECT_EQ(QColor(shot.pixel(inClose)), QColor(0xE8, 0x11, 0x23));
  QTest::mouseMove(FWindow, ZoneCentre(TCaptionZone::Tray));
  EXPECT_EQ(FWindow->HotCaptionZone(), TCaptionZone::Tray);
  QTest::mouseMove(FWindow, QPoint(300, 300));
  EXPECT_EQ(FWindow->HotCaptionZone(), TCaptionZone::None);

  // The close glyph, as the window system's close, asks the close prompt;
  // Escape dismisses it and the window stays.
  const QString stored = SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("0"), false);
  SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("0"), true);
  for (const bool windowSystem : {false, true}) {
    SCOPED_TRACE(windowSystem ? "window system close" : "close glyph");
    bool prompted = false;
    qdwindow::WhenShown<TShowMessageFrm>([&prompted](TShowMessageFrm *Prompt) {
      prompted = true;
      EXPECT_EQ(Prompt->MessageText()->Text(), GetUIText(QStringLiteral("minimize or close")));
      QTest::keyClick(Prompt, Qt::Key_Escape);
    });
    if (windowSystem) {
      // What Alt+F4 of a window manager does: the window's close request.
      ASSERT_NE(FWindow->windowHandle(), nullptr);
      FWindow->windowHandle()->close();
    } else {
      QTest::mouseClick(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::Close));
    }
    ASSERT_TRUE(Pump([&prompted] { return prompted; }));
    Wait(50);  // fixed: a close after the prompt would come within it
    EXPECT_TRUE(FWindow->isVisible());
  }
  // A press that leaves the glyph before the release does nothing.
  const int quits = FQuits;
  SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("1"), true);
  QTest::mousePress(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::Close));
  QTest::mouseRelease(FWindow, Qt::LeftButton, {}, QPoint(300, 300));
  Wait(50);  // fixed: a quit would come within it
  EXPECT_EQ(FQuits, quits);
  // "1": the close glyph quits (through the test's hook).
  QTest::mouseClick(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::Close));
  EXPECT_TRUE(Pump([quits] { return FQuits == quits + 1; }));
  SettingValue(QString(), QStringLiteral("autoclose"), stored, true);

  // The tray glyph hides the window (offscreen there is no tray: it is
  // minimised), and the window system's restore brings it back out of the
  // tray, so that the tray menu offers "hide" again.
  QTest::mouseClick(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::Tray));
  EXPECT_TRUE(FWindow->MainTimer().InTray());
  ASSERT_TRUE(Pump([] { return FWindow->isMinimized() || FWindow->isHidden(); }));
  ASSERT_NE(FWindow->TrayIcon()->PopupMenu(), nullptr);
  const QAction *showOrHide = FWindow->TrayIcon()->PopupMenu()->actions().value(0);
  ASSERT_NE(showOrHide, nullptr);
  EXPECT_EQ(showOrHide->text(), GetUIText(QStringLiteral("show")) + QStringLiteral("(&W)"));
  FWindow->showNormal();
  ASSERT_TRUE(Pump([] { return !FWindow->isMinimized() && FWindow->isVisible(); }));
  EXPECT_FALSE(FWindow->MainTimer().InTray());
  EXPECT_EQ(showOrHide->text(), GetUIText(QStringLiteral("hide")) + QStringLiteral("(&W)"));
  // So the next click hides it again (not "shows" it).
  QTest::mouseClick(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::Tray));
  EXPECT_TRUE(FWindow->MainTimer().InTray());
  FWindow->showNormal();
  ASSERT_TRUE(Pump([] { return !FWindow->isMinimized(); }));
  EXPECT_FALSE(FWindow->MainTimer().InTray());
}

TEST_F(WindowChromeTest, TheCaptionStripMaximisesAndRestoresAndItsDragZoneMovesTheWindow) {
  // Between the user panel and the tab strip, and right of the skin button
  // (measured from the right edge, which moves with the size).
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    const auto at = [left] { return left ? QPoint(70, 10) : QPoint(FWindow->width() - 90, 10); };
    for (const bool maximised : {true, false}) {
      ASSERT_EQ(FWindow->CaptionZoneAt(at()), TCaptionZone::None);
      ASSERT_EQ(FWindow->childAt(at()), nullptr) << "the window's own area";
      QTest::mouseDClick(FWindow, Qt::LeftButton, {}, at());
      ASSERT_TRUE(Pump([maximised] { return FWindow->isMaximized() == maximised; }));
    }
  }
  // Left of the user panel, below the strip: the window follows the mouse.
  FWindow->move(60, 50);
  ASSERT_TRUE(Pump([] { return FWindow->pos() == QPoint(60, 50); }));
  const QPoint press(2, 40);
  ASSERT_EQ(FWindow->CaptionZoneAt(press), TCaptionZone::Drag);
  QTest::mousePress(FWindow, Qt::LeftButton, {}, press);
  QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(30, 20)),
                   QPointF(FWindow->mapToGlobal(press + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FWindow, &move);
  QTest::mouseRelease(FWindow, Qt::LeftButton, {}, press + QPoint(30, 20));
  EXPECT_TRUE(Pump([] { return FWindow->pos() == QPoint(90, 70); })) << FWindow->pos().x() << "," << FWindow->pos().y();
  FWindow->move(30, 40);
}

TEST_F(WindowChromeTest, FullScreenKeepsThePageClearAndF11TwiceGivesEveryPanelBack) {
  const QList<QPair<QWidget *, QRect>> before = Panels();
  for (const auto &[panel, place] : before) {
    ASSERT_NE(panel, nullptr);
  }
  // With the toolbar in: no row lies over the page, the strip's glyphs
  // include leaving full screen.
  FullScreenWithBar();
  const QRect page = Panel("pagePanel")->geometry();
  for (QWidget *row : {Panel("UserPanel"), Panel("TopPanel"), TabPanel(), Panel("SkinCorner"), Panel("StatusPanel")}) {
    EXPECT_FALSE(row->geometry().intersects(page)) << row->objectName().toStdString();
  }
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("chrome_full_screen_bar"))));
  // The toolbar out: the page fills the window.
  FWindow->CursorPos = [] { return QPoint(300, 300); };
  FWindow->AutoHideFullScreenBar();
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreenSliding(); }));
  EXPECT_EQ(Panel("pagePanel")->geometry(), FWindow->rect());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("chrome_full_screen_page"))));
  FWindow->CursorPos = nullptr;

  // F11 twice, on the page: every panel where it was.
  QWidget *view = FWindow->MainPage()->ActiveBrowser()->focusProxy();
  ASSERT_NE(view, nullptr);
  FWindow->ToggleFullScreen();
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen(); }));
  for (int round = 0; round < 2; ++round) {
    QTest::keyClick(view, Qt::Key_F11);
    ASSERT_TRUE(Pump([] { return FWindow->FullScreen() && !FWindow->FullScreenSliding(); }));
    QTest::keyClick(view, Qt::Key_F11);
    ASSERT_TRUE(Pump([] { return !FWindow->FullScreen() && FWindow->size() == QSize(1100, 700); }));
    const QList<QPair<QWidget *, QRect>> after = Panels();
    for (int i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].second, before[i].second) << before[i].first->objectName().toStdString() << " round " << round;
      EXPECT_TRUE(after[i].first->isVisible());
    }
  }
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("chrome_after_full_screen"))));
}

TEST_F(WindowChromeTest, InFullScreenTheStripLeavesFullScreenAndADoubleClickMaximisesNothing) {
  FullScreenWithBar();
  // The empty tab strip: nothing, full screen stays and can be left.
  TqdTabs *tabs = FWindow->MainPage()->Tabs();
  const QPoint empty(tabs->width() - 20, tabs->height() / 2);
  ASSERT_LT(tabs->TabAtPos(empty.x(), empty.y()), 0);
  const Qt::WindowStates state = FWindow->windowState();
  QTest::mouseDClick(tabs, Qt::LeftButton, {}, empty);
  Wait(50);  // fixed: a change of state would come within it
  EXPECT_TRUE(FWindow->FullScreen());
  EXPECT_EQ(FWindow->windowState(), state);
  // The strip's own area neither.
  QTest::mouseDClick(FWindow, Qt::LeftButton, {}, QPoint(70, 10));
  Wait(50);  // fixed: a change of state would come within it
  EXPECT_EQ(FWindow->windowState(), state);
  // The leave-full-screen glyph, shown in full screen only.
  QTest::mouseMove(FWindow, ZoneCentre(TCaptionZone::LeaveFullScreen));
  EXPECT_EQ(FWindow->HotCaptionZone(), TCaptionZone::LeaveFullScreen);
  FWindow->grab(QRect(FWindow->width() - 200, 0, 200, 40))
      .save(ScreenshotPath(QStringLiteral("chrome_caption_full_screen")));
  QTest::mouseClick(FWindow, Qt::LeftButton, {}, ZoneCentre(TCaptionZone::LeaveFullScreen));
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen() && FWindow->size() == QSize(1100, 700); }));
  EXPECT_FALSE(FWindow->isMaximized());
  EXPECT_EQ(FWindow->CaptionZoneAt(ZoneCentre(TCaptionZone::LeaveFullScreen)), TCaptionZone::None);
}

TEST_F(WindowChromeTest, TheAddressDropDownClosesOnAPressElsewhereAndOnFullScreen) {
  TUrlEdit *edit = FWindow->AddressEdit();
  const auto open = [edit] {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("novel"));
    return Pump([edit] { return edit->DropDown() && edit->DropDown()->isVisible(); });
  };
  const auto closed = [edit] { return !edit->DropDown() || !edit->DropDown()->isVisible(); };
  // A press on the tab strip's empty part (the strip takes no focus).
  ASSERT_TRUE(open());
  ASSERT_TRUE(edit->DropDown()->grab().save(ScreenshotPath(QStringLiteral("chrome_address_dropdown"))));
  TqdTabs *tabs = FWindow->MainPage()->Tabs();
  QTest::mousePress(tabs, Qt::LeftButton, {}, QPoint(tabs->width() - 20, tabs->height() / 2));
  QTest::mouseRelease(tabs, Qt::LeftButton, {}, QPoint(tabs->width() - 20, tabs->height() / 2));
  EXPECT_TRUE(Pump(closed)) << "tab strip";
  // A right press on the page.
  ASSERT_TRUE(open());
  QWidget *view = FWindow->MainPage()->ActiveBrowser()->focusProxy();
  ASSERT_NE(view, nullptr);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(200, 200), QPointF(view->mapToGlobal(QPoint(200, 200))),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view, &right);
  EXPECT_TRUE(Pump(closed)) << "page";
  // A press on a toolbar button; let go outside it, so it does nothing.
  ASSERT_TRUE(open());
  TqdGlassButton *reload = FWindow->FindToolButton(QStringLiteral("reload"));
  ASSERT_NE(reload, nullptr);
  QTest::mousePress(reload, Qt::LeftButton, {}, reload->rect().center());
  EXPECT_TRUE(Pump(closed)) << "toolbar button";
  QTest::mouseRelease(reload, Qt::LeftButton, {}, QPoint(-20, -20));
  // A press on its own list keeps it.
  ASSERT_TRUE(open());
  QWidget *list = edit->DropDown()->List();
  QMouseEvent own(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(list->mapToGlobal(QPoint(1, 1))), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(list, &own);
  Wait(30);  // fixed: a close would come within it
  EXPECT_FALSE(closed()) << "its own list";
  // F11, the key of full screen, in the address box.
  QTest::keyClick(edit, Qt::Key_F11);
  ASSERT_TRUE(Pump([] { return FWindow->FullScreen(); }));
  EXPECT_TRUE(closed()) << "full screen";
  FWindow->ToggleFullScreen();
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen(); }));
  edit->CloseDropDown();
}

TEST_F(WindowChromeTest, InternetOptionsSayWhatTheyDidAndCloseByEscapeAndTheirButton) {
  for (const char *language : {"zh", "en"}) {
    SCOPED_TRACE(language);
    SettingValue(QString(), QStringLiteral("language"), QLatin1String(language), true);
    TInternetOptionsFrm *dialog = OpenInternetOptions();
    ASSERT_NE(dialog, nullptr);
    // A second open brings the same dialog forward.
    EXPECT_EQ(OpenInternetOptions(), dialog);
    EXPECT_EQ(FWindow->findChildren<TInternetOptionsFrm *>().size(), 1);
    const QString proxy = dialog->ProxyLabel()->text();
    EXPECT_EQ(proxy, EngineProxyText(CurrentEngineProxy()));
    EXPECT_FALSE(proxy.contains(QLatin1Char('-'))) << proxy.toStdString();
    EXPECT_TRUE(proxy.startsWith(GetUILabel(QStringLiteral("proxy")))) << proxy.toStdString();
    const struct {
      const char *Button;
      const char *Said;
    } buttons[] = {{"cleancache", "web cache cleared"},
                   {"cleancookies", "cookies cleared"},
                   {"cleanhistory", "visited links cleared"}};
    for (const auto &b : buttons) {
      SCOPED_TRACE(b.Button);
      if (QLatin1String(b.Button) == QLatin1String("cleancookies")) {
        ASSERT_TRUE(ProgramCookieJar().SetCookie(QStringLiteral("http://127.0.0.1/"), QStringLiteral("k=v; path=/")));
      }
      auto *button = dialog->findChild<QAbstractButton *>(QLatin1String(b.Button));
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_EQ(dialog->ResultLabel()->text(), GetUIText(QLatin1String(b.Said)));
    }
    EXPECT_TRUE(ProgramCookieJar().Cookies().isEmpty());
    ASSERT_TRUE(
        dialog->grab().save(ScreenshotPath(QStringLiteral("chrome_internet_options_") + QLatin1String(language))));
    if (QLatin1String(language) == QLatin1String("en")) {
      EXPECT_EQ(proxy.left(7), QStringLiteral("Proxy: "));
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Internet options"));
    } else {
      EXPECT_EQ(proxy.left(3), QStringLiteral("代理："));
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Internet选项"));
    }
    // Escape closes it, and so does its close button.
    QPointer<TInternetOptionsFrm> guard(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(Pump([&guard] { return guard.isNull(); }));
    guard = OpenInternetOptions();
    ASSERT_FALSE(guard.isNull());
    auto *close = guard->findChild<QAbstractButton *>(QStringLiteral("closewindow"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), GetUIText(QStringLiteral("close window")));
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(Pump([&guard] { return guard.isNull(); }));
  }
}

// The settings button keeps the focus its press gave it; the Enter that
// accepts the capture's save dialog is released over it once the dialog and
// the overlay are gone. That release must not open the menu again.
TEST_F(WindowChromeTest, ACaptureFromTheSettingsMenuLeavesTheMenuClosed) {
  TqdGlassButton *setting = FWindow->FindToolButton(QStringLiteral("setting"));
  ASSERT_NE(setting, nullptr);
  QTest::mouseClick(setting, Qt::LeftButton);
  QMenu *menu = FWindow->PopupMenu();
  ASSERT_TRUE(Pump([menu] { return menu && menu->isVisible(); }));
  QAction *capture = nullptr;
  for (QAction *action : menu->actions()) {
    if (action->text().startsWith(GetUIText(QStringLiteral("catch screen")))) {
      capture = action;
    }
  }
  ASSERT_NE(capture, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(capture).center());
  ASSERT_TRUE(Pump([] { return OpenCatchScreenFrm() && OpenCatchScreenFrm()->isVisible(); }));
  const QString file = qdtest::FreshDir(QStringLiteral("chrome_capture")) + QStringLiteral("cut.png");
  bool answered = false;
  qdwindow::WhenShown<QFileDialog>([&](QFileDialog *Dialog) {
    answered = true;
    Dialog->selectFile(file);
    // The press accepts; the release comes later, elsewhere.
    QTest::keyPress(QApplication::focusWidget() ? QApplication::focusWidget() : Dialog, Qt::Key_Return);
  });
  TCatchScreenFrm *overlay = OpenCatchScreenFrm();
  QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(overlay, QPoint(200, 160));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(200, 160));
  ASSERT_TRUE(Pump([&answered] { return answered && OpenCatchScreenFrm() == nullptr; }));
  EXPECT_TRUE(QFileInfo::exists(file));
  FWindow->activateWindow();
  Pump([] { return FWindow->isActiveWindow(); }, 2000);
  QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : setting;
  QTest::keyRelease(focus, Qt::Key_Return);
  Wait(200);  // fixed: a menu opened again would show within it
  EXPECT_FALSE(FWindow->PopupMenu() && FWindow->PopupMenu()->isVisible()) << "the settings menu opened again";
  if (FWindow->PopupMenu()) {
    FWindow->PopupMenu()->hide();
  }
}

TEST_F(WindowChromeTest, EverySkinKeepsItsTextAndGlyphsReadable) {
  const QString statusText = QStringLiteral("状态栏的文字 status line");
  for (const char *skin : {"default", "chromenight", "chromebare"}) {
    SCOPED_TRACE(skin);
    FWindow->ChangeSkin(QLatin1String(skin));
    ASSERT_EQ(QdTheme().SkinName(), QLatin1String(skin));
    FWindow->ShowStatusText(statusText);
    TQdWB *browser = FWindow->MainPage()->ActiveBrowser();
    browser->Refresh();
    ASSERT_TRUE(Pump([browser] { return browser->ReadyState() == "complete" && !browser->Busy(); }));
    // Fixed: after a change of skin the view draws on without an animation
    // frame the page could tell of.
    Wait(300);
    const QImage shot = Grab();
    ASSERT_TRUE(shot.save(ScreenshotPath(QStringLiteral("chrome_skin_") + QLatin1String(skin))));
    shot.copy(FWindow->width() - 200, 0, 200, 40)
        .save(ScreenshotPath(QStringLiteral("chrome_caption_") + QLatin1String(skin)));
    // The glyphs of the strip.
    for (const TCaptionZone zone : {TCaptionZone::Tray, TCaptionZone::Close}) {
      EXPECT_GE(InkContrast(shot, CaptionZoneRect(zone, FWindow->width())), 4.5) << static_cast<int>(zone);
    }
    // The status text.
    QWidget *status = FWindow->StatusTextPanel();
    EXPECT_GE(InkContrast(shot, QRect(status->mapTo(FWindow, QPoint(0, 0)), status->size())), 4.5);
    // The page's heading and text.
    QWidget *page = Panel("pagePanel");
    EXPECT_GE(InkContrast(shot, QRect(page->mapTo(FWindow, QPoint(0, 0)), QSize(page->width() / 2, 80))), 4.5);
    // No scroll bar on a short page: the document is no wider or taller than
    // its view.
    const std::optional<QVariant> fits =
        qdwindow::EvalIn(*browser, QStringLiteral("document.documentElement.scrollWidth <= innerWidth && "
                                                  "document.documentElement.scrollHeight <= innerHeight"));
    ASSERT_TRUE(fits.has_value());
    EXPECT_TRUE(fits->toBool()) << "a scroll bar on a short page";
    // The dialog's labels and buttons.
    TInternetOptionsFrm *dialog = OpenInternetOptions();
    ASSERT_NE(dialog, nullptr);
    const QImage box = dialog->grab().toImage();
    box.save(ScreenshotPath(QStringLiteral("chrome_internet_options_") + QLatin1String(skin)));
    EXPECT_GE(InkContrast(box, dialog->ProxyLabel()->geometry()), 4.5);
    for (const char *name : {"cleancache", "cleancookies", "cleanhistory", "closewindow"}) {
      auto *button = dialog->findChild<QAbstractButton *>(QLatin1String(name));
      ASSERT_NE(button, nullptr);
      EXPECT_GE(InkContrast(box, QRect(button->mapTo(dialog, QPoint(0, 0)), button->size()).adjusted(4, 4, -4, -4)),
                4.5)
          << name;
    }
    dialog->close();
    Pump([] { return FWindow->findChild<TInternetOptionsFrm *>(QStringLiteral("internetoption")) == nullptr; });
  }
  FWindow->ChangeSkin(QStringLiteral("default"));
}

}  // namespace
}  // namespace window_chrome_test
