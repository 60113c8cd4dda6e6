// Format, FormatFloat and FormatMaskText of the standard library (see
// fs_isysrttiformat.h). Numbers are formatted from the exact decimal value
// of the double, rounded half away from zero, never through the C library.
#include "script/engine/fs_isysrttiformat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/uException.h"

namespace {

// Formats show at most this many significant digits (the run-time library's
// extended precision); the general form defaults to 15.
constexpr int kMaxSignificant = 18;
constexpr int kGeneralDigits = 15;
// Stands for "no limit on decimals": added to Point it exceeds any significant digit count used
// here, so maxSignificant alone decides where RoundDecimal cuts.
constexpr int kUnlimited = INT_MAX / 4;
const QChar kCurrency(0x00A5);  // "¥", prefixed; negative amounts "¥-1.00"
constexpr char16_t kThousands = u',';
constexpr char16_t kDecimal = u'.';
constexpr char16_t kTimeSeparator = u':';
constexpr char16_t kDateSeparator = u'-';

// ---- digits ----

TfsDecimal ExactDecimal(double value) {
  // The value is read as 0.Digits times ten to the power Point, with no zeros at either end of
  // Digits: 1200 is "12" with Point 4, and 0.5 is "5" with Point 0.
  TfsDecimal d;
  d.Negative = std::signbit(value);
  const double a = std::fabs(value);
  // Zero and non-finite values come back with empty Digits but keep their sign, so -0.0 has
  // Negative set. Callers therefore test Digits before they write a minus sign.
  if (a == 0 || !std::isfinite(a)) {
    return d;
  }
  // The exact expansion needs one decimal per binary fraction digit.
  int exp2 = 0;
  std::frexp(a, &exp2);
  // frexp gives a as m * 2^exp2 with m in [0.5, 1), so the 53 significant bits end 53 - exp2
  // places after the binary point. The smallest subnormal needs the upper limit of 1074. With
  // fewer decimals to_chars would round here and RoundDecimal would then round a second time.
  const int precision = std::clamp(53 - exp2, 0, 1074);
  // Room for the longest cases: 309 integer digits for the largest double, or "0." and 1074
  // decimals for the smallest.
  char buffer[1500];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, precision);
  QByteArray text(buffer, static_cast<qsizetype>(r.ptr - buffer));
  const qsizetype dot = text.indexOf('.');
  QByteArray intPart = dot < 0 ? text : text.left(dot);
  QByteArray all = intPart + (dot < 0 ? QByteArray() : text.mid(dot + 1));
  int point = static_cast<int>(intPart.size());
  qsizetype lead = 0;
  while (lead < all.size() && all.at(lead) == '0') {
    ++lead;
  }
  // Each leading zero removed moves the point one place left, which is how values below 0.1 get a
  // negative Point.
  point -= static_cast<int>(lead);
  all.remove(0, lead);
  while (!all.isEmpty() && all.endsWith('0')) {
    all.chop(1);
  }
  d.Digits = all;
  d.Point = all.isEmpty() ? 0 : point;
  return d;
}

