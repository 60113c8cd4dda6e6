// The balloon hint: a balloon next to a control, shown on request, whose
// stem points where the program says (a corner or edge middle of the
// control, or a screen point), with a title and icon, a text that may hold
// links, an optional close button, and hiding on Enter, Escape or loss of
// focus. The shell points it at its buttons and the address bar, and pages
// show tips through it.
//
// Texts have no length limits beyond the title's MaxHintTitleLength; icon
// numbers out of range are brought into 0..6. The stem point, the hint-text
// split and the balloon's placement are plain values apart from the widgets.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

enum TTipIcon { tiNone, tiInfo, tiWarning, tiError, tiInfoLarge, tiWarningLarge, tiErrorLarge };
enum TTipAlignment {
  taTopLeft,
  taTopMiddle,
  taTopRight,
  taLeftMiddle,
  taRightMiddle,
  taBottomLeft,
  taBottomMiddle,
  taBottomRight,
  taCustom
};
enum TQdHintOption {
  kbhoActivateOnShow = 1,
  kbhoSetFocusToAssociatedWinContronOnDeactivate = 2,
  kbhoHideOnDeactivate = 4,
  kbhoHideWithEnter = 8,
  kbhoHideWithEsc = 16,
  kbhoSelectAllOnFocus = 32
};
using TQdHintOptions = int;  // TQdHintOption values or-ed

// --- Plain values, tested without a display ---

// The longest title shown (in UTF-16 units; a pair is never split).
constexpr int MaxHintTitleLength = 255;
// The first at most MaxUnits UTF-16 units of Text, one fewer where the cut
// would split a surrogate pair.
QString CutToCharacters(const QString &Text, int MaxUnits);
// An icon number as a TTipIcon, brought into 0..6.
TTipIcon TipIconOf(int Number);
// Where the stem points for an alignment: a corner or an edge's middle of
// Control (screen coordinates, Right and Bottom exclusive), or Custom.
QPoint HintStemPoint(TTipAlignment Alignment, const QRect &Control, QPoint Custom);

// A control's hint "title|text|icon": "|" and line breaks separate the lines.
struct THintTexts {
  QString Title;
  QString Text;
  TTipIcon Icon = tiNone;
};
THintTexts HintTextsOf(const QString &Hint);

// The balloon's stem.
constexpr int BalloonStemHeight = 14;
constexpr int BalloonStemWidth = 16;
// Where a balloon whose body has that size goes so that its stem points at
// Tip: below the point (stem up) unless only above it fits, near the
// point's left (centred with Centered), kept on Screen; Absolute keeps the
// body below-right of the point whatever the screen.
struct TBalloonPlacement {
  QRect Window;  // screen coordinates
  QRect Body;    // window coordinates
  QPoint Tip;    // window coordinates
  int StemLeft;  // the stem's base on the body's edge, window x
  bool StemUp;
};
TBalloonPlacement BalloonPlacement(QPoint Tip, QSize Body, const QRect &Screen, bool Centered, bool Absolute);

class TQdHint;

// The balloon window of a TQdHint.
class TQdHintWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TQdHintWindow(TQdHint *Hint);
  // The hint is going: the window only waits to be deleted.
  void Detach() { FHint = nullptr; }
  // Lays the balloon out for its hint's texts and places it at Tip.
  void ShowAt(QPoint Tip);
  QRect BodyRect() const { return FPlacement.Body; }
  // Where the stem's tip is, in window coordinates.
  QPoint TipPoint() const { return FPlacement.Tip; }
  QRect CloseButtonRect() const;
  QRect TextRect() const { return FTextRect; }
  // Whether a link of the text lies under a point of the window (balloon
  // links need no href).
  bool LinkAt(QPoint Pos) const;

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void keyReleaseEvent(QKeyEvent *Event) override;
  void changeEvent(QEvent *Event) override;

 private:
  QString HtmlText() const;
  QSize IconSize() const;

  TQdHint *FHint;
  TBalloonPlacement FPlacement{};
  QRect FIconRect;
  QRect FTitleRect;
  QRect FTextRect;
};

class TQdHint : public QObject {
  Q_OBJECT

 public:
  explicit TQdHint(QObject *Owner = nullptr);
  ~TQdHint() override;

