// The page-parsing functions of site rules on plain values: the pages of
// the test site (tests/fixtures/site, read as files) against its expected
// results (expected.json), the edge cases of each function on small pages,
// hostile pages, and the script module that offers them to scripts.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "common/uPublicFuncPattern.h"
#include "fixtures/qdTestSite.h"
#include "script/engine/test_stdlib_support.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::FixturePage;
using qdtest::OfflineHostA;
using qdtest::OfflineHostB;
using qdtest::OfflineUrl;

// The two placeholders cannot be mistaken for each other: after "@HOST" comes "@" in one and "2"
// in the other, so the order of the two replacements does not matter.
QString Fill(QString text) {
  return text.replace(QStringLiteral("@HOST@"), OfflineHostA).replace(QStringLiteral("@HOST2@"), OfflineHostB);
}

// Parsed on the first call and kept for the whole run. The texts still hold their host
// placeholders, so a caller passes them through Fill before comparing; a text that does not parse
// gives an empty object.
QJsonObject Expected() {
  static const QJsonObject expected =
      QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json"))).object();
  return expected;
}

// The site rules of a fixture extension (empty name: no rules).
const TInfo *Rules(const QString &name) {
  // One loaded extension per name, kept until the process ends, so the pointers handed out stay
  // valid. The map has no lock: a test with threads reads its rules before it starts them.
  static std::map<QString, std::unique_ptr<TqdExtension>> loaded;
  if (name.isEmpty()) {
    return nullptr;
  }
  // operator[] makes an empty slot for a name not met before, and the null pointer in it is the
  // sign that the extension still has to be loaded.
  std::unique_ptr<TqdExtension> &slot = loaded[name];
  if (!slot) {
    // The extension is loaded from a copy in a fresh folder, which leaves the shared fixture
    // untouched.
    const QString folder = qdtest::CopyFixtureExtension(name, qdtest::FreshDir(QStringLiteral("rules-") + name) + name);
    slot = std::make_unique<TqdExtension>(name, folder);
    slot->ReadXML(QString());
  }
  return &slot->Info;
}

// With no rules the pattern is empty, and the page functions are then called as if the site gave
// none. The key is read as Latin-1.
QString Rule(const QString &name, const char *key) {
  const TInfo *rules = Rules(name);
  return rules ? rules->Items(QLatin1String(key)) : QString();
}

// The page file behind a URL of the expected results.
QString PageOf(const QJsonObject &entry) {
  // Wants the entry as it stands in the expected results, before Fill: the placeholder in the URL
  // is what tells site b from site a. Once it is filled in, the search for it fails and site a is
  // chosen.
  const QString url = entry.value(QStringLiteral("page")).toString();
  const QString site = url.contains(QStringLiteral("@HOST2@")) ? QStringLiteral("b") : QStringLiteral("a");
  QString path = entry.value(QStringLiteral("file")).toString();
  if (path.isEmpty()) {
    path = url.mid(url.indexOf(u'/', url.indexOf(QLatin1String("://")) + 3));
  }
  return FixturePage(site, path);
}

// Wraps the bare URL in an entry without "file", so that PageOf takes the path from the URL. The
// URL must still hold its placeholder.
QString PageOfUrl(const QString &url) {
  QJsonObject entry;
  entry.insert(QStringLiteral("page"), url);
  return PageOf(entry);
}

// Switches the pauses of the page walk off for all tests of this suite and on again after the last
// one. The setting is global, so the plain tests named PageFuncs, which form another suite, set it
// themselves where it matters.
class PageFuncsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetPageWalkPauses(false); }
  static void TearDownTestSuite() { SetPageWalkPauses(true); }
};

// ---- the test site's pages ----

TEST_F(PageFuncsTest, CataloguesOfTheTestSite) {
  for (const QJsonValue value : Expected().value(QStringLiteral("catalogues")).toArray()) {
    const QJsonObject entry = value.toObject();
    const QString rules = entry.value(QStringLiteral("rules")).toString();
    TArrStr urls{QString()};  // one empty entry: emptied first
    TArrStr titles;
    TArrStr vips;
    int added = 0;
    // The pages of one catalogue go into the same three lists one after the other, so later pages
    // append to what earlier ones found. The page file is looked up by the raw URL, while the
    // function gets the filled one as the base of relative links.
    for (const QJsonValue page : entry.value(QStringLiteral("pages")).toArray()) {
      SCOPED_TRACE(page.toString().toStdString());
      added += MatchChapters(urls, titles, vips, PageOfUrl(page.toString()), Fill(page.toString()),
                             Rule(rules, "url_chapter"));
    }
    QStringList expected;
    for (const QJsonValue chapter : entry.value(QStringLiteral("chapters")).toArray()) {
      const QJsonArray c = chapter.toArray();
      expected << Fill(c[0].toString()) + u' ' + c[1].toString() + u' ' + c[2].toString();
    }
    QStringList actual;
    // value(k) gives an empty text past the end of a list, so titles or flags that fall out of
    // step with the URLs show up as a difference in the comparison instead of an index out of
    // range.
    for (int k = 0; k < urls.size(); ++k) {
      actual << urls[k] + u' ' + titles.value(k) + u' ' + vips.value(k);
    }
    EXPECT_EQ(actual, expected);
    // The sum of the return values must equal the number of chapters. The empty entry that urls
    // started with is therefore neither kept nor counted.
    EXPECT_EQ(added, expected.size());
  }
}

