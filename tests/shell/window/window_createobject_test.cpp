// createobject's objects in the real main window offscreen: the XML HTTP
// request against the loopback server (GET and POST, synchronous and
// asynchronous, the program's jar cookie sent and the server's stored, a
// silent server timing out while the windows stay responsive and refuse
// user input), the page-side XML document, the voice, the database classes
// refused, and a request in flight when its page goes.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <chrono>
#include <thread>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uCookieJar.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_createobject_test {
namespace {

using qdwindow::Eval;
using qdwindow::Pump;

// Runs Code in the page and parses the text it returns, so Code must end in JSON.stringify of an
// object. Anything else, an undefined result for instance, records a non-fatal failure showing the
// text and yields an empty object. The caller goes on, and its value() lookups then give 0 or an
// empty string.
QJsonObject EvalJson(TQdWB *Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld,
                     int Ms = qdtest::WaitBoundMs) {
  const QString text = Eval(Browser, Code, World, Ms).toString();
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  EXPECT_TRUE(document.isObject()) << text.toStdString();
  return document.object();
}

// The echo route's answer: method, path, headers (lower-case names), body_hex.
QJsonObject Echo(const QJsonObject &Result) {
  // The "r" member is responseText carried as a string inside the outer JSON, so the echo's own
  // JSON needs this second parse. An answer that is not JSON gives an empty object.
  return QJsonDocument::fromJson(Result.value("r").toString().toUtf8()).object();
}

// A request of the page: the handler's log of ready states, then the answer.
// Sync: the result at once; else window.__done when the handler saw 4.
QString RequestScript(const QString &ProgId, const QString &Method, const QString &Url, bool Async,
                      const QString &Body) {
  // %4 lands in three places: the handler's condition, the third argument of Open and the branch
  // after SEND. The texts go in as quoted JavaScript literals, and the single arg call with all
  // five values fills them in one pass, so a percent sign in Body or Url is not taken for a
  // placeholder. createObject, Open and SEND are spelled differently from the createobject, open
  // and send of other tests; both spellings have to work.
  return QStringLiteral(R"JS(
(function () {
  var log = [];
  var x = window.external.createObject(%1);
  function result() {
    return JSON.stringify({s: x.status, t: x.statusText, r: x.responseText, rs: x.readyState, log: log,
                           ct: x.getResponseHeader('content-type'), all: x.getAllResponseHeaders()});
  }
  window.__done = null;
  x.onreadystatechange = function () {
    log.push(x.readyState);
    if (x.readyState === 4 && %4) { window.__done = result(); }
  };
  try {
    x.Open(%2, %3, %4);
    x.setRequestHeader('X-Test', 't1');
    x.setRequestHeader('Content-Type', 'text/plain');
    x.SEND(%5);
  } catch (e) {
    return JSON.stringify({error: e.message});
  }
  if (%4) {
    // The answer may land meanwhile: this task never sees it.
    var steady = true;
    for (var k = 0; k < 30; ++k) { steady = steady && x.readyState === 1; }
    return JSON.stringify({started: x.readyState, steady: steady});
  }
  return result();
})()
)JS")
      .arg(QdWire::JsStringLiteral(ProgId), QdWire::JsStringLiteral(Method), QdWire::JsStringLiteral(Url),
           Async ? QStringLiteral("true") : QStringLiteral("false"), QdWire::JsStringLiteral(Body));
}

// One main window serves the whole suite. OpenPage adds a tab and nothing closes it before
// TearDownTestSuite, so tabs of earlier tests are still there when a later one runs. Tests must
// therefore use the browser they were handed and undo whatever they change outside their page.
class CreateObjectTest : public qdtest::THttpTest {
 protected:
  static void SetUpTestSuite() {
    // Comes before any OpenPage, whose default address names this page.
    qdwindow::InstallPageApiPages({"createobject.htm"});
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 650));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    FWindow->CloseAllTabs();
    delete FWindow;
    FWindow = nullptr;
  }

  // Waits for address, ready state and title together, since a tab can report one of them before
  // the others. A time-out is a non-fatal failure: the browser is returned all the same and the
  // test carries on with it. The browser is reached through its tab sheet, so don't keep it past
  // CloseAllTabs.
  TQdWB *OpenPage(const QString &Url = QStringLiteral("qd://pageapi/createobject.htm")) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Pump([&] {
      return sheet->Browser()->LocationURL() == Url && sheet->Browser()->ReadyState() == "complete" &&
             !sheet->Browser()->DocumentTitle().isEmpty();
    })) << Url.toStdString();
    return sheet->Browser();
  }

  // Static because SetUpTestSuite and TearDownTestSuite are static and run once for all the tests.
  static inline TQDMainFrm5 *FWindow = nullptr;
};

