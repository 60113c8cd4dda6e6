// Parsers of what servers and cache files give us: header lines, status
// lines, dates, Content-Range, Set-Cookie; cache file names and both forms
// of cache entries.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "common/uHttpCache.h"
#include "common/uHttpHeaders.h"
#include "common/uHttpUrl.h"
#include "common/uencode.h"
#include "support/qdTestSupport.h"

TEST(HttpHeaders, LinesAndLookup) {
  // The text mixes CRLF and bare LF, folds one header over two lines and ends with a blank line.
  // The fold joins its header with a single space and the blank line adds nothing, which leaves 4
  // lines.
  THttpHeaderList list;
  list.SetText(
      QStringLiteral("Content-Type: text/html\r\nX-Long: one\r\n  two\r\nSet-Cookie: a=1\nset-cookie: b=2\r\n\r\n"));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Values(QStringLiteral("content-type")), QStringLiteral("text/html"));
  EXPECT_EQ(list.Values(QStringLiteral("X-Long")), QStringLiteral("one two"));
  // Names match whatever their case, and repeated headers keep their order. Each Set-Cookie value
  // stays separate.
  EXPECT_EQ(list.AllValues(QStringLiteral("Set-Cookie")), (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")}));
  // A name has to match as a whole; the beginning of Content-Type is not enough.
  EXPECT_FALSE(list.Has(QStringLiteral("Content")));
  EXPECT_EQ(list.Values(QStringLiteral("missing")), QString());
  THttpHeaderList again;
  // Text() writes the list in a form that SetText() reads back to the same lines, including the
  // header that was folded.
  again.SetText(list.Text());
  EXPECT_EQ(again.Lines(), list.Lines());
}

// The code must have exactly three digits after an HTTP version, in any case of letters; the
// reason phrase may be missing. Everything else gives -1, so 20 and 2000 are refused and not
// padded or cut.
TEST(HttpHeaders, StatusLines) {
  struct {
    const char *line;
    int code;
  } rows[] = {
      {"HTTP/1.1 200 OK", 200}, {"HTTP/1.0 404 Not Found", 404}, {"HTTP/2 304", 304},    {"http/1.1 500 x", 500},
      {"HTTP/1.1 20 OK", -1},   {"HTTP/1.1 2000 OK", -1},        {"FTP/1.1 200 OK", -1}, {"", -1},
      {"HTTP/1.1", -1}};
  for (const auto &row : rows) {
    EXPECT_EQ(ParseStatusCode(QLatin1String(row.line)), row.code) << row.line;
  }
}

// The first three rows are the same moment in the three forms HTTP knows. A numeric offset is
// applied (16:49:37 +0800 is 08:49:37 GMT) and a date without a zone is read as GMT.
TEST(HttpHeaders, Dates) {
  struct {
    const char *text;
    // As 0 marks a text that must be refused, the first second of 1970 cannot serve as a valid row
    // here.
    qint64 unix;  // 0: not a date
  } rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun, 06 Nov 1994 16:49:37 +0800", 784111777},
      {"06 Nov 1994 08:49:37", 784111777},
      {"Tue, 14 Nov 2023 22:30:00 GMT", 1700001000},
      {"not a date", 0},
      {"Sun, 31 Feb 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 25:49:37 GMT", 0},
      {"", 0},
  };
  for (const auto &row : rows) {
    TDateTime value = 0;
    const bool ok = ParseHttpDate(QLatin1String(row.text), value);
    EXPECT_EQ(ok, row.unix != 0) << row.text;
    if (ok) {
      // The parser gives local time, so it is turned back into Unix time before comparing; the
      // test then holds in any time zone. The row at 22:30 GMT falls on the next day in zones two
      // or more hours to the east.
      EXPECT_EQ(LocalDateTimeToUnix(value), row.unix) << row.text;
    }
  }
  // The way back: a local time goes in and GMT text comes out.
  EXPECT_EQ(FormatHttpDate(UnixToLocalDateTime(784111777)), QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"));
}

TEST(HttpHeaders, ContentRange) {
  qint64 first = 0, last = 0, total = 0;
  // Both ends are inclusive, so this range holds 511999 - 256000 + 1 = 256000 bytes.
  EXPECT_TRUE(ParseContentRange(QStringLiteral("bytes 256000-511999/600000"), first, last, total));
  EXPECT_EQ(first, 256000);
  EXPECT_EQ(last, 511999);
  EXPECT_EQ(total, 600000);
  EXPECT_TRUE(ParseContentRange(QStringLiteral("bytes 0-9/*"), first, last, total));
  // A total given as * is valid and reported as -1, so a caller must not take it for a size.
  EXPECT_EQ(total, -1);
  EXPECT_TRUE(ParseContentRange(QStringLiteral("bytes 0-4294967296/5000000000"), first, last, total));
  // 4294967296 is 2 to the power of 32 and would become 0 in a 32-bit number.
  EXPECT_EQ(last, 4294967296LL);
  // Refused are an end before the start, an end beyond the total (byte 9 of 5), a unit other than
  // bytes, a range given as *, a negative start and an empty value.
  for (const char *bad : {"bytes 5-4/10", "bytes 0-9/5", "items 0-1/2", "bytes */10", "bytes -1-2/3", ""}) {
    EXPECT_FALSE(ParseContentRange(QLatin1String(bad), first, last, total)) << bad;
  }
}

TEST(HttpHeaders, ParametersAndCookies) {
  // The parameter name matches in any case, and the quotes around the value are not part of it.
  EXPECT_EQ(HeaderParameter(QStringLiteral("text/html; Charset=\"GBK\""), QStringLiteral("charset")),
            QStringLiteral("GBK"));
  EXPECT_EQ(HeaderParameter(QStringLiteral("text/html"), QStringLiteral("charset")), QString());
  // Only the part before the first semicolon is the cookie. It is split at its first equals sign
  // and trimmed, so " b = x=y " gives b and x=y. Entries without a name or without an equals sign
  // are dropped, which leaves 2 of 4.
  const QList<TCookiePair> pairs = ParseSetCookies({QStringLiteral("a=1; Path=/"), QStringLiteral(" b = x=y ;HttpOnly"),
                                                    QStringLiteral("=nameless"), QStringLiteral("flag")});
  // An ASSERT, because the lines below index the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(pairs.size(), 2);
  EXPECT_EQ(pairs[0].Name, QStringLiteral("a"));
  EXPECT_EQ(pairs[0].Value, QStringLiteral("1"));
  EXPECT_EQ(pairs[1].Name, QStringLiteral("b"));
  EXPECT_EQ(pairs[1].Value, QStringLiteral("x=y"));
}

TEST(HttpHeaders, HeaderBytes) {
  EXPECT_EQ(DecodeHeaderBytes(QStringLiteral("中文").toUtf8()), QStringLiteral("中文"));
  // A lone E9 byte is not valid UTF-8, as it would need two more bytes after it, so the text is
  // read as Latin-1 instead.
  EXPECT_EQ(DecodeHeaderBytes(QByteArray("caf\xe9")), QStringLiteral("caf\u00e9"));
}

// --- cache files -----------------------------------------------------------------

TEST(HttpCacheFiles, NamesAndKeys) {
  // The name carries the time stamp and the lifetime in front of the key, so both can be read back
  // without opening the file.
  EXPECT_EQ(HttpCacheFileName(1700000000, 60, QStringLiteral("0123456789abcdef"), QStringLiteral("dat")),
            QStringLiteral("1700000000_60_0123456789abcdef.dat"));
  qint64 stamp = 0, lifetime = 0;
  // A full path is accepted, and the folders before the name play no part. A stamp that is not a
  // number, or a name without the two leading fields, is refused.
  EXPECT_TRUE(ParseHttpCacheFileName(QStringLiteral("/x/y/1700000000_60_key.dat"), stamp, lifetime));
  EXPECT_EQ(stamp, 1700000000);
  EXPECT_EQ(lifetime, 60);
  EXPECT_FALSE(ParseHttpCacheFileName(QStringLiteral("abc_60_key.dat"), stamp, lifetime));
  EXPECT_FALSE(ParseHttpCacheFileName(QStringLiteral("key.dat"), stamp, lifetime));
  const QString key = HttpCacheKey(QStringLiteral("http://a/"), QStringLiteral("UTF-8"), QStringLiteral("x=1"));
  EXPECT_EQ(key.size(), 16);
  // The third argument counts towards the key; otherwise two requests that differ only there would
  // share one cache entry.
  EXPECT_NE(key, HttpCacheKey(QStringLiteral("http://a/"), QStringLiteral("UTF-8"), QStringLiteral("x=2")));
}

TEST(HttpCacheFiles, FindNewestFirstIgnoringCase) {
  // Files are written in the order 100, 300, 200, so the expected order can come only from the
  // stamp in the name. The name without a numeric stamp still matches and sorts last, while
  // another extension (400) and a longer key (500) do not match.
  const QString dir = qdtest::FreshDir(QStringLiteral("find"));
  for (const char *name :
       {"100_60_abc.dat", "300_60_ABC.DAT", "200_60_abc.dat", "400_60_abc.png", "x_abc.dat", "500_60_xabc.dat"}) {
    qdtest::WriteBytes(dir + QLatin1String(name), "x");
  }
  QStringList names;
  for (const QString &path : FindHttpCacheEntries(dir, QStringLiteral("abc"), QStringLiteral("dat"))) {
    names << QFileInfo(path).fileName();
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("300_60_ABC.DAT"), QStringLiteral("200_60_abc.dat"),
                                QStringLiteral("100_60_abc.dat"), QStringLiteral("x_abc.dat")}));
  // A missing folder gives an empty list and no error.
  EXPECT_TRUE(
      FindHttpCacheEntries(dir + QStringLiteral("missing"), QStringLiteral("abc"), QStringLiteral("dat")).isEmpty());
}

