// Small shared pieces of the page-parsing functions: bounded regular
// expressions that treat a rule that does not compile as matching nothing,
// the address test, and the "(*)" form of URL rules.
#pragma once

#include <QString>
#include <memory>

#include "common/uRegExp.h"

// http: or https: (any case) at the start.
bool IsWebUrl(const QString &Url);
// A compiled expression, or null when it does not compile.
std::unique_ptr<TRegExp> NewRegex(const QString &Pattern, int Options);
// The first match of Re in Subject (Re keeps it); false for a null Re.
bool RegexFinds(TRegExp *Re, const QString &Subject);
// Match() that counts an expression that does not compile as no match.
bool SafeMatch(TRegExp &Re);
// An entry with "(*)": its regular-expression characters escaped, every
// "(*)" as "(.*?)".
QString CaptureMarksToRegex(const QString &Entry);
