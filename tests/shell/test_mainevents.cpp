// The application events as plain decisions (gesture directions, form
// controls, the walk of page elements, the caption strip, zoom, debug mode,
// tab steps, drops and every row of the shortcut table) and the filter on a
// real widget with simulated keys, strokes and wheel turns, its actions
// recorded by the host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <stdexcept>

#include "common/uAppInfo.h"
#include "shell/fMainCaption.h"
#include "shell/fMainDragDrop.h"
#include "shell/fMainEvents.h"
#include "shell/fMainException.h"
#include "support/qdTestSupport.h"

namespace {

// Directions count clockwise from 1 for up to 8 for up-left, with 0 for none. An axis takes part
// only when it moved more than 30 pixels: (30, -31) is plain up because 30 across is still too
// little, while (-200, 31) is down-left. Negative dy is upwards.
TEST(MainEvents, GestureDirections) {
  const struct {
    int dx, dy, direction;
    const char *name;
  } cases[] = {
      {0, 0, 0, ""},       {20, -20, 0, ""},  {-30, 30, 0, ""},    {-10, -40, 1, "u"}, {40, -40, 2, "ur"},
      {31, 0, 3, "r"},     {40, 40, 4, "dr"}, {0, 31, 5, "d"},     {-40, 40, 6, "dl"}, {-31, 5, 7, "l"},
      {-40, -40, 8, "ul"}, {30, -31, 1, "u"}, {-200, 31, 6, "dl"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    EXPECT_EQ(GetGestureDirection(c.dx, c.dy), c.direction);
    EXPECT_EQ(GestureName(c.direction), QString::fromLatin1(c.name));
  }
  // A number past the last direction gives an empty name, like 0.
  EXPECT_EQ(GestureName(9), QString());
}

// Tags are compared whole and without regard to case, so "INPUTS" is no form control. TEXTAREA is
// not one of the controls either.
TEST(MainEvents, FormControlTagsAndThePageWalk) {
  for (const char *tag : {"INPUT", "input", "Select", "BUTTON"}) {
    EXPECT_TRUE(IsFormControlTag(QString::fromLatin1(tag))) << tag;
  }
  for (const char *tag : {"TEXTAREA", "DIV", "", "INPUTS"}) {
    EXPECT_FALSE(IsFormControlTag(QString::fromLatin1(tag))) << tag;
  }
  // The four values are the tag, whether the element has a move value, that value, and its cursor.
  const TPageElement span{QStringLiteral("SPAN"), false, QString(), QString()};
  const TPageElement move1{QStringLiteral("DIV"), true, QStringLiteral("1"), QString()};
  // The mixed case of the cursor is deliberate in the data: the row with this element expects
  // Resize, so cursors are compared without case.
  const TPageElement move0Resize{QStringLiteral("DIV"), true, QStringLiteral("0"), QStringLiteral("SE-Resize")};
  const TPageElement move0{QStringLiteral("DIV"), true, QStringLiteral("0"), QString()};
  const TPageElement moveOtherNw{QStringLiteral("DIV"), true, QStringLiteral("x"), QStringLiteral("nw-resize")};
  const TPageElement input{QStringLiteral("INPUT"), false, QString(), QString()};
  const struct {
    // The chain runs from the innermost element outwards, so the order of the list is the order of
    // the walk.
    QList<TPageElement> chain;
    TPageDrag drag;
    bool maximize;
    const char *what;
  } cases[] = {
      {{}, TPageDrag::None, false, "nothing under the mouse"},
      {{span, move1}, TPageDrag::Move, true, "inside move=1"},
      {{move0Resize, move1}, TPageDrag::Resize, false, "move=0 with se-resize stops before move=1"},
      {{move0, move1}, TPageDrag::None, false, "move=0 stops"},
      {{moveOtherNw, span}, TPageDrag::Resize, false, "another value walks on with its cursor"},
      {{moveOtherNw, move1}, TPageDrag::Move, true, "a drag wins over the cursor"},
      {{input, move1}, TPageDrag::None, false, "an INPUT inside move=1"},
      {{move1, input}, TPageDrag::Move, true, "move=1 decides before a form ancestor"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The walk ends at the first element that decides. For {moveOtherNw, move1} the value "x"
    // decides nothing and the walk goes on to move=1, which gives Move; with a span behind it the
    // walk runs out and the nw-resize cursor gives Resize. move=0 and an INPUT end it at once.
    EXPECT_EQ(DecidePageDrag(c.chain), c.drag);
    // In this table a double use of the same chain maximizes exactly where it would drag, and
    // never where it would resize.
    EXPECT_EQ(DecidePageMaximize(c.chain), c.maximize);
  }
}

TEST(MainEvents, CaptionStripZones) {
  // The rectangle covers x 10 to 789 and y 40 to 589, which is why 795 counts as right of it and
  // 595 as below it.
  const QRect panel(10, 40, 780, 550);  // the window is 800 wide
  const struct {
    QPoint point;
    bool fullScreen;
    TCaptionZone zone;
  } cases[] = {
      {{300, 25}, false, TCaptionZone::Drag},      // above the panel
      {{5, 300}, false, TCaptionZone::Drag},       // left of it
      {{300, 300}, false, TCaptionZone::None},     // on it
      {{795, 25}, false, TCaptionZone::None},      // above, right of its right edge
      {{5, 595}, false, TCaptionZone::None},       // left, below its bottom
      {{800 - 70, 5}, false, TCaptionZone::Tray},  // 70 from the right in the strip
      {{800 - 88, 17}, false, TCaptionZone::Tray},
      {{800 - 89, 0}, false, TCaptionZone::None},
      {{800 - 64, 5}, false, TCaptionZone::None},
      {{800 - 64, 5}, true, TCaptionZone::LeaveFullScreen},
      {{800 - 42, 5}, true, TCaptionZone::LeaveFullScreen},
      {{800 - 41, 5}, true, TCaptionZone::Close},
      {{800 - 41, 5}, false, TCaptionZone::Close},
      {{800 - 1, 0}, false, TCaptionZone::Close},  // the very corner
      {{800 - 1, 18}, false, TCaptionZone::None},  // below the strip
      {{800 - 42, 5}, false, TCaptionZone::None},  // full screen's place, not in full screen
      {{800 - 65, 5}, true, TCaptionZone::Tray},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y() << " " << c.fullScreen);
    // Counted from the right edge, Close takes 1 to 41 pixels, LeaveFullScreen 42 to 64 and Tray
    // 65 to 88, in rows 0 to 17. Outside full screen the middle piece is None and not handed to a
    // neighbour. At 89 in the top row the answer is None too, although the point lies above the
    // panel.
    EXPECT_EQ(CaptionStripZone(c.point, 800, panel, c.fullScreen), c.zone);
  }
}

TEST(MainEvents, CaptionZoneRectsHoldTheirZonesOnly) {
  const QRect panel(10, 40, 780, 550);
  // Two widths show that the rectangles hang on the right edge of the window and not on a fixed x.
  for (const int width : {800, 1280}) {
    QRect all;
    for (const TCaptionZone zone : {TCaptionZone::Tray, TCaptionZone::LeaveFullScreen, TCaptionZone::Close}) {
      SCOPED_TRACE(testing::Message() << width << " zone " << static_cast<int>(zone));
      const QRect rect = CaptionZoneRect(zone, width);
      // An empty rectangle would make the pixel loops below run zero times and pass, so it stops
      // the test here.
      ASSERT_FALSE(rect.isEmpty());
      EXPECT_FALSE(all.intersects(rect));
      all |= rect;
      // bottom() and right() of a QRect are the last row and column inside it, so both loops
      // include them.
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          // Full screen is passed as true because LeaveFullScreen exists only then. The assertion
          // ends the test at the first wrong pixel, where an expectation would report hundreds.
          ASSERT_EQ(CaptionStripZone({x, y}, width, panel, true), zone) << x << "," << y;
        }
      }
    }
    // Together they are the strip's last 88 pixels, 18 high.
    EXPECT_EQ(all, QRect(width - 88, 0, 88, 18));
    // One pixel further left the strip's zones are over, so the rectangles leave nothing out on
    // that side.
    EXPECT_EQ(CaptionStripZone({width - 89, 5}, width, panel, true), TCaptionZone::None);
  }
  // Drag and None have no rectangle of their own; callers get an empty one.
  EXPECT_TRUE(CaptionZoneRect(TCaptionZone::Drag, 800).isEmpty());
  EXPECT_TRUE(CaptionZoneRect(TCaptionZone::None, 800).isEmpty());
}