TEST(HttpCacheFiles, FindSeesEveryChangeOfTheFolder) {
  // The folder's names are indexed; a change must show at once, also one
  // right after a lookup and one made by another program.
  const QString dir = qdtest::FreshDir(QStringLiteral("findindex"));
  qdtest::WriteBytes(dir + QStringLiteral("100_60_k.dat"), "x");
  // A folder changed a while ago: its listing is kept from the first lookup.
  timespec past[2];
  ::clock_gettime(CLOCK_REALTIME, &past[0]);
  // Creating a file updates the folder's modification time, so the time is set back only after the
  // first file is written. Two seconds put the last change clearly before the lookup.
  past[0].tv_sec -= 2;
  past[1] = past[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), past, 0), 0);
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")).size(), 1);
  // Asked twice without a change in between, so that an answer from the kept listing is compared
  // as well as one read from the folder.
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")).size(), 1);
  // Follows a lookup at once: the listing just kept has to be given up because the folder has
  // changed.
  qdtest::WriteBytes(dir + QStringLiteral("200_60_k.dat"), "x");
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")).size(), 2);
  QFile::remove(dir + QStringLiteral("100_60_k.dat"));
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")),
            QStringList{dir + QStringLiteral("200_60_k.dat")});
  // A rename leaves the number of entries at 1, so the paths are compared here and not the count.
  ASSERT_TRUE(QFile::rename(dir + QStringLiteral("200_60_k.dat"), dir + QStringLiteral("300_60_k.dat")));
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")),
            QStringList{dir + QStringLiteral("300_60_k.dat")});
  // An extension with "_" is found too.
  qdtest::WriteBytes(dir + QStringLiteral("400_60_k.my_ext"), "x");
  // The last underscore of this name lies inside the extension, so a split at the last underscore
  // would find the wrong key.
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("my_ext")).size(), 1);
  // Folders are not entries.
  QDir().mkpath(dir + QStringLiteral("500_60_k.dat"));
  // Still 1: 300_60_k.dat matches, the folder 500_60_k.dat is skipped although its name fits, and
  // the file 400 has another extension.
  EXPECT_EQ(FindHttpCacheEntries(dir, QStringLiteral("k"), QStringLiteral("dat")).size(), 1);
}

