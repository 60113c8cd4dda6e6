// Run-time helpers: trimming, number parsing and formatting, banker's
// rounding and date-times.
#include <QDateTime>
#include <cmath>
#include <limits>

#include "platform/uException.h"
#include "platform/uRtl.h"
#include "support/qdTestSupport.h"

namespace {

// The time fields default to zero, so At(2024, 1, 2) is midnight. An impossible field makes
// EncodeDateTime raise EConvertError, which TimesAndNegativeDates relies on.
TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  return EncodeDateTime(y, mo, d, h, n, s, z);
}

}  // namespace

TEST(Rtl, Trim) {
  struct Case {
    // Rows fill these fields by position: the input, then the result trimmed on both sides, on the
    // left and on the right. Control codes go along with the spaces, so in the second row \x01 and
    // \x1f are stripped too.
    QString in, both, left, right;
  } cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {QString::fromUtf8("\t\r\n\x01x\x1f "), "x", "x\x1f ", QString::fromUtf8("\t\r\n\x01x")},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      // Only codes up to U+0020 count as blanks: the ideographic space stays.
      {QString::fromUtf8("\xE3\x80\x80x\xE3\x80\x80"), QString::fromUtf8("\xE3\x80\x80x\xE3\x80\x80"),
       QString::fromUtf8("\xE3\x80\x80x\xE3\x80\x80"), QString::fromUtf8("\xE3\x80\x80x\xE3\x80\x80")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Trim(c.in), c.both) << c.in.toStdString();
    EXPECT_EQ(TrimLeft(c.in), c.left) << c.in.toStdString();
    EXPECT_EQ(TrimRight(c.in), c.right) << c.in.toStdString();
  }
}

// Upper and lower case ASCII letters differ by 0x20, but so do '[' (0x5B) and '{' (0x7B), and '@'
// (0x40) and '`' (0x60). Those rows catch a fold that flips that bit without first checking that
// the character is a letter.
TEST(Rtl, SameTextFoldsOnlyAsciiLetters) {
  struct Case {
    QString a, b;
    bool same;
  } cases[] = {
      {"Key", "KEY", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"[", "{", false},
      {"@", "`", false},
      {"Z", "z", true},
      {"a1_", "A1_", true},
      {QString::fromUtf8("Ä"), QString::fromUtf8("ä"), false},
      {QString::fromUtf8("书名"), QString::fromUtf8("书名"), true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
    // The comparison must be symmetric. Swapping the arguments also puts the shorter text on
    // either side, as with "a" against "".
    EXPECT_EQ(SameText(c.b, c.a), c.same);
  }
}

// The accepted form is leading spaces, at most one sign, then decimal digits or hex digits after $
// or 0x. A leading tab, a trailing space, or a blank or second sign after the first makes the
// whole text invalid. The sign comes before the hex prefix: "-$10" is -16, while "$-1" fails.
TEST(Rtl, IntegerParsing) {
  struct Case {
    const char *text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"-123", true, -123},
      {"+5", true, 5},
      {"   7", true, 7},
      {"007", true, 7},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"-$10", true, -16},
      {"+$10", true, 16},
      {"$FFFFFFFF", true, -1},  // hex names the 32-bit pattern
      {"$80000000", true, std::numeric_limits<int>::min()},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"7 ", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"\t7", false, 0},
      {"1e5", false, 0},
      {"1.0", false, 0},
      {"abc", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12a", false, 0},
      {"--1", false, 0},
      {"- 1", false, 0},
      {"$-1", false, 0},
      {"$G", false, 0},
  };
  for (const Case &c : cases) {
    int v = 12345;
    EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
    // StrToInt raises on bad text, so it is called just for the good rows. What v holds after a
    // failed parse is not checked.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    }
    // No row parses to -99, so getting it back proves that the default was used.
    EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.text), -99), c.ok ? c.value : -99) << c.text;
  }
}

