// Response header lines, status lines, cookies, ranges and HTTP dates.
#include "common/uHttpHeaders.h"

#include <QDateTime>
#include <QRegularExpression>
#include "platform/uException.h"

#include "platform/uCodePage.h"

namespace {

bool NameMatches(const QString &line, const QString &name) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    return false;
  }
  return Trim(line.left(colon)).compare(name, Qt::CaseInsensitive) == 0;
}

QString ValueOf(const QString &line) {
  return Trim(line.mid(line.indexOf(QLatin1Char(':')) + 1));
}

const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

int MonthOf(const QString &token) {
  if (token.size() < 3) {
    return 0;
  }
  const QString head = token.left(3);
  for (int i = 0; i < 12; ++i) {
    if (head.compare(QLatin1String(MonthNames[i]), Qt::CaseInsensitive) == 0) {
      return i + 1;
    }
  }
  return 0;
}

bool AllDigits(const QString &s) {
  if (s.isEmpty() || s.size() > 9) {
    return false;
  }
  for (QChar c : s) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return false;
    }
  }
  return true;
}

// "+0800" / "-0530": seconds east of GMT.
bool ZoneOffset(const QString &token, int &offset) {
  if (token.size() != 5 || (token[0] != QLatin1Char('+') && token[0] != QLatin1Char('-')) || !AllDigits(token.mid(1))) {
    return false;
  }
  const int hours = token.mid(1, 2).toInt();
  const int minutes = token.mid(3, 2).toInt();
  if (hours > 14 || minutes > 59) {
    return false;
  }
  offset = (hours * 3600 + minutes * 60) * (token[0] == QLatin1Char('-') ? -1 : 1);
  return true;
}

}  // namespace

void THttpHeaderList::AddLine(const QString &line) {
  QString clean = line;
  clean.remove(QLatin1Char('\r'));
  clean.remove(QLatin1Char('\n'));
  if (Trim(clean).isEmpty()) {
    return;
  }
  if ((clean[0] == QLatin1Char(' ') || clean[0] == QLatin1Char('\t')) && !FLines.isEmpty()) {
    FLines.last() += QLatin1Char(' ') + Trim(clean);
    return;
  }
  FLines << clean;
}

void THttpHeaderList::SetText(const QString &text) {
  FLines.clear();
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    AddLine(line);
  }
}

QString THttpHeaderList::Text() const {
  QString text;
  for (const QString &line : FLines) {
    text += line + QStringLiteral("\r\n");
  }
  return text;
}

QString THttpHeaderList::Values(const QString &name) const {
  for (const QString &line : FLines) {
    if (NameMatches(line, name)) {
      return ValueOf(line);
    }
  }
  return QString();
}

bool THttpHeaderList::Has(const QString &name) const {
  for (const QString &line : FLines) {
    if (NameMatches(line, name)) {
      return true;
    }
  }
  return false;
}

QStringList THttpHeaderList::AllValues(const QString &name) const {
  QStringList values;
  for (const QString &line : FLines) {
    if (NameMatches(line, name)) {
      values << ValueOf(line);
    }
  }
  return values;
}

int ParseStatusCode(const QString &statusLine) {
  const QString line = Trim(statusLine);
  if (!line.startsWith(QLatin1String("HTTP/"), Qt::CaseInsensitive)) {
    return -1;
  }
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  if (blank < 0) {
    return -1;
  }
  const QString rest = line.mid(blank + 1);
  const QString digits = rest.left(3);
  if (digits.size() != 3 || !AllDigits(digits) || (rest.size() > 3 && rest[3] != QLatin1Char(' '))) {
    return -1;
  }
  return digits.toInt();
}

QString DecodeHeaderBytes(const QByteArray &bytes) {
  if (IsValidUtf8(bytes)) {
    return QString::fromUtf8(bytes);
  }
  return QString::fromLatin1(bytes);
}

QString HeaderParameter(const QString &value, const QString &name) {
  const QStringList parts = value.split(QLatin1Char(';'));
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString part = Trim(parts[i]);
    const qsizetype equal = part.indexOf(QLatin1Char('='));
    if (equal <= 0 || Trim(part.left(equal)).compare(name, Qt::CaseInsensitive) != 0) {
      continue;
    }
    QString result = Trim(part.mid(equal + 1));
    if (result.size() >= 2 && result.startsWith(QLatin1Char('"')) && result.endsWith(QLatin1Char('"'))) {
      result = result.mid(1, result.size() - 2);
    }
    return result;
  }
  return QString();
}

