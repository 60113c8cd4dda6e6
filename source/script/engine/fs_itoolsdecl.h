// Declaration texts and type compatibility. Host functions, procedures and
// methods are registered with a declaration text in the style of a "Pascal"
// heading ("function IntToStr(i: Integer): String", "procedure Inc(var i:
// Integer; incr: Integer = 1)"); ParseDeclaration turns one into a method
// item. The builder and the registration share the constant reader and the
// compatibility rules.
#pragma once

#include <QString>
#include <vector>

#include "platform/uVariant.h"
#include "script/engine/fs_iinterpreteritems.h"

class TfsScript;

// The method item of a declaration text: name, result type (a "function"
// without ":" has a Variant result), parameters with their var flags and
// defaults, and the macro flag ("macrofunction", "macroprocedure"). Named
// defaults ("icase:boolean=true") take the current value of the script's
// item of that name. Raises Exception for a text that ends inside the
// parameter list or names no function.
TfsMethodHelper *ParseDeclaration(const QString &text, TfsScript *script);

// A constant token of the intermediate form or a declaration: 'text'
// between single quotes, a decimal or "$" hexadecimal integer (32-bit, or
// 64-bit beyond that range), else a number with "." as the decimal
// separator whatever the locale. Raises EConvertError for anything else.
Variant ParseConstant(const QString &token);

// "line:col" -> (col, line); both 0 for an empty or malformed text.
void PositionPair(const QString &text, int &col, int &line);

// The names of a list separated by commas and ASCII blanks, without empty ones.
QStringList SplitNames(const QString &text);

// The type code a type name denotes in a script: the type of the item of
// that name, fvtClass when no item has it.
TfsVarType StrToVarType(const QString &typeName, TfsScript *script);

// Type compatibility (target a, source b). Class types need the script to
// find the classes by their type names.
bool TypesCompatible(TfsVarType a, const QString &aName, TfsVarType b, const QString &bName, TfsScript *script);
// A variable v receiving an expression e: compatible types, except that an
// integer variable does not take a float; or v's type name is "string" and e
// has none; or the type names are equal ignoring case.
bool AssignCompatible(const TfsCustomVariable *v, const TfsCustomVariable *e, TfsScript *script);

// One argument of a formatting function, by the Variant's kind: integers,
// 64-bit integers, reals (double and date), the full text of every string
// kind, booleans; anything else is the integer 0.
struct TfsConstArg {
  enum TKind { Integer, Int64, Extended, String, Boolean } Kind = Integer;
  qint64 IntValue = 0;
  double FloatValue = 0;
  bool BoolValue = false;
  QString Text;
};
// The elements of a one-dimensional array, in order; a value that is no
// array gives one entry.
std::vector<TfsConstArg> VariantsToConstArray(const Variant &values);