// Rounds in place to the tighter of the two limits. Because Digits is the exact expansion, looking
// at one digit is enough: 0.125 to two decimals gives 0.13, while 1.005 gives 1.00, since the
// nearest double lies just below it.
void RoundDecimal(TfsDecimal &d, int maxSignificant, int decimals) {
  if (d.Digits.isEmpty()) {
    return;
  }
  // Point + decimals is the number of digits from the first significant one to the last decimal
  // wanted. It is zero or negative when the value starts behind that decimal.
  const qint64 keep = std::min<qint64>(maxSignificant, qint64(d.Point) + decimals);
  if (keep >= d.Digits.size()) {
    return;
  }
  // A negative keep means the value is below a tenth of the last place, so it rounds to zero. At
  // keep 0 the first digit decides: to no decimals, 0.4 clears here, while 0.7 goes on and becomes
  // 1 through the carry below.
  if (keep < 0 || (keep == 0 && d.Digits.at(0) < '5')) {
    d.Digits.clear();
    d.Point = 0;
    return;
  }
  const bool up = d.Digits.at(keep) >= '5';
  d.Digits.truncate(keep);
  if (up) {
    qsizetype i = d.Digits.size() - 1;
    while (i >= 0 && d.Digits.at(i) == '9') {
      d.Digits[i] = '0';
      --i;
    }
    // The carry ran past the first digit, so the number grows by one place: 9.99 to one decimal is
    // cut to "99", turns into "00", then "100" with Point 2, which is 10.
    if (i < 0) {
      d.Digits.prepend('1');
      ++d.Point;
    } else {
      d.Digits[i] = static_cast<char>(d.Digits.at(i) + 1);
    }
  }
  // Restores the rule that Digits has no trailing zeros, which GeneralText relies on when it
  // derives the number of decimals from the digit count.
  while (!d.Digits.isEmpty() && d.Digits.endsWith('0')) {
    d.Digits.chop(1);
  }
  if (d.Digits.isEmpty()) {
    d.Point = 0;
  }
}

// Positions outside Digits read as zero. This supplies the stripped zeros on both sides: the last
// two of 1200 and the one after the point in 0.05.
QChar DigitAt(const TfsDecimal &d, qint64 index) {
  return index >= 0 && index < d.Digits.size() ? QChar(d.Digits.at(index)) : QChar(u'0');
}

// The integer digits ("0" for none) and exactly `decimals` fraction digits.
void FixedParts(const TfsDecimal &d, int decimals, QString &intPart, QString &fraction) {
  // With Point at zero or below the loop adds nothing, and the "0" comes from the check after it.
  intPart.clear();
  for (qint64 i = 0; i < d.Point; ++i) {
    intPart += DigitAt(d, i);
  }
  if (intPart.isEmpty()) {
    intPart = QStringLiteral("0");
  }
  fraction.clear();
  for (int j = 0; j < decimals; ++j) {
    // The index is negative for small values: 0.05 has Point -1, so the first decimal reads index
    // -1, a zero, and the second reads the "5".
    fraction += DigitAt(d, qint64(d.Point) + j);
  }
}

// Expects bare digits without a sign, since a separator goes wherever the count of digits left is
// a multiple of three: "1234567" becomes "1,234,567".
QString Grouped(const QString &digits) {
  QString out;
  const qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) {
      out += QChar(kThousands);
    }
    out += digits.at(i);
  }
  return out;
}

