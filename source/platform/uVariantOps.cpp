// Variant arithmetic, logic and comparison with the run-time library's rules
// (see uVariant.h). Integer op Integer and String op String take fast paths
// at the top of each operation; everything else goes through one slow path
// that classifies both operands as numbers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uTextBlock.h"
#include "platform/uVariant.h"

namespace {

// Works out the operators and comparisons on Variants, choosing the result's kind from the kinds
// of the operands. Each Var function settles the pairs it can at once and hands the rest to a
// shared helper such as Arithmetic, Logical, Shift or IntegerDivision. The helpers deal with
// arrays and objects first, then Null, because NumberOf raises on all of these. NumberOf and
// IntegerOf then tag each operand with its type, and the tags decide between a Date, Double, Int64
// or Integer result. No state is kept between calls, and VarAddTo alone changes an operand.
enum TOp { opAdd, opSub, opMul, opAnd, opOr, opXor, opShl, opShr };

[[noreturn]] void InvalidOp() {
  throw EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
}
[[noreturn]] void IntOverflow() {
  throw EIntOverflow(QStringLiteral("Integer overflow"));
}

// The operators test this before they look for Null, so an array combined with Null raises instead
// of giving Null.
bool IsComplex(const Variant &v) {
  return v.Kind() == Variant::vkArray || v.Kind() == Variant::vkDispatch;
}

bool Fits32(qint64 v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// Gives the narrowest kind that holds the value: 2147483647 stays an Integer, 2147483648 becomes
// an Int64.
Variant FromInt64(qint64 v) {
  return Fits32(v) ? Variant(static_cast<int>(v)) : Variant(v);
}

// a + b in one block of the size. Kept out of VarAdd, whose integer path
// would otherwise save more registers for the text's.
[[gnu::noinline]] QString JoinTexts(const QString &a, const QString &b) {
  // An empty b hands back a itself, which shares its block instead of copying it.
  if (b.isEmpty()) {
    return a;
  }
  QString r = NewText(a.size() + b.size());
  QChar *out = r.data();
  std::copy_n(a.constData(), a.size(), out);
  std::copy_n(b.constData(), b.size(), out + a.size());
  return r;
}

// An operand read as a number.
struct TNumber {
  // The order matters: Type >= ntDouble is the test for a value held in Float, so integer types
  // must come before ntDouble and floating ones after it.
  enum TType { ntInt32, ntInt64, ntDouble, ntDate } Type;
  qint64 Int;
  double Float;
  // An Int64 beyond 2^53 can lose its low digits here: 9007199254740993 becomes 9007199254740992.
  double AsFloat() const { return Type >= ntDouble ? Float : static_cast<double>(Int); }
};

// The tag follows the size of the value, so the text "5" counts as a 32-bit number, while a
// Variant of kind Int64 holding 5 keeps its 64-bit tag in NumberOf.
TNumber IntNumber(qint64 v) {
  return {Fits32(v) ? TNumber::ntInt32 : TNumber::ntInt64, v, 0};
}

bool IsHexText(const QString &t) {
  return t.contains(QLatin1Char('$')) || t.contains(QLatin1Char('x')) || t.contains(QLatin1Char('X'));
}

// A text operand: a decimal integer text as an integer, another number text
// as a Double, next to a Date also a date-time text; else the cast error.
TNumber TextNumber(const QString &text, int sourceType, bool dateToo) {
  const QString t = Trim(text);
  qint64 w;
  // Text with a $ or an x in it skips the integer reading and is left to the float and date
  // readings below.
  if (!IsHexText(t) && TryStrToInt64(t, w)) {
    return IntNumber(w);
  }
  double d;
  if (TryStrToFloat(t, d)) {
    return {TNumber::ntDouble, 0, d};
  }
  // Tried after the number readings, so a text that reads as a number is never taken for a date,
  // even next to a Date.
  if (dateToo && TryStrToDateTime(t, d)) {
    return {TNumber::ntDate, 0, d};
  }
  VarCastError(sourceType, dateToo ? varDate : varDouble);
}

// Any operand but Null, arrays and objects.
TNumber NumberOf(const Variant &v, bool dateToo) {
  switch (v.Kind()) {
    case Variant::vkEmpty:
      return {TNumber::ntInt32, 0, 0};
    case Variant::vkInteger:
      return {TNumber::ntInt32, v.AsInteger(), 0};
    case Variant::vkInt64:
      return {TNumber::ntInt64, v.AsInt64(), 0};
    case Variant::vkBoolean:
      // True counts as -1, all bits set: True + 1 gives 0, and True and 6 gives 6.
      return {TNumber::ntInt32, v.AsBoolean() ? -1 : 0, 0};
    case Variant::vkDouble:
      return {TNumber::ntDouble, 0, v.AsDouble()};
    case Variant::vkDate:
      return {TNumber::ntDate, 0, v.AsDouble()};
    case Variant::vkString:
      return TextNumber(v.AsString(), varOleStr, dateToo);
    case Variant::vkAnsiString:
      return TextNumber(AnsiToText(v.AsAnsi()), varString, dateToo);
    // Callers sort these kinds out beforehand; one that gets here raises.
    case Variant::vkNull:
    case Variant::vkArray:
    case Variant::vkDispatch:
      break;
  }
  InvalidOp();
}

// An operand as an integer for div, mod, the bitwise operations and shifts:
// Doubles round half to even. Wide means it needs (or came as) 64 bits.
struct TInteger {
  qint64 Value;
  bool Wide;
};

TInteger IntegerOf(const Variant &v) {
  // Date-time texts are refused here, but an operand that is itself a Date is accepted and rounded
  // like a Double.
  TNumber n = NumberOf(v, false);
  if (n.Type >= TNumber::ntDouble) {
    qint64 r = Variant(n.Float).ToInt64();
    return {r, !Fits32(r)};
  }
  return {n.Int, n.Type == TNumber::ntInt64};
}

// Float results: an overflow or invalid result from finite operands raises,
// as the run-time library's unmasked floating-point exceptions did.
double CheckFloat(double r, double x, double y) {
  // Only finite operands raise: 1e308 * 10 is an overflow, while infinity + 1 passes through as
  // infinity.
  if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) {
    if (std::isnan(r)) {
      throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
    }
    throw EOverflow(QStringLiteral("Floating point overflow"));
  }
  return r;
}

// Arithmetic passes only opAdd, opSub and opMul, so the default case is the multiplication.
double FloatOp(TOp op, double x, double y) {
  switch (op) {
    case opAdd:
      return CheckFloat(x + y, x, y);
    case opSub:
      return CheckFloat(x - y, x, y);
    default:
      return CheckFloat(x * y, x, y);
  }
}

Variant Concat(const Variant &a, const Variant &b) {
  // Two AnsiStrings are joined as bytes and stay an AnsiString; a mixed pair becomes a String.
  if (a.Kind() == Variant::vkAnsiString && b.Kind() == Variant::vkAnsiString) {
    return Variant::FromAnsi(a.AsAnsi() + b.AsAnsi());
  }
  return Variant(a.ToString() + b.ToString());
}

// + - * beyond the fast paths.
Variant Arithmetic(TOp op, const Variant &a, const Variant &b) {
  if (IsComplex(a) || IsComplex(b)) {
    InvalidOp();
  }
  if (a.IsNull() || b.IsNull()) {
    return Variant::NullValue();
  }
  // Two texts are joined even when both look like numbers: "1" + "2" is "12". A text next to a
  // number goes on to the numeric path, so "1" + 2 is 3. Subtraction and multiplication read texts
  // as numbers in either case.
  if (op == opAdd) {
    if (a.IsText() && b.IsText()) {
      return Concat(a, b);
    }
    if (a.IsText() && b.IsEmpty()) {
      return a;
    }
    if (b.IsText() && a.IsEmpty()) {
      return b;
    }
  }
  // Two Empty operands stay Empty; next to a number, Empty counts as 0.
  if (a.IsEmpty() && b.IsEmpty()) {
    return Variant();
  }
  // One Date operand lets a text on the other side be read as a date-time too.
  const bool dates = a.Kind() == Variant::vkDate || b.Kind() == Variant::vkDate;
  const TNumber x = NumberOf(a, dates);
  const TNumber y = NumberOf(b, dates);
  if (x.Type == TNumber::ntDate || y.Type == TNumber::ntDate) {
    double r = FloatOp(op, x.AsFloat(), y.AsFloat());
    // The difference of two dates is a plain number of days, 45000.5 - 45000 being 0.5, and a
    // product is no date either. What remains, such as a Date plus a number, stays a Date.
    if (op == opMul || (op == opSub && x.Type == TNumber::ntDate && y.Type == TNumber::ntDate)) {
      return Variant(r);
    }
    return Variant::FromDate(r);
  }
  if (x.Type == TNumber::ntDouble || y.Type == TNumber::ntDouble) {
    return Variant(FloatOp(op, x.AsFloat(), y.AsFloat()));
  }
  qint64 r;
  bool overflow;
  // The builtins report 64-bit overflow; a plain signed operation that overflowed would be
  // undefined behaviour.
  switch (op) {
    case opAdd:
      overflow = __builtin_add_overflow(x.Int, y.Int, &r);
      break;
    case opSub:
      overflow = __builtin_sub_overflow(x.Int, y.Int, &r);
      break;
    default:
      overflow = __builtin_mul_overflow(x.Int, y.Int, &r);
      break;
  }
  if (overflow) {
    IntOverflow();
  }
  // An Int64 operand keeps the result an Int64 even when it is small; two 32-bit operands get the
  // narrowest kind that fits.
  if (x.Type == TNumber::ntInt64 || y.Type == TNumber::ntInt64) {
    return Variant(r);
  }
  return FromInt64(r);
}

Variant IntegerOp(TOp op, qint64 x, qint64 y, bool wide) {
  qint64 r;
  switch (op) {
    case opAnd:
      r = x & y;
      break;
    case opOr:
      r = x | y;
      break;
    default:
      r = x ^ y;
      break;
  }
  // Without wide both operands fit 32 bits, and so does any bitwise mix of them, so the cast loses
  // nothing.
  return wide ? Variant(r) : Variant(static_cast<int>(r));
}

bool BoolOp(TOp op, bool x, bool y) {
  switch (op) {
    case opAnd:
      return x && y;
    case opOr:
      return x || y;
    default:
      return x != y;
  }
}

// and, or, xor.
Variant Logical(TOp op, const Variant &a, const Variant &b) {
  const Variant::TKind ka = a.Kind();
  const Variant::TKind kb = b.Kind();
  if (ka == Variant::vkInteger && kb == Variant::vkInteger) {
    return IntegerOp(op, a.AsInteger(), b.AsInteger(), false);
  }
  if (ka == Variant::vkBoolean && kb == Variant::vkBoolean) {
    return Variant(BoolOp(op, a.AsBoolean(), b.AsBoolean()));
  }
  if (IsComplex(a) || IsComplex(b)) {
    InvalidOp();
  }
  // Null wins over every plain value, so even False and Null gives Null, not False.
  if (a.IsNull() || b.IsNull()) {
    return Variant::NullValue();
  }
  // A Boolean stays logical next to a Boolean, a text or Empty. Next to a number it goes on to the
  // bitwise path below as -1 or 0.
  auto boolish = [](const Variant &v) { return v.Kind() == Variant::vkBoolean || v.IsEmpty() || v.IsText(); };
  if ((ka == Variant::vkBoolean && boolish(b)) || (kb == Variant::vkBoolean && boolish(a))) {
    return Variant(BoolOp(op, a.ToBool(), b.ToBool()));
  }
  if (a.IsEmpty() && b.IsEmpty()) {
    return Variant();
  }
  const TInteger x = IntegerOf(a);
  const TInteger y = IntegerOf(b);
  return IntegerOp(op, x.Value, y.Value, x.Wide || y.Wide);
}

Variant Shift(TOp op, const Variant &a, const Variant &b) {
  if (IsComplex(a) || IsComplex(b)) {
    InvalidOp();
  }
  if (a.IsNull() || b.IsNull()) {
    return Variant::NullValue();
  }
  if (a.IsEmpty() && b.IsEmpty()) {
    return Variant();
  }
  // The left operand alone decides the width, so a 64-bit count does not widen the result.
  const TInteger x = IntegerOf(a);
  const qint64 count = IntegerOf(b).Value;
  if (!x.Wide) {
    // The unsigned type makes shr fill with zeros: -1 shr 28 on an Integer gives 15. Masking the
    // count keeps it below the width, as C++ requires, so a shift by 33 moves by 1.
    const quint32 u = static_cast<quint32>(x.Value);
    const unsigned n = static_cast<unsigned>(count & 31);
    return Variant(static_cast<int>(op == opShl ? u << n : u >> n));
  }
  const quint64 u = static_cast<quint64>(x.Value);
  const unsigned n = static_cast<unsigned>(count & 63);
  return Variant(static_cast<qint64>(op == opShl ? u << n : u >> n));
}

[[noreturn]] void FloatDivError(double dividend) {
  // Zero or NaN divided by zero is an invalid operation; any other dividend, infinity included, is
  // a division by zero.
  if (dividend == 0 || std::isnan(dividend)) {
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
  }
  throw EZeroDivide(QStringLiteral("Floating point division by zero"));
}

// div and mod share their operand rules.
Variant IntegerDivision(bool modulo, const Variant &a, const Variant &b) {
  if (IsComplex(a) || IsComplex(b)) {
    InvalidOp();
  }
  if (a.IsNull() || b.IsNull()) {
    return Variant::NullValue();
  }
  // Empty has no case of its own here: Empty div 5 gives 0, and 5 div Empty raises as a division
  // by zero.
  const TInteger x = IntegerOf(a);
  const TInteger y = IntegerOf(b);
  if (y.Value == 0) {
    throw EDivByZero(QStringLiteral("Division by zero"));
  }
  qint64 r;
  // The smallest Int64 divided by -1 does not fit 64 bits, and in C++ both / and % are undefined
  // for that pair. The quotient therefore raises, and the remainder is set to 0, which is right
  // for every dividend.
  if (y.Value == -1) {
    if (!modulo && x.Value == std::numeric_limits<qint64>::min()) {
      IntOverflow();
    }
    r = modulo ? 0 : -x.Value;
  } else {
    r = modulo ? x.Value % y.Value : x.Value / y.Value;
  }
  return (x.Wide || y.Wide) ? Variant(r) : FromInt64(r);
}

// Uses only the less-than test, so a NaN would come out as equal; VarCompareValue sorts NaN out
// before it calls this.
template <class T>
TVariantRelationship Order(const T &x, const T &y) {
  return x < y ? vrLessThan : (y < x ? vrGreaterThan : vrEqual);
}

TVariantRelationship CompareText(const QString &x, const QString &y) {
  // Compares UTF-16 code units without regard to locale or case: "Z" comes before "a", and a text
  // before any longer text that it begins.
  const int c =
      std::u16string_view(reinterpret_cast<const char16_t *>(x.utf16()), static_cast<size_t>(x.size()))
          .compare(std::u16string_view(reinterpret_cast<const char16_t *>(y.utf16()), static_cast<size_t>(y.size())));
  return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
}

TVariantRelationship CompareTexts(const Variant &a, const Variant &b) {
  if (a.Kind() == Variant::vkAnsiString && b.Kind() == Variant::vkAnsiString) {
    const QByteArray &x = a.AsAnsi();
    const QByteArray &y = b.AsAnsi();
    // Bytes compare as unsigned values, so those from 128 up sort after ASCII.
    const int c = std::string_view(x.constData(), static_cast<size_t>(x.size()))
                      .compare(std::string_view(y.constData(), static_cast<size_t>(y.size())));
    return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
  }
  return CompareText(a.ToString(), b.ToString());
}

}  // namespace

