// The standard function library of scripts (see fs_isysrtti.h): one table
// of declarations with their categories and handlers, and the names that
// every script sees.
#include "script/engine/fs_isysrtti.h"

#include <QDateTime>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "platform/uException.h"
#include "platform/uRtl.h"
#include "platform/uTextBlock.h"
#include "platform/uTextLanes.h"
#include "platform/uVariant.h"
#include "script/engine/fs_iautomation.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"

namespace fsCategories {
const QString ctString = QStringLiteral("ctString");
const QString ctDate = QStringLiteral("ctDate");
const QString ctConv = QStringLiteral("ctConv");
const QString ctFormat = QStringLiteral("ctFormat");
const QString ctMath = QStringLiteral("ctMath");
const QString ctOther = QStringLiteral("ctOther");
}  // namespace fsCategories

void fsRaiseOutOfMemory() {
  throw EOutOfMemory(QStringLiteral("Out of memory"));
}

// ---- dialogs ----

namespace {

std::mutex gDialogLock;
std::shared_ptr<TfsDialogProvider> &DialogProviderSlot() {
  static auto *slot = new std::shared_ptr<TfsDialogProvider>;  // outlives every static object
  return *slot;
}

}  // namespace

void fsSetDialogProvider(std::shared_ptr<TfsDialogProvider> provider) {
  std::lock_guard<std::mutex> lock(gDialogLock);
  DialogProviderSlot() = std::move(provider);
}

std::shared_ptr<TfsDialogProvider> fsDialogProvider() {
  std::lock_guard<std::mutex> lock(gDialogLock);
  return DialogProviderSlot();
}

// ---- random numbers: one generator per thread ----

namespace {

struct TRandomState {
  std::mt19937_64 Generator;
  bool Seeded = false;
};
thread_local TRandomState gRandom;

}  // namespace

void fsRandomize(quint64 seed) {
  gRandom.Generator.seed(seed);
  gRandom.Seeded = true;
}

void fsRandomize() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  const quint64 thread = std::hash<std::thread::id>()(std::this_thread::get_id());
  fsRandomize(static_cast<quint64>(now) ^ (thread * 0x9E3779B97F4A7C15ULL));
}

double fsRandom() {
  if (!gRandom.Seeded) {
    std::random_device device;
    fsRandomize((static_cast<quint64>(device()) << 32) ^ device());
  }
  return static_cast<double>(gRandom.Generator() >> 11) * 0x1.0p-53;
}

namespace {

// ---- argument helpers ----

QString Text(const TfsMethodCall &call, int i) {
  return VarToStr(call.ParamRef(i));
}
// The same without a copy when the argument is a text already; store keeps
// any other conversion.
const QString &TextRef(const TfsMethodCall &call, int i, QString &store) {
  const Variant &v = call.ParamRef(i);
  if (v.Kind() == Variant::vkString) {
    return v.AsString();
  }
  store = VarToStr(v);
  return store;
}
int Int(const TfsMethodCall &call, int i) {
  return call.ParamRef(i).ToInt();
}
double Float(const TfsMethodCall &call, int i) {
  return call.ParamRef(i).ToDouble();
}

[[noreturn]] void InvalidOp() {
  throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
}

double CheckedArgument(double e) {
  if (std::isnan(e)) {
    InvalidOp();
  }
  return e;
}

// An integral double as a script integer; outside the 64-bit range raises.
Variant IntegerResult(double e) {
  if (!(e >= -9223372036854775808.0 && e < 9223372036854775808.0)) {
    InvalidOp();
  }
  const qint64 v = static_cast<qint64>(e);
  if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
    return Variant(static_cast<int>(v));
  }
  return Variant(v);
}

Variant FloatResult(double e) {
  if (std::isnan(e)) {
    InvalidOp();
  }
  if (std::isinf(e)) {
    throw EOverflow(QStringLiteral("Floating point overflow"));
  }
  return Variant(e);
}

// ---- ctConv ----

