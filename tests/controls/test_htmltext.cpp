// The mini-HTML text on a canvas with fake metrics, without a display:
// runs, styles, line breaks, colours, font sizes, links and the measured
// extent; and the colour names and colour helpers.
#include <QColor>

#include "controls/uHtmlSupport.h"
#include "support/qdTestSupport.h"

namespace {

// Every character is Size (+1 when bold) wide and a line Size + 4 high; the
// drawn runs are recorded with their style.
class TFakeCanvas : public THtmlCanvas {
 public:
  struct TRun {
    QPoint At;
    QString Text;
    THtmlStyle Style;
  };

  TFakeCanvas() {
    FStyle.Name = QStringLiteral("Tahoma");
    FStyle.Size = 10;
    FStyle.Color = Qt::black;
  }
  THtmlStyle Style() const override { return FStyle; }
  void SetStyle(const THtmlStyle &Style) override { FStyle = Style; }
  QSize TextExtent(const QString &Text) override {
    return QSize(static_cast<int>(Text.size()) * (FStyle.Size + (FStyle.Bold ? 1 : 0)), FStyle.Size + 4);
  }
  void TextOut(QPoint At, const QString &Text) override { Runs.append(TRun{At, Text, FStyle}); }
  QColor LinkColor() const override { return Qt::blue; }

  QList<TRun> Runs;

 private:
  THtmlStyle FStyle;
};

const QRect Box(20, 10, 400, 200);

QList<TFakeCanvas::TRun> Draw(const QString &text, THtmlInfo *info = nullptr, QPoint offset = QPoint()) {
  TFakeCanvas canvas;
  THtmlInfo local;
  HtmlDrawText(canvas, Box, text, info != nullptr ? *info : local, true, offset);
  return canvas.Runs;
}

QString Href(const QString &text, QPoint mouse) {
  TFakeCanvas canvas;
  THtmlInfo info;
  HtmlDrawText(canvas, Box, text, info, false, QPoint(), mouse);
  EXPECT_TRUE(canvas.Runs.isEmpty());  // measuring draws nothing
  return info.Href;
}

}  // namespace

TEST(HtmlText, BoldRunsFollowOnTheLineAndBreaksStartAgainAtTheLeft) {
  THtmlInfo info;
  const auto runs = Draw(QStringLiteral("Hello <b>World</b> again<br>next"), &info);
  ASSERT_EQ(runs.size(), 4);
  EXPECT_EQ(runs[0].Text, QStringLiteral("Hello "));
  EXPECT_EQ(runs[0].At, QPoint(20, 10));
  EXPECT_FALSE(runs[0].Style.Bold);
  EXPECT_EQ(runs[1].Text, QStringLiteral("World"));
  EXPECT_EQ(runs[1].At, QPoint(20 + 60, 10));  // right after "Hello "
  EXPECT_TRUE(runs[1].Style.Bold);
  EXPECT_EQ(runs[2].At, QPoint(80 + 55, 10));  // bold characters are 11 wide
  EXPECT_FALSE(runs[2].Style.Bold);
  EXPECT_EQ(runs[3].At, QPoint(20, 10 + 14));  // the next line, at the starting x
  EXPECT_EQ(info.MaxX, 135 + 60);
  EXPECT_EQ(info.Height, 14 + 14);
}

TEST(HtmlText, TagsAndTheirEdges) {
  struct Row {
    const char *text;
    QStringList texts;  // the runs drawn
    QList<QPoint> at;   // where
    QList<bool> bold;   // in bold
  };
  const Row rows[] = {
      // "<br/>" and "<br />" break the line and keep the style.
      {"<b>x<br/>y</b>z", {"x", "y", "z"}, {{20, 10}, {20, 24}, {31, 24}}, {true, true, false}},
      {"<b>x<br />y</b>z", {"x", "y", "z"}, {{20, 10}, {20, 24}, {31, 24}}, {true, true, false}},
      // Stray closing tags change nothing.
      {"</b></i></font>t<b>u</b></b>v", {"t", "u", "v"}, {{20, 10}, {30, 10}, {41, 10}}, {false, true, false}},
      // Tag names ignore case; unknown tags keep a style to restore.
      {"<B>x</B><span>y</span>z", {"x", "y", "z"}, {{20, 10}, {31, 10}, {41, 10}}, {true, false, false}},
      // Empty lines are as high as the font; an unfinished tag is dropped.
      {"a<br><br>b<i", {"a", "b"}, {{20, 10}, {20, 38}}, {false, false}},
      // Blanks and quotes inside tags.
      {"< b >x</ b >y", {"x", "y"}, {{20, 10}, {31, 10}}, {true, false}},
  };
  for (const Row &row : rows) {
    const auto runs = Draw(QString::fromUtf8(row.text));
    ASSERT_EQ(runs.size(), row.texts.size()) << row.text;
    for (int i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Text, row.texts[i]) << row.text;
      EXPECT_EQ(runs[i].At, row.at[i]) << row.text << " run " << i;
      EXPECT_EQ(runs[i].Style.Bold, row.bold[i]) << row.text << " run " << i;
    }
  }
}