// Hex fills the 64-bit pattern here, so "$FFFFFFFF" is 4294967295, where the 32-bit parser gives
// -1. A sign negates the pattern: "-$FFFFFFFFFFFFFFFF" is -(-1) = 1, and "-$8000000000000000" has
// to wrap back to the minimum, because its positive counterpart does not fit.
TEST(Rtl, Int64Parsing) {
  struct Case {
    const char *text;
    bool ok;
    qint64 value;
  } cases[] = {
      {"9223372036854775807", true, std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", true, std::numeric_limits<qint64>::min()},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"4294967296", true, 4294967296LL},
      {"$FFFFFFFF", true, 4294967295LL},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$7FFFFFFFFFFFFFFF", true, std::numeric_limits<qint64>::max()},
      {"$10000000000000000", false, 0},
      {"0x8000000000000000", true, std::numeric_limits<qint64>::min()},
      {"-$8000000000000000", true, std::numeric_limits<qint64>::min()},
      {"-$FFFFFFFFFFFFFFFF", true, 1},
      {" -42", true, -42},
      {"42 ", false, 0},
  };
  for (const Case &c : cases) {
    qint64 v = 12345;
    EXPECT_EQ(TryStrToInt64(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToInt64Def(QString::fromLatin1(c.text), -99), c.ok ? c.value : -99) << c.text;
  }
}

TEST(Rtl, IntegerParseErrors) {
  try {
    // The message must quote the input exactly as given. FAIL is reached when the call returns
    // without raising.
    StrToInt(QStringLiteral("12x"));
    FAIL() << "no exception";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'12x' is not a valid integer value"));
    EXPECT_EQ(e.ClassName(), QStringLiteral("EConvertError"));
  }
  EXPECT_THROW(StrToInt64(QStringLiteral("")), EConvertError);
  EXPECT_THROW(StrToInt(QStringLiteral("2147483648")), EConvertError);
}

// Floats take blanks on both sides, tabs and line breaks included, unlike the integer parsers. At
// least one digit must stand beside the point and at least one after the e. Hex and the words inf
// and nan are refused. Range is judged on the finished number: in "123456789e305" each part fits a
// double, but the product, about 1.2e313, does not.
TEST(Rtl, FloatParsing) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"1e5", true, 1e5},
      {"1E+05", true, 1e5},
      {"1.5e-3", true, 1.5e-3},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"-.5", true, -0.5},
      {"+2.25", true, 2.25},
      {"  2.5  ", true, 2.5},
      {"\t3\n", true, 3.0},
      {"42", true, 42.0},
      {"00.10", true, 0.1},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"4.9e-324", true, 4.9e-324},
      // Too small for a double: 0, as the extended-precision parse stored into
      // a double gave. Too large: no double.
      {"1e-400", true, 0.0},
      {"-0.000001e-400", true, -0.0},
      {"1e400", false, 0},
      {"123456789e305", false, 0},
      {"0.0000001e-320", true, 0.0},
      {"", false, 0},
      {" ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1,5", false, 0},
      {"1.5.2", false, 0},
      {"1 5", false, 0},
      {"$10", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"abc", false, 0},
  };
  for (const Case &c : cases) {
    double v = 12345;
    EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      // -0.0 == 0.0 is true, so the check above cannot tell them apart. The sign bit shows that a
      // negative number too small for a double keeps its sign.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    }
    EXPECT_EQ(StrToFloatDef(QString::fromLatin1(c.text), -99), c.ok ? c.value : -99) << c.text;
  }
  try {
    StrToFloat(QStringLiteral("1,5"));
    FAIL() << "no exception";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'1,5' is not a valid floating point value"));
  }
}