QString SpecialText(double value) {
  if (std::isnan(value)) {
    return QStringLiteral("NAN");
  }
  return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

// A minus sign is always written for negative exponents, a plus only on request. Exponent 5 with
// three digits and forcePlus gives "+005"; -7 with no minimum gives "-7".
QString ExponentText(int exponent, int minDigits, bool forcePlus) {
  QString digits = QString::number(std::abs(exponent));
  while (digits.size() < minDigits) {
    digits.prepend(QLatin1Char('0'));
  }
  if (exponent < 0) {
    return QLatin1Char('-') + digits;
  }
  return forcePlus ? QLatin1Char('+') + digits : digits;
}

// Writes the shortest form that keeps up to precision significant digits, without trailing zeros.
// It chooses between plain and exponent notation by the position of the point after rounding.
QString GeneralText(double value, int precision) {
  if (!std::isfinite(value)) {
    return SpecialText(value);
  }
  TfsDecimal d = fsDecimalDigits(value, precision, kUnlimited);
  if (d.Digits.isEmpty()) {
    return QStringLiteral("0");
  }
  QString out = d.Negative ? QStringLiteral("-") : QString();
  const QString digits = QString::fromLatin1(d.Digits);
  // With 15 digits, 1e14 has Point 15 and stays plain, while 1e15 has Point 16 and becomes "1E15".
  // On the small side 0.00001 has Point -4 and stays plain, but 0.000001 becomes "1E-6".
  if (d.Point > precision || d.Point < -4) {
    out += digits.at(0);
    if (digits.size() > 1) {
      out += QChar(kDecimal) + digits.mid(1);
    }
    // Point counts from before the first digit, whereas the mantissa has one digit before its
    // separator, hence the minus one.
    return out + QLatin1Char('E') + ExponentText(d.Point - 1, 0, false);
  }
  if (d.Point <= 0) {
    return out + QStringLiteral("0") + QChar(kDecimal) + QString(-d.Point, QLatin1Char('0')) + digits;
  }
  QString intPart, fraction;
  // Decimals are the digits left after the point: "125" with Point 2 needs one. The lower bound
  // covers whole numbers such as 1200, where Digits is shorter than Point.
  FixedParts(d, static_cast<int>(std::max<qsizetype>(0, digits.size() - d.Point)), intPart, fraction);
  out += intPart;
  if (!fraction.isEmpty()) {
    out += QChar(kDecimal) + fraction;
  }
  return out;
}

// ---- Format ----

class TFormatter {
 public:
  // Keeps references to both arguments, so they must outlive the formatter; fsFormat runs it
  // within a single expression.
  TFormatter(const QString &format, const std::vector<TfsConstArg> &args) : F(format), A(args) {}

  // Copies plain text and hands each "%" to Specifier, which moves i past what it has read. A lone
  // "%" at the end of the format reaches Specifier too and raises the invalid-format error.
  QString Run() {
    QString out;
    qsizetype i = 0;
    const qsizetype n = F.size();
    while (i < n) {
      const qsizetype percent = F.indexOf(QLatin1Char('%'), i);
      if (percent < 0) {
        out += QStringView(F).mid(i);
        break;
      }
      out += QStringView(F).mid(i, percent - i);
      i = percent + 1;
      if (i < n && F.at(i) == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      out += Specifier(i);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError(QStringLiteral("Format '") + F + QStringLiteral("' invalid or incompatible with argument"));
  }
  [[noreturn]] void Missing() const {
    throw EConvertError(QStringLiteral("No argument for format '") + F + QLatin1Char('\''));
  }

  // Gives out arguments in order. A "*" takes one as well, so "%*d" uses two: first the width,
  // then the number.
  const TfsConstArg &Take() {
    if (Next >= A.size()) {
      Missing();
    }
    return A[Next++];
  }

  // Past the end this yields a null character, which matches no digit or sign, so the parser can
  // look ahead without checking the length.
  QChar At(qsizetype i) const { return i < F.size() ? F.at(i) : QChar(); }

  // Digits or "*" at i; false when neither is there.
  bool Number(qsizetype &i, qint64 &value) {
    if (At(i) == QLatin1Char('*')) {
      ++i;
      const TfsConstArg &arg = Take();
      // The same bound as written digits, so that no later sum or negation
      // can overflow.
      if ((arg.Kind != TfsConstArg::Integer && arg.Kind != TfsConstArg::Int64) || arg.IntValue < -fsMaxFormatWidth ||
          arg.IntValue > fsMaxFormatWidth) {
        Invalid();
      }
      value = arg.IntValue;
      return true;
    }
    // isDigit also accepts digits of other scripts; the second test limits the number to "0" to
    // "9".
    if (!At(i).isDigit() || At(i).unicode() > '9') {
      return false;
    }
    value = 0;
    while (At(i).unicode() >= '0' && At(i).unicode() <= '9') {
      value = value * 10 + (At(i).unicode() - '0');
      // Checked after every digit, so a long run of digits is refused before value can overflow.
      if (value > fsMaxFormatWidth) {
        Invalid();
      }
      ++i;
    }
    return true;
  }

  // Reads index, minus sign, width, precision and type in that order. A leading number is
  // ambiguous until the next character is seen: in "%1:5d" the colon makes 1 an argument index and
  // 5 is the width, while in "%5d" the first number is already the width.
  QString Specifier(qsizetype &i) {
    qint64 number = 0;
    bool has = Number(i, number);
    if (At(i) == QLatin1Char(':')) {
      ++i;
      // A "*" index can be negative, so both ends are tested. An index equal to the argument count
      // passes here and fails in Take with the same error.
      if (number < 0 || number > qint64(A.size())) {
        Missing();
      }
      // The index moves the running position, so later specifiers continue from it: "%1:s %s" uses
      // arguments 1 and 2. A colon without a number goes back to argument 0.
      Next = static_cast<size_t>(has ? number : 0);
      has = false;
    }
    bool left = false;
    if (!has) {
      if (At(i) == QLatin1Char('-')) {
        left = true;
        ++i;
      }
      has = Number(i, number);
    }
    qint64 width = has ? number : 0;
    // Only "*" can bring in a negative width; it means left-aligned with the absolute value.
    if (width < 0) {
      left = true;
      width = -width;
    }
    // -1 marks a missing precision, which lets each conversion choose its default; a point with no
    // number after it means 0.
    qint64 precision = -1;
    if (At(i) == QLatin1Char('.')) {
      ++i;
      if (!Number(i, precision)) {
        precision = 0;
      }
    }
    // Widths and precisions make text out of nothing: their sum is bounded
    // too, so that many wide specifiers cannot add up to an unbounded text.
    Padding += width + std::max<qint64>(precision, 0);
    if (width > fsMaxFormatWidth || precision > fsMaxFormatWidth || Padding > 4 * qint64(fsMaxFormatWidth)) {
      Invalid();
    }
    const QChar type = At(i).toLower();
    if (i >= F.size()) {
      Invalid();
    }
    ++i;
    QString text = Convert(type.unicode(), static_cast<int>(precision));
    // The width is a minimum: longer text is kept whole.
    if (text.size() < width) {
      const QString pad(width - text.size(), QLatin1Char(' '));
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  QString Convert(char16_t type, int precision) {
    switch (type) {
      case u'd':
      case u'u':
      case u'x':
      case u'p':
        return IntegerText(type, precision);
      case u'e':
      case u'f':
      case u'g':
      case u'n':
      case u'm':
        return FloatText(type, precision);
      case u's': {
        const TfsConstArg &arg = Take();
        if (arg.Kind != TfsConstArg::String) {
          Invalid();
        }
        return precision >= 0 && precision < arg.Text.size() ? arg.Text.left(precision) : arg.Text;
      }
      default:
        Invalid();
    }
  }

  QString IntegerText(char16_t type, int precision) {
    const TfsConstArg &arg = Take();
    if (arg.Kind != TfsConstArg::Integer && arg.Kind != TfsConstArg::Int64) {
      Invalid();
    }
    const bool wide = arg.Kind == TfsConstArg::Int64;
    // Integer arguments are cut to 32 bits before unsigned or hexadecimal output, so -1 prints as
    // FFFFFFFF; as Int64 it prints sixteen F digits.
    const quint64 bits = wide ? static_cast<quint64>(arg.IntValue) : static_cast<quint32>(arg.IntValue);
    QString digits;
    bool negative = false;
    if (type == u'd') {
      negative = arg.IntValue < 0;
      // The negation is done in unsigned arithmetic because the lowest 64-bit value has no
      // positive signed counterpart.
      digits = QString::number(negative ? 0 - static_cast<quint64>(arg.IntValue) : static_cast<quint64>(arg.IntValue));
    } else if (type == u'u') {
      digits = QString::number(bits);
    } else {
      digits = QString::number(bits, 16).toUpper();
      // Pointers ignore the written precision: 8 digits, or 16 when a 64-bit value does not fit in
      // 32 bits.
      if (type == u'p') {
        precision = wide && bits > 0xFFFFFFFFULL ? 16 : 8;
      }
    }
    // Precision is a minimum digit count here and leaves out the sign: "%.5d" of -42 gives
    // "-00042".
    if (precision > digits.size()) {
      digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    }
    return negative ? QLatin1Char('-') + digits : digits;
  }

  QString FloatText(char16_t type, int precision) {
    const TfsConstArg &arg = Take();
    if (arg.Kind != TfsConstArg::Extended) {
      Invalid();
    }
    const double v = arg.FloatValue;
    if (!std::isfinite(v)) {
      return SpecialText(v);
    }
    if (type == u'g') {
      return GeneralText(v, precision < 0 ? kGeneralDigits : std::clamp(precision, 1, kMaxSignificant));
    }
    if (type == u'e') {
      // For "e" the precision counts all mantissa digits, not the decimals: "%.3e" of 1234.5 gives
      // "1.23E+003".
      const int digits = precision < 0 ? kGeneralDigits : std::clamp(precision, 1, kMaxSignificant);
      TfsDecimal d = fsDecimalDigits(v, digits, kUnlimited);
      QString mantissa = d.Digits.isEmpty() ? QStringLiteral("0") : QString::fromLatin1(d.Digits);
      mantissa = mantissa.leftJustified(digits, QLatin1Char('0'));
      QString out = d.Negative && !d.Digits.isEmpty() ? QStringLiteral("-") : QString();
      out += mantissa.at(0);
      if (digits > 1) {
        out += QChar(kDecimal) + mantissa.mid(1);
      }
      return out + QLatin1Char('E') + ExponentText(d.Digits.isEmpty() ? 0 : d.Point - 1, 3, true);
    }
    const int decimals = precision < 0 ? 2 : std::min(precision, kMaxSignificant);
    TfsDecimal d = fsDecimalDigits(v, kMaxSignificant, decimals);
    // More than 18 integer digits would need made-up zeros, so such values switch to the general
    // form: 1e18 has Point 19 and prints as "1E18".
    if (d.Point > kMaxSignificant) {
      return GeneralText(v, kGeneralDigits);
    }
    QString intPart, fraction;
    FixedParts(d, decimals, intPart, fraction);
    if (type != u'f') {
      intPart = Grouped(intPart);
    }
    QString number = intPart;
    if (decimals > 0) {
      number += QChar(kDecimal) + fraction;
    }
    // A negative value that rounds to zero loses its sign: "%.2f" of -0.001 gives "0.00".
    const bool negative = d.Negative && !d.Digits.isEmpty();
    if (type == u'm') {
      return negative ? kCurrency + QStringLiteral("-") + number : kCurrency + number;
    }
    return negative ? QLatin1Char('-') + number : number;
  }

  const QString &F;
  const std::vector<TfsConstArg> &A;
  size_t Next = 0;
  // Adds up over all specifiers of one format, unlike width and precision, which start afresh each
  // time.
  qint64 Padding = 0;
};

// ---- FormatFloat ----

// The sections of a picture, split at ";" outside quotes.
QStringList PictureSections(const QString &format) {
  QStringList sections;
  QString current;
  QChar quote;
  for (QChar c : format) {
    if (!quote.isNull()) {
      if (c == quote) {
        quote = QChar();
      }
      current += c;
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
      // The quotes stay in the section text, because ScanPicture and ApplyPicture need them to
      // tell literals from places.
      current += c;
    } else if (c == QLatin1Char(';')) {
      sections.append(current);
      current.clear();
    } else {
      current += c;
    }
  }
  sections.append(current);
  return sections;
}

// The counts ScanPicture collects before any digit is laid out, as rounding and padding depend on
// the whole section. "#,##0.0#" gives IntPlaces 4, IntMinimum 1, DecPlaces 2, DecMinimum 1 and
// Thousands set.
struct TPicture {
  int IntPlaces = 0;   // "0" and "#" before the point
  int IntMinimum = 0;  // places from the first "0" to the point
  int DecPlaces = 0;   // places after the point
  int DecMinimum = 0;  // places after the point up to the last "0"
  bool Thousands = false;
  bool Scientific = false;
  int ExpDigits = 0;
};

// Must recognise quotes, places and exponents exactly as ApplyPicture does; if the two differ,
// digits land in the wrong places.
TPicture ScanPicture(const QString &s) {
  TPicture p;
  bool afterPoint = false;
  bool firstZero = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = s.indexOf(c, i + 1);
      i = end < 0 ? s.size() : end;
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      if (afterPoint) {
        ++p.DecPlaces;
        if (c == QLatin1Char('0')) {
          p.DecMinimum = p.DecPlaces;
        }
      } else {
        ++p.IntPlaces;
        // Once a "0" has been met, every later integer place counts as required, so "0##" asks for
        // three digits.
        if (c == QLatin1Char('0')) {
          firstZero = true;
        }
        if (firstZero) {
          ++p.IntMinimum;
        }
      }
    } else if (c == QLatin1Char('.') && !afterPoint) {
      afterPoint = true;
    } else if (c == QLatin1Char(',')) {
      p.Thousands = true;
    } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !p.Scientific && i + 1 < s.size() &&
               (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'))) {
      p.Scientific = true;
      i += 2;
      while (i < s.size() && s.at(i) == QLatin1Char('0')) {
        ++p.ExpDigits;
        ++i;
      }
      // Steps back onto the last character consumed, since the for loop advances i again.
      --i;
      afterPoint = true;  // no digit places follow the exponent
    }
  }
  return p;
}

// Lays the number into the section's picture.
QString ApplyPicture(const QString &s, const TPicture &p, const QString &intDigits, const QString &fraction,
                     int exponent) {
  QString out;
  int intIndex = 0;  // integer places met so far
  int decIndex = 0;
  bool afterPoint = false;
  // Digits that exceed the places are written before the first one, so none are lost: "0" with 123
  // writes "12" there and then "3".
  const int extra = std::max(0, static_cast<int>(intDigits.size()) - p.IntPlaces);
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = s.indexOf(c, i + 1);
      out += s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1);
      i = end < 0 ? s.size() : end;
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      if (afterPoint) {
        if (decIndex < fraction.size()) {
          out += fraction.at(decIndex);
        }
        ++decIndex;
      } else if (p.Thousands) {
        // With grouping, the first integer place takes the whole number and the other places write
        // nothing.
        if (intIndex++ == 0) {
          out += Grouped(intDigits);
        }
      } else {
        if (intIndex == 0) {
          out += intDigits.left(extra);
        }
        // Places take the digits right-aligned.
        const qsizetype digitIndex = intDigits.size() - p.IntPlaces + intIndex;
        if (digitIndex >= 0 && digitIndex < intDigits.size()) {
          out += intDigits.at(digitIndex);
        }
        ++intIndex;
      }
    } else if (c == QLatin1Char('.') && !afterPoint) {
      afterPoint = true;
      // FormatSection has already trimmed the optional zeros, so "0.##" with 5 writes no
      // separator.
      if (!fraction.isEmpty()) {
        out += QChar(kDecimal);
      }
    } else if (c == QLatin1Char(',')) {
      // grouping is applied to the whole integer part
    } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && p.Scientific && i + 1 < s.size() &&
               (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'))) {
      out += c;
      out += ExponentText(exponent, p.ExpDigits, s.at(i + 1) == QLatin1Char('+'));
      i += 2;
      while (i < s.size() && s.at(i) == QLatin1Char('0')) {
        ++i;
      }
      --i;
      afterPoint = true;
    } else {
      out += c;
    }
  }
  return out;
}

