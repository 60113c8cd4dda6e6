#include "shell/fMainApiWindow.h"

#include <QPointer>
#include <QTimer>

#include "common/uGlobalJS.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/fMain.h"
#include "shell/popup/fWindow.h"
#include "shell/web/QdWeb.h"

namespace PageApiWindow {

void Window(TPageApiCall &C) {
  const TPageObjectRef options = C.Has(0) ? VarToDispatchEx(C.Args.at(0)) : nullptr;
  if (!options) {
    C.Result = -1;
    return;
  }
  // A modal window answers when it has closed: the page's side waits,
  // asking windowwait, while the engine serves the other pages.
  int handle = 0;
  const int result = OpenPopupWindow(&C.Window, PopupWindowOptionsFrom(options), C.Sender, &handle);
  if (handle == 0) {
    C.Result = result;
    return;
  }
  C.Result = Variant(TDispatchRef(
      std::make_shared<TJSObject>(QList<TJSObject::TMember>{{QStringLiteral("modalWait"), Variant(handle)}})));
}

void WindowClose(TPageApiCall &C) {
  auto *window = C.Sender ? qobject_cast<TWindowFrm *>(C.Sender->window()) : nullptr;
  if (!window) {
    return;  // only a pop-up's page closes its window
  }
  // Asked like the close button, once the page's call has returned.
  QPointer<TWindowFrm> target = window;
  QTimer::singleShot(0, window, [target] {
    if (target) {
      target->RequestClose();
    }
  });
}

void PopWindow(TPageApiCall &C) {
  if (C.Count >= 2 && C.Has(1)) {
    int id = 0;
    QString command;
    try {
      id = C.Args.at(0).ToInt();
      command = C.Text(1);
    } catch (const std::exception &) {
      return;  // no notice of that id
    }
    CloseScriptNotice(id, command);
    return;
  }
  const TPageObjectRef options = C.Has(0) ? VarToDispatchEx(C.Args.at(0)) : nullptr;
  C.Result = ScriptNoticeFromOptions(options);
}

}  // namespace PageApiWindow
