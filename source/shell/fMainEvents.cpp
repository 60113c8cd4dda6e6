#include "shell/fMainEvents.h"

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

bool IsFormControlTag(const QString &TagName) {
  for (const char *tag : {"INPUT", "SELECT", "BUTTON"}) {
    if (TagName.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

struct TWalk {
  bool FormControl = false;
  bool Drag = false;
  QString Cursor;
};

TWalk WalkPage(const QList<TPageElement> &Chain) {
  TWalk walk;
  for (const TPageElement &element : Chain) {
    if (IsFormControlTag(element.Tag)) {
      walk.FormControl = true;
      return walk;
    }
    if (!element.HasMove) {
      continue;
    }
    walk.Cursor = element.Cursor.toLower();
    if (element.Move == QLatin1String("0")) {
      break;
    }
    if (element.Move == QLatin1String("1")) {
      walk.Drag = true;
      break;
    }
  }
  return walk;
}

}  // namespace

TPageDrag DecidePageDrag(const QList<TPageElement> &Chain) {
  const TWalk walk = WalkPage(Chain);
  if (walk.FormControl) {
    return TPageDrag::None;
  }
  if (walk.Drag) {
    return TPageDrag::Move;
  }
  if (walk.Cursor == QLatin1String("se-resize") || walk.Cursor == QLatin1String("nw-resize")) {
    return TPageDrag::Resize;
  }
  return TPageDrag::None;
}

bool DecidePageMaximize(const QList<TPageElement> &Chain) {
  const TWalk walk = WalkPage(Chain);
  return !walk.FormControl && walk.Drag;
}

TCaptionZone CaptionStripZone(QPoint Point, int WindowWidth, QRect UserPanel, bool FullScreen) {
  const int x = Point.x();
  const int y = Point.y();
  if (y < 0 || y > 17) {
    const bool aboveInside = y < UserPanel.top() && x < UserPanel.left() + UserPanel.width();
    const bool leftInside = x < UserPanel.left() && y < UserPanel.top() + UserPanel.height();
    return aboveInside || leftInside ? TCaptionZone::Drag : TCaptionZone::None;
  }
  const int fromRight = WindowWidth - x;
  if (fromRight > 64 && fromRight <= 88) {
    return TCaptionZone::Tray;
  }
  if (fromRight > 41 && fromRight <= 65 && FullScreen) {
    return TCaptionZone::LeaveFullScreen;
  }
  return TCaptionZone::None;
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

int NextDebugMode(int DebugMode) { return DebugMode != 0 ? 0 : 1; }

int StepTabIndex(int Index, int Count, int Delta) {
  const int next = Index + Delta;
  return next >= 0 && next < Count ? next : -1;
}

bool IsBookTextFile(const QString &Path) { return Path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive); }

bool DroppedTextOpensTab(const QString &Text) {
  return !Text.trimmed().isEmpty() && !Text.contains(QLatin1String("version:"), Qt::CaseInsensitive);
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

TShortcut CatchWordShortcut(quint8 Modifiers) {
  if (Modifiers & smCtrl) {
    return TShortcut::StopCatchWord;
  }
  if (Modifiers & smAlt) {
    return TShortcut::SaveCatchWord;
  }
  return TShortcut::None;
}

TShortcutDecision DecideShortcut(int Key, Qt::KeyboardModifiers Modifiers, bool CatchWordOn, bool FullScreen) {
  const quint8 held = ShortcutModifiers(Modifiers);
  if (CatchWordOn) {
    const TShortcut action = CatchWordShortcut(held);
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
    return FullScreen ? TShortcutDecision{TShortcut::ToggleFullScreen, true} : TShortcutDecision{TShortcut::Escape, false};
  }
  return {row->Action, row->Handled};
}

TAppEventFilter::TAppEventFilter(TAppEventHost &Host, QObject *parent) : QObject(parent), FHost(Host) {}

bool TAppEventFilter::Key(QEvent *Event) {
  auto *key = static_cast<QKeyEvent *>(Event);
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
  if (decision.Action != TShortcut::None) {
    FHost.RunShortcut(decision.Action);
  }
  return decision.Handled;
}

bool TAppEventFilter::eventFilter(QObject *Watched, QEvent *Event) {
  if (!Watched->isWidgetType()) {
    return false;
  }
  switch (Event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      return Key(Event);
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        FHost.ButtonDown(Watched);
      }
      if (mouse->button() == Qt::RightButton) {
        FGesture = true;
        FGestureStart = mouse->globalPosition().toPoint();
      } else if (mouse->button() == Qt::LeftButton) {
        FGesture = false;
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
