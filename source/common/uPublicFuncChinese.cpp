// Chinese numerals and the simplified/traditional and width conversions.
#include "common/uPublicFuncChinese.h"

#include <algorithm>
#include <climits>

#include "common/uChineseTables.h"
#include "platform/uCodePage.h"

namespace {

// The digit a character stands for, or -1.
int DigitOf(QChar c) {
  static constexpr char16_t Chinese[] = u"零一二三四五六七八九";
  static constexpr char16_t Capital[] = u"零壹贰叁肆伍陆柒捌玖";
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u == u'两') return 2;
  for (int d = 0; d < 10; ++d)
    if (u == Chinese[d] || u == Capital[d]) return d;
  return -1;
}

// The multiplier of a unit below 万, or 0.
int SmallUnitOf(QChar c) {
  switch (c.unicode()) {
    case u'十':
    case u'拾':
      return 10;
    case u'百':
    case u'佰':
      return 100;
    case u'千':
    case u'仟':
      return 1000;
    default:
      return 0;
  }
}

// Values grow past any 32-bit result long before they could overflow 64 bits.
constexpr qint64 Ceiling = qint64(1) << 40;

qint64 Capped(qint64 v) {
  return std::min(v, Ceiling);
}
// v times a unit, capped; v is itself at most a few times the ceiling.
qint64 CappedTimes(qint64 v, qint64 unit) {
  return v > Ceiling / unit ? Ceiling : v * unit;
}

QString MapCodeUnits(const QString &str, const ChineseTables::TCharPair *table, int count) {
  QString result = str;
  const auto *end = table + count;
  for (QChar &c : result) {
    const char16_t u = c.unicode();
    const auto *it =
        std::lower_bound(table, end, u, [](const ChineseTables::TCharPair &p, char16_t v) { return p.From < v; });
    if (it != end && it->From == u) c = QChar(it->To);
  }
  return result;
}

}  // namespace

int char2num(const QString &source) {
  // total: whole 亿 sections; wan: the 万 part of the current section;
  // current: the part below 万; pending: the digit run not yet given a unit.
  qint64 total = 0, wan = 0, current = 0, pending = 0;
  bool inRun = false;  // the previous character was a digit
  bool negative = false;
  int i = 0;
  while (i < source.size() && source[i].unicode() <= u' ') ++i;
  if (i < source.size() && source[i] == u'负') {
    negative = true;
    ++i;
  }
  for (; i < source.size(); ++i) {
    const QChar c = source[i];
    const int digit = DigitOf(c);
    if (digit >= 0) {
      pending = inRun ? Capped(pending * 10 + digit) : digit;
      inRun = true;
      continue;
    }
    inRun = false;
    if (const int unit = SmallUnitOf(c)) {
      current = Capped(current + CappedTimes(pending > 0 ? pending : 1, unit));
      pending = 0;
    } else if (c == u'万') {
      const qint64 section = current + pending;
      wan = Capped(wan + CappedTimes(section > 0 ? section : 1, 10000));
      current = pending = 0;
    } else if (c == u'亿') {
      const qint64 section = wan + current + pending;
      total = Capped(total + CappedTimes(section > 0 ? section : 1, 100000000));
      wan = current = pending = 0;
    }
  }
  qint64 value = Capped(total + wan + current + pending);
  if (negative) value = -value;
  return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

QString num2char(int num) {
  static constexpr char16_t Digits[] = u"零一二三四五六七八九";
  static constexpr char16_t Units[] = u"千百十";
  static constexpr char16_t Groups[] = u"亿万";
  if (num == 0) return QStringLiteral("零");
  QString result;
  qint64 n = num;
  if (n < 0) {
    result += u'负';
    n = -n;
  }
  // Groups of four digits (亿, 万, ones). Zeros at the end of a group are
  // not read; zeros before a digit (inside a group, at the start of a lower
  // group, or whole zero groups) read as one 零.
  const qint64 groups[3] = {n / 100000000, n / 10000 % 10000, n % 10000};
  bool started = false, zeroPending = false;
  for (int g = 0; g < 3; ++g) {
    if (groups[g] == 0) {
      zeroPending = zeroPending || started;
      continue;
    }
    int divisor = 1000;
    for (int pos = 0; pos < 4; ++pos, divisor /= 10) {
      const int d = int(groups[g] / divisor % 10);
      if (d == 0) {
        zeroPending = zeroPending || started;
        continue;
      }
      if (zeroPending) result += u'零';
      zeroPending = false;
      started = true;
      result += Digits[d];
      if (pos < 3) result += Units[pos];
    }
    if (g < 2) result += Groups[g];
    zeroPending = false;
  }
  return result;
}

QString gb2big(const QString &str) {
  return MapCodeUnits(str, ChineseTables::SimplifiedToTraditional, ChineseTables::SimplifiedToTraditionalCount);
}

QString big2gb(const QString &str) {
  return MapCodeUnits(str, ChineseTables::TraditionalToSimplified, ChineseTables::TraditionalToSimplifiedCount);
}

QString full2half(const QString &str) {
  return MapCodeUnits(str, ChineseTables::FullToHalf, ChineseTables::FullToHalfCount);
}

QByteArray GbToBig5(const QByteArray &bytes) {
  return EncodeCodePage(gb2big(DecodeCodePage(bytes, CodePages::GBK)), CodePages::Big5);
}

QByteArray Big5ToGb(const QByteArray &bytes) {
  return EncodeCodePage(big2gb(DecodeCodePage(bytes, CodePages::Big5)), CodePages::GBK);
}
