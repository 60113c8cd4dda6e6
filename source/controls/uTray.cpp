// The tray icon (see uTray.h).
#include "controls/uTray.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

#include "controls/qdHint.h"
#include "controls/uQdIconList.h"

// --- The system tray ---

namespace {

// Translates between Qt's tray icon and TCustomTrayIcon: Qt's signals become TrayWindowProc
// messages, and changed entries become calls on FTray. FIcon is a plain pointer, so the backend
// must not outlive the icon it serves.
class TSystemTrayBackend : public QObject, public TTrayBackend {
 public:
  // TCustomTrayIcon passes itself here from its own initialiser list, when its later members may
  // not exist yet. The constructor must therefore do no more than store the pointer and connect
  // signals, without calling the icon.
  explicit TSystemTrayBackend(TCustomTrayIcon *Icon) : FIcon(Icon) {
    QObject::connect(&FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      const QPoint at = QCursor::pos();
      switch (reason) {
        // Qt reports a click as one event, while TrayWindowProc expects a press and a release.
        // Both are sent, in this order, because the release emits Click only after a press.
        case QSystemTrayIcon::Trigger:
          FIcon->TrayWindowProc(tmLeftDown, at);
          FIcon->TrayWindowProc(tmLeftUp, at);
          break;
        case QSystemTrayIcon::DoubleClick:
          FIcon->TrayWindowProc(tmLeftDouble, at);
          break;
        case QSystemTrayIcon::MiddleClick:
          FIcon->TrayWindowProc(tmMiddleDown, at);
          FIcon->TrayWindowProc(tmMiddleUp, at);
          break;
        case QSystemTrayIcon::Context:  // the tray opens the menu itself
          FIcon->TrayWindowProc(tmRightDown, at);
          FIcon->TrayWindowProc(tmRightUp, at);
          break;
        case QSystemTrayIcon::Unknown:
          break;
      }
    });
    QObject::connect(&FTray, &QSystemTrayIcon::messageClicked, this,
                     [this] { FIcon->TrayWindowProc(tmBalloonHide, QCursor::pos()); });
    FTimeout.setSingleShot(true);
    // QSystemTrayIcon signals a click on the message but not its disappearance, so this timer
    // stands in for the timeout.
    QObject::connect(&FTimeout, &QTimer::timeout, this,
                     [this] { FIcon->TrayWindowProc(tmBalloonTimeout, QCursor::pos()); });
  }

  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void Add(const TTrayEntry &Entry) override {
    Apply(Entry);
    FTray.show();
  }
  void Modify(const TTrayEntry &Entry) override {
    Apply(Entry);
    // Modify also runs for a new hint or animation frame. Comparing with the balloon shown last
    // keeps such changes from popping up the same balloon again; a new text, title or flag does
    // show it.
    if (Entry.ShowsInfo &&
        (Entry.Info != FShown.Info || Entry.InfoTitle != FShown.InfoTitle || Entry.InfoFlags != FShown.InfoFlags)) {
      ShowBalloon(Entry);
    }
  }
  void Delete() override { FTray.hide(); }
  void ShowBalloon(const TTrayEntry &Entry) override {
    FShown = Entry;
    const QSystemTrayIcon::MessageIcon icon = Entry.InfoFlags == bfInfo      ? QSystemTrayIcon::Information
                                              : Entry.InfoFlags == bfWarning ? QSystemTrayIcon::Warning
                                              : Entry.InfoFlags == bfError   ? QSystemTrayIcon::Critical
                                                                             : QSystemTrayIcon::NoIcon;
    FTray.showMessage(Entry.InfoTitle, Entry.Info, icon, Entry.InfoTimeout);
    // A timeout of 0 or less becomes 1 ms, so the timer always gets a positive interval. Starting
    // it again while it runs restarts the count for the new balloon.
    FTimeout.start(std::max(1, Entry.InfoTimeout));
  }
  void SetMenu(QMenu *Menu) override { FTray.setContextMenu(Menu); }

 private:
  void Apply(const TTrayEntry &Entry) {
    FTray.setIcon(Entry.Icon);
    FTray.setToolTip(Entry.HasTip ? Entry.Tip : QString());
  }

  TCustomTrayIcon *FIcon;
  QSystemTrayIcon FTray;
  QTimer FTimeout;
  TTrayEntry FShown;
};

}  // namespace

std::unique_ptr<TTrayBackend> SystemTrayBackend(TCustomTrayIcon *Icon) {
  return std::make_unique<TSystemTrayBackend>(Icon);
}

// --- The icon ---