Variant VarAdd(const Variant &a, const Variant &b) {
  // The sum is formed in 64 bits, where two Integers cannot overflow, and only then narrowed if it
  // fits.
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger) {
    return FromInt64(qint64(a.AsInteger()) + b.AsInteger());
  }
  if (a.Kind() == Variant::vkString && b.Kind() == Variant::vkString) {
    return Variant(JoinTexts(a.AsString(), b.AsString()));
  }
  return Arithmetic(opAdd, a, b);
}

Variant VarSub(const Variant &a, const Variant &b) {
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger) {
    return FromInt64(qint64(a.AsInteger()) - b.AsInteger());
  }
  return Arithmetic(opSub, a, b);
}

Variant VarMul(const Variant &a, const Variant &b) {
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger) {
    return FromInt64(qint64(a.AsInteger()) * b.AsInteger());
  }
  return Arithmetic(opMul, a, b);
}

Variant VarDiv(const Variant &a, const Variant &b) {
  if (IsComplex(a) || IsComplex(b)) {
    InvalidOp();
  }
  if (a.IsNull() || b.IsNull()) {
    return Variant::NullValue();
  }
  // The quotient is a Double even for two Integers, 7 / 2 being 3.5, and even when a Date takes
  // part.
  const bool dates = a.Kind() == Variant::vkDate || b.Kind() == Variant::vkDate;
  const double x = NumberOf(a, dates).AsFloat();
  const double y = NumberOf(b, dates).AsFloat();
  if (y == 0) {
    FloatDivError(x);
  }
  return Variant(CheckFloat(x / y, x, y));
}

