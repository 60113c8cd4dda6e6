// Variant storage, conversions, type names, arrays and VarAsType. The
// operations (arithmetic, logic, comparison) live in uVariantOps.cpp.
#include "platform/uVariant.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include <sys/mman.h>

#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uTextBlock.h"

static_assert(sizeof(Variant) <= 32, "Variant must stay within 32 bytes");
// The object reference is constructed in place inside the payload bytes, so one that outgrew this
// size has to stop the build.
static_assert(sizeof(TDispatchRef) <= sizeof(std::shared_ptr<void>), "object reference must fit the payload");

namespace {

struct TTypeName {
  int Code;
  const char *Name;
};

// The one table of type names (VarTypeAsText, VarTypeName and messages).
constexpr TTypeName kTypeNames[] = {
    {varEmpty, "Empty"},     {varNull, "Null"},         {varSmallint, "Smallint"}, {varInteger, "Integer"},
    {varSingle, "Single"},   {varDouble, "Double"},     {varCurrency, "Currency"}, {varDate, "Date"},
    {varOleStr, "String"},   {varDispatch, "Dispatch"}, {varError, "Error"},       {varBoolean, "Boolean"},
    {varVariant, "Variant"}, {varUnknown, "Unknown"},   {varShortInt, "ShortInt"}, {varByte, "Byte"},
    {varWord, "Word"},       {varLongWord, "LongWord"}, {varInt64, "Int64"},       {varString, "AnsiString"},
    {varAny, "Any"},
};

[[noreturn]] void OverflowError() {
  throw EVariantOverflowError(QStringLiteral("Arithmetic overflow"));
}
[[noreturn]] void BadIndexError() {
  throw EVariantBadIndexError(QStringLiteral("Variant or safe array index out of bounds"));
}
[[noreturn]] void ArrayCreateError() {
  throw EVariantArrayCreateError(QStringLiteral("Error creating variant or safe array"));
}

// A Double to a 64-bit integer, rounded half to even; NaN, infinities and
// values past 64 bits overflow.
qint64 DoubleToInt64(double d) {
  // The test is written as a negation so that NaN, which fails both comparisons, overflows as
  // well. The upper bound is exclusive because 2^63 is itself a double but one past the largest
  // qint64, while -2^63 still fits.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
    OverflowError();
  }
  return RoundHalfEven(d);
}

// Text to an integer: the integer parser's forms (the 32-bit one first when
// the target is narrow, so "$FFFFFFFF" is -1), else a float text rounded.
qint64 TextToIntegral(const QString &text, bool wide, int sourceType, int destType) {
  if (!wide) {
    int v;
    if (TryStrToInt(text, v)) {
      return v;
    }
  }
  // Also reached for a narrow target when the 32-bit parser refuses the text. A number too large
  // for the target is returned as it is, and the range check in ToIntegral then reports an
  // overflow rather than a failed cast.
  qint64 w;
  if (TryStrToInt64(text, w)) {
    return w;
  }
  double d;
  if (TryStrToFloat(text, d)) {
    return DoubleToInt64(d);
  }
  VarCastError(sourceType, destType);
}

