// The glass button (see qdGlassButton.h).
#include "controls/qdGlassButton.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <vector>

#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

namespace {

// a * b / c rounded to the nearest integer; 0 for a zero divisor.
int MulDiv(int A, int B, int C) {
  if (C == 0) {
    return 0;
  }
  // The product is taken in 64 bits because two large ints multiplied could overflow before the
  // division brings the value back into range.
  const qint64 product = static_cast<qint64>(A) * B;
  const qint64 half = C / 2;
  // Division truncates toward zero, so half the divisor is first moved away from zero in the
  // product's own direction: for a positive C, 5 / 2 gives 3 and -5 / 2 gives -3.
  return static_cast<int>((product >= 0 ? product + half : product - half) / C);
}

// A rectangle from its left, top and (exclusive) right and bottom.
using qdtheme::Span;

bool IsPressKey(int Key) {
  return Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Space;
}

bool IsArrowKey(int Key) {
  return Key == Qt::Key_Up || Key == Qt::Key_Down;
}

}  // namespace

// --- Layout and effects ---

int GlassPartAt(int X, int Width) {
  // Part 1 is the strip of GlassArrowPartWidth pixels at the right end, part 0 everything left of
  // it. X is not checked against the button, so callers test for inside themselves.
  return X >= Width - GlassArrowPartWidth ? 1 : 0;
}

// Both parts stay one pixel inside the button so that a tint does not cover the frame. Together
// with the separator column they fill the inner area without overlapping, which matters because
// tints are translucent and would show double.
QRect GlassPartRect(int Part, QSize Size) {
  const int split = Size.width() - GlassArrowPartWidth;
  if (Part == 1) {
    return Span(split, 1, Size.width() - 1, Size.height() - 1);
  }
  return Span(1, 1, split - 1, Size.height() - 1);  // the separator stands at split - 1
}

TGlassLayout GlassButtonLayout(QSize Client, QSize Caption, QSize Glyph, int ImageOffset, int ImageSpacing,
                               TGlyphPos GlyphPos, bool WithArrow) {
  const int w = Client.width();
  const int h = Client.height();
  const int o = ImageOffset;
  const int p = ImageSpacing;
  const int r = WithArrow ? GlassArrowPartWidth : 0;
  TGlassLayout layout;
  // The arrow's place is set whether or not it is drawn. For a 57 by 20 button it is (42, 6), and
  // DrawArrow then fills x 44 to 50 and y 8 to 11.
  layout.Arrow = QPoint(w - 15, h / 2 - 4);
  if (Glyph.isEmpty()) {
    // An invalid or empty glyph size means no picture, so neither its place nor the spacing takes
    // room from the caption.
    layout.CaptionRect = Span(o, 0, w - r, h);
    return layout;
  }
  const int gw = Glyph.width();
  const int gh = Glyph.height();
  // Above or below the caption, the glyph is centred in what the arrow part leaves free, hence the
  // move left by half that part's width.
  const int centreX = (w - gw) / 2 - (WithArrow ? GlassArrowPartWidth / 2 : 0);
  switch (GlyphPos) {
    case gpLeft:
      layout.Glyph = QPoint(o, (h - gh) / 2);
      // With offset 4, a glyph 16 wide and spacing 2, the caption starts at x 22 and runs up to
      // the arrow part or the right edge.
      layout.CaptionRect = Span(o + gw + p, 0, w - r, h);
      break;
    case gpRight:
      layout.Glyph = QPoint(w - gw - o - r, (h - gh) / 2);
      layout.CaptionRect = Span(o, 0, w - gw - o - p - r, h);
      break;
    case gpTop:
      layout.Glyph = QPoint(centreX, o);
      layout.CaptionRect = Span(o, gh + o + p, w - o - r, h);
      break;
    case gpBottom:
      layout.Glyph = QPoint(centreX, h - gh - o);
      layout.CaptionRect = Span(o, 0, w - o - r, h - gh - o - p);
      break;
  }
  (void)Caption;  // the caption is centred in its rectangle when drawn
  return layout;
}

int GlossyAlpha(int Level) {
  // The level becomes a 0 to 255 value and is then scaled so that full level gives 196. Level 20
  // gives 51, and 51 * 196 / 255 rounds to 39.
  return MulDiv(static_cast<int>(RoundHalfEven(std::clamp(Level, 0, 100) * 2.55)), 196, 255);
}

