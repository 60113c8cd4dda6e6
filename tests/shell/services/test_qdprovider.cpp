// The provider of qd: pages on a fixture tree: the program folder, its
// system folder, two extensions with hooks, pages in GBK and UTF-8 and a
// cached body; addresses that try to leave the roots are refused, the
// folders the program and the engine write into serve no page, the picture
// folders pictures only, and pages past the bounds a page that says so.
// Also the program's own pages, whose shared head is a template.
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

#include "common/qdDataFile.h"
#include "common/uHttpCache.h"
#include "common/uPublicDef.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uLimits.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uQdProvider.h"
#include "shell/services/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

QByteArray Gbk(const QString &text) {
  return EncodeCodePage(text, 936);
}

class QdProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = qdtest::FreshDir(QStringLiteral("provider"));
    App = Root + QStringLiteral("app/");
    System = App + QStringLiteral("system/");
    Cache = App + QStringLiteral("data/cache/");
    UserRoot = App + QStringLiteral("data/user_extension/");
    SystemRoot = App + QStringLiteral("extension/");
    Write(App + QStringLiteral("skin/a.css"), "css");
    Write(System + QStringLiteral("home/index.htm"), "home page");
    Write(System + QStringLiteral("x/y.htm"), "y page");
    Write(System + QStringLiteral("search/index.htm"), "search page");
    Write(System + QStringLiteral("view/head.htm"), "<b>head</b>");
    Write(System + QStringLiteral("view/self.htm"), "[<!--{template self}-->]");
    Write(System + QStringLiteral("view/hooked.htm"), "T<!--{hook side_a}-->");
    Write(System + QStringLiteral("view/wide16.htm"), QByteArray("\xFF\xFE", 2) + Utf16(QStringLiteral("宽<i>w</i>")));
    Write(System + QStringLiteral("pages/local.htm"), "local");
    Write(System + QStringLiteral("pages/t.htm"),
          "<!--{template local}-->|<!--{template head}-->|<!--{template none}-->");
    Write(System + QStringLiteral("pages/deep.htm"), "<!--{template self}-->");
    Write(System + QStringLiteral("pages/hooks.htm"), "A<!--{hook side*}-->B<!--{hook top}-->C");
    Write(System + QStringLiteral("pages/loop.htm"), "<!--{hook loop}-->");
    Write(System + QStringLiteral("pages/nested.htm"), "<!--{template hooked}-->");
    Write(System + QStringLiteral("pages/wide.htm"), "<meta charset=\"utf-8\"><!--{template wide16}-->");
    Write(System + QStringLiteral("pages/gbk.htm"),
          Gbk(QStringLiteral("<meta charset=\"gbk\">中文<!--{template head}-->")));
    Write(System + QStringLiteral("pages/gbkhook.htm"),
          Gbk(QStringLiteral("<meta charset=\"gbk\">中文<!--{hook top}-->")));
    Write(System + QStringLiteral("pages/utf8.htm"),
          QStringLiteral("<meta charset=\"utf-8\">中文€<!--{template head}-->").toUtf8());
    Write(Root + QStringLiteral("outside.htm"), "outside");
    Write(Root + QStringLiteral("outside-cache.dat"), "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(Root + QStringLiteral("outside.htm")).constData(),
                        QFile::encodeName(System + QStringLiteral("link.htm")).constData()),
              0);
    // Two extensions, each with hooks; "beta" loads after "alpha".
    Write(SystemRoot + QStringLiteral("alpha/manifest.xml"),
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"alpha\" version=\"1\"><hook page=\"side_a\" "
          "file=\"h/a.htm\"/>"
          "<hook page=\"top\" file=\"h/top.js\"/><hook page=\"loop\" file=\"h/loop.htm\"/></manifest>");
    Write(SystemRoot + QStringLiteral("alpha/h/a.htm"), "alpha-side");
    Write(SystemRoot + QStringLiteral("alpha/h/top.js"), "var top;");
    Write(SystemRoot + QStringLiteral("alpha/h/loop.htm"), "again<!--{hook loop}-->");
    Write(SystemRoot + QStringLiteral("alpha/page.htm"), "alpha page");
    Write(UserRoot + QStringLiteral("beta/manifest.xml"),
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"beta\" version=\"1\"><hook page=\"side_b\" "
          "file=\"h/b.htm\"/>"
          "<hook page=\"top\" file=\"h/top.htm\"/></manifest>");
    Write(UserRoot + QStringLiteral("beta/h/b.htm"), "beta-side");
    Write(UserRoot + QStringLiteral("beta/h/top.htm"), QStringLiteral("€✓").toUtf8());
    ASSERT_TRUE(QDir().mkpath(Cache));
    THttpCacheEntry entry;
    entry.Url = QStringLiteral("http://a/");
    entry.StatusLine = QStringLiteral("HTTP/1.1 200 OK");
    ASSERT_TRUE(WriteHttpCacheEntry(Cache + QStringLiteral("1_60_k.dat"), entry, gzencode("cached body")));
    ASSERT_TRUE(WriteHttpCacheEntry(Root + QStringLiteral("outside-cache.dat"), entry, gzencode("outside")));
    // A store with a body and nothing else: the body is all that is served.
    Write(Cache + QStringLiteral("2_60_b.dat"),
          TqdDataFile::EncodeFile({{QStringLiteral("body"), gzencode("only a body")}}, TDateTime(45000.0)));
    Manage = std::make_unique<TqdExtensionManage>(SystemRoot, UserRoot, App + QStringLiteral("data/extension/"));
    Manage->Reload();
    ASSERT_EQ(Manage->Count(), 2);
    Provider = std::make_unique<TQdProvider>(
        *Manage,
        TQdProviderFolders{App,
                           System,
                           Cache,
                           App + QStringLiteral("skin/"),
                           {App + QStringLiteral("book/"), App + QStringLiteral("data/url/")}},
        &TextCache);
  }

  static QByteArray Utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  }
  static void Write(const QString &path, const QByteArray &bytes) { qdtest::WriteBytes(path, bytes); }

  static QByteArray Serve(TQdProvider &provider, const QString &url, QString *type = nullptr) {
    QByteArray content;
    provider.GetSchemePageContent(url, content, type);
    return content;
  }
  QByteArray Serve(const QString &url, bool *served = nullptr, QString *type = nullptr) {
    QByteArray content;
    const bool ok = Provider->GetSchemePageContent(url, content, type);
    if (served) {
      *served = ok;
    }
    return content;
  }

  QString Root, App, System, Cache, UserRoot, SystemRoot;
  QHash<QString, QString> TextCache;
  std::unique_ptr<TqdExtensionManage> Manage;
  std::unique_ptr<TQdProvider> Provider;
};

