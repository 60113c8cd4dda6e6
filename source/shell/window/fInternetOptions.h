// The "internet option" dialog of the settings menu: the proxy the web engine
// takes, in words, and buttons that clear the engine's cache, the cookies
// (the engine's store and the script threads' jar) and the visited links,
// each saying in the dialog what it did. It closes by its close button and
// by Escape.
//
// Main thread only.
#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <functional>

#include "controls/fNormal.h"

class QLabel;

// --- The engine's proxy (plain values) ---

// Qt WebEngine takes the system's proxy settings when Qt's proxy factory uses
// the system configuration, else Qt's application proxy.
enum class TEngineProxyKind { System, None, Server };
struct TEngineProxy {
  TEngineProxyKind Kind = TEngineProxyKind::None;
  QString Server;  // "host:port" of a proxy server (System: the one the system names, if any)
};
// UsesSystem: QNetworkProxyFactory::usesSystemConfiguration(); Application:
// QNetworkProxy::applicationProxy(); System: the system's proxy for a web
// address (read only when UsesSystem).
TEngineProxy EngineProxyOf(bool UsesSystem, const QNetworkProxy &Application, const QNetworkProxy &System);
// The proxy as Qt stands now.
TEngineProxy CurrentEngineProxy();
// The proxy's line of the dialog in the interface language, for example
// "代理：系统代理", "代理：无代理" or "代理：127.0.0.1:8080".
QString EngineProxyText(const TEngineProxy &Proxy);

// --- The dialog ---

class TInternetOptionsFrm : public TqdForm {
  Q_OBJECT

 public:
  // Cleans runs one cleaning of the settings menu by its UI text key
  // ("clean ie cache", "clean ie history"); the owner's.
  TInternetOptionsFrm(QWidget *Parent, std::function<void(const QString &Key)> Cleans);

  QLabel *ProxyLabel() const { return FProxy; }
  // What the last button did.
  QLabel *ResultLabel() const { return FResult; }

  // The buttons in the skin's text colour, framed and tinted with it.
  void ApplyTheme() override;

 protected:
  void keyPressEvent(QKeyEvent *Event) override;

 private:
  TqdGlassButton *AddTextButton(const QString &Name, const QString &Caption, std::function<void()> OnClick,
                                QWidget *Parent);
  void Done(const QString &Key);
  static void StyleButton(TqdGlassButton *Button);

  std::function<void(const QString &)> FCleans;
  QLabel *FProxy = nullptr;
  QLabel *FResult = nullptr;
  QList<TqdGlassButton *> FButtons;
};