// Output has at most 15 significant digits, which hides binary noise (0.1 + 0.2 prints 0.3) but
// means that the text may not parse back to the same double. Plain notation covers 1e-5 and 1e14,
// while 1e-6 and 1e15 switch to an exponent without plus sign or padding. Negative zero loses its
// sign.
TEST(Rtl, FloatToStr) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {999999999999999.0, "999999999999999"},
      {9999999999999999.0, "1E16"},
      {1e-6, "1E-6"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5E-7"},
      {123456789012345678.0, "1.23456789012346E17"},
      {-0.5, "-0.5"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.3"},
      {-1e20, "-1E20"},
      {1e308, "1E308"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {12345.678901234567, "12345.6789012346"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FloatToStr(c.value), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST(Rtl, IntFormatting) {
  // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal, even with a minus in front.
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), QStringLiteral("-9223372036854775808"));
  EXPECT_EQ(IntToStr(42), QStringLiteral("42"));
  // The second argument is a minimum width for values that are not negative: 255 is padded to
  // 00FF, but nine digits stay nine when four are asked for. For -1 the width decides how many F
  // digits appear, 8 or 16.
  EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
  EXPECT_EQ(IntToHex(255, 1), QStringLiteral("FF"));
  EXPECT_EQ(IntToHex(-1, 8), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(IntToHex(-1, 16), QStringLiteral("FFFFFFFFFFFFFFFF"));
  EXPECT_EQ(IntToHex(0x123456789LL, 4), QStringLiteral("123456789"));
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The 2^52 + 1 row rules out adding
// 0.5 and taking the floor: doubles of that size are 1 apart, so the sum would itself round up to
// 2^52 + 2.
TEST(Rtl, RoundHalfEven) {
  struct Case {
    double value;
    qint64 rounded;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {-0.5, 0},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {0, 0},
      {1e18, 1000000000000000000LL},
      {4503599627370497.0, 4503599627370497LL},  // 2^52 + 1, already integral
      {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  }
  // The valid range is -2^63 up to but not including 2^63. The lower end passes in the table
  // above, while 9223372036854775808.0 is 2^63 and must raise, since converting it to qint64 is
  // undefined in C++.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 9223372036854775808.0, 1e19, -1e19}) {
    try {
      RoundHalfEven(bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const EInvalidOp &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid floating point operation"));
    }
  }
}

TEST(Rtl, EncodeDecodeRoundTrips) {
  struct Case {
    int y, m, d;
    // A serial counts days from 1899-12-30, negative before it. 1900-03-01 is 61 because February
    // 1900 had 28 days, and the year 1 and year 9999 rows are the ends of the range.
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1899, 12, 29, -1},   {1970, 1, 1, 25569},
      {2000, 1, 1, 36526}, {2000, 2, 29, 36585},    {1900, 3, 1, 61},     {1800, 1, 1, -36522},
      {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {2024, 6, 14, 45457},
  };
  for (const Case &c : cases) {
    TDateTime v;
    // This stops the test on failure because v has no starting value and would be read below.
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, v)) << c.y << '-' << c.m << '-' << c.d;
    EXPECT_EQ(v, c.serial) << c.y << '-' << c.m << '-' << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Packing the date into one number, such as 20000229 for 2000-02-29, compares all three fields
    // at once and keeps a failure readable.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
  }
  // Every day of a few years around leap days and the epoch decodes back.
  for (double serial = -800; serial < 1200; serial += 1) {
    // Whole days are exact in a double, so the comparison below can be exact too. The range runs
    // from 1897 to 1903, crossing zero and the end of February 1900.
    int y, m, d;
    DecodeDate(serial, y, m, d);
    TDateTime back;
    ASSERT_TRUE(TryEncodeDate(y, m, d, back));
    ASSERT_EQ(back, serial);
  }
}

TEST(Rtl, TimesAndNegativeDates) {
  // A negative date-time keeps the time of day positive: -1.25 is
  // 1899-12-29 06:00.
  EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
  EXPECT_DOUBLE_EQ(At(1899, 12, 30, 12), 0.5);
  // The whole part is the day and the fraction is the time, taken away from zero: day -2 with
  // 18:00 is -2 - 0.75 = -2.75. Before day 0, a later time on the same day is therefore a smaller
  // number.
  EXPECT_DOUBLE_EQ(At(1899, 12, 28, 18), -2.75);
  int y, m, d, h, n, s, z;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, z);
  EXPECT_EQ(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, z),
            QStringLiteral("1899-12-29 06:00:00.000"));
  // -0.5 is noon of day 0.
  DecodeDate(-0.5, y, m, d);
  // Both -0.5 and 0.5 decode to this noon, but encoding gives 0.5, so serials between -1 and 0 do
  // not survive a round trip.
  DecodeTime(-0.5, h, n, s, z);
  EXPECT_EQ(QString::asprintf("%04d-%02d-%02d %02d", y, m, d, h), QStringLiteral("1899-12-30 12"));

  TDateTime v = At(2024, 2, 29, 23, 59, 58, 999);
  DecodeDate(v, y, m, d);
  DecodeTime(v, h, n, s, z);
  EXPECT_EQ(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, z),
            QStringLiteral("2024-02-29 23:59:58.999"));
  // Decoding rounds to the millisecond, carrying into the next day.
  DecodeDate(45000.9999999999, y, m, d);
  // The value is 1e-10 of a day, about 0.009 ms, short of midnight, so the time rounds to 00:00.
  // DecodeDate has to carry in the same way, or the pair would name midnight a whole day too
  // early.
  DecodeTime(45000.9999999999, h, n, s, z);
  TDateTime next;
  ASSERT_TRUE(TryEncodeDate(y, m, d, next));
  EXPECT_EQ(next, 45001);
  EXPECT_EQ(h + n + s + z, 0);

  EXPECT_THROW(At(2023, 2, 29), EConvertError);
  EXPECT_THROW(At(2024, 1, 1, 24), EConvertError);
  EXPECT_THROW(At(0, 1, 1), EConvertError);
  TDateTime t;
  // The Try functions report a field out of range by returning false, where EncodeDateTime raises.
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, t));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, t));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
  ASSERT_TRUE(TryEncodeTime(18, 0, 0, 0, t));
  EXPECT_DOUBLE_EQ(t, 0.75);

  // Values that cannot be split into milliseconds raise instead of misbehaving.
  EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EInvalidOp);
  // 1e300 days is still finite when turned into milliseconds, about 8.64e307, but far beyond any
  // 64-bit integer, so testing for infinity alone would not catch it.
  EXPECT_THROW(DecodeTime(1e300, h, n, s, z), EInvalidOp);
  EXPECT_THROW(DayOfWeek(-std::numeric_limits<double>::infinity()), EInvalidOp);
}