TEST_F(PageFuncsTest, ChapterPagesOfTheTestSite) {
  for (const QJsonValue value : Expected().value(QStringLiteral("chapters")).toArray()) {
    const QJsonObject entry = value.toObject();
    const QString url = Fill(entry.value(QStringLiteral("page")).toString());
    SCOPED_TRACE(url.toStdString());
    const QString rules = entry.value(QStringLiteral("rules")).toString();
    const QString html = PageOf(entry);
    TInfo images;
    // One call gives both results: the text as the return value, and in images the pictures met on
    // the way, each keyed by its source.
    EXPECT_EQ(MatchChapterContent(html, url, Rule(rules, "pat_content"), &images),
              Fill(entry.value(QStringLiteral("text")).toString()));
    const QJsonObject expectedImages = entry.value(QStringLiteral("images")).toObject();
    // The loop below looks up only the expected pictures, so a surplus one would pass it unseen;
    // the count catches that.
    EXPECT_EQ(images.Count(), expectedImages.size());
    for (auto it = expectedImages.begin(); it != expectedImages.end(); ++it) {
      EXPECT_EQ(images.Items(Fill(it.key())), Fill(it.value().toString()));
    }
    // An entry with "next_page" is tested through the pat_nextpage rule. The others are read
    // without a pattern, so the function itself has to tell the previous link from the next one.
    if (entry.contains(QStringLiteral("next_page"))) {
      EXPECT_EQ(MatchURL(html, url, Rule(rules, "pat_nextpage")),
                Fill(entry.value(QStringLiteral("next_page")).toString()));
    } else {
      QString prev;
      QString next;
      MatchChapterPageLinks(prev, next, html, url);
      EXPECT_EQ(prev, Fill(entry.value(QStringLiteral("prev")).toString()));
      EXPECT_EQ(next, Fill(entry.value(QStringLiteral("next")).toString()));
    }
  }
}

TEST_F(PageFuncsTest, BookPagesOfTheTestSite) {
  for (const QJsonValue value : Expected().value(QStringLiteral("books")).toArray()) {
    const QJsonObject entry = value.toObject();
    const QString url = Fill(entry.value(QStringLiteral("page")).toString());
    SCOPED_TRACE(url.toStdString());
    const QString html = PageOf(entry);
    TInfo info;
    // A leftover field from an earlier book. MatchBookInfo has to drop it when it is given rules,
    // or the data of two books would mix in a reused object.
    info.SetItems(QStringLiteral("stale"), QStringLiteral("x"));
    MatchBookInfo(info, Rules(QStringLiteral("testsite")), html, url);
    EXPECT_FALSE(info.Isset(QStringLiteral("stale")));
    for (const char *key : {"url", "cover", "title", "author", "desc"}) {
      EXPECT_EQ(info.Items(QLatin1String(key)), Fill(entry.value(QLatin1String(key)).toString())) << key;
    }
    EXPECT_EQ(MatchLink(html, url, Rule(QStringLiteral("testsite"), "url_list")),
              Fill(entry.value(QStringLiteral("list")).toString()));
    EXPECT_TRUE(IsBookInfoUrl(url, Rules(QStringLiteral("testsite"))));
  }
}

TEST_F(PageFuncsTest, UrlKindsOfTheRules) {
  // The reader's rule: url_info, then url_chapter (both through SUrl2Reg).
  const TInfo *rules = Rules(QStringLiteral("testsite"));
  for (const QJsonValue value : Expected().value(QStringLiteral("url_kinds")).toArray()) {
    const QString url = Fill(value.toArray()[0].toString());
    const QString kind = value.toArray()[1].toString();
    // The order decides: a URL that fits both rules counts as "info", one that fits only
    // url_chapter is a "chapter", and what fits neither is a "list".
    const bool info = !regmatchs(url, SUrl2Reg(rules->Items(QStringLiteral("url_info")))).isEmpty();
    const bool chapter = !regmatchs(url, SUrl2Reg(rules->Items(QStringLiteral("url_chapter")))).isEmpty();
    EXPECT_EQ(info ? "info" : chapter ? "chapter" : "list", kind.toStdString()) << url.toStdString();
  }
}

// ---- edge cases ----

