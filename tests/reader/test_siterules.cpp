// The reader's rules on plain values: URL kinds by the test site's rules,
// search URL templates, the cleaning of chapter text, the object texts of
// catalogues read as data, book ids and the names of chapter files, and the
// chapter splitter of imported texts.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <vector>

#include "common/uGlobalJS.h"
#include "fixtures/qdTestSite.h"
#include "platform/uCodePage.h"
#include "reader/uCatelogText.h"
#include "reader/uChapterSplitter.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uSiteRules.h"
#include "script/host/extension/uExtension.h"
#include "support/qdTestSupport.h"

namespace {

// Pins down the reader's plain-value rules by comparing each result with a fixed text, kind or
// bound. Site rules come either from the fixture extension, loaded once and shared, or from small
// sets that Rules builds for one test. The catalogue tests run in a circle of parsing, changing,
// writing and parsing again, so the reader and the writer are checked against each other. The
// splitter reports through a callback, and Split turns those calls into a list that can be
// compared.
const TInfo &TestSiteRules() {
  // The lambda runs on the first call only. The extension then lives until the process ends, which
  // keeps the returned reference valid for every test that asks for it.
  static std::unique_ptr<TqdExtension> site = [] {
    // Loads a copy in a fresh folder, so the extension never works on the fixture folder itself.
    const QString folder = qdtest::CopyFixtureExtension(
        QStringLiteral("testsite"), qdtest::FreshDir(QStringLiteral("rules")) + QStringLiteral("testsite"));
    auto made = std::make_unique<TqdExtension>(QStringLiteral("testsite"), folder);
    made->ReadXML(QString());
    return made;
  }();
  return site->Info;
}

// Keys are Latin-1 literals, while values are QString so that they can hold Chinese text. The
// caller owns the result; a temporary such as *Rules(...) lasts only until the end of the full
// expression it stands in.
std::unique_ptr<TInfo> Rules(std::initializer_list<std::pair<const char *, QString>> pairs) {
  auto info = std::make_unique<TInfo>(true);
  for (const auto &[key, value] : pairs) {
    info->SetItems(QLatin1String(key), value);
  }
  return info;
}

// ---- URL kinds ----

TEST(SiteRules, UrlKindsOfTheTestSiteAreTheExpectedOnes) {
  const QJsonObject expected =
      QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json"))).object();
  const std::map<QString, TUrlType> kinds{
      {QStringLiteral("info"), UTInfo}, {QStringLiteral("list"), UTList}, {QStringLiteral("chapter"), UTContent}};
  // An entry is a pair of address and kind name. A name missing from the map makes at() throw, so
  // a misspelt kind fails the test.
  for (const QJsonValue value : expected.value(QStringLiteral("url_kinds")).toArray()) {
    const QString url = value.toArray().at(0).toString().replace(QStringLiteral("@HOST@"), qdtest::OfflineHostA);
    SCOPED_TRACE(url.toStdString());
    EXPECT_EQ(GetUrlType(url, TestSiteRules(), false), kinds.at(value.toArray().at(1).toString()));
  }
  EXPECT_EQ(
      GetUrlType(qdtest::OfflineUrl(QStringLiteral("a"), QStringLiteral("/search.php?key=x")), TestSiteRules(), true),
      UTSearch);
}

TEST(SiteRules, UrlKindsWithoutRulesAndWithBothPatterns) {
  const TInfo none(true);
  // Without rules the third argument picks the fallback: the same address is a list page with
  // false and a search page with true.
  EXPECT_EQ(GetUrlType(QStringLiteral("http://x/book/1.html"), none, false), UTList);
  EXPECT_EQ(GetUrlType(QStringLiteral("http://x/book/1.html"), none, true), UTSearch);
  // This address is taken for an info page even with an empty rule set.
  EXPECT_EQ(GetUrlType(QStringLiteral("http://x/modules/ArticleInfo.php?id=3"), none, false), UTInfo);
  // The address /b/1.html fits both patterns, and the info pattern wins over the chapter pattern.
  const auto both = Rules({{"url_info", QStringLiteral("/b/(*)")}, {"url_chapter", QStringLiteral("/b/(*).html")}});
  EXPECT_EQ(GetUrlType(QStringLiteral("http://x/b/1.html"), *both, false), UTInfo);
  // A number that stands for no kind gives the second argument back, as 7 does here; 2 is a known
  // kind, so the fallback is ignored.
  EXPECT_EQ(UrlTypeOf(7, UTList), UTList);
  EXPECT_EQ(UrlTypeOf(2, UTList), UTContent);
}

// ---- search URL templates ----

TEST(SiteRules, SearchTemplatesAreFilledForTheKind) {
  // A replacement is written as old||new, so search.php becomes find.php in the last case and the
  // query stays as it was.
  const auto replacing = Rules({{"pat_url_replace", QStringLiteral("search.php||find.php")}});
  const TInfo &rules = *replacing;
  const TInfo none(true);
  // The key 林 shows which encoding was used: %E6%9E%97 is UTF-8, %C1%D6 is GBK and %u6797 is the
  // escape form of its code point. $page becomes 1, $hot and $new become empty, and the part from
  // # on is dropped. A template without a placeholder for the wanted kind expands to an empty
  // text, as $utf8author does when asked for "key".
  struct TCase {
    const char *Template;
    const char *Kind;
    const TInfo *Rules;
    const char *Expected;
  } cases[] = {
      {"http://s/search.php?key=$utf8key&page=$page#more", "key", &none, "http://s/search.php?key=%E6%9E%97&page=1"},
      {"http://s/s?k=$KEY&x=$hot$new", "key", &none, "http://s/s?k=%C1%D6&x="},
      {"http://s/s?k=$escapekey", "key", &none, "http://s/s?k=%u6797"},
      {"http://s/s?a=$utf8author", "author", &none, "http://s/s?a=%E6%9E%97"},
      {"http://s/s?a=$utf8author", "key", &none, ""},
      {"http://s/top.html", "key", &none, ""},
      {"http://s/search.php?key=$utf8key", "key", &rules, "http://s/find.php?key=%E6%9E%97"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Template);
    EXPECT_EQ(ExpandSearchUrl(QLatin1String(c.Template), QStringLiteral("林"), QLatin1String(c.Kind), *c.Rules),
              QString::fromUtf8(c.Expected));
  }
}

TEST(SiteRules, ChapterTextIsCleanedInOrder) {
  // Nothing after the || means that the matched text is deleted.
  const auto rules = Rules({{"user_replace", QStringLiteral("（本站广告）||")}});
  // Tags are not removed: their angle brackets turn into &lt and &gt, without a semicolon. The
  // third argument is a second replacement list in the same old||new form, applied along with the
  // site's own.
  EXPECT_EQ(CleanChapterText(QStringLiteral("<b>正文</b>（本站广告）坏词"), *rules, QStringLiteral("坏词||好词")),
            QStringLiteral("&ltb&gt正文&lt/b&gt好词"));
  // A rule that does not compile is passed over.
  EXPECT_EQ(CleanChapterText(QStringLiteral("a"), *Rules({{"user_replace", QStringLiteral("(reg)(||x")}}), QString()),
            QStringLiteral("a"));
}

// ---- object texts of catalogues ----

QString Members(const Variant &object) {
  QStringList out;
  // The variant must hold a TJSObject, because the result of the cast is used as it is.
  const auto *data = dynamic_cast<const TJSObject *>(object.ToDispatch().get());
  for (const TJSObject::TMember &m : data->Members()) {
    // The kind number tells apart values that print alike: count:"12" gives 12/7 as text, while
    // index:3 gives 3/2 as an integer.
    out << m.Name + QLatin1Char('=') + (m.Value.IsNull() ? QStringLiteral("null") : VarToStr(m.Value)) +
               QLatin1Char('/') + QString::number(m.Value.Kind());
  }
  return out.join(QLatin1Char(';'));
}

TEST(CatelogText, MemberTextsAreReadAsData) {
  struct TCase {
    const char *Text;
    const char *Members;  // name=value/kind; ... (empty: refused)
  } cases[] = {
      {R"(id:"0123",title:"星河",count:"12")", "id=0123/7;title=星河/7;count=12/7"},
      {R"( "id" : "a\"b\\c\u0041\x41\n" , n:-12, f:1.5e3, t:true, z:null, )",
       "id=a\"b\\cAA\n/7;n=-12/2;f=1500/4;t=True/5;z=null/1"},
      {R"(url:'x',index:3)", "url=x/7;index=3/2"},
      {R"(big:12345678901)", "big=12345678901/4"},
      {"", ""},
      {R"(a:"x"+alert(1))", nullptr},
      {R"(a:alert(1))", nullptr},
      {R"(a:"x")"
       "\n"
       R"(,b:"y)",
       nullptr},
      {"a:\"line\nbreak\"", nullptr},
      {R"(a:"\u{1F600}",b:"\u{110000}")", nullptr},
      {R"(:"x")", nullptr},
      {R"(a:"x",,b:"y")", nullptr},
      {R"(a:"x")", "a=x/7"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TCatelogMembers members;
    QString error;
    const bool ok = ParseCatelogMembers(QString::fromUtf8(c.Text), members, &error);
    // A null Members marks a text that must be refused, with a reason in error. The empty text is
    // not such a case: it parses to no members.
    if (!c.Members) {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(Members(CatelogMembersToVariant(members)), QString::fromUtf8(c.Members));
  }
}

TEST(CatelogText, WritingKeepsTheStoredFormAndEscapesEverything) {
  TCatelogMembers members;
  ASSERT_TRUE(ParseCatelogMembers(QStringLiteral(R"(id:"1","title":"旧",count:3)"), members));
  // TITLE finds the member stored as title whatever the case, and the member keeps its place, its
  // spelling and its quotes. A name not found, like isover below, is added at the end.
  SetCatelogMember(members, QStringLiteral("TITLE"), QStringLiteral("新\"\\\r\n\u2028</script>"));
  SetCatelogMember(members, QStringLiteral("isover"), QStringLiteral("1"));
  const QString text = WriteCatelogMembers(members);
  // The < is written as \x3C so that the text cannot close a script element around it, and U+2028
  // is escaped because older JavaScript treats it as a line break inside a string.
  EXPECT_EQ(text, QStringLiteral(R"(id:"1","title":"新\"\\\r\n\u2028\x3C/script>",count:3,"isover":"1")"));
  TCatelogMembers again;
  ASSERT_TRUE(ParseCatelogMembers(text, again));
  EXPECT_EQ(CatelogMemberValue(again, QStringLiteral("title")), QStringLiteral("新\"\\\r\n\u2028</script>"));
  // Every control character and lone surrogate is written escaped.
  QString raw;
  for (char16_t c = 0; c < 0x20; ++c) {
    raw += QChar(c);
  }
  raw += QChar(0xD800);
  const QString chapter = CatelogChapterText(QStringLiteral("u"), raw, QStringLiteral("0"), 1);
  // The text holds the 32 control characters, NUL included, and a high surrogate without its
  // partner. None may appear raw, yet parsing must give all 33 units back.
  for (const QChar c : chapter) {
    EXPECT_GE(c.unicode(), 0x20);
    EXPECT_FALSE(c.isSurrogate());
  }
  ASSERT_TRUE(ParseCatelogMembers(chapter, again));
  EXPECT_EQ(CatelogMemberValue(again, QStringLiteral("title")), raw);
  // A hash's pairs, names bare unless they would not read back.
  TInfo info(true);
  info.SetItems(QStringLiteral("a b"), QStringLiteral("1"));
  ASSERT_TRUE(ParseCatelogMembers(InfoMembersText(info), again));
  EXPECT_EQ(CatelogMemberValue(again, QStringLiteral("a b")), QStringLiteral("1"));
}

// ---- ids and file names ----

TEST(BookNames, IdsAndFileNames) {
  EXPECT_TRUE(IsBookId(QStringLiteral("0123456789abcdef")));
  // An id is exactly sixteen lower-case hex digits, so capitals, fifteen or seventeen digits and
  // path characters all fail.
  for (const char *bad : {"0123456789ABCDEF", "0123456789abcde", "../../etc/passw", "0123456789abcdefa", ""}) {
    EXPECT_FALSE(IsBookId(QLatin1String(bad))) << bad;
  }
  EXPECT_EQ(BookIdOf(QStringLiteral("http://x/")).size(), 16);
  EXPECT_TRUE(IsBookId(BookIdOf(QStringLiteral("任何文本"))));
  EXPECT_TRUE(IsBareFileName(QStringLiteral("1-第一章.txt")));
  for (const char *bad : {"", ".", "..", "a/b", "..\\x", "/etc/passwd", "a:b", "a|b"}) {
    EXPECT_FALSE(IsBareFileName(QLatin1String(bad))) << bad;
  }
  // A long Chinese title fits 255 bytes of UTF-8 and keeps its number and ".txt".
  const QString name = ChapterFileName(9, QString(120, QChar(u'章')));
  // The title alone takes 120 × 3 = 360 bytes. "10-" and ".txt" use 7 of the 255, which leaves
  // room for at most 82 characters. The index counts from zero, so 9 is written as 10.
  EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(name.startsWith(QStringLiteral("10-章")));
  EXPECT_TRUE(name.endsWith(QStringLiteral("章.txt")));
  EXPECT_EQ(ChapterFileName(0, QStringLiteral("短")), QStringLiteral("1-短.txt"));
  // A pair of surrogates is never cut in half.
  const QString emoji = FitFileName(QString(300, QChar(u'a')).left(1) + QString::fromUcs4(U"😀").repeated(80) + ".txt");
  // One "a", eighty emoji of four bytes and ".txt" make 325 bytes. The single "a" shifts the emoji
  // so that byte 251, the last before the ending, falls inside one of them.
  EXPECT_LE(emoji.toUtf8().size(), 255);
  EXPECT_FALSE(emoji.chopped(4).back().isHighSurrogate());
}

// ---- the chapter splitter ----

struct TChapter {
  int Index;
  QString Title;
  QString Text;
  bool Last;
};

// Feeds the lines in order and collects what the splitter hands over. Finish must come last, since
// it delivers the text still pending after the final line.
std::vector<TChapter> Split(const QStringList &lines) {
  std::vector<TChapter> chapters;
  TChapterSplitter splitter([&](int index, const QString &title, const QString &text, bool last) {
    chapters.push_back({index, title, text, last});
  });
  for (const QString &line : lines) {
    splitter.AddLine(line);
  }
  splitter.Finish();
  return chapters;
}

TEST(ChapterSplitter, HeadingLines) {
  TChapterSplitter splitter([](int, const QString &, const QString &, bool) {});
  const auto heading = [&](const QString &line) { return splitter.IsHeading(line); };
  EXPECT_TRUE(heading(QStringLiteral("第一百二十三章 归来")));
  EXPECT_TRUE(heading(QStringLiteral("第 12 章")));
  EXPECT_TRUE(heading(QStringLiteral("番外 三 章 后记")));
  EXPECT_TRUE(heading(QStringLiteral("☆、星河")));
  EXPECT_TRUE(heading(QStringLiteral("第三节课很短")));
  // The same opening as the line above, but too long to pass as a heading of this form.
  EXPECT_FALSE(heading(QStringLiteral("第三节课") + QString(30, QChar(u'长'))));
  EXPECT_FALSE(heading(QStringLiteral("他走了第一百二十三四五六七步")));
  EXPECT_FALSE(heading(QStringLiteral("第一章") + QString(124, QChar(u'字'))));  // 250 bytes in GBK
  // 124 characters are 248 bytes in GBK, which is still short enough.
  EXPECT_TRUE(heading(QStringLiteral("第一章") + QString(121, QChar(u'字'))));
  // The leading number, the ☆、 mark, outer blanks and characters such as : and / are left out of
  // the title.
  EXPECT_EQ(TChapterSplitter::HeadingTitle(QStringLiteral("12.第一章 出发:上")), QStringLiteral("第一章 出发上"));
  EXPECT_EQ(TChapterSplitter::HeadingTitle(QStringLiteral("☆、星河")), QStringLiteral("星河"));
  EXPECT_EQ(TChapterSplitter::HeadingTitle(QStringLiteral(" 第二章 a/b ")), QStringLiteral("第二章 ab"));
}

TEST(ChapterSplitter, TextBeforeTheFirstHeadingJoinsTheFirstChapter) {
  const std::vector<TChapter> chapters =
      Split({QStringLiteral("序言"), QStringLiteral("第一章 启程"), QStringLiteral("正文一"),
             QStringLiteral("第二章 星图"), QStringLiteral("正文二")});
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].Title, QStringLiteral("第一章 启程"));
  // Because text came before it, the heading line stays in the chapter's text as well as giving
  // the title.
  EXPECT_EQ(chapters[0].Text, QStringLiteral("序言\r\n第一章 启程\r\n正文一"));
  EXPECT_EQ(chapters[1].Title, QStringLiteral("第二章 星图"));
  EXPECT_EQ(chapters[1].Text, QStringLiteral("\r\n正文二"));
  EXPECT_TRUE(chapters[1].Last);
  // A first heading without text before it titles the first chapter.
  const std::vector<TChapter> plain =
      Split({QStringLiteral("第一章 a"), QStringLiteral("x"), QStringLiteral("第二章 b"), QStringLiteral("第三章 c"),
             QStringLiteral("y")});
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].Title, QStringLiteral("第一章 a"));
  EXPECT_EQ(plain[0].Text, QStringLiteral("x"));
  EXPECT_EQ(plain[1].Title, QStringLiteral("第二章 b"));  // a heading right after a heading is text
  // A later chapter's text starts with a line break, whereas the first chapter's text above does
  // not.
  EXPECT_EQ(plain[1].Text, QStringLiteral("\r\n第三章 c\r\ny"));
}

