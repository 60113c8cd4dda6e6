// The engine page of a browser control (see QdWebPage.h).
#include "shell/web/QdWebPage.h"

#include "shell/web/QdWeb.h"

namespace {

// Passes the engine's callbacks on to FBrowser and falls back on the engine's own dialogs where
// the browser does not take them. The prompt can also carry channel text, so it has three
// outcomes: answered, refused, or shown as an ordinary prompt. Alerts and confirms share the
// OnShowMessage handler, which tells them apart by the type constant.
constexpr int AlertType = 0x30;    // exclamation, OK
constexpr int ConfirmType = 0x21;  // question, OK and Cancel

}  // namespace

TQdWebPage::TQdWebPage(QWebEngineProfile *Profile, TQdWB *Browser)
    : QWebEnginePage(Profile, Browser), FBrowser(Browser) {}

bool TQdWebPage::acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool MainFrame) {
  return FBrowser->BeforeNavigate(Url, Type, MainFrame);
}

bool TQdWebPage::javaScriptPrompt(const QUrl &Origin, const QString &Text, const QString &Default, QString *Result) {
  // Lives until the method returns, so it also spans the engine's own dialog at the end.
  const TQdWB::TPageCall call(*FBrowser);
  bool channel = false;
  if (FBrowser->Prompt(Origin, Text, Result, channel)) {
    return true;
  }
  if (channel) {
    return false;  // refused: the page's prompt answers null, nothing is shown
  }
  return QWebEnginePage::javaScriptPrompt(Origin, Text, Default, Result);
}

void TQdWebPage::javaScriptAlert(const QUrl &Origin, const QString &Text) {
  const TQdWB::TPageCall call(*FBrowser);
  int result = 1;
  bool handled = false;
  if (FBrowser->OnShowMessage) {
    FBrowser->OnShowMessage(FBrowser, Text, QString(), AlertType, result, handled);
  }
  if (!handled) {
    QWebEnginePage::javaScriptAlert(Origin, Text);
  }
}

bool TQdWebPage::javaScriptConfirm(const QUrl &Origin, const QString &Text) {
  const TQdWB::TPageCall call(*FBrowser);
  // Stays 0 when a handler sets handled but no result, and the page's confirm then answers false;
  // only 1 counts as OK.
  int result = 0;
  bool handled = false;
  if (FBrowser->OnShowMessage) {
    FBrowser->OnShowMessage(FBrowser, Text, QString(), ConfirmType, result, handled);
  }
  if (!handled) {
    return QWebEnginePage::javaScriptConfirm(Origin, Text);
  }
  return result == 1;
}

void TQdWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString &Message, int Line,
                                          const QString &Source) {
  if (Level == ErrorMessageLevel && FBrowser->OnScriptError) {
    FBrowser->OnScriptError(FBrowser, Line, 0, 0, Message, Source);
  }
}
