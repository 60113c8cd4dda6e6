// Run-time helpers: parsing, formatting, rounding and date-times, all
// independent of the process locale.
#include "platform/uRtl.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/uException.h"
#include "platform/uTextBlock.h"

QString TrimLeft(const QString &s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i).unicode() <= 0x20) {
    ++i;
  }
  return s.mid(i);
}

QString TrimRight(const QString &s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1).unicode() <= 0x20) {
    --n;
  }
  return s.left(n);
}

QString Trim(const QString &s) {
  qsizetype i = 0;
  qsizetype n = s.size();
  while (i < n && s.at(i).unicode() <= 0x20) {
    ++i;
  }
  while (n > i && s.at(n - 1).unicode() <= 0x20) {
    --n;
  }
  return (i == 0 && n == s.size()) ? s : s.mid(i, n - i);
}

bool SameText(const QString &a, const QString &b) {
  const qsizetype n = a.size();
  if (n != b.size()) {
    return false;
  }
  const char16_t *pa = reinterpret_cast<const char16_t *>(a.utf16());
  const char16_t *pb = reinterpret_cast<const char16_t *>(b.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t x = pa[i];
    char16_t y = pb[i];
    if (x != y) {
      x = (x >= u'A' && x <= u'Z') ? char16_t(x + 32) : x;
      y = (y >= u'A' && y <= u'Z') ? char16_t(y + 32) : y;
      if (x != y) {
        return false;
      }
    }
  }
  return true;
}

