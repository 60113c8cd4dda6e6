// The main window's caption strip: the glyphs of its zones (the tray, leaving
// full screen, closing) drawn in the skin's text colour with hover and
// pressed states, their clicks, the drag zone beside the user panel, a
// double click that maximises and restores, and the window's return from
// minimised.
#include "shell/fMainCaption.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWindowStateChangeEvent>
#include <functional>

#include "controls/uQdTheme.h"
#include "shell/fMain.h"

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
  if (fromRight > 0 && fromRight <= 41) {
    return TCaptionZone::Close;
  }
  return TCaptionZone::None;
}

QRect CaptionZoneRect(TCaptionZone Zone, int WindowWidth) {
  switch (Zone) {
    case TCaptionZone::Tray:
      return QRect(WindowWidth - 88, 0, 24, 18);
    case TCaptionZone::LeaveFullScreen:
      return QRect(WindowWidth - 64, 0, 23, 18);
    case TCaptionZone::Close:
      return QRect(WindowWidth - 41, 0, 41, 18);
    case TCaptionZone::None:
    case TCaptionZone::Drag:
      break;
  }
  return QRect();
}

namespace {

// The zones that have a glyph, in their order along the strip.
constexpr TCaptionZone GlyphZones[] = {TCaptionZone::Tray, TCaptionZone::LeaveFullScreen, TCaptionZone::Close};

// The close zone's hover colour: the one every desktop gives its close
// button, with white glyph on it whatever the skin.
const QColor CloseHot(0xE8, 0x11, 0x23);

QString ZoneTip(TCaptionZone Zone) {
  switch (Zone) {
    case TCaptionZone::Tray:
      return GetUIText(QStringLiteral("hide"));
    case TCaptionZone::LeaveFullScreen:
      return GetUIText(QStringLiteral("leave full screen"));
    case TCaptionZone::Close:
      return GetUIText(QStringLiteral("close window"));
    case TCaptionZone::None:
    case TCaptionZone::Drag:
      break;
  }
  return QString();
}

void PaintGlyph(QPainter &Painter, TCaptionZone Zone, const QRect &Rect, const QColor &Colour) {
  // Lines on pixel centres, so that their core is the full colour.
  Painter.setPen(QPen(Colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  Painter.setBrush(Qt::NoBrush);
  const QPointF c(Rect.left() + Rect.width() / 2 + 0.5, Rect.top() + Rect.height() / 2 + 0.5);
  switch (Zone) {
    case TCaptionZone::Tray:  // a bar at the foot: down into the tray
      Painter.drawLine(QPointF(c.x() - 5, c.y() + 3), QPointF(c.x() + 5, c.y() + 3));
      break;
    case TCaptionZone::LeaveFullScreen:  // two windows, one behind the other
      Painter.drawRect(QRectF(c.x() - 5, c.y() - 2, 7, 7));
      Painter.drawPolyline(
          QPolygonF({QPointF(c.x() - 3, c.y() - 4), QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 3)}));
      break;
    case TCaptionZone::Close:
      Painter.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
      Painter.drawLine(QPointF(c.x() + 4.5, c.y() - 4.5), QPointF(c.x() - 4.5, c.y() + 4.5));
      break;
    case TCaptionZone::None:
    case TCaptionZone::Drag:
      break;
  }
}

// While a glyph is hot: the mouse that goes from the strip straight into a
// child widget leaves the window no leave event of its own, so the child's
// enter clears the glyph.
class THotZoneWatch : public QObject {
 public:
  THotZoneWatch(QWidget *Window, std::function<void()> Clear)
      : QObject(Window), FWindow(Window), FClear(std::move(Clear)) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::Enter && Watched != FWindow && Watched->isWidgetType() &&
        FWindow->isAncestorOf(static_cast<QWidget *>(Watched))) {
      FClear();
    }
    return false;
  }

 private:
  QWidget *FWindow;
  std::function<void()> FClear;
};

}  // namespace

TCaptionZone TQDMainFrm5::CaptionZoneAt(QPoint Pos) const {
  // The strip and the user panel slide with the toolbar in full screen.
  const int shift = FFullScreen ? FSlideOffset : 0;
  const QRect panel = FUserPanel ? FUserPanel->geometry().translated(0, -shift) : QRect();
  return CaptionStripZone(Pos - QPoint(0, shift), width(), panel, FFullScreen);
}

void TQDMainFrm5::RunCaptionZone(TCaptionZone Zone, QPoint GlobalPos) {
  switch (Zone) {
    case TCaptionZone::Tray:
      FMainTimer.ToggleTray();
      break;
    case TCaptionZone::LeaveFullScreen:
      if (FFullScreen) {
        ToggleFullScreen();
      }
      break;
    case TCaptionZone::Close:
      // As the window system's close: the close prompt decides.
      close();
      break;
    case TCaptionZone::Drag:
      // A move the user starts ends full screen first, as on a page.
      if (FFullScreen) {
        ToggleFullScreen();
      }
      BeginDrag(Qt::Edges(), GlobalPos);
      break;
    case TCaptionZone::None:
      break;
  }
}