TEST(ChapterSplitter, LongTextsAreCutIntoNumberedParts) {
  const QString line(100, QChar(u'字'));  // 200 bytes in GBK
  QStringList noHeading;
  for (int i = 0; i < 120; ++i) {
    noHeading << line;
  }
  const std::vector<TChapter> autos = Split(noHeading);
  // 120 lines of 200 bytes, with two-byte line breaks between them, come to about 24 KB: two full
  // parts and a rest.
  ASSERT_EQ(autos.size(), 3u);
  EXPECT_EQ(autos[0].Title, QStringLiteral("1(auto)"));
  EXPECT_EQ(autos[1].Title, QStringLiteral("2(auto)"));
  // The rest comes from Finish, and with no heading seen it has no title.
  EXPECT_EQ(autos[2].Title, QString());
  // A part may run over the limit by up to one line of 200 bytes; the 2 allows for a line break.
  EXPECT_GT(TextToAnsi(autos[0].Text).size(), TChapterSplitter::MaxPendingBytes - 2);
  EXPECT_LE(TextToAnsi(autos[0].Text).size(), TChapterSplitter::MaxPendingBytes + 200);

  QStringList parts{QStringLiteral("第一章 长")};
  for (int i = 0; i < 120; ++i) {
    parts << line;
  }
  parts << QStringLiteral("第二章 短") << QStringLiteral("尾");
  for (int i = 0; i < 60; ++i) {
    parts << line;
  }
  const std::vector<TChapter> chapters = Split(parts);
  QStringList titles;
  for (const TChapter &c : chapters) {
    titles << c.Title;
  }
  // Numbers start again at each heading. The piece that a new heading closes is numbered too,
  // hence (3), but the rest delivered by Finish keeps the bare title.
  EXPECT_EQ(titles,
            (QStringList{QStringLiteral("第一章 长(1)"), QStringLiteral("第一章 长(2)"), QStringLiteral("第一章 长(3)"),
                         QStringLiteral("第二章 短(1)"), QStringLiteral("第二章 短")}));
}

}  // namespace