bool TryStrToInt64(const QString &s, qint64 &value) {
  qsizetype i = 0;
  qsizetype n = s.size();
  while (i < n && s.at(i) == QLatin1Char(' ')) {
    ++i;
  }
  bool negative = false;
  if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
    negative = s.at(i) == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < n && s.at(i) == QLatin1Char('$')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && s.at(i) == QLatin1Char('0') &&
             (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  if (i >= n) {
    return false;
  }
  quint64 acc = 0;
  const quint64 limit =
      negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  for (; i < n; ++i) {
    char16_t c = s.at(i).unicode();
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    if (base == 16) {
      // Hex text gives the bit pattern, so $FFFFFFFFFFFFFFFF is -1.
      if (acc > (std::numeric_limits<quint64>::max() >> 4)) {
        return false;
      }
      acc = (acc << 4) | quint64(d);
    } else {
      if (acc > (limit - quint64(d)) / 10) {
        return false;
      }
      acc = acc * 10 + quint64(d);
    }
  }
  // Negated as unsigned: "-$8000000000000000" has no positive signed form.
  value = static_cast<qint64>(negative ? 0 - acc : acc);
  return true;
}

bool TryStrToInt(const QString &s, int &value) {
  qint64 v;
  if (!TryStrToInt64(s, v)) {
    return false;
  }
  // Hex text may name the 32-bit pattern ($FFFFFFFF is -1).
  bool hex = s.contains(QLatin1Char('$')) || s.contains(QLatin1String("0x")) || s.contains(QLatin1String("0X"));
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
    value = static_cast<int>(static_cast<quint32>(v));
    return true;
  }
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

int StrToIntDef(const QString &s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

qint64 StrToInt64Def(const QString &s, qint64 def) {
  qint64 v;
  return TryStrToInt64(s, v) ? v : def;
}

int StrToInt(const QString &s) {
  int v;
  if (!TryStrToInt(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  }
  return v;
}

qint64 StrToInt64(const QString &s) {
  qint64 v;
  if (!TryStrToInt64(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  }
  return v;
}

namespace {

// For a well-formed number text whose value is out of the double range:
// whether it is tiny (decimal exponent of its first significant digit below
// zero) rather than huge.
bool ExponentIsNegativeOverall(const QByteArray &b) {
  qsizetype i = 0;
  if (i < b.size() && (b[i] == '+' || b[i] == '-')) {
    ++i;
  }
  bool seenPoint = false;
  bool found = false;
  qint64 intDigits = 0;
  qint64 fracZeros = 0;
  for (; i < b.size() && b[i] != 'e'; ++i) {
    if (b[i] == '.') {
      seenPoint = true;
      continue;
    }
    if (!found && b[i] != '0') {
      found = true;
    }
    if (!seenPoint) {
      if (found) {
        ++intDigits;
      }
    } else if (!found) {
      ++fracZeros;
    }
  }
  // The decimal exponent of the first non-zero digit, before the "e" part.
  const qint64 lead = intDigits > 0 ? intDigits - 1 : -(fracZeros + 1);
  qint64 exponent = 0;
  if (i < b.size() && b[i] == 'e') {
    ++i;
    bool negative = false;
    if (i < b.size() && (b[i] == '+' || b[i] == '-')) {
      negative = b[i] == '-';
      ++i;
    }
    for (; i < b.size(); ++i) {
      if (exponent < 100000000) {
        exponent = exponent * 10 + (b[i] - '0');
      }
    }
    if (negative) {
      exponent = -exponent;
    }
  }
  return lead + exponent < 0;
}

}  // namespace

bool TryStrToFloat(const QString &s, double &value) {
  QString t = Trim(s);
  if (t.isEmpty()) {
    return false;
  }
  // Accept: [sign] digits [. digits] [(e|E) [sign] digits], at least one digit.
  QByteArray b;
  b.reserve(t.size());
  qsizetype i = 0;
  qsizetype n = t.size();
  auto at = [&](qsizetype k) -> char16_t { return k < n ? t.at(k).unicode() : 0; };
  if (at(i) == '+' || at(i) == '-') {
    b.append(static_cast<char>(at(i++)));
  }
  int digits = 0;
  while (at(i) >= '0' && at(i) <= '9') {
    b.append(static_cast<char>(at(i++)));
    ++digits;
  }
  if (at(i) == '.') {
    b.append('.');
    ++i;
    while (at(i) >= '0' && at(i) <= '9') {
      b.append(static_cast<char>(at(i++)));
      ++digits;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (at(i) == 'e' || at(i) == 'E') {
    b.append('e');
    ++i;
    if (at(i) == '+' || at(i) == '-') {
      b.append(static_cast<char>(at(i++)));
    }
    int expDigits = 0;
    while (at(i) >= '0' && at(i) <= '9') {
      b.append(static_cast<char>(at(i++)));
      ++expDigits;
    }
    if (expDigits == 0) {
      return false;
    }
  }
  if (i != n) {
    return false;
  }
  bool ok = false;
  double v = QByteArray(b).toDouble(&ok);  // QByteArray::toDouble is locale-free
  if (!ok) {
    // The text is well formed, so it is out of range: too small a value
    // reads as 0 (as the run-time library's extended-precision parse stored
    // into a double did), too large a one is no double.
    if (!ExponentIsNegativeOverall(b)) {
      return false;
    }
    v = b.startsWith('-') ? -0.0 : 0.0;
  }
  if (!std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloatDef(const QString &s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

double StrToFloat(const QString &s) {
  double v;
  if (!TryStrToFloat(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
  }
  return v;
}

QString IntToStr(qint64 value) {
  // Decimal digits written back to front: the hot path of every number
  // that becomes text.
  char16_t digits[24];
  char16_t *end = digits + 24;
  char16_t *p = end;
  quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
  do {
    *--p = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--p = u'-';
  }
  QString text = NewText(end - p);
  std::copy(p, end, reinterpret_cast<char16_t *>(text.data()));
  return text;
}

QString IntToHex(qint64 value, int digits) {
  QString s = QString::number(static_cast<quint64>(value), 16).toUpper();
  if (value < 0 && digits <= 8 && static_cast<quint64>(value) >= 0xFFFFFFFF00000000ULL) {
    s = QString::number(static_cast<quint32>(value), 16).toUpper();
  }
  while (s.size() < digits) {
    s.prepend(QLatin1Char('0'));
  }
  return s;
}

QString FloatToStr(double value) {
  if (std::isnan(value)) {
    return QStringLiteral("NAN");
  }
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  }
  if (value == 0) {
    return QStringLiteral("0");
  }
  // 15 significant digits, then strip trailing zeros. QByteArray::number is
  // locale-free, unlike printf once the application has set the locale.
  QByteArray s = QByteArray::number(value, 'e', 14);  // [-]d.dddddddddddddde[+-]XX
  qsizetype e = s.indexOf('e');
  int exponent = s.mid(e + 1).toInt();
  QByteArray mantissa = s.left(e);
  bool negative = mantissa.startsWith('-');
  if (negative) {
    mantissa.remove(0, 1);
  }
  QByteArray digitsOnly = mantissa.left(1) + mantissa.mid(2);
  while (digitsOnly.size() > 1 && digitsOnly.endsWith('0')) {
    digitsOnly.chop(1);
  }
  QByteArray out;
  if (exponent >= 15 || exponent < -5) {
    out = digitsOnly.left(1);
    if (digitsOnly.size() > 1) {
      out += '.' + digitsOnly.mid(1);
    }
    out += 'E';
    if (exponent < 0) {
      out += '-';
    }
    out += QByteArray::number(std::abs(exponent));
  } else if (exponent < 0) {
    out = "0." + QByteArray(-exponent - 1, '0') + digitsOnly;
  } else {
    if (digitsOnly.size() <= exponent + 1) {
      out = digitsOnly + QByteArray(exponent + 1 - digitsOnly.size(), '0');
    } else {
      out = digitsOnly.left(exponent + 1) + '.' + digitsOnly.mid(exponent + 1);
    }
  }
  if (negative) {
    out.prepend('-');
  }
  return QString::fromLatin1(out);
}

qint64 RoundHalfEven(double value) {
  if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
  }
  // The default rounding mode is to nearest with ties to even.
  double r = std::nearbyint(value);
  if (r >= 9223372036854775808.0) {
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
  }
  return static_cast<qint64>(r);
}

namespace {

constexpr qint64 kMsPerDay = 86400000;

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d) {
  y -= m <= 2;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<qint64>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

void CivilFromDays(qint64 z, int &year, int &month, int &day) {
  z -= 25569;
  z += 719468;
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 y = static_cast<qint64>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Splits a date-time into whole days and milliseconds of the day. Negative
// values keep the time of day positive, as the run-time library does. Values
// whose milliseconds leave the 64-bit range (and NaN) raise EInvalidOp, as
// the library's rounding to milliseconds did.
void Split(TDateTime value, qint64 &days, qint64 &msOfDay) {
  if (!(std::fabs(value) < 9.2233720368547758e18 / kMsPerDay)) {
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
  }
  double ms = std::round(std::fabs(value - std::trunc(value)) * kMsPerDay);
  days = static_cast<qint64>(std::trunc(value));
  msOfDay = static_cast<qint64>(ms);
  if (msOfDay >= kMsPerDay) {
    msOfDay -= kMsPerDay;
    days += value >= 0 ? 1 : -1;
  }
}

QString Pad(int v, int width) {
  return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

TDateTime FromQDateTime(const QDateTime &dt) {
  QDate d = dt.date();
  QTime t = dt.time();
  TDateTime day =
      static_cast<double>(DaysFromCivil(d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())));
  double frac = t.msecsSinceStartOfDay() / double(kMsPerDay);
  return day >= 0 ? day + frac : day - frac;
}

}  // namespace

TDateTime Now() {
  return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date() {
  return std::trunc(Now());
}

TDateTime Time() {
  TDateTime n = Now();
  return n - std::trunc(n);
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) {
    return 0;
  }
  return kDays[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime &value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
    return false;
  }
  value = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
    return false;
  }
  value = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime d;
  TDateTime t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t)) {
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  }
  return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day) {
  qint64 days;
  qint64 ms;
  Split(value, days, ms);
  CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec) {
  qint64 days;
  qint64 ms;
  Split(value, days, ms);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  // The day the date-time rounds to (to the millisecond), as DecodeDate sees it.
  qint64 days;
  qint64 ms;
  Split(value, days, ms);
  // 1899-12-30 was a Saturday (7).
  qint64 r = ((days % 7) + 7 + 6) % 7;
  return static_cast<int>(r) + 1;
}

qint64 DateTimeToUnix(TDateTime value) {
  return RoundHalfEven((value - UnixDateDelta) * 86400.0);
}

TDateTime UnixToDateTime(qint64 seconds) {
  return UnixDateDelta + static_cast<double>(seconds) / 86400.0;
}

int LocalTimeZoneBias() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    return -480;
  }
  return static_cast<int>(-local.tm_gmtoff / 60);
}

QString DateToStr(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return Pad(y, 4) + QLatin1Char('-') + Pad(m, 2) + QLatin1Char('-') + Pad(d, 2);
}

QString TimeToStr(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return Pad(h, 2) + QLatin1Char(':') + Pad(n, 2) + QLatin1Char(':') + Pad(s, 2);
}

QString FormatDateTimeFixed(TDateTime value) {
  return DateToStr(value) + QLatin1Char(' ') + TimeToStr(value);
}

QString DateTimeToStr(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  if (h == 0 && n == 0 && s == 0 && z == 0) {
    return DateToStr(value);
  }
  return FormatDateTimeFixed(value);
}

namespace {

bool ReadNumber(const QString &s, qsizetype &i, int maxDigits, int &out) {
  int digits = 0;
  int v = 0;
  while (i < s.size() && digits < maxDigits && s.at(i).isDigit() && s.at(i).unicode() < 128) {
    v = v * 10 + (s.at(i).unicode() - '0');
    ++i;
    ++digits;
  }
  out = v;
  return digits > 0;
}

bool ParseTime(const QString &s, qsizetype &i, TDateTime &t) {
  int h, n, sec = 0, ms = 0;
  if (!ReadNumber(s, i, 2, h) || i >= s.size() || s.at(i) != QLatin1Char(':')) {
    return false;
  }
  ++i;
  if (!ReadNumber(s, i, 2, n)) {
    return false;
  }
  if (i < s.size() && s.at(i) == QLatin1Char(':')) {
    ++i;
    if (!ReadNumber(s, i, 2, sec)) {
      return false;
    }
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
      ++i;
      if (!ReadNumber(s, i, 3, ms)) {
        return false;
      }
    }
  }
  return TryEncodeTime(h, n, sec, ms, t);
}

bool ParseDate(const QString &s, qsizetype &i, TDateTime &d) {
  int y, m, day;
  if (!ReadNumber(s, i, 4, y) || i >= s.size()) {
    return false;
  }
  QChar sep = s.at(i);
  if (sep != QLatin1Char('-') && sep != QLatin1Char('/')) {
    return false;
  }
  ++i;
  if (!ReadNumber(s, i, 2, m) || i >= s.size() || s.at(i) != sep) {
    return false;
  }
  ++i;
  if (!ReadNumber(s, i, 2, day)) {
    return false;
  }
  return TryEncodeDate(y, m, day, d);
}

}  // namespace

bool TryStrToDate(const QString &text, TDateTime &value) {
  QString s = Trim(text);
  qsizetype i = 0;
  TDateTime d;
  if (!ParseDate(s, i, d) || i != s.size()) {
    return false;
  }
  value = d;
  return true;
}

bool TryStrToTime(const QString &text, TDateTime &value) {
  QString s = Trim(text);
  qsizetype i = 0;
  TDateTime t;
  if (!ParseTime(s, i, t) || i != s.size()) {
    return false;
  }
  value = t;
  return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &value) {
  QString s = Trim(text);
  qsizetype i = 0;
  TDateTime d;
  if (!ParseDate(s, i, d)) {
    // A time alone is a time on day 0, as in the run-time library.
    return TryStrToTime(s, value);
  }
  TDateTime t = 0;
  if (i < s.size()) {
    if (s.at(i) != QLatin1Char(' ')) {
      return false;
    }
    while (i < s.size() && s.at(i) == QLatin1Char(' ')) {
      ++i;
    }
    if (!ParseTime(s, i, t) || i != s.size()) {
      return false;
    }
  }
  value = d >= 0 ? d + t : d - t;
  return true;
}

QString FormatDateTime(const QString &format, TDateTime value) {
  static const char *const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char *const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char *const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  int y, mo, d, h, n, s, z;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, n, s, z);
  const QString f = format.isEmpty() ? QStringLiteral("c") : format;
  // A 12-hour clock is used when the picture holds an am/pm marker.
  const QString lower = f.toLower();
  const bool twelve = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                      lower.contains(QLatin1String("ampm"));
  QString out;
  bool lastWasHour = false;
  qsizetype i = 0;
  auto run = [&](QChar c) {
    qsizetype k = i;
    while (k < f.size() && f.at(k).toLower() == c.toLower()) {
      ++k;
    }
    return k - i;
  };
  while (i < f.size()) {
    QChar c = f.at(i);
    QChar lc = c.toLower();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      qsizetype end = f.indexOf(c, i + 1);
      if (end < 0) {
        end = f.size();
      }
      out += f.mid(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (lc == QLatin1Char('y')) {
      qsizetype r = run(c);
      out += r <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
      i += r;
    } else if (lc == QLatin1Char('m')) {
      qsizetype r = run(c);
      if (lastWasHour && r <= 2) {
        out += r == 1 ? QString::number(n) : Pad(n, 2);
      } else if (r == 1) {
        out += QString::number(mo);
      } else if (r == 2) {
        out += Pad(mo, 2);
      } else if (r == 3) {
        out += QLatin1String(kShortMonths[mo - 1]);
      } else {
        out += QLatin1String(kLongMonths[mo - 1]);
      }
      i += r;
      lastWasHour = false;
      continue;
    } else if (lc == QLatin1Char('d')) {
      qsizetype r = run(c);
      int wd = DayOfWeek(value) - 1;
      if (r == 1) {
        out += QString::number(d);
      } else if (r == 2) {
        out += Pad(d, 2);
      } else if (r == 3) {
        out += QLatin1String(kShortDays[wd]);
      } else if (r == 4) {
        out += QLatin1String(kLongDays[wd]);
      } else if (r == 5) {
        out += DateToStr(value);
      } else {
        out += DateToStr(value);
      }
      i += r;
    } else if (lc == QLatin1Char('h')) {
      qsizetype r = run(c);
      int hh = h;
      if (twelve) {
        hh = h % 12 == 0 ? 12 : h % 12;
      }
      out += r == 1 ? QString::number(hh) : Pad(hh, 2);
      i += r;
      lastWasHour = true;
      continue;
    } else if (lc == QLatin1Char('n')) {
      qsizetype r = run(c);
      out += r == 1 ? QString::number(n) : Pad(n, 2);
      i += r;
    } else if (lc == QLatin1Char('s')) {
      qsizetype r = run(c);
      out += r == 1 ? QString::number(s) : Pad(s, 2);
      i += r;
    } else if (lc == QLatin1Char('z')) {
      qsizetype r = run(c);
      out += r == 1 ? QString::number(z) : Pad(z, 3);
      i += r;
    } else if (lc == QLatin1Char('a') && f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      // The marker is copied from the picture, so its letter case shows.
      out += h < 12 ? f.mid(i, 2) : f.mid(i + 3, 2);
      i += 5;
    } else if (lc == QLatin1Char('a') && f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      out += h < 12 ? f.mid(i, 1) : f.mid(i + 2, 1);
      i += 3;
    } else if (lc == QLatin1Char('a') && f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
      out += h < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
      i += 4;
    } else if (lc == QLatin1Char('c')) {
      out += DateTimeToStr(value);
      ++i;
    } else if (lc == QLatin1Char('t')) {
      qsizetype r = run(c);
      out += r == 1 ? TimeToStr(value).left(5) : TimeToStr(value);
      i += r;
    } else {
      out += c;
      ++i;
      continue;
    }
    lastWasHour = false;
  }
  return out;
}

quint32 GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<quint32>(static_cast<quint64>(ts.tv_sec) * 1000u + static_cast<quint64>(ts.tv_nsec) / 1000000u);
}

void WriteTextLine(FILE *stream, const QString &text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}