TEST_F(QdProviderTest, AddressesServeTheirFilesAndNothingOutsideTheRoots) {
  const QString cacheFile = Cache + QStringLiteral("1_60_k.dat");
  const struct {
    QString Url;
    bool Served;
    QByteArray Content;
  } cases[] = {
      {QStringLiteral("qd://home/"), true, "home page"},
      {QStringLiteral("qd:home/"), true, "home page"},
      {QStringLiteral("qd://home/index.htm"), true, "home page"},
      {QStringLiteral("qd://skin/a.css"), true, "css"},
      {QStringLiteral("qd://x/y.htm?a=1#b"), true, "y page"},
      {QStringLiteral("qd://x/y.htm#b?c"), true, "y page"},
      {QStringLiteral("qd://search/?key=a:b"), true, "search page"},
      {QStringLiteral("qd://alpha/page.htm"), true, "alpha page"},
      {QStringLiteral("qd:cache:") + cacheFile, true, "cached body"},
      {QStringLiteral("qd://cache:") + cacheFile, true, "cached body"},
      {QStringLiteral("qd://cache") + cacheFile, true, "cached body"},
      {QStringLiteral("qd:cache:") + Cache + QStringLiteral("2_60_b.dat"), true, "only a body"},
      {QStringLiteral("qd:cache:") + Root + QStringLiteral("outside-cache.dat"), false, ""},
      {QStringLiteral("qd:cache:") + Cache + QStringLiteral("../../../outside-cache.dat"), false, ""},
      {QStringLiteral("qd://home/../../../outside.htm"), false, ""},
      {QStringLiteral("qd://home/%2e%2e/%2e%2e/%2e%2e/outside.htm"), false, ""},
      {QStringLiteral("qd://home/%2E%2E%2F%2E%2E%2F%2E%2E%2Foutside.htm"), false, ""},
      {QStringLiteral("qd://link.htm"), false, ""},
      {QStringLiteral("qd://alpha/../../../outside.htm"), false, ""},
      {QStringLiteral("qd://foo:bar/x.htm"), false, ""},
      {QStringLiteral("qd://"), false, ""},
      {QStringLiteral("qd://   "), false, ""},
      {QStringLiteral("qd://missing/"), false, ""},
      {QStringLiteral("QD://home/"), false, ""},
      {QStringLiteral("http://127.0.0.1/home/"), false, ""},
  };
  for (const auto &c : cases) {
    bool served = false;
    EXPECT_EQ(Serve(c.Url, &served), c.Content) << c.Url.toStdString();
    EXPECT_EQ(served, c.Served) << c.Url.toStdString();
  }
}

