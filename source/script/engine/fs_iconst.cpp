// The engine's message texts.
#include "script/engine/fs_iconst.h"

#include "platform/uException.h"

namespace fsconst {

const QString SLangNotFound = QStringLiteral("Language '%s' not found");
const QString SInvalidLanguage = QStringLiteral("Invalid language definition");
const QString SIdRedeclared = QStringLiteral("Identifier redeclared: ");
const QString SUnknownType = QStringLiteral("Unknown type: ");
const QString SIncompatibleTypes = QStringLiteral("Incompatible types");
const QString SIdUndeclared = QStringLiteral("Undeclared identifier: ");
const QString SClassRequired = QStringLiteral("Class type required");
const QString SIndexRequired = QStringLiteral("Index required");
const QString SStringError = QStringLiteral("Strings doesn't have properties or methods");
const QString SClassError = QStringLiteral("Class %s does not have a default property");
const QString SArrayRequired = QStringLiteral("Array type required");
const QString SVarRequired = QStringLiteral("Variable required");
const QString SNotEnoughParams = QStringLiteral("Not enough actual parameters");
const QString STooManyParams = QStringLiteral("Too many actual parameters");
const QString SLeftCantAssigned = QStringLiteral("Left side cannot be assigned to");
const QString SForError = QStringLiteral("For loop variable must be numeric variable");
const QString SEventError = QStringLiteral("Event handler must be a procedure");

const QString SInvalidIL = QStringLiteral("Invalid intermediate code");
const QString SBadArrayBounds = QStringLiteral("Invalid array bounds");
const QString STooComplex = QStringLiteral("Program nesting too deep");

const QString SStackOverflow = QStringLiteral("Stack overflow");
const QString SInvalidObject = QStringLiteral("Invalid object reference");
const QString SRangeError = QStringLiteral("Range check error");
const QString SNoSuchMember = QStringLiteral("Undeclared identifier: ");

QString WithName(const QString &message, const QString &name) {
  return message + QLatin1Char('\'') + name + QLatin1Char('\'');
}

void RaiseInvalidIL() {
  throw Exception(SInvalidIL);
}

}  // namespace fsconst
