// The tab strip's tab list and geometry (see qdTabs.h).
#include <algorithm>

#include "controls/qdTabs.h"

// --- The tab list ---

void TqdTabList::SetPinnedStr(const QString &Value) {
  FPinnedStr = Value;
  Recount();
}

// Splits the prefix off: with FPinnedStr "* ", the text "* Home" becomes a pinned tab with the
// caption "Home", and Text() puts the prefix back. The isEmpty() test is needed because every
// string starts with an empty one, which would pin all tabs.
TqdTabList::TTab TqdTabList::MakeTab(const QString &Text, QObject *Sheet) const {
  TTab tab;
  tab.Sheet = Sheet;
  tab.Pinned = !FPinnedStr.isEmpty() && Text.startsWith(FPinnedStr);
  tab.Caption = tab.Pinned ? Text.mid(FPinnedStr.size()) : Text;
  return tab;
}

// FPinned is the index of the first unpinned slot for Insert, Pin and Unpin, so this must run
// after any change to the list, the flags or the prefix. With an empty prefix it stays 0 whatever
// the flags say, which agrees with IsPinned().
void TqdTabList::Recount() {
  FPinned = 0;
  if (!FPinnedStr.isEmpty()) {
    for (const TTab &tab : FTabs) {
      FPinned += tab.Pinned ? 1 : 0;
    }
  }
}

QString TqdTabList::Text(int Index) const {
  if (!InRange(Index)) {
    return QString();
  }
  return IsPinned(Index) ? FPinnedStr + FTabs[Index].Caption : FTabs[Index].Caption;
}

QString TqdTabList::Caption(int Index) const {
  return InRange(Index) ? FTabs[Index].Caption : QString();
}

QObject *TqdTabList::Sheet(int Index) const {
  return InRange(Index) ? FTabs[Index].Sheet.data() : nullptr;
}

bool TqdTabList::IsPinned(int Index) const {
  return InRange(Index) && !FPinnedStr.isEmpty() && FTabs[Index].Pinned;
}

bool TqdTabList::SetCaption(int Index, const QString &Text) {
  if (!InRange(Index)) {
    return false;
  }
  // The text is stored as it is, without looking for the prefix, so a pinned tab stays pinned and
  // Text() still puts the prefix in front.
  FTabs[Index].Caption = Text;
  return true;
}

int TqdTabList::Insert(int Index, const QString &Text, QObject *Sheet) {
  if (Index < 0 || Index > Count()) {
    return -1;
  }
  const TTab tab = MakeTab(Text, Sheet);
  // Pinned tabs lead the list, so the wanted index is pulled to its own side of FPinned. With 2
  // pinned tabs of 5, an unpinned tab asked for at 0 lands at 2, and a pinned one asked for at 4
  // also lands at 2. Callers must use the returned index.
  if (tab.Pinned) {
    Index = std::min(Index, FPinned);
  } else {
    Index = std::max(Index, FPinned);
  }
  FTabs.insert(Index, tab);
  Recount();
  FActive = Index;
  return Index;
}

bool TqdTabList::Remove(int Index) {
  if (!InRange(Index)) {
    return false;
  }
  FTabs.removeAt(Index);
  Recount();
  if (Index < FActive) {
    --FActive;  // the same tab stays active
  }
  // Removing the active tab leaves the index alone, so its right neighbour becomes active. If it
  // was the last one, as 2 of 3, the index drops to 1. The inner max keeps the upper bound at 0
  // for an empty list, as std::clamp needs bounds in order.
  FActive = std::clamp(FActive, 0, std::max(Count() - 1, 0));
  return true;
}

bool TqdTabList::SetActiveTab(int Value) {
  if (!InRange(Value)) {
    // A bad index also changes the state: the first tab becomes the active one.
    FActive = 0;
    return false;
  }
  FActive = Value;
  return true;
}

bool TqdTabList::Move(int From, int To) {
  if (!InRange(From) || !InRange(To) || From == To) {
    return false;
  }
  FTabs.move(From, To);
  // The moved tab becomes active, whichever tab was active before.
  FActive = To;
  return true;
}

