// HTML functions: html2txt, entities, display widths, the title and the
// main text of small fixture pages.
#include "common/uPublicFuncHtml.h"
#include "support/qdTestSupport.h"

namespace {

QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}

QString Fixture(const char *name) {
  return QString::fromUtf8(qdtest::ReadBytes(qdtest::SourceDir() + "/tests/common/fixtures/html/" + name));
}

}  // namespace

TEST(Html2Txt, Table) {
  struct Case {
    const char *source;
    int freespace;
    const char *expected;
  } cases[] = {
      {"<p>a</p><p>b</p>", 0, "a\r\nb"},
      {"&#65;", 0, "A"},
      {"&amp;lt;", 0, "<"},            // "&amp;" is decoded before "&lt;"
      {"a&NBSP;b&Amp;c", 0, "a b&c"},  // named entities ignore case
      {"&hellip;&mdash;&reg;&times;&divide;&rdquo;&ldquo;&lsquo;&rsquo;&quot;&acute;", 0,
       "\xE2\x80\xA6\xE2\x80\x94\xC2\xAE\xC3\x97\xC3\xB7\xE2\x80\x9D\xE2\x80\x9C\xE2\x80\x98\xE2\x80\x99\"'"},
      {"\\u4e2d %u6587", 0, "\xE4\xB8\xAD \xE6\x96\x87"},
      {"", 0, ""},
      {"   ", 0, "   "},                  // blank text comes back unchanged
      {"  no tags  ", 0, "  no tags  "},  // no tags: entities only, not trimmed
      {"a < b", 0, "a < b"},
      // Escaped markup is decoded before the tags go, so it goes too.
      {"&lt;b&gt;x&lt;/b&gt; y", 0, "x y"},
      {"<div>one</div>\r\n\t<div>two</div>", 0, "one \r\ntwo"},  // the TAB became a blank
      {"<b>bold</b> <i>it</i> <span>s</span>", 0, "bold it s"},
      {"x<script>var a = '<p>';</script>y<style>p{}</style>z", 0, "xyz"},
      {"<?xml version=\"1.0\"?><!DOCTYPE html><p>t</p><!-- <p>c</p> -->", 0, "t"},
      {"<p>  a  </p><p> \xE3\x80\x80 </p><p>b</p>", 0, "a  \r\n \xE3\x80\x80 \r\nb"},
      {"<p>  a  </p><p> \xE3\x80\x80 </p><p>b</p>", 1, "a  \r\nb"},
      {"<p>  a  </p><p> \xE3\x80\x80 </p><p>\xE3\x80\x80"
       "b </p>",
       2, "a\r\nb"},
      {"<br><br><br>a<br><br>b", 0, "a\r\nb"},
      {"<p>&#x4E2D;&#25991;&#128512;</p>", 0, "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(html2txt(U(c.source), c.freespace), U(c.expected));
  }
}

TEST(Html2Txt, FixturePage) {
  EXPECT_EQ(
      html2txt(Fixture("plain.html")),
      U("First line\r\nSecond &amp; line \xE4\xB8\xAD\xE6\x96\x87\r\none\r\ntwo\r\ncell Acell B\r\nLast\r\nline"));
}

TEST(Html2Txt, UnclosedScriptsOnABigPageStayBounded) {
  QString page;
  for (int i = 0; i < 200; ++i) page += QStringLiteral("<script>") + QString(2000, u'x');
  page += QStringLiteral("<p>end</p>");
  QString text = html2txt(page);
  EXPECT_TRUE(text.endsWith(QStringLiteral("end")));
}

TEST(NumericEntities, Table) {
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"&#20013;", "\xE4\xB8\xAD"},
      {"&#20013", "\xE4\xB8\xAD"},
      {"&#65 b", "A b"},  // only ";" is eaten
      {"&#65;;", "A;"},
      {"&#128512;", "\xF0\x9F\x98\x80"},  // astral: a surrogate pair
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#x4e2d;&#X4E2D;", "\xE4\xB8\xAD\xE4\xB8\xAD"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#55296;", "\xEF\xBF\xBD"},  // a surrogate value
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#12345678;",
       "\xEF\xBF\xBD"
       "8;"},  // at most 7 digits
      {"&#;", "&#;"},
      {"&#a", "&#a"},
      {"&#x;", "&#x;"},
      {"&#", "&#"},
      {"a&#&#66;", "a&#B"},
      {"no entity", "no entity"},
  };
  for (const Case &c : cases) EXPECT_EQ(DecodeNumericEntities(U(c.text)), U(c.expected)) << c.text;
}