// Converts to an integer between low and high, both inclusive. The bounds also steer the
// conversion: low == 0 marks an unsigned target when True is converted, and a high past the int
// range makes text skip the 32-bit parser. destType only names the target in the error message.
qint64 ToIntegral(const Variant &v, int destType, qint64 low, qint64 high) {
  qint64 r = 0;
  switch (v.Kind()) {
    case Variant::vkEmpty:
      return 0;
    case Variant::vkInteger:
      r = v.AsInteger();
      break;
    case Variant::vkInt64:
      r = v.AsInt64();
      break;
    case Variant::vkBoolean:
      // True is all bits set: -1, or 255 for a Byte (65535 for a Word).
      return v.AsBoolean() ? (low == 0 ? high : -1) : 0;
    case Variant::vkDouble:
    case Variant::vkDate:
      r = DoubleToInt64(v.AsDouble());
      break;
    case Variant::vkString:
      r = TextToIntegral(v.AsString(), high > std::numeric_limits<int>::max(), varOleStr, destType);
      break;
    case Variant::vkAnsiString:
      r = TextToIntegral(AnsiToText(v.AsAnsi()), high > std::numeric_limits<int>::max(), varString, destType);
      break;
    case Variant::vkNull:
    case Variant::vkArray:
    case Variant::vkDispatch:
      VarCastError(v.VarType(), destType);
  }
  // The range is checked after rounding, so for a Byte 255.4 becomes 255 and passes, while 255.5
  // rounds half to even to 256 and overflows.
  if (r < low || r > high) {
    OverflowError();
  }
  return r;
}

double TextToDouble(const QString &text, int sourceType, int destType) {
  double d;
  if (!TryStrToFloat(text, d)) {
    VarCastError(sourceType, destType);
  }
  return d;
}

double ToFloat(const Variant &v, int destType) {
  switch (v.Kind()) {
    case Variant::vkEmpty:
      return 0;
    case Variant::vkInteger:
      return v.AsInteger();
    case Variant::vkInt64:
      // Past 2^53 in magnitude a double cannot hold every integer, so large values round to a
      // neighbour: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(v.AsInt64());
    case Variant::vkBoolean:
      return v.AsBoolean() ? -1 : 0;
    case Variant::vkDouble:
    case Variant::vkDate:
      return v.AsDouble();
    case Variant::vkString:
      return TextToDouble(v.AsString(), varOleStr, destType);
    case Variant::vkAnsiString:
      return TextToDouble(AnsiToText(v.AsAnsi()), varString, destType);
    case Variant::vkNull:
    case Variant::vkArray:
    case Variant::vkDispatch:
      break;
  }
  VarCastError(v.VarType(), destType);
}

// The two words are tried first, in any letter case, then the text as a number, where a nonzero
// value is True: "-1" gives True and "0" gives False. Text that is neither raises the cast error.
bool TextToBool(const QString &text, int sourceType) {
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    return false;
  }
  double d;
  if (TryStrToFloat(text, d)) {
    return d != 0;
  }
  VarCastError(sourceType, varBoolean);
}

TDateTime TextToDate(const QString &text, int sourceType) {
  TDateTime d;
  if (!TryStrToDateTime(text, d)) {
    VarCastError(sourceType, varDate);
  }
  return d;
}

// Empty converts to an empty text, but Null raises the cast error like an array or an object, so
// callers that accept Null must test for it first.
QString ToText(const Variant &v, int destType) {
  switch (v.Kind()) {
    case Variant::vkEmpty:
      return QString();
    case Variant::vkInteger:
      return QString::number(v.AsInteger());
    case Variant::vkInt64:
      return QString::number(v.AsInt64());
    case Variant::vkDouble:
      return FloatToStr(v.AsDouble());
    case Variant::vkDate:
      return DateTimeToStr(v.AsDouble());
    case Variant::vkBoolean:
      return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case Variant::vkString:
      return v.AsString();
    case Variant::vkAnsiString:
      return AnsiToText(v.AsAnsi());
    case Variant::vkNull:
    case Variant::vkArray:
    case Variant::vkDispatch:
      break;
  }
  VarCastError(v.VarType(), destType);
}

