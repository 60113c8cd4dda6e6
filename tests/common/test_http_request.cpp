// THttpThread::HttpRequest without the cache: decoding by charset, gzip,
// pictures as byte strings, posts (url-encoded and multipart), saving to
// files, status codes, HEAD and a stopped thread; and the decisions of a
// request as functions of values (uHttpRequest.h), without sockets.
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>

#include "common/uHttpCache.h"
#include "common/uHttpGet.h"
#include "common/uHttpRequest.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "servers/qdHttpTestServer.h"
#include "support/qdTestSupport.h"

namespace {

// The server's /text pages have to carry these same sentences. There are two because Big5 has no
// code for simplified characters such as 测, so the Big5 pages use the traditional form.
const QString Chinese = QStringLiteral("中文测试页面，编码检查");
const QString Traditional = QStringLiteral("中文測試頁面，編碼檢查");

// Every test gets a new THttpThread that is not started: HttpRequest is called directly and runs
// on the test's own thread, so results can be read as soon as it returns.
class HttpRequest : public qdtest::THttpTest {
 protected:
  void SetUp() override {
    THttpTest::SetUp();
    thread = std::make_unique<THttpThread>();
    // The test server's certificate is checked against this file; without it the HTTPS test could
    // not tell a good certificate from the self-signed one.
    thread->Http().CaFile = Server().CaFile();
  }
  // With 0 cache seconds the plan neither reads nor writes the cache, so each call reaches the
  // server. "CHECK" asks for the charset to be detected.
  Variant Get(const QString &path, const QString &charset = QStringLiteral("CHECK"),
              const QString &saveFile = QString()) {
    return thread->HttpRequest(Server().Http(path), charset, QStringLiteral("GET"), QString(), saveFile, 0, true);
  }
  Variant Post(const QString &path, const QString &postData, const QString &charset = QStringLiteral("CHECK")) {
    // The lower-case method name is deliberate input: the request has to go out as POST all the
    // same.
    return thread->HttpRequest(Server().Http(path), charset, QStringLiteral("post"), postData, QString(), 0, true);
  }
  // The server reports a body as hex, which lets arbitrary bytes survive the JSON. It is the body
  // of the latest request on that route, so read it before sending another one there.
  QByteArray LastBody(const QString &route) {
    return QByteArray::fromHex(Server().Last(route).value("body_hex").toString().toLatin1());
  }
  std::unique_ptr<THttpThread> thread;
};

}  // namespace

TEST_F(HttpRequest, TextIsDecodedByCharset) {
  struct {
    const char *path;
    const char *charset;
  } rows[] = {
      {"/text?cs=gbk", "CHECK"},      // header charset
      {"/text?cs=gbk&header=0", ""},  // byte statistics
      {"/text?cs=utf-8&header=0", "CHECK"},
      {"/text?cs=big5", "BIG5"},
      {"/text?cs=big5&header=0&meta=1", "whatever"},  // meta tag; an unknown name means detect
      {"/text?cs=utf-8", "UTF-8"},
      {"/text?cs=utf-8&bom=1", "utf-8"},
  };
  for (const auto &row : rows) {
    const Variant result = Get(QLatin1String(row.path), QLatin1String(row.charset));
    EXPECT_EQ(result.Kind(), Variant::vkString) << row.path;
    // The sentence to expect follows from the charset in the path, not from the charset argument,
    // which in some rows is empty or an unknown name.
    const QString &text = QByteArray(row.path).contains("big5") ? Traditional : Chinese;
    EXPECT_TRUE(result.ToString().contains(text)) << row.path << " -> " << result.ToString().toStdString();
    // A byte order mark has to be gone after decoding. Only the last row sends one, but the check
    // costs nothing for the others.
    EXPECT_FALSE(result.ToString().startsWith(QChar(0xFEFF))) << row.path;
  }
  EXPECT_EQ(thread->Http().Format(), QStringLiteral("HTML"));
}

TEST_F(HttpRequest, DecodingIsLenient) {
  // One stray byte never empties a page.
  for (const char *charset : {"UTF-8", "BIG5", "CHECK"}) {
    const QString cs =
        QLatin1String(charset) == QLatin1String("BIG5") ? QStringLiteral("big5") : QStringLiteral("utf-8");
    const QString text = Get(QStringLiteral("/text?stray=1&cs=") + cs, QLatin1String(charset)).ToString();
    // The three checks belong together: the text before the stray byte is intact, the byte itself
    // became U+FFFD, and the tail after it shows that decoding went on in the same charset.
    EXPECT_TRUE(text.startsWith(cs == QLatin1String("big5") ? Traditional : Chinese)) << charset;
    EXPECT_TRUE(text.contains(QChar(0xFFFD))) << charset;
    EXPECT_TRUE(text.endsWith(QStringLiteral("尾"))) << charset;
  }
}

