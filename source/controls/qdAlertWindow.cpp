// The alert window (see qdAlertWindow.h).
#include "controls/qdAlertWindow.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "controls/uHtmlSupport.h"
#include "controls/uQdTheme.h"

namespace {

using qdtheme::Span;

}  // namespace

// --- The open-alert stack ---

int TqdAlertStack::NextOffset() const {
  // The next alert starts at the highest far edge of those still open. With alerts at 0 and 116,
  // each 116 high, the result is 232. Removing the first still gives 232, since its gap is not
  // refilled; removing the second instead gives 116. An empty stack gives 0.
  int top = 0;
  for (const TEntry &entry : FEntries) {
    top = std::max(top, entry.Offset + entry.Height);
  }
  return top;
}

int TqdAlertStack::Add(int Offset, int Height) {
  // TqdAlertWindow takes id 0 to mean "not in the stack", so FNextId must not hand out 0.
  const int id = FNextId++;
  FEntries.append(TEntry{id, Offset, Height});
  return id;
}

void TqdAlertStack::SetHeight(int Id, int Height) {
  // Only this entry changes: alerts stacked beyond it keep the offset they got when they were
  // added. An unknown id changes nothing.
  for (TEntry &entry : FEntries) {
    if (entry.Id == Id) {
      entry.Height = Height;
    }
  }
}

void TqdAlertStack::Remove(int Id) {
  // The remaining entries keep their offsets, so open windows stay where they are. An unknown id
  // is ignored.
  FEntries.removeIf([Id](const TEntry &entry) { return entry.Id == Id; });
}

bool TqdAlertStack::Contains(int Id) const {
  return std::any_of(FEntries.cbegin(), FEntries.cend(), [Id](const TEntry &entry) { return entry.Id == Id; });
}

void TqdAlertStack::Reset() {
  // FNextId runs on, so a window that still holds an id from before the reset cannot remove or
  // resize a newer entry.
  FEntries.clear();
}

// --- The slide ---

void TqdAlertMotion::Popup(int CurrentHeight) {
  // In the middle of a slide the window has only part of its height, so CurrentHeight must not
  // become the new Target. An alert popped up again at 40 of 116 keeps 116.
  if (State == asSlidingIn || State == asSlidingOut) {
    Height = Target;
  } else {
    Target = CurrentHeight;
  }
  FullyShown = false;
  Height = 0;
  State = asSlidingIn;
  Popped = true;
}

TqdAlertMotion::TTick TqdAlertMotion::SlideTick() {
  switch (State) {
    case asSlidingIn:
      // The last step is cut to end exactly on Target. Were Step 10 and Target 116, eleven ticks
      // would reach 110 and the twelfth would give 116 and tkShown.
      if (Height + Step >= Target) {
        Height = Target;
        State = asShown;
        FullyShown = true;
        return tkShown;
      }
      Height += Step;
      return tkMoved;
    case asSlidingOut:
      Height -= Step;
      // Close() sets Height back to Target, so after tkClosed Height holds the full height again
      // and not 0.
      if (Height <= 0) {
        Close();
        return tkClosed;
      }
      return tkMoved;
    case asIdle:
    case asShown:
      break;
  }
  return tkNone;
}

bool TqdAlertMotion::CloseTick(bool MouseInside) {
  // With the mouse inside nothing changes, and the caller leaves its timer running to ask again
  // later.
  if (MouseInside || !Popped) {
    return false;
  }
  FullyShown = false;
  State = asSlidingOut;
  return true;
}

void TqdAlertMotion::StartClose() {
  if (!Popped) {
    return;
  }
  // Height is left alone, so an alert closed while still sliding in shrinks from the height it has
  // reached.
  FullyShown = false;
  State = asSlidingOut;
}

void TqdAlertMotion::Close() {
  State = asIdle;
  Popped = false;
  FullyShown = false;
  Height = Target;
}

// --- Placement and geometry ---

bool AlertsFromTop(const QRect &Screen, const QRect &Available) {
  // True only when something takes room at the top of the screen and nothing does at the bottom.
  // With bars at both edges the alerts stack from the bottom.
  return Available.top() > Screen.top() && Available.bottom() >= Screen.bottom();
}

