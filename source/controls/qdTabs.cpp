// The tab strip widget: mouse, menu, tooltips and painting (see qdTabs.h).
#include "controls/qdTabs.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "controls/uQdIconList.h"

namespace {

// Replaces the colour's own alpha with Level. The clamp is needed because the levels are plain
// ints and QColor accepts alpha from 0 to 255 only, so 300 becomes 255 and -5 becomes 0.
QColor WithLevel(const QColor &Color, int Level) {
  QColor c = Color;
  c.setAlpha(std::clamp(Level, 0, 255));
  return c;
}

// PaintTab intersects two of these paths to find the area that two overlapping tabs share.
QPainterPath PathOf(const QPolygon &Polygon) {
  QPainterPath path;
  path.addPolygon(QPolygonF(Polygon));
  path.closeSubpath();
  return path;
}

// The outline of a polygon through the pixel centres, as GDI+ draws it.
QPolygonF Centred(const QPolygon &Polygon) {
  return QPolygonF(Polygon).translated(0.5, 0.5);
}

}  // namespace

// Mouse tracking makes move events arrive with no button held; without it mouseMoveEvent could not
// follow the hot tab or the button highlights. The height is fixed, so layouts vary in width only.
TqdTabs::TqdTabs(QWidget *Parent) : QWidget(Parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  resize(150, TqdTabGeometry::Height);
  setFixedHeight(TqdTabGeometry::Height);
}

TqdTabs::~TqdTabs() = default;

// Builds a fresh snapshot of the layout on each call, so nothing has to be invalidated when a
// property or the list changes. The value goes stale once tabs are added, removed or pinned.
// UpdateTabWidth comes last because it works from the fields set above it.
TqdTabGeometry TqdTabs::Geometry() const {
  TqdTabGeometry geo;
  geo.ClientWidth = width();
  geo.ClientHeight = height();
  geo.TabOffset = FTabOffset;
  geo.ShowButton = FShowButton;
  geo.ShowClose = FShowClose;
  geo.AutoHideClose = FAutoHideClose;
  geo.Count = FList.Count();
  geo.Pinned = FList.PinnedCount();
  geo.Active = FList.ActiveTab();
  geo.UpdateTabWidth();
  return geo;
}

// --- Tabs ---

void TqdTabs::TabChanged() {
  if (OnTabChange) {
    OnTabChange(this);
  }
}

void TqdTabs::SetTabs(const QList<std::pair<QString, QObject *>> &Tabs) {
  FList.SetTabs(Tabs);
  // The hot index may now name a different tab, so it is dropped until the next mouse move finds
  // it again.
  FHot = -1;
  update();
  TabChanged();
}

// Repaints in either case, but the event follows the list's answer: an index past the end selects
// tab 0 silently, while choosing the tab that is already active still fires OnTabChange.
void TqdTabs::SetActiveTab(int Value) {
  const bool event = FList.SetActiveTab(Value);
  update();
  if (event) {
    TabChanged();
  }
}

void TqdTabs::AddTab(const QString &Text, QObject *Sheet) {
  FList.Add(Text, Sheet);
  update();
  TabChanged();
}

void TqdTabs::InsertTab(int Index, const QString &Text, QObject *Sheet) {
  // A negative result means that the index was outside 0..Count and the list is unchanged, so
  // there is neither a repaint nor an event.
  if (FList.Insert(Index, Text, Sheet) < 0) {
    return;
  }
  update();
  TabChanged();
}

// The range check comes before OnCloseTab, so the handler is not asked about a tab that does not
// exist. A veto leaves the list and the mouse state as they were, yet TabChanged still runs.
void TqdTabs::DeleteTab(int Index) {
  if (Index < 0 || Index >= FList.Count()) {
    return;
  }
  bool close = true;
  if (OnCloseTab) {
    OnCloseTab(this, Index, close);
  }
  // The stored indices are cleared after a real removal because the later tabs move down by one,
  // and a drag in progress would otherwise carry the wrong tab.
  if (close && FList.Remove(Index)) {
    FHot = -1;
    FCloseTab = -1;
    FDragging = false;
  }
  TabChanged();
  update();
}

