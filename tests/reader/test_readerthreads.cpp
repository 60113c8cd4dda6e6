// The book-search and book-fetch threads against the local test site, with
// the page's callback object played by the page-object double: a search
// across two site extensions, results in batches, tasks that name nothing;
// a book's information, catalogue and chapters fetched, cleaned and
// reported; images stored with their replacement rule; BUY, LOGIN, RETRY
// and a 500; a site without rules; stored books, download mode and the
// offline case; loops that end; ids and file names from pages refused.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <deque>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "common/uHttpGet.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "fixtures/qdTestSite.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "reader/uSearchThread.h"
#include "script/host/bridge/QdWebBridgeDouble.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/thread/uMainThread.h"
#include "script/host/thread/uScriptManage.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::TPageObjectDouble;
using qdtest::TTestSite;

// One callback the page double received: the callback's name and the arguments it was given. The
// closures built in Page() append these in order of arrival, Read() and Search() hand back a copy
// of the list, and the tests compare the sequence of names before they look into the arguments.
struct TCall {
  QString Name;
  TVariantList Args;
};

// Looks a member up by exact name in a script object. The cast gives null for a value that is no
// object, or an object of another class, and the answer is then an empty Variant. A member that is
// absent gives the same empty Variant, so a caller cannot tell the three cases apart.
Variant Member(const Variant &object, const QString &name) {
  const auto *data = dynamic_cast<const TJSObject *>(object.IsDispatch() ? object.ToDispatch().get() : nullptr);
  if (!data) {
    return Variant();
  }
  for (const TJSObject::TMember &m : data->Members()) {
    if (m.Name == name) {
      return m.Value;
    }
  }
  return Variant();
}
// Member() as text. A missing member goes through VarToStr as an empty Variant, so a misspelt name
// shows up as a failed comparison and not as a crash.
QString Text(const Variant &object, const char *name) {
  return VarToStr(Member(object, QLatin1String(name)));
}