TEST_F(CreateObjectTest, RequestsGetAndPostSynchronouslyAndAsynchronously) {
  TQdWB *browser = OpenPage();
  // The rows cover both methods in both modes and vary the spelling of the ProgId and of the
  // method. Body is the UTF-8 text that the server must receive byte for byte.
  struct TCase {
    const char *ProgId;
    const char *Method;
    bool Async;
    const char *Body;
  } cases[] = {
      {"Msxml2.XMLHTTP", "GET", false, ""},
      {"microsoft.xmlhttp", "post", false, "a=1&b=中"},
      {"MSXML2.ServerXMLHTTP", "GET", true, ""},
      {"Msxml2.XMLHTTP.6.0", "POST", true, "c=3"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.ProgId) + " " + c.Method + (c.Async ? " async" : " sync"));
    // The lower-cased ProgId labels this row's hits at the server, and the last check of the loop
    // expects exactly one. Two rows whose ProgIds differ only in case would share a label and
    // count 2, so a new row needs a ProgId of its own.
    const QString id = QString::fromLatin1(c.ProgId).toLower();
    const QString url = Server().Http(QStringLiteral("/echo?id=") + id);
    QJsonObject result = EvalJson(browser, RequestScript(QLatin1String(c.ProgId), QLatin1String(c.Method), url, c.Async,
                                                         QString::fromUtf8(c.Body)));
    // Fatal, because after a failed Open or SEND an asynchronous row would wait for a handler that
    // has nothing to report.
    ASSERT_FALSE(result.contains("error")) << result.value("error").toString().toStdString();
    if (c.Async) {
      EXPECT_EQ(result.value("started").toInt(), 1);  // the answer comes later, through the handler
      EXPECT_TRUE(result.value("steady").toBool());
      // The script sets window.__done to null before it sends, so the second asynchronous row
      // cannot pick up the answer of the first. A value other than null comes from this row's
      // handler at state 4.
      ASSERT_TRUE(Pump([&] {
        return Eval(browser, QStringLiteral("window.__done")).isValid() &&
               !Eval(browser, QStringLiteral("window.__done")).isNull();
      }));
      // Puts the handler's answer in place of the start report, so the checks below hold for both
      // modes.
      result = QJsonDocument::fromJson(Eval(browser, QStringLiteral("window.__done")).toString().toUtf8()).object();
    }
    EXPECT_EQ(result.value("s").toInt(), 200);
    EXPECT_EQ(result.value("t").toString(), "OK");
    EXPECT_EQ(result.value("rs").toInt(), 4);
    // The handler is set before Open, so it logs 1 at opening and then 4 at the end; states 2 and
    // 3 are not reported. In the synchronous rows the 4 must already be logged when SEND returns.
    EXPECT_EQ(result.value("log").toArray(), (QJsonArray{1, 4}));
    EXPECT_EQ(result.value("ct").toString(), "application/json");
    EXPECT_TRUE(result.value("all").toString().contains("Content-Type: application/json", Qt::CaseInsensitive));
    const QJsonObject echo = Echo(result);
    // The method reaches the server in capitals even where the page wrote "post".
    EXPECT_EQ(echo.value("method").toString(), QString::fromLatin1(c.Method).toUpper());
    EXPECT_EQ(echo.value("headers").toObject().value("x-test").toString(), "t1");
    // The body is compared as bytes, which also checks the encoding: "a=1&b=中" has to arrive as
    // 613d3126623de4b8ad, the last three bytes being 中 in UTF-8. The GET rows expect no body at
    // all.
    EXPECT_EQ(QByteArray::fromHex(echo.value("body_hex").toString().toLatin1()), QByteArray(c.Body));
    EXPECT_EQ(Server().Hits("/echo", id), 1);
  }
}

