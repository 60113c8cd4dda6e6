// The hand-drawn check box (see QdCheckBox.h).
#include "controls/QdCheckBox.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <iterator>

// Draws and runs a three-state check box with a caption on one of four sides. TQdCheckState
// decides the state changes and CheckBoxLayout computes the geometry, both without touching the
// widget; TQdCheckBox ties them to Qt events. Mouse presses and state setters go through FState
// and ask for a repaint when something changed, while caption, position and font changes go
// through Relayout, which may also resize. Painting derives the layout afresh, so no stored
// positions can go stale.
bool TQdCheckState::SetChecked(bool Value) {
  // Grey counts as not checked, so passing false in the grey state changes nothing.
  if (Value == Checked) {
    return false;
  }
  // The next state follows from the present one, not from Value. With AllowGrayed, true leads from
  // unchecked only to grey, with Checked still false; a second true reaches checked.
  switch (State) {
    case cbUnchecked:
      if (AllowGrayed) {
        State = cbGrayed;  // Checked stays false
      } else {
        State = cbChecked;
        Checked = true;
      }
      break;
    case cbChecked:
      State = cbUnchecked;
      Checked = false;
      break;
    case cbGrayed:
      State = cbChecked;
      Checked = true;
      break;
  }
  return true;
}

bool TQdCheckState::SetState(TCheckBoxState Value) {
  if (Value == State) {
    return false;
  }
  // Asking for grey from the unchecked state switches AllowGrayed on, and it stays on for later
  // changes.
  if (Value == cbGrayed && !Checked && !AllowGrayed) {
    AllowGrayed = true;
  }
  State = Value;
  // Keeps the rule that Checked is true only in cbChecked.
  Checked = Value == cbChecked;
  return true;
}

// Caption is the text's size and Current the control's present size. cbGauche takes the whole
// control size from the caption, cbBas only the width, and the other two keep Current.
TQdCheckLayout CheckBoxLayout(TPositionCheck Position, QSize Caption, QSize Current) {
  TQdCheckLayout layout;
  switch (Position) {
    case cbGauche: {
      const int height = std::max(Caption.height(), CheckBoxSize);
      // The caption starts 20 pixels from the left edge. A caption of 50 by 30, taller than the
      // box, gives a control of 70 by 30, the box at (0, 9) and the caption at (20, 0).
      layout.ControlSize = QSize(Caption.width() + 20, height);
      layout.Box = QPoint(0, height / 2 - 6);
      layout.Caption = QPoint(20, (height - Caption.height()) / 2);
      break;
    }
    case cbDroite:
      layout.ControlSize = Current;
      layout.Box = QPoint(Current.width() - CheckBoxSize, Current.height() / 2 - 6);
      layout.Caption = QPoint(0, (Current.height() - Caption.height()) / 2);
      break;
    case cbBas: {
      const int width = std::max(Caption.width(), CheckBoxSize);
      layout.ControlSize = QSize(width, Current.height());
      layout.Box = QPoint(width / 2 - 6, Current.height() - CheckBoxSize);
      layout.Caption = QPoint((width - Caption.width()) / 2, 0);
      break;
    }
    case cbHaut:
      layout.ControlSize = Current;
      layout.Box = QPoint(Current.width() / 2 - 6, 0);
      layout.Caption = QPoint(0, 20);
      break;
  }
  return layout;
}

TQdCheckBox::TQdCheckBox(QWidget *Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  Relayout();
}

void TQdCheckBox::SetCaption(const QString &Text) {
  if (Text != FCaption) {
    FCaption = Text;
    Relayout();
  }
}

void TQdCheckBox::SetPositionCheck(TPositionCheck Value) {
  if (Value != FPosition) {
    FPosition = Value;
    Relayout();
  }
}

// The mark's shape does not affect the geometry, so a repaint is enough here, as in the setters
// below.
void TQdCheckBox::SetStickForm(TStickForm Value) {
  if (Value != FStick) {
    FStick = Value;
    update();
  }
}

// Changes the state without emitting Clicked, which comes only from the mouse.
void TQdCheckBox::SetChecked(bool Value) {
  if (FState.SetChecked(Value)) {
    update();
  }
}

void TQdCheckBox::SetState(TCheckBoxState Value) {
  if (FState.SetState(Value)) {
    update();
  }
}

void TQdCheckBox::SetCheck3D(bool Value) {
  if (Value != FCheck3D) {
    FCheck3D = Value;
    update();
  }
}