TEST(PageFuncs, SUrl2RegForms) {
  struct TCase {
    const char *Pats;
    const char *Expected;
  };
  // Each part between "||" becomes a literal of its own, with "." and "?" escaped and "(*)" turned
  // into the lazy group (.*?). A part already written as an expression is only wrapped, hence the
  // double slash in front of book. A plain address without "(*)" loses its host, and its number 12
  // becomes \d+, so that it fits the other books too.
  const TCase cases[] = {
      {"http://a.com/book/(*)/index.html", R"(/http://a\.com/book/(.*?)/index\.html/is)"},
      {"http://a.com/b/(*).htm||(*)/c?(*)", R"(/http://a\.com/b/(.*?)\.htm/is||/(.*?)/c\?(.*?)/is)"},
      {R"(/book/\d+/$)", R"(//book/\d+/$/is)"},
      {R"(/x\d/i)", R"(/x\d/i)"},  // a literal stays as it is
      {"http://a.com/book/12/", R"(//book/\d+//is)"},
      {"", ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(SUrl2Reg(QString::fromUtf8(c.Pats)), QString::fromUtf8(c.Expected)) << c.Pats;
  }
  // The converted text goes straight into regmatchs, which takes the slashes and the flags as part
  // of the pattern.
  EXPECT_FALSE(regmatchs(QStringLiteral("http://a.com/book/7/index.html"),
                         SUrl2Reg(QStringLiteral("http://a.com/book/(*)/index.html")))
                   .isEmpty());
}

TEST_F(PageFuncsTest, ChapterListEdges) {
  const QString url = QStringLiteral("http://h.com/b/9/index.html");
  // "(*)" entries read as the URL rules read them, and "v:" marks paid ones.
  const QString html = QStringLiteral(
      "<a href=\"1.html\">一</a><a href=\"/b/9/2.html\">二</a><a href=\"http://h.com/p/3.html\">三</a>"
      "<a href=\"index.html\">目录</a><a href=\"#\">跳</a><a href=\"2.html#top\">二again</a>");
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  // Six links give three chapters. The page's own index.html would fit "(*).html" as well, yet it
  // is not listed, and "2.html#top" adds nothing to the 2.html found before it. The "v:" entry
  // gives the third chapter its flag "1".
  EXPECT_EQ(MatchChapters(urls, titles, vips, html, url, QStringLiteral("/b/9/(*).html||v:/p/(*).html")), 3);
  EXPECT_EQ(urls, (QStringList{"http://h.com/b/9/1.html", "http://h.com/b/9/2.html", "http://h.com/p/3.html"}));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
  EXPECT_EQ(vips, (QStringList{"0", "0", "1"}));
  // Appending: known links (any case) are not added again.
  EXPECT_EQ(MatchChapters(urls, titles, vips, QStringLiteral("<a href=\"1.HTML\">x</a><a href=\"4.html\">四</a>"), url,
                          QStringLiteral(R"(/b/9/\d+\.html)")),
            1);
  EXPECT_EQ(urls.last(), "http://h.com/b/9/4.html");
  // A named group "sort" orders the chapters by its number.
  urls.clear();
  titles.clear();
  vips.clear();
  // The captured texts are compared as numbers. The page order 10, 2, 7 becomes 2, 7, 10, where a
  // comparison as text would put 10 first.
  EXPECT_EQ(
      MatchChapters(urls, titles, vips,
                    QStringLiteral("<a href=\"c10.html\">十</a><a href=\"c2.html\">二</a><a href=\"c7.html\">七</a>"),
                    url, QStringLiteral(R"(/b/9/c(?<sort>\d+)\.html)")),
      3);
  EXPECT_EQ(titles, (QStringList{QStringLiteral("二"), QStringLiteral("七"), QStringLiteral("十")}));
  EXPECT_EQ(urls.first(), "http://h.com/b/9/c2.html");
  // A pattern that does not compile finds nothing; the shape of the page then decides.
  urls.clear();
  titles.clear();
  vips.clear();
  // The group is never closed. The shape most links share is then /b/number/number.html, as the
  // last check of this test shows; 1.html and 2.html fit it, while 3.html lies under /p/ and does
  // not.
  EXPECT_EQ(MatchChapters(urls, titles, vips, html, url, QStringLiteral(R"(/b/(\d+\.html)")), 2);
  EXPECT_EQ(MatchChapters(urls, titles, vips, QString(), url), 0);
  EXPECT_EQ(MostCommonLinkPattern(html, url), QStringLiteral(R"(/b/\d+/\d+\.html)"));
}

TEST_F(PageFuncsTest, ANewestFirstCatalogueIsSortedByTheSortEntryOfItsPattern) {
  // The site lists its latest chapter first; the rule's "(reg)" entry names
  // the key, and the whole pattern text is what the sort reads.
  const QString url = QStringLiteral("http://h.com/book/1024/index.html");
  const QString html = QStringLiteral(
      "<a href=\"58003.html\">第三章</a><a href=\"58002.html\">第二章</a><a href=\"58001.html\">第一章</a>");
  // The first entry picks the links and the second only says how to order them: the sort group
  // reads 58003, 58002 and 58001 from the file names, and the list ends up ascending.
  const QString pattern = QStringLiteral(R"(/book/1024/\d+\.html||(reg)(?<sort>\d+)\.html)");
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  ASSERT_EQ(MatchChapters(urls, titles, vips, html, url, pattern), 3);
  EXPECT_EQ(urls, (QStringList{"http://h.com/book/1024/58001.html", "http://h.com/book/1024/58002.html",
                               "http://h.com/book/1024/58003.html"}));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("第一章"), QStringLiteral("第二章"), QStringLiteral("第三章")}));
  EXPECT_EQ(vips, (QStringList{"0", "0", "0"}));
  // Paid flags travel with their chapters.
  urls.clear();
  titles.clear();
  vips.clear();
  // The paid chapter comes last on the page but has the smallest key, 58000, so it moves to the
  // front and takes its title and its flag "1" with it. The prefix "vip:" marks paid entries just
  // as "v:" does.
  ASSERT_EQ(MatchChapters(urls, titles, vips, html + QStringLiteral("<a href=\"/vip/58000.html\">序</a>"), url,
                          QStringLiteral(R"(/book/1024/\d+\.html||vip:/vip/\d+\.html||(reg)(?<sort>\d+)\.html)")),
            4);
  EXPECT_EQ(urls.first(), "http://h.com/vip/58000.html");
  EXPECT_EQ(vips, (QStringList{"1", "0", "0", "0"}));
  EXPECT_EQ(titles.last(), QStringLiteral("第三章"));
}

