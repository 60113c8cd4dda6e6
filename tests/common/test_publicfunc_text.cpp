// Text and time functions: case-insensitive search, cutting, splitting,
// SQL and JavaScript escapes, line formatting and Unix time stamps.
#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>

#include "common/uPublicFuncText.h"
#include "common/uRegExp.h"
#include "platform/uVariant.h"
#include "support/qdTestSupport.h"

namespace {

// Decodes the literal as UTF-8 up to its first zero byte, so text holding a NUL or a lone
// surrogate cannot come through here and is built from QChar values instead.
QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

TEST(PublicFuncText, UpperCaseTableFollowsQtNotTheLocale) {
  struct Row {
    char16_t in;
    char16_t out;
  };
  // Rows at the edges of one-unit mapping: dotless i (0x0131) becomes a plain I, sharp s (0x00DF)
  // stays because its capital form needs two letters, and a lone surrogate (0xD800) comes back
  // unchanged.
  const Row rows[] = {{u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},    {u'1', u'1'},
                      {0x00E4, 0x00C4}, {0x03C3, 0x03A3}, {0x0131, u'I'},  {0x00DF, 0x00DF},
                      {0xFF41, 0xFF21}, {0x4E2D, 0x4E2D}, {0xD800, 0xD800}};
  for (const Row &r : rows) {
    EXPECT_EQ(UpperCaseUnit(r.in), r.out) << int(r.in);
  }
  EXPECT_EQ(UpperCaseText(U("abc中ä")), U("ABC中Ä"));
}

TEST(PublicFuncText, Posex) {
  struct Row {
    const char *sub;
    const char *source;
    int index;
    int expected;
  };
  // Index and result both count from 1, and 0 means not found. The result is measured from the
  // start of the source, not from the index: "aa" in "aaa" from 2 gives 2. An empty search text
  // returns the index itself, even 9 in a text of three characters, unless the source is empty
  // too. For other search texts an index below 1 or past the end gives 0.
  const Row rows[] = {
      {"b", "ABC", 1, 2}, {"b", "ABC", 3, 0},      {"C", "abc", 3, 3},  {"abc", "xxABC", 1, 3},
      {"", "abc", 2, 2},  {"", "abc", 9, 9},       {"a", "", 1, 0},     {"", "", 1, 0},
      {"a", "abc", 0, 0}, {"a", "abc", -1, 0},     {"a", "abc", 4, 0},  {"abcd", "abc", 1, 0},
      {"ä", "XÄ", 1, 2},  {"中文", "a中文", 1, 2}, {"aa", "aaa", 2, 2}, {"x", "abc", 1, 0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(posex(U(r.sub), U(r.source), r.index), r.expected) << r.sub << " in " << r.source << " @" << r.index;
  }
  EXPECT_EQ(instr(U("B"), U("abc")), 2);
}

TEST(PublicFuncText, ReplaceAllTextIgnoresCase) {
  EXPECT_EQ(ReplaceAllText(U("aXbxc"), U("x"), U("-")), U("a-b-c"));
  // Matches do not overlap: the first two letters become "b" and the third is left alone, since it
  // is too short for another match.
  EXPECT_EQ(ReplaceAllText(U("aaa"), U("AA"), U("b")), U("ba"));
  EXPECT_EQ(ReplaceAllText(U("abc"), QString(), U("z")), U("abc"));
  // The inserted text is not searched again; otherwise replacing "x" by "xx" would never finish.
  EXPECT_EQ(ReplaceAllText(U("x"), U("x"), U("xx")), U("xx"));
  EXPECT_EQ(ReplaceAllText(U("Ä中ä"), U("ä"), U("o")), U("o中o"));
}

TEST(PublicFuncText, StringReplaceWithAndWithoutCaseAndAll) {
  struct Row {
    const char *text, *old, *with;
    bool ignoreCase, all;
    const char *expected;
  };
  // The two flags work independently. With both off, "Aaa" skips the capital and changes just the
  // first small letter, giving "Aba"; with case ignored but not all replaced, "aAa" stops after
  // one change, giving "bAa". An empty search text leaves the source as it is.
  const Row rows[] = {
      {"aAa", "a", "b", true, true, "bbb"},  {"aAa", "a", "b", false, true, "bAb"},
      {"aAa", "a", "b", true, false, "bAa"}, {"Aaa", "a", "b", false, false, "Aba"},
      {"", "a", "b", true, true, ""},        {"abc", "", "x", true, true, "abc"},
      {"xx", "x", "xx", true, true, "xxxx"}, {"abc", "z", "y", false, true, "abc"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(StringReplace(U(r.text), U(r.old), U(r.with), r.ignoreCase, r.all), U(r.expected))
        << r.text << " " << r.old << " " << r.ignoreCase << r.all;
  }
}

TEST(PublicFuncText, IndexOfTextIgnoresAsciiCaseOnly) {
  // Entries 1 and 2 both match when case is ignored, and the lower index wins.
  EXPECT_EQ(IndexOfText(U("abc"), {U("x"), U("ABC"), U("abc")}), 1);
  // UpperCaseUnit does map ä to Ä, so this comparison must not be built on it.
  EXPECT_EQ(IndexOfText(U("ä"), {U("Ä")}), -1);
  EXPECT_EQ(IndexOfText(U("q"), {}), -1);
}

TEST(PublicFuncText, SmallTextHelpers) {
  // The flag picks the direction: false turns the tokens into characters, true turns line breaks
  // back into tokens.
  EXPECT_EQ(ReplaceTargetEscapes(U("a#13#10b#spacec"), false), U("a\r\nbc"));
  EXPECT_EQ(ReplaceTargetEscapes(U("a\r\nb"), true), U("a#13#10b"));
  EXPECT_EQ(sqlquot(U("it's")), U("'it''s'"));
  EXPECT_EQ(sqlquot(QString()), U("''"));
  // Empty text passes, so a caller that needs at least one digit has to check for that itself.
  EXPECT_TRUE(IsAllDigits(QString()));
  EXPECT_TRUE(IsAllDigits(U("0123")));
  EXPECT_FALSE(IsAllDigits(U("12a")));
  // These are full-width digits, which QChar::isDigit would accept; only 0 to 9 count here.
  EXPECT_FALSE(IsAllDigits(U("１２")));
  // A leading blank, a sign and both hex prefixes are accepted. The value must fit a signed 32-bit
  // integer: 2147483647 passes here and 2147483648 fails below.
  for (const char *yes : {"123", " -5", "$1F", "0x10", "2147483647"}) {
    EXPECT_TRUE(isnumeric(U(yes))) << yes;
  }
  for (const char *no : {"", "2147483648", "1.5", "12a", "--1"}) {
    EXPECT_FALSE(isnumeric(U(no))) << no;
  }
}

TEST(PublicFuncText, VarToIntDef) {
  EXPECT_EQ(VarToIntDef(Variant::NullValue(), 9), 9);
  EXPECT_EQ(VarToIntDef(Variant(), 9), 9);
  EXPECT_EQ(VarToIntDef(Variant(U("12")), 9), 12);
  EXPECT_EQ(VarToIntDef(Variant(U("x")), 9), 9);
  EXPECT_EQ(VarToIntDef(Variant(7), 9), 7);
  // A fraction is not rounded or cut to 3; it counts as no integer, and the default is returned.
  EXPECT_EQ(VarToIntDef(Variant(3.5), 9), 9);
  EXPECT_EQ(VarToIntDef(Variant::FromList({Variant(1)}), 9), 9);
}

TEST(PublicFuncText, Getmidstr) {
  struct Row {
    const char *source;
    const char *start;
    const char *over;
    bool skip;
    const char *expected;
  };
  // The end marker is searched for behind the start marker, so the early "]" in "]a[x" does not
  // count. When no end marker follows, skip decides: true returns the rest ("xy"), false returns
  // nothing. A missing start marker gives empty text even with skip set. Both markers match in
  // either letter case.
  const Row rows[] = {
      {"a[x]b", "[", "]", false, "x"}, {"]a[x", "[", "]", false, ""},
      {"]a[x", "[", "]", true, ""},    {"a[xy", "[", "]", true, "xy"},
      {"a[xy", "[", "]", false, ""},   {"a<B>x</b>", "<b>", "</B>", false, "x"},
      {"ab", "x", "b", true, ""},      {"a[]b", "[", "]", false, ""},
      {"", "[", "]", true, ""},        {"title:abc", "title:", "z", true, "abc"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(getmidstr(U(r.source), U(r.start), U(r.over), r.skip), U(r.expected)) << r.source;
  }
}

TEST(PublicFuncText, StrAfterAndStrBefore) {
  // Both functions trim their result, and without a separator both return the whole trimmed text,
  // so the result alone does not tell whether the separator was there.
  EXPECT_EQ(StrAfter(U("key = value "), U("=")), U("value"));
  EXPECT_EQ(StrBefore(U(" key = value"), U("=")), U("key"));
  EXPECT_EQ(StrAfter(U(" none "), U("=")), U("none"));
  EXPECT_EQ(StrBefore(U(" none "), U("=")), U("none"));
  // The cut is made at the first separator; later ones stay in the value.
  EXPECT_EQ(StrAfter(U("a=B=c"), U("=")), U("B=c"));
  EXPECT_EQ(StrAfter(U("aXb"), U("x")), U("aXb"));  // letter case counts
}

TEST(PublicFuncText, EscapeJsStringKnownForms) {
  EXPECT_EQ(EscapeJsString(U("a\r\nb")), U("a\\r\\nb"));
  // The input is three characters, a backslash and both quotes, and each gets a backslash of its
  // own, so six come out.
  EXPECT_EQ(EscapeJsString(U("\\\"'")), U("\\\\\\\"\\'"));
  EXPECT_EQ(EscapeJsString(U("</script>")), U("\\x3C/script>"));
  EXPECT_EQ(EscapeJsString(QString(QChar(0x2028)) + QChar(0x2029)), U("\\u2028\\u2029"));
  EXPECT_EQ(EscapeJsString(QString(QChar(0)) + QChar(9) + QChar(0x1F)), U("\\x00\\x09\\x1F"));
  EXPECT_EQ(EscapeJsString(U("中文😀")), U("中文😀"));
}

// Runs the escaped text through a real JavaScript parser in both quote styles, which proves the
// round trip without fixing the exact escapes.
TEST(PublicFuncText, EscapeJsStringEvaluatesToTheSameText) {
  QJSEngine engine;
  // Half a surrogate pair has no valid UTF-8 form. Below, the halves are kept apart by a letter or
  // put in reverse order, so that they never join into one character.
  const QString loneHigh = QString(QChar(0xD83D));
  const QString loneLow = QString(QChar(0xDE00));
  const QString texts[] = {
      U(""),
      U("plain"),
      U("a\r\nb"),
      U("quote\" and ' apostrophe"),
      U("trailing backslash\\"),
      U("\\'"),
      U("</script><script>alert(1)</script>"),
      U("<!-- comment -->"),
      QString(QChar(0x2028)) + U("line") + QChar(0x2029),
      QString(QChar(0)) + QChar(1) + QChar(8) + QChar(11) + QChar(12) + QChar(27) + QChar(0x1F) + QChar(0x7F),
      U("'); alert(1); ('"),
      U("\"); alert(1); (\""),
      U("中文 and 😀 and ${x} and `tick`"),
      U("x") + loneHigh + U("y") + loneLow,
      loneLow + loneHigh,
  };
  for (const QString &text : texts) {
    const QString escaped = EscapeJsString(text);
    for (const char *quote : {"'", "\""}) {
      const QString source = QLatin1String(quote) + escaped + QLatin1String(quote);
      const QJSValue value = engine.evaluate(source);
      // An assertion rather than an expectation, because a failed evaluation yields an error
      // object whose text would make the next comparisons meaningless.
      ASSERT_FALSE(value.isError()) << source.toStdString();
      EXPECT_TRUE(value.isString());
      EXPECT_EQ(value.toString(), text) << source.toStdString();
    }
    // Nothing in the output may end the literal or the script block.
    for (QChar c : escaped) {
      EXPECT_TRUE(c.unicode() >= 0x20 && c != QLatin1Char('<') && c.unicode() != 0x2028 && c.unicode() != 0x2029);
    }
  }
}

TEST(PublicFuncText, SplitAtTextSeparators) {
  struct Row {
    const char *source;
    const char *separator;
    QStringList expected;
  };
  // Empty pieces are kept, so a text separator found n times gives n + 1 pieces: "," alone gives
  // two empty ones, and an empty source gives one. An empty separator does not cut at all. Text
  // separators respect letter case, unlike the regex form with its default options.
  const Row rows[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {"a||b", "||", {"a", "b"}},
      {"abc", "", {"abc"}},
      {"", ",", {""}},
      {",", ",", {"", ""}},
      {"aXbxc", "x", {"aXb", "c"}},
      {"/x/", "/", {"", "x", ""}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(split(U(r.source), U(r.separator)), r.expected) << r.source << " at " << r.separator;
    EXPECT_EQ(SplitToStringList(U(r.source), U(r.separator)), r.expected);
  }
  EXPECT_EQ(split(U("a||b||c")), (QStringList{"a", "b", "c"}));
  // The argument order is reversed here: separator first, then the text.
  EXPECT_EQ(explode(U(","), U("1,2")), (QStringList{"1", "2"}));
}

TEST(PublicFuncText, SplitAtRegexLiterals) {
  struct Row {
    const char *source;
    const char *separator;
    QStringList expected;
  };
  const Row rows[] = {
      {"a1b22c", "/\\d+/i", {"a", "b", "c"}},
      {"aXbxc", "/x/z", {"a", "b", "c"}},  // no option bits: case-insensitive by default
      {"aXbxc", "/x/s", {"aXb", "c"}},     // s alone: letter case counts
      {"a1b22c", "/\\d+/", {"a1b22c"}},    // no flags: no literal, a text separator
  };
  for (const Row &r : rows) {
    EXPECT_EQ(split(U(r.source), U(r.separator)), r.expected) << r.source << " at " << r.separator;
  }
  TRegExp reg;
  EXPECT_EQ(split(U("x;y ; z"), U("/\\s*;\\s*/i"), &reg), (QStringList{"x", "y", "z"}));
  // The caller's object is left holding the bare pattern, without slashes and flags.
  EXPECT_EQ(reg.Pattern(), U("\\s*;\\s*"));
  EXPECT_THROW(split(U("abc"), U("/(/i")), ERegExpError);
}

TEST(PublicFuncText, SplitWithAnEmptyMatchingRegexEnds) {
  // A separator that matches the empty text must still move forward.
  const TArrStr pieces = split(U("abc"), U("/x*/i"));
  EXPECT_EQ(pieces.join(QString()), U("abc"));
  // Three characters offer four places for an empty match, hence five pieces at most.
  EXPECT_LE(pieces.size(), 5);
  // With the m flag, $ matches before the line break without consuming it, so the break must still
  // be in the joined text.
  const TArrStr lines = split(U("a\nb"), U("/$/m"));
  EXPECT_EQ(lines.join(QString()), U("a\nb"));
}

TEST(PublicFuncText, FormatWordIndentsEveryLineWithText) {
  struct Row {
    const char *in;
    const char *out;
  };
  // Leading blanks, tabs and ideographic spaces are replaced by exactly two ideographic spaces, so
  // three become two and indents do not pile up. Lines without text keep their content, even a
  // single blank, and line endings are preserved.
  const Row rows[] = {
      {"  a\r\n\r\n\u3000b", "\u3000\u3000a\r\n\r\n\u3000\u3000b"},
      {"\tx\n \ny", "\u3000\u3000x\n \n\u3000\u3000y"},
      {"", ""},
      {"a\r", "\u3000\u3000a\r"},
      {"\u3000\u3000\u3000正文", "\u3000\u3000正文"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(FormatWord(U(r.in)), U(r.out)) << r.in;
  }
}

TEST(PublicFuncText, Getguid) {
  const QRegularExpression layout(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  const QString a = getguid();
  EXPECT_TRUE(layout.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, getguid());
}

TEST(PublicFuncText, TimestampAndBias) {
  // The bias is UTC minus local time in minutes, so eight hours ahead of UTC gives -480.
  EXPECT_EQ(GetTimeZoneBias(), -480);  // the tests run in Asia/Shanghai
  const qint64 unix = QDateTime::currentSecsSinceEpoch();
  // One second of tolerance, because the clock may tick between the two readings.
  EXPECT_LE(std::abs(TIMESTAMP() - unix), 1);
  EXPECT_LE(std::abs(TIMESTAMP(0) - DateTimeToUnix(Now())), 1);
  // An argument of 0 gives local clock time counted as if it were UTC, 28800 seconds ahead here.
  // The argument is added in hours, so -8 below leads back to real Unix time.
  EXPECT_LE(std::abs(TIMESTAMP(0) - (unix + 8 * 3600)), 1);
  EXPECT_LE(std::abs(TIMESTAMP(-8) - unix), 1);
}