// Formats |value| by one section; isZero tells whether it rounded to zero.
QString FormatSection(const QString &section, double value, bool &isZero) {
  const TPicture p = ScanPicture(section);
  QString intDigits, fraction;
  int exponent = 0;
  if (p.Scientific) {
    // In scientific pictures the places set the significant digits, with at least one even when
    // the picture has none.
    const int significant = std::clamp(p.IntPlaces + p.DecPlaces, 1, kMaxSignificant);
    TfsDecimal d = fsDecimalDigits(std::fabs(value), significant, kUnlimited);
    isZero = d.Digits.isEmpty();
    if (!isZero) {
      // Moves the point so that the mantissa fills the integer places: "0.00E+00" with 12345 keeps
      // "123" with Point 5, giving exponent 4 and "1.23E+04".
      exponent = d.Point - p.IntPlaces;
      d.Point = p.IntPlaces;
    }
    FixedParts(d, p.DecPlaces, intDigits, fraction);
  } else {
    TfsDecimal d = fsDecimalDigits(std::fabs(value), kMaxSignificant, p.DecPlaces);
    isZero = d.Digits.isEmpty();
    FixedParts(d, p.DecPlaces, intDigits, fraction);
  }
  // A zero integer part is dropped and comes back only through IntMinimum: 0.5 gives ".50" with
  // "#.00" but "0.50" with "0.00".
  if (intDigits == QLatin1String("0")) {
    intDigits.clear();
  }
  while (intDigits.size() < p.IntMinimum) {
    intDigits.prepend(QLatin1Char('0'));
  }
  // Only zeros in "#" places are trimmed: "0.0##" with 1.25 turns "250" into "25".
  while (fraction.size() > p.DecMinimum && fraction.endsWith(QLatin1Char('0'))) {
    fraction.chop(1);
  }
  return ApplyPicture(section, p, intDigits, fraction, exponent);
}