// The element types an array may be created with.
bool IsArrayElementType(int t) {
  // AnsiString has a name in the table above but is refused here, as are Empty, Null, Error,
  // Unknown and Any. A code that carries the array or by-reference flag matches no case and is
  // refused too.
  switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varDispatch:
    case varBoolean:
    case varVariant:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// The value that new elements start with. Redim also looks at its kind to learn whether the
// elements can stay packed as scalars. The integer types other than Int64 share the plain Integer
// zero.
Variant DefaultElement(int t) {
  switch (t) {
    case varInt64:
      return Variant(qint64(0));
    case varSingle:
    case varDouble:
    case varCurrency:
      return Variant(0.0);
    case varDate:
      return Variant::FromDate(0);
    case varOleStr:
      return Variant(QString());
    case varBoolean:
      return Variant(false);
    case varDispatch:
      return Variant(TDispatchRef());
    case varVariant:
      return Variant();
    default:
      return Variant(0);
  }
}

// Computed in 64 bits, because bounds spanning the whole int range have 2^32 elements. High == Low
// - 1 is a valid empty dimension of length 0, and a negative result marks bad bounds.
qint64 DimLength(const TVarArrayBounds &b) {
  return qint64(b.High) - b.Low + 1;
}

// Element count of the bounds; raises for bad bounds or past the cap.
qint64 CheckedCount(const QList<TVarArrayBounds> &bounds) {
  if (bounds.isEmpty() || bounds.size() > 64) {
    ArrayCreateError();
  }
  qint64 count = 1;
  for (const TVarArrayBounds &b : bounds) {
    qint64 n = DimLength(b);
    if (n < 0) {
      ArrayCreateError();
    }
    // Bounds 0..2 and 1..4 give 3 * 4 = 12. The cap is tested after each factor, so the product is
    // already limited before the next multiplication. A zero length makes the count 0, yet the
    // later dimensions are still checked for negative lengths.
    count *= n;
    if (count > Variant::MaxArrayElements) {
      ArrayCreateError();
    }
  }
  return count;
}

}  // namespace

// ---- type names and errors ----

QString VarTypeAsText(int varType) {
  const int base = varType & varTypeMask;
  QString name;
  for (const TTypeName &t : kTypeNames) {
    if (t.Code == base) {
      name = QLatin1String(t.Name);
      break;
    }
  }
  // A code missing from the table is shown in hexadecimal padded to four digits, for example $001F
  // for 0x1F.
  if (name.isEmpty()) {
    name = QLatin1Char('$') + QString::number(base, 16).toUpper().rightJustified(4, QLatin1Char('0'));
  }
  // The flags are put in front one after the other, so a by-reference array of Integer reads
  // "ByRef Array Integer".
  if (varType & varArray) {
    name.prepend(QLatin1String("Array "));
  }
  if (varType & varByRef) {
    name.prepend(QLatin1String("ByRef "));
  }
  return name;
}

void VarCastError(int sourceType, int destType) {
  throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                  .arg(VarTypeAsText(sourceType), VarTypeAsText(destType)));
}

QString VarTypeName(const Variant &value) {
  return value.IsArray() ? QStringLiteral("Array") : VarTypeAsText(value.VarType());
}

// ---- storage ----

const QString &Variant::EmptyString() noexcept {
  // A function-local static is built on the first call, thread-safely, so the reference can be
  // handed out during the static initialization of other code.
  static const QString empty;
  return empty;
}

const QByteArray &Variant::EmptyBytes() noexcept {
  static const QByteArray empty;
  return empty;
}

// The payload is raw bytes, so the string is built with placement new. FKind records which object
// lives there, and Clear relies on it to run the matching destructor.
Variant::Variant(const QString &value) : FKind(vkString) {
  new (FData.String) QString(value);
}

Variant::Variant(QString &&value) noexcept : FKind(vkString) {
  new (FData.String) QString(std::move(value));
}

Variant::Variant(const char *utf8) : FKind(vkString) {
  new (FData.String) QString(QString::fromUtf8(utf8));
}

Variant::Variant(TDispatchRef value) : FKind(vkDispatch) {
  new (FData.Shared) TDispatchRef(std::move(value));
}

Variant Variant::NullValue() {
  Variant v;
  v.FKind = vkNull;
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  // A date is held as a Double and differs only in its kind, so relabelling the finished Double
  // variant is enough.
  Variant v(value);
  v.FKind = vkDate;
  return v;
}