TEST_F(PageFuncsTest, KnownChaptersAreFoundByTheirUrlWithoutRegardToCase) {
  const QString url = QStringLiteral("http://h.com/b/9/index.html");
  // The caller's list: its first entry (the latest chapter, shown above the
  // list) and a chapter already known in another case.
  TArrStr urls{QStringLiteral("http://h.com/b/9/3.html"), QStringLiteral("HTTP://H.COM/B/9/1.HTML")};
  TArrStr titles{QStringLiteral("旧三"), QStringLiteral("一")};
  TArrStr vips{QStringLiteral("0"), QStringLiteral("0")};
  const QString html = QStringLiteral(
      "<a href=\"1.html\">一</a><a href=\"2.html\">二</a><a href=\"2.HTML\">二again</a><a href=\"3.html\">三</a>");
  // Only 2.html is new. 1.html is found in the list under its upper-case spelling, which is kept,
  // and 2.HTML repeats the link before it. 3.html is the caller's first entry: it moves behind
  // 2.html and takes the title from the page in place of the old one, but is not counted as added.
  EXPECT_EQ(MatchChapters(urls, titles, vips, html, url, QStringLiteral(R"(/b/9/\d+\.html)")), 1);
  // The first entry met again after the last new chapter moves to the end.
  EXPECT_EQ(urls, (QStringList{"HTTP://H.COM/B/9/1.HTML", "http://h.com/b/9/2.html", "http://h.com/b/9/3.html"}));
  EXPECT_EQ(titles, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));

  // A catalogue of 20,000 links, each twice in different case, gives each
  // chapter once and in page order.
  QString big;
  // arg replaces every %1 of the text, so each round yields two links to the same chapter that
  // differ only in case: 40,000 links for 20,000 chapters.
  for (int i = 0; i < 20000; ++i) {
    big += QStringLiteral("<a href=\"c%1.html\">第%1章</a><a href=\"C%1.HTML\">x</a>").arg(i);
  }
  urls.clear();
  titles.clear();
  vips.clear();
  ASSERT_EQ(MatchChapters(urls, titles, vips, big, url, QStringLiteral(R"(/b/9/c\d+\.html)")), 20000);
  // The first spelling met on the page is the one that stays, and its title with it.
  EXPECT_EQ(urls[19999], "http://h.com/b/9/c19999.html");
  EXPECT_EQ(titles[12345], QStringLiteral("第12345章"));
}

TEST_F(PageFuncsTest, PageLinksWithAPatternAreFirstAndSecondMatch) {
  // Rules rely on the order: the first matching link is the previous page.
  const QString html = QStringLiteral("<a href=\"5.html\">下一页</a> <a href=\"3.html\">上一页</a>");
  QString prev;
  QString next;
  // With a pattern the wording of the links plays no part: 5.html comes first on the page and so
  // becomes the previous page, although its text says "next".
  MatchChapterPageLinks(prev, next, html, QStringLiteral("http://h.com/b/4.html"), QStringLiteral("/b/(*).html"));
  EXPECT_EQ(prev, "http://h.com/b/5.html");
  EXPECT_EQ(next, "http://h.com/b/3.html");
  // Without a pattern the result turns round, and the link that says "previous" is taken as such
  // even though it stands second. Both variables still hold the earlier answers and are
  // overwritten.
  MatchChapterPageLinks(prev, next, html, QStringLiteral("http://h.com/b/4.html"));
  EXPECT_EQ(prev, "http://h.com/b/3.html");
  EXPECT_EQ(next, "http://h.com/b/5.html");
}

TEST_F(PageFuncsTest, ContentImagesWithAPatternAndAddressesWithEquals) {
  const QString html = QStringLiteral(
      "<div id=\"c\">文<IMG SRC='pic/1.jpg'> 图 <img src=pic/2.jpg width=3><img src=\"pic/1.jpg\"></div>");
  TInfo images;
  // The tags come in upper case with single quotes, without quotes, and in the usual form. Each is
  // replaced in place by a marker holding the source as written and the address resolved against
  // the page, so pic/1.jpg under /a/b.html becomes /a/pic/1.jpg.
  const QString text = MatchChapterContent(html, QStringLiteral("http://h.com/a/b.html"),
                                           QStringLiteral("<div id=\"c\">(*)</div>"), &images);
  EXPECT_EQ(text, QStringLiteral(
                      "文[img=pic/1.jpg]http://h.com/a/pic/1.jpg[/img] 图 "
                      "[img=pic/2.jpg]http://h.com/a/pic/2.jpg[/img][img=pic/1.jpg]http://h.com/a/pic/1.jpg[/img]"));
  // Three tags but two entries: the pictures are keyed by their source, and pic/1.jpg occurs
  // twice. The text keeps all three markers.
  EXPECT_EQ(images.Count(), 2);
}

