// Variant operations across kind pairs: arithmetic, division, logic, shifts,
// unary operations and comparison, with the exact exception for failures.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/test_variant_support.h"
#include "support/qdTestSupport.h"

using namespace vt;

namespace {

// The edges of both integer widths: sums and products that leave the 32-bit range widen to Int64,
// and those that leave the 64-bit range raise.
constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr int kMinInt = std::numeric_limits<int>::min();
constexpr qint64 kMaxInt64 = std::numeric_limits<qint64>::max();
constexpr qint64 kMinInt64 = std::numeric_limits<qint64>::min();

using TBinary = Variant (*)(const Variant &, const Variant &);

// The operands stay in the order written, since the result can depend on it. expected is the kind
// and value as Describe prints them, or the exception's text, so the kind of a result is checked
// along with its value.
struct TBinaryCase {
  Variant a;
  Variant b;
  std::string expected;
};

// Each row runs through Outcome, which turns an exception into text, so rows that fail on purpose
// sit beside those that succeed. EXPECT lets the remaining rows run after a mismatch, and the
// message gives the row number and both operands.
void RunTable(const char *name, TBinary op, const std::vector<TBinaryCase> &cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const TBinaryCase &c = cases[i];
    EXPECT_EQ(Outcome([&] { return op(c.a, c.b); }), c.expected)
        << name << " row " << i << ": " << Describe(c.a) << " " << name << " " << Describe(c.b);
  }
}

// A text used as a number may hold an integer or a fraction, so failures are reported against
// Double even in integer operations such as div or shl.
const std::string kCastStrDouble = CastError("String", "Double");

}  // namespace

// The order of the rules matters. An array raises even beside Null; Null then wins over the other
// kinds shown; Empty gives back the other operand, with a Boolean turned into its number. Two
// texts are joined, so "1" + "2" is "12", but a text beside a number is read as a number.
TEST(VariantOps, Add) {
  // A numeric text takes the narrowest fitting kind: "2" is an Integer, "5000000000" an Int64 and
  // "1e3" a Double. Hex text is refused here although ToInt reads it. Beside a Date, a text may be
  // a number or a date, and its failure names Date. True counts as -1, so 1 + True is 0. Mixed
  // text kinds give a String; two Ansi texts stay Ansi.
  RunTable("+", VarAdd,
           {
               {E(), E(), "Empty:"},
               {E(), N(), "Null:"},
               {E(), I(5), "Integer:5"},
               {E(), L(5000000000LL), "Int64:5000000000"},
               {E(), D(2.5), "Double:2.5"},
               {E(), B(true), "Integer:-1"},
               {E(), T(45000.5), "Date:2023-03-15 12:00:00"},
               {E(), S("abc"), "String:abc"},
               {S("abc"), E(), "String:abc"},
               {E(), A("abc"), "AnsiString:abc"},
               {N(), I(1), "Null:"},
               {I(1), N(), "Null:"},
               {N(), S("abc"), "Null:"},
               {S("a"), N(), "Null:"},
               {N(), N(), "Null:"},
               {N(), B(true), "Null:"},
               {I(2), I(3), "Integer:5"},
               {I(kMaxInt), I(1), "Int64:2147483648"},
               {I(kMinInt), I(-1), "Int64:-2147483649"},
               {I(1), L(2), "Int64:3"},
               {L(kMaxInt64), I(1), kIntOverflow},
               {L(kMinInt64), L(-1), kIntOverflow},
               {I(1), D(0.5), "Double:1.5"},
               {L(5000000000LL), D(1), "Double:5000000001"},
               {D(0.1), D(0.2), "Double:0.3"},
               {D(1e308), D(1e308), kFloatOverflow},
               {I(1), B(true), "Integer:0"},
               {B(true), B(true), "Integer:-2"},
               {B(false), B(false), "Integer:0"},
               {I(1), T(45000), "Date:2023-03-16"},
               {T(1), T(1), "Date:1900-01-01"},
               {T(45000), D(0.5), "Date:2023-03-15 12:00:00"},
               {I(1), S("2"), "Integer:3"},
               {S("2"), I(1), "Integer:3"},
               {I(1), S(" 2 "), "Integer:3"},
               {I(1), S("-2"), "Integer:-1"},
               {I(1), S("2.5"), "Double:3.5"},
               {I(1), S("1e3"), "Double:1001"},
               {I(1), S("5000000000"), "Int64:5000000001"},
               {L(1), S("2"), "Int64:3"},
               {D(0.5), S("2"), "Double:2.5"},
               {S("2"), B(true), "Integer:1"},
               {S("2"), T(1), "Date:1900-01-02"},
               {S("2024-01-01"), T(1), "Date:2024-01-02"},
               {S("x"), T(1), CastError("String", "Date")},
               {I(1), S("abc"), kCastStrDouble},
               {I(1), S(""), kCastStrDouble},
               {I(1), S("$10"), kCastStrDouble},
               {I(1), S("0x10"), kCastStrDouble},
               {S("a"), I(1), kCastStrDouble},
               {S("a"), B(true), kCastStrDouble},
               {I(1), A("2"), "Integer:3"},
               {I(1), A("x"), CastError("AnsiString", "Double")},
               {S("a"), S("b"), "String:ab"},
               {S("1"), S("2"), "String:12"},
               {S(""), S(""), "String:"},
               {S("a"), A("b"), "String:ab"},
               {A("a"), S("b"), "String:ab"},
               {A("a"), A("b"), "AnsiString:ab"},
               {A("中"), A("文"), "AnsiString:中文"},
               {S("中"), A("文"), "String:中文"},
               {Arr(), I(1), kInvalidOp},
               {I(1), Arr(), kInvalidOp},
               {N(), Arr(), kInvalidOp},
               {Arr(), Arr(), kInvalidOp},
               {S("a"), Arr(), kInvalidOp},
               {Variant(std::make_shared<TTestDispatch>()), I(1), kInvalidOp},
           });
}