// The test body plays the main thread. The script threads do the work, and their calls back to the
// page arrive only while Pump() turns the queues, so a test that starts a thread has to pump
// before it looks at Calls, Lines or the stored files.
class ReaderThreads : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The three extensions made here stay installed from test to
  // test, because SetUp clears the data folders and leaves the extension folder alone.
  static void SetUpTestSuite() {
    RegisterScriptHost();
    SetPageWalkPauses(false);
    ASSERT_TRUE(Site().Ready());
    const QString dir = qdtest::FreshDir(QStringLiteral("reader-packages"));
    for (const char *name : {"testsite", "testsite2"}) {
      // ExtensionImport answers with a message, and the empty string means the package was taken.
      ASSERT_EQ(ExtensionManage().ExtensionImport(
                    Site().MakePackage(QLatin1String(name), dir + QLatin1String(name) + QStringLiteral(".qde"))),
                "");
    }
    // A site whose search gives 45 books on one page.
    const QString many = UserExtensionDir() + QStringLiteral("many/");
    QDir().mkpath(many);
    // The single %1 becomes the address of host A; $utf8key stays in the text as it is and is left
    // for the search to fill in.
    qdtest::WriteBytes(
        many + QStringLiteral("manifest.xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"many\" title=\"多\" version=\"1.0\" "
            "type=\"site\">\n<url_search><![CDATA[http://%1/many/search.php?key=$utf8key&n=45]]></url_search>\n"
            "<pat_search><![CDATA[<li><a class=\"title\" href=\"(#地址)\">(#标题)</a><span class=\"author\">"
            "(#作者)</span><a class=\"latest\" href=\"[*]\">(#章节)</a></li>]]></pat_search>\n</manifest>\n")
            .arg(Site().HostA())
            .toUtf8());
    // This manifest was written straight into the extension folder without going through
    // ExtensionImport, so the manager has to be told to load it.
    ExtensionManage().Reload(QStringLiteral("many"));
  }

  // Brings each test to the same start: no proxy, online, a fresh dispatcher, empty data folders
  // and a reset test site. The dispatcher is installed before a test can create a thread, since
  // the threads' main-thread work goes through it.
  void SetUp() override {
    // A proxy set in the developer's environment could take the requests meant for the local site.
    // The names are dropped in both spellings because on some systems variable names are
    // case-sensitive.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    // Online is fixed to true so that the machine's real network state has no say. A test may
    // install its own provider later; TearDown removes whichever is set.
    SetOnlineProvider([] { return true; });
    FDispatcher = std::make_shared<TQueueDispatcher>();
    SetMainThreadDispatcher(FDispatcher);
    // The hook captures this fixture, so it must be taken off again before the fixture is
    // destroyed; TearDown does that once no thread is running.
    ScriptManage()->OnOutput = [this](const TSScripterPtr &, const TDoScriptPtr &, const QString &text, bool) {
      Lines << text;
    };
    // Files left by an earlier test would change what is asked of the site and what exists on
    // disk, and the tests check exact hit counts and file presence.
    for (const char *folder : {"data/url", "data/catelog_tmp", "book"}) {
      QDir(AppDir() + QLatin1String(folder)).removeRecursively();
    }
    QDir().mkpath(AppDir() + QStringLiteral("book"));
    // The tests compare absolute hit counts, such as 1 or 2, so the site's state is reset before
    // each of them.
    Fetch(Site().A(QStringLiteral("/__reset")));
  }
  // The order matters. The threads are pumped to their end first, while the output hook and the
  // dispatcher are still in place for them, and only then are these taken away. The last check
  // makes a book lock that a test left held show up in that same test.
  void TearDown() override {
    EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; })) << "threads still running";
    ScriptManage()->OnOutput = nullptr;
    FDispatcher->Shutdown();
    SetMainThreadDispatcher(nullptr);
    SetOnlineProvider(nullptr);
    EXPECT_EQ(TBookLock::LockCount(), 0);
  }

  static TTestSite &Site() { return TTestSite::Instance(); }
  // Takes the text by value because QString::replace changes the string it is called on. It serves
  // expected texts that hold the site's address, which is known only at run time.
  static QString Fill(QString text) { return text.replace(QStringLiteral("@HOST@"), Site().HostA()); }

  // The main thread: the dispatcher's queue and Qt's events (page calls).
  bool Pump(const std::function<bool()> &done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that is already true returns at once
    // without turning a queue, and one that comes true in the last pass still counts as success.
    while (!done()) {
      if (clock.elapsed() > timeoutMs) {
        return false;
      }
      // Both queues get a turn in each pass. If one of them were left out, a thread waiting for an
      // answer through it would hold up the test until the timeout.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      FDispatcher->ProcessEvents(1);
    }
    return true;
  }

  // Makes one request directly, without a read thread or a page. The proxy is switched off here as
  // well, so the site's control addresses are reached whatever the program's settings say.
  static QString Fetch(const QString &url) {
    THttpThread thread;
    thread.Http().Proxy().Mode = PROXY_NONE;
    return VarToStr(thread.HttpRequest(url, QString(), QStringLiteral("GET"), QString(), QString(), 0, false));
  }
  // Asks the site how often a path was requested. The path becomes part of a query string, so one
  // with its own query must be encoded by the caller: "%3Fkey%3D%25E6%2597%25A7%26page%3D1"
  // decodes once to "?key=%E6%97%A7&page=1", the form in which the site saw it. An answer that is
  // no number reads as 0.
  static int Hits(const QString &path) { return Fetch(Site().A(QStringLiteral("/__hits?path=")) + path).toInt(); }

  // A page's callback object: every callback records its call; "_gettask"
  // answers from Tasks (Null once they are used up).
  std::shared_ptr<TPageObjectDouble> Page(const TPageObjectDouble::TMembers &options = {}, bool withTasks = true) {
    TPageObjectDouble::TMembers members = options;
    for (const char *name : {"_oncatelog", "_oncontent", "_oncache", "_onerror", "_onrelatelink", "_getresult"}) {
      // A copy for the closure below, which captures it by value and is called long after this
      // loop has ended.
      const QString callback = QLatin1String(name);
      members.append(
          {callback, TPageObjectDouble::Function([this, callback](const Variant &, const TVariantList &args) {
                       Calls.push_back({callback, args});
                       return Variant();
                     })->AsVariant()});
    }
    // The search thread looks for "_gettask" to get its work. Leaving the member out altogether is
    // a case of its own, different from one that answers Null.
    if (withTasks) {
      members.append(
          {QStringLiteral("_gettask"), TPageObjectDouble::Function([this](const Variant &, const TVariantList &args) {
                                         // Recorded before the queue is looked at, so the call
                                         // that is answered with Null counts too: two tasks give
                                         // three "_gettask" calls.
                                         Calls.push_back({QStringLiteral("_gettask"), args});
                                         if (Tasks.empty()) {
                                           return Variant::NullValue();
                                         }
                                         // The task is copied out first, because pop_front
                                         // destroys the element that front refers to.
                                         const Variant task = Tasks.front();
                                         Tasks.pop_front();
                                         return task;
                                       })->AsVariant()});
    }
    return TPageObjectDouble::Object(members);
  }

  // Runs a fetch thread to its end; the calls the page received.
  std::vector<TCall> Read(const QString &url, const QString &kind, const TPageObjectDouble::TMembers &options = {}) {
    // Calls then holds this fetch alone. Lines is not cleared, so a test that wants the output of
    // a single read clears it itself.
    Calls.clear();
    const TReadThreadPtr thread =
        CreateReadThread(url, kind, std::make_unique<TJScriptArray>(Page(options, false)->AsVariant()), nullptr);
    // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(thread);
    // Waits until no script thread at all is running, not just this one. After that the list no
    // longer grows and can be copied.
    EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
    return Calls;
  }
  // Like Read(), but with a page that hands out tasks. What the thread does not take stays in
  // Tasks after the return, where a test can count it.
  std::vector<TCall> Search(const QString &keyword, std::deque<Variant> tasks) {
    Calls.clear();
    Tasks = std::move(tasks);
    const TSearchThreadPtr thread = CreateSearchThread(keyword, QStringLiteral("key"),
                                                       std::make_unique<TJScriptArray>(Page()->AsVariant()), nullptr);
    EXPECT_TRUE(thread);
    EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
    return Calls;
  }
  // The names of the calls, and the one answer of a fetch.
  static QStringList Names(const std::vector<TCall> &calls) {
    QStringList names;
    for (const TCall &c : calls) {
      names << c.Name;
    }
    return names;
  }
  // Joins the batches into one list in order of arrival. Each "_getresult" carries the size of its
  // batch as the second argument and the batch itself as the third, and the two must agree.
  static TVariantList Results(const std::vector<TCall> &calls) {
    TVariantList results;
    for (const TCall &c : calls) {
      if (c.Name == QLatin1String("_getresult")) {
        EXPECT_EQ(c.Args.at(1).ToInt(), c.Args.at(2).ToList().size());
        results += c.Args.at(2).ToList();
      }
    }
    return results;
  }

  // Shared with the main-thread registration. Pump() turns it and TearDown shuts it down before it
  // is unregistered.
  std::shared_ptr<TQueueDispatcher> FDispatcher;
  // Overwritten by the next Read() or Search(), which is why these return a copy.
  std::vector<TCall> Calls;
  // Tasks still to be handed out, taken from the front.
  std::deque<Variant> Tasks;
  // Output lines of all threads since the test began or since the test last cleared the list.
  QStringList Lines;
};

