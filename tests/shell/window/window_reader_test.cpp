// The page API of books, the reader, search, script threads and speech in
// the real main window offscreen: the qd: test page checks the 16 names, a
// script thread it starts echoes in order and ends with what it returned,
// and closing the tab of a running thread leaves no thread and no call.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_reader_test {
namespace {

using qdwindow::Eval;
using qdwindow::Json;
using qdwindow::Pump;

// Drives the scripting functions a page gets through its external object, inside one main window
// that the cases share. Setup writes the page and the small .dst scripts to disk. Each case then
// opens the page in a new tab and calls external.run or external.speech from it. The callbacks run
// in the page and leave what they heard in window variables, which the case polls while events are
// served, since script threads and page both report asynchronously. Cases that count or look up
// threads first wait until ScriptManage reports none, because the page starts threads of its own
// while loading.
class ReaderApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qdwindow::InstallPageApiPages({"reader.htm", "cases.js"});
    QDir().mkpath(DataDir() + QStringLiteral("pageapi"));
    // The literal is split after \xac because a hex escape takes in every hex digit that follows:
    // joined to the 1 it would read as \xac1, which does not fit a char.
    qdtest::WriteBytes(DataDir() + QStringLiteral("pageapi/book.txt"),
                       "\xe7\xac\xac"
                       "1\xe7\xab\xa0 one\r\ntext\r\n");
    // The middle echo must not show up in the page's list, yet line2 after it must, so one dropped
    // echo does not end the reporting. The array in _return reaches _runover as separate arguments
    // after the handle.
    qdtest::WriteBytes(AppDir() + QStringLiteral("system/source/reader_run.dst"),
                       "#language js\r\necho('line1'); echo('throw'); echo('line2'); _return = ['x', 'y'];\r\n");
    // The echo comes after Tip, so a page that has heard 'tipped' knows that the Tip call has
    // already been made.
    qdtest::WriteBytes(AppDir() + QStringLiteral("system/source/reader_tip.dst"),
                       "#language js\r\nTip('tip of a script', 0); echo('tipped');\r\n");
    // This script has no end of its own. The cases that use it can pass only if external.stop or
    // the closing of the tab ends the thread.
    qdtest::WriteBytes(AppDir() + QStringLiteral("system/source/reader_forever.dst"),
                       "#language js\r\nwhile (true) { echo('tick'); sleep(5); }\r\n");
    FWindow = qdwindow::ShowMainWindow<TQDMainFrm5>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    // As the program does: the window takes its messages (the speech's news).
    SetMainWindowTarget(FWindow);
  }
  // Waits up to 5 seconds for script threads to end, then withdraws the window as message target
  // before deleting it, so that no later message is sent to a deleted window.
  static void TearDownTestSuite() { qdwindow::CloseTargetWindow(FWindow, 5000); }
  // Returns the sheet even when loading failed: the function has a result, so it can use EXPECT
  // but not ASSERT, and the case goes on with the failure recorded. A loaded page has its results
  // variable, but the threads it started may still be running.
  static TqdTabSheet *OpenLoaded(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Pump([&] {
      // The cheap checks come first so that the script runs only once the right document is
      // complete. Eval records a test failure when it gets no answer, so it should not be asked of
      // a page still on its way.
      return sheet->Browser()->LocationURL() == Url && sheet->Browser()->ReadyState() == "complete" &&
             Eval(sheet->Browser(), QStringLiteral("!!window.results")).toBool();
    })) << Url.toStdString();
    return sheet;
  }
  static inline TQDMainFrm5 *FWindow = nullptr;
};

