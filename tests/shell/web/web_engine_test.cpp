// The browser control against the real engine, offscreen, with a loopback
// HTTP server: window.external from the program's pages, the gate on web
// pages, the handler and the filter, navigation with post data and a
// referer, LoadingUrl and document complete for the top frame and
// sub-frames, DOM events of the active browser only, page objects through
// the bridge, the copy unlock, the host style sheet, the user agent, and a
// screenshot of a program page with Chinese text.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryFile>
#include <QTest>
#include <thread>

#include "common/servers/qdHttpTestServer.h"
#include "common/uGlobalJS.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdWebWire.h"
#include "web_engine_support.h"

namespace {

using namespace qdweb;

// The program's pages of the tests, under the program folder's t/.
struct TPageFile {
  const char *Name;
  const char *Text;
};
constexpr TPageFile kPages[] = {
    {"calls.htm", R"(<html><head><meta charset="utf-8"></head><body><script>
var r = {};
r.v1 = external.version();
r.v2 = window.external.VeRsIoN();
r.join = external.join('a', 2, true);
try { external.fail('M'); r.fail = 'no error'; } catch (e) { r.fail = e.message + '|' + e.description; }
r.none = external.nothing(1);
r.noneType = typeof r.none;
var o = {x: 1};
r.same = external.echo(o) === o;
r.date = external.echo(new Date(86400000)).getTime();
r.list = external.list().join('/');
r.plain = JSON.stringify(external.snapshot());
window.results = r;
</script></body></html>)"},
    {"styled.htm", R"(<html><head><link rel="stylesheet" href="style.css">
<script src="code.js"></script>
<script src="empty.js" onload="window.emptyLoaded=true" onerror="window.emptyFailed=true"></script>
</head><body><p id="p">styled</p><img src="missing.png" onerror="window.missingFailed=true"></body></html>)"},
    {"style.css", "#p { color: rgb(10, 20, 30); }"},
    {"code.js", "window.fromScript = 42;"},
    {"empty.js", ""},
    {"with space.htm", "<html><body>blank in the name</body></html>"},
    {"frames.htm", R"(<html><body><iframe id="f" src="sub.htm"></iframe></body></html>)"},
    {"sub.htm", "<html><body>sub</body></html>"},
    {"sub2.htm", "<html><body>sub2</body></html>"},
    {"events.htm",
     R"(<html><body><button id="b" style="position:absolute;left:0;top:0;width:200px;height:100px">b</button>
<input id="i"></body></html>)"},
    {"objects.htm", R"(<html><body><script>
var calls = 0;
var opts = {a: 1, b: 'x', _run: function (v) { calls++; return v * 2; }, arr: [1, 'two', {n: 3}],
            nested: {deep: {deeper: 'z'}}, get trap() { window.trapped = true; return 1; }};
opts.self = opts;
external.take(opts);
external.take(function (x, y) { return this + ':' + x + y; });
window.opts = opts;
window.fromCallback = external.callback(function (x) { return x + 1; });
external.later(function () { window.laterRan = (window.laterRan || 0) + 1; });
window.afterCall = window.laterRan;
</script></body></html>)"},
    {"locked.htm", R"(<html><body><p id="p">text</p><script>
document.oncontextmenu = function () { return false; };
document.getElementById('p').onselectstart = function () { return false; };
window.oncopy = function () { return false; };
</script></body></html>)"},
    {"plain.htm", "<html><body>plain</body></html>"},
    {"big.htm", nullptr},
    {"gate-secret.txt", "secret"},
    {"gate.js", "window.fromGate = 7;"},
    {"gate.css", "#g { color: rgb(1, 2, 3); }"},
    {"gate-frame.htm", "<html><body>frame</body></html>"},
    {"redirected.htm", "<html><body>redirected</body></html>"},
    {"redirecting.htm", "<html><body><script>location.href = 'qd://t/redirected.htm';</script></body></html>"},
    {"chinese.htm", R"(<html><head><style>
body { font-family: "WenQuanYi Micro Hei", sans-serif; background: #f4f1e8; margin: 24px; }
h1 { color: #8b2500; font-size: 28px; } p { font-size: 18px; line-height: 1.6; }
</style></head><body>
<h1>书架 · Quenda 阅读器</h1>
<p>第一章 山雨欲来：天色渐暗，远处传来隐隐雷声。</p>
<p>中文测试页面，编码检查（UTF-8，无 meta 声明）。</p>
</body></html>)"},
};

// Reads one file of each kind from qd://t/ and writes what it got into
// window.results: the text, the script's value, the picture's first red
// value through a canvas, the style sheet's rule count, or "error" when the
// request failed; and embeds a program page in a frame.
constexpr char kGateScript[] = R"(<script>
window.results = {};
var base = 'qd://t/';
function put(k, v) { results[k] = v; }
try {
  var x = new XMLHttpRequest(); x.open('GET', base + 'gate-secret.txt', false); x.send();
  put('syncXhr', x.status + ':' + x.responseText);
} catch (e) { put('syncXhr', 'error'); }
var a = new XMLHttpRequest(); a.open('GET', base + 'gate-secret.txt?async');
a.onload = function () { put('asyncXhr', a.status + ':' + a.responseText); };
a.onerror = function () { put('asyncXhr', 'error'); }; a.send();
fetch(base + 'gate-secret.txt?fetch').then(function (r) { return r.text(); })
  .then(function (t) { put('fetch', t); }, function () { put('fetch', 'error'); });
var s = document.createElement('script'); s.src = base + 'gate.js';
s.onload = function () { put('script', '' + window.fromGate); }; s.onerror = function () { put('script', 'error'); };
document.head.appendChild(s);
var i = new Image();
i.onload = function () {
  try {
    var c = document.createElement('canvas'); c.width = 3; c.height = 2;
    var g = c.getContext('2d'); g.drawImage(i, 0, 0); put('canvas', '' + g.getImageData(0, 0, 1, 1).data[0]);
  } catch (e) { put('canvas', 'tainted'); }
};
i.onerror = function () { put('canvas', 'error'); }; i.src = base + 'gate.png';
var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = base + 'gate.css';
l.onload = function () { try { put('css', '' + l.sheet.cssRules.length); } catch (e) { put('css', 'unreadable'); } };
l.onerror = function () { put('css', 'error'); }; document.head.appendChild(l);
var f = document.createElement('iframe'); f.src = base + 'gate-frame.htm'; document.body.appendChild(f);
</script>)";
const QStringList kGateKinds = {"syncXhr", "asyncXhr", "fetch", "script", "canvas", "css"};

// A small real PNG (3 by 2 pixels).
QByteArray TinyPng() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

class WebEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = qdtest::ProgramDir() + QStringLiteral("t/");
    QDir().mkpath(dir);
    for (const TPageFile &page : kPages) {
      QByteArray text = page.Text ? QByteArray(page.Text) : QByteArray();
      if (!page.Text) {  // big.htm: a page far larger than one read of the engine
        QByteArray line(63, 'q');
        line += '\n';
        text = "<html><body><pre id=\"t\">" + line.repeated(16 * 1024) + "</pre></body></html>";
      }
      qdtest::WriteBytes(dir + QString::fromUtf8(page.Name), text);
    }
    qdtest::WriteBytes(dir + QStringLiteral("gate.png"), TinyPng());
    qdtest::WriteBytes(dir + QStringLiteral("gate.htm"), GatePage().toUtf8());
    TDynamicProtocol &protocol = DynamicProtocol();
    protocol.OnFilter = [](const QString &Url, bool &Claimed) {
      FilterAsked().append(Url);
      Claimed = Url.startsWith(QLatin1String("qd:"), Qt::CaseInsensitive) || Url.contains(QLatin1String("id=claimed"));
    };
    protocol.OnContent = [](const QString &Url, const QString &Type, QByteArray &Content) {
      ContentAsked().append(Url);
      if (Url.contains(QLatin1String("claimed-img"))) {
        Content = TinyPng();
        return true;
      }
      if (Url.contains(QLatin1String("claimed-gate")) || Url.contains(QLatin1String("gate-cache"))) {
        Content = GatePage().toUtf8();  // web content: claimed, or a cached body of a web site
        return true;
      }
      return ServeProgramFile(Url, Type, Content);
    };
    protocol.SetActive(true);
  }