// A chain's Strings joined in one block: empty parts, text past the ASCII
// range, short and long results, each with its end.
TEST(VariantOps, JoinTexts) {
  struct TCase {
    std::vector<const char *> Parts;
    // Null means that the expected text is put together from the parts instead of written out.
    const char *Joined;
  };
  // The table keeps a bare pointer into this string, so it has to outlive the cases and stay
  // unchanged.
  const std::string longPart(70, 'y');
  const TCase cases[] = {
      {{"a", "b"}, "ab"},
      {{"", "", ""}, ""},
      {{"http://", "", "example.com", "/", "7.html"}, "http://example.com/7.html"},
      {{"中", "文", "😀"}, "中文😀"},
      {{longPart.c_str(), "z"}, nullptr},
  };
  for (const TCase &c : cases) {
    std::vector<Variant> values;
    std::vector<const Variant *> texts;
    QString expected;
    for (const char *part : c.Parts) {
      values.push_back(S(part));
      expected += QString::fromUtf8(part);
    }
    // The addresses are taken in a second loop, after values is complete: a push_back may move the
    // vector's elements and would leave earlier pointers dangling.
    for (const Variant &v : values) {
      texts.push_back(&v);
    }
    const Variant joined = VarJoinTexts(texts.data(), static_cast<int>(texts.size()));
    // The result must be a String even when all parts are empty, not an Empty value.
    EXPECT_EQ(joined.Kind(), Variant::vkString);
    EXPECT_EQ(joined.AsString(), c.Joined ? QString::fromUtf8(c.Joined) : expected);
    // Reads the unit just past the text, which must be the zero terminator. A block filled
    // directly needs room for it beyond the sum of the part lengths.
    EXPECT_EQ(joined.AsString().utf16()[joined.AsString().size()], 0);
  }
}

