// The variant value shared by the script engine, the global JavaScript
// evaluator and the foundation: the run-time library's variant with its
// conversion, arithmetic and comparison rules.
//
// Kinds: Empty, Null, Integer (32-bit), Int64, Double, Boolean, Date (a
// TDateTime), String (UTF-16 text, VarType 8), AnsiString (8-bit bytes,
// VarType 256), Array (value semantics: copies share storage until written)
// and Dispatch (a reference-counted late-bound object). Objects that scripts
// hold are plain Integer values: handles of THandleTable (uHandleTable.h).
//
// Conversions and operations raise the exceptions of uException.h with the
// run-time library's messages, for example EVariantTypeCastError "Could not
// convert variant of type (String) into type (Double)". A Variant is not
// thread-safe; copies may be used on different threads.
//
// Layout: a kind byte and a 24-byte payload (32 bytes in all). Scalars live
// in the payload; texts are Qt's implicitly shared strings; arrays are one
// reference-counted block copied on the first write through a shared copy.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/uRtl.h"

// The variant type codes scripts see (VarType).
enum TVarTypeCode : int {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varStrArg = 72,
  varString = 256,
  varAny = 257,
  varTypeMask = 4095,
  varArray = 8192,
  varByRef = 16384,
};

class Variant;
using TVariantList = QList<Variant>;

// A late-bound object reached by member name (automation objects of our own
// registry, page objects). Implementations decide their own thread rules and
// raise EOleError for failures.
class TDispatchObject {
 public:
  enum TInvokeKind { ikMethod, ikPropertyGet, ikPropertyPut };
  virtual ~TDispatchObject() = default;
  // The member's id, or -1 when the object has no member of that name.
  virtual int GetIDOfName(const QString &name) = 0;
  virtual Variant Invoke(int id, TInvokeKind kind, const TVariantList &args) = 0;
  // The class name shown in messages.
  virtual QString TypeName() const = 0;
  // Runs work on the thread the object belongs to and waits for it; an
  // exception of work reaches the caller. Callers from scripts pass each
  // lookup and call through here. The default runs work at once, on the
  // calling thread; objects bound to one thread (page objects of the GUI
  // thread) marshal it there.
  virtual void RunOnOwnerThread(const std::function<void()> &work) { work(); }
};
using TDispatchRef = std::shared_ptr<TDispatchObject>;

// A variant array: one or more dimensions, each with low and high bounds, and
// the element type code given at creation (varVariant for plain arrays).
struct TVarArrayBounds {
  int Low;
  int High;
};

class Variant {
 public:
  enum TKind : quint8 {
    vkEmpty,
    vkNull,
    vkInteger,
    vkInt64,
    vkDouble,
    vkBoolean,
    vkDate,
    vkString,
    vkAnsiString,
    vkArray,
    vkDispatch
  };

  Variant() noexcept;
  Variant(int value) noexcept;
  Variant(qint64 value) noexcept;
  Variant(double value) noexcept;
  Variant(bool value) noexcept;
  Variant(const QString &value);
  Variant(QString &&value) noexcept;
  Variant(const char *utf8);
  Variant(TDispatchRef value);
  Variant(const Variant &other);
  Variant(Variant &&other) noexcept;
  Variant &operator=(const Variant &other);
  Variant &operator=(Variant &&other) noexcept;
  ~Variant();

  // A view of another value: the same bits, owning nothing (no reference is
  // counted). It is valid only while that value lives unchanged, and it ends
  // with ForgetView, never with its destructor. The interpreter passes the
  // values of variables to pure host functions this way.
  static Variant *ConstructView(void *place, const Variant &of) noexcept {
    auto *view = new (place) Variant;
    view->FKind = of.FKind;
    view->FData = of.FData;
    return view;
  }
  void ForgetView() noexcept { FKind = vkEmpty; }

  // Makes the value the Integer value, in place.
  void SetInteger(int value) noexcept {
    if (FKind >= vkString) {
      Clear();
    }
    FKind = vkInteger;
    FData.Int64 = value;
  }