TEST(HttpCacheFiles, StoreEntryRoundTrip) {
  const QString path = qdtest::FreshDir(QStringLiteral("entry")) + QStringLiteral("1_60_k.dat");
  THttpCacheEntry entry;
  entry.Url = QStringLiteral("http://a/页");
  entry.MaxSpeed = 1234;
  entry.RequestHeaders = QStringLiteral("Cookie: a=1");
  entry.StatusLine = QStringLiteral("HTTP/1.1 200 OK");
  entry.RawHeaders = QStringLiteral("Content-Type: text/html\r\n");
  entry.Format = QStringLiteral("HTML");
  // The body is handed over already compressed with gzip, while reading returns it unpacked, as
  // the comparison with the plain text below shows.
  ASSERT_TRUE(WriteHttpCacheEntry(path, entry, gzencode("the body")));
  // The word struct is needed, since the function of the same name hides the type.
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // Only the owner may read or write an entry, as it holds request headers with cookies. The mask
  // removes the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Exactly one file in the folder, hidden ones included: no temporary file stays beside the
  // entry.
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  THttpCacheEntry read;
  ASSERT_TRUE(ReadHttpCacheEntry(path, read));
  EXPECT_FALSE(read.OldForm);
  EXPECT_EQ(read.Url, entry.Url);
  EXPECT_EQ(read.MaxSpeed, 1234);
  EXPECT_EQ(read.RequestHeaders, entry.RequestHeaders);
  EXPECT_EQ(read.StatusLine, entry.StatusLine);
  EXPECT_EQ(read.RawHeaders, entry.RawHeaders);
  EXPECT_EQ(read.Format, entry.Format);
  EXPECT_EQ(read.Body, QByteArray("the body"));
  // A folder that cannot be written leaves nothing and says so.
  EXPECT_FALSE(WriteHttpCacheEntry(QStringLiteral("/proc/no/such/x.dat"), entry, gzencode("b")));
}

