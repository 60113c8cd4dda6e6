// THttpThread::HttpDownload against a loopback server: ranges of 256,000
// bytes, stopping and resuming, a server that ignores Range, HEAD refused,
// unknown sizes, ranges that keep failing, a proxy on every range, servers
// that lie about sizes and ranges, endless bodies, and a full disk.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <thread>

#include "common/uHttpGet.h"
#include "servers/qdHttpTestServer.h"
#include "support/qdTestSupport.h"

namespace {

// The byte at offset i is (i * 7 + 13) % 251: 13, 20, 27 and so on, with offset 34 giving 251 %
// 251 = 0. The pattern repeats after 251 bytes, and 256000 % 251 is 231, so a range written one
// range too early or too late shows up as wrong bytes. The content does not depend on size, so a
// shorter file is a prefix of a longer one.
QByteArray FileBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + 13) % 251);
  }
  return bytes;
}

class HttpDownload : public qdtest::THttpTest {
 protected:
  // The base class is set up first. Names are appended to dir as it stands, with no separator
  // added here.
  void SetUp() override {
    THttpTest::SetUp();
    dir = qdtest::FreshDir(QStringLiteral("down"));
    target = dir + QStringLiteral("file.bin");
    thread = MakeThread();
  }
  // Each downloader connects directly and waits only 5 ms between tries, so the tests with failing
  // ranges stay quick. A second one made in a test shares nothing with the first but the files on
  // disk.
  std::unique_ptr<THttpThread> MakeThread() {
    auto t = std::make_unique<THttpThread>();
    t->Http().Proxy().Mode = PROXY_NONE;
    t->DownloadRetryDelayMs = 5;
    return t;
  }
  // The query is appended after "/file?", so it must not begin with a question mark. Without a
  // thread of its own the call runs on the fixture's thread, and it returns only when the download
  // has ended.
  qint64 Download(const QString &query, bool resume = true, THttpThread *on = nullptr) {
    return (on ? on : thread.get())->HttpDownload(Server().Http(QStringLiteral("/file?") + query), target, resume);
  }
  // A request without a Range header gives an empty string here, because toString() of a missing
  // JSON value is empty. A test that needs to know the header is absent must ask isUndefined()
  // itself.
  QString LastRange() {
    return Server().Last(QStringLiteral("/file")).value("headers").toObject().value("range").toString();
  }
  // Ranges asked for through the proxy, or every request of an id.
  int Hits(const QString &id) { return Server().Hits(QStringLiteral("/file"), id); }
  // Leaves the two files an interrupted download would leave: the first tmpBytes bytes of the file
  // and the given state text. The source holds 600000 bytes, so a larger tmpBytes gives no more
  // than that.
  void WriteState(qint64 tmpBytes, const QByteArray &cfg) {
    qdtest::WriteBytes(target + QStringLiteral(".tmp"), FileBytes(600000).left(tmpBytes));
    qdtest::WriteBytes(target + QStringLiteral(".cfg"), cfg);
  }
  bool NoStateLeft() {
    return !QFileInfo::exists(target + QStringLiteral(".tmp")) && !QFileInfo::exists(target + QStringLiteral(".cfg"));
  }
  QString dir;
  QString target;
  std::unique_ptr<THttpThread> thread;
};

}  // namespace

TEST_F(HttpDownload, ThreeRangesMakeTheFile) {
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=three")), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  EXPECT_TRUE(NoStateLeft());
  EXPECT_EQ(Hits(QStringLiteral("three")), 4);  // HEAD and three ranges
  // Ranges are inclusive at both ends: 0-255999, 256000-511999, and the last one shortened to the
  // 88000 bytes that remain.
  EXPECT_EQ(LastRange(), QStringLiteral("bytes=512000-599999"));
}