Variant ConvIntToStr(TfsMethodCall &c) {
  return Variant(IntToStr(c.ParamRef(0).ToInt64()));
}
Variant ConvFloatToStr(TfsMethodCall &c) {
  return Variant(FloatToStr(Float(c, 0)));
}
Variant ConvDateToStr(TfsMethodCall &c) {
  return Variant(DateToStr(Float(c, 0)));
}
Variant ConvTimeToStr(TfsMethodCall &c) {
  return Variant(TimeToStr(Float(c, 0)));
}
Variant ConvDateTimeToStr(TfsMethodCall &c) {
  return Variant(DateTimeToStr(Float(c, 0)));
}
Variant ConvVarToStr(TfsMethodCall &c) {
  return Variant(Text(c, 0));
}
Variant ConvStrToInt(TfsMethodCall &c) {
  return Variant(StrToInt(Text(c, 0)));
}
Variant ConvStrToInt64(TfsMethodCall &c) {
  return Variant(StrToInt64(Text(c, 0)));
}
Variant ConvStrToFloat(TfsMethodCall &c) {
  return Variant(StrToFloat(Text(c, 0)));
}

Variant ConvStrToDate(TfsMethodCall &c) {
  const QString s = Text(c, 0);
  TDateTime v;
  if (!TryStrToDate(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s));
  }
  return Variant::FromDate(v);
}

Variant ConvStrToTime(TfsMethodCall &c) {
  const QString s = Text(c, 0);
  TDateTime v;
  if (!TryStrToTime(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(s));
  }
  return Variant::FromDate(v);
}

Variant ConvStrToDateTime(TfsMethodCall &c) {
  const QString s = Text(c, 0);
  TDateTime v;
  if (!TryStrToDateTime(s, v)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(s));
  }
  return Variant::FromDate(v);
}

// ---- ctFormat ----

Variant FmtFormat(TfsMethodCall &c) {
  return Variant(fsFormat(Text(c, 0), VariantsToConstArray(c.GetParamValue(1))));
}
Variant FmtFormatFloat(TfsMethodCall &c) {
  return Variant(fsFormatFloat(Text(c, 0), Float(c, 1)));
}
Variant FmtFormatDateTime(TfsMethodCall &c) {
  return Variant(FormatDateTime(Text(c, 0), Float(c, 1)));
}
Variant FmtFormatMaskText(TfsMethodCall &c) {
  return Variant(fsFormatMaskText(Text(c, 0), Text(c, 1)));
}

// ---- ctDate ----

Variant DateEncodeDate(TfsMethodCall &c) {
  TDateTime v;
  if (!TryEncodeDate(Int(c, 0), Int(c, 1), Int(c, 2), v)) {
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  }
  return Variant::FromDate(v);
}

Variant DateDecodeDate(TfsMethodCall &c) {
  int y, m, d;
  DecodeDate(Float(c, 0), y, m, d);
  c.SetParamValue(1, Variant(y));
  c.SetParamValue(2, Variant(m));
  c.SetParamValue(3, Variant(d));
  return Variant();
}

Variant DateEncodeTime(TfsMethodCall &c) {
  TDateTime v;
  if (!TryEncodeTime(Int(c, 0), Int(c, 1), Int(c, 2), Int(c, 3), v)) {
    throw EConvertError(QStringLiteral("Invalid argument to time encode"));
  }
  return Variant::FromDate(v);
}

Variant DateDecodeTime(TfsMethodCall &c) {
  int h, n, s, z;
  DecodeTime(Float(c, 0), h, n, s, z);
  c.SetParamValue(1, Variant(h));
  c.SetParamValue(2, Variant(n));
  c.SetParamValue(3, Variant(s));
  c.SetParamValue(4, Variant(z));
  return Variant();
}

// Date-times reach scripts as date values (VarType 7), so that their text is
// a date and their arithmetic that of dates.
Variant DateDate(TfsMethodCall &) {
  return Variant::FromDate(Date());
}
Variant DateTime(TfsMethodCall &) {
  return Variant::FromDate(Time());
}
Variant DateNow(TfsMethodCall &) {
  return Variant::FromDate(Now());
}
Variant DateDayOfWeek(TfsMethodCall &c) {
  return Variant(DayOfWeek(CheckedArgument(Float(c, 0))));
}
Variant DateIsLeapYear(TfsMethodCall &c) {
  return Variant(IsLeapYear(Int(c, 0)));
}
// A month outside 1..12 gives 0.
Variant DateDaysInMonth(TfsMethodCall &c) {
  return Variant(DaysInAMonth(Int(c, 0), Int(c, 1)));
}