TEST_F(PageFuncsTest, TitlesAndAuthors) {
  EXPECT_EQ(MatchTitle(QStringLiteral("<title>书 - 站</title><h2>x</h2>"), QStringLiteral("<h1>(*)</h1>")),
            QStringLiteral("书"));  // no match: the page's title element
  EXPECT_EQ(MatchPageTitle(QStringLiteral("<title>最新章节 - 站</title>")), QStringLiteral("最新章节"));
  EXPECT_EQ(MatchPageTitle(QStringLiteral("<h1>x</h1>"), QStringLiteral("<h1>(*)</h1>")), "x");
  struct TCase {
    const char *Html;
    const char *Author;
  };
  // The label may have spaces or &nbsp; inside it and a colon of either width, and the name may
  // follow in another tag. Quotes around the name and a closing 著 or 编 are not part of it. Without
  // the label and its colon the result is empty.
  const TCase cases[] = {
      {"<p>作者：张三 著</p>", "张三"},
      {"<p>作&nbsp;&nbsp;者:<b>李四</b></p>", "李四"},
      {"<p>作 者：\"王五\"　编</p>", "王五"},
      {"<span>作者：</span><span>赵六</span>", "赵六"},
      {"<p>没有作者信息</p>", ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(MatchAuthor(QString::fromUtf8(c.Html)), QString::fromUtf8(c.Author)) << c.Html;
  }
  // A pattern takes the place of the search for the label; the blanks around the captured name are
  // trimmed.
  EXPECT_EQ(MatchAuthor(QStringLiteral("<i>作者</i><b> 孙七 </b>"), QStringLiteral("<b>(*)</b>")),
            QStringLiteral("孙七"));
}

TEST_F(PageFuncsTest, TagUrls) {
  const QString html = QStringLiteral(
      "<a href='javascript:go(1)'>x</a><a href=\"file:///book/1/\">f</a><a href=/book/1/>书</a>"
      "<img src=\"data:image/png;base64,AAA\"><img src='/img/c.png'>");
  const QString url = QStringLiteral("http://h.com/s");
  // The file: link fits the pattern too and stands earlier on the page, but it is passed over. The
  // answer is the unquoted link after it, resolved against the host.
  EXPECT_EQ(MatchLink(html, url, QStringLiteral("(*)/book/(*)")), "http://h.com/book/1/");
  // "(*)" fits any address, so only the scheme can rule out the data: picture that comes first.
  EXPECT_EQ(MatchImg(html, url, QStringLiteral("(*)")), "http://h.com/img/c.png");
  EXPECT_EQ(MatchLink(html, url, QString()), "");
  // The last argument replaces the tag expression; its group named "url" supplies the address that
  // is then held against the pattern.
  EXPECT_EQ(MatchTagUrl(html, url, QStringLiteral("(*)c.png"), QStringLiteral(R"(<img src='(?<url>[^']+)')")),
            "http://h.com/img/c.png");
  EXPECT_EQ(MatchTagUrl(html, url, QStringLiteral("(*)"), QStringLiteral("<a (?<url")), "");  // does not compile
}

TEST(PageFuncs, FieldPlaceholders) {
  struct TCase {
    const char *Pattern;
    const char *Expected;
  };
  // "[*]" stays within a line, "[+]" crosses line ends. A field without a sub-pattern gets one
  // that suits its name: any text for a description, no quotes, blanks or angle brackets for an
  // address, the shortest run for a title. A sub-pattern given after the comma is kept, and Latin
  // field names are put in lower case.
  const TCase cases[] = {
      {"a[*]b[+]c", R"(a.*?b[\s\S]*?c)"},
      {"(#简介)(#DESC)", R"((#简介,[\s\S]*?)(#desc,[\s\S]*?))"},
      {"(#地址)|(#URL)", R"((#地址,[^ "'><]*?)|(#url,[^ "'><]*?))"},
      {"(#标题)(#作者,[^<]+)", R"((#标题,.*?)(#作者,[^<]+))"},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(ExpandFieldPlaceholders(QString::fromUtf8(c.Pattern)), QString::fromUtf8(c.Expected)) << c.Pattern;
  }
}

