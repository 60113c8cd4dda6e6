// The dialogs of script threads (alert, input, and the engine's
// ShowMessage): the shell installs a provider that shows them; script
// threads call it on the main thread through the dispatcher, having let go
// of their execution lock. Without a provider a dialog answers as if its
// first button were pressed (input as if cancelled).
#pragma once

#include <QString>
#include <memory>

#include "platform/uVariant.h"

// The message types and button sets of alert, and the codes of the buttons.
namespace ScriptDialogs {
constexpr int MTError = 1;
constexpr int MTWarning = 2;
constexpr int MTInformation = 3;
constexpr int MBOkCancel = 1;
constexpr int MBAbortRetryIgnore = 2;
constexpr int MBYesNoCancel = 3;
constexpr int MBYesNo = 4;
constexpr int MBRetryCancel = 5;
constexpr int MROK = 1;
constexpr int MRCancel = 2;
constexpr int MRAbort = 3;
constexpr int MRRetry = 4;
constexpr int MRIgnore = 5;
constexpr int MRYes = 6;
constexpr int MRNo = 7;
// The code of the first button of a set (OK alone for unknown sets).
int FirstButton(int buttons);
}  // namespace ScriptDialogs

class TScriptDialogProvider {
 public:
  virtual ~TScriptDialogProvider() = default;
  // A modal message box (type and buttons as alert takes them); the code of
  // the pressed button. Main thread.
  virtual int Alert(const QString &text, int type, int buttons) = 0;
  // An input box; the entered text, or the Boolean false when cancelled.
  // Main thread.
  virtual Variant Input(const QString &title, const QString &prompt, const QString &defaultValue) = 0;
};

void SetScriptDialogProvider(std::shared_ptr<TScriptDialogProvider> provider);
std::shared_ptr<TScriptDialogProvider> ScriptDialogProvider();

// From a script thread: shows the dialog on the main thread and waits.
int ShowScriptAlert(const QString &text, int type, int buttons);
Variant ShowScriptInput(const QString &title, const QString &prompt, const QString &defaultValue);
