// The application events of every window: the right-button gestures, the
// Ctrl+wheel zoom, the tab steps and the shortcut table, decided on plain
// values and applied to Qt's events by the one application event filter.
#include "shell/fMainEvents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cstdlib>

int GetGestureDirection(int dx, int dy) {
  const bool vertical = std::abs(dy) > GestureThreshold;
  const bool horizontal = std::abs(dx) > GestureThreshold;
  if (vertical && horizontal) {
    if (dy < 0) {
      return dx > 0 ? 2 : 8;
    }
    return dx > 0 ? 4 : 6;
  }
  if (vertical) {
    return dy < 0 ? 1 : 5;
  }
  if (horizontal) {
    return dx < 0 ? 7 : 3;
  }
  return 0;
}

QString GestureName(int direction) {
  static const char *const names[] = {"u", "ur", "r", "dr", "d", "dl", "l", "ul"};
  if (direction < 1 || direction > 8) {
    return QString();
  }
  return QString::fromLatin1(names[direction - 1]);
}

int ZoomAfterWheel(int ZoomPercent, int AngleDeltaY) {
  if (AngleDeltaY > 0) {
    return ZoomPercent + 5;
  }
  if (AngleDeltaY < 0) {
    return ZoomPercent - 5;
  }
  return ZoomPercent;
}

int NextDebugMode(int DebugMode) {
  return DebugMode != 0 ? 0 : 1;
}

int StepTabIndex(int Index, int Count, int Delta) {
  const int next = Index + Delta;
  return next >= 0 && next < Count ? next : -1;
}

int CycleTabIndex(int Index, int Count, int Delta) {
  if (Count <= 0 || Index < 0 || Index >= Count) {
    return -1;
  }
  return ((Index + Delta) % Count + Count) % Count;
}

quint8 ShortcutModifiers(Qt::KeyboardModifiers Modifiers) {
  quint8 held = smNone;
  if (Modifiers & Qt::ControlModifier) {
    held |= smCtrl;
  }
  if (Modifiers & Qt::AltModifier) {
    held |= smAlt;
  }
  if (Modifiers & Qt::ShiftModifier) {
    held |= smShift;
  }
  return held;
}

const TShortcutRow *FindShortcut(int Key, quint8 Modifiers) {
  for (const TShortcutRow &row : ShortcutRows) {
    if (row.Modifiers == Modifiers && (row.Key == Key || row.Key == 0)) {
      return &row;
    }
  }
  return nullptr;
}

TShortcut CatchWordShortcut(quint8 Modifiers, int Key) {
  // The press of Ctrl or Alt itself counts as held: the window system may
  // report a modifier's own press without its flag.
  if ((Modifiers & smCtrl) || Key == Qt::Key_Control) {
    return TShortcut::StopCatchWord;
  }
  if ((Modifiers & smAlt) || Key == Qt::Key_Alt) {
    return TShortcut::SaveCatchWord;
  }
  return TShortcut::None;
}

TShortcutDecision DecideShortcut(int Key, Qt::KeyboardModifiers Modifiers, bool CatchWordOn, bool FullScreen) {
  const quint8 held = ShortcutModifiers(Modifiers);
  if (CatchWordOn) {
    const TShortcut action = CatchWordShortcut(held, Key);
    if (action != TShortcut::None) {
      return {action, true};
    }
  }
  // A modifier alone is no shortcut of the table.
  if (Key == Qt::Key_Control || Key == Qt::Key_Alt || Key == Qt::Key_Shift || Key == Qt::Key_Meta) {
    return {};
  }
  const TShortcutRow *row = FindShortcut(Key, held);
  if (!row) {
    return {};
  }
  if (row->Action == TShortcut::Escape) {
    return FullScreen ? TShortcutDecision{TShortcut::ToggleFullScreen, true}
                      : TShortcutDecision{TShortcut::Escape, false};
  }
  return {row->Action, row->Handled};
}

TAppEventFilter::TAppEventFilter(TAppEventHost &Host, QObject *parent) : QObject(parent), FHost(Host) {}

bool TAppEventFilter::Key(QEvent *Event) {
  auto *key = static_cast<QKeyEvent *>(Event);
  if (!(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && key->key() != Qt::Key_Alt &&
      key->key() != Qt::Key_Control) {
    FCatchKeyHeld = TShortcut::None;  // neither is held: a release went elsewhere
  }
  const TShortcutDecision decision =
      DecideShortcut(key->key(), key->modifiers(), FHost.CatchWordOn(), FHost.IsFullScreen());
  if (decision.Action == TShortcut::None && !decision.Handled) {
    return false;
  }
  if (Event->type() == QEvent::ShortcutOverride) {
    // Claims the key from the window's own shortcuts; the action runs on
    // the key press that follows.
    if (decision.Handled) {
      Event->accept();
    }
    return false;
  }
  const bool catchKey = decision.Action == TShortcut::SaveCatchWord || decision.Action == TShortcut::StopCatchWord;
  if (catchKey) {
    // One hold of Alt saves the note once.
    if (FCatchKeyHeld == decision.Action || key->isAutoRepeat()) {
      return decision.Handled;
    }
    FCatchKeyHeld = decision.Action;
  }
  if (decision.Action != TShortcut::None) {
    FHost.RunShortcut(decision.Action);
  }
  return decision.Handled;
}

namespace {
QPoint GLastLeftPress(-1, -1);
}  // namespace

QPoint LastLeftPress() {
  return GLastLeftPress;
}

bool TAppEventFilter::eventFilter(QObject *Watched, QEvent *Event) {
  // The type first: objects being built or destroyed get other events, and
  // only widgets' input counts (Qt sends input to the window, then the widget).
  switch (Event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      // Asked of the meta-object, never of Watched itself: the filter sees
      // objects of the engine's own classes, whose type information the
      // undefined-behaviour checker cannot read from their vtables.
      if (!QWidget::staticMetaObject.cast(Watched)) {
        return false;
      }
      break;
    default:
      return false;
  }
  switch (Event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      return Key(Event);
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent *>(Event)->key();
      if (key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_AltGr || key == Qt::Key_Meta) {
        FCatchKeyHeld = TShortcut::None;
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        FHost.ButtonDown(Watched);
      }
      if (mouse->button() == Qt::RightButton && FHost.IsPageWidget(Watched)) {
        FGesture = true;
        FGestureStart = mouse->globalPosition().toPoint();
        FHost.RightButtonDownOnPage();
      } else if (mouse->button() == Qt::LeftButton) {
        FGesture = false;
        GLastLeftPress = mouse->globalPosition().toPoint();
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (mouse->button() != Qt::RightButton || !FGesture) {
        return false;
      }
      FGesture = false;
      const QPoint moved = mouse->globalPosition().toPoint() - FGestureStart;
      FGestureStart = QPoint(-1, -1);
      if (!FHost.HasTab()) {
        return true;
      }
      FHost.RunGesture(GestureName(GetGestureDirection(moved.x(), moved.y())));
      return true;
    }
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(Event);
      if (!(wheel->modifiers() & Qt::ControlModifier) || !FHost.HasTab()) {
        return false;
      }
      const int step = wheel->angleDelta().y();
      if (step != 0) {
        FHost.SetZoomPercent(ZoomAfterWheel(FHost.ZoomPercent(), step));
      }
      return true;
    }
    default:
      return false;
  }
}
