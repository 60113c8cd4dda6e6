// The tab strip: its tab list and geometry on plain values (no display
// needed), then the widget on the offscreen platform driven by simulated
// mouse input, with screenshots under <build>/screenshots/.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/qdTabs.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "qdControlsTestSupport.h"
#include "support/qdTestSupport.h"

namespace {

TqdTabGeometry Layout(int width, int count, int pinned, bool button = true, int offset = 0, int active = 0) {
  TqdTabGeometry geo;
  geo.ClientWidth = width;
  geo.TabOffset = offset;
  geo.ShowButton = button;
  geo.Count = count;
  geo.Pinned = pinned;
  geo.Active = active;
  geo.UpdateTabWidth();
  return geo;
}

// The tab drawn on top at a point: the active one, else the left one.
int TopmostTab(const TqdTabGeometry &geo, const std::vector<QPolygon> &shapes, QPoint pos) {
  if (geo.Active < geo.Count && PointInPolygon(shapes[static_cast<size_t>(geo.Active)], pos)) {
    return geo.Active;
  }
  for (int i = 0; i < geo.Count; ++i) {
    if (PointInPolygon(shapes[static_cast<size_t>(i)], pos)) {
      return i;
    }
  }
  return -1;
}

QStringList Texts(const TqdTabList &list) {
  QStringList texts;
  for (int i = 0; i < list.Count(); ++i) {
    texts << list.Text(i);
  }
  return texts;
}

TqdTabList ListOf(const QStringList &texts, int active) {
  TqdTabList list;
  for (const QString &text : texts) {
    list.Add(text, nullptr);
  }
  list.SetActiveTab(active);
  return list;
}

}  // namespace

// --- Geometry ---

TEST(TabGeometry, UnpinnedWidthSharesTheRoomBetweenTheLimits) {
  struct Row {
    int width, offset, count, pinned;
    bool button;
    int tabWidth;
  };
  const Row rows[] = {
      {800, 0, 5, 0, true, 171},    // W = 800 - 20 - 24 = 756, d = 151
      {800, 0, 5, 0, false, 176},   // no button: W = 780, d = 156
      {800, 100, 5, 0, true, 151},  // the offset is not room: W = 656, d = 131
      {800, 0, 100, 0, true, 32},   // little room: the narrowest, 12
      {2000, 0, 2, 0, true, 212},   // much room: the widest, 192
      {800, 0, 7, 2, true, 158},    // W = 756 - 64 = 692 over 5 unpinned tabs, d = 138
      {100, 0, 11, 10, true, 32},   // negative room (W = -264) stays the narrowest
      {150, 0, 60, 55, false, 32},  // W far below -8 x N: still the narrowest, never the widest
      {800, 0, 3, 3, true, 32},     // only pinned tabs
      {800, 0, 0, 0, true, 32},     // no tabs
  };
  for (const Row &row : rows) {
    const TqdTabGeometry geo = Layout(row.width, row.count, row.pinned, row.button, row.offset);
    EXPECT_EQ(geo.TabWidth, row.tabWidth)
        << row.width << " wide, " << row.count << " tabs, " << row.pinned << " pinned";
  }
}

TEST(TabGeometry, LessRoomNeverMakesTabsWider) {
  for (int pinned : {0, 3, 20}) {
    int last = INT_MAX;
    for (int width = 1200; width >= 0; width -= 7) {
      const int tabWidth = Layout(width, pinned + 6, pinned).TabWidth;
      EXPECT_LE(tabWidth, last) << width << " wide with " << pinned << " pinned";
      last = tabWidth;
    }
  }
}