// ---- FormatMaskText ----

struct TMaskPlace {
  bool Literal = false;
  QChar Char;        // the literal
  int CaseMode = 0;  // 1 upper, -1 lower
};

}  // namespace

// Expands exactly first and rounds once, which keeps the half-way decision correct. At least one
// significant digit is kept, whatever the caller passes.
TfsDecimal fsDecimalDigits(double value, int maxSignificant, int decimals) {
  TfsDecimal d = ExactDecimal(value);
  RoundDecimal(d, std::max(1, maxSignificant), decimals);
  return d;
}

QString fsFormat(const QString &format, const std::vector<TfsConstArg> &args) {
  return TFormatter(format, args).Run();
}

// Sections stand for positive, negative and zero values. The choice may change after formatting,
// because a value can round to zero: with "0;(0);-", -7 gives "(7)" but -0.2 gives "-".
QString fsFormatFloat(const QString &format, double value) {
  if (!std::isfinite(value)) {
    return SpecialText(value);
  }
  const QStringList sections = PictureSections(format);
  // An empty first section selects the general form for every finite value, even when other
  // sections are given.
  if (sections.at(0).isEmpty()) {
    return GeneralText(value, kGeneralDigits);
  }
  auto usable = [&](int i) { return i < sections.size() && !sections.at(i).isEmpty(); };
  bool isZero = false;
  if (value < 0 && usable(1)) {
    // FormatSection works on the absolute value and no minus is added here, so the negative
    // section must show the sign itself.
    QString text = FormatSection(sections.at(1), value, isZero);
    if (!isZero || !usable(2)) {
      return text;
    }
  } else if (value == 0 && usable(2)) {
    return FormatSection(sections.at(2), value, isZero);
  } else {
    QString text = FormatSection(sections.at(0), value, isZero);
    if (!isZero) {
      // Without a negative section of its own, a negative value gets a minus in front of the whole
      // text, literals included.
      return value < 0 ? QLatin1Char('-') + text : text;
    }
    if (!usable(2)) {
      return text;
    }
  }
  return FormatSection(sections.at(2), 0.0, isZero);
}

