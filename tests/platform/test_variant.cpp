// Variant values: storage and copies, type codes and names, checked
// conversions, VarAsType, and arrays with copy-on-write.
#include <QThread>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/test_variant_support.h"
#include "support/qdTestSupport.h"

using namespace vt;

// The size limit and the sharing check together keep copies cheap: a copied text Variant must
// point at the same QString buffer as its source, and a moved-from Variant must be Empty, not
// merely in some valid state.
TEST(Variant, LayoutAndCopies) {
  EXPECT_LE(sizeof(Variant), 32u);
  Variant s = S("text");
  Variant copy = s;
  // Comparing the characters would also pass for a deep copy; isSharedWith demands one common
  // buffer.
  EXPECT_TRUE(copy.AsString().isSharedWith(s.AsString()));
  Variant moved = std::move(copy);
  EXPECT_TRUE(copy.IsEmpty());  // NOLINT: moved-from state is Empty
  EXPECT_EQ(moved.AsString(), QStringLiteral("text"));
  // Assignments across every kind, both ways; ASan checks nothing leaks.
  std::vector<Variant> kinds = {
      E(), N(), I(1), L(2), D(3), B(true), T(4), S("s"), A("a"), Arr(), Variant(std::make_shared<TTestDispatch>())};
  // The two loops cover every ordered pair of the eleven kinds, 121 in all, including a kind onto
  // itself. Each assignment has to release what the target held and take over the new content, so
  // a kind left out of either half shows up here.
  for (const Variant &from : kinds) {
    for (const Variant &to : kinds) {
      Variant v = to;
      v = from;
      EXPECT_EQ(Describe(v), Describe(from));
      Variant w = to;
      // The elements are const, and moving from one would quietly choose copy assignment. The
      // local tmp makes the next line a real move.
      Variant tmp = from;
      w = std::move(tmp);
      EXPECT_EQ(Describe(w), Describe(from));
    }
  }
  Variant self = S("self");
  // The alias hides the self-assignment from the compiler. An assignment that released its old
  // text before reading the source would lose the text here.
  const Variant &alias = self;
  self = alias;
  EXPECT_EQ(self.AsString(), QStringLiteral("self"));
  Variant &sameObject = self;  // a move onto itself, past the compiler's warning
  self = std::move(sameObject);
  EXPECT_EQ(self.AsString(), QStringLiteral("self"));
  Variant array = Arr();
  const Variant &arrayAlias = array;
  // The same trap with array storage: dropping the reference first could free the elements before
  // they are taken over again.
  array = arrayAlias;
  EXPECT_EQ(array.ElementCount(), 2);
}

// The As accessors read the stored kind and do not convert. An Integer 5 gives an empty text from
// AsString, while ToString gives "5", so a caller who wants conversion must use the To methods.
TEST(Variant, ConstructionAndAccess) {
  EXPECT_EQ(Variant("中文").AsString(), QString::fromUtf8("中文"));
  // An empty literal still makes a String, not an Empty value.
  EXPECT_EQ(Variant("").VarType(), varOleStr);
  // A null pointer is accepted and reads as an empty text. QString compares null and empty as
  // equal, so this pins the content, not which of the two is stored.
  EXPECT_EQ(Variant(static_cast<const char *>(nullptr)).AsString(), QString());
  EXPECT_EQ(I(5).AsString(), QString());  // another kind gives an empty text
  EXPECT_EQ(S("x").AsAnsi(), QByteArray());
  // Ansi text is held as code page bytes, not UTF-8: the character takes three bytes in UTF-8 but
  // two here, D6 D0.
  EXPECT_EQ(A("中").AsAnsi(), QByteArray("\xD6\xD0"));
  EXPECT_EQ(T(1.5).AsDouble(), 1.5);
  EXPECT_TRUE(B(true).AsBoolean());
  EXPECT_EQ(L(-7).AsInt64(), -7);
  auto object = std::make_shared<TTestDispatch>();
  Variant d(object);
  EXPECT_EQ(d.ToDispatch(), object);
  // One reference is the local pointer, the other is held by d. The pointer returned by ToDispatch
  // above was a temporary and is gone by now.
  EXPECT_EQ(object.use_count(), 2);
  {
    Variant copy = d;
    // A copy shares the object and adds one reference. Leaving the block gives it back, and
    // overwriting d then takes the count from 2 to 1; a count that stays higher means a leaked
    // reference.
    EXPECT_EQ(object.use_count(), 3);
  }
  d = Variant();
  EXPECT_EQ(object.use_count(), 1);
  // A null reference still has the Dispatch kind, so IsDispatch does not prove that there is an
  // object to call.
  EXPECT_TRUE(Variant(TDispatchRef()).IsDispatch());
  EXPECT_EQ(Variant(TDispatchRef()).ToDispatch(), nullptr);
}

// The predicates ask about the kind, not about what could be converted. Boolean is ordinal but not
// numeric, Double is numeric but not ordinal, and Integer and Int64 are both. The text "1" and
// Empty are not numeric although ToInt accepts them.
TEST(Variant, KindPredicates) {
  EXPECT_TRUE(E().IsEmptyOrNull());
  EXPECT_TRUE(N().IsEmptyOrNull());
  EXPECT_FALSE(I(0).IsEmptyOrNull());
  EXPECT_TRUE(I(0).IsOrdinal() && L(0).IsOrdinal() && B(false).IsOrdinal());
  EXPECT_FALSE(D(0).IsOrdinal());
  EXPECT_TRUE(I(0).IsNumeric() && L(0).IsNumeric() && D(0).IsNumeric() && T(0).IsNumeric());
  EXPECT_FALSE(B(true).IsNumeric() || S("1").IsNumeric() || E().IsNumeric());
  EXPECT_TRUE(S("").IsText() && A("").IsText());
  EXPECT_TRUE(Arr().IsArray());
}