bool TqdTabList::Pin(int Index) {
  if (!InRange(Index) || IsPinned(Index) || FPinnedStr.isEmpty()) {
    return false;
  }
  // Taken before Recount() raises FPinned: it is the slot just after the pinned tabs. With one
  // pinned tab in A B C D, pinning D moves it from 3 to 1, and an active B goes from 1 to 2. The
  // result is true only if the pinned tab is the active one, so false does not mean that nothing
  // was pinned.
  const int target = FPinned;
  FTabs[Index].Pinned = true;
  FTabs.move(Index, target);
  Recount();
  if (FActive == Index) {
    FActive = target;
    return true;
  }
  if (FActive >= target && FActive < Index) {
    ++FActive;  // shifted right with the tabs between
  }
  return false;
}

bool TqdTabList::Unpin(int Index) {
  if (!IsPinned(Index)) {
    return false;
  }
  // The last pinned slot, which becomes the first unpinned one once the flag is cleared. With
  // three pinned tabs, unpinning 0 moves it to 2, and an active tab 1 becomes 0. The result has
  // the same meaning as in Pin().
  const int target = FPinned - 1;
  FTabs[Index].Pinned = false;
  FTabs.move(Index, target);
  Recount();
  if (FActive == Index) {
    FActive = target;
    return true;
  }
  if (FActive > Index && FActive <= target) {
    --FActive;  // shifted left with the tabs between
  }
  return false;
}

void TqdTabList::SetTabs(const QList<std::pair<QString, QObject *>> &Tabs) {
  FTabs.clear();
  for (const auto &[text, sheet] : Tabs) {
    FTabs.append(MakeTab(text, sheet));
  }
  // Brings the pinned tabs to the front and keeps the given order within both groups, which a
  // plain partition would not promise.
  std::stable_partition(FTabs.begin(), FTabs.end(), [](const TTab &tab) { return tab.Pinned; });
  Recount();
  // The active tab is kept by number, not by identity, and only pulled back when the new list is
  // shorter.
  if (FActive >= Count()) {
    FActive = std::max(Count() - 1, 0);
  }
}

// --- The geometry ---

bool PointInPolygon(const QPolygon &Polygon, QPoint Pos) {
  bool inside = false;
  const qsizetype n = Polygon.size();
  // Counts the edges to the right of the point; an odd number means inside. j trails i and starts
  // at the last vertex, which closes the outline.
  for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
    const QPoint a = Polygon[i];
    const QPoint b = Polygon[j];
    // The half-open ranges count a vertex shared by two edges once and skip level edges, so dy is
    // never 0. They also leave the lowest row of the polygon outside.
    if ((a.y() <= Pos.y() && Pos.y() < b.y()) || (b.y() <= Pos.y() && Pos.y() < a.y())) {
      // x of the edge at the point's y, compared without rounding.
      const qint64 dy = b.y() - a.y();
      const qint64 lhs = static_cast<qint64>(Pos.x() - a.x()) * dy;
      const qint64 rhs = static_cast<qint64>(b.x() - a.x()) * (Pos.y() - a.y());
      // Multiplying by a negative dy turns the comparison round. For a = (0,0), b = (10,10) and
      // the point (3,5), 30 < 50 holds, so the edge lies to the right.
      if (dy > 0 ? lhs < rhs : lhs > rhs) {
        inside = !inside;
      }
    }
  }
  return inside;
}

void TqdTabGeometry::UpdateTabWidth() {
  int room = ClientWidth - TabOffset - Overlap - (ShowButton ? ButtonRoom : 0);
  room -= (PinnedWidth - Overlap) * Pinned;
  const int unpinned = Count - Pinned;
  const int d = unpinned > 0 ? room / unpinned : 0;
  // d is the step from one tab to the next, so MinWidth and MaxWidth limit the step and not the
  // full width. With 420 pixels, Overlap 20, four unpinned tabs, no offset and no button, room is
  // 400, the step 100 and TabWidth 120, if the limits allow 100.
  TabWidth = std::clamp(d, MinWidth, MaxWidth) + Overlap;
}

int TqdTabGeometry::TabLeft(int Index) const {
  if (Index < Pinned) {
    return TabOffset + Index * (PinnedWidth - Overlap);
  }
  return TabOffset + Pinned * (PinnedWidth - Overlap) + (Index - Pinned) * (TabWidth - Overlap);
}

int TqdTabGeometry::TabWidthOf(int Index) const {
  return Index < Pinned ? PinnedWidth : TabWidth;
}