// ---- ctString ----

Variant StrLength(TfsMethodCall &c) {
  const Variant &v = c.ParamRef(0);
  if (v.IsArray()) {
    return Variant(v.HighBound(1) - v.LowBound(1) + 1);
  }
  if (v.IsNull()) {
    return Variant(0);
  }
  QString text;
  return Variant(static_cast<int>(TextRef(c, 0, text).size()));
}

// Characters [from, from + count) of s, 1-based, clipped to the text.
QString Slice(const QString &s, qint64 from, qint64 count) {
  if (from < 1) {
    from = 1;
  }
  if (count <= 0 || from > s.size()) {
    return QString();
  }
  const qsizetype start = static_cast<qsizetype>(from - 1);
  const qsizetype length = static_cast<qsizetype>(std::min<qint64>(count, s.size() - start));
  if (length == 1) {
    return fsCharText(s.at(start));
  }
  if (length == s.size()) {
    return s;
  }
  QString part = NewText(length);
  std::copy_n(s.constData() + start, length, part.data());
  return part;
}

Variant StrCopy(TfsMethodCall &c) {
  QString text;
  return Variant(Slice(TextRef(c, 0, text), c.ParamRef(1).ToInt64(), c.ParamRef(2).ToInt64()));
}

// Where sub first stands in text (0-based), -1 when nowhere; sub is not
// empty. In the short texts that scripts search, finding sub's first
// character and comparing the rest takes fewer steps than Qt's rolling hash;
// single characters and long searches keep Qt's own (vectorized, or with a
// skip table).
qsizetype FindText(const QString &text, const QString &sub) {
  const qsizetype n = text.size();
  const qsizetype m = sub.size();
  if (m == 1 || (n > 500 && m > 5)) {
    return text.indexOf(sub);
  }
  const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
  const char16_t *s = reinterpret_cast<const char16_t *>(sub.constData());
  const char16_t first = s[0];
  const size_t restBytes = static_cast<size_t>(m - 1) * sizeof(char16_t);
  const qsizetype starts = n - m + 1;  // the places sub can start at
  for (qsizetype i = 0; i < starts; ++i) {
    // Four places at a time to the next four that hold sub's first character.
    while (i + 4 <= starts && !TextLanes::Has(TextLanes::Load(t + i), first)) {
      i += 4;
    }
    if (i < starts && t[i] == first && std::memcmp(t + i + 1, s + 1, restBytes) == 0) {
      return i;
    }
  }
  return -1;
}

Variant StrPos(TfsMethodCall &c) {
  QString subText, text;
  const QString &sub = TextRef(c, 0, subText);
  if (sub.isEmpty()) {
    return Variant(0);
  }
  return Variant(static_cast<int>(FindText(TextRef(c, 1, text), sub) + 1));
}

Variant StrDelete(TfsMethodCall &c) {
  QString s = Text(c, 0);
  const qint64 from = c.GetParamValue(1).ToInt64();
  const qint64 count = c.GetParamValue(2).ToInt64();
  if (from >= 1 && from <= s.size() && count > 0) {
    s.remove(static_cast<qsizetype>(from - 1), static_cast<qsizetype>(std::min<qint64>(count, s.size())));
  }
  c.SetParamValue(0, Variant(s));
  return Variant();
}

Variant StrInsert(TfsMethodCall &c) {
  const QString s = Text(c, 0);
  QString target = Text(c, 1);
  const qint64 pos = std::clamp<qint64>(c.GetParamValue(2).ToInt64(), 1, target.size() + 1);
  if (qint64(target.size()) + s.size() > fsMaxScriptText) {
    fsRaiseOutOfMemory();
  }
  target.insert(static_cast<qsizetype>(pos - 1), s);
  c.SetParamValue(1, Variant(target));
  return Variant();
}

