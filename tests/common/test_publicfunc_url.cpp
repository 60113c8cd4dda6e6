// URL functions: joining links to their page, path normalisation, percent
// and %u escapes, hosts and registrable domains.
#include "common/uPublicFuncUrl.h"
#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"

namespace {

// Reads the literal as UTF-8, so a row written as the bytes C3 BF arrives as the single character
// U+00FF.
QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}

struct UrlRow {
  const char *base;
  const char *path;
  const char *expected;
};

}  // namespace

TEST(PublicFuncUrl, AbspathJoinsLinksToTheirPage) {
  // A relative link replaces what follows the last slash of the page's path, and the page's query
  // is dropped first. A link of only a query or fragment keeps the page name, while an empty link
  // gives the folder. Steps above the root stop at the host. Backslashes count as slashes and
  // outer blanks are trimmed. A colon marks a scheme only when no slash or question mark comes
  // before it, so "b/c:d.htm" is still relative.
  const UrlRow rows[] = {
      {"http://example.com/a/b.htm?q=1", "c.htm", "http://example.com/a/c.htm"},
      {"http://example.com/a/b.htm?q=1", "/c.htm", "http://example.com/c.htm"},
      {"http://example.com/a/b.htm?q=1", "../c.htm", "http://example.com/c.htm"},
      {"http://example.com/a/b.htm?q=1", "?p=2", "http://example.com/a/b.htm?p=2"},
      {"http://example.com/a/b.htm#top", "#end", "http://example.com/a/b.htm#end"},
      {"http://example.com/a/b.htm", "./c.htm", "http://example.com/a/c.htm"},
      {"http://example.com/a/b.htm", "  c.htm  ", "http://example.com/a/c.htm"},
      {"http://example.com/a/b.htm", "..\\c.htm", "http://example.com/c.htm"},
      {"http://example.com/a/b/c.htm", "../../../../x.htm", "http://example.com/x.htm"},
      {"http://example.com", "x.htm", "http://example.com/x.htm"},
      {"http://example.com/", "x.htm", "http://example.com/x.htm"},
      {"http://example.com", "/x.htm", "http://example.com/x.htm"},
      {" http:\\\\example.com\\a\\b.htm ", "c.htm", "http://example.com/a/c.htm"},
      // Links with a scheme stand as they are, and only those.
      {"http://example.com/a/", "HTTPS://Other.com/x", "HTTPS://Other.com/x"},
      {"http://example.com/a/", "mailto:x@y.com", "mailto:x@y.com"},
      {"http://example.com/a/", "javascript:void(0)", "javascript:void(0)"},
      {"http://example.com/a/", "a.php?t=12:30", "http://example.com/a/a.php?t=12:30"},
      {"http://example.com/a/", "b/c:d.htm", "http://example.com/a/b/c:d.htm"},
      // Network-path links take the page's scheme.
      {"http://example.com/a/b.htm", "//cdn.example.net/lib.js", "http://cdn.example.net/lib.js"},
      {"https://example.com/a/b.htm", "//cdn.example.net/x/../lib.js", "https://cdn.example.net/lib.js"},
      {"", "//cdn.example.net/lib.js", "//cdn.example.net/lib.js"},
      // The query is never normalised.
      {"http://example.com/a/b.htm", "./go?u=http://b.com//c/../d", "http://example.com/a/go?u=http://b.com//c/../d"},
      {"qd://reader/x/y.htm", "../z.htm", "qd://reader/z.htm"},
      {"", "x.htm", "x.htm"},
      {"http://example.com/a/b.htm", "", "http://example.com/a/"},
  };
  for (const UrlRow &r : rows) {
    EXPECT_EQ(abspath(U(r.base), U(r.path)), U(r.expected)) << r.base << " + " << r.path;
  }
}

TEST(PublicFuncUrl, AbspathLocalModeResolvesAgainstTheProgramFolder) {
  // With local mode on and no base, a relative path is placed under the program folder and its
  // backslashes are turned.
  EXPECT_EQ(abspath(QString(), U("data\\x.txt"), true), ProgramFolder() + U("data/x.txt"));
  // A rooted path is not moved under the program folder, but its dot segments are still resolved.
  EXPECT_EQ(abspath(QString(), U("/tmp/a/../b"), true), U("/tmp/b"));
  EXPECT_EQ(abspath(QString(), U("http://x.com/y"), true), U("http://x.com/y"));
  // A given base takes precedence over the program folder, even in local mode.
  EXPECT_EQ(abspath(U("http://x.com/a/"), U("b.htm"), true), U("http://x.com/a/b.htm"));
}

