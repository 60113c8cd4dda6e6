// One cookie store for the program, in the real engine offscreen against
// the loopback server: a page's cookies (HttpOnly ones too) reach a script
// thread's HTTP requests, what a script thread's requests and setcookie
// store reaches the pages' requests, HttpOnly stays hidden from page
// scripts, removals go both ways, and nothing goes round and round.
#include <gtest/gtest.h>

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "common/servers/qdHttpTestServer.h"
#include "common/uCookieJar.h"
#include "common/uHttpGet.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uMainThread.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uCookieMirror.h"
#include "shell/web/uWebEngine.h"
#include "web_engine_support.h"

using namespace qdweb;

namespace {

class CookieMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      RegisterScriptHost();
      return true;
    }();
    (void)once;
    FDispatcher = std::make_shared<TQueueDispatcher>();
    SetMainThreadDispatcher(FDispatcher);
  }
  void TearDown() override {
    EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
    StopProgramCookieMirror();
    FDispatcher->Shutdown();
    SetMainThreadDispatcher(nullptr);
  }
  static qdtest::THttpTestServer &Server() { return qdtest::THttpTestServer::Instance(); }

  // The engine's event loop and the script threads' main-thread work.
  bool Pump(const std::function<bool()> &Done, int Ms = 15000) {
    return qdweb::Pump(
        [&] {
          FDispatcher->ProcessEvents(0);
          return Done();
        },
        Ms);
  }
  // Runs a js script as a script thread to its end; what it printed.
  QStringList RunScript(const QString &Body) {
    QStringList printed;
    TDoScriptPtr thread = TDoScript::Create(QStringLiteral("#language js\r\nsetproxy(PROXY_NONE);\r\n") + Body,
                                            QStringLiteral("cookies"));
    thread->OnOutput = [&printed](const TDoScriptPtr &, const QString &Text, bool IsError) {
      printed.append((IsError ? QStringLiteral("!") : QString()) + Text);
    };
    EXPECT_TRUE(thread->Start());
    EXPECT_TRUE(Pump([] { return TDoScript::RunningCount() == 0; }));
    return printed;
  }
  // The Cookie header a page's request to the server carries, once Done
  // holds for it (the engine takes cookies from the jar on its own time).
  QString PageSends(TQdWB &Browser, const std::function<bool(const QString &)> &Done) {
    QString sent;
    Pump(
        [&] {
          Load(Browser, Server().Http(QStringLiteral("/cookies")));
          sent = Eval(Browser, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
          return Done(sent);
        },
        10000);
    return sent;
  }

  std::shared_ptr<TQueueDispatcher> FDispatcher;
};

QStringList Sorted(const QString &CookieHeader) {
  QStringList pairs = CookieHeader.split(QStringLiteral("; "), Qt::SkipEmptyParts);
  pairs.sort();
  return pairs;
}

}  // namespace