bool ParseContentRange(const QString &value, qint64 &first, qint64 &last, qint64 &total) {
  QString text = Trim(value);
  if (!text.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive)) {
    return false;
  }
  text = Trim(text.mid(5));
  const qsizetype dash = text.indexOf(QLatin1Char('-'));
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  if (dash <= 0 || slash <= dash + 1) {
    return false;
  }
  bool ok1 = false;
  bool ok2 = false;
  first = text.left(dash).toLongLong(&ok1);
  last = text.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
  if (!ok1 || !ok2 || first < 0 || last < first) {
    return false;
  }
  const QString totalText = text.mid(slash + 1);
  if (totalText == QLatin1String("*")) {
    total = -1;
    return true;
  }
  bool ok3 = false;
  total = totalText.toLongLong(&ok3);
  return ok3 && total > last;
}

QList<TCookiePair> ParseSetCookies(const QStringList &setCookieValues) {
  QList<TCookiePair> pairs;
  for (const QString &value : setCookieValues) {
    const QString pair =
        value.left(value.indexOf(QLatin1Char(';')) < 0 ? value.size() : value.indexOf(QLatin1Char(';')));
    const qsizetype equal = pair.indexOf(QLatin1Char('='));
    const QString name = Trim(equal < 0 ? pair : pair.left(equal));
    if (name.isEmpty() || equal < 0) {
      continue;
    }
    pairs.append({name, Trim(pair.mid(equal + 1))});
  }
  return pairs;
}

qint64 LocalDateTimeToUnix(TDateTime localTime) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  try {
    DecodeDate(localTime, year, month, day);
    DecodeTime(localTime, hour, minute, second, msec);
  } catch (const Exception &) {
    return 0;
  }
  const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
  return local.isValid() ? local.toSecsSinceEpoch() : 0;
}

TDateTime UnixToLocalDateTime(qint64 seconds) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
  const QDate d = local.date();
  const QTime t = local.time();
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(d.year(), d.month(), d.day(), date) || !TryEncodeTime(t.hour(), t.minute(), t.second(), 0, time)) {
    return 0;
  }
  return date + time;
}

bool ParseHttpDate(const QString &text, TDateTime &localTime) {
  // Tokens split at blanks and commas; "06-Nov-94" splits further at "-".
  static const QRegularExpression separators(QStringLiteral("[ ,\t]+"));
  QStringList tokens;
  for (const QString &raw : text.split(separators, Qt::SkipEmptyParts)) {
    int offset = 0;
    if (raw.contains(QLatin1Char('-')) && !ZoneOffset(raw, offset)) {
      tokens << raw.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    } else {
      tokens << raw;
    }
  }
  int month = 0;
  int hour = -1, minute = -1, second = -1;
  int zone = 0;
  QList<int> numbers;
  for (const QString &token : tokens) {
    if (token.contains(QLatin1Char(':'))) {
      const QStringList hms = token.split(QLatin1Char(':'));
      if (hms.size() != 3 || !AllDigits(hms[0]) || !AllDigits(hms[1]) || !AllDigits(hms[2]) || hour >= 0) {
        return false;
      }
      hour = hms[0].toInt();
      minute = hms[1].toInt();
      second = hms[2].toInt();
    } else if (AllDigits(token)) {
      numbers << token.toInt();
    } else if (ZoneOffset(token, zone)) {
      // numeric zone taken
    } else if (month == 0 && MonthOf(token) > 0 && token.size() <= 9) {
      month = MonthOf(token);
    }
    // Day names and "GMT"/"UTC" carry nothing we need.
  }
  if (month == 0 || hour < 0 || numbers.size() != 2) {
    return false;
  }
  // Every form gives the day before the year; a leading four-digit year is
  // read as well.
  const bool yearFirst = numbers[0] > 31;
  const int day = yearFirst ? numbers[1] : numbers[0];
  int year = yearFirst ? numbers[0] : numbers[1];
  if (year < 100) {
    year += year >= 70 ? 1900 : 2000;
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid() || year < 1601 || year > 9999) {
    return false;
  }
  const QDateTime utc(date, time, Qt::UTC);
  localTime = UnixToLocalDateTime(utc.toSecsSinceEpoch() - zone);
  return localTime != 0;
}

QString FormatHttpDate(TDateTime localTime) {
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(LocalDateTimeToUnix(localTime), Qt::UTC);
  const QDate d = utc.date();
  const QTime t = utc.time();
  return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 GMT")
      .arg(QLatin1String(DayNames[d.dayOfWeek() - 1]))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(MonthNames[d.month() - 1]))
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'));
}