TEST(TabGeometry, PinnedTabsComeFirstAndAreNarrow) {
  const TqdTabGeometry geo = Layout(800, 6, 2, true, 10);
  EXPECT_EQ(geo.TabRect(0), QRect(QPoint(10, 4), QPoint(62, 29)));
  EXPECT_EQ(geo.TabLeft(1), 10 + 32);
  EXPECT_EQ(geo.TabWidthOf(1), 52);
  // Unpinned tabs follow, each overlapping the one before by 20.
  EXPECT_EQ(geo.TabLeft(2), 10 + 64);
  EXPECT_EQ(geo.TabLeft(3), 10 + 64 + geo.TabWidth - 20);
  EXPECT_EQ(geo.TabWidthOf(3), geo.TabWidth);
  EXPECT_EQ(geo.AddButtonLeft(), geo.TabLeft(5) + geo.TabWidth);
  const QPolygon shape = geo.TabPolygon(2);
  ASSERT_EQ(shape.size(), 10);
  EXPECT_EQ(shape.first(), QPoint(74, 29));
  EXPECT_EQ(shape[4], QPoint(74 + 15, 4));
  EXPECT_EQ(shape.last(), QPoint(74 + geo.TabWidth, 29));
}

TEST(TabGeometry, TabAtPosFindsTheTabDrawnOnTop) {
  struct Row {
    int width, count, pinned, active, offset;
  };
  const Row rows[] = {
      {800, 5, 0, 0, 0},  {800, 5, 0, 2, 0}, {800, 5, 2, 1, 0},  {800, 5, 2, 3, 30},
      {300, 40, 0, 7, 5}, {800, 8, 8, 4, 0}, {800, 1, 0, 0, 72}, {180, 12, 3, 11, 0},
  };
  for (const Row &row : rows) {
    const TqdTabGeometry geo = Layout(row.width, row.count, row.pinned, true, row.offset, row.active);
    std::vector<QPolygon> shapes;
    for (int i = 0; i < geo.Count; ++i) {
      shapes.push_back(geo.TabPolygon(i));
    }
    int disagreements = 0;
    // Rows across the slanted edges, the top margin and below the strip.
    for (int y : {-1, 3, 4, 6, 12, 20, 27, 29, 30}) {
      for (int x = -40; x <= geo.AddButtonLeft() + 25; ++x) {
        const QPoint pos(x, y);
        const int expected = TopmostTab(geo, shapes, pos);
        if (geo.TabAtPos(pos) != expected) {
          ++disagreements;
          ADD_FAILURE() << "at " << x << "," << y << ": " << geo.TabAtPos(pos) << " instead of " << expected << " ("
                        << row.count << " tabs, active " << row.active << ")";
        }
        if (disagreements > 5) {
          return;
        }
      }
    }
  }
}

TEST(TabGeometry, PointsBesideTheTabsFindNone) {
  const TqdTabGeometry geo = Layout(800, 4, 1, true, 40, 2);
  for (const QPoint pos : {QPoint(-1000, 20), QPoint(0, 20), QPoint(39, 29), QPoint(100, 2), QPoint(100, 30),
                           QPoint(geo.AddButtonLeft() + 1, 20), QPoint(799, 20), QPoint(INT_MIN / 2, 20)}) {
    EXPECT_EQ(geo.TabAtPos(pos), -1) << pos.x() << "," << pos.y();
  }
  const TqdTabGeometry empty = Layout(800, 0, 0, true, 40, 0);
  EXPECT_EQ(empty.TabAtPos(QPoint(60, 20)), -1);
  EXPECT_FALSE(empty.IsAddButtonAt(QPoint(40 + 20 + 8, 20)));  // an empty strip has no button
}