TEST_F(HttpRequest, NoneAndPicturesGiveByteStrings) {
  const Variant none = Get(QStringLiteral("/binary"), QStringLiteral("NONE"));
  ASSERT_EQ(none.Kind(), Variant::vkAnsiString);
  // Every byte value occurs once, zero and those above 0x7F included, so a text conversion or a
  // cut at a zero byte on the way would show.
  QByteArray all;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  EXPECT_EQ(none.AsAnsi(), all);
  // The charset here is the default "CHECK", not "NONE": a picture stays a byte string because of
  // what it is, whatever charset was asked for.
  const Variant png = Get(QStringLiteral("/png"));
  ASSERT_EQ(png.Kind(), Variant::vkAnsiString);
  EXPECT_TRUE(png.AsAnsi().startsWith("\x89PNG\r\n\x1a\n"));
  // The 8 bytes of the PNG signature and 256 more; the size shows that nothing was cut off after
  // the signature.
  EXPECT_EQ(png.AsAnsi().size(), 8 + 256);
  EXPECT_EQ(thread->Http().Format(), QStringLiteral("PNG"));
  EXPECT_EQ(thread->Http().HTML().AsAnsi(), png.AsAnsi());
}

TEST_F(HttpRequest, GzipBodiesAreDecoded) {
  // Two steps in a row: the body is inflated first and the result is then decoded as text. When
  // inflating fails, the second step gets the bytes as they arrived.
  EXPECT_EQ(Get(QStringLiteral("/gzip")).ToString(), QStringLiteral("gzip body ") + Chinese);
  // Not gzip after all: the raw bytes.
  EXPECT_EQ(Get(QStringLiteral("/badgzip")).ToString(), QStringLiteral("not really gzip"));
}

TEST_F(HttpRequest, GzipBodiesInflateOnlyUpToTheBound) {
  // The bound is inclusive: 1024 KB inflate to exactly 1048576 bytes and are still decoded, while
  // 4096 KB are four times too many.
  thread->MaxDecodedBody = 1024 * 1024;
  EXPECT_EQ(Get(QStringLiteral("/gzipbomb?kb=1024"), QStringLiteral("UTF-8")).ToString(),
            QString(1024 * 1024, QLatin1Char('a')));
  // A few kilobytes that would inflate past the bound stay as they came.
  const QString kept = Get(QStringLiteral("/gzipbomb?kb=4096"), QStringLiteral("UTF-8")).ToString();
  // The compressed form of 4 MB of one letter is far below 64 KB, so a small size means the raw
  // bytes were kept. The missing "aaaa" rules out a partly inflated text.
  EXPECT_LT(kept.size(), 64 * 1024);
  EXPECT_FALSE(kept.contains(QStringLiteral("aaaa")));
  EXPECT_EQ(thread->Http().ResponseCode(), 200);
}

TEST_F(HttpRequest, AnswersPastTheBodyBoundAreNoAnswer) {
  // The limit is 1048576 bytes. Going past it gives "-1", the same result as no answer at all, and
  // LastError tells the cases apart. The last request shows that the client still works afterwards
  // with the limit in force.
  thread->Http().MaxBodySize = 1 << 20;
  EXPECT_EQ(Get(QStringLiteral("/endless")).ToString(), QStringLiteral("-1"));
  EXPECT_EQ(thread->Http().LastError(), QStringLiteral("the answer is larger than %1 bytes").arg(1 << 20));
  EXPECT_EQ(Get(QStringLiteral("/huge")).ToString(), QStringLiteral("-1"));
  EXPECT_EQ(Get(QStringLiteral("/text?cs=utf-8")).ToString(), Chinese);
}

TEST_F(HttpRequest, StatusCodesBecomeTheResult) {
  // An error status comes back as its decimal text in place of the body, and HTML() holds the same
  // text. A caller therefore has to compare the result with codes before using it as a page.
  EXPECT_EQ(Get(QStringLiteral("/status?code=404")).ToString(), QStringLiteral("404"));
  EXPECT_EQ(thread->Http().HTML().ToString(), QStringLiteral("404"));
  EXPECT_EQ(Get(QStringLiteral("/status?code=503")).ToString(), QStringLiteral("503"));
  const Variant refused = thread->HttpRequest(QStringLiteral("file:///etc/passwd"), QStringLiteral("CHECK"),
                                              QStringLiteral("GET"), QString(), QString(), 0, true);
  EXPECT_EQ(refused.ToString(), QStringLiteral("-1"));
  // 201 counts as success like 200, so the result is the page's text "status 201" and not the bare
  // code "201".
  EXPECT_EQ(Get(QStringLiteral("/status?code=201")).ToString(), QStringLiteral("status 201"));
}