TEST(HtmlText, WidthsEscapesAndSeparators) {
  EXPECT_EQ(TextDisplayWidth(U("abc")), 3);
  EXPECT_EQ(TextDisplayWidth(U("\xE4\xB8\x89\xE4\xB8\xAA\xE5\xAD\x97")), 6);
  EXPECT_EQ(TextDisplayWidth(U("\xC2\xB0\xC2\xB1\xC2\xB0\xC2\xA3")), 8);  // 2 for every Latin-1 sign
  EXPECT_EQ(TextDisplayWidth(U("a\xF0\x9F\x98\x80")), 5);
  EXPECT_EQ(TextDisplayWidth(QString()), 0);
  EXPECT_EQ(EscapeHtmlTags(U("<a href=\"x\">&</a>")), U("&lta href=\"x\"&gt&&lt/a&gt"));

  struct Case {
    const char *text;
    QStringList pieces;
  } cases[] = {
      {"a-b||c, d", {"a", "b", "", "c", "", "d"}},
      {"a-", {"a"}},
      {"-a", {"", "a"}},
      {"", {}},
      {"Book One\xEF\xBC\x9A"
       "x",
       {"Book", "One", "x"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitByChars(U(c.text), U("-$|$,$_$:$\xEF\xBC\x9A$ ")), c.pieces) << c.text;
}

TEST(AnalyzeTitle, Pages) {
  // The h1 repeats the title's words more often than the title element.
  EXPECT_EQ(analyzetitle(Fixture("title.html")), U("<h1 class=\"name\">Book One</h1>"));
  EXPECT_EQ(analyzetitle(Fixture("chapter.html")),
            U("<h1>\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 \xE5\xB1\xB1\xE9\x9B\xA8\xE6\xAC\xB2\xE6\x9D\xA5</h1>"));
  // Only a title: cut before its first "-", or else its first "_".
  EXPECT_EQ(analyzetitle(U("<title>Name - Site</title>x")), U("<title>Name "));
  EXPECT_EQ(analyzetitle(U("<title>Name_Site</title>x")), U("<title>Name"));
  EXPECT_EQ(analyzetitle(U("<p>no title</p>")), U(""));
  // A repeated h2 gains 20 and wins over a single one.
  EXPECT_EQ(analyzetitle(U("<h2>Alpha</h2><h2>Beta</h2><h2>Beta</h2>")), U("<h2>Beta</h2>"));
  // An h1 weighs 12 only when it is written "<h1"; "<H1" weighs 5.
  EXPECT_EQ(analyzetitle(U("<title>Name</title><h1>Other</h1>")), U("<h1>Other</h1>"));
  EXPECT_EQ(analyzetitle(U("<title>Name</title><H1>Other</H1>")), U("<title>Name</title>"));
  // Pieces are counted in the whole page ignoring case, each occurrence once
  // and without overlaps ("aa" twice in "AAAA"), also when pieces share
  // their first letters.
  EXPECT_EQ(analyzetitle(U("<h1>aa</h1><h1></title>AAAA a </h1>b </title>")), U("<h1></title>AAAA a </h1>"));
  EXPECT_EQ(analyzetitle(U("<h1>bc<h2>  ba</h1></h2>c</title>")), U("<h2>  ba</h1></h2>"));
  // Thousands of headings: the piece "2" occurs most, and of the equal
  // scores the last one wins.
  QString catalogue = U("<title>Catalogue</title>");
  for (int i = 0; i < 3000; ++i) catalogue += QStringLiteral("<h2>Chapter %1</h2><p>text</p>").arg(i);
  EXPECT_EQ(analyzetitle(catalogue + U("<h2>Chapter 7</h2>")), U("<h2>Chapter 2</h2>"));
}

TEST(AnalyzeContent, ChapterPage) {
  const QString page = Fixture("chapter.html");
  const QString text = analyzecontent(page, U("http://example.com/a/"));
  EXPECT_TRUE(text.contains(U("\xE6\xB8\x85\xE6\x99\xA8\xE7\x9A\x84\xE8\x96\x84\xE9\x9B\xBE")));  // first paragraph
  EXPECT_TRUE(text.contains(U("\xE5\x9B\x9E\xE5\xA4\xB4\xE7\x9A\x84\xE6\x9C\xBA\xE4\xBC\x9A")));  // last paragraph
  EXPECT_TRUE(text.contains(U("[img=b.jpg]http://example.com/a/b.jpg[/img]")));
  EXPECT_FALSE(text.contains(U("\xE4\xB8\x8A\xE4\xB8\x80\xE7\xAB\xA0")));  // the navigation links
  EXPECT_FALSE(text.contains(U("Copyright"), Qt::CaseInsensitive));
  EXPECT_FALSE(text.contains(U("<script"), Qt::CaseInsensitive));
  EXPECT_FALSE(text.contains(U("\xE9\x9A\x90\xE8\x97\x8F")));              // the display:none block
  EXPECT_FALSE(text.contains(U("\xE8\xAF\xB7\xE5\x8D\x87\xE7\xBA\xA7")));  // the conditional comment
  // Without absurl the img tag stays.
  EXPECT_TRUE(analyzecontent(page).contains(U("<img src=\"b.jpg\"")));
}

TEST(AnalyzeContent, CopyrightLinesAreNeverChosen) {
  // A threshold that lets every line qualify.
  const QString text = analyzecontent(Fixture("chapter.html"), QString(), 100000);
  EXPECT_TRUE(text.contains(U("\xE4\xB8\x8A\xE4\xB8\x80\xE7\xAB\xA0")));
  EXPECT_FALSE(text.contains(U("Copyright"), Qt::CaseInsensitive));
  EXPECT_FALSE(text.contains(U("ICP"), Qt::CaseInsensitive));
}

TEST(AnalyzeContent, WhereLetterCaseCounts) {
  const QString first = QString(300, QChar(0x7532)), second = QString(300, QChar(0x4E59));
  struct Case {
    const char *before, *between, *after;
    bool first;  // the text before the cut survives
  } cases[] = {
      {"<div>", "</div></head><div>", "</div>", false},
      {"<div>", "</div></HEAD><div>", "</div>", true},  // only "</head>" in lower case cuts
      {"<div>", "</div><BODY><div>", "</div>", false},  // "<body" in any case
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.between);
    const QString text = analyzecontent(U(c.before) + first + U(c.between) + second + U(c.after));
    EXPECT_TRUE(text.contains(second));
    EXPECT_EQ(text.contains(first), c.first);
  }
  // Images become links only when the text holds "<img" in lower case.
  const QString lower = analyzecontent(U("<div><img src=\"b.jpg\">") + first + U("</div>"), U("http://e.com/a/"));
  EXPECT_TRUE(lower.contains(U("[img=b.jpg]http://e.com/a/b.jpg[/img]")));
  const QString upper = analyzecontent(U("<div><IMG SRC=\"b.jpg\">") + first + U("</div>"), U("http://e.com/a/"));
  EXPECT_TRUE(upper.contains(U("<IMG SRC=\"b.jpg\">")));
}

TEST(AnalyzeContent, EdgePages) {
  EXPECT_EQ(analyzecontent(), QString());
  EXPECT_EQ(analyzecontent(U("<html><body></body></html>")), QString());
  // A long paragraph between short menu lines.
  QString paragraph = QString(300, QChar(0x5B57));
  QString page = U("<html><head><title>t</title></head><body><div><a href=/>home</a></div><div>") + paragraph +
                 U("</div><div><a href=/x>next</a></div></body></html>");
  QString text = analyzecontent(page);
  EXPECT_TRUE(text.contains(paragraph));
  EXPECT_FALSE(text.contains(U("home")));
  EXPECT_FALSE(text.contains(U("next")));
}