QRect AlertWindowRect(const QRect &Screen, const QRect &Available, TPopupLocation Location, int Width, int H,
                      int Offset) {
  // Alerts keep 16 pixels from the side. In an available area of 1920 x 1040 at (0, 0), a 211 wide
  // alert on the right gets x 1693.
  const int x = Location == plLeft ? Available.left() + 16 : Available.left() + Available.width() - Width - 16;
  // From the top, y stays fixed and the window grows downwards. From the bottom, the lower edge
  // stays fixed and y moves up as H grows: with 1040 available and offset 0, H 10 gives y 1030 and
  // H 116 gives y 924.
  const int y =
      AlertsFromTop(Screen, Available) ? Available.top() + Offset : Available.top() + Available.height() - H - Offset;
  return QRect(x, y, Width, H);
}

QSize ClampAlertSize(QSize Size, const QRect &Available) {
  // The width leaves the 16 pixels of AlertWindowRect on both sides. The inner max keeps the upper
  // bound at 1 or more, because std::clamp is undefined when the upper bound is below the lower.
  return QSize(std::clamp(Size.width(), 1, std::max(1, Available.width() - 32)),
               std::clamp(Size.height(), 1, std::max(1, Available.height())));
}

TAlertGeometry AlertGeometry(int W, int H, int HeaderSize, const QMargins &TextMargins, QSize CloseGlyph,
                             QSize OptionsText) {
  const int s = HeaderSize;
  TAlertGeometry g;
  g.Header = Span(2, 2, W - 2, s + 2);
  g.Message = Span(2, s + 2, W - 2, H - 2);
  g.Text = Span(TextMargins.left() + 2, s + TextMargins.top() + 2, W - TextMargins.right() - 2,
                H - TextMargins.bottom() - 2);
  // Placed 7 pixels from the right edge and centred on the header, which starts at y 2. With W
  // 211, HeaderSize 24 and an 8 x 8 glyph, it lands at (196, 10).
  g.CloseGlyph =
      QRect(W - CloseGlyph.width() - 7, s / 2 - CloseGlyph.height() / 2 + 2, CloseGlyph.width(), CloseGlyph.height());
  g.Options = Span(W - OptionsText.width() - 4, H - 4 - OptionsText.height(), W, H - 4);
  return g;
}

QColor AlertMessageRowColor(const QColor &Color, const QColor &Header, int Y, int H, int S) {
  // A header as high as the window leaves no room to shade, and the division below would be by
  // zero.
  const int room = H - S;
  if (room <= 0) {
    return Color;
  }
  // Y counts from the top of the window. The row at room / 2 gets pure Color, and the share of
  // Header grows with the distance from it. With H 116 and S 24, room is 92: row 46 gives t 0, row
  // 113 gives 67 / 92 * 0.5, about 0.36.
  const double t = std::clamp(std::abs(room / 2 - Y) / static_cast<double>(room) * 0.5, 0.0, 1.0);
  const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a * (1 - t) + b * t)); };
  return QColor(mix(Color.red(), Header.red()), mix(Color.green(), Header.green()), mix(Color.blue(), Header.blue()));
}

// --- Glyphs ---

void TqdGlyphSettings::SetNormalGlyph(const QImage &Value) {
  FNormal = Value;
  Q_EMIT Changed();
}

void TqdGlyphSettings::SetTransparent(bool Value) {
  FTransparent = Value;
  Q_EMIT Changed();
}

void TqdGlyphSettings::SetTransparentColor(const QColor &Value) {
  FTransparentColor = Value;
  Q_EMIT Changed();
}

void TqdGlyphSettings::Draw(QPainter &Painter, QPoint At, const QImage &Glyph) const {
  if (Glyph.isNull()) {
    return;
  }
  // An image with its own alpha channel is drawn as it is; colour keying is only for opaque
  // pictures.
  if (Glyph.hasAlphaChannel() || !FTransparent) {
    Painter.drawImage(At, Glyph);
    return;
  }
  // Without a valid transparent colour, the bottom-left pixel of the glyph supplies the key. Alpha
  // is forced to opaque here and in the comparison below, so only red, green and blue count.
  const QRgb key =
      (FTransparentColor.isValid() ? FTransparentColor.rgb() : Glyph.pixel(0, Glyph.height() - 1)) | 0xFF000000u;
  // The keying works on a converted copy, which leaves the caller's glyph as it was. The 32-bit
  // format is what lets each scan line be read as QRgb values.
  QImage keyed = Glyph.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < keyed.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      if ((line[x] | 0xFF000000u) == key) {
        line[x] = 0;
      }
    }
  }
  Painter.drawImage(At, keyed);
}

void TqdActiveGlyphSettings::SetHoverGlyph(const QImage &Value) {
  FHover = Value;
  Q_EMIT Changed();
}

