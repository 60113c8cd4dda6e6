// The controls' state and layout rules on plain values, without a display:
// the check box's states and layouts, the skinned window's caption, frame,
// drag, button-order and panel rules, the message dialog's height and the
// file-dialog filters.
#include "controls/QdCheckBox.h"
#include "controls/fNormal.h"
#include "controls/fShowMessage.h"
#include "controls/uOpenDlg.h"
#include "support/qdTestSupport.h"

TEST(CheckBoxState, ClicksCycleThroughTheStates) {
  struct Row {
    bool allowGrayed;
    std::vector<TCheckBoxState> states;  // after each click
  };
  const Row rows[] = {
      {false, {cbChecked, cbUnchecked, cbChecked}},
      {true, {cbGrayed, cbChecked, cbUnchecked, cbGrayed}},
  };
  for (const Row &row : rows) {
    TQdCheckState state;
    state.AllowGrayed = row.allowGrayed;
    for (TCheckBoxState expected : row.states) {
      state.Click();
      EXPECT_EQ(state.State, expected);
      EXPECT_EQ(state.Checked, expected == cbChecked);
    }
  }
}

TEST(CheckBoxState, WritersChangeOnlyWhatDiffers) {
  TQdCheckState state;
  EXPECT_FALSE(state.SetChecked(false));  // unchanged
  EXPECT_TRUE(state.SetState(cbChecked));
  EXPECT_TRUE(state.Checked);
  EXPECT_FALSE(state.SetState(cbChecked));
  EXPECT_TRUE(state.SetState(cbUnchecked));
  EXPECT_FALSE(state.Checked);
  // Grey while unchecked switches AllowGrayed on and keeps Checked false.
  EXPECT_TRUE(state.SetState(cbGrayed));
  EXPECT_TRUE(state.AllowGrayed);
  EXPECT_FALSE(state.Checked);
  // From grey, checking checks.
  EXPECT_TRUE(state.SetChecked(true));
  EXPECT_EQ(state.State, cbChecked);
  // From checked with AllowGrayed, unchecking unchecks (no grey on the way down).
  EXPECT_TRUE(state.SetChecked(false));
  EXPECT_EQ(state.State, cbUnchecked);
}

TEST(CheckBoxLayout, BoxAndCaptionByPosition) {
  struct Row {
    TPositionCheck position;
    QSize caption, current;
    QSize size;
    QPoint box, text;
  };
  const Row rows[] = {
      // Beside the caption: as wide as the caption + 20, box centred vertically.
      {cbGauche, {60, 17}, {10, 10}, {80, 17}, {0, 2}, {20, 0}},
      // A tall caption keeps the box at the middle.
      {cbGauche, {40, 40}, {10, 10}, {60, 40}, {0, 14}, {20, 0}},
      // An empty caption still leaves room for the whole box.
      {cbGauche, {0, 8}, {10, 10}, {20, 13}, {0, 0}, {20, 2}},
      {cbDroite, {60, 17}, {100, 20}, {100, 20}, {87, 4}, {0, 1}},
      {cbBas, {60, 17}, {10, 40}, {60, 40}, {24, 27}, {0, 0}},
      // Below an empty or narrow caption the control is never narrower than the box.
      {cbBas, {0, 17}, {10, 40}, {13, 40}, {0, 27}, {6, 0}},
      {cbHaut, {60, 17}, {60, 40}, {60, 40}, {24, 0}, {0, 20}},
  };
  for (const Row &row : rows) {
    const TQdCheckLayout layout = CheckBoxLayout(row.position, row.caption, row.current);
    EXPECT_EQ(layout.ControlSize, row.size) << row.position;
    EXPECT_EQ(layout.Box, row.box) << row.position;
    EXPECT_EQ(layout.Caption, row.text) << row.position;
    // The whole box lies inside the control.
    EXPECT_TRUE(QRect(QPoint(0, 0), layout.ControlSize).contains(QRect(layout.Box, QSize(13, 13))))
        << row.position << " " << row.caption.width();
  }
}

TEST(FormLayout, CaptionStripIs80NarrowerThanTheWindow) {
  EXPECT_EQ(CaptionPanelRect(415), QRect(10, 4, 335, 20));
  EXPECT_EQ(CaptionPanelRect(1000), QRect(10, 4, 920, 20));
  EXPECT_EQ(CaptionPanelRect(50).width(), 0);
}