TEST_F(HttpDownload, StopAfterTheFirstRangeThenResume) {
  int ranges = 0;
  // The callback comes first at the end of the first range and not after the HEAD: the stop on
  // call 1 leaves exactly 256000 bytes. The counter is captured by reference and outlives the
  // download, which runs inside this test.
  thread->OnWorkEnd = [&ranges](THttpThread &t) {
    if (++ranges == 1) {
      t.Stop();
    }
  };
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=stop")), 256000);
  EXPECT_EQ(QFileInfo(target + QStringLiteral(".tmp")).size(), 256000);
  // The state file is a UTF-8 byte order mark, the bytes done and the total. The literal is split
  // after \xBF because a hex escape takes every hex digit that follows, so the 256000 would
  // otherwise become part of it.
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral(".cfg")), QByteArray("\xEF\xBB\xBF"
                                                                           "256000\r\n600000"));
  EXPECT_FALSE(QFileInfo::exists(target));

  // A fresh thread knows nothing of the first run, so what it resumes from can come only from the
  // files. The new id starts its own count of requests.
  auto later = MakeThread();
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=stop2"), true, later.get()), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  EXPECT_TRUE(NoStateLeft());
  EXPECT_EQ(Hits(QStringLiteral("stop2")), 3);  // HEAD and the two remaining ranges
}

TEST_F(HttpDownload, ResumeTrustsTheRealSizeOfTmp) {
  // The .cfg lags behind: bytes were appended before a crash.
  WriteState(300000,
             "\xEF\xBB\xBF"
             "256000\r\n600000");
  // Resuming at 300000 leaves 300000-555999 and 556000-599999, which with the HEAD makes 3
  // requests. Had it gone on from the 256000 in the .cfg, the last range would begin at 512000,
  // and appending would repeat 44000 bytes.
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=lag")), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  EXPECT_EQ(Hits(QStringLiteral("lag")), 3);
  EXPECT_EQ(LastRange(), QStringLiteral("bytes=556000-599999"));
}

// Three reasons to drop a partial file: the caller does not want to resume, the stored total
// (500000) is not the server's (600000), or the state cannot be read.
TEST_F(HttpDownload, WithoutResumeOrWithAnotherTotalItStartsAgain) {
  struct {
    const char *cfg;
    bool resume;
  } rows[] = {{"\xEF\xBB\xBF"
               "256000\r\n600000",
               false},
              {"\xEF\xBB\xBF"
               "256000\r\n500000",
               true},
              {"garbage", true}};
  int n = 0;
  for (const auto &row : rows) {
    // The row before left a finished file, which has to go so that the content check below sees
    // what this row downloaded.
    QFile::remove(target);
    WriteState(256000, row.cfg);
    // An id for each row keeps the counts apart; with a shared one the second row would already
    // see 8 requests.
    const QString id = QStringLiteral("again%1").arg(n++);
    EXPECT_EQ(Download(QStringLiteral("size=600000&id=") + id, row.resume), 600000) << row.cfg;
    EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000)) << row.cfg;
    // Four requests, the HEAD and all three ranges, prove the restart: a resume from 256000 would
    // need only 3.
    EXPECT_EQ(Hits(id), 4) << row.cfg;
  }
}