// Here two texts are read as numbers, unlike with plus: "5" - "2" is 3. A single Empty counts as
// 0, so Empty - 5 is -5 and Empty * 7 is 0, while two Empties stay Empty. Empty beside "abc"
// raises, where plus returns the text.
TEST(VariantOps, SubtractAndMultiply) {
  // The difference of two Dates is a span and comes back as a Double, 10.5 - 0.25 = 10.25. With a
  // Date on one side and an Integer on the other the result stays a Date: 10 - 1 is day 9,
  // 1900-01-08.
  RunTable("-", VarSub,
           {
               {E(), E(), "Empty:"},
               {E(), I(5), "Integer:-5"},
               {I(5), E(), "Integer:5"},
               {N(), I(5), "Null:"},
               {I(5), I(7), "Integer:-2"},
               {I(kMinInt), I(1), "Int64:-2147483649"},
               {I(kMaxInt), I(-1), "Int64:2147483648"},
               {L(kMinInt64), I(1), kIntOverflow},
               {L(10), L(3), "Int64:7"},
               {I(5), S("2"), "Integer:3"},
               {S("5"), S("2"), "Integer:3"},
               {S("5"), S("0.5"), "Double:4.5"},
               {S("a"), S("b"), kCastStrDouble},
               {E(), S("5"), "Integer:-5"},
               {E(), S("abc"), kCastStrDouble},
               {B(false), B(true), "Integer:1"},
               {T(10.5), T(0.25), "Double:10.25"},
               {T(10), I(1), "Date:1900-01-08"},
               {I(10), T(1), "Date:1900-01-08"},
               {D(-1e308), D(1e308), kFloatOverflow},
               {D(1), D(0.25), "Double:0.75"},
               {Arr(), E(), kInvalidOp},
           });
  // 65536 * 65536 is 2^32 and widens to Int64; 2^32 * 2^32 is 2^64 and raises. The square of
  // 3037000500 lies just past 2^63, so the row with one negative factor tests the lower limit
  // closely. A Date loses its kind in a product. Double overflow raises, but underflow gives 0.
  RunTable("*", VarMul,
           {
               {E(), E(), "Empty:"},
               {E(), I(7), "Integer:0"},
               {N(), I(7), "Null:"},
               {I(6), I(7), "Integer:42"},
               {I(65536), I(65536), "Int64:4294967296"},
               {I(kMinInt), I(-1), "Int64:2147483648"},
               {L(4294967296LL), L(4294967296LL), kIntOverflow},
               {L(-3037000500LL), L(3037000500LL), kIntOverflow},
               {I(3), D(0.5), "Double:1.5"},
               {T(2), I(2), "Double:4"},
               {S("3"), S("4"), "Integer:12"},
               {S("1.5"), I(2), "Double:3"},
               {I(2), S("x"), kCastStrDouble},
               {B(true), I(5), "Integer:-5"},
               {E(), S("abc"), kCastStrDouble},
               {D(1e200), D(1e200), kFloatOverflow},
               {D(1e-200), D(1e-200), "Double:0"},  // underflow is quiet
               {Arr(), I(1), kInvalidOp},
           });
}