// VarType carries the element type in its code, or-ed with varArray, while VarTypeName does not:
// both array rows are named "Array". The element type is spelled out by VarTypeAsText, as in
// "Array Byte".
TEST(Variant, TypeCodesAndNames) {
  struct Case {
    Variant v;
    int code;
    const char *name;
  } cases[] = {
      {E(), varEmpty, "Empty"},
      {N(), varNull, "Null"},
      {I(1), varInteger, "Integer"},
      {L(1), varInt64, "Int64"},
      {D(1), varDouble, "Double"},
      {B(true), varBoolean, "Boolean"},
      {T(1), varDate, "Date"},
      {S("a"), varOleStr, "String"},
      {A("a"), varString, "AnsiString"},
      {Arr(), varArray | varVariant, "Array"},
      {Variant::CreateArray({{0, 1}}, varInteger), varArray | varInteger, "Array"},
      {Variant(std::make_shared<TTestDispatch>()), varDispatch, "Dispatch"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.v.VarType(), c.code) << c.name;
    EXPECT_EQ(VarTypeName(c.v), QString::fromLatin1(c.name));
  }
  // These codes need no value behind them. Flag bits become a prefix before the base name, and a
  // code without a name is printed as a dollar sign and four hex digits: 999 is 3E7, so "$03E7".
  struct Text {
    int code;
    const char *text;
  } texts[] = {
      {varSmallint, "Smallint"},
      {varSingle, "Single"},
      {varCurrency, "Currency"},
      {varError, "Error"},
      {varVariant, "Variant"},
      {varUnknown, "Unknown"},
      {varShortInt, "ShortInt"},
      {varByte, "Byte"},
      {varWord, "Word"},
      {varLongWord, "LongWord"},
      {varAny, "Any"},
      {varOleStr, "String"},
      {varString, "AnsiString"},
      {999, "$03E7"},
      {varStrArg, "$0048"},
      {varArray | varVariant, "Array Variant"},
      {varArray | varByte, "Array Byte"},
      {varByRef | varInteger, "ByRef Integer"},
  };
  for (const Text &t : texts) {
    EXPECT_EQ(VarTypeAsText(t.code), QString::fromLatin1(t.text)) << t.code;
  }
  try {
    // VarCastError must throw by itself, with the source type first and the target second. If it
    // returned, FAIL() would be reached.
    VarCastError(varOleStr, varDouble);
    FAIL();
  } catch (const EVariantTypeCastError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Could not convert variant of type (String) into type (Double)"));
    EXPECT_EQ(e.ClassName(), QStringLiteral("EVariantTypeCastError"));
  }
}

