// A menu item of the page menu and of the extensions' app menus: a page
// function to call (Func), or a script text (a page-menu script, or an app
// item's action triple Name + "||" + Prop + "||" + Url), and the browser
// whose page made it.
#pragma once

#include <QAction>
#include <QPointer>
#include <QString>

#include "script/host/bridge/QdWebBridge.h"

class TQdWB;

class TScriptMenuItem : public QAction {
  Q_OBJECT

 public:
  explicit TScriptMenuItem(QObject *Parent = nullptr) : QAction(Parent) {}

  TPageObjectRef Func;
  QString Script;
  QPointer<TQdWB> Browser;
};

// The three parts of an app item's action text; false unless it splits at
// "||" into exactly three.
bool SplitAppAction(const QString &Script, QString &Name, QString &Prop, QString &Url);