TEST_F(HttpRequest, EmptyUrlGivesEmpty) {
  // An empty address is not treated as a failed request: the result is the empty string, not "-1".
  EXPECT_EQ(thread->HttpRequest(QString(), QString(), QStringLiteral("GET"), QString(), QString(), 0, true).ToString(),
            QString());
}

TEST_F(HttpRequest, PostMarkerInTheUrl) {
  // The marker overrides the method argument: GET was passed, yet a POST goes out. The address is
  // cut at "(POST)", so the server sees the path /echo, and what follows becomes the body.
  thread->HttpRequest(Server().Http(QStringLiteral("/echo(POST)x=1")), QStringLiteral("CHECK"), QStringLiteral("GET"),
                      QString(), QString(), 0, true);
  const QJsonObject last = Server().Last(QStringLiteral("/echo"));
  EXPECT_EQ(last.value("method").toString(), QStringLiteral("POST"));
  EXPECT_EQ(last.value("path").toString(), QStringLiteral("/echo"));
  EXPECT_EQ(LastBody(QStringLiteral("/echo")), QByteArray("x=1"));
  // Appended to given post data with "&".
  Post(QStringLiteral("/echo(POST)y=2"), QStringLiteral("x=1"));
  EXPECT_EQ(LastBody(QStringLiteral("/echo")), QByteArray("x=1&y=2"));
}

TEST_F(HttpRequest, UrlEncodedPostInTheSystemCodePage) {
  // The preset type must differ from the one the post uses; otherwise the last check could not
  // tell a restored value from one left behind by the request.
  thread->Http().Request().ContentType = QStringLiteral("text/own");
  Post(QStringLiteral("/echo"), QStringLiteral("name=中文&b=2"));
  // Without UTF-8 as charset the post data goes out as one string in the system code page, with
  // its pairs neither split nor rebuilt.
  EXPECT_EQ(LastBody(QStringLiteral("/echo")), TextToAnsi(QStringLiteral("name=中文&b=2")));
  EXPECT_EQ(Server().Last(QStringLiteral("/echo")).value("headers").toObject().value("content-type").toString(),
            QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_EQ(thread->Http().Request().ContentType, QStringLiteral("text/own"));  // restored
}

TEST_F(HttpRequest, UrlEncodedPostWithUtf8RebuildsPairs) {
  // Raw UTF-8 values, a trailing "&", pairs without "=" dropped.
  Post(QStringLiteral("/echo"), QStringLiteral("name=中文&flag&b=2"), QStringLiteral("UTF-8"));
  EXPECT_EQ(LastBody(QStringLiteral("/echo")), QByteArray("name=") + QStringLiteral("中文").toUtf8() + "&b=2&");
}

TEST_F(HttpRequest, MultipartPostWithFileAndField) {
  const QString dir = qdtest::FreshDir(QStringLiteral("post"));
  const QString file = dir + QStringLiteral("photo 1.png");
  qdtest::WriteBytes(file, QByteArray("\x89PNG-bytes", 10));
  // One value starting with "file:" is enough to turn the whole post into multipart, with no
  // content type set by the caller. The other pairs become plain fields, here in UTF-8 as the
  // charset argument says.
  Post(QStringLiteral("/echo"), QStringLiteral("up=file:") + file + QStringLiteral("&title=中文"),
       QStringLiteral("UTF-8"));
  const QJsonObject last = Server().Last(QStringLiteral("/echo"));
  const QString type = last.value("headers").toObject().value("content-type").toString();
  ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary=---------------------------")));
  // The boundary is taken from the header that was sent, so the comparison below also proves that
  // header and body name the same one.
  const QByteArray boundary = type.mid(type.indexOf(QLatin1Char('=')) + 1).toLatin1();
  const QByteArray body = LastBody(QStringLiteral("/echo"));
  const QByteArray expected = "\r\n--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"photo 1.png\"\r\n"
                              "Content-Type: image/png\r\n\r\n\x89PNG-bytes"
                              "\r\n--" +
                              boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                              QStringLiteral("中文").toUtf8() + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_FALSE(body.contains(dir.toUtf8()));  // no local folder names leave the machine
}

TEST_F(HttpRequest, MultipartByTheRequestContentType) {
  thread->Http().Request().ContentType = QStringLiteral("multipart/form-data");
  Post(QStringLiteral("/echo"), QStringLiteral("a=1"));
  const QByteArray body = LastBody(QStringLiteral("/echo"));
  // The body opens directly with the dashes of the delimiter because its first part is a field; a
  // file in that place would put CRLF first.
  EXPECT_TRUE(body.startsWith("-----------------------------"));
  EXPECT_TRUE(body.contains("name=\"a\"\r\n\r\n1\r\n"));
  // The caller's value comes back without the boundary. Left in, it would hand this request's
  // boundary to the next post.
  EXPECT_EQ(thread->Http().Request().ContentType, QStringLiteral("multipart/form-data"));
}

TEST_F(HttpRequest, MissingPostFileRaises) {
  // EXPECT_THROW could not look at the message, hence the try block. A missing local file raises
  // and is not reported as "-1" like a failed connection.
  try {
    Post(QStringLiteral("/echo"), QStringLiteral("up=file:/no/such/file.txt"));
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("post error:/no/such/file.txt not exists!"));
  }
}