TEST(MainEvents, ZoomDebugTabsAndDrops) {
  // One wheel event is one step of 5 whatever its size, and only the sign of the delta counts: 120
  // twice gives 110, and -15 gives 95 like a full notch would.
  EXPECT_EQ(ZoomAfterWheel(ZoomAfterWheel(100, 120), 120), 110);
  EXPECT_EQ(ZoomAfterWheel(100, -15), 95);
  EXPECT_EQ(ZoomAfterWheel(100, 0), 100);
  // Twice from 0 or 1 gives the mode back; from 2 it gives 0, then 1.
  EXPECT_EQ(NextDebugMode(NextDebugMode(0)), 0);
  EXPECT_EQ(NextDebugMode(NextDebugMode(1)), 1);
  EXPECT_EQ(NextDebugMode(2), 0);
  // As 2 leads to 0, this second step fixes 0 to 1, and the pair of steps from 0 above then fixes
  // 1 to 0.
  EXPECT_EQ(NextDebugMode(NextDebugMode(2)), 1);
  // The arguments are the current index, the number of tabs and the step. -1 means there is no tab
  // to go to, so F2 and F3 stop at the ends.
  EXPECT_EQ(StepTabIndex(0, 3, -1), -1);  // F2 on the first tab
  EXPECT_EQ(StepTabIndex(2, 3, 1), -1);   // F3 on the last
  EXPECT_EQ(StepTabIndex(1, 3, 1), 2);
  EXPECT_EQ(StepTabIndex(1, 3, -1), 0);
  for (const char *file : {"/a/b.txt", "/a/B.TXT", "x.Txt"}) {
    EXPECT_TRUE(IsBookTextFile(QString::fromLatin1(file))) << file;
  }
  // Only the last extension counts, so "b.txt.zip" is no book, and a file named "txt" without a
  // dot is none either.
  for (const char *file : {"/a/b.doc", "/a/txt", "/a/b.txt.zip"}) {
    EXPECT_FALSE(IsBookTextFile(QString::fromLatin1(file))) << file;
  }
  EXPECT_TRUE(DroppedTextOpensTab(QStringLiteral("http://127.0.0.1/a")));
  EXPECT_FALSE(DroppedTextOpensTab(QStringLiteral("name\nVersion: 1.0")));
  EXPECT_FALSE(DroppedTextOpensTab(QStringLiteral("  ")));
  // Ctrl+Tab and Ctrl+Shift+Tab go round.
  EXPECT_EQ(CycleTabIndex(2, 3, 1), 0);
  // From index 0 a step of -1 wraps to the last of three tabs, 2. A single tab comes back to
  // itself, and without tabs or without a current one the result is -1.
  EXPECT_EQ(CycleTabIndex(0, 3, -1), 2);
  EXPECT_EQ(CycleTabIndex(1, 3, 1), 2);
  EXPECT_EQ(CycleTabIndex(0, 1, 1), 0);
  EXPECT_EQ(CycleTabIndex(0, 0, 1), -1);
  EXPECT_EQ(CycleTabIndex(-1, 3, 1), -1);
}

