// Pattern functions: the match-pattern engine, regmatch and the replacing
// functions, matchcontent, URL templates and word patterns.
#include "common/uPublicFuncPattern.h"
#include "support/qdTestSupport.h"

namespace {
QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}
}  // namespace

TEST(MatchPattern, Table) {
  struct Case {
    const char *source;
    const char *pattern;
    bool all;
    const char *expected;
  } cases[] = {
      {"Title: Foo - Site", "title:(*)-[*]", false, " Foo "},
      {"a1b2c", "a(*)b(*)c", false, "1||2"},
      {"a1b2c", "a(*)b(*)c", true, "a1b2c"},
      {"abcdef", "abc(*)", false, "def"},
      {"abc", "abc(*)", false, ""},  // nothing left after the last anchor
      {"aabcc", "[*]b", true, "aab"},
      {"xxABCyy", "abc", true, "ABC"},  // the source's letter case
      {"xxABCyy", "abc", false, ""},    // no captures
      {"xx", "abc", true, ""},
      {"a1b2", "a(*)b(*)", false, "12"},  // no contact before a pattern-ending capture
      {"ab2c", "a(*)b(*)c", false, "2"},  // nor after an empty first capture
      {"a1b", "a(*)[*]b", false, ""},     // two masks in a row
      {"a", "a[*]", true, ""},
      {"ab", "a[*]", true, "ab"},
      {"", "(*)", false, ""},
      {"abc", "(*)", false, "abc"},
      {"abc", "", true, ""},
      {"xAyBz", "a(*)b", true, "AyB"},
      {"<B>One</B> <b>Two</b>", "<b>(*)</b>", false, "One"},
      {"a-b-c", "a(*)c", false, "-b-"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", true, "\xC3\xA9"},  // only ASCII letters fold
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80yz", "x(*)y", false, "\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + c.pattern);
    EXPECT_EQ(
        match(U(c.source), U(c.pattern), QStringLiteral("||"), QStringLiteral("[*]"), QStringLiteral("(*)"), c.all),
        U(c.expected));
  }
}

TEST(MatchPattern, MasksAndContact) {
  // Masks are found ignoring case; an empty mask is no mask.
  EXPECT_EQ(match(U("a1c"), U("a(X)c"), U("||"), U("[*]"), U("(x)")), U("1"));
  EXPECT_EQ(match(U("a[*]b"), U("a[*]b"), U("||"), QString(), U("(*)"), true), U("a[*]b"));
  // The host's own masks: "*" captures.
  EXPECT_EQ(match(U("qd:page:rest"), U("qd:*:"), U("||"), U("[*]"), U("*")), U("page"));
  EXPECT_EQ(match(U("a1b2c"), U("a(*)b(*)c"), U(", ")), U("1, 2"));
}

TEST(RegMatch, Modes) {
  struct Case {
    const char *source;
    const char *pattern;
    const char *mode;
    const char *expected;
  } cases[] = {
      {"12-34", "/(\\d+)-(\\d+)/", "2", ""},  // no flags: no literal, the slashes are part of it
      {"12-34", "/(\\d+)-(\\d+)/i", "2", "34"},
      {"12-34", "/(\\d+)-(\\d+)/i", "-1", "(\\d+)-(\\d+)"},
      {"12-34", "(\\d+)-(\\d+)", "0", "12-34"},
      {"12-34", "(\\d+)-(\\d+)", "1", "12"},
      {"12-34", "(\\d+)-(\\d+)", "7", ""},
      {"12-34", "(\\d+)-(\\d+)", "-2", ""},
      {"12-34", "(?<a>\\d+)-(?<b>\\d+)", "b", "34"},
      {"12-34", "(?<a>\\d+)-(?<b>\\d+)", "zz", ""},
      {"abc", "abc", "-1", ""},  // no regex tokens: not used
      {"ABC", "/b/i", "0", "B"},
      {"ABC", "/b/z", "0", ""},          // a literal without bits runs case-sensitive
      {"a\nb", "a.b\\w*", "0", "a\nb"},  // a bare pattern is wrapped with "is"
      {"xx", "/a(\\d/i", "-1", ""},      // does not compile
      {"xx", "\\d", "-1", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " mode " + c.mode);
    EXPECT_EQ(regmatch(U(c.source), U(c.pattern), U(c.mode)), U(c.expected));
  }
  EXPECT_EQ(regmatch(U("12-34"), U("/(\\d+)-(\\d+)/i"), 2), U("34"));
  EXPECT_EQ(regmatch(U("12-34"), U("/(\\d+)-(\\d+)/i")), U("(\\d+)-(\\d+)"));
}