void TQdCheckBox::SetCheckTransparent(bool Value) {
  if (Value != FCheckTransparent) {
    FCheckTransparent = Value;
    update();
  }
}

void TQdCheckBox::SetStickGrayedPlein(bool Value) {
  if (Value != FStickGrayedPlein) {
    FStickGrayedPlein = Value;
    update();
  }
}

void TQdCheckBox::SetStyle(TQStyle Value) {
  if (Value != FStyle) {
    FStyle = Value;
    update();
  }
}

QSize TQdCheckBox::CaptionSize() const {
  const QFontMetrics metrics(font());
  // An empty caption has no width but keeps the height of a text line.
  return QSize(FCaption.isEmpty() ? 0 : metrics.horizontalAdvance(FCaption), metrics.height());
}

TQdCheckLayout TQdCheckBox::Layout() const {
  return CheckBoxLayout(FPosition, CaptionSize(), size());
}

QSize TQdCheckBox::sizeHint() const {
  const QSize caption = CaptionSize();
  switch (FPosition) {
    case cbGauche:
    case cbDroite:
      // cbDroite borrows the cbGauche layout because its own would just return the present size as
      // the hint.
      return CheckBoxLayout(cbGauche, caption, size()).ControlSize;
    case cbBas:
    case cbHaut:
      return QSize(std::max(caption.width(), CheckBoxSize), caption.height() + 20);
  }
  return size();
}

void TQdCheckBox::Relayout() {
  const TQdCheckLayout layout = Layout();
  if (FPosition == cbGauche || FPosition == cbBas) {
    resize(layout.ControlSize);
  }
  // The parent's layout must learn of the new hint even where the control does not resize itself;
  // update() likewise covers a change that leaves the size equal.
  updateGeometry();
  update();
}

void TQdCheckBox::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  // Beside or above its caption the control keeps the size its caption gives.
  if (FPosition == cbGauche || FPosition == cbBas) {
    // The resize below triggers this handler again; it ends once the size matches. For cbBas the
    // height comes from the current size, so only the width is corrected.
    const QSize wanted = Layout().ControlSize;
    if (wanted != size()) {
      resize(wanted);
    }
  }
}

void TQdCheckBox::changeEvent(QEvent *Event) {
  if (Event->type() == QEvent::FontChange) {
    // The caption's measurements depend on the font.
    Relayout();
  }
  QWidget::changeEvent(Event);
}

// Points are offsets from the box's top left corner, so one shape serves every position.
void TQdCheckBox::PaintMark(QPainter &Painter, QPoint Box, const QColor &Mark) const {
  const auto polyline = [&](std::initializer_list<QPoint> points) {
    QPolygon line;
    for (const QPoint &p : points) {
      line << Box + p;
    }
    Painter.setPen(Mark);
    Painter.drawPolyline(line);
  };
  switch (FStick) {
    case cbNormal:
      // One line draws three ticks, each a pixel apart vertically: the top one, the bottom one on
      // the way back, then the middle one, which closes the gap.
      polyline({{3, 5}, {5, 7}, {9, 3}, {9, 5}, {5, 9}, {3, 7}, {3, 6}, {5, 8}, {9, 4}});
      break;
    case cbCroix:
      // clang-format off
      polyline({{3, 3}, {9, 9}, {6, 6}, {3, 9}, {9, 3}, {8, 3}, {6, 5}, {4, 3}, {3, 4}, {5, 6}, {3, 8}, {4, 9},
                {6, 7}, {8, 9}, {9, 8}, {7, 6}, {9, 4}, {8, 3}});
      // clang-format on
      break;
    case cbRond:
      Painter.setPen(Qt::black);
      Painter.setBrush(Qt::NoBrush);
      Painter.drawEllipse(QRect(Box + QPoint(3, 3), QSize(7, 7)));
      // Without a pen the disc has no outline of its own and stays inside the black ring.
      Painter.setPen(Qt::NoPen);
      Painter.setBrush(Mark);
      Painter.drawEllipse(QRect(Box + QPoint(4, 4), QSize(5, 5)));
      break;
    case cbCarre: {
      // A grey square is only an outline unless FStickGrayedPlein is set; a checked one is always
      // filled.
      const bool filled = FState.State != cbGrayed || FStickGrayedPlein;
      Painter.setPen(FState.State == cbGrayed ? Mark : QColor(Qt::black));
      Painter.setBrush(filled ? QBrush(Mark) : QBrush(Qt::NoBrush));
      Painter.drawRect(QRect(Box + QPoint(3, 3), QSize(6, 6)));
      break;
    }
  }
}

void TQdCheckBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const TQdCheckLayout layout = Layout();
  const QPoint box = layout.Box;
  const QRect boxRect(box, QSize(CheckBoxSize, CheckBoxSize));

  // The box.
  if (!FCheckTransparent) {
    painter.fillRect(boxRect, ColorFont);
  }
  if (FCheck3D) {
    const int l = box.x(), t = box.y(), r = box.x() + 12, b = box.y() + 12;
    // The 3D centre is filled with the palette's Base colour whatever FCheckTransparent says; the
    // four pairs of lines form the two-pixel rim around it.
    painter.fillRect(QRect(l + 2, t + 2, 9, 9), palette().color(QPalette::Base));
    painter.setPen(QColor(0x67, 0x67, 0x67));
    painter.drawLine(l, t, r - 1, t);
    painter.drawLine(l, t, l, b - 1);
    painter.setPen(Qt::white);
    painter.drawLine(r, t, r, b);
    painter.drawLine(l, b, r, b);
    painter.setPen(Qt::black);
    painter.drawLine(l + 1, t + 1, r - 2, t + 1);
    painter.drawLine(l + 1, t + 1, l + 1, b - 2);
    painter.setPen(QColor(0xE6, 0xE6, 0xE6));
    painter.drawLine(r - 1, t + 1, r - 1, b - 1);
    painter.drawLine(l + 1, b - 1, r - 1, b - 1);
  } else {
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
    // reduction.
    painter.drawRect(boxRect.adjusted(0, 0, -1, -1));
  }

  // The caption.
  if (!FCaption.isEmpty()) {
    const QSize caption = CaptionSize();
    const QRect captionRect(layout.Caption, caption);
    if (FStyle == cbVisible) {
      painter.fillRect(captionRect, Color);
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
  }

  // The mark, or the dotted grey state.
  if (FState.Checked) {
    PaintMark(painter, box, ColorStick);
  } else if (FState.State == cbGrayed) {
    // The dots fill just the inside of the frame: offsets 2 to 10 within the 3D rim, 1 to 11
    // within the flat one.
    const int inset = FCheck3D ? 2 : 1;
    const int side = FCheck3D ? 9 : 11;
    for (int y = box.y() + inset; y < box.y() + inset + side; ++y) {
      for (int x = box.x() + inset; x < box.x() + inset + side; ++x) {
        // Equal parity of x and y picks one colour, unequal the other, which gives a chequered
        // pattern: (4, 6) and (5, 7) match, (4, 7) differs.
        painter.setPen((x % 2) == (y % 2) ? ColorFontGrayed2 : ColorFontGrayed1);
        painter.drawPoint(x, y);
      }
    }
    PaintMark(painter, box, ColorStickGrayed);
  }

  // The hover frames.
  if (FHover && FCheckMouseMouve) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(ColorFontGrayedMouse1);
    painter.drawRect(QRect(box + QPoint(1, 1), QSize(10, 10)));
    painter.setPen(ColorFontGrayedMouse2);
    painter.drawRect(QRect(box + QPoint(2, 2), QSize(8, 8)));
  }
}

void TQdCheckBox::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) {
    FPressed = true;
    // The state changes on the press already. From grey, Checked is false, so true is asked for
    // and the box becomes checked; with AllowGrayed clicks thus run unchecked, grey, checked,
    // unchecked. Qt's default double-click handler calls this method too, so a quick second click
    // also counts.
    if (FState.SetChecked(!FState.Checked)) {
      update();
    }
  }
  QWidget::mousePressEvent(Event);
}

void TQdCheckBox::mouseReleaseEvent(QMouseEvent *Event) {
  // Evaluated before FPressed is cleared. Releasing outside the control emits nothing, but the
  // state set by the press remains.
  const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
  FPressed = false;
  QWidget::mouseReleaseEvent(Event);
  if (click) {
    // Emitted last, when the press is over and the new state is in place for whoever receives it.
    Q_EMIT Clicked();
  }
}

void TQdCheckBox::enterEvent(QEnterEvent *Event) {
  FHover = true;
  // The hover frames are drawn only in paintEvent, so entering and leaving each need a repaint.
  update();
  QWidget::enterEvent(Event);
}

void TQdCheckBox::leaveEvent(QEvent *Event) {
  FHover = false;
  update();
  QWidget::leaveEvent(Event);
}
