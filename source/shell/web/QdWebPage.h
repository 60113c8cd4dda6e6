// The engine page of a browser control: hands the engine's questions
// (navigations, prompts, alerts, confirms, console errors) to its TQdWB.
#pragma once

#include <QWebEnginePage>

class TQdWB;

class TQdWebPage : public QWebEnginePage {
 public:
  TQdWebPage(QWebEngineProfile *Profile, TQdWB *Browser);
  TQdWB *Browser() const { return FBrowser; }

 protected:
  bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool MainFrame) override;
  bool javaScriptPrompt(const QUrl &Origin, const QString &Text, const QString &Default, QString *Result) override;
  void javaScriptAlert(const QUrl &Origin, const QString &Text) override;
  bool javaScriptConfirm(const QUrl &Origin, const QString &Text) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString &Message, int Line,
                                const QString &Source) override;

 private:
  TQdWB *FBrowser;
};
