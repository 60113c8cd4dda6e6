// The formatting functions on plain values: the digits of doubles and their
// rounding, Format's specifiers and refusals, FormatFloat pictures and edit
// masks, beyond what the script files show.
#include <cfloat>
#include <cmath>

#include "script/engine/fs_isysrttiformat.h"
#include "support/qdTestSupport.h"

namespace {

// The four helpers I, L, F and S build the arguments of the tables below: each sets the Kind tag
// and the one value field that goes with it, and leaves the other fields at their defaults. The
// formatter goes by the tag, so whole numbers meant for %e or %n must be written F(12345.0), as %e
// refuses I(1).
TfsConstArg I(qint64 v) {
  TfsConstArg a;
  a.Kind = TfsConstArg::Integer;
  a.IntValue = v;
  return a;
}
// Shares IntValue with I, so only the tag tells them apart. It decides the width of unsigned
// output: %x gives FFFFFFFE for I(-2) but sixteen digits for L(-1).
TfsConstArg L(qint64 v) {
  TfsConstArg a;
  a.Kind = TfsConstArg::Int64;
  a.IntValue = v;
  return a;
}
TfsConstArg F(double v) {
  TfsConstArg a;
  a.Kind = TfsConstArg::Extended;
  a.FloatValue = v;
  return a;
}
// Decodes to UTF-16, so widths count units rather than bytes: "中" is three bytes here but one
// unit, and %-3s adds two blanks.
TfsConstArg S(const char *utf8) {
  TfsConstArg a;
  a.Kind = TfsConstArg::String;
  a.Text = QString::fromUtf8(utf8);
  return a;
}

// A result reads as 0.Digits times ten to the power Point: "13" with 0 is 0.13, "1" with -1 is
// 0.01, and "1" with 4 is 1000. Trailing zeros are dropped, and a value that rounds away leaves no
// digits and Point 0.
TEST(FormatDigits, ExactValueRoundedHalfAwayFromZero) {
  struct TCase {
    double Value;
    int Significant;
    // Whichever limit cuts first applies. 1234.5678 with 3 and 100 stops at "123"; 5e-324 needs a
    // large value here because its three digits stand at decimal places 324 to 326.
    int Decimals;
    const char *Digits;
    int Point;
  } cases[] = {
      {0.125, 18, 2, "13", 0},   // an exact tie rounds away from zero
      {2.675, 18, 2, "267", 1},  // the double lies below the tie
      {9.995, 18, 2, "999", 1},  // likewise
      {0.5, 18, 0, "1", 1},           {0.4, 18, 0, "", 0},
      {0.004, 18, 2, "", 0},          {0.006, 18, 2, "1", -1},
      {999.5, 18, 0, "1", 4},                                                   // the carry makes a new digit
      {1234.5678, 3, 100, "123", 4},  {0.1, 18, 100, "100000000000000006", 0},  // 0.1000000000000000055511...
      {5e-324, 3, 2000, "494", -323},                                           // the smallest subnormal
      {DBL_MAX, 5, 0, "17977", 309},  {-2.5, 18, 0, "3", 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value);
    const TfsDecimal d = fsDecimalDigits(c.Value, c.Significant, c.Decimals);
    EXPECT_EQ(d.Digits, QByteArray(c.Digits));
    EXPECT_EQ(d.Point, c.Point);
  }
  // The sign is kept apart from the digits, so the -2.5 row above, which expects plain "3", does
  // not cover it.
  EXPECT_TRUE(fsDecimalDigits(-2.5, 18, 0).Negative);
}

// Arguments are taken from left to right unless an index, counted from 0, picks one. A star reads
// its number from the arguments as well: in "%*:s" the 1 becomes the index, which selects "x".
TEST(Format, Specifiers) {
  struct TCase {
    const char *Format;
    std::vector<TfsConstArg> Args;
    const char *Expected;
  } cases[] = {
      {"%08d|%.8d", {I(5), I(-5)}, "       5|-00000005"},  // no zero flag: width pads with blanks
      {"%d|%u|%x", {L(INT64_MIN), L(-1), L(-1)}, "-9223372036854775808|18446744073709551615|FFFFFFFFFFFFFFFF"},
      {"%x|%u|%d", {I(-2), I(-2), I(-2147483647 - 1)}, "FFFFFFFE|4294967294|-2147483648"},
      {"%p|%p", {I(0), L(0x123456789)}, "00000000|0000000123456789"},
      {"%.25e", {F(1.0 / 3)}, "3.33333333333333315E-001"},  // at most 18 digits
      {"%.0e|%e", {F(12345.0), F(-1e-300)}, "1E+004|-1.00000000000000E-300"},
      {"%f|%.30f", {F(1e25), F(1.0)}, "1E25|1.000000000000000000"},
      {"%n|%.0n|%n", {F(-0.004), F(999999.5), F(1e18)}, "0.00|1,000,000|1E18"},  // 19 integer digits: general form
      {"%g|%g|%.2g", {F(123456789012345678.0), F(-0.0), F(0.000123)}, "1.23456789012346E17|0|0.00012"},
      {"%.1s|%-3s|", {S("😀"), S("中")}, "\xED\xA0\xBD|中  |"},  // UTF-16 units; a half pair stays
      {"%s", {S("")}, ""},
      {"%2:s%0:s%1:s", {S("a"), S("b"), S("c")}, "cab"},
      {"%*:s", {I(1), S("x")}, "x"},
      {"%-*s|%*s", {I(-3), S("a"), I(-3), S("b")}, "a  |b  "},  // a negative star width left-justifies
      {"%.*d", {I(-1), I(7)}, "7"},
      {"%S %D %X %F", {S("s"), I(1), I(255), F(1.5)}, "s 1 FF 1.50"},
      {"", {}, ""},
      {"plain", {I(1)}, "plain"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Format);
    const QString got = fsFormat(QString::fromUtf8(c.Format), c.Args);
    // These bytes encode half of a surrogate pair, which is not valid UTF-8, so fromUtf8 could not
    // produce the expected text and the row is checked by units.
    if (QByteArray(c.Expected).startsWith("\xED\xA0\xBD")) {
      // Half pair, bar, "中", two blanks and bar make six units.
      EXPECT_EQ(got.size(), 6);
      EXPECT_EQ(got.at(0).unicode(), 0xD83D);
      continue;
    }
    EXPECT_EQ(got, QString::fromUtf8(c.Expected));
  }
}

// Both messages quote the whole format string, not just the failing specifier. In the "%*.*d" row
// width and precision are each 2^62, so adding them in 64 bits would overflow.
TEST(Format, Refusals) {
  struct TCase {
    const char *Format;
    std::vector<TfsConstArg> Args;
    const char *Message;
  } cases[] = {
      {"%d", {F(1.5)}, "Format '%d' invalid or incompatible with argument"},
      {"%x", {S("1")}, "Format '%x' invalid or incompatible with argument"},
      {"%e", {I(1)}, "Format '%e' invalid or incompatible with argument"},
      {"%s", {I(1)}, "Format '%s' invalid or incompatible with argument"},
      {"%n", {}, "No argument for format '%n'"},
      {"%3:d", {I(1)}, "No argument for format '%3:d'"},
      {"%*d", {S("5"), I(1)}, "Format '%*d' invalid or incompatible with argument"},
      {"%5", {I(1)}, "Format '%5' invalid or incompatible with argument"},
      {"%.", {I(1)}, "Format '%.' invalid or incompatible with argument"},
      {"%1048577d", {I(1)}, "Format '%1048577d' invalid or incompatible with argument"},
      {"%.99999999999999999999d", {I(1)}, "Format '%.99999999999999999999d' invalid or incompatible with argument"},
      {"%*d", {I(2000000), I(1)}, "Format '%*d' invalid or incompatible with argument"},
      {"%*d", {L(INT64_MIN), I(1)}, "Format '%*d' invalid or incompatible with argument"},  // no negation overflow
      {"%*.*d",
       {L(INT64_MAX / 2 + 1), L(INT64_MAX / 2 + 1), I(1)},
       "Format '%*.*d' invalid or incompatible with argument"},
      {"%*d", {I(-2000000), I(1)}, "Format '%*d' invalid or incompatible with argument"},
      {"%n%n%n", {}, "No argument for format '%n%n%n'"},  // %n is a number here, never a write
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Format);
    try {
      fsFormat(QString::fromUtf8(c.Format), c.Args);
      // Reached only when no exception came. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
    }
  }
  // Many wide specifiers cannot add up to an unbounded text either.
  std::vector<TfsConstArg> args(200, I(1));
  // Each width is below the 1048577 refused above, but together they ask for 200 million
  // characters. There are 200 arguments so that a missing one cannot cause the throw.
  EXPECT_THROW(fsFormat(QString(QStringLiteral("%1000000d")).repeated(200), args), EConvertError);
  // Long arguments themselves are no reason to refuse.
  TfsConstArg text;
  text.Kind = TfsConstArg::String;
  text.Text = QString(5 * 1024 * 1024, QLatin1Char('x'));
  EXPECT_EQ(fsFormat(QStringLiteral("%s%s"), {text, text}).size(), 10 * 1024 * 1024);
}

