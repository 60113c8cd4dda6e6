// The run-time helpers the program was written against: trimming, number
// parsing and formatting that never depend on the locale, banker's rounding,
// date-times as days since 1899-12-30 (local time), and the tick counter.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

// Trim, TrimLeft, TrimRight: remove every character up to U+0020.
QString Trim(const QString &s);
QString TrimLeft(const QString &s);
QString TrimRight(const QString &s);
// SameText: equal when only the letter case of A..Z differs (no other letter
// is folded), the key rule of every case-insensitive table.
bool SameText(const QString &a, const QString &b);

// Integer parsing: optional leading blanks, a sign, decimal digits or hex after
// "$", "0x" or "0X"; nothing may follow. False on overflow or bad text.
bool TryStrToInt(const QString &s, int &value);
bool TryStrToInt64(const QString &s, qint64 &value);
int StrToIntDef(const QString &s, int def);
qint64 StrToInt64Def(const QString &s, qint64 def);
// Raise EConvertError "'s' is not a valid integer value" on bad text.
int StrToInt(const QString &s);
qint64 StrToInt64(const QString &s);

// Floating-point parsing with "." as the decimal separator, optional exponent,
// leading and trailing blanks allowed. False on bad text.
bool TryStrToFloat(const QString &s, double &value);
double StrToFloatDef(const QString &s, double def);
// Raises EConvertError "'s' is not a valid floating point value".
double StrToFloat(const QString &s);

// Writes text and a line end to stream as UTF-8 and flushes it (messages
// that have no window to go to, the runners' output).
void WriteTextLine(FILE *stream, const QString &text);

// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for anything else.
constexpr int HexDigitValue(char32_t c) {
  return c >= '0' && c <= '9'   ? int(c - '0')
         : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? int(c - 'A' + 10)
                                : -1;
}
inline int HexDigitValue(QChar c) {
  return HexDigitValue(char32_t(c.unicode()));
}
// The count hexadecimal digits text[at, at + count) as a number, or -1.
inline int HexRun(const QString &text, qsizetype at, int count) {
  if (at < 0 || at + count > text.size()) {
    return -1;
  }
  int value = 0;
  for (int k = 0; k < count; ++k) {
    const int digit = HexDigitValue(text[at + k]);
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

QString IntToStr(qint64 value);
QString IntToHex(qint64 value, int digits);  // upper case, at least digits wide
// The shortest text of at most 15 significant digits, "." as separator;
// scientific ("1.5E-7", "1E20") when the exponent is below -5 or at least 15.
QString FloatToStr(double value);

// Round to nearest, ties to even (2.5 -> 2, 3.5 -> 4). Raises EInvalidOp for
// NaN, infinities and values outside the 64-bit range.
qint64 RoundHalfEven(double value);

// Date-times: days since 1899-12-30 00:00 local time, the fraction being the
// time of day.
using TDateTime = double;
constexpr double UnixDateDelta = 25569.0;  // 1970-01-01 as a TDateTime

TDateTime Now();
TDateTime Date();  // today, integer part only
TDateTime Time();  // the time of day, fraction only
// False for an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime &value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
// Decoding rounds to the millisecond; NaN and values too large for that
// raise EInvalidOp.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);
int DayOfWeek(TDateTime value);  // 1 Sunday .. 7 Saturday
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);  // 0 for a month outside 1..12

// (value - 25569) * 86400, to the nearest second with ties to even.
qint64 DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(qint64 seconds);
// Minutes to add to local time to get UTC at this moment (-480 for UTC+8).
int LocalTimeZoneBias();

// The fixed date-time text "yyyy-mm-dd hh:nn:ss".
QString FormatDateTimeFixed(TDateTime value);
QString DateToStr(TDateTime value);      // "yyyy-mm-dd"
QString TimeToStr(TDateTime value);      // "hh:nn:ss"
QString DateTimeToStr(TDateTime value);  // date, then time unless it is exactly midnight
// Reads "yyyy-mm-dd" or "yyyy/mm/dd", optionally followed by a blank and
// "hh:nn[:ss[.zzz]]"; TryStrToTime reads the time part alone (and so does
// TryStrToDateTime, giving a time on day 0).
bool TryStrToDateTime(const QString &s, TDateTime &value);
bool TryStrToDate(const QString &s, TDateTime &value);
bool TryStrToTime(const QString &s, TDateTime &value);
// The run-time library's picture format: y, m, d, h, n, s, z in runs, "am/pm",
// "a/p", "ampm", "c", "ddd"/"dddd" (English day names), "mmm"/"mmmm", quoted
// literal text, "/" and ":" as themselves.
QString FormatDateTime(const QString &format, TDateTime value);

// Milliseconds of a monotonic clock, wrapping at 2^32 like the system's tick count.
quint32 GetTickCount();
