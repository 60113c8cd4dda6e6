// The response cache of THttpThread::HttpRequest against a loopback server:
// entries answer without a request, expire by their own lifetime when
// online, are revalidated with If-Modified-Since, are written whole with
// mode 0600, and the older entry form is read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <thread>

#include "common/qdDataFile.h"
#include "common/uHttpCache.h"
#include "common/uHttpGet.h"
#include "common/uPublicFuncText.h"
#include "common/uencode.h"
#include "servers/qdHttpTestServer.h"
#include "support/qdTestSupport.h"

namespace {

// Each test gets its own cache folder and its own THttpThread, and talks to the loopback server
// inherited from THttpTest. The proofs rest on two observations: the hit number the server puts in
// some bodies, which shows whether a text is new or came from an entry, and the names of the files
// left in the folder.
class HttpCache : public qdtest::THttpTest {
 protected:
  void SetUp() override {
    THttpTest::SetUp();
    // The folder has to be set before MakeThread, which hands it to the new thread. Paths are
    // built as cacheDir + "pages/" with no separator between, so the string must end in a slash.
    cacheDir = qdtest::FreshDir(QStringLiteral("cache"));
    thread = MakeThread();
  }
  // Threads made here share only the folder, so whatever a second one finds must have come from
  // the files. The proxy is switched off so that requests reach the loopback server directly.
  std::unique_ptr<THttpThread> MakeThread() {
    auto t = std::make_unique<THttpThread>();
    t->SetCacheDir(cacheDir);
    t->Http().Proxy().Mode = PROXY_NONE;
    return t;
  }
  // Seconds is the lifetime asked for, and a save file of ":pages" selects the subfolder "pages".
  // Pass another thread in on to send the request from it instead of from the fixture's own.
  QString Request(const QString &path, int seconds, const QString &saveFile = QStringLiteral(":pages"),
                  bool revalidate = true, THttpThread *on = nullptr) {
    return (on ? on : thread.get())
        ->HttpRequest(Server().Http(path), QStringLiteral("UTF-8"), QStringLiteral("GET"), QString(), saveFile, seconds,
                      revalidate)
        .ToString();
  }
  // Hidden files are listed too, so a stray file with a leading dot would also upset the counts
  // the tests expect.
  QStringList Entries(const QString &sub = QStringLiteral("pages")) {
    return QDir(cacheDir + sub).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // Uses the same URL form and charset as Request, so the result matches the key in the names of
  // entries written by a GET through it. Custom headers are not part of the key.
  QString KeyOf(const QString &path) { return HttpCacheKey(Server().Http(path), QStringLiteral("UTF-8"), QString()); }
  // Moves an entry's stamp back by seconds.
  void Age(const QString &sub, const QString &name, qint64 seconds) {
    qint64 stamp = 0, lifetime = 0;
    // ASSERT_TRUE needs a function returning void, and a failure here leaves only this helper, not
    // the calling test.
    ASSERT_TRUE(ParseHttpCacheFileName(name, stamp, lifetime));
    const QString folder = cacheDir + sub + QLatin1Char('/');
    // A name is stamp, lifetime and the rest, joined by "_". Aging 1700000000_60_k.dat by 61 gives
    // 1699999939_60_k.dat. Taking everything from the third section on keeps the rest whole even
    // if it holds more underscores.
    const QString aged =
        QStringLiteral("%1_%2_%3").arg(stamp - seconds).arg(lifetime).arg(name.section(QLatin1Char('_'), 2));
    ASSERT_TRUE(QFile::rename(folder + name, folder + aged));
  }
  QString cacheDir;
  std::unique_ptr<THttpThread> thread;
};

}  // namespace

TEST_F(HttpCache, SecondRequestIsAnsweredFromTheEntry) {
  // Taken before the request, so that the entry's stamp can be bounded from both sides without
  // knowing the exact second.
  const qint64 before = TIMESTAMP();
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=a"), 60), QStringLiteral("nolastmod a hit 1"));
  const QStringList entries = Entries();
  ASSERT_EQ(entries.size(), 1);
  qint64 stamp = 0, lifetime = 0;
  ASSERT_TRUE(ParseHttpCacheFileName(entries[0], stamp, lifetime));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, TIMESTAMP());
  EXPECT_EQ(lifetime, 60);
  // Rebuilding the name from the parsed parts must give the same string, which ties the parser and
  // the name builder together.
  EXPECT_EQ(entries[0], HttpCacheFileName(stamp, 60, KeyOf(QStringLiteral("/nolastmod?id=a")), QStringLiteral("dat")));
  EXPECT_EQ(thread->LastCacheFile(), cacheDir + QStringLiteral("pages/") + entries[0]);

  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=a"), 60), QStringLiteral("nolastmod a hit 1"));
  // Still one hit after two requests, so the second text was read from the entry.
  EXPECT_EQ(Server().Hits(QStringLiteral("/nolastmod"), QStringLiteral("a")), 1);
  // An answer from the entry leaves the thread reporting the status and URL as after a real
  // request, so callers need not tell the two apart.
  EXPECT_EQ(thread->Http().ResponseCode(), 200);
  EXPECT_EQ(thread->Http().URL(), Server().Http(QStringLiteral("/nolastmod?id=a")));
  EXPECT_EQ(thread->LastCacheFile(), cacheDir + QStringLiteral("pages/") + entries[0]);
  // Another thread finds the same entry.
  auto other = MakeThread();
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=a"), 60, QStringLiteral(":pages"), true, other.get()),
            QStringLiteral("nolastmod a hit 1"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/nolastmod"), QStringLiteral("a")), 1);
}

TEST_F(HttpCache, AnExpiredEntryIsReplacedOnlineAndUsedOffline) {
  Request(QStringLiteral("/nolastmod?id=e"), 60);
  ASSERT_EQ(Entries().size(), 1);
  // One second more than the lifetime of 60, so the entry has just expired.
  Age(QStringLiteral("pages"), Entries()[0], 61);
  const QString aged = Entries()[0];

  // Offline, an expired entry is better than nothing: it answers, the server is not asked, and the
  // file keeps its old name.
  SetOnlineProvider([] { return false; });
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=e"), 60), QStringLiteral("nolastmod e hit 1"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/nolastmod"), QStringLiteral("e")), 1);
  EXPECT_EQ(Entries(), QStringList{aged});

  // Online, the same entry no longer answers. The new entry has a new stamp and so another file
  // name, which means the old file must be removed separately; a count of one proves that it was.
  SetOnlineProvider([] { return true; });
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=e"), 60), QStringLiteral("nolastmod e hit 2"));
  const QStringList now = Entries();
  ASSERT_EQ(now.size(), 1);
  EXPECT_NE(now[0], aged);
  EXPECT_EQ(thread->LastCacheFile(), cacheDir + QStringLiteral("pages/") + now[0]);
}

