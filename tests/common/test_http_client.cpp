// The HTTP client against loopback servers: methods, request fields,
// redirects and cookies, refused schemes, TLS verification, time-outs,
// proxies, stopping, hostile servers and handlers that raise; and its small
// helpers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <thread>

#include "common/uCookieJar.h"
#include "common/uHttpGet.h"
#include "platform/uException.h"
#include "servers/qdHttpTestServer.h"
#include "support/qdTestSupport.h"

using qdtest::THttpTestServer;

namespace {

// Fixture of the tests that send requests. GoogleTest builds a new fixture for each test, so the
// headers, cookies, handlers and time-outs one test sets on `client` do not reach the next. The
// tests run a request, then check both sides: what the client reports, and what the server
// received, read from the echoed body or from the Server() records.
class HttpClient : public qdtest::THttpTest {
 protected:
  void SetUp() override {
    THttpTest::SetUp();
    // Setting Mode alone is not enough; ApplyProxy puts it into effect for a scheme. Without this
    // pair a proxy named in the environment could take the loopback requests.
    client.Proxy().Mode = PROXY_NONE;
    client.ApplyProxy(QStringLiteral("http"));
  }
  // A body that is not JSON, such as the empty one of a failed request, gives an empty object.
  // Lookups in it yield empty strings, so the test fails at its expectations and does not crash.
  QJsonObject EchoOf(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }
  THttpGet client;
};

// A port where nothing listens.
int ClosedPort() {
  // Port 0 lets the system choose a free port. The number must be read before close(), since a
  // closed QTcpServer reports 0. Nothing reserves the port afterwards, so callers use it at once.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

TEST_F(HttpClient, GetSendsTheClientFieldsAndHttp11) {
  client.Request().Referer = QStringLiteral("http://referer.example/");
  client.Request().AddCustomHeader(QStringLiteral("X-Test"), QStringLiteral("one"));
  const QJsonObject echo = EchoOf(client.Get(Server().Http(QStringLiteral("/echo?a=1"))));
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_TRUE(client.ResponseSuccess());
  // ResponseText holds the whole status line, with protocol version and code, not just the reason
  // phrase.
  EXPECT_EQ(client.Response().ResponseText, QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_EQ(echo.value("method").toString(), QStringLiteral("GET"));
  EXPECT_EQ(echo.value("path").toString(), QStringLiteral("/echo?a=1"));
  const QJsonObject headers = echo.value("headers").toObject();
  EXPECT_EQ(headers.value("user-agent").toString(), DefaultUserAgent);
  EXPECT_EQ(headers.value("accept").toString(), QStringLiteral("*/*"));
  EXPECT_EQ(headers.value("accept-encoding").toString(), QStringLiteral("gzip"));
  EXPECT_EQ(headers.value("connection").toString(), QStringLiteral("Keep-Alive"));
  EXPECT_EQ(headers.value("referer").toString(), QStringLiteral("http://referer.example/"));
  EXPECT_EQ(headers.value("x-test").toString(), QStringLiteral("one"));
  EXPECT_FALSE(headers.contains("expect"));
  EXPECT_EQ(client.URL(), Server().Http(QStringLiteral("/echo?a=1")));
}

TEST_F(HttpClient, CustomHeaderReplacesTheFieldOfTheSameName) {
  client.Request().AddCustomHeader(QStringLiteral("User-Agent"), QStringLiteral("custom agent"));
  client.Get(Server().Http(QStringLiteral("/echo")));
  // all_headers is a list of name and value pairs, so a field sent twice shows up twice; an object
  // keyed by name would hide the duplicate.
  const QJsonArray all = Server().Last(QStringLiteral("/echo")).value("all_headers").toArray();
  int agents = 0;
  for (const QJsonValue &pair : all) {
    if (pair.toArray().at(0).toString() == QLatin1String("user-agent")) {
      ++agents;
      EXPECT_EQ(pair.toArray().at(1).toString(), QStringLiteral("custom agent"));
    }
  }
  // The count catches both failures: 2 if the custom field were added beside the default one, 0 if
  // none were sent and the loop never compared anything.
  EXPECT_EQ(agents, 1);
}

TEST_F(HttpClient, HeaderValuesCannotInjectLines) {
  // The CR LF would end the Referer line and make the rest a header field of its own. Only the
  // absence of that field is checked, not what becomes of the Referer.
  client.Request().Referer = QStringLiteral("http://a/\r\nX-Injected: yes");
  client.Get(Server().Http(QStringLiteral("/echo")));
  const QJsonObject headers = Server().Last(QStringLiteral("/echo")).value("headers").toObject();
  EXPECT_FALSE(headers.contains("x-injected"));
}

TEST_F(HttpClient, HeadReadsHeadersWithoutBody) {
  client.Head(Server().Http(QStringLiteral("/file?size=1234")));
  EXPECT_EQ(client.ResponseCode(), 200);
  // No body arrives, so the 1234 can only come from the Content-Length header.
  EXPECT_EQ(client.Response().ContentLength, 1234);
  EXPECT_EQ(client.Response().RawHeaders.Values(QStringLiteral("accept-ranges")), QStringLiteral("bytes"));
  EXPECT_EQ(Server().Last(QStringLiteral("/file")).value("method").toString(), QStringLiteral("HEAD"));
}

TEST_F(HttpClient, HeadRaisesOnlyForTransportFailures) {
  // A status code is an answer.
  EXPECT_NO_THROW(client.Head(Server().Http(QStringLiteral("/status?code=500"))));
  EXPECT_EQ(client.ResponseCode(), 500);
  // A refused connection raises from Head, while the same failure in Get is only reported through
  // ResponseCode and LastError.
  EXPECT_THROW(client.Head(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())), EHttpError);
  // The 500 of the request before must not linger: a failed transfer overwrites it with -1.
  EXPECT_EQ(client.ResponseCode(), -1);
  EXPECT_THROW(client.Head(QStringLiteral("file:///etc/hostname")), EHttpError);
}

TEST_F(HttpClient, PostSendsTheBodyWithTheRequestContentType) {
  client.Request().ContentType = QStringLiteral("application/x-www-form-urlencoded");
  const QJsonObject echo = EchoOf(client.Post(Server().Http(QStringLiteral("/echo")), QByteArray("a=1&b=%E4")));
  EXPECT_EQ(echo.value("method").toString(), QStringLiteral("POST"));
  // The server reports the body in hex, so the comparison is byte for byte. It shows that the
  // escape %E4 is neither decoded nor escaped again to %25E4.
  EXPECT_EQ(QByteArray::fromHex(echo.value("body_hex").toString().toLatin1()), QByteArray("a=1&b=%E4"));
  EXPECT_EQ(echo.value("headers").toObject().value("content-type").toString(),
            QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(HttpClient, FailedGetDoesNotRaiseAndReportsMinusOne) {
  EXPECT_NO_THROW(client.Get(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())));
  EXPECT_EQ(client.ResponseCode(), -1);
  EXPECT_FALSE(client.LastError().isEmpty());
  // A refused connection is a failure of its own kind; the time-out flag stays clear so that
  // callers can tell the two apart.
  EXPECT_FALSE(client.RequestTimedOut());
}

TEST_F(HttpClient, OtherSchemesAreRefused) {
  struct {
    const char *url;
  } rows[] = {{"file:///etc/passwd"},  {"FILE:/etc/passwd"},    {"ftp://127.0.0.1/x"},
              {"gopher://127.0.0.1/"}, {"javascript:alert(1)"}, {"dict://127.0.0.1:11211/"}};
  for (const auto &row : rows) {
    const QByteArray body = client.Get(QString::fromLatin1(row.url));
    EXPECT_EQ(client.ResponseCode(), -1) << row.url;
    EXPECT_TRUE(body.isEmpty()) << row.url;
  }
}

TEST_F(HttpClient, RedirectToFileIsNotFollowed) {
  const QByteArray body = client.Get(Server().Http(QStringLiteral("/tofile?to=file:///etc/passwd")));
  // The refused hop is not an error: the redirect itself stays the final answer, with its 302 and
  // its own URL, and no -1 is reported.
  EXPECT_EQ(client.ResponseCode(), 302);
  EXPECT_FALSE(body.contains("root:"));
  EXPECT_EQ(client.URL(), Server().Http(QStringLiteral("/tofile?to=file:///etc/passwd")));
}

TEST_F(HttpClient, RedirectsCollectCookiesAndMoveTheUrl) {
  QStringList seen;
  client.OnRedirect = [&seen](const QString &url) { seen << url; };
  // Two hops, each setting a cookie; the cookie engine sends both on.
  const QString second = Server().Http(QStringLiteral("/redirect?cookie=b%3D2&to=/cookies"));
  // The second URL is escaped because it travels inside the "to" parameter of the first.
  // Unescaped, its "&to=/cookies" would count as a parameter of the first URL. The server strips
  // one layer of escapes per hop, so b%3D2 in the second URL is still escaped when that hop is
  // requested.
  const QString first = Server().Http(QStringLiteral("/redirect?cookie=a%3D1&to=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(second)));
  const QByteArray body = client.Get(first);
  EXPECT_EQ(client.ResponseCode(), 200);
  // The body is the Cookie header as the server got it, where either order is accepted; the text
  // of Cookies() below has a fixed order and a closing "; ".
  EXPECT_TRUE(body == "a=1; b=2" || body == "b=2; a=1") << body.toStdString();
  EXPECT_EQ(client.Cookies(), QStringLiteral("a=1; b=2; "));
  // ASSERT, because the next lines index the list. The handler gets one call per hop, with the
  // absolute URL even where the Location was only "/cookies".
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0], second);
  EXPECT_EQ(seen[1], Server().Http(QStringLiteral("/cookies")));
  EXPECT_EQ(client.URL(), Server().Http(QStringLiteral("/cookies")));
}

TEST_F(HttpClient, RedirectMethods) {
  struct {
    int code;
    const char *method;  // at the target
    // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat both method and
    // body.
    bool body;
  } rows[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  for (const auto &row : rows) {
    client.Post(Server().Http(QStringLiteral("/redirect?code=%1&to=/echo").arg(row.code)), QByteArray("x=1"));
    // This check also guards the next one: if a redirect were not followed, Last() would still
    // return the /echo request of the row before.
    EXPECT_EQ(client.ResponseCode(), 200) << row.code;
    const QJsonObject last = Server().Last(QStringLiteral("/echo"));
    EXPECT_EQ(last.value("method").toString(), QLatin1String(row.method)) << row.code;
    // A repeated body x=1 appears as 783d31; after a change to GET the field is empty.
    EXPECT_EQ(last.value("body_hex").toString().isEmpty(), !row.body) << row.code;
  }
}

TEST_F(HttpClient, RedirectsWithoutFollowingKeepTheAnswer) {
  client.HandleRedirects = false;
  client.Get(Server().Http(QStringLiteral("/redirect?to=/echo")));
  EXPECT_EQ(client.ResponseCode(), 302);
  // Location is kept as the server sent it, a bare path that is not resolved against the request
  // URL.
  EXPECT_EQ(client.Response().Location, QStringLiteral("/echo"));
}

TEST_F(HttpClient, ResponseCookiesKeepTheLastValuePerName) {
  // The answer sets a=1, b=2 and then a=3. The later value replaces the earlier one, so a appears
  // once, as a=3.
  client.Get(Server().Http(QStringLiteral("/setcookie?c=a%3D1&c=b%3D2&c=a%3D3")));
  const QString cookies = client.GetResponseCookies();
  EXPECT_TRUE(cookies.contains(QStringLiteral("a=3; ")));
  EXPECT_TRUE(cookies.contains(QStringLiteral("b=2; ")));
  EXPECT_FALSE(cookies.contains(QStringLiteral("a=1")));
  EXPECT_TRUE(cookies.endsWith(QStringLiteral("; ")));
}

TEST_F(HttpClient, CookiesPersistWithinOneClientOnly) {
  client.Get(Server().Http(QStringLiteral("/setcookie?c=session%3Dabc")));
  EXPECT_EQ(client.Get(Server().Http(QStringLiteral("/cookies"))), QByteArray("session=abc"));
  // A second client without a jar shares nothing with the first, so the server sees no Cookie
  // header from it and echoes an empty body.
  THttpGet other;
  other.Proxy().Mode = PROXY_NONE;
  other.ApplyProxy(QStringLiteral("http"));
  EXPECT_EQ(other.Get(Server().Http(QStringLiteral("/cookies"))), QByteArray());
}

// With a jar (the program's, shared with the browser) the jar is the one
// store: answers put their cookies in, HttpOnly ones too, each hop sends
// the jar's cookies of its own URL once, and a custom Cookie header takes
// their place.
TEST_F(HttpClient, WithAJarTheCookiesGoThroughTheJar) {
  TCookieJar jar;
  client.SetCookieJar(&jar);
  // Unescaped, the two parameters are "sid=1; HttpOnly" and "lang=zh": one cookie hidden from
  // scripts and one visible to them.
  client.Get(Server().Http(QStringLiteral("/setcookie?c=sid%3D1%3B%20HttpOnly&c=lang%3Dzh")));
  const QString here = Server().Http(QStringLiteral("/"));
  EXPECT_EQ(jar.CookieText(here), QStringLiteral("lang=zh")) << "scripts do not see HttpOnly";
  EXPECT_TRUE(jar.CookieText(here, true).contains(QStringLiteral("sid=1")));
  // Returns the cookies the server received from a client, sorted and joined by commas, so that
  // their order does not matter. Duplicates are kept: a cookie sent both by the jar and by
  // libcurl's own engine would show up twice.
  const auto sent = [&](THttpGet &http) {
    QStringList pairs =
        QString::fromUtf8(http.Get(Server().Http(QStringLiteral("/cookies")))).split(QStringLiteral("; "));
    pairs.sort();
    return pairs.join(QLatin1Char(','));
  };
  EXPECT_EQ(sent(client), QStringLiteral("lang=zh,sid=1")) << "each once";

  // What a script sets goes with every client of the jar.
  ASSERT_TRUE(jar.SetCookie(here, QStringLiteral("fromscript=2")));
  THttpGet other;
  other.Proxy().Mode = PROXY_NONE;
  other.ApplyProxy(QStringLiteral("http"));
  other.SetCookieJar(&jar);
  // The second client sent no login or cookie request of its own; all three pairs reach it through
  // the jar.
  EXPECT_EQ(sent(other), QStringLiteral("fromscript=2,lang=zh,sid=1"));
  // An expired cookie of an answer leaves the jar.
  client.Get(Server().Http(QStringLiteral("/setcookie?c=lang%3D%3B%20Max-Age%3D0")));
  // The expiry came in an answer to `client`, and it is `other` that no longer sends lang, so the
  // change was made in the shared jar.
  EXPECT_EQ(sent(other), QStringLiteral("fromscript=2,sid=1"));

  client.Request().AddCustomHeader(QStringLiteral("Cookie"), QStringLiteral("mine=3"));
  EXPECT_EQ(sent(client), QStringLiteral("mine=3"));
  // Custom headers stay for later requests, so without this the redirect below would send mine=3
  // in place of the jar's cookies.
  client.Request().CustomHeaders.clear();

  // A redirect to another host sends that host's cookies only, and the
  // redirect's own cookie belongs to the host that set it.
  const QString there = QStringLiteral("http://localhost:%1/cookies").arg(Server().HttpPort());
  ASSERT_TRUE(jar.SetCookie(there, QStringLiteral("there=4")));
  const QByteArray body = client.Get(Server().Http(QStringLiteral("/redirect?cookie=hop%3D5&to=")) +
                                     QString::fromLatin1(QUrl::toPercentEncoding(there)));
  EXPECT_EQ(body, QByteArray("there=4"));
  EXPECT_TRUE(jar.CookieText(here).contains(QStringLiteral("hop=5")));
  EXPECT_FALSE(jar.CookieText(there).contains(QStringLiteral("hop=5")));

  // The jar stays through Reset; new clients take the default one.
  client.Reset();
  EXPECT_EQ(client.CookieJar(), &jar);
  THttpGet::SetDefaultCookieJar(&jar);
  THttpGet fresh;
  // The default jar is static and would affect every client built later, so it is put back before
  // the checks. `fresh` took its pointer when it was constructed and keeps it; the unnamed client
  // below is built after the reset and gets none.
  THttpGet::SetDefaultCookieJar(nullptr);
  EXPECT_EQ(fresh.CookieJar(), &jar);
  EXPECT_EQ(THttpGet().CookieJar(), nullptr);
}

TEST_F(HttpClient, TlsWithTheTestAuthority) {
  // Makes the test authority known to the client; without it the server's certificate would be
  // refused.
  client.CaFile = Server().CaFile();
  const QByteArray body = client.Get(Server().Https(QStringLiteral("/text?cs=utf-8")));
  EXPECT_EQ(client.ResponseCode(), 200) << client.LastError().toStdString();
  EXPECT_EQ(QString::fromUtf8(body), QStringLiteral("中文测试页面，编码检查"));
}

TEST_F(HttpClient, UnverifiedCertificatesAreRefused) {
  // No authority vouches for a self-signed server, and the test authority is
  // unknown to the system's store.
  client.CaFile = Server().CaFile();
  // CaFile is set here, so the refusal comes from the certificate itself and not from a missing
  // authority.
  client.Get(Server().SelfSigned(QStringLiteral("/echo")));
  EXPECT_EQ(client.ResponseCode(), -1);
  EXPECT_FALSE(client.LastError().isEmpty());
  // The reverse case needs a client without the test authority. The https proxy setting is applied
  // because the request uses that scheme.
  THttpGet plain;
  plain.CaFile.clear();
  plain.Proxy().Mode = PROXY_NONE;
  plain.ApplyProxy(QStringLiteral("https"));
  plain.Get(Server().Https(QStringLiteral("/echo")));
  EXPECT_EQ(plain.ResponseCode(), -1);
}

TEST_F(HttpClient, ReadTimeoutSetsTheFlag) {
  client.ReadTimeout = 1000;
  QElapsedTimer clock;
  clock.start();
  client.Get(Server().Http(QStringLiteral("/slow?ms=4000")));
  EXPECT_TRUE(client.RequestTimedOut());
  EXPECT_EQ(client.ResponseCode(), -1);
  // The server holds its answer for 4000 ms. Ending before 3900 shows that the client gave up by
  // itself after its 1000 ms; the wide margin allows for a slow machine.
  EXPECT_LT(clock.elapsed(), 3900);
  // A body that stops half-way is cut off the same way.
  client.Get(Server().Http(QStringLiteral("/stall?ms=4000")));
  EXPECT_TRUE(client.RequestTimedOut());
  EXPECT_EQ(client.ResponseCode(), -1);
  // The next request clears the flag.
  client.Get(Server().Http(QStringLiteral("/echo")));
  EXPECT_FALSE(client.RequestTimedOut());
  EXPECT_EQ(client.ResponseCode(), 200);
}

// Time-outs are the exception to Head raising on transport failures: a refused connection throws
// EHttpError, but a time-out only sets the flag.
TEST_F(HttpClient, HeadTimeoutDoesNotRaise) {
  client.ReadTimeout = 1000;
  EXPECT_NO_THROW(client.Head(Server().Http(QStringLiteral("/slow?ms=3000"))));
  EXPECT_TRUE(client.RequestTimedOut());
}

TEST_F(HttpClient, ConnectTimeoutSetsTheFlag) {
  // A listening socket whose backlog is full drops further connection
  // attempts, so a connect never completes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // sin_port stays 0 from the zeroed struct, so the kernel picks a free port at bind, and
  // getsockname then writes it back into `address` for the connects below.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  std::vector<int> fillers;
  // With a backlog of 0, Linux still queues one connection, and nothing here calls accept. Four
  // attempts therefore overfill the queue. They are non-blocking because the surplus ones would
  // otherwise hang in connect.
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    fillers.push_back(s);
  }
  // The first one's handshake done, the queue is full.
  pollfd first{fillers.front(), POLLOUT, 0};
  // Without this wait the client's attempt could arrive before the queue is full and be accepted
  // into it, and the test would then not measure a connect time-out.
  ASSERT_EQ(::poll(&first, 1, 5000), 1);
  client.ConnectTimeout = 700;
  QElapsedTimer clock;
  clock.start();
  // The port is in network byte order, hence ntohs. The fillers stay open during the request,
  // since they are what keeps the queue full.
  client.Get(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)));
  const qint64 elapsed = clock.elapsed();
  for (int s : fillers) {
    ::close(s);
  }
  ::close(listener);
  EXPECT_TRUE(client.RequestTimedOut()) << client.LastError().toStdString();
  EXPECT_EQ(client.ResponseCode(), -1);
  // The lower bound, just under the 700 ms limit, shows that the client really waited; a refused
  // connection would have come back at once.
  EXPECT_GE(elapsed, 600);
  EXPECT_LT(elapsed, 5000);
}

TEST_F(HttpClient, StopFlagEndsATransfer) {
  std::atomic<bool> stop{false};
  client.SetStopFlag(&stop);
  // The count is taken before the thread starts, and the id keeps other /slow requests out of it,
  // so sent + 1 means exactly this request.
  const int sent = Server().Hits(QStringLiteral("/slow"), QStringLiteral("stopflag"));
  // The flag must not be set too early: with it set the client sends nothing, so the request would
  // never reach the server and AwaitHits would wait in vain.
  std::thread stopper([&stop, sent] {
    // Once the request is at the server, while its answer is pending.
    EXPECT_TRUE(Server().AwaitHits(QStringLiteral("/slow"), QStringLiteral("stopflag"), sent + 1));
    stop = true;
  });
  QElapsedTimer clock;
  clock.start();
  client.Get(Server().Http(QStringLiteral("/slow?ms=5000&id=stopflag")));
  stopper.join();
  // The server would take 5000 ms, so ending within 2500 means the transfer was cut short by the
  // flag.
  EXPECT_LT(clock.elapsed(), 2500);
  EXPECT_EQ(client.ResponseCode(), -1);
  // A stop shares the -1 with other failures but does not count as a time-out.
  EXPECT_FALSE(client.RequestTimedOut());
  // While the flag is set nothing more is sent.
  const int before = Server().Hits(QStringLiteral("/echo"));
  client.Get(Server().Http(QStringLiteral("/echo")));
  EXPECT_EQ(Server().Hits(QStringLiteral("/echo")), before);
}

TEST_F(HttpClient, WorkEventsCountTheBody) {
  // Starting at -1 makes a missing OnWorkBegin call visible, since the handler stores the expected
  // size here.
  qint64 expected = -1;
  qint64 last = 0;
  int ends = 0;
  int connected = 0;
  client.OnWorkBegin = [&](qint64 e) { expected = e; };
  // OnWork reports the running total, not the size of each piece, so the values may never fall and
  // the last one equals the full 300000.
  client.OnWork = [&](qint64 c) {
    EXPECT_GE(c, last);
    last = c;
  };
  client.OnWorkEnd = [&] { ++ends; };
  client.OnConnected = [&] { ++connected; };
  client.Get(Server().Http(QStringLiteral("/file?size=300000")));
  EXPECT_EQ(expected, 300000);
  EXPECT_EQ(last, 300000);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(connected, 1);
}

TEST_F(HttpClient, BodyTargetReceivesTheFinalBody) {
  QBuffer target;
  target.open(QIODevice::WriteOnly);
  int codeSeen = 0;
  // The callback gets the client itself and can read the status of the answer before it chooses a
  // device. The 200 checked below shows that it ran for the final answer.
  client.SetBodyTarget([&](THttpGet &c, bool &) -> QIODevice * {
    codeSeen = c.ResponseCode();
    return &target;
  });
  const QByteArray body = client.Get(Server().Http(QStringLiteral("/redirect?to=/file%3Fsize%3D5000")));
  // Bytes written to the target are not returned as well, so the caller gets an empty array
  // although the request succeeded.
  EXPECT_TRUE(body.isEmpty());
  EXPECT_EQ(codeSeen, 200);
  EXPECT_EQ(target.data().size(), 5000);  // the redirect's own body is not in it
}

// Answers that would fill the memory: bounded by MaxBodySize, failing with a
// clear error and not raising; the client works on afterwards.
TEST_F(HttpClient, HostileServersAreBounded) {
  // All three answers exceed the limit of 1048576 bytes set below. The endless one has to be cut
  // off while it is being read; a declared length such as 2000000000 is refused before OnWork
  // reports a single byte.
  const struct {
    const char *Name;
    const char *Path;
    bool BodyReceived;  // some bytes came before the bound was hit
  } cases[] = {
      {"an endless body", "/endless", true},
      {"a huge Content-Length", "/huge", false},
      {"a huge Content-Length, under the bound", "/huge?length=2000000000&blocks=2", false},
  };
  client.MaxBodySize = 1 << 20;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qint64 received = 0;
    client.OnWork = [&](qint64 count) { received = count; };
    const QByteArray body = client.Get(Server().Http(QString::fromLatin1(c.Path)));
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(client.ResponseCode(), -1);
    EXPECT_EQ(client.LastError(), QStringLiteral("the answer is larger than %1 bytes").arg(1 << 20));
    EXPECT_EQ(received > 0, c.BodyReceived);
    EXPECT_LE(received, 1 << 20);
  }
  // The handler refers to `received`, which ended with the loop body, so it must be removed before
  // the next request.
  client.OnWork = nullptr;
  EXPECT_EQ(client.Get(Server().Http(QStringLiteral("/file?size=1000"))).size(), 1000);
  // A body target takes what it is given: the bound is for memory only.
  QBuffer target;
  target.open(QIODevice::WriteOnly);
  client.SetBodyTarget([&](THttpGet &, bool &) -> QIODevice * { return &target; });
  // 2000000 bytes are well over the 1048576 of MaxBodySize, yet the transfer completes because the
  // target takes them.
  client.Get(Server().Http(QStringLiteral("/file?size=2000000")));
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(target.data().size(), 2000000);
}

