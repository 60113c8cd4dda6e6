// The browser's tab strip: one trapezoid tab per page, overlapping its
// neighbours, pinned tabs first, close buttons, a new-tab button after the
// last tab, drag-to-reorder, a tab menu and tooltips for cut-off titles. It
// knows nothing of browsers: each tab holds a text and the page control's
// sheet, and changes are reported through the On... events.
//
// The tab list (TqdTabList) and the geometry (TqdTabGeometry) are plain
// values apart from the widget, so both are tested without a display.
// Main thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

#include "controls/uQdIconList.h"

class QMouseEvent;
class QPainter;

enum TabState { stNormal, stHot, stSelected };

// --- The tab list ---

// The tabs in their order: each with its caption, its sheet (not owned) and
// whether it is pinned. Pinned tabs always stand first. A tab's text is its
// caption, with PinnedStr in front for a pinned tab; a text handed in that
// begins with PinnedStr makes a pinned tab. A caption set later never pins
// or unpins (a page titled "!..." stays where it is).
//
// ActiveTab is an index of a tab, or 0 while the list is empty. The
// operations answer whether the owner's tab-change event is due.
class TqdTabList {
 public:
  struct TTab {
    QString Caption;
    QPointer<QObject> Sheet;
    bool Pinned = false;
  };

  int Count() const { return static_cast<int>(FTabs.size()); }
  int ActiveTab() const { return FActive; }
  // P: the number of pinned tabs.
  int PinnedCount() const { return FPinned; }

  QString PinnedStr() const { return FPinnedStr; }
  // An empty prefix pins nothing: every tab then counts as unpinned.
  void SetPinnedStr(const QString &Value);

  // The text (caption with the prefix for pinned tabs); empty out of range.
  QString Text(int Index) const;
  // The caption without the prefix; empty out of range.
  QString Caption(int Index) const;
  QObject *Sheet(int Index) const;
  bool IsPinned(int Index) const;
  // Sets the caption (Text is the caption, the tab stays as pinned as it
  // was); false out of range.
  bool SetCaption(int Index, const QString &Text);

  // Inserts a tab made from Text (pinned when it begins with PinnedStr) at
  // Index and makes it active. An unpinned tab asked for among the pinned
  // ones goes to the first place after them, a pinned one asked for after
  // them to the last pinned place. The index it got; -1, and nothing
  // changes, when Index is outside 0..Count.
  int Insert(int Index, const QString &Text, QObject *Sheet);
  // Insert at the end.
  int Add(const QString &Text, QObject *Sheet) { return Insert(Count(), Text, Sheet); }
  // Removes the tab. The active tab stays the same tab when it was another
  // one; when it was this one the tab now at its index (the next), or the
  // last tab, becomes active. False out of range.
  bool Remove(int Index);
  // A negative value or one past the end gives 0 without event; a tab's
  // index is taken (the event is due, also when unchanged).
  bool SetActiveTab(int Value);
  // Moves the tab From to To (both in range and not equal) and makes it
  // active; false otherwise.
  bool Move(int From, int To);
  // Pins the tab: it moves to index P and becomes pinned. The active tab
  // stays the same tab; when it is the one pinned, the event is due.
  bool Pin(int Index);
  // Unpins the tab: it moves to the first unpinned place. The active tab
  // stays the same tab; when it is the one unpinned, the event is due.
  bool Unpin(int Index);

  // Replaces the tabs (pinned ones are put first, keeping their order); an
  // active tab past the end becomes the last one. The event is due.
  void SetTabs(const QList<std::pair<QString, QObject *>> &Tabs);

 private:
  bool InRange(int Index) const { return Index >= 0 && Index < Count(); }
  TTab MakeTab(const QString &Text, QObject *Sheet) const;
  void Recount();

  QList<TTab> FTabs;
  QString FPinnedStr = QStringLiteral("!");
  int FActive = 0;
  int FPinned = 0;
};

// --- The geometry ---

// Where the tabs, their close buttons and the new-tab button lie in a strip
// of a given size; one value per layout.
struct TqdTabGeometry {
  static constexpr int TopMargin = 4;
  static constexpr int Overlap = 20;
  static constexpr int PinnedWidth = 52;
  static constexpr int MinWidth = 12;  // an unpinned tab's width, overlap excluded
  static constexpr int MaxWidth = 192;
  static constexpr int AutoHideWidth = 100;
  static constexpr int ButtonRoom = 24;  // kept for the new-tab button
  static constexpr int Height = TopMargin + 26;

  int ClientWidth = 150;
  int ClientHeight = Height;
  int TabOffset = 0;
  bool ShowButton = true;
  bool ShowClose = true;
  bool AutoHideClose = false;
  int Count = 0;
  int Pinned = 0;
  int Active = 0;
  // T: the unpinned tab width, overlap included (see UpdateTabWidth).
  int TabWidth = MinWidth + Overlap;