TEST(VariantOps, Division) {
  // The slash gives a Double even for 6 / 3. Division of a nonzero number by zero and 0 / 0 are
  // different errors, and an Empty divisor counts as zero. Null is settled before the divisor is
  // looked at, so Null / 0 is Null.
  RunTable("/", VarDiv,
           {
               {I(7), I(2), "Double:3.5"},
               {I(6), I(3), "Double:2"},
               {I(1), I(3), "Double:0.333333333333333"},
               {I(1), I(0), kZeroDivide},
               {I(-1), D(0), kZeroDivide},
               {I(0), I(0), kInvalidFloat},
               {E(), E(), kInvalidFloat},
               {D(1), E(), kZeroDivide},
               {E(), I(4), "Double:0"},
               {N(), I(0), "Null:"},
               {I(0), N(), "Null:"},
               {S("7"), S("2"), "Double:3.5"},
               {I(1), S("0"), kZeroDivide},
               {S("x"), I(1), kCastStrDouble},
               {T(3), I(2), "Double:1.5"},
               {B(true), I(2), "Double:-0.5"},
               {L(9007199254740993LL), I(1), "Double:9.00719925474099E15"},
               {D(1e308), D(1e-308), kFloatOverflow},
               {Arr(), I(1), kInvalidOp},
           });
  // Both operands are first rounded to integers, halves to even, and the quotient is then cut
  // toward zero: 7.5 div 2 is 8 div 2 = 4, and -7 div 2 is -3. A divisor of 0.4 rounds to 0 and
  // raises. The kind follows the operands, not the size of the result: 5e9 div 5 stays Int64
  // although 1000000000 would fit an Integer.
  RunTable("div", VarIntDiv,
           {
               {I(7), I(2), "Integer:3"},
               {I(-7), I(2), "Integer:-3"},
               {I(7), I(-2), "Integer:-3"},
               {I(7), I(0), kDivByZero},
               {E(), E(), kDivByZero},
               {E(), I(3), "Integer:0"},
               {N(), I(0), "Null:"},
               {I(kMinInt), I(-1), "Int64:2147483648"},
               {L(kMinInt64), I(-1), kIntOverflow},
               {L(10), I(3), "Int64:3"},
               {D(7.5), I(2), "Integer:4"},   // 7.5 rounds to 8
               {D(6.5), I(1), "Integer:6"},   // 6.5 rounds to 6
               {D(2.5), D(0.4), kDivByZero},  // 0.4 rounds to 0
               {D(1e19), I(1), kOverflow},
               {D(5e9), I(1), "Int64:5000000000"},
               {D(5e9), I(5), "Int64:1000000000"},
               {S("7"), S("2"), "Integer:3"},
               {S("7.5"), I(2), "Integer:4"},
               {S("x"), I(2), kCastStrDouble},
               {B(true), I(1), "Integer:-1"},
               {T(45000.5), I(1), "Integer:45000"},
               {Arr(), I(1), kInvalidOp},
           });
  // The sign follows the left operand: -7 mod 3 is -1 and 7 mod -3 is 1. The smallest value mod -1
  // needs care, because its quotient does not fit the type and the plain C++ operator is undefined
  // there; the result has to be 0. Fractions are rounded first, so 7.5 mod 3 is 8 mod 3 = 2.
  RunTable("mod", VarMod,
           {
               {I(7), I(3), "Integer:1"},
               {I(-7), I(3), "Integer:-1"},
               {I(7), I(-3), "Integer:1"},
               {I(7), I(0), kDivByZero},
               {I(kMinInt), I(-1), "Integer:0"},
               {L(kMinInt64), I(-1), "Int64:0"},
               {L(kMinInt64), I(7), "Int64:-1"},
               {D(7.5), I(3), "Integer:2"},
               {S("10"), I(4), "Integer:2"},
               {E(), I(5), "Integer:0"},
               {I(5), N(), "Null:"},
               {I(5), S(""), kCastStrDouble},
               {Arr(), I(1), kInvalidOp},
           });
}

