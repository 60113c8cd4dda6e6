// The rules of the glass button, the vista panel's backgrounds, the alert
// window, the balloon hint and the tray on plain values, without a display.
#include <QImage>

#include "controls/qdAlertWindow.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/qdVistaPanel.h"
#include "controls/uTray.h"
#include "support/qdTestSupport.h"

// --- Glass button ---

TEST(GlassButton, TheSplitPartIsTheSameEverywhere) {
  for (const int width : {10, 19, 20, 57, 80}) {
    const QSize size(width, 20);
    const QRect main = GlassPartRect(0, size);
    const QRect right = GlassPartRect(1, size);
    for (int x = 0; x < width; ++x) {
      const int part = GlassPartAt(x, width);
      EXPECT_EQ(part, x >= width - GlassArrowPartWidth ? 1 : 0) << width << " " << x;
      // What is tinted as a part is hit as that part; the separator column
      // between them belongs to the main part.
      if (main.left() <= x && x <= main.right()) {
        EXPECT_EQ(part, 0) << width << " " << x;
      }
      if (right.left() <= x && x <= right.right()) {
        EXPECT_EQ(part, 1) << width << " " << x;
      }
    }
    if (width >= 20) {
      EXPECT_EQ(right.left(), width - 18);
      EXPECT_EQ(main.right(), width - 20);  // the separator stands at width - 19
      const TGlassLayout layout = GlassButtonLayout(size, QSize(), QSize(), 4, 4, gpLeft, true);
      EXPECT_EQ(GlassPartAt(layout.Arrow.x() + 2, width), 1);  // the arrow lies in the right part
    }
  }
}

TEST(GlassButton, LayoutByGlyphPlace) {
  struct Row {
    const char *name;
    QSize client;
    QSize glyph;
    int offset, spacing;
    TGlyphPos pos;
    bool arrow;
    QPoint glyphAt;
    QRect caption;
  };
  const Row rows[] = {
      // A tool button of the skinned windows: 30 x 30, offset 6, no spacing.
      {"tool", {30, 30}, {16, 16}, 6, 0, gpLeft, false, {6, 7}, {22, 0, 8, 30}},
      {"no glyph", {57, 20}, {}, 4, 4, gpLeft, false, {}, {4, 0, 53, 20}},
      {"no glyph, arrow", {57, 20}, {}, 4, 4, gpLeft, true, {}, {4, 0, 35, 20}},
      {"left, message", {80, 30}, {16, 16}, 6, 5, gpLeft, false, {6, 7}, {27, 0, 53, 30}},
      {"right, arrow", {80, 24}, {16, 16}, 4, 4, gpRight, true, {42, 4}, {4, 0, 34, 24}},
      {"top", {60, 60}, {16, 16}, 4, 4, gpTop, false, {22, 4}, {4, 24, 52, 36}},
      {"top, arrow", {60, 60}, {16, 16}, 4, 4, gpTop, true, {13, 4}, {4, 24, 34, 36}},
      {"bottom", {60, 60}, {16, 16}, 4, 4, gpBottom, false, {22, 40}, {4, 0, 52, 36}},
  };
  for (const Row &row : rows) {
    const TGlassLayout layout =
        GlassButtonLayout(row.client, QSize(30, 13), row.glyph, row.offset, row.spacing, row.pos, row.arrow);
    if (!row.glyph.isEmpty()) {
      EXPECT_EQ(layout.Glyph, row.glyphAt) << row.name;
    }
    EXPECT_EQ(layout.CaptionRect, row.caption) << row.name;
    EXPECT_EQ(layout.Arrow, QPoint(row.client.width() - 15, row.client.height() / 2 - 4)) << row.name;
  }
}

