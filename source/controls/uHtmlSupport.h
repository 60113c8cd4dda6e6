// The mini-HTML text of captions, notices and balloons: bold, italic,
// underline, line breaks, font colour, face and size, and links, measured and
// drawn on an abstract text canvas (a painter in the widgets, fake metrics in
// tests), with the link under a point; the HTML colour names; and the margin
// objects of the controls.
//
// The text often comes from pages, so the reader never trusts it: a stray
// closing tag changes nothing, font sizes are bounded, an unreadable colour
// keeps the current one, and nesting deeper than MaxHtmlStyleDepth stops
// changing the style. Main thread only (the canvases draw with QPainter).
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// What HtmlDrawText found: the link under the point (Href empty when none
// or when the link has no href), the largest x reached, and the height of
// the text.
struct THtmlInfo {
  QString Href;
  bool OverLink = false;
  int MaxX = 0;
  int Height = 0;
};

// One font of the mini-HTML drawer (an entry of its style stack).
struct THtmlStyle {
  QString Name;  // the face
  int Size = 9;  // points
  QColor Color;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const THtmlStyle &) const = default;
};

// Where the mini-HTML drawer measures and draws.
class THtmlCanvas {
 public:
  virtual ~THtmlCanvas() = default;
  // The font the text starts with.
  virtual THtmlStyle Style() const = 0;
  virtual void SetStyle(const THtmlStyle &Style) = 0;
  // The width and height of Text in the current style.
  virtual QSize TextExtent(const QString &Text) = 0;
  // Draws Text with its top-left at At, without background.
  virtual void TextOut(QPoint At, const QString &Text) = 0;
  // The colour of links.
  virtual QColor LinkColor() const = 0;
};

// The canvas of the widgets: QFont metrics, and a painter when drawing
// (without one it only measures). Faces go through QdUIFont, so Chinese
// always has a font.
class TqdTextCanvas : public THtmlCanvas {
 public:
  TqdTextCanvas(const QFont &Base, const QColor &TextColor, const QColor &LinkColor, QPainter *Painter = nullptr);
  THtmlStyle Style() const override { return FStyle; }
  void SetStyle(const THtmlStyle &Style) override;
  QSize TextExtent(const QString &Text) override;
  void TextOut(QPoint At, const QString &Text) override;
  QColor LinkColor() const override { return FLinkColor; }
  // The QFont of a style.
  static QFont FontOf(const THtmlStyle &Style);

 private:
  THtmlStyle FStyle;
  QFont FFont;
  QColor FLinkColor;
  QPainter *FPainter;
};

// Font sizes a text may ask for; others are brought into this range.
constexpr int HtmlMinFontSize = 6;
constexpr int HtmlMaxFontSize = 72;
// Nesting of opening tags that still changes the style.
constexpr int MaxHtmlStyleDepth = 256;
// The colour value of "no colour".
constexpr int HtmlNoColor = 0x1FFFFFFF;

// A colour name (the 140 HTML names and "transparent" for white, ignoring
// case) or a hexadecimal RRGGBB (with or without "#"; "#rgb" doubles each
// digit) as a colour value with red in the low byte; HtmlNoColor when it
// cannot be read.
int HtmlColorValue(const QString &Text);
// The #RRGGBB text of a colour name; empty when the name is not one.
QString HtmlNamedColor(const QString &Name);
// The number of colour names (for the tests of the table).
int HtmlNamedColorCount();
QString HtmlNamedColorName(int Index);

// Adds Delta to each channel, each kept in 0..255. A negative colour (none)
// stays as it is.
int ShiftColor(int Color, int Delta);
QColor ShiftColor(const QColor &Color, int Delta);

// Reads Text as mini-HTML and, when Draw, draws it from Rect's top-left moved
// by Offset; when not drawing it finds the link under MousePoint (relative to
// Rect). Tags: "br" breaks the line (also written "<br/>"); "b", "i", "u";
// "a" (underlined, in the link colour, "href" the link); "font" with
// "color", "name" and "size". A closing tag restores the style of its
// opening tag; unknown tags only keep a style to restore. Nothing wraps.
void HtmlDrawText(THtmlCanvas &Canvas, const QRect &Rect, const QString &Text, THtmlInfo &Info, bool Draw,
                  QPoint Offset = QPoint(), QPoint MousePoint = QPoint(-1, -1));
// The same with a TqdTextCanvas on Painter: its font and pen to start with,
// links in LinkColor.
void HtmlDrawText(QPainter &Painter, const QRect &Rect, const QString &Text, THtmlInfo &Info, bool Draw,
                  const QColor &LinkColor, QPoint Offset = QPoint(), QPoint MousePoint = QPoint(-1, -1));
// Measures Text in Font and finds the link under MousePoint (relative to
// Rect): no painter needed.
THtmlInfo HtmlMeasureText(const QFont &Font, const QRect &Rect, const QString &Text, QPoint Offset = QPoint(),
                          QPoint MousePoint = QPoint(-1, -1));

// The indent of a text inside a control; Changed after every write.
class TqdIndent : public QObject {
  Q_OBJECT

 public:
  explicit TqdIndent(QObject *Parent = nullptr) : QObject(Parent) {}
  int Left() const { return FLeft; }
  void SetLeft(int Value);
  int Top() const { return FTop; }
  void SetTop(int Value);

 Q_SIGNALS:
  void Changed();

 private:
  int FLeft = 9;
  int FTop = 5;
};

class TqdMargins : public TqdIndent {
  Q_OBJECT

 public:
  explicit TqdMargins(QObject *Parent = nullptr) : TqdIndent(Parent) {}
  int Bottom() const { return FBottom; }
  void SetBottom(int Value);
  int Right() const { return FRight; }
  void SetRight(int Value);

 private:
  int FBottom = 4;
  int FRight = 8;
};
