// The vista panel (see qdVistaPanel.h).
#include "controls/qdVistaPanel.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <exception>

#include "common/uPublicFuncFile.h"
#include "controls/uHtmlSupport.h"
#include "platform/uException.h"

// --- Backgrounds ---

namespace {

// Per channel: A + Num * (B - A) / Den, the division truncating as the
// original integer arithmetic did.
QColor Step(const QColor &A, const QColor &B, int Num, int Den) {
  // Den must not be 0. From 255 to 192 at 1/10 the change is -63 / 10 = -6, giving 249.
  const auto channel = [&](int a, int b) { return std::clamp(a + Num * (b - a) / Den, 0, 255); };
  return QColor(channel(A.red(), B.red()), channel(A.green(), B.green()), channel(A.blue(), B.blue()));
}

// Per channel: A + (B - A) * Num / Den, kept in 0..255.
QColor Beyond(const QColor &A, const QColor &B, int Num, int Den) {
  // Called with Num above Den, so the result runs past B and can leave the channel range, hence
  // the clamp. From 255 to 192 at 7/2 it is 255 - 220 = 35.
  const auto channel = [&](int a, int b) { return std::clamp(a + (b - a) * Num / Den, 0, 255); };
  return QColor(channel(A.red(), B.red()), channel(A.green(), B.green()), channel(A.blue(), B.blue()));
}

}  // namespace

QList<QColor> VistaRowColors(const QColor &Color1, const QColor &Color2, int Height) {
  QList<QColor> rows;
  if (Height <= 0) {
    return rows;
  }
  const int half = Height / 2;
  // Only the red channels are compared. If Color1 has less red, start equals Color2 and the whole
  // lower half is plain Color2.
  const QColor start = Color1.red() < Color2.red() ? Color2 : Beyond(Color1, Color2, 7, 2);
  rows.reserve(Height);
  for (int k = 0; k < Height; ++k) {
    // The lower half counts k from the top of the panel, so it begins about halfway from start to
    // Color2. For 255 and 192 at height 10, row 4 is 205, row 5 drops to 113 and row 9 is 176;
    // that jump makes the edge across the middle. At height 1 half is 0, but the first branch is
    // then not taken, so nothing divides by it.
    rows.append(k < half ? Step(Color1, Color2, k, half) : Step(start, Color2, k, Height));
  }
  return rows;
}

QList<QColor> VistaColumnColors(const QColor &Color3, const QColor &Color4, int Width, bool Center) {
  QList<QColor> columns;
  if (Width <= 0) {
    return columns;
  }
  // Rounded up so that an odd width has one middle column: width 5 gives k = 0, 1, 2, 1, 0 and
  // width 4 gives 0, 1, 1, 0.
  const int span = Center ? (Width + 1) / 2 : Width;
  columns.reserve(Width);
  for (int j = 0; j < Width; ++j) {
    const int k = j < span ? j : Width - 1 - j;  // the right half mirrors the left
    columns.append(Step(Color3, Color4, k, span));
  }
  return columns;
}

QColor VistaPixel(const QColor &Row, const QColor &Column) {
  // The halved difference truncates toward zero, so an odd one leans toward the row colour: 205
  // with 0 gives 103.
  return QColor(Row.red() + (Column.red() - Row.red()) / 2, Row.green() + (Column.green() - Row.green()) / 2,
                Row.blue() + (Column.blue() - Row.blue()) / 2);
}

QImage VistaGradient(QSize Size, const QColor &Color1, const QColor &Color2, const QColor &Color3, const QColor &Color4,
                     bool Center) {
  if (Size.isEmpty()) {
    return QImage();
  }
  // RGB32 stores one QRgb per pixel, which is what allows the scan lines to be written directly
  // below.
  QImage image(Size, QImage::Format_RGB32);
  // Rows and columns are worked out once and only mixed per pixel. Their lengths equal the image's
  // height and width, so the indexes below stay in range.
  const QList<QColor> rows = VistaRowColors(Color1, Color2, Size.height());
  const QList<QColor> columns = VistaColumnColors(Color3, Color4, Size.width(), Center);
  for (int y = 0; y < Size.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < Size.width(); ++x) {
      line[x] = VistaPixel(rows[y], columns[x]).rgb();
    }
  }
  return image;
}