// Strips the trailing fields, turns the mask into a list of places, then fills it from value.
// Characters are not checked against the kind of place, so a letter in a digit place is output as
// it is.
QString fsFormatMaskText(const QString &editMask, const QString &value) {
  // The trailing fields: ";" save-literals and ";" blank, separators not
  // escaped by "\".
  QString mask = editMask;
  QStringList fields;
  // Each pass cuts at the last separator, so the fields are found from the back and prepended:
  // "000;0;*" leaves the mask "000" and the fields "0" and "*".
  for (int k = 0; k < 2; ++k) {
    qsizetype sep = -1;
    for (qsizetype i = 0; i < mask.size(); ++i) {
      if (mask.at(i) == QLatin1Char('\\')) {
        ++i;
      } else if (mask.at(i) == QLatin1Char(';')) {
        sep = i;
      }
    }
    if (sep < 0) {
      break;
    }
    fields.prepend(mask.mid(sep + 1));
    mask.truncate(sep);
  }
  bool saveLiterals = true;
  QChar blank = QLatin1Char('_');
  if (!fields.isEmpty()) {
    // Only a field starting with "0" says that value lacks the literals; a missing field or any
    // other text means it has them.
    saveLiterals = !fields.at(0).startsWith(QLatin1Char('0'));
  }
  if (fields.size() > 1 && !fields.at(1).isEmpty()) {
    blank = fields.at(1).at(0);
  }
  std::vector<TMaskPlace> places;
  bool leadingBlanks = false;
  // The case mode holds for all following places until ">", "<" or "<>" changes it.
  int caseMode = 0;
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar c = mask.at(i);
    TMaskPlace place;
    switch (c.unicode()) {
      case '!':
        leadingBlanks = true;
        continue;
      case '>':
        caseMode = 1;
        continue;
      case '<':
        if (i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('>')) {
          caseMode = 0;
          ++i;
        } else {
          caseMode = -1;
        }
        continue;
      case '\\':
        // A backslash at the very end of the mask has nothing to escape and adds no place.
        if (++i >= mask.size()) {
          continue;
        }
        place.Literal = true;
        place.Char = mask.at(i);
        break;
      case 'L':
      case 'l':
      case 'A':
      case 'a':
      case 'C':
      case 'c':
      case '0':
      case '9':
      case '#':
        place.CaseMode = caseMode;
        break;
      case ':':
        place.Literal = true;
        place.Char = QChar(kTimeSeparator);
        break;
      case '/':
        place.Literal = true;
        place.Char = QChar(kDateSeparator);
        break;
      case '_':
        place.Literal = true;
        place.Char = QLatin1Char(' ');
        break;
      default:
        place.Literal = true;
        place.Char = c;
        break;
    }
    places.push_back(place);
  }
  auto cased = [](QChar ch, int mode) { return mode > 0 ? ch.toUpper() : mode < 0 ? ch.toLower() : ch; };
  QString out;
  if (saveLiterals) {
    // The value already holds the literals at their places.
    for (size_t k = 0; k < places.size(); ++k) {
      // Place and value share one index, literals included, and the literal is written from the
      // mask: "00/00" with "12" gives "12-__".
      const TMaskPlace &place = places[k];
      if (place.Literal) {
        out += place.Char;
      } else {
        out += k < size_t(value.size()) ? cased(value.at(static_cast<qsizetype>(k)), place.CaseMode) : blank;
      }
    }
    return out;
  }
  const qsizetype dataPlaces =
      std::count_if(places.begin(), places.end(), [](const TMaskPlace &p) { return !p.Literal; });
  const qsizetype missing = std::max<qsizetype>(0, dataPlaces - value.size());
  // A negative start makes the first places blank and so aligns value to the right: with blank
  // "*", "!000" and "7" give "**7", while "000" gives "7**". Characters beyond the last place are
  // dropped.
  qsizetype index = leadingBlanks ? -missing : 0;
  for (const TMaskPlace &place : places) {
    if (place.Literal) {
      out += place.Char;
      continue;
    }
    out += index >= 0 && index < value.size() ? cased(value.at(index), place.CaseMode) : blank;
    ++index;
  }
  return out;
}