TEST(MainEvents, DroppedTextsOpenAsTypedButNoDataFileOrScriptAddress) {
  const struct {
    const char *Text;
    const char *Opened;  // empty: nothing opens
  } cases[] = {
      {"http://127.0.0.1/a", "http://127.0.0.1/a"},
      {"  https://a.example/x \r\n", "https://a.example/x"},
      {"example.com/b", "http://example.com/b"},
      {"qd://home/", "qd://home/"},
      {"about:blank", "about:blank"},
      // A word is searched, as when typed.
      {"星河", "qd://search/?key=%E6%98%9F%E6%B2%B3&t=key&from=addressbar"},
      {"第一章\n开始", "qd://search/?key=%E7%AC%AC%E4%B8%80%E7%AB%A0%E5%BC%80%E5%A7%8B&t=key&from=addressbar"},
      // What a page may hand the user to drop never opens.
      {"data:text/html,<script>alert(1)</script>", ""},
      {" DATA:text/html;base64,PHNjcmlwdD4=", ""},
      {"file:///etc/passwd", ""},
      {"FILE:/home", ""},
      {"javascript:alert(1)", ""},
      {"view-source:http://a/", ""},
      {"name: x\nVersion: 2", ""},
      {"   ", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DroppedTextTarget(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Opened)) << c.Text;
  }
}