  // Recounts T: the room left of the tabs' overlap, the pinned tabs and
  // the button shared among the unpinned ones, each 12 to 192 wide, so tabs
  // never widen when the room shrinks.
  void UpdateTabWidth();

  // Tab i's left edge x0 and width c.
  int TabLeft(int Index) const;
  int TabWidthOf(int Index) const;
  // (x0, t, x0 + c, H - 1) as a rectangle.
  QRect TabRect(int Index) const;
  QPolygon TabPolygon(int Index) const;
  // The same shape with its left edge at X0 (a dragged tab).
  QPolygon TabPolygonAt(int X0, int Width) const;
  bool InTab(int Index, QPoint Pos) const;
  // The tab under a point: the one drawn on top there (the active tab over
  // its neighbours, else the left one over the right one); -1 when none.
  int TabAtPos(QPoint Pos) const;

  // The new-tab button: left edge b (the last tab's right edge) and its
  // polygon. It is there only with ShowButton and at least one tab.
  int AddButtonLeft() const;
  QPolygon AddButtonPolygon() const;
  bool IsAddButtonAt(QPoint Pos) const;

  // A close button is hidden on pinned tabs, and on inactive tabs narrower
  // than AutoHideWidth while AutoHideClose is on.
  bool CloseHiddenFor(int Index) const;
  // The close button's hit rectangle on tab Index.
  QRect CloseRect(int Index) const;
  // The tab whose close button holds the point; -1 when none.
  int CloseButtonAt(QPoint Pos) const;
};

// Even-odd crossing rule: an edge counts when the point's y lies from one
// end's y up to, not including, the other's and the point lies strictly left
// of the edge at that y.
bool PointInPolygon(const QPolygon &Polygon, QPoint Pos);

// --- The widget ---

// Fill, outline, text and text-outline colours of the three states, the
// fills' opacity (0-255) and the background when not transparent.
struct TqdTabColors {
  QColor ColorTabActive = Qt::white, ColorTabHot = Qt::white, ColorTabInActive = Qt::white;
  int LevelTabActive = 255, LevelTabHot = 192, LevelTabInActive = 224;
  QColor ColorBrdActive = Qt::black, ColorBrdHot = Qt::black, ColorBrdInActive = Qt::black;
  QColor ColorTxtActive = Qt::black, ColorTxtHot = Qt::black, ColorTxtInActive = Qt::black;
  QColor ColorOutActive = Qt::gray, ColorOutHot = Qt::gray, ColorOutInActive = Qt::gray;
  QColor ColorBackground = QColor(0xF0, 0xF0, 0xF0);
};

class TqdTabs : public QWidget {
  Q_OBJECT

 public:
  static constexpr int DragDistanceDefault = 10;
  static constexpr int HintTime = 12000;
  // The tags of the tab menu's command items.
  static constexpr int MenuNewTab = 99, MenuPin = 95, MenuUnpin = 96, MenuSeparator = -1;

  explicit TqdTabs(QWidget *Parent = nullptr);
  ~TqdTabs() override;

  // Events. Sender first; Close and CanMove start true.
  std::function<void(TqdTabs *Sender)> OnAddClick;
  std::function<void(TqdTabs *Sender, int Index, bool &Close)> OnCloseTab;
  std::function<void(TqdTabs *Sender, QPainter &Painter, const QRect &Rect, const QString &Text, TabState State,
                     int Index)>
      OnCustomDraw;
  std::function<void(TqdTabs *Sender, int Tab, int &Index)> OnGetImageIndex;
  std::function<void(TqdTabs *Sender)> OnTabChange;
  std::function<void(TqdTabs *Sender, int FromIdx, int ToIdx, bool &CanMove)> OnTabDrag;
  // The right button went down (instead of the built-in tab menu).
  std::function<void(TqdTabs *Sender, Qt::KeyboardModifiers Shift, int X, int Y)> OnPopmenu;
  // Any button went down, or was double-clicked (Event->type() tells).
  std::function<void(TqdTabs *Sender, QMouseEvent *Event)> OnMouseDown;
  std::function<void(TqdTabs *Sender)> OnMouseEnter;
  std::function<void(TqdTabs *Sender)> OnMouseLeave;

  // The tab last right-clicked; -1 when the click was beside the tabs.
  int MenuTab = -1;