TEST_F(QdProviderTest, TemplatesAndHooksExpand) {
  const struct {
    const char *Url;
    QByteArray Content;
  } cases[] = {
      // The page's own folder first, then system/view/; a missing one is nothing.
      {"qd://pages/t.htm", "local|<b>head</b>|"},
      // Three levels, then the markers stay as comments.
      {"qd://pages/deep.htm", "[[[<!--{template(notload)self}-->]]]"},
      // side* takes side_a and side_b, the last loaded extension first.
      {"qd://pages/hooks.htm",
       "A\r\n<!--{beta=side_b}-->\r\nbeta-side\r\n<!--{alpha=side_a}-->\r\nalpha-sideB"
       "\r\n<!--{beta=top}-->\r\n\xE2\x82\xAC\xE2\x9C\x93\r\n//alpha:top\r\nvar top;C"},
      // A hook holding its own marker leaves it as text: the expansion ends.
      {"qd://pages/loop.htm", "\r\n<!--{alpha=loop}-->\r\nagain<!--{hook loop}-->"},
      // Hooks of a template without templates of its own.
      {"qd://pages/nested.htm", "T\r\n<!--{alpha=side_a}-->\r\nalpha-side"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Serve(QString::fromLatin1(c.Url)), c.Content) << c.Url;
  }
}

TEST_F(QdProviderTest, ExpandedPagesKeepTheirCodePageWhenItHoldsEveryCharacter) {
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/gbk.htm")), Gbk(QStringLiteral("<meta charset=\"gbk\">中文<b>head</b>")));
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/utf8.htm")),
            QStringLiteral("<meta charset=\"utf-8\">中文€<b>head</b>").toUtf8());
  // A UTF-8 hook with characters GBK lacks: the page goes as UTF-8, its
  // charset rewritten, every character kept.
  EXPECT_EQ(QString::fromUtf8(Serve(QStringLiteral("qd://pages/gbkhook.htm"))),
            QStringLiteral("<meta charset=\"utf-8\">中文\r\n<!--{beta=top}-->\r\n€✓\r\n//alpha:top\r\nvar top;"));
  // A UTF-16 template in a UTF-8 page.
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/wide.htm")),
            QStringLiteral("<meta charset=\"utf-8\">宽<i>w</i>").toUtf8());
}

TEST_F(QdProviderTest, TemplateFilesStayInsideTheRoots) {
  Write(System + QStringLiteral("pages/escape.htm"),
        "<!--{template ../../../outside}-->|<!--{template /../outside}-->|<!--{template ../link}-->");
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/escape.htm")), "||");
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("head"), QString()), System + QStringLiteral("view/head.htm"));
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("skin/a.css"), QString()), App + QStringLiteral("skin/a.css"));
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("y"), System + QStringLiteral("x")),
            System + QStringLiteral("x/y.htm"));
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("outside"), Root), QString());
}

TEST_F(QdProviderTest, PagesWithoutMarkersPassAsBytes) {
  const QByteArray bytes("\x81\x30\xFF\xFE<p>", 7);
  Write(System + QStringLiteral("pages/raw.htm"), bytes);
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/raw.htm")), bytes);
}

