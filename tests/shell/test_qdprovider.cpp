// The provider of qd: pages on a fixture tree: the program folder, its
// system folder, two extensions with hooks, pages in GBK and UTF-8 and a
// cached body; addresses that try to leave the roots are refused.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include "common/qdDataFile.h"
#include "common/uHttpCache.h"
#include "common/uPublicDef.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "script/host/extension/uExtension.h"
#include "shell/uQdProvider.h"
#include "shell/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

// Test literals are Unicode, so bytes for a GBK page, written or expected, go through code page
// 936 here. Plain ASCII literals elsewhere need no such step.
QByteArray Gbk(const QString &text) {
  return EncodeCodePage(text, 936);
}

// A fresh fixture object serves each test: SetUp builds the tree, loads the extensions and hands
// both to the provider, and the tests then ask through Serve or call Provider directly. The files
// have to be on disk before Manage reloads, and Manage has to exist before Provider, which is
// built on a reference to it.
class QdProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below is joined by plain concatenation, so the folder returned here has to end in
    // a separator.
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
    // A template that includes itself: the brackets in the result count how many levels were
    // expanded before the provider stopped.
    Write(System + QStringLiteral("view/self.htm"), "[<!--{template self}-->]");
    Write(System + QStringLiteral("view/hooked.htm"), "T<!--{hook side_a}-->");
    // Utf16 copies units in the host's byte order, so the FF FE mark describes them correctly on a
    // little-endian machine. The length 2 is given because the mark is raw bytes rather than text.
    Write(System + QStringLiteral("view/wide16.htm"), QByteArray("\xFF\xFE", 2) + Utf16(QStringLiteral("宽<i>w</i>")));
    Write(System + QStringLiteral("pages/local.htm"), "local");
    Write(System + QStringLiteral("pages/t.htm"),
          "<!--{template local}-->|<!--{template head}-->|<!--{template none}-->");
    // The page adds no text of its own, so all the brackets in its result come from self.htm.
    Write(System + QStringLiteral("pages/deep.htm"), "<!--{template self}-->");
    // One marker with a wildcard and one with an exact name, with A, B and C around them to show
    // where each expansion begins and ends.
    Write(System + QStringLiteral("pages/hooks.htm"), "A<!--{hook side*}-->B<!--{hook top}-->C");
    Write(System + QStringLiteral("pages/loop.htm"), "<!--{hook loop}-->");
    Write(System + QStringLiteral("pages/nested.htm"), "<!--{template hooked}-->");
    Write(System + QStringLiteral("pages/wide.htm"), "<meta charset=\"utf-8\"><!--{template wide16}-->");
    Write(System + QStringLiteral("pages/gbk.htm"),
          Gbk(QStringLiteral("<meta charset=\"gbk\">中文<!--{template head}-->")));
    // Unlike gbk.htm, whose template is ASCII, this page pulls in the text of beta's top hook,
    // where ✓ has no GBK code.
    Write(System + QStringLiteral("pages/gbkhook.htm"),
          Gbk(QStringLiteral("<meta charset=\"gbk\">中文<!--{hook top}-->")));
    Write(System + QStringLiteral("pages/utf8.htm"),
          QStringLiteral("<meta charset=\"utf-8\">中文€<!--{template head}-->").toUtf8());
    // These bait files really exist, one level above App. A request that reached them would return
    // "outside", so an empty answer can't be put down to a missing file.
    Write(Root + QStringLiteral("outside.htm"), "outside");
    Write(Root + QStringLiteral("outside-cache.dat"), "outside");
    // The link's own path lies inside System and only its target lies outside, so comparing path
    // text isn't enough to refuse it. symlink fails when the name already exists, which is why the
    // tree has to start fresh.
    ASSERT_EQ(::symlink(QFile::encodeName(Root + QStringLiteral("outside.htm")).constData(),
                        QFile::encodeName(System + QStringLiteral("link.htm")).constData()),
              0);
    // Two extensions, each with hooks; "beta" loads after "alpha".
    Write(SystemRoot + QStringLiteral("alpha/manifest.xml"),
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"alpha\" version=\"1\"><hook page=\"side_a\" "
          "file=\"h/a.htm\"/>"
          "<hook page=\"top\" file=\"h/top.js\"/><hook page=\"loop\" file=\"h/loop.htm\"/></manifest>");
    Write(SystemRoot + QStringLiteral("alpha/h/a.htm"), "alpha-side");
    // The .js ending matters: this fragment is announced by a "//alpha:top" line, while .htm
    // fragments get an HTML comment.
    Write(SystemRoot + QStringLiteral("alpha/h/top.js"), "var top;");
    // The fragment repeats the marker that brings it in, which would expand without end if the
    // result were scanned again.
    Write(SystemRoot + QStringLiteral("alpha/h/loop.htm"), "again<!--{hook loop}-->");
    Write(SystemRoot + QStringLiteral("alpha/page.htm"), "alpha page");
    Write(UserRoot + QStringLiteral("beta/manifest.xml"),
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"beta\" version=\"1\"><hook page=\"side_b\" "
          "file=\"h/b.htm\"/>"
          "<hook page=\"top\" file=\"h/top.htm\"/></manifest>");
    Write(UserRoot + QStringLiteral("beta/h/b.htm"), "beta-side");
    // Both characters lie outside ASCII, so the expected bytes show whether the fragment was read
    // as UTF-8.
    Write(UserRoot + QStringLiteral("beta/h/top.htm"), QStringLiteral("€✓").toUtf8());
    ASSERT_TRUE(QDir().mkpath(Cache));
    THttpCacheEntry entry;
    entry.Url = QStringLiteral("http://a/");
    entry.StatusLine = QStringLiteral("HTTP/1.1 200 OK");
    // The body is stored gzipped, and the tests expect the unpacked text back.
    ASSERT_TRUE(WriteHttpCacheEntry(Cache + QStringLiteral("1_60_k.dat"), entry, gzencode("cached body")));
    // A well-formed entry in the wrong place: its refusal has to come from the path, not from a
    // file that can't be read.
    ASSERT_TRUE(WriteHttpCacheEntry(Root + QStringLiteral("outside-cache.dat"), entry, gzencode("outside")));
    // A store with a body and nothing else: the body is all that is served.
    Write(Cache + QStringLiteral("2_60_b.dat"),
          TqdDataFile::EncodeFile({{QStringLiteral("body"), gzencode("only a body")}}, TDateTime(45000.0)));
    Manage = std::make_unique<TqdExtensionManage>(SystemRoot, UserRoot, App + QStringLiteral("data/extension/"));
    // Manifests are read at this point, so a test that rewrites one must call Reload again before
    // it counts.
    Manage->Reload();
    ASSERT_EQ(Manage->Count(), 2);
    Provider = std::make_unique<TQdProvider>(*Manage, TQdProviderFolders{App, System, Cache}, &TextCache);
  }

  // Size counts 16-bit units, so the byte length is twice that: the nine units of "宽<i>w</i>" give
  // 18 bytes. No byte order mark is added; the caller puts it in front.
  static QByteArray Utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  }
  static void Write(const QString &path, const QByteArray &bytes) { qdtest::WriteBytes(path, bytes); }

  // Returns whatever the provider left in the buffer, even after a refusal, so comparing with ""
  // also checks that a refused address leaks no content. Pass served to tell a refusal from an
  // empty page.
  QByteArray Serve(const QString &url, bool *served = nullptr) {
    QByteArray content;
    const bool ok = Provider->GetSchemePageContent(url, content);
    if (served) {
      *served = ok;
    }
    return content;
  }

  QString Root, App, System, Cache, UserRoot, SystemRoot;
  QHash<QString, QString> TextCache;
  // Members are destroyed in reverse order, so Provider goes before the manager and the text cache
  // it was given. Keep it declared last.
  std::unique_ptr<TqdExtensionManage> Manage;
  std::unique_ptr<TQdProvider> Provider;
};