TEST_F(CreateObjectTest, TheProgramsJarCookieGoesWithTheRequestAndTheAnswersIsKept) {
  TQdWB *browser = OpenPage();
  const QString base = Server().Http(QStringLiteral("/"));
  // The cookie is stored for the server's root with path=/, so it applies to /cookies too. Without
  // it the next check would prove nothing, hence the fatal assertion.
  ASSERT_TRUE(ProgramCookieJar().SetCookie(base, QStringLiteral("jarcookie=fromjar; path=/")));
  QJsonObject result = EvalJson(browser, RequestScript(QStringLiteral("Msxml2.XMLHTTP"), QStringLiteral("GET"),
                                                       Server().Http(QStringLiteral("/cookies")), false, QString()));
  EXPECT_TRUE(result.value("r").toString().contains("jarcookie=fromjar")) << result.value("r").toString().toStdString();
  // The %3D is an escaped equals sign, so the route is asked to set "answered=1".
  result =
      EvalJson(browser, RequestScript(QStringLiteral("Msxml2.XMLHTTP"), QStringLiteral("GET"),
                                      Server().Http(QStringLiteral("/setcookie?c=answered%3D1")), false, QString()));
  EXPECT_EQ(result.value("s").toInt(), 200);
  // Read without pumping events: a synchronous send must have stored the cookie by the time it
  // returns.
  EXPECT_TRUE(ProgramCookieJar().CookieText(base).contains("answered=1"))
      << ProgramCookieJar().CookieText(base).toStdString();
  // An expiry in the past removes a cookie. The jar belongs to the program and not to the page, so
  // both would otherwise go along with requests of later tests.
  ProgramCookieJar().SetCookie(base, QStringLiteral("jarcookie=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT"));
  ProgramCookieJar().SetCookie(base, QStringLiteral("answered=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT"));
}

TEST_F(CreateObjectTest, ASilentServerTimesOutWhileTheWindowsStayResponsiveAndRefuseInput) {
  TQdWB *browser = OpenPage();
  QLineEdit other;
  other.setWindowTitle(QStringLiteral("other window"));
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  bool evalDone = false;
  bool timerFired = false;
  bool whileWaiting = false;
  int hitsThen = -1;
  // Acts once the request is at the server, however long a busy machine
  // takes to start the script.
  QTimer poll;
  // The timer can fire during the synchronous send only if the program's event loop keeps turning,
  // which is what "responsive" means here. It stops itself after acting once.
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Keeps polling until the request is at the server. If the script ends without any hit,
    // evalDone lets the callback through, so whileWaiting stays false and the test fails instead
    // of polling on.
    if (Server().Hits("/slow", "sync") == 0 && !evalDone) return;
    poll.stop();
    timerFired = true;
    whileWaiting = !evalDone;
    hitsThen = Server().Hits("/slow", "sync");
    QTest::keyClicks(&other, QStringLiteral("typed"));
    QTest::mouseClick(&other, Qt::LeftButton);
  });
  poll.start();
  const QString code = QStringLiteral(R"JS(
(function () {
  var x = window.external.createobject('MSXML2.XMLHTTP');
  x.timeout = 1500;
  x.open('GET', %1, false);
  try { x.send(); } catch (e) { return JSON.stringify({error: e.message, rs: x.readyState}); }
  return JSON.stringify({s: x.status});
})()
)JS")
                           .arg(QdWire::JsStringLiteral(Server().Http(QStringLiteral("/slow?ms=6000&id=sync"))));
  // The page gives up after 1.5 s and the server answers after 6 s, so the time-out must come
  // first. The 30 s bound is for slow machines; an empty optional means the script gave no answer
  // within it.
  const std::optional<QVariant> answer = qdwindow::EvalIn(*browser, code, QWebEngineScript::MainWorld, 30000);
  evalDone = true;
  ASSERT_TRUE(answer.has_value());
  const QVariant value = *answer;
  const QJsonObject result = QJsonDocument::fromJson(value.toString().toUtf8()).object();
  EXPECT_EQ(result.value("error").toString(), "The operation timed out");
  // A synchronous time-out throws and leaves the state at 1, unlike the asynchronous one below,
  // which ends at 4 with status 0.
  EXPECT_EQ(result.value("rs").toInt(), 1);
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(whileWaiting);
  EXPECT_EQ(hitsThen, 1);              // the request was at the server, unanswered
  EXPECT_EQ(other.text(), QString());  // the keys of the wait went nowhere
  // The field must now hold exactly "ok". "typedok" would mean that the earlier keys had been held
  // back and delivered late instead of dropped.
  QTest::keyClicks(&other, QStringLiteral("ok"));
  EXPECT_EQ(other.text(), "ok");  // and input is taken again after it

  // Asynchronous: the handler sees the end, status 0 and the time-out.
  const QJsonObject started =
      EvalJson(browser, QStringLiteral(R"JS(
(function () {
  window.__done = null;
  var x = window.external.createobject('MSXML2.XMLHTTP');
  x.timeout = 800;
  x.onreadystatechange = function () {
    if (x.readyState === 4) { window.__done = JSON.stringify({s: x.status, t: x.statusText, r: x.responseText}); }
  };
  x.open('GET', %1, true);
  x.send();
  var busy = '';
  try { busy = x.status; } catch (e) { busy = e.message; }
  return JSON.stringify({rs: x.readyState, busy: busy});
})()
)JS")
                            .arg(QdWire::JsStringLiteral(Server().Http(QStringLiteral("/slow?ms=6000&id=async")))));
  // send has returned but no answer is in, so the state is still 1 and reading status throws; the
  // script's catch hands that message over as busy.
  EXPECT_EQ(started.value("rs").toInt(), 1);
  EXPECT_EQ(started.value("busy").toString(), "The data necessary to complete this operation is not yet available");
  ASSERT_TRUE(Pump([&] { return !Eval(browser, QStringLiteral("window.__done")).isNull(); }));
  const QJsonObject done =
      QJsonDocument::fromJson(Eval(browser, QStringLiteral("window.__done")).toString().toUtf8()).object();
  EXPECT_EQ(done.value("s").toInt(), 0);
  EXPECT_EQ(done.value("t").toString(), "The operation timed out");
  EXPECT_EQ(done.value("r").toString(), "");
}