TEST_F(PageFuncsTest, RecordListsReadFieldsByName) {
  const QString html = QStringLiteral(
      "<li><b>a</b><a href=\"/x/1\">第一本</a><i>甲</i></li>\n"
      "<li><b>b</b><a href=\"y/2\">第二本</a><i>乙</i></li>\n"
      "<li><b>c</b><a href=\"/x/3\">第三本</a><i>丙</i></li>");
  QStringList records;
  // A group inside a sub-pattern and one in the literal part shift nothing.
  const QString patterns = QStringLiteral(
      "<ul>(#没有)</ul>||nofields||<li><b>(#类,(a|b)|c)</b><a href=\"(#地址)\">(#标题)</a>(<i>)(#作者)</i>");
  // The callback runs once for each record with its fields already read. The address field is
  // resolved against the page: "y/2" on /s/list.php becomes /s/y/2.
  const int count =
      MatchInfoList(html, QStringLiteral("http://h.com/s/list.php"), patterns, nullptr, [&](TInfo &fields, bool &) {
        records << fields.Items(QStringLiteral("类")) + u' ' + fields.Items(QStringLiteral("地址")) + u' ' +
                       fields.Items(QStringLiteral("标题")) + u' ' + fields.Items(QStringLiteral("作者"));
      });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(records, (QStringList{QStringLiteral("a http://h.com/x/1 第一本 甲"),
                                  QStringLiteral("b http://h.com/s/y/2 第二本 乙"),
                                  QStringLiteral("c http://h.com/x/3 第三本 丙")}));
  int seen = 0;
  // The flag is set anew in each call: false for the first record, true for the second. The walk
  // ends there, and the record that stopped it still counts, which gives 2 of the 3.
  EXPECT_EQ(MatchInfoList(html, QString(), QStringLiteral("<i>(#n)</i>"), nullptr,
                          [&](TInfo &, bool &stop) { stop = ++seen == 2; }),
            2);
  // A caller may hand in an expression object of its own to be used for several lists, or null as
  // in the calls above.
  auto reg = CreateReg();
  EXPECT_EQ(MatchInfoList(html, QString(), QStringLiteral("<i>(#n,[^<]+</i>"), reg.get(), nullptr), 0);  // no field
  EXPECT_EQ(MatchInfoList(html, QString(), QStringLiteral("(#n,(x)"), reg.get(), nullptr), 0);  // does not compile
  EXPECT_EQ(MatchInfoList(html, QString(), QString(), nullptr, nullptr), 0);
}

TEST_F(PageFuncsTest, BookInfoFallsBackToTheGivenPatterns) {
  const QString html = QStringLiteral(
      "<div class=\"uctitle\">书名<em>x</em></div><strong>作者：</strong>某人</a>"
      "<div id=\"intro\">简介文字</div><div class=\"moviePic\"><img src=\"c.jpg\"");
  TInfo cfg;
  TInfo info;
  // The rules are present but empty, so each field comes from the patterns in the call, in the
  // order title, author, description, cover. The title ends before the em tag, and the cover is
  // resolved against the page.
  MatchBookInfo(info, &cfg, html, QStringLiteral("http://h.com/b/1/"), QStringLiteral("<div class=\"uctitle\">(*)<em>"),
                QStringLiteral("<strong>作者：</strong>(*)</a>"), QStringLiteral("<div id=\"intro\">(*)</div>"),
                QStringLiteral("<div class=\"moviePic\"><img src=\"(*)\""));
  EXPECT_EQ(info.Items(QStringLiteral("title")), QStringLiteral("书名"));
  EXPECT_EQ(info.Items(QStringLiteral("author")), QStringLiteral("某人"));
  EXPECT_EQ(info.Items(QStringLiteral("desc")), QStringLiteral("简介文字"));
  EXPECT_EQ(info.Items(QStringLiteral("cover")), "http://h.com/b/1/c.jpg");
  // With null in place of the rules the function leaves the object as it was, whereas with rules
  // it clears old fields first.
  TInfo untouched;
  untouched.SetItems(QStringLiteral("k"), QStringLiteral("v"));
  MatchBookInfo(untouched, nullptr, html, QStringLiteral("http://h.com/"));
  EXPECT_EQ(untouched.Items(QStringLiteral("k")), "v");
  EXPECT_FALSE(IsBookInfoUrl(QStringLiteral("http://h.com/b/1/"), &cfg));
  EXPECT_FALSE(IsBookInfoUrl(QStringLiteral("http://h.com/b/1/"), nullptr));
}

TEST(PageFuncs, ChapterNumbers) {
  struct TCase {
    const char *Title;
    int Number;
    const char *Text;
  };
  // Digits joined by units are added up: 一百二十五 is 1*100 + 2*10 + 5. Digits without units are read
  // by place, so 一二五 is 125 as well. A volume number does not count: "第12卷 第3章" gives 3, and a
  // title with a volume alone gives -1 and an empty text.
  const TCase cases[] = {
      {"第一百二十五章 归途", 125, "一百二十五"},
      {"第12卷 第3章 雨夜", 3, "3"},
      {"Chapter 7 ends", 7, "7"},
      {"序言", -1, ""},
      {"", -1, ""},
      {"第一二五章", 125, "一二五"},
      {"第两百章", 200, "两百"},
      {"第十二章 归来", 12, "十二"},
      {"第3卷", -1, ""},
      {"第贰拾回", 20, "贰拾"},
  };
  for (const TCase &c : cases) {
    // Both outputs start with values that no title in the table yields, so a call that finds no
    // number must still write -1 and the empty text.
    int number = 0;
    QString text = QStringLiteral("stale");
    ParseChapterNumber(QString::fromUtf8(c.Title), number, text);
    EXPECT_EQ(number, c.Number) << c.Title;
    EXPECT_EQ(text, QString::fromUtf8(c.Text)) << c.Title;
  }
}

TEST(PageFuncs, DigitTables) {
  // Only the full-width digits change; the full-width letter between them stays as it is.
  EXPECT_EQ(ChineseDigitsToArabic(QStringLiteral("第１２３章ａ０９")), QStringLiteral("第123章ａ09"));
  EXPECT_TRUE(IsAllDigitChars(QStringLiteral("一二两零壹玖19")));
  // 十 stands for a unit, not for a single digit, so a text that holds it cannot be converted
  // character by character.
  EXPECT_FALSE(IsAllDigitChars(QStringLiteral("一十")));
  // Each character gives one digit by its place: 壹, 两, 零, 九 become 1, 2, 0, 9. Others, like the x,
  // are copied.
  EXPECT_EQ(DigitCharsToArabic(QStringLiteral("壹两零九x")), QStringLiteral("1209x"));
}

