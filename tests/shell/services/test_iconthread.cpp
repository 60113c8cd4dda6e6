// The site icon thread against a loopback icon server whose answer a control
// call sets: a good icon is cached and served from the file, broken, cut,
// huge and endless bodies leave no file, client errors end the attempts and
// server errors get a second one, one fetch per icon address, and addresses
// that are not web pages start nothing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "shell/services/uIconThread.h"
#include "shell/services/uSiteIconHost.h"
#include "support/qdTestSupport.h"

namespace {

// Checks how site icons are fetched, cached, named and handed to tabs. A test sets the server's
// Mode, calls GetIcon and runs the event loop until the callback comes, then compares the file,
// the server's Hits and the number of running fetches. The loop has to run, because the server
// answers from it. PngIcon's bytes are both what the server sends and what the cached file must
// hold. The fixture empties the icon folder before a test and stops the fetches after it. The tab
// test needs no fetch: it writes the file itself and passes a double of the window to
// ShowSiteIcon.
QByteArray PngIcon() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// "/favicon.ico" answers as Mode says; Hits counts its requests. Runs on
// the test's own thread: the fetch thread talks to it while the test waits
// in the event loop.
class TIconServer : public QObject {
 public:
  // Serve reads the mode when a request is complete, so a test sets it before calling GetIcon.
  enum TMode { Good, Broken, Big, Endless, NotFound, ServerError, CutMidBody, Held };
  TMode Mode = Good;
  int Hits = 0;

  TIconServer() {
    // Port 0 lets the system pick a free port; Page and Port read it back, and it becomes part of
    // the icon's address and file name.
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        // The socket deletes itself after the disconnect, which is why FHeld keeps guarded
        // pointers.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString Page(const QString &host = QStringLiteral("127.0.0.1")) const {
    return QStringLiteral("http://%1:%2/book/1.html").arg(host).arg(FServer.serverPort());
  }
  int Port() const { return FServer.serverPort(); }
  // Answers the requests held so far with a good icon.
  void Release() {
    for (const QPointer<QTcpSocket> &socket : FHeld) {
      // The pointer is null if the client hung up and the socket was deleted while its request was
      // held.
      if (socket) {
        Answer(socket, "200 OK", PngIcon());
      }
    }
    FHeld.clear();
  }

 private:
  static void Answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &body) {
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/x-icon\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // This closes only after the written bytes have gone out, unlike the abort in CutMidBody.
    socket->disconnectFromHost();
  }
  void Serve(QTcpSocket *socket) {
    // A request may arrive in pieces, so its bytes are gathered per socket until the blank line
    // that ends the head.
    FRequest[socket] += socket->readAll();
    if (!FRequest[socket].contains("\r\n\r\n")) {
      return;
    }
    // Removed before answering, so that a later socket at the same memory address starts with an
    // empty buffer.
    FRequest.remove(socket);
    // The path is not looked at: any complete request counts and gets the answer of the current
    // mode.
    ++Hits;
    switch (Mode) {
      case Good:
        Answer(socket, "200 OK", PngIcon());
        break;
      case Broken:
        // The length is given because the text starts with a zero byte and would otherwise be cut
        // there: 4 bytes of escapes and 29 letters and spaces make 33.
        Answer(socket, "200 OK", QByteArray("\x00\x00\x01\x00garbage that no decoder reads", 33));
        break;
      case Big:
        Answer(socket, "200 OK", QByteArray(10 * 1024 * 1024, 'x'));
        break;
      case NotFound:
        Answer(socket, "404 Not Found", "missing");
        break;
      case ServerError:
        Answer(socket, "500 Internal Server Error", "down");
        break;
      case CutMidBody: {
        const QByteArray icon = PngIcon();
        // The length announced is that of the whole icon but only half is sent, so the client can
        // tell that the body is cut.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(icon.size()) + "\r\n\r\n" + icon.left(icon.size() / 2));
        // abort throws away what is still buffered, so the half icon is pushed out first.
        socket->flush();
        socket->abort();
        break;
      }
      case Endless: {
        // Without a Content-Length the body lasts until the connection closes, and this side does
        // not close it.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nConnection: close\r\n\r\n");
        // As a child of the socket, the timer dies with it, which ends the stream once the client
        // leaves.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] {
          // The shift binds tighter than the comparison, so the limit is 1048576 unsent bytes. A
          // write that starts just below it adds 65536, and then the timer waits until the client
          // has read some; memory stays bounded with a slow reader.
          if (socket->bytesToWrite() < 1 << 20) {
            socket->write(QByteArray(64 * 1024, 'y'));
          }
        });
        timer->start(1);
        break;
      }
      case Held:
        FHeld.append(socket);
        break;
    }
  }
  QTcpServer FServer;
  QHash<QTcpSocket *, QByteArray> FRequest;
  QList<QPointer<QTcpSocket>> FHeld;
};

class IconThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // An icon left from an earlier run would be returned from the file, and the hit counts would
    // no longer hold.
    QDir(TIconThreadManage::IconDir()).removeRecursively();
    // Names the loopback hosts as ones to reach directly, for a client that takes its proxy from
    // the environment.
    qputenv("no_proxy", "127.0.0.1,localhost");
  }
  // Runs before the server member is destroyed, so no fetch outlives the server it talks to.
  void TearDown() override { TIconThreadManage::StopAll(); }
  // Asks for the page's icon and waits for the fetch's end; the callback's file.
  QString FetchAndWait(const QString &page, int *calls = nullptr) {
    // Differs from the empty string that a failed fetch reports, so a missing callback is not
    // taken for a failure.
    QString icon = QStringLiteral("<not called>");
    int count = 0;
    // Nothing is cached yet, so GetIcon returns empty at once and the result comes through the
    // callback.
    EXPECT_EQ(TIconThreadManage::GetIcon(page,
                                         [&](const QString &, const QString &file) {
                                           icon = file;
                                           ++count;
                                         }),
              QString());
    QElapsedTimer clock;
    clock.start();
    // The limit of 20 seconds leaves room for a second attempt and keeps a lost callback from
    // hanging the run.
    while (count == 0 && clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(count, 1);
    if (calls) {
      *calls = count;
    }
    return icon;
  }
  // The two parts are joined without a separator, so IconDir has to end in one.
  QString IconFile(const QString &page) { return TIconThreadManage::IconDir() + TIconThreadManage::IconFileName(page); }
  TIconServer server;
};

TEST_F(IconThread, GoodIconIsSavedAndThenServedFromTheFile) {
  const QString page = server.Page();
  const QString icon = FetchAndWait(page);
  EXPECT_EQ(icon, IconFile(page));
  EXPECT_EQ(qdtest::ReadBytes(icon), PngIcon());
  EXPECT_EQ(server.Hits, 1);
  EXPECT_EQ(TIconThreadManage::Running(), 0);
  // Another page of the host: the file, no fetch.
  EXPECT_EQ(TIconThreadManage::GetIcon(QStringLiteral("http://127.0.0.1:%1/other").arg(server.Port())), icon);
  // A cached icon comes back as the return value, without a callback or a thread.
  EXPECT_EQ(TIconThreadManage::Running(), 0);
  EXPECT_EQ(server.Hits, 1);
}