// The older form is one text: the URL, two bars and the speed; request headers; a blank line; the
// status line and response headers; a blank line; the body. It may be compressed as a whole and
// use bare LF. If one of the blank lines, the bars or the status line is missing, the entry is
// refused.
TEST(HttpCacheFiles, OlderForm) {
  struct {
    const char *name;
    QByteArray bytes;
    bool ok;
    const char *body;
  } rows[] = {
      {"plain", "http://a/||7\r\nCookie: a=1\r\n\r\nHTTP/1.1 200 OK\r\nX: y\r\n\r\nbody\r\nmore", true, "body\r\nmore"},
      {"gzip", gzencode("http://a/||7\n\nHTTP/1.1 200 OK\n\n"), true, ""},
      {"no bars", "http://a/\r\n\r\nHTTP/1.1 200 OK\r\n\r\nbody", false, ""},
      {"cut in the request headers", "http://a/||7\r\nCookie: a=1", false, ""},
      {"cut in the response headers", "http://a/||7\r\n\r\nHTTP/1.1 200 OK\r\nX: y", false, ""},
      {"no status line", "http://a/||7\r\n\r\n\r\n\r\nbody", false, ""},
      {"broken gzip", QByteArray("\x1f\x8b\x08garbage"), false, ""},
      {"empty", QByteArray(), false, ""},
  };
  for (const auto &row : rows) {
    THttpCacheEntry entry;
    EXPECT_EQ(ParseOldHttpCacheEntry(row.bytes, entry), row.ok) << row.name;
    if (row.ok) {
      EXPECT_TRUE(entry.OldForm);
      EXPECT_EQ(entry.Url, QStringLiteral("http://a/")) << row.name;
      EXPECT_EQ(entry.MaxSpeed, 7) << row.name;
      EXPECT_EQ(entry.StatusLine, QStringLiteral("HTTP/1.1 200 OK")) << row.name;
      // The body begins after the second blank line and is taken as it is, so the line break
      // inside "body\r\nmore" survives. In the gzip row nothing follows that line, and an empty
      // body is valid.
      EXPECT_EQ(entry.Body, QByteArray(row.body)) << row.name;
    }
  }
  THttpCacheEntry entry;
  // The plain row is parsed once more for the two fields that the gzip row leaves empty. The
  // status line is not part of the raw headers, which keep their line end.
  ASSERT_TRUE(ParseOldHttpCacheEntry(rows[0].bytes, entry));
  EXPECT_EQ(entry.RequestHeaders, QStringLiteral("Cookie: a=1"));
  EXPECT_EQ(entry.RawHeaders, QStringLiteral("X: y\r\n"));
}