TEST(PageFuncs, HostilePagesEndInBoundedTime) {
  // Anchors without href, unclosed tags and author labels without an end,
  // several MB of them: every function ends, and finds nothing odd.
  QString unit = QStringLiteral("<a class=\"x\" title=\"") + QString(40, u'a') +
                 QStringLiteral("\" <a <b><a href=\"x") + QString(20, u' ') + QStringLiteral("<img alt=\"") +
                 QStringLiteral("作者：").repeated(5) + QStringLiteral("<div>") + QString(10, u'<') + u'\n';
  // About two million characters without one usable chapter link, then a single proper one. It
  // must still be found, so the unclosed quotes and tags before it may not swallow the end of the
  // page.
  const QString html = unit.repeated(2 * 1024 * 1024 / unit.size()) + QStringLiteral("<a href=\"/b/1.html\">一</a>");
  // The image expression runs into the time bound of a search here; a
  // short bound keeps the test quick.
  const TRegExpLimits limits = RegExpLimits();
  // The limits hold for the whole process. The old ones are kept aside and put back below, or the
  // tests that follow would search with a bound of 100 ms.
  TRegExpLimits quick = limits;
  quick.TimeLimitMs = 100;
  SetRegExpLimits(quick);
  SetPageWalkPauses(false);
  QElapsedTimer timer;
  timer.start();
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  MatchChapters(urls, titles, vips, html, QStringLiteral("http://h.com/b/"), QStringLiteral("/b/(*).html"));
  QString prev;
  QString next;
  // The results of this and the next four calls are not looked at; what counts is that each one
  // returns within the common time below.
  MatchChapterPageLinks(prev, next, html, QStringLiteral("http://h.com/b/"));
  MatchChapterContent(html, QStringLiteral("http://h.com/b/"));
  MatchAuthor(html);
  MatchImg(html, QStringLiteral("http://h.com/"), QStringLiteral("(*)"));
  MatchInfoList(html, QString(), QStringLiteral("<a(#x)<img(#y)</div>"), nullptr, nullptr);
  SetPageWalkPauses(true);
  SetRegExpLimits(limits);
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_EQ(urls, QStringList{"http://h.com/b/1.html"});
}

