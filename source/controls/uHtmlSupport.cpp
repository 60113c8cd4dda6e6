// The mini-HTML drawer and the HTML colour names (see uHtmlSupport.h).
#include "controls/uHtmlSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <iterator>

#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

// --- Colours ---

namespace {

// Turns HTML colour names and hexadecimal text into colour values, and lays out mini-HTML in a
// single pass over its characters. THtmlWriter gathers plain text into runs and turns tags into
// style changes; a run is measured, and painted when drawing, as soon as a tag or the end of the
// text closes it. Styles and runs go to a THtmlCanvas, so the same pass serves painting and pure
// measuring, and the findings land in the caller's THtmlInfo. The font tag's colours are read by
// the colour functions above the writer. The margin objects at the end stand apart and announce
// their writes by a signal.
struct TNamedColor {
  const char16_t *Name;
  int Rgb;  // 0xRRGGBB
};

// The HTML colour names, sorted, the greys spelled "gray" except "lightgrey".
// clang-format off
constexpr TNamedColor NamedColors[] = {
    {u"aliceblue", 0xF0F8FF}, {u"antiquewhite", 0xFAEBD7}, {u"aqua", 0x00FFFF}, {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF}, {u"beige", 0xF5F5DC}, {u"bisque", 0xFFE4C4}, {u"black", 0x000000},
    {u"blanchedalmond", 0xFFEBCD}, {u"blue", 0x0000FF}, {u"blueviolet", 0x8A2BE2}, {u"brown", 0xA52A2A},
    {u"burlywood", 0xDEB887}, {u"cadetblue", 0x5F9EA0}, {u"chartreuse", 0x7FFF00}, {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50}, {u"cornflowerblue", 0x6495ED}, {u"cornsilk", 0xFFF8DC}, {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF}, {u"darkblue", 0x00008B}, {u"darkcyan", 0x008B8B}, {u"darkgoldenrod", 0xB8860B},
    {u"darkgray", 0xA9A9A9}, {u"darkgreen", 0x006400}, {u"darkkhaki", 0xBDB76B}, {u"darkmagenta", 0x8B008B},
    {u"darkolivegreen", 0x556B2F}, {u"darkorange", 0xFF8C00}, {u"darkorchid", 0x9932CC}, {u"darkred", 0x8B0000},
    {u"darksalmon", 0xE9967A}, {u"darkseagreen", 0x8FBC8F}, {u"darkslateblue", 0x483D8B},
    {u"darkslategray", 0x2F4F4F}, {u"darkturquoise", 0x00CED1}, {u"darkviolet", 0x9400D3}, {u"deeppink", 0xFF1493},
    {u"deepskyblue", 0x00BFFF}, {u"dimgray", 0x696969}, {u"dodgerblue", 0x1E90FF}, {u"firebrick", 0xB22222},
    {u"floralwhite", 0xFFFAF0}, {u"forestgreen", 0x228B22}, {u"fuchsia", 0xFF00FF}, {u"gainsboro", 0xDCDCDC},
    {u"ghostwhite", 0xF8F8FF}, {u"gold", 0xFFD700}, {u"goldenrod", 0xDAA520}, {u"gray", 0x808080},
    {u"green", 0x008000}, {u"greenyellow", 0xADFF2F}, {u"honeydew", 0xF0FFF0}, {u"hotpink", 0xFF69B4},
    {u"indianred", 0xCD5C5C}, {u"indigo", 0x4B0082}, {u"ivory", 0xFFFFF0}, {u"khaki", 0xF0E68C},
    {u"lavender", 0xE6E6FA}, {u"lavenderblush", 0xFFF0F5}, {u"lawngreen", 0x7CFC00}, {u"lemonchiffon", 0xFFFACD},
    {u"lightblue", 0xADD8E6}, {u"lightcoral", 0xF08080}, {u"lightcyan", 0xE0FFFF},
    {u"lightgoldenrodyellow", 0xFAFAD2}, {u"lightgreen", 0x90EE90}, {u"lightgrey", 0xD3D3D3},
    {u"lightpink", 0xFFB6C1}, {u"lightsalmon", 0xFFA07A}, {u"lightseagreen", 0x20B2AA},
    {u"lightskyblue", 0x87CEFA}, {u"lightslategray", 0x778899}, {u"lightsteelblue", 0xB0C4DE},
    {u"lightyellow", 0xFFFFE0}, {u"lime", 0x00FF00}, {u"limegreen", 0x32CD32}, {u"linen", 0xFAF0E6},
    {u"magenta", 0xFF00FF}, {u"maroon", 0x800000}, {u"mediumaquamarine", 0x66CDAA}, {u"mediumblue", 0x0000CD},
    {u"mediumorchid", 0xBA55D3}, {u"mediumpurple", 0x9370DB}, {u"mediumseagreen", 0x3CB371},
    {u"mediumslateblue", 0x7B68EE}, {u"mediumspringgreen", 0x00FA9A}, {u"mediumturquoise", 0x48D1CC},
    {u"mediumvioletred", 0xC71585}, {u"midnightblue", 0x191970}, {u"mintcream", 0xF5FFFA},
    {u"mistyrose", 0xFFE4E1}, {u"moccasin", 0xFFE4B5}, {u"navajowhite", 0xFFDEAD}, {u"navy", 0x000080},
    {u"oldlace", 0xFDF5E6}, {u"olive", 0x808000}, {u"olivedrab", 0x6B8E23}, {u"orange", 0xFFA500},
    {u"orangered", 0xFF4500}, {u"orchid", 0xDA70D6}, {u"palegoldenrod", 0xEEE8AA}, {u"palegreen", 0x98FB98},
    {u"paleturquoise", 0xAFEEEE}, {u"palevioletred", 0xDB7093}, {u"papayawhip", 0xFFEFD5},
    {u"peachpuff", 0xFFDAB9}, {u"peru", 0xCD853F}, {u"pink", 0xFFC0CB}, {u"plum", 0xDDA0DD},
    {u"powderblue", 0xB0E0E6}, {u"purple", 0x800080}, {u"red", 0xFF0000}, {u"rosybrown", 0xBC8F8F},
    {u"royalblue", 0x4169E1}, {u"saddlebrown", 0x8B4513}, {u"salmon", 0xFA8072}, {u"sandybrown", 0xF4A460},
    {u"seagreen", 0x2E8B57}, {u"seashell", 0xFFF5EE}, {u"sienna", 0xA0522D}, {u"silver", 0xC0C0C0},
    {u"skyblue", 0x87CEEB}, {u"slateblue", 0x6A5ACD}, {u"slategray", 0x708090}, {u"snow", 0xFFFAFA},
    {u"springgreen", 0x00FF7F}, {u"steelblue", 0x4682B4}, {u"tan", 0xD2B48C}, {u"teal", 0x008080},
    {u"thistle", 0xD8BFD8}, {u"tomato", 0xFF6347}, {u"turquoise", 0x40E0D0}, {u"violet", 0xEE82EE},
    {u"wheat", 0xF5DEB3}, {u"white", 0xFFFFFF}, {u"whitesmoke", 0xF5F5F5}, {u"yellow", 0xFFFF00},
    {u"yellowgreen", 0x9ACD32},
};
// clang-format on

int ClampChannel(int Value) {
  return std::clamp(Value, 0, 255);
}

}  // namespace

