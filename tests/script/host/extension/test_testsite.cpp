// The local test site end to end: its packages installed into a manager,
// the rules found for each site by URL, its pages fetched over loopback
// (search in UTF-8 and GBK, a redirecting search, gzip, cookies, BUY /
// LOGIN / RETRY, a 500, images with a 404) and read with the page-parsing
// functions into the results that site/expected.json promises.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/uHttpGet.h"
#include "common/uPublicFuncPattern.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::TTestSite;

// The built-in result-list patterns of the book-search thread.
const QString kBuiltinSearchPatterns = QStringLiteral(
    R"pat(<td class="odd"><a href="(#地址,[^"]*?)"[^>]*?>(#标题,.*?)</a>[\s\S]*?k">(#章节,.*?)</[\s\S]*?d">(#作者,[^<]*?)</td>||<tr>\s+<td[^>]*?>\[(?:<[^>]*?>)?(#分类)(?:</a>)?\][\s\S]*?href="(#地址,[^"]*?)"[^>]*?>(#标题)<[\s\S]*?<a[^>]*?_blank">(#章节)</a></td>[\s\S]*?odd">(#作者,[^<]*?)</td>)pat");

// The tests share one extension manager, built before the first of them runs, so they may read its
// rules but should not change them. The proxy environment and the online check are set again for
// each test in SetUp.
class TestSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetPageWalkPauses(false);
    ASSERT_TRUE(Site().Ready());
    // The manager gets folders of its own, so the rules that the tests find come from the three
    // packages imported below and not from an installed program.
    FManager = new TqdExtensionManage(qdtest::FreshDir(QStringLiteral("site-system")),
                                      qdtest::FreshDir(QStringLiteral("site-user")),
                                      qdtest::FreshDir(QStringLiteral("site-settings")));
    const QString dir = qdtest::FreshDir(QStringLiteral("site-packages"));
    // MakePackage is given a full file path with FreshDir's result as its prefix, so that result
    // has to end in a slash. An empty string from ExtensionImport counts as success; other text
    // fails the assertion and shows in its message.
    for (const char *name : {"testsite", "testsite2", "adblock"}) {
      ASSERT_EQ(FManager->ExtensionImport(Site().MakePackage(QLatin1String(name), dir + QLatin1String(name) + ".qde")),
                "");
    }
  }
  static void TearDownTestSuite() {
    // If the set-up stopped before the manager was made, FManager is still null from its
    // definition and delete does nothing.
    delete FManager;
    FManager = nullptr;
    SetPageWalkPauses(true);
  }
  void SetUp() override {
    // Both spellings go, since environment names differ by case on Unix. A proxy taken over from
    // the shell that starts the tests could otherwise catch requests meant for the loopback site.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    SetOnlineProvider([] { return true; });
  }
  void TearDown() override { SetOnlineProvider(nullptr); }

  static TTestSite &Site() { return TTestSite::Instance(); }
  // Puts the running site's two hosts into a text of expected.json. The order of the replacements
  // does not matter: "@HOST@" is no part of "@HOST2@", where a 2 stands before the closing sign.
  // The parameter is a copy, because replace changes the string in place.
  static QString Fill(QString text) {
    return text.replace(QStringLiteral("@HOST@"), Site().HostA()).replace(QStringLiteral("@HOST2@"), Site().HostB());
  }
  static QJsonObject Expected() {
    return QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json")))
        .object();
  }

  // One GET as the reader makes it: decoded text, with the site's cookie.
  struct TPage {
    int Code = -1;
    QString Text;
    QString FinalUrl;
  };
  // Uses a new THttpThread per call, so a cookie header set for one fetch does not carry over to
  // the next. The status and the address are read after HttpRequest returns; after a redirect the
  // address is the target's, which the search test compares.
  TPage Fetch(const QString &url, const QString &cookie = QString()) {
    THttpThread thread;
    thread.Http().Proxy().Mode = PROXY_NONE;
    if (!cookie.isEmpty()) {
      thread.Http().Request().CustomHeaders = QStringList{QStringLiteral("Cookie: ") + cookie};
    }
    TPage page;
    page.Text = VarToStr(thread.HttpRequest(url, QString(), QStringLiteral("GET"), QString(), QString(), 0, false));
    page.Code = thread.Http().ResponseCode();
    page.FinalUrl = thread.Http().URL();
    return page;
  }
  // Asks the site how many requests it has counted for a path. The path is appended unescaped, and
  // toInt turns an answer that is not a number into 0.
  int Hits(const QString &path) { return Fetch(Site().A(QStringLiteral("/__hits?path=")) + path).Text.toInt(); }

  static TqdExtensionManage *FManager;
};
TqdExtensionManage *TestSiteTest::FManager = nullptr;

