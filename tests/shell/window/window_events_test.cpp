// The application events in the real main window, offscreen: right-button
// strokes on a page call its onGesture (a short one asks for the held
// context menu), shortcut rows act on the tabs (F2 on the first and F3 on
// the last change nothing), Ctrl+Shift+D toggles and stores the debug mode,
// the capture and catch-word rows open the capture window and the note,
// Ctrl+wheel steps the zoom, and a dropped text file is imported and its
// reader page opens, dropped text opens in a tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/qdTabs.h"
#include "controls/uQdTheme.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "shell/capture/fCacthScreen.h"
#include "shell/capture/fCatchWord.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebScripts.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainDragDrop.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_events_test {
namespace {

using qdwindow::Pump;

class AppEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = AppDir() + QStringLiteral("system/ev/");
    QDir().mkpath(dir);
    qdtest::WriteBytes(dir + QStringLiteral("g.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>gestures</title></head><body style="margin:0"><div style="width:100%;height:600px">page</div><script>
window.gestures = [];
function onGesture(g) { window.gestures.push(g); }
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("d.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>drag</title></head><body style="margin:0">
<div move="1" style="height:100px"><span>drag me</span></div>
<div move="0" style="height:100px;cursor:se-resize">resize</div>
<div move="1" style="height:100px"><input style="width:300px;height:40px"></div>
</body></html>)");
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() { qdwindow::CloseMainWindow(FWindow); }
  void SetUp() override {
    FWindow->CloseAllTabs();
    ASSERT_TRUE(Pump([] { return FWindow->MainPage()->Count() <= 1; }));
  }
  // The context menus of the page that are shown now (the engine's, held
  // from the press or shown by the engine itself when it asked late).
  static int PageMenusShown() {
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu *>(w) && w->isVisible()) {
        ++shown;
      }
    }
    return shown;
  }
  static void ClosePageMenus() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu *>(w) && w->isVisible()) {
        w->close();
      }
    }
    Pump([] { return PageMenusShown() == 0; });
  }
  static TQdWB *OpenGesturePage() {
    TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("qd://ev/g.htm"));
    TQdWB *browser = sheet->Browser();
    EXPECT_TRUE(
        Pump([browser] { return browser->DocumentTitle() == "gestures" && browser->ReadyState() == "complete"; }));
    EXPECT_TRUE(Pump([browser] { return browser->focusProxy() != nullptr; }));
    return browser;
  }
  static QString Eval(TQdWB *Browser, const QString &Code) { return qdwindow::EvalText(Browser, Code); }
  static int ActiveIndex() { return FWindow->MainPage()->IndexOfSheet(FWindow->MainPage()->ActiveSheet()); }
  static void Key(int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow;
    QTest::keyClick(target, Qt::Key(KeyCode), Mods);
  }

  static TQDMainFrm5 *FWindow;
};
TQDMainFrm5 *AppEventsTest::FWindow = nullptr;

TEST_F(AppEventsTest, StrokesOnThePageCallOnGestureOrAskForTheMenu) {
  TQdWB *browser = OpenGesturePage();
  QWidget *page = browser->focusProxy();
  const struct {
    int dx, dy;
  } strokes[] = {{0, -40}, {40, -40}, {40, 0}, {40, 40}, {0, 40}, {-40, 40}, {-40, 0}, {-40, -40}, {20, 0}};
  for (const auto &s : strokes) {
    const QPoint start(300, 300);
    QTest::mousePress(page, Qt::RightButton, {}, start);
    QTest::mouseMove(page, start + QPoint(s.dx, s.dy));
    QTest::mouseRelease(page, Qt::RightButton, {}, start + QPoint(s.dx, s.dy));
  }
  EXPECT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("window.gestures.length")) == "8"; }));
  EXPECT_EQ(Eval(browser, QStringLiteral("window.gestures.join(',')")), QStringLiteral("u,ur,r,dr,d,dl,l,ul"));
  // Only the short stroke shows the engine's context menu, once.
  EXPECT_TRUE(Pump([] { return PageMenusShown() == 1; }));
  Pump([] { return false; }, 300);  // fixed: a second menu would show within it
  EXPECT_EQ(PageMenusShown(), 1);
  ClosePageMenus();
}

