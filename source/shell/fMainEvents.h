// The application events of every window: right-button gestures, Ctrl+wheel
// zoom, the tab steps and the keyboard shortcuts. The decisions are plain
// functions of values; TAppEventFilter applies them to Qt's events and hands
// the actions to its host (the main window, fMainEventHost.h).
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <Qt>

// Right-button strokes shorter than this (in each axis) are no gesture.
constexpr int GestureThreshold = 30;

// 0 none; 1 up, 2 up-right, 3 right, 4 down-right, 5 down, 6 down-left,
// 7 left, 8 up-left; dy grows downwards.
int GetGestureDirection(int dx, int dy);
// The argument of the page's onGesture for a direction 1..8 ("u", "ur",
// ...); empty for 0 and anything else.
QString GestureName(int direction);

// Ctrl+wheel: 5 more per forward turn, 5 less per backward turn.
int ZoomAfterWheel(int ZoomPercent, int AngleDeltaY);
// Ctrl+Shift+D: any mode but 0 becomes 0, 0 becomes 1.
int NextDebugMode(int DebugMode);
// The tab Delta away from Index, or -1 when that is outside 0..Count-1.
int StepTabIndex(int Index, int Count, int Delta);
// The same going round: past the last tab comes the first and before the
// first the last; -1 without tabs or with Index outside them.
int CycleTabIndex(int Index, int Count, int Delta);

// The actions of the shortcut table.
enum class TShortcut : quint8 {
  None,
  CloseAllTabs,
  Nothing,
  ToggleDebug,
  ReopenClosedTab,
  CaptureScreen,
  StartCatchWord,
  ReloadAll,
  PreviousTab,
  NextTab,
  PreviousTabRound,  // Ctrl+Shift+Tab: from the first to the last
  NextTabRound,      // Ctrl+Tab: from the last to the first
  Escape,            // leaves full screen (handled), else stops the page (not handled)
  ToggleFullScreen,
  CloseTab,
  NewTab,
  CloseWindow,
  PageProperties,
  DuplicateTab,
  Reload,
  SaveAs,
  UnlockCopy,
  StopCatchWord,  // catch word on, Ctrl held
  SaveCatchWord,  // catch word on, Alt held
};

enum TShortcutModifier : quint8 { smNone = 0, smCtrl = 1, smAlt = 2, smShift = 4 };

// Key 0 stands for any key of those modifiers.
struct TShortcutRow {
  int Key;
  quint8 Modifiers;
  TShortcut Action;
  bool Handled;
};

// The first matching row applies; the modifiers must be exactly those held.
inline constexpr TShortcutRow ShortcutRows[] = {
    {Qt::Key_W, smCtrl | smShift, TShortcut::CloseAllTabs, true},
    {Qt::Key_X, smCtrl | smShift, TShortcut::Nothing, true},
    {Qt::Key_D, smCtrl | smShift, TShortcut::ToggleDebug, true},
    {Qt::Key_T, smCtrl | smShift, TShortcut::ReopenClosedTab, true},
    // Shift+Tab comes as Backtab from the window system, as Tab from others.
    {Qt::Key_Backtab, smCtrl | smShift, TShortcut::PreviousTabRound, true},
    {Qt::Key_Tab, smCtrl | smShift, TShortcut::PreviousTabRound, true},
    {0, smCtrl | smShift, TShortcut::None, false},
    {Qt::Key_X, smCtrl | smAlt, TShortcut::CaptureScreen, true},
    {Qt::Key_C, smCtrl | smAlt, TShortcut::StartCatchWord, true},
    {Qt::Key_F5, smShift, TShortcut::ReloadAll, true},
    // The old engine reloaded on F5 by itself; this one does not.
    {Qt::Key_F5, smNone, TShortcut::Reload, true},
    {Qt::Key_Up, smAlt, TShortcut::PreviousTab, true},
    {Qt::Key_Down, smAlt, TShortcut::NextTab, true},
    {Qt::Key_Escape, smNone, TShortcut::Escape, false},
    {Qt::Key_F2, smNone, TShortcut::PreviousTab, true},
    {Qt::Key_F3, smNone, TShortcut::NextTab, true},
    {Qt::Key_F11, smNone, TShortcut::ToggleFullScreen, true},
    {Qt::Key_Tab, smCtrl, TShortcut::NextTabRound, true},
    {Qt::Key_W, smCtrl, TShortcut::CloseTab, true},
    {Qt::Key_N, smCtrl, TShortcut::NewTab, true},
    {Qt::Key_T, smCtrl, TShortcut::NewTab, true},
    {Qt::Key_Q, smCtrl, TShortcut::CloseWindow, true},
    {Qt::Key_I, smCtrl, TShortcut::PageProperties, true},
    {Qt::Key_K, smCtrl, TShortcut::DuplicateTab, true},
    {Qt::Key_R, smCtrl, TShortcut::Reload, true},
    {Qt::Key_S, smCtrl, TShortcut::SaveAs, true},
    {Qt::Key_L, smCtrl, TShortcut::UnlockCopy, true},
};