TEST_F(HttpCache, TheEntrysOwnLifetimeDecides) {
  Request(QStringLiteral("/nolastmod?id=l"), 3600);
  // An age of 120 lies between the two lifetimes, 60 asked for and 3600 stored. If the asked one
  // decided, the next answer would be hit 2.
  Age(QStringLiteral("pages"), Entries()[0], 120);
  // Asked with 60 seconds, the entry of 3600 seconds is still good.
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=l"), 60), QStringLiteral("nolastmod l hit 1"));
}

TEST_F(HttpCache, MinusOneReadsButNeverWrites) {
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=m"), -1), QStringLiteral("nolastmod m hit 1"));
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=m"), -1), QStringLiteral("nolastmod m hit 2"));
  EXPECT_TRUE(Entries().isEmpty());
  // This is hit 3 and the first request that writes an entry. The next one, with -1, repeats hit 3
  // from it, while the two above had nothing to read and each went to the server.
  Request(QStringLiteral("/nolastmod?id=m"), 60);
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=m"), -1), QStringLiteral("nolastmod m hit 3"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/nolastmod"), QStringLiteral("m")), 3);
  // Without a ":" save file, -1 is no cache at all.
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=m"), -1, QString()), QStringLiteral("nolastmod m hit 4"));
}

TEST_F(HttpCache, ZeroSecondsMeansNoCache) {
  Request(QStringLiteral("/nolastmod?id=z"), 0);
  Request(QStringLiteral("/nolastmod?id=z"), 0);
  // The second request reaches the server as well: zero neither writes an entry nor looks for one.
  EXPECT_EQ(Server().Hits(QStringLiteral("/nolastmod"), QStringLiteral("z")), 2);
  EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(HttpCache, OtherCustomHeadersDoNotUseTheEntry) {
  thread->Http().Request().AddCustomHeader(QStringLiteral("Cookie"), QStringLiteral("a=1"));
  Request(QStringLiteral("/nolastmod?id=h"), 60);
  thread->Http().Request().CustomHeaders = {QStringLiteral("cookie: A=1")};  // the same, ASCII case aside
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=h"), 60), QStringLiteral("nolastmod h hit 1"));
  // Only the value differs, yet the entry is refused. The key is still the same, because the
  // headers are compared with those stored in the entry and not through its name.
  thread->Http().Request().CustomHeaders = {QStringLiteral("Cookie: a=2")};
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=h"), 60), QStringLiteral("nolastmod h hit 2"));
  // Sending no headers is a mismatch too; an entry made with a cookie does not answer a request
  // without one.
  thread->Http().Request().CustomHeaders.clear();
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=h"), 60), QStringLiteral("nolastmod h hit 3"));
}

TEST_F(HttpCache, RevalidationWithLastModified) {
  EXPECT_EQ(Request(QStringLiteral("/lastmod?id=r"), 60), QStringLiteral("lastmod r version 1"));
  // value(0) gives an empty string when the list is empty, where an index would be out of range.
  const QString first = Entries().value(0);
  // Unchanged: a conditional request, 304, the cached body.
  EXPECT_EQ(Request(QStringLiteral("/lastmod?id=r"), 60), QStringLiteral("lastmod r version 1"));
  // The conditional request counts as a hit although the body came from the entry.
  EXPECT_EQ(Server().Hits(QStringLiteral("/lastmod"), QStringLiteral("r")), 2);
  EXPECT_FALSE(Server()
                   .Last(QStringLiteral("/lastmod"))
                   .value("headers")
                   .toObject()
                   .value("if-modified-since")
                   .toString()
                   .isEmpty());
  // The thread reports the 304 itself and still counts it as success, so code that accepts only
  // 200 would miss this case.
  EXPECT_EQ(thread->Http().ResponseCode(), 304);
  EXPECT_TRUE(thread->Http().ResponseSuccess());
  // A 304 leaves the entry under its old name, so its stamp is not renewed.
  EXPECT_EQ(Entries(), QStringList{first});
  // Without revalidation no request at all.
  EXPECT_EQ(Request(QStringLiteral("/lastmod?id=r"), 60, QStringLiteral(":pages"), false),
            QStringLiteral("lastmod r version 1"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/lastmod"), QStringLiteral("r")), 2);
  // Changed: the new body, the old entry replaced by one stamped now.
  Server().Fetch(QStringLiteral("/set?id=r&version=2"));
  // At 30 of 60 seconds the entry is still valid, so the new body can only come from revalidation.
  // The aging also keeps the old stamp below before, where otherwise both could fall in the same
  // second.
  Age(QStringLiteral("pages"), first, 30);
  const qint64 before = TIMESTAMP();
  EXPECT_EQ(Request(QStringLiteral("/lastmod?id=r"), 60), QStringLiteral("lastmod r version 2"));
  const QStringList now = Entries();
  ASSERT_EQ(now.size(), 1);
  qint64 stamp = 0, lifetime = 0;
  ASSERT_TRUE(ParseHttpCacheFileName(now[0], stamp, lifetime));
  EXPECT_GE(stamp, before);
  EXPECT_EQ(thread->LastCacheFile(), cacheDir + QStringLiteral("pages/") + now[0]);
}

namespace {

// Answers one request with a page that has a Last-Modified time, then
// closes its port for good.
class TOneShotServer {
 public:
  // The address starts zeroed, so bind gets port 0 and the system picks a free one, which
  // getsockname then reads back. Listening starts before the constructor returns, so a client may
  // connect before the thread reaches accept.
  TOneShotServer() {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and writes the real length back, so it must
    // be set first.
    socklen_t length = sizeof(address);
    ::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(FListener, 1);
    ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length);
    FPort = ntohs(address.sin_port);
    // Started last, once the listener and the port are set, because the thread uses this object's
    // members.
    FThread = std::thread([this] {
      const int client = ::accept(FListener, nullptr, nullptr);
      char buffer[4096];
      QByteArray request;
      // The request may arrive in several pieces, so reading goes on until the blank line that
      // ends the headers. That is enough for a GET, which has no body here.
      while (!request.contains("\r\n\r\n")) {
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        // Zero means the client closed the connection, a negative value is an error; either would
        // otherwise loop forever.
        if (got <= 0) {
          break;
        }
        request.append(buffer, got);
      }
      // Content-Length must match the body: "once only" is 9 bytes. The Last-Modified header is
      // what lets the next request be a conditional one.
      const QByteArray answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nLast-Modified: Tue, 14 Nov 2023 22:30:00 GMT\r\n"
          "Content-Length: 9\r\nConnection: close\r\n\r\nonce only";
      ::send(client, answer.constData(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
      ::close(FListener);
    });
  }
  // Joining waits until the thread has closed the listener, so the port is closed once the object
  // is gone. The thread sits in accept until a client comes, so one connection must be made before
  // this runs.
  ~TOneShotServer() { FThread.join(); }
  int Port() const { return FPort; }

 private:
  int FListener = -1;
  int FPort = 0;
  std::thread FThread;
};

}  // namespace

TEST_F(HttpCache, AConditionalRequestWithoutAnswerKeepsTheCachedBody) {
  QString url;
  {
    // The inner scope ends the server before the second request; url is declared outside because
    // it is needed again.
    TOneShotServer server;
    url = QStringLiteral("http://127.0.0.1:%1/page").arg(server.Port());
    EXPECT_EQ(thread
                  ->HttpRequest(url, QStringLiteral("UTF-8"), QStringLiteral("GET"), QString(),
                                QStringLiteral(":pages"), 60, true)
                  .ToString(),
              QStringLiteral("once only"));
  }
  // The server is gone: the conditional request gets no answer at all.
  EXPECT_EQ(thread
                ->HttpRequest(url, QStringLiteral("UTF-8"), QStringLiteral("GET"), QString(), QStringLiteral(":pages"),
                              60, true)
                .ToString(),
            QStringLiteral("once only"));
  // The body is the cached one, but the code of -1 still shows that no answer arrived.
  EXPECT_EQ(thread->Http().ResponseCode(), -1);
}

TEST_F(HttpCache, NoConditionalRequestOffline) {
  Request(QStringLiteral("/lastmod?id=off"), 60);
  SetOnlineProvider([] { return false; });
  EXPECT_EQ(Request(QStringLiteral("/lastmod?id=off"), 60), QStringLiteral("lastmod off version 1"));
  // The one hit is the first request. Compare RevalidationWithLastModified, where the same steps
  // online make two.
  EXPECT_EQ(Server().Hits(QStringLiteral("/lastmod"), QStringLiteral("off")), 1);
}

TEST_F(HttpCache, ErrorsAreNotCached) {
  // The error body still reaches the caller; only the writing of an entry is skipped.
  EXPECT_EQ(Request(QStringLiteral("/status?code=404&id=x"), 60), QStringLiteral("404"));
  EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(HttpCache, EntriesAreWrittenWholeAndPrivate) {
  Request(QStringLiteral("/gzip"), 60);
  const QStringList entries = Entries();
  ASSERT_EQ(entries.size(), 1);
  const QString path = cacheDir + QStringLiteral("pages/") + entries[0];
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Every key; the body as the server sent it (gzip).
  TqdDataFile store(path);
  EXPECT_EQ(store.ReadString(QStringLiteral("url")), Server().Http(QStringLiteral("/gzip")));
  EXPECT_EQ(store.ReadString(QStringLiteral("responsetext")), QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_TRUE(
      store.ReadString(QStringLiteral("responserawheader")).contains(QStringLiteral("Content-Encoding: gzip\r\n")));
  EXPECT_EQ(store.ReadString(QStringLiteral("format")), QStringLiteral("HTML"));
  EXPECT_EQ(store.ReadString(QStringLiteral("responseheader")), QString());
  EXPECT_TRUE(store.Exists(QStringLiteral("maxspeed")));
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  store.ReadStream(QStringLiteral("body"), &body);
  // These two bytes open every gzip stream, so the body was stored before any decoding.
  EXPECT_TRUE(body.data().startsWith("\x1f\x8b"));
  EXPECT_EQ(QString::fromUtf8(gzdecode(body.data())), QStringLiteral("gzip body 中文测试页面，编码检查"));
  store.Close();
  // And it answers.
  EXPECT_EQ(Request(QStringLiteral("/gzip"), 60), QStringLiteral("gzip body 中文测试页面，编码检查"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/gzip")), 1);
}

TEST_F(HttpCache, PicturesComeBackAsBytes) {
  // The save file ":img:png" names both the subfolder "img" and the extension ".png", as the
  // checks below show.
  const Variant first = thread->HttpRequest(Server().Http(QStringLiteral("/png")), QStringLiteral("CHECK"),
                                            QStringLiteral("GET"), QString(), QStringLiteral(":img:png"), 60, true);
  const Variant second = thread->HttpRequest(Server().Http(QStringLiteral("/png")), QStringLiteral("CHECK"),
                                             QStringLiteral("GET"), QString(), QStringLiteral(":img:png"), 60, true);
  // The cached answer must also come back as bytes, since a conversion to text could change the
  // picture's data.
  EXPECT_EQ(second.Kind(), Variant::vkAnsiString);
  EXPECT_EQ(second.AsAnsi(), first.AsAnsi());
  EXPECT_EQ(thread->Http().Format(), QStringLiteral("PNG"));
  EXPECT_EQ(Server().Hits(QStringLiteral("/png")), 1);
  const QStringList entries = Entries(QStringLiteral("img"));
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].endsWith(QStringLiteral(".png")));
}

TEST_F(HttpCache, PostDataIsPartOfTheKey) {
  auto post = [this](const QString &data) {
    return thread
        ->HttpRequest(Server().Http(QStringLiteral("/echo")), QStringLiteral("UTF-8"), QStringLiteral("POST"), data,
                      QStringLiteral(":pages"), 60, true)
        .ToString();
  };
  const QString one = post(QStringLiteral("a=1"));
  const QString two = post(QStringLiteral("a=2"));
  EXPECT_NE(one, two);
  // The third call repeats the first one's data and finds its entry, so the server counts two hits
  // for three calls.
  EXPECT_EQ(post(QStringLiteral("a=1")), one);
  EXPECT_EQ(Entries().size(), 2);
  EXPECT_EQ(Server().Hits(QStringLiteral("/echo")), 2);
}

TEST_F(HttpCache, RootFolderWithoutASaveFile) {
  // With a positive lifetime an empty save file still caches, directly in cacheDir; with -1 it
  // does not.
  Request(QStringLiteral("/nolastmod?id=root"), 60, QString());
  const QStringList entries = QDir(cacheDir).entryList(QDir::Files);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].endsWith(QStringLiteral(".dat")));
}

TEST_F(HttpCache, ClearLastCacheDeletesTheEntry) {
  Request(QStringLiteral("/nolastmod?id=c"), 60);
  ASSERT_EQ(Entries().size(), 1);
  thread->ClearLastCache();
  EXPECT_TRUE(Entries().isEmpty());
  // Hit 2 shows that the server was asked again after the entry was deleted.
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=c"), 60), QStringLiteral("nolastmod c hit 2"));
}

TEST_F(HttpCache, UnreadableEntriesAreDeleted) {
  const QString key = KeyOf(QStringLiteral("/nolastmod?id=bad"));
  QDir().mkpath(cacheDir + QStringLiteral("pages"));
  // By its name this entry is fresh and has the right key, so only its content can make it fail.
  const QString bad =
      cacheDir + QStringLiteral("pages/") + HttpCacheFileName(TIMESTAMP(), 3600, key, QStringLiteral("dat"));
  // The length is given because the data holds zero bytes, at which a plain C string would end: 8
  // bytes before the text and 14 of text make 22.
  qdtest::WriteBytes(bad, QByteArray("q\0d\0\1\0\0\0garbage record", 22));
  EXPECT_EQ(Request(QStringLiteral("/nolastmod?id=bad"), 60), QStringLiteral("nolastmod bad hit 1"));
  EXPECT_FALSE(QFileInfo::exists(bad));
  // The entry left is the new one. Its lifetime of 60 gives it another name than the bad file's
  // 3600, even within the same second.
  EXPECT_EQ(Entries().size(), 1);
}

TEST_F(HttpCache, OlderFormEntriesAreReadAndRevalidated) {
  const QString path = QStringLiteral("/lastmod?id=old");
  const QString key = KeyOf(path);
  QDir().mkpath(cacheDir + QStringLiteral("pages"));
  const QString file =
      cacheDir + QStringLiteral("pages/") + HttpCacheFileName(TIMESTAMP(), 3600, key, QStringLiteral("dat"));
  // The older form is one text: the URL, "||" and the speed, then any custom headers, a blank
  // line, the response headers, another blank line and the body. Here there are no custom headers.
  const QByteArray text = Server().Http(path).toUtf8() +
                          "||42\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Last-Modified: Tue, 14 Nov 2023 22:30:00 GMT\r\n\r\nold body \xe4\xb8\xad";
  qdtest::WriteBytes(file, gzencode(text));
  // The server's version 1 is as old as the entry: 304, the entry's body.
  EXPECT_EQ(Request(path, 60, QStringLiteral(":pages"), false), QStringLiteral("old body 中"));
  // This hit is the conditional request. It is made although the call passes false for revalidate,
  // so an older entry with a Last-Modified time is checked regardless.
  EXPECT_EQ(Server().Hits(QStringLiteral("/lastmod"), QStringLiteral("old")), 1);
  // The 42 after "||" in the entry comes back as the thread's speed.
  EXPECT_EQ(thread->MaxSpeed(), 42);
  EXPECT_TRUE(QFileInfo::exists(file));
  // Changed: the new body; the old entry goes and none is written for it.
  Server().Fetch(QStringLiteral("/set?id=old&version=2"));
  EXPECT_EQ(Request(path, 60), QStringLiteral("lastmod old version 2"));
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(HttpCache, OlderFormWithOtherHeadersIsDeleted) {
  const QString path = QStringLiteral("/nolastmod?id=oldh");
  QDir().mkpath(cacheDir + QStringLiteral("pages"));
  const QString file =
      cacheDir + QStringLiteral("pages/") + HttpCacheFileName(TIMESTAMP(), 3600, KeyOf(path), QStringLiteral("dat"));
  // Written without gzip this time; both variants are read. The entry names a cookie that the
  // request does not send, so it must not answer.
  qdtest::WriteBytes(file, Server().Http(path).toUtf8() + "||1\r\nCookie: x=1\r\n\r\nHTTP/1.1 200 OK\r\n\r\nplain old");
  EXPECT_EQ(Request(path, 60), QStringLiteral("nolastmod oldh hit 1"));
  EXPECT_FALSE(QFileInfo::exists(file));
  // The request above wrote an entry of its own under the same key. It is removed so that only the
  // older file, written again below, can answer.
  for (const QString &name : Entries()) {
    QFile::remove(cacheDir + QStringLiteral("pages/") + name);
  }
  thread->Http().Request().CustomHeaders = {QStringLiteral("Cookie: x=1")};
  qdtest::WriteBytes(file, Server().Http(path).toUtf8() + "||1\r\nCookie: x=1\r\n\r\nHTTP/1.1 200 OK\r\n\r\nplain old");
  // Now the headers agree, and the text from the file shows that the entry was used.
  EXPECT_EQ(Request(path, 60), QStringLiteral("plain old"));
}

TEST_F(HttpCache, ThreadsSharingTheFolderNeverSeeHalfEntries) {
  constexpr int Threads = 6;
  constexpr int Rounds = 15;
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < Threads; ++t) {
    // The worker number is captured by value because the loop changes it. The counter may be
    // captured by reference because all workers are joined before it goes out of scope.
    workers.emplace_back([this, &wrong, t] {
      // Each worker needs its own THttpThread, since the last cache file is remembered per object.
      auto own = MakeThread();
      for (int r = 0; r < Rounds; ++r) {
        // Every round drops this thread's entry so that writes keep racing.
        const QString text =
            Request(QStringLiteral("/nolastmod?id=race"), 60, QStringLiteral(":pages"), true, own.get());
        // The hit number depends on the race, so only the fixed start of the text is checked.
        if (!text.startsWith(QStringLiteral("nolastmod race hit "))) {
          ++wrong;
        }
        // Each worker clears in 5 of its 15 rounds: worker 0 in rounds 0, 3, 6, 9 and 12, worker 1
        // in 2, 5, 8, 11 and 14. The offset mixes deletes with reads and writes by the others.
        if ((r + t) % 3 == 0) {
          own->ClearLastCache();
        }
      }
    });
  }
  // The counter and the folder are looked at only after all workers have ended, so no write is
  // still under way.
  for (auto &w : workers) {
    w.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  // Whatever is left must be a complete entry: no temporary file remains, and each one can be read
  // back.
  for (const QString &name : Entries()) {
    EXPECT_FALSE(name.endsWith(QStringLiteral(".partial"))) << name.toStdString();
    THttpCacheEntry entry;
    EXPECT_TRUE(ReadHttpCacheEntry(cacheDir + QStringLiteral("pages/") + name, entry)) << name.toStdString();
  }
}