TEST_F(TestSiteTest, RulesAreFoundForSiteAAndNoneForSiteB) {
  const TSiteInfoRef a = FManager->FindSiteInfo(Site().A(QStringLiteral("/book/1/1001.html")));
  EXPECT_EQ(a->Items(QStringLiteral("name")), "testsite");
  EXPECT_TRUE(a->Items(QStringLiteral("url_search")).contains(Site().HostA()));
  EXPECT_EQ(FManager->FindSiteInfo(Site().B(QStringLiteral("/novel/c1.html"))), FManager->DefaultInfo());
  EXPECT_TRUE(FManager->MatchFilter(Site().B(QStringLiteral("/ads/banner.png"))));
  EXPECT_FALSE(FManager->MatchFilter(Site().B(QStringLiteral("/novel/img/bridge.png"))));
  EXPECT_EQ(FManager->Snapshot()->Find(QStringLiteral("testsite2"))->Info.Items(QStringLiteral("domain")), "");
}

TEST_F(TestSiteTest, SearchPagesGiveTheExpectedRecords) {
  const TSiteInfoRef rules = FManager->FindSiteInfo(Site().A(QStringLiteral("/")));
  for (const QJsonValue value : Expected().value(QStringLiteral("searches")).toArray()) {
    const QJsonObject entry = value.toObject();
    const QString url = Fill(entry.value(QStringLiteral("url")).toString());
    SCOPED_TRACE(url.toStdString());
    const TPage page = Fetch(url);
    ASSERT_EQ(page.Code, 200);
    // A search that the site answers with a redirect ends on a book page, so there is no result
    // list to read. The final address must pass the rules' test for book pages, and title and
    // author come from the page itself.
    if (entry.contains(QStringLiteral("redirect"))) {
      const QString target = Fill(entry.value(QStringLiteral("redirect")).toString());
      EXPECT_EQ(page.FinalUrl, target);
      EXPECT_TRUE(IsBookInfoUrl(page.FinalUrl, rules.get()));
      TInfo book;
      MatchBookInfo(book, rules.get(), page.Text, page.FinalUrl);
      EXPECT_EQ(book.Items(QStringLiteral("title")), QStringLiteral("旧城往事"));
      EXPECT_EQ(book.Items(QStringLiteral("author")), QStringLiteral("林三"));
      continue;
    }
    const QString patterns =
        entry.value(QStringLiteral("patterns")).toString() == QLatin1String("builtin")
            ? rules->Items(QStringLiteral("pat_search")) + QStringLiteral("||") + kBuiltinSearchPatterns
            : rules->Items(QStringLiteral("pat_search"));
    QJsonArray records;
    // The callback runs per record found and copies four fields. QJsonObject compares keys and
    // values, so a record in expected.json must hold exactly these four, and the array comparison
    // also fixes the order of the records.
    MatchInfoList(page.Text, url, patterns, nullptr, [&](TInfo &fields, bool &) {
      QJsonObject record;
      for (const char *key : {"地址", "标题", "作者", "章节"}) {
        record.insert(QString::fromUtf8(key), fields.Items(QString::fromUtf8(key)));
      }
      records.append(record);
    });
    QJsonArray expected;
    for (const QJsonValue record : entry.value(QStringLiteral("records")).toArray()) {
      QJsonObject filled = record.toObject();
      filled.insert(QStringLiteral("地址"), Fill(filled.value(QStringLiteral("地址")).toString()));
      expected.append(filled);
    }
    EXPECT_EQ(records, expected);
    if (entry.contains(QStringLiteral("next"))) {
      EXPECT_EQ(MatchURL(page.Text, url, rules->Items(QStringLiteral("pat_search_nextpage"))),
                Fill(entry.value(QStringLiteral("next")).toString()));
    }
  }
}

TEST_F(TestSiteTest, CataloguesAndChaptersOverTheWire) {
  for (const QJsonValue value : Expected().value(QStringLiteral("catalogues")).toArray()) {
    const QJsonObject entry = value.toObject();
    TArrStr urls;
    TArrStr titles;
    TArrStr vips;
    // MatchChapters adds to the same three lists page after page, so a catalogue spread over
    // several pages ends as one list. Its length is asserted before the loop below because
    // chapters is indexed by the same k.
    for (const QJsonValue page : entry.value(QStringLiteral("pages")).toArray()) {
      const QString url = Fill(page.toString());
      const TSiteInfoRef rules = FManager->FindSiteInfo(url);
      MatchChapters(urls, titles, vips, Fetch(url).Text, url, rules->Items(QStringLiteral("url_chapter")));
    }
    const QJsonArray chapters = entry.value(QStringLiteral("chapters")).toArray();
    ASSERT_EQ(urls.size(), chapters.size());
    for (int k = 0; k < urls.size(); ++k) {
      EXPECT_EQ(urls[k], Fill(chapters[k].toArray()[0].toString()));
    }
  }
  for (const QJsonValue value : Expected().value(QStringLiteral("chapters")).toArray()) {
    const QJsonObject entry = value.toObject();
    const QString url = Fill(entry.value(QStringLiteral("page")).toString());
    if (url.startsWith(QLatin1String("https:")) || url.endsWith(QLatin1String("/1008.html"))) {
      continue;  // no TLS here; the busy page has a test of its own
    }
    SCOPED_TRACE(url.toStdString());
    const TSiteInfoRef rules = FManager->FindSiteInfo(url);
    // The cookie that the site's rules carry is sent along; with a wrong one, a page such as
    // /vip/2/2003.html answers LOGIN instead of its text.
    const TPage page = Fetch(url, rules->Items(QStringLiteral("user_cookie")));
    ASSERT_EQ(page.Code, 200);
    EXPECT_EQ(MatchChapterContent(page.Text, url, rules->Items(QStringLiteral("pat_content"))),
              Fill(entry.value(QStringLiteral("text")).toString()));
  }
}