TEST(RegMatch, ReusesTheGivenObject) {
  TRegExp reg;
  EXPECT_EQ(regmatch(U("a1"), U("\\d"), 0, &reg), U("1"));
  EXPECT_EQ(reg.Pattern(), U("\\d"));
  EXPECT_TRUE(reg.FoundMatch());
}

TEST(RegMatch, Alternatives) {
  EXPECT_EQ(regmatchs(U("ab12"), U("x\\d||||(\\d)(\\d)"), 2), U("2"));
  EXPECT_EQ(regmatchs(U("ab12"), U("x\\d||y\\d")), U(""));
  // The first alternative that matches decides, even with an empty group.
  EXPECT_EQ(regmatchs(U("ab12"), U("(x)?\\d||(\\d)"), 1), U(""));
}

TEST(RegReplace, Table) {
  struct Case {
    const char *source;
    const char *pattern;
    const char *target;
    const char *expected;
  } cases[] = {
      {"a1b2", "\\d", "#space", "ab"},
      {"a1b2", "\\d", "#13#10", "a\r\nb\r\n"},
      {"a1b2", "(\\d)", "<$1>", "a<1>b<2>"},
      {"a1b2", "(reg)\\d", "-", "a-b-"},
      {"aA", "[a]", "-", "--"},   // no literal: default options, case-insensitive
      {"aA", "/a/x", "-", "-A"},  // a literal with its own flags
      {"aA", "/(reg)a/x", "-", "-A"},
      {"", "\\d", "-", ""},
      {"a1", "", "-", "a1"},
      {"x", "\\d", "-", "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(regreplace(U(c.source), U(c.pattern), U(c.target)), U(c.expected));
  }
  EXPECT_THROW(regreplace(U("ab"), U("a(b"), U("")), ERegExpError);
}

TEST(RegReplace, Pairs) {
  struct Case {
    const char *source;
    const char *pattern;
    const char *expected;
  } cases[] = {
      {"a1", "\\d||#||(reg)a||A", "A#"},
      {"x<b>y</b>", "<b>(*)</b>||[$1]", "x[y]"},
      {"a1b2", "\\d", "ab"},             // a last pattern without a target
      {"a1b2", " ||z||\\d||-", "a-b-"},  // a blank pattern is skipped
      {"a/1/", "/\\d/||-", "a/1/"},      // looks like a regex, begins with "/", no literal
      {"a1b2", "/\\d/i||-", "a-b-"},
      {"AxA", "a||b", "bxb"},  // plain text goes through matchreplace
      {"  one\r\n two", "(reg)^[ \\t\\x{3000}]+||", "one\r\ntwo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(regreplaces(U(c.source), U(c.pattern)), U(c.expected));
  }
  EXPECT_THROW(regreplaces(U("ab"), U("(reg)a(b||x")), ERegExpError);
}

TEST(MatchContent, Alternatives) {
  struct Case {
    const char *source;
    const char *patterns;
    const char *expected;
  } cases[] = {
      {"<b>z</b>", "x(*)y||(reg)<b>(.+?)</b>", "z"},
      {"<b>z</b>", "(REG)<b>(.+?)</b>", "z"},
      {"12-34", "(reg)(\\d+)-(?<second>\\d+)", "34"},  // the first named group wins
      {"<i>v</i>", "/<i>(?<v>.+?)<\\/i>/i", "v"},
      {"abc", "/(b)/i", ""},  // a literal without regex tokens yields nothing
      {"a1b", "a(*)b", "1"},
      {"a1b2c", "a(*)b(*)c", "1||2"},
      {"abc", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.patterns);
    EXPECT_EQ(matchcontent(U(c.source), U(c.patterns)), U(c.expected));
  }
  EXPECT_EQ(RegMatchGroup(U("k=v"), U("(\\w)=(?<val>\\w)")), U("v"));
  EXPECT_EQ(RegMatchGroup(U("k=v"), U("(\\w)=(\\w)")), U("k"));
  EXPECT_EQ(RegMatchGroup(U("k=v"), U("(k)=(v)")), U(""));  // no tokens
}

TEST(MatchReplace, Table) {
  struct Case {
    const char *content;
    const char *pattern;
    const char *target;
    const char *expected;
  } cases[] = {
      {"aXbxc", "x", "-", "a-b-c"},
      {"a<!--x-->b<!--y-->c", "<!--(*)-->", "", "abc"},
      {"<b>1</b><B>2</B>", "<b>(*)</b>", "[$1]", "[1][2]"},
      {"a1b2c", "a(*)b(*)c", "$1", "1||2"},
      {"aaxbbxcc", "[*]x", "", "cc"},
      {"xxa123", "a(*)", "[$1]", "xx[123]"},
      {"abc", "x(*)y", "-", "abc"},
      // Targets that recreate the stretch end after one walk.
      {"<b>1</b>", "<b>(*)</b>", "<b>$1</b>", "<b>1</b>"},
      {"<b>1</b>.<b>2</b>", "<b>(*)</b>", "<b><b>$1</b></b>", "<b><b>1</b></b>.<b><b>2</b></b>"},
      {"[x]", "[(*)]", "[[$1]]", "[[x]]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(matchreplace(U(c.content), U(c.pattern), U(c.target)), U(c.expected));
  }
  EXPECT_EQ(replacecontent(U("a<!--x-->b"), U("<!--(*)-->"), U("")), U("ab"));
}

TEST(MatchReplace, ManyStretchesOnABigText) {
  QString content;
  for (int i = 0; i < 20000; ++i) content += QStringLiteral("text<!-- note %1 -->").arg(i);
  EXPECT_EQ(matchreplace(content, U("<!--(*)-->"), U("")), QString(U("text")).repeated(20000));
}

TEST(MatchURL, Templates) {
  struct Case {
    const char *source;
    const char *absurl;
    const char *templates;
    const char *expected;
  } cases[] = {
      {"page 123 and 456", "http://example.com/", "http://example.com/book/{(\\d+)}.htm",
       "http://example.com/book/123.htm"},
      {"page 123", "http://example.com/a/", "{/zzz(\\d+)/i}.htm||{(\\d+)}.htm", "http://example.com/a/123.htm"},
      {"page", "http://example.com/", "{(\\d+)}.htm", ""},
      {"page", "http://example.com/", "plain.htm", ""},
      {"1-2", "http://e.com/", "{2,/(\\d+)-(\\d+)/i}.htm", "http://e.com/2.htm"},
      {"a1b2c", "http://e.com/", "{1,a(*)b(*)c}.htm", "http://e.com/2.htm"},
      {"a1b2c", "http://e.com/", "{5,a(*)b(*)c}.htm", "http://e.com/1.htm"},
      {"id=7&", "http://e.com/", "{0,id=(*)&}.htm", "http://e.com/7.htm"},
      {"id=7&", "http://e.com/", "{id=(*)&}.htm", "http://e.com/7.htm"},
      {"12x", "http://e.com/", "{n,(?<n>\\d+)x}.htm", "http://e.com/12.htm"},
      {"<a href=\"/next.htm\">\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA1\xB5</a>", "http://e.com/a/b.htm",
       "{:text,\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA1\xB5}", "http://e.com/next.htm"},
      {"<a href='list_page_2.htm'>2</a>", "http://e.com/a/b.htm", "{:href,page_2.htm}",
       "http://e.com/a/list_page_2.htm"},
      // The address ends with the expression (the pattern's tail is lazy).
      {"<a href='list_page_2.htm'>2</a>", "http://e.com/a/b.htm", "{:href,page_2}", "http://e.com/a/list_page_2"},
      {"<a href='x.htm'>2</a>", "http://e.com/", "{:foo,2}", ""},
      {"<a href='x.htm'>2</a>", "http://e.com/", "{:Text,2}", ""},  // the words are lower-case
      {"<a href='x.htm'>2</a>", "http://e.com/", "{:HREF,x}", ""},
      {"n 5", "http://e.com/", "{(\\d+)}/{(\\d+)}.htm", "http://e.com/5/5.htm"},
      {"n 5", "http://e.com/", "{(\\d+}.htm", ""},  // does not compile: finds nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.templates);
    EXPECT_EQ(MatchURL(U(c.source), U(c.absurl), U(c.templates)), U(c.expected));
  }
}

TEST(WordPatterns, Conversions) {
  struct Case {
    const char *url;
    const char *creg;
  } cases[] = {
      {"http://www.example.com/book/123.htm", "/book/\xE6\x95\xB0\xE5\xAD\x97.htm"},
      {"http://www.example.com/read/abc123/4_5.html",
       "/read/abc\xE6\x95\xB0\xE5\xAD\x97/\xE6\x95\xB0\xE5\xAD\x97_\xE6\x95\xB0\xE5\xAD\x97.html"},
      {"http://x.com/s/%E4%B8%AD.htm", "/s/\xE4\xBB\xBB\xE6\x84\x8F\xE5\xAD\x97\xE7\xAC\xA6.htm"},
      // Letters are A-Z and a-z only: "_" never counts as one.
      {"http://x.com/_1a2", "/_1a\xE6\x95\xB0\xE5\xAD\x97"},
      {"http://example.com", ""},
      {"not a url", "not a url"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url2creg(U(c.url)), U(c.creg));
  }
  EXPECT_EQ(url2reg(U("http://www.example.com/book/123.htm")), U("/book/\\d+\\.htm"));
  EXPECT_EQ(creg2reg(U("a\xE6\x95\xB0\xE5\xAD\x97"
                       "b\xE4\xBB\xBB\xE6\x84\x8F\xE5\xAD\x97\xE7\xAC\xA6"
                       "c\xE5\xAD\x97\xE7\xAC\xA6")),
            U("a\\d+b.*?c\\w+"));
  EXPECT_EQ(reg2creg(U("a\\d+b.*?c\\w+\\.htm\\?x=\\\\")), U("a\xE6\x95\xB0\xE5\xAD\x97"
                                                            "b\xE4\xBB\xBB\xE6\x84\x8F\xE5\xAD\x97\xE7\xAC\xA6"
                                                            "c\xE5\xAD\x97\xE7\xAC\xA6"
                                                            ".htm?x=\\"));
  EXPECT_EQ(EscapeRegexChars(U("a.b[c](d)?*+{e}^$|\\/")), U("a\\.b\\[c\\]\\(d\\)\\?\\*\\+\\{e\\}\\^\\$\\|\\\\/"));
  // A converted pattern finds the URLs it came from.
  EXPECT_EQ(regmatch(U("http://www.example.com/book/987.htm"), url2reg(U("http://www.example.com/book/123.htm")), 0),
            U("/book/987.htm"));
}

TEST(MatchPattern, Stretches) {
  using Stretches = QList<QPair<int, int>>;
  EXPECT_EQ(MatchStretches(U("<h1>a</h1>x<H1 c>b</h1>"), U("<h1[*]>(*)</h1>")), Stretches({{1, 10}, {12, 12}}));
  EXPECT_EQ(MatchStretches(U("abab"), U("b")), Stretches({{2, 1}, {4, 1}}));
  EXPECT_EQ(MatchStretches(U("abc"), U("x(*)")), Stretches());
}