TEST(GlassButton, TintWeights) {
  EXPECT_EQ(GlossyAlpha(37), 72);
  EXPECT_EQ(GlossyAlpha(150), GlossyAlpha(100));
  EXPECT_EQ(GlossyAlpha(100), 196);
  EXPECT_EQ(GlossyAlpha(0), 0);
  EXPECT_EQ(GlossyRowWeights(4, 72), (QList<int>{176, 150, 124, 98}));
  EXPECT_TRUE(GlossyRowWeights(0, 72).isEmpty());
  // The focus glow grows toward the bottom and toward the middle.
  EXPECT_EQ(GlassFocusWeight(0, 19, 29, 20), 0);     // the edge
  EXPECT_EQ(GlassFocusWeight(28, 19, 29, 20), 0);    // the other edge
  EXPECT_EQ(GlassFocusWeight(14, 20, 29, 20), 255);  // the middle of the last row
  EXPECT_EQ(GlassFocusWeight(7, 20, 29, 20), 128);   // halfway to the middle
  EXPECT_EQ(GlassFocusWeight(14, 0, 29, 20), 0);     // the band's first row
  EXPECT_LT(GlassFocusWeight(14, 9, 29, 20), GlassFocusWeight(14, 10, 29, 20));
  // Too narrow or no band: nothing, and no division by zero.
  EXPECT_EQ(GlassFocusWeight(0, 5, 1, 20), 0);
  EXPECT_EQ(GlassFocusWeight(0, 5, 0, 20), 0);
  EXPECT_EQ(GlassFocusWeight(3, 5, 10, 0), 0);
}

TEST(GlassButton, BoxBlurSpreadsAndKeepsTheAmount) {
  QImage alpha(9, 9, QImage::Format_Alpha8);
  alpha.fill(0);
  alpha.scanLine(4)[4] = 243;
  QImage same = alpha;
  BoxBlur(same, 0, 3);
  EXPECT_EQ(same, alpha);
  BoxBlur(alpha, 1, 1);
  // One round of radius 1 spreads a pixel over 3 x 3 (243 / 3 / 3 = 27).
  for (int y = 3; y <= 5; ++y) {
    for (int x = 3; x <= 5; ++x) {
      EXPECT_EQ(alpha.constScanLine(y)[x], 27) << x << "," << y;
    }
  }
  EXPECT_EQ(alpha.constScanLine(2)[4], 0);
  BoxBlur(alpha, 1, 2);
  EXPECT_GT(alpha.constScanLine(1)[4], 0);  // three rounds in all reach three pixels out
  EXPECT_EQ(alpha.constScanLine(0)[4], 0);
  EXPECT_LT(alpha.constScanLine(4)[4], 27);
}

TEST(GlassButton, DropDownMenuPoint) {
  const QRect button(100, 50, 60, 20);
  EXPECT_EQ(DropDownMenuPoint(button, paLeft, 0, 120), QPoint(100, 70));
  EXPECT_EQ(DropDownMenuPoint(button, paLeft, 5, 120), QPoint(105, 70));
  EXPECT_EQ(DropDownMenuPoint(button, paRight, 0, 120), QPoint(40, 70));
  EXPECT_EQ(DropDownMenuPoint(button, paCenter, 0, 120), QPoint(70, 70));
}