TEST(Rtl, CalendarHelpers) {
  struct Case {
    double date;
    // Sunday is 1 and Saturday is 7. Negative days need care, as % in C++ can give a negative
    // remainder: -7 must still be 7. The fraction is dropped toward zero, so -1.5 belongs to day
    // -1, not -2.
    int dayOfWeek;
  } cases[] = {
      {0, 7},     // 1899-12-30, a Saturday
      {1, 1},     // Sunday
      {-1, 6},    // 1899-12-29, a Friday
      {-1.5, 6},  // noon of that Friday
      {-7, 7},
      {25569, 5},              // 1970-01-01, a Thursday
      {45457, 6},              // 2024-06-14, a Friday
      {45457.99999999999, 7},  // rounds to the next midnight, as the date does
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DayOfWeek(c.date), c.dayOfWeek) << c.date;
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  // A month outside 1 to 12 gives 0 days rather than an exception.
  EXPECT_EQ(DaysInAMonth(2023, 0), 0);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(Rtl, UnixTime) {
  EXPECT_EQ(DateTimeToUnix(25569), 0);
  EXPECT_EQ(DateTimeToUnix(25570), 86400);
  EXPECT_EQ(DateTimeToUnix(0), -2209161600LL);
  EXPECT_EQ(DateTimeToUnix(25569.5), 43200);
  // No time zone is applied: 45457 - 25569 = 19888 days, or 1718323200 s, plus 3723 s for
  // 01:02:03.
  EXPECT_EQ(DateTimeToUnix(At(2024, 6, 14, 1, 2, 3)), 1718326923LL);
  EXPECT_DOUBLE_EQ(UnixToDateTime(86400), 25570);
  EXPECT_DOUBLE_EQ(UnixToDateTime(-86400), 25568);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1718326923LL)), 1718326923LL);
  // Exact half seconds round to the even second.
  EXPECT_EQ(DateTimeToUnix(25569.00390625), 338);   // 337.5 s
  EXPECT_EQ(DateTimeToUnix(25569.01171875), 1012);  // 1012.5 s
  int ties = 0;
  for (int k = 0; k < 2000; ++k) {
    // Most such values are not exactly representable, so the seconds are computed back from v and
    // the loop goes on just with those that land exactly on a half.
    const double v = 45000.0 + (k + 0.5) / 86400.0;
    const double seconds = (v - UnixDateDelta) * 86400.0;
    if (seconds != std::floor(seconds) + 0.5) {
      continue;
    }
    ++ties;
    const qint64 low = static_cast<qint64>(std::floor(seconds));
    // The floor is kept when it is even, otherwise the next second is the even one.
    EXPECT_EQ(DateTimeToUnix(v), low % 2 == 0 ? low : low + 1) << k;
  }
  // Without this the loop could pass having checked no tie at all.
  EXPECT_GT(ties, 100);
  EXPECT_THROW(DateTimeToUnix(1e300), EInvalidOp);
}