// The event is due only when the pinned tab is the active one; pinning another tab just reorders
// the strip and repaints it.
void TqdTabs::PinTab(int Index) {
  const bool event = FList.Pin(Index);
  update();
  if (event) {
    TabChanged();
  }
}

void TqdTabs::UnpinTab(int Index) {
  const bool event = FList.Unpin(Index);
  update();
  if (event) {
    TabChanged();
  }
}

// --- Properties ---

void TqdTabs::SetAutoHideClose(bool Value) {
  FAutoHideClose = Value;
  update();
}
void TqdTabs::SetColors(const TqdTabColors &Value) {
  FColors = Value;
  update();
}
void TqdTabs::SetGdiPlusText(bool Value) {
  FGdiPlusText = Value;
  update();
}
void TqdTabs::SetImages(TqdIconList *Value) {
  // The list is held through a QPointer and not owned: if it is destroyed elsewhere, FImages reads
  // as null and PaintTab leaves the icons out.
  FImages = Value;
  update();
}
void TqdTabs::SetOutline(bool Value) {
  FOutline = Value;
  update();
}
void TqdTabs::SetPinnedStr(const QString &Value) {
  FList.SetPinnedStr(Value);
  update();
}
void TqdTabs::SetSeeThruTabs(bool Value) {
  FSeeThruTabs = Value;
  update();
}
void TqdTabs::SetShowButton(bool Value) {
  FShowButton = Value;
  update();
}
void TqdTabs::SetShowClose(bool Value) {
  FShowClose = Value;
  update();
}
void TqdTabs::SetShowImages(bool Value) {
  FShowImages = Value;
  update();
}
void TqdTabs::SetTabOffset(int Value) {
  FTabOffset = Value;
  update();
}
void TqdTabs::SetTransparent(bool Value) {
  FTransparent = Value;
  update();
}

// --- Menu and tooltip ---

QMenu *TqdTabs::BuildTabMenu() {
  // A pointer returned by an earlier call dies here. FMenu is a QPointer, so on the first call
  // this deletes null, which does nothing.
  delete FMenu;
  FMenu = new QMenu(this);
  // Adds one tagged item and runs Action when it is triggered. With this widget as the
  // connection's context, the action cannot run after the widget is gone.
  auto command = [this](const QString &Caption, int Tag, std::function<void()> Action) {
    QAction *item = FMenu->addAction(Caption);
    item->setData(Tag);
    connect(item, &QAction::triggered, this, std::move(Action));
  };
  command(QStringLiteral("New tab"), MenuNewTab, [this] {
    if (OnAddClick) {
      OnAddClick(this);
    }
  });
  FMenu->addSeparator()->setData(MenuSeparator);
  if (MenuTab != -1) {
    // The index is copied so that the actions below keep the tab the menu was built for, even if
    // MenuTab changes before one of them is chosen.
    const int tab = MenuTab;
    if (IsPinned(tab)) {
      command(QStringLiteral("Unpin this tab"), MenuUnpin, [this, tab] { UnpinTab(tab); });
    } else {
      command(QStringLiteral("Pin this tab"), MenuPin, [this, tab] { PinTab(tab); });
    }
    FMenu->addSeparator()->setData(MenuSeparator);
  }
  // An action group is exclusive by default, so one tab at a time carries the tick. Being a child
  // of the menu, the group is deleted with it.
  auto *group = new QActionGroup(FMenu);
  for (int i = 0; i < Count(); ++i) {
    QAction *item = FMenu->addAction(GetTabCaption(i));
    item->setData(i);
    item->setCheckable(true);
    item->setChecked(i == ActiveTab());
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, i] { SetActiveTab(i); });
  }
  return FMenu;
}