// Weights for the rows of the upper half, out of 256, running from 176 toward Alpha. The step is a
// whole number, so the last row need not reach Alpha: 9 rows with Alpha 39 step by 15 and end at
// 56. An Alpha above 176 makes the step negative or zero, and the rows then grow stronger or stay
// level.
QList<int> GlossyRowWeights(int HalfHeight, int Alpha) {
  QList<int> weights;
  if (HalfHeight <= 0) {
    return weights;
  }
  const int step = (176 - Alpha) / HalfHeight;
  for (int row = 0; row < HalfHeight; ++row) {
    weights.append(std::clamp(176 - row * step, 0, 256));
  }
  return weights;
}

// The glow's strength at a pixel is the product of two ramps: 0 at either side edge rising toward
// the middle, and 0 in the top row rising downward. In width 40 and light height 10, column 10
// gives 128, and row 5 halves that to 64.
int GlassFocusWeight(int Column, int Row, int Width, int LightHeight) {
  const int half = Width / 2;
  if (half <= 0 || LightHeight <= 0) {
    return 0;
  }
  const int fromEdge = std::clamp(std::min(Column, Width - 1 - Column), 0, half);
  return std::clamp(MulDiv(MulDiv(255, fromEdge, half), std::clamp(Row, 0, LightHeight), LightHeight), 0, 255);
}

// Blurs in place, rows first and then columns, which equals a square window at far less cost.
// Repeated passes approach a soft bell shape. A null image or a radius of 0 or less leaves the
// picture as it was.
void BoxBlur(QImage &Alpha, int Radius, int Passes) {
  if (Alpha.isNull() || Radius <= 0) {
    return;
  }
  if (Alpha.format() != QImage::Format_Alpha8) {
    Alpha = Alpha.convertToFormat(QImage::Format_Alpha8);
  }
  const int w = Alpha.width();
  const int h = Alpha.height();
  const int window = 2 * Radius + 1;
  // One scratch line long enough for either direction, reused by each row and column.
  std::vector<int> line(static_cast<size_t>(std::max(w, h)));
  // One direction: each value becomes the mean of the window around it,
  // counting what lies outside as 0.
  const auto blurLine = [&](int count, auto at) {
    // The line is copied first because results are written back over the source while later
    // windows still need the old values.
    for (int i = 0; i < count; ++i) {
      line[static_cast<size_t>(i)] = at(i);
    }
    // The sum starts with the first Radius values. Each step then adds the value entering on the
    // right and drops the one leaving on the left, so the cost does not depend on the radius. With
    // radius 1, a lone 255 becomes three values of 85.
    int sum = 0;
    for (int i = 0; i < std::min(Radius, count); ++i) {
      sum += line[static_cast<size_t>(i)];
    }
    for (int i = 0; i < count; ++i) {
      if (i + Radius < count) {
        sum += line[static_cast<size_t>(i + Radius)];
      }
      if (i - Radius - 1 >= 0) {
        sum -= line[static_cast<size_t>(i - Radius - 1)];
      }
      // The divisor stays the full window even near the ends, so values there fade as if the
      // picture were surrounded by emptiness.
      at(i) = static_cast<uchar>(sum / window);
    }
  };
  for (int pass = 0; pass < Passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      uchar *row = Alpha.scanLine(y);
      blurLine(w, [row](int x) -> uchar & { return row[x]; });
    }
    for (int x = 0; x < w; ++x) {
      blurLine(h, [&Alpha, x](int y) -> uchar & { return Alpha.scanLine(y)[x]; });
    }
  }
}

QPoint DropDownMenuPoint(const QRect &ButtonOnScreen, TPopupAlignment Alignment, int Offset, int MenuWidth) {
  // Top plus height is the first row below the button; QRect::bottom() would give the row above
  // it.
  const int y = ButtonOnScreen.top() + ButtonOnScreen.height();
  switch (Alignment) {
    case paRight:
      // The menu's right edge meets the button's: a button at 100 that is 57 wide with a menu of
      // 120 puts the menu at 37. A positive Offset moves it to the right under each alignment.
      return QPoint(ButtonOnScreen.left() + ButtonOnScreen.width() - MenuWidth + Offset, y);
    case paCenter:
      return QPoint(ButtonOnScreen.left() + ButtonOnScreen.width() / 2 - MenuWidth / 2 + Offset, y);
    case paLeft:
      break;
  }
  return QPoint(ButtonOnScreen.left() + Offset, y);
}