// Rules that the rows keep: halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4;
// Empty converts to zero, false or an empty text while Null raises; a number out of range raises
// the overflow error; unreadable text raises a cast error that names both types.
TEST(Variant, Conversions) {
  // value, then ToInt, ToInt64, ToDouble, ToBool and ToString as "result" or
  // the exception raised.
  auto run = [](auto f) -> std::string {
    // A result and an exception are brought to the same form, so one string column can expect
    // either. Something thrown that is not an Exception escapes and fails the test.
    try {
      return f();
    } catch (const Exception &e) {
      return e.ClassName().toStdString() + ": " + e.Message().toStdString();
    }
  };
  // std::to_string would print a fixed six decimals, 2.500000 for 2.5; FloatToStr gives the form
  // used in the table.
  auto num = [](double d) { return FloatToStr(d).toStdString(); };
  // The columns follow the order in which the checks run below. Boolean true appears as "-1" in
  // the numeric columns, because that is its numeric value.
  struct Case {
    Variant v;
    std::string toInt, toInt64, toDouble, toBool, toString;
  };
  const std::vector<Case> cases = {
      {E(), "0", "0", "0", "false", ""},
      {N(), CastError("Null", "Integer"), CastError("Null", "Int64"), CastError("Null", "Double"),
       CastError("Null", "Boolean"), CastError("Null", "String")},
      {I(5), "5", "5", "5", "true", "5"},
      {I(0), "0", "0", "0", "false", "0"},
      {L(5000000000LL), kOverflow, "5000000000", "5000000000", "true", "5000000000"},
      {L(-5), "-5", "-5", "-5", "true", "-5"},
      {D(2.5), "2", "2", "2.5", "true", "2.5"},
      {D(3.5), "4", "4", "3.5", "true", "3.5"},
      {D(-2.5), "-2", "-2", "-2.5", "true", "-2.5"},
      {D(0), "0", "0", "0", "false", "0"},
      {D(1e10), kOverflow, "10000000000", "10000000000", "true", "10000000000"},
      {D(1e19), kOverflow, kOverflow, "1E19", "true", "1E19"},
      {D(std::nan("")), kOverflow, kOverflow, "NAN", "true", "NAN"},
      {B(true), "-1", "-1", "-1", "true", "True"},
      {B(false), "0", "0", "0", "false", "False"},
      {T(45000.5), "45000", "45000", "45000.5", "true", "2023-03-15 12:00:00"},
      {T(45000), "45000", "45000", "45000", "true", "2023-03-15"},
      {S("12"), "12", "12", "12", "true", "12"},
      {S(" 12"), "12", "12", "12", "true", " 12"},
      {S("12 "), "12", "12", "12", "true", "12 "},
      {S("-7"), "-7", "-7", "-7", "true", "-7"},
      {S("$FF"), "255", "255", CastError("String", "Double"), CastError("String", "Boolean"), "$FF"},
      {S("0x10"), "16", "16", CastError("String", "Double"), CastError("String", "Boolean"), "0x10"},
      {S("$FFFFFFFF"), "-1", "4294967295", CastError("String", "Double"), CastError("String", "Boolean"), "$FFFFFFFF"},
      {S("2.5"), "2", "2", "2.5", "true", "2.5"},
      {S("3.5"), "4", "4", "3.5", "true", "3.5"},
      {S("1e3"), "1000", "1000", "1000", "true", "1e3"},
      {S("0"), "0", "0", "0", "false", "0"},
      {S("0.0"), "0", "0", "0", "false", "0.0"},
      {S("3000000000"), kOverflow, "3000000000", "3000000000", "true", "3000000000"},
      {S("1e30"), kOverflow, kOverflow, "1E30", "true", "1e30"},
      {S("true"), CastError("String", "Integer"), CastError("String", "Int64"), CastError("String", "Double"), "true",
       "true"},
      {S("FALSE"), CastError("String", "Integer"), CastError("String", "Int64"), CastError("String", "Double"), "false",
       "FALSE"},
      {S(" true"), CastError("String", "Integer"), CastError("String", "Int64"), CastError("String", "Double"),
       CastError("String", "Boolean"), " true"},
      {S("abc"), CastError("String", "Integer"), CastError("String", "Int64"), CastError("String", "Double"),
       CastError("String", "Boolean"), "abc"},
      {S(""), CastError("String", "Integer"), CastError("String", "Int64"), CastError("String", "Double"),
       CastError("String", "Boolean"), ""},
      {A("12"), "12", "12", "12", "true", "12"},
      {A("x"), CastError("AnsiString", "Integer"), CastError("AnsiString", "Int64"), CastError("AnsiString", "Double"),
       CastError("AnsiString", "Boolean"), "x"},
      {A("中文"), CastError("AnsiString", "Integer"), CastError("AnsiString", "Int64"),
       CastError("AnsiString", "Double"), CastError("AnsiString", "Boolean"), "中文"},
      {Arr(), CastError("Array Variant", "Integer"), CastError("Array Variant", "Int64"),
       CastError("Array Variant", "Double"), CastError("Array Variant", "Boolean"),
       CastError("Array Variant", "String")},
      {Variant(std::make_shared<TTestDispatch>()), CastError("Dispatch", "Integer"), CastError("Dispatch", "Int64"),
       CastError("Dispatch", "Double"), CastError("Dispatch", "Boolean"), CastError("Dispatch", "String")},
  };
  for (const Case &c : cases) {
    const std::string what = Describe(c.v);
    EXPECT_EQ(run([&] { return std::to_string(c.v.ToInt()); }), c.toInt) << what;
    EXPECT_EQ(run([&] { return std::to_string(c.v.ToInt64()); }), c.toInt64) << what;
    EXPECT_EQ(run([&] { return num(c.v.ToDouble()); }), c.toDouble) << what;
    EXPECT_EQ(run([&] { return std::string(c.v.ToBool() ? "true" : "false"); }), c.toBool) << what;
    EXPECT_EQ(run([&] { return c.v.ToString().toStdString(); }), c.toString) << what;
  }
  // VarToStr differs from ToString in one point shown here: Null gives an empty text instead of a
  // cast error. Arrays still raise.
  EXPECT_EQ(VarToStr(N()), QString());
  EXPECT_THROW(VarToStr(Arr()), EVariantTypeCastError);
}

TEST(Variant, DateAndByteConversions) {
  EXPECT_DOUBLE_EQ(S("2024-01-02 03:04").ToDate(), EncodeDateTime(2024, 1, 2, 3, 4, 0, 0));
  // A time without a date gives the day fraction alone: 10.5 hours / 24 = 0.4375.
  EXPECT_DOUBLE_EQ(S("10:30").ToDate(), 0.4375);
  EXPECT_DOUBLE_EQ(I(3).ToDate(), 3);
  EXPECT_DOUBLE_EQ(E().ToDate(), 0);
  // Boolean true counts as -1 here too, which is the day before the zero date 1899-12-30.
  EXPECT_DOUBLE_EQ(B(true).ToDate(), -1);
  // A number is taken as a day count, but a text has to look like a date or time, so "45000" is
  // refused although 3 is accepted. FromDate wraps the double so that Outcome has a Variant to
  // describe.
  EXPECT_EQ(Outcome([] { return Variant::FromDate(S("45000").ToDate()); }), CastError("String", "Date"));
  EXPECT_EQ(Outcome([] { return Variant::FromDate(N().ToDate()); }), CastError("Null", "Date"));
  EXPECT_EQ(Outcome([] { return Variant::FromDate(A("x").ToDate()); }), CastError("AnsiString", "Date"));

  EXPECT_EQ(S("中文").ToAnsi(), QByteArray("\xD6\xD0\xCE\xC4"));
  // The emoji takes two UTF-16 units but leaves one question mark, so the replacement is made per
  // character, not per unit.
  EXPECT_EQ(S("a\xF0\x9F\x98\x80").ToAnsi(), QByteArray("a?"));  // the page has no emoji
  EXPECT_EQ(I(5).ToAnsi(), QByteArray("5"));
  EXPECT_EQ(A("x").ToAnsi(), QByteArray("x"));
  EXPECT_THROW(N().ToAnsi(), EVariantTypeCastError);
  EXPECT_EQ(Outcome([] { return Variant(I(1).ToDispatch()); }), CastError("Integer", "Dispatch"));
  // Empty has no dispatch counterpart of zero: it raises here, where the numeric conversions
  // accept it.
  EXPECT_EQ(Outcome([] { return Variant(E().ToDispatch()); }), CastError("Empty", "Dispatch"));
}