// Sections split at ";" serve positive, negative and zero values. In "00.00E-00" two integer
// digits turn 1234.5 into 12.345 times 10^2, which rounds to 12.35, and "E-" writes no plus sign.
TEST(FormatFloat, Pictures) {
  struct TCase {
    const char *Picture;
    double Value;
    const char *Expected;
  } cases[] = {
      {"#,##0", -1234567, "-1,234,567"},
      {"0.000", 1e-10, "0.000"},
      {"#", 0, ""},
      {"0.0##", 1.5, "1.5"},
      {"0.0##", 1.23456, "1.235"},
      {"\"a;b\"0", 5, "a;b5"},
      {"'x'0'y'", 5, "x5y"},
      {"0E+", 1234, "1E+3"},
      {"00.00E-00", 1234.5, "12.35E02"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00", -0.000123, "-1.23E-04"},
      {"000-000", 12345, "012-345"},
      {"#.##", 123.456, "123.46"},
      {"0;;zero", -3, "-3"},  // an empty negative section uses the positive one
      {"0;neg", -3, "neg"},
      {";;", 1.5, "1.5"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"0", 1e300, "1000000000000000050000"},  // 18 digits, then zeros (checked by prefix)
      {"0", std::nan(""), "NAN"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Picture);
    // An exact comparison works because both sides are the same literal. NaN compares unequal and
    // takes the ordinary path.
    if (c.Value == 1e300) {
      const QString got = fsFormatFloat(QString::fromUtf8(c.Picture), c.Value);
      // 1e300 written out is a 1 followed by 300 places.
      EXPECT_EQ(got.size(), 301);
      EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.Expected))) << got.left(30).toStdString();
      continue;
    }
    EXPECT_EQ(fsFormatFloat(QString::fromUtf8(c.Picture), c.Value), QString::fromUtf8(c.Expected));
  }
}

// The mask's second field tells whether the value already contains the literals: with 0 they are
// inserted, so "1234" becomes "12 34"; with 1 the "(" of "(12" is matched in place. The third
// field is the filler for missing characters, "_" when absent. A leading "!" puts the filler on
// the left.
TEST(FormatMaskText, Masks) {
  struct TCase {
    const char *Mask;
    const char *Value;
    const char *Expected;
  } cases[] = {
      {"\\;00;0;_", "12", ";12"},  // an escaped ";" is a literal, not a field
      {"<LL>LL<>LL;0", "aBcDeF", "abCDeF"},
      {"000;0; ", "1", "1  "},
      {"!000;0; ", "1", "  1"},
      {"00_00;0", "1234", "12 34"},
      {"aa:aa;0", "12", "12:__"},
      {"(000);1;*", "(12", "(12*)"},  // the value holds the literals at their places
      {"", "abc", ""},
      {"\\", "x", ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Mask);
    EXPECT_EQ(fsFormatMaskText(QString::fromUtf8(c.Mask), QString::fromUtf8(c.Value)), QString::fromUtf8(c.Expected));
  }
}

}  // namespace