QList<QColor> GlassColumnColors(const QColor &Color1, const QColor &Color2, int Height) {
  QList<QColor> rows;
  // A height of 1 or less gives an empty list, which PaintBackground() must handle before it makes
  // an image from it.
  const int count = Height - 1;
  if (count <= 0) {
    return rows;
  }
  const int half = count / 2;
  // A milder overshoot than in VistaRowColors(): from 255 to 192 it starts at 255 - 105 = 150.
  // There is no test of the red channels here.
  const QColor start = Beyond(Color1, Color2, 15, 9);
  rows.reserve(count);
  for (int k = 0; k < count; ++k) {
    rows.append(k < half ? Step(Color1, Color2, k, half) : Step(start, Color2, k, count));
  }
  return rows;
}

QList<QPoint> PictureTiles(QSize Panel, QSize Picture, TvgRepeat Repeat, QPoint Single) {
  QList<QPoint> tiles;
  // Also keeps the divisions below from dividing by zero.
  if (Picture.isEmpty() || Panel.isEmpty()) {
    return tiles;
  }
  // Rounds up so that a partly visible tile is included: a panel 250 wide with a picture 100 wide
  // needs (250 + 99) / 100 = 3.
  const int across =
      Repeat == vgRepeat || Repeat == vgRepeatX ? (Panel.width() + Picture.width() - 1) / Picture.width() : 1;
  const int down =
      Repeat == vgRepeat || Repeat == vgRepeatY ? (Panel.height() + Picture.height() - 1) / Picture.height() : 1;
  if (Repeat == vgRepeatNo) {
    // Single is used only here; the repeating modes start at the top left corner.
    tiles.append(Single);
    return tiles;
  }
  for (int row = 0; row < down; ++row) {
    for (int column = 0; column < across; ++column) {
      tiles.append(QPoint(column * Picture.width(), row * Picture.height()));
    }
  }
  return tiles;
}

bool PictureNeedsFill(QSize Panel, QSize Picture, TvgRepeat Repeat) {
  // vgRepeat covers the whole panel, so it needs no fill. The other modes ask for one if the
  // picture is smaller in either direction, even where vgRepeatX or vgRepeatY tiles then cover it.
  return Repeat != vgRepeat && (Picture.width() < Panel.width() || Picture.height() < Panel.height());
}

QRect VistaTextRect(const QRect &Client, int OffsetX, int OffsetY) {
  return Client.adjusted(OffsetX + 2, OffsetY + 2, -(OffsetX + 2), -(OffsetY + 2));
}

// --- The panel ---

TqdVistaPanel::TqdVistaPanel(QWidget *Parent) : QWidget(Parent) {
  FColors[0] = QColor(0xFF, 0xFF, 0xFF);
  FColors[1] = QColor(0xC0, 0xC0, 0xC0);
  FColors[2] = QColor(0xFF, 0xFF, 0x00);  // yellow
  FColors[3] = QColor(0x00, 0x80, 0x80);  // teal
  FColorFrame = QColor(0x00, 0x80, 0x00);
  FColorBg = QColor(0, 0, 0);
  // Without tracking, Qt sends move events only while a button is held, and the hand cursor over
  // links would not follow a plain hover.
  setMouseTracking(true);
}

void TqdVistaPanel::SetStyle(TvgStyle Value) {
  FStyle = Value;
  update();
}

void TqdVistaPanel::SetColor(int Index, const QColor &Value) {
  // Index is not checked and must be 0 to 3, as SetColor1() to SetColor4() pass it.
  FColors[Index] = Value;
  update();
}

void TqdVistaPanel::SetColorFrame(const QColor &Value) {
  FColorFrame = Value;
  update();
}

void TqdVistaPanel::SetColorBg(const QColor &Value) {
  FColorBg = Value;
  update();
}

void TqdVistaPanel::SetFrames(TFrameOptions Value) {
  FFrames = Value;
  update();
}

void TqdVistaPanel::SetOpacity(int Value) {
  FOpacity = std::clamp(Value, 0, 255);
  update();
}

void TqdVistaPanel::SetCenter(bool Value) {
  FCenter = Value;
  update();
}

void TqdVistaPanel::SetPicture(const QImage &Value) {
  FPicture = Value;
  // Other styles do not draw the picture; a later SetStyle() repaints anyway.
  if (FStyle == vgImage) {
    update();
  }
}

void TqdVistaPanel::SetBgRepeat(TvgRepeat Value) {
  FBgRepeat = Value;
  update();
}

void TqdVistaPanel::SetBgLeft(int Value) {
  FBgLeft = Value;
  update();
}

void TqdVistaPanel::SetBgTop(int Value) {
  FBgTop = Value;
  update();
}

void TqdVistaPanel::SetCaption(const QString &Value) {
  if (Value != FCaption) {
    FCaption = Value;
    update();
  }
}