TEST_F(CreateObjectTest, NoLocalLoopRunsWhileAPageQueueCallIntoThePageIsPending) {
  TQdWB *browser = OpenPage();
  QLineEdit other;
  other.show();
  const TQdPageQueueRef queue = browser->External().Session(false)->PageQueue();
  // While the reservation stands, the synchronous send below must not start a loop of its own.
  // Release has to follow on every path once this succeeded, so keep fatal assertions out of the
  // lines between the two.
  ASSERT_TRUE(queue->Reserve());  // a thread's call on its way into this page
  // A key posted while the send waits: a local loop would refuse it; a
  // plain wait leaves it queued for afterwards.
  std::thread typist([&] {
    // A thread does this because the main thread is held by the send. It polls for at most 1000
    // times 5 ms, about 5 s, and then posts the key anyway, so join cannot hang on a request that
    // never arrives.
    for (int i = 0; i < 1000 && Server().Hits("/slow", "queued") < 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // postEvent may be called from another thread and takes ownership of the event, which must
    // therefore come from new.
    QCoreApplication::postEvent(&other,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
  });
  const QJsonObject result =
      EvalJson(browser, RequestScript(QStringLiteral("Msxml2.XMLHTTP"), QStringLiteral("GET"),
                                      Server().Http(QStringLiteral("/slow?ms=600&id=queued")), false, QString()));
  // The thread uses the local field by reference, so it has to end before the test does.
  typist.join();
  queue->Release();
  EXPECT_EQ(result.value("s").toInt(), 200);
  EXPECT_EQ(result.value("r").toString(), "slow answer");
  // The key is delivered only when the event loop runs again, hence the pump. A refused key would
  // leave the field empty.
  EXPECT_TRUE(Pump([&] { return other.text() == "q"; })) << other.text().toStdString();
}

TEST_F(CreateObjectTest, WrongUsesFailWithTheirReasons) {
  TQdWB *browser = OpenPage();
  const QJsonObject result =
      EvalJson(browser, QStringLiteral(R"JS(
(function () {
  var out = {};
  function attempt(name, f) { try { out[name] = 'ok:' + f(); } catch (e) { out[name] = e.message; } }
  var x = window.external.createobject('Msxml2.XMLHTTP');
  attempt('state', function () { return x.readyState; });
  attempt('early', function () { return x.status; });
  attempt('file', function () { x.open('GET', 'file:///etc/passwd', false); });
  attempt('put', function () { x.open('PUT', %1, false); });
  attempt('injected', function () { x.open('GET', %1, false); x.setRequestHeader('X-A', 'a\r\nB: 1'); });
  attempt('refused', function () { x.open('GET', 'http://127.0.0.1:1/', false); x.send(); });
  attempt('readonly', function () { 'use strict'; x.status = 5; });
  attempt('expando', function () { x.mine = 7; return x.mine; });
  attempt('database', function () { return window.external.createobject('ADODB.Recordset'); });
  attempt('dao', function () { return window.external.createobject('dao.dbengine.120'); });
  attempt('other', function () { return window.external.createobject('Scripting.FileSystemObject'); });
  attempt('versioned', function () { return window.external.createobject('MSXML2.XMLHTTP.3.0'); });
  return JSON.stringify(out);
})()
)JS")
                            .arg(QdWire::JsStringLiteral(Server().Http(QStringLiteral("/echo")))));
  // attempt stores 'ok:' plus the returned value, or the message of what was thrown; thus a null
  // object reads "ok:null". The attempts share one request object and their order counts: "early"
  // reads status before any open has succeeded. Database classes must throw, while other unknown
  // or versioned names give null.
  const struct {
    const char *Key;
    const char *Expected;
  } rows[] = {
      {"state", "ok:0"},
      {"early", "the request has not been sent"},
      {"file", "only http and https addresses can be opened: file:///etc/passwd"},
      {"put", "the request method is not supported: PUT"},
      {"injected", "a request header may not hold a line break"},
      {"readonly", ""},
      {"expando", "ok:7"},
      {"database", "Class not registered: ADODB.Recordset (no database objects here)"},
      {"dao", "Class not registered: dao.dbengine.120 (no database objects here)"},
      {"other", "ok:null"},
      {"versioned", "ok:null"},
  };
  for (const auto &row : rows) {
    const QString got = result.value(QLatin1String(row.Key)).toString();
    // An empty Expected stands for "must throw, in whatever words", for a message whose text is
    // not pinned down here.
    if (*row.Expected == 0) {
      EXPECT_FALSE(got.startsWith("ok:")) << row.Key;  // a strict write of a read-only member throws
    } else {
      EXPECT_EQ(got, QString::fromUtf8(row.Expected)) << row.Key;
    }
  }
  // The wording of a refused connection is left open too. The second check is needed because a
  // missing entry would read as empty and pass the first.
  EXPECT_FALSE(result.value("refused").toString().startsWith("ok:"));
  EXPECT_FALSE(result.value("refused").toString().isEmpty());
}

TEST_F(CreateObjectTest, ADocumentHoldsAtMostItsNumberOfProgramObjects) {
  TQdWB *browser = OpenPage();
  // Asks for one object more than the limit: with 4,096 allowed, the 4,097th call must throw while
  // window.__held has 4,096 entries. The array keeps the objects referenced, so none can be
  // collected during the count.
  const QJsonObject r = EvalJson(browser,
                                 QStringLiteral(R"JS(
(function () {
  window.__held = [];
  try {
    for (var i = 0; i < %1; ++i) { window.__held.push(window.external.createobject('Msxml2.XMLHTTP')); }
  } catch (e) {
    return JSON.stringify({made: window.__held.length, error: e.message});
  }
  return JSON.stringify({made: window.__held.length});
})()
)JS")
                                     .arg(TQdHostObject::MaxHostObjects + 1),
                                 QWebEngineScript::MainWorld,
                                 // 4,097 calls through the channel: over a minute under the
                                 // sanitizers on a busy machine.
                                 4 * qdtest::WaitBoundMs);
  EXPECT_EQ(r.value("made").toInt(), TQdHostObject::MaxHostObjects);
  EXPECT_EQ(r.value("error").toString(), "Out of memory: the page holds too many objects");
  // A new document starts with none.
  browser->Refresh();
  // The old document goes on answering for a while after Refresh, so the missing __held is awaited
  // first; a "complete" read before that could still be the old page's.
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("window.__held === undefined")).toBool(); }));
  ASSERT_TRUE(Pump([&] { return browser->ReadyState() == "complete"; }));
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof window.external.createobject('Msxml2.XMLHTTP').open")).toString(),
            "function");
}