Variant Variant::FromAnsi(const QByteArray &bytes) {
  Variant v;
  new (v.FData.Ansi) QByteArray(bytes);
  // The kind changes only once the byte array stands, so the variant is never marked as holding an
  // object that is not built yet.
  v.FKind = vkAnsiString;
  return v;
}

// Builds this copy's payload (the kind is set already) from other's.
void Variant::CopyFrom(const Variant &other) {
  switch (FKind) {
    case vkString:
      new (FData.String) QString(other.StringRef());
      break;
    case vkAnsiString:
      new (FData.Ansi) QByteArray(other.AnsiRef());
      break;
    case vkArray:
      // Copying an array variant shares the storage and only counts one more holder. MutableArray
      // makes the separate copy when one of the holders writes. Relaxed order is enough for the
      // increment because other already keeps the storage alive.
      FData.Array = other.FData.Array;
      FData.Array->Ref.fetch_add(1, std::memory_order_relaxed);
      break;
    case vkDispatch:
      new (FData.Shared) TDispatchRef(other.DispatchRef());
      break;
    default:
      CopyScalar(other);
      break;
  }
}

void Variant::Clear() noexcept {
  switch (FKind) {
    case vkString:
      // When the block is short and unshared it moves to the thread's store and leaves a null
      // string, so the destructor below finds nothing to free. In the other cases the string is
      // untouched and the destructor drops its reference as usual.
      KeepTextBlock(StringRef());
      StringRef().~QString();
      break;
    case vkAnsiString:
      AnsiRef().~QByteArray();
      break;
    case vkArray:
      // Only the holder that takes the count from 1 to 0 deletes. The acquire-release order makes
      // the other holders' earlier accesses happen before the deletion.
      if (FData.Array->Ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete FData.Array;
      }
      break;
    case vkDispatch:
      std::launder(reinterpret_cast<TDispatchRef *>(FData.Shared))->~TDispatchRef();
      break;
    default:
      break;
  }
  // Leaves a valid Empty variant, so a second Clear does nothing and a new payload may be built in
  // the same bytes.
  FKind = vkEmpty;
}

int Variant::VarType() const noexcept {
  switch (FKind) {
    case vkEmpty:
      return varEmpty;
    case vkNull:
      return varNull;
    case vkInteger:
      return varInteger;
    case vkInt64:
      return varInt64;
    case vkDouble:
      return varDouble;
    case vkBoolean:
      return varBoolean;
    case vkDate:
      return varDate;
    case vkString:
      return varOleStr;
    case vkAnsiString:
      return varString;
    case vkArray:
      // An array reports its element type combined with the array flag, so the result must be
      // masked with varTypeMask before it is compared with a plain type code.
      return varArray | FData.Array->ElementType;
    case vkDispatch:
      return varDispatch;
  }
  return varEmpty;
}

// Judges by the stored kind alone: a date counts as a number, while a Boolean, an Empty and a text
// such as "12" do not, although each of them can be converted to one.
bool Variant::IsNumeric() const noexcept {
  return FKind == vkInteger || FKind == vkInt64 || FKind == vkDouble || FKind == vkDate;
}

// ---- conversions ----

