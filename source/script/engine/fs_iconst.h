// The engine's messages: the seventeen texts that the compiler and the
// builder report, and the few run-time errors of the interpreter itself.
// Messages that end in ": " are followed by a name between single quotes.
#pragma once

#include <QString>

namespace fsconst {

// Compiler and builder (the script's error text after a failed compile).
extern const QString SLangNotFound;       // "Language '%s' not found"
extern const QString SInvalidLanguage;    // "Invalid language definition"
extern const QString SIdRedeclared;       // "Identifier redeclared: "
extern const QString SUnknownType;        // "Unknown type: "
extern const QString SIncompatibleTypes;  // "Incompatible types"
extern const QString SIdUndeclared;       // "Undeclared identifier: "
extern const QString SClassRequired;      // "Class type required"
extern const QString SIndexRequired;      // "Index required"
extern const QString SStringError;        // "Strings doesn't have properties or methods"
extern const QString SClassError;         // "Class %s does not have a default property"
extern const QString SArrayRequired;      // "Array type required"
extern const QString SVarRequired;        // "Variable required"
extern const QString SNotEnoughParams;    // "Not enough actual parameters"
extern const QString STooManyParams;      // "Too many actual parameters"
extern const QString SLeftCantAssigned;   // "Left side cannot be assigned to"
extern const QString SForError;           // "For loop variable must be numeric variable"
extern const QString SEventError;         // "Event handler must be a procedure"

// Builder limits against malformed intermediate form.
extern const QString SInvalidIL;       // "Invalid intermediate code"
[[noreturn]] void RaiseInvalidIL();    // raises SInvalidIL
extern const QString SBadArrayBounds;  // "Invalid array bounds"
extern const QString STooComplex;      // "Program nesting too deep"

// Run time.
extern const QString SStackOverflow;  // "Stack overflow"
extern const QString SInvalidObject;  // "Invalid object reference"
extern const QString SRangeError;     // "Range check error"
extern const QString SNoSuchMember;   // "Undeclared identifier: "

// "Undeclared identifier: 'x'" and the like.
QString WithName(const QString &message, const QString &name);

}  // namespace fsconst