// Upper or lower case one character at a time, as the system's case
// mapping does, so that a text keeps its length ("ß" stays "ß"; Qt's own
// mapping would make it "SS").
// Four UTF-16 units of ASCII at a time: the bits that turn the letters of
// first..last into the other case (0x20 in each such lane).
inline quint64 CaseBits(quint64 w, char16_t first, char16_t last) {
  return TextLanes::AsciiIn(w, first, last) >> 2;
}

QString MapCase(const QString &text, bool upper) {
  // ASCII letters map by themselves; a text that needs no change is kept
  // (and shared) as it is.
  const char16_t first = upper ? u'a' : u'A';
  const char16_t last = upper ? u'z' : u'Z';
  qsizetype i = 0;
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype n = text.size();
  for (; i + 4 <= n; i += 4) {
    const quint64 w = TextLanes::Load(p + i);
    if (!TextLanes::AllAscii(w) || CaseBits(w, first, last) != 0) {
      break;
    }
  }
  for (; i < n; ++i) {
    const char16_t ch = p[i];
    if (ch >= 0x80 || (ch >= first && ch <= last)) {
      break;
    }
  }
  if (i == n) {
    return text;
  }
  QString s = NewText(n);
  std::copy_n(p, n, reinterpret_cast<char16_t *>(s.data()));
  char16_t *out = reinterpret_cast<char16_t *>(s.data());
  for (; i + 4 <= n; i += 4) {
    const quint64 w = TextLanes::Load(out + i);
    if (!TextLanes::AllAscii(w)) {
      break;
    }
    TextLanes::Store(out + i, w ^ CaseBits(w, first, last));
  }
  for (; i < n && out[i] < 0x80; ++i) {
    const char16_t ch = out[i];
    if (ch >= first && ch <= last) {
      out[i] = static_cast<char16_t>(ch ^ 0x20);
    }
  }
  for (; i < s.size(); ++i) {
    const QChar ch = s.at(i);
    if (ch.unicode() < 0x80) {
      if (upper ? (ch >= u'a' && ch <= u'z') : (ch >= u'A' && ch <= u'Z')) {
        s[i] = QChar(ch.unicode() ^ 0x20);
      }
      continue;
    }
    if (ch.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      const char32_t code = QChar::surrogateToUcs4(ch, s.at(i + 1));
      const char32_t mapped = upper ? QChar::toUpper(code) : QChar::toLower(code);
      if (QChar::requiresSurrogates(mapped)) {
        s[i] = QChar(QChar::highSurrogate(mapped));
        s[i + 1] = QChar(QChar::lowSurrogate(mapped));
      }
      ++i;
      continue;
    }
    s[i] = upper ? ch.toUpper() : ch.toLower();
  }
  return s;
}

Variant StrUppercase(TfsMethodCall &c) {
  QString text;
  return Variant(MapCase(TextRef(c, 0, text), true));
}
Variant StrLowercase(TfsMethodCall &c) {
  QString text;
  return Variant(MapCase(TextRef(c, 0, text), false));
}
Variant StrTrim(TfsMethodCall &c) {
  QString text;
  return Variant(Trim(TextRef(c, 0, text)));
}

Variant StrNameCase(TfsMethodCall &c) {
  QString s = MapCase(Text(c, 0), false);
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (i == 0 || s.at(i - 1) == QLatin1Char(' ')) {
      s[i] = s.at(i).toUpper();
    }
  }
  return Variant(s);
}

Variant StrCompareText(TfsMethodCall &c) {
  QString a, b;
  const int r = TextRef(c, 0, a).compare(TextRef(c, 1, b), Qt::CaseInsensitive);
  return Variant(r < 0 ? -1 : r > 0 ? 1 : 0);
}

Variant StrChr(TfsMethodCall &c) {
  return Variant(QString(QChar(static_cast<char16_t>(Int(c, 0) & 0xFFFF))));
}

// The code of the first character; an ordinal value gives itself, an empty
// text 0.
Variant StrOrd(TfsMethodCall &c) {
  const Variant v = c.GetParamValue(0);
  if (v.Kind() == Variant::vkBoolean) {
    return Variant(v.AsBoolean() ? 1 : 0);
  }
  if (v.IsOrdinal()) {
    return Variant(v.ToInt());
  }
  const QString s = VarToStr(v);
  return Variant(s.isEmpty() ? 0 : static_cast<int>(s.at(0).unicode()));
}