void TqdVistaPanel::SetCaptionHtml(bool Value) {
  FCaptionHtml = Value;
  update();
}

void TqdVistaPanel::SetCaptionOffsetX(int Value) {
  if (Value != FCaptionOffsetX) {
    FCaptionOffsetX = Value;
    update();
  }
}

void TqdVistaPanel::SetCaptionOffsetY(int Value) {
  if (Value != FCaptionOffsetY) {
    FCaptionOffsetY = Value;
    update();
  }
}

void TqdVistaPanel::SetCaptionAlign(TCaptionAlign Value) {
  if (Value != FCaptionAlign) {
    FCaptionAlign = Value;
    update();
  }
}

void TqdVistaPanel::SetBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  // The margin matches the 2 pixel shade that paintEvent() draws, so contentsRect() and with it
  // the caption stay inside the border.
  setContentsMargins(QMargins() + (Value == bsSingle ? 2 : 0));
  update();
}

QRect TqdVistaPanel::GetTextRect() const {
  return VistaTextRect(contentsRect(), FCaptionOffsetX, FCaptionOffsetY);
}

// The space left over beside the measured caption: with 200 pixels of room and a caption of 120,
// the offset is 80 for caRight and 40 for caCenter. It turns negative when the caption is wider
// than its rectangle. Left alignment needs no measuring.
int TqdVistaPanel::HtmlOffsetX() const {
  if (FCaptionAlign == caLeft) {
    return 0;
  }
  const QRect text = GetTextRect();
  const int width = HtmlMeasureText(font(), text, FCaption).MaxX - text.left();
  const int room = text.width() - width;
  return FCaptionAlign == caRight ? room : room / 2;
}

QString TqdVistaPanel::LinkAt(QPoint Pos) const {
  if (!FCaptionHtml || FCaption.isEmpty()) {
    return QString();
  }
  const QRect text = GetTextRect();
  // Uses the same font, rectangle and offset as PaintCaption(), so that links are found where they
  // are drawn; change both together. The point is passed relative to the rectangle's corner.
  return HtmlMeasureText(font(), text, FCaption, QPoint(HtmlOffsetX(), 0), Pos - text.topLeft()).Href;
}

void TqdVistaPanel::PaintBackground(QPainter &Painter) {
  const QRect client = rect();
  if (FStyle == vgAlpha) {
    // For vgAlpha the default opacity of 255 paints nothing at all; lower values lay Color1 over
    // the parent.
    if (FOpacity < 255) {
      Painter.setOpacity(FOpacity / 256.0);
      Painter.fillRect(client, FColors[0]);
    }
    return;
  }
  // Translucency: the parent's rendering already lies beneath, so the
  // background is laid over it at Opacity / 256.
  if (FOpacity == 0) {
    return;
  }
  // At 255 the painter is left fully opaque, since 255 / 256 would still let a little of the
  // parent through.
  if (FOpacity < 255) {
    Painter.setOpacity(FOpacity / 256.0);
  }
  switch (FStyle) {
    case vgVista:
      Painter.drawImage(client.topLeft(),
                        VistaGradient(client.size(), FColors[0], FColors[1], FColors[2], FColors[3], FCenter));
      break;
    case vgGlass: {
      const QList<QColor> column = GlassColumnColors(FColors[0], FColors[1], client.height());
      if (column.isEmpty()) {
        Painter.fillRect(client, FColors[0]);
        break;
      }
      QImage strip(1, static_cast<int>(column.size()), QImage::Format_RGB32);
      for (int y = 0; y < column.size(); ++y) {
        strip.setPixel(0, y, column[y].rgb());
      }
      // The strip is stretched over the full width, and from Height - 1 rows to the full height.
      Painter.drawImage(client, strip);
      break;
    }
    case vgSimple: {
      QLinearGradient gradient(client.topLeft(), client.bottomLeft());
      gradient.setColorAt(0, FColors[0]);
      gradient.setColorAt(1, FColors[1]);
      Painter.fillRect(client, gradient);
      break;
    }
    case vgImage:
      // Without a picture not even ColorBg is painted, so the parent shows through.
      if (FPicture.isNull()) {
        break;
      }
      if (PictureNeedsFill(client.size(), FPicture.size(), FBgRepeat)) {
        Painter.fillRect(client, FColorBg);
      }
      for (const QPoint &at : PictureTiles(client.size(), FPicture.size(), FBgRepeat, QPoint(FBgLeft, FBgTop))) {
        Painter.drawImage(at, FPicture);
      }
      break;
    case vgAlpha:
      break;
  }
}