TEST_F(ReaderApiTest, TheReaderPageChecksEveryNameAndAThreadReportsInOrder) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  const QJsonArray rows = Json(browser, QStringLiteral("window.results")).toArray();
  // A set, because a name may be checked by several rows: the count below is of distinct names,
  // while every row must still be ok.
  QSet<QString> names;
  for (const QJsonValue &row : rows) {
    const QJsonObject r = row.toObject();
    names.insert(r.value("n").toString());
    EXPECT_TRUE(r.value("ok").toBool()) << r.value("n").toString().toStdString() << " "
                                        << r.value("a").toString().toStdString() << " -> "
                                        << r.value("v").toString().toStdString();
  }
  EXPECT_EQ(names.size(), 16);
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("window.got.over")).isArray(); }));
  // The page holds the handle as a number, but the callbacks receive it as text, so it is turned
  // into a string for comparison. With handle 7 the echoes must be [["7","line1"],["7","line2"]]
  // and the end ["7","x","y"].
  const QString handle = QString::number(Json(browser, QStringLiteral("window.got.handle")).toInt());
  EXPECT_EQ(Json(browser, QStringLiteral("window.got.echoes")).toArray(),
            (QJsonArray{QJsonArray{handle, "line1"}, QJsonArray{handle, "line2"}}));
  EXPECT_EQ(Json(browser, QStringLiteral("window.got.over")).toArray(), (QJsonArray{handle, "x", "y"}));
  // 16 + 3 search threads asked for a task and ended.
  EXPECT_TRUE(Pump([&] { return Json(browser, QStringLiteral("window.got.tasks")).toInt() == 19; }));
  EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
  QElapsedTimer clock;
  clock.start();
  // Waits by serving events, not by sleeping, so that the page and the window can go on drawing
  // meanwhile. The result of Pump does not matter here.
  Pump([&] { return clock.elapsed() > 400; });
  const QString dir = qdtest::BinaryDir() + QStringLiteral("/screenshots/");
  QDir().mkpath(dir);
  FWindow->MainPage()->SetActiveTab(FWindow->MainPage()->IndexOfSheet(sheet));  // gosearch opened one in front
  clock.restart();
  Pump([&] { return clock.elapsed() > 300; });
  FWindow->grab().save(dir + QStringLiteral("pageapi_reader.png"));
  // The index is looked up at this moment, since tabs opened meanwhile can make any remembered
  // index wrong.
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(ReaderApiTest, ATipOfAScriptThreadReachesTheWindowsTipList) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  Eval(browser, QStringLiteral("window.tipped = false; external.run({_file: 'reader_tip.dst', "
                               "_runecho: function (h, v) { window.tipped = v === 'tipped'; }})"));
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("window.tipped")).toBool(); }));
  // Must be an ASSERT: first() on an empty list is not allowed, so the case has to leave here when
  // no tip came.
  ASSERT_FALSE(FWindow->MainTimer().Tips().isEmpty());
  EXPECT_EQ(FWindow->MainTimer().Tips().first(), QStringLiteral("tip of a script"));
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(ReaderApiTest, StopEndsAThreadWithRunOver2Stopped) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  // Once the page's own threads are gone, the thread started next is the only one, so the lookup
  // by the empty name below cannot find another.
  ASSERT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
  Eval(browser, QStringLiteral("window.ticks = 0; window.ended = null; window.h = external.run({_file: "
                               "'reader_forever.dst', _runecho: function () { window.ticks++; }, "
                               "_runover2: function (h, stopped) { window.ended = [h, stopped]; }})"));
  // Several ticks show that the thread is inside its loop and its calls reach the page, so the
  // stop below meets a running script and not one still starting.
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("window.ticks")).toInt() > 2; }));
  // The thread has no name: its id is found by the empty name, its handle by the id.
  EXPECT_EQ(Json(browser, QStringLiteral("external.getthreadhandle(String(external.getthreadid('')))")).toInt(),
            Json(browser, QStringLiteral("window.h")).toInt());
  Eval(browser, QStringLiteral("external.stop(window.h)"));
  // window.ended starts as null and becomes an array only in _runover2, so isArray tells that the
  // callback has run.
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("window.ended")).isArray(); }));
  const int h = Json(browser, QStringLiteral("window.h")).toInt();
  EXPECT_EQ(Json(browser, QStringLiteral("window.ended")).toArray(), (QJsonArray{QString::number(h), true}));
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