// Each row goes through DecideShortcut alone, without a widget. Modifiers have to match exactly:
// Ctrl+W closes a tab, Ctrl+Shift+W all of them, and Ctrl+Alt+W does nothing. Qt reports Shift+Tab
// as Key_Backtab, so the backward step is listed for both key codes.
TEST(MainEvents, EveryShortcutRow) {
  using M = Qt::KeyboardModifiers;
  const M ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, none = Qt::NoModifier;
  const struct {
    int key;
    M mods;
    // With catch word on, a held Ctrl is looked at before the key, so Ctrl+W stops the catching
    // and closes no tab. A key without Ctrl or Alt, such as F2, keeps its usual row.
    bool catchWord, fullScreen;
    TShortcut action;
    // Handled says whether the key is used up. It is separate from the action: Escape outside full
    // screen has an action to run and still passes on to the widget, and Ctrl+Shift+X is used up
    // with nothing to run.
    bool handled;
  } cases[] = {
      {Qt::Key_W, ctrl | shift, false, false, TShortcut::CloseAllTabs, true},
      {Qt::Key_X, ctrl | shift, false, false, TShortcut::Nothing, true},
      {Qt::Key_D, ctrl | shift, false, false, TShortcut::ToggleDebug, true},
      {Qt::Key_T, ctrl | shift, false, false, TShortcut::ReopenClosedTab, true},
      {Qt::Key_Backtab, ctrl | shift, false, false, TShortcut::PreviousTabRound, true},
      {Qt::Key_Tab, ctrl | shift, false, false, TShortcut::PreviousTabRound, true},
      {Qt::Key_Tab, ctrl, false, false, TShortcut::NextTabRound, true},
      {Qt::Key_Tab, none, false, false, TShortcut::None, false},  // the focus moves on
      {Qt::Key_A, ctrl | shift, false, false, TShortcut::None, false},
      {Qt::Key_X, ctrl | alt, false, false, TShortcut::CaptureScreen, true},
      {Qt::Key_C, ctrl | alt, false, false, TShortcut::StartCatchWord, true},
      {Qt::Key_F5, shift, false, false, TShortcut::ReloadAll, true},
      {Qt::Key_Up, alt, false, false, TShortcut::PreviousTab, true},
      {Qt::Key_Down, alt, false, false, TShortcut::NextTab, true},
      {Qt::Key_Escape, none, false, false, TShortcut::Escape, false},
      {Qt::Key_Escape, none, false, true, TShortcut::ToggleFullScreen, true},
      {Qt::Key_F2, none, false, false, TShortcut::PreviousTab, true},
      {Qt::Key_F3, none, false, false, TShortcut::NextTab, true},
      {Qt::Key_F11, none, false, false, TShortcut::ToggleFullScreen, true},
      {Qt::Key_W, ctrl, false, false, TShortcut::CloseTab, true},
      {Qt::Key_N, ctrl, false, false, TShortcut::NewTab, true},
      {Qt::Key_T, ctrl, false, false, TShortcut::NewTab, true},
      {Qt::Key_Q, ctrl, false, false, TShortcut::CloseWindow, true},
      {Qt::Key_I, ctrl, false, false, TShortcut::PageProperties, true},
      {Qt::Key_K, ctrl, false, false, TShortcut::DuplicateTab, true},
      {Qt::Key_R, ctrl, false, false, TShortcut::Reload, true},
      {Qt::Key_S, ctrl, false, false, TShortcut::SaveAs, true},
      {Qt::Key_L, ctrl, false, false, TShortcut::UnlockCopy, true},
      {Qt::Key_F5, none, false, false, TShortcut::Reload, true},  // the engine has no reload key of its own
      {Qt::Key_W, ctrl | alt, false, false, TShortcut::None, false},
      {Qt::Key_A, none, false, false, TShortcut::None, false},
      {Qt::Key_Control, ctrl, false, false, TShortcut::None, false},
      // Catch word on: Ctrl stops it, Alt saves its text, before any row.
      {Qt::Key_Control, ctrl, true, false, TShortcut::StopCatchWord, true},
      {Qt::Key_W, ctrl, true, false, TShortcut::StopCatchWord, true},
      {Qt::Key_Alt, alt, true, false, TShortcut::SaveCatchWord, true},
      {Qt::Key_F2, none, true, false, TShortcut::PreviousTab, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << QKeySequence(c.key | c.mods).toString().toStdString() << " catch word "
                                    << c.catchWord << " full screen " << c.fullScreen);
    const TShortcutDecision decision = DecideShortcut(c.key, c.mods, c.catchWord, c.fullScreen);
    EXPECT_EQ(decision.Action, c.action);
    EXPECT_EQ(decision.Handled, c.handled);
  }
}

