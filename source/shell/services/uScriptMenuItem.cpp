// A menu item of the page menu and the extensions' app menus (see uScriptMenuItem.h).
#include "shell/services/uScriptMenuItem.h"

#include <QStringList>

bool SplitAppAction(const QString &Script, QString &Name, QString &Prop, QString &Url) {
  const QStringList parts = Script.split(QStringLiteral("||"));
  if (parts.size() != 3) {
    return false;
  }
  Name = parts[0];
  Prop = parts[1];
  Url = parts[2];
  return true;
}