// Estimates the text room from the tab width less the parts taken by the icon and the close
// button. A tab 212 wide with both has 212 - 37 - 31 = 144 pixels, so a text of 150 gives a hint
// and one of 140 does not. The text is measured with its pinned prefix, but the hint is the bare
// caption. Area is written only when a hint is returned and may be null.
QString TqdTabs::HintAt(QPoint Pos, QRect *Area) const {
  if (FDragging) {
    return QString();
  }
  const TqdTabGeometry geo = Geometry();
  const int k = geo.TabAtPos(Pos);
  if (k < 0) {
    return QString();
  }
  int room = geo.TabWidth;
  // The same width limit as in PaintTab: unpinned tabs of 80 or less show no icon, so none is
  // deducted.
  if (FShowImages && geo.TabWidth > 80) {
    room -= 37;
  }
  if (FShowClose) {
    room -= 31;
  }
  if (fontMetrics().horizontalAdvance(FList.Text(k)) <= room) {
    return QString();
  }
  if (Area != nullptr) {
    *Area = geo.TabRect(k);
  }
  return GetTabCaption(k);
}

bool TqdTabs::event(QEvent *Event) {
  if (Event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(Event);
    QRect area;
    const QString hint = HintAt(help->pos(), &area);
    if (hint.isEmpty()) {
      QToolTip::hideText();
      Event->ignore();
    } else {
      // Passing the tab's rectangle makes Qt hide the tooltip once the mouse leaves that tab.
      QToolTip::showText(help->globalPos(), hint, this, area, HintTime);
    }
    return true;
  }
  return QWidget::event(Event);
}

// --- Mouse ---

void TqdTabs::ResetPressState() {
  FCloseTab = -1;
  FClosePressed = false;
  FOverClose = false;
  FDragging = false;
  FHasPressPoint = false;
  FDragTab = -1;
}

void TqdTabs::mousePressEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  if (Event->button() == Qt::LeftButton) {
    ResetPressState();
    const TqdTabGeometry geo = Geometry();
    const int close = geo.CloseButtonAt(pos);
    // The close button is tested before the tab beneath it, so pressing it does not activate the
    // tab. Nothing closes yet; mouseReleaseEvent decides that.
    if (close != -1 && FShowClose) {
      FCloseTab = close;
      FClosePressed = true;
      FOverClose = true;
    } else if (const int tab = geo.TabAtPos(pos); tab != -1) {
      SetActiveTab(tab);
      FDragTab = ActiveTab();
      // This only arms a drag. mouseMoveEvent starts it once the mouse has gone far enough from
      // this point.
      FPressPoint = pos;
      FHasPressPoint = true;
    }
    if (FShowButton) {
      FButtonPressed = geo.IsAddButtonAt(pos);
    }
    update();
  } else if (Event->button() == Qt::RightButton) {
    // Set before either branch, since both an OnPopmenu handler and BuildTabMenu may read MenuTab.
    MenuTab = TabAtPos(pos.x(), pos.y());
    if (OnPopmenu) {
      OnPopmenu(this, Event->modifiers(), pos.x(), pos.y());
    } else {
      BuildTabMenu()->popup(QCursor::pos());
    }
  }
  if (OnMouseDown) {
    OnMouseDown(this, Event);
  }
}

void TqdTabs::mouseDoubleClickEvent(QMouseEvent *Event) {
  // Qt sends a double-click event in place of the second press. Treating it as a press lets rapid
  // clicks on the close or new-tab button each count.
  mousePressEvent(Event);
}