TEST(HtmlText, FontColoursSizesAndFaces) {
  struct Row {
    const char *text;
    QColor color;
    int size;
    const char *face;
  };
  const Row rows[] = {
      {"<font color=red>x</font>", Qt::red, 10, "Tahoma"},
      {"<font color=\"#ff0000\">x</font>", Qt::red, 10, "Tahoma"},
      {"<font color='#FF0000'>x</font>", Qt::red, 10, "Tahoma"},
      // Without "#" every digit counts.
      {"<font color=ff0000>x</font>", Qt::red, 10, "Tahoma"},
      {"<font color=#00f>x</font>", Qt::blue, 10, "Tahoma"},
      // An unreadable colour keeps the current one.
      {"<font color=nonsense>x</font>", Qt::black, 10, "Tahoma"},
      {"<font color=#12345678>x</font>", Qt::black, 10, "Tahoma"},
      // Sizes are bounded; an unreadable size keeps the current one.
      {"<font size=100000>x</font>", Qt::black, HtmlMaxFontSize, "Tahoma"},
      {"<font size=-3>x</font>", Qt::black, HtmlMinFontSize, "Tahoma"},
      {"<font size=12>x</font>", Qt::black, 12, "Tahoma"},
      {"<font size=big>x</font>", Qt::black, 10, "Tahoma"},
      {"<font name=\"Microsoft YaHei\" size=14 color=green>x</font>", QColor(0, 0x80, 0), 14, "Microsoft YaHei"},
      {"<FONT COLOR=Blue>x</FONT>", Qt::blue, 10, "Tahoma"},
  };
  for (const Row &row : rows) {
    const auto runs = Draw(QString::fromUtf8(row.text));
    ASSERT_EQ(runs.size(), 1) << row.text;
    EXPECT_EQ(runs[0].Style.Color, row.color) << row.text;
    EXPECT_EQ(runs[0].Style.Size, row.size) << row.text;
    EXPECT_EQ(runs[0].Style.Name, QString::fromUtf8(row.face)) << row.text;
  }
  // After the closing tag the colour is back.
  const auto runs = Draw(QStringLiteral("<font color=red>x</font>y"));
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[1].Style.Color, QColor(Qt::black));
}

TEST(HtmlText, LinksAreFoundUnderThePoint) {
  // "go " is 30 wide: the link runs from x 30 to 70 of the rectangle, rows 0..13.
  const QString text = QStringLiteral("go <a href=\"page.htm\">here</a> now");
  EXPECT_EQ(Href(text, QPoint(35, 5)), QStringLiteral("page.htm"));
  EXPECT_EQ(Href(text, QPoint(69, 13)), QStringLiteral("page.htm"));
  EXPECT_EQ(Href(text, QPoint(29, 5)), QString());
  EXPECT_EQ(Href(text, QPoint(70, 5)), QString());
  EXPECT_EQ(Href(text, QPoint(35, 14)), QString());
  // Quotes of either kind come off; a "/" inside an unquoted value is part of it.
  EXPECT_EQ(Href(QStringLiteral("<a href='x y'>ab</a>"), QPoint(5, 5)), QStringLiteral("x y"));
  EXPECT_EQ(Href(QStringLiteral("<a href=http://a.b/c>ab</a>"), QPoint(5, 5)), QStringLiteral("http://a.b/c"));
  // A link without href is found with an empty address; a stray "</a>"
  // after a link finds nothing.
  TFakeCanvas canvas;
  THtmlInfo info;
  HtmlDrawText(canvas, Box, QStringLiteral("<a>ab</a>"), info, false, QPoint(), QPoint(5, 5));
  EXPECT_TRUE(info.OverLink);
  EXPECT_EQ(info.Href, QString());
  HtmlDrawText(canvas, Box, QStringLiteral("<a>ab</a>"), info, false, QPoint(), QPoint(25, 5));
  EXPECT_FALSE(info.OverLink);
  EXPECT_EQ(Href(QStringLiteral("<a href=1>ab</a>cdef</a>"), QPoint(45, 5)), QString());
  // Links are drawn underlined in the link colour.
  const auto runs = Draw(text);
  ASSERT_EQ(runs.size(), 3);
  EXPECT_TRUE(runs[1].Style.Underline);
  EXPECT_EQ(runs[1].Style.Color, QColor(Qt::blue));
  EXPECT_FALSE(runs[2].Style.Underline);
}

