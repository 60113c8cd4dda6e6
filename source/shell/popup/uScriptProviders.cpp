// Alert, input and the desktop that the program gives the scripts of its user interface (see uScriptProviders.h).
#include "shell/popup/uScriptProviders.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "controls/fShowMessage.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "script/host/library/uScriptDesktop.h"
#include "script/host/library/uScriptDialogs.h"

// Lets scripts show alerts and input boxes and use the clipboard. InstallScriptProviders registers
// two objects with the script host; their methods call the dialog functions here or touch the
// clipboard directly. Whatever needs the user interface runs inside RunOnUiThread, in a lambda
// that works on the caller's variables by reference, and the result is read once that call has
// returned. If the lambda could not run, the alert answers with the set's first button and the
// input counts as cancelled.
int ScriptAlertWithDialog(const QString &Text, int Type, int Buttons) {
  using namespace ScriptDialogs;
  // Pairs the Qt button with the code the script gets for it, so the box, the Escape choice and
  // the answer all read from one list. The first entry is also the default button.
  struct TButton {
    QMessageBox::StandardButton Button;
    int Code;
  };
  std::vector<TButton> set;
  switch (Buttons) {
    case MBOkCancel:
      set = {{QMessageBox::Ok, MROK}, {QMessageBox::Cancel, MRCancel}};
      break;
    case MBAbortRetryIgnore:
      set = {{QMessageBox::Abort, MRAbort}, {QMessageBox::Retry, MRRetry}, {QMessageBox::Ignore, MRIgnore}};
      break;
    case MBYesNoCancel:
      set = {{QMessageBox::Yes, MRYes}, {QMessageBox::No, MRNo}, {QMessageBox::Cancel, MRCancel}};
      break;
    case MBYesNo:
      set = {{QMessageBox::Yes, MRYes}, {QMessageBox::No, MRNo}};
      break;
    case MBRetryCancel:
      set = {{QMessageBox::Retry, MRRetry}, {QMessageBox::Cancel, MRCancel}};
      break;
    default:
      set = {{QMessageBox::Ok, MROK}};
      break;
  }
  // Escape and the close box: Cancel, else No, else the first button.
  int dismissed = set.front().Code;
  for (const TButton &b : set) {
    // Yes No Cancel goes from Yes to No to Cancel; Abort Retry Ignore has neither code and stays
    // at Abort. The test on MRNo keeps a Cancel already found, whatever the order of the set.
    if (b.Code == MRCancel || (b.Code == MRNo && dismissed != MRCancel)) {
      dismissed = b.Code;
    }
  }
  // Starts as the dismissal code, so a box that ends without a clicked button still gives a valid
  // answer.
  int answer = dismissed;
  const bool shown = RunOnUiThread([&] {
    QMessageBox box(Type == MTError     ? QMessageBox::Critical
                    : Type == MTWarning ? QMessageBox::Warning
                                        : QMessageBox::Information,
                    GetUIText(QStringLiteral("tip")), Text.left(MaxMessageLength));
    // Set explicitly because Qt would otherwise guess the format, and a script's text holding tags
    // would be drawn as rich text.
    box.setTextFormat(Qt::PlainText);
    for (const TButton &b : set) {
      QAbstractButton *button = box.addButton(b.Button);
      if (b.Code == dismissed) {
        box.setEscapeButton(button);
      }
    }
    box.setDefaultButton(set.front().Button);
    box.exec();
    for (const TButton &b : set) {
      // Buttons are compared by pointer; the null test keeps a missing clicked button from
      // matching a missing standard button.
      if (box.clickedButton() != nullptr && box.clickedButton() == box.button(b.Button)) {
        answer = b.Code;
      }
    }
  });
  return shown ? answer : ScriptDialogs::FirstButton(Buttons);
}

// Value is written only on acceptance, so after a false the caller's string is as it was.
bool ScriptInputWithDialog(const QString &Title, const QString &Prompt, const QString &Default, QString &Value) {
  bool accepted = false;
  RunOnUiThread([&] {
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("scriptinput"));
    dialog.setWindowTitle(Title);
    // The dialog on the stack is the parent of the layout and the widgets and deletes them, so
    // none is deleted here.
    auto *layout = new QVBoxLayout(&dialog);
    auto *prompt = new QLabel(Prompt, &dialog);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    auto *edit = new QLineEdit(Default, &dialog);
    edit->selectAll();
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *ok = buttons->addButton(GetUIText(QStringLiteral("yes")), QDialogButtonBox::AcceptRole);
    buttons->addButton(GetUIText(QStringLiteral("no")), QDialogButtonBox::RejectRole);
    // Enter in the line accepts the dialog through this default button.
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(360);
    edit->setFocus();
    if (dialog.exec() == QDialog::Accepted) {
      Value = edit->text();
      accepted = true;
    }
  });
  return accepted;
}

namespace {

class TProgramScriptDialogs : public TScriptDialogProvider {
 public:
  int Alert(const QString &text, int type, int buttons) override { return ScriptAlertWithDialog(text, type, buttons); }
  Variant Input(const QString &title, const QString &prompt, const QString &defaultValue) override {
    QString value;
    if (ScriptInputWithDialog(title, prompt, defaultValue, value)) {
      return Variant(value);
    }
    // The boolean false, not an empty text, so that a script can tell a cancelled box from one
    // accepted with nothing entered.
    return Variant(false);
  }
};

// The clipboard is the program's; windows of other programs (found by class
// or title, sent messages) cannot be reached, so none is found and messages
// go nowhere.
class TProgramDesktop : public TScriptDesktop {
 public:
  void CopyToClipboard(const QString &Text) override {
    RunOnUiThread([&Text] {
      // Qt may have no clipboard to give; the copy is then dropped silently.
      if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(Text);
      }
    });
  }
  int FindWindow(const QString &, const QString &) override { return 0; }
  int FindWindowEx(int, int, const QString &, const QString &) override { return 0; }
  void SendMessage(int, quint32, qint64, qint64) override {}
  void PostMessage(int, quint32, qint64, qint64) override {}
};

}  // namespace

void InstallScriptProviders() {
  SetScriptDialogProvider(std::make_shared<TProgramScriptDialogs>());
  SetScriptDesktop(std::make_shared<TProgramDesktop>());
}