// --- The press and menu rules ---

int TqdGlassState::DownPart(bool DuoStyle) const {
  // An open menu outranks a held key, and a key outranks the mouse. Without the duo style the
  // button is one piece, so whatever is down answers 0; -1 means nothing is down.
  if (MenuOpen) {
    return DuoStyle ? 1 : 0;
  }
  if (KeyPart >= 0) {
    return KeyPart;
  }
  if (MousePressed() && Inside) {
    return DuoStyle ? PressPart : 0;
  }
  return -1;
}

void TqdGlassState::Press(int X, int Width) {
  MenuOpen = false;
  PressPart = GlassPartAt(X, Width);
  HotPart = PressPart;
  Inside = true;
}

bool TqdGlassState::Move(int X, int Width, bool IsInside, bool LeftHeld) {
  const TqdGlassState before = *this;
  Inside = IsInside;
  // While a press is held the hot part stays frozen, so dragging across the separator does not
  // move the highlight to the other part.
  if (IsInside && !MousePressed()) {
    HotPart = GlassPartAt(X, Width);
  }
  // A move without the left button drops a press whose release did not arrive here, which would
  // otherwise leave the button looking held.
  if (!LeftHeld) {
    PressPart = -1;
  }
  // True when something that painting depends on has changed, so the widget can skip repaints for
  // plain moves.
  return before.HotPart != HotPart || before.PressPart != PressPart || before.Inside != Inside;
}

TGlassAction TqdGlassState::Release(int X, int Width, bool IsInside, bool DuoStyle, bool HasMenu) {
  // The pressed part is kept aside before the state is cleared, since the press ends here whatever
  // the outcome.
  const int pressed = PressPart;
  PressPart = -1;
  Inside = IsInside;
  if (pressed < 0 || !IsInside) {
    return gaNone;  // a release off the button cancels
  }
  if (DuoStyle) {
    // The arrow part acts when the button is both pressed and released on it. A press on the main
    // part still clicks if released over the arrow part.
    if (pressed == 1) {
      return GlassPartAt(X, Width) == 1 && !MenuOpen ? gaMenu : gaNone;
    }
    return gaClick;
  }
  return HasMenu ? gaClickAndMenu : gaClick;
}

void TqdGlassState::Leave() {
  HotPart = -1;
  Inside = false;
  // An open menu takes the mouse away from the button, so the pressed state is kept until the menu
  // hides.
  if (!MenuOpen) {
    PressPart = -1;
    KeyPart = -1;
  }
}

void TqdGlassState::Enter(int X, int Width) {
  HotPart = GlassPartAt(X, Width);
  Inside = true;
  if (!MenuOpen) {
    PressPart = -1;
  }
}

// The key is remembered along with the part, because KeyUp acts for the key pressed last. Other
// keys leave the state alone, which is how keyPressEvent can tell that they were not used.
void TqdGlassState::KeyDown(int Key, bool Arrow, bool DuoStyle) {
  if (IsPressKey(Key)) {
    KeyPart = 0;
    HeldKey = Key;
  } else if (Arrow && IsArrowKey(Key)) {
    KeyPart = DuoStyle ? 1 : 0;
    HeldKey = Key;
  }
}

TGlassAction TqdGlassState::KeyUp(int Key, bool Arrow, bool DuoStyle, bool HasMenu) {
  // Releasing a different key ends the press without an action: with Space held and then Enter
  // pressed, letting go of Space cancels both.
  const bool pressedHere = KeyPart >= 0 && HeldKey == Key;
  KeyPart = -1;
  HeldKey = 0;
  if (!pressedHere) {
    return gaNone;
  }
  if (IsPressKey(Key)) {
    // From the keyboard, a plain button with a menu opens it without clicking, while the mouse
    // does both. In the duo style these keys click and the arrow keys open the menu.
    return HasMenu && !DuoStyle ? gaMenu : gaClick;
  }
  if (Arrow && IsArrowKey(Key)) {
    return gaMenu;
  }
  return gaNone;
}

// --- The widget ---