  static Variant NullValue();
  static Variant FromDate(TDateTime value);
  static Variant FromAnsi(const QByteArray &bytes);
  // A one-dimensional array of varVariant elements, low bound 0.
  static Variant FromList(const TVariantList &items);
  // An array of the given bounds and element type code, every element the
  // element type's default (0, "", false, Empty). Raises
  // EVariantArrayCreateError for a high bound below low - 1, for no bounds, or
  // when the element count passes MaxArrayElements.
  static Variant CreateArray(const QList<TVarArrayBounds> &bounds, int elementType = varVariant);
  static constexpr qint64 MaxArrayElements = 16 * 1024 * 1024;

  TKind Kind() const noexcept { return FKind; }
  // The script-visible type code: varArray | element type for arrays.
  int VarType() const noexcept;
  bool IsEmpty() const noexcept { return FKind == vkEmpty; }
  bool IsNull() const noexcept { return FKind == vkNull; }
  bool IsEmptyOrNull() const noexcept { return FKind <= vkNull; }
  bool IsOrdinal() const noexcept { return FKind == vkInteger || FKind == vkInt64 || FKind == vkBoolean; }
  bool IsNumeric() const noexcept;  // Integer, Int64, Double, Date
  bool IsText() const noexcept { return FKind == vkString || FKind == vkAnsiString; }
  bool IsArray() const noexcept { return FKind == vkArray; }
  bool IsDispatch() const noexcept { return FKind == vkDispatch; }

  // Checked conversions (raise EVariantTypeCastError or
  // EVariantOverflowError). Null raises for every target but String via
  // VarToStr below; Empty gives 0, false or "". Text reads as a number with
  // "." as the separator (integers also accept "$" and "0x" hex); a Double
  // converts to an integer by RoundHalfEven; Boolean true is -1; text
  // "true"/"false" (any case) reads as a Boolean.
  // In detail: ToInt/ToInt64 take what TryStrToInt/TryStrToInt64 take, else a
  // float text rounded; a value past the target's range (an Int64 or Double
  // for ToInt, a Double or text past 64 bits) raises EVariantOverflowError
  // "Arithmetic overflow". ToDouble takes what TryStrToFloat takes (no hex).
  // ToBool takes "true"/"false" or a float text (non-zero is true). ToDate
  // takes what TryStrToDateTime takes; numbers are days as they stand.
  int ToInt() const { return FKind == vkInteger ? static_cast<int>(FData.Int64) : ToIntSlow(); }
  qint64 ToInt64() const { return FKind == vkInteger || FKind == vkInt64 ? FData.Int64 : ToInt64Slow(); }
  double ToDouble() const { return FKind == vkDouble ? FData.Double : ToDoubleSlow(); }
  bool ToBool() const;
  TDateTime ToDate() const;
  // Text of the value: integers in decimal, Double by FloatToStr, Boolean as
  // "True"/"False", Date by DateTimeToStr, AnsiString through the ANSI page.
  QString ToString() const { return FKind == vkString ? StringRef() : ToStringSlow(); }
  // Bytes: AnsiString as is, other kinds through their text in the ANSI page.
  QByteArray ToAnsi() const;
  TDispatchRef ToDispatch() const;  // raises when the value is not a Dispatch

  // Direct access without conversion; valid only for the matching kind
  // (AsString and AsAnsi give an empty text for any other kind).
  int AsInteger() const noexcept { return static_cast<int>(FData.Int64); }
  qint64 AsInt64() const noexcept { return FData.Int64; }
  double AsDouble() const noexcept { return FData.Double; }
  bool AsBoolean() const noexcept { return FData.Int64 != 0; }
  const QString &AsString() const noexcept { return FKind == vkString ? StringRef() : EmptyString(); }
  const QByteArray &AsAnsi() const noexcept { return FKind == vkAnsiString ? AnsiRef() : EmptyBytes(); }