TEST(HtmlText, OffsetHeightAndDeepNesting) {
  THtmlInfo info;
  const auto runs = Draw(QStringLiteral("ab"), &info, QPoint(5, 7));
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].At, QPoint(25, 17));
  EXPECT_EQ(info.MaxX, 45);
  EXPECT_EQ(info.Height, 7 + 14);
  // A text ending in a tag counts the height of that tag's name.
  Draw(QStringLiteral("x<b>y</b>"), &info);
  EXPECT_EQ(info.Height, 14);
  Draw(QString(), &info);
  EXPECT_EQ(info.Height, 0);
  EXPECT_EQ(info.MaxX, 20);
  // Nesting past the limit neither grows the stack nor breaks the restore.
  const QString deep = QStringLiteral("<b>").repeated(MaxHtmlStyleDepth + 50) + QStringLiteral("x") +
                       QStringLiteral("</b>").repeated(MaxHtmlStyleDepth + 50) + QStringLiteral("y");
  const auto nested = Draw(deep);
  ASSERT_EQ(nested.size(), 2);
  EXPECT_TRUE(nested[0].Style.Bold);
  EXPECT_FALSE(nested[1].Style.Bold);
}

TEST(HtmlColors, ValuesOfNamesAndNumbers) {
  struct Row {
    const char *text;
    int value;  // red in the low byte
  };
  const Row rows[] = {
      {"red", 0x0000FF},          {"Red", 0x0000FF},         {"#FF0000", 0x0000FF},    {"ff0000", 0x0000FF},
      {"#00ff00", 0x00FF00},      {"#0000ff", 0xFF0000},     {"#123456", 0x563412},    {" #fff ", 0xFFFFFF},
      {"#f00", 0x0000FF},         {"transparent", 0xFFFFFF}, {"lightgrey", 0xD3D3D3},  {"teal", 0x808000},
      {"lightgray", HtmlNoColor}, {"", HtmlNoColor},         {"#", HtmlNoColor},       {"#zzzzzz", HtmlNoColor},
      {"#1234567", HtmlNoColor},  {"-1", HtmlNoColor},       {"#+12345", HtmlNoColor},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(HtmlColorValue(QString::fromUtf8(row.text)), row.value) << row.text;
  }
}

TEST(HtmlColors, TheNameTableHoldsTheHtmlColours) {
  EXPECT_EQ(HtmlNamedColorCount(), 140);
  for (int i = 0; i < HtmlNamedColorCount(); ++i) {
    const QString name = HtmlNamedColorName(i);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(HtmlNamedColor(name), QColor::fromString(name).name().toUpper()) << name.toStdString();
    EXPECT_EQ(HtmlNamedColor(name.toUpper()), HtmlNamedColor(name));
    if (i > 0) {
      EXPECT_LT(HtmlNamedColorName(i - 1), name);  // sorted: looked up by halving
    }
  }
  EXPECT_EQ(HtmlNamedColor(QStringLiteral("nocolour")), QString());
}

TEST(HtmlColors, ShiftColorKeepsEachChannelInRange) {
  EXPECT_EQ(ShiftColor(0x102030, -0x20), 0x000010);
  EXPECT_EQ(ShiftColor(0xF0E0D0, 0x20), 0xFFFFF0);
  EXPECT_EQ(ShiftColor(-1, 10), -1);
  EXPECT_EQ(ShiftColor(QColor(0xE3, 0xEF, 0xFF), -53), QColor(0xAE, 0xBA, 0xCA));
  EXPECT_EQ(ShiftColor(QColor(10, 20, 30), -100), QColor(0, 0, 0));
}

TEST(HtmlMargins, WritesAreReported) {
  TqdMargins margins;
  EXPECT_EQ(margins.Left(), 9);
  EXPECT_EQ(margins.Top(), 5);
  EXPECT_EQ(margins.Right(), 8);
  EXPECT_EQ(margins.Bottom(), 4);
  int changes = 0;
  QObject::connect(&margins, &TqdIndent::Changed, [&] { ++changes; });
  margins.SetLeft(1);
  margins.SetBottom(2);
  EXPECT_EQ(changes, 2);
}
