// Text and time functions of the public function unit: case-insensitive
// search through the upper-case table, cutting and splitting, escapes for
// SQL and JavaScript literals, and Unix time stamps. All functions are
// thread-safe; positions are 1-based UTF-16 code-unit positions.
#pragma once

#include <QString>
#include <QStringList>

#include "common/uPublicDefTypes.h"
#include "platform/uRtl.h"

class TRegExp;
class Variant;

// Joins lists that travel as one text, and alternatives of patterns.
inline const QString ListSeparator = QStringLiteral("||");

// The upper-case table: entry i is Qt's upper-case form of code unit i
// (QChar::toUpper, independent of the locale), built once.
const char16_t *UpperCaseTable();
inline char16_t UpperCaseUnit(char16_t unit) {
  return UpperCaseTable()[unit];
}
// The text with every code unit mapped through the table.
QString UpperCaseText(const QString &text);

// Position of substr in source at or after index, ignoring case through the
// upper-case table; 0 when absent, when source is empty or when index <= 0.
// An empty substr is found at index.
int posex(const QString &substr, const QString &source, int index = 1);
inline int instr(const QString &substr, const QString &source, int index = 1) {
  return posex(substr, source, index);
}
// Every occurrence of Old (ignoring case) replaced by New; an empty Old
// changes nothing.
QString ReplaceAllText(const QString &Text, const QString &Old, const QString &New);
// Old replaced by New, ignoring case through the upper-case table when
// IgnoreCase, every occurrence when All (else the first); the search goes on
// after each replacement. An empty Old or Text changes nothing.
QString StringReplace(const QString &Text, const QString &Old, const QString &New, bool IgnoreCase, bool All);
// Index of the first element equal to Text ignoring ASCII case; -1.
int IndexOfText(const QString &Text, const QStringList &list);
// "#13" -> CR, "#10" -> LF, "#space" -> nothing; Reverse: CR -> "#13",
// LF -> "#10".
QString ReplaceTargetEscapes(const QString &Text, bool Reverse = false);
// The text as an SQL literal: every "'" doubled, "'" before and after.
QString sqlquot(const QString &sql);
// True when every character is "0".."9" (true for the empty text).
bool IsAllDigits(const QString &Text);
// True when the whole text reads as a 32-bit integer (TryStrToInt rules).
bool isnumeric(const QString &source);
// Default for Null (and for a value whose text does not read as an
// integer), else the value's text read as an integer.
int VarToIntDef(const Variant &Value, int Default);

// The text between StartStr and OverStr, both searched from the start of
// Source ignoring case; empty when OverStr lies before the end of StartStr.
// With only StartStr found and CanSkipOver: everything after StartStr.
QString getmidstr(const QString &Source, const QString &StartStr, const QString &OverStr, bool CanSkipOver = false);
// The text after / before the first Marker (case-sensitive), trimmed; the
// whole text trimmed when Marker is absent.
QString StrAfter(const QString &Text, const QString &Marker);
QString StrBefore(const QString &Text, const QString &Marker);

// The body of a JavaScript string literal (single or double quotes) whose
// evaluation gives Text back and never code: backslash, CR, LF, quotes,
// other control characters, U+2028, U+2029, "<" and lone surrogates are
// escaped.
QString EscapeJsString(const QString &Text);

// Source cut at every SplitStr (case-sensitive); the text after the last one
// is the last element; an empty SplitStr gives the whole Source. A
// regular-expression literal ("/\d+/i") splits at its matches instead, with
// its flags or, when it has none, case-insensitive and multi-line. reg, when
// given, is reused for that. A pattern that does not compile raises
// ERegExpError.
TArrStr split(const QString &Source, const QString &SplitStr = ListSeparator, TRegExp *reg = nullptr);
inline TArrStr explode(const QString &SplitStr, const QString &Source) {
  return split(Source, SplitStr);
}
// The pieces between occurrences of Separator (case-sensitive), the last
// piece included; an empty Separator gives the whole Text.
QStringList SplitToStringList(const QString &Text, const QString &Separator);

// Every line holding more than blanks loses its leading blanks (space, TAB,
// U+3000) and gets two ideographic spaces in front; line breaks are kept.
QString FormatWord(const QString &text);
// A new GUID: 36 characters, 8-4-4-4-12, upper-case hexadecimal, no braces.
QString getguid();

// Time. Script values are Unix seconds; DateTimeToUnix and UnixToDateTime
// come from uRtl.h.
// Minutes to add to local time to get UTC (-480 in UTC+8).
int GetTimeZoneBias();
// DateTimeToUnix of the local time plus GetTimeZoneBias() * 60 when timezone
// is -999 (the true Unix time), else plus timezone * 3600.
qint64 TIMESTAMP(int timezone = -999);