TEST(TabGeometry, CloseButtonsAndTheNewTabButton) {
  TqdTabGeometry geo = Layout(800, 4, 1, true, 0, 1);
  const int right = geo.TabLeft(2) + geo.TabWidth;
  EXPECT_EQ(geo.CloseRect(2), QRect(right - 27, 4 + 12 - 4, 12, 12));
  EXPECT_EQ(geo.CloseButtonAt(QPoint(right - 21, 18)), 2);
  EXPECT_EQ(geo.CloseButtonAt(QPoint(right - 28, 18)), -1);
  EXPECT_EQ(geo.CloseButtonAt(QPoint(right - 21, 25)), -1);
  EXPECT_EQ(geo.CloseButtonAt(QPoint(52 - 21, 18)), -1);  // the pinned tab has none
  const int b = geo.AddButtonLeft();
  EXPECT_TRUE(geo.IsAddButtonAt(QPoint(b + 8, 4 + 14)));
  EXPECT_FALSE(geo.IsAddButtonAt(QPoint(b + 8, 4 + 3)));
  geo.ShowButton = false;
  EXPECT_FALSE(geo.IsAddButtonAt(QPoint(b + 8, 4 + 14)));

  // Narrow inactive tabs hide theirs with AutoHideClose; the active one keeps it.
  TqdTabGeometry narrow = Layout(400, 6, 0, true, 0, 2);
  narrow.AutoHideClose = true;
  ASSERT_LT(narrow.TabWidth, TqdTabGeometry::AutoHideWidth);
  for (int tab : {1, 2}) {
    const int r = narrow.TabLeft(tab) + narrow.TabWidth;
    EXPECT_EQ(narrow.CloseButtonAt(QPoint(r - 21, 18)), tab == 2 ? 2 : -1) << tab;
  }
}

TEST(TabGeometry, PointInPolygonUsesHalfOpenEdges) {
  const QPolygon square({QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)});
  EXPECT_TRUE(PointInPolygon(square, QPoint(5, 5)));
  EXPECT_TRUE(PointInPolygon(square, QPoint(0, 0)));
  EXPECT_FALSE(PointInPolygon(square, QPoint(10, 5)));
  EXPECT_FALSE(PointInPolygon(square, QPoint(5, 10)));
  EXPECT_FALSE(PointInPolygon(square, QPoint(-1, 5)));
  EXPECT_FALSE(PointInPolygon(QPolygon(), QPoint(0, 0)));
}

// --- The tab list ---

TEST(TabList, InsertKeepsPinnedTabsFirst) {
  struct Row {
    QStringList before;
    int index;
    QString text;
    int landed;
    QStringList after;
  };
  const Row rows[] = {
      {{"!a", "!b", "c"}, 0, "d", 2, {"!a", "!b", "d", "c"}},    // unpinned among pinned: first after them
      {{"!a", "!b", "c"}, 3, "!e", 2, {"!a", "!b", "!e", "c"}},  // pinned after them: last pinned place
      {{"!a", "c"}, 1, "!e", 1, {"!a", "!e", "c"}},
      {{"!a", "c"}, 2, "d", 2, {"!a", "c", "d"}},
      {{"c"}, 0, "!p", 0, {"!p", "c"}},
      {{}, 0, "x", 0, {"x"}},
      {{"a"}, -1, "x", -1, {"a"}},  // out of range: nothing
      {{"a"}, 2, "x", -1, {"a"}},
  };
  for (const Row &row : rows) {
    TqdTabList list = ListOf(row.before, 0);
    EXPECT_EQ(list.Insert(row.index, row.text, nullptr), row.landed) << row.text.toStdString();
    EXPECT_EQ(Texts(list), row.after);
    EXPECT_EQ(list.ActiveTab(), row.landed >= 0 ? row.landed : 0);
    EXPECT_EQ(list.PinnedCount(), static_cast<int>(row.after.filter(QRegularExpression("^!")).size()));
  }
  // Adding a pinned tab puts it with the pinned ones too.
  TqdTabList list = ListOf({"!a", "b"}, 1);
  EXPECT_EQ(list.Add("!c", nullptr), 1);
  EXPECT_EQ(Texts(list), QStringList({"!a", "!c", "b"}));
}