TqdGlassButton::TqdGlassButton(QWidget *Parent)
    : QAbstractButton(Parent),
      FColor(0xFF, 0xFF, 0xFF),
      FColorDown(0, 0, 0),
      FColorFocused(0xFF, 0xFF, 0x00),
      FColorFrame(0x80, 0x80, 0x80),
      FColorShadow(0, 0, 0),
      FColorDisabled(0xC0, 0xC0, 0xC0) {
  resize(57, 20);
  // Without tracking, moves would arrive only while a mouse button is held, and the hot part could
  // not follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setFont(QdUIFont(QStringLiteral("Tahoma"), 8));
  QPalette colors = palette();
  colors.setColor(QPalette::ButtonText, Qt::white);
  setPalette(colors);
}

void TqdGlassButton::SetGlossyLevel(int Value) {
  const int level = std::clamp(Value, 0, 100);
  if (level != FGlossyLevel) {
    FGlossyLevel = level;
    FGlossyAlpha = GlossyAlpha(level);
    update();
  }
}

void TqdGlassButton::SetImages(TqdIconList *Value) {
  if (FImages == Value) {
    return;
  }
  if (FImages) {
    // Drops the old list's connections to this button, so its changes no longer cause repaints
    // here.
    disconnect(FImages, nullptr, this, nullptr);
  }
  FImages = Value;
  if (FImages) {
    connect(FImages, &TqdIconList::Changed, this, qOverload<>(&QWidget::update));
  }
  update();
}

QSize TqdGlassButton::GlyphSize() const {
  // A missing list or an index out of range gives an invalid size. The paint methods test that
  // size before they use FImages, so this check guards those accesses too.
  if (!FImages || FImageIndex < 0 || FImageIndex >= FImages->Count()) {
    return QSize();
  }
  return FImages->IconSize();
}

TGlassLayout TqdGlassButton::Layout() const {
  const QFontMetrics metrics(font());
  const QSize caption(metrics.horizontalAdvance(text()), metrics.height());
  return GlassButtonLayout(size(), caption, GlyphSize(), FImageOffset, FImageSpacing, FGlyphPos, FArrow || FDuoStyle);
}

QColor TqdGlassButton::CaptionColor() const {
  return isEnabled() ? palette().color(QPalette::ButtonText) : FColorDisabled;
}

void TqdGlassButton::OpenDropDownMenu() {
  if (!FDropDownMenu) {
    return;
  }
  Q_EMIT BeforePopup();
  // A handler of BeforePopup may have removed the menu, so it is tested again. The menu's width is
  // read after this point and thus reflects entries the handler added.
  if (!FDropDownMenu) {
    return;
  }
  const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
  const QPoint at = DropDownMenuPoint(onScreen, FDropDownAlignment, FPopupOffset, FDropDownMenu->sizeHint().width());
  // Set before the menu appears so that the button is painted down for as long as it is open.
  FState.MenuOpen = true;
  update();
  Q_EMIT PoppedUp();
  if (!FDropDownMenu) {
    FState.MenuOpen = false;
    return;
  }
  QPointer<TqdGlassButton> self(this);
  // popup() returns at once, so the button is released when the menu hides. The connection serves
  // a single time; otherwise each opening would add another to the same menu.
  connect(
      FDropDownMenu, &QMenu::aboutToHide, this,
      [self] {
        if (self) {
          self->FState.MenuOpen = false;
          self->FState.PressPart = -1;
          self->update();
        }
      },
      Qt::SingleShotConnection);
  FDropDownMenu->popup(at);
}

void TqdGlassButton::Act(TGlassAction Action) {
  QPointer<TqdGlassButton> self(this);
  if (Action & gaClick) {
    click();  // its handler may free the button
  }
  if (self && (Action & gaMenu) && FDropDownMenu) {
    // Queued so that the mouse or key event and the click handlers finish before the menu opens.
    // If the button is destroyed in the meantime, Qt drops the call.
    QMetaObject::invokeMethod(this, &TqdGlassButton::OpenDropDownMenu, Qt::QueuedConnection);
  }
}

void TqdGlassButton::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(Event);
    return;
  }
  if (focusPolicy() != Qt::NoFocus) {
    setFocus(Qt::MouseFocusReason);
  }
  // The left press is not passed to QAbstractButton, whose own handling would click as well;
  // clicks from mouse and keys come from Act.
  FState.Press(Event->position().toPoint().x(), width());
  update();
}

void TqdGlassButton::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  // Qt keeps sending moves to the pressed widget after the pointer has left it, so being inside
  // has to be tested here.
  if (FState.Move(pos.x(), width(), rect().contains(pos), Event->buttons() & Qt::LeftButton)) {
    update();
  }
}