TEST_F(AppEventsTest, ShortcutRowsActOnTheTabsCaptureAndCatchWords) {
  OpenGesturePage();
  OpenGesturePage();
  const int count = FWindow->MainPage()->Count();
  ASSERT_GE(count, 2);
  FWindow->MainPage()->SetActiveTab(0);
  Key(Qt::Key_F2);  // the first tab: nothing
  EXPECT_EQ(ActiveIndex(), 0);
  Key(Qt::Key_F3);
  EXPECT_EQ(ActiveIndex(), 1);
  FWindow->MainPage()->SetActiveTab(count - 1);
  Key(Qt::Key_F3);  // the last tab: nothing
  EXPECT_EQ(ActiveIndex(), count - 1);
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(ActiveIndex(), count - 2);
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(ActiveIndex(), count - 1);
  // Ctrl+K duplicates the active tab at the end; Ctrl+W closes it again.
  const QString url = FWindow->MainPage()->ActiveBrowser()->LocationURL();
  Key(Qt::Key_K, Qt::ControlModifier);
  ASSERT_TRUE(Pump([&] { return FWindow->MainPage()->Count() == count + 1; }));
  EXPECT_EQ(FWindow->MainPage()->GetSheet(count)->GetInfo(QStringLiteral("URL")), url);
  FWindow->MainPage()->SetActiveTab(count);
  Key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(Pump([&] { return FWindow->MainPage()->Count() == count; }));
  // Debug mode from a stored 2: 0, then 1, stored each time.
  SetDebugMode(2);
  Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(DebugMode(), 0);
  EXPECT_EQ(FWindow->StatusText().trimmed(), GetUIText(QStringLiteral("DEBUG MODE CLOSE, PLEASE REFRESH PAGE")));
  Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(DebugMode(), 1);
  EXPECT_EQ(SettingInteger(QString(), QStringLiteral("DEBUG"), -1, false), 1);
  Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(DebugMode(), 0);
  // The rows of capture and catch word: the capture window opens (and is
  // closed again), catching starts, Alt saves the note, Ctrl stops it.
  ASSERT_EQ(OpenCatchScreenFrm(), nullptr);
  Key(Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_NE(OpenCatchScreenFrm(), nullptr);
  OpenCatchScreenFrm()->close();
  EXPECT_TRUE(Pump([] { return OpenCatchScreenFrm() == nullptr; }));
  Key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(FWindow->CatchingWords());
  const QString notes = QDir::cleanPath(qdtest::FreshDir(QStringLiteral("events-notes")));
  SettingValue(QString(), QStringLiteral("catchword_dir"), notes, true);
  FWindow->CatchWordFrm()->Memo()->setPlainText(QStringLiteral("笔记"));
  FWindow->ShowStatusText(QStringLiteral("before"));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : FWindow, Qt::Key_Alt, Qt::AltModifier);
  // The status line says where the note went.
  ASSERT_EQ(QDir(notes).entryList(QDir::Files).size(), 1);
  EXPECT_TRUE(FWindow->StatusText().trimmed().startsWith(GetUIText(QStringLiteral("save success"))));
  EXPECT_TRUE(FWindow->StatusText().contains(QDir(notes).entryList(QDir::Files).first()));
  EXPECT_TRUE(FWindow->CatchingWords());
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : FWindow, Qt::Key_Control,
                  Qt::ControlModifier);
  EXPECT_FALSE(FWindow->CatchingWords());
  SettingValue(QString(), QStringLiteral("catchword_dir"), QStringLiteral(" "), true);
  FWindow->CatchWordFrm()->close();
}

TEST_F(AppEventsTest, CtrlWheelTwiceGives110Percent) {
  TQdWB *browser = OpenGesturePage();
  QWidget *page = browser->focusProxy();
  browser->SetZoomPercent(100);
  for (int i = 0; i < 2; ++i) {
    QWheelEvent wheel(QPointF(200, 200), page->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &wheel);
  }
  EXPECT_EQ(browser->ZoomPercent(), 110);
  EXPECT_TRUE(FWindow->StatusText().trimmed().endsWith(QStringLiteral("110%"))) << FWindow->StatusText().toStdString();
}

