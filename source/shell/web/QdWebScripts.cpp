// The page scripts built into the program (see QdWebScripts.h).
#include "shell/web/QdWebScripts.h"

#include <QFile>
#include <QStringList>

#include "shell/web/QdWebWire.h"

QString PageScript(const QString &FileName) {
  QFile file(QStringLiteral(":/quenda/web/") + FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    return QString();
  }
  return QString::fromUtf8(file.readAll());
}

QString PageScriptCall(const QString &Script, const QJsonArray &Args) {
  QStringList args;
  for (const QJsonValue &arg : Args) {
    args << QdWire::ScriptLiteral(arg);
  }
  // Line breaks around the script: it may end in a line comment.
  return QStringLiteral("(\n") + Script + QStringLiteral("\n)(") + args.join(QLatin1Char(',')) + QStringLiteral(");");
}