void TQDMainFrm5::SetHotZone(TCaptionZone Zone) {
  if (Zone == TCaptionZone::Drag) {
    Zone = TCaptionZone::None;
  }
  if (Zone != FHotZone) {
    FHotZone = Zone;
    update(0, 0, width(), PageTop);
  }
  if (Zone != TCaptionZone::None && !FHotWatch) {
    FHotWatch = new THotZoneWatch(this, [this] { SetHotZone(TCaptionZone::None); });
  } else if (Zone == TCaptionZone::None && FHotWatch) {
    FHotWatch->deleteLater();  // may be inside its own filter
    FHotWatch = nullptr;
  }
}

void TQDMainFrm5::paintEvent(QPaintEvent *Event) {
  TqdForm::paintEvent(Event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor word = palette().color(QPalette::WindowText);
  const int shift = FFullScreen ? FSlideOffset : 0;
  for (const TCaptionZone zone : GlyphZones) {
    if (zone == TCaptionZone::LeaveFullScreen && !FFullScreen) {
      continue;
    }
    const QRect rect = CaptionZoneRect(zone, width()).translated(0, shift);
    const bool hot = zone == FHotZone;
    const bool pressed = hot && zone == FPressedZone;
    QColor glyph = word;
    if (hot && zone == TCaptionZone::Close) {
      painter.fillRect(rect, pressed ? CloseHot.darker(120) : CloseHot);
      glyph = Qt::white;
    } else if (hot) {
      QColor shade = word;
      shade.setAlpha(pressed ? 80 : 40);
      painter.fillRect(rect, shade);
    }
    PaintGlyph(painter, zone, rect, glyph);
  }
}

void TQDMainFrm5::mousePressEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  const TCaptionZone zone = CaptionZoneAt(pos);
  // The sizing frame of a window that stands normally keeps its edges.
  const bool edge =
      IsSizable() && windowState() == Qt::WindowNoState && FrameEdgesAt(size(), pos, SizingBorder) != Qt::Edges();
  if (Event->button() == Qt::LeftButton && zone == TCaptionZone::Drag) {
    RunCaptionZone(zone, Event->globalPosition().toPoint());
    return;
  }
  if (Event->button() == Qt::LeftButton && !edge && zone != TCaptionZone::None) {
    // A glyph acts on the release over it, as a button does.
    FPressedZone = zone;
    SetHotZone(zone);
    update(0, 0, width(), PageTop);
    return;
  }
  TqdForm::mousePressEvent(Event);
}

void TQDMainFrm5::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  const bool edge =
      IsSizable() && windowState() == Qt::WindowNoState && FrameEdgesAt(size(), pos, SizingBorder) != Qt::Edges();
  SetHotZone(edge ? TCaptionZone::None : CaptionZoneAt(pos));
  TqdForm::mouseMoveEvent(Event);
}

void TQDMainFrm5::mouseReleaseEvent(QMouseEvent *Event) {
  const TCaptionZone pressed = FPressedZone;
  FPressedZone = TCaptionZone::None;
  if (Event->button() == Qt::LeftButton && pressed != TCaptionZone::None) {
    update(0, 0, width(), PageTop);
    if (CaptionZoneAt(Event->position().toPoint()) == pressed) {
      SetHotZone(TCaptionZone::None);
      RunCaptionZone(pressed, Event->globalPosition().toPoint());
    }
    return;
  }
  TqdForm::mouseReleaseEvent(Event);
}

void TQDMainFrm5::mouseDoubleClickEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  const TCaptionZone zone = CaptionZoneAt(pos);
  if (Event->button() == Qt::LeftButton && zone == TCaptionZone::None && !FFullScreen && pos.y() >= 0 &&
      pos.y() <= 17) {
    // The caption strip maximises and restores, as the empty tab strip does.
    setWindowState(windowState() & Qt::WindowMaximized ? Qt::WindowNoState : Qt::WindowMaximized);
    return;
  }
  // On a glyph the second press arms it again.
  mousePressEvent(Event);
}

void TQDMainFrm5::leaveEvent(QEvent *Event) {
  SetHotZone(TCaptionZone::None);
  TqdForm::leaveEvent(Event);
}

bool TQDMainFrm5::CaptionToolTip(QPoint Pos, QPoint GlobalPos) {
  const TCaptionZone zone = CaptionZoneAt(Pos);
  const QString tip = ZoneTip(zone);
  if (tip.isEmpty()) {
    return false;
  }
  QToolTip::showText(GlobalPos, tip, this,
                     CaptionZoneRect(zone, width()).translated(0, FFullScreen ? FSlideOffset : 0));
  return true;
}

void TQDMainFrm5::changeEvent(QEvent *Event) {
  TqdForm::changeEvent(Event);
  if (Event->type() != QEvent::WindowStateChange) {
    return;
  }
  const auto *change = static_cast<QWindowStateChangeEvent *>(Event);
  if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) {
    FMainTimer.AppEventRestore();
  }
}