TEST(GlassButton, PressReleaseAndKeys) {
  const int w = 60;  // the right part is x 42..59
  struct Row {
    const char *name;
    bool duo, menu;
    int pressX;
    bool leaveOnTheWay;  // dragged off and released outside
    int releaseX;
    TGlassAction action;
  };
  const Row rows[] = {
      {"plain click", false, false, 10, false, 12, gaClick},
      {"plain, released outside", false, false, 10, true, 80, gaNone},
      {"menu button: click and menu", false, true, 10, false, 10, gaClickAndMenu},
      {"menu button, released outside", false, true, 10, true, -5, gaNone},
      {"split: main part clicks", true, true, 10, false, 10, gaClick},
      {"split: main part, released on the arrow", true, true, 10, false, 50, gaClick},
      {"split: the separator is the main part", true, true, 41, false, 41, gaClick},
      {"split: arrow part opens the menu", true, true, 42, false, 55, gaMenu},
      {"split: arrow pressed, main released", true, true, 50, false, 10, gaNone},
      {"split: arrow, released outside", true, true, 50, true, 70, gaNone},
  };
  for (const Row &row : rows) {
    TqdGlassState state;
    state.Enter(row.pressX, w);
    state.Press(row.pressX, w);
    EXPECT_EQ(state.DownPart(row.duo), row.duo ? GlassPartAt(row.pressX, w) : 0) << row.name;
    if (row.leaveOnTheWay) {
      state.Move(row.releaseX, w, false, true);
      EXPECT_EQ(state.DownPart(row.duo), -1) << row.name;  // no longer drawn pressed
    }
    const bool inside = row.releaseX >= 0 && row.releaseX < w && !row.leaveOnTheWay;
    EXPECT_EQ(state.Release(row.releaseX, w, inside, row.duo, row.menu), row.action) << row.name;
    EXPECT_FALSE(state.MousePressed()) << row.name;
  }

  // Keys: Enter and Space click, or open the menu of a plain menu button;
  // Up and Down open it on buttons with an arrow.
  struct Key {
    int key;
    bool arrow, duo, menu;
    int downPart;
    TGlassAction action;
  };
  const Key keys[] = {
      {Qt::Key_Return, false, false, false, 0, gaClick}, {Qt::Key_Space, false, false, true, 0, gaMenu},
      {Qt::Key_Return, true, true, true, 0, gaClick},    {Qt::Key_Down, true, true, true, 1, gaMenu},
      {Qt::Key_Up, true, false, true, 0, gaMenu},        {Qt::Key_Down, false, false, true, -1, gaNone},
  };
  for (const Key &k : keys) {
    TqdGlassState state;
    state.KeyDown(k.key, k.arrow, k.duo);
    EXPECT_EQ(state.DownPart(k.duo), k.downPart) << k.key;
    EXPECT_EQ(state.KeyUp(k.key, k.arrow, k.duo, k.menu), k.action) << k.key;
    EXPECT_EQ(state.DownPart(k.duo), -1);
  }
  // A release whose press went down elsewhere (a dialog's Enter that closed
  // the dialog), or of another key than the one pressed, does nothing.
  for (const Key &k : keys) {
    TqdGlassState state;
    EXPECT_EQ(state.KeyUp(k.key, k.arrow, k.duo, k.menu), gaNone) << k.key;
  }
  {
    TqdGlassState state;
    state.KeyDown(Qt::Key_Space, false, false);
    EXPECT_EQ(state.KeyUp(Qt::Key_Return, false, false, false), gaNone);
    EXPECT_EQ(state.KeyUp(Qt::Key_Space, false, false, false), gaNone);  // the press was used up
  }

  // An open menu keeps the press when the mouse leaves.
  TqdGlassState state;
  state.Press(50, w);
  state.MenuOpen = true;
  state.Leave();
  EXPECT_EQ(state.DownPart(true), 1);
  EXPECT_EQ(state.HotPart, -1);
}

// --- Vista panel backgrounds ---