TEST_F(HttpDownload, AServerThatIgnoresRangeRestartsTheFile) {
  EXPECT_EQ(Download(QStringLiteral("size=600000&norange=1&id=nr")), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  EXPECT_TRUE(NoStateLeft());
  // Also when a partial file waits for a resume: replaced, never appended.
  QFile::remove(target);
  WriteState(256000,
             "\xEF\xBB\xBF"
             "256000\r\n600000");
  EXPECT_EQ(Download(QStringLiteral("size=600000&norange=1&id=nr2")), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  // The HEAD and one GET. The whole body comes in answer to the request for the rest, so it has to
  // replace the 256000 bytes on disk; appended, the file would hold 856000.
  EXPECT_EQ(Hits(QStringLiteral("nr2")), 2);
}

TEST_F(HttpDownload, AServerThatCompressesStillGivesTheFileItself) {
  // The server compresses whenever it is offered gzip, and then ignores Range.
  EXPECT_EQ(Download(QStringLiteral("size=600000&gzip=1&id=gz")), 600000);
  // Compared inside EXPECT_TRUE so that a failure does not print two arrays of 600000 bytes.
  EXPECT_TRUE(qdtest::ReadBytes(target) == FileBytes(600000));
  EXPECT_TRUE(NoStateLeft());
  // The request must not offer gzip, since byte ranges and the size count the bytes of the file
  // itself. A request without the header passes as well, as its value then reads as empty.
  EXPECT_FALSE(Server()
                   .Last(QStringLiteral("/file"))
                   .value("headers")
                   .toObject()
                   .value("accept-encoding")
                   .toString()
                   .contains(QStringLiteral("gzip")));
}

TEST_F(HttpDownload, HeadRefusedFallsBackToOneGet) {
  EXPECT_EQ(Download(QStringLiteral("size=300000&nohead=1&id=nh")), 300000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(300000));
  // The refused HEAD and one GET. With no size known there is nothing to divide into ranges, so
  // the GET carries no Range header, which the next check confirms.
  EXPECT_EQ(Hits(QStringLiteral("nh")), 2);
  EXPECT_TRUE(Server().Last(QStringLiteral("/file")).value("headers").toObject().value("range").isUndefined());
}

TEST_F(HttpDownload, UnknownSizeIsOneGet) {
  // The result is the number of bytes received, as no announced length exists to take it from.
  EXPECT_EQ(Download(QStringLiteral("size=300000&nolength=1&id=nl")), 300000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(300000));
  EXPECT_TRUE(NoStateLeft());
}

TEST_F(HttpDownload, FailingRangesAreRetriedThenGivenUp) {
  // Sets a counter on the server for this id, so it has to come before the download: the next two
  // range requests fail.
  Server().Fetch(QStringLiteral("/set?id=flaky&rangefails=2"));
  EXPECT_EQ(Download(QStringLiteral("size=300000&id=flaky")), 300000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(300000));
  // One HEAD, two failed tries and the two ranges that 300000 bytes need (0-255999 and
  // 256000-299999).
  EXPECT_EQ(Hits(QStringLiteral("flaky")), 1 + 2 + 2);

  QFile::remove(target);
  Server().Fetch(QStringLiteral("/set?id=down&rangefails=1000"));
  EXPECT_EQ(Download(QStringLiteral("size=300000&id=down")), 0);
  // The tries are used up on the first range and the second is not asked for. That is why the
  // state below says 0 bytes done of 300000.
  EXPECT_EQ(Hits(QStringLiteral("down")), 1 + THttpThread::DownloadRangeTries);
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".tmp")));
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral(".cfg")), QByteArray("\xEF\xBB\xBF"
                                                                           "0\r\n300000"));
  // The state stays for a later try.
  Server().Fetch(QStringLiteral("/set?id=down&rangefails=0"));
  EXPECT_EQ(Download(QStringLiteral("size=300000&id=down")), 300000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(300000));
}

TEST_F(HttpDownload, ACompleteFileIsNotFetchedAgain) {
  // A target of the announced size beside a leftover .cfg counts as done: one request is enough to
  // learn the size, the full size is returned, and the .cfg is removed.
  qdtest::WriteBytes(target, FileBytes(1000));
  qdtest::WriteBytes(target + QStringLiteral(".cfg"),
                     "\xEF\xBB\xBF"
                     "0\r\n1000");
  EXPECT_EQ(Download(QStringLiteral("size=1000&id=done")), 1000);
  EXPECT_EQ(Hits(QStringLiteral("done")), 1);
  EXPECT_TRUE(NoStateLeft());
}