QRect TqdTabGeometry::TabRect(int Index) const {
  const int x0 = TabLeft(Index);
  // This QRect constructor includes both corners, so the rectangle is one pixel wider than
  // TabWidthOf().
  return QRect(QPoint(x0, TopMargin), QPoint(x0 + TabWidthOf(Index), ClientHeight - 1));
}

QPolygon TqdTabGeometry::TabPolygonAt(int X0, int Width) const {
  const int t = TopMargin;
  const int h = ClientHeight;
  const int c = Width;
  QPolygon polygon;
  polygon << QPoint(X0, h - 1) << QPoint(X0 + 3, h - 5) << QPoint(X0 + 11, t + 3) << QPoint(X0 + 13, t + 1)
          << QPoint(X0 + 15, t) << QPoint(X0 + c - 15, t) << QPoint(X0 + c - 13, t + 1) << QPoint(X0 + c - 11, t + 3)
          << QPoint(X0 + c - 3, h - 5) << QPoint(X0 + c, h - 1);
  return polygon;
}

QPolygon TqdTabGeometry::TabPolygon(int Index) const {
  return TabPolygonAt(TabLeft(Index), TabWidthOf(Index));
}

bool TqdTabGeometry::InTab(int Index, QPoint Pos) const {
  return Index >= 0 && Index < Count && PointInPolygon(TabPolygon(Index), Pos);
}

int TqdTabGeometry::TabAtPos(QPoint Pos) const {
  const int m = Pos.x() - TabOffset;
  const int pinnedRoom = Pinned * (PinnedWidth - Overlap);
  const int step = TabWidth - Overlap;
  if (Count == 0 || m > pinnedRoom + (Count - Pinned) * step + Overlap) {
    return -1;
  }
  // The slot under the point. Narrow tabs overlap up to three deep, so the
  // tabs from three left of it to one right of it may hold the point; the
  // active tab lies on top of them all, then the left one over the right.
  // k may lie outside the tabs for points left of TabOffset.
  const int k = (0 < m && m < pinnedRoom + Overlap) ? m / (PinnedWidth - Overlap) : (m - pinnedRoom) / step + Pinned;
  if (InTab(Active, Pos)) {
    return Active;
  }
  for (int i = std::max(0, k - 3); i <= std::min(Count - 1, k + 1); ++i) {
    if (InTab(i, Pos)) {
      return i;
    }
  }
  return -1;
}

int TqdTabGeometry::AddButtonLeft() const {
  // The steps add up to the left edge of a tab after the last one; one more Overlap gives the
  // right edge of the last tab.
  return TabOffset + Pinned * (PinnedWidth - Overlap) + (Count - Pinned) * (TabWidth - Overlap) + Overlap;
}

QPolygon TqdTabGeometry::AddButtonPolygon() const {
  const int b = AddButtonLeft();
  const int t = TopMargin;
  QPolygon polygon;
  polygon << QPoint(b + 3, t + 21) << QPoint(b, t + 19) << QPoint(b - 4, t + 8) << QPoint(b - 3, t + 6)
          << QPoint(b + 13, t + 6) << QPoint(b + 16, t + 8) << QPoint(b + 20, t + 19) << QPoint(b + 20, t + 21);
  return polygon;
}

bool TqdTabGeometry::IsAddButtonAt(QPoint Pos) const {
  return ShowButton && Count > 0 && PointInPolygon(AddButtonPolygon(), Pos);
}

bool TqdTabGeometry::CloseHiddenFor(int Index) const {
  // An active unpinned tab keeps its close button at any width.
  return Index < Pinned || (AutoHideClose && Index != Active && TabWidth < AutoHideWidth);
}

QRect TqdTabGeometry::CloseRect(int Index) const {
  const int right = TabLeft(Index) + TabWidthOf(Index);
  const int h = ClientHeight - TopMargin - 1;
  // The box ends before the 15 pixels in which the right side of the tab outline slopes down.
  return QRect(right - 27, TopMargin + h / 2 - 4, 12, 12);
}

int TqdTabGeometry::CloseButtonAt(QPoint Pos) const {
  // The tab on top wins here, so a close button covered by another tab is not hit.
  const int k = TabAtPos(Pos);
  if (k < 0 || (k < Pinned) || (ShowClose && CloseHiddenFor(k))) {
    return -1;
  }
  return CloseRect(k).contains(Pos) ? k : -1;
}