  // Arrays. Indexes are checked (EVariantBadIndexError); a non-array raises
  // EVariantNotAnArrayError.
  int DimCount() const;             // 0 for a value that is no array
  int LowBound(int dim = 1) const;  // dim counts from 1
  int HighBound(int dim = 1) const;
  qint64 ElementCount() const;  // all dimensions together
  Variant GetElement(const QList<int> &indexes) const;
  // Stores a copy, converted to the element type of a typed array
  // (VarAsType; a failed conversion leaves the array alone), and detaches
  // shared storage.
  void SetElement(const QList<int> &indexes, const Variant &value);
  // One-dimensional shorthands.
  Variant At(int index) const;
  void SetAt(int index, const Variant &value);
  // Element access for the interpreter's hot paths; neither raises.
  // TryGetElement copies the element of count indexes (one per dimension)
  // into out; false for a value that is no array, another number of
  // dimensions or an index out of range. TryStoreElement stores value (no
  // array itself) when the array takes it as it is (Variant elements) and
  // its storage is this value's alone; false sends the caller to
  // SetElement, which converts, detaches and raises.
  bool TryGetElement(const int *indexes, int count, Variant &out) const;
  bool TryStoreElement(const int *indexes, int count, const Variant &value);
  // Resizes the last dimension to newHigh (VarArrayRedim); elements kept, new
  // ones the element type's default. EVariantArrayCreateError for newHigh
  // below low - 1 or past MaxArrayElements.
  void Redim(int newHigh);
  // The elements in storage order (row-major), a copy.
  TVariantList ToList() const;

  // Identity of shared storage, for tests of the copy rules.
  const void *ArrayStorage() const noexcept;

 private:
  struct TArrayData;
  // An element of an array of scalars only: the kind and the 8 payload bytes.
  struct TScalar {
    TKind Kind;
    qint64 Bits;
  };
  static TScalar ScalarOf(const Variant &v) noexcept { return TScalar{v.FKind, v.FData.Int64}; }
  static Variant FromScalar(const TScalar &s) noexcept {
    Variant v;
    v.FKind = s.Kind;
    v.FData.Int64 = s.Bits;
    return v;
  }
  int ToIntSlow() const;
  qint64 ToInt64Slow() const;
  double ToDoubleSlow() const;
  QString ToStringSlow() const;
  void Clear() noexcept;
  void CopyFrom(const Variant &other);
  void MoveFrom(Variant &other) noexcept;
  void CopyScalar(const Variant &other) noexcept;
  TArrayData &MutableArray();
  const TArrayData &ConstArray() const;
  static const QString &EmptyString() noexcept;
  static const QByteArray &EmptyBytes() noexcept;
  QString &StringRef() noexcept { return *std::launder(reinterpret_cast<QString *>(FData.String)); }
  const QString &StringRef() const noexcept { return *std::launder(reinterpret_cast<const QString *>(FData.String)); }
  QByteArray &AnsiRef() noexcept { return *std::launder(reinterpret_cast<QByteArray *>(FData.Ansi)); }
  const QByteArray &AnsiRef() const noexcept { return *std::launder(reinterpret_cast<const QByteArray *>(FData.Ansi)); }
  const TDispatchRef &DispatchRef() const noexcept {
    return *std::launder(reinterpret_cast<const TDispatchRef *>(FData.Shared));
  }
  friend Variant &VarAddTo(Variant &target, const Variant &value);

  TKind FKind;
  union TData {
    int Int;
    qint64 Int64;
    double Double;
    bool Bool;
    alignas(QString) unsigned char String[sizeof(QString)];
    alignas(QByteArray) unsigned char Ansi[sizeof(QByteArray)];
    alignas(std::shared_ptr<void>) unsigned char Shared[sizeof(std::shared_ptr<void>)];
    TArrayData *Array;
  } FData;
};

