// The alert window: a notice that slides out of the bottom (or, with the
// panel at the top of the screen, the top) of the work area at a screen
// corner, shows a header with a small glyph and a caption, a message (plain
// or mini-HTML with links) with a large glyph, an "options" link and a close
// button, stays while the mouse is over it and slides back after a delay.
// Open alerts stack above each other. The shell's script notices derive
// from it.
//
// The open-alert stack (TqdAlertStack), the slide (TqdAlertMotion), the
// placement and the geometry are plain values apart from the widget.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;
class TqdMargins;

enum TBackgroundStyle { btAuto, btSolid, btCustom };
enum class TGlyphPosition { gpLeft, gpTop };
enum TAlertOption { aoCloseButton = 1, aoHtmlText = 2, aoOptionsLink = 4 };
using TAlertOptions = int;  // TAlertOption values or-ed
enum TPopupLocation { plLeft, plRight };
enum TMessageBeepSound { msNone, msIconExclamation, msIconHand, msOk, msIconQuestion, msIconAsterisk };

// --- Plain values, tested without a display ---

// The stack of open alerts: each entry is one popped alert's offset from
// the work area's edge and its full height. An alert keeps its entry's id,
// updates its height when it pops up again and removes exactly its entry.
class TqdAlertStack {
 public:
  // Where a newly popped alert stands: above the highest open one (offset +
  // height), 0 when none is open.
  int NextOffset() const;
  // Adds an entry; answers its id (never 0).
  int Add(int Offset, int Height);
  void SetHeight(int Id, int Height);
  void Remove(int Id);
  int Count() const { return static_cast<int>(FEntries.size()); }
  bool Contains(int Id) const;
  void Reset();

 private:
  struct TEntry {
    int Id;
    int Offset;
    int Height;
  };
  QList<TEntry> FEntries;
  int FNextId = 1;
};

enum TAlertSlide { asIdle, asSlidingIn, asShown, asSlidingOut };

// The slide of one alert: its current height while it grows from 0 to its
// full height (Target), stays, and shrinks back.
struct TqdAlertMotion {
  static constexpr int Step = 5;  // pixels per slide tick
  TAlertSlide State = asIdle;
  int Height = 0;
  int Target = 0;
  bool Popped = false;
  bool FullyShown = false;

  // Pops up from height 0; CurrentHeight is the window's height, unless a
  // slide was running, whose target stays the full height.
  void Popup(int CurrentHeight);
  enum TTick { tkNone, tkMoved, tkShown, tkClosed };
  // One slide-timer tick.
  TTick SlideTick();
  // The close delay ran out: nothing while the mouse is inside; otherwise the
  // slide out starts (true).
  bool CloseTick(bool MouseInside);
  // Starts sliding out (nothing when not popped).
  void StartClose();
  // Back to idle with the full height.
  void Close();
};

// The work area's edge that alerts slide from: the top when the desktop's
// panel takes the top of the screen, else the bottom (also with side panels).
bool AlertsFromTop(const QRect &Screen, const QRect &Available);
// The window's place with height H at Offset from that edge: 16 pixels from
// the work area's left (plLeft) or right (plRight) edge.
QRect AlertWindowRect(const QRect &Screen, const QRect &Available, TPopupLocation Location, int Width, int H,
                      int Offset);
// A page may ask for any size: it is kept within the work area (less 16 on
// each side across) and at least 1.
QSize ClampAlertSize(QSize Size, const QRect &Available);

// The parts of an alert of full height H and width W with header size S.
struct TAlertGeometry {
  QRect Header;
  QRect Message;
  QRect Text;
  QRect CloseGlyph;
  QRect Options;
};
TAlertGeometry AlertGeometry(int W, int H, int HeaderSize, const QMargins &TextMargins, QSize CloseGlyph,
                             QSize OptionsText);
// The message background's row Y (window coordinates): Color mixed toward
// Header the farther the row is from the middle; no mix when H <= S.
QColor AlertMessageRowColor(const QColor &Color, const QColor &Header, int Y, int H, int S);