void TqdTabs::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  if (!FDragging) {
    const TqdTabGeometry geo = Geometry();
    const int hot = geo.TabAtPos(pos);
    const int close = geo.CloseButtonAt(pos);
    if (hot != FHot) {
      QToolTip::hideText();
    }
    // While a close button is held, the tab stays the one pressed. Pressing on tab 2 and moving to
    // tab 3's button gives closeTab 2 and close 3, so overClose is false and neither button lights
    // up.
    const int closeTab = FClosePressed ? FCloseTab : close;
    const bool overClose = closeTab != -1 && close == closeTab;
    const bool buttonHover = FShowButton && geo.IsAddButtonAt(pos);
    // Moves that change none of the four hover values skip the repaint.
    if (hot != FHot || closeTab != FCloseTab || overClose != FOverClose || buttonHover != FButtonHover) {
      FHot = hot;
      FCloseTab = closeTab;
      FOverClose = overClose;
      FButtonHover = buttonHover;
      update();
    }
    if ((Event->buttons() & Qt::LeftButton) && FAllowTabDrag && FHasPressPoint) {
      const QPoint delta = pos - FPressPoint;
      // Straight-line distance in either direction: 6 across and 8 down make 10, which starts a
      // drag when the start distance is 10.
      const int distance = static_cast<int>(std::lround(std::hypot(delta.x(), delta.y())));
      if (distance >= QApplication::startDragDistance()) {
        FDragging = true;
        FHasPressPoint = false;
        FDragTab = ActiveTab();
        // Remembers where inside the tab it was grabbed, so the tab does not jump to put its left
        // edge under the mouse.
        FDragOffset = FPressPoint.x() - geo.TabLeft(FDragTab);
      }
    }
  }
  // Tested after the block above rather than as its else, so the move that starts a drag already
  // shifts the tab.
  if (FDragging) {
    FollowDrag(pos);
  }
}

// Reorders the list while the mouse moves, and separately works out where the dragged tab is
// painted. The target comes from the tabs' resting places, not from the painted position.
void TqdTabs::FollowDrag(QPoint Pos) {
  // The event handlers may have shortened the list since the drag began; the drag then ends
  // instead of using a bad index.
  if (FDragTab < 0 || FDragTab >= Count()) {
    FDragging = false;
    return;
  }
  const TqdTabGeometry geo = Geometry();
  // The height is fixed at mid-strip, so a drag goes on when the mouse strays above or below the
  // tabs.
  const int target = geo.TabAtPos(QPoint(Pos.x(), height() / 2));
  // Both tabs must be pinned or both unpinned, which keeps the pinned ones first.
  if (target != -1 && target != FDragTab && IsPinned(target) == IsPinned(FDragTab)) {
    bool canMove = true;
    if (OnTabDrag) {
      OnTabDrag(this, FDragTab, target, canMove);
    }
    if (canMove && FList.Move(FDragTab, target)) {
      // The dragged tab now has the target's index. After a veto the old index stays, and the
      // handler is asked again on the next move over another tab.
      FDragTab = target;
    }
  }
  const int low = FTabOffset;
  const int high = width() - geo.TabWidthOf(FDragTab);
  // Keeps the tab inside the strip: at width 600 and tab width 212 the left edge stops at 388. The
  // outer max lets the offset win when the strip is narrower than the tab, a case where std::clamp
  // would have its bounds reversed.
  FDragLeft = std::max(low, std::min(Pos.x() - FDragOffset, high));
  update();
}

// Works out what was clicked from the press state, clears that state, and only then calls out, so
// the handlers find the widget at rest. A click counts when press and release hit the same button;
// sliding off it first cancels.
void TqdTabs::mouseReleaseEvent(QMouseEvent *Event) {
  const QPoint pos = Event->position().toPoint();
  FDragging = false;
  const TqdTabGeometry geo = Geometry();
  const bool add = FShowButton && FButtonPressed && geo.IsAddButtonAt(pos);
  const int close = FShowClose && FClosePressed && geo.CloseButtonAt(pos) == FCloseTab ? FCloseTab : -1;
  FButtonPressed = false;
  FButtonHover = false;
  FClosePressed = false;
  FOverClose = false;
  FCloseTab = -1;
  FHasPressPoint = false;
  update();
  if (add && OnAddClick) {
    OnAddClick(this);
  }
  if (close != -1) {
    DeleteTab(close);
  }
}

void TqdTabs::enterEvent(QEnterEvent *Event) {
  QWidget::enterEvent(Event);
  if (OnMouseEnter) {
    OnMouseEnter(this);
  }
}

void TqdTabs::leaveEvent(QEvent *Event) {
  QWidget::leaveEvent(Event);
  FHot = -1;
  // A held close button keeps its tab, because mouseReleaseEvent compares against FCloseTab.
  if (!FClosePressed) {
    FCloseTab = -1;
  }
  FOverClose = false;
  FButtonHover = false;
  update();
  if (OnMouseLeave) {
    OnMouseLeave(this);
  }
}