TEST(PageFuncs, WalkPausesYieldButStayShort) {
  // Set here explicitly, since this test is about the pauses and must not depend on what ran
  // before it. The pauses may neither lose one of the 40 links nor add up to seconds.
  SetPageWalkPauses(true);
  QString html;
  for (int k = 0; k < 40; ++k) {
    html += QStringLiteral("<a href=\"%1.html\">%1</a>").arg(k);
  }
  QElapsedTimer timer;
  timer.start();
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  EXPECT_EQ(MatchChapters(urls, titles, vips, html, QStringLiteral("http://h.com/b/"), QStringLiteral("/b/(*).html")),
            40);
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(PageFuncsTest, SeveralThreadsAtOnce) {
  // Each call owns its expressions and results; the digit tables and the
  // rules are only read.
  const QString catalogue = FixturePage(QStringLiteral("a"), QStringLiteral("/book/1/list.html"));
  const QString chapter = FixturePage(QStringLiteral("a"), QStringLiteral("/book/1/1002.html"));
  const QString base = OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/"));
  // Both rules are fetched before the first thread starts, because Rules fills its map without a
  // lock.
  const QString rule = Rule(QStringLiteral("testsite"), "url_chapter");
  const QString content = Rule(QStringLiteral("testsite"), "pat_content");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) {
        TArrStr urls;
        TArrStr titles;
        TArrStr vips;
        TInfo images;
        int number = 0;
        QString text;
        ParseChapterNumber(QStringLiteral("第一百二十五章"), number, text);
        // The operands run from left to right, so the pictures are counted only after
        // MatchChapterContent has filled the object. The expected numbers are 12 chapters, 2
        // pictures and chapter 125.
        if (MatchChapters(urls, titles, vips, catalogue, base + QStringLiteral("list.html"), rule) != 12 ||
            MatchChapterContent(chapter, base + QStringLiteral("1002.html"), content, &images).isEmpty() ||
            images.Count() != 2 || number != 125) {
          // The threads only count their failures; the one check is made on the test's own thread
          // after all of them have ended.
          ++failures;
        }
      }
    });
  }
  // The threads use the local texts and the counter by reference, so they must be joined before
  // the function returns.
  for (std::thread &t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

// ---- the script module ----

QString RunScript(const QString &source, const std::function<void(TfsScript *)> &setup = {}) {
  // Runs before every script, so registering the module again in the same process has to do no
  // harm.
  RegisterPageFunctionsModule();
  return stdlibtest::RunInProcess(source, setup);
}

TEST_F(PageFuncsTest, ModuleRegistersTheNineFunctionsWithoutCategory) {
  RegisterPageFunctionsModule();
  TfsScript *global = stdlibtest::Global();
  for (const char *name : {"SUrl2Reg", "MatchChapters", "SortChapters", "MatchChapterPageLinks", "MatchChapterContent",
                           "MatchTitle", "MatchAuthor", "MatchLink", "MatchImg"}) {
    TfsMethodHelper *method = FindScriptMethod(global, QLatin1String(name));
    ASSERT_TRUE(method) << name;
    EXPECT_EQ(method->Category(), "") << name;
  }
  EXPECT_EQ(FindScriptMethod(global, QStringLiteral("MatchChapters"))->ParamCount(), 6);
  // The lists are var parameters: the function fills the caller's own variables, which is how a
  // script gets its chapters back beside the returned count.
  EXPECT_TRUE(FindScriptMethod(global, QStringLiteral("MatchChapters"))->GetParamItem(0)->IsVarParam());
  // Page and address are enough; the pattern and the picture object may be left out, and the
  // scripts below call it with three and with four arguments.
  EXPECT_EQ(FindScriptMethod(global, QStringLiteral("MatchChapterContent"))->RequiredParamCount(), 2);
}

TEST_F(PageFuncsTest, ScriptsCallThePageFunctions) {
  const QString catalogue = FixturePage(QStringLiteral("a"), QStringLiteral("/book/1/list.html"));
  const QString chapter = FixturePage(QStringLiteral("a"), QStringLiteral("/book/1/1002.html"));
  TInfo images;
  // The values the script uses but does not declare come from the setup function. The list is
  // printed before SortChapters runs, so those lines show the order MatchChapters gave.
  const QString out =
      RunScript(QStringLiteral(R"js(#language js
var urls = [""]; var titles = [""]; var vips = [""];
var n = MatchChapters(urls, titles, vips, catalogue, base + "list.html", rule);
print(n); print(urls[0]); print(titles[11]); print(vips[5]);
SortChapters(titles, urls, "(reg)(\d+)");
var p = ""; var q = "";
MatchChapterPageLinks(p, q, chapter, base + "1002.html");
print(p); print(q);
var text = MatchChapterContent(chapter, base + "1002.html", pat, images);
print(Length(text) > 0);
print(MatchTitle("<h1>标题</h1>", "<h1>(*)</h1>"));
print(MatchAuthor("作者：某某</p>"));
print(MatchLink(chapter, base + "1002.html", "(*)/1003.html"));
print(MatchImg(chapter, base + "1002.html", "(*)star(*)"));
print(SUrl2Reg("a(*)b"));
print(MatchChapterContent("<p>x</p>", "http://h/", "<p>(*)</p>"));
)js"),
                [&](TfsScript *script) {
                  script->AddVariable(QStringLiteral("catalogue"), QStringLiteral("String"), Variant(catalogue));
                  script->AddVariable(QStringLiteral("chapter"), QStringLiteral("String"), Variant(chapter));
                  script->AddVariable(QStringLiteral("base"), QStringLiteral("String"),
                                      Variant(OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/"))));
                  script->AddVariable(QStringLiteral("rule"), QStringLiteral("String"),
                                      Variant(Rule(QStringLiteral("testsite"), "url_chapter")));
                  script->AddVariable(QStringLiteral("pat"), QStringLiteral("String"),
                                      Variant(Rule(QStringLiteral("testsite"), "pat_content")));
                  // A script cannot hold the C++ object itself and gets its handle as an integer.
                  // The object has to outlive the run, as the script fills it and the count is
                  // read afterwards.
                  script->AddVariable(QStringLiteral("images"), QStringLiteral("Integer"), Variant(images.Handle()));
                });
  const QString base = OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/"));
  // One entry for each print, in the order of the script; a print added there needs its line here
  // at the same place.
  const QStringList expected = {QStringLiteral("12"),
                                base + QStringLiteral("1001.html"),
                                QStringLiteral("第十二章 归来"),
                                QStringLiteral("0"),
                                base + QStringLiteral("1001.html"),
                                base + QStringLiteral("1003.html"),
                                QStringLiteral("True"),
                                QStringLiteral("标题"),
                                QStringLiteral("某某"),
                                base + QStringLiteral("1003.html"),
                                OfflineUrl(QStringLiteral("a"), QStringLiteral("/img/star.png")),
                                QStringLiteral(R"(/a(.*?)b/is)"),
                                QStringLiteral("x")};
  EXPECT_EQ(out, expected.join(u'\n'));
  EXPECT_EQ(images.Count(), 2);
}

TEST_F(PageFuncsTest, ScriptsInPascalAndForgedObjectHandles) {
  // The sort key is the digit after c, and the second list moves with the first: c1, c2, c3 with
  // 一, 二, 三, of which the first and last pairs are printed. Handle 0 means no picture object and
  // the text comes back as usual; 12345 belongs to no object, so the script ends with an error as
  // the last line of its output.
  const QString out = RunScript(QStringLiteral(R"pas(#language pascal
var a, b: Variant;
begin
  a := ['c3', 'c1', 'c2'];
  b := ['三', '一', '二'];
  SortChapters(a, b, '(reg)c(\d)');
  print(a[0] + b[0] + a[2] + b[2]);
  print(MatchChapterContent('<p>x</p>', 'http://h/', '<p>(*)</p>', 0));
  print(MatchChapterContent('<p>x</p>', 'http://h/', '<p>(*)</p>', 12345));
end.
)pas"));
  EXPECT_EQ(out, QStringLiteral("c1一c3三\nx\nerror: Invalid object reference"));
}

}  // namespace