TEST(VistaPanel, VistaRowsAndColumns) {
  const QColor white(255, 255, 255);
  const QColor silver(192, 192, 192);
  const QList<QColor> rows = VistaRowColors(white, silver, 10);
  ASSERT_EQ(rows.size(), 10);
  EXPECT_EQ(rows[0], white);
  EXPECT_EQ(rows[4].red(), 255 + 4 * (192 - 255) / 5);  // 205
  // The bottom half starts darker: 255 + (192 - 255) * 7 / 2 = 35.
  EXPECT_EQ(rows[5].red(), 35 + 5 * (192 - 35) / 10);
  EXPECT_EQ(rows[9].red(), 35 + 9 * (192 - 35) / 10);
  // With Color1's red below Color2's, the bottom half is Color2 itself.
  const QList<QColor> dark = VistaRowColors(QColor(10, 10, 10), QColor(200, 100, 50), 4);
  EXPECT_EQ(dark[2], QColor(200, 100, 50));
  EXPECT_EQ(dark[3], QColor(200, 100, 50));
  // Tiny heights: no division by zero.
  EXPECT_TRUE(VistaRowColors(white, silver, 0).isEmpty());
  EXPECT_EQ(VistaRowColors(white, silver, 1).size(), 1);
  EXPECT_EQ(VistaRowColors(white, silver, 2).size(), 2);

  const QColor yellow(255, 255, 0);
  const QColor teal(0, 128, 128);
  const QList<QColor> columns = VistaColumnColors(yellow, teal, 4, false);
  EXPECT_EQ(columns[0], yellow);
  EXPECT_EQ(columns[2], QColor(255 + 2 * -255 / 4, 255 + 2 * (128 - 255) / 4, 2 * 128 / 4));
  // Centred: the right half mirrors the left.
  const QList<QColor> centred = VistaColumnColors(yellow, teal, 5, true);
  EXPECT_EQ(centred[4], centred[0]);
  EXPECT_EQ(centred[3], centred[1]);
  EXPECT_EQ(VistaColumnColors(yellow, teal, 1, true).size(), 1);
  EXPECT_EQ(VistaPixel(QColor(100, 0, 255), QColor(0, 100, 255)), QColor(50, 50, 255));

  const QImage image = VistaGradient(QSize(4, 10), white, silver, yellow, teal, false);
  EXPECT_EQ(image.pixelColor(2, 5), VistaPixel(rows[5], columns[2]));
  EXPECT_TRUE(VistaGradient(QSize(0, 10), white, silver, yellow, teal, true).isNull());
}

TEST(VistaPanel, GlassColumnAndPictureTiles) {
  const QColor white(255, 255, 255);
  const QColor silver(192, 192, 192);
  const QList<QColor> column = GlassColumnColors(white, silver, 11);  // 10 rows, half 5
  ASSERT_EQ(column.size(), 10);
  EXPECT_EQ(column[0], white);
  EXPECT_EQ(column[4].red(), 255 + 4 * (192 - 255) / 5);
  const int start = std::clamp(255 + (192 - 255) * 15 / 9, 0, 255);  // 150
  EXPECT_EQ(column[5].red(), start + 5 * (192 - start) / 10);
  EXPECT_TRUE(GlassColumnColors(white, silver, 1).isEmpty());
  EXPECT_EQ(GlassColumnColors(white, silver, 2).size(), 1);

  const QSize panel(100, 50);
  const QSize picture(40, 20);
  EXPECT_EQ(PictureTiles(panel, picture, vgRepeat, {}).size(), 9);
  EXPECT_EQ(PictureTiles(panel, picture, vgRepeatX, {}), (QList<QPoint>{{0, 0}, {40, 0}, {80, 0}}));
  EXPECT_EQ(PictureTiles(panel, picture, vgRepeatY, {}), (QList<QPoint>{{0, 0}, {0, 20}, {0, 40}}));
  EXPECT_EQ(PictureTiles(panel, picture, vgRepeatNo, {7, 9}), QList<QPoint>{QPoint(7, 9)});
  EXPECT_TRUE(PictureTiles(panel, QSize(), vgRepeat, {}).isEmpty());
  EXPECT_TRUE(PictureNeedsFill(panel, picture, vgRepeatX));
  EXPECT_FALSE(PictureNeedsFill(panel, picture, vgRepeat));
  EXPECT_FALSE(PictureNeedsFill(panel, QSize(200, 60), vgRepeatNo));
  EXPECT_EQ(VistaTextRect(QRect(0, 0, 100, 30), 35, 6), QRect(37, 8, 26, 14));
}

// --- Alert window ---