void TqdGlassButton::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(Event);
    return;
  }
  const QPoint pos = Event->position().toPoint();
  const TGlassAction action = FState.Release(pos.x(), width(), rect().contains(pos), FDuoStyle, FDropDownMenu);
  // The repaint is requested before Act, because a click handler may free the button and no member
  // may be touched afterwards.
  update();
  Act(action);
}

void TqdGlassButton::keyPressEvent(QKeyEvent *Event) {
  const int key = Event->key();
  if (key == Qt::Key_Left || key == Qt::Key_Right) {
    focusNextPrevChild(key == Qt::Key_Right);
    return;
  }
  // Repeats of a held key are swallowed so that they neither restart the press nor reach the
  // parent.
  if (Event->isAutoRepeat() && (IsPressKey(key) || IsArrowKey(key))) {
    return;
  }
  const int before = FState.KeyPart;
  FState.KeyDown(key, FArrow, FDuoStyle);
  if (FState.KeyPart != before) {
    update();
    return;
  }
  // QWidget's handler is called rather than QAbstractButton's, which treats some of these keys as
  // clicks of its own.
  QWidget::keyPressEvent(Event);
}

void TqdGlassButton::keyReleaseEvent(QKeyEvent *Event) {
  const int key = Event->key();
  // Auto-repeat also sends releases; acting on them would click again and again while the key is
  // held.
  if (Event->isAutoRepeat() || !(IsPressKey(key) || (FArrow && IsArrowKey(key)))) {
    QWidget::keyReleaseEvent(Event);
    return;
  }
  const TGlassAction action = FState.KeyUp(key, FArrow, FDuoStyle, FDropDownMenu);
  update();
  Act(action);
}

void TqdGlassButton::enterEvent(QEnterEvent *Event) {
  FState.Enter(Event->position().toPoint().x(), width());
  update();
  Q_EMIT MouseEntered();
  QAbstractButton::enterEvent(Event);
}

void TqdGlassButton::leaveEvent(QEvent *Event) {
  FState.Leave();
  update();
  Q_EMIT MouseLeft();
  QAbstractButton::leaveEvent(Event);
}

void TqdGlassButton::focusInEvent(QFocusEvent *Event) {
  update();
  QAbstractButton::focusInEvent(Event);
}

void TqdGlassButton::focusOutEvent(QFocusEvent *Event) {
  // A key released after focus has gone elsewhere does not arrive here, so the press is dropped
  // without an action.
  FState.KeyPart = -1;
  update();
  QAbstractButton::focusOutEvent(Event);
}

void TqdGlassButton::changeEvent(QEvent *Event) {
  if (Event->type() == QEvent::EnabledChange) {
    update();
  }
  QAbstractButton::changeEvent(Event);
}

// --- Painting ---

void TqdGlassButton::Tint(QPainter &Painter, const QRect &Rect, const QColor &Color) const {
  if (Rect.isEmpty()) {
    return;
  }
  const auto fill = [&Painter](const QRect &r, const QColor &c, int weight) {
    // Weights are out of 256, so 256 is opaque and 128 lets half of what lies beneath show
    // through.
    Painter.setOpacity(std::clamp(weight, 0, 256) / 256.0);
    Painter.fillRect(r, c);
  };
  const int half = Rect.height() / 2;
  const QList<int> weights = GlossyRowWeights(half, FGlossyAlpha);
  Painter.save();
  if (FAltRender) {
    if (FGlossy) {
      fill(Rect, Color, FGlossyAlpha);
      // The alternative look lays white rows over an even tint, so the gloss whitens the colour.
      // The usual look varies the strength of the colour itself.
      for (int row = 0; row < weights.size(); ++row) {
        fill(QRect(Rect.left(), Rect.top() + row, Rect.width(), 1), Qt::white, weights[row]);
      }
    }
  } else if (FGlossy) {
    for (int row = 0; row < weights.size(); ++row) {
      fill(QRect(Rect.left(), Rect.top() + row, Rect.width(), 1), Color, weights[row]);
    }
    // The lower part takes the even weight and any odd row: at height 19 the gradient covers 9
    // rows and this fill the other 10.
    fill(Rect.adjusted(0, half, 0, 0), Color, FGlossyAlpha);
  } else {
    fill(Rect, Color, FGlossyAlpha);
  }
  Painter.restore();
}

