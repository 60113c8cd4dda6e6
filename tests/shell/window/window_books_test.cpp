// Books, search and script threads of a qd: page in the real main window
// offscreen, against the local test site: a search across the two site
// extensions gives the records the site's pages hold; a page that never
// answers a task leaves the search to end on its own; a run thread reports
// its echoes, speed and end in order; and a tab closed (or navigated away)
// while a long download, a search and a run thread work leaves no thread,
// no page call, a catalogue that reads and no temporary file.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QWebEngineScript>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "fixtures/qdTestSite.h"
#include "reader/uCatelogText.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "reader/uText2Speech.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebExternal.h"
#include "shell/web/QdWebObjects.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainScripts.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_books_test {
namespace {

using qdwindow::Eval;
using qdwindow::Json;
using qdwindow::Pump;

qdtest::TTestSite &Site() {
  return qdtest::TTestSite::Instance();
}

// Arrays compared as their JSON text, which a failure shows.
std::string Text(const QJsonArray &Array) {
  return QJsonDocument(Array).toJson(QJsonDocument::Compact).toStdString();
}

QString HttpGetText(const QString &Url) {
  QNetworkAccessManager manager;
  QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(Url)));
  Pump([reply] { return reply->isFinished(); }, 10000);
  const QString body = QString::fromUtf8(reply->readAll());
  delete reply;
  return body;
}

// The files under the program's book store and data folders whose names
// say they are a write not yet put in place.
QStringList TemporaryFiles() {
  QStringList found;
  for (const char *folder : {"book", "data"}) {
    QDirIterator it(AppDir() + QLatin1String(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      if (file.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive)) {
        found.append(file);
      }
    }
  }
  return found;
}

// The chapter files stored in a book's folder.
int StoredChapters(const QString &Id) {
  if (!IsBookId(Id)) {
    return 0;
  }
  return static_cast<int>(
      QDir(TReadThread::GetBookDir(Id, QString())).entryList({QStringLiteral("*.txt")}, QDir::Files).size());
}

class WindowBooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char *name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    SetPageWalkPauses(false);
    ASSERT_TRUE(Site().Ready());
    for (const char *name : {"testsite", "testsite2"}) {
      Site().CopyExtension(QLatin1String(name), AppDir() + QStringLiteral("extension/") + QLatin1String(name));
    }
    ExtensionManage().Reload();
    const QString pages = AppDir() + QStringLiteral("system/pageapi/");
    ASSERT_TRUE(qdwindow::InstallPageApiPages({"books.htm"}));
    qdtest::WriteBytes(pages + QStringLiteral("away.htm"),
                       "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>away</title></head>"
                       "<body>away<script>window.ready = true;</script></body></html>");
    // An extension of its own whose page runs the extension's scripts.
    const QString extension = AppDir() + QStringLiteral("extension/booksext/");
    QDir().mkpath(extension);
    qdtest::WriteBytes(extension + QStringLiteral("manifest.xml"),
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"booksext\" version=\"1.0\">"
                       "</manifest>\n");
    QFile::remove(extension + QStringLiteral("books.htm"));
    ASSERT_TRUE(QFile::copy(pages + QStringLiteral("books.htm"), extension + QStringLiteral("books.htm")));
    ExtensionManage().Reload();
    const QString source = AppDir() + QStringLiteral("system/source/");
    // Downloads a chapter (its speed is known from then on), echoes, waits
    // for a few reports of its speed and returns a text.
    qdtest::WriteBytes(extension + QStringLiteral("source/books_report.dst"),
                       QStringLiteral("#language js\r\nhttpget('%1'); echo('one'); echo('throw'); echo('two');\r\n"
                                      "sleep(2600); _return = 'done';\r\n")
                           .arg(Site().A(QStringLiteral("/book/9/9001.html")))
                           .toUtf8());
    qdtest::WriteBytes(extension + QStringLiteral("source/books_pair.dst"),
                       "#language js\r\necho('a'); _return = ['x', 'y'];\r\n");
    qdtest::WriteBytes(source + QStringLiteral("books_forever.dst"),
                       QStringLiteral("#language js\r\nhttpget('%1');\r\nwhile (true) { echo('tick'); sleep(5); }\r\n")
                           .arg(Site().A(QStringLiteral("/book/9/9002.html?delay=20")))
                           .toUtf8());
    FWindow = qdwindow::ShowMainWindow<TQDMainFrm5>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    SetMainWindowTarget(FWindow);
  }
  static void TearDownTestSuite() {
    qdwindow::CloseTargetWindow(FWindow, 5000);
    for (const char *name : {"testsite", "testsite2", "booksext"}) {
      QDir(AppDir() + QStringLiteral("extension/") + QLatin1String(name)).removeRecursively();
    }
    ExtensionManage().Reload();
  }
  void TearDown() override {
    for (int i = FWindow->MainPage()->Count() - 1; i >= 0; --i) {
      FWindow->RemoveTab(i);
    }
    EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0 && TDoScript::RunningCount() == 0; }));
  }
  static TqdTabSheet *OpenLoaded(const QString &Url, const QString &Ready = QStringLiteral("!!window.ready")) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Pump([&] {
      return sheet->Browser()->LocationURL() == Url && sheet->Browser()->ReadyState() == "complete" &&
             Eval(sheet->Browser(), Ready).toBool();
    })) << Url.toStdString();
    return sheet;
  }
  static inline TQDMainFrm5 *FWindow = nullptr;
};