TEST(VariantOps, Logical) {
  // Two Booleans combine logically and stay Boolean; a Boolean beside an integer acts as the bits
  // of -1 or 0, so True and 5 is 5. A text is read as a Boolean beside a Boolean and as a number
  // otherwise. There is no shortcut: False and Null is Null. An Integer -1 is sign-extended beside
  // an Int64, so the upper bits of the other operand survive.
  RunTable("and", VarAnd,
           {
               {B(true), B(false), "Boolean:False"},
               {B(true), B(true), "Boolean:True"},
               {I(12), I(10), "Integer:8"},
               {B(true), I(5), "Integer:5"},
               {I(5), B(false), "Integer:0"},
               {B(true), S("true"), "Boolean:True"},
               {S("TRUE"), B(true), "Boolean:True"},
               {B(true), S("0"), "Boolean:False"},
               {B(true), S("2.5"), "Boolean:True"},
               {B(true), S("x"), CastError("String", "Boolean")},
               {B(true), A("false"), "Boolean:False"},
               {B(true), E(), "Boolean:False"},
               {E(), E(), "Empty:"},
               {E(), I(5), "Integer:0"},
               {N(), B(false), "Null:"},
               {B(false), N(), "Null:"},
               {N(), I(0), "Null:"},
               {I(1), L(3), "Int64:1"},
               {I(-1), L(0xF0F0F0F0F0LL), "Int64:1034834473200"},
               {D(2.5), I(3), "Integer:2"},
               {S("6"), S("3"), "Integer:2"},
               {S("6"), I(3), "Integer:2"},
               {S("x"), I(3), kCastStrDouble},
               {T(3.0), I(1), "Integer:1"},
               {D(5e9), I(-1), "Int64:5000000000"},
               {Arr(), B(true), kInvalidOp},
           });
  // In bits, 1100 or 1010 is 1110, so 12 or 10 is 14. True brings all ones, so True or 5 is -1.
  // Doubles are rounded first: 2.5 becomes 2, and 2 or 1 is 3.
  RunTable("or", VarOr,
           {
               {B(true), B(false), "Boolean:True"},
               {B(false), B(false), "Boolean:False"},
               {I(12), I(10), "Integer:14"},
               {B(false), I(5), "Integer:5"},
               {B(true), I(5), "Integer:-1"},
               {B(true), E(), "Boolean:True"},
               {E(), B(false), "Boolean:False"},
               {E(), E(), "Empty:"},
               {E(), I(5), "Integer:5"},
               {N(), B(true), "Null:"},
               {D(2.5), I(1), "Integer:3"},
               {L(1), I(2), "Int64:3"},
               {S("1"), S("2"), "Integer:3"},
               {Variant(std::make_shared<TTestDispatch>()), I(1), kInvalidOp},
           });
  // 1100 xor 1010 is 0110, so 12 xor 10 is 6. The text "yes" is no Boolean word and raises.
  RunTable("xor", VarXor,
           {
               {B(true), B(true), "Boolean:False"},
               {B(true), B(false), "Boolean:True"},
               {I(12), I(10), "Integer:6"},
               {L(-1), I(0), "Int64:-1"},
               {B(true), I(0), "Integer:-1"},
               {E(), E(), "Empty:"},
               {N(), N(), "Null:"},
               {B(false), S("yes"), CastError("String", "Boolean")},
           });
}

TEST(VariantOps, Shifts) {
  // The left operand sets the width: the count is taken mod 32 for an Integer and mod 64 for an
  // Int64. A count of -1 therefore means 31, and 3 shl 31 keeps just its lowest bit, now the sign
  // bit. Unlike plus and times, a shift does not widen when bits fall off the top.
  RunTable("shl", VarShl,
           {
               {I(1), I(4), "Integer:16"},
               {I(1), I(31), "Integer:-2147483648"},
               {I(1), I(32), "Integer:1"},  // the count is taken mod 32
               {I(3), I(-1), "Integer:-2147483648"},
               {I(0x40000000), I(2), "Integer:0"},  // no promotion: 32-bit pattern
               {L(1), I(40), "Int64:1099511627776"},
               {L(1), I(64), "Int64:1"},
               {D(5e9), I(1), "Int64:10000000000"},
               {S("8"), S("2"), "Integer:32"},
               {B(true), I(1), "Integer:-2"},
               {E(), E(), "Empty:"},
               {E(), I(3), "Integer:0"},
               {N(), I(1), "Null:"},
               {I(1), N(), "Null:"},
               {I(1), S("x"), kCastStrDouble},
               {Arr(), I(1), kInvalidOp},
           });
  // The shift works on the unsigned bit pattern: -1 shr 28 leaves four ones, 15. A count that
  // reduces to 0 must give back the negative value unchanged, as -1 shr 32 does. 5e9 does not fit
  // an Integer and is shifted as an Int64.
  RunTable("shr", VarShr,
           {
               {I(16), I(2), "Integer:4"},
               {I(-1), I(28), "Integer:15"},  // zeros shift in
               {I(-16), I(0), "Integer:-16"},
               {I(-1), I(32), "Integer:-1"},
               {L(-1), I(60), "Int64:15"},
               {L(-1), I(64), "Int64:-1"},
               {B(true), I(31), "Integer:1"},
               {D(5e9), I(1), "Int64:2500000000"},
               {S("8"), I(3), "Integer:1"},
               {N(), N(), "Null:"},
           });
}