TCustomTrayIcon::TCustomTrayIcon(QObject *Owner, std::unique_ptr<TTrayBackend> Backend, const QString &Title)
    : QObject(Owner), FBackend(Backend ? std::move(Backend) : SystemTrayBackend(this)) {
  // While the animation runs, AnimateStep is called once a second.
  FTimer.setInterval(1000);
  connect(&FTimer, &QTimer::timeout, this, &TCustomTrayIcon::AnimateStep);
  FHint = CutToCharacters(Title, TrayTipLength);
  FEntry.Tip = FHint;
  FEntry.HasTip = !FHint.isEmpty();
  FShown = DefaultIcon();
  Refresh();
}

TCustomTrayIcon::~TCustomTrayIcon() {
  if (FVisible) {
    FBackend->Delete();
  }
}

QString TCustomTrayIcon::DefaultTitle() {
  return QGuiApplication::applicationDisplayName();
}

// Tries the icon's own picture, then the application's window icon, then a standard picture of the
// style. The last needs a QApplication, since styles belong to the widgets module; under a plain
// QGuiApplication the result may be null.
QIcon TCustomTrayIcon::DefaultIcon() const {
  if (!FIcon.isNull()) {
    return FIcon;
  }
  QIcon icon = QGuiApplication::windowIcon();
  if (icon.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
    icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);  // a tray entry needs a picture
  }
  return icon;
}

// The entry is updated even while the icon is hidden, so SetVisible(true) later hands the backend
// the current state.
void TCustomTrayIcon::Refresh() {
  FEntry.Icon = FShown;
  if (FVisible) {
    FBackend->Modify(FEntry);
  }
}

void TCustomTrayIcon::SetVisible(bool Value) {
  if (Value == FVisible) {
    return;
  }
  FVisible = Value;
  // An animated icon resumes with the frame it stood on; otherwise the picture goes back to
  // DefaultIcon.
  if (!FAnimate || FShown.isNull()) {
    FShown = DefaultIcon();
  }
  FEntry.Icon = FShown;
  if (Value) {
    FBackend->Add(FEntry);
  } else {
    FBackend->Delete();
  }
  if (FAnimate) {
    if (Value) {
      FTimer.start();
    } else {
      FTimer.stop();
    }
  }
}

void TCustomTrayIcon::SetIcon(const QIcon &Value) {
  FIcon = Value;
  FShown = DefaultIcon();
  Refresh();
}

// A new list does not change the picture at once; the next SetIconIndex or animation step takes it
// from there. Removing the list returns to the default picture immediately.
void TCustomTrayIcon::SetIcons(TqdIconList *Value) {
  FIcons = Value;
  if (Value == nullptr) {
    FShown = DefaultIcon();
    Refresh();
  }
}

void TCustomTrayIcon::SetIconIndex(int Value) {
  if (Value == FIconIndex) {
    return;
  }
  // An index outside the list is remembered but leaves the picture alone: with four items, 9 is
  // stored and the old picture stays.
  FIconIndex = Value;
  if (FIcons && Value >= 0 && Value < FIcons->Count()) {
    FShown = FIcons->Icon(Value);
  }
  Refresh();
}

void TCustomTrayIcon::SetHint(const QString &Value) {
  if (Value == FHint) {
    return;
  }
  // FHint keeps the full text for the comparison above, while the entry carries the text cut to
  // the tray's limit.
  FHint = Value;
  FEntry.Tip = CutToCharacters(Value, TrayTipLength);
  FEntry.HasTip = !FEntry.Tip.isEmpty();
  Refresh();
}

void TCustomTrayIcon::SetAnimate(bool Value) {
  if (Value == FAnimate) {
    return;
  }
  FAnimate = Value;
  // Without a visible icon or any pictures the timer does not start here; SetVisible starts it
  // when the icon appears. Stopping below has no such condition.
  if (FIcons && FIcons->Count() > 0 && FVisible) {
    if (Value) {
      FTimer.start();
    } else {
      FTimer.stop();
    }
  }
  if (!Value) {
    FTimer.stop();
    if (!FShown.isNull()) {
      // The frame replaces the picture given to SetIcon, so that DefaultIcon answers it from now
      // on and a later SetVisible does not bring back the old one.
      FIcon = FShown;  // the current frame stays
    }
  }
}

void TCustomTrayIcon::SetBalloonHint(const QString &Value) {
  if (Value == FBalloonHint) {
    return;
  }
  FBalloonHint = Value;
  FEntry.Info = CutToCharacters(Value, TrayBalloonTextLength);
  // While ShowsInfo is still set, the backend sees the changed text and shows the balloon anew;
  // after the balloon was clicked or timed out, just the entry changes.
  if (FVisible) {
    FBackend->Modify(FEntry);
  }
}