void TqdTabs::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  update();
}

// --- Painting ---

TabState TqdTabs::StateOf(int Index) const {
  if (Index == ActiveTab()) {
    return stSelected;
  }
  return Index == FHot ? stHot : stNormal;
}

// Paints into an off-screen image first. Inactive tabs go from right to left and the active one
// last, so a left tab covers its right neighbour and the active tab covers both. TabAtPos relies
// on this same stacking, so the two must change together.
void TqdTabs::paintEvent(QPaintEvent *) {
  QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
  buffer.fill(FTransparent ? QColor(Qt::transparent) : FColors.ColorBackground);
  // Must be taken before the first tab is drawn: PaintTab copies from it to wipe out a covered
  // neighbour.
  const QImage background = buffer.copy();
  if (Count() > 0) {
    const TqdTabGeometry geo = Geometry();
    QPainter painter(&buffer);
    painter.setRenderHint(QPainter::Antialiasing);
    const int active = ActiveTab();
    for (int i = Count() - 1; i >= 0; --i) {
      if (i != active) {
        PaintTab(painter, geo, i, geo.TabLeft(i), background);
      }
    }
    PaintTab(painter, geo, active, FDragging ? FDragLeft : geo.TabLeft(active), background);

    // The bottom row: grey, opened under the active tab into the page.
    const int bottom = height() - 1;
    const int left = FDragging ? FDragLeft : geo.TabLeft(active);
    const int right = left + geo.TabWidthOf(active);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Source mode replaces the pixels instead of blending, so the row covers what the tabs drew
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, bottom, width(), 1), QColor(Qt::gray));
    const QColor base = palette().color(QPalette::Window);
    const int level = std::clamp(FColors.LevelTabActive, 0, 255);
    const QColor &fill = FColors.ColorTabActive;
    // Mixes the active fill over the window colour into one opaque colour. A channel of 255 at
    // level 192 over 240 gives (240 * 63 + 255 * 192) / 255 = 251.
    const QColor opening((base.red() * (255 - level) + fill.red() * level) / 255,
                         (base.green() * (255 - level) + fill.green() * level) / 255,
                         (base.blue() * (255 - level) + fill.blue() * level) / 255);
    // The opening leaves out both edge columns: a tab from 0 to 212 opens columns 1 to 211.
    painter.fillRect(QRect(left + 1, bottom, right - left - 1, 1), opening);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    if (FShowButton) {
      PaintAddButton(painter, geo);
    }
  }
  QPainter screen(this);
  screen.drawImage(0, 0, buffer);
}