// The records of the test site's search pages (expected.json), as the page
// receives them: title, author and the address with the host filled in.
QJsonArray ExpectedRecords(const QString &Url) {
  const QJsonObject expected =
      QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json"))).object();
  for (const QJsonValue &s : expected.value(QStringLiteral("searches")).toArray()) {
    if (s.toObject().value(QStringLiteral("url")).toString() != Url) {
      continue;
    }
    QJsonArray rows;
    for (const QJsonValue &r : s.toObject().value(QStringLiteral("records")).toArray()) {
      const QJsonObject o = r.toObject();
      rows.append(QJsonObject{
          {QStringLiteral("title"), o.value(QStringLiteral("标题"))},
          {QStringLiteral("author"), o.value(QStringLiteral("作者"))},
          {QStringLiteral("url"),
           QString(o.value(QStringLiteral("地址")).toString()).replace(QStringLiteral("@HOST@"), Site().HostA())}});
    }
    return rows;
  }
  ADD_FAILURE() << "no search of " << Url.toStdString() << " in expected.json";
  return {};
}

QJsonArray WithoutSite(const QJsonArray &Rows, const QString &Site) {
  QJsonArray out;
  for (const QJsonValue &r : Rows) {
    QJsonObject o = r.toObject();
    EXPECT_EQ(o.take(QStringLiteral("site")).toString(), Site);
    out.append(o);
  }
  return out;
}