int Variant::ToIntSlow() const {
  // The cast loses nothing, because ToIntegral has already raised an overflow for values outside
  // the int range.
  return static_cast<int>(
      ToIntegral(*this, varInteger, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 Variant::ToInt64Slow() const {
  return ToIntegral(*this, varInt64, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

double Variant::ToDoubleSlow() const {
  return ToFloat(*this, varDouble);
}

bool Variant::ToBool() const {
  switch (FKind) {
    case vkBoolean:
    // Both kinds are tested through the 64-bit member, so whatever stores an Integer or a Boolean
    // has to set all 64 bits of it. Stale upper bits would turn 0 or False into True.
    case vkInteger:
      return FData.Int64 != 0;
    case vkEmpty:
      return false;
    case vkInt64:
      return FData.Int64 != 0;
    case vkDouble:
    case vkDate:
      // Tested without rounding, so 0.4 is True here although it converts to the integer 0.
      return FData.Double != 0;
    case vkString:
      return TextToBool(StringRef(), varOleStr);
    case vkAnsiString:
      return TextToBool(AnsiToText(AnsiRef()), varString);
    case vkNull:
    case vkArray:
    case vkDispatch:
      break;
  }
  VarCastError(VarType(), varBoolean);
}

// Text has to parse as a date here and is not tried as a plain number. The other kinds go through
// ToFloat, so an Integer is taken as the date's numeric value and Empty becomes 0.
TDateTime Variant::ToDate() const {
  switch (FKind) {
    case vkString:
      return TextToDate(StringRef(), varOleStr);
    case vkAnsiString:
      return TextToDate(AnsiToText(AnsiRef()), varString);
    default:
      return ToFloat(*this, varDate);
  }
}

QString Variant::ToStringSlow() const {
  return ToText(*this, varOleStr);
}

QByteArray Variant::ToAnsi() const {
  // Bytes that are already ANSI are returned unchanged, without a round trip through UTF-16 that
  // could alter characters the code page cannot map.
  return FKind == vkAnsiString ? AnsiRef() : TextToAnsi(ToText(*this, varString));
}

TDispatchRef Variant::ToDispatch() const {
  // There is no conversion to an object from another kind: even Empty raises the cast error
  // instead of giving an empty reference.
  if (FKind != vkDispatch) {
    VarCastError(VarType(), varDispatch);
  }
  return DispatchRef();
}

// ---- VarAsType ----

Variant VarAsType(const Variant &value, int varType) {
  if (varType & ~varTypeMask) {
    // Array and by-reference codes: only the value's own type.
    if (value.VarType() == varType) {
      return value;
    }
    VarCastError(value.VarType(), varType);
  }
  // Shared by the narrow integer targets below. It passes varType on, so an error message names
  // the type that was asked for.
  auto ranged = [&](qint64 low, qint64 high) { return ToIntegral(value, varType, low, high); };
  switch (varType) {
    // Empty and Null as targets discard the value without looking at it, so they succeed even for
    // arrays and objects.
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::NullValue();
    case varVariant:
      return value;
    case varSmallint:
      // A variant has no kind of its own for the narrow types: the value is checked against the
      // range and stored as an Integer, so the result's VarType is varInteger and not the code
      // asked for.
      return Variant(static_cast<int>(ranged(-32768, 32767)));
    case varShortInt:
      return Variant(static_cast<int>(ranged(-128, 127)));
    case varByte:
      return Variant(static_cast<int>(ranged(0, 255)));
    case varWord:
      return Variant(static_cast<int>(ranged(0, 65535)));
    case varInteger:
      return Variant(value.ToInt());
    case varLongWord: {
      qint64 v = ranged(0, 0xFFFFFFFFLL);
      // Values up to 2147483647 are stored as Integer and larger ones as Int64, so 3000000000
      // comes back with VarType varInt64.
      return v <= std::numeric_limits<int>::max() ? Variant(static_cast<int>(v)) : Variant(v);
    }
    case varInt64:
      return Variant(value.ToInt64());
    case varSingle: {
      double d = ToFloat(value, varSingle);
      // A finite value too large for a Single overflows here instead of turning into infinity in
      // the cast below. Infinities and NaN pass through unchanged.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        OverflowError();
      }
      // The trip through float drops the digits a Single cannot hold, so 0.1 is stored as about
      // 0.100000001490116.
      return Variant(static_cast<double>(static_cast<float>(d)));
    }
    case varDouble:
      return value.Kind() == Variant::vkDouble ? value : Variant(value.ToDouble());
    case varCurrency: {
      double d = ToFloat(value, varCurrency);
      // The limit is the largest 64-bit integer divided by 10000. The negated comparison also
      // sends NaN to the overflow error.
      if (!(std::fabs(d) <= 922337203685477.5807)) {
        OverflowError();
      }
      // Rounds to four decimals, with ties going to even in the default rounding mode: 1.23456
      // becomes 12345.6, then 12346, then 1.2346. The result is stored as a Double.
      return Variant(std::nearbyint(d * 10000.0) / 10000.0);
    }
    case varDate:
      return Variant::FromDate(value.ToDate());
    case varOleStr:
      return value.Kind() == Variant::vkString ? value : Variant(ToText(value, varOleStr));
    case varString:
      return value.Kind() == Variant::vkAnsiString ? value : Variant::FromAnsi(TextToAnsi(ToText(value, varString)));
    case varBoolean:
      return Variant(value.ToBool());
    case varDispatch:
      return Variant(value.ToDispatch());
    default:
      VarCastError(value.VarType(), varType);
  }
}

// ---- arrays ----

const Variant::TArrayData &Variant::ConstArray() const {
  if (FKind != vkArray) {
    throw EVariantNotAnArrayError(QStringLiteral("Variant is not an array"));
  }
  return *FData.Array;
}

Variant::TArrayData &Variant::MutableArray() {
  // Called only for its check, which raises when this is not an array.
  ConstArray();
  TArrayData *d = FData.Array;
  // A count of 1 means no other variant shares the storage, so it can be changed in place. The
  // acquire pairs with the release in the other holders' decrements, so their last reads come
  // before the writes that follow.
  if (d->Ref.load(std::memory_order_acquire) != 1) {
    auto *copy = new TArrayData;
    copy->ElementType = d->ElementType;
    copy->SetBounds(d->Bounds);
    // Copying the elements can run out of memory. The half-filled copy is then freed, and this
    // variant still holds the old storage because FData.Array is replaced only at the end.
    try {
      copy->Packed = d->Packed;
      copy->Items = d->Items;
      copy->Scalars = d->Scalars;
    } catch (...) {
      delete copy;
      throw;
    }
    // The other holders may have let go while the copy was being made, so this decrement can be
    // the last one and must then free the old storage.
    if (d->Ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete d;
    }
    FData.Array = copy;
  }
  return *FData.Array;
}

void Variant::TArrayData::AdviseHugePages(void *data, size_t bytes) noexcept {
  // Only the whole huge pages inside the block; a small block is left alone.
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  // A block of at least two huge pages contains one whole aligned huge page wherever it starts; a
  // smaller one might contain none.
  if (bytes < 2 * huge) {
    return;
  }
  // The start is rounded up and the end down to 2 MB. A 4 MB block at address 3 MB ends at 7 MB,
  // so the advice covers 4 MB to 6 MB.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > begin) {
    // Advice only: where the kernel declines, the block keeps small pages.
    (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
  }
}

Variant Variant::CreateArray(const QList<TVarArrayBounds> &bounds, int elementType) {
  if (!IsArrayElementType(elementType)) {
    ArrayCreateError();
  }
  // Type and bounds are checked before anything is allocated. The unique_ptr then owns the storage
  // until it is filled, so an exception from Fill frees it.
  const qint64 count = CheckedCount(bounds);
  auto data = std::make_unique<TArrayData>();
  data->ElementType = elementType;
  data->SetBounds(bounds);
  data->Fill(static_cast<size_t>(count), DefaultElement(elementType));
  Variant v;
  v.FData.Array = data.release();
  v.FKind = vkArray;
  return v;
}

Variant Variant::FromList(const TVariantList &items) {
  if (items.size() > MaxArrayElements) {
    ArrayCreateError();
  }
  auto data = std::make_unique<TArrayData>();
  // An empty list gets the bounds 0..-1, which DimLength counts as zero elements.
  data->SetBounds({{0, static_cast<int>(items.size()) - 1}});
  // Relies on the order of the kinds: those before vkString have no payload to construct or
  // release and fit in a TScalar. A single text among the items makes the whole array use Items
  // instead. An empty list counts as packed.
  data->Packed = std::all_of(items.begin(), items.end(), [](const Variant &v) { return v.FKind < vkString; });
  if (data->Packed) {
    data->Scalars.reserve(static_cast<size_t>(items.size()));
    for (const Variant &v : items) {
      data->Scalars.push_back(ScalarOf(v));
    }
  } else {
    data->Items.assign(items.begin(), items.end());
  }
  Variant v;
  v.FData.Array = data.release();
  v.FKind = vkArray;
  return v;
}

// Gives 0 for a value that is not an array, where LowBound and HighBound raise an error, so it can
// be used to test the value first.
int Variant::DimCount() const {
  return FKind == vkArray ? static_cast<int>(FData.Array->Bounds.size()) : 0;
}

int Variant::LowBound(int dim) const {
  const TArrayData &d = ConstArray();
  // Dimensions are numbered from 1, while the list of bounds starts at 0.
  if (dim < 1 || dim > d.Bounds.size()) {
    BadIndexError();
  }
  return d.Bounds.at(dim - 1).Low;
}

int Variant::HighBound(int dim) const {
  const TArrayData &d = ConstArray();
  if (dim < 1 || dim > d.Bounds.size()) {
    BadIndexError();
  }
  return d.Bounds.at(dim - 1).High;
}

qint64 Variant::ElementCount() const {
  return static_cast<qint64>(ConstArray().Size());
}

namespace {

// Turns one index per dimension into a position in the flat storage, with the last index varying
// fastest. With bounds 0..2 and 1..4, the indexes (2, 3) give 0 * 3 + 2 = 2, then 2 * 4 + 2 = 10.
// A wrong number of indexes raises the same error as an index out of bounds.
template <class TArray>
size_t ElementOffset(const TArray &d, const QList<int> &indexes) {
  if (indexes.size() != d.Bounds.size()) {
    BadIndexError();
  }
  qint64 offset = 0;
  for (qsizetype i = 0; i < indexes.size(); ++i) {
    const TVarArrayBounds &b = d.Bounds.at(i);
    const int index = indexes.at(i);
    if (index < b.Low || index > b.High) {
      BadIndexError();
    }
    offset = offset * DimLength(b) + (qint64(index) - b.Low);
  }
  return static_cast<size_t>(offset);
}

// The one-dimensional case of ElementOffset, which needs no index list: with bounds 1..5, index 3
// gives offset 2. An array with more dimensions is refused.
template <class TArray>
size_t SingleOffset(const TArray &d, int index) {
  if (d.Bounds.size() != 1 || index < d.Bounds.at(0).Low || index > d.Bounds.at(0).High) {
    BadIndexError();
  }
  return static_cast<size_t>(qint64(index) - d.Bounds.at(0).Low);
}

}  // namespace

Variant Variant::GetElement(const QList<int> &indexes) const {
  const TArrayData &d = ConstArray();
  return d.Get(ElementOffset(d, indexes));
}

void Variant::SetElement(const QList<int> &indexes, const Variant &value) {
  const TArrayData &d = ConstArray();
  // A bad index raises here, before the storage is copied. The offset stays right after
  // MutableArray detaches, because the copy has the same bounds, but d may then refer to storage
  // this variant no longer holds.
  const size_t offset = ElementOffset(d, indexes);
  // Convert (and copy) before detaching: a failed conversion leaves the array
  // alone, and a value that shares this storage stays intact.
  Variant stored = d.ElementType == varVariant ? value : VarAsType(value, d.ElementType);
  MutableArray().Put(offset, std::move(stored));
}

Variant Variant::At(int index) const {
  const TArrayData &d = ConstArray();
  return d.Get(SingleOffset(d, index));
}

void Variant::SetAt(int index, const Variant &value) {
  const TArrayData &d = ConstArray();
  const size_t offset = SingleOffset(d, index);
  // Follows the same order as SetElement: convert first, detach last.
  Variant stored = d.ElementType == varVariant ? value : VarAsType(value, d.ElementType);
  MutableArray().Put(offset, std::move(stored));
}

namespace {

// Resizes the elements of a redimensioned array: the last index's runs are
// contiguous, so the kept part of every run moves to its new place.
template <class TElement>
void ResizeRuns(std::vector<TElement> &items, qint64 count, const TElement &fill, qint64 dims, qint64 oldRun,
                qint64 newRun) {
  // With one dimension the elements keep their offsets, so growing appends fill and shrinking cuts
  // the tail, with no runs to move.
  if (dims == 1) {
    items.resize(static_cast<size_t>(count), fill);
    return;
  }
  const qint64 keep = std::min(oldRun, newRun);
  // Without the test on keep, an old last dimension of length 0 would divide by zero. With nothing
  // to keep, no run is moved and the result holds only fill.
  const qint64 runs = keep > 0 ? static_cast<qint64>(items.size()) / oldRun : 0;
  std::vector<TElement> resized(static_cast<size_t>(count), fill);
  for (qint64 r = 0; r < runs; ++r) {
    for (qint64 k = 0; k < keep; ++k) {
      // When two runs of 3 grow to 4, the element at r = 1, k = 2 moves from offset 5 to offset 6,
      // while offsets 3 and 7 keep the fill value.
      resized[static_cast<size_t>(r * newRun + k)] = std::move(items[static_cast<size_t>(r * oldRun + k)]);
    }
  }
  items.swap(resized);
}

}  // namespace

void Variant::Redim(int newHigh) {
  const TArrayData &current = ConstArray();
  // Works on its own copy of the bounds: the stored ones must keep describing the elements until
  // these are resized, and current may no longer be this variant's storage after MutableArray.
  QList<TVarArrayBounds> bounds = current.Bounds;
  const TVarArrayBounds oldLast = bounds.last();
  bounds.last().High = newHigh;
  if (DimLength(bounds.last()) < 0) {
    ArrayCreateError();
  }
  // Bad bounds or too many elements raise before the array is detached or changed.
  const qint64 count = CheckedCount(bounds);
  TArrayData &d = MutableArray();
  const Variant fill = DefaultElement(d.ElementType);
  // A fill value such as an empty text cannot be kept as a scalar, so packed storage is converted
  // to full variants before it is resized.
  if (d.Packed && fill.FKind >= vkString) {
    d.Unpack();
  }
  if (d.Packed) {
    ResizeRuns(d.Scalars, count, ScalarOf(fill), bounds.size(), DimLength(oldLast), DimLength(bounds.last()));
  } else {
    ResizeRuns(d.Items, count, fill, bounds.size(), DimLength(oldLast), DimLength(bounds.last()));
  }
  // Set last, so that when resizing runs out of memory the old bounds still match the elements.
  d.SetBounds(bounds);
}

// Copies the elements in storage order, so an array with several dimensions comes out as one flat
// list without its bounds.
TVariantList Variant::ToList() const {
  const TArrayData &d = ConstArray();
  if (!d.Packed) {
    return TVariantList(d.Items.begin(), d.Items.end());
  }
  TVariantList list;
  list.reserve(static_cast<qsizetype>(d.Scalars.size()));
  for (const TScalar &e : d.Scalars) {
    list.append(FromScalar(e));
  }
  return list;
}

// Identifies the shared storage without owning it: copies of an array variant return the same
// pointer until a write detaches one of them. The pointer adds no holder, so it must not be used
// once the storage's last holder is gone.
const void *Variant::ArrayStorage() const noexcept {
  return FKind == vkArray ? FData.Array : nullptr;
}