TEST_F(CreateObjectTest, TheXmlDocumentIsThePagesOwnOverDomParser) {
  TQdWB *browser = OpenPage();
  const QJsonObject r =
      EvalJson(browser, QStringLiteral(R"JS(
(function () {
  var d = window.external.createObject('msxml2.domdocument');
  d.async = false;
  var out = {};
  out.loaded = d.loadXML('<books><book id="1" title="星河">第一章</book><book id="2" title="山海"/>' +
                         '<shelf><book id="3"/></shelf></books>');
  out.root = d.documentElement.nodeName;
  out.top = d.selectNodes('/books/book').length;
  out.all = d.selectNodes('//book').length;
  var b = d.selectSingleNode('books/book');
  out.title = b.getAttribute('title');
  out.text = b.text;
  out.third = d.selectNodes('//book').item(2).getAttribute('id');
  out.nested = d.selectSingleNode('//shelf').selectSingleNode('book').getAttribute('id');
  out.none = d.selectSingleNode('/books/none');
  out.past = d.selectNodes('//book').item(9);
  out.shelf = d.selectSingleNode('//shelf').xml;
  out.broken = d.loadXML('<books><book');
  out.empty = d.xml;
  out.reason = d.parseError.reason.length > 0;
  out.kept = b.getAttribute('title');
  out.host = window.external.createobject('MSXML2.DOMDocument') !== d;
  // A document sent goes as its text; responseXML reads the answer as one.
  var x = window.external.createobject('Msxml2.XMLHTTP');
  var sent = window.external.createobject('MSXML2.DOMDocument');
  sent.loadXML('<order><item n="2">书</item></order>');
  x.open('POST', %1, false);
  x.send(sent);
  out.sent = JSON.parse(x.responseText).body_hex;
  x.open('GET', %2, false);
  x.send();
  out.answer = x.responseXML.selectSingleNode('/r/i').text;
  document.getElementById('out').textContent = JSON.stringify(out);
  return JSON.stringify(out);
})()
)JS")
                            .arg(QdWire::JsStringLiteral(Server().Http(QStringLiteral("/echo"))),
                                 QdWire::JsStringLiteral(
                                     Server().Http(QStringLiteral("/html?body=%3Cr%3E%3Ci%3E5%3C%2Fi%3E%3C%2Fr%3E")))));
  EXPECT_TRUE(r.value("loaded").toBool());
  EXPECT_EQ(r.value("root").toString(), "books");
  // "/books/book" finds the two direct children, while "//book" also finds the one inside shelf,
  // making 3. item counts from 0, so item(2) is the book with id 3 and item(9) is past the end and
  // null.
  EXPECT_EQ(r.value("top").toInt(), 2);
  EXPECT_EQ(r.value("all").toInt(), 3);
  EXPECT_EQ(r.value("title").toString(), "星河");
  EXPECT_EQ(r.value("text").toString(), "第一章");
  EXPECT_EQ(r.value("third").toString(), "3");
  EXPECT_EQ(r.value("nested").toString(), "3");
  EXPECT_TRUE(r.value("none").isNull());
  EXPECT_TRUE(r.value("past").isNull());
  EXPECT_EQ(r.value("shelf").toString(), "<shelf><book id=\"3\"/></shelf>");
  // A failed loadXML returns false, empties the document and fills parseError.reason. A node taken
  // from the earlier content stays usable, which is why "kept" still has its title.
  EXPECT_FALSE(r.value("broken").toBool());
  EXPECT_EQ(r.value("empty").toString(), "");
  EXPECT_TRUE(r.value("reason").toBool());
  EXPECT_EQ(r.value("kept").toString(), "星河");
  EXPECT_TRUE(r.value("host").toBool());
  // The document goes out as its bare markup in UTF-8, with no XML declaration in front.
  EXPECT_EQ(QByteArray::fromHex(r.value("sent").toString().toLatin1()),
            QByteArray("<order><item n=\"2\">书</item></order>"));
  // The address decodes to the body <r><i>5</i></r>, which responseXML must offer for the same
  // path queries as a loaded document.
  EXPECT_EQ(r.value("answer").toString(), "5");
  // The script wrote its results into the page just before, so the picture must wait for the
  // paint.
  qdwindow::PagePainted(*browser);
  FWindow->grab().save(qdwindow::ScreenshotPath(QStringLiteral("createobject_document")));
}