TEST_F(AppEventsTest, DropsImportTextFilesAndOpenDroppedText) {
  const QString dir = qdtest::FreshDir(QStringLiteral("drops"));
  qdtest::WriteBytes(dir + QStringLiteral("书.TXT"), QStringLiteral("第一章 开始\n正文一行。\n").toUtf8());
  qdtest::WriteBytes(dir + QStringLiteral("a.doc"), "not a book");
  const auto drop = [](QWidget *Target, QMimeData *Data) {
    QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent dropped(QPointF(20, 10), Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &dropped);
  };
  QMimeData files;
  files.setUrls(
      {QUrl::fromLocalFile(dir + QStringLiteral("a.doc")), QUrl::fromLocalFile(dir + QStringLiteral("书.TXT"))});
  const int before = FWindow->MainPage()->Count();
  drop(FWindow, &files);
  // The book is in the store and its reader page opens in a new tab (the
  // .doc is left alone), showing the book's first chapter.
  const QString id = BookIdOf(ExpandAppPath(dir + QStringLiteral("书.TXT")));
  ASSERT_FALSE(TReadThread::GetCatelogFile(id).isEmpty());
  ASSERT_EQ(FWindow->MainPage()->Count(), before + 1);
  TqdTabSheet *reader = FWindow->MainPage()->GetSheet(before);
  EXPECT_EQ(reader->GetInfo(QStringLiteral("URL")), ReaderPageAddress(id, QStringLiteral("url")));
  EXPECT_TRUE(Pump([&] {
    return Eval(reader->Browser(), QStringLiteral("document.getElementById('chapterText').innerText"))
        .contains(QStringLiteral("正文一行"));
  }));
  qdwindow::PagePainted(*reader->Browser());
  reader->Browser()->grab().save(qdwindow::ScreenshotPath(QStringLiteral("events_dropped_book")));

  const int count = FWindow->MainPage()->Count();
  QMimeData text;
  text.setText(QStringLiteral("qd://ev/g.htm"));
  drop(FWindow->MainPage()->Tabs(), &text);
  EXPECT_EQ(FWindow->MainPage()->Count(), count + 1);
  QMimeData manifest;
  manifest.setText(QStringLiteral("name: x\nVersion: 2"));
  drop(FWindow->MainPage()->Tabs(), &manifest);
  EXPECT_EQ(FWindow->MainPage()->Count(), count + 1);
}

TEST_F(AppEventsTest, PageElementsDragResizeOrLeaveTheWindow) {
  TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("qd://ev/d.htm"));
  TQdWB *browser = sheet->Browser();
  ASSERT_TRUE(Pump([browser] { return browser->DocumentTitle() == "drag" && browser->ReadyState() == "complete"; }));
  QList<TPageDrag> decisions;
  browser->AddMethodNames({QStringLiteral("pagedrag")});
  browser->OnCallMethod = [&decisions](TQdWB *Sender, const QString &Name, Variant &, int, const TArrVar &Args) {
    if (Name == QLatin1String("PAGEDRAG")) {
      decisions << WindowDragByPage(Sender, Args.value(0), Args.value(1).ToBool());
    }
  };
  auto listening = std::make_shared<bool>(false);
  browser->RunProgramScript(PageScript(QStringLiteral("qdpagedrag.js")),
                            [listening](const Variant &) { *listening = true; });
  ASSERT_TRUE(Pump([listening] { return *listening; }));
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(300, 350)));
  QWidget *page = browser->focusProxy();
  int clicks = 0;
  for (const int y : {50, 150, 220}) {
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(100, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(100, y));
    ++clicks;
    ASSERT_TRUE(Pump([&] { return decisions.size() >= clicks; })) << y;
    qdwindow::Wait(QApplication::doubleClickInterval() + 50);  // apart, so that no double click is seen
  }
  ASSERT_GE(decisions.size(), 3);
  EXPECT_EQ(decisions.value(0), TPageDrag::Move);
  EXPECT_EQ(decisions.value(1), TPageDrag::Resize);
  EXPECT_EQ(decisions.value(2), TPageDrag::None);  // inside an INPUT
  // The double click's walk (the engine offscreen makes no dblclick of
  // simulated clicks): on move="1" it maximises the window, then restores it.
  decisions.clear();
  FWindow->showNormal();
  const QString dbl = QStringLiteral(
      "window.external.pagedrag([{tag: 'SPAN', hasMove: false, move: '', cursor: ''}, "
      "{tag: 'DIV', hasMove: true, move: '1', cursor: ''}], true);");
  browser->RunProgramScript(dbl);
  ASSERT_TRUE(Pump([&] { return decisions.contains(TPageDrag::Move) && FWindow->isMaximized(); }));
  browser->RunProgramScript(dbl);
  EXPECT_TRUE(Pump([&] { return decisions.size() == 2 && !FWindow->isMaximized(); }));
  FWindow->showNormal();
}

}  // namespace
}  // namespace window_events_test