TEST(PublicFuncUrl, NormalizeUrlPath) {
  struct Row {
    const char *in;
    const char *out;
  };
  // A last segment without a dot is taken for a folder and gets a closing slash, so "a/./b"
  // becomes "a/b/", whereas "y.htm" stays a file. No slash is added to a bare host, or to a name
  // directly followed by a query. Surplus ".." steps are dropped at the root. Resolving ends at
  // the query or fragment: "/a/b/..?x=1" becomes "/a/?x=1", and dots behind "#" stay as written.
  const Row rows[] = {
      {"http://a.com/x/../y", "http://a.com/y/"},
      {"http://a.com/x/./y.htm", "http://a.com/x/y.htm"},
      {"http://a.com//x///y.htm", "http://a.com/x/y.htm"},
      {"http://a.com/../../x.htm", "http://a.com/x.htm"},
      {"/a//b/../c.htm", "/a/c.htm"},
      {"c:/a/../b.txt", "c:/b.txt"},
      {"a/./b", "a/b/"},
      {"http://a.com/a/../b?u=http://c.com//d", "http://a.com/b?u=http://c.com//d"},
      {"http://a.com/a/./#x/../y", "http://a.com/a/#x/../y"},
      {"http://a.com/a/b/..?x=1", "http://a.com/a/?x=1"},
      {"qd://x/a/../y.htm", "qd://x/y.htm"},
      {"HTTP://A.com/x/../y.htm", "HTTP://A.com/y.htm"},
      {"http://a.com", "http://a.com"},
      {"ftp://h/a/./b/", "ftp://h/a/b/"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(NormalizeUrlPath(U(r.in)), U(r.out)) << r.in;
  }
}

TEST(PublicFuncUrl, LastPathSegmentAndIsUrl) {
  EXPECT_EQ(LastPathSegment(U("a/b/c.htm")), U("c.htm"));
  // A path ending in a slash has an empty last segment, not the folder name before it.
  EXPECT_EQ(LastPathSegment(U("a/b/")), QString());
  EXPECT_EQ(LastPathSegment(U("plain")), U("plain"));
  struct Row {
    const char *text;
    bool url;
  };
  // The http or https prefix may stand anywhere in the text and in either letter case. A quote,
  // square bracket, tab or line break makes the whole text fail, even behind a good address.
  const Row rows[] = {
      {"http://a", true},          {"HTTPS://A.COM", true},    {"see http://a.com", true}, {"http:/", false},
      {"ftp://a.com/x", false},    {"http://a.com/'x", false}, {"http://a.com/\"", false}, {"http://a.com/[1]", false},
      {"http://a.com/\tx", false}, {"http://a\r\n", false},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(isURL(U(r.text)), r.url) << r.text;
  }
}

TEST(PublicFuncUrl, Urlencode) {
  // A blank becomes %20, never a plus sign, and a real plus is escaped, so urldecode, which reads
  // a plus as a blank, can tell them apart.
  EXPECT_EQ(urlencode(U("a b+c")), U("a%20b%2Bc"));
  EXPECT_EQ(urlencode(U("-._~/")), U("-._%7E%2F"));
  // Without the flag the bytes are those of GBK, two for this character; with it they are UTF-8,
  // three. Decoding needs the same flag.
  EXPECT_EQ(urlencode(U("中")), U("%D6%D0"));
  EXPECT_EQ(urlencode(U("中"), true), U("%E4%B8%AD"));
  EXPECT_EQ(urlencode(QString()), QString());
}

TEST(PublicFuncUrl, UrldecodeStaysInBounds) {
  struct Row {
    const char *in;
    bool utf8;
    const char *out;
  };
  // A broken escape is dropped, not kept: "%zzabc" loses three characters, and a cut-off "%4" at
  // the end vanishes. Characters that are already plain Chinese must survive next to escaped bytes
  // in both encodings.
  const Row rows[] = {
      {"%D6%D0", false, "中"},     {"%E4%B8%AD", true, "中"}, {"a+b%20c", false, "a b c"},
      {"%41%4a%4A", false, "AJJ"}, {"%zzabc", false, "abc"},  {"abc%", false, "abc"},
      {"abc%4", false, "abc"},     {"%", true, ""},           {"中%E6%96%87", true, "中文"},
      {"中%CE%C4", false, "中文"}, {"", false, ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(urldecode(U(r.in), r.utf8), U(r.out)) << r.in;
  }
  // Long input is decoded whole.
  const QString longText = QString(20000, QLatin1Char('a')) + U("%41");
  // 20000 letters plus one escape that shrinks to a single character.
  EXPECT_EQ(urldecode(longText).size(), 20001);
}

TEST(PublicFuncUrl, EscapeAndUnescape) {
  struct Row {
    const char *plain;
    const char *escaped;
  };
  // Works on UTF-16 units instead of bytes: up to U+00FF the form is % with two digits, above that
  // %u with four. Hyphen and underscore are escaped too, although urlencode leaves them alone.
  const Row rows[] = {
      {"a b", "a%20b"}, {"中", "%u4E2D"}, {"A-z_9", "A%2Dz%5F9"}, {"\xC3\xBF", "%FF"}, {"", ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(escape(U(r.plain)), U(r.escaped)) << r.plain;
    EXPECT_EQ(unescape(U(r.escaped)), U(r.plain)) << r.escaped;
  }
  struct Back {
    const char *in;
    const char *out;
  };
  // Forms that escape does not produce but unescape accepts, such as a backslash in place of the
  // percent sign. Broken sequences stay as they are, the opposite of urldecode. Exactly four
  // digits follow %u, so the 5 in "%u12345" remains as text.
  const Back backs[] = {
      {"%41", "A"},   {"\\u4e2d", "中"}, {"\\41", "A"},          {"abc%", "abc%"}, {"abc\\", "abc\\"},
      {"%zz", "%zz"}, {"%u12", "%u12"},  {"%u12345", "\u12345"}, {"%4", "%4"},
  };
  for (const Back &b : backs) {
    EXPECT_EQ(unescape(U(b.in)), U(b.out)) << b.in;
  }
  QString mixed = U("x😀y中\n\t%");
  // A lone surrogate has no valid UTF-8 form, so it is appended as a unit; it has to survive the
  // round trip as well.
  mixed += QChar(0xD800);
  EXPECT_EQ(unescape(escape(mixed)), mixed);
}

TEST(PublicFuncUrl, HostsAndDomains) {
  EXPECT_EQ(GetUrlHost(U("  HTTPS://WWW.Example.com/a/b ")), U("www.example.com"));
  EXPECT_EQ(GetUrlHost(U("http:\\\\a.com\\x")), U("a.com"));
  // Without a scheme, the text itself is taken as the host.
  EXPECT_EQ(GetUrlHost(U("a.com")), U("a.com"));
  struct Row {
    const char *url;
    bool son;
    const char *domain;
  };
  // With son set, the whole host comes back, port included; otherwise user name, port and
  // subdomains are removed. Two-part endings such as com.cn, hk.cn and com.tw keep one more label,
  // so a.b.hk.cn gives b.hk.cn. Endings must match whole labels: one row has the letters "com.cn"
  // running across two longer names. Numeric addresses, single names and a bare ending are
  // returned uncut.
  const Row rows[] = {
      {"http://www.news.example.com.cn/x", false, "example.com.cn"},
      {"https://www.news.example.com.cn/x", false, "example.com.cn"},
      {"http://www.example.com/", false, "example.com"},
      {"https://www.example.com", false, "example.com"},
      {"http://www.news.example.com.cn/x", true, "www.news.example.com.cn"},
      {"http://telecom.cnet.com/", false, "cnet.com"},
      {"http://a.b.hk.cn/", false, "b.hk.cn"},
      {"http://x.y.com.tw", false, "y.com.tw"},
      {"http://example.com", false, "example.com"},
      {"http://com.cn", false, "com.cn"},
      {"http://localhost/", false, "localhost"},
      {"http://192.168.1.10/x", false, "192.168.1.10"},
      {"http://www.example.com:8080/", false, "example.com"},
      {"http://www.example.com:8080/", true, "www.example.com:8080"},
      {"http://user@www.example.com/", false, "example.com"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(getdomain(U(r.url), r.son), U(r.domain)) << r.url;
  }
}