// A script's session (custom Authorization and Cookie headers) goes to the
// origin it was meant for only, as curl does; other headers follow.
TEST_F(HttpClient, RedirectsToAnotherOriginDropTheCredentials) {
  client.Request().AddCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"));
  // The lower-case name checks that the field is recognised as Cookie whatever its case.
  client.Request().AddCustomHeader(QStringLiteral("cookie"), QStringLiteral("sid=42"));
  client.Request().AddCustomHeader(QStringLiteral("X-Other"), QStringLiteral("kept"));
  const QString local = QStringLiteral("http://localhost:%1/echo").arg(Server().HttpPort());
  const QString backHome = Server().Http(QStringLiteral("/echo"));
  // The order of the arg() calls matters. The escaped URL contains sequences like %3A and %2F,
  // which a later arg() would take for place markers, so it goes in last.
  const QString viaOther = QStringLiteral("http://localhost:%1/redirect?to=%2")
                               .arg(Server().HttpPort())
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(backHome)));
  const struct {
    const char *Name;
    QString Url;
    // Whether the final request carries the credentials. Each hop is judged by its own origin: in
    // the last row they are held back from localhost but sent again when the chain returns to
    // 127.0.0.1. The port row shows that the same address is not enough.
    bool Credentials;
  } cases[] = {
      {"same origin", Server().Http(QStringLiteral("/redirect?to=/echo")), true},
      {"another host",
       Server().Http(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(local))), false},
      {"another port",
       Server().Http(QStringLiteral("/redirect?to=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(
                         QStringLiteral("https://127.0.0.1:%1/echo").arg(Server().HttpsPort())))),
       false},
      {"away and back home",
       Server().Http(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(viaOther))), true},
  };
  // One row is redirected to the https server, whose certificate must verify for the request to
  // get through.
  client.CaFile = Server().CaFile();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QJsonObject echo = EchoOf(client.Get(c.Url));
    ASSERT_EQ(client.ResponseCode(), 200);
    const QJsonObject headers = echo.value("headers").toObject();
    EXPECT_EQ(headers.contains("authorization"), c.Credentials);
    EXPECT_EQ(headers.value("cookie").toString().contains("sid=42"), c.Credentials);
    EXPECT_EQ(headers.value("x-other").toString(), QStringLiteral("kept"));
  }
}