TEST_F(HttpRequest, HeadGivesEmptyAndKeepsHeaders) {
  // The length of 77 comes from the header alone, as a HEAD answer has no body. The lower-case
  // method name is accepted here too.
  const Variant result = thread->HttpRequest(Server().Http(QStringLiteral("/file?size=77")), QStringLiteral("CHECK"),
                                             QStringLiteral("head"), QString(), QString(), 0, true);
  EXPECT_EQ(result.ToString(), QString());
  EXPECT_EQ(thread->Http().ResponseCode(), 200);
  EXPECT_EQ(thread->Http().Response().ContentLength, 77);
  // A HEAD that fails has to raise: the empty string is already the result of one that succeeded,
  // so the caller could not see the difference.
  EXPECT_THROW(thread->HttpRequest(QStringLiteral("http://127.0.0.1:1/"), QString(), QStringLiteral("HEAD"), QString(),
                                   QString(), 0, true),
               EHttpError);
}

TEST_F(HttpRequest, SaveFileGetsTheBodyAndTheModificationTime) {
  const QString dir = qdtest::FreshDir(QStringLiteral("save"));
  // The folder "sub" is not there yet; saving has to create it. The text is returned as well as
  // saved.
  const QString path = dir + QStringLiteral("sub/page.txt");
  const Variant result = Get(QStringLiteral("/lastmod?id=save"), QStringLiteral("UTF-8"), path);
  EXPECT_EQ(result.ToString(), QStringLiteral("lastmod save version 1"));
  EXPECT_EQ(qdtest::ReadBytes(path), QByteArray("lastmod save version 1"));
  // The file's time is the one the server gave for the page, not the time of saving.
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1700001000);
  // No cache entry is made for a saved answer.
  EXPECT_FALSE(QFileInfo::exists(thread->CacheDir()));
}

TEST_F(HttpRequest, Base64SaveFileGetsTheBase64Text) {
  const QString path = qdtest::FreshDir(QStringLiteral("b64")) + QStringLiteral("pic.txt");
  // The "base64:" prefix is cut off the path and changes the returned value too: result and file
  // both hold the Base64 text, not the picture.
  const Variant result = Get(QStringLiteral("/png"), QStringLiteral("CHECK"), QStringLiteral("base64:") + path);
  const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + [] {
    QByteArray b;
    for (int i = 0; i < 256; ++i) {
      b += static_cast<char>(i);
    }
    return b;
  }();
  const QByteArray text = Base64EncodeRfc(picture, false);
  // The picture is 8 + 256 = 264 bytes, which is 88 groups of three, so the Base64 text is 352
  // characters and needs no padding. Another size could end in "=".
  EXPECT_FALSE(text.endsWith('='));
  EXPECT_EQ(result.ToAnsi(), text);
  EXPECT_EQ(qdtest::ReadBytes(path), text);
}

TEST_F(HttpRequest, StoppedThreadGivesEmpty) {
  thread->Stop();
  EXPECT_TRUE(thread->Terminated());
  // The count is compared with its earlier value because other tests use this route too. An
  // unchanged count proves that a stopped thread sends nothing, and the empty result differs from
  // the "-1" of a failure.
  const int before = Server().Hits(QStringLiteral("/echo"));
  EXPECT_EQ(Get(QStringLiteral("/echo")).ToString(), QString());
  EXPECT_EQ(thread->Http().HTML().ToString(), QString());
  EXPECT_EQ(Server().Hits(QStringLiteral("/echo")), before);
}