// One block per array, shared by every copy until one of them writes.
// Elements are stored row-major: the last index varies fastest. While every
// element is a scalar they are kept packed (16 bytes each, half a Variant:
// large arrays of numbers stay in the caches); the first text, array or
// object stored turns them into Variants for good. The shape of arrays of up
// to three dimensions is also kept flat, for in-place access.
struct Variant::TArrayData {
  std::atomic<int> Ref{1};
  int ElementType = varVariant;
  bool Packed = false;
  QList<TVarArrayBounds> Bounds;
  std::vector<Variant> Items;    // !Packed
  std::vector<TScalar> Scalars;  // Packed
  int FlatDims = 0;              // 0 past three dimensions
  int Low[3] = {};
  quint32 Length[3] = {};

  void SetBounds(const QList<TVarArrayBounds> &bounds) {
    Bounds = bounds;
    FlatDims = bounds.size() <= 3 ? static_cast<int>(bounds.size()) : 0;
    for (int i = 0; i < FlatDims; ++i) {
      Low[i] = bounds[i].Low;
      Length[i] = static_cast<quint32>(qint64(bounds[i].High) - bounds[i].Low + 1);
    }
  }
  size_t Size() const noexcept { return Packed ? Scalars.size() : Items.size(); }
  // A large block asks the kernel for huge pages before it is first written:
  // filling a block of millions of elements is otherwise dominated by its
  // page faults, one per 4 KB.
  static void AdviseHugePages(void *data, size_t bytes) noexcept;
  template <typename T>
  static void Reserve(std::vector<T> &items, size_t count) {
    if (count > items.capacity()) {
      items.reserve(count);
      AdviseHugePages(items.data(), count * sizeof(T));
    }
  }
  Variant Get(size_t i) const { return Packed ? FromScalar(Scalars[i]) : Items[i]; }
  // Stores value, turning packed elements into Variants when it is no scalar.
  void Put(size_t i, Variant &&value) {
    if (Packed) {
      if (value.FKind < vkString) {
        Scalars[i] = ScalarOf(value);
        return;
      }
      Unpack();
    }
    Items[i] = std::move(value);
  }
  // Fills count elements with value, packed when it is a scalar.
  void Fill(size_t count, const Variant &value) {
    Packed = value.FKind < vkString;
    Items.clear();
    Scalars.clear();
    if (Packed) {
      Reserve(Scalars, count);
      Scalars.assign(count, ScalarOf(value));
    } else {
      Reserve(Items, count);
      Items.assign(count, value);
    }
  }
  void Unpack() {
    Reserve(Items, Scalars.size());
    for (const TScalar &e : Scalars) {
      Items.push_back(FromScalar(e));
    }
    std::vector<TScalar>().swap(Scalars);
    Packed = false;
  }
  // The row-major offset of count indexes, -1 when they do not fit.
  qint64 Offset(const int *indexes, int count) const noexcept {
    if (count != FlatDims || count == 0) {
      return -1;
    }
    if (count == 1) {
      const quint64 at = static_cast<quint64>(qint64(indexes[0]) - Low[0]);
      return at < Length[0] ? static_cast<qint64>(at) : -1;
    }
    qint64 offset = 0;
    for (int i = 0; i < count; ++i) {
      const quint64 at = static_cast<quint64>(qint64(indexes[i]) - Low[i]);
      if (at >= Length[i]) {
        return -1;
      }
      offset = offset * Length[i] + static_cast<qint64>(at);
    }
    return offset;
  }
};

inline bool Variant::TryGetElement(const int *indexes, int count, Variant &out) const {
  if (FKind != vkArray) {
    return false;
  }
  const TArrayData &d = *FData.Array;
  const qint64 offset = d.Offset(indexes, count);
  if (offset < 0) {
    return false;
  }
  if (d.Packed) {
    const TScalar &e = d.Scalars[static_cast<size_t>(offset)];
    if (out.FKind >= vkString) {
      out.Clear();
    }
    out.FKind = e.Kind;
    out.FData.Int64 = e.Bits;
  } else {
    out = d.Items[static_cast<size_t>(offset)];
  }
  return true;
}