TEST_F(WindowBooksTest, ASearchAcrossTwoSitesGivesTheRecordsOfTheirPages) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
  TQdWB *browser = sheet->Browser();
  // 林: site a's own result page, then its GBK page (the one book that page
  // adds); the direct search of the second site lists three books in a
  // layout it has no pattern for.
  const QString handles = Json(browser, QStringLiteral("search('林', 100000, ['testsite', 'testsite2'])")).toString();
  EXPECT_EQ(handles.split(u',').size(), 16) << handles.toStdString();
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("got.over.length")).toInt() == 16; }, 60000));
  QJsonArray tasks{"testsite", "testsite2"};
  for (int i = 0; i < 16; ++i) {
    tasks.append("");
  }
  EXPECT_EQ(Json(browser, QStringLiteral("got.tasks")).toArray(), tasks);
  const QJsonArray batches = Json(browser, QStringLiteral("got.batches")).toArray();
  ASSERT_EQ(batches.size(), 2) << QJsonDocument(batches).toJson().toStdString();
  const QString first = QStringLiteral("http://@HOST@/search.php?key=%E6%9E%97&page=1");
  EXPECT_EQ(WithoutSite(batches[0].toObject().value("rows").toArray(), "testsite"), ExpectedRecords(first));
  QJsonArray gbk;
  for (const QJsonValue &r : ExpectedRecords(QStringLiteral("http://@HOST@/gbk/search.php?key=%C1%D6"))) {
    if (!ExpectedRecords(first).contains(r)) {
      gbk.append(r);  // a book sent already is not sent again
    }
  }
  EXPECT_EQ(WithoutSite(batches[1].toObject().value("rows").toArray(), "testsite"), gbk);
  for (const QJsonValue &b : batches) {
    EXPECT_EQ(b.toObject().value("n").toInt(), b.toObject().value("rows").toArray().size());
    EXPECT_EQ(b.toObject().value("h"), batches[0].toObject().value("h")) << "one thread searched site a";
  }

  // 旧 on the second site alone: it goes straight to the book's page, whose
  // information is the record.
  Json(browser, QStringLiteral("search('旧', 2, ['testsite2'])"));
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("got.over.length")).toInt() == 2; }));
  const QJsonArray direct = Json(browser, QStringLiteral("got.batches")).toArray();
  ASSERT_EQ(direct.size(), 1);
  const QJsonObject expected =
      QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json"))).object();
  QJsonObject book;
  for (const QJsonValue &b : expected.value(QStringLiteral("books")).toArray()) {
    if (b.toObject().value("page").toString() == QStringLiteral("http://@HOST@/book/3/")) {
      book = b.toObject();
    }
  }
  EXPECT_EQ(WithoutSite(direct[0].toObject().value("rows").toArray(), "testsite2"),
            (QJsonArray{QJsonObject{{"title", book.value("title")},
                                    {"author", book.value("author")},
                                    {"url", Site().A(QStringLiteral("/book/3/"))}}}));
  EXPECT_EQ(Json(browser, QStringLiteral("got.tasks")).toArray(), (QJsonArray{"testsite2", "", ""}));
}