// Three kinds of failure: an error status, a URL that is not HTTP, and an empty target name. The
// local file named here exists on a Unix system, so the 0 does not come from a missing source.
TEST_F(HttpDownload, FailuresGiveZeroAndLeaveNothing) {
  EXPECT_EQ(thread->HttpDownload(Server().Http(QStringLiteral("/status?code=404")), target, true), 0);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(NoStateLeft());
  EXPECT_EQ(thread->HttpDownload(QStringLiteral("file:///etc/passwd"), target, true), 0);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(thread->HttpDownload(Server().Http(QStringLiteral("/file?size=10")), QString(), true), 0);
}

TEST_F(HttpDownload, EmptyFile) {
  // An empty file returns 0, the same value as a failure. Only the existence of the target tells
  // them apart, so it is checked next.
  EXPECT_EQ(Download(QStringLiteral("size=0&id=empty")), 0);
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(QFileInfo(target).size(), 0);
  EXPECT_TRUE(NoStateLeft());
}

TEST_F(HttpDownload, ProgressCoversTheWholeDownload) {
  QList<double> seen;
  // Progress is measured against the whole file, so it must not fall when a new range begins:
  // after the first range it is 256000 of 600000, about 42.7 percent, and goes on from there.
  thread->OnWork = [&seen](THttpThread &t, qint64) { seen << t.Progress(); };
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=prog")), 600000);
  EXPECT_EQ(thread->ExpectedBytes(), 600000);
  EXPECT_DOUBLE_EQ(thread->Progress(), 100.0);
  // Without a single callback the loop below would check nothing and pass.
  ASSERT_FALSE(seen.isEmpty());
  for (qsizetype i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i - 1], seen[i]);
  }
}

TEST_F(HttpDownload, EveryRangeGoesThroughTheProxy) {
  thread->Http().Proxy().Mode = PROXY_USER;
  thread->Http().SetProxy(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(Server().ProxyPort()),
                          QLatin1String(qdtest::THttpTestServer::ProxyUser),
                          QLatin1String(qdtest::THttpTestServer::ProxyPassword));
  // The proxy's counter may already hold requests, so the test compares the difference: the HEAD
  // and three ranges add 4.
  const int before = Server().ProxyStats().value("hits").toInt();
  EXPECT_EQ(Download(QStringLiteral("size=600000&id=viaproxy")), 600000);
  EXPECT_EQ(qdtest::ReadBytes(target), FileBytes(600000));
  EXPECT_EQ(Server().ProxyStats().value("hits").toInt(), before + 4);
}

TEST_F(HttpDownload, StopFromAnotherThreadKeepsThePartialFile) {
  // The size is asked first (HEAD), then the body comes (GET); the stop
  // comes while the body stalls half-way.
  const int sent = Server().Hits(QStringLiteral("/stall"), QStringLiteral("stopped"));
  // Started before the download, because that call blocks this thread until the stop arrives.
  std::thread stopper([this, sent] {
    EXPECT_TRUE(Server().AwaitHits(QStringLiteral("/stall"), QStringLiteral("stopped"), sent + 2));
    EXPECT_EQ(Server().Last(QStringLiteral("/stall")).value("method").toString(), QStringLiteral("GET"));
    thread->Stop();
  });
  const qint64 size = thread->HttpDownload(Server().Http(QStringLiteral("/stall?ms=5000&id=stopped")), target, true);
  // Joined before the checks: the lambda uses the fixture, and destroying a std::thread that was
  // not joined ends the program.
  stopper.join();
  EXPECT_EQ(size, QFileInfo(target + QStringLiteral(".tmp")).size());
  EXPECT_FALSE(QFileInfo::exists(target));
}