// The host of the filter, recording what it is asked to do.
class TRecordingHost : public TAppEventHost {
 public:
  bool HasTab() const override { return Tabs; }
  bool IsFullScreen() const override { return FullScreen; }
  bool CatchWordOn() const override { return CatchWord; }
  void RunShortcut(TShortcut Action) override {
    Shortcuts.append(Action);
    // The filter asks CatchWordOn again for the next key. If the flag stayed set, that key would
    // be taken for another stop and not for its own shortcut.
    if (Action == TShortcut::StopCatchWord) {
      CatchWord = false;
    }
  }
  void RunGesture(const QString &Name) override { Gestures.append(Name); }
  int ZoomPercent() const override { return Zoom; }
  void SetZoomPercent(int Percent) override { Zoom = Percent; }
  void ButtonDown(QObject *) override { ++Buttons; }
  // Every object counts as part of a page, so the test's plain widget gets strokes and wheel turns
  // handled.
  bool IsPageWidget(QObject *) const override { return true; }
  bool Tabs = true, FullScreen = false, CatchWord = false;
  int Zoom = 100, Buttons = 0;
  QList<TShortcut> Shortcuts;
  QStringList Gestures;
};

class MainEventFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.resize(400, 300);
    widget.show();
    widget.activateWindow();
    widget.setFocus();
    // Installed on the application, the filter sees the events of the widget before the widget
    // does.
    qApp->installEventFilter(&filter);
  }
  // Taken out before the fixture's members are destroyed, so the application does not call the
  // filter during the teardown.
  void TearDown() override { qApp->removeEventFilter(&filter); }
  // A right-button stroke from the centre by (dx, dy).
  void Stroke(int dx, int dy) {
    const QPoint start(200, 150);
    QTest::mousePress(&widget, Qt::RightButton, Qt::NoModifier, start);
    // The move has to come between press and release, as it does with a real mouse; the release at
    // the same point then ends the stroke.
    QTest::mouseMove(&widget, start + QPoint(dx, dy));
    QTest::mouseRelease(&widget, Qt::RightButton, Qt::NoModifier, start + QPoint(dx, dy));
  }
  void Wheel(int delta, Qt::KeyboardModifiers mods) {
    // The pixel delta is left empty and the turn is given as the vertical angle delta; 120 is one
    // notch of a usual wheel.
    QWheelEvent wheel(QPointF(200, 150), widget.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so an event on the stack is enough and the result can
    // be tested on the next line.
    QApplication::sendEvent(&widget, &wheel);
  }
  // The order of these members matters: the filter is built from the host, so the host comes
  // first, and it is also destroyed after the filter.
  TRecordingHost host;
  TAppEventFilter filter{host};
  QWidget widget;
};