TEST_F(WindowBooksTest, ABookOfTheSiteIsAddedReadAndKeptAsData) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
  TQdWB *browser = sheet->Browser();
  const auto asked = [&](const char *Key, const QString &Url, const QString &Kind, const QString &Options) {
    Json(browser, QStringLiteral("ask('%1', '%2', '%3', %4)").arg(QLatin1String(Key), Url, Kind, Options));
    EXPECT_TRUE(Pump(
        [&] { return Json(browser, QStringLiteral("got.asked.%1.over").arg(QLatin1String(Key))).toBool(); }, 30000))
        << Key;
    return Json(browser, QStringLiteral("got.asked.%1.calls").arg(QLatin1String(Key))).toArray();
  };
  const QString bookUrl = Site().A(QStringLiteral("/book/1/"));
  // The catalogue, read.
  const QJsonArray read = asked("read", bookUrl, QStringLiteral("catelog"), QStringLiteral("{}"));
  ASSERT_EQ(read.size(), 1);
  ASSERT_EQ(read[0].toArray().at(0).toString(), QStringLiteral("_oncatelog"));
  const QJsonObject catalogue = read[0].toArray().at(1).toObject();
  EXPECT_EQ(catalogue.value("title").toString(), QStringLiteral("星河旅人"));
  EXPECT_EQ(catalogue.value("author").toString(), QStringLiteral("林一"));
  const QJsonArray chapters = catalogue.value("chapters").toArray();
  ASSERT_EQ(chapters.size(), 12);
  EXPECT_EQ(chapters[0].toObject().value("url").toString(), Site().A(QStringLiteral("/book/1/1001.html")));
  const QString id = catalogue.value("id").toString();
  ASSERT_TRUE(IsBookId(id)) << id.toStdString();
  // Then kept: the book's folder holds it.
  const QJsonArray kept =
      asked("kept", bookUrl, QStringLiteral("catelog"), QStringLiteral("{download: true, id: '%1'}").arg(id));
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].toArray().at(0).toString(), QStringLiteral("_oncache"));
  EXPECT_EQ(kept[1].toArray().at(0).toString(), QStringLiteral("_oncatelog"));
  EXPECT_TRUE(TReadThread::GetCatelogFile(id).endsWith(QStringLiteral("/") + id + QStringLiteral("/book.json")));
  // Its information as data: a title holding ", } and a:1 comes back exact.
  EXPECT_EQ(Json(browser, QStringLiteral("external.getbookinfo('%1').author").arg(id)).toString(),
            QStringLiteral("林一"));
  EXPECT_EQ(Json(browser, QStringLiteral("(function () { var odd = 'a:1 \"quoted\" } end'; "
                                         "return [external.setbookinfo('%1', 'title', odd), "
                                         "external.getbookinfo('%1').title === odd, "
                                         "external.getbookinfo('%1', 'title') === odd]; })()")
                              .arg(id)),
            (QJsonArray{true, true, true}));
  // Several members at once, in order: one the page may not write (a name
  // of the store's own) is refused (false), the others are written.
  EXPECT_EQ(Json(browser, QStringLiteral("[external.setbookinfo('%1', {author: '乙', count: 'x', lastreadindex: 3}), "
                                         "external.getbookinfo('%1', 'author'), external.getbookinfo('%1').author, "
                                         "external.getbookinfo('%1', 'lastreadindex'), external.getbookinfo('%1').url]")
                              .arg(id)),
            (QJsonArray{false, QStringLiteral("乙"), QStringLiteral("乙"), "3", bookUrl}));
  // A chapter, and one the site sells.
  const QJsonObject expected =
      QJsonDocument::fromJson(qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/expected.json"))).object();
  QString text;
  for (const QJsonValue &c : expected.value(QStringLiteral("chapters")).toArray()) {
    if (c.toObject().value("page").toString() == QStringLiteral("http://@HOST@/book/1/1001.html")) {
      text = c.toObject().value("text").toString();
    }
  }
  ASSERT_FALSE(text.isEmpty());
  EXPECT_EQ(Text(asked("chapter", chapters[0].toObject().value("url").toString(), QStringLiteral("content"),
                       QStringLiteral("{id: '%1'}").arg(id))),
            Text(QJsonArray({QJsonValue(QJsonArray{"_oncontent", text})})));
  EXPECT_EQ(Text(asked("buy", Site().A(QStringLiteral("/book/1/1006.html")), QStringLiteral("content"),
                       QStringLiteral("{id: '%1'}").arg(id))),
            Text(QJsonArray({QJsonValue(QJsonArray{"_onerror", "BUY"})})));
  EXPECT_TRUE(Json(browser, QStringLiteral("external.deletebook('%1')").arg(id)).toBool());
  EXPECT_TRUE(TReadThread::GetCatelogFile(id).isEmpty());
}

TEST_F(WindowBooksTest, APageThatNeverAnswersATaskLeavesTheSearchToEndAndTheWindowServing) {
  // A page of another site: a renderer of its own, which the stuck page
  // does not hold up.
  TqdTabSheet *other = OpenLoaded(Site().B(QStringLiteral("/novel/c1.html")), QStringLiteral("!!document.title"));
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
  TQdWB *browser = sheet->Browser();
  const TQdPageQueueRef queue = browser->External().Session(false)->PageQueue();
  const QString search = QStringLiteral("/search.php%3Fkey%3D%25E6%259E%2597%26page%3D1");
  QDir(AppDir() + QStringLiteral("data/url")).removeRecursively();
  HttpGetText(Site().A(QStringLiteral("/__reset")));
  // The page holds on to its task well past the time a thread waits.
  const int handle = Json(browser, QStringLiteral("stuckSearch(%1)").arg(PageCallWaitMs + 3000)).toString().toInt();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(Pump([&] { return queue->Undelivered() > 0; })) << "the task is asked for";
  // Meanwhile the window serves its other pages and the registry.
  EXPECT_FALSE(Eval(other->Browser(), QStringLiteral("document.title")).toString().isEmpty());
  EXPECT_EQ(ScriptManage()->Count(), 1);
  EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }, PageCallWaitMs + 10000)) << "the search ended";
  // The late answer starts nothing; the end call waited behind it.
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("got.late")).toBool(); }));
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("got.over.length")).toInt() == 1; }));
  EXPECT_EQ(Json(browser, QStringLiteral("got.over")).toArray(), QJsonArray{QString::number(handle)});
  EXPECT_EQ(Json(browser, QStringLiteral("got.results")).toInt(), 0);
  EXPECT_EQ(HttpGetText(Site().A(QStringLiteral("/__hits?path=")) + search), QStringLiteral("0"));
}

