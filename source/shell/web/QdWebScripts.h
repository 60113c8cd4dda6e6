// The page scripts built into the program: the files of scripts/ (a Qt
// resource under ":/quenda/web/"), and the one way values go into them.
// A script that takes values is a function expression; PageScriptCall calls
// it with each value written as a literal (QdWire::ScriptLiteral), so that a
// value is never read as script text.
#pragma once

#include <QJsonArray>
#include <QString>

// The text of scripts/FileName; empty when the program has no such script.
// Callers keep it (a function-local static): it is read on every call.
QString PageScript(const QString &FileName);
// Script (a function expression) called with Args: "(Script)(a, b, ...)".
QString PageScriptCall(const QString &Script, const QJsonArray &Args);