// The program's own pages, served from the source tree: every page with a
// head opens it with the shared head's marker and repeats none of its
// tags, and what a page is served is its text with the template's in place
// of the marker.
TEST_F(QdProviderTest, ProgramPagesTakeTheSharedHeadFromItsTemplate) {
  const QString program = qdtest::SourceDir() + QStringLiteral("/program/");
  const QString system = program + QStringLiteral("system/");
  TQdProvider pages(*Manage, TQdProviderFolders{program, system, Cache, program + QStringLiteral("skin/"), {}},
                    &TextCache);
  // The template and the pages stay ASCII: a page's code page is judged by
  // its own bytes, which do not name the charset its head declares.
  const auto ascii = [](const QByteArray &bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  const QByteArray head = qdtest::ReadBytes(system + QStringLiteral("view/head.htm"));
  ASSERT_TRUE(head.startsWith("<meta charset=\"utf-8\">")) << head.toStdString();
  EXPECT_TRUE(ascii(head));
  QStringList tags;
  static const QRegularExpression tag(QStringLiteral("<[^/][^>]*>"));
  for (auto it = tag.globalMatch(QString::fromUtf8(head)); it.hasNext();) {
    tags << it.next().captured();
  }
  ASSERT_EQ(tags.size(), 5) << head.toStdString();
  const QByteArray marker = "<!--{template head}-->";
  QStringList seen;
  QDirIterator it(system, {QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString relative = it.next().mid(system.size());
    const QByteArray bytes = qdtest::ReadBytes(system + relative);
    if (relative.startsWith(QLatin1String("view/")) || !bytes.toLower().contains("<head>")) {
      continue;  // a template, or a fragment without a head
    }
    seen << relative;
    EXPECT_TRUE(ascii(bytes)) << relative.toStdString();
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE html>\n<html><head>" + marker)) << relative.toStdString();
    for (const QString &t : tags) {
      EXPECT_FALSE(bytes.contains(t.toUtf8())) << relative.toStdString() << " repeats " << t.toStdString();
    }
    QByteArray expected = bytes;
    expected.replace(marker, head);
    QString type;
    EXPECT_EQ(QString::fromUtf8(Serve(pages, QStringLiteral("qd://") + relative, &type)), QString::fromUtf8(expected))
        << relative.toStdString();
    EXPECT_EQ(type, "text/html") << relative.toStdString();
  }
  for (const char *page : {"blank/background.htm", "error/index.htm", "ext/index.htm", "home/index.htm",
                           "reader/index.htm", "search/index.htm", "shelf/index.htm", "user/index.htm"}) {
    EXPECT_TRUE(seen.contains(QLatin1String(page))) << page;
  }
  // The address a tab shows serves the same page.
  EXPECT_EQ(Serve(pages, QStringLiteral("qd://user/?full=1")), Serve(pages, QStringLiteral("qd://user/index.htm")));
}

TEST_F(QdProviderTest, FilterClaimsQdAndWhatExtensionsClaim) {
  Write(SystemRoot + QStringLiteral("alpha/manifest.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"alpha\" version=\"1\"><filter urls=\"127.0.0.1\" "
        "include=\"/ads/\"/></manifest>");
  Manage->Reload();
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("qd://home/")));
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("QD:home/")));
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("http://127.0.0.1/ads/banner.png")));
  EXPECT_FALSE(Provider->FilterUrl(QStringLiteral("http://127.0.0.1/img/a.png")));
  bool served = true;
  EXPECT_EQ(Serve(QStringLiteral("http://127.0.0.1/ads/banner.png"), &served), QByteArray());
  EXPECT_FALSE(served);
}