TEST_F(WindowBooksTest, ARunThreadReportsItsEchoesSpeedAndEndInOrder) {
  // The page of an extension runs that extension's scripts.
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://booksext/books.htm"));
  TQdWB *browser = sheet->Browser();
  const QString errorLog = AppDir() + QStringLiteral("logs/error.log");
  const QString debugLog = AppDir() + QStringLiteral("logs/debug.log");
  QFile::remove(errorLog);
  QFile::remove(debugLog);
  SetDebugMode(1);
  const struct {
    const char *Script;
    QStringList Echoes;
    QStringList Returned;
    bool Speed;
  } cases[] = {
      {"books_report.dst", {"one", "two"}, {"done"}, true},
      {"books_pair.dst", {"a"}, {"x", "y"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Script);
    const int handle = Json(browser, QStringLiteral("report('%1', 'throw')").arg(QLatin1String(c.Script))).toInt();
    ASSERT_GT(handle, 0);
    const QString h = QString::number(handle);
    ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("got.report.over")).isArray(); }));
    // Its lines in the log "debug" carry its handle and its extension.
    EXPECT_TRUE(QString::fromUtf8(qdtest::ReadBytes(debugLog))
                    .contains(QStringLiteral("$$") + h + QStringLiteral("_booksext$$ ") + c.Echoes.first()));
    const QJsonObject r = Json(browser, QStringLiteral("got.report")).toObject();
    QJsonArray echoes;
    for (const QString &e : c.Echoes) {
      echoes.append(QJsonArray{h, e});
    }
    EXPECT_EQ(r.value("echoes").toArray(), echoes) << "in order; the line after a throwing one arrives";
    QJsonArray over{h};
    for (const QString &v : c.Returned) {
      over.append(v);
    }
    EXPECT_EQ(r.value("over").toArray(), over);
    // The end comes after every echo and every speed report.
    const QJsonArray order = r.value("order").toArray();
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.last().toString(), QStringLiteral("over"));
    EXPECT_EQ(order.toVariantList().count(QVariant(QStringLiteral("over"))), 1);
    const QJsonArray speeds = r.value("speeds").toArray();
    if (c.Speed) {
      EXPECT_GE(speeds.size(), 1) << "a report each second while its download's speed is known";
    }
    for (const QJsonValue &s : speeds) {
      EXPECT_EQ(s.toArray().at(0).toString(), h);
      EXPECT_FALSE(s.toArray().at(1).toString().isEmpty());
      EXPECT_EQ(s.toArray().at(2).toString(), QStringLiteral("number"));
    }
  }
  SetDebugMode(0);
  // The throwing echo: one line in the log "error" (the second script
  // echoes no "throw").
  const QString log = QString::fromUtf8(qdtest::ReadBytes(errorLog));
  EXPECT_EQ(log.count(QStringLiteral("TraceLog - call _runecho(")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral(",'throw'):page threw")), 1) << log.toStdString();
}

