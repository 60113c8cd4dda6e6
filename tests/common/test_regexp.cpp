// TRegExp: literals, options, walking matches over UTF-16 text, replacement
// texts, splitting, compile errors and bounded matching.
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uRegExp.h"
#include "support/qdTestSupport.h"

#include <vector>

namespace {

QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}

// Every match of pattern in subject as "offset:text".
QStringList Walk(TRegExp &reg) {
  QStringList found;
  for (bool ok = reg.Match(); ok; ok = reg.MatchAgain())
    found << QString::number(reg.MatchedOffset()) + u':' + reg.MatchedText();
  return found;
}

QStringList Walk(const QString &pattern, int options, const QString &subject) {
  TRegExp reg;
  reg.SetPattern(pattern);
  reg.SetOptions(options);
  reg.SetSubject(subject);
  return Walk(reg);
}

QStringList Messages;
void CollectMessage(const QString &message) {
  Messages << message;
}

}  // namespace

TEST(RegExpLiteral, Forms) {
  struct Case {
    const char *text;
    bool literal;
    const char *pattern;
    int options;
  } cases[] = {
      {"/ab+c/is", true, "ab+c", 1 + 4},
      {"/x/z", true, "x", 0},
      {"/abc/", false, "", 0},
      {"/(\\d+)-(\\d+)/", false, "", 0},
      {"/(\\d+)-(\\d+)/i", true, "(\\d+)-(\\d+)", 1},
      {"/a/IMSXUAG", true, "a", 127},
      {"/a/1", true, "a", 0},         // the last character is not checked
      {"/a/\xC4\xB0", true, "a", 0},  // nor does a non-ASCII capital I set a flag
      {"/a/b/i", true, "a/b", 1},     // the closing slash is the last one
      {"//is", false, "", 0},
      {"/a/", false, "", 0},
      {"abc/i", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QString pattern;
    int options = -1;
    EXPECT_EQ(IsRegexLiteral(U(c.text), &pattern, &options), c.literal);
    if (c.literal) {
      EXPECT_EQ(pattern, U(c.pattern));
      EXPECT_EQ(options, c.options);
    }
  }
}

TEST(RegExpLiteral, RegexTokens) {
  struct Case {
    const char *text;
    bool regex;
  } cases[] = {
      {"\\w", true},   {"\\W", true},   {"\\t", true},     {"\\D+", true}, {"a\\sb", true}, {"\\b", true},
      {"a\\.b", true}, {"\\?", true},   {"[^>]", true},    {"a.*b", true}, {"a.+", true},   {"a+?", true},
      {"a*?", true},   {"(?!x)", true}, {"(?<n>x)", true}, {"abc", false}, {"a.b", false},  {"(x)", false},
      {"[ab]", false}, {"", false},     {"(*)", false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsRegexPattern(U(c.text)), c.regex) << c.text;
}

TEST(RegExpLiteral, ParseRegexLiteral) {
  struct Case {
    const char *text;
    bool result;
    const char *after;
    int options;  // -1: left alone
  } cases[] = {
      {"\\d+", true, "\\d+", 1 + 4},      // wrapped as /.../is
      {"a/b\\d", true, "a/b\\d", 1 + 4},  // inner slashes survive the wrap
      {"abc", false, "abc", -1},          // plain text
      {"/x/g", true, "x", 64},
      {"/(\\d+)-(\\d+)/", false, "/(\\d+)-(\\d+)/", -1},  // begins with "/": not wrapped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QString text = U(c.text);
    int options = -1;
    EXPECT_EQ(ParseRegexLiteral(text, options), c.result);
    EXPECT_EQ(text, U(c.after));
    EXPECT_EQ(options, c.options);
  }
}

TEST(RegExpLiteral, CreateReg) {
  struct Case {
    const char *regex;
    const char *pattern;
    int options;
  } cases[] = {
      {"", "", DefaultRegExpOptions}, {"abc", "abc", 0}, {"\\d", "\\d", 1 + 4}, {"/a.c/m", "a.c", 2}, {"/a/", "/a/", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.regex);
    auto reg = CreateReg(U(c.regex), QStringLiteral("src"));
    EXPECT_EQ(reg->Pattern(), U(c.pattern));
    EXPECT_EQ(reg->Options(), c.options);
    EXPECT_EQ(reg->Subject(), QStringLiteral("src"));
  }
  EXPECT_TRUE(CreateReg()->Subject().isEmpty());
  EXPECT_EQ(CreateReg()->ClassName(), QStringLiteral("TRegExp"));
}

TEST(RegExpMatch, OptionsAndConventions) {
  struct Case {
    const char *pattern;
    int options;
    const char *subject;
    const char *found;  // matches joined by "|", "-" for none
  } cases[] = {
      {"ab", 0, "xABab", "4:ab"},
      {"ab", RegExpOption::CaseLess, "xABab", "2:AB|4:ab"},
      {"^b", 0, "a\nb", "-"},
      {"^b", RegExpOption::MultiLine, "a\nb", "3:b"},
      {"^b", RegExpOption::MultiLine, "a\rb", "3:b"},  // newline "any": CR alone
      {"^b", RegExpOption::MultiLine,
       "a\xC2\x85"
       "b",
       "3:b"},  // and NEL
      {"a$", RegExpOption::MultiLine, "a\r\nb", "1:a"},
      {"a.b", 0, "a\nb", "-"},
      {"a.b", RegExpOption::DotAll, "a\nb", "1:a\nb"},
      {"a b # comment", RegExpOption::Extended, "ab", "1:ab"},
      {"b", RegExpOption::Anchored, "ab", "-"},
      {"a.+", RegExpOption::Ungreedy, "abc", "1:ab"},
      {"\\w+", 0,
       "ab\xE4\xB8\xAD"
       "cd",
       "1:ab|4:cd"},  // no Unicode properties: \w is ASCII
      {"\\d", 0,
       "\xD9\xA3"
       "7",
       "2:7"},
      {"\xC3\xA9", RegExpOption::CaseLess, "\xC3\x89", "1:\xC3\x89"},  // caseless beyond ASCII
      {"\xF0\x9F\x98\x80|b", 0,
       "a\xF0\x9F\x98\x80"
       "b",
       "2:\xF0\x9F\x98\x80|4:b"},                         // UTF-16 positions
      {"^", RegExpOption::MultiLine, "a\r\nb", "1:|4:"},  // CR LF is one line break
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    QStringList found = Walk(U(c.pattern), c.options, U(c.subject));
    EXPECT_EQ(found.isEmpty() ? QStringLiteral("-") : found.join(u'|'), U(c.found));
  }
}

TEST(RegExpMatch, EmptyMatchesAdvanceByCharacter) {
  EXPECT_EQ(Walk(QStringLiteral("\\d*"), 0, QStringLiteral("a1")), QStringList({"1:", "2:1", "3:"}));
  // Never between the halves of a surrogate pair.
  EXPECT_EQ(Walk(QStringLiteral("x*"), 0, U("\xF0\x9F\x98\x80")), QStringList({"1:", "3:"}));
  EXPECT_EQ(Walk(QStringLiteral("^"), RegExpOption::MultiLine, QString()), QStringList({"1:"}));
}

TEST(RegExpMatch, LoneSurrogatesInSubject) {
  QString subject = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
  EXPECT_EQ(Walk(QStringLiteral("b"), 0, subject), QStringList({"3:b"}));
  EXPECT_EQ(Walk(QStringLiteral("."), 0, subject), QStringList({"1:a", "3:b"}));
  EXPECT_EQ(Walk(QStringLiteral("a.b"), 0, subject), QStringList());
}

TEST(RegExpMatch, GroupsByNumberAndName) {
  TRegExp reg;
  reg.SetPattern(QStringLiteral("(?<key>\\w+)=(\\d+)?(x)?"));
  reg.SetSubject(U("\xF0\x9F\x98\x80 ab= cd=12x"));
  EXPECT_EQ(reg.CaptureCount(), 3);
  ASSERT_TRUE(reg.Match());
  EXPECT_EQ(reg.GroupCount(), 1);  // the optional groups did not take part
  EXPECT_EQ(reg.Group(1), QStringLiteral("ab"));
  EXPECT_EQ(reg.GroupOffset(1), 4);
  EXPECT_EQ(reg.Group(2), QString());
  EXPECT_EQ(reg.GroupOffset(2), 0);
  ASSERT_TRUE(reg.MatchAgain());
  EXPECT_EQ(reg.MatchedText(), QStringLiteral("cd=12x"));
  EXPECT_EQ(reg.MatchedOffset(), 8);
  EXPECT_EQ(reg.MatchedLength(), 6);
  EXPECT_EQ(reg.GroupCount(), 3);
  EXPECT_EQ(reg.NamedGroup(QStringLiteral("key")), 1);
  EXPECT_EQ(reg.NamedGroup(QStringLiteral("nope")), -1);
  EXPECT_EQ(reg.NamedGroupText(QStringLiteral("key")), QStringLiteral("cd"));
  EXPECT_EQ(reg.NamedGroupText(QStringLiteral("nope")), QString());
  EXPECT_EQ(reg.Group(9), QString());
  EXPECT_EQ(reg.Group(-1), QString());
  EXPECT_FALSE(reg.MatchAgain());
  EXPECT_FALSE(reg.FoundMatch());
  EXPECT_EQ(reg.MatchedText(), QString());
  EXPECT_EQ(reg.GroupCount(), 0);
}

TEST(RegExpMatch, StartPosition) {
  TRegExp reg;
  reg.SetPattern(QStringLiteral("a"));
  reg.SetSubject(QStringLiteral("a-a-a"));
  reg.SetStart(2);
  EXPECT_EQ(reg.Start(), 2);
  ASSERT_TRUE(reg.Match());
  EXPECT_EQ(reg.MatchedOffset(), 3);
  reg.SetStart(99);
  EXPECT_EQ(reg.Start(), 6);
  EXPECT_FALSE(reg.Match());
  reg.SetSubject(QStringLiteral("xa"));  // a new subject starts at the beginning again
  EXPECT_EQ(reg.Start(), 1);
  ASSERT_TRUE(reg.Match());
  EXPECT_EQ(reg.MatchedOffset(), 2);
}

TEST(RegExpMatch, PatternChangeDropsMatch) {
  TRegExp reg;
  reg.SetPattern(QStringLiteral("a"));
  reg.SetSubject(QStringLiteral("ab"));
  ASSERT_TRUE(reg.Match());
  reg.SetPattern(QStringLiteral("b"));
  EXPECT_FALSE(reg.FoundMatch());
  EXPECT_FALSE(reg.Compiled());
  ASSERT_TRUE(reg.Match());
  EXPECT_EQ(reg.MatchedOffset(), 2);
  reg.SetOptions(RegExpOption::CaseLess);
  EXPECT_FALSE(reg.FoundMatch());
}

TEST(RegExpReplace, ReplacementTexts) {
  struct Case {
    const char *pattern;
    const char *subject;
    const char *replacement;
    const char *result;
  } cases[] = {
      {"(\\d)(\\d)", "a12b34", "$2$1", "a21b43"},
      {"(\\d)", "a1", "[$12]", "a[12]"},  // "$12" with one group: group 1, then "2"
      {"(\\d)", "a1", "[${1}2]", "a[12]"},
      {"(?<n>\\d)", "a1", "<${n}>", "a<1>"},
      {"(?<n>\\d)", "a1", "<${zz}>", "a<>"},
      {"\\d", "a1", "[$&|$0]", "a[1|1]"},
      {"\\d", "a1", "$$", "a$"},
      {"\\d", "a1", "$x$", "a$x$"},
      {"\\d", "a1", "${1", "a${1"},
      {"(x)?\\d", "a1", "[$1]", "a[]"},
      {"\\d", "a1", "$9", "a"},
      {"x*", "ab", "-", "-a-b-"},
      {"\\d", "abc", "-", "abc"},
      {"b",
       "\xF0\x9F\x98\x80"
       "b\xF0\x9F\x98\x80",
       "c",
       "\xF0\x9F\x98\x80"
       "c\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    TRegExp reg;
    reg.SetPattern(U(c.pattern));
    EXPECT_EQ(reg.ReplaceAll(U(c.subject), U(c.replacement)), U(c.result));
  }
}

TEST(RegExpReplace, ReportsWhetherAnythingChanged) {
  TRegExp reg;
  reg.SetPattern(QStringLiteral("\\d"));
  reg.SetSubject(QStringLiteral("abc"));
  reg.SetReplacement(QStringLiteral("#"));
  EXPECT_FALSE(reg.ReplaceAll());
  EXPECT_EQ(reg.Subject(), QStringLiteral("abc"));
  reg.SetSubject(QStringLiteral("a1"));
  EXPECT_TRUE(reg.ReplaceAll());
  EXPECT_EQ(reg.Subject(), QStringLiteral("a#"));
  EXPECT_FALSE(reg.FoundMatch());
}

TEST(RegExpSplit, Pieces) {
  struct Case {
    const char *pattern;
    const char *subject;
    int limit;
    std::vector<const char *> pieces;
  } cases[] = {
      {"\\d+", "a1b22c", 0, {"a", "b", "c"}},
      {"\\d+", "1a2", 0, {"", "a", ""}},
      {"\\d+", "abc", 0, {"abc"}},
      {"\\d+", "", 0, {""}},
      {",", "a,b,c", 2, {"a", "b,c"}},
      {"x*", "abc", 0, {"a", "b", "c"}},
      {"(-)", "a-b", 0, {"a", "b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    TRegExp reg;
    reg.SetPattern(U(c.pattern));
    reg.SetSubject(U(c.subject));
    QStringList expected;
    for (const char *p : c.pieces) expected << U(p);
    EXPECT_EQ(reg.Split(c.limit), expected);
  }
}

TEST(RegExpCompile, Errors) {
  TRegExp reg;
  EXPECT_FALSE(reg.Compiled());
  try {
    reg.Match();
    FAIL() << "an empty pattern must raise";
  } catch (const ERegExpError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Please specify a regular expression in RegEx first"));
    EXPECT_EQ(e.ClassName(), QStringLiteral("ERegExpError"));
  }
  reg.SetPattern(QStringLiteral("a(b"));
  try {
    reg.Compile();
    FAIL() << "an unbalanced pattern must raise";
  } catch (const ERegExpError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error in regex at offset 3: "))) << e.Message().toStdString();
    EXPECT_GT(e.Message().size(), 30);
  }
  // \C could split a surrogate pair; it is refused.
  reg.SetPattern(QStringLiteral("a\\Cb"));
  EXPECT_THROW(reg.Compile(), ERegExpError);
  // A lone surrogate in a pattern is not valid UTF-16.
  reg.SetPattern(QString(QChar(0xD800)));
  EXPECT_THROW(reg.Compile(), ERegExpError);
  reg.SetPattern(QStringLiteral("ok"));
  EXPECT_NO_THROW(reg.Compile());
  EXPECT_TRUE(reg.Compiled());
}

TEST(RegExpLimits, CatastrophicPatternIsNoMatch) {
  Messages.clear();
  SetRegExpDebugLog(CollectMessage);
  TRegExp reg;
  reg.SetPattern(QStringLiteral("^(\\w+\\s?)*$"));
  reg.SetSubject(QString(5000, u'a') + u'!');
  EXPECT_FALSE(reg.Match());
  EXPECT_TRUE(reg.LimitHit());
  EXPECT_FALSE(reg.FoundMatch());
  ASSERT_FALSE(Messages.isEmpty());
  EXPECT_TRUE(Messages.last().contains(QStringLiteral("^(\\w+\\s?)*$")));
  // The object is still usable afterwards.
  reg.SetSubject(QStringLiteral("ab c"));
  EXPECT_TRUE(reg.Match());
  EXPECT_FALSE(reg.LimitHit());
  SetRegExpDebugLog(nullptr);
  EXPECT_EQ(RegExpDebugLog(), nullptr);
}

// A walk that hits a limit gives its function's failure value, never a text
// replaced (or split) up to where the walk stopped.
TEST(RegExpLimits, AWalkThatHitsALimitChangesNothing) {
  SetRegExpDebugLog(nullptr);
  TRegExp reg;
  reg.SetPattern(QStringLiteral("b|(a+)+$"));
  const QString subject = QStringLiteral("b") + QString(3000, u'a') + QStringLiteral("!b");
  EXPECT_EQ(reg.ReplaceAll(subject, QStringLiteral("B")), subject);
  EXPECT_TRUE(reg.LimitHit());
  EXPECT_FALSE(reg.LimitReason().isEmpty());
  reg.SetSubject(subject);
  EXPECT_FALSE(reg.ReplaceAll());
  EXPECT_EQ(reg.Subject(), subject);
  reg.SetSubject(subject);
  EXPECT_EQ(reg.Split(), QStringList{subject});
  EXPECT_TRUE(reg.LimitHit());
  // The script functions raise, as for a pattern that does not compile.
  EXPECT_THROW(regreplace(subject, QStringLiteral("(reg)b|(a+)+$"), QStringLiteral("B")), ERegExpError);
  EXPECT_THROW(regreplaces(subject, QStringLiteral("(reg)b|(a+)+$||B")), ERegExpError);
  EXPECT_EQ(split(subject, QStringLiteral("/b|(a+)+$/")), TArrStr{subject});
  // A walk that ends normally still replaces and splits.
  reg.SetPattern(QStringLiteral("b"));
  EXPECT_EQ(reg.ReplaceAll(subject, QStringLiteral("B")),
            QStringLiteral("B") + QString(3000, u'a') + QStringLiteral("!B"));
  EXPECT_FALSE(reg.LimitHit());
}

// Walks over empty matches stay linear in the text: a page of 100,000
// characters with \s* is walked whole within the default time budget (the
// speed itself is measured in bench_regexp), and every kind of empty match
// lands where it should.
TEST(RegExpLimits, WalksOverEmptyMatchesAreLinear) {
  QString page;
  int blanks = 0;
  for (int i = 0; page.size() < 100000; ++i) {
    page += QStringLiteral("word%1").arg(i % 97);
    page += (i % 3 == 0) ? QStringLiteral(" \r\n") : QStringLiteral(" ");
    blanks += (i % 3 == 0) ? 3 : 1;
  }
  const QString joined = QString(page).remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  EXPECT_EQ(regreplace(page, QStringLiteral("\\s*"), QString()), joined);
  EXPECT_EQ(page.size() - joined.size(), blanks);
  TRegExp reg;
  reg.SetOptions(0);
  const struct {
    const char *Pattern;
    int Options;
    const char *Subject;
    const char *Replaced;  // every match replaced by "#"
  } cases[] = {
      {"\\d?", 0, "a1b", "#a##b#"},
      {"\\b", 0, "ab cd", "#ab# #cd#"},
      {"^", RegExpOption::MultiLine, "a\nb\r\nc", "#a\n#b\r\n#c"},
      {"(?=b)", 0, "abab", "a#ba#b"},
      {"x*", 0, "\xF0\x9F\x98\x80", "#\xF0\x9F\x98\x80#"},
      {"\\Ga", 0, "aab", "##b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Pattern);
    reg.SetPattern(U(c.Pattern));
    reg.SetOptions(c.Options);
    EXPECT_EQ(reg.ReplaceAll(U(c.Subject), QStringLiteral("#")), U(c.Replaced));
    EXPECT_FALSE(reg.LimitHit());
  }
}

TEST(RegExpLimits, TunableLimits) {
  TRegExpLimits saved = RegExpLimits();
  TRegExpLimits tight = saved;
  tight.MatchLimit = 50;
  SetRegExpLimits(tight);
  TRegExp reg;
  reg.SetPattern(QStringLiteral("^(\\w+\\s?)*$"));
  reg.SetSubject(QString(14, u'a') + u'!');
  EXPECT_FALSE(reg.Match());
  EXPECT_TRUE(reg.LimitHit());
  SetRegExpLimits(saved);
  EXPECT_EQ(RegExpLimits().MatchLimit, saved.MatchLimit);
  EXPECT_FALSE(reg.Match());
  EXPECT_FALSE(reg.LimitHit());
}

TEST(RegExpLimits, LongLazyScanStaysWithinLimits) {
  // The program's own element-removal patterns must still work on big pages.
  TRegExp reg;
  reg.SetPattern(QStringLiteral("<(script|style)[\\s\\S]*?<\\/\\1>"));
  reg.SetOptions(DefaultRegExpOptions);
  QString page = QStringLiteral("<script>") + QString(2 * 1024 * 1024, u'x') + QStringLiteral("</script>tail");
  EXPECT_EQ(reg.ReplaceAll(page, QString()), QStringLiteral("tail"));
  EXPECT_FALSE(reg.LimitHit());
}

TEST(RegExpLimits, TimeLimitEndsAQuadraticWalk) {
  // A lazy scan to the end from every unclosed opening: each start position
  // stays under the match limit, the walk as a whole does not.
  TRegExpLimits saved = RegExpLimits();
  TRegExpLimits quick = saved;
  quick.TimeLimitMs = 20;
  SetRegExpLimits(quick);
  QString page;
  for (int i = 0; i < 20000; ++i) page += QStringLiteral("<script>") + QString(40, u'x');
  TRegExp reg;
  reg.SetOptions(DefaultRegExpOptions);
  reg.SetPattern(QStringLiteral("<(script|style)[\\s\\S]*?<\\/\\1>"));
  EXPECT_EQ(reg.ReplaceAll(page, QString()), page);
  EXPECT_TRUE(reg.LimitHit());
  reg.SetSubject(page);
  EXPECT_FALSE(reg.Match());
  EXPECT_TRUE(reg.LimitHit());
  SetRegExpLimits(saved);
  EXPECT_EQ(RegExpLimits().TimeLimitMs, saved.TimeLimitMs);
  // Each search gets a fresh budget.
  reg.SetSubject(QStringLiteral("<style>a</style>"));
  EXPECT_TRUE(reg.Match());
}

TEST(RegExpCompile, LeadingSettingsStillApply) {
  TRegExp reg;
  reg.SetPattern(QStringLiteral("(*LIMIT_MATCH=1000)^(\\w+\\s?)*$"));
  reg.SetSubject(QString(30, u'a') + u'!');
  EXPECT_FALSE(reg.Match());
  EXPECT_TRUE(reg.LimitHit());
  reg.SetPattern(QStringLiteral("(*CR)(?m)^b"));
  reg.SetSubject(QStringLiteral("a\nb"));
  EXPECT_FALSE(reg.Match());  // only CR ends a line now
  reg.SetSubject(QStringLiteral("a\rb"));
  EXPECT_TRUE(reg.Match());
  reg.SetPattern(QStringLiteral("(*UTF)a(b"));
  try {
    reg.Compile();
    FAIL();
  } catch (const ERegExpError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error in regex at offset 9: "))) << e.Message().toStdString();
  }
  // A pattern's own callouts run as before.
  reg.SetPattern(QStringLiteral("a(?C1)b"));
  reg.SetSubject(QStringLiteral("xab"));
  EXPECT_TRUE(reg.Match());
  EXPECT_EQ(reg.MatchedOffset(), 2);
}