TEST_F(TestSiteTest, SitePagesThatRefuseRetryOrFail) {
  // The site keeps its request counts between tests, and the answer of /book/1/1008.html depends
  // on them. From zero, the table's request is the first and gives RETRY, the one after the loop
  // is the second and gives the text, and Hits then reports 2. Another fetch of that page in
  // between would shift this.
  Fetch(Site().A(QStringLiteral("/__reset")));
  struct TCase {
    const char *Path;
    const char *Cookie;
    int Code;
    const char *Body;
  };
  const TCase cases[] = {
      {"/book/1/1006.html", "", 200, "BUY"},
      {"/book/1/1007.html", "", 200, "LOGIN"},
      {"/book/1/1010.html", "", 200, "LOGIN"},      // no cookie
      {"/vip/2/2003.html", "vip=0", 200, "LOGIN"},  // the wrong cookie
      {"/book/1/1009.html", "", 500, "<html><body>server error</body></html>"},
      {"/book/1/1008.html", "", 200, "RETRY"},  // busy on the first request
      {"/img/missing.png", "", 404, "not found"},
  };
  for (const TCase &c : cases) {
    const TPage page = Fetch(Site().A(QLatin1String(c.Path)), QLatin1String(c.Cookie));
    EXPECT_EQ(page.Code, c.Code) << c.Path;
    if (c.Code == 200) {
      EXPECT_EQ(page.Text, QLatin1String(c.Body)) << c.Path;
    }
  }
  EXPECT_TRUE(Fetch(Site().A(QStringLiteral("/book/1/1008.html"))).Text.contains(QStringLiteral("第二次敲门")));
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1008.html")), 2);
  EXPECT_TRUE(Fetch(Site().A(QStringLiteral("/book/1/1010.html")), QStringLiteral("vip=1"))
                  .Text.contains(QStringLiteral("通行证")));
  // The gzip-compressed chapter, and images with a replacement for the 404.
  EXPECT_TRUE(Fetch(Site().A(QStringLiteral("/book/1/1011.html"))).Text.contains(QStringLiteral("压缩舱")));
  for (const char *image : {"/img/star.png", "/img/star2.png", "/img/cover1.png"}) {
    THttpGet client;
    client.Proxy().Mode = PROXY_NONE;
    client.ApplyProxy(QStringLiteral("http"));
    // The byte 0x89 and the letters PNG open a PNG file. The hex escape ends after 89 because P is
    // no hex digit.
    EXPECT_TRUE(client.Get(Site().A(QLatin1String(image))).startsWith("\x89PNG")) << image;
  }
  // The site reports the latest request for the path. That is the one with vip=1 above, not the
  // table's request without a cookie, so this shows that the header reached the server.
  const QJsonObject last =
      QJsonDocument::fromJson(Fetch(Site().A(QStringLiteral("/__last?path=/book/1/1010.html"))).Text.toUtf8()).object();
  EXPECT_EQ(last.value(QStringLiteral("cookie")).toString(), "vip=1");
}

TEST_F(TestSiteTest, SiteWithoutRulesByTheShapeOfItsPages) {
  const QString url = Site().B(QStringLiteral("/novel/index.html"));
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  EXPECT_EQ(MatchChapters(urls, titles, vips, Fetch(url).Text, url), 3);
  EXPECT_EQ(urls.value(2), Site().B(QStringLiteral("/novel/c3.html")));
  QString prev;
  QString next;
  // The middle of the three chapters is taken because it has a neighbour on both sides.
  MatchChapterPageLinks(prev, next, Fetch(urls[1]).Text, urls[1]);
  EXPECT_EQ(prev, urls[0]);
  EXPECT_EQ(next, urls[2]);
  EXPECT_EQ(MatchAuthor(Fetch(url).Text), QStringLiteral("无名氏"));
}

}  // namespace