TEST_F(WindowBooksTest, SpeechEndsWithTheTabItReads) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
  TQdWB *browser = sheet->Browser();
  const QJsonValue started =
      Json(browser, QStringLiteral("(shown('one two three four five six seven eight nine ten '.repeat(40)), "
                                   "external.speech('speak', 'state', function (w) { window.said = w; }))"));
  if (!started.isBool()) {
    GTEST_SKIP() << "no speech engine here";
  }
  ASSERT_TRUE(started.toBool());
  ASSERT_TRUE(Pump([] { return FWindow->Speech()->State() == ssSpeaking; }));
  EXPECT_TRUE(Json(browser, QStringLiteral("external.speech('isself')")).toBool());
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
  EXPECT_TRUE(Pump([] { return FWindow->Speech()->State() != ssSpeaking; }));
  EXPECT_TRUE(Pump([] { return !HasSpeechCallbacks(); })) << "its callback was called and let go";
  TqdTabSheet *other = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
  EXPECT_FALSE(Json(other->Browser(), QStringLiteral("external.speech('isself')")).toBool());
  EXPECT_EQ(Json(other->Browser(), QStringLiteral("external.speech('status')")).toInt(), 2);
}

// Closing the tab, or leaving its page, while a 200-chapter download, a
// search and a run thread work.
TEST_F(WindowBooksTest, LeavingThePageOfALongDownloadEndsItsThreadsAndCalls) {
  const struct {
    const char *How;
    bool Close;
  } cases[] = {{"close", true}, {"navigate", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.How);
    QDir(AppDir() + QStringLiteral("book")).removeRecursively();
    QDir().mkpath(AppDir() + QStringLiteral("book"));
    QDir(AppDir() + QStringLiteral("data/url")).removeRecursively();
    TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/books.htm"));
    TQdWB *browser = sheet->Browser();
    Eval(browser, QStringLiteral("download('%1', 4); busy('books_forever.dst')")
                      .arg(Site().A(QStringLiteral("/book/9/list.html?delay=40"))));
    QString id;
    ASSERT_TRUE(Pump(
        [&] {
          id = Json(browser, QStringLiteral("got.download.chapters ? got.download.id : ''")).toString();
          return StoredChapters(id) >= 8 && Json(browser, QStringLiteral("got.ticks")).toInt() > 0;
        },
        60000));
    EXPECT_EQ(Json(browser, QStringLiteral("got.download.chapters")).toInt(), 200);
    ASSERT_GE(ScriptManage()->Count(), 3) << "chapters, the search and the run thread";
    const std::shared_ptr<TQdPageSession> session = browser->External().Session(false);
    ASSERT_TRUE(session);
    const TQdPageQueueRef queue = session->PageQueue();
    if (c.Close) {
      FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
    } else {
      browser->Navigate(QStringLiteral("qd://pageapi/away.htm"));
    }
    const int stored = StoredChapters(id);
    EXPECT_LT(stored, 200) << "left midway";
    // A bound, not a speed: the registry lets go of them.
    EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0; })) << ScriptManage()->Count() << " left";
    ASSERT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
    // The page's session ends when the next document commits, which may
    // come after its threads were stopped at the navigation's start.
    EXPECT_TRUE(Pump([&] { return queue->Ended(); }));
    const int runs = queue->Runs();
    qdwindow::Wait(300);  // fixed: a late page call would come within it
    EXPECT_EQ(queue->Runs(), runs) << "no page call after the page went";
    EXPECT_EQ(queue->Undelivered(), 0);
    if (!c.Close) {
      EXPECT_NE(browser->External().Session(false), session);
      EXPECT_TRUE(Pump([&] { return browser->LocationURL() == QStringLiteral("qd://pageapi/away.htm"); }));
      FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
    }
    // The book as stored reads: its catalogue whole, its chapters those that
    // were written; no write was left half done.
    bool deleted = false;
    QString error;
    const Variant catalogue =
        TReadThread::CatalogueObject(id, TReadThread::GetCatelogFile(id), false, &deleted, &error);
    ASSERT_TRUE(catalogue.IsDispatch()) << error.toStdString();
    TCatelogMembers members;
    EXPECT_TRUE(ParseCatelogMembers(TReadThread::GetBookInfo(id, QStringLiteral("info")), members));
    EXPECT_EQ(CatelogMemberValue(members, QStringLiteral("count")), QStringLiteral("200"));
    EXPECT_GE(StoredChapters(id), stored);
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(TBookLock::LockCount(), 0);
  }
}

}  // namespace
}  // namespace window_books_test