QString HtmlNamedColor(const QString &Name) {
  // "transparent" is answered here because it is not in the table, so it is not counted by
  // HtmlNamedColorCount either.
  if (SameText(Name, QStringLiteral("transparent"))) {
    return QStringLiteral("#FFFFFF");
  }
  const QString folded = Name.toLower();
  // The binary search relies on NamedColors being sorted by lower-case name; an entry added out of
  // order could hide itself or others.
  const auto it = std::lower_bound(std::begin(NamedColors), std::end(NamedColors), folded,
                                   [](const TNamedColor &c, const QString &key) { return QStringView(c.Name) < key; });
  // lower_bound gives the first name not less than the key, which need not be equal: "blu" lands
  // on "blue" and is refused here.
  if (it == std::end(NamedColors) || folded != QStringView(it->Name)) {
    return QString();
  }
  // The number is padded because leading zeros are lost in the conversion: navy, 0x000080, becomes
  // "80" and then "#000080".
  return QLatin1Char('#') + QString::number(it->Rgb, 16).rightJustified(6, QLatin1Char('0')).toUpper();
}

int HtmlNamedColorCount() {
  return static_cast<int>(std::size(NamedColors));
}

QString HtmlNamedColorName(int Index) {
  return Index >= 0 && Index < HtmlNamedColorCount() ? QString::fromUtf16(NamedColors[Index].Name) : QString();
}