TEST(AlertWindow, TheStackFollowsHeightsAndLosesNoEntry) {
  TqdAlertStack stack;
  EXPECT_EQ(stack.NextOffset(), 0);
  const int first = stack.Add(stack.NextOffset(), 116);
  EXPECT_EQ(stack.NextOffset(), 116);
  const int second = stack.Add(stack.NextOffset(), 80);
  EXPECT_EQ(stack.NextOffset(), 196);
  // The first pops up again taller: the next one stands above its new top.
  stack.SetHeight(first, 300);
  EXPECT_EQ(stack.NextOffset(), 300);
  // Each alert removes exactly its own entry, whatever its height now.
  stack.Remove(first);
  EXPECT_FALSE(stack.Contains(first));
  EXPECT_EQ(stack.NextOffset(), 196);
  stack.Remove(second);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.NextOffset(), 0);
  stack.Add(0, 10);
  stack.Reset();
  EXPECT_EQ(stack.Count(), 0);
}

TEST(AlertWindow, SlideInStayAndSlideOut) {
  TqdAlertMotion motion;
  motion.Popup(116);
  EXPECT_EQ(motion.State, asSlidingIn);
  EXPECT_EQ(motion.Height, 0);
  EXPECT_EQ(motion.Target, 116);
  int ticks = 0;
  while (motion.SlideTick() == TqdAlertMotion::tkMoved) {
    ++ticks;
    EXPECT_EQ(motion.Height, 5 * ticks);
  }
  EXPECT_EQ(ticks, 23);  // 115, then the 24th tick shows it whole
  EXPECT_EQ(motion.State, asShown);
  EXPECT_TRUE(motion.FullyShown);
  EXPECT_EQ(motion.Height, 116);
  EXPECT_EQ(motion.SlideTick(), TqdAlertMotion::tkNone);

  // The mouse over it keeps it, at every tick of the close delay.
  EXPECT_FALSE(motion.CloseTick(true));
  EXPECT_FALSE(motion.CloseTick(true));
  EXPECT_EQ(motion.State, asShown);
  EXPECT_TRUE(motion.CloseTick(false));
  EXPECT_EQ(motion.State, asSlidingOut);
  int out = 0;
  TqdAlertMotion::TTick tick;
  while ((tick = motion.SlideTick()) == TqdAlertMotion::tkMoved) {
    ++out;
  }
  EXPECT_EQ(tick, TqdAlertMotion::tkClosed);
  EXPECT_EQ(out, 23);
  EXPECT_EQ(motion.State, asIdle);
  EXPECT_FALSE(motion.Popped);
  EXPECT_EQ(motion.Height, 116);  // back to its full height

  // A popup during a slide starts again from 0 and keeps the full height.
  motion.Popup(116);
  motion.SlideTick();
  motion.SlideTick();
  motion.Popup(10);  // the window is 10 high in the middle of the slide
  EXPECT_EQ(motion.Target, 116);
  EXPECT_EQ(motion.Height, 0);
  EXPECT_EQ(motion.State, asSlidingIn);

  TqdAlertMotion idle;
  idle.StartClose();
  EXPECT_EQ(idle.State, asIdle);
  EXPECT_FALSE(idle.CloseTick(false));
}

TEST(AlertWindow, PlacementOnTheWorkArea) {
  const QRect screen(0, 0, 1920, 1080);
  struct Row {
    const char *name;
    QRect available;
    TPopupLocation location;
    int h, offset;
    QRect expected;
  };
  const Row rows[] = {
      {"bottom panel, right", {0, 0, 1920, 1040}, plRight, 116, 0, {1693, 924, 211, 116}},
      {"bottom panel, stacked", {0, 0, 1920, 1040}, plRight, 116, 116, {1693, 808, 211, 116}},
      {"bottom panel, sliding", {0, 0, 1920, 1040}, plRight, 5, 0, {1693, 1035, 211, 5}},
      {"bottom panel, left", {0, 0, 1920, 1040}, plLeft, 116, 0, {16, 924, 211, 116}},
      {"top panel slides down from under it", {0, 40, 1920, 1040}, plRight, 5, 0, {1693, 40, 211, 5}},
      {"top panel, stacked", {0, 40, 1920, 1040}, plRight, 116, 116, {1693, 156, 211, 116}},
      {"left panel: above the bottom", {60, 0, 1860, 1080}, plLeft, 116, 0, {76, 964, 211, 116}},
      {"right panel: above the bottom", {0, 0, 1860, 1080}, plRight, 116, 0, {1633, 964, 211, 116}},
      {"no panel", {0, 0, 1920, 1080}, plRight, 116, 0, {1693, 964, 211, 116}},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(AlertWindowRect(screen, row.available, row.location, 211, row.h, row.offset), row.expected) << row.name;
  }
  EXPECT_EQ(ClampAlertSize(QSize(100000, 100000), QRect(0, 0, 1920, 1040)), QSize(1888, 1040));
  EXPECT_EQ(ClampAlertSize(QSize(0, -5), QRect(0, 0, 1920, 1040)), QSize(1, 1));
  EXPECT_EQ(ClampAlertSize(QSize(211, 116), QRect(0, 0, 1920, 1040)), QSize(211, 116));
}