TEST_F(MainEventFilter, StrokesAreGesturesOrTheMenu) {
  const struct {
    int dx, dy;
    const char *gesture;
  } cases[] = {
      {0, -40, "u"}, {40, -40, "ur"},  {40, 0, "r"},    {40, 40, "dr"}, {0, 40, "d"}, {-40, 40, "dl"},
      {-40, 0, "l"}, {-40, -40, "ul"}, {-10, -40, "u"}, {20, 0, ""},    {0, -20, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    host.Gestures.clear();
    Stroke(c.dx, c.dy);
    // The list must hold exactly one name. A stroke too short for a direction, like (20, 0), still
    // reaches the host once with an empty name, which is different from no call at all.
    EXPECT_EQ(host.Gestures, QStringList{QString::fromLatin1(c.gesture)});
    EXPECT_FALSE(filter.GestureActive());
  }
  // Without a tab the release is used up and nothing runs.
  host.Tabs = false;
  // The last row left its name in the list, so it is cleared before the stroke that must add none.
  host.Gestures.clear();
  Stroke(0, -40);
  EXPECT_TRUE(host.Gestures.isEmpty());
}

TEST_F(MainEventFilter, KeysReachTheHostOnceAndHandledOnesStop) {
  QTest::keyClick(&widget, Qt::Key_F2);
  QTest::keyClick(&widget, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  // A has no row in the table, so it must leave no trace in the list compared at the end.
  QTest::keyClick(&widget, Qt::Key_A);
  QTest::keyClick(&widget, Qt::Key_Escape);
  host.FullScreen = true;
  QTest::keyClick(&widget, Qt::Key_Escape);
  // Catch word on: the Ctrl key itself stops it; X then captures.
  host.CatchWord = true;
  // QTest sends the modifier keys as presses of their own before X. The Ctrl press gives
  // StopCatchWord and the host clears its flag, so X with Ctrl and Alt then finds its normal row.
  QTest::keyClick(&widget, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
  // Order and number are both compared: a click is a press and a release, and each handled
  // shortcut may appear only once.
  EXPECT_EQ(host.Shortcuts,
            (QList<TShortcut>{TShortcut::PreviousTab, TShortcut::ToggleDebug, TShortcut::Escape,
                              TShortcut::ToggleFullScreen, TShortcut::StopCatchWord, TShortcut::CaptureScreen}));
}

TEST_F(MainEventFilter, CtrlWheelStepsTheZoomByFive) {
  Wheel(120, Qt::ControlModifier);
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(host.Zoom, 110);
  Wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(host.Zoom, 105);
  // Without Ctrl the wheel belongs to the page and the zoom stays at 105. Without a tab even Ctrl
  // changes nothing.
  Wheel(120, Qt::NoModifier);
  EXPECT_EQ(host.Zoom, 105);
  host.Tabs = false;
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(host.Zoom, 105);
}

}  // namespace

namespace {

// Reads the file afresh at each call, so a line logged just before is seen.
QString ErrorLog() {
  return QString::fromUtf8(qdtest::ReadBytes(AppDir() + QStringLiteral("logs/error.log")));
}

TEST(MainEvents, WhatAHandlerLetsEscapeIsLoggedAndTheEventUnhandled) {
  // The return type is spelled out because a lambda that only throws would be deduced as void.
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("handler failed 处理"); }));
  // The log line joins the type of the exception and its text with a colon, and the text comes
  // through as UTF-8.
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("std::runtime_error:handler failed 处理")))
      << ErrorLog().toStdString();
  // An int has no type derived from std::exception and no message, so it tests the catch-all and
  // its fixed wording.
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 42; }));
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("unknown exception")));
  // Without an exception the handler's own answer is passed through, here true.
  EXPECT_TRUE(DeliverGuarded([] { return true; }));
}

}  // namespace