TEST(FormLayout, FrameEdges) {
  const QSize size(200, 100);
  struct Row {
    QPoint pos;
    Qt::Edges edges;
  };
  const Row rows[] = {
      {{100, 50}, {}},
      {{0, 50}, Qt::LeftEdge},
      {{3, 50}, Qt::LeftEdge},
      {{4, 50}, {}},
      {{199, 50}, Qt::RightEdge},
      {{196, 50}, Qt::RightEdge},
      {{100, 0}, Qt::TopEdge},
      {{100, 99}, Qt::BottomEdge},
      {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
      {{199, 99}, Qt::RightEdge | Qt::BottomEdge},
      {{199, 0}, Qt::RightEdge | Qt::TopEdge},
      {{200, 50}, {}},  // outside
      {{-1, 50}, {}},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(FrameEdgesAt(size, row.pos, 4), row.edges) << row.pos.x() << "," << row.pos.y();
  }
}

TEST(FormLayout, DraggedGeometry) {
  const QRect start(100, 100, 300, 200);
  const QSize min(120, 80);
  struct Row {
    Qt::Edges edges;
    QPoint delta;
    QRect result;
  };
  const Row rows[] = {
      {{}, {15, -20}, {115, 80, 300, 200}},  // a move
      {Qt::RightEdge, {50, 0}, {100, 100, 350, 200}},
      {Qt::BottomEdge, {0, -30}, {100, 100, 300, 170}},
      {Qt::LeftEdge, {40, 0}, {140, 100, 260, 200}},
      {Qt::LeftEdge, {500, 0}, {280, 100, 120, 200}},  // never below the minimum
      {Qt::TopEdge | Qt::LeftEdge, {-10, -10}, {90, 90, 310, 210}},
      {Qt::RightEdge | Qt::BottomEdge, {-1000, -1000}, {100, 100, 120, 80}},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(DraggedGeometry(start, row.edges, row.delta, min), row.result);
  }
}

TEST(FormLayout, ToolButtonsAreOrderedByLeft) {
  struct Row {
    QList<int> lefts;
    int left;
    int index;
  };
  const Row rows[] = {
      {{}, 0, 0}, {{0, 30}, 999, 2}, {{0, 30}, 10, 1}, {{0, 30}, 0, 1}, {{10, 30}, 0, 0}, {{999, 999}, 999, 2},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(ToolButtonInsertIndex(row.lefts, row.left), row.index);
  }
}

TEST(FormLayout, AutoSizedPanelsAndRoundCorners) {
  EXPECT_EQ(AutoPanelSize({{30, 30}, {30, 30}, {80, 24}}, QMargins(2, 3, 4, 5)), QSize(146, 38));
  EXPECT_EQ(AutoPanelSize({}, QMargins(1, 1, 1, 1)), QSize(2, 2));

  const QRegion region = RoundRegion(QSize(100, 30), 6);
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_FALSE(region.contains(QPoint(99, 29)));
  EXPECT_TRUE(region.contains(QPoint(50, 15)));
  EXPECT_TRUE(region.contains(QPoint(0, 15)));
  EXPECT_TRUE(region.contains(QPoint(50, 0)));
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, 100, 30));
  EXPECT_TRUE(RoundRegion(QSize(0, 10), 6).isEmpty());
}

TEST(MessageDialogLayout, HeightFollowsTheTextWithinTheScreen) {
  struct Row {
    int text, room;
    TMessageDialogLayout layout;
  };
  const Row rows[] = {
      {17, 600, {127, 17, false}},     // one line
      {170, 600, {280, 170, false}},   // ten lines
      {490, 600, {600, 490, false}},   // just fits
      {491, 600, {600, 540, true}},    // capped: the message scrolls in what is left
      {5000, 600, {600, 540, true}},   // a page's endless text
      {5000, 0, {5110, 5000, false}},  // no screen known
  };
  for (const Row &row : rows) {
    const TMessageDialogLayout layout = MessageDialogLayout(row.text, row.room);
    EXPECT_EQ(layout.FormHeight, row.layout.FormHeight) << row.text;
    EXPECT_EQ(layout.MessageHeight, row.layout.MessageHeight) << row.text;
    EXPECT_EQ(layout.Scrolls, row.layout.Scrolls) << row.text;
  }
}

TEST(DialogFilters, TheProgramsFormBecomesQtNameFilters) {
  struct Row {
    const char *filter;
    QStringList qt;
  };
  const Row rows[] = {
      {"PicFile(*.jpg;*.jpeg;*.png)|*.jpg;*.jpeg;*.png", {"PicFile(*.jpg *.jpeg *.png)"}},
      {"文本文件(*.txt)|*.txt|所有文件|*.*", {"文本文件(*.txt)", "所有文件 (*.*)"}},
      {"文本文件 (*.TXT)|*.txt", {"文本文件(*.txt)"}},
      {"Text(*.txt)|*.txt;*.log", {"Text(*.txt) (*.txt *.log)"}},  // other patterns than it shows
      {"Pics (*.png, *.jpg)|*.jpg;*.png", {"Pics(*.jpg *.png)"}},
      {"(x)|*.x", {"(x) (*.x)"}},
      {"|*.txt", {"*.txt (*.txt)"}},
      {"Text|", {}},
      {"", {}},
      {"Odd", {}},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(DialogFilterToQt(QString::fromUtf8(row.filter)), row.qt) << row.filter;
  }
}