// --- Glyphs ---

// A glyph with its transparency (a colour; invalid: the bottom-left pixel's).
// Pictures with an alpha channel blend by it. Changed after every change.
class TqdGlyphSettings : public QObject {
  Q_OBJECT

 public:
  explicit TqdGlyphSettings(QObject *Parent = nullptr) : QObject(Parent) {}
  QImage NormalGlyph() const { return FNormal; }
  void SetNormalGlyph(const QImage &Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  QColor TransparentColor() const { return FTransparentColor; }
  virtual void SetTransparentColor(const QColor &Value);
  // Draws Glyph at At as these settings say; nothing for an empty picture.
  void Draw(QPainter &Painter, QPoint At, const QImage &Glyph) const;

 Q_SIGNALS:
  void Changed();

 protected:
  QImage FNormal;
  bool FTransparent = false;
  QColor FTransparentColor;
};

class TqdActiveGlyphSettings : public TqdGlyphSettings {
  Q_OBJECT

 public:
  explicit TqdActiveGlyphSettings(QObject *Parent = nullptr) : TqdGlyphSettings(Parent) {}
  QImage HoverGlyph() const { return FHover; }
  void SetHoverGlyph(const QImage &Value);

 private:
  QImage FHover;
};

// --- The window ---

class TqdAlertWindow : public QWidget {
  Q_OBJECT

 public:
  // The slide timer's interval in milliseconds (the original's 1 ms ran at
  // the system timer's resolution).
  static constexpr int SlideInterval = 15;
  // The most alerts open at once; Popup refuses more.
  static constexpr int MaxOpenAlerts = 8;

  explicit TqdAlertWindow(QWidget *Parent = nullptr);
  // A popped alert is taken off the stack without Closed: call CloseNow
  // first when the owner must hear of it.
  ~TqdAlertWindow() override;

  // The stack of all open alerts of the process.
  static TqdAlertStack &OpenAlerts();

  // Shows the alert: it slides in from height 0. False (nothing happens)
  // when MaxOpenAlerts other alerts are open.
  bool Popup();
  // Starts sliding out.
  void CloseAlert();
  // Closes at once: hidden, taken off the stack, then Closed.
  void CloseNow();
  // The timers' handlers (tests drive them directly).
  void SlideStep();
  void CloseTimerTick();

  const TqdAlertMotion &Motion() const { return FMotion; }
  // The close delay is running.
  bool ClosePending() const { return FCloseTimer.isActive(); }
  int StackOffset() const { return FOffset; }
  // The height the alert is drawn with.
  int FullHeight() const;
  TAlertGeometry Geometry() const;