// The page's functions run with this "_"; _showspeed's fourth value is the
// script's _returnSpeed, read while the script waits for its transfer.
TEST_F(ReaderApiTest, PageFunctionsRunWithThisUnderscoreAndShowSpeedGetsTheReturnSpeed) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  // Written here and not in the suite's setup because the text needs the test server's address.
  // _returnSpeed is set before httpget, so it already has its value when the transfer starts to
  // report.
  qdtest::WriteBytes(
      AppDir() + QStringLiteral("system/source/reader_speed.dst"),
      QStringLiteral("#language js\r\n_returnSpeed = 'half way';\r\necho('start');\r\nhttpget('%1');\r\n")
          .arg(server.Http(QStringLiteral("/stall?ms=3000")))
          .toUtf8());
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  ASSERT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
  // String(this) gives plain text whether the function sees "_" as a primitive or as a String
  // object. A missing fourth argument is stored as the word 'undefined', because JSON writes
  // undefined inside an array as null and the two could not be told apart.
  Eval(browser, QStringLiteral("window.speeds = []; window.echoThis = null; window.overThis = null; "
                               "external.run({_file: 'reader_speed.dst', "
                               "_runecho: function () { window.echoThis = String(this); }, "
                               "_showspeed: function (h, speed, percent, back) { "
                               "window.speeds.push([String(this), back === undefined ? 'undefined' : back]); }, "
                               "_runover: function () { window.overThis = String(this); }})"));
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("window.speeds.length")).toInt() > 0; }));
  EXPECT_EQ(Json(browser, QStringLiteral("window.echoThis")).toString(), "_");
  EXPECT_EQ(Json(browser, QStringLiteral("window.speeds[0]")).toArray(), (QJsonArray{"_", "half way"}));
  // Waits out the stalled transfer: overThis stays null until _runover is called, so the script
  // has reported its end before the next run begins.
  ASSERT_TRUE(Pump([&] { return !Json(browser, QStringLiteral("window.overThis")).isNull(); }));
  EXPECT_EQ(Json(browser, QStringLiteral("window.overThis")).toString(), "_");
  // A page that names a script by an absolute path hears what is allowed.
  Eval(browser, QStringLiteral("window.refused = ''; external.run({_file: '/etc/passwd', "
                               "_runecho: function (h, v) { window.refused += v; }})"));
  ASSERT_TRUE(Pump([&] { return !Json(browser, QStringLiteral("window.refused")).toString().isEmpty(); }));
  EXPECT_TRUE(Json(browser, QStringLiteral("window.refused")).toString().contains("allowed: a relative path"))
      << Json(browser, QStringLiteral("window.refused")).toString().toStdString();
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

// With DebugMode 2 a _runover that fails is shown in the information
// message with its one button.
TEST_F(ReaderApiTest, AFailedRunOverShowsTheInformationMessageInDebugMode2) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  ASSERT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
  // The debug mode is global to the process, so it is kept here and put back before the checks, or
  // later cases would run with message boxes turned on.
  const int mode = DebugMode();
  SetDebugMode(2);
  QString text;
  // Starts at -1 so that a box that never came is not mistaken for one without buttons.
  int buttons = -1;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer poll;
  poll.setInterval(20);
  // The message box is modal and holds its caller in an event loop of its own. The timer still
  // fires inside that loop, so it can read the box and then close it; everything wanted from the
  // box must be taken before done().
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      box->grab().save(qdtest::BinaryDir() + QStringLiteral("/screenshots/reader_runover_failed.png"));
      box->done(0);
    }
  });
  poll.start();
  Eval(browser, QStringLiteral("external.run({_file: 'reader_run.dst', "
                               "_runover: function () { throw new Error('broken over'); }})"));
  // An EXPECT, so that the timer is stopped and the debug mode restored even when no box appeared.
  EXPECT_TRUE(Pump([&] { return !text.isEmpty(); }));
  poll.stop();
  SetDebugMode(mode);
  EXPECT_TRUE(text.contains("RunOver - call _runover()")) << text.toStdString();
  EXPECT_TRUE(text.contains("broken over")) << text.toStdString();
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(icon, QMessageBox::Information);
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
}

TEST_F(ReaderApiTest, ClosingTheTabOfARunningThreadEndsItAndItsCalls) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  ASSERT_TRUE(Pump([&] { return Json(browser, QStringLiteral("window.got.over")).isArray(); }));
  // The page's own threads must be gone first, otherwise the count of exactly 1 below would
  // include them.
  ASSERT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
  Eval(browser, QStringLiteral("window.ticks = 0; window.forever = external.run({_file: 'reader_forever.dst', "
                               "_runecho: function () { window.ticks++; }})"));
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("window.ticks")).toInt() > 5; }));
  ASSERT_EQ(ScriptManage()->Count(), 1);
  // No external.stop is called: removing the tab alone has to end the endless script. The browser
  // belongs to that tab, so the wait that follows asks only the thread counts and leaves the page
  // alone.
  FWindow->RemoveTab(FWindow->MainPage()->IndexOfSheet(sheet));
  EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0 && TDoScript::RunningCount() == 0; }));
}

}  // namespace