// The kind of the result can differ from the type asked for. Smallint, Byte, ShortInt and Word are
// range-checked and held as Integer; LongWord is an Integer when it fits, as 7 does, and an Int64
// otherwise, as 4294967295; Single and Currency are rounded and held as Double.
TEST(Variant, VarAsType) {
  auto object = std::make_shared<TTestDispatch>();
  struct Case {
    Variant v;
    int type;
    // Kind, colon and value as Describe prints them, or the exception's text. A Dispatch value
    // shows its kind alone.
    std::string expected;
  };
  // Boolean true skips the range check and fills the unsigned types with ones: 255 as Byte, 65535
  // as Word, while the Integer -1 overflows both. Null raises for Integer, Boolean and the text
  // types, but passes to Null, Empty and Variant. Single really drops precision, 1.1 becoming
  // 1.10000002384186, and Currency keeps four decimals. A type that cannot be produced raises
  // instead of returning the value unchanged.
  const std::vector<Case> cases = {
      {S("12"), varInteger, "Integer:12"},
      {S("12"), varSmallint, "Integer:12"},
      {I(32767), varSmallint, "Integer:32767"},
      {I(40000), varSmallint, kOverflow},
      {I(-32769), varSmallint, kOverflow},
      {I(255), varByte, "Integer:255"},
      {I(-1), varByte, kOverflow},
      {S("$FF"), varByte, "Integer:255"},
      {I(-128), varShortInt, "Integer:-128"},
      {I(128), varShortInt, kOverflow},
      {I(65535), varWord, "Integer:65535"},
      {I(65536), varWord, kOverflow},
      {L(4294967295LL), varLongWord, "Int64:4294967295"},
      {S("$FFFFFFFF"), varLongWord, "Int64:4294967295"},
      {I(7), varLongWord, "Integer:7"},
      {I(-1), varLongWord, kOverflow},
      {B(true), varByte, "Integer:255"},
      {B(true), varWord, "Integer:65535"},
      {B(true), varLongWord, "Int64:4294967295"},
      {B(true), varShortInt, "Integer:-1"},
      {B(true), varSmallint, "Integer:-1"},
      {B(false), varByte, "Integer:0"},
      {S("x"), varSmallint, CastError("String", "Smallint")},
      {S("x"), varByte, CastError("String", "Byte")},
      {N(), varInteger, CastError("Null", "Integer")},
      {N(), varOleStr, CastError("Null", "String")},
      {N(), varString, CastError("Null", "AnsiString")},
      {N(), varBoolean, CastError("Null", "Boolean")},
      {N(), varNull, "Null:"},
      {N(), varEmpty, "Empty:"},
      {N(), varVariant, "Null:"},
      {I(5), varEmpty, "Empty:"},
      {I(5), varNull, "Null:"},
      {E(), varInteger, "Integer:0"},
      {E(), varOleStr, "String:"},
      {E(), varBoolean, "Boolean:False"},
      {E(), varDate, "Date:1899-12-30"},
      {D(2.5), varInteger, "Integer:2"},
      {D(2.5), varInt64, "Int64:2"},
      {D(1.1), varSingle, "Double:1.10000002384186"},
      {D(1e39), varSingle, kOverflow},
      {D(1.23456), varCurrency, "Double:1.2346"},
      {D(1e15), varCurrency, kOverflow},
      {S("2.5"), varDouble, "Double:2.5"},
      {I(45000), varDate, "Date:2023-03-15"},
      {S("2024-01-02"), varDate, "Date:2024-01-02"},
      {S("x"), varDate, CastError("String", "Date")},
      {I(5), varOleStr, "String:5"},
      {B(true), varOleStr, "String:True"},
      {D(0.1), varOleStr, "String:0.1"},
      {T(45000), varOleStr, "String:2023-03-15"},
      {S("中文"), varString, "AnsiString:中文"},
      {A("中文"), varOleStr, "String:中文"},
      {I(0), varBoolean, "Boolean:False"},
      {S("True"), varBoolean, "Boolean:True"},
      {S("yes"), varBoolean, CastError("String", "Boolean")},
      {S("5"), varInt64, "Int64:5"},
      {S("5"), varVariant, "String:5"},
      {Variant(object), varDispatch, "Dispatch"},
      {I(1), varDispatch, CastError("Integer", "Dispatch")},
      {I(1), varError, CastError("Integer", "Error")},
      {I(1), varUnknown, CastError("Integer", "Unknown")},
      {I(1), varStrArg, CastError("Integer", "$0048")},
      {I(1), varAny, CastError("Integer", "Any")},
      {I(1), 999, CastError("Integer", "$03E7")},
      {I(1), varArray | varInteger, CastError("Integer", "Array Integer")},
      {Arr(), varInteger, CastError("Array Variant", "Integer")},
      {Arr(), varArray | varInteger, CastError("Array Variant", "Array Integer")},
      {Arr(), varArray | varVariant, "Array Variant[Integer:1,Integer:2]"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Outcome([&] { return VarAsType(c.v, c.type); }), c.expected) << Describe(c.v) << " as " << c.type;
  }
  // Describe shows Ansi text as readable characters, so the stored code page bytes need a check of
  // their own.
  EXPECT_EQ(VarAsType(S("中文"), varString).AsAnsi(), QByteArray("\xD6\xD0\xCE\xC4"));
  Variant array = Arr();
  // Converting an array to the type it already has returns the same storage and copies no
  // elements.
  EXPECT_EQ(VarAsType(array, varArray | varVariant).ArrayStorage(), array.ArrayStorage());
}