TEST_F(CreateObjectTest, TheVoiceTakesRateAndVolumeInItsRangesAndSpeaks) {
  TQdWB *browser = OpenPage();
  const QJsonObject r = EvalJson(browser, QStringLiteral(R"JS(
(function () {
  var v;
  try { v = window.external.createobject('SAPI.SpVoice'); } catch (e) { return JSON.stringify({error: e.message}); }
  var out = {rate0: v.Rate, volume0: v.Volume};
  v.rate = 4; out.rate = v.Rate;
  v.Rate = 15; out.high = v.rate;
  v.Volume = -5; out.quiet = v.VOLUME;
  v.Volume = 60; out.volume = v.Volume;
  out.stream = v.Speak('你好');
  v.Pause(); v.Resume();
  out.again = v.speak('再见', 1);
  return JSON.stringify(out);
})()
)JS"));
  ASSERT_FALSE(r.contains("error")) << r.value("error").toString().toStdString();
  // The defaults are rate 0 and volume 100. Values out of range are clamped without an error: a
  // rate of 15 reads back as 10 and a volume of -5 as 0. Rate and rate, Volume and VOLUME must
  // reach the same value.
  EXPECT_EQ(r.value("rate0").toInt(), 0);
  EXPECT_EQ(r.value("volume0").toInt(), 100);
  EXPECT_EQ(r.value("rate").toInt(), 4);
  EXPECT_EQ(r.value("high").toInt(), 10);
  EXPECT_EQ(r.value("quiet").toInt(), 0);
  EXPECT_EQ(r.value("volume").toInt(), 60);
  // Speak returns 1 for both calls, with and without the second argument.
  EXPECT_EQ(r.value("stream").toInt(), 1);
  EXPECT_EQ(r.value("again").toInt(), 1);
}

TEST_F(CreateObjectTest, ARequestInFlightWhenItsPageGoesReachesNobody) {
  TQdWB *browser = OpenPage();
  const QJsonObject started =
      EvalJson(browser, QStringLiteral(R"JS(
(function () {
  var x = window.external.createobject('Msxml2.XMLHTTP');
  x.onreadystatechange = function () { if (x.readyState === 4) { document.title = 'answered'; } };
  x.open('GET', %1, true);
  x.send();
  return JSON.stringify({rs: x.readyState});
})()
)JS")
                            .arg(QdWire::JsStringLiteral(Server().Http(QStringLiteral("/slow?ms=1500&id=gone")))));
  EXPECT_EQ(started.value("rs").toInt(), 1);
  // Leaving the page earlier could cancel the request before it was sent, and the test would then
  // pass without having had one in flight.
  ASSERT_TRUE(Server().AwaitHits("/slow", "gone", 1));
  QElapsedTimer asked;
  // Started after the hit was seen, so 2000 ms from here lies past the server's 1500 ms. If the
  // navigation took 300 ms, 1700 ms remain to wait; if it took longer than 2000 ms, max makes it
  // 0.
  asked.start();
  const QString next = Server().Http(QStringLiteral("/html?body=next"));
  browser->NavigateUrl(next);
  ASSERT_TRUE(Pump([&] { return browser->LocationURL() == next && browser->ReadyState() == "complete"; }));
  // Fixed: until past the server's answer, 1.5 s after it was asked.
  qdwindow::Wait(std::max(0, 2000 - static_cast<int>(asked.elapsed())));
  // The old handler would have set this title, so it must have reached neither the old page nor
  // the one that replaced it.
  EXPECT_NE(browser->DocumentTitle(), "answered");

  // The program's own world of that web page has objects of its own.
  const QJsonObject program =
      EvalJson(browser,
               RequestScript(QStringLiteral("Msxml2.XMLHTTP"), QStringLiteral("GET"),
                             Server().Http(QStringLiteral("/echo?id=program")), false, QString()),
               QWebEngineScript::ApplicationWorld);
  // On this web page the object is reachable from the program's world, while the page's own
  // scripts find no createobject, unlike those of the qd: page used above.
  EXPECT_EQ(program.value("s").toInt(), 200);
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof window.external.createobject")).toString(), "undefined");
}

}  // namespace
}  // namespace window_createobject_test