TEST(Rtl, TimeZoneAndClock) {
  if (qgetenv("TZ") == "Asia/Shanghai") {
    // The bias is in minutes and is what must be added to local time to get UTC, so UTC+8 gives
    // -480. This fixed value does not depend on Qt; the check below covers whatever zone the
    // machine uses.
    EXPECT_EQ(LocalTimeZoneBias(), -480);
  }
  EXPECT_EQ(LocalTimeZoneBias(), -QDateTime::currentDateTime().offsetFromUtc() / 60);
  TDateTime now = Now();
  EXPECT_GT(now, At(2020, 1, 1));
  EXPECT_EQ(Date(), std::trunc(Date()));
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
  quint32 a = GetTickCount();
  quint32 b = GetTickCount();
  // Unsigned subtraction keeps the difference right even if the counter wraps to zero between the
  // two calls.
  EXPECT_LE(b - a, 1000u);
}

TEST(Rtl, DateTexts) {
  EXPECT_EQ(DateTimeToStr(At(2024, 1, 2)), QStringLiteral("2024-01-02"));
  EXPECT_EQ(DateTimeToStr(At(2024, 1, 2, 3, 4, 5)), QStringLiteral("2024-01-02 03:04:05"));
  // The time is left out at exact midnight. One millisecond later it appears, although the printed
  // text still reads 00:00:00.
  EXPECT_EQ(DateTimeToStr(At(2024, 1, 2, 0, 0, 0, 1)), QStringLiteral("2024-01-02 00:00:00"));
  EXPECT_EQ(DateTimeToStr(0), QStringLiteral("1899-12-30"));
  EXPECT_EQ(DateTimeToStr(-1.25), QStringLiteral("1899-12-29 06:00:00"));
  EXPECT_EQ(DateTimeToStr(0.75), QStringLiteral("1899-12-30 18:00:00"));
  EXPECT_EQ(FormatDateTimeFixed(At(2024, 1, 2)), QStringLiteral("2024-01-02 00:00:00"));
  EXPECT_EQ(DateToStr(At(987, 6, 5, 4)), QStringLiteral("0987-06-05"));
  // Milliseconds are cut off, not rounded, so 15.999 s prints as 15.
  EXPECT_EQ(TimeToStr(At(2024, 1, 2, 13, 14, 15, 999)), QStringLiteral("13:14:15"));
}