// CreateArray takes inclusive low and high bounds, so 0 to 2 makes three elements. They start as
// the zero of the kind that holds the element type: a Byte array yields Integer:0, a Currency
// array Double:0, and a Variant array Empty.
TEST(VariantArray, CreationAndDefaults) {
  struct Case {
    int type;
    std::string element;
  } cases[] = {
      {varInteger, "Integer:0"},     {varSmallint, "Integer:0"},   {varByte, "Integer:0"},
      {varShortInt, "Integer:0"},    {varWord, "Integer:0"},       {varLongWord, "Integer:0"},
      {varInt64, "Int64:0"},         {varSingle, "Double:0"},      {varDouble, "Double:0"},
      {varCurrency, "Double:0"},     {varDate, "Date:1899-12-30"}, {varOleStr, "String:"},
      {varBoolean, "Boolean:False"}, {varVariant, "Empty:"},       {varDispatch, "Dispatch"},
  };
  for (const Case &c : cases) {
    Variant a = Variant::CreateArray({{0, 2}}, c.type);
    EXPECT_EQ(a.VarType(), varArray | c.type);
    EXPECT_EQ(a.ElementCount(), 3);
    // Reading the last element shows that the fill reaches the end of the block.
    EXPECT_EQ(Describe(a.At(2)), c.element) << c.type;
  }
  // The bounds 1..2 and -1..1 give 2 * 3 = 6 elements. LowBound and HighBound number the
  // dimensions from 1, and a low bound may be negative.
  Variant grid = Variant::CreateArray({{1, 2}, {-1, 1}}, varInteger);
  EXPECT_EQ(grid.DimCount(), 2);
  EXPECT_EQ(grid.LowBound(1), 1);
  EXPECT_EQ(grid.HighBound(1), 2);
  EXPECT_EQ(grid.LowBound(2), -1);
  EXPECT_EQ(grid.HighBound(2), 1);
  EXPECT_EQ(grid.ElementCount(), 6);
  // A high bound one below the low bound is the valid form of an empty dimension, wherever it
  // starts. An empty list has the same shape, 0 to -1.
  EXPECT_EQ(Variant::CreateArray({{0, -1}}).ElementCount(), 0);
  EXPECT_EQ(Variant::CreateArray({{5, 4}}).ElementCount(), 0);
  EXPECT_EQ(Variant::FromList({}).ElementCount(), 0);
  EXPECT_EQ(Variant::FromList({}).HighBound(), -1);

  // Some rows fail for a less visible reason. 4097 * 4096 elements are refused by their product,
  // though neither dimension is large. The full int range holds 2^32 elements, which would wrap to
  // 0 in 32-bit arithmetic, so the size must be worked out in a wider type. The 65 dimensions hold
  // a single element in total, so it is their number that is refused. varString is no element
  // type, although varOleStr is.
  const std::vector<std::pair<QList<TVarArrayBounds>, int>> bad = {
      {{}, varVariant},
      {{{5, 3}}, varVariant},  // high below low - 1
      {{{0, 0}, {2, 0}}, varVariant},
      {{{0, int(Variant::MaxArrayElements)}}, varVariant},  // one past the cap
      {{{0, 4096}, {0, 4095}}, varInteger},
      {{{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}}, varByte},
      {{{0, 1}}, varString},
      {{{0, 1}}, varEmpty},
      {{{0, 1}}, varNull},
      {{{0, 1}}, varError},
      {{{0, 1}}, varArray | varInteger},
      {{{0, 1}}, 999},
      {QList<TVarArrayBounds>(65, TVarArrayBounds{0, 0}), varVariant},
  };
  for (const auto &c : bad) {
    EXPECT_EQ(Outcome([&] { return Variant::CreateArray(c.first, c.second); }), kArrayCreate)
        << c.first.size() << " dims, type " << c.second;
  }
}