quint8 ShortcutModifiers(Qt::KeyboardModifiers Modifiers);
// The row of a key, or nullptr. Letters are Qt's upper-case key codes.
const TShortcutRow *FindShortcut(int Key, quint8 Modifiers);
// What a key does while catch word is on: StopCatchWord with Ctrl held (or
// the press of Ctrl itself), else SaveCatchWord with Alt (or its press),
// else None (the table applies).
TShortcut CatchWordShortcut(quint8 Modifiers, int Key = 0);
// The whole decision for one key: the action and whether the key is used
// up. Escape is resolved by FullScreen.
struct TShortcutDecision {
  TShortcut Action = TShortcut::None;
  bool Handled = false;
};
TShortcutDecision DecideShortcut(int Key, Qt::KeyboardModifiers Modifiers, bool CatchWordOn, bool FullScreen);

// What the filter asks of the main window.
class TAppEventHost {
 public:
  virtual ~TAppEventHost() = default;
  virtual bool HasTab() const = 0;
  virtual bool IsFullScreen() const = 0;
  virtual bool CatchWordOn() const = 0;
  // One action of the shortcut table (Escape already resolved: the filter
  // sends ToggleFullScreen in full screen and Escape to stop the page).
  virtual void RunShortcut(TShortcut Action) = 0;
  // The right-button release: a gesture's name for the page's onGesture,
  // or empty: the held context menu shows.
  virtual void RunGesture(const QString &Name) = 0;
  virtual int ZoomPercent() const = 0;
  virtual void SetZoomPercent(int Percent) = 0;
  // A left or right button goes down on Target (the address box's list
  // closes unless Target belongs to the address box).
  virtual void ButtonDown(QObject *Target) = 0;
  // Strokes count on pages only (the engine's render widget).
  virtual bool IsPageWidget(QObject *Target) const = 0;
  // The right button went down on a page: the engine's context menu
  // request is held until the release.
  virtual void RightButtonDownOnPage() {}
};

// The one application event filter: keys before the focused widget sees
// them, the right-button stroke, Ctrl+wheel. Only events of widgets count
// (Qt sends input to the window first, then to the widget).
class TAppEventFilter : public QObject {
 public:
  explicit TAppEventFilter(TAppEventHost &Host, QObject *parent = nullptr);
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  // The gesture state: the right button is down at this screen point.
  bool GestureActive() const { return FGesture; }

 private:
  bool Key(QEvent *Event);
  TAppEventHost &FHost;
  bool FGesture = false;
  // Catch word acted on this hold of Ctrl or Alt: the presses that follow
  // until it is let go (its own press, a key with it, a repeat) act no more.
  TShortcut FCatchKeyHeld = TShortcut::None;
  QPoint FGestureStart{-1, -1};
};

// The screen point of the latest left button press the filter saw.
QPoint LastLeftPress();