// Program pages come from the page roots only. What the program and the
// engine write (the settings, the engine's profile, storage and caches, the
// books, the logs, temporary files) is never a page, whatever its name; the
// user's extensions are (the package import writes them).
TEST_F(QdProviderTest, TheFoldersTheProgramWritesIntoServeNoPage) {
  const QByteArray payload = "<script>external.writefile('system/home/pwned.js', 'x')</script>";
  const char *refused[] = {
      "data/config.cfg",
      "data/urlhistory.cfg",
      "data/webengine/storage/IndexedDB/http_127.0.0.1_80.indexeddb.blob/1/00/2",
      "data/webengine/storage/File System/000/t/00/00000000",
      "data/webengine/cache/Cache_Data/f_000001",
      "data/cache/page.htm",
      "data/url/page.htm",
      "data/favorites/a.url",
      "data/_update/update.htm",
      "book/0123456789abcdef/index.htm",
      "book/0123456789abcdef/picture.jpg",  // a page named as a picture
      "logs/error.log",
      "tmp/page.htm",
      "secret.htm",  // the program folder's own files
  };
  for (const char *name : refused) {
    Write(App + QString::fromLatin1(name), payload);
  }
  for (const char *name : refused) {
    for (const QString &url :
         {QStringLiteral("qd://") + QString::fromLatin1(name), QStringLiteral("qd:") + QString::fromLatin1(name),
          QStringLiteral("qd://") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(name), "/")),
          QStringLiteral("qd://system/../") + QString::fromLatin1(name)}) {
      bool served = true;
      EXPECT_EQ(Serve(url, &served), QByteArray()) << url.toStdString();
      EXPECT_FALSE(served) << url.toStdString();
    }
  }
  // A folder of them with an index page is no page either.
  Write(App + QStringLiteral("data/index.htm"), payload);
  bool served = true;
  EXPECT_EQ(Serve(QStringLiteral("qd://data/"), &served), QByteArray());
  EXPECT_FALSE(served);
  // A link from a page root into them is followed to where it leads.
  ASSERT_EQ(::symlink(QFile::encodeName(App + QStringLiteral("data/config.cfg")).constData(),
                      QFile::encodeName(System + QStringLiteral("config.htm")).constData()),
            0);
  EXPECT_EQ(Serve(QStringLiteral("qd://config.htm"), &served), QByteArray());
  EXPECT_FALSE(served);
  // The page roots: system/, skin/, the extensions, the user's too.
  QString type;
  EXPECT_EQ(Serve(QStringLiteral("qd://data/user_extension/beta/h/b.htm"), &served, &type), "beta-side");
  EXPECT_EQ(type, "text/html");
  EXPECT_EQ(Serve(QStringLiteral("qd://extension/alpha/page.htm")), "alpha page");
  EXPECT_EQ(Serve(QStringLiteral("qd://skin/a.css"), &served, &type), "css");
  EXPECT_EQ(type, "text/css");
  // A file of a page root without a dot in its name is served as text.
  Write(System + QStringLiteral("pages/noext"), payload);
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/noext"), &served, &type), payload);
  EXPECT_EQ(type, "text/plain");
}

// The books' pictures and the stored chapters' pictures are served as
// pictures only: their type from their bytes, anything else refused.
TEST_F(QdProviderTest, ThePictureFoldersServePicturesOnly) {
  const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20);
  const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  Write(App + QStringLiteral("book/0123456789abcdef/00112233aabbccdd.jpg"), jpeg);
  Write(App + QStringLiteral("data/url/8899aabbccddeeff.jpg"), png);  // a PNG named .jpg
  Write(App + QStringLiteral("data/url/script.jpg"), "<script>alert(1)</script>");
  Write(App + QStringLiteral("data/url/vector.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"x()\"/>");
  Write(App + QStringLiteral("data/url/style.css"), "body{}");
  const struct {
    const char *Url;
    QByteArray Content;
    const char *Type;
  } cases[] = {
      {"qd://book/0123456789abcdef/00112233aabbccdd.jpg", jpeg, "image/jpeg"},
      {"qd://data/url/8899aabbccddeeff.jpg", png, "image/png"},
      {"qd://data/url/8899aabbccddeeff.jpg?x=1#y", png, "image/png"},
      {"qd://data/url/script.jpg", "", ""},
      {"qd://data/url/vector.svg", "", ""},
      {"qd://data/url/style.css", "", ""},
      {"qd://data/url/", "", ""},
      {"qd://book/0123456789abcdef/", "", ""},
  };
  for (const auto &c : cases) {
    bool served = false;
    QString type;
    EXPECT_EQ(Serve(QString::fromLatin1(c.Url), &served, &type), c.Content) << c.Url;
    EXPECT_EQ(served, !c.Content.isEmpty()) << c.Url;
    if (served) {
      EXPECT_EQ(type, c.Type) << c.Url;
    }
  }
}