inline bool Variant::TryStoreElement(const int *indexes, int count, const Variant &value) {
  // An array value takes the slow path: it may share this storage.
  if (FKind != vkArray || value.FKind == vkArray) {
    return false;
  }
  TArrayData &d = *FData.Array;
  if (d.ElementType != varVariant || d.Ref.load(std::memory_order_acquire) != 1) {
    return false;
  }
  const qint64 offset = d.Offset(indexes, count);
  if (offset < 0) {
    return false;
  }
  if (d.Packed) {
    if (value.FKind >= vkString) {
      return false;  // the slow path turns the elements into Variants
    }
    d.Scalars[static_cast<size_t>(offset)] = ScalarOf(value);
  } else {
    d.Items[static_cast<size_t>(offset)] = value;
  }
  return true;
}

// Scalars live in the first 8 payload bytes, always written whole (Integer
// and Boolean as 64-bit values), and are copied as those 8 bytes: a copy
// right after a store then reads what the store wrote, which keeps the
// processor's store forwarding on the interpreter's hot path. Only texts,
// arrays and objects take the slow path. Payloads are relocatable, so moves
// copy bytes and leave Empty behind.
inline Variant::Variant() noexcept : FKind(vkEmpty) {
  FData.Int64 = 0;
}
inline Variant::Variant(int value) noexcept : FKind(vkInteger) {
  FData.Int64 = value;
}
inline Variant::Variant(qint64 value) noexcept : FKind(vkInt64) {
  FData.Int64 = value;
}
inline Variant::Variant(double value) noexcept : FKind(vkDouble) {
  FData.Double = value;
}
inline Variant::Variant(bool value) noexcept : FKind(vkBoolean) {
  FData.Int64 = value ? 1 : 0;
}
inline void Variant::CopyScalar(const Variant &other) noexcept {
  FKind = other.FKind;
  std::memcpy(&FData, &other.FData, sizeof(qint64));
}
inline Variant::Variant(const Variant &other) {
  if (other.FKind < vkString) {
    CopyScalar(other);
  } else {
    FKind = other.FKind;
    CopyFrom(other);
  }
}
inline Variant::Variant(Variant &&other) noexcept {
  MoveFrom(other);
}
inline Variant::~Variant() {
  if (FKind >= vkString) {
    Clear();
  }
}
inline Variant &Variant::operator=(Variant &&other) noexcept {
  if (this != &other) {
    if (FKind >= vkString) {
      Clear();
    }
    MoveFrom(other);
  }
  return *this;
}
inline Variant &Variant::operator=(const Variant &other) {
  if (FKind < vkString && other.FKind < vkString) {
    CopyScalar(other);
  } else if (this != &other) {
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}
inline void Variant::MoveFrom(Variant &other) noexcept {
  if (other.FKind < vkString) {
    CopyScalar(other);
  } else {
    FKind = other.FKind;
    FData = other.FData;
    other.FKind = vkEmpty;
  }
}

// The run-time library's VarToStr: Null gives "", everything else ToString.
inline QString VarToStr(const Variant &value) {
  return value.IsNull() ? QString() : value.ToString();
}
// The type's name as messages show it: "Empty", "Null", "Integer", "Int64",
// "Double", "Boolean", "Date", "String", "AnsiString", "Array", "Dispatch".
QString VarTypeName(const Variant &value);
// The name of a type code, from the one table of type names: the names above
// plus "Smallint", "Single", "Currency", "Error", "Variant", "Unknown",
// "ShortInt", "Byte", "Word", "LongWord", "Any"; arrays as "Array " and the
// element type's name ("Array Variant"), unknown codes as "$" and four hex
// digits. Messages name types this way.
QString VarTypeAsText(int varType);
// Raises EVariantTypeCastError "Could not convert variant of type (S) into
// type (D)" for the two type codes.
[[noreturn]] void VarCastError(int sourceType, int destType);

// Operations with the run-time library's rules:
// - Arrays and objects in any operation raise EVariantInvalidOpError
//   "Invalid variant operation".
// - Null in any arithmetic or logical operation gives Null; Empty counts as 0
//   (or "" next to text). Two Empty operands give Empty for + - * and or xor
//   shl shr; / div mod treat them as zeros (and so raise). -Empty is the
//   Integer 0, not Empty the Integer -1.
// - "+" of two texts joins them (String when either is a String, AnsiString
//   when both are). Everywhere else a text operand reads as the number it
//   spells: a decimal integer text as Integer (Int64 when it needs 64 bits),
//   any other number text ("1.5", "1e3", " 2 ") as Double; "" and text that is
//   no number raise EVariantTypeCastError "Could not convert variant of type
//   (String) into type (Double)". So "2" + 1 is the Integer 3, "2.5" + 1 the
//   Double 3.5 and "2" - "1" the Integer 1. Hex texts do not read here.
// - Integer results that leave the 32-bit range become Int64; Int64 overflow
//   raises EIntOverflow "Integer overflow". Double results that overflow raise
//   EOverflow "Floating point overflow".
// - Date + number, number + Date and Date - number give a Date; Date - Date,
//   and * or / with a Date, give a Double.
// - "/" always gives a Double; a zero divisor raises EZeroDivide "Floating
//   point division by zero" (0/0 EInvalidOp "Invalid floating point
//   operation"). div and mod work on 64-bit integers (Doubles rounded half to
//   even first; EVariantOverflowError past 64 bits), give an Integer when both
//   operands fit 32 bits and the result does, and raise EDivByZero "Division
//   by zero" for a zero divisor; mod takes the dividend's sign.
// - and, or, xor: Boolean when both sides are Boolean, or one is Boolean and
//   the other Empty or a text (read as by ToBool); else bitwise on integers
//   (Boolean as -1/0, Doubles rounded), Integer when both fit 32 bits, else
//   Int64. not: Boolean for a Boolean or a "true"/"false" text, else bitwise.
// - shl, shr: on the 32-bit pattern of an Integer (count mod 32) or the 64-bit
//   pattern of an Int64 (count mod 64); shr shifts in zeros. The result keeps
//   the left operand's width.
// - Boolean counts as -1 (true) or 0 in arithmetic.
Variant VarAdd(const Variant &a, const Variant &b);
Variant VarSub(const Variant &a, const Variant &b);
Variant VarMul(const Variant &a, const Variant &b);
Variant VarDiv(const Variant &a, const Variant &b);     // "/"
Variant VarIntDiv(const Variant &a, const Variant &b);  // div
Variant VarMod(const Variant &a, const Variant &b);
Variant VarAnd(const Variant &a, const Variant &b);
Variant VarOr(const Variant &a, const Variant &b);
Variant VarXor(const Variant &a, const Variant &b);
Variant VarShl(const Variant &a, const Variant &b);
Variant VarShr(const Variant &a, const Variant &b);
Variant VarNot(const Variant &a);
Variant VarNeg(const Variant &a);
// The texts of count String values joined in one block (a chain of "+"
// whose parts are all Strings).
Variant VarJoinTexts(const Variant *const *texts, int count);
// target := target + value, appending in place when target holds the only
// reference to its String (for loops that build texts).
Variant &VarAddTo(Variant &target, const Variant &value);

// Comparison. Two texts compare by code unit (case matters; two AnsiStrings
// by byte); text with a number reads the text as a number as the operations
// do (EVariantTypeCastError when it does not read; next to a Date a date-time
// text reads too); text with a Boolean reads the text as by ToBool; Empty is
// 0, false or ""; Null equals only Null and is less than any other value;
// Booleans compare as -1 and 0; arrays and objects raise
// EVariantInvalidOpError unless both are the same object.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
bool VarEquals(const Variant &a, const Variant &b);  // "=" as scripts see it

// Converts a value to the given type code (VarAsType), for the codes of the
// table above; raises EVariantTypeCastError when it cannot. There is no
// separate storage for the small kinds: varSmallint, varShortInt, varByte,
// varWord and varLongWord check their range (EVariantOverflowError) and give
// an Integer (an Int64 for a LongWord past 2^31 - 1); varSingle rounds to
// single precision and varCurrency to four decimals and give a Double;
// varVariant gives the value itself, varEmpty Empty and varNull Null.
Variant VarAsType(const Variant &value, int varType);
