// Text and time functions of the public function unit.
#include "common/uPublicFuncText.h"

#include <QUuid>

#include <array>

#include "common/uRegExp.h"
#include "platform/uException.h"
#include "platform/uVariant.h"

namespace {

// Position (0-based) of the upper-cased needle in source from `from`, or -1.
qsizetype FindUpper(const QString &upperNeedle, const QString &source, qsizetype from) {
  const qsizetype n = upperNeedle.size();
  // Last index at which the needle still fits. It is negative when the needle is longer than the
  // source, and the loop then never runs.
  const qsizetype last = source.size() - n;
  if (n == 0) {
    return from <= source.size() ? from : -1;
  }
  const char16_t *table = UpperCaseTable();
  const char16_t *needle = reinterpret_cast<const char16_t *>(upperNeedle.constData());
  const char16_t *hay = reinterpret_cast<const char16_t *>(source.constData());
  for (qsizetype i = from; i <= last; ++i) {
    // Only the source is folded here, so the needle must come in already upper-cased through the
    // same table. The first unit serves as a quick filter, and the inner loop starts at the
    // second.
    if (table[hay[i]] != needle[0]) {
      continue;
    }
    qsizetype k = 1;
    while (k < n && table[hay[i + k]] == needle[k]) {
      ++k;
    }
    if (k == n) {
      return i;
    }
  }
  return -1;
}

// U+3000 is the ideographic space that FormatWord itself puts before a line. Counting it as a
// blank lets formatted text be formatted again without the indent growing.
bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.unicode() == 0x3000;
}