  bool ParseLinks() const { return FParseLinks; }
  void SetParseLinks(bool Value);
  bool AutoGetTexts() const { return FAutoGetTexts; }
  void SetAutoGetTexts(bool Value);
  QWidget *AssociatedWinControl() const { return FAssociated; }
  void SetAssociatedWinControl(QWidget *Value);
  // 0..320; 0: no wrapping.
  int MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int Value);
  QColor BackColor() const { return FBackColor; }
  void SetBackColor(const QColor &Value);
  QColor ForeColor() const { return FForeColor; }
  void SetForeColor(const QColor &Value);
  // Used when the balloon follows the mouse (ShowWhenRequested off).
  int VisibleTime() const { return FVisibleTime; }
  void SetVisibleTime(int Value) { FVisibleTime = std::max(0, Value); }
  int DelayTime() const { return FDelayTime; }
  void SetDelayTime(int Value) { FDelayTime = std::max(0, Value); }
  QString TipTitle() const { return FTipTitle; }
  void SetTipTitle(const QString &Value);
  QString TipText() const { return FTipText; }
  void SetTipText(const QString &Value);
  TTipIcon TipIcon() const { return FTipIcon; }
  void SetTipIcon(TTipIcon Value);
  TTipAlignment TipAlignment() const { return FTipAlignment; }
  void SetTipAlignment(TTipAlignment Value);
  int CustomXPosition() const { return FCustom.x(); }
  void SetCustomXPosition(int Value) { FCustom.setX(Value); }
  int CustomYPosition() const { return FCustom.y(); }
  void SetCustomYPosition(int Value) { FCustom.setY(Value); }
  bool ShowWhenRequested() const { return FShowWhenRequested; }
  void SetShowWhenRequested(bool Value);
  bool Centered() const { return FCentered; }
  void SetCentered(bool Value);
  // Mouse input on the balloon goes through it to what lies beneath.
  bool ForwardMessages() const { return FForwardMessages; }
  void SetForwardMessages(bool Value);
  bool AbsolutePosition() const { return FAbsolutePosition; }
  void SetAbsolutePosition(bool Value);
  bool ShowCloseButton() const { return FShowCloseButton; }
  void SetShowCloseButton(bool Value);
  QFont Font() const { return FFont; }
  void SetFont(const QFont &Value);
  TQdHintOptions Options() const { return FOptions; }
  void SetOptions(TQdHintOptions Value) { FOptions = Value; }

  // The title and icon the balloon shows: the last non-empty title sent.
  QString ShownTitle() const { return FShownTitle; }
  TTipIcon ShownIcon() const { return FShownIcon; }
  // The screen point the stem points at.
  QPoint TrackPoint() const { return FTrackPoint; }
  bool IsShowing() const;
  TQdHintWindow *Window() const { return FWindow; }

  void Show();
  void ShowAligned(TTipAlignment Alignment);
  void ShowAt(int X, int Y);
  void ShowFor(const QString &Text, QWidget *Control, TTipAlignment Alignment);
  void ShowForAt(const QString &Text, QWidget *Control, int X, int Y);
  void Hide();
  // Lays the balloon out again when it shows.
  void Update();

 Q_SIGNALS:
  void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers, int X, int Y);
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
  void LinkClicked();

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  friend class TQdHintWindow;
  void SendTitle();
  // The balloon lost the focus or a key went up on it.
  void Deactivated();
  void KeyReleased(int Key);

  bool FParseLinks = false;
  bool FAutoGetTexts = false;
  QPointer<QWidget> FAssociated;
  int FMaxWidth = 0;
  QColor FBackColor;
  QColor FForeColor;
  int FVisibleTime = 3000;
  int FDelayTime = 1000;
  QString FTipTitle;
  QString FTipText;
  TTipIcon FTipIcon = tiInfo;
  TTipAlignment FTipAlignment = taTopLeft;
  QPoint FCustom;
  bool FShowWhenRequested = true;
  bool FCentered = false;
  bool FForwardMessages = false;
  bool FAbsolutePosition = false;
  bool FShowCloseButton = false;
  QFont FFont;
  TQdHintOptions FOptions = 0;

  QString FShownTitle;
  TTipIcon FShownIcon = tiNone;
  QPoint FTrackPoint;
  TQdHintWindow *FWindow;
  QTimer FDelayTimer;
  QTimer FVisibleTimer;
};