void TqdGlassButton::PaintFocus(QPainter &Painter, const QRect &Inner) const {
  const int band = std::min(FLightHeight, Inner.height());
  if (band <= 0 || Inner.width() <= 0) {
    return;
  }
  QImage glow(Inner.width(), band, QImage::Format_ARGB32);
  for (int row = 0; row < band; ++row) {
    auto *line = reinterpret_cast<QRgb *>(glow.scanLine(row));
    for (int column = 0; column < Inner.width(); ++column) {
      // The weight is measured against the full light height, not the band. On a button too low
      // for the whole glow, the bottom row is therefore weaker instead of the ramp being squeezed.
      const int weight = GlassFocusWeight(column, row, Inner.width(), FLightHeight);
      line[column] = qRgba(FColorFocused.red(), FColorFocused.green(), FColorFocused.blue(), weight);
    }
  }
  Painter.drawImage(Inner.left(), Inner.top() + Inner.height() - band, glow);
}

void TqdGlassButton::PaintFrame(QPainter &Painter, bool Pressed) const {
  const int w = width();
  const int h = height();
  if (w < 2 || h < 2) {
    return;
  }
  // The outer line is translucent, so drawing the frame twice in one paint, as for a hovered
  // button that is not flat, raises its cover from 0.5 to 0.75.
  const bool solid = Pressed && FFlatDown;
  Painter.save();
  Painter.setPen(FColorFrame);
  // The outer line mixed with what lies beneath, its corners fainter so that
  // they look rounded.
  Painter.setOpacity(solid ? 1.0 : 0.5);
  Painter.drawLine(1, 0, w - 2, 0);
  Painter.drawLine(1, h - 1, w - 2, h - 1);
  Painter.drawLine(0, 1, 0, h - 2);
  Painter.drawLine(w - 1, 1, w - 1, h - 2);
  Painter.setOpacity(solid ? 0.5 : 0.25);
  for (const QPoint &corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
    Painter.drawPoint(corner);
  }
  if (!FSingleBorder && w > 3 && h > 3) {
    Painter.setOpacity(1.0);
    Painter.setPen(
        QColor((FColorFrame.red() + 255) / 2, (FColorFrame.green() + 255) / 2, (FColorFrame.blue() + 255) / 2));
    // A one-pixel pen makes drawRect cover one pixel more than the given size, so w - 3 reaches
    // column w - 2, just inside the outer line.
    Painter.drawRect(1, 1, w - 3, h - 3);
  }
  Painter.restore();
}