// Location forms resolve by RFC 3986 against the URL of the hop: a last
// segment without an extension is no folder, ".." is resolved.
TEST_F(HttpClient, RelativeLocationsResolveByTheUrlRules) {
  // The base is /any/book/x/redirect, so relative forms start from the folder /any/book/x/. For
  // "../chapter/12" one step up gives /any/book/, and the result is /any/book/chapter/12. A
  // leading slash drops the whole base path.
  const struct {
    const char *Location;
    const char *Path;  // where the request lands
  } cases[] = {
      {"../chapter/12", "/any/book/chapter/12"},
      {"chapter/12", "/any/book/x/chapter/12"},
      {"./", "/any/book/x/"},
      {"..", "/any/book/"},
      {"/any/rooted", "/any/rooted"},
      {"next?page=2", "/any/book/x/next?page=2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Location);
    const QString url = Server().Http(QStringLiteral("/any/book/x/redirect?to=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.Location))));
    const QJsonObject echo = EchoOf(client.Get(url));
    EXPECT_EQ(client.ResponseCode(), 200);
    EXPECT_EQ(echo.value("path").toString(), QString::fromLatin1(c.Path));
    // The path the server saw and the URL the client reports are checked separately, as callers
    // resolve further links against the latter.
    EXPECT_EQ(client.URL(), Server().Http(QString::fromLatin1(c.Path)));
  }
  // A Location starting with two slashes names a host and port but no scheme, and takes the scheme
  // from the URL of the hop.
  const QString network = QStringLiteral("//127.0.0.1:%1/any/network").arg(Server().HttpPort());
  EchoOf(client.Get(
      Server().Http(QStringLiteral("/any/x/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(network)))));
  EXPECT_EQ(client.URL(), Server().Http(QStringLiteral("/any/network")));
}

// A handler that raises ends the transfer; its error reaches the caller only
// after libcurl has returned, and the same client serves the next request.
TEST_F(HttpClient, HandlersThatRaiseEndTheTransferCleanly) {
  const struct {
    const char *Name;
    // Arms one handler of the client to throw. Every row throws the same EAbort message, so the
    // checks below serve all of them.
    std::function<void(THttpGet &)> Arm;
  } cases[] = {
      {"work", [](THttpGet &c) { c.OnWork = [](qint64) { throw EAbort(QStringLiteral("stop here")); }; }},
      {"work begin", [](THttpGet &c) { c.OnWorkBegin = [](qint64) { throw EAbort(QStringLiteral("stop here")); }; }},
      {"connected", [](THttpGet &c) { c.OnConnected = [] { throw EAbort(QStringLiteral("stop here")); }; }},
      {"body target",
       [](THttpGet &c) {
         c.SetBodyTarget([](THttpGet &, bool &) -> QIODevice * { throw EAbort(QStringLiteral("stop here")); });
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    THttpGet http;
    http.Proxy().Mode = PROXY_NONE;
    http.ApplyProxy(QStringLiteral("http"));
    c.Arm(http);
    try {
      http.Get(Server().Http(QStringLiteral("/file?size=200000")));
      // Reached only if Get returned normally, which would mean that the handler's error was
      // swallowed.
      ADD_FAILURE() << "no exception";
    } catch (const EAbort &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("stop here"));
    }
    EXPECT_EQ(http.ResponseCode(), -1);
    // All handlers are cleared, whichever one the row armed, so the second request shows that the
    // same client still works after the exception.
    http.OnWork = nullptr;
    http.OnWorkBegin = nullptr;
    http.OnConnected = nullptr;
    http.SetBodyTarget(nullptr);
    EXPECT_EQ(http.Get(Server().Http(QStringLiteral("/file?size=1000"))).size(), 1000);
    EXPECT_EQ(http.ResponseCode(), 200) << http.LastError().toStdString();
  }
  // No memory in a handler is a failed transfer, not an error of the caller.
  client.OnWork = [](qint64) { throw std::bad_alloc(); };
  EXPECT_NO_THROW(client.Get(Server().Http(QStringLiteral("/file?size=1000"))));
  EXPECT_EQ(client.ResponseCode(), -1);
  EXPECT_EQ(client.LastError(), QStringLiteral("out of memory"));
}

TEST_F(HttpClient, ManualProxyWithCredentials) {
  client.Proxy().Mode = PROXY_USER;
  client.SetProxy(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(Server().ProxyPort()),
                  QLatin1String(THttpTestServer::ProxyUser), QLatin1String(THttpTestServer::ProxyPassword));
  // The single "host:port" text is split into its two parts, and SetProxy takes effect without a
  // further ApplyProxy.
  EXPECT_EQ(client.ProxyHost(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(client.ProxyPort(), Server().ProxyPort());
  // The hit count is compared with its value before the request, so earlier use of the proxy does
  // not matter.
  const int before = Server().ProxyStats().value("hits").toInt();
  const QByteArray body = client.Get(Server().Http(QStringLiteral("/echo?via=proxy")));
  EXPECT_EQ(client.ResponseCode(), 200) << client.LastError().toStdString();
  // The Via field comes from the proxy and not from the client, so finding it in the echo proves
  // the route.
  EXPECT_EQ(QJsonDocument::fromJson(body).object().value("headers").toObject().value("via").toString(),
            QStringLiteral("quenda-test-proxy"));
  EXPECT_EQ(Server().ProxyStats().value("hits").toInt(), before + 1);
  // https goes through a tunnel of the same proxy.
  client.CaFile = Server().CaFile();
  // Proxy settings are applied per scheme, so they are applied again before the https request.
  client.ApplyProxy(QStringLiteral("https"));
  client.Get(Server().Https(QStringLiteral("/echo?via=tunnel")));
  EXPECT_EQ(client.ResponseCode(), 200) << client.LastError().toStdString();
  const QJsonArray targets = Server().ProxyStats().value("targets").toArray();
  // The proxy sees just the host and port of the tunnel; the path travels inside the encrypted
  // connection.
  EXPECT_EQ(targets.last().toString(), QStringLiteral("CONNECT 127.0.0.1:%1").arg(Server().HttpsPort()));
}

TEST_F(HttpClient, ProxyRefusesWrongCredentials) {
  client.Proxy().Mode = PROXY_USER;
  client.SetProxy(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(Server().ProxyPort()),
                  QLatin1String(THttpTestServer::ProxyUser), QStringLiteral("wrong"));
  client.Get(Server().Http(QStringLiteral("/echo")));
  // A refusal by the proxy is an HTTP answer, so its status is reported and not the -1 of a failed
  // transfer.
  EXPECT_EQ(client.ResponseCode(), 407);
}

TEST_F(HttpClient, SystemProxyComesFromTheEnvironmentByScheme) {
  // The password is percent-encoded because it contains "@" and ":", which would otherwise split
  // the URL in the wrong places. The settings must hold it decoded, as checked below.
  qputenv("http_proxy", QByteArray("http://") + THttpTestServer::ProxyUser +
                            ":pp%40ss%3Aword@127.0.0.1:" + QByteArray::number(Server().ProxyPort()) + "/");
  client.Proxy().Mode = PROXY_IE;
  client.ApplyProxy(QStringLiteral("http"));
  EXPECT_EQ(client.ProxyHost(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(client.Proxy().Setting.Password, QLatin1String(THttpTestServer::ProxyPassword));
  client.Get(Server().Http(QStringLiteral("/echo")));
  EXPECT_EQ(client.ResponseCode(), 200) << client.LastError().toStdString();
  // https falls back to the http proxy, and an https proxy of its own wins.
  client.ApplyProxy(QStringLiteral("https"));
  EXPECT_EQ(client.ProxyPort(), Server().ProxyPort());
  // This address is only parsed and never contacted; the mode changes before the next request.
  qputenv("https_proxy", "http://127.0.0.2:3128");
  client.ApplyProxy(QStringLiteral("https"));
  EXPECT_EQ(client.ProxyHost(), QStringLiteral("127.0.0.2"));
  EXPECT_EQ(client.ProxyPort(), 3128);
  // PROXY_NONE ignores the environment, which libcurl would otherwise read.
  client.Proxy().Mode = PROXY_NONE;
  client.ApplyProxy(QStringLiteral("http"));
  EXPECT_TRUE(client.ProxyHost().isEmpty());
  const int before = Server().ProxyStats().value("hits").toInt();
  client.Get(Server().Http(QStringLiteral("/echo")));
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(Server().ProxyStats().value("hits").toInt(), before);
}

TEST_F(HttpClient, ResponseFieldsFromHeaders) {
  client.Get(Server().Http(QStringLiteral("/lastmod?id=fields")));
  const THttpResponseInfo &r = client.Response();
  EXPECT_EQ(r.ContentType, QStringLiteral("text/plain; charset=utf-8"));
  EXPECT_EQ(r.CharSet, QStringLiteral("utf-8"));
  EXPECT_GT(r.ContentLength, 0);
  // LastModified is a local date and time. Converting it back to Unix seconds keeps the check
  // independent of the machine's time zone.
  EXPECT_EQ(LocalDateTimeToUnix(r.LastModified), 1700001000);
  EXPECT_GT(r.Date, 0);
}

// --- helpers --------------------------------------------------------------------

TEST(HttpHelpers, SpeedText) {
  // Units step by 1024 with two decimals: 5000 / 1024 gives 4.88KB/S, and 3 GB in 2 seconds gives
  // 1.50GB/S. KB begins well below 1024 bytes, as 500 already reads 0.49KB/S, and 1023 rounds to
  // 1.00KB/S. A time of 0 gives an empty text, so nothing is divided by zero.
  struct {
    qint64 bytes;
    double seconds;
    const char *text;
  } rows[] = {{500, 1, "0.49KB/S"},  {50, 1, "50.00Byte/S"},   {0, 1, "0.00Byte/S"},
              {5000, 1, "4.88KB/S"}, {1048576, 1, "1.00MB/S"}, {3 * 1073741824LL, 2, "1.50GB/S"},
              {1000, 0, ""},         {99999, 1, "97.66KB/S"},  {1023, 1, "1.00KB/S"}};
  for (const auto &row : rows) {
    EXPECT_EQ(SpeedText(row.bytes, row.seconds), QLatin1String(row.text)) << row.bytes << " " << row.seconds;
  }
}

TEST(HttpHelpers, EncodeRequestUrl) {
  // The charset decides the escaped bytes: the same two characters take two bytes each in GBK and
  // three each in UTF-8, which is also used when no charset is given. An HTML "&amp;" becomes a
  // plain "&". The space is left as it is here; WireUrl escapes it.
  struct {
    const char *url;
    const char *charset;
    const char *result;
  } rows[] = {
      {"http://a/s?k=中文", "GBK", "http://a/s?k=%D6%D0%CE%C4"},
      {"http://a/s?k=中文", "gb2312", "http://a/s?k=%D6%D0%CE%C4"},
      {"http://a/s?k=中文", "UTF-8", "http://a/s?k=%E4%B8%AD%E6%96%87"},
      {"http://a/s?k=中文", "", "http://a/s?k=%E4%B8%AD%E6%96%87"},
      {"http://a/?x=1&amp;y=2", "GBK", "http://a/?x=1&y=2"},
      {"http://a/\u00B0", "UTF-8", "http://a/\u00B0"},  // below 177: left alone
      {"http://a/\u00B1", "UTF-8", "http://a/%C2%B1"},
      {"http://a/b c", "UTF-8", "http://a/b c"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(EncodeRequestUrl(QString::fromUtf8(row.url), QLatin1String(row.charset)), QString::fromUtf8(row.result))
        << row.url << " " << row.charset;
  }
}

TEST(HttpHelpers, WireUrlAndSchemes) {
  EXPECT_EQ(THttpGet::WireUrl(QStringLiteral("http://a/b c?d=é")), QStringLiteral("http://a/b%20c?d=%C3%A9"));
  EXPECT_EQ(THttpGet::WireUrl(QStringLiteral("www.example.com/x")), QStringLiteral("http://www.example.com/x"));
  EXPECT_EQ(THttpGet::WireUrl(QStringLiteral("localhost:8080/x")), QStringLiteral("http://localhost:8080/x"));
  EXPECT_EQ(THttpGet::WireUrl(QStringLiteral("file:/etc/passwd")), QStringLiteral("file:/etc/passwd"));
  // This character is a surrogate pair in a QString. It has to be encoded as one four-byte UTF-8
  // sequence, not as two halves.
  EXPECT_EQ(THttpGet::WireUrl(QString::fromUtf8("http://a/\xF0\x9F\x98\x80")), QStringLiteral("http://a/%F0%9F%98%80"));
  EXPECT_TRUE(THttpGet::IsAllowedScheme(QStringLiteral("HTTPS://a/")));
  EXPECT_FALSE(THttpGet::IsAllowedScheme(QStringLiteral("file:///a")));
  // The scheme must match as a whole; a test for the prefix "http" would let this one through.
  EXPECT_FALSE(THttpGet::IsAllowedScheme(QStringLiteral("httpx://a")));
}

TEST(HttpHelpers, ContainsCJK) {
  EXPECT_TRUE(ContainsCJK(QStringLiteral("abc中")));
  // The range begins at 177, the same limit as in EncodeRequestUrl, and has ended by 62001. It
  // goes by code number only, so the sign at 177 counts although it is no CJK character.
  EXPECT_TRUE(ContainsCJK(QString(QChar(177))));
  EXPECT_FALSE(ContainsCJK(QString(QChar(176))));
  EXPECT_FALSE(ContainsCJK(QString(QChar(62001))));
  EXPECT_FALSE(ContainsCJK(QStringLiteral("  plain  ")));
}

TEST(HttpHelpers, OnlineProvider) {
  SetOnlineProvider([] { return false; });
  EXPECT_FALSE(checkonline());
  SetOnlineProvider([] { return true; });
  EXPECT_TRUE(checkonline());
  // The provider is global, so it is removed again; otherwise later callers of checkonline would
  // keep getting the fixed answer.
  SetOnlineProvider(nullptr);
  (void)checkonline();  // the interfaces decide; any answer is fine here
}

TEST(HttpHelpers, ProxyModes) {
  THttpGet client;
  client.Proxy().Mode = PROXY_USER;
  // The blanks around host and port are trimmed, so the port still parses as 8081. No request is
  // sent, so the host need not exist.
  client.SetProxy(QStringLiteral("http"), QStringLiteral(" proxy.local : 8081 "), QStringLiteral("u"),
                  QStringLiteral("p"));
  EXPECT_EQ(client.ProxyHost(), QStringLiteral("proxy.local"));
  EXPECT_EQ(client.ProxyPort(), 8081);
  client.Proxy().Mode = 7;  // any other mode clears
  client.ApplyProxy(QStringLiteral("http"));
  EXPECT_TRUE(client.ProxyHost().isEmpty());
  // The stored setting is emptied too, not only the host in effect, so the old proxy does not
  // remain in it.
  EXPECT_TRUE(client.Proxy().Setting.Server.isEmpty());
}