TEST_F(IconThread, BadBodiesLeaveNoFileAndTheirAttempts) {
  // hits is the number of requests expected. An undecodable body that arrived whole and a 404 end
  // after 1; the oversized, endless and cut bodies and the 500 are asked for 2 times.
  const struct {
    TIconServer::TMode mode;
    int hits;
    const char *what;
  } cases[] = {
      {TIconServer::Broken, 1, "bytes no decoder reads"}, {TIconServer::Big, 2, "10 MB with its length"},
      {TIconServer::Endless, 2, "an endless body"},       {TIconServer::CutMidBody, 2, "the server closing mid-body"},
      {TIconServer::NotFound, 1, "404: one attempt"},     {TIconServer::ServerError, 2, "500: a second attempt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    server.Mode = c.mode;
    server.Hits = 0;
    const QString page = server.Page();
    EXPECT_EQ(FetchAndWait(page), QString());
    EXPECT_FALSE(QFileInfo::exists(IconFile(page)));
    // Hidden files are listed too, so a partial download left under another name would also be
    // found.
    EXPECT_TRUE(QDir(TIconThreadManage::IconDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(server.Hits, c.hits);
    EXPECT_EQ(TIconThreadManage::Running(), 0);
  }
  // A failed fetch is tried again by the next navigation.
  server.Mode = TIconServer::Good;
  // The address is the one that has just failed six times, so a failure must not be remembered.
  EXPECT_EQ(FetchAndWait(server.Page()), IconFile(server.Page()));
}

TEST_F(IconThread, TwoNavigationsWhileFetchingStartOneThreadAndBothHear) {
  server.Mode = TIconServer::Held;
  QStringList heard;
  const auto note = [&](const QString &page, const QString &file) { heard << page + QLatin1Char('>') + file; };
  const QString first = server.Page();
  const QString second = QStringLiteral("http://127.0.0.1:%1/book/2.html").arg(server.Port());
  EXPECT_EQ(TIconThreadManage::GetIcon(first, note), QString());
  // The second page has the same host and port, thus the same icon address, and joins the fetch
  // already running.
  EXPECT_EQ(TIconThreadManage::GetIcon(second, note), QString());
  EXPECT_EQ(TIconThreadManage::Running(), 1);
  QElapsedTimer clock;
  clock.start();
  // Release answers only requests already held. Called before the request arrived, it would do
  // nothing and the fetch would stay unanswered.
  while (server.Hits == 0 && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  server.Release();
  while (heard.size() < 2 && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const QString file = IconFile(first);
  // The callbacks come in the order of the calls, each with its own page address but the same
  // file.
  EXPECT_EQ(heard, (QStringList{first + QLatin1Char('>') + file, second + QLatin1Char('>') + file}));
  EXPECT_EQ(server.Hits, 1);
}

TEST_F(IconThread, OnlyWebPagesOfPlainHostsAreServed) {
  // Besides other schemes, the list has a scheme in capitals, an empty address, a user name with
  // password, escaped slashes in the host, an IPv6 host and a backslash. Each must be refused
  // before any thread starts.
  for (const QString &url :
       {QStringLiteral("qd://home/"), QStringLiteral("file:///tmp/a.html"), QStringLiteral("about:blank"),
        QStringLiteral("HTTP://127.0.0.1/"), QString(), QStringLiteral("http://user:pw@127.0.0.1/"),
        QStringLiteral("http://a%2F..%2Fb/"), QStringLiteral("http://[::1]/"), QStringLiteral("http://a\\b/")}) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_EQ(TIconThreadManage::GetIcon(url, [](const QString &, const QString &) { ADD_FAILURE(); }), QString());
    EXPECT_EQ(TIconThreadManage::Running(), 0);
  }
  EXPECT_EQ(server.Hits, 0);
}

TEST_F(IconThread, NamesAddressesAndTheTabCheck) {
  const struct {
    const char *page, *file, *address;
  } cases[] = {
      {"http://www.Example.com/a/b.html", "www.example.com.ico", "http://www.example.com/favicon.ico"},
      {"https://www.example.com:8443/x", "www.example.com_8443.ico", "https://www.example.com:8443/favicon.ico"},
      {"http://127.0.0.1:80/", "127.0.0.1_80.ico", "http://127.0.0.1:80/favicon.ico"},
      {"http://a_b.example.com/", "", ""},
      {"http://..//", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(TIconThreadManage::IconFileName(QString::fromLatin1(c.page)), QString::fromLatin1(c.file));
    EXPECT_EQ(TIconThreadManage::IconAddress(QString::fromLatin1(c.page)), QString::fromLatin1(c.address));
  }
  // Only the registrable domain has to agree: img and www of example.com match despite the
  // different scheme and letter case.
  EXPECT_TRUE(TIconThreadManage::IconMatchesPage(QStringLiteral("http://img.Example.com/favicon.ico"),
                                                 QStringLiteral("https://www.example.com/book")));
  EXPECT_FALSE(TIconThreadManage::IconMatchesPage(QStringLiteral("http://www.example.com/favicon.ico"),
                                                  QStringLiteral("http://www.other.org/")));
  // These answers decide the hit counts above: 404 allows no further attempt, hence 1 hit, while a
  // server error such as 503 allows one.
  EXPECT_TRUE(TIconThread::RetryAfter(-1));
  EXPECT_TRUE(TIconThread::RetryAfter(302));
  EXPECT_FALSE(TIconThread::RetryAfter(404));
  EXPECT_TRUE(TIconThread::RetryAfter(503));
}

TEST_F(IconThread, StoppedFetchCallsNothingAndLeavesNoFile) {
  server.Mode = TIconServer::Held;
  bool called = false;
  TIconThreadManage::GetIcon(server.Page(), [&](const QString &, const QString &) { called = true; });
  QElapsedTimer clock;
  clock.start();
  // The stop must meet a fetch that is waiting for its answer, so the request has to reach the
  // server first.
  while (server.Hits == 0 && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  TIconThreadManage::StopAll();
  // Answering after the stop, then running events once more, gives a wrongly surviving callback
  // its chance to fire.
  server.Release();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_FALSE(called);
  EXPECT_EQ(TIconThreadManage::Running(), 0);
  EXPECT_FALSE(QFileInfo::exists(IconFile(server.Page())));
}

// Tabs as the window shows them, and what the icon's end did to them.
class TTabsDouble : public TSiteIconHost {
 public:
  struct TTab {
    QString Url;
    // -1 stands for a tab without a site icon; the tabs of other sites must keep it.
    int Image = -1;
  };
  QList<TTab> Tabs;
  int Active = -1;
  // Every call is kept, so setting the address icon too often shows as well as setting it wrongly.
  QList<QPair<QString, int>> AddressIcons;
  int Repaints = 0;

  int IconTabCount() const override { return int(Tabs.size()); }
  QString IconTabUrl(int Index) const override { return Tabs.at(Index).Url; }
  int IconTabImage(int Index) const override { return Tabs.at(Index).Image; }
  void SetIconTabImage(int Index, int Image) override { Tabs[Index].Image = Image; }
  bool IconTabActive(int Index) const override { return Index == Active; }
  void SetAddressIcon(const QString &Name, int Index) override { AddressIcons.append({Name, Index}); }
  void IconTabsChanged() override { ++Repaints; }
};

// Every tab of the icon's registrable domain takes it, web pages only; the
// address box only for the active one; one repaint, and none when nothing
// changed.
TEST_F(IconThread, AnEndedIconGoesToTheTabsOfItsSiteThroughTheHost) {
  const QString file = IconFile(QStringLiteral("http://www.example.com/"));
  QDir().mkpath(TIconThreadManage::IconDir());
  QFile out(file);
  // Written by hand in place of a fetch, and closed before use so that the bytes are on file when
  // ShowSiteIcon reads them.
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(PngIcon());
  out.close();
  const QString icon = QStringLiteral("http://www.example.com/favicon.ico");

  TTabsDouble host;
  host.Tabs = {{QStringLiteral("http://www.example.com/a")},
               {QStringLiteral("https://img.example.com/b")},
               {QStringLiteral("http://www.other.org/")},
               {QStringLiteral("qd://home/")},
               {QString()}};
  // The active tab is on img.example.com, not the icon's own host, so the address box must follow
  // the domain match too.
  host.Active = 1;
  EXPECT_TRUE(ShowSiteIcon(&host, icon, file));
  // The image number itself is not fixed; the test asks only that it is valid and the same for
  // both tabs of the site.
  const int index = host.Tabs[0].Image;
  EXPECT_GE(index, 0);
  EXPECT_EQ(host.Tabs[1].Image, index);
  EXPECT_EQ(host.Tabs[2].Image, -1);
  EXPECT_EQ(host.Tabs[3].Image, -1);
  EXPECT_EQ(host.Tabs[4].Image, -1);
  EXPECT_EQ(host.AddressIcons, (QList<QPair<QString, int>>{{QStringLiteral("page"), index}}));
  EXPECT_EQ(host.Repaints, 1);

  // The same icon again changes nothing on the tab row.
  EXPECT_TRUE(ShowSiteIcon(&host, icon, file));
  // The second call still returned true: the result tells that a tab of the site was found, not
  // that something changed.
  EXPECT_EQ(host.Repaints, 1);

  // No tab of the site, no file, no host: nobody takes it.
  TTabsDouble others;
  others.Tabs = {{QStringLiteral("http://www.other.org/")}};
  others.Active = 0;
  EXPECT_FALSE(ShowSiteIcon(&others, icon, file));
  // This host has matching tabs, so the missing file alone makes the call fail.
  EXPECT_FALSE(ShowSiteIcon(&host, icon, file + QStringLiteral(".gone")));
  EXPECT_FALSE(ShowSiteIcon(nullptr, icon, file));
  EXPECT_TRUE(others.AddressIcons.isEmpty());
  EXPECT_EQ(others.Repaints, 0);
}

}  // namespace