TEST(VariantOps, Unary) {
  // For numbers, not rounds first and then gives -x - 1: 2.5 becomes 2 and then -3. It reads
  // "true" as a Boolean, while negation wants a number and raises. Negating the smallest Integer
  // widens to Int64, but the smallest Int64 has nowhere to go and raises. A negated Date stays a
  // Date: for -1.5 the whole part goes back one day and the fraction still counts forward, to noon
  // on 1899-12-29.
  struct Case {
    Variant a;
    std::string notResult;
    std::string negResult;
  } cases[] = {
      {B(true), "Boolean:False", "Integer:1"},
      {B(false), "Boolean:True", "Integer:0"},
      {I(0), "Integer:-1", "Integer:0"},
      {I(5), "Integer:-6", "Integer:-5"},
      {I(kMinInt), "Integer:2147483647", "Int64:2147483648"},
      {I(kMaxInt), "Integer:-2147483648", "Integer:-2147483647"},
      {L(0), "Int64:-1", "Int64:0"},
      {L(kMinInt64), "Int64:9223372036854775807", kIntOverflow},
      {L(5), "Int64:-6", "Int64:-5"},
      {E(), "Integer:-1", "Integer:0"},
      {N(), "Null:", "Null:"},
      {D(2.5), "Integer:-3", "Double:-2.5"},  // 2.5 rounds to 2
      {D(5e9), "Int64:-5000000001", "Double:-5000000000"},
      {D(1e30), kOverflow, "Double:-1E30"},
      {T(1.5), "Integer:-3", "Date:1899-12-29 12:00:00"},
      {S("true"), "Boolean:False", kCastStrDouble},
      {S("FALSE"), "Boolean:True", kCastStrDouble},
      {S("5"), "Integer:-6", "Integer:-5"},
      {S("2.5"), "Integer:-3", "Double:-2.5"},
      {S("-2147483648"), "Integer:2147483647", "Int64:2147483648"},
      {S("x"), kCastStrDouble, kCastStrDouble},
      {A("7"), "Integer:-8", "Integer:-7"},
      {Arr(), kInvalidOp, kInvalidOp},
      {Variant(std::make_shared<TTestDispatch>()), kInvalidOp, kInvalidOp},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Outcome([&] { return VarNot(c.a); }), c.notResult) << "not " << Describe(c.a);
    EXPECT_EQ(Outcome([&] { return VarNeg(c.a); }), c.negResult) << "- " << Describe(c.a);
  }
}