Variant StrSetLength(TfsMethodCall &c) {
  Variant s = c.GetParamValue(0);
  qint64 length = StrToInt64Def(VarToStr(c.GetParamValue(1)), 1);
  if (length < 0) {
    length = 0;
  }
  try {
    if (s.IsText()) {
      if (length > fsMaxScriptText) {
        fsRaiseOutOfMemory();
      }
      const qsizetype n = static_cast<qsizetype>(length);
      if (s.Kind() == Variant::vkAnsiString) {
        QByteArray bytes = s.AsAnsi();
        bytes.resize(n, ' ');
        c.SetParamValue(0, Variant::FromAnsi(bytes));
      } else {
        QString text = s.AsString();
        text.resize(n, QLatin1Char(' '));
        c.SetParamValue(0, Variant(text));
      }
      return Variant();
    }
    if (s.IsEmptyOrNull()) {
      s = Variant::CreateArray({{0, -1}});
    }
    if (length > Variant::MaxArrayElements) {
      throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
    }
    const int low = s.LowBound(s.DimCount() > 0 ? s.DimCount() : 1);
    s.Redim(static_cast<int>(low + length - 1));
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
  c.SetParamValue(0, s);
  return Variant();
}

// ---- ctMath ----

Variant MathFloor(TfsMethodCall &c) {
  return IntegerResult(std::floor(CheckedArgument(Float(c, 0))));
}
Variant MathCeil(TfsMethodCall &c) {
  return IntegerResult(std::ceil(CheckedArgument(Float(c, 0))));
}
Variant MathTrunc(TfsMethodCall &c) {
  return IntegerResult(std::trunc(CheckedArgument(Float(c, 0))));
}

Variant MathRound(TfsMethodCall &c) {
  const qint64 v = RoundHalfEven(CheckedArgument(Float(c, 0)));
  if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
    return Variant(static_cast<int>(v));
  }
  return Variant(v);
}

Variant MathInt(TfsMethodCall &c) {
  return FloatResult(std::trunc(CheckedArgument(Float(c, 0))));
}

Variant MathFrac(TfsMethodCall &c) {
  const double x = CheckedArgument(Float(c, 0));
  return FloatResult(x - std::trunc(x));
}

Variant MathSqrt(TfsMethodCall &c) {
  const double x = CheckedArgument(Float(c, 0));
  if (x < 0) {
    InvalidOp();
  }
  return FloatResult(std::sqrt(x));
}

Variant MathAbs(TfsMethodCall &c) {
  return FloatResult(std::fabs(CheckedArgument(Float(c, 0))));
}
Variant MathSin(TfsMethodCall &c) {
  return FloatResult(std::sin(CheckedArgument(Float(c, 0))));
}
Variant MathCos(TfsMethodCall &c) {
  return FloatResult(std::cos(CheckedArgument(Float(c, 0))));
}
Variant MathArcTan(TfsMethodCall &c) {
  return FloatResult(std::atan(CheckedArgument(Float(c, 0))));
}

Variant MathTan(TfsMethodCall &c) {
  const double x = CheckedArgument(Float(c, 0));
  return FloatResult(std::sin(x) / std::cos(x));
}

Variant MathExp(TfsMethodCall &c) {
  return FloatResult(std::exp(CheckedArgument(Float(c, 0))));
}

Variant MathLn(TfsMethodCall &c) {
  const double x = CheckedArgument(Float(c, 0));
  if (x <= 0) {
    InvalidOp();
  }
  return FloatResult(std::log(x));
}

Variant MathPi(TfsMethodCall &) {
  return Variant(3.1415926535897932385);
}

// ---- ctOther ----

Variant OtherInc(TfsMethodCall &c) {
  c.SetParamValue(0, VarAdd(c.GetParamValue(0), c.GetParamValue(1)));
  return Variant();
}

Variant OtherDec(TfsMethodCall &c) {
  c.SetParamValue(0, VarSub(c.GetParamValue(0), c.GetParamValue(1)));
  return Variant();
}

Variant OtherRaiseException(TfsMethodCall &c) {
  throw Exception(Text(c, 0));
}