  static QString GatePage() {
    return QStringLiteral("<html><head></head><body>") + QLatin1String(kGateScript) + QStringLiteral("</body></html>");
  }
  static QStringList &ContentAsked() {
    static QStringList asked;
    return asked;
  }
  static QStringList ContentAskedFor(const QString &Part) { return ContentAsked().filter(Part); }
  static QStringList &FilterAsked() {
    static QStringList asked;
    return asked;
  }
  static qdtest::THttpTestServer &Server() { return qdtest::THttpTestServer::Instance(); }
  static QString Page(const char *Name) { return QStringLiteral("qd://t/") + QLatin1String(Name); }
  static QJsonObject Results(TQdWB &Browser) {
    return QJsonDocument::fromJson(Eval(Browser, QStringLiteral("JSON.stringify(window.results)")).toString().toUtf8())
        .object();
  }
};

TEST_F(WebEngine, ProgramPagesCallTheDispatcher) {
  TQdWB browser;
  TRecorder recorder;
  recorder.Install(browser);
  browser.AddMethodNames({"version", "join", "fail", "echo", "list", "snapshot"});
  recorder.Answer = [](TQdWB &, const TRecorder::TCall &call, Variant &result) {
    if (call.Name == QLatin1String("VERSION")) {
      result = Variant(QStringLiteral("5.0.1.3"));
    } else if (call.Name == QLatin1String("JOIN")) {
      QStringList parts;
      for (const Variant &a : call.Args) {
        parts.append(a.ToString());
      }
      result = Variant(parts.join(QLatin1Char(',')));
    } else if (call.Name == QLatin1String("FAIL")) {
      throw Exception(QStringLiteral("boom ") + call.Args.value(0).ToString());
    } else if (call.Name == QLatin1String("ECHO")) {
      result = call.Args.value(0);
    } else if (call.Name == QLatin1String("LIST")) {
      result = Variant::FromList({Variant(1), Variant(QStringLiteral("两")), Variant(3.5)});
    } else if (call.Name == QLatin1String("SNAPSHOT")) {
      // A snapshot of the JavaScript evaluator reaches the page as a plain object.
      result = Variant(TDispatchRef(std::make_shared<TJSObject>(QList<TJSObject::TMember>{
          {QStringLiteral("x"), Variant(10)},
          {QStringLiteral("y"), Variant::FromList({Variant(1), Variant(QStringLiteral("b"))})}})));
    }
  };
  ASSERT_TRUE(Load(browser, Page("calls.htm")));
  const QJsonObject r = Results(browser);
  EXPECT_EQ(r.value("v1").toString(), "5.0.1.3");
  EXPECT_EQ(r.value("v2").toString(), "5.0.1.3");
  EXPECT_EQ(r.value("join").toString(), "a,2,True");
  EXPECT_EQ(r.value("fail").toString(), "boom M|boom M");
  EXPECT_EQ(r.value("noneType").toString(), "undefined");
  EXPECT_TRUE(r.value("same").toBool());
  EXPECT_EQ(r.value("date").toDouble(), 86400000.0);
  EXPECT_EQ(r.value("list").toString(), "1/两/3.5");
  EXPECT_EQ(r.value("plain").toString(), R"({"x":10,"y":[1,"b"]})");
  // Any letter case reaches the registered name in upper case; an
  // unregistered name never reaches the dispatcher.
  EXPECT_EQ(recorder.Names(), (QStringList{"VERSION", "VERSION", "JOIN", "FAIL", "ECHO", "ECHO", "LIST", "SNAPSHOT"}));
  const TRecorder::TCall &join = recorder.Calls.at(2);
  EXPECT_EQ(join.Count, 3);
  ASSERT_EQ(join.Args.size(), 3);
  EXPECT_EQ(join.Args[0].ToString(), "a");
  EXPECT_EQ(join.Args[1].ToInt(), 2);
  EXPECT_TRUE(join.Args[2].ToBool());
  EXPECT_EQ(join.Context.Origin.toString(), "qd://t/");
  EXPECT_FALSE(join.Context.ProgramWorld);
  EXPECT_TRUE(join.Context.TopFrame);
  EXPECT_TRUE(VarIsJSObject(recorder.Calls.at(4).Args.value(0)));
}