// Null sorts below the other values, arrays included, and equals itself. Empty takes the zero of
// the other side, so it equals 0, "" and False, but it is less than "0", because there two texts
// are compared. True is -1 and so sorts below False.
TEST(VariantOps, Compare) {
  // Turns the relation into a sign, or an exception into the text form used by the expected
  // constants, so that both fit one column.
  auto relation = [](const Variant &a, const Variant &b) -> std::string {
    try {
      switch (VarCompareValue(a, b)) {
        case vrEqual:
          return "=";
        case vrLessThan:
          return "<";
        case vrGreaterThan:
          return ">";
        case vrNotEqual:
          return "<>";
      }
    } catch (const Exception &e) {
      return e.ClassName().toStdString() + ": " + e.Message().toStdString();
    }
    // Reached if VarCompareValue returns something outside the four relations; no row expects it.
    return "?";
  };
  auto object = std::make_shared<TTestDispatch>();
  // Two texts compare by code unit, so "10" is below "9", but a text beside a number compares as a
  // number. The largest Int64 as text must be told from the value one below it, which a detour
  // through Double would lose. NaN is neither less, equal nor greater and gives its own relation.
  // Dispatch values can be equal by identity; two different objects raise instead of being
  // ordered.
  struct Case {
    Variant a;
    Variant b;
    std::string expected;
  } cases[] = {
      {I(1), I(2), "<"},
      {I(2), I(2), "="},
      {I(3), I(2), ">"},
      {N(), N(), "="},
      {N(), E(), "<"},
      {E(), N(), ">"},
      {N(), I(kMinInt), "<"},
      {N(), S(""), "<"},
      {I(0), N(), ">"},
      {N(), Arr(), "<"},
      {Arr(), N(), ">"},
      {E(), E(), "="},
      {E(), I(0), "="},
      {E(), I(-1), ">"},
      {E(), D(0.5), "<"},
      {E(), S(""), "="},
      {S(""), E(), "="},
      {E(), S("a"), "<"},
      {E(), S("0"), "<"},
      {E(), B(false), "="},
      {E(), B(true), ">"},
      {B(true), B(false), "<"},
      {B(true), I(-1), "="},
      {B(false), D(0), "="},
      {S("a"), S("b"), "<"},
      {S("a"), S("A"), ">"},  // case matters, by code unit
      {S("abc"), S("ab"), ">"},
      {S("10"), S("9"), "<"},
      {S("\xF0\x9F\x98\x80"), S("\xEF\xBF\xBF"), "<"},  // U+1F600 as surrogates sorts below U+FFFF
      {S("10"), I(9), ">"},
      {I(9), S("10"), "<"},
      {S("10"), D(10.0), "="},
      {S(" 10 "), I(10), "="},
      {S("1e1"), I(10), "="},
      {S("9223372036854775807"), L(kMaxInt64 - 1), ">"},
      {S("abc"), I(1), kCastStrDouble},
      {I(1), S(""), kCastStrDouble},
      {S("true"), B(true), "="},
      {S("1"), B(true), "="},
      {S("0"), B(true), ">"},
      {B(false), S("False"), "="},
      {S("x"), B(true), CastError("String", "Boolean")},
      {A("b"), S("a"), ">"},
      {A("中"), S("中"), "="},
      {A("中"), A("中"), "="},
      {Variant::FromAnsi(QByteArray("\x80")), Variant::FromAnsi(QByteArray("a")), ">"},  // bytes unsigned
      {A("5"), I(5), "="},
      {I(2), D(2.5), "<"},
      {L(5000000000LL), I(1), ">"},
      {L(kMaxInt64), L(kMaxInt64 - 1), ">"},
      {D(std::nan("")), D(1), "<>"},
      {D(1), D(std::nan("")), "<>"},
      {T(45000), D(45000), "="},
      {T(45000), S("2023-03-15"), "="},
      {T(45000.5), S("2023-03-15"), ">"},
      {T(1), S("2"), "<"},
      {T(1), S("x"), CastError("String", "Date")},
      {Arr(), Arr(), kInvalidOp},
      {Arr(), I(1), kInvalidOp},
      {Variant(object), Variant(object), "="},
      {Variant(object), Variant(std::make_shared<TTestDispatch>()), kInvalidOp},
      {Variant(object), E(), kInvalidOp},
      {Variant(object), N(), ">"},
      {Variant(TDispatchRef()), Variant(TDispatchRef()), "="},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(relation(c.a, c.b), c.expected) << Describe(c.a) << " ? " << Describe(c.b);
  }
}