// ---- the search ----

TEST_F(ReaderThreads, SearchAcrossTwoSiteExtensions) {
  // The second task is given in capitals and its result comes back as "testsite2", so the name is
  // found whatever its case. The expected calls are a task, its batch, the second task, a third
  // request that gets Null, and only then the result left over.
  const std::vector<TCall> calls =
      Search(QStringLiteral("旧"), {Variant(QStringLiteral("testsite")), Variant(QStringLiteral("TESTSITE2"))});
  // The book page's one result waits for the last batch.
  EXPECT_EQ(Names(calls), (QStringList{"_gettask", "_getresult", "_gettask", "_gettask", "_getresult"}));
  EXPECT_TRUE(calls.front().Args.at(0).IsNumeric());
  const TVariantList results = Results(calls);
  // ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(results.size(), 2);
  // The site's own result list (the GBK page gives the same book: once per task)...
  EXPECT_EQ(Text(results[0], "title"), QStringLiteral("旧城往事"));
  EXPECT_EQ(Text(results[0], "author"), QStringLiteral("林三"));
  EXPECT_EQ(Text(results[0], "site"), "testsite");
  EXPECT_EQ(Text(results[0], "sitename"), QStringLiteral("测试书站"));
  EXPECT_EQ(Text(results[0], "chapter"), QStringLiteral("第2章 灯"));
  // The number is taken from the chapter title: "第2章 灯" gives 2.
  EXPECT_EQ(Member(results[0], QStringLiteral("num")).ToInt(), 2);
  EXPECT_TRUE(Member(results[0], QStringLiteral("speed")).IsNumeric());
  EXPECT_EQ(Text(results[0], "url"), Site().A(QStringLiteral("/book/3/")));
  // ...and a search that lands on the book's page, from the second site.
  EXPECT_EQ(Text(results[1], "site"), "testsite2");
  EXPECT_EQ(Text(results[1], "title"), QStringLiteral("旧城往事"));
  EXPECT_EQ(Text(results[1], "author"), QStringLiteral("林三"));
  EXPECT_EQ(Text(results[1], "url"), Site().A(QStringLiteral("/book/3/")));
  // A result that comes from the book's own page has no chapter number to offer, and -1 stands for
  // that.
  EXPECT_EQ(Member(results[1], QStringLiteral("num")).ToInt(), -1);
  // Search pages come from the response cache the second time.
  const int hits = Hits(QStringLiteral("/search.php%3Fkey%3D%25E6%2597%25A7%26page%3D1"));
  EXPECT_EQ(hits, 1);
  Search(QStringLiteral("旧"), {Variant(QStringLiteral("testsite"))});
  // The same keyword and site again: the count stays at the 1 checked above, so no second request
  // was made.
  EXPECT_EQ(Hits(QStringLiteral("/search.php%3Fkey%3D%25E6%2597%25A7%26page%3D1")), hits);
}

TEST_F(ReaderThreads, SearchResultsOfOneSiteAreDistinctAndFiltered) {
  const TVariantList results = Results(Search(QStringLiteral("林"), {Variant(QStringLiteral("testsite"))}));
  QStringList titles;
  for (const Variant &r : results) {
    titles << Text(r, "title");
  }
  // Two from the first result page, the third from the GBK page (built-in
  // patterns); the next result page is noted, not fetched.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("星河旅人"), QStringLiteral("旧城往事"), QStringLiteral("林间小路")}));
  EXPECT_EQ(Hits(QStringLiteral("/search.php%3Fkey%3D%25E6%259E%2597%26page%3D2")), 0);
  EXPECT_EQ(Text(results[0], "chapter"), QStringLiteral("第12章 归来"));
  EXPECT_EQ(Member(results[0], QStringLiteral("num")).ToInt(), 12);
}