void TCustomTrayIcon::SetBalloonTitle(const QString &Value) {
  if (Value == FBalloonTitle) {
    return;
  }
  FBalloonTitle = Value;
  FEntry.InfoTitle = CutToCharacters(Value, TrayBalloonTitleLength);
  if (FVisible) {
    FBackend->Modify(FEntry);
  }
}

void TCustomTrayIcon::SetPopupMenu(QMenu *Value) {
  FPopupMenu = Value;
  // Qt's tray icon does not take ownership of its context menu, so the menu must be kept alive by
  // its owner.
  FBackend->SetMenu(Value);
}

void TCustomTrayIcon::ShowBalloon() {
  FEntry.ShowsInfo = true;
  FEntry.InfoFlags = FBalloonFlags;
  // Calls the backend directly instead of through Modify, whose comparison would swallow a balloon
  // with the same text as the last one.
  FBackend->ShowBalloon(FEntry);
}

void TCustomTrayIcon::TrayWindowProc(TTrayMessage Message, QPoint At) {
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  switch (Message) {
    case tmMouseMove:
      Q_EMIT MouseMove(keys, At.x(), At.y());
      break;
    case tmLeftDown:
      Q_EMIT MouseDown(Qt::LeftButton, keys, At.x(), At.y());
      FLeftDown = true;
      break;
    case tmLeftUp:
      if (FLeftDown) {
        // Cleared before the signal, so a Click handler that runs its own event loop does not
        // leave a stale press behind. For one tray click the signals come as MouseDown, Click,
        // MouseUp; a release without a press gives MouseUp alone.
        FLeftDown = false;
        Q_EMIT Click();
      }
      Q_EMIT MouseUp(Qt::LeftButton, keys, At.x(), At.y());
      break;
    case tmRightDown:
      Q_EMIT MouseDown(Qt::RightButton, keys, At.x(), At.y());
      break;
    case tmRightUp:
      Q_EMIT MouseUp(Qt::RightButton, keys, At.x(), At.y());
      break;
    case tmMiddleDown:
      Q_EMIT MouseDown(Qt::MiddleButton, keys, At.x(), At.y());
      break;
    case tmMiddleUp:
      Q_EMIT MouseUp(Qt::MiddleButton, keys, At.x(), At.y());
      break;
    case tmLeftDouble:
    case tmRightDouble:
    case tmMiddleDouble:
      Q_EMIT DblClick();
      break;
    case tmBalloonHide:
    case tmBalloonTimeout:
      FEntry.ShowsInfo = false;  // later changes do not show the balloon again
      break;
    case tmEndSession:
      if (FVisible) {
        FBackend->Delete();
      }
      break;
  }
}

void TCustomTrayIcon::AnimateStep() {
  // A slot of Animated may delete this icon. The guarded pointer notices that, and no member may
  // be touched afterwards.
  QPointer<TCustomTrayIcon> self(this);
  Q_EMIT Animated();
  if (!self) {
    return;
  }
  const int count = FIcons ? FIcons->Count() : 0;
  // Wraps at the end: with four pictures index 2 leads to 3, and 3 leads to 0. An empty or absent
  // list also gives 0.
  const int next = count > 0 && FIconIndex + 1 < count ? FIconIndex + 1 : 0;
  // With a single picture the index never moves, and SetIconIndex would return early. The picture
  // is fetched and sent here instead, so that a replaced list still shows.
  if (next == FIconIndex) {
    if (FIcons && next < count) {
      FShown = FIcons->Icon(next);
    }
    Refresh();
    return;
  }
  SetIconIndex(next);
}

// --- Hiding to the tray ---

THideAction TrayHideAction(bool TrayAvailable, bool IconVisible) {
  // Hiding needs both a tray and a visible icon in it; otherwise the user would have no icon to
  // bring the window back with, so it is minimised.
  return TrayAvailable && IconVisible ? haHideToTray : haMinimize;
}

THideAction HideToTray(QWidget *Window, const TCustomTrayIcon *Tray) {
  // Without a tray icon both answers are false, which leads to minimising. The action is returned
  // even when Window is null and nothing was done.
  const THideAction action = TrayHideAction(Tray != nullptr && Tray->Available(), Tray != nullptr && Tray->Visible());
  if (Window != nullptr) {
    if (action == haHideToTray) {
      Window->hide();
    } else {
      Window->showMinimized();
    }
  }
  return action;
}