TEST_F(CookieMirror, PagesAndScriptThreadsShareOneStore) {
  ASSERT_TRUE(Server().Ready());
  StartProgramCookieMirror();
  EXPECT_EQ(THttpGet::DefaultCookieJar(), &ProgramCookieJar());
  const QString site = Server().Http(QStringLiteral("/"));

  // A page logs in: an HttpOnly cookie of the answer and one its script sets.
  TQdWB browser;
  ASSERT_TRUE(Load(browser, Server().Http(QStringLiteral("/setcookie?c=login%3Dpage1%3B%20HttpOnly"))));
  Eval(browser, QStringLiteral("document.cookie = 'js=1; path=/'; 1"));
  ASSERT_TRUE(Pump([&] {
    const QString text = ProgramCookieJar().CookieText(site, true);
    return text.contains(QStringLiteral("login=page1")) && text.contains(QStringLiteral("js=1"));
  }));
  EXPECT_FALSE(ProgramCookieJar().CookieText(site).contains(QStringLiteral("login"))) << "still HttpOnly";
  // A script thread's request carries both.
  QStringList printed =
      RunScript(QStringLiteral("print(httpget(\"%1\"));").arg(Server().Http(QStringLiteral("/cookies"))));
  ASSERT_EQ(printed.size(), 1) << printed.join(u'|').toStdString();
  EXPECT_EQ(Sorted(printed.at(0)), (QStringList{"js=1", "login=page1"}));

  // The reverse: a script thread's request logs in (HttpOnly), and its
  // setcookie sets another; a page's request carries both, while the
  // page's own script never sees the HttpOnly one.
  printed =
      RunScript(QStringLiteral("httpget(\"%1\");\r\nsetcookie(\"%2\", \"fromscript=8; path=/\");\r\nprint(\"done\");")
                    .arg(Server().Http(QStringLiteral("/setcookie?c=reader%3D7%3B%20HttpOnly")), site));
  EXPECT_EQ(printed, QStringList{QStringLiteral("done")});
  const QString sent = PageSends(browser, [](const QString &s) {
    return s.contains(QStringLiteral("reader=7")) && s.contains(QStringLiteral("fromscript=8"));
  });
  EXPECT_EQ(Sorted(sent), (QStringList{"fromscript=8", "js=1", "login=page1", "reader=7"}));
  const QString pageSees = Eval(browser, QStringLiteral("document.cookie")).toString();
  EXPECT_EQ(Sorted(pageSees), (QStringList{"fromscript=8", "js=1"}));

  // Removals both ways: the page drops js, a script drops fromscript.
  Eval(browser, QStringLiteral("document.cookie = 'js=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/'; 1"));
  ASSERT_TRUE(Pump([&] { return !ProgramCookieJar().CookieText(site).contains(QStringLiteral("js=")); }));
  RunScript(
      QStringLiteral("setcookie(\"%1\", \"fromscript=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT\");").arg(site));
  const QString after = PageSends(browser, [](const QString &s) { return !s.contains(QStringLiteral("fromscript")); });
  EXPECT_EQ(Sorted(after), (QStringList{"login=page1", "reader=7"}));

  // A new value replaces the old one on both sides and stays.
  ASSERT_TRUE(ProgramCookieJar().SetCookie(site, QStringLiteral("theme=dark; path=/")));
  PageSends(browser, [](const QString &s) { return s.contains(QStringLiteral("theme=dark")); });
  ASSERT_TRUE(ProgramCookieJar().SetCookie(site, QStringLiteral("theme=light; path=/")));
  const QString replaced =
      PageSends(browser, [](const QString &s) { return s.contains(QStringLiteral("theme=light")); });
  EXPECT_FALSE(replaced.contains(QStringLiteral("theme=dark")));
  EXPECT_TRUE(ProgramCookieJar().CookieText(site).contains(QStringLiteral("theme=light")));
  EXPECT_FALSE(ProgramCookieJar().CookieText(site).contains(QStringLiteral("theme=dark")));

  // Settled: nothing goes round any more.
  int added = 0;
  const auto counting = QObject::connect(ProgramProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                                         [&](const QNetworkCookie &) { ++added; });
  Pump([] { return false; }, 1000);  // fixed: a cookie going round would come within it
  QObject::disconnect(counting);
  EXPECT_EQ(added, 0);

  // Stopped: each side keeps to itself, and new HTTP clients have no jar.
  StopProgramCookieMirror();
  EXPECT_EQ(THttpGet::DefaultCookieJar(), nullptr);
  ProgramCookieJar().SetCookie(site, QStringLiteral("late=1; path=/"));
  Pump([] { return false; }, 300);  // fixed: a mirrored cookie would reach the engine within it
  EXPECT_FALSE(PageSends(browser, [](const QString &) { return true; }).contains(QStringLiteral("late=1")));
  EXPECT_EQ(THttpGet().CookieJar(), nullptr);
}