  bool AdaptiveColors() const { return FAdaptiveColors; }
  void SetAdaptiveColors(bool Value) { Store(FAdaptiveColors, Value); }
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment Value) { Store(FAlignment, Value); }
  TBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TBackgroundStyle Value) { Store(FBackgroundStyle, Value); }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value) { Store(FCaption, Value); }
  int CloseDelay() const { return FCloseDelay; }
  void SetCloseDelay(int Value);
  TqdActiveGlyphSettings *CloseGlyph() const { return FCloseGlyph; }
  QColor Color() const { return FColor; }
  void SetColor(const QColor &Value) { Store(FColor, Value); }
  QColor ForegroundColor() const { return FForegroundColor; }
  void SetForegroundColor(const QColor &Value) { Store(FForegroundColor, Value); }
  TGlyphPosition GlyphPosition() const { return FGlyphPosition; }
  void SetGlyphPosition(TGlyphPosition Value) { Store(FGlyphPosition, Value); }
  QFont HeaderFont() const { return FHeaderFont; }
  void SetHeaderFont(const QFont &Value) { Store(FHeaderFont, Value); }
  int HeaderSize() const { return FHeaderSize; }
  void SetHeaderSize(int Value) { Store(FHeaderSize, Value); }
  TqdGlyphSettings *LargeGlyph() const { return FLargeGlyph; }
  TqdGlyphSettings *SmallGlyph() const { return FSmallGlyph; }
  TAlertOptions Options() const { return FOptions; }
  void SetOptions(TAlertOptions Value) { Store(FOptions, Value); }
  QString OptionsText() const { return FOptionsText; }
  void SetOptionsText(const QString &Value) { Store(FOptionsText, Value); }
  TPopupLocation PopupLocation() const { return FPopupLocation; }
  void SetPopupLocation(TPopupLocation Value) { FPopupLocation = Value; }
  TMessageBeepSound PopupSound() const { return FPopupSound; }
  void SetPopupSound(TMessageBeepSound Value) { FPopupSound = Value; }
  QString Text() const { return FText; }
  void SetText(const QString &Value) { Store(FText, Value); }
  TqdMargins *TextMargins() const { return FTextMargins; }
  Qt::Alignment VerticalAlignment() const { return FVerticalAlignment; }
  void SetVerticalAlignment(Qt::Alignment Value) { Store(FVerticalAlignment, Value); }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value) { Store(FWordWrap, Value); }
  // The message font is the widget's font; its colour the palette's WindowText.

  // The header and frame colour.
  QColor HeaderColor() const;
  bool CloseHovered() const { return FCloseHover; }
  // The link of the HTML message under a point of the window; empty when none.
  QString LinkAt(QPoint Pos) const;

 Q_SIGNALS:
  void Closed();
  void CloseClicked();
  void OptionsClicked();
  void PoppedUp();
  void LinkClicked(const QString &Href);
  void CustomDrawHeader(QPainter &Painter, const QRect &Rect);
  void CustomDrawMessage(QPainter &Painter, const QRect &Rect);

 protected:
  virtual QRect CloseGlyphRect() const;
  virtual QRect OptionsRect() const;
  virtual void DrawCloseGlyph(QPainter &Painter, const QRect &Rect);
  virtual void DrawHeader(QPainter &Painter, const QRect &Rect);
  virtual void DrawCaption(QPainter &Painter, const QRect &Rect);
  virtual void DrawMessageBackground(QPainter &Painter, const QRect &Rect);
  virtual void DrawMessage(QPainter &Painter, const QRect &Rect);
  // A two-pixel frame of the window's edge; the alert itself does not use it.
  virtual void DrawFrame(QPainter &Painter);
  virtual void LoadDefaultCloseGlyph();

  void paintEvent(QPaintEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void leaveEvent(QEvent *Event) override;

 private:
  template <class T>
  void Store(T &Field, const T &Value) {
    if (Field != Value) {
      Field = Value;
      update();
    }
  }
  // Hides the alert and takes it off the stack; no signal.
  void Teardown();
  void Place(int H);
  void PlaySound() const;

  TqdAlertMotion FMotion;
  int FStackId = 0;  // its entry in OpenAlerts(); 0 when not popped
  int FOffset = 0;
  bool FCloseHover = false;
  QTimer FSlideTimer;
  QTimer FCloseTimer;

  bool FAdaptiveColors = true;
  Qt::Alignment FAlignment = Qt::AlignLeft;
  TBackgroundStyle FBackgroundStyle = btAuto;
  QString FCaption;
  int FCloseDelay = 5000;
  TqdActiveGlyphSettings *FCloseGlyph;
  QColor FColor;
  QColor FForegroundColor;
  TGlyphPosition FGlyphPosition = TGlyphPosition::gpLeft;
  QFont FHeaderFont;
  int FHeaderSize = 22;
  TqdGlyphSettings *FLargeGlyph;
  TqdGlyphSettings *FSmallGlyph;
  TAlertOptions FOptions = aoCloseButton | aoOptionsLink;
  QString FOptionsText;
  TPopupLocation FPopupLocation = plRight;
  TMessageBeepSound FPopupSound = msNone;
  QString FText;
  TqdMargins *FTextMargins;
  Qt::Alignment FVerticalAlignment = Qt::AlignVCenter;
  bool FWordWrap = false;
};