Variant OtherShowMessage(TfsMethodCall &c) {
  const QString text = Text(c, 0);
  if (std::shared_ptr<TfsDialogProvider> provider = fsDialogProvider()) {
    provider->ShowMessage(text);
  } else {
    WriteTextLine(stderr, text);
  }
  return Variant();
}

Variant OtherRandomize(TfsMethodCall &) {
  fsRandomize();
  return Variant();
}

Variant OtherRandom(TfsMethodCall &) {
  return Variant(fsRandom());
}

Variant OtherValidInt(TfsMethodCall &c) {
  int v;
  return Variant(TryStrToInt(Text(c, 0), v));
}

Variant OtherValidFloat(TfsMethodCall &c) {
  double v;
  return Variant(TryStrToFloat(Text(c, 0), v));
}

Variant OtherValidDate(TfsMethodCall &c) {
  const Variant v = c.GetParamValue(0);
  QString text;
  if (v.IsNumeric()) {
    try {
      text = DateToStr(v.ToDouble());
    } catch (const Exception &) {
      return Variant(false);
    }
  } else {
    text = VarToStr(v);
  }
  TDateTime d;
  return Variant(TryStrToDate(text, d));
}

Variant OtherCreateOleObject(TfsMethodCall &c) {
  return Variant(fsCreateAutomationObject(Text(c, 0)));
}