TEST(AlertWindow, GeometryAndMessageBackground) {
  const TAlertGeometry g = AlertGeometry(211, 116, 22, QMargins(9, 5, 8, 4), QSize(8, 8), QSize(40, 14));
  EXPECT_EQ(g.Header, QRect(2, 2, 207, 22));
  EXPECT_EQ(g.Message, QRect(2, 24, 207, 90));
  EXPECT_EQ(g.Text, QRect(11, 29, 190, 81));
  EXPECT_EQ(g.CloseGlyph, QRect(196, 9, 8, 8));
  EXPECT_EQ(g.Options, QRect(167, 98, 44, 14));

  const QColor white(255, 255, 255);
  const QColor header(0xE3, 0xEF, 0xFF);
  // The row at (H - S) / 2 is the plain colour; rows away from it mix toward the header.
  EXPECT_EQ(AlertMessageRowColor(white, header, 47, 116, 22), white);
  const QColor far = AlertMessageRowColor(white, header, 113, 116, 22);
  EXPECT_LT(far.red(), 255);
  EXPECT_GT(far.red(), header.red());
  // A header as high as the window (a page may ask for it): no division by zero.
  EXPECT_EQ(AlertMessageRowColor(white, header, 10, 30, 30), white);
  EXPECT_EQ(AlertMessageRowColor(white, header, 10, 20, 30), white);
  // Far rows of a tall header never go past the header colour.
  EXPECT_EQ(AlertMessageRowColor(white, header, 500, 40, 30), header);
}

// --- Balloon hint ---

TEST(BalloonHint, StemPointsByAlignment) {
  const QRect control(100, 200, 80, 20);  // right 180, bottom 220
  const QPoint custom(5, 6);
  struct Row {
    TTipAlignment alignment;
    QPoint point;
  };
  const Row rows[] = {
      {taTopLeft, {100, 200}},      {taTopMiddle, {140, 200}},   {taTopRight, {180, 200}},
      {taLeftMiddle, {100, 210}},   {taRightMiddle, {180, 210}}, {taBottomLeft, {100, 220}},
      {taBottomMiddle, {140, 220}}, {taBottomRight, {180, 220}}, {taCustom, {5, 6}},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(HintStemPoint(row.alignment, control, custom), row.point) << row.alignment;
  }
}