Variant VarIntDiv(const Variant &a, const Variant &b) {
  // A zero divisor falls through to IntegerDivision, which raises the error.
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger && b.AsInteger() != 0) {
    return FromInt64(qint64(a.AsInteger()) / b.AsInteger());
  }
  return IntegerDivision(false, a, b);
}

Variant VarMod(const Variant &a, const Variant &b) {
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger && b.AsInteger() != 0) {
    // Widening first keeps the smallest Integer mod -1 defined. The remainder takes the sign of
    // the dividend, so -7 mod 3 is -1, and it always fits an Integer.
    return Variant(static_cast<int>(qint64(a.AsInteger()) % b.AsInteger()));
  }
  return IntegerDivision(true, a, b);
}

Variant VarAnd(const Variant &a, const Variant &b) {
  return Logical(opAnd, a, b);
}
Variant VarOr(const Variant &a, const Variant &b) {
  return Logical(opOr, a, b);
}
Variant VarXor(const Variant &a, const Variant &b) {
  return Logical(opXor, a, b);
}
Variant VarShl(const Variant &a, const Variant &b) {
  return Shift(opShl, a, b);
}
Variant VarShr(const Variant &a, const Variant &b) {
  return Shift(opShr, a, b);
}

Variant VarNot(const Variant &a) {
  switch (a.Kind()) {
    case Variant::vkInteger:
      return Variant(~a.AsInteger());
    case Variant::vkBoolean:
      return Variant(!a.AsBoolean());
    case Variant::vkNull:
      return a;
    case Variant::vkEmpty:
      return Variant(-1);
    case Variant::vkInt64:
      return Variant(~a.AsInt64());
    case Variant::vkArray:
    case Variant::vkDispatch:
      InvalidOp();
    case Variant::vkString:
    case Variant::vkAnsiString: {
      const QString t = a.ToString();
      // Only these two words are negated logically. Any other text is read as a number and
      // inverted bit by bit, so "5" gives -6.
      if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
          t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return Variant(!a.ToBool());
      }
      break;
    }
    case Variant::vkDouble:
    case Variant::vkDate:
      break;
  }
  const TInteger x = IntegerOf(a);
  return x.Wide ? Variant(~x.Value) : Variant(~static_cast<int>(x.Value));
}

