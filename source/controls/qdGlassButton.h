// The glass button: the program's hand-drawn push button, a translucent tint
// over whatever lies behind it, an optional glossy upper half, a glow or
// drop shadow under its glyph and caption, a focus glow, an optional
// drop-down arrow with its own clickable part (split button) and an attached
// drop-down menu. Every tool button of the skinned windows is one.
//
// The layout, the tint weights, the blur and the press and menu rules
// (TqdGlassState) are plain values apart from the widget. The split part is
// the right GlassArrowPartWidth pixels everywhere: in drawing, hit testing
// and the arrow's place. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <algorithm>

#include "controls/uQdIconList.h"

enum TGlyphPos { gpTop, gpBottom, gpLeft, gpRight };
enum TShadowStyle { ssNone, ssGlow, ssDrop };
enum TTextAlign { taLeft, taCenter, taRight };
enum TPopupAlignment { paLeft, paRight, paCenter };

// --- Layout and effects (plain values, tested without a display) ---

// The width of the split button's right part.
constexpr int GlassArrowPartWidth = 18;
// The part of a button of that width under x: 1 in the right part, else 0.
int GlassPartAt(int X, int Width);
// The rectangles that the two parts of a split button tint: the main part
// ends one pixel before the separator at Width - GlassArrowPartWidth - 1.
QRect GlassPartRect(int Part, QSize Size);

struct TGlassLayout {
  QPoint Glyph;       // top-left of the glyph (when there is one)
  QRect CaptionRect;  // where the caption is drawn, vertically centred
  QPoint Arrow;       // top-left of the drop-down arrow's 10 x 6 cell
};
// Glyph is the glyph's size, empty without one; WithArrow reserves the
// right part (Arrow or DuoStyle).
TGlassLayout GlassButtonLayout(QSize Client, QSize Caption, QSize Glyph, int ImageOffset, int ImageSpacing,
                               TGlyphPos GlyphPos, bool WithArrow);

// The tint strength of a glossy level (0..100, more counts as 100).
int GlossyAlpha(int Level);
// The weights (of 256) of the glossy upper half's rows: 176 on the first row,
// falling by (176 - Alpha) / HalfHeight per row.
QList<int> GlossyRowWeights(int HalfHeight, int Alpha);
// The focus glow's weight (of 256) at a column and row of its band of
// LightHeight rows in a rectangle Width wide; 0 where the width leaves no half.
int GlassFocusWeight(int Column, int Row, int Width, int LightHeight);
// A box blur of an 8-bit alpha picture: Passes rounds, each horizontal then
// vertical, of Radius.
void BoxBlur(QImage &Alpha, int Radius, int Passes);
// Where the drop-down menu opens: the bottom-left, bottom-right or
// bottom-centre of the button (screen coordinates) moved right by Offset; a
// right- or centre-aligned menu of MenuWidth ends at or centres on it.
QPoint DropDownMenuPoint(const QRect &ButtonOnScreen, TPopupAlignment Alignment, int Offset, int MenuWidth);

// What a release or key asks the button to do.
enum TGlassAction { gaNone = 0, gaClick = 1, gaMenu = 2, gaClickAndMenu = 3 };

// The mouse, key and menu state of a glass button.
struct TqdGlassState {
  int HotPart = -1;    // the part under the mouse: -1 outside, 0 main, 1 right
  int PressPart = -1;  // the part the left button went down on; -1 not pressed
  bool Inside = false;
  int KeyPart = -1;  // the part a held key presses; -1 none
  int HeldKey = 0;   // the key that pressed it
  bool MenuOpen = false;

  bool MousePressed() const { return PressPart >= 0; }
  // The part drawn pressed, -1 when none: the open menu's part, a held
  // key's, or the pressed mouse's while it is inside.
  int DownPart(bool DuoStyle) const;

  void Press(int X, int Width);
  // Inside and not pressed the part under the mouse is tracked; a press ends
  // when the left button is no longer held. True when the look changes.
  bool Move(int X, int Width, bool IsInside, bool LeftHeld);
  // The left button went up at X. Only a release inside the button acts:
  // with DuoStyle a press and release on the right part opens the menu
  // (unless one is open) and a press on the main part clicks; without it the
  // release clicks and, with a menu, also opens it.
  TGlassAction Release(int X, int Width, bool IsInside, bool DuoStyle, bool HasMenu);
  // The mouse left (a press is kept while the menu is open) or entered.
  void Leave();
  void Enter(int X, int Width);
  // A key went down or up. Enter and Space press the button; Up and Down
  // press the right part (DuoStyle) or the whole button when it has an
  // arrow. On release Enter and Space click, or open the menu instead when
  // there is one and no DuoStyle; Up and Down open the menu. Only the release
  // of the key that went down here acts (a key pressed in a dialog that then
  // closed is released over whatever has the focus next).
  void KeyDown(int Key, bool Arrow, bool DuoStyle);
  TGlassAction KeyUp(int Key, bool Arrow, bool DuoStyle, bool HasMenu);
};

class TqdGlassButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TqdGlassButton(QWidget *Parent = nullptr);

  bool AltFocus() const { return FAltFocus; }
  void SetAltFocus(bool Value) { Store(FAltFocus, Value); }
  bool AltRender() const { return FAltRender; }
  void SetAltRender(bool Value) { Store(FAltRender, Value); }
  bool Arrow() const { return FArrow; }
  void SetArrow(bool Value) { Store(FArrow, Value); }
  bool Border() const { return FBorder; }
  void SetBorder(bool Value) { Store(FBorder, Value); }
  QColor Color() const { return FColor; }
  void SetColor(const QColor &Value) { Store(FColor, Value); }
  QColor ColorDown() const { return FColorDown; }
  void SetColorDown(const QColor &Value) { Store(FColorDown, Value); }
  QColor ColorFocused() const { return FColorFocused; }
  void SetColorFocused(const QColor &Value) { Store(FColorFocused, Value); }
  QColor ColorFrame() const { return FColorFrame; }
  void SetColorFrame(const QColor &Value) { Store(FColorFrame, Value); }
  QColor ColorShadow() const { return FColorShadow; }
  void SetColorShadow(const QColor &Value) { Store(FColorShadow, Value); }
  QColor ColorDisabled() const { return FColorDisabled; }
  void SetColorDisabled(const QColor &Value) { Store(FColorDisabled, Value); }
  // The caption colour is the palette's ButtonText (white at creation).
  bool Down() const { return FDown; }
  void SetDown(bool Value) { Store(FDown, Value); }
  QMenu *DropDownMenu() const { return FDropDownMenu; }
  void SetDropDownMenu(QMenu *Value) { FDropDownMenu = Value; }
  TPopupAlignment DropDownAlignment() const { return FDropDownAlignment; }
  void SetDropDownAlignment(TPopupAlignment Value) { FDropDownAlignment = Value; }
  bool DuoStyle() const { return FDuoStyle; }
  void SetDuoStyle(bool Value) { Store(FDuoStyle, Value); }
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value) { Store(FFlat, Value); }
  bool FlatDown() const { return FFlatDown; }
  void SetFlatDown(bool Value) { Store(FFlatDown, Value); }
  bool Glossy() const { return FGlossy; }
  void SetGlossy(bool Value) { Store(FGlossy, Value); }
  int GlossyLevel() const { return FGlossyLevel; }
  void SetGlossyLevel(int Value);
  TGlyphPos GlyphPos() const { return FGlyphPos; }
  void SetGlyphPos(TGlyphPos Value) { Store(FGlyphPos, Value); }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value) { Store(FImageIndex, Value); }
  int ImageOffset() const { return FImageOffset; }
  void SetImageOffset(int Value) { Store(FImageOffset, Value); }
  TqdIconList *Images() const { return FImages; }
  void SetImages(TqdIconList *Value);
  int ImageSpacing() const { return FImageSpacing; }
  void SetImageSpacing(int Value) { Store(FImageSpacing, Value); }
  // Negative values become 0; no repaint.
  int LightHeight() const { return FLightHeight; }
  void SetLightHeight(int Value) { FLightHeight = std::max(0, Value); }
  int PopupOffset() const { return FPopupOffset; }
  void SetPopupOffset(int Value) { FPopupOffset = Value; }
  TShadowStyle ShadowStyle() const { return FShadowStyle; }
  void SetShadowStyle(TShadowStyle Value) { Store(FShadowStyle, Value); }
  bool SingleBorder() const { return FSingleBorder; }
  void SetSingleBorder(bool Value) { Store(FSingleBorder, Value); }
  TTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TTextAlign Value) { Store(FTextAlign, Value); }

  const TqdGlassState &State() const { return FState; }
  TGlassLayout Layout() const;
  // Opens the drop-down menu (nothing without one); the menu's own loop
  // runs on, and the button looks pressed until it closes.
  void OpenDropDownMenu();

  QSize sizeHint() const override { return QSize(57, 20); }

 Q_SIGNALS:
  void BeforePopup();
  void PoppedUp();
  void MouseEntered();
  void MouseLeft();

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void keyReleaseEvent(QKeyEvent *Event) override;
  void enterEvent(QEnterEvent *Event) override;
  void leaveEvent(QEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  bool hitButton(const QPoint &Pos) const override { return rect().contains(Pos); }

 private:
  template <class T>
  void Store(T &Field, const T &Value) {
    if (Field != Value) {
      Field = Value;
      update();
    }
  }
  void Act(TGlassAction Action);
  void Tint(QPainter &Painter, const QRect &Rect, const QColor &Color) const;
  void PaintFocus(QPainter &Painter, const QRect &Inner) const;
  void PaintFrame(QPainter &Painter, bool Pressed) const;
  void PaintShadow(QPainter &Painter, const TGlassLayout &Layout, QPoint Shift, QPoint ArrowShift) const;
  void PaintContent(QPainter &Painter, const TGlassLayout &Layout, QPoint Shift, QPoint ArrowShift) const;
  QSize GlyphSize() const;
  QColor CaptionColor() const;

  bool FAltFocus = false;
  bool FAltRender = false;
  bool FArrow = false;
  bool FBorder = true;
  QColor FColor;
  QColor FColorDown;
  QColor FColorFocused;
  QColor FColorFrame;
  QColor FColorShadow;
  QColor FColorDisabled;
  bool FDown = false;
  QPointer<QMenu> FDropDownMenu;
  TPopupAlignment FDropDownAlignment = paLeft;
  bool FDuoStyle = false;
  bool FFlat = true;
  bool FFlatDown = false;
  bool FGlossy = false;
  int FGlossyLevel = 37;
  int FGlossyAlpha = 72;
  TGlyphPos FGlyphPos = gpLeft;
  int FImageIndex = -1;
  int FImageOffset = 4;
  QPointer<TqdIconList> FImages;
  int FImageSpacing = 4;
  int FLightHeight = 20;
  int FPopupOffset = 0;
  TShadowStyle FShadowStyle = ssGlow;
  bool FSingleBorder = false;
  TTextAlign FTextAlign = taLeft;

  TqdGlassState FState;
};