namespace {

TEST_F(ReaderApiTest, SpeechReadsAnElementHighlightingItsWordsInOrderAndCallsBackOnce) {
  TqdTabSheet *sheet = OpenLoaded(QStringLiteral("qd://pageapi/reader.htm"));
  TQdWB *browser = sheet->Browser();
  // The outer parentheses matter: Json puts the code inside JSON.stringify( ), where a bare comma
  // would make the speech call a second argument. As one expression it clears the list and gives
  // what speech returned.
  const QJsonValue started =
      Json(browser,
           QStringLiteral("(window.said = [], external.speech('speak', 'en', function (w) { window.said.push(w); }))"));
  // Any answer other than a boolean is taken to mean that no engine is present and skips the case;
  // a boolean false goes on and fails at the next check.
  if (!started.isBool()) {
    GTEST_SKIP() << "no speech engine here";
  }
  ASSERT_TRUE(started.toBool());
  ASSERT_TRUE(Pump([&] { return !Json(browser, QStringLiteral("window.said")).toArray().isEmpty(); }));
  QElapsedTimer clock;
  clock.start();
  // Keeps listening for a further 300 ms after the first callback, so that a second one would be
  // seen in the list.
  Pump([&] { return clock.elapsed() > 300; });
  EXPECT_EQ(Json(browser, QStringLiteral("window.said")).toArray(), QJsonArray{"end"}) << "once";
  const QStringList all{"one", "two", "three", "four", "five", "six"};
  int at = 0;
  const QJsonArray words = Json(browser, QStringLiteral("window.words")).toArray();
  ASSERT_GE(words.size(), 3);
  for (const QJsonValue &w : words) {
    // Searches from the last position on, so words may be skipped or repeated but not go back. For
    // one, three, two the positions are 0, 2 and then -1, since two is not found from index 2 on;
    // -1 is below 2 and fails.
    const int i = all.indexOf(w.toString(), at);
    EXPECT_GE(i, at) << w.toString().toStdString() << " out of order";
    // Keeps the furthest position when a word was not found, so that -1 does not become the start
    // of the next search.
    at = std::max(at, i);
  }
  // The page that reads, its last word still marked (its gosearch case
  // opened a tab in front of it).
  FWindow->MainPage()->SetActiveTab(FWindow->MainPage()->IndexOfSheet(sheet));
  clock.restart();
  Pump([&] { return clock.elapsed() > 300; });
  // The highlight is the page's selection, so after the reading has ended it must still hold the
  // last word reported.
  EXPECT_EQ(Eval(browser, QStringLiteral("String(getSelection())")).toString(), words.last().toString());
  const QString dir = qdtest::BinaryDir() + QStringLiteral("/screenshots/");
  FWindow->grab().save(dir + QStringLiteral("pageapi_reader_speech.png"));

  // stop gives "stop", once.
  Eval(browser, QStringLiteral("window.said = []; window.words = []; "
                               "external.speech('speak', 'en', function (w) { window.said.push(w); })"));
  // Waits for a first word so that the stop comes while the speech is under way.
  ASSERT_TRUE(Pump([&] { return !Json(browser, QStringLiteral("window.words")).toArray().isEmpty(); }));
  Eval(browser, QStringLiteral("external.speech('stop')"));
  ASSERT_TRUE(Pump([&] { return !Json(browser, QStringLiteral("window.said")).toArray().isEmpty(); }));
  clock.restart();
  Pump([&] { return clock.elapsed() > 300; });
  // Exactly one entry: neither a second "stop" nor an "end" may follow within the 300 ms just
  // waited.
  EXPECT_EQ(Json(browser, QStringLiteral("window.said")).toArray(), QJsonArray{"stop"});
  EXPECT_EQ(Json(browser, QStringLiteral("external.speech('status')")).toInt(), 2);
  FWindow->RemoveTab(FWindow->MainPage()->Count() - 1);
}

}  // namespace
}  // namespace window_reader_test