// Draws one tab from back to front: wiped overlap, fill, border, icon, close button, text, then
// the owner's drawing. X0 is passed in because a dragged tab is not at the place its index gives.
void TqdTabs::PaintTab(QPainter &Painter, const TqdTabGeometry &Geo, int Index, int X0, const QImage &Background) {
  const int c = Geo.TabWidthOf(Index);
  const int t = TqdTabGeometry::TopMargin;
  const int h = height();
  const bool pinned = IsPinned(Index);
  const bool active = Index == ActiveTab();
  const QPolygon polygon = Geo.TabPolygonAt(X0, c);
  const TabState state = StateOf(Index);

  // Where this tab covers a neighbour drawn before it, the background comes
  // back first, so semi-transparent tabs do not show each other: the right
  // neighbour for an inactive tab, the left one for the active tab.
  const int covered = active ? Index - 1 : Index + 1;
  // The active tab is not wiped here, as it is painted later, on top. A dragged tab skips the step
  // because it may be far from the neighbour its index names.
  if (!FSeeThruTabs && !(active && FDragging) && covered >= 0 && covered < Count() && covered != ActiveTab()) {
    Painter.save();
    Painter.setClipPath(PathOf(polygon).intersected(PathOf(Geo.TabPolygon(covered))));
    // With a transparent background, normal blending would leave the neighbour's pixels in place;
    // Source mode overwrites them with clear ones.
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.drawImage(0, 0, Background);
    Painter.restore();
  }

  const QColor fill = state == stSelected ? WithLevel(FColors.ColorTabActive, FColors.LevelTabActive)
                      : state == stHot    ? WithLevel(FColors.ColorTabHot, FColors.LevelTabHot)
                                          : WithLevel(FColors.ColorTabInActive, FColors.LevelTabInActive);
  const QColor border = state == stSelected ? FColors.ColorBrdActive
                        : state == stHot    ? FColors.ColorBrdHot
                                            : FColors.ColorBrdInActive;
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(fill);
  Painter.drawPolygon(polygon);
  Painter.setBrush(Qt::NoBrush);
  Painter.setPen(QPen(border, 1));
  // A polyline, unlike a polygon, does not draw the edge from the last point back to the first.
  Painter.drawPolyline(Centred(polygon));

  int textLeft = X0 + 20;
  int textRight = X0 + c - 20;
  if (FShowImages && FImages && OnGetImageIndex && (pinned || Geo.TabWidth > 80)) {
    // A handler that leaves this at -1 gives the tab no icon; an index beyond the list is ignored
    // too.
    int image = -1;
    OnGetImageIndex(this, Index, image);
    if (image >= 0 && image < FImages->Count()) {
      // Centres a 16-pixel icon: with a top margin of 4 and a height of 30 it starts at 4 + 13 - 8
      // = 9. On a pinned tab 52 wide it sits 18 pixels from the left edge.
      const int y = t + (h - t) / 2 - 8;
      const int x = pinned ? X0 + (c - 16) / 2 : textLeft - 3;
      Painter.drawPixmap(x, y, FImages->Pixmap(image));
      textLeft += 16;
    }
  }
  // The active tab keeps its close button even when AutoHideClose hides those of narrow inactive
  // tabs.
  if (!pinned && FShowClose && (active || !Geo.CloseHiddenFor(Index))) {
    PaintCloseButton(Painter, X0 + c, FOverClose && FCloseTab == Index, FClosePressed && FCloseTab == Index);
    textRight -= 10;
  }
  // The narrowest unpinned tab is 32 wide, which puts textLeft at 20 and textRight at 12 at most,
  // so no text is drawn.
  if (!pinned && textRight > textLeft) {
    PaintText(Painter, QRect(QPoint(textLeft, t), QPoint(textRight, h - 2)), GetTabCaption(Index), state);
  }
  if (OnCustomDraw) {
    // The owner draws last, over the finished tab. Save and restore keep its pen, clip or
    // transform from leaking into the next tab.
    Painter.save();
    OnCustomDraw(this, Painter, QRect(QPoint(X0, t), QPoint(X0 + c, h - 1)), FList.Text(Index), state, Index);
    Painter.restore();
  }
}

void TqdTabs::PaintText(QPainter &Painter, const QRect &Area, const QString &Text, TabState State) {
  const QColor color = State == stSelected ? FColors.ColorTxtActive
                       : State == stHot    ? FColors.ColorTxtHot
                                           : FColors.ColorTxtInActive;
  const QColor outline = State == stSelected ? FColors.ColorOutActive
                         : State == stHot    ? FColors.ColorOutHot
                                             : FColors.ColorOutInActive;
  // The text goes into a layer of its own whose last 17 columns fade out,
  // so a cut-off title blends into the tab instead of ending sharply.
  QImage layer(Area.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the layer is drawn onto the tab.
    QPainter text(&layer);
    text.setFont(font());
    const QRect box(QPoint(0, 0), Area.size());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!FGdiPlusText && FOutline) {
      text.setPen(outline);
      // Four copies, each shifted by one pixel, form the outline; the text is then drawn over
      // their middle.
      for (const QPoint shift : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
        text.drawText(box.translated(shift), flags, Text);
      }
    }
    text.setPen(color);
    text.drawText(box, flags, Text);
    // An area 173 wide starts to fade at column 156; one narrower than 17 fades from its left
    // edge.
    const int fadeStart = std::max(0, Area.width() - 17);
    QLinearGradient fade(fadeStart, 0, Area.width(), 0);
    fade.setColorAt(0, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 63));
    // DestinationIn multiplies the layer's alpha by the gradient's and ignores the gradient's
    // colour. Alpha 255 keeps the text whole, and 63 leaves about a quarter of it at the right
    // end.
    text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    text.fillRect(QRect(fadeStart, 0, Area.width() - fadeStart, Area.height()), fade);
  }
  Painter.drawImage(Area.topLeft(), layer);
}