// Bodies that never end stop at the range asked for, at the total the
// server announced, and (no length anywhere) at the ceiling; the download
// fails, the old file stays, and .tmp never holds more than the file.
TEST_F(HttpDownload, EndlessBodiesStopAtTheirBound) {
  const struct {
    const char *Name;
    const char *Path;
  } cases[] = {
      {"a 206 whose body never ends", "/file?size=600000&endless=1"},
      {"a 200 that ignores the range and never ends", "/file?size=600000&endless=1&norange=1"},
      {"a 200 without a length anywhere", "/endless"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qdtest::WriteBytes(target, "the old file");
    QFile::remove(target + QStringLiteral(".tmp"));
    QFile::remove(target + QStringLiteral(".cfg"));
    auto downloader = MakeThread();
    // The ceiling is 1048576 bytes, above the 600000 the first two cases announce, so those must
    // stop at their own bound and only the last one reaches the ceiling.
    downloader->MaxDownloadSize = 1 << 20;
    // Without a bound the download would run for ever: stopped after 30 s.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int waited = 0; waited < 30000 && !done.load(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      downloader->Stop();
    });
    QElapsedTimer clock;
    clock.start();
    const qint64 size = downloader->HttpDownload(Server().Http(QString::fromLatin1(c.Path)), target, true);
    // Has to come before the join, or the watchdog would sleep out its 30 seconds and the join
    // would wait for it. The flag is atomic because both threads use it.
    done.store(true);
    watchdog.join();
    EXPECT_EQ(size, 0);
    // The watchdog acts after 30 seconds at the earliest, so a download that ended only because it
    // was stopped fails this check.
    EXPECT_LT(clock.elapsed(), 25000);
    EXPECT_EQ(qdtest::ReadBytes(target), QByteArray("the old file"));
    const QFileInfo partial(target + QStringLiteral(".tmp"));
    EXPECT_TRUE(!partial.exists() || partial.size() == 0) << partial.size();
  }
}

// Answers that do not hold what they say, and a full disk (a file-size limit
// of 4 KiB in a child process): the download fails (0), the old file stays,
// nothing cut is ever renamed into place, and what .tmp keeps is a prefix of
// the file that can be trusted.
TEST_F(HttpDownload, HostileAnswersAndAFullDiskFailTheDownload) {
  const struct {
    const char *Name;
    const char *Query;
    bool FullDisk;
  } cases[] = {
      {"HEAD refused, the body cut short", "size=9000&nohead=1&short=5000", false},
      {"a range of another total", "size=300000&lie=total", false},
      {"a range that claims more than it holds", "size=300000&lie=end", false},
      {"full disk, HEAD refused: one GET", "size=9000&nohead=1", true},
      {"full disk, no size: one GET", "size=9000&nolength=1", true},
      {"full disk, ranges", "size=9000", true},
      {"full disk, a server that ignores ranges", "size=9000&norange=1", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qdtest::WriteBytes(target, "the old file");
    QFile::remove(target + QStringLiteral(".tmp"));
    QFile::remove(target + QStringLiteral(".cfg"));
    const QString query = QString::fromLatin1(c.Query);
    if (c.FullDisk) {
      // An expectation that fails in the child process would not reach this one, so the outcome
      // comes back as a number: 1 when the download returned 0. All the full-disk cases ask for
      // 9000 bytes, more than the 4096 allowed.
      EXPECT_EQ(qdtest::RunWithFileSizeLimit(4096,
                                             [&] {
                                               auto downloader = MakeThread();
                                               return Download(query, true, downloader.get()) == 0 ? 1 : 0;
                                             }),
                1);
    } else {
      EXPECT_EQ(Download(query), 0);
    }
    EXPECT_EQ(qdtest::ReadBytes(target), QByteArray("the old file"));
    const QByteArray partial = QFileInfo::exists(target + QStringLiteral(".tmp"))
                                   ? qdtest::ReadBytes(target + QStringLiteral(".tmp"))
                                   : QByteArray();
    // One comparison serves files of 9000 and 300000 bytes, since the shorter is a prefix of the
    // longer. A missing or empty .tmp is a prefix too.
    EXPECT_TRUE(FileBytes(300000).startsWith(partial));
  }
}
