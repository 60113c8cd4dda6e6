// Dialogs of script threads, shown on the main thread.
#include "script/host/library/uScriptDialogs.h"

#include <mutex>

#include "script/host/thread/uMainThread.h"

namespace {

// Lets script threads show alert and input dialogs through a provider that can be replaced at run
// time. The provider sits in one slot guarded by this lock; the show functions take a copy of it,
// start from a default answer and have the dispatcher run the dialog on the main thread. If the
// provider or the dispatcher is absent, the default is returned.
std::mutex gProviderLock;
std::shared_ptr<TScriptDialogProvider> &ProviderSlot() {
  static auto *slot = new std::shared_ptr<TScriptDialogProvider>;  // outlives every static object
  return *slot;
}

}  // namespace

namespace ScriptDialogs {

int FirstButton(int buttons) {
  switch (buttons) {
    case MBOkCancel:
      return MROK;
    case MBAbortRetryIgnore:
      return MRAbort;
    case MBYesNoCancel:
    case MBYesNo:
      return MRYes;
    case MBRetryCancel:
      return MRRetry;
    default:
      return MROK;
  }
}

}  // namespace ScriptDialogs

void SetScriptDialogProvider(std::shared_ptr<TScriptDialogProvider> provider) {
  // The previous provider may be destroyed in this assignment with the lock held, so its
  // destructor must not call back into these two functions.
  std::lock_guard<std::mutex> lock(gProviderLock);
  ProviderSlot() = std::move(provider);
}

std::shared_ptr<TScriptDialogProvider> ScriptDialogProvider() {
  // Returns a shared copy, so a dialog in progress keeps its provider alive if another is
  // installed meanwhile.
  std::lock_guard<std::mutex> lock(gProviderLock);
  return ProviderSlot();
}

int ShowScriptAlert(const QString &text, int type, int buttons) {
  // Without a dialog this is the result: MBYesNo gives MRYes, 6.
  int answer = ScriptDialogs::FirstButton(buttons);
  const std::shared_ptr<TScriptDialogProvider> provider = ScriptDialogProvider();
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (provider && dispatcher) {
    // Capturing by reference relies on Send returning only after the dialog has been answered.
    dispatcher->Send([&] { answer = provider->Alert(text, type, buttons); });
  }
  return answer;
}

Variant ShowScriptInput(const QString &title, const QString &prompt, const QString &defaultValue) {
  // The Boolean false means cancelled, which keeps it apart from an empty text the user confirmed.
  Variant answer(false);
  const std::shared_ptr<TScriptDialogProvider> provider = ScriptDialogProvider();
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (provider && dispatcher) {
    dispatcher->Send([&] { answer = provider->Input(title, prompt, defaultValue); });
  }
  return answer;
}