Variant VarNeg(const Variant &a) {
  switch (a.Kind()) {
    case Variant::vkNull:
      return a;
    case Variant::vkEmpty:
      return Variant(0);
    case Variant::vkBoolean:
      // True stands for -1, so its negation is the Integer 1, not a Boolean.
      return Variant(a.AsBoolean() ? 1 : 0);
    case Variant::vkDate:
      return Variant::FromDate(-a.AsDouble());
    case Variant::vkArray:
    case Variant::vkDispatch:
      InvalidOp();
    default:
      break;
  }
  const TNumber x = NumberOf(a, false);
  switch (x.Type) {
    case TNumber::ntInt32:
      // Negated in 64 bits: the smallest Integer, -2147483648, turns into the Int64 2147483648.
      return FromInt64(-x.Int);
    case TNumber::ntInt64:
      // The smallest Int64 has no positive counterpart in 64 bits.
      if (x.Int == std::numeric_limits<qint64>::min()) {
        IntOverflow();
      }
      return Variant(-x.Int);
    default:
      return Variant(-x.Float);
  }
}

Variant VarJoinTexts(const Variant *const *texts, int count) {
  // Adds up the sizes first, so that the whole chain is built in one block. The texts must not
  // change between the two loops, as the block has room only for the sizes counted here.
  qsizetype size = 0;
  for (int i = 0; i < count; ++i) {
    size += texts[i]->AsString().size();
  }
  QString joined = NewText(size);
  QChar *out = joined.data();
  for (int i = 0; i < count; ++i) {
    const QString &t = texts[i]->AsString();
    out = std::copy_n(t.constData(), t.size(), out);
  }
  return Variant(std::move(joined));
}