// Names are tried first and replaced by their #RRGGBB text, so names and digits share the parsing
// below.
int HtmlColorValue(const QString &Text) {
  QString t = Trim(Text);
  const QString named = HtmlNamedColor(t);
  if (!named.isEmpty()) {
    t = named;
  }
  if (t.startsWith(QLatin1Char('#'))) {
    t.remove(0, 1);
  }
  // Eight digits pass this test, but a value above 0xFFFFFF is refused in the loop, so the extra
  // digits can only be leading zeros.
  if (t.isEmpty() || t.size() > 8) {
    return HtmlNoColor;
  }
  // The short form is doubled with or without "#": "f80" becomes "ff8800".
  if (t.size() == 3) {
    t = QString(t[0]) + t[0] + t[1] + t[1] + t[2] + t[2];
  }
  int rgb = 0;
  for (QChar c : t) {
    const int digit = HexDigitValue(c);
    if (digit < 0) {
      return HtmlNoColor;
    }
    rgb = rgb * 16 + digit;
    // Checking after each digit also keeps the int from overflowing: at most 0xFFFFFF * 16 + 15 is
    // reached before the refusal.
    if (rgb > 0xFFFFFF) {
      return HtmlNoColor;
    }
  }
  // Swaps red and blue, since the colour value has red in the low byte: 0xFF8000 becomes 0x0080FF.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

int ShiftColor(int Color, int Delta) {
  if (Color < 0) {
    return Color;
  }
  // The channels are clamped separately, so one at its limit does not carry into the next:
  // 0x0080FF with Delta 32 gives 0x20A0FF, red staying at 255.
  return ClampChannel((Color & 0xFF) + Delta) | (ClampChannel(((Color >> 8) & 0xFF) + Delta) << 8) |
         (ClampChannel(((Color >> 16) & 0xFF) + Delta) << 16);
}

QColor ShiftColor(const QColor &Color, int Delta) {
  // An invalid QColor plays the part of the negative value above; building a new colour from its
  // channels would make it valid.
  if (!Color.isValid()) {
    return Color;
  }
  return QColor(ClampChannel(Color.red() + Delta), ClampChannel(Color.green() + Delta),
                ClampChannel(Color.blue() + Delta), Color.alpha());
}

// --- The canvas of the widgets ---

TqdTextCanvas::TqdTextCanvas(const QFont &Base, const QColor &TextColor, const QColor &LinkColor, QPainter *Painter)
    : FLinkColor(LinkColor), FPainter(Painter) {
  FStyle.Name = Base.family();
  // pointSize() is -1 for a font sized in pixels; such a font starts at 9 points.
  FStyle.Size = Base.pointSize() > 0 ? Base.pointSize() : 9;
  FStyle.Color = TextColor;
  FStyle.Bold = Base.bold();
  FStyle.Italic = Base.italic();
  FStyle.Underline = Base.underline();
  // Built here directly, because SetStyle would return early for a style equal to FStyle.
  FFont = FontOf(FStyle);
}

// The size is clamped here as well, so a base font outside the permitted range is brought into it
// even when the text sets no size.
QFont TqdTextCanvas::FontOf(const THtmlStyle &Style) {
  QFont font = QdUIFont(Style.Name, std::clamp(Style.Size, HtmlMinFontSize, HtmlMaxFontSize));
  font.setBold(Style.Bold);
  font.setItalic(Style.Italic);
  font.setUnderline(Style.Underline);
  return font;
}

void TqdTextCanvas::SetStyle(const THtmlStyle &Style) {
  // Tags that change nothing and restored equal styles are common, and this saves building the
  // font again.
  if (Style == FStyle) {
    return;
  }
  FStyle = Style;
  FFont = FontOf(Style);
}

QSize TqdTextCanvas::TextExtent(const QString &Text) {
  const QFontMetrics metrics(FFont);
  // The width is the advance, which is where the next run starts; the height belongs to the font
  // and does not depend on the text.
  return QSize(metrics.horizontalAdvance(Text), metrics.height());
}

void TqdTextCanvas::TextOut(QPoint At, const QString &Text) {
  if (FPainter == nullptr) {
    return;
  }
  FPainter->setFont(FFont);
  FPainter->setPen(FStyle.Color);
  // drawText expects the baseline, while At is the top of the text, so the ascent is added.
  FPainter->drawText(At.x(), At.y() + QFontMetrics(FFont).ascent(), Text);
}

// --- The drawer ---

namespace {

// Reads the text character by character, either outside a tag, collecting FRun, or inside one,
// where FMode tells which part is being read. FX and FY are the top-left of the next run. FStyle
// mirrors the canvas style, and FStack holds the styles to go back to. One object serves one text,
// since Run does not reset the position or the stack.
class THtmlWriter {
 public:
  THtmlWriter(THtmlCanvas &Canvas, const QRect &Rect, THtmlInfo &Info, bool Draw, QPoint Offset, QPoint Mouse)
      : FCanvas(Canvas), FRect(Rect), FInfo(Info), FDraw(Draw), FMouse(Mouse), FStyle(Canvas.Style()) {
    FStartX = Rect.left() + Offset.x();
    FX = FStartX;
    FY = Rect.top() + Offset.y();
    // Clears whatever an earlier call left in the caller's object, so it can be reused.
    FInfo = THtmlInfo();
    // MaxX is in the coordinates of Rect, including its left edge and the offset; it is not a
    // width. An empty text leaves it at the start position.
    FInfo.MaxX = FX;
  }

  void Run(const QString &Text);

 private:
  enum TMode { tmName, tmAttrName, tmAttrValue };

  void FlushRun();
  void NewLine();
  void BeginTag();
  void Blank();
  void EndTag();
  void ApplyTagName();
  void ApplyAttribute();
  void Push();
  void Pop();
  void SetStyle(const THtmlStyle &Style);

  THtmlCanvas &FCanvas;
  const QRect FRect;
  THtmlInfo &FInfo;
  const bool FDraw;
  const QPoint FMouse;

  int FStartX = 0;
  int FX = 0;
  int FY = 0;
  int FLineHeight = 0;
  QString FRun;
  int FLastRunHeight = 0;

  THtmlStyle FStyle;
  QList<THtmlStyle> FStack;
  // While this is above zero FStack is full, and closing tags count it down before they take
  // styles from the stack.
  int FOverflow = 0;  // opening tags past MaxHtmlStyleDepth that kept nothing

  // The tag being read.
  bool FInTag = false;
  TMode FMode = tmName;
  bool FClosing = false;
  QChar FQuote;  // the quote the tag is inside; null outside quotes
  bool FNameApplied = false;
  QString FTagName;  // lower case once applied
  QString FAttrName;
  QString FAttrValue;
  // Kept after the tag ends, so that Run can tell at the end whether any named tag was read.
  QString FLastTagName;

  // The link being read.
  QPoint FLinkStart;
  QString FLinkHref;
  bool FLinkOpen = false;
};

void THtmlWriter::Run(const QString &Text) {
  for (const QChar c : Text) {
    if (!FInTag) {
      if (c == QLatin1Char('<')) {
        // The pending text must go out before the tag is read, as it belongs to the old style and
        // position.
        FlushRun();
        BeginTag();
      } else {
        FRun += c;
      }
      continue;
    }
    // Tested before the quotes, so a ">" ends the tag even inside a quoted value.
    if (c == QLatin1Char('>')) {
      EndTag();
      continue;
    }
    // Double quotes open and close anywhere in a tag; a value may also be
    // quoted with single quotes. The quotes are not part of the value.
    if (FQuote.isNull() &&
        (c == QLatin1Char('"') || (c == QLatin1Char('\'') && FMode == tmAttrValue && FAttrValue.isEmpty()))) {
      FQuote = c;
      continue;
    }
    if (!FQuote.isNull() && c == FQuote) {
      FQuote = QChar();
      continue;
    }
    // Inside quotes, blanks, "=" and "/" are ordinary characters of the value.
    if (FQuote.isNull()) {
      if (c.unicode() <= 0x20) {
        Blank();
        continue;
      }
      // Within a value "=" is kept, so an unquoted link such as page?a=1 stays whole.
      if (c == QLatin1Char('=') && FMode != tmAttrValue) {
        ApplyTagName();
        FMode = tmAttrValue;
        FAttrValue.clear();
        continue;
      }
      // A slash in an unquoted value is part of it, as in a path. Elsewhere it marks the tag as
      // closing, wherever it stands: "<b/>" restores a style like "</b>".
      if (c == QLatin1Char('/') && FMode != tmAttrValue) {
        FClosing = true;
        continue;
      }
    }
    switch (FMode) {
      case tmName:
        FTagName += c;
        break;
      case tmAttrName:
        FAttrName += c;
        break;
      case tmAttrValue:
        FAttrValue += c;
        break;
    }
  }
  // An unfinished tag is dropped; the last run is drawn and measured.
  int lastHeight = 0;
  // FY is the top of the last line, so that line's height is still to be added. When the text ends
  // with a tag, the tag's name is measured merely to get the height of the current font; thus
  // "abc<br>" counts an empty second line. A text with neither run nor tag adds 0.
  if (!FRun.isEmpty()) {
    FlushRun();
    lastHeight = FLastRunHeight;
  } else if (!FLastTagName.isEmpty()) {
    lastHeight = FCanvas.TextExtent(FLastTagName).height();
  }
  FInfo.Height = FY - FRect.top() + lastHeight;
}

void THtmlWriter::FlushRun() {
  if (FRun.isEmpty()) {
    return;
  }
  const QSize extent = FCanvas.TextExtent(FRun);
  if (FDraw) {
    // FY is the top of the line, so runs of different sizes on one line are aligned at their tops,
    // not on a baseline.
    FCanvas.TextOut(QPoint(FX, FY), FRun);
  }
  FX += extent.width();
  // FX goes back at each line break, so the widest line is kept here.
  FInfo.MaxX = std::max(FInfo.MaxX, FX);
  // The tallest run decides how far the next line break moves down.
  FLineHeight = std::max(FLineHeight, extent.height());
  FLastRunHeight = extent.height();
  FRun.clear();
}

void THtmlWriter::NewLine() {
  // An empty line is as high as the current font.
  FY += FLineHeight > 0 ? FLineHeight : FCanvas.TextExtent(QStringLiteral(" ")).height();
  FX = FStartX;
  FLineHeight = 0;
}

// The link fields are left alone, because a link spans from its opening tag to its closing one
// with other tags in between.
void THtmlWriter::BeginTag() {
  FInTag = true;
  FMode = tmName;
  FClosing = false;
  FQuote = QChar();
  FNameApplied = false;
  FTagName.clear();
  FAttrName.clear();
  FAttrValue.clear();
}

// Called for a blank outside quotes: it finishes the tag name or the value before it. A bare
// attribute name followed by a blank is forgotten, so "=" has to follow the name directly.
void THtmlWriter::Blank() {
  switch (FMode) {
    case tmName:
      if (FTagName.isEmpty()) {
        return;  // blanks before the name
      }
      ApplyTagName();
      break;
    case tmAttrValue:
      ApplyAttribute();
      break;
    case tmAttrName:
      break;
  }
  FMode = tmAttrName;
  FAttrName.clear();
}

void THtmlWriter::EndTag() {
  // A name or value that runs up to ">" has not been applied yet. This comes before the link test,
  // which needs the final tag name and link state.
  if (FMode == tmName) {
    ApplyTagName();
  } else if (FMode == tmAttrValue) {
    ApplyAttribute();
  }
  FLastTagName = FTagName;
  if (FTagName == QLatin1String("a") && FLinkOpen && !FDraw) {
    // The link's rectangle so far, relative to Rect.
    const QRect link(QPoint(FLinkStart.x() - FRect.left(), FLinkStart.y() - FRect.top()),
                     QPoint(FX - FRect.left() - 1, FY + FLineHeight - FRect.top() - 1));
    // QRect takes both corners as inside, hence the "- 1" above: a link starting at 10 and 30 wide
    // ends at 39. At the opening tag no text has followed, the right edge lies left of the start,
    // and isValid() rejects it.
    if (link.isValid() && link.contains(FMouse)) {
      FInfo.Href = FLinkHref;
      FInfo.OverLink = true;
    }
  }
  // Cleared only after the test above, which needs the link still open at its closing tag.
  if (FTagName == QLatin1String("a") && FClosing) {
    FLinkOpen = false;
  }
  FInTag = false;
}

void THtmlWriter::ApplyTagName() {
  // Reached from a blank, from "=" and from the end of the tag; a second run for the same tag
  // would push or pop twice.
  if (FNameApplied) {
    return;
  }
  FNameApplied = true;
  FTagName = FTagName.toLower();
  if (FTagName == QLatin1String("br")) {
    NewLine();  // "<br>", "<br/>" and "</br>" alike; a break never restores a style
    return;
  }
  // The name is not compared: a closing tag undoes the latest opening tag still on the stack,
  // whichever it was.
  if (FClosing) {
    Pop();
    return;
  }
  // With 300 nested tags, 256 are kept and 44 counted; the first 44 closing tags then only lower
  // the counter, so the rest still meet their own styles.
  if (FStack.size() >= MaxHtmlStyleDepth) {
    ++FOverflow;
    return;
  }
  // Unknown tags push too, so that their closing tags do not take another tag's style. One written
  // without a closing tag leaves its entry for the next closing tag to take.
  Push();
  THtmlStyle style = FStyle;
  if (FTagName == QLatin1String("a")) {
    style.Underline = true;
    style.Color = FCanvas.LinkColor();
    FLinkStart = QPoint(FX, FY);
    FLinkHref.clear();
    FLinkOpen = true;
  } else if (FTagName == QLatin1String("b")) {
    style.Bold = true;
  } else if (FTagName == QLatin1String("i")) {
    style.Italic = true;
  } else if (FTagName == QLatin1String("u")) {
    style.Underline = true;
  }
  SetStyle(style);
}

void THtmlWriter::ApplyAttribute() {
  const QString name = FAttrName.toLower();
  const QString value = FAttrValue;
  FAttrName.clear();
  FAttrValue.clear();
  // Nothing was pushed for these tags, so a change made here would not be undone by a closing tag.
  if (FClosing || FOverflow > 0) {
    return;
  }
  if (FTagName == QLatin1String("a")) {
    if (name == QLatin1String("href")) {
      FLinkHref = value;
    }
    return;
  }
  if (FTagName != QLatin1String("font")) {
    return;
  }
  // Starting from the current style lets several attributes of one tag add up; the style saved by
  // Push predates them all, so one closing tag undoes them together.
  THtmlStyle style = FStyle;
  if (name == QLatin1String("color")) {
    const int color = HtmlColorValue(value);
    if (color != HtmlNoColor) {
      style.Color = ColorToQColor(color);
    }
  } else if (name == QLatin1String("name")) {
    if (!Trim(value).isEmpty()) {
      style.Name = Trim(value);
    }
  } else if (name == QLatin1String("size")) {
    int size = 0;
    // A size that is not a number leaves the current one; 200 is brought down to 72.
    if (TryStrToInt(value, size)) {
      style.Size = std::clamp(size, HtmlMinFontSize, HtmlMaxFontSize);
    }
  }
  SetStyle(style);
}

void THtmlWriter::Push() {
  FStack.append(FStyle);
}

void THtmlWriter::Pop() {
  if (FOverflow > 0) {
    --FOverflow;
    return;
  }
  if (FStack.isEmpty()) {
    return;  // a stray closing tag
  }
  SetStyle(FStack.takeLast());
}

// Both copies change together: FStyle is what Push saves, and the canvas style is what runs are
// measured and drawn with.
void THtmlWriter::SetStyle(const THtmlStyle &Style) {
  FStyle = Style;
  FCanvas.SetStyle(Style);
}

}  // namespace

// The canvas keeps the style in force at the end of the text, so an unclosed tag also affects a
// later call on the same canvas.
void HtmlDrawText(THtmlCanvas &Canvas, const QRect &Rect, const QString &Text, THtmlInfo &Info, bool Draw,
                  QPoint Offset, QPoint MousePoint) {
  THtmlWriter writer(Canvas, Rect, Info, Draw, Offset, MousePoint);
  writer.Run(Text);
}

void HtmlDrawText(QPainter &Painter, const QRect &Rect, const QString &Text, THtmlInfo &Info, bool Draw,
                  const QColor &LinkColor, QPoint Offset, QPoint MousePoint) {
  // TextOut sets the painter's font and pen; saving and restoring leaves the caller's painter as
  // it was.
  Painter.save();
  Painter.setBrush(Qt::NoBrush);
  TqdTextCanvas canvas(Painter.font(), Painter.pen().color(), LinkColor, &Painter);
  HtmlDrawText(canvas, Rect, Text, Info, Draw, Offset, MousePoint);
  Painter.restore();
}

THtmlInfo HtmlMeasureText(const QFont &Font, const QRect &Rect, const QString &Text, QPoint Offset, QPoint MousePoint) {
  // The colours are arbitrary, as nothing is painted and they do not affect the metrics.
  TqdTextCanvas canvas(Font, Qt::black, Qt::blue);
  THtmlInfo info;
  HtmlDrawText(canvas, Rect, Text, info, false, Offset, MousePoint);
  return info;
}

// --- Margins ---

void TqdIndent::SetLeft(int Value) {
  // Stored before the signal, so a slot already reads the new value. The signal is sent even when
  // the value is the same, so a slot that writes back unconditionally would recurse.
  FLeft = Value;
  Q_EMIT Changed();
}

void TqdIndent::SetTop(int Value) {
  FTop = Value;
  Q_EMIT Changed();
}

void TqdMargins::SetBottom(int Value) {
  // Uses the signal inherited from TqdIndent, so one connection hears about all four sides.
  FBottom = Value;
  Q_EMIT Changed();
}

void TqdMargins::SetRight(int Value) {
  FRight = Value;
  Q_EMIT Changed();
}
