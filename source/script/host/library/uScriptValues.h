// Script values of the library functions: arrays to and from the shared
// array types, and the text and byte forms of arguments. Script arrays are
// variant arrays; only one-dimensional ones count as arrays here, anything
// else reads as an empty array.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/uPublicDefTypes.h"
#include "platform/uVariant.h"

class TfsMethodCall;

// The elements of a one-dimensional array (in index order); empty for any
// other value.
TArrVar ScriptVariants(const Variant &value);
// Their texts (an element that is itself an array gives an empty text).
TArrStr ScriptStrings(const Variant &value);
// Their integers (an element that does not read as one gives 0).
TArrInt ScriptIntegers(const Variant &value);

// A new array (low bound 0, variant elements) of the values.
Variant ScriptArray(const TArrVar &values);
Variant ScriptArray(const TArrStr &values);
Variant ScriptArray(const TArrInt &values);

// Argument i as a text (Null gives an empty text).
QString ScriptText(const TfsMethodCall &call, int i);
// Argument i as bytes: an 8-bit string byte for byte, any other value
// through its text in the system code page.
QByteArray ScriptBytes(const TfsMethodCall &call, int i);
// An 8-bit string result.
inline Variant ScriptByteResult(const QByteArray &bytes) {
  return Variant::FromAnsi(bytes);
}