TEST_F(WebEngine, WebPagesGetNoInterfaceButTheProgramWorldDoes) {
  ASSERT_TRUE(Server().Ready());
  TQdWB browser;
  TRecorder recorder;
  recorder.Install(browser);
  browser.AddMethodNames({"version", "report"});
  const QString page = HtmlPage(Server().Http(QString()), QStringLiteral(R"(<html><body><script>
var r = {};
r.type = typeof window.external.version;
try { window.external.version(); r.call = 'called'; } catch (e) { r.call = e.name; }
var key = '0123456789abcdef', body = JSON.stringify({t: 'c', n: 'version', a: []});
r.forgedMain = prompt('\x01qd\x02Cm' + '-'.repeat(32) + key + body);
r.forgedProgram = prompt('\x01qd\x02Cp' + '0'.repeat(32) + key + body);
r.entries = Object.getOwnPropertyNames(window).filter(function (n) { return n.indexOf('__qd') === 0; }).length;
window.results = r;
</script><iframe src="qd://t/calls.htm"></iframe></body></html>)"));
  ASSERT_TRUE(Load(browser, page));
  const QJsonObject r = Results(browser);
  EXPECT_EQ(r.value("type").toString(), "undefined");
  EXPECT_EQ(r.value("call").toString(), "TypeError");
  EXPECT_TRUE(r.value("forgedMain").isNull());
  EXPECT_TRUE(r.value("forgedProgram").isNull());
  EXPECT_EQ(r.value("entries").toInt(), 0);
  // Neither the page nor the program page it tried to embed reached the dispatcher.
  EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Names().join(',').toStdString();

  // The program's own script on the same page reaches it.
  browser.RunProgramScript(QStringLiteral("window.external.report('program', location.href)"));
  ASSERT_TRUE(Pump([&] { return !recorder.Calls.isEmpty(); }));
  const TRecorder::TCall &call = recorder.Calls.first();
  EXPECT_EQ(call.Name, "REPORT");
  EXPECT_EQ(call.Args.value(0).ToString(), "program");
  EXPECT_TRUE(call.Context.ProgramWorld);
  EXPECT_EQ(call.Context.Origin.scheme(), "http");
}

TEST_F(WebEngine, FilterClaimsBlocksAndPassesWebRequests) {
  ASSERT_TRUE(Server().Ready());
  FilterAsked().clear();
  TQdWB browser;
  const QString png = Server().Http(QStringLiteral("/png?id="));
  const QString page = HtmlPage(Server().Http(QString()), QStringLiteral(R"(<html><body>
<img id="claimed" src="%1claimed-img"><img id="blocked" src="%1claimed-none">
<img id="plain" src="%1plain-img"><img id="query" src="%1query-img&amp;r=file://x">
<script>window.onload = function () { window.done = true; };</script></body></html>)")
                                                              .arg(png));
  ASSERT_TRUE(Load(browser, page));
  ASSERT_TRUE(WaitTrue(browser, QStringLiteral("window.done === true")));
  // Claimed with content: served by the callback, the server never asked.
  EXPECT_EQ(Eval(browser, QStringLiteral("document.getElementById('claimed').naturalWidth")).toInt(), 3);
  EXPECT_EQ(Server().Hits(QStringLiteral("/png"), QStringLiteral("claimed-img")), 0);
  // Claimed without content: blocked.
  EXPECT_EQ(Eval(browser, QStringLiteral("document.getElementById('blocked').naturalWidth")).toInt(), 0);
  EXPECT_EQ(Server().Hits(QStringLiteral("/png"), QStringLiteral("claimed-none")), 0);
  // Not claimed: the engine fetches it unchanged; a file:// text in the
  // query does not keep the filter from being asked.
  EXPECT_EQ(Server().Hits(QStringLiteral("/png"), QStringLiteral("plain-img")), 1);
  EXPECT_EQ(Server().Hits(QStringLiteral("/png"), QStringLiteral("query-img")), 1);
  EXPECT_TRUE(FilterAsked().contains(png + QStringLiteral("query-img&r=file://x")));

  // Images off: the request never leaves the browser.
  TQdWB noImages;
  noImages.SetDownloadOptions(DefaultDownloadOptions & ~DownloadImages);
  ASSERT_TRUE(
      Load(noImages, HtmlPage(Server().Http(QString()), QStringLiteral("<img src=\"%1switched-off\">").arg(png))));
  EXPECT_EQ(Server().Hits(QStringLiteral("/png"), QStringLiteral("switched-off")), 0);

  // A program page with its style sheet and script from the program folder;
  // an existing empty file is served (empty), a missing one fails.
  ASSERT_TRUE(Load(browser, Page("styled.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("getComputedStyle(document.getElementById('p')).color")).toString(),
            "rgb(10, 20, 30)");
  EXPECT_EQ(Eval(browser, QStringLiteral("window.fromScript")).toInt(), 42);
  EXPECT_TRUE(Eval(browser, QStringLiteral("window.emptyLoaded === true && !window.emptyFailed")).toBool());
  EXPECT_TRUE(WaitTrue(browser, QStringLiteral("window.missingFailed === true")));
  // A blank in the address.
  ASSERT_TRUE(Load(browser, QStringLiteral("qd://t/with%20space.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("document.body.textContent")).toString(), "blank in the name");
  // A page larger than one read arrives whole.
  ASSERT_TRUE(Load(browser, Page("big.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("document.getElementById('t').textContent.length")).toInt(), 1024 * 1024);
}

TEST_F(WebEngine, NavigationCarriesPostDataAndTheAllowedRefererAndNoPostDataWithoutOne) {
  ASSERT_TRUE(Server().Ready());
  TQdWB browser;
  QByteArray seenPost;
  QString seenHeaders;
  browser.OnNewBeforeNavigate2 = [&](TQdWB *, const TQdFrame &frame, const QString &, int, const QString &,
                                     const QByteArray &post, const QString &headers, bool &) {
    if (frame.Top) {
      seenPost = post;
      seenHeaders = headers;
    }
  };
  const QByteArray body = "a=1&b=%E4%B8%AD";
  bool finished = false;
  QObject::connect(browser.page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
  const QString referer = Server().Http(QStringLiteral("/from/page?x=1"));
  browser.NavigateWithReferer(Server().Http(QStringLiteral("/echo")), referer, body);
  ASSERT_TRUE(Pump([&] { return finished; }));
  EXPECT_EQ(seenPost, body);
  EXPECT_EQ(seenHeaders, QStringLiteral("Referer: ") + referer + QStringLiteral("\r\n"));
  QJsonObject echo =
      QJsonDocument::fromJson(Eval(browser, QStringLiteral("document.body.innerText")).toString().toUtf8()).object();
  EXPECT_EQ(echo.value("method").toString(), "POST");
  EXPECT_EQ(QByteArray::fromHex(echo.value("body_hex").toString().toLatin1()), body);
  EXPECT_EQ(echo.value("headers").toObject().value("referer").toString(), referer);
  // Across origins the engine lets only the referer's origin go.
  finished = false;
  const int port = Server().HttpPort();
  browser.NavigateWithReferer(Server().Http(QStringLiteral("/echo?second")),
                              QStringLiteral("http://localhost:%1/elsewhere/page").arg(port), QByteArray());
  ASSERT_TRUE(Pump([&] { return finished; }));
  echo = QJsonDocument::fromJson(Eval(browser, QStringLiteral("document.body.innerText")).toString().toUtf8()).object();
  EXPECT_EQ(echo.value("method").toString(), "GET");
  EXPECT_EQ(echo.value("headers").toObject().value("referer").toString(),
            QStringLiteral("http://localhost:%1/").arg(port));
  // Without a referer the navigation is a plain one: the post data stays
  // behind.
  finished = false;
  browser.NavigateWithReferer(Server().Http(QStringLiteral("/echo?third")), QString(), body);
  ASSERT_TRUE(Pump([&] { return finished; }));
  EXPECT_TRUE(seenPost.isEmpty());
  EXPECT_TRUE(seenHeaders.isEmpty());
  echo = QJsonDocument::fromJson(Eval(browser, QStringLiteral("document.body.innerText")).toString().toUtf8()).object();
  EXPECT_EQ(echo.value("method").toString(), "GET");
  EXPECT_TRUE(echo.value("body_hex").toString().isEmpty());
}

TEST_F(WebEngine, LoadingUrlFollowsTheTopFrameOnly) {
  TQdWB browser;
  struct TSeen {
    bool Top;
    QString Url;
    QString LoadingUrl;
  };
  QList<TSeen> before;
  QList<TSeen> complete;
  browser.OnNewBeforeNavigate2 = [&](TQdWB *sender, const TQdFrame &frame, const QString &url, int, const QString &,
                                     const QByteArray &, const QString &, bool &) {
    before.append({frame.Top, url, sender->LoadingUrl()});
  };
  browser.OnDocComplete = [&](TQdWB *sender, const TQdFrame &frame, const QString &url) {
    complete.append({frame.Top, url, sender->LoadingUrl()});
  };
  ASSERT_TRUE(Load(browser, Page("frames.htm")));
  ASSERT_TRUE(Pump([&] { return complete.size() >= 2; }));
  ASSERT_GE(before.size(), 2);
  EXPECT_TRUE(before[0].Top);
  EXPECT_EQ(before[0].LoadingUrl, Page("frames.htm"));  // set before the host's handler runs
  EXPECT_FALSE(before[1].Top);
  EXPECT_EQ(before[1].Url, Page("sub.htm"));
  EXPECT_EQ(before[1].LoadingUrl, Page("frames.htm"));
  // The sub-frame completes first, then the top frame.
  EXPECT_FALSE(complete[0].Top);
  EXPECT_EQ(complete[0].Url, Page("sub.htm"));
  EXPECT_TRUE(complete.last().Top);
  EXPECT_EQ(browser.LoadingUrl(), Page("frames.htm"));
  // A later sub-frame navigation leaves LoadingUrl alone.
  const int seen = before.size();
  Eval(browser, QStringLiteral("document.getElementById('f').src = 'sub2.htm'; 1"));
  ASSERT_TRUE(Pump([&] { return complete.size() >= 3; }));
  ASSERT_GT(before.size(), seen);
  EXPECT_FALSE(before.last().Top);
  EXPECT_EQ(before.last().Url, Page("sub2.htm"));
  EXPECT_EQ(browser.LoadingUrl(), Page("frames.htm"));
}

TEST_F(WebEngine, DomEventsComeFromTheActiveBrowserOnly) {
  TQdWB first;
  TQdWB second;
  for (TQdWB *b : {&first, &second}) {
    b->resize(400, 300);
    b->show();
    ASSERT_TRUE(Load(*b, Page("events.htm")));
  }
  QStringList firstEvents;
  QStringList secondEvents;
  first.OnDomEvent = [&](TQdWB *, const QString &name, const Variant &event) {
    Variant tag;
    if (const TPageObjectRef copy = VarToDispatchEx(event)) {
      TJScriptArray wrapper(event);
      Variant src;
      wrapper.GetValue(QStringLiteral("srcElement"), src);
      TJScriptArray element(src);
      element.GetValue(QStringLiteral("tagName"), tag);
    }
    firstEvents.append(name + QLatin1Char(':') + VarToStr(tag));
  };
  second.OnDomEvent = [&](TQdWB *, const QString &name, const Variant &) { secondEvents.append(name); };
  SetActiveBrowser(&first);
  EXPECT_EQ(ActiveBrowser(), &first);
  const auto click = [](TQdWB &b) {
    QTest::mouseClick(b.focusProxy(), Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 40));
  };
  click(first);
  click(second);
  ASSERT_TRUE(Pump([&] { return firstEvents.contains(QStringLiteral("click:BUTTON")); }));
  Eval(second, QStringLiteral("document.getElementById('b').click(); 1"));
  Eval(first, QStringLiteral("1"));
  EXPECT_TRUE(secondEvents.isEmpty()) << secondEvents.join(',').toStdString();

  SetActiveBrowser(&second);
  firstEvents.clear();
  click(first);
  click(second);
  ASSERT_TRUE(Pump([&] { return secondEvents.contains(QStringLiteral("click")); }));
  EXPECT_TRUE(firstEvents.isEmpty()) << firstEvents.join(',').toStdString();
  // Keys reach the page's events too.
  Eval(second, QStringLiteral("document.getElementById('i').focus(); 1"));
  QTest::keyClick(second.focusProxy(), Qt::Key_A);
  EXPECT_TRUE(Pump([&] { return secondEvents.contains(QStringLiteral("keydown")); }));
  // A top-frame navigation detaches until the new document completes.
  ASSERT_TRUE(Load(second, Page("events.htm")));
  secondEvents.clear();
  // The new document's first frames may not be in the widget yet.
  for (int i = 0; i < 20 && !secondEvents.contains(QStringLiteral("click")); ++i) {
    click(second);
    Pump([&] { return secondEvents.contains(QStringLiteral("click")); }, 500);
  }
  EXPECT_TRUE(secondEvents.contains(QStringLiteral("click")));
}

TEST_F(WebEngine, PageObjectsAreReadEnumeratedAndCalled) {
  TQdWB browser;
  TRecorder recorder;
  recorder.Install(browser);
  browser.AddMethodNames({"take", "callback", "later"});
  std::unique_ptr<TJScriptArray> options;
  std::unique_ptr<TJScriptArray> function;
  recorder.Answer = [&](TQdWB &sender, const TRecorder::TCall &call, Variant &) {
    if (call.Name == QLatin1String("TAKE")) {
      (options ? function : options) = std::make_unique<TJScriptArray>(call.Args.value(0));
    } else if (call.Name == QLatin1String("CALLBACK")) {
      // The page's own call returns what its function answers.
      EXPECT_TRUE(sender.ReturnPageCall(VarToDispatchEx(call.Args.value(0)), QStringLiteral("call"),
                                        {Variant(QStringLiteral("_")), Variant(41)}));
    } else if (call.Name == QLatin1String("LATER")) {
      // A call into the calling frame runs right after the answer.
      VarToDispatchEx(call.Args.value(0))->Call(QStringLiteral("call"), {Variant(QStringLiteral("_"))}, {});
    }
  };
  ASSERT_TRUE(Load(browser, Page("objects.htm")));
  ASSERT_TRUE(options && function);
  EXPECT_EQ(Eval(browser, QStringLiteral("window.fromCallback")).toInt(), 42);
  EXPECT_EQ(Eval(browser, QStringLiteral("window.afterCall")).toInt(), 1);

  QStringList names;
  options->ForEach([&](const QString &name, const Variant &value, bool &) {
    names.append(name + (VarIsJSObject(value) ? QStringLiteral("=object") : QLatin1Char('=') + VarToStr(value)));
  });
  EXPECT_EQ(names, (QStringList{"a=1", "b=x", "_run=object", "arr=object", "nested=object", "self=object"}));
  EXPECT_TRUE(Eval(browser, QStringLiteral("window.trapped === undefined")).toBool());  // accessors are never called
  Variant value;
  options->GetValue(QStringLiteral("missing"), value);
  EXPECT_TRUE(value.IsNull());
  options->GetValue(QStringLiteral("_run"), value);
  EXPECT_EQ(VarToDispatchEx(value)->PageKind(), TPageObject::pkFunction);
  EXPECT_EQ(Eval(browser, QStringLiteral("calls")).toInt(), 0);  // reading it called nothing
  options->GetValue(QStringLiteral("arr"), value);
  TJScriptArray array(value);
  Variant item;
  array.GetValue(QStringLiteral("length"), item);
  EXPECT_EQ(item.ToInt(), 3);
  array.GetValue(QStringLiteral("2"), item);
  TJScriptArray third(item);
  third.GetValue(QStringLiteral("n"), item);
  EXPECT_EQ(item.ToInt(), 3);
  options->GetValue(QStringLiteral("self"), value);
  TJScriptArray self(value);
  self.GetValue(QStringLiteral("b"), item);
  EXPECT_EQ(item.ToString(), "x");

  // Calls from the main thread answer later.
  TPageObject::TCallResult answer;
  bool answered = false;
  options->Object()->Call(QStringLiteral("_run"), {Variant(21)}, [&](const TPageObject::TCallResult &r) {
    answer = r;
    answered = true;
  });
  EXPECT_FALSE(answered);
  ASSERT_TRUE(Pump([&] { return answered; }));
  EXPECT_TRUE(answer.Ok);
  EXPECT_EQ(answer.Value.ToInt(), 42);
  answered = false;
  function->Object()->Call(QStringLiteral("call"), {Variant("_"), Variant("a"), Variant("b")},
                           [&](const TPageObject::TCallResult &r) {
                             answer = r;
                             answered = true;
                           });
  ASSERT_TRUE(Pump([&] { return answered; }));
  EXPECT_EQ(answer.Value.ToString(), "_:ab");
  // A worker waits for the page while the main thread serves it.
  Variant fromWorker;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    options->CallMethod(QStringLiteral("_run"), {Variant(5)}, fromWorker, true);
    workerDone = true;
  });
  EXPECT_TRUE(Pump([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_EQ(fromWorker.ToInt(), 10);
  EXPECT_EQ(Eval(browser, QStringLiteral("calls")).toInt(), 2);

  // The copy stays as it was until it is read afresh.
  Eval(browser, QStringLiteral("opts.a = 5; 1"));
  options->GetValue(QStringLiteral("a"), value);
  EXPECT_EQ(value.ToInt(), 1);
  bool refreshed = false;
  options->Refresh([&](bool ok) { refreshed = ok; });
  ASSERT_TRUE(Pump([&] { return refreshed; }));
  options->GetValue(QStringLiteral("a"), value);
  EXPECT_EQ(value.ToInt(), 5);

  // A navigation the host cancels keeps the page and its objects.
  bool cancelled = false;
  browser.OnNewBeforeNavigate2 = [&cancelled](TQdWB *, const TQdFrame &, const QString &, int, const QString &,
                                              const QByteArray &, const QString &, bool &Cancel) {
    Cancel = true;
    cancelled = true;
  };
  browser.NavigateUrl(Page("plain.htm"));
  EXPECT_EQ(browser.LoadingUrl(), Page("plain.htm"));
  ASSERT_TRUE(Pump([&cancelled] { return cancelled; }));
  EXPECT_EQ(browser.LocationURL(), Page("objects.htm"));
  EXPECT_TRUE(options->Object()->Alive());
  answered = false;
  options->Object()->Call(QStringLiteral("_run"), {Variant(4)}, [&](const TPageObject::TCallResult &r) {
    answer = r;
    answered = true;
  });
  ASSERT_TRUE(Pump([&] { return answered; }));
  EXPECT_EQ(answer.Value.ToInt(), 8);
  browser.OnNewBeforeNavigate2 = nullptr;

  // Objects of a page that has gone fail quietly.
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  EXPECT_FALSE(options->Object()->Alive());
  options->GetValue(QStringLiteral("a"), value);
  EXPECT_TRUE(value.IsNull());
  answered = false;
  options->Object()->Call(QStringLiteral("_run"), {Variant(1)}, [&](const TPageObject::TCallResult &r) {
    answer = r;
    answered = true;
  });
  ASSERT_TRUE(Pump([&] { return answered; }));
  EXPECT_TRUE(answer.Gone);
}

// The objects the frame keeps for the program (its registry's size).
int HeldObjects(TQdWB &Browser) {
  const QString op = QStringLiteral(R"({"op":"count","f":"%1"})")
                         .arg(Eval(Browser, QStringLiteral("window.frameKeyForTest || ''")).toString());
  const QJsonObject answer =
      QJsonDocument::fromJson(
          Eval(Browser, QStringLiteral("window[%1](%2)")
                            .arg(QdWire::JsStringLiteral(Browser.External().EntryName()), QdWire::JsStringLiteral(op)))
              .toString()
              .toUtf8())
          .object();
  return answer.value("v").toInt(-1);
}

TEST_F(WebEngine, ObjectsThePageHandsOverAreReleased) {
  TQdWB browser;
  TRecorder recorder;
  recorder.Install(browser);
  browser.AddMethodNames({"pass", "keep", "key", "callnow"});
  std::unique_ptr<TJScriptArray> kept;
  recorder.Answer = [&](TQdWB &, const TRecorder::TCall &call, Variant &result) {
    if (call.Name == QLatin1String("CALLNOW")) {  // queued for the calling frame, nobody waits
      VarToDispatchEx(call.Args.value(0))->Call(QStringLiteral("call"), {Variant("_")}, {});
    } else if (call.Name == QLatin1String("KEEP")) {
      kept = std::make_unique<TJScriptArray>(call.Args.value(0));
    } else if (call.Name == QLatin1String("KEY")) {
      result = Variant(call.Context.FrameKey);
    }
  };
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  Eval(browser, QStringLiteral("window.frameKeyForTest = external.key(); 1"));
  Eval(browser, QStringLiteral("for (var i = 0; i < 50; i++) external.pass({n: i, f: function () {}}); 1"));
  recorder.Calls.clear();  // the recorder held the arguments
  EXPECT_TRUE(Pump([&] { return HeldObjects(browser) == 0; }));
  Eval(browser, QStringLiteral("external.keep({a: {b: 1}}); 1"));
  recorder.Calls.clear();
  Pump([] { return false; }, 100);     // fixed: a wrong release would come within it
  EXPECT_EQ(HeldObjects(browser), 2);  // the object and its member
  kept.reset();
  EXPECT_TRUE(Pump([&] { return HeldObjects(browser) == 0; }));
  // What a page function answers to a call nobody waits for is released too.
  Eval(browser, QStringLiteral("external.keep(function () { return {x: {y: 1}}; }); 1"));
  recorder.Calls.clear();
  bool answered = false;
  kept->Object()->Call(QStringLiteral("call"), {Variant("_")},
                       [&](const TPageObject::TCallResult &) { answered = true; });
  ASSERT_TRUE(Pump([&] { return answered; }));
  kept->Object()->Call(QStringLiteral("call"), {Variant("_")}, {});
  kept.reset();
  EXPECT_TRUE(Pump([&] { return HeldObjects(browser) == 0; }));
  Eval(browser, QStringLiteral("external.callnow(function () { return {x: {y: 1}}; }); 1"));
  recorder.Calls.clear();
  EXPECT_TRUE(Pump([&] { return HeldObjects(browser) == 0; }));
}

TEST_F(WebEngine, LongArgumentsAndResultsTravelWhole) {
  TQdWB browser;
  TRecorder recorder;
  recorder.Install(browser);
  browser.AddMethodNames({"measure", "make"});
  recorder.Answer = [](TQdWB &, const TRecorder::TCall &call, Variant &result) {
    if (call.Name == QLatin1String("MEASURE")) {
      const QString text = call.Args.value(0).ToString();
      result = Variant(QString::number(text.size()) + QLatin1Char(':') + text.right(2));
    } else {
      result = Variant(QString(2 * 1024 * 1024, QLatin1Char('m')) + QStringLiteral("尾"));
    }
  };
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("external.measure('x'.repeat(100000) + '\\ud83d\\ude00')")).toString(),
            QStringLiteral("100002:\U0001F600"));
  EXPECT_EQ(Eval(browser, QStringLiteral("var s = external.make(); s.length + ':' + s.slice(-1)")).toString(),
            QStringLiteral("2097153:尾"));
}

// Answers in each of their forms: a text alone (as it stands), a text with
// a call queued for the frame (JSON), and the page's own objects, which a
// dispatcher that keeps nothing lets go with the same answer.
TEST_F(WebEngine, AnswersArriveWholeInEveryForm) {
  TQdWB browser;
  browser.AddMethodNames({"echo", "queue"});
  browser.OnCallMethod = [](TQdWB *, const QString &Name, Variant &Result, int, const TArrVar &Args) {
    if (Name == QLatin1String("QUEUE")) {
      VarToDispatchEx(Args.value(0))->Call(QStringLiteral("call"), {Variant("_")}, {});
      Result = Variant(QStringLiteral("after"));
    } else {
      Result = Args.value(0);
    }
  };
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  // Texts as page script: empty, the answer's mark, JSON, the channel's own
  // mark, a NUL, a pair of surrogates and 1 MB.
  const char *const texts[] = {"''",
                               "'='",
                               "'==x'",
                               "'{\"v\":1}'",
                               "'{'",
                               "'null'",
                               "'\\u0001qd\\u0002Cm'",
                               "'a\\u0000b'",
                               "'\\u4e2d\\ud83d\\ude00'",
                               "'q'.repeat(1 << 20) + '\\u5c3e'"};
  for (const char *text : texts) {
    const QString code =
        QStringLiteral("var t = %1; var b = external.echo(t); b === t ? 'same' : typeof b + ':' + String(b).length")
            .arg(QLatin1String(text));
    EXPECT_EQ(Eval(browser, code).toString(), "same") << text;
  }
  EXPECT_EQ(Eval(browser, QStringLiteral("var ran = 0; external.queue(function () { ran++; }) + ran")).toString(),
            "after1");
  EXPECT_EQ(Eval(browser, QStringLiteral("var o = {a: {b: 1}, f: function () {}}; external.echo(o) === o")).toBool(),
            true);
  EXPECT_EQ(Eval(browser, QStringLiteral("var l = [1, 2]; external.echo(l) === l")).toBool(), true);
}

TEST_F(WebEngine, UnlockCopyHostCssAndUserAgent) {
  ASSERT_TRUE(Server().Ready());
  TQdWB browser;
  ASSERT_TRUE(Load(browser, Page("locked.htm")));
  EXPECT_TRUE(Eval(browser, QStringLiteral("document.oncontextmenu !== null")).toBool());
  browser.UnlockCopy();
  EXPECT_TRUE(WaitTrue(browser, QStringLiteral("document.oncontextmenu === null && window.oncopy === null && "
                                               "document.getElementById('p').onselectstart === null")));

  // The host style of each document, asked with its address; replaced in
  // the document showing at once.
  QStringList asked;
  browser.OnHostStyle = [&asked](TQdWB *, const QString &Url) {
    asked << Url;
    return Url.endsWith(QLatin1String("plain.htm")) ? QStringLiteral("html { background-color: rgb(1, 2, 3); }")
                                                    : QString();
  };
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("getComputedStyle(document.documentElement).backgroundColor")).toString(),
            "rgb(1, 2, 3)");
  EXPECT_EQ(asked.last(), Page("plain.htm"));
  EXPECT_EQ(browser.HostCSS(), QStringLiteral("html { background-color: rgb(1, 2, 3); }"));
  browser.SetHostCSS(QStringLiteral("html { background-color: rgb(4, 5, 6); }"));
  EXPECT_TRUE(WaitTrue(browser, QStringLiteral("getComputedStyle(document.documentElement).backgroundColor === "
                                               "'rgb(4, 5, 6)' && document.querySelectorAll('style').length === 1")));
  browser.OnHostStyle = nullptr;

  browser.SetUserAgent(QStringLiteral("quenda-test/1.0"));
  ASSERT_TRUE(Load(browser, Server().Http(QStringLiteral("/echo"))));
  const QJsonObject echo =
      QJsonDocument::fromJson(Eval(browser, QStringLiteral("document.body.innerText")).toString().toUtf8()).object();
  EXPECT_EQ(echo.value("headers").toObject().value("user-agent").toString(), "quenda-test/1.0");
  EXPECT_EQ(Eval(browser, QStringLiteral("navigator.userAgent")).toString(), "quenda-test/1.0");
}

TEST_F(WebEngine, EngineEventsReachTheHost) {
  ASSERT_TRUE(Server().Ready());
  TQdWB browser;
  QStringList titles;
  QList<QPair<int, bool>> commands;
  QList<QPair<int, int>> progress;
  QList<int> errors;
  QStringList downloads;
  browser.OnTitleChange = [&](TQdWB *, const QString &title) { titles.append(title); };
  browser.OnCommandStateChange = [&](TQdWB *, int command, bool enable) { commands.append({command, enable}); };
  browser.OnProgressChange = [&](TQdWB *, int value, int max) { progress.append({value, max}); };
  browser.OnNavigateError = [&](TQdWB *, const TQdFrame &, const QString &, int code) { errors.append(code); };
  browser.OnFileDownload = [&](TQdWB *, const QString &url, bool &cancel) {
    downloads.append(url);
    cancel = true;
  };
  ASSERT_TRUE(Load(browser, HtmlPage(Server().Http(QString()), QStringLiteral("<title>第一页</title>one"))));
  EXPECT_TRUE(titles.contains(QStringLiteral("第一页")));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last(), qMakePair(0, 0));
  EXPECT_FALSE(browser.Busy());
  EXPECT_EQ(browser.ReadyState(), "complete");
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  EXPECT_TRUE(browser.CanGoBack());
  EXPECT_TRUE(commands.contains(qMakePair(2, true)));
  EXPECT_TRUE(commands.contains(qMakePair(-1, false)));
  bool finished = false;
  QObject::connect(browser.page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
  browser.GoBack();
  ASSERT_TRUE(Pump([&] { return finished; }));
  EXPECT_TRUE(browser.CanGoForward());
  EXPECT_TRUE(commands.contains(qMakePair(1, true)));
  // A page that cannot be reached; a download handed to the host.
  bool ok = true;
  ASSERT_TRUE(Load(browser, QStringLiteral("http://127.0.0.1:9/unreachable"), &ok));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(errors.isEmpty());
  browser.NavigateUrl(Server().Http(QStringLiteral("/binary")));
  EXPECT_TRUE(Pump([&] { return !downloads.isEmpty(); }));
  // A new window the page asks for opens in the browser the host gives.
  TQdWB popup;
  QString asked;
  browser.OnNewWindow3 = [&](TQdWB *, const QString &url, const QString &, bool, TQdWB *&target) {
    asked = url;
    target = &popup;
  };
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  bool popupLoaded = false;
  QObject::connect(popup.page(), &QWebEnginePage::loadFinished, [&] { popupLoaded = true; });
  Eval(browser, QStringLiteral("window.open('qd://t/sub.htm'); 1"));
  ASSERT_TRUE(Pump([&] { return popupLoaded; }));
  EXPECT_EQ(asked, Page("sub.htm"));
  EXPECT_EQ(popup.LocationURL(), Page("sub.htm"));
}

// Web pages reach the program's files by a top-level navigation only: every
// other request to a qd: address from a web page, from claimed web content
// or from a cached body of a web site is refused before the content callback
// is asked.
TEST_F(WebEngine, WebPagesCannotReadProgramFiles) {
  ASSERT_TRUE(Server().Ready());
  TQdWB browser;
  const auto run = [&](const QString &Url) {
    EXPECT_TRUE(Load(browser, Url)) << Url.toStdString();
    EXPECT_TRUE(WaitTrue(
        browser,
        QStringLiteral("!!window.results && Object.keys(window.results).length === %1").arg(kGateKinds.size())))
        << Url.toStdString();
    return Results(browser);
  };
  // A program page reads every kind: the table's own check.
  const QJsonObject own = run(Page("gate.htm"));
  EXPECT_EQ(own.value("syncXhr").toString(), "200:secret");
  EXPECT_EQ(own.value("asyncXhr").toString(), "200:secret");
  // fetch() of this engine knows web schemes only, from program pages too.
  EXPECT_TRUE(own.value("fetch").toString() == "secret" || own.value("fetch").toString() == "error");
  EXPECT_EQ(own.value("script").toString(), "7");
  EXPECT_EQ(own.value("canvas").toString(), "255");
  EXPECT_EQ(own.value("css").toString(), "1");
  EXPECT_TRUE(Pump([&] { return !ContentAskedFor(QStringLiteral("gate-frame")).isEmpty(); }));
  ContentAsked().clear();
  const QString pages[] = {
      HtmlPage(Server().Http(QString()), GatePage()),
      Server().Http(QStringLiteral("/html?id=claimed-gate")),
      QStringLiteral("qd:cache:") + qdtest::ProgramDir() + QStringLiteral("data/gate-cache.dat"),
  };
  for (const QString &page : pages) {
    const QJsonObject r = run(page);
    for (const QString &kind : kGateKinds) {
      EXPECT_EQ(r.value(kind).toString(), "error") << kind.toStdString() << " from " << page.left(60).toStdString();
    }
  }
  // A worker of a web page asks too (and one of a program page reads).
  const QString worker = QStringLiteral(R"(<script>
var code = "var r; try { var x = new XMLHttpRequest(); x.open('GET', 'qd://t/gate-secret.txt?worker', false); x.send();"
  + " r = x.status + ':' + x.responseText; } catch (e) { r = 'error'; } postMessage(r);";
var w = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
w.onmessage = function (e) { window.results = {worker: e.data}; };
w.onerror = function () { window.results = {worker: 'no worker'}; };
</script>)");
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("t/gate-worker.htm"), worker.toUtf8());
  ASSERT_TRUE(Load(browser, Page("gate-worker.htm")));
  ASSERT_TRUE(WaitTrue(browser, QStringLiteral("!!window.results")));
  EXPECT_EQ(Results(browser).value("worker").toString(), "200:secret");
  ContentAsked().clear();
  ASSERT_TRUE(Load(browser, HtmlPage(Server().Http(QString()), worker)));
  ASSERT_TRUE(WaitTrue(browser, QStringLiteral("!!window.results")));
  EXPECT_EQ(Results(browser).value("worker").toString(), "error");
  EXPECT_TRUE(ContentAskedFor(QStringLiteral("qd://t/gate")).isEmpty()) << ContentAsked().join(' ').toStdString();
}

// A web page cannot move the top window into a program page, not by a link
// (a user's click or its own), a script, a redirect (a script during the
// load, a meta refresh, an HTTP redirect) or a form: the navigation is
// refused before it starts, the host hears nothing of it, the content
// callback is never asked and the web page stays. A program page's own
// redirect to another program page goes through, and the host hears of it.
TEST_F(WebEngine, OnlyProgramPagesLeadIntoProgramPages) {
  ASSERT_TRUE(Server().Ready());
  const QString target = Page("redirected.htm");
  const QString into = QStringLiteral("qd://t/redirected.htm");
  struct TCase {
    const char *Name;
    QString Url;
    QString After;  // the page's own script once it has loaded
    bool Lands;
  };
  const TCase cases[] = {
      {"script during load", HtmlPage(Server().Http(QString()), "<script>location.href = '" + into + "';</script>"),
       QString(), false},
      {"meta refresh",
       HtmlPage(Server().Http(QString()), "<meta http-equiv=\"refresh\" content=\"0;url=" + into + "\">"), QString(),
       false},
      {"HTTP 302", Server().Http(QStringLiteral("/redirect?to=qd%3A%2F%2Ft%2Fredirected.htm")), QString(), false},
      {"link",
       HtmlPage(Server().Http(QString()),
                "<a href=\"" + into + "\" style=\"display:block;width:300px;height:200px\">go</a>"),
       QString(), false},
      {"location after load", HtmlPage(Server().Http(QString()), QStringLiteral("<p>web</p>")),
       "location.href = '" + into + "'; 1", false},
      {"form", HtmlPage(Server().Http(QString()), "<form id=\"f\" action=\"" + into + "\"></form>"),
       QStringLiteral("document.getElementById('f').submit(); 1"), false},
      {"program page", Page("redirecting.htm"), QString(), true},
  };
  for (const TCase &c : cases) {
    TQdWB browser;
    QStringList asked;
    browser.OnNewBeforeNavigate2 = [&](TQdWB *, const TQdFrame &frame, const QString &url, int, const QString &,
                                       const QByteArray &, const QString &, bool &) {
      if (frame.Top) {
        asked.append(url);
      }
    };
    ContentAsked().clear();
    browser.resize(400, 300);
    browser.show();
    // A refused navigation ends its load: then the refusal was made.
    const TLoadEnds ends(browser);
    ASSERT_TRUE(Load(browser, c.Url)) << c.Name;
    if (QByteArray(c.Name) == "link") {
      // The first frames may not be in the widget yet: click a few times.
      for (int i = 0; i < 5 && !ends.Ended(into, 0); ++i) {
        QTest::mouseClick(browser.focusProxy(), Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 40));
        ends.Ended(into, 300);
      }
    } else if (!c.After.isEmpty()) {
      Eval(browser, c.After);
    }
    if (c.Lands) {
      EXPECT_TRUE(Pump([&] { return browser.LocationURL() == target && !browser.Busy(); })) << c.Name;
      EXPECT_TRUE(asked.contains(target)) << c.Name << ": " << asked.join(' ').toStdString();
      EXPECT_EQ(ContentAskedFor(QStringLiteral("redirected")).size(), 1) << c.Name;
    } else {
      // Fixed but for that end: one refused as a redirect ends the load of
      // the web address, and one refused in the page starts none.
      ends.Ended(into, 1000);
      EXPECT_FALSE(asked.contains(target)) << c.Name << ": " << asked.join(' ').toStdString();
      EXPECT_NE(Eval(browser, QStringLiteral("document.body ? document.body.textContent : ''")).toString(),
                "redirected")
          << c.Name;
      EXPECT_TRUE(ContentAskedFor(QStringLiteral("redirected")).isEmpty()) << c.Name;
      EXPECT_FALSE(browser.LoadingUrl().startsWith(QLatin1String("qd:"))) << c.Name;
    }
  }
}

// Encoded separators and NUL never reach the content callback, and the
// tests' own callback keeps to the program folder.
TEST_F(WebEngine, EncodedSeparatorsNeverReachTheCallback) {
  // A file beside the program folder, two levels up from qd://t/.
  QTemporaryFile outside(QDir::tempPath() + QStringLiteral("/quenda-outside-XXXXXX.txt"));
  ASSERT_TRUE(outside.open());
  outside.write("outside");
  outside.flush();
  const QString name = QFileInfo(outside.fileName()).fileName();
  ASSERT_EQ(QFileInfo(qdtest::ProgramDir() + QStringLiteral("t/../../") + name).canonicalFilePath(),
            QFileInfo(outside.fileName()).canonicalFilePath());
  QByteArray content;
  EXPECT_FALSE(ServeProgramFile(QStringLiteral("qd://t/../../") + name, QString(), content));
  EXPECT_TRUE(content.isEmpty());

  TQdWB browser;
  for (const QString &url :
       {QStringLiteral("qd://t/..%2f..%2f") + name, QStringLiteral("qd://t/..%2F..%2F") + name,
        QStringLiteral("qd://t/..%5c..%5c") + name, QStringLiteral("qd://t/%2e%2e%2f%2e%2e%2f") + name}) {
    ContentAsked().clear();
    // Straight to the engine: the control itself refuses to navigate there
    // (NavigationTarget).
    EXPECT_TRUE(NavigationTarget(url).isEmpty()) << url.toStdString();
    bool finished = false;
    bool ok = true;
    const auto connection = QObject::connect(browser.page(), &QWebEnginePage::loadFinished, [&](bool success) {
      finished = true;
      ok = success;
    });
    browser.page()->load(QUrl(url));
    ASSERT_TRUE(Pump([&] { return finished; })) << url.toStdString();
    QObject::disconnect(connection);
    EXPECT_FALSE(ok) << url.toStdString();
    EXPECT_TRUE(ContentAsked().isEmpty()) << url.toStdString() << ": " << ContentAsked().join(' ').toStdString();
    EXPECT_NE(Eval(browser, QStringLiteral("document.body ? document.body.textContent : ''")).toString(), "outside");
  }
  // An encoded slash in the query is data, not a separator.
  bool ok = false;
  ASSERT_TRUE(Load(browser, Page("plain.htm?to=a%2Fb"), &ok));
  EXPECT_TRUE(ok);
}

// A qd: text that does not parse is refused, not guessed into a web address.
TEST_F(WebEngine, AQdTextThatDoesNotParseIsRefused) {
  TQdWB browser;
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  int started = 0;
  QObject::connect(browser.page(), &QWebEnginePage::loadStarted, [&] { ++started; });
  QStringList events;
  browser.OnNewBeforeNavigate2 = [&](TQdWB *, const TQdFrame &, const QString &Url, int, const QString &,
                                     const QByteArray &, const QString &, bool &) { events.append(Url); };
  for (const char *text : {"qd://../x", "QD://../x", "qd://a b/x"}) {
    browser.NavigateUrl(QString::fromLatin1(text));
  }
  EXPECT_EQ(browser.LocationURL(), Page("plain.htm"));
  EXPECT_EQ(browser.LoadingUrl(), Page("plain.htm"));
  // An allowed navigation after them: once it has loaded, a load of theirs
  // would have started before it.
  ASSERT_TRUE(Load(browser, Page("redirected.htm")));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(events, QStringList{Page("redirected.htm")});
}

// Events a page makes itself (dispatched, or from element.click()) are not
// the user's: they reach neither OnDomEvent nor OnDocComplete.
TEST_F(WebEngine, PageMadeEventsAreNotForwarded) {
  TQdWB browser;
  browser.resize(400, 300);
  browser.show();
  ASSERT_TRUE(Load(browser, Page("events.htm")));
  QStringList events;
  QList<int> clickX;
  browser.OnDomEvent = [&](TQdWB *, const QString &name, const Variant &event) {
    events.append(name);
    if (name == QLatin1String("click")) {
      Variant x;
      TJScriptArray(event).GetValue(QStringLiteral("clientX"), x);
      clickX.append(x.ToInt());
    }
  };
  SetActiveBrowser(&browser);
  Eval(browser, QStringLiteral("var b = document.getElementById('b');"
                               "b.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: 7}));"
                               "b.click();"
                               "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', bubbles: true}));"
                               "document.dispatchEvent(new Event('copy', {bubbles: true})); 1"));
  // The first frames may not be in the widget yet: click until one arrives.
  for (int i = 0; i < 20 && !events.contains(QStringLiteral("click")); ++i) {
    QTest::mouseClick(browser.focusProxy(), Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 40));
    Pump([&] { return events.contains(QStringLiteral("click")); }, 500);
  }
  ASSERT_TRUE(events.contains(QStringLiteral("click")));
  Pump([] { return false; }, 200);  // fixed: the other clicks' events would come within it
  // Only the user's clicks, at x 50 (b.click() reports 0, the dispatched one 7).
  for (const int x : clickX) {
    EXPECT_EQ(x, 50) << events.join(',').toStdString();
  }
  EXPECT_FALSE(events.contains(QStringLiteral("keydown"))) << events.join(',').toStdString();
  EXPECT_FALSE(events.contains(QStringLiteral("copy"))) << events.join(',').toStdString();

  QStringList loaded;
  browser.OnDocComplete = [&](TQdWB *, const TQdFrame &frame, const QString &url) {
    loaded.append((frame.Top ? QStringLiteral("top:") : QStringLiteral("sub:")) + url);
  };
  ASSERT_TRUE(Load(browser, Page("frames.htm")));
  ASSERT_TRUE(Pump([&] { return loaded.size() >= 2; }));
  const int before = loaded.size();
  Eval(browser, QStringLiteral("var w = document.getElementById('f').contentWindow;"
                               "w.dispatchEvent(new Event('load'));"
                               "w.document.body.appendChild(w.document.createElement('img')).src = 'gate.png'; 1"));
  Pump([] { return false; }, 400);  // fixed: a completion told of these would come within it
  EXPECT_EQ(loaded.size(), before) << loaded.join(' ').toStdString();
}

// A shown page asked by the host tells it once it has painted; a message of
// the page's own world naming the same event is not the program's.
TEST_F(WebEngine, APageTellsThatItHasPaintedThroughTheProgramWorldOnly) {
  TQdWB browser;
  browser.resize(400, 300);
  browser.show();
  ASSERT_TRUE(Load(browser, Page("plain.htm")));
  int painted = 0;
  browser.OnPainted = [&](TQdWB *) { ++painted; };
  EXPECT_EQ(Eval(browser, QStringLiteral("prompt('\\x01qd\\x02Cm' + '-'.repeat(32) + '0123456789abcdef' +"
                                         " JSON.stringify({t: 'e', n: 'paint', a: [], o: {}, top: true}), '')"))
                .toString(),
            QStringLiteral("{}"));
  EXPECT_EQ(painted, 0);
  browser.AskPainted();
  ASSERT_TRUE(Pump([&] { return painted > 0; }));
  EXPECT_EQ(painted, 1);
}

TEST_F(WebEngine, HandlerRegistration) {
  TDynamicProtocol &protocol = DynamicProtocol();
  protocol.SetScheme(QStringLiteral("other"));  // ignored while active
  EXPECT_EQ(protocol.GetScheme(), "qd");
  TQdWB browser;
  bool ok = true;
  protocol.SetActive(false);
  protocol.SetActive(false);
  ASSERT_TRUE(Load(browser, Page("plain.htm"), &ok));
  EXPECT_FALSE(ok);
  protocol.SetActive(true);
  ASSERT_TRUE(Load(browser, Page("plain.htm"), &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Eval(browser, QStringLiteral("document.body.textContent")).toString(), "plain");
}

TEST_F(WebEngine, ScreenshotOfAProgramPageWithChineseText) {
  TQdWB browser;
  browser.resize(720, 260);
  browser.show();
  ASSERT_TRUE(Load(browser, Page("chinese.htm")));
  EXPECT_EQ(Eval(browser, QStringLiteral("document.characterSet")).toString(), "UTF-8");
  EXPECT_EQ(Eval(browser, QStringLiteral("document.querySelector('h1').textContent")).toString(),
            QStringLiteral("书架 · Quenda 阅读器"));
  // The heading's box in the widget; the page is at zoom 1 offscreen.
  const QStringList box = Eval(browser, QStringLiteral("var r = document.querySelector('h1').getBoundingClientRect();"
                                                       "[r.left, r.top, r.width, r.height].map(Math.round).join(',')"))
                              .toString()
                              .split(QLatin1Char(','));
  ASSERT_EQ(box.size(), 4);
  const QRect heading(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
  ASSERT_TRUE(QRect(0, 0, 720, 260).contains(heading)) << box.join(',').toStdString();
  // The first frames may still be on their way to the widget, the
  // background before the text: wait for the heading's ink.
  QImage shot;
  const auto ink = [&] {
    int count = 0;
    for (int y = heading.top(); y <= heading.bottom(); ++y) {
      for (int x = heading.left(); x <= heading.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        count += c.red() < 0xc0 && c.green() < 0x90 ? 1 : 0;  // the heading's red-brown, not the paper
      }
    }
    return count;
  };
  ASSERT_TRUE(Pump([&] {
    shot = browser.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot.pixelColor(2, 2) == QColor(0xf4, 0xf1, 0xe8) && ink() > 300;
  })) << "ink in the heading: "
      << ink();
  const QString dir = qdtest::BinaryDir() + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  ASSERT_TRUE(shot.save(dir + QStringLiteral("/web_qd_page_chinese.png")));
}

}  // namespace
