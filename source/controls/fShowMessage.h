// The program's modal message box: a skinned window with a centred,
// word-wrapped plain-text message under the caption strip, the buttons "yes"
// and "no" at the bottom right, and an optional check box for a choice that
// is not to be asked again.
//
// Main thread only (ShowMessageOnUiThread in uDialogProviders.h carries a
// call from another thread).
#pragma once

#include <QString>
#include <QWidget>

#include "controls/fNormal.h"

class QScrollArea;
class TQdCheckBox;

// The answers of ShowMessageBox.
constexpr int mrYes = 1;        // the first button
constexpr int mrNo = 2;         // the second button
constexpr int mrDismissed = 3;  // Escape, or the window closed without a button: no choice was made

// The longest message shown; the rest is cut and "…" is shown.
constexpr qsizetype MaxMessageLength = 65536;

// The dialog's height for a message of TextHeight pixels: TextHeight + 110,
// at most AvailableHeight (the screen's room), so the buttons stay on the
// screen; the message then scrolls in the room left to it.
struct TMessageDialogLayout {
  int FormHeight;
  int MessageHeight;  // the room of the message
  bool Scrolls;
};
TMessageDialogLayout MessageDialogLayout(int TextHeight, int AvailableHeight);

// Plain text, lines centred and wrapped at words (a word longer than the
// line is broken), never read as markup.
class TqdMessageText : public QWidget {
 public:
  explicit TqdMessageText(QWidget *Parent = nullptr);
  void SetText(const QString &Text);
  QString Text() const { return FText; }
  // The height the text takes when wrapped at Width.
  int TextHeight(int Width) const;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  QString FText;  // line breaks as U+2028
};

class TShowMessageFrm : public TqdForm {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 415;
  static constexpr int DesignHeight = 152;
  static constexpr int TextMargin = 10;  // on either side of the message

  explicit TShowMessageFrm(QWidget *Parent = nullptr);

  // Fills the dialog (the steps of ShowMessageBox before it is shown).
  // CheckVar, when not null, is read now and written on every click of the
  // check box; it must stay valid while the dialog lives.
  void Setup(const QString &Msg, const QString &Caption, bool *CheckVar, const QString &CheckCaption,
             const QString &YesCaption, const QString &NoCaption);
  // Shows the dialog modally and answers when it closes: mrYes, mrNo or
  // mrDismissed.
  int ShowModal();
  int ModalResult() const { return FModalResult; }
  // Sets the answer and closes the dialog.
  void SetModalResult(int Result);

  TQdCheckBox *CheckBox() const { return FCheckBox; }
  QAbstractButton *YesButton() const { return FindToolButton(QStringLiteral("yes")); }
  QAbstractButton *NoButton() const { return FindToolButton(QStringLiteral("no")); }
  TqdMessageText *MessageText() const { return FMessage; }
  QScrollArea *MessageArea() const { return FMessageArea; }

 Q_SIGNALS:
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

 private:
  QWidget *FBtnPanel = nullptr;
  QScrollArea *FMessageArea = nullptr;
  TqdMessageText *FMessage = nullptr;
  TQdCheckBox *FCheckBox = nullptr;
  bool *FCheckVar = nullptr;
  int FModalResult = 0;
};

// Shows the message dialog and answers mrYes when "yes" was pressed, mrNo for
// "no", mrDismissed for Escape or a close without a button. Caption empty:
// GetUIText("confirm"). CheckVar not null: the check box shows CheckCaption
// with CheckVar's state, and each click writes the new state into CheckVar
// (the dialog never outlives this call). YesCaption, NoCaption: the button
// texts when not empty; NoCaption "hide" hides the "no" button.
int ShowMessageBox(const QString &Msg, const QString &Caption = QString(), bool *CheckVar = nullptr,
                   const QString &CheckCaption = QString(), const QString &YesCaption = QString(),
                   const QString &NoCaption = QString());