// --- The window ---

TqdAlertWindow::TqdAlertWindow(QWidget *Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FCloseGlyph(new TqdActiveGlyphSettings(this)),
      FColor(Qt::white),
      FForegroundColor(0xA6, 0xCA, 0xF0),
      FHeaderFont(QdUIFont()),
      FLargeGlyph(new TqdGlyphSettings(this)),
      FSmallGlyph(new TqdGlyphSettings(this)),
      FOptionsText(QStringLiteral("Options")),
      FTextMargins(new TqdMargins(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Without tracking, move events come only while a button is held, and neither the close glyph's
  // hover nor the link cursor would follow the mouse.
  setMouseTracking(true);
  setFont(QdUIFont());
  // The height set here is the full height that Popup() later takes as the target of the slide.
  resize(211, 116);
  for (QObject *part : {static_cast<QObject *>(FCloseGlyph), static_cast<QObject *>(FLargeGlyph),
                        static_cast<QObject *>(FSmallGlyph)}) {
    connect(static_cast<TqdGlyphSettings *>(part), &TqdGlyphSettings::Changed, this, qOverload<>(&QWidget::update));
  }
  connect(FTextMargins, &TqdIndent::Changed, this, qOverload<>(&QWidget::update));
  FSlideTimer.setInterval(SlideInterval);
  connect(&FSlideTimer, &QTimer::timeout, this, &TqdAlertWindow::SlideStep);
  FCloseTimer.setInterval(FCloseDelay);
  connect(&FCloseTimer, &QTimer::timeout, this, &TqdAlertWindow::CloseTimerTick);
  LoadDefaultCloseGlyph();
}

TqdAlertWindow::~TqdAlertWindow() {
  // Teardown() rather than CloseNow(): the place in the shared stack is given back, but Closed is
  // not emitted from a window being destroyed.
  Teardown();
}

TqdAlertStack &TqdAlertWindow::OpenAlerts() {
  // One stack for all alert windows of the process, made on first use; it is how they keep from
  // covering one another.
  static TqdAlertStack stack;
  return stack;
}

void TqdAlertWindow::LoadDefaultCloseGlyph() {
  // Two 8 x 8 crosses on the transparent green of the original pictures.
  const auto cross = [](const QColor &ink) {
    // RGB32 has no alpha channel, so TqdGlyphSettings::Draw removes the green by its colour key.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(0, 0xFF, 0));
    for (int i = 0; i < 8; ++i) {
      image.setPixelColor(i, i, ink);
      image.setPixelColor(7 - i, i, ink);
      // The strokes are two pixels wide, except in the last row, where the second pixels would
      // fall at x 8 and x -1, outside the image.
      if (i < 7) {
        image.setPixelColor(i + 1, i, ink);
        image.setPixelColor(6 - i, i, ink);
      }
    }
    return image;
  };
  FCloseGlyph->SetNormalGlyph(cross(QColor(0x50, 0x5A, 0x6E)));
  FCloseGlyph->SetHoverGlyph(cross(QColor(0xC8, 0x28, 0x28)));
  FCloseGlyph->SetTransparentColor(QColor(0, 0xFF, 0));
  FCloseGlyph->SetTransparent(true);
}

void TqdAlertWindow::SetCloseDelay(int Value) {
  FCloseDelay = Value;
  // A negative delay keeps the alert open until it is closed by other means. Returning to 0 or
  // more while it is shown sets only the interval; the timer starts again when a later slide-in
  // ends.
  if (Value >= 0) {
    FCloseTimer.setInterval(Value);
  } else {
    FCloseTimer.stop();
  }
}

QColor TqdAlertWindow::HeaderColor() const {
  return FAdaptiveColors ? QColor(0xE3, 0xEF, 0xFF) : FForegroundColor;
}

int TqdAlertWindow::FullHeight() const {
  // During a slide height() is only the visible part. Laying out for the target height keeps text
  // and glyphs from shifting with each step.
  return FMotion.State != asIdle ? FMotion.Target : height();
}

TAlertGeometry TqdAlertWindow::Geometry() const {
  const QFontMetrics metrics(font());
  const QSize options(metrics.horizontalAdvance(FOptionsText), metrics.height());
  const QMargins margins(FTextMargins->Left(), FTextMargins->Top(), FTextMargins->Right(), FTextMargins->Bottom());
  // Painting and mouse tests both go through this, so an area reacts where it is drawn. The normal
  // close glyph sets the size, also while the hover glyph shows.
  return AlertGeometry(width(), FullHeight(), FHeaderSize, margins, FCloseGlyph->NormalGlyph().size(), options);
}

QRect TqdAlertWindow::CloseGlyphRect() const {
  return Geometry().CloseGlyph;
}

QRect TqdAlertWindow::OptionsRect() const {
  return Geometry().Options;
}

bool TqdAlertWindow::Popup() {
  // The limit holds only for an alert without a place in the stack; one already open may pop up
  // again when the stack is full.
  if (FStackId == 0 && OpenAlerts().Count() >= MaxOpenAlerts) {
    return false;
  }
  hide();
  // The height must be read before any resize below, and FMotion decides whether it is the full
  // height or a part.
  FMotion.Popup(height());
  if (const QScreen *screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen()) {
    const QSize size = ClampAlertSize(QSize(width(), FMotion.Target), screen->availableGeometry());
    // Only the width changes now. The clamped height goes into Target, and the slide brings the
    // window to it.
    resize(size.width(), height());
    FMotion.Target = size.height();
  }
  FSlideTimer.stop();
  FCloseTimer.stop();
  // NextOffset() comes before Add(), or the alert would be stacked beyond itself. The full target
  // height is entered at once, so an alert opened during this slide already keeps clear of it. A
  // repeated popup keeps its offset.
  if (FStackId == 0) {
    FOffset = OpenAlerts().NextOffset();
    FStackId = OpenAlerts().Add(FOffset, FMotion.Target);
  } else {
    OpenAlerts().SetHeight(FStackId, FMotion.Target);
  }
  FCloseHover = false;
  // The window is still hidden here; the first tick shows it through Place().
  FSlideTimer.start();
  return true;
}

void TqdAlertWindow::CloseAlert() {
  FMotion.StartClose();
  // StartClose() does nothing for an alert that is not popped up. Otherwise the slide timer,
  // stopped once the alert was fully shown, has to run again; Closed follows when the slide ends.
  if (FMotion.State == asSlidingOut) {
    FCloseTimer.stop();
    FSlideTimer.start();
  }
}

void TqdAlertWindow::Teardown() {
  FMotion.Close();
  FSlideTimer.stop();
  FCloseTimer.stop();
  hide();
  // A slide leaves the window at part of its height. Restoring the full height matters because the
  // next Popup() takes height() as its target; hiding first keeps the change off the screen.
  if (FMotion.Target > 0 && height() != FMotion.Target) {
    resize(width(), FMotion.Target);
  }
  // Setting the id to 0 makes a second call harmless, as when the destructor runs after
  // CloseNow().
  if (FStackId != 0) {
    OpenAlerts().Remove(FStackId);
    FStackId = 0;
  }
}

void TqdAlertWindow::CloseNow() {
  Teardown();
  // Emitted last, when the alert is idle and its place is free, so a handler can call Popup()
  // again without this code undoing it.
  Q_EMIT Closed();
}

void TqdAlertWindow::Place(int H) {
  const QScreen *screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  // Position and size are set together, since an alert stacked from the bottom must move up by as
  // much as it grows. The height is kept at 1 or more.
  setGeometry(AlertWindowRect(screen->geometry(), screen->availableGeometry(), FPopupLocation, width(), std::max(1, H),
                              FOffset));
  if (!isVisible()) {
    show();
  }
  raise();
}

void TqdAlertWindow::SlideStep() {
  switch (FMotion.SlideTick()) {
    case TqdAlertMotion::tkMoved:
      Place(FMotion.Height);
      break;
    case TqdAlertMotion::tkShown: {
      Place(FMotion.Target);
      FSlideTimer.stop();
      // Started before PoppedUp, so a handler that calls CloseAlert() also stops this timer;
      // started afterwards, it would run on beside the closing slide.
      if (FCloseDelay >= 0) {
        FCloseTimer.start(FCloseDelay);
      }
      // A handler of PoppedUp may delete the window, so it is checked before the sound.
      QPointer<TqdAlertWindow> self(this);
      Q_EMIT PoppedUp();
      if (self) {
        PlaySound();
      }
      break;
    }
    case TqdAlertMotion::tkClosed:
      CloseNow();
      break;
    case TqdAlertMotion::tkNone:
      FSlideTimer.stop();
      break;
  }
}

void TqdAlertWindow::CloseTimerTick() {
  const bool inside = isVisible() && frameGeometry().contains(QCursor::pos());
  // While the mouse is over the alert the timer is not stopped and fires again after the same
  // delay: with 5000 ms, the next look comes 5 seconds later.
  if (FMotion.CloseTick(inside)) {
    FCloseTimer.stop();
    FSlideTimer.start();
  }
}

void TqdAlertWindow::PlaySound() const {
  if (FPopupSound != msNone) {
    QApplication::beep();  // the desktop has one beep for every kind
  }
}

QString TqdAlertWindow::LinkAt(QPoint Pos) const {
  if (!(FOptions & aoHtmlText)) {
    return QString();
  }
  const QRect text = Geometry().Text;
  // Measured with the font and text rectangle that DrawMessage() uses, with Pos made relative to
  // the rectangle's corner. An empty result means no link.
  return HtmlMeasureText(font(), text, FText, QPoint(), Pos - text.topLeft()).Href;
}

// --- Painting ---

void TqdAlertWindow::DrawHeader(QPainter &Painter, const QRect &Rect) {
  switch (FBackgroundStyle) {
    case btAuto: {
      QLinearGradient gradient(Rect.topLeft(), Rect.bottomLeft());
      gradient.setColorAt(0, HeaderColor());
      gradient.setColorAt(1, Qt::white);
      Painter.fillRect(Rect, gradient);
      break;
    }
    case btSolid:
      Painter.fillRect(Rect, FColor);
      break;
    case btCustom:
      // In this style nothing is filled here: the handler paints the whole header background. The
      // caption is still drawn over it.
      Q_EMIT CustomDrawHeader(Painter, Rect);
      break;
  }
}

void TqdAlertWindow::DrawCaption(QPainter &Painter, const QRect &Rect) {
  const QImage small = FSmallGlyph->NormalGlyph();
  const int s = FHeaderSize;
  FSmallGlyph->Draw(Painter, QPoint(5, 2 + (s - small.height()) / 2), small);
  // The caption starts 10 pixels past the glyph's width: at x 26 with a 16 wide glyph, at x 10
  // without one.
  const QRect room = Span(small.width() + 10, Rect.top(), width(), Rect.bottom() + 1);
  Painter.setFont(FHeaderFont);
  Painter.setPen(palette().color(QPalette::WindowText));
  const QString shown = QFontMetrics(FHeaderFont).elidedText(FCaption, Qt::ElideRight, room.width());
  Painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shown);
}

void TqdAlertWindow::DrawMessageBackground(QPainter &Painter, const QRect &Rect) {
  switch (FBackgroundStyle) {
    case btAuto:
      for (int y = Rect.top(); y <= Rect.bottom(); ++y) {
        Painter.setPen(AlertMessageRowColor(FColor, HeaderColor(), y, FullHeight(), FHeaderSize));
        Painter.drawLine(Rect.left(), y, Rect.right(), y);
      }
      break;
    case btSolid:
      Painter.fillRect(Rect, FColor);
      break;
    case btCustom:
      break;
  }
  // Emitted in every style, after any background and before the text, so a handler can paint over
  // the standard background too.
  Q_EMIT CustomDrawMessage(Painter, Rect);
}

void TqdAlertWindow::DrawMessage(QPainter &Painter, const QRect &Rect) {
  const QImage large = FLargeGlyph->NormalGlyph();
  const int h = FullHeight();
  const int s = FHeaderSize;
  if (FGlyphPosition == TGlyphPosition::gpLeft) {
    // Centred in the part below the header: with h 116, s 24 and a 32 high glyph, y is 46 + 24 -
    // 16 = 54. The text rectangle does not depend on the glyph, so the text margins must leave
    // room for it.
    FLargeGlyph->Draw(Painter, QPoint(10, (h - s) / 2 + s - large.height() / 2), large);
  } else {
    FLargeGlyph->Draw(Painter, QPoint((width() - large.width()) / 2, s + 5), large);
  }
  Painter.setFont(font());
  Painter.setPen(palette().color(QPalette::WindowText));
  Painter.save();
  // Long text is cut at the message area and cannot run over the header or border; restore() lifts
  // the clip for the link and close glyph drawn later.
  Painter.setClipRect(Geometry().Message);
  if (FOptions & aoHtmlText) {
    THtmlInfo info;
    HtmlDrawText(Painter, Rect, FText, info, true, palette().color(QPalette::Highlight));
  } else {
    const int wrap = FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    Painter.drawText(Rect, static_cast<int>(FAlignment | FVerticalAlignment) | wrap, FText);
  }
  Painter.restore();
}

void TqdAlertWindow::DrawCloseGlyph(QPainter &Painter, const QRect &Rect) {
  const QImage glyph =
      FCloseHover && !FCloseGlyph->HoverGlyph().isNull() ? FCloseGlyph->HoverGlyph() : FCloseGlyph->NormalGlyph();
  FCloseGlyph->Draw(Painter, Rect.topLeft(), glyph);
}

void TqdAlertWindow::DrawFrame(QPainter &Painter) {
  const QRect r = rect().adjusted(0, 0, -1, -1);
  const auto edge = [&Painter](const QRect &box, const QColor &topLeft, const QColor &bottomRight) {
    Painter.setPen(topLeft);
    Painter.drawLine(box.topLeft(), box.topRight());
    Painter.drawLine(box.topLeft(), box.bottomLeft());
    Painter.setPen(bottomRight);
    Painter.drawLine(box.bottomLeft(), box.bottomRight());
    Painter.drawLine(box.topRight(), box.bottomRight());
  };
  edge(r, QColor(0xA6, 0xB4, 0xCF), QColor(0x45, 0x56, 0x90));
  edge(r.adjusted(1, 1, -1, -1), Qt::white, QColor(0xCF, 0xDE, 0xF4));
}

void TqdAlertWindow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const int w = width();
  const int h = FullHeight();
  const QColor header = HeaderColor();
  const TAlertGeometry g = Geometry();

  painter.setPen(ShiftColor(header, -53));
  // QPainter's outline reaches one pixel past the given width and height, hence w - 1 and h - 1.
  // The height is the full one, so a sliding window shows the upper part of the finished picture.
  painter.drawRect(0, 0, w - 1, h - 1);
  painter.setPen(Qt::white);
  painter.drawRect(1, 1, w - 3, h - 3);

  // The fill stops two rows short, leaving rows FHeaderSize and FHeaderSize + 1 to the dividing
  // lines drawn next.
  DrawHeader(painter, g.Header.adjusted(0, 0, 0, -2));
  painter.setPen(header);
  painter.drawLine(2, FHeaderSize, w - 3, FHeaderSize);
  painter.setPen(Qt::white);
  painter.drawLine(2, FHeaderSize + 1, w - 3, FHeaderSize + 1);
  DrawCaption(painter, g.Header);
  DrawMessageBackground(painter, g.Message);
  DrawMessage(painter, g.Text);
  if (FOptions & aoOptionsLink) {
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Highlight));
    const QRect options = OptionsRect();
    painter.drawText(options, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(FOptionsText, Qt::ElideRight, options.width()));
  }
  if (FOptions & aoCloseButton) {
    DrawCloseGlyph(painter, CloseGlyphRect());
  }
}