TEST_F(HttpRequest, StopFromAnotherThreadEndsARequestSoon) {
  const int sent = Server().Hits(QStringLiteral("/slow"), QStringLiteral("stopthread"));
  // The stopper waits until the server has the request, so Stop meets one that is under way.
  // Stopping earlier would test the case above instead. The count is taken before the thread
  // starts, or a fast request could be missed.
  std::thread stopper([this, sent] {
    EXPECT_TRUE(Server().AwaitHits(QStringLiteral("/slow"), QStringLiteral("stopthread"), sent + 1));
    thread->Stop();
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Get(QStringLiteral("/slow?ms=6000&id=stopthread")).ToString(), QString());
  // The join has to come before the end of the test: the lambda uses the fixture, and destroying a
  // std::thread that is still joinable ends the program.
  stopper.join();
  // The answer would take 6000 ms, so finishing within 2500 ms is possible only if Stop broke off
  // the wait.
  EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(HttpRequest, RedirectsSetUrlAndCookiesPerRequest) {
  // %3D is an encoded "=", so the redirect sets the cookie k=v. URL() then gives the address where
  // the redirect ended, not the one asked for.
  Get(QStringLiteral("/redirect?cookie=k%3Dv&to=/echo"));
  EXPECT_EQ(thread->Http().URL(), Server().Http(QStringLiteral("/echo")));
  EXPECT_EQ(thread->Http().Cookies(), QStringLiteral("k=v; "));
  // The next request starts with no redirect cookies.
  Get(QStringLiteral("/echo"));
  EXPECT_EQ(thread->Http().Cookies(), QString());
}

TEST_F(HttpRequest, HttpsRequest) {
  const Variant result = thread->HttpRequest(Server().Https(QStringLiteral("/text?cs=gbk")), QStringLiteral("CHECK"),
                                             QStringLiteral("GET"), QString(), QString(), 0, true);
  EXPECT_TRUE(result.ToString().contains(Chinese));
  // Having a CA file set is not enough for this server: its self-signed certificate fails the
  // check, and the result is "-1" as for no answer.
  const Variant refused = thread->HttpRequest(Server().SelfSigned(QStringLiteral("/text")), QStringLiteral("CHECK"),
                                              QStringLiteral("GET"), QString(), QString(), 0, true);
  EXPECT_EQ(refused.ToString(), QStringLiteral("-1"));
}

TEST_F(HttpRequest, ClearKeepsTheProxyRecord) {
  thread->Http().Proxy().Mode = PROXY_USER;
  thread->Http().SetProxy(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(Server().ProxyPort()),
                          QLatin1String(qdtest::THttpTestServer::ProxyUser),
                          QLatin1String(qdtest::THttpTestServer::ProxyPassword));
  thread->Http().SetFormat(QStringLiteral("PNG"));
  thread->Http().Request().AddCustomHeader(QStringLiteral("X-A"), QStringLiteral("1"));
  thread->Http().ConnectTimeout = 5;
  // Callers may hold a reference to the client across Clear, so it has to be reset in place and
  // not replaced by a new object.
  THttpGet *const before_clear = &thread->Http();
  thread->Clear();
  // The same client, as a new one is.
  EXPECT_EQ(&thread->Http(), before_clear);
  EXPECT_EQ(thread->Http().Format(), QString());
  EXPECT_TRUE(thread->Http().Request().CustomHeaders.isEmpty());
  // Compared with a newly built client instead of a number, so the test keeps holding when the
  // default changes.
  EXPECT_EQ(thread->Http().ConnectTimeout, THttpGet().ConnectTimeout);
  EXPECT_EQ(thread->Http().Proxy().Mode, PROXY_USER);
  const int before = Server().ProxyStats().value("hits").toInt();
  EXPECT_TRUE(Get(QStringLiteral("/text?cs=utf-8")).ToString().contains(Chinese));
  // Exactly one more hit at the proxy shows that address, user and password survived Clear, not
  // just the mode.
  EXPECT_EQ(Server().ProxyStats().value("hits").toInt(), before + 1);
}

TEST_F(HttpRequest, ClearDropsTheCookies) {
  Get(QStringLiteral("/setcookie?c=a%3D1"));
  // Cookies set by one answer are sent with later requests of the same thread. This store is
  // separate from Cookies(), which starts empty with each request.
  EXPECT_EQ(Get(QStringLiteral("/cookies")).ToString(), QStringLiteral("a=1"));
  thread->Clear();
  EXPECT_EQ(Get(QStringLiteral("/cookies")).ToString(), QString());
}

TEST_F(HttpRequest, UploadsReportTheirProgress) {
  const QString file = qdtest::FreshDir(QStringLiteral("upload")) + QStringLiteral("body.bin");
  qdtest::WriteBytes(file, QByteArray(300000, 'u'));
  std::vector<std::pair<qint64, qint64>> seen;
  thread->OnUploadWork = [&](THttpThread &, qint64 sent, qint64 total) { seen.emplace_back(sent, total); };
  Post(QStringLiteral("/echo"), QStringLiteral("a=1&up=file:") + file);
  ASSERT_FALSE(seen.empty());
  // The last report has to reach the total. The total is above 300000 because it counts the
  // multipart lines and the field around the file as well.
  EXPECT_EQ(seen.back().first, seen.back().second);
  EXPECT_GT(seen.back().second, 300000);
  EXPECT_DOUBLE_EQ(thread->Progress(), 100.0);
}

TEST_F(HttpRequest, SpeedAndProgressFigures) {
  Get(QStringLiteral("/file?size=400000"), QStringLiteral("NONE"));
  EXPECT_EQ(thread->ExpectedBytes(), 400000);
  EXPECT_DOUBLE_EQ(thread->Progress(), 100.0);
  // The speed depends on the machine, so only a lower bound is checked; size and progress are
  // exact.
  EXPECT_GE(thread->MaxSpeed(), 1);
  EXPECT_TRUE(thread->SpeedText().endsWith(QStringLiteral("/S")));
}

namespace {

// Runs requests on its own thread, as script threads do.
class TRequestThread : public THttpThread {
 public:
  // Execute uses the members below: stop before they go.
  ~TRequestThread() override {
    // Stop asks the request to end and wait blocks until Execute has returned. In the other order,
    // the destructor would sit out the whole request.
    Stop();
    wait();
  }
  QString Url;
  QString Result;

 protected:
  void Execute() override {
    Http().Proxy().Mode = PROXY_NONE;
    // Written on the worker's thread, so the creator may read Result only after wait() has
    // reported the end.
    Result = HttpRequest(Url, QStringLiteral("UTF-8"), QStringLiteral("GET"), QString(), QString(), 0, true).ToString();
  }
};

}  // namespace

TEST_F(HttpRequest, RunsOnItsOwnThread) {
  TRequestThread worker;
  worker.Url = Server().Http(QStringLiteral("/text?cs=utf-8"));
  // The stack size has to be set before start(), as it applies when the thread is created.
  worker.setStackSize(8 * 1024 * 1024);
  worker.start();
  // ASSERT and not EXPECT: after a timeout the worker may still be writing Result, and the next
  // line must not read it.
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_TRUE(worker.Result.contains(Chinese));
}

TEST_F(HttpRequest, DestroyingARunningThreadStopsIt) {
  QElapsedTimer clock;
  clock.start();
  const int sent = Server().Hits(QStringLiteral("/slow"), QStringLiteral("destroyed"));
  {
    // The inner block exists to run the destructor while the server still holds the answer back
    // for 8000 ms. Waiting for the hit first makes sure that a request is really in flight at that
    // point.
    TRequestThread worker;
    worker.Url = Server().Http(QStringLiteral("/slow?ms=8000&id=destroyed"));
    worker.start();
    EXPECT_TRUE(Server().AwaitHits(QStringLiteral("/slow"), QStringLiteral("destroyed"), sent + 1));
  }
  EXPECT_LT(clock.elapsed(), 3000);
}

// --- the decisions, on values -----------------------------------------------------

TEST(HttpRequestPlan, ArgumentsMeanWhatTheySay) {
  const struct {
    const char *Name;
    const char *Url;
    const char *Method;
    const char *PostData;
    // A plain path names a file and "base64:" before it asks for Base64 text. A leading ":" names
    // a cache folder instead, with an optional extension after a second ":"; the planned SaveFile
    // is then empty.
    const char *SaveFile;
    // With 60 the cache is read and written. With -1 it is only read, and that needs a named
    // folder. With 0 it is left alone, though the folder name still ends up in the plan.
    int CacheSeconds;
    // The last row also shows that "&amp;" in an address is turned back into "&".
    const char *PlannedUrl;
    const char *PlannedMethod;
    const char *PlannedPost;
    const char *PlannedSave;
    bool Base64;
    bool Reads;
    bool Writes;
    const char *Sub;
    const char *Ext;
  } cases[] = {
      {"a plain GET", "http://h/a", "get", "", "", 0, "http://h/a", "GET", "", "", false, false, false, "", "dat"},
      {"the POST marker", "http://h/a(POST)x=1", "GET", "", "", 0, "http://h/a", "POST", "x=1", "", false, false, false,
       "", "dat"},
      {"the marker after post data", "http://h/a(POST)x=1", "post", "y=2", "", 0, "http://h/a", "POST", "y=2&x=1", "",
       false, false, false, "", "dat"},
      {"a file", "http://h/a", "GET", "", "data/x.html", 0, "http://h/a", "GET", "", "data/x.html", false, false, false,
       "", "dat"},
      {"a Base64 file", "http://h/a", "GET", "", "base64:data/x.b64", 0, "http://h/a", "GET", "", "data/x.b64", true,
       false, false, "", "dat"},
      {"a cache folder", "http://h/a", "GET", "", ":pages", 60, "http://h/a", "GET", "", "", false, true, true, "pages",
       "dat"},
      {"a cache folder and extension", "http://h/a", "GET", "", ":pages:htm", 60, "http://h/a", "GET", "", "", false,
       true, true, "pages", "htm"},
      {"reading the cache only", "http://h/a", "GET", "", ":pages", -1, "http://h/a", "GET", "", "", false, true, false,
       "pages", "dat"},
      {"-1 without a cache folder", "http://h/a", "GET", "", "", -1, "http://h/a", "GET", "", "", false, false, false,
       "", "dat"},
      {"a cache folder without seconds", "http://h/a", "GET", "", ":pages", 0, "http://h/a", "GET", "", "", false,
       false, false, "pages", "dat"},
      {"the root cache folder", "http://h/a?a=1&amp;b=2", "GET", "", "", 60, "http://h/a?a=1&b=2", "GET", "", "", false,
       true, true, "", "dat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const THttpRequestPlan plan =
        PlanHttpRequest(QString::fromUtf8(c.Url), QStringLiteral("GBK"), QString::fromLatin1(c.Method),
                        QString::fromLatin1(c.PostData), QString::fromLatin1(c.SaveFile), c.CacheSeconds);
    EXPECT_EQ(plan.Url, QString::fromUtf8(c.PlannedUrl));
    EXPECT_EQ(plan.Method, QString::fromLatin1(c.PlannedMethod));
    EXPECT_EQ(plan.PostData, QString::fromLatin1(c.PlannedPost));
    EXPECT_EQ(plan.SaveFile, QString::fromLatin1(c.PlannedSave));
    EXPECT_EQ(plan.SaveBase64, c.Base64);
    EXPECT_EQ(plan.CacheReads, c.Reads);
    EXPECT_EQ(plan.CacheWrites, c.Writes);
    EXPECT_EQ(plan.CacheSub, QString::fromLatin1(c.Sub));
    EXPECT_EQ(plan.CacheExt, QString::fromLatin1(c.Ext));
  }
}

TEST(HttpRequestPlan, CacheEntriesAndOutcomes) {
  // A fixed time makes the ages exact. With a life of 60 seconds, the entry made 30 seconds ago
  // has 30 left and the one made 90 seconds ago is 30 past its end.
  const qint64 now = 1700000000;
  const QString fresh =
      QStringLiteral("/c/") + HttpCacheFileName(now - 30, 60, QStringLiteral("k"), QStringLiteral("dat"));
  const QString stale =
      QStringLiteral("/c/") + HttpCacheFileName(now - 90, 60, QStringLiteral("k"), QStringLiteral("dat"));
  EXPECT_TRUE(HttpCacheEntryFresh(fresh, now, true));
  EXPECT_FALSE(HttpCacheEntryFresh(stale, now, true));
  EXPECT_TRUE(HttpCacheEntryFresh(stale, now, false));  // offline: whatever its age
  // Where the name has no numbers in the place of its times, the entry counts as not fresh instead
  // of raising an error.
  EXPECT_FALSE(HttpCacheEntryFresh(QStringLiteral("/c/x_y_k.dat"), now, true));
  // Outer spaces, the line end and upper or lower case make no difference; a different value does.
  EXPECT_TRUE(HttpCacheHeadersMatch(QStringLiteral(" X-A: 1\r\n"), QStringLiteral("x-a: 1")));
  EXPECT_FALSE(HttpCacheHeadersMatch(QStringLiteral("X-A: 1"), QStringLiteral("X-A: 2")));

  const struct {
    int Code;
    // This flag decides what -1 means: with it the cached copy stands, without it the caller gets
    // the code as text. A 404 gives the code text even with the flag, so a cached copy does not
    // hide it.
    bool Conditional;
    THttpOutcome Outcome;
  } outcomes[] = {
      {200, false, THttpOutcome::Body},         {201, false, THttpOutcome::Body},
      {206, false, THttpOutcome::Body},         {304, true, THttpOutcome::CachedStands},
      {304, false, THttpOutcome::CachedStands}, {-1, true, THttpOutcome::CachedStands},
      {-1, false, THttpOutcome::CodeText},      {404, true, THttpOutcome::CodeText},
  };
  for (const auto &o : outcomes) {
    EXPECT_EQ(HttpOutcomeOf(o.Code, o.Conditional), o.Outcome) << o.Code << " " << o.Conditional;
  }
}

TEST(HttpRequestPlan, BodiesDecodedSniffedAndTurnedIntoText) {
  bool gzipArrived = false;
  EXPECT_EQ(DecodeHttpBody(gzencode("plain"), QStringLiteral("GZIP"), 100, gzipArrived), QByteArray("plain"));
  EXPECT_TRUE(gzipArrived);
  const QByteArray bomb = gzencode(QByteArray(1 << 20, 'a'));
  EXPECT_EQ(DecodeHttpBody(bomb, QStringLiteral("gzip"), 1000, gzipArrived), bomb);  // kept as it came
  // The flag was true from the first call, so this also checks that it is written anew by each
  // call and not merely set on success.
  EXPECT_FALSE(gzipArrived);
  EXPECT_EQ(DecodeHttpBody("not gzip", QStringLiteral("x-gzip"), 100, gzipArrived), QByteArray("not gzip"));
  EXPECT_EQ(DecodeHttpBody("raw", QString(), 100, gzipArrived), QByteArray("raw"));

  EXPECT_EQ(HttpBodyFormat("\x89PNG...."), QStringLiteral("PNG"));
  EXPECT_EQ(HttpBodyFormat("PK\x03\x04"), QStringLiteral("ZIP"));
  // JPEG data starts with these two bytes, but they are too few to decide, and the format falls
  // back to HTML.
  EXPECT_EQ(HttpBodyFormat("\xFF\xD8"), QStringLiteral("HTML"));  // two bytes are not looked at
  EXPECT_EQ(HttpBodyFormat("<html>"), QStringLiteral("HTML"));

  const QByteArray gbk = EncodeCodePage(Chinese, CodePages::GBK);
  // The charset argument only says "check" here, so the charset named by the header, the last
  // argument, decides.
  EXPECT_EQ(DecodeHttpText(gbk, QStringLiteral("check"), QStringLiteral("text/html"), QStringLiteral("HTML"),
                           QStringLiteral("gbk"))
                .ToString(),
            Chinese);
  EXPECT_EQ(DecodeHttpText(Chinese.toUtf8(), QStringLiteral("utf-8"), QString(), QStringLiteral("HTML"), QString())
                .ToString(),
            Chinese);
  EXPECT_EQ(DecodeHttpText(EncodeCodePage(Traditional, CodePages::Big5), QStringLiteral("Big5"), QString(),
                           QStringLiteral("HTML"), QString())
                .ToString(),
            Traditional);
  EXPECT_EQ(DecodeHttpText("\xEF\xBB\xBF" + Chinese.toUtf8(), QString(), QString(), QStringLiteral("HTML"), QString())
                .ToString(),
            Chinese);
  // The byte 0xFF cannot occur in UTF-8, so decoding this picture as the charset asks would change
  // it. The format or the content type, each in any case, is enough to prevent that.
  const QByteArray picture("\x89PNG\xFF\x00");
  EXPECT_EQ(DecodeHttpText(picture, QStringLiteral("UTF-8"), QString(), QStringLiteral("png"), QString()).ToAnsi(),
            picture);
  EXPECT_EQ(
      DecodeHttpText(picture, QStringLiteral("UTF-8"), QStringLiteral("Image/PNG"), QStringLiteral("HTML"), QString())
          .ToAnsi(),
      picture);
  EXPECT_EQ(DecodeHttpText(gbk, QStringLiteral("none"), QString(), QStringLiteral("HTML"), QString()).ToAnsi(), gbk);

  QString type;
  // Each kept pair is followed by "&", the last one included. The type is handed back through the
  // last argument, for the caller to send with the body.
  EXPECT_EQ(BuildPostBody(QStringLiteral("a=1&b=中"), QStringLiteral("UTF-8"), QString(), type),
            QByteArray("a=1&b=\xE4\xB8\xAD&"));
  EXPECT_EQ(type, QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_THROW(BuildPostBody(QStringLiteral("f=file:tmp/missing.bin"), QString(), QString(), type), Exception);
}

TEST(HttpRequestPlan, SavedBodiesTakeTheModificationTime) {
  const QString dir = qdtest::FreshDir(QStringLiteral("save-body"));
  const TDateTime modified = UnixToLocalDateTime(1600000000);
  // The backslash is taken as a folder separator, and the missing folder "sub" is created on the
  // way.
  ASSERT_TRUE(SaveHttpBody(dir + QStringLiteral("sub\\page.html"), "body", modified));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("sub/page.html")), QByteArray("body"));
  EXPECT_EQ(QFileInfo(dir + QStringLiteral("sub/page.html")).lastModified().toSecsSinceEpoch(), 1600000000);
  EXPECT_FALSE(SaveHttpBody(QStringLiteral("a|b.html"), "body", 0));
  // Under a full disk the old file stays and the save says so.
  qdtest::WriteBytes(dir + QStringLiteral("old.html"), "old");
  // The lambda turns the save's answer into a number, 0 for saved and 1 for not saved. The 9000
  // bytes cannot fit under the limit of 4096, so 1 is expected.
  const int result = qdtest::RunWithFileSizeLimit(
      4096, [&] { return SaveHttpBody(dir + QStringLiteral("old.html"), QByteArray(9000, 'n'), 0) ? 0 : 1; });
  EXPECT_EQ(result, 1);
  // A save that emptied the old file before writing would leave it cut short here.
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("old.html")), QByteArray("old"));
}