TEST_F(ReaderThreads, FortyFiveResultsComeInBatchesOfTwenty) {
  const std::vector<TCall> calls = Search(QStringLiteral("林"), {Variant(QStringLiteral("many"))});
  QList<int> batches;
  for (const TCall &c : calls) {
    if (c.Name == QLatin1String("_getresult")) {
      batches << c.Args.at(1).ToInt();
    }
  }
  // 45 results make two full batches, and the remaining 45 - 40 = 5 are handed over when the
  // search ends.
  EXPECT_EQ(batches, (QList<int>{20, 20, 5}));
}

TEST_F(ReaderThreads, TasksThatNameNoExtensionArePassedOver) {
  std::vector<TCall> calls =
      Search(QStringLiteral("旧"), {Variant(QStringLiteral("nosuch")), Variant(QStringLiteral("testsite"))});
  // One unknown name is skipped and the next task is still asked for, so the one result of
  // "testsite" arrives.
  EXPECT_EQ(Results(calls).size(), 1);
  calls = Search(QStringLiteral("旧"), {Variant(QStringLiteral("a")), Variant(QStringLiteral("b")),
                                        Variant(QStringLiteral("c")), Variant(QStringLiteral("testsite"))});
  // Three unknown names in a row end the search. There is no fourth "_gettask", and the valid task
  // behind them stays in the queue, which the next line checks.
  EXPECT_EQ(Names(calls), (QStringList{"_gettask", "_gettask", "_gettask"}));
  EXPECT_EQ(Tasks.size(), 1u);
  // Without "_gettask" the thread ends at once.
  Calls.clear();
  // The returned pointer is dropped at once; the wait below goes by the count of running threads
  // and does not need it.
  CreateSearchThread(QStringLiteral("旧"), QStringLiteral("key"),
                     std::make_unique<TJScriptArray>(Page({}, false)->AsVariant()), nullptr);
  EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
  EXPECT_TRUE(Calls.empty());
  // Without a callback array no thread is made, and the returned pointer is null.
  EXPECT_FALSE(CreateSearchThread(QStringLiteral("x"), QStringLiteral("key"), nullptr, nullptr));
}

// ---- the fetch ----

TEST_F(ReaderThreads, ABooksInformationAndCatalogue) {
  // The script's prints are counted further down, so lines from earlier runs have to go first.
  QFile::remove(AppDir() + QStringLiteral("logs/sitescript.log"));
  const std::vector<TCall> calls = Read(Site().A(QStringLiteral("/book/1/")), QStringLiteral("catelog"));
  ASSERT_EQ(Names(calls), QStringList{"_oncatelog"});
  EXPECT_EQ(VarToStr(calls[0].Args.at(0)).toInt(), calls[0].Args.at(0).ToInt());
  const Variant catalogue = calls[0].Args.at(1);
  EXPECT_EQ(Text(catalogue, "title"), QStringLiteral("星河旅人"));
  EXPECT_EQ(Text(catalogue, "author"), QStringLiteral("林一"));
  EXPECT_EQ(Text(catalogue, "desc"), QStringLiteral("一艘飞船，一个旅人，和一片没有尽头的星河。"));
  EXPECT_EQ(Text(catalogue, "cover"), Site().A(QStringLiteral("/img/cover1.png")));
  EXPECT_EQ(Text(catalogue, "count"), "12");
  EXPECT_EQ(Member(catalogue, QStringLiteral("lastreadindex")).ToInt(), -1);
  const TVariantList chapters = Member(catalogue, QStringLiteral("chapters")).ToList();
  ASSERT_EQ(chapters.size(), 12);
  EXPECT_EQ(Text(chapters[0], "url"), Site().A(QStringLiteral("/book/1/1001.html")));
  EXPECT_EQ(Text(chapters[11], "title"), QStringLiteral("第十二章 归来"));
  // The index member counts from 1 while the list counts from 0: element 11 is chapter 12.
  EXPECT_EQ(Member(chapters[11], QStringLiteral("index")).ToInt(), 12);
  EXPECT_EQ(Member(chapters[11], QStringLiteral("read")).ToInt(), 0);
  // The page hears the thread's steps; the site script's own prints go to
  // the log, with the site's name.
  EXPECT_EQ(Lines,
            (QStringList{QStringLiteral("正在下载作品信息页..."), QStringLiteral("正在提取作品信息..."),
                         QStringLiteral("正在下载作品目录页..."), QStringLiteral("正在提取作品章节列表，请稍后..."),
                         QStringLiteral("分析结束，正在渲染...")}))
      << Lines.join(QLatin1Char('|')).toStdString();
  const QStringList logged =
      readfile(AppDir() + QStringLiteral("logs/sitescript.log"), CHARSET_UTF8).split(QStringLiteral("\r\n"));
  // Two of each, because the information page and the catalogue page are separate downloads, as
  // the progress lines above show.
  EXPECT_EQ(logged.filter(QStringLiteral("testsite: Ex_BeforeDown")).size(), 2) << logged.join(u'|').toStdString();
  EXPECT_EQ(logged.filter(QStringLiteral("testsite: Ex_AfterDown")).size(), 2) << logged.join(u'|').toStdString();
  // The catalogue of a book that is only read is a temporary one.
  const QString id = BookIdOf(Site().A(QStringLiteral("/book/1/")).toLower());
  // The id is made from the address in lower case. Until the book is downloaded, its catalogue
  // lies in the temporary folder under that id; afterwards it is book.json in the book's own
  // folder.
  EXPECT_EQ(TReadThread::GetCatelogFile(id),
            TReadThread::GetBookDir(id, QStringLiteral("tmp")) + id + QStringLiteral(".json"));
}