QString Hex2(uint value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}
QString Hex4(uint value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// Built once, on the first call, which C++ makes thread-safe for a local static. There is an entry
// for each UTF-16 unit, so no index can run out of range. Each unit maps to exactly one unit, so
// folding never changes lengths or positions; surrogate halves map to themselves, and characters
// made of two units therefore compare exactly.
const char16_t *UpperCaseTable() {
  static const std::array<char16_t, 65536> table = [] {
    std::array<char16_t, 65536> t{};
    for (uint i = 0; i < 65536; ++i) {
      t[i] = static_cast<char16_t>(QChar::toUpper(static_cast<char16_t>(i)));
    }
    return t;
  }();
  return table.data();
}

QString UpperCaseText(const QString &text) {
  QString result(text.size(), Qt::Uninitialized);
  const char16_t *table = UpperCaseTable();
  const char16_t *from = reinterpret_cast<const char16_t *>(text.constData());
  char16_t *to = reinterpret_cast<char16_t *>(result.data());
  for (qsizetype i = 0; i < text.size(); ++i) {
    to[i] = table[from[i]];
  }
  return result;
}

// Positions are 1-based and 0 means not found, while FindUpper counts from 0: looking for b in aBc
// from index 1 finds 1 there and returns 2. An empty substr returns index itself, even beyond the
// end of source.
int posex(const QString &substr, const QString &source, int index) {
  if (source.isEmpty() || index <= 0) {
    return 0;
  }
  if (substr.isEmpty()) {
    return index;
  }
  const qsizetype found = FindUpper(UpperCaseText(substr), source, index - 1);
  return found < 0 ? 0 : static_cast<int>(found + 1);
}

QString ReplaceAllText(const QString &Text, const QString &Old, const QString &New) {
  return StringReplace(Text, Old, New, true, true);
}

QString StringReplace(const QString &Text, const QString &Old, const QString &New, bool IgnoreCase, bool All) {
  if (Old.isEmpty() || Text.isEmpty()) {
    return Text;
  }
  const QString upperOld = IgnoreCase ? UpperCaseText(Old) : QString();
  auto find = [&](qsizetype from) { return IgnoreCase ? FindUpper(upperOld, Text, from) : Text.indexOf(Old, from); };
  QString result;
  qsizetype from = 0;
  // The search runs over the original Text, never over the result, so a New that contains Old
  // cannot loop: replacing x by yx in axbx gives ayxbyx.
  for (qsizetype at = find(0); at >= 0; at = All ? find(from) : -1) {
    result += QStringView(Text).mid(from, at - from);
    result += New;
    from = at + Old.size();
  }
  // Old is not empty here, so any replacement moves from past 0; 0 therefore means that nothing
  // was found.
  if (from == 0) {
    return Text;
  }
  result += QStringView(Text).mid(from);
  return result;
}

int IndexOfText(const QString &Text, const QStringList &list) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (SameText(list[i], Text)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

QString ReplaceTargetEscapes(const QString &Text, bool Reverse) {
  QString result = Text;
  if (Reverse) {
    result.replace(QLatin1Char('\r'), QLatin1String("#13"));
    result.replace(QLatin1Char('\n'), QLatin1String("#10"));
  } else {
    result.replace(QLatin1String("#13"), QLatin1String("\r"));
    result.replace(QLatin1String("#10"), QLatin1String("\n"));
    // The mark is removed, not turned into a blank, and the reverse direction does not bring it
    // back. It goes last, so #1#space3 ends as the plain text #13 and not as a carriage return.
    result.remove(QLatin1String("#space"));
  }
  return result;
}

QString sqlquot(const QString &sql) {
  QString body = sql;
  // Doubling keeps a quote inside the SQL literal: O'Neil becomes 'O''Neil'. An empty text becomes
  // a pair of quotes.
  body.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + body + QLatin1Char('\'');
}

// Accepts ASCII digits only, no sign and no full-width digits. An empty text gives true, so
// callers that need a number must test for that themselves.
bool IsAllDigits(const QString &Text) {
  for (QChar c : Text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return false;
    }
  }
  return true;
}

bool isnumeric(const QString &source) {
  int value = 0;
  return TryStrToInt(source, value);
}

int VarToIntDef(const Variant &Value, int Default) {
  if (Value.IsNull()) {
    return Default;
  }
  try {
    return StrToIntDef(VarToStr(Value), Default);
  } catch (const Exception &) {
    return Default;  // arrays and objects have no text
  }
}

QString getmidstr(const QString &Source, const QString &StartStr, const QString &OverStr, bool CanSkipOver) {
  const int start = posex(StartStr, Source);
  if (start == 0) {
    return QString();
  }
  // For a[b]c with the marks [ and ], start is 2, middle is 3 and over is 4, so one character from
  // middle on, b, is returned.
  const int middle = start + static_cast<int>(StartStr.size());  // 1-based
  const int over = posex(OverStr, Source);
  if (over > 0) {
    return over < middle ? QString() : Source.mid(middle - 1, over - middle);
  }
  // CanSkipOver matters only when the end mark is not found at all: the rest of the text is then
  // returned instead of nothing.
  return CanSkipOver ? Source.mid(middle - 1) : QString();
}

// The marker is matched with its case, unlike in getmidstr. An empty or missing marker gives the
// whole text, trimmed; key = value with the marker = gives value. StrBefore follows the same rules
// for the left side.
QString StrAfter(const QString &Text, const QString &Marker) {
  const qsizetype at = Marker.isEmpty() ? -1 : Text.indexOf(Marker);
  return Trim(at < 0 ? Text : Text.mid(at + Marker.size()));
}

QString StrBefore(const QString &Text, const QString &Marker) {
  const qsizetype at = Marker.isEmpty() ? -1 : Text.indexOf(Marker);
  return Trim(at < 0 ? Text : Text.left(at));
}

QString EscapeJsString(const QString &Text) {
  QString result;
  result.reserve(Text.size() + Text.size() / 8 + 8);
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    // Inside the switch, continue moves on to the next character of the loop, while break leads to
    // the range tests below it.
    switch (c) {
      case '\\':
        result += QLatin1String("\\\\");
        continue;
      case '\r':
        result += QLatin1String("\\r");
        continue;
      case '\n':
        result += QLatin1String("\\n");
        continue;
      case '"':
        result += QLatin1String("\\\"");
        continue;
      case '\'':
        result += QLatin1String("\\'");
        continue;
      // Written as an escape so that a closing script tag inside the text cannot end the script
      // element that holds the string.
      case '<':
        result += QLatin1String("\\x3C");
        continue;
      // U+2028 and U+2029 count as line ends in JavaScript, and older engines do not allow them
      // raw inside a string literal.
      case 0x2028:
        result += QLatin1String("\\u2028");
        continue;
      case 0x2029:
        result += QLatin1String("\\u2029");
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      result += QLatin1String("\\x") + Hex2(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
      result += Text[i];
      result += Text[++i];
    } else if (QChar::isSurrogate(c)) {
      // A lone half would not survive the trip to UTF-8 on its way to a page.
      result += QLatin1String("\\u") + Hex4(c);
    } else {
      result += QChar(c);
    }
  }
  return result;
}

TArrStr split(const QString &Source, const QString &SplitStr, TRegExp *reg) {
  QString pattern;
  int options = 0;
  if (IsRegexLiteral(SplitStr, &pattern, &options)) {
    std::unique_ptr<TRegExp> own;
    // The own object lives in this block and is used only when the caller passes none; Split must
    // finish before the block ends.
    if (reg == nullptr) {
      own = std::make_unique<TRegExp>();
      reg = own.get();
    }
    reg->SetPattern(pattern);
    reg->SetOptions(options == 0 ? DefaultRegExpOptions : options);
    reg->SetSubject(Source);
    TArrStr pieces = reg->Split(0);
    // The caller gets at least one piece, an empty one if need be, so index 0 exists on this path.
    return pieces.isEmpty() ? TArrStr{QString()} : pieces;
  }
  return SplitToStringList(Source, SplitStr);
}

QStringList SplitToStringList(const QString &Text, const QString &Separator) {
  // Qt would cut between all characters at an empty separator; here the text stays whole. Empty
  // pieces are kept otherwise: a,,b split at a comma gives a, an empty text and b.
  if (Separator.isEmpty()) {
    return QStringList{Text};
  }
  return Text.split(Separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// Takes one line per turn, replaces its leading blanks by two ideographic spaces and copies its
// line break unchanged. Blanks at the end of a line stay. Each turn passes at least one character,
// of the line or of its break, so the loop ends.
QString FormatWord(const QString &text) {
  QString result;
  result.reserve(text.size() + text.size() / 16);
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype end = i;
    while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) {
      ++end;
    }
    qsizetype first = i;
    while (first < end && IsBlank(text[first])) {
      ++first;
    }
    if (first < end) {
      result += QStringLiteral("\u3000\u3000");
      result += QStringView(text).mid(first, end - first);
    } else {
      result += QStringView(text).mid(i, end - i);  // empty or blank only: as it stands
    }
    // The line break itself: CR LF, CR or LF.
    qsizetype next = end;
    // CR followed by LF is taken as one break; two CRs in a row are two, with an empty line
    // between them.
    if (next < text.size() && text[next] == QLatin1Char('\r')) {
      ++next;
    }
    if (next < text.size() && text[next] == QLatin1Char('\n')) {
      ++next;
    }
    result += QStringView(text).mid(end, next - end);
    i = next;
  }
  return result;
}

QString getguid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int GetTimeZoneBias() {
  return LocalTimeZoneBias();
}

qint64 TIMESTAMP(int timezone) {
  const qint64 local = DateTimeToUnix(Now());
  // -999 selects the machine's own bias, in minutes, hence the factor 60. Any other value counts
  // as whole hours: 8 adds 28800 seconds. The casts make the products 64-bit.
  return local + (timezone == -999 ? qint64(GetTimeZoneBias()) * 60 : qint64(timezone) * 3600);
}