Variant &VarAddTo(Variant &target, const Variant &value) {
  // Adding a Variant to itself goes through VarAdd, which builds a new value, so a text is never
  // appended from the block that is growing.
  if (&target != &value) {
    if (target.FKind == Variant::vkInteger && value.Kind() == Variant::vkInteger) {
      const qint64 r = qint64(target.AsInteger()) + value.AsInteger();
      // A sum beyond 32 bits leaves the target untouched here and goes on to VarAdd, which makes
      // it an Int64.
      if (Fits32(r)) {
        target.FData.Int64 = r;
        return target;
      }
    } else if (target.FKind == Variant::vkString && value.IsText()) {
      if (value.Kind() == Variant::vkString) {
        AppendText(target.StringRef(), value.AsString());
      } else {
        // The target stays a String, the same kind that Concat gives for a mixed pair.
        AppendText(target.StringRef(), AnsiToText(value.AsAnsi()));
      }
      return target;
    }
  }
  target = VarAdd(target, value);
  return target;
}

TVariantRelationship VarCompareValue(const Variant &a, const Variant &b) {
  const Variant::TKind ka = a.Kind();
  const Variant::TKind kb = b.Kind();
  if (ka == Variant::vkInteger && kb == Variant::vkInteger) {
    return Order(a.AsInteger(), b.AsInteger());
  }
  if (ka == Variant::vkString && kb == Variant::vkString) {
    return CompareText(a.AsString(), b.AsString());
  }
  // Null equals Null and comes before everything else. This stands ahead of the test for arrays
  // and objects, so comparing those with Null does not raise.
  if (a.IsNull() || b.IsNull()) {
    return a.IsNull() ? (b.IsNull() ? vrEqual : vrLessThan) : vrGreaterThan;
  }
  if (IsComplex(a) || IsComplex(b)) {
    // Objects can only be found identical; two different ones raise instead of counting as
    // unequal.
    if (ka == Variant::vkDispatch && kb == Variant::vkDispatch && a.ToDispatch() == b.ToDispatch()) {
      return vrEqual;
    }
    InvalidOp();
  }
  if (a.IsText() || b.IsText()) {
    // Texts compare as texts, so "10" comes before "9"; against the number 9 the same "10" is read
    // as a number and is greater.
    if ((a.IsText() || a.IsEmpty()) && (b.IsText() || b.IsEmpty())) {
      return CompareTexts(a, b);
    }
    if (ka == Variant::vkBoolean || kb == Variant::vkBoolean) {
      // Keeps the numeric values of Booleans, so True (-1) orders before False (0).
      return Order(a.ToBool() ? -1 : 0, b.ToBool() ? -1 : 0);
    }
  }
  const bool dates = ka == Variant::vkDate || kb == Variant::vkDate;
  const TNumber x = NumberOf(a, dates);
  const TNumber y = NumberOf(b, dates);
  if (x.Type >= TNumber::ntDouble || y.Type >= TNumber::ntDouble) {
    const double dx = x.AsFloat();
    const double dy = y.AsFloat();
    if (std::isnan(dx) || std::isnan(dy)) {
      // NaN is neither less, greater nor equal, not even to itself.
      return vrNotEqual;
    }
    return Order(dx, dy);
  }
  return Order(x.Int, y.Int);
}

bool VarEquals(const Variant &a, const Variant &b) {
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger) {
    return a.AsInteger() == b.AsInteger();
  }
  if (a.Kind() == Variant::vkString && b.Kind() == Variant::vkString) {
    return a.AsString() == b.AsString();
  }
  // Raises where VarCompareValue does, for instance on an array and a number.
  return VarCompareValue(a, b) == vrEqual;
}