// Two errors are kept apart: a wrong index, index count or dimension number gives kBadIndex, and
// array access to a scalar gives kNotAnArray.
TEST(VariantArray, IndexesAndErrors) {
  Variant a = Variant::FromList({I(10), S("x"), N()});
  EXPECT_EQ(Describe(a.At(0)), "Integer:10");
  EXPECT_EQ(Describe(a.GetElement({1})), "String:x");
  EXPECT_EQ(Outcome([&] { return a.At(-1); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return a.At(3); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return a.GetElement({0, 0}); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return a.GetElement({}); }), kBadIndex);
  // Dimensions count from 1, so 0 and 2 are both outside a one-dimensional array. The Variant
  // around the int only gives Outcome something to describe.
  EXPECT_EQ(Outcome([&] { return Variant(a.LowBound(0)); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return Variant(a.HighBound(2)); }), kBadIndex);
  EXPECT_EQ(Outcome([&] {
              // SetAt yields no value to describe, so the lambda returns Empty; a store that
              // failed to raise would then show up as "Empty:".
              a.SetAt(3, I(1));
              return Variant();
            }),
            kBadIndex);
  Variant scalar = I(1);
  // DimCount and ArrayStorage answer for a scalar, with 0 and null, and can be asked first; the
  // other array calls tried here raise.
  EXPECT_EQ(scalar.DimCount(), 0);
  EXPECT_EQ(Outcome([&] { return scalar.At(0); }), kNotAnArray);
  EXPECT_EQ(Outcome([&] { return Variant(scalar.LowBound()); }), kNotAnArray);
  EXPECT_EQ(Outcome([&] { return Variant(scalar.ElementCount()); }), kNotAnArray);
  EXPECT_EQ(Outcome([&] {
              scalar.Redim(3);
              return Variant();
            }),
            kNotAnArray);
  EXPECT_EQ(Outcome([&] { return Variant::FromList(scalar.ToList()); }), kNotAnArray);
  EXPECT_EQ(scalar.ArrayStorage(), nullptr);

  // Row-major storage: the last index varies fastest.
  Variant grid = Variant::CreateArray({{1, 2}, {0, 2}});
  // With three elements per row, position = (first - 1) * 3 + second. So {1, 0} lands at 0, {1, 2}
  // at 2 and {2, 2} at 5, the positions read from the list below.
  grid.SetElement({1, 0}, S("first"));
  grid.SetElement({1, 2}, S("third"));
  grid.SetElement({2, 2}, S("last"));
  const TVariantList items = grid.ToList();
  // The lines below index the list directly, so a wrong size has to stop the test.
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(Describe(items[0]), "String:first");
  EXPECT_EQ(Describe(items[2]), "String:third");
  EXPECT_EQ(Describe(items[5]), "String:last");
  EXPECT_EQ(Describe(grid.GetElement({2, 2})), "String:last");
  // These indexes work out at position 6, one past the end, and the next pair at -1. Each index is
  // checked against its own dimension.
  EXPECT_EQ(Outcome([&] { return grid.GetElement({3, 0}); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return grid.GetElement({1, -1}); }), kBadIndex);
  EXPECT_EQ(Outcome([&] { return grid.At(1); }), kBadIndex);  // not one-dimensional
}

// ArrayStorage identifies the block that holds the elements: equal pointers mean that two Variants
// share it, and a changed pointer means that a write made a private copy.
TEST(VariantArray, CopyOnWrite) {
  Variant a = Variant::FromList({I(1), I(2), I(3)});
  Variant b = a;
  EXPECT_EQ(a.ArrayStorage(), b.ArrayStorage());
  // The block has two holders, so b must copy it before writing; otherwise the 9 would appear in a
  // as well.
  b.SetAt(0, I(9));
  EXPECT_NE(a.ArrayStorage(), b.ArrayStorage());
  EXPECT_EQ(Describe(a), "Array Variant[Integer:1,Integer:2,Integer:3]");
  EXPECT_EQ(Describe(b), "Array Variant[Integer:9,Integer:2,Integer:3]");
  // A sole owner writes in place.
  const void *storage = b.ArrayStorage();
  b.SetAt(1, I(8));
  EXPECT_EQ(b.ArrayStorage(), storage);
  a = Variant();
  // c shares the block briefly and lets go. The decision to copy must rest on the number of
  // holders at the time of the write, not on whether the block was ever shared.
  Variant c = b;
  c = Variant();
  b.SetAt(2, I(7));
  EXPECT_EQ(b.ArrayStorage(), storage);

  // Nested arrays are values too.
  Variant outer = Variant::FromList({Variant::FromList({I(1)})});
  Variant inner = outer.At(0);
  // inner shares its block with the element inside outer, so the write has to detach at the nested
  // level too.
  inner.SetAt(0, I(2));
  EXPECT_EQ(Describe(outer), "Array Variant[Array Variant[Integer:1]]");
  // An array stored into itself keeps the old value, without a cycle.
  Variant self = Variant::FromList({I(1), I(2)});
  self.SetAt(0, self);
  // Element 0 holds the old two-element array, whose own first element is still 1, so the nesting
  // ends after one level.
  EXPECT_EQ(Describe(self), "Array Variant[Array Variant[Integer:1,Integer:2],Integer:2]");
  // Redim through a copy leaves the original alone.
  Variant d = Variant::FromList({I(1)});
  Variant e = d;
  // The argument is the new high bound, not a count: bounds 0..2 make three elements.
  e.Redim(2);
  EXPECT_EQ(d.ElementCount(), 1);
  EXPECT_EQ(e.ElementCount(), 3);
  // ToList is a copy.
  TVariantList list = d.ToList();
  list[0] = I(5);
  EXPECT_EQ(Describe(d.At(0)), "Integer:1");
}