// A date may use - or / but not both, and its parts need no leading zeros. A time needs at least
// hours and minutes, and blanks, not T, separate it from the date. A bare serial such as "45000"
// is not accepted.
TEST(Rtl, ReadingDateTimes) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"2024-01-02", true, At(2024, 1, 2)},
      {"2024/01/02", true, At(2024, 1, 2)},
      {"2024-1-2", true, At(2024, 1, 2)},
      {"  2024-01-02  ", true, At(2024, 1, 2)},
      {"2024-01-02 03:04", true, At(2024, 1, 2, 3, 4)},
      {"2024-01-02 03:04:05", true, At(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02 03:04:05.678", true, At(2024, 1, 2, 3, 4, 5, 678)},
      {"2024-01-02   3:04", true, At(2024, 1, 2, 3, 4)},
      {"1899-12-29 06:00", true, -1.25},
      {"10:30", true, 0.4375},  // a time alone is a time on day 0
      {"23:59:59.999", true, At(1899, 12, 30, 23, 59, 59, 999)},
      {"2024-02-30", false, 0},
      {"2024-01-02x", false, 0},
      {"2024-01/02", false, 0},
      {"2024-01-02T03:04", false, 0},
      {"2024-01-02 25:00", false, 0},
      {"2024-01-02 03", false, 0},
      {"2024-01-02 03:04:", false, 0},
      {"2024-01", false, 0},
      {"24:00", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"45000", false, 0},
  };
  for (const Case &c : cases) {
    TDateTime v = 12345;
    EXPECT_EQ(TryStrToDateTime(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      // The tolerance of 1e-9 day is about 0.09 ms, so it absorbs rounding but still catches an
      // error of one millisecond.
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }
  TDateTime v;
  EXPECT_TRUE(TryStrToDate(QStringLiteral("2024/6/14"), v));
  EXPECT_EQ(v, 45457);
  // The narrower parsers refuse the other half: a date with a time is no date, and a date is no
  // time.
  EXPECT_FALSE(TryStrToDate(QStringLiteral("2024-06-14 10:00"), v));
  EXPECT_TRUE(TryStrToTime(QStringLiteral(" 06:00 "), v));
  EXPECT_DOUBLE_EQ(v, 0.25);
  EXPECT_FALSE(TryStrToTime(QStringLiteral("2024-06-14"), v));
  EXPECT_FALSE(TryStrToTime(QStringLiteral("6"), v));
}

TEST(Rtl, FormatDateTimePictures) {
  // Single-digit fields show whether a picture pads, and the month (3) differs from the minute
  // (8), so the two readings of m cannot be confused. The evening hour separates 19 from 7.
  const TDateTime morning = At(2024, 3, 5, 7, 8, 9, 45);     // a Tuesday
  const TDateTime evening = At(2024, 12, 25, 19, 30, 0, 0);  // a Wednesday
  struct Case {
    // An am/pm marker turns h into a 12-hour value even though it comes after the h, so the
    // picture has to be searched ahead; 00:05 and 12:05 both show 12. The marker copies the letter
    // case of the picture. In "hh:mm:ss mm" the second mm follows the seconds and is the month
    // again. An empty picture acts like c, which drops a midnight time.
    const char *format;
    TDateTime value;
    const char *text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", morning, "2024-03-05 07:08:09"},
      {"yy/m/d", morning, "24/3/5"},
      {"y", morning, "24"},
      {"yyy", morning, "2024"},
      {"h:n:s", morning, "7:8:9"},
      {"hh:mm", morning, "07:08"},  // m after h is the minute
      {"hh:mm:ss mm", morning, "07:08:09 03"},
      {"mmm mmmm", morning, "Mar March"},
      {"ddd dddd", morning, "Tue Tuesday"},
      {"d dd", morning, "5 05"},
      {"ddddd", morning, "2024-03-05"},
      {"z zzz", morning, "45 045"},
      {"h am/pm", evening, "7 pm"},
      {"h AM/PM", morning, "7 AM"},
      {"h Am/Pm", evening, "7 Pm"},
      {"hh a/p", evening, "07 p"},
      {"hh A/P", morning, "07 A"},
      {"h ampm", evening, "7 PM"},
      {"h am/pm", At(2024, 1, 1, 0, 5), "12 am"},
      {"h am/pm", At(2024, 1, 1, 12, 5), "12 pm"},
      {"hh", evening, "19"},
      {"'yyyy' \"mm\" yyyy", morning, "yyyy mm 2024"},
      {"c", morning, "2024-03-05 07:08:09"},
      {"c", At(2024, 3, 5), "2024-03-05"},
      {"", evening, "2024-12-25 19:30:00"},
      {"t", evening, "19:30"},
      {"tt", evening, "19:30:00"},
      {"dd.mm.yyyy", evening, "25.12.2024"},
      {"x-q", evening, "x-q"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.format), c.value), QString::fromLatin1(c.text)) << c.format;
  }
}