namespace {

void DrawArrow(QPainter &Painter, QPoint At, const QColor &Color) {
  const int x = At.x();
  const int y = At.y();
  Painter.setPen(Color);
  // Four rows of 7, 5, 3 and 1 pixels form a triangle pointing down.
  Painter.drawLine(x + 2, y + 2, x + 8, y + 2);
  Painter.drawLine(x + 3, y + 3, x + 7, y + 3);
  Painter.drawLine(x + 4, y + 4, x + 6, y + 4);
  Painter.drawPoint(x + 5, y + 5);
}

void DrawCaption(QPainter &Painter, const QRect &Rect, const QString &Text, TTextAlign Align) {
  if (Text.isEmpty() || Rect.isEmpty()) {
    return;
  }
  if (Align == taLeft) {
    Painter.drawText(Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
    return;
  }
  // Centred or right-aligned text that is too long would lose its beginning, so it is shortened
  // with an ellipsis at the end to fit.
  const QString shown = Painter.fontMetrics().elidedText(Text, Qt::ElideRight, Rect.width());
  Painter.drawText(
      Rect, (Align == taCenter ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

void TqdGlassButton::PaintShadow(QPainter &Painter, const TGlassLayout &Layout, QPoint Shift, QPoint ArrowShift) const {
  if (FShadowStyle == ssNone || width() <= 2 || height() <= 2) {
    return;
  }
  // A drop shadow lies one pixel right and down; other styles blur around the content in place.
  const QPoint drop = FShadowStyle == ssDrop ? QPoint(1, 1) : QPoint(0, 0);
  QImage mask(size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the mask before the mask is
    // converted.
    QPainter masker(&mask);
    masker.setClipRect(rect().adjusted(1, 1, -1, -1));
    const QSize glyph = GlyphSize();
    if (!glyph.isEmpty()) {
      masker.drawPixmap(Layout.Glyph + Shift + drop, FImages->Pixmap(FImageIndex));
    }
    masker.setFont(font());
    masker.setPen(Qt::black);
    DrawCaption(masker, Layout.CaptionRect.translated(Shift + drop), text(), FTextAlign);
    if (FArrow || FDuoStyle) {
      DrawArrow(masker, Layout.Arrow + ArrowShift + drop, Qt::black);
    }
  }
  QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
  // Three passes of radius 1 spread the content's coverage by up to 3 pixels, and that coverage
  // becomes the alpha of the shadow colour.
  BoxBlur(alpha, 1, 3);
  QImage shadow(size(), QImage::Format_ARGB32);
  for (int y = 0; y < shadow.height(); ++y) {
    const uchar *coverage = alpha.constScanLine(y);
    auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
    for (int x = 0; x < shadow.width(); ++x) {
      line[x] = qRgba(FColorShadow.red(), FColorShadow.green(), FColorShadow.blue(), coverage[x]);
    }
  }
  Painter.drawImage(0, 0, shadow);
}

void TqdGlassButton::PaintContent(QPainter &Painter, const TGlassLayout &Layout, QPoint Shift,
                                  QPoint ArrowShift) const {
  const QSize glyph = GlyphSize();
  if (!glyph.isEmpty()) {
    const QPixmap picture =
        isEnabled() ? FImages->Pixmap(FImageIndex) : FImages->Icon(FImageIndex).pixmap(glyph, QIcon::Disabled);
    Painter.drawPixmap(Layout.Glyph + Shift, picture);
  }
  Painter.setFont(font());
  Painter.setPen(CaptionColor());
  DrawCaption(Painter, Layout.CaptionRect.translated(Shift), text(), FTextAlign);
  if (FArrow || FDuoStyle) {
    DrawArrow(Painter, Layout.Arrow + ArrowShift, CaptionColor());
  }
}

void TqdGlassButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const bool hovered = FState.HotPart >= 0;
  const bool focused = hasFocus();
  const int userPart = FState.DownPart(FDuoStyle);
  // A press by the user shows only with FBorder set, while FDown shows without it unless FArrow is
  // set.
  const bool pressed = (FBorder && userPart >= 0) || (FDown && !FArrow);
  // A button that is down through FDown alone has no pressed part, so the main part stands in for
  // it.
  const int downPart = userPart >= 0 ? userPart : 0;

  if (focused || !FFlat) {
    // When hovered, the block below applies the tint; doing it here as well would lay the
    // translucent colour on twice.
    if (!hovered) {
      Tint(painter, inner, FColor);
    }
    if (focused) {
      if (FAltFocus) {
        Tint(painter, inner, FColorFocused);
      } else {
        PaintFocus(painter, inner);
      }
    }
    PaintFrame(painter, false);
  }
  if (hovered || pressed) {
    if (pressed && FDuoStyle) {
      Tint(painter, GlassPartRect(downPart, size()), FColorDown);
      Tint(painter, GlassPartRect(1 - downPart, size()), FColor);
    } else {
      Tint(painter, inner, pressed ? FColorDown : FColor);
    }
    if (FBorder) {
      PaintFrame(painter, pressed);
    }
  }
  if (FDuoStyle && height() > 2) {
    painter.save();
    painter.setOpacity(0.6);
    painter.setPen(FColorFrame);
    // The column that GlassPartRect leaves free between the two parts.
    const int x = width() - GlassArrowPartWidth - 1;
    painter.drawLine(x, 1, x, height() - 2);
    painter.restore();
  }

  const bool shifts = pressed && !FFlatDown;
  const QPoint shift = shifts && (!FDuoStyle || downPart == 0) ? QPoint(1, 1) : QPoint(0, 0);
  // In the duo style, caption and arrow move separately, each with its own part; otherwise the
  // arrow moves along with the caption.
  const QPoint arrowShift = FDuoStyle ? (shifts && downPart == 1 ? QPoint(1, 1) : QPoint(0, 0)) : shift;
  const TGlassLayout layout = Layout();
  // The shadow goes first so that the glyph, caption and arrow lie on top of it, and both calls
  // get the same shifts so that they move together.
  PaintShadow(painter, layout, shift, arrowShift);
  PaintContent(painter, layout, shift, arrowShift);
}