void TqdVistaPanel::PaintCaption(QPainter &Painter) {
  if (FCaption.isEmpty()) {
    FCaptionCut = false;
    return;
  }
  Painter.setFont(font());
  Painter.setPen(palette().color(QPalette::WindowText));
  if (FCaptionHtml) {
    THtmlInfo info;
    const QRect text = GetTextRect();
    // The clip is undone afterwards, or it would still limit what AfterPaint handlers draw.
    Painter.save();
    Painter.setClipRect(contentsRect());
    HtmlDrawText(Painter, text, FCaption, info, true, palette().color(QPalette::Highlight), QPoint(HtmlOffsetX(), 0));
    Painter.restore();
    // HTML captions are clipped and not shortened, so they never ask for the hint of the whole
    // caption.
    FCaptionCut = false;
    return;
  }
  // The offsets are taken from both sides whatever the alignment: an offset of 10 narrows the room
  // by 20. The extra 2 pixels of GetTextRect() do not apply to plain captions.
  const QRect room = contentsRect().adjusted(FCaptionOffsetX, FCaptionOffsetY, -FCaptionOffsetX, -FCaptionOffsetY);
  const QFontMetrics metrics(font());
  // Remembered for event(), which shows the full caption as a hint. It is only as fresh as the
  // last paint.
  FCaptionCut = metrics.horizontalAdvance(FCaption) > room.width();
  const Qt::Alignment align = FCaptionAlign == caLeft    ? Qt::AlignLeft
                              : FCaptionAlign == caRight ? Qt::AlignRight
                                                         : Qt::AlignHCenter;
  Painter.drawText(room, align | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(FCaption, Qt::ElideRight, room.width()));
}

void TqdVistaPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // PaintBackground() may change the painter's opacity; restoring it keeps the border, frame lines
  // and caption opaque.
  painter.save();
  PaintBackground(painter);
  painter.restore();
  const QRect client = rect();
  if (FBorderStyle == bsSingle) {
    qDrawShadePanel(&painter, client, palette(), true, 2);
  }
  // Drawn after the border, so frame lines cover its outermost pixels. FFrames is a bit set: 9
  // means left and bottom.
  painter.setPen(FColorFrame);
  if (FFrames & frLeft) {
    painter.drawLine(client.topLeft(), client.bottomLeft());
  }
  if (FFrames & frTop) {
    painter.drawLine(client.topLeft(), client.topRight());
  }
  if (FFrames & frRight) {
    painter.drawLine(client.topRight(), client.bottomRight());
  }
  if (FFrames & frBottom) {
    painter.drawLine(client.bottomLeft(), client.bottomRight());
  }
  PaintCaption(painter);
  // The painter is local to this call, so handlers must draw before they return and must not keep
  // it.
  Q_EMIT AfterPaint(painter);
}

void TqdVistaPanel::mouseMoveEvent(QMouseEvent *Event) {
  if (FCaptionHtml) {
    if (LinkAt(Event->position().toPoint()).isEmpty()) {
      // A plain caption leaves the cursor alone, so one set from outside survives.
      unsetCursor();
    } else {
      setCursor(Qt::PointingHandCursor);
    }
  }
  QWidget::mouseMoveEvent(Event);
}

void TqdVistaPanel::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) {
    // Only the place of the release counts, not where the button was pressed.
    const QString href = LinkAt(Event->position().toPoint());
    if (!href.isEmpty()) {
      // The panel is still used after the signal, so a handler must not delete it directly;
      // deleteLater() is the way.
      Q_EMIT LinkClicked(href);
    }
  }
  QWidget::mouseReleaseEvent(Event);
}

bool TqdVistaPanel::event(QEvent *Event) {
  // QWidget::event() calls the paint and mouse handlers, so what they or directly connected slots
  // throw is caught and logged here instead of passing into Qt's event loop.
  try {
    if (Event->type() == QEvent::ToolTip && FCaptionCut) {
      const auto *help = static_cast<QHelpEvent *>(Event);
      // Passing rect() makes the hint go away when the mouse leaves the panel.
      QToolTip::showText(help->globalPos(), FCaption, this, rect(), CutCaptionHintTime);
      return true;
    }
    return QWidget::event(Event);
  } catch (const Exception &e) {
    WriteLog(QStringLiteral("panel ") + objectName() + QStringLiteral(": ") + e.Message(), QStringLiteral("error"));
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("panel ") + objectName() + QStringLiteral(": ") + QString::fromUtf8(e.what()),
             QStringLiteral("error"));
  }
  // Reached only after a logged exception; the event counts as handled.
  return true;
}