TEST(TabList, RemoveKeepsTheActivePage) {
  struct Row {
    int count, active, removed;
    int activeAfter;
  };
  const Row rows[] = {
      {5, 3, 1, 2},  // left of the active tab: the same tab stays active
      {5, 3, 4, 3},  // right of it: unchanged
      {5, 3, 3, 3},  // the active tab itself: the next one takes its index
      {5, 4, 4, 3},  // the last and active tab: the new last one
      {1, 0, 0, 0},  // the only tab: an empty strip with 0
      {3, 0, 0, 0}, {3, 2, 0, 1},
  };
  for (const Row &row : rows) {
    QStringList texts;
    for (int i = 0; i < row.count; ++i) {
      texts << QString::number(i);
    }
    TqdTabList list = ListOf(texts, row.active);
    const QString activeText = list.Text(row.active);
    ASSERT_TRUE(list.Remove(row.removed));
    EXPECT_EQ(list.ActiveTab(), row.activeAfter) << row.count << " " << row.active << " " << row.removed;
    if (row.removed != row.active) {
      EXPECT_EQ(list.Text(list.ActiveTab()), activeText);
    }
  }
  TqdTabList list = ListOf({"a"}, 0);
  EXPECT_FALSE(list.Remove(1));
  EXPECT_FALSE(list.Remove(-1));
  ASSERT_TRUE(list.Remove(0));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(list.ActiveTab()), QString());
  EXPECT_FALSE(list.Remove(0));
}

TEST(TabList, ActiveTabMoveAndCaptions) {
  TqdTabList list = ListOf({"!p", "a", "b", "c"}, 1);
  EXPECT_TRUE(list.SetActiveTab(2));
  EXPECT_TRUE(list.SetActiveTab(2));  // unchanged still reports
  EXPECT_FALSE(list.SetActiveTab(-3));
  EXPECT_EQ(list.ActiveTab(), 0);
  EXPECT_FALSE(list.SetActiveTab(4));
  EXPECT_EQ(list.ActiveTab(), 0);

  EXPECT_TRUE(list.Move(1, 3));
  EXPECT_EQ(Texts(list), QStringList({"!p", "b", "c", "a"}));
  EXPECT_EQ(list.ActiveTab(), 3);
  EXPECT_FALSE(list.Move(3, 3));
  EXPECT_FALSE(list.Move(3, 4));

  EXPECT_EQ(list.Caption(0), QStringLiteral("p"));
  EXPECT_EQ(list.Caption(9), QString());
  // A caption never pins or unpins: a page titled "!..." stays where it is.
  ASSERT_TRUE(list.SetCaption(2, QStringLiteral("!title")));
  EXPECT_FALSE(list.IsPinned(2));
  EXPECT_EQ(list.Text(2), QStringLiteral("!title"));
  ASSERT_TRUE(list.SetCaption(0, QStringLiteral("home")));
  EXPECT_TRUE(list.IsPinned(0));
  EXPECT_EQ(list.Text(0), QStringLiteral("!home"));
  EXPECT_EQ(list.PinnedCount(), 1);
  EXPECT_FALSE(list.SetCaption(4, QStringLiteral("x")));

  // An empty prefix pins nothing.
  list.SetPinnedStr(QString());
  EXPECT_FALSE(list.IsPinned(0));
  EXPECT_EQ(list.PinnedCount(), 0);
  EXPECT_FALSE(list.Pin(1));
}

TEST(TabList, PinAndUnpinKeepTheActiveTab) {
  struct Row {
    QStringList before;
    int active;
    bool pin;
    int index;
    bool event;
    QStringList after;
    int activeAfter;
  };
  const Row rows[] = {
      {{"!p", "a", "b", "c"}, 3, true, 3, true, {"!p", "!c", "a", "b"}, 1},   // the active tab pinned
      {{"!p", "a", "b", "c"}, 1, true, 3, false, {"!p", "!c", "a", "b"}, 2},  // shifted right with the others
      {{"!p", "a", "b", "c"}, 0, true, 2, false, {"!p", "!b", "a", "c"}, 0},
      {{"!p", "a"}, 1, true, 0, false, {"!p", "a"}, 1},                          // already pinned: nothing
      {{"!p", "!q", "!r", "a"}, 0, false, 0, true, {"!q", "!r", "p", "a"}, 2},   // the active tab unpinned
      {{"!p", "!q", "!r", "a"}, 2, false, 0, false, {"!q", "!r", "p", "a"}, 1},  // shifted left
      {{"!p", "!q", "a"}, 2, false, 2, false, {"!p", "!q", "a"}, 2},             // not pinned: nothing
  };
  for (const Row &row : rows) {
    TqdTabList list = ListOf(row.before, row.active);
    const QString activeText = list.Caption(row.active);
    EXPECT_EQ(row.pin ? list.Pin(row.index) : list.Unpin(row.index), row.event);
    EXPECT_EQ(Texts(list), row.after) << row.before.join(',').toStdString();
    EXPECT_EQ(list.ActiveTab(), row.activeAfter) << row.before.join(',').toStdString();
    EXPECT_EQ(list.Caption(list.ActiveTab()), activeText);
  }
}