TEST_F(ReaderThreads, ChapterTextsAreFetchedCleanedAndReported) {
  // Payload is the second argument of the expected callback: the chapter text for "_oncontent",
  // the site's word for "_onerror". An empty payload with "_onerror" is a failure for which the
  // site gave no word.
  struct TCase {
    const char *Path;
    const char *Callback;
    QString Payload;
  } cases[] = {
      {"/book/1/1001.html", "_oncontent",
       QStringLiteral("　　飞船离开港口的时候，天还没有亮。\r\n　　林舟站在舷窗前，看着城市的灯火一点点变小。")},
      {"/book/1/1012.html", "_oncontent",
       QStringLiteral("　　港口的灯又亮了起来。\r\n　　林舟回到了出发的地方，一切都和离开时一样。")},
      {"/book/1/1003.html", "_oncontent",
       QStringLiteral("　　长夜没有尽头，舱里只剩下仪器的低鸣。\r\n　　第二页：值班的人换了三次，窗外仍是同一片黑。\r\n"
                      "　　第三页：直到警报响起，所有人才醒过来。")},
      {"/book/1/1004.html", "_oncontent",
       QStringLiteral("　　回声从很远的地方传来，像是有人在叫他的名字。\r\n　　林舟循着声音，走进了废弃的货舱。")},
      {"/book/1/1010.html", "_oncontent", QStringLiteral("　　只有带着通行证的人，才能读到这一页。")},
      {"/book/1/1011.html", "_oncontent", QStringLiteral("　　压缩舱里的空气很薄，每一句话都要省着说。")},
      {"/book/4/4001.html", "_oncontent",
       Fill(QStringLiteral(
           "　　这一章从安全的地址来。\r\n[img=https://@HOST@/img/star.png]https://@HOST@/img/star.png[/img]"))},
      {"/book/1/1006.html", "_onerror", QStringLiteral("BUY")},
      {"/book/1/1007.html", "_onerror", QStringLiteral("LOGIN")},
      {"/book/1/1009.html", "_onerror", QString()},
      {"/book/1/1005.html", "_onerror", QString()},  // its next page is itself
      {"/book/1/9999.html", "_onerror", QString()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Path);
    const std::vector<TCall> calls = Read(Site().A(QLatin1String(c.Path)), QStringLiteral("content"));
    ASSERT_EQ(Names(calls), QStringList{QLatin1String(c.Callback)});
    EXPECT_EQ(VarToStr(calls[0].Args.at(1)), c.Payload);
  }
  // Two attempts for a failing page; a site's refusal is not kept.
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1009.html")), 2);
  Read(Site().A(QStringLiteral("/book/1/1006.html")), QStringLiteral("content"));
  // One request from the loop and one from the read just above. Had the BUY answer been cached,
  // the count would still be 1.
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1006.html")), 2);
  // The multi-page chapter says which page it reads.
  EXPECT_TRUE(Lines.contains(QStringLiteral("正在提取第3页内容，请稍后...")));
}

// The page hears when a page is asked for again and when it did not come
// after every attempt (not for an answer that came, nor a site's word).
TEST_F(ReaderThreads, TheProgressSaysWhenAPageIsTriedAgainOrDidNotCome) {
  struct TCase {
    const char *Path;
    bool Retried;
    bool NoPage;
  } cases[] = {
      {"/book/1/1001.html?progress=1", false, false},
      {"/book/1/1008.html?progress=1", true, false},   // RETRY, then the chapter
      {"/book/1/1009.html?progress=1", true, true},    // 500 twice
      {"/book/1/1006.html?progress=1", false, false},  // the site's word BUY is an answer
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Path);
    // Read() leaves Lines alone, so without this the lines of one case would be counted again in
    // the next.
    Lines.clear();
    Read(Site().A(QLatin1String(c.Path)), QStringLiteral("content"));
    // count compares whole lines. For the page that answers 500 twice, the single repeat gives one
    // retry line, and the failure after it gives one no-answer line.
    EXPECT_EQ(Lines.count(TReadThread::RetryLine()), c.Retried ? 1 : 0) << Lines.join(u'|').toStdString();
    EXPECT_EQ(Lines.count(TReadThread::NoAnswerLine()), c.NoPage ? 1 : 0) << Lines.join(u'|').toStdString();
  }
  // A silent request says neither.
  Lines.clear();
  // This is the page that produces both lines when asked for normally, so an empty list shows that
  // iscache silences them.
  Read(Site().A(QStringLiteral("/book/1/1009.html?progress=2")), QStringLiteral("content"),
       {{QStringLiteral("iscache"), Variant(true)}});
  EXPECT_TRUE(Lines.isEmpty()) << Lines.join(u'|').toStdString();
}