// Folder addresses fall back to index.htm, and the path is cut at the first ? or #, whichever
// comes first. A colon is accepted in the query (key=a:b) but refused in the path (foo:bar). From
// system/home/ three steps up reach Root, where outside.htm lies, and the same climb is tried with
// percent-encoded dots and slashes.
TEST_F(QdProviderTest, AddressesServeTheirFilesAndNothingOutsideTheRoots) {
  const QString cacheFile = Cache + QStringLiteral("1_60_k.dat");
  const struct {
    QString Url;
    // Kept apart from Content, since empty content alone wouldn't prove a refusal.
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
    // Serve sets served, so this check has to run before the next one. The address is printed
    // because all rows share these two lines.
    EXPECT_EQ(Serve(c.Url, &served), c.Content) << c.Url.toStdString();
    EXPECT_EQ(served, c.Served) << c.Url.toStdString();
  }
}

// Each .htm fragment arrives as a line break, a comment naming extension and hook, another line
// break and then its text. Nothing is added after it, which is why B follows "alpha-side"
// directly.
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
  // Compared as raw GBK bytes: the added template is ASCII, so the page has no reason to change
  // its encoding.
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
  // From pages/ the first name climbs to Root, the second tries a leading slash, and the third
  // reaches the symlink in System. All three expand to nothing, leaving the two bars. Pages are
  // read on request, so no reload is needed.
  Write(System + QStringLiteral("pages/escape.htm"),
        "<!--{template ../../../outside}-->|<!--{template /../outside}-->|<!--{template ../link}-->");
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/escape.htm")), "||");
  // With no page folder given, a bare name gets .htm and is found in system/view/.
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("head"), QString()), System + QStringLiteral("view/head.htm"));
  // A name with its own extension is kept as it is and found under App.
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("skin/a.css"), QString()), App + QStringLiteral("skin/a.css"));
  // The folder comes without a trailing separator, and the result still has one.
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("y"), System + QStringLiteral("x")),
            System + QStringLiteral("x/y.htm"));
  // The file exists in the very folder passed in, yet a folder outside the roots yields an empty
  // path.
  EXPECT_EQ(Provider->FindTemplateFile(QStringLiteral("outside"), Root), QString());
}

