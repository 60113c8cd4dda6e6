// Stores of script threads as script object text and from JSON text
// (Info2Json, Json2Info), on plain values.
#pragma once

#include <QString>

#include "common/uHashes.h"

// "{" key ":" "value" ... "}" in the store's iteration order: a key that is
// an identifier stands bare, any other key is quoted and escaped like the
// values (EscapeJsString between double quotation marks), so that the text
// evaluated as JavaScript gives data only.
QString InfoToObjectText(const TStringHash &info);
// Whether a key may stand bare: an ASCII letter, "_" or "$" or a letter of
// another script first, then those or ASCII digits.
bool IsObjectTextIdentifier(const QString &key);
// Adds the members of the top-level object (or the elements of the
// top-level array, under their index) of a JSON text: null an empty text,
// booleans "true"/"false", numbers with "." whatever the locale, strings as
// they are, arrays "{LISTOBJ}", objects "{OBJECT}". An empty text adds
// nothing; bad text raises TJSONError.
void JsonTextToInfo(const QString &text, TStringHash &info);