// An entry that cannot be read is reported as a failure, and its file keeps the same bytes;
// reading must not repair, shorten or delete it.
TEST(HttpCacheFiles, ReadingNeverChangesTheFile) {
  const QString dir = qdtest::FreshDir(QStringLiteral("readonly"));
  // The lengths are given because the constructor would otherwise stop at the first zero byte and
  // keep only "q".
  for (const QByteArray &bytes :
       {QByteArray(), QByteArray("q\0d\0", 4), QByteArray("q\0d\0\1\0\0\0", 8), QByteArray("garbage")}) {
    const QString path = dir + QStringLiteral("e.dat");
    qdtest::WriteBytes(path, bytes);
    THttpCacheEntry entry;
    EXPECT_FALSE(ReadHttpCacheEntry(path, entry));
    EXPECT_EQ(qdtest::ReadBytes(path), bytes);
  }
}

// Redirect targets: the examples of RFC 3986, section 5.4, and the forms
// servers send in Location headers.
TEST(HttpUrl, ReferencesResolveAsRfc3986Says) {
  // The base has a parameter in its last segment and a query. A relative path replaces that whole
  // segment, so g gives /b/c/g, while ?y replaces only the query and #s keeps both.
  const QString base = QStringLiteral("http://a/b/c/d;p?q");
  const struct {
    const char *Reference;
    const char *Target;
  } cases[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // what servers send
      {"  /trimmed  ", "http://a/trimmed"},
      {"https://other.example/x?y", "https://other.example/x?y"},
  };
  // Dot segments are resolved in the path alone: g;x=1/../y becomes y, but g?y/../x keeps its
  // dots. Extra .. steps stop at the root, and spaces around the reference are removed.
  for (const auto &c : cases) {
    EXPECT_EQ(ResolveUrlReference(base, QString::fromLatin1(c.Reference)), QString::fromLatin1(c.Target))
        << c.Reference;
  }
  // A last segment without an extension is not a folder, ".." at the end is
  // resolved: the site rules' abspath does both differently.
  EXPECT_EQ(ResolveUrlReference(QStringLiteral("http://h/book/x/redirect?to=1"), QStringLiteral("../chapter/12")),
            QStringLiteral("http://h/book/chapter/12"));
  // The b is dropped first, which gives /a/c/.. and then /a/; the slash at the end stays.
  EXPECT_EQ(ResolveUrlReference(QStringLiteral("http://h/a/b"), QStringLiteral("c/..")), QStringLiteral("http://h/a/"));
  EXPECT_EQ(ResolveUrlReference(QStringLiteral("http://h"), QStringLiteral("x")), QStringLiteral("http://h/x"));
}

// An origin is the scheme, the host without regard to case, and the port, where a missing port
// means 80 for http and 443 for https. User name, password, path and query do not count.
TEST(HttpUrl, Origins) {
  const struct {
    const char *A;
    const char *B;
    bool Same;
  } cases[] = {
      {"http://a.example/x", "http://A.EXAMPLE/y?z", true},
      {"http://a.example/", "http://a.example:80/", true},
      {"https://a.example/", "https://a.example:443/x", true},
      {"http://a.example/", "https://a.example/", false},
      {"http://a.example/", "http://b.example/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
      {"http://user:pw@a.example/", "http://a.example/", true},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"http://[::1]:8080/", "http://[::1]/", false},
      {"/relative", "/relative", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SameUrlOrigin(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Same) << c.A << " " << c.B;
  }
}
