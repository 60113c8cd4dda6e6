// The program's icon in the desktop's tray: its tip, its menu, an optional
// animation over the frames of an icon list, balloon notices, and the mouse
// on the icon turned into click, double-click, down and up events.
//
// The icon keeps its tray entry (TTrayEntry) itself and hands every change
// to a backend: the system tray through QSystemTrayIcon, or a recorder in
// tests. Texts are Unicode, cut to 127 (tip), 255 (balloon text) and 63
// (balloon title) UTF-16 units without splitting a character. When the
// desktop has no tray, HideToTray minimises the window instead, so that it
// can always be found again. Main thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "controls/uQdIconList.h"

class QWidget;

enum TBalloonFlags { bfNone, bfInfo, bfWarning, bfError };

constexpr int TrayTipLength = 127;
constexpr int TrayBalloonTextLength = 255;
constexpr int TrayBalloonTitleLength = 63;

// The tray entry.
struct TTrayEntry {
  QIcon Icon;
  QString Tip;
  bool HasTip = false;
  QString Info;  // the balloon
  QString InfoTitle;
  int InfoTimeout = 3000;
  TBalloonFlags InfoFlags = bfNone;
  bool ShowsInfo = false;  // a balloon shows; changes of its texts show it again
};

// What the events of the entry are.
enum TTrayMessage {
  tmMouseMove,
  tmLeftDown,
  tmLeftUp,
  tmRightDown,
  tmRightUp,
  tmMiddleDown,
  tmMiddleUp,
  tmLeftDouble,
  tmRightDouble,
  tmMiddleDouble,
  tmBalloonHide,
  tmBalloonTimeout,
  tmEndSession
};

// Where the entry lives.
class TTrayBackend {
 public:
  virtual ~TTrayBackend() = default;
  // Whether the desktop has a tray at all.
  virtual bool Available() const = 0;
  virtual void Add(const TTrayEntry &Entry) = 0;
  virtual void Modify(const TTrayEntry &Entry) = 0;
  virtual void Delete() = 0;
  virtual void ShowBalloon(const TTrayEntry &Entry) = 0;
  virtual void SetMenu(QMenu *Menu) = 0;
};

class TCustomTrayIcon;
// The system tray (QSystemTrayIcon); its mouse events go to Icon.
std::unique_ptr<TTrayBackend> SystemTrayBackend(TCustomTrayIcon *Icon);

class TCustomTrayIcon : public QObject {
  Q_OBJECT

 public:
  // Invisible at first; the tip is Title (no tip when it is empty). Without a
  // backend the icon lives in the system tray.
  explicit TCustomTrayIcon(QObject *Owner = nullptr, std::unique_ptr<TTrayBackend> Backend = nullptr,
                           const QString &Title = DefaultTitle());
  ~TCustomTrayIcon() override;

  static QString DefaultTitle();

  bool Available() const { return FBackend->Available(); }
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  QIcon Icon() const { return FIcon; }
  void SetIcon(const QIcon &Value);
  TqdIconList *Icons() const { return FIcons; }
  void SetIcons(TqdIconList *Value);
  int IconIndex() const { return FIconIndex; }
  virtual void SetIconIndex(int Value);
  QString Hint() const { return FHint; }
  void SetHint(const QString &Value);
  bool Animate() const { return FAnimate; }
  void SetAnimate(bool Value);
  int AnimateInterval() const { return FTimer.interval(); }
  void SetAnimateInterval(int Value) { FTimer.setInterval(std::max(1, Value)); }
  QString BalloonHint() const { return FBalloonHint; }
  void SetBalloonHint(const QString &Value);
  QString BalloonTitle() const { return FBalloonTitle; }
  void SetBalloonTitle(const QString &Value);
  int BalloonTimeout() const { return FEntry.InfoTimeout; }
  void SetBalloonTimeout(int Value) { FEntry.InfoTimeout = std::max(0, Value); }
  TBalloonFlags BalloonFlags() const { return FBalloonFlags; }
  void SetBalloonFlags(TBalloonFlags Value) { FBalloonFlags = Value; }
  QMenu *PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu *Value);

  // Shows the balloon with the current text and title.
  virtual void ShowBalloon();
  // The entry as the tray has it.
  const TTrayEntry &Entry() const { return FEntry; }
  // The shown icon (a frame of Icons, Icon, or the application's icon).
  QIcon ShownIcon() const { return FShown; }

  // An event of the entry, with the cursor's screen position.
  virtual void TrayWindowProc(TTrayMessage Message, QPoint At);
  // One step of the animation (the timer's handler).
  virtual void AnimateStep();

 Q_SIGNALS:
  void Click();
  void DblClick();
  void MouseMove(Qt::KeyboardModifiers Modifiers, int X, int Y);
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
  void Animated();

 private:
  QIcon DefaultIcon() const;
  void Refresh();

  std::unique_ptr<TTrayBackend> FBackend;
  TTrayEntry FEntry;
  bool FAnimate = false;
  QIcon FShown;
  QIcon FIcon;
  QPointer<TqdIconList> FIcons;
  QPointer<QMenu> FPopupMenu;
  QTimer FTimer;
  QString FHint;
  int FIconIndex = 0;
  bool FVisible = false;
  bool FLeftDown = false;
  QString FBalloonHint;
  QString FBalloonTitle;
  TBalloonFlags FBalloonFlags = bfNone;
};

// The published form of the tray icon.
using TTrayIcon = TCustomTrayIcon;

// What "hide to the tray" does.
enum THideAction { haHideToTray, haMinimize };
// Hidden only where the icon can be seen in a tray; otherwise minimised.
THideAction TrayHideAction(bool TrayAvailable, bool IconVisible);
// Hides Window to the tray, or minimises it when Tray cannot be seen in a tray.
THideAction HideToTray(QWidget *Window, const TCustomTrayIcon *Tray);
