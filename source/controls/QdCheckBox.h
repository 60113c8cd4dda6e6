// The program's hand-drawn check box: a 13 x 13 box left, right, above or
// below its caption, four mark shapes, a grey third state, a flat or sunken
// box and a hover frame. The message dialog uses one for "do not ask again".
//
// The state rules (TQdCheckState) and the layout (CheckBoxLayout) are plain
// values apart from the widget. Main thread only.
#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

enum TPositionCheck { cbDroite, cbGauche, cbBas, cbHaut };  // box right, left, below, above
enum TStickForm { cbCroix, cbNormal, cbRond, cbCarre };     // cross, tick, round, square
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TQStyle { cbTransparent, cbVisible };  // caption background

// Checked and State as their writers keep them.
struct TQdCheckState {
  bool Checked = false;
  TCheckBoxState State = cbUnchecked;
  bool AllowGrayed = false;

  // Nothing when unchanged. From unchecked: grey with AllowGrayed (Checked
  // stays false), else checked; from checked: unchecked; from grey: checked.
  // False when nothing changed.
  bool SetChecked(bool Value);
  // Nothing when unchanged. Checked follows (true only for cbChecked); grey
  // without AllowGrayed switches AllowGrayed on.
  bool SetState(TCheckBoxState Value);
  // A left click: SetChecked(!Checked), so the cycle is unchecked, checked,
  // unchecked, or with AllowGrayed unchecked, grey, checked, unchecked.
  void Click() { SetChecked(!Checked); }
};

// Where the box and the caption go, and the control's size.
struct TQdCheckLayout {
  QSize ControlSize;
  QPoint Box;      // top-left of the 13 x 13 box
  QPoint Caption;  // top-left of the caption text
};
constexpr int CheckBoxSize = 13;
// The box beside the caption (cbGauche) sizes the control to the caption
// plus 20 and at least the box's height; below it (cbBas) the control is as
// wide as the caption but never narrower than the box; right of it and above
// it the control keeps Current.
TQdCheckLayout CheckBoxLayout(TPositionCheck Position, QSize Caption, QSize Current);

class TQdCheckBox : public QWidget {
  Q_OBJECT

 public:
  explicit TQdCheckBox(QWidget *Parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Text);
  TPositionCheck PositionCheck() const { return FPosition; }
  void SetPositionCheck(TPositionCheck Value);
  TStickForm StickForm() const { return FStick; }
  void SetStickForm(TStickForm Value);
  bool Checked() const { return FState.Checked; }
  void SetChecked(bool Value);
  TCheckBoxState State() const { return FState.State; }
  void SetState(TCheckBoxState Value);
  bool AllowGrayed() const { return FState.AllowGrayed; }
  void SetAllowGrayed(bool Value) { FState.AllowGrayed = Value; }
  bool Check3D() const { return FCheck3D; }
  void SetCheck3D(bool Value);
  bool CheckTransparent() const { return FCheckTransparent; }
  void SetCheckTransparent(bool Value);
  bool StickGrayedPlein() const { return FStickGrayedPlein; }
  void SetStickGrayedPlein(bool Value);
  bool CheckMouseMouve() const { return FCheckMouseMouve; }
  void SetCheckMouseMouve(bool Value) { FCheckMouseMouve = Value; }
  TQStyle Style() const { return FStyle; }
  void SetStyle(TQStyle Value);

  // Box fill, marks, the grey state's dots, the hover frames, and the
  // caption background of cbVisible; call update() after changing them.
  QColor ColorFont = QColor(0xFF, 0xFF, 0xFF);
  QColor ColorStick = QColor(0, 0, 0);
  QColor ColorStickGrayed = QColor(0x80, 0x80, 0x80);
  QColor ColorFontGrayed1 = QColor(0xC0, 0xC0, 0xC0);
  QColor ColorFontGrayed2 = QColor(0xFF, 0xFF, 0xFF);
  QColor ColorFontGrayedMouse1 = QColor(0xF2, 0xD9, 0xB3);  // $B3D9F2 with red in the low byte
  QColor ColorFontGrayedMouse2 = QColor(0xEC, 0xC8, 0x93);  // $93C8EC
  QColor Color = QColor(0xF0, 0xF0, 0xF0);

  bool IsHovered() const { return FHover; }
  // The current layout (for tests and owners that place the control).
  TQdCheckLayout Layout() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  // After a left click changed the state.
  void Clicked();

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void enterEvent(QEnterEvent *Event) override;
  void leaveEvent(QEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  QSize CaptionSize() const;
  // Sizes the control when its caption, font or box place change.
  void Relayout();
  void PaintMark(class QPainter &Painter, QPoint Box, const QColor &Mark) const;

  QString FCaption;
  TPositionCheck FPosition = cbGauche;
  TStickForm FStick = cbNormal;
  TQdCheckState FState;
  bool FCheck3D = false;
  bool FCheckTransparent = true;
  bool FStickGrayedPlein = false;
  bool FCheckMouseMouve = true;
  TQStyle FStyle = cbTransparent;
  bool FHover = false;
  bool FPressed = false;
};