TEST(BalloonHint, HintTextsIconsAndTitles) {
  struct Row {
    const char *hint;
    const char *title;
    const char *text;
    TTipIcon icon;
  };
  const Row rows[] = {
      {"标题|内容|3", "标题", "内容", tiError},
      {"t|x|nonsense", "t", "x", tiNone},
      {"t|x|99", "t", "x", tiErrorLarge},  // icon numbers are brought into 0..6
      {"t|x|-4", "t", "x", tiNone},
      {"t|x| 2 ", "t", "x", tiWarning},
      {"only", "only", "", tiNone},
      {"a\r\nb|1", "a", "b", tiInfo},
  };
  for (const Row &row : rows) {
    const THintTexts texts = HintTextsOf(QString::fromUtf8(row.hint));
    EXPECT_EQ(texts.Title, QString::fromUtf8(row.title)) << row.hint;
    EXPECT_EQ(texts.Text, QString::fromUtf8(row.text)) << row.hint;
    EXPECT_EQ(texts.Icon, row.icon) << row.hint;
  }
  EXPECT_EQ(TipIconOf(7), tiErrorLarge);
  EXPECT_EQ(TipIconOf(-1), tiNone);

  // Titles are cut at a character, never inside a surrogate pair.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_EQ(CutToCharacters(QString(300, QLatin1Char('a')), 255).size(), 255);
  EXPECT_EQ(CutToCharacters(QString(254, QLatin1Char('a')) + emoji + QStringLiteral("b"), 255),
            QString(254, QLatin1Char('a')));
  EXPECT_EQ(CutToCharacters(QString(253, QLatin1Char('a')) + emoji + QStringLiteral("b"), 255),
            QString(253, QLatin1Char('a')) + emoji);
  EXPECT_EQ(CutToCharacters(QString(300, QChar(0x4E2D)), 255), QString(255, QChar(0x4E2D)));
  EXPECT_EQ(CutToCharacters(QStringLiteral("short"), 63), QStringLiteral("short"));
  EXPECT_EQ(CutToCharacters(QStringLiteral("x"), 0), QString());
}

TEST(BalloonHint, PlacementKeepsTheStemOnThePoint) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize body(200, 80);
  struct Row {
    const char *name;
    QPoint tip;
    bool centered, absolute;
    bool stemUp;
  };
  const Row rows[] = {
      {"plain", {500, 300}, false, false, true},
      {"at the right edge", {1910, 300}, false, false, true},
      {"at the bottom: above the point", {500, 1060}, false, false, false},
      {"at the left edge", {3, 300}, false, false, true},
      {"centred", {500, 300}, true, false, true},
      {"absolute ignores the screen", {1910, 1060}, false, true, true},
  };
  for (const Row &row : rows) {
    const TBalloonPlacement p = BalloonPlacement(row.tip, body, screen, row.centered, row.absolute);
    EXPECT_EQ(p.StemUp, row.stemUp) << row.name;
    EXPECT_EQ(p.Window.topLeft() + p.Tip, row.tip) << row.name;  // the stem points at the point
    EXPECT_EQ(p.Body.size(), body) << row.name;
    EXPECT_TRUE(p.Window.contains(p.Body.translated(p.Window.topLeft()))) << row.name;
    // The stem's base lies on the body, clear of its corners.
    EXPECT_GE(p.StemLeft, p.Body.left() + 8) << row.name;
    EXPECT_LE(p.StemLeft + BalloonStemWidth, p.Body.right() - 7) << row.name;
    const QRect onScreen = p.Body.translated(p.Window.topLeft());
    if (!row.absolute) {
      EXPECT_TRUE(screen.contains(onScreen)) << row.name;
    }
    if (row.stemUp) {
      EXPECT_EQ(onScreen.top(), row.tip.y() + BalloonStemHeight) << row.name;
    } else {
      EXPECT_EQ(onScreen.bottom() + 1, row.tip.y() - BalloonStemHeight) << row.name;
    }
  }
  const TBalloonPlacement centred = BalloonPlacement({500, 300}, body, screen, true, false);
  EXPECT_EQ(centred.Window.left() + centred.Body.left(), 400);
  const TBalloonPlacement plain = BalloonPlacement({500, 300}, body, screen, false, false);
  EXPECT_EQ(plain.Window.left() + plain.Body.left(), 500 - BalloonStemWidth);
}

// --- Tray ---

TEST(Tray, HidingNeedsATrayThatShowsTheIcon) {
  EXPECT_EQ(TrayHideAction(true, true), haHideToTray);
  EXPECT_EQ(TrayHideAction(false, true), haMinimize);  // no tray on this desktop
  EXPECT_EQ(TrayHideAction(true, false), haMinimize);  // the icon is not in it
  EXPECT_EQ(TrayHideAction(false, false), haMinimize);
  EXPECT_EQ(HideToTray(nullptr, nullptr), haMinimize);
}