TEST(VariantArray, InPlaceAccessAndPackedScalars) {
  // Arrays of scalars are stored packed until a text or an array arrives;
  // the values and the sharing rules stay those of Variants.
  Variant a = Variant::CreateArray({{1, 4}});
  // The Try methods take a pointer to the indexes and their number, which is why the indexes are
  // named variables. They answer false instead of raising, and the caller then turns to the
  // checked methods, which do the work or raise.
  const int one = 1, four = 4, five = 5, zero = 0;
  EXPECT_TRUE(a.TryStoreElement(&one, 1, I(7)));
  EXPECT_TRUE(a.TryStoreElement(&four, 1, D(2.5)));
  EXPECT_FALSE(a.TryStoreElement(&five, 1, I(1)));  // out of range: the checked path raises
  EXPECT_FALSE(a.TryStoreElement(&zero, 1, I(1)));
  // out starts as a text so that the read also has to replace content of another kind.
  Variant out = S("was a text");
  EXPECT_TRUE(a.TryGetElement(&one, 1, out));
  EXPECT_EQ(Describe(out), "Integer:7");
  EXPECT_FALSE(a.TryGetElement(&five, 1, out));
  const int two[2] = {1, 1};
  EXPECT_FALSE(a.TryGetElement(two, 2, out));  // another number of dimensions
  EXPECT_FALSE(I(3).TryGetElement(&one, 1, out));
  // A text goes through the checked path, which turns the elements into Variants.
  EXPECT_FALSE(a.TryStoreElement(&one, 1, S("x")));
  a.SetAt(2, S("x"));
  // The same kind of store was refused above while the elements were packed. Now that they are
  // Variants, a text can go in place. The Double in the last element has to survive the change of
  // form.
  EXPECT_TRUE(a.TryStoreElement(&one, 1, S("y")));
  EXPECT_EQ(Describe(a), "Array Variant[String:y,String:x,Empty:,Double:2.5]");
  // A shared array is written by the checked path only, which detaches it.
  Variant packed = Variant::FromList({I(1), B(true), N()});
  Variant copy = packed;
  EXPECT_FALSE(copy.TryStoreElement(&one, 1, I(9)));
  copy.SetAt(1, I(9));
  // SetAt gave copy a block of its own, so a scalar can be stored directly again, while packed
  // keeps its first value.
  EXPECT_TRUE(copy.TryStoreElement(&zero, 1, I(8)));
  EXPECT_EQ(Describe(packed), "Array Variant[Integer:1,Boolean:True,Null:]");
  EXPECT_EQ(Describe(copy), "Array Variant[Integer:8,Integer:9,Null:]");
  // An array value never goes in place: it may be the array itself.
  EXPECT_FALSE(copy.TryStoreElement(&zero, 1, copy));
  // Typed arrays convert, so they take the checked path.
  Variant ints = Variant::CreateArray({{0, 0}}, varInteger);
  EXPECT_FALSE(ints.TryStoreElement(&zero, 1, I(1)));
  // Two and three dimensions, row-major.
  Variant grid = Variant::CreateArray({{0, 1}, {2, 4}});
  // Each row has three elements starting at index 2, so {1, 3} is position (1 - 0) * 3 + (3 - 2) =
  // 4, the place read from ToList below.
  const int at[2] = {1, 3};
  EXPECT_TRUE(grid.TryStoreElement(at, 2, I(5)));
  EXPECT_EQ(Describe(grid.GetElement({1, 3})), "Integer:5");
  EXPECT_EQ(Describe(grid.ToList().at(4)), "Integer:5");
  const int outside[2] = {1, 5};
  EXPECT_FALSE(grid.TryGetElement(outside, 2, out));
}

TEST(VariantArray, LargeArraysKeepEveryElement) {
  // Blocks from a few huge pages up are prepared before their first write;
  // every element, first to last, keeps its value, packed and after a text
  // turns the elements into Variants.
  for (const int count : {1000, 262144, 262145, 1000001}) {
    // Names the size in each failure message, since the same checks run for four sizes.
    SCOPED_TRACE(count);
    Variant a = Variant::CreateArray({{1, count}});
    ASSERT_EQ(a.ElementCount(), count);
    const int first = 1, last = count, middle = count / 2 + 1;
    Variant out;
    // The last element is read before anything is written: it must be Empty, not whatever the
    // fresh block contained.
    ASSERT_TRUE(a.TryGetElement(&last, 1, out));
    EXPECT_EQ(Describe(out), "Empty:");
    for (int i = 1; i <= count; ++i) {
      // Integers in an unshared Variant array need no checked path, so a false here means that
      // direct storing was lost. ASSERT stops at the first failure instead of reporting up to a
      // million.
      ASSERT_TRUE(a.TryStoreElement(&i, 1, I(i)));
    }
    // One text makes the whole block change form. The neighbours and both ends are checked first,
    // because an element shifted or lost in the change would show there.
    a.SetAt(middle, S("mid"));
    for (const int at : {first, middle - 1, middle + 1, last}) {
      ASSERT_TRUE(a.TryGetElement(&at, 1, out));
      EXPECT_EQ(Describe(out), "Integer:" + std::to_string(at));
    }
    ASSERT_TRUE(a.TryGetElement(&middle, 1, out));
    EXPECT_EQ(Describe(out), "String:mid");
    // 64 bits are needed: for 1000001 elements the full sum is 500001500001.
    qint64 sum = 0;
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(a.TryGetElement(&i, 1, out));
      // The middle element is now a text and counts as 0, so the expected sum leaves its index
      // out. For 1000 elements that is 500500 - 501 = 499999.
      sum += i == middle ? 0 : out.AsInteger();
    }
    EXPECT_EQ(sum, qint64(count) * (count + 1) / 2 - middle);
  }
}