Variant OtherVarArrayCreate(TfsMethodCall &c) {
  const Variant bounds = c.GetParamValue(0);
  if (!bounds.IsArray() || bounds.DimCount() != 1) {
    throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
  }
  const TVariantList items = bounds.ToList();
  if (items.isEmpty() || items.size() % 2 != 0) {
    throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
  }
  QList<TVarArrayBounds> dims;
  for (qsizetype i = 0; i < items.size(); i += 2) {
    dims.append({items.at(i).ToInt(), items.at(i + 1).ToInt()});
  }
  try {
    return Variant::CreateArray(dims, Int(c, 1));
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
}

Variant OtherVarType(TfsMethodCall &c) {
  return Variant(c.GetParamValue(0).VarType() & 0xFFFF);
}

// ---- the table ----

struct TFunction {
  const char *Declaration;
  const QString *Category;
  Variant (*Handler)(TfsMethodCall &);
};

const TFunction kFunctions[] = {
    {"function IntToStr(i: Integer): String", &fsCategories::ctConv, ConvIntToStr},
    {"function FloatToStr(e: Extended): String", &fsCategories::ctConv, ConvFloatToStr},
    {"function DateToStr(e: Extended): String", &fsCategories::ctConv, ConvDateToStr},
    {"function TimeToStr(e: Extended): String", &fsCategories::ctConv, ConvTimeToStr},
    {"function DateTimeToStr(e: Extended): String", &fsCategories::ctConv, ConvDateTimeToStr},
    {"function VarToStr(v: Variant): String", &fsCategories::ctConv, ConvVarToStr},
    {"function StrToInt(s: String): Integer", &fsCategories::ctConv, ConvStrToInt},
    {"function StrToInt64(s: String): Integer", &fsCategories::ctConv, ConvStrToInt64},
    {"function StrToFloat(s: String): Extended", &fsCategories::ctConv, ConvStrToFloat},
    {"function StrToDate(s: String): Extended", &fsCategories::ctConv, ConvStrToDate},
    {"function StrToTime(s: String): Extended", &fsCategories::ctConv, ConvStrToTime},
    {"function StrToDateTime(s: String): Extended", &fsCategories::ctConv, ConvStrToDateTime},

    {"function Format(Fmt: String; Args: array): String", &fsCategories::ctFormat, FmtFormat},
    {"function FormatFloat(Fmt: String; Value: Extended): String", &fsCategories::ctFormat, FmtFormatFloat},
    {"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", &fsCategories::ctFormat, FmtFormatDateTime},
    {"function FormatMaskText(EditMask: string; Value: string): string", &fsCategories::ctFormat, FmtFormatMaskText},

    {"function EncodeDate(Year, Month, Day: Word): TDateTime", &fsCategories::ctDate, DateEncodeDate},
    {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", &fsCategories::ctDate, DateDecodeDate},
    {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", &fsCategories::ctDate, DateEncodeTime},
    {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", &fsCategories::ctDate, DateDecodeTime},
    {"function Date: TDateTime", &fsCategories::ctDate, DateDate},
    {"function Time: TDateTime", &fsCategories::ctDate, DateTime},
    {"function Now: TDateTime", &fsCategories::ctDate, DateNow},
    {"function DayOfWeek(aDate: TDateTime): Integer", &fsCategories::ctDate, DateDayOfWeek},
    {"function IsLeapYear(Year: Word): Boolean", &fsCategories::ctDate, DateIsLeapYear},
    {"function DaysInMonth(nYear, nMonth: Integer): Integer", &fsCategories::ctDate, DateDaysInMonth},

    {"function Length(s: Variant): Integer", &fsCategories::ctString, StrLength},
    {"function Copy(s: String; from, count: Integer): String", &fsCategories::ctString, StrCopy},
    {"function Pos(substr, s: String): Integer", &fsCategories::ctString, StrPos},
    {"procedure Delete(var s: String; from, count: Integer)", &fsCategories::ctString, StrDelete},
    {"procedure DeleteStr(var s: String; from, count: Integer)", &fsCategories::ctString, StrDelete},
    {"procedure Insert(s: String; var s2: String; pos: Integer)", &fsCategories::ctString, StrInsert},
    {"function Uppercase(s: String): String", &fsCategories::ctString, StrUppercase},
    {"function Lowercase(s: String): String", &fsCategories::ctString, StrLowercase},
    {"function Trim(s: String): String", &fsCategories::ctString, StrTrim},
    {"function NameCase(s: String): String", &fsCategories::ctString, StrNameCase},
    {"function CompareText(s, s1: String): Integer", &fsCategories::ctString, StrCompareText},
    {"function Chr(i: Integer): Char", &fsCategories::ctString, StrChr},
    {"function Ord(ch: Char): Integer", &fsCategories::ctString, StrOrd},
    {"procedure SetLength(var S: Variant; L: Integer)", &fsCategories::ctString, StrSetLength},

    {"function Floor(e: Extended): Integer", &fsCategories::ctMath, MathFloor},
    {"function Ceil(e: Extended): Integer", &fsCategories::ctMath, MathCeil},
    {"function Round(e: Extended): Integer", &fsCategories::ctMath, MathRound},
    {"function Trunc(e: Extended): Integer", &fsCategories::ctMath, MathTrunc},
    {"function Int(e: Extended): Integer", &fsCategories::ctMath, MathInt},
    {"function Frac(X: Extended): Extended", &fsCategories::ctMath, MathFrac},
    {"function Sqrt(e: Extended): Extended", &fsCategories::ctMath, MathSqrt},
    {"function Abs(e: Extended): Extended", &fsCategories::ctMath, MathAbs},
    {"function Sin(e: Extended): Extended", &fsCategories::ctMath, MathSin},
    {"function Cos(e: Extended): Extended", &fsCategories::ctMath, MathCos},
    {"function ArcTan(X: Extended): Extended", &fsCategories::ctMath, MathArcTan},
    {"function Tan(X: Extended): Extended", &fsCategories::ctMath, MathTan},
    {"function Exp(X: Extended): Extended", &fsCategories::ctMath, MathExp},
    {"function Ln(X: Extended): Extended", &fsCategories::ctMath, MathLn},
    {"function Pi: Extended", &fsCategories::ctMath, MathPi},

    {"procedure Inc(var i: Integer; incr: Integer = 1)", &fsCategories::ctOther, OtherInc},
    {"procedure Dec(var i: Integer; decr: Integer = 1)", &fsCategories::ctOther, OtherDec},
    {"procedure RaiseException(Param: String)", &fsCategories::ctOther, OtherRaiseException},
    {"procedure ShowMessage(Msg: Variant)", &fsCategories::ctOther, OtherShowMessage},
    {"procedure Randomize;", &fsCategories::ctOther, OtherRandomize},
    {"function Random: Extended", &fsCategories::ctOther, OtherRandom},
    {"function ValidInt(cInt: String): Boolean", &fsCategories::ctOther, OtherValidInt},
    {"function ValidFloat(cFlt: String): Boolean", &fsCategories::ctOther, OtherValidFloat},
    {"function ValidDate(cDate: String): Boolean", &fsCategories::ctOther, OtherValidDate},
    {"function CreateOleObject(ClassName: String): Variant", &fsCategories::ctOther, OtherCreateOleObject},
    {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", &fsCategories::ctOther, OtherVarArrayCreate},
    {"function VarType(V: Variant): Integer", &fsCategories::ctOther, OtherVarType},
};

struct TTypeName {
  const char *Name;
  TfsVarType Type;
};

const TTypeName kTypes[] = {
    {"Byte", fvtInt},        {"Word", fvtInt},       {"Integer", fvtInt},
    {"Longint", fvtInt},     {"Cardinal", fvtInt},   {"TColor", fvtInt},
    {"Boolean", fvtBool},    {"Real", fvtFloat},     {"Single", fvtFloat},
    {"Double", fvtFloat},    {"Extended", fvtFloat}, {"Currency", fvtFloat},
    {"TDate", fvtFloat},     {"TTime", fvtFloat},    {"TDateTime", fvtFloat},
    {"Char", fvtChar},       {"String", fvtString},  {"Variant", fvtVariant},
    {"Pointer", fvtVariant}, {"Array", fvtArray},    {"Constructor", fvtConstructor},
};

struct TVarTypeConst {
  const char *Name;
  int Value;
};

const TVarTypeConst kVarTypes[] = {
    {"varEmpty", varEmpty},     {"varNull", varNull},         {"varSmallint", varSmallint}, {"varInteger", varInteger},
    {"varSingle", varSingle},   {"varDouble", varDouble},     {"varCurrency", varCurrency}, {"varDate", varDate},
    {"varOleStr", varOleStr},   {"varDispatch", varDispatch}, {"varError", varError},       {"varBoolean", varBoolean},
    {"varVariant", varVariant}, {"varUnknown", varUnknown},   {"varShortInt", varShortInt}, {"varByte", varByte},
    {"varWord", varWord},       {"varLongWord", varLongWord}, {"varInt64", varInt64},       {"varStrArg", varStrArg},
    {"varString", varString},   {"varAny", varAny},           {"varTypeMask", varTypeMask}, {"varArray", varArray},
    {"varByRef", varByRef},
};

}  // namespace

TfsSysFunctions::TfsSysFunctions(TfsScript *script) : TfsRTTIModule(script) {
  for (const TTypeName &t : kTypes) {
    script->AddType(QLatin1String(t.Name), t.Type);
  }
  script->AddConst(QStringLiteral("True"), QStringLiteral("Boolean"), Variant(true));
  script->AddConst(QStringLiteral("False"), QStringLiteral("Boolean"), Variant(false));
  script->AddConst(QStringLiteral("nil"), QStringLiteral("Variant"), Variant(0));
  script->AddConst(QStringLiteral("Null"), QStringLiteral("Variant"), Variant::NullValue());
  if (!script->Find(QStringLiteral("__StringHelper"))) {
    script->AddItem(QStringLiteral("__StringHelper"), new TfsStringHelper());
  }
  if (!script->Find(QStringLiteral("__ArrayHelper"))) {
    script->AddItem(QStringLiteral("__ArrayHelper"),
                    new TfsArrayHelper(QStringLiteral("__ArrayHelper"), 3, fvtVariant, QString()));
  }
  script->AddVariable(QStringLiteral("ExceptionClassName"), QStringLiteral("String"), Variant(QString()));
  script->AddVariable(QStringLiteral("ExceptionMessage"), QStringLiteral("String"), Variant(QString()));
  for (const TFunction &f : kFunctions) {
    TfsMethodHelper *helper = script->AddMethod(QLatin1String(f.Declaration), *f.Category, QString(), f.Handler);
    // Conversions, formats, dates, texts and numbers only read their
    // arguments (those with var parameters write them back after the call).
    helper->SetPure(f.Category != &fsCategories::ctOther);
  }
  for (const TVarTypeConst &v : kVarTypes) {
    script->AddConst(QLatin1String(v.Name), QStringLiteral("Integer"), Variant(v.Value));
  }
}