TEST(TabList, SetTabsPutsPinnedTabsFirst) {
  TqdTabList list = ListOf({"a", "b", "c", "d"}, 3);
  list.SetTabs({{"x", nullptr}, {"!y", nullptr}});
  EXPECT_EQ(Texts(list), QStringList({"!y", "x"}));
  EXPECT_EQ(list.ActiveTab(), 1);
  EXPECT_EQ(list.PinnedCount(), 1);
}

// --- The widget ---

namespace {

class Tabs : public ::testing::Test {
 protected:
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), true);
    FModule = std::make_unique<TPublicModule>();
    FTabs = std::make_unique<TqdTabs>();
    FTabs->resize(800, 30);
    FTabs->setFont(QdUIFont(QStringLiteral("Tahoma"), 9));
    FTabs->OnTabChange = [this](TqdTabs *) { ++FChanges; };
  }
  void TearDown() override {
    FTabs.reset();
    FModule.reset();
    GetIconList(true);
  }
  void Fill(const QStringList &texts) {
    for (const QString &text : texts) {
      FTabs->AddTab(text, nullptr);
    }
    FChanges = 0;
  }
  QPoint Centre(int tab) const {
    const TqdTabGeometry geo = FTabs->Geometry();
    return QPoint(geo.TabLeft(tab) + geo.TabWidthOf(tab) / 2, 12);
  }
  QPoint CloseCentre(int tab) const { return FTabs->Geometry().CloseRect(tab).center(); }
  // Mouse events with the buttons held, as a window system sends them.
  void Send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), QPointF(FTabs->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(FTabs.get(), &event);
  }
  void Press(QPoint pos) { Send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
  void MoveHeld(QPoint pos) { Send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
  void Hover(QPoint pos) { Send(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
  void Release(QPoint pos) { Send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }

  std::unique_ptr<TPublicModule> FModule;
  std::unique_ptr<TqdTabs> FTabs;
  int FChanges = 0;
};

}  // namespace

TEST_F(Tabs, AddInsertAndDeleteFireTheirEvents) {
  FTabs->AddTab(QStringLiteral("a"));
  EXPECT_EQ(FChanges, 1);
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  FTabs->InsertTab(0, QStringLiteral("b"));
  EXPECT_EQ(FChanges, 2);
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  FTabs->InsertTab(5, QStringLiteral("c"));  // out of range: nothing
  EXPECT_EQ(FChanges, 2);
  EXPECT_EQ(FTabs->Count(), 2);

  // A veto keeps the tab but still reports a change.
  std::vector<int> asked;
  bool allow = false;
  FTabs->OnCloseTab = [&](TqdTabs *, int index, bool &close) {
    asked.push_back(index);
    close = allow;
  };
  FTabs->DeleteTab(1);
  EXPECT_EQ(FTabs->Count(), 2);
  EXPECT_EQ(FChanges, 3);
  allow = true;
  FTabs->SetActiveTab(1);
  FChanges = 0;
  FTabs->DeleteTab(0);  // left of the active tab: "a" stays active
  EXPECT_EQ(FTabs->Count(), 1);
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  EXPECT_EQ(FTabs->GetTabCaption(0), QStringLiteral("a"));
  EXPECT_EQ(FChanges, 1);
  FTabs->DeleteTab(3);  // out of range: not asked, no event
  EXPECT_EQ(asked, std::vector<int>({1, 0}));
  EXPECT_EQ(FChanges, 1);
  FTabs->DeleteTab(0);
  EXPECT_EQ(FTabs->Count(), 0);
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  // The empty strip paints only its background.
  const QImage empty = FTabs->grab().toImage();
  for (const QPoint pos : {QPoint(30, 29), QPoint(30, 15), QPoint(60, 18)}) {
    EXPECT_EQ(QColor(empty.pixel(pos)), FTabs->Colors().ColorBackground);
  }
}

TEST_F(Tabs, ClicksSelectTabsAndCloseButtonsCloseThem) {
  Fill({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  FTabs->SetActiveTab(0);
  FChanges = 0;
  QTest::mouseClick(FTabs.get(), Qt::LeftButton, {}, Centre(2));
  EXPECT_EQ(FTabs->ActiveTab(), 2);
  EXPECT_EQ(FChanges, 1);

  // Pressing a close button and leaving it before the release closes nothing.
  Press(CloseCentre(1));
  EXPECT_EQ(FTabs->ActiveTab(), 2);  // the press on a close button does not select
  Hover(Centre(0));
  Release(Centre(0));
  EXPECT_EQ(FTabs->Count(), 3);
  // Pressed and released on the same close button: the tab goes.
  int asked = -1;
  FTabs->OnCloseTab = [&](TqdTabs *, int index, bool &) { asked = index; };
  QTest::mouseClick(FTabs.get(), Qt::LeftButton, {}, CloseCentre(1));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(FTabs->Count(), 2);
  EXPECT_EQ(FTabs->GetTabCaption(FTabs->ActiveTab()), QStringLiteral("three"));

  // The new-tab button.
  int added = 0;
  FTabs->OnAddClick = [&](TqdTabs *) { ++added; };
  const int b = FTabs->Geometry().AddButtonLeft();
  QTest::mouseClick(FTabs.get(), Qt::LeftButton, {}, QPoint(b + 8, 18));
  EXPECT_EQ(added, 1);
  FTabs->SetShowButton(false);
  QTest::mouseClick(FTabs.get(), Qt::LeftButton, {}, QPoint(b + 8, 18));
  EXPECT_EQ(added, 1);
}

TEST_F(Tabs, DraggingStartsOnlyPastTheThreshold) {
  Fill({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
  FTabs->SetAllowTabDrag(true);
  std::vector<std::pair<int, int>> drags;
  bool allow = true;
  FTabs->OnTabDrag = [&](TqdTabs *, int from, int to, bool &canMove) {
    drags.emplace_back(from, to);
    canMove = allow;
  };
  const int threshold = QApplication::startDragDistance();
  ASSERT_GT(threshold, 2);
  const QPoint start = Centre(0);
  Press(start);
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  MoveHeld(start + QPoint(threshold - 2, 0));  // a jiggle
  EXPECT_FALSE(FTabs->Dragging());
  MoveHeld(start + QPoint(threshold, 0));
  EXPECT_TRUE(FTabs->Dragging());
  EXPECT_TRUE(drags.empty());
  // Over the third tab: the tab moves there and stays active.
  MoveHeld(Centre(2));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags.front(), std::make_pair(0, 2));
  EXPECT_EQ(FTabs->ActiveTab(), 2);
  EXPECT_EQ(FTabs->GetTabCaption(2), QStringLiteral("a"));
  Release(Centre(2));
  EXPECT_FALSE(FTabs->Dragging());
  const int moved = FTabs->ActiveTab();

  // A veto keeps the tab where it is.
  allow = false;
  drags.clear();
  Press(Centre(moved));
  MoveHeld(Centre(moved) + QPoint(threshold + 1, 0));
  MoveHeld(Centre(3));
  EXPECT_FALSE(drags.empty());
  Release(Centre(3));
  EXPECT_EQ(FTabs->ActiveTab(), moved);
  EXPECT_EQ(FTabs->GetTabCaption(moved), QStringLiteral("a"));

  // Without AllowTabDrag nothing drags.
  FTabs->SetAllowTabDrag(false);
  Press(Centre(0));
  MoveHeld(Centre(3));
  EXPECT_FALSE(FTabs->Dragging());
  Release(Centre(3));
}

TEST_F(Tabs, APinnedTabIsNotDraggedAmongUnpinnedOnes) {
  Fill({QStringLiteral("!p"), QStringLiteral("!q"), QStringLiteral("a"), QStringLiteral("b")});
  FTabs->SetAllowTabDrag(true);
  int drags = 0;
  FTabs->OnTabDrag = [&](TqdTabs *, int, int, bool &) { ++drags; };
  Press(Centre(0));
  MoveHeld(Centre(0) + QPoint(15, 0));
  MoveHeld(Centre(3));
  Release(Centre(3));
  EXPECT_EQ(drags, 0);
  EXPECT_EQ(FTabs->Tabs().Text(0), QStringLiteral("!p"));
  // Among pinned tabs it moves.
  Press(Centre(0));
  MoveHeld(Centre(0) + QPoint(15, 0));
  MoveHeld(Centre(1) + QPoint(5, 0));
  Release(Centre(1));
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(FTabs->Tabs().Text(1), QStringLiteral("!p"));
}

TEST_F(Tabs, RightClickOpensTheTabMenuOrThePopupEvent) {
  Fill({QStringLiteral("!home"), QStringLiteral("news"), QStringLiteral("book")});
  FTabs->SetActiveTab(2);
  QTest::mouseClick(FTabs.get(), Qt::RightButton, {}, Centre(1));
  EXPECT_EQ(FTabs->MenuTab, 1);
  ASSERT_NE(FTabs->TabMenu(), nullptr);
  QStringList items;
  QList<int> tags;
  for (QAction *action : FTabs->TabMenu()->actions()) {
    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    tags << action->data().toInt();
  }
  EXPECT_EQ(items, QStringList({"New tab", "-", "Pin this tab", "-", "home", "news", "book"}));
  EXPECT_EQ(tags, QList<int>({99, -1, 95, -1, 0, 1, 2}));
  EXPECT_FALSE(FTabs->TabMenu()->actions()[2]->isCheckable());
  EXPECT_TRUE(FTabs->TabMenu()->actions()[6]->isChecked());
  EXPECT_FALSE(FTabs->TabMenu()->actions()[5]->isChecked());
  FTabs->TabMenu()->close();
  // "Pin this tab" pins the menu's tab.
  FTabs->TabMenu()->actions()[2]->trigger();
  EXPECT_TRUE(FTabs->IsPinned(1));
  EXPECT_EQ(FTabs->GetTabCaption(FTabs->ActiveTab()), QStringLiteral("book"));
  // A tab's item selects it.
  FChanges = 0;
  FTabs->TabMenu()->actions()[4]->trigger();
  EXPECT_EQ(FTabs->ActiveTab(), 0);
  EXPECT_EQ(FChanges, 1);

  // Beside the tabs the menu has no pin item; OnPopmenu replaces the menu.
  FTabs->BuildTabMenu();
  QTest::mouseClick(FTabs.get(), Qt::RightButton, {}, QPoint(790, 20));
  EXPECT_EQ(FTabs->MenuTab, -1);
  EXPECT_EQ(FTabs->TabMenu()->actions().size(), 2 + 3);
  FTabs->TabMenu()->close();
  QPoint popup;
  FTabs->OnPopmenu = [&](TqdTabs *, Qt::KeyboardModifiers, int x, int y) { popup = QPoint(x, y); };
  QTest::mouseClick(FTabs.get(), Qt::RightButton, {}, Centre(2));
  EXPECT_EQ(popup, Centre(2));
  EXPECT_EQ(FTabs->MenuTab, 2);
}

TEST_F(Tabs, HintsOnlyForCutOffTitles) {
  Fill({QStringLiteral("short"), QStringLiteral("一个很长很长的标题，在标签上根本放不下，所以鼠标停在上面时要显示提示"),
        QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
  QRect area;
  EXPECT_EQ(FTabs->HintAt(Centre(0), &area), QString());
  EXPECT_EQ(FTabs->HintAt(Centre(1), &area), FTabs->GetTabCaption(1));
  EXPECT_EQ(area, FTabs->Geometry().TabRect(1));
  EXPECT_EQ(FTabs->HintAt(QPoint(790, 20)), QString());
}

TEST_F(Tabs, ScreenshotWithChineseCaptions) {
  QWidget window;
  window.resize(820, 60);
  QPalette colours = window.palette();
  colours.setColor(QPalette::Window, QColor(0xDD, 0xE6, 0xF0));
  window.setPalette(colours);
  window.setAutoFillBackground(true);
  FTabs->setParent(&window);
  const auto unparent = qScopeGuard([this] { FTabs->setParent(nullptr); });
  FTabs->setGeometry(10, 20, 800, 30);
  TqdTabColors colors;
  colors.LevelTabActive = 240;
  colors.LevelTabHot = 210;
  colors.LevelTabInActive = 180;
  colors.ColorBrdActive = colors.ColorBrdHot = colors.ColorBrdInActive = QColor(0x80, 0x80, 0x80);
  FTabs->SetColors(colors);
  FTabs->SetTransparent(true);
  FTabs->SetTabOffset(8);
  FTabs->SetImages(GetIconList());
  FTabs->SetShowImages(true);
  const int page = GetIconIndex(QStringLiteral("toolbar/page.png"));
  const int home = GetIconIndex(QStringLiteral("toolbar/internet.png"));
  ASSERT_GE(page, 0);
  FTabs->OnGetImageIndex = [&](TqdTabs *sender, int tab, int &index) { index = sender->IsPinned(tab) ? home : page; };
  Fill({QStringLiteral("!首页"), QStringLiteral("起点中文网 - 玄幻小说"), QStringLiteral("第一章 初入江湖"),
        QStringLiteral("书架"), QStringLiteral("A very long English title that is cut off at the end")});
  FTabs->SetActiveTab(2);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Hover(Centre(3));
  EXPECT_EQ(FTabs->HotTab(), 3);
  Hover(CloseCentre(2));  // the active tab's close button lights up

  const QImage shot = qdtest::SaveScreenshot(&window, QStringLiteral("tabs_chinese"));
  ASSERT_EQ(shot.size(), QSize(820, 60));
  const TqdTabGeometry geo = FTabs->Geometry();
  const QPoint origin(10, 20);
  // The bottom row is grey except under the active tab, which opens into the page.
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(geo.TabLeft(4) + geo.TabWidth - 5, 29))), QColor(Qt::gray));
  const QColor opening(shot.pixel(origin + QPoint(geo.TabLeft(2) + geo.TabWidth / 2, 29)));
  EXPECT_GT(opening.lightness(), QColor(Qt::gray).lightness());
  // The active tab is nearly opaque white; the strip's background shows through around the tabs.
  EXPECT_GT(QColor(shot.pixel(origin + QPoint(geo.TabLeft(2) + 25, 8))).lightness(), 245);
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(400, 1))), QColor(0xDD, 0xE6, 0xF0));
  // The close button of the active tab is red under the mouse.
  const QColor close(shot.pixel(origin + CloseCentre(2) + QPoint(0, -4)));
  EXPECT_GT(close.red(), 150);
  EXPECT_LT(close.green(), 100);
  // Text was drawn in the middle tabs (dark pixels).
  int dark = 0;
  for (int x = geo.TabLeft(1) + 20; x < geo.TabLeft(1) + geo.TabWidth - 30; ++x) {
    for (int y = 8; y < 26; ++y) {
      dark += QColor(shot.pixel(origin + QPoint(x, y))).lightness() < 100 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 30);
}