// Right is the tab's right edge. At a strip height of 30, y is 20: the cross spans 14 to 20 and
// the disc 11 to 23, both centred on 17. Pressed matters only together with Hover, so sliding off
// a held button removes the disc.
void TqdTabs::PaintCloseButton(QPainter &Painter, int Right, bool Hover, bool Pressed) {
  const int t = TqdTabGeometry::TopMargin;
  const int h = height() - t - 1;
  const int x = Right - 24;
  const int y = t + h / 2 + 4;
  Painter.save();
  if (Hover) {
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Pressed ? QColor(52, 52, 52) : QColor(192, 52, 52));
    Painter.drawEllipse(QRectF(x - 3, y - 9, 12, 12));
  }
  Painter.setPen(QPen(Hover ? QColor(Qt::white) : QColor(175, 175, 175), 1.6));
  Painter.drawLine(QPointF(x, y - 6), QPointF(x + 6, y));
  Painter.drawLine(QPointF(x + 6, y - 6), QPointF(x, y));
  Painter.restore();
}

void TqdTabs::PaintAddButton(QPainter &Painter, const TqdTabGeometry &Geo) {
  const int b = Geo.AddButtonLeft();
  const int t = TqdTabGeometry::TopMargin;
  const QPolygon polygon = Geo.AddButtonPolygon();
  Painter.save();
  // Pressed wins over hover. The flag is set on press and cleared on release, so the pressed look
  // stays while the mouse is held elsewhere.
  if (FButtonPressed) {
    QRadialGradient gradient(polygon.boundingRect().center(), polygon.boundingRect().width() / 2.0);
    gradient.setColorAt(0, QColor(255, 255, 255, 64));
    gradient.setColorAt(1, QColor(220, 220, 220, 48));
    Painter.setBrush(gradient);
    Painter.setPen(QPen(FColors.ColorBrdHot, 1));
  } else if (FButtonHover) {
    Painter.setBrush(WithLevel(FColors.ColorTabHot, FColors.LevelTabHot));
    Painter.setPen(QPen(FColors.ColorBrdHot, 1));
  } else {
    Painter.setBrush(QColor(255, 255, 255, 64));
    Painter.setPen(QPen(FColors.ColorBrdInActive, 1));
  }
  Painter.drawPolygon(Centred(polygon));

  // The plus sign: 9 x 9 with arms 3 wide.
  QPolygonF plus;
  const qreal x = b + 4;
  const qreal y = t + 9;
  plus << QPointF(x + 3, y) << QPointF(x + 6, y) << QPointF(x + 6, y + 3) << QPointF(x + 9, y + 3)
       << QPointF(x + 9, y + 6) << QPointF(x + 6, y + 6) << QPointF(x + 6, y + 9) << QPointF(x + 3, y + 9)
       << QPointF(x + 3, y + 6) << QPointF(x, y + 6) << QPointF(x, y + 3) << QPointF(x + 3, y + 3);
  // The gradient uses the same coordinates as the plus sign, so it must move with x and y. It
  // colours the outline, while the inside is plain white.
  QLinearGradient shade(x, y, x, y + 9);
  shade.setColorAt(0, QColor(0, 0, 0, 64));
  shade.setColorAt(1, QColor(128, 128, 128, 48));
  Painter.setBrush(Qt::white);
  Painter.setPen(QPen(QBrush(shade), 0.5));
  Painter.drawPolygon(plus);
  Painter.restore();
}