// Template markers name files of the page roots only, however they are
// spelt; a hook file likewise.
TEST_F(QdProviderTest, TemplatesComeFromThePageRootsOnly) {
  Write(App + QStringLiteral("secret.cfg"), "SECRET-ROOT");
  Write(App + QStringLiteral("data/secret.cfg"), "SECRET-DATA");
  Write(App + QStringLiteral("book/0123456789abcdef/x.htm"), "SECRET-BOOK");
  Write(System + QStringLiteral("pages/names.htm"),
        "<!--{template ../../secret.cfg}-->|<!--{template /data/secret.cfg}-->|<!--{template data/secret.cfg}-->|"
        "<!--{template ..\\..\\secret.cfg}-->|<!--{template \\data\\secret.cfg}-->|"
        "<!--{template ../../book/0123456789abcdef/x}-->|<!--{template /book/0123456789abcdef/x.htm}-->|"
        "<!--{template ../../../secret.cfg}-->|<!--{template %2e%2e/%2e%2e/secret.cfg}-->|<!--{template head}-->");
  const QByteArray page = Serve(QStringLiteral("qd://pages/names.htm"));
  EXPECT_EQ(page, "|||||||||<b>head</b>") << page.toStdString();
  Write(SystemRoot + QStringLiteral("gamma/manifest.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"gamma\" version=\"1\"><hook page=\"side_g\" "
        "file=\"../../data/secret.cfg\"/></manifest>");
  Manage->Reload();
  Write(System + QStringLiteral("pages/hookg.htm"), "[<!--{hook side_g}-->]");
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/hookg.htm")), "[]");
}

// A page's own size and its expansion are bounded: a template that
// includes itself many times, one page of many markers, a page or a
// template larger than a page may be. Such a page is answered with a page
// that says so, at once and without the memory its expansion would take.
TEST_F(QdProviderTest, PagesPastTheBoundsGetAPageThatSaysSo) {
  // 64 markers of itself: 64^3 copies of the text at the third level.
  const QString marker = QStringLiteral("<!--{template grow}-->");
  Write(System + QStringLiteral("view/grow.htm"), (QStringLiteral("x").repeated(20) + marker.repeated(64)).toUtf8());
  Write(System + QStringLiteral("pages/grows.htm"), marker.toUtf8());
  Write(System + QStringLiteral("pages/markers.htm"),
        QStringLiteral("<!--{template head}-->").repeated(Limits::MaxQdExpansions + 1).toUtf8());
  Write(System + QStringLiteral("pages/many.htm"),
        QStringLiteral("<!--{template head}-->").repeated(Limits::MaxQdExpansions - 1).toUtf8());
  QByteArray big(Limits::MaxQdFile + 1, 'a');
  Write(System + QStringLiteral("pages/big.htm"), big);
  Write(System + QStringLiteral("pages/big.js"), big);
  Write(System + QStringLiteral("view/bigpart.htm"), big);
  Write(System + QStringLiteral("pages/withbig.htm"), "<!--{template bigpart}-->");
  QByteArray fits(Limits::MaxQdFile, 'a');
  Write(System + QStringLiteral("pages/fits.htm"), fits);
  const QString bound = QString::fromUtf8(PassedBoundsPage(QStringLiteral("qd://pages/grows.htm?a=<b>")));
  EXPECT_TRUE(bound.contains(QLatin1String("qd://pages/grows.htm?a=&lt;b&gt;")));
  EXPECT_TRUE(bound.contains(QLatin1String("<meta charset=\"utf-8\">")));
  for (const char *url :
       {"qd://pages/grows.htm", "qd://pages/markers.htm", "qd://pages/big.htm", "qd://pages/withbig.htm"}) {
    bool served = false;
    QString type;
    EXPECT_EQ(Serve(QString::fromLatin1(url), &served, &type), PassedBoundsPage(QString::fromLatin1(url))) << url;
    EXPECT_TRUE(served) << url;
    EXPECT_EQ(type, "text/html") << url;
  }
  // Not a page: nothing.
  bool served = true;
  EXPECT_TRUE(Serve(QStringLiteral("qd://pages/big.js"), &served).isEmpty());
  EXPECT_FALSE(served);
  // Inside the bounds, whole.
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/fits.htm")), fits);
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/many.htm")),
            QByteArray("<b>head</b>").repeated(Limits::MaxQdExpansions - 1));
  // The bound is the page's: the next page expands afresh.
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/t.htm")), "local|<b>head</b>|");
  EXPECT_FALSE(Provider->PassedBounds());
  EXPECT_TRUE(Provider->ReplaceTemplate(marker, QString(), 1).isEmpty());
  EXPECT_TRUE(Provider->PassedBounds());
}