// --- Mouse ---

void TqdAlertWindow::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  if (FOptions & aoHtmlText) {
    if (LinkAt(pos).isEmpty()) {
      unsetCursor();
    } else {
      setCursor(Qt::PointingHandCursor);
    }
  }
  const QRect close = CloseGlyphRect();
  const bool hover = (FOptions & aoCloseButton) && close.contains(pos);
  // Only a change of state repaints, and then just the glyph's area, not every mouse move.
  if (hover != FCloseHover) {
    FCloseHover = hover;
    update(close);
  }
  QWidget::mouseMoveEvent(Event);
}

void TqdAlertWindow::leaveEvent(QEvent *Event) {
  // No move event reports the mouse outside the window, so without this the hover glyph would stay
  // lit.
  if (FCloseHover) {
    FCloseHover = false;
    update(CloseGlyphRect());
  }
  QWidget::leaveEvent(Event);
}

void TqdAlertWindow::mouseReleaseEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  // The areas are tested in turn and may overlap, so one click can emit several signals. Each
  // handler may delete the window, so self is checked before members are used again.
  QPointer<TqdAlertWindow> self(this);
  if ((FOptions & aoOptionsLink) && OptionsRect().contains(pos)) {
    Q_EMIT OptionsClicked();
    if (!self) {
      return;
    }
  }
  if (FOptions & aoHtmlText) {
    const QString href = LinkAt(pos);
    if (!href.isEmpty()) {
      Q_EMIT LinkClicked(href);
      if (!self) {
        return;
      }
    }
  }
  if ((FOptions & aoCloseButton) && CloseGlyphRect().contains(pos)) {
    Q_EMIT CloseClicked();
    if (self) {
      // The close button hides the alert at once, without the slide of CloseAlert().
      CloseNow();
    }
  }
}