  // --- Tabs ---
  int Count() const { return FList.Count(); }
  const TqdTabList &Tabs() const { return FList; }
  // Replaces the tabs (texts with their sheets) and fires OnTabChange.
  void SetTabs(const QList<std::pair<QString, QObject *>> &Tabs);
  int ActiveTab() const { return FList.ActiveTab(); }
  void SetActiveTab(int Value);
  void AddTab(const QString &Text, QObject *Sheet = nullptr);
  void InsertTab(int Index, const QString &Text, QObject *Sheet = nullptr);
  // Asks OnCloseTab and removes the tab unless vetoed; OnTabChange fires in
  // both cases. Nothing out of range.
  void DeleteTab(int Index);
  QString GetTabCaption(int Index) const { return FList.Caption(Index); }
  // Does not repaint.
  void SetTabCaption(int Index, const QString &Text) { FList.SetCaption(Index, Text); }
  QObject *Sheet(int Index) const { return FList.Sheet(Index); }
  bool IsPinned(int Index) const { return FList.IsPinned(Index); }
  void PinTab(int Index);
  void UnpinTab(int Index);

  // --- Hit tests in client coordinates ---
  int TabAtPos(int X, int Y) const { return Geometry().TabAtPos(QPoint(X, Y)); }
  bool IsAddButtonAt(int X, int Y) const { return Geometry().IsAddButtonAt(QPoint(X, Y)); }
  int CloseButtonAt(int X, int Y) const { return Geometry().CloseButtonAt(QPoint(X, Y)); }
  // The layout of the current size and tabs.
  TqdTabGeometry Geometry() const;
  // The tab the mouse is over (-1 none), and whether a tab is being dragged.
  int HotTab() const { return FHot; }
  bool Dragging() const { return FDragging; }

  // --- Properties (the writers repaint) ---
  bool AllowTabDrag() const { return FAllowTabDrag; }
  void SetAllowTabDrag(bool Value) { FAllowTabDrag = Value; }
  bool AutoHideClose() const { return FAutoHideClose; }
  void SetAutoHideClose(bool Value);
  const TqdTabColors &Colors() const { return FColors; }
  void SetColors(const TqdTabColors &Value);
  bool GdiPlusText() const { return FGdiPlusText; }
  void SetGdiPlusText(bool Value);
  TqdIconList *Images() const { return FImages; }
  void SetImages(TqdIconList *Value);
  bool Outline() const { return FOutline; }
  void SetOutline(bool Value);
  QString PinnedStr() const { return FList.PinnedStr(); }
  void SetPinnedStr(const QString &Value);
  bool SeeThruTabs() const { return FSeeThruTabs; }
  void SetSeeThruTabs(bool Value);
  bool ShowButton() const { return FShowButton; }
  void SetShowButton(bool Value);
  bool ShowClose() const { return FShowClose; }
  void SetShowClose(bool Value);
  bool ShowImages() const { return FShowImages; }
  void SetShowImages(bool Value);
  int TabOffset() const { return FTabOffset; }
  void SetTabOffset(int Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  // The tooltip for a point: the caption of a tab whose text does not fit,
  // with the tab's rectangle in which it stays; empty when none.
  QString HintAt(QPoint Pos, QRect *Area = nullptr) const;
  // The menu the right button opens without OnPopmenu (built anew each
  // time); the item tags are the Menu... constants or the tab's index.
  QMenu *BuildTabMenu();
  QMenu *TabMenu() const { return FMenu; }

 protected:
  bool event(QEvent *Event) override;
  void paintEvent(class QPaintEvent *Event) override;
  void resizeEvent(class QResizeEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void enterEvent(class QEnterEvent *Event) override;
  void leaveEvent(QEvent *Event) override;

 private:
  void TabChanged();
  void ResetPressState();
  void FollowDrag(QPoint Pos);
  void PaintTab(QPainter &Painter, const TqdTabGeometry &Geo, int Index, int X0, const class QImage &Background);
  void PaintText(QPainter &Painter, const QRect &Area, const QString &Text, TabState State);
  void PaintCloseButton(QPainter &Painter, int Right, bool Hover, bool Pressed);
  void PaintAddButton(QPainter &Painter, const TqdTabGeometry &Geo);
  TabState StateOf(int Index) const;

  TqdTabList FList;
  TqdTabColors FColors;
  QPointer<TqdIconList> FImages;
  QPointer<QMenu> FMenu;
  bool FAllowTabDrag = false;
  bool FAutoHideClose = false;
  bool FGdiPlusText = false;
  bool FOutline = false;
  bool FSeeThruTabs = false;
  bool FShowButton = true;
  bool FShowClose = true;
  bool FShowImages = false;
  bool FTransparent = false;
  int FTabOffset = 0;

  int FHot = -1;
  int FCloseTab = -1;  // the tab whose close button is under the mouse or pressed
  bool FClosePressed = false;
  bool FOverClose = false;
  bool FButtonPressed = false;
  bool FButtonHover = false;
  bool FDragging = false;
  bool FHasPressPoint = false;
  QPoint FPressPoint;
  int FDragOffset = 0;
  int FDragTab = -1;
  int FDragLeft = 0;
};