TEST(ShellUrls, PrefixTestsAndDocumentChanges) {
  EXPECT_TRUE(IsPrivateUrl(QString()));
  EXPECT_TRUE(IsPrivateUrl(QStringLiteral("  QD://home/")));
  EXPECT_FALSE(IsPrivateUrl(QStringLiteral("http://a/?u=qd:x")));
  EXPECT_TRUE(IsAboutUrl(QStringLiteral(" ")));
  EXPECT_TRUE(IsAboutUrl(QStringLiteral("about:blank")));
  EXPECT_FALSE(IsAboutUrl(QStringLiteral("http://a/about:blank")));
  EXPECT_TRUE(IsHttpUrl(QStringLiteral(" HTTPS://a/")));
  EXPECT_FALSE(IsHttpUrl(QStringLiteral("qd://x/?u=http://a/")));
  EXPECT_FALSE(IsHttpUrl(QString()));
  EXPECT_FALSE(UrlsDiffer(QStringLiteral("http://A/x#1"), QStringLiteral("http://a/X#2")));
  EXPECT_TRUE(UrlsDiffer(QStringLiteral("http://a/x#1"), QStringLiteral("http://b/y#2")));
  EXPECT_TRUE(UrlsDiffer(QStringLiteral("http://a/x"), QStringLiteral("http://a/x?1")));
}

TEST(ShellTextFiles, CachedTextsAndTheirByteOrderMarks) {
  const QString dir = qdtest::FreshDir(QStringLiteral("textcache"));
  qdtest::WriteBytes(dir + QStringLiteral("plain.txt"), "a\xC3\xA9");
  qdtest::WriteBytes(dir + QStringLiteral("bom.txt"), "\xEF\xBB\xBFx");
  qdtest::WriteBytes(dir + QStringLiteral("wide.txt"), QByteArray("\xFF\xFEw\0i\0", 6));
  QHash<QString, QString> cache;
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("aé"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("bom.txt"), &cache), QStringLiteral("x"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("wide.txt"), &cache), QStringLiteral("wi"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("none.txt"), &cache), QString());
  qdtest::WriteBytes(dir + QStringLiteral("plain.txt"), "changed");
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("aé"));
  SetDebugMode(1);
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("changed"));
  SetDebugMode(0);
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), nullptr), QStringLiteral("changed"));
}

}  // namespace

namespace {

TEST(ShellUrls, UserAgentsByMode) {
  const QString engine = QStringLiteral("Mozilla/5.0 Engine");
  EXPECT_EQ(GetUserAgentByMode(QString(), engine), QStringLiteral("Mozilla/5.0 Engine Quenda/5.0"));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("pc"), engine), QStringLiteral("Mozilla/5.0 Engine Quenda/5.0"));
  EXPECT_TRUE(GetUserAgentByMode(QStringLiteral("phone"), engine).contains(QLatin1String("iPhone")));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("Phone"), engine), QStringLiteral("Phone"));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("my agent"), engine), QStringLiteral("my agent"));
}

TEST(ShellScriptErrors, TheConsoleCallKeepsThePagesTextInsideItsArgument) {
  const QString text = ScriptErrorText(3, 4, 0, QStringLiteral("x\");alert(1);//\\\r\n"), QStringLiteral("qd://a/"));
  EXPECT_EQ(text, QStringLiteral("Error Line:3,Character:4,Code:0,Msg:x\");alert(1);//\\\r\n,Url:qd://a/"));
  EXPECT_EQ(
      ConsoleLogCall(text),
      QStringLiteral("console.log(\"Error Line:3,Character:4,Code:0,Msg:x\\\");alert(1);//\\\\\\r\\n,Url:qd://a/\");"));
}

}  // namespace