TEST_F(ReaderThreads, ABusyAnswerIsTriedAgainAndNotCached) {
  const std::vector<TCall> calls = Read(Site().A(QStringLiteral("/book/1/1008.html")), QStringLiteral("content"));
  ASSERT_EQ(Names(calls), QStringList{"_oncontent"});
  EXPECT_EQ(VarToStr(calls[0].Args.at(1)), QStringLiteral("　　第二次敲门的时候，门终于开了。"));
  // One request was answered with RETRY and one with the chapter, both within the single Read()
  // above.
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1008.html")), 2);
  // The chapter is in the response cache now.
  EXPECT_EQ(Names(Read(Site().A(QStringLiteral("/book/1/1008.html")), QStringLiteral("content"))),
            QStringList{"_oncontent"});
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1008.html")), 2);
}

// The steps build on each other: the catalogue is fetched as a temporary one, moved by download
// mode, joined by a chapter with its images, and at last everything is read back from the store,
// in the end with the program offline.
TEST_F(ReaderThreads, ADownloadedBookKeepsItsChaptersAndImages) {
  const QString bookUrl = Site().A(QStringLiteral("/book/1/"));
  const QString id = BookIdOf(bookUrl.toLower());
  ASSERT_EQ(Names(Read(bookUrl, QStringLiteral("catelog"))), QStringList{"_oncatelog"});
  // The path is kept now because GetCatelogFile answers by the book's current state; after the
  // move it could not name the old place.
  const QString temporary = TReadThread::GetCatelogFile(id);
  ASSERT_TRUE(temporary.contains(QStringLiteral("catelog_tmp")));
  // Download mode moves the catalogue into the book's folder.
  const TPageObjectDouble::TMembers download{{QStringLiteral("download"), Variant(true)},
                                             {QStringLiteral("id"), Variant(id)}};
  EXPECT_EQ(Names(Read(bookUrl, QStringLiteral("catelog"), download)), (QStringList{"_oncache", "_oncatelog"}));
  const QString folder = TReadThread::GetBookDir(id, QString());
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("book.json")));
  EXPECT_FALSE(QFileInfo::exists(temporary));
  // A chapter with two images, one found through its replacement rule.
  TPageObjectDouble::TMembers chapter = download;
  chapter.append({QStringLiteral("filename"), Variant(QStringLiteral("2-第二章 星图.txt"))});
  // In download mode a chapter that is stored successfully calls no callback at all.
  EXPECT_TRUE(Read(Site().A(QStringLiteral("/book/1/1002.html")), QStringLiteral("content"), chapter).empty());
  // An image is stored under the id of its full address with ".jpg" added, whatever its real type.
  // The bytes are kept as they came, as the comparison with the PNG fixture shows.
  const QString star = BookIdOf(Site().A(QStringLiteral("/img/star.png"))) + QStringLiteral(".jpg");
  const QString missing = BookIdOf(Site().A(QStringLiteral("/img/missing.png"))) + QStringLiteral(".jpg");
  EXPECT_EQ(qdtest::ReadBytes(folder + star),
            qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/a/img/star.png")));
  // The rule "missing.png##star2.png" turns /img/missing.png into /img/star2.png when the first
  // cannot be had. The file holds the bytes of star2.png but keeps the name made from the original
  // address, the one the chapter text refers to.
  EXPECT_EQ(qdtest::ReadBytes(folder + missing),
            qdtest::ReadBytes(qdtest::FixturesDir() + QStringLiteral("site/a/img/star2.png")));
  const QString stored = readfile(folder + QStringLiteral("2-第二章 星图.txt"), CHARSET_UTF8);
  EXPECT_EQ(
      stored,
      QStringLiteral(
          "　　星图在桌上缓缓展开，光点一颗接一颗亮起。\r\n　　最亮的那一颗，标着他们要去的地方。\r\n[img=/img/star.png]") +
          star + QStringLiteral("[/img]\r\n[img=/img/missing.png#errorreplace=missing.png##star2.png]") + missing +
          QStringLiteral("[/img]"));
  // A page cannot store a chapter over the store's own files.
  const QByteArray catalogueBytes = qdtest::ReadBytes(folder + QStringLiteral("book.json"));
  const QByteArray starBytes = qdtest::ReadBytes(folder + star);
  // The capital spellings are here because on a file system that ignores case they name the same
  // files.
  for (const QString &name : {QStringLiteral("book.json"), QStringLiteral("BOOK.JSON"), star, star.toUpper()}) {
    SCOPED_TRACE(name.toStdString());
    TPageObjectDouble::TMembers over = download;
    over.append({QStringLiteral("filename"), Variant(name)});
    over.append({QStringLiteral("ignorecache"), Variant(true)});
    EXPECT_EQ(Names(Read(Site().A(QStringLiteral("/book/1/1003.html")), QStringLiteral("content"), over)),
              QStringList{"_onerror"});
  }
  EXPECT_EQ(qdtest::ReadBytes(folder + QStringLiteral("book.json")), catalogueBytes);
  EXPECT_EQ(qdtest::ReadBytes(folder + star), starBytes);
  // The stored chapter is read without a request.
  const int hits = Hits(QStringLiteral("/book/1/1002.html"));
  // The same book and file name without the download flag: the chapter is now wanted for reading,
  // so its text has to come back through "_oncontent".
  TPageObjectDouble::TMembers read{{QStringLiteral("id"), Variant(id)},
                                   {QStringLiteral("filename"), Variant(QStringLiteral("2-第二章 星图.txt"))}};
  std::vector<TCall> calls = Read(Site().A(QStringLiteral("/book/1/1002.html")), QStringLiteral("content"), read);
  ASSERT_EQ(Names(calls), QStringList{"_oncontent"});
  EXPECT_EQ(VarToStr(calls[0].Args.at(1)), stored);
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1002.html")), hits);
  // A finished book is served from its catalogue, also offline.
  EXPECT_TRUE(TReadThread::SetBookInfo(id, QStringLiteral("isover"), QStringLiteral("1")));
  // From here on the program believes it is offline, so the reads below have to be answered from
  // the store.
  SetOnlineProvider([] { return false; });
  const int listHits = Hits(QStringLiteral("/book/1/list.html"));
  calls = Read(bookUrl, QStringLiteral("catelog"));
  ASSERT_EQ(Names(calls), QStringList{"_oncatelog"});
  EXPECT_EQ(Text(calls[0].Args.at(1), "isover"), "1");
  EXPECT_EQ(Hits(QStringLiteral("/book/1/list.html")), listHits);
  // By its id, without the site.
  calls = Read(id + QStringLiteral("_1"), QStringLiteral("content"),
               {{QStringLiteral("filename"), Variant(QStringLiteral("2-第二章 星图.txt"))}});
  ASSERT_EQ(Names(calls), QStringList{"_oncontent"});
  EXPECT_EQ(VarToStr(calls[0].Args.at(1)), stored);
  // A bare id stands for the book's catalogue, while the id followed by "_1" above addressed a
  // chapter whose file was named in the options.
  EXPECT_EQ(Member(Read(id, QStringLiteral("catelog"))[0].Args.at(1), QStringLiteral("chapters")).ToList().size(), 12);
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

TEST_F(ReaderThreads, ASiteWithoutRules) {
  std::vector<TCall> calls = Read(Site().B(QStringLiteral("/novel/c2.html")), QStringLiteral("content"));
  ASSERT_EQ(Names(calls), (QStringList{"_oncontent", "_onrelatelink"}));
  EXPECT_EQ(VarToStr(calls[0].Args.at(1)),
            QStringLiteral("桥的另一头，站着一个穿灰衣服的人。\r\n他手里提着一盏没有点亮的灯。"));
  EXPECT_EQ(Text(calls[1].Args.at(1), "prev"), Site().B(QStringLiteral("/novel/c1.html")));
  EXPECT_EQ(Text(calls[1].Args.at(1), "next"), Site().B(QStringLiteral("/novel/c3.html")));
  // first() below must be the first line of the catalogue read, not of the chapter read before it.
  // It names the catalogue page straight away, as no information page is downloaded here.
  Lines.clear();
  calls = Read(Site().B(QStringLiteral("/novel/index.html")), QStringLiteral("catelog"));
  ASSERT_EQ(Names(calls), QStringList{"_oncatelog"});
  const TVariantList chapters = Member(calls[0].Args.at(1), QStringLiteral("chapters")).ToList();
  ASSERT_EQ(chapters.size(), 3);
  EXPECT_EQ(Text(chapters[2], "title"), QStringLiteral("第3章 灯"));
  EXPECT_EQ(Lines.first(), QStringLiteral("正在下载作品目录页..."));
  // A silent request says nothing.
  Lines.clear();
  Read(Site().B(QStringLiteral("/novel/c1.html")), QStringLiteral("content"),
       {{QStringLiteral("iscache"), Variant(true)}});
  EXPECT_TRUE(Lines.isEmpty()) << Lines.join(QLatin1Char('|')).toStdString();
}

TEST_F(ReaderThreads, IdsAndFileNamesFromPagesAreChecked) {
  const QString path = qdtest::FreshDir(QStringLiteral("reader-import")) + QStringLiteral("书.txt");
  qdtest::WriteBytes(path, QStringLiteral("第一章 a\r\n正文\r\n").toUtf8());
  const QString id = TReadThread::ImportBook(path);
  // The file really exists, so the cases that point at it fail because of the name they give and
  // not because nothing is there.
  qdtest::WriteBytes(AppDir() + QStringLiteral("secret.txt"), "secret");
  // The first case is the counterpart to the rest: a proper id with a proper file name must still
  // be served, or the refusals after it would prove nothing.
  struct TCase {
    QString Url;
    const char *Kind;
    TPageObjectDouble::TMembers Options;
    const char *Callback;
  } cases[] = {
      {id + QStringLiteral("_0"),
       "content",
       {{QStringLiteral("filename"), Variant(QStringLiteral("1-第一章 a.txt"))}},
       "_oncontent"},
      {id + QStringLiteral("_0"),
       "content",
       {{QStringLiteral("filename"), Variant(QStringLiteral("../../secret.txt"))}},
       "_onerror"},
      {id + QStringLiteral("_0"),
       "content",
       {{QStringLiteral("filename"), Variant(AppDir() + QStringLiteral("secret.txt"))}},
       "_onerror"},
      {QStringLiteral("../../etc_0"), "catelog", {}, "_onerror"},
      {QStringLiteral("0123456789abcdef"), "catelog", {}, "_onerror"},
      {Site().A(QStringLiteral("/book/1/1001.html")),
       "content",
       {{QStringLiteral("id"), Variant(QStringLiteral("../../x"))}},
       "_onerror"},
      {QStringLiteral("javascript:alert(1)"), "content", {}, "_onerror"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Url.toStdString());
    const std::vector<TCall> calls = Read(c.Url, QLatin1String(c.Kind), c.Options);
    EXPECT_EQ(Names(calls), QStringList{QLatin1String(c.Callback)});
  }
  EXPECT_EQ(qdtest::ReadBytes(AppDir() + QStringLiteral("secret.txt")), "secret");
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

TEST_F(ReaderThreads, CacheAndUpdateRequests) {
  // "cache" fetches the chapter into the response cache and answers nothing.
  EXPECT_TRUE(Read(Site().A(QStringLiteral("/book/1/1001.html")), QStringLiteral("cache")).empty());
  // No callback came, so the hit count is the evidence that the page was fetched.
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1001.html")), 1);
  EXPECT_EQ(Names(Read(Site().A(QStringLiteral("/book/1/1001.html")), QStringLiteral("content"))),
            QStringList{"_oncontent"});
  // Still 1 after the chapter was read: the text came from the cache that the "cache" request had
  // filled.
  EXPECT_EQ(Hits(QStringLiteral("/book/1/1001.html")), 1);
  // "update" wants the information only.
  const std::vector<TCall> calls = Read(Site().A(QStringLiteral("/book/3/list.html")), QStringLiteral("catelog"),
                                        {{QStringLiteral("update"), Variant(true)}});
  ASSERT_EQ(Names(calls), QStringList{"_oncatelog"});
  EXPECT_EQ(Text(calls[0].Args.at(1), "count"), "2");
  // The count is given although the list is not. Member() also answers empty for an absent member,
  // so this holds whether chapters is left out or empty.
  EXPECT_TRUE(Member(calls[0].Args.at(1), QStringLiteral("chapters")).IsEmpty());
}

TEST_F(ReaderThreads, ASiteScriptThatDoesNotCompileIsReported) {
  const QString folder = UserExtensionDir() + QStringLiteral("brokenscript/");
  QDir().mkpath(folder);
  // One arg call fills both %1 places, url and domain. The domain is host B, so this extension and
  // its script apply to a site that otherwise has no rules.
  qdtest::WriteBytes(
      folder + QStringLiteral("manifest.xml"),
      QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"brokenscript\" version=\"1\" "
                     "url=\"http://%1/\" domain=\"%1\"><pat_content><![CDATA[<div class=\"txt\">(*)</div>]]>"
                     "</pat_content><script_extra><![CDATA[#language js\r\nfunction (]]></script_extra></manifest>")
          .arg(Site().HostB())
          .toUtf8());
  ExtensionManage().Reload(QStringLiteral("brokenscript"));
  const std::vector<TCall> calls = Read(Site().B(QStringLiteral("/novel/c2.html")), QStringLiteral("content"));
  // Removed before the first ASSERT, which would leave the test early. An extension left behind
  // would still claim host B and change the results of other tests that read from it.
  EXPECT_TRUE(ExtensionManage().DeleteExtension(QStringLiteral("brokenscript")));
  ExtensionManage().Reload();
  // The script error is reported, but the chapter is fetched and delivered all the same.
  ASSERT_EQ(Names(calls), QStringList{"_oncontent"});
  EXPECT_TRUE(VarToStr(calls[0].Args.at(1)).startsWith(QStringLiteral("桥的另一头")));
  ASSERT_FALSE(Lines.isEmpty());
  // The message starts with the script's name and ends with the place of the error, first the line
  // and then the character.
  EXPECT_TRUE(Lines.first().startsWith(QStringLiteral("AnonymousThread:"))) << Lines.first().toStdString();
  EXPECT_TRUE(Lines.first().contains(QStringLiteral(" 行,第 ")));
  EXPECT_TRUE(Lines.first().endsWith(QStringLiteral(" 个字符")));
}

}  // namespace