// A typed array converts each stored value to its element type, by the same rounding and range
// rules as VarAsType: the text "12" becomes 12 and 2.5 becomes 2.
TEST(VariantArray, TypedElementsConvert) {
  Variant ints = Variant::CreateArray({{0, 1}}, varInteger);
  ints.SetAt(0, S("12"));
  ints.SetAt(1, D(2.5));
  EXPECT_EQ(Describe(ints), "Array Integer[Integer:12,Integer:2]");
  Variant shared = ints;
  EXPECT_EQ(Outcome([&] {
              // The conversion has to come before the detach. Detaching first would give shared a
              // block of its own although nothing was stored.
              shared.SetAt(0, S("x"));
              return Variant();
            }),
            CastError("String", "Integer"));
  // A failed store leaves the array and its sharing untouched.
  EXPECT_EQ(shared.ArrayStorage(), ints.ArrayStorage());
  EXPECT_EQ(Describe(shared.At(0)), "Integer:12");
  Variant bytes = Variant::CreateArray({{0, 0}}, varByte);
  EXPECT_EQ(Outcome([&] {
              // Byte elements are held as Integers, but the range of Byte still applies, so 300
              // raises instead of being cut to its low bits.
              bytes.SetAt(0, I(300));
              return Variant();
            }),
            kOverflow);
  Variant texts = Variant::CreateArray({{0, 0}}, varOleStr);
  texts.SetAt(0, I(5));
  EXPECT_EQ(Describe(texts.At(0)), "String:5");
  Variant flags = Variant::CreateArray({{0, 0}}, varBoolean);
  flags.SetAt(0, S("true"));
  EXPECT_EQ(Describe(flags.At(0)), "Boolean:True");
  Variant any = Variant::CreateArray({{0, 0}}, varVariant);
  // A Variant element takes the value unconverted, so Null stays Null where a conversion to
  // Integer would raise.
  any.SetAt(0, N());
  EXPECT_EQ(Describe(any.At(0)), "Null:");
}

// Redim sets a new high bound for the last dimension and leaves the low bound alone. Going from
// 1..2 to 1..4 keeps 5 and 6 and adds two zeros of the element type; going to 1..1 drops the 6.
TEST(VariantArray, Redim) {
  Variant a = Variant::CreateArray({{1, 2}}, varInteger);
  a.SetAt(1, I(5));
  a.SetAt(2, I(6));
  a.Redim(4);
  EXPECT_EQ(Describe(a), "Array Integer[Integer:5,Integer:6,Integer:0,Integer:0]");
  EXPECT_EQ(a.HighBound(), 4);
  a.Redim(1);
  EXPECT_EQ(Describe(a), "Array Integer[Integer:5]");
  a.Redim(0);  // empty: high = low - 1
  EXPECT_EQ(a.ElementCount(), 0);
  EXPECT_EQ(Outcome([&] {
              // The low bound is 1, so 0 is the smallest valid high bound and -1 is refused. For
              // the grid below, which starts at 0, the same argument is valid.
              a.Redim(-1);
              return Variant();
            }),
            kArrayCreate);
  EXPECT_EQ(Outcome([&] {
              // Starting at 1, this high bound makes one element more than the cap.
              a.Redim(int(Variant::MaxArrayElements) + 1);
              return Variant();
            }),
            kArrayCreate);
  EXPECT_EQ(a.HighBound(), 0);  // failed Redims change nothing

  // More dimensions: every run of the last index keeps its elements.
  Variant grid = Variant::CreateArray({{0, 1}, {0, 1}}, varInteger);
  grid.SetElement({0, 0}, I(1));
  grid.SetElement({0, 1}, I(2));
  grid.SetElement({1, 0}, I(3));
  grid.SetElement({1, 1}, I(4));
  // Each row grows from two elements to three, so the second row moves from position 2 to 3.
  // Merely extending the block at its end would leave 3 in the first row.
  grid.Redim(2);
  EXPECT_EQ(Describe(grid), "Array Integer[Integer:1,Integer:2,Integer:0,Integer:3,Integer:4,Integer:0]");
  grid.Redim(0);
  EXPECT_EQ(Describe(grid), "Array Integer[Integer:1,Integer:3]");
  grid.Redim(-1);
  EXPECT_EQ(grid.ElementCount(), 0);
  // The first dimension keeps its bounds while the array is empty, so 2 * 2 elements come back.
  // They are zeros, because the old values went with the empty Redim.
  grid.Redim(1);
  EXPECT_EQ(Describe(grid), "Array Integer[Integer:0,Integer:0,Integer:0,Integer:0]");

  // The script's SetLength on an array: Null becomes an empty array first.
  Variant v = Variant::CreateArray({{0, -1}});
  v.Redim(2);
  EXPECT_EQ(Describe(v), "Array Variant[Empty:,Empty:,Empty:]");
}

TEST(VariantArray, CopiesOnThreads) {
  // Copies of one array written on several threads: each writer detaches
  // its own copy, the original stays as it was.
  Variant shared = Variant::FromList({S("a"), I(1), Variant::FromList({I(2)})});
  std::vector<std::thread> threads;
  // Sized beforehand, so each thread writes a slot of its own and needs no lock.
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The captured
    // references stay valid, as the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Eight threads take and drop references to one block at the same time, so the reference
        // count must be atomic, for the nested array as well.
        Variant mine = shared;
        mine.SetAt(1, I(t));
        // again shares the block that mine has just detached. Its write must detach once more, or
        // the text would end up in mine too.
        Variant again = mine;
        again.SetAt(0, S("b"));
        results[t] = Describe(mine.At(1)) + Describe(again.At(0));
      }
    });
  }
  for (std::thread &th : threads) {
    th.join();
  }
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[t], "Integer:" + std::to_string(t) + "String:b");
  }
  EXPECT_EQ(Describe(shared), "Array Variant[String:a,Integer:1,Array Variant[Integer:2]]");
}
