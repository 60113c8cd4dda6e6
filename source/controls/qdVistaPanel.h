// The vista panel: a panel that paints a gradient or picture background,
// optionally translucent over its parent, frame lines on chosen sides and a
// plain or mini-HTML caption whose links can be clicked. The skinned windows
// use fully transparent ones as their caption strips and layout panels.
//
// The gradients and the picture tiling are plain functions apart from the
// widget. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

enum TvgStyle { vgVista, vgGlass, vgSimple, vgImage, vgAlpha };
enum TvgRepeat { vgRepeatX, vgRepeatY, vgRepeat, vgRepeatNo };
enum TFrameOption { frLeft = 1, frTop = 2, frRight = 4, frBottom = 8 };
using TFrameOptions = int;  // TFrameOption values or-ed
enum TCaptionAlign { caLeft, caRight, caCenter };
enum TBorderStyle { bsNone, bsSingle };

// --- Backgrounds (plain values, tested without a display) ---

// The colour of each row of a vgVista panel of that height: the top half
// runs from Color1 toward Color2, the bottom half from a darker (or, when
// Color1's red is below Color2's, Color2's) start toward Color2.
QList<QColor> VistaRowColors(const QColor &Color1, const QColor &Color2, int Height);
// The colour of each column: Color3 toward Color4, with Center mirrored
// around the middle.
QList<QColor> VistaColumnColors(const QColor &Color3, const QColor &Color4, int Width, bool Center);
// A pixel: halfway from its row colour toward its column colour.
QColor VistaPixel(const QColor &Row, const QColor &Column);
QImage VistaGradient(QSize Size, const QColor &Color1, const QColor &Color2, const QColor &Color3, const QColor &Color4,
                     bool Center);
// The one-pixel column (Height - 1 rows) that a vgGlass panel stretches.
QList<QColor> GlassColumnColors(const QColor &Color1, const QColor &Color2, int Height);
// Where a vgImage picture is drawn (top-left corners), and whether the panel
// is first filled with ColorBg.
QList<QPoint> PictureTiles(QSize Panel, QSize Picture, TvgRepeat Repeat, QPoint Single);
bool PictureNeedsFill(QSize Panel, QSize Picture, TvgRepeat Repeat);
// The caption rectangle of an HTML caption: the client inset by the offsets + 2.
QRect VistaTextRect(const QRect &Client, int OffsetX, int OffsetY);

class TqdVistaPanel : public QWidget {
  Q_OBJECT

 public:
  // How long the whole caption shows as a hint when the panel cuts it.
  static constexpr int CutCaptionHintTime = 12000;

  explicit TqdVistaPanel(QWidget *Parent = nullptr);

  TvgStyle Style() const { return FStyle; }
  void SetStyle(TvgStyle Value);
  QColor Color1() const { return FColors[0]; }
  QColor Color2() const { return FColors[1]; }
  QColor Color3() const { return FColors[2]; }
  QColor Color4() const { return FColors[3]; }
  void SetColor1(const QColor &Value) { SetColor(0, Value); }
  void SetColor2(const QColor &Value) { SetColor(1, Value); }
  void SetColor3(const QColor &Value) { SetColor(2, Value); }
  void SetColor4(const QColor &Value) { SetColor(3, Value); }
  QColor ColorFrame() const { return FColorFrame; }
  void SetColorFrame(const QColor &Value);
  QColor ColorBg() const { return FColorBg; }
  void SetColorBg(const QColor &Value);
  TFrameOptions Frames() const { return FFrames; }
  void SetFrames(TFrameOptions Value);
  // 255 opaque, 0 only the parent's background shows.
  int Opacity() const { return FOpacity; }
  void SetOpacity(int Value);
  bool Center() const { return FCenter; }
  void SetCenter(bool Value);
  QImage Picture() const { return FPicture; }
  void SetPicture(const QImage &Value);
  TvgRepeat BgRepeat() const { return FBgRepeat; }
  void SetBgRepeat(TvgRepeat Value);
  int BgLeft() const { return FBgLeft; }
  void SetBgLeft(int Value);
  int BgTop() const { return FBgTop; }
  void SetBgTop(int Value);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value);
  bool CaptionHtml() const { return FCaptionHtml; }
  void SetCaptionHtml(bool Value);
  int CaptionOffsetX() const { return FCaptionOffsetX; }
  void SetCaptionOffsetX(int Value);
  int CaptionOffsetY() const { return FCaptionOffsetY; }
  void SetCaptionOffsetY(int Value);
  TCaptionAlign CaptionAlign() const { return FCaptionAlign; }
  void SetCaptionAlign(TCaptionAlign Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // The caption's text colour is the palette's WindowText.

  // The rectangle of an HTML caption.
  QRect GetTextRect() const;
  // True when the last plain caption painted was wider than its room.
  bool CaptionCut() const { return FCaptionCut; }
  // The link of the HTML caption under a point of the panel; empty when none.
  QString LinkAt(QPoint Pos) const;

 Q_SIGNALS:
  void LinkClicked(const QString &Href);
  // After the panel painted itself, with its painter.
  void AfterPaint(QPainter &Painter);

 protected:
  bool event(QEvent *Event) override;
  void paintEvent(QPaintEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;

 private:
  void SetColor(int Index, const QColor &Value);
  void PaintBackground(QPainter &Painter);
  void PaintCaption(QPainter &Painter);
  // The x offset that aligns an HTML caption by CaptionAlign.
  int HtmlOffsetX() const;

  TvgStyle FStyle = vgVista;
  QColor FColors[4];
  QColor FColorFrame;
  QColor FColorBg;
  TFrameOptions FFrames = 0;
  int FOpacity = 255;
  bool FCenter = false;
  QImage FPicture;
  TvgRepeat FBgRepeat = vgRepeatX;
  int FBgLeft = 0;
  int FBgTop = 0;
  QString FCaption;
  bool FCaptionHtml = false;
  int FCaptionOffsetX = 0;
  int FCaptionOffsetY = 0;
  TCaptionAlign FCaptionAlign = caLeft;
  TBorderStyle FBorderStyle = bsNone;
  bool FCaptionCut = false;
};

// The same panel under its second name.
using TqdPanel = TqdVistaPanel;