TEST(VariantOps, Equals) {
  // Equality is not transitive: the Integer 1 equals both "1" and "1.0", but those two differ as
  // texts. Doubles are compared without tolerance, so 0.1 + 0.2 is not 0.3, although both print as
  // 0.3.
  struct Case {
    Variant a;
    Variant b;
    bool equal;
  } cases[] = {
      {I(1), S("1"), true},
      {S("1"), S("1.0"), false},
      {I(1), S("1.0"), true},
      {N(), N(), true},
      {N(), E(), false},
      {E(), N(), false},
      {E(), I(0), true},
      {E(), S(""), true},
      {B(true), I(-1), true},
      {B(true), I(1), false},
      {D(0.1 + 0.2), D(0.3), false},
      {S("a"), S("a"), true},
      {S("a"), A("a"), true},
      {I(5), L(5), true},
      {I(5), D(5), true},
      {T(2), I(2), true},
      {N(), I(0), false},
      {S("abc"), S("ABC"), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VarEquals(c.a, c.b), c.equal) << Describe(c.a) << " = " << Describe(c.b);
    // Swapping the operands must not change the answer, although different kinds are converted to
    // meet each other.
    EXPECT_EQ(VarEquals(c.b, c.a), c.equal) << Describe(c.b) << " = " << Describe(c.a);
  }
  // Operands that cannot be compared raise; they do not simply count as unequal.
  EXPECT_THROW(VarEquals(Arr(), Arr()), EVariantInvalidOpError);
  EXPECT_THROW(VarEquals(I(1), S("x")), EVariantTypeCastError);
}

TEST(VariantOps, AddToAppendsInPlace) {
  Variant s = S("a");
  Variant before = s;  // shares the text until s changes
  for (int i = 0; i < 1000; ++i) {
    // The first append must part s from before, which still shares the text. The checks below
    // cover the content, 1 + 1000 characters, and the untouched copy.
    VarAddTo(s, S("b"));
  }
  EXPECT_EQ(s.AsString().size(), 1001);
  EXPECT_EQ(before.AsString(), QStringLiteral("a"));
  // Ansi text is converted on the way in and the target stays a String.
  VarAddTo(s, A("c"));
  EXPECT_TRUE(s.AsString().endsWith(QLatin1String("bc")));
  Variant self = S("ab");
  // Target and addend are the same object here. Growing the text could move or change what is
  // still being read, so the old length and content must hold until the append is done.
  VarAddTo(self, self);
  EXPECT_EQ(Describe(self), "String:abab");

  Variant n = I(kMaxInt - 1);
  // This sum reaches the 32-bit limit exactly and stays an Integer; one more step changes the
  // target's kind to Int64. A caller must not assume that the kind is stable.
  VarAddTo(n, I(1));
  EXPECT_EQ(Describe(n), "Integer:2147483647");
  VarAddTo(n, I(1));
  EXPECT_EQ(Describe(n), "Int64:2147483648");
  Variant e;
  // An Empty target takes on the value and the kind of what is added.
  VarAddTo(e, S("x"));
  EXPECT_EQ(Describe(e), "String:x");
  Variant i = I(1);
  VarAddTo(i, S("2"));
  EXPECT_EQ(Describe(i), "Integer:3");
  Variant bad = I(1);
  // The addition must succeed before the target is written: after the exception it still holds
  // Integer 1.
  EXPECT_THROW(VarAddTo(bad, S("x")), EVariantTypeCastError);
  EXPECT_EQ(Describe(bad), "Integer:1");
  Variant null = I(1);
  // Null replaces the target's value, just as 1 + Null is Null in VarAdd.
  VarAddTo(null, N());
  EXPECT_TRUE(null.IsNull());
}

// The stepped loop adds its step with variant addition; a Double step keeps
// accumulating as a Double and an integer step crosses into Int64.
TEST(VariantOps, SteppedAccumulation) {
  Variant v = I(0);
  for (int i = 0; i < 10; ++i) {
    // The first step already turns the Integer 0 into a Double. 0.1 has no exact binary form, so
    // after ten steps the sum is only close to 1, hence the tolerance below.
    v = VarAdd(v, D(0.1));
  }
  EXPECT_EQ(v.Kind(), Variant::vkDouble);
  EXPECT_NEAR(v.AsDouble(), 1.0, 1e-12);
  Variant big = I(kMaxInt - 2);
  for (int i = 0; i < 4; ++i) {
    // The start is 2147483645. Two steps reach the 32-bit limit, the third crosses into Int64, and
    // the fourth goes on from there to 2147483649.
    big = VarAdd(big, I(1));
  }
  EXPECT_EQ(Describe(big), "Int64:2147483649");
}