TEST_F(QdProviderTest, PagesWithoutMarkersPassAsBytes) {
  // Bytes that are valid neither as UTF-8 nor as GBK, so any decoding and encoding again would
  // alter them. The explicit length covers four raw bytes and the three of "<p>".
  const QByteArray bytes("\x81\x30\xFF\xFE<p>", 7);
  Write(System + QStringLiteral("pages/raw.htm"), bytes);
  EXPECT_EQ(Serve(QStringLiteral("qd://pages/raw.htm")), bytes);
}

// Replaces alpha's manifest with one that has a filter and no hooks. The host alone isn't enough
// for a claim: /img/ on the same host is left alone because the address lacks "/ads/".
TEST_F(QdProviderTest, FilterClaimsQdAndWhatExtensionsClaim) {
  Write(SystemRoot + QStringLiteral("alpha/manifest.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"alpha\" version=\"1\"><filter urls=\"127.0.0.1\" "
        "include=\"/ads/\"/></manifest>");
  Manage->Reload();
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("qd://home/")));
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("QD:home/")));
  EXPECT_TRUE(Provider->FilterUrl(QStringLiteral("http://127.0.0.1/ads/banner.png")));
  EXPECT_FALSE(Provider->FilterUrl(QStringLiteral("http://127.0.0.1/img/a.png")));
  // Starts as true so that the false checked below must come from the call. Claiming an address
  // and having a page for it are separate: this one is claimed but not served.
  bool served = true;
  EXPECT_EQ(Serve(QStringLiteral("http://127.0.0.1/ads/banner.png"), &served), QByteArray());
  EXPECT_FALSE(served);
}

// The prefix tests skip leading blanks and ignore case, and a scheme further inside the address
// doesn't count. Empty or blank input counts as private and as about, but not as http.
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

// The order of calls matters: the first read of plain.txt fills the cache that the later reads are
// measured against.
TEST(ShellTextFiles, CachedTextsAndTheirByteOrderMarks) {
  const QString dir = qdtest::FreshDir(QStringLiteral("textcache"));
  qdtest::WriteBytes(dir + QStringLiteral("plain.txt"), "a\xC3\xA9");
  qdtest::WriteBytes(dir + QStringLiteral("bom.txt"), "\xEF\xBB\xBFx");
  // The text holds zero bytes, so the length is given: two for the mark and two for each letter.
  qdtest::WriteBytes(dir + QStringLiteral("wide.txt"), QByteArray("\xFF\xFEw\0i\0", 6));
  QHash<QString, QString> cache;
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("aé"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("bom.txt"), &cache), QStringLiteral("x"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("wide.txt"), &cache), QStringLiteral("wi"));
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("none.txt"), &cache), QString());
  qdtest::WriteBytes(dir + QStringLiteral("plain.txt"), "changed");
  // The file on disk has changed, but the cached text still wins.
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("aé"));
  // Debug mode makes the read go past the cached text. It is set outside this test's own objects,
  // so it must be put back to 0 or later reads would be affected.
  SetDebugMode(1);
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), &cache), QStringLiteral("changed"));
  SetDebugMode(0);
  // With debug mode off again, the fresh text here is due to the null cache alone.
  EXPECT_EQ(ReadTextFileCached(dir + QStringLiteral("plain.txt"), nullptr), QStringLiteral("changed"));
}

}  // namespace

namespace {

// An empty mode and "pc" both give the engine's string with a suffix. Mode names are matched by
// exact case, so "Phone" isn't a mode and comes back unchanged, like any custom agent string.
TEST(ShellUrls, UserAgentsByMode) {
  const QString engine = QStringLiteral("Mozilla/5.0 Engine");
  EXPECT_EQ(GetUserAgentByMode(QString(), engine), QStringLiteral("Mozilla/5.0 Engine Quenda/5.0"));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("pc"), engine), QStringLiteral("Mozilla/5.0 Engine Quenda/5.0"));
  EXPECT_TRUE(GetUserAgentByMode(QStringLiteral("phone"), engine).contains(QLatin1String("iPhone")));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("Phone"), engine), QStringLiteral("Phone"));
  EXPECT_EQ(GetUserAgentByMode(QStringLiteral("my agent"), engine), QStringLiteral("my agent"));
}

// ScriptErrorText joins the message in raw, and ConsoleLogCall does the escaping. Unescaped, the
// quote in x") would end the string argument early and the rest would run as script. Quote,
// backslash, carriage return and line feed each become a two-character escape, so the call stays
// on one line.
TEST(ShellScriptErrors, TheConsoleCallKeepsThePagesTextInsideItsArgument) {
  const QString text = ScriptErrorText(3, 4, 0, QStringLiteral("x\");alert(1);//\\\r\n"), QStringLiteral("qd://a/"));
  EXPECT_EQ(text, QStringLiteral("Error Line:3,Character:4,Code:0,Msg:x\");alert(1);//\\\r\n,Url:qd://a/"));
  EXPECT_EQ(
      ConsoleLogCall(text),
      QStringLiteral("console.log(\"Error Line:3,Character:4,Code:0,Msg:x\\\");alert(1);//\\\\\\r\\n,Url:qd://a/\");"));
}

}  // namespace
