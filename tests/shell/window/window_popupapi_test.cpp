// The window methods of the page API and the window proxies in the real
// main window, offscreen: a modal pop-up on the opener's qd: host loads in
// a renderer of its own while a second tab is served, its page closes it
// (windowclose), its onClose calls an opener function through the proxy,
// and the opener's call returns before closeCallback runs with the closed
// window's snapshots; a pop-up of another origin gets "_"; a tab's
// onClose(window) reaches the tab's page; drags by page elements through
// the program world's listener; the context menu held to the release of the
// right button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "common/uAppInfo.h"
#include "shell/popup/fWindow.h"
#include "shell/popup/uQdWindowProxy.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebWire.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_popupapi_test {
namespace {

using qdwindow::Pump;
using qdwindow::Wait;

// One page of another origin (a port of its own on loopback), a web page
// that asks for the window's drags as program pages do, and a page that never
// answers (it stays loading).
class TOtherOrigin {
 public:
  TOtherOrigin() {
    FServer.Pages.insert(QStringLiteral("/other.html"),
                         R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>other origin</title>
</head><body><script>
window.onClose = function (w) { window.lastArg = typeof w === 'string' ? w : 'object'; return false; };
</script></body></html>)");
    FServer.Pages.insert(QStringLiteral("/drag.html"),
                         R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>web drag</title>
</head><body style="margin:0">
<div move="1" style="height:100px"><span>drag</span></div>
<div move="0" style="height:100px;cursor:se-resize">resize</div>
<div style="height:400px">plain</div>
</body></html>)");
    FServer.Handler = [this](QTcpSocket *Socket, const qdwindow::TLoopRequest &Request) {
      if (Request.Path != QLatin1String("/slow")) {
        return false;
      }
      FServer.Hold(Socket);
      return true;
    };
  }
  QString Url(const QString &Path = QStringLiteral("/other.html")) const { return FServer.Url(Path); }

 private:
  qdwindow::TLoopServer FServer;
};

class PopupApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString dir = AppDir() + QStringLiteral("system/pw/");
    QDir().mkpath(dir);
    qdtest::WriteBytes(dir + QStringLiteral("opener.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>opener</title></head><body><h1>打开者 opener</h1><script>
window.log = [];
function hello(x, o) { window.log.push('hello:' + x + ':' + (o && o.n)); }
function openModal() {
  setTimeout(function () {
    var r = window.external.window({url: 'qd://pw/popup.htm', modal: true, width: 360, height: 240,
      closeCallback: function (w) { window.log.push('callback:' + w.closed + ':' + w.document.title); }});
    window.log.push('returned:' + r);
    document.title = 'returned ' + r;
  }, 0);
}
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("popup.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>弹出 popup</title></head><body><h1>弹出窗口 popup</h1><p>模态窗口的正文。</p><script>
window.onClose = function (w) {
  if (typeof w === 'string') return true;
  w.hello('from popup', {n: 7});
  w.hello = 1;  // writes do not cross
  return true;
};
</script></body></html>)");
    qdtest::WriteBytes(dir + QStringLiteral("tab.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>tab page</title></head><body><script>
function bye(x) { document.documentElement.dataset.bye = x; }
</script></body></html>)");
    FOther = new TOtherOrigin;
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 650));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    qdwindow::CloseMainWindow(FWindow);
    delete FOther;
    FOther = nullptr;
  }
  void SetUp() override {
    FWindow->CloseAllTabs();
    ASSERT_TRUE(Pump([] { return FWindow->MainPage()->Count() <= 1; }));
    FOpener = OpenLoaded(QStringLiteral("qd://pw/opener.htm"), QStringLiteral("opener"));
    ASSERT_NE(FOpener, nullptr);
  }
  void TearDown() override { qdwindow::CloseBrowserWindows(); }
  static TQdWB *OpenLoaded(const QString &Url, const QString &Title) {
    return qdwindow::OpenLoaded(FWindow, Url, Title);
  }
  static Variant Eval(TQdWB *Browser, const QString &Code) { return qdwindow::EvalValue(Browser, Code); }
  static QString Log(TQdWB *Browser) { return Eval(Browser, QStringLiteral("window.log.join('|')")).ToString(); }

  static TQDMainFrm5 *FWindow;
  static TOtherOrigin *FOther;
  TQdWB *FOpener = nullptr;
};
TQDMainFrm5 *PopupApiTest::FWindow = nullptr;
TOtherOrigin *PopupApiTest::FOther = nullptr;

TEST_F(PopupApiTest, ModalPopupOnTheOpenersHostClosedByItsPage) {
  Eval(FOpener, QStringLiteral("openModal(); 1"));
  ASSERT_TRUE(Pump([] {
    TWindowFrm *w = TWindowFrm::Windows().value(0);
    return w && w->Browser()->ReadyState() == "complete" && w->Browser()->DocumentTitle() == "弹出 popup";
  }));
  TWindowFrm *window = TWindowFrm::Windows().value(0);
  EXPECT_EQ(window->Opener(), FOpener);
  EXPECT_TRUE(window->isModal());
  EXPECT_NE(window->Browser()->page()->renderProcessPid(), FOpener->page()->renderProcessPid());
  EXPECT_TRUE(Pump([window] { return window->windowTitle() == QStringLiteral("弹出 popup"); }));
  EXPECT_EQ(window->size(), QSize(360, 240));
  // A second tab is served while the opener waits in its call.
  EXPECT_NE(OpenLoaded(QStringLiteral("qd://pw/tab.htm"), QStringLiteral("tab page")), nullptr);
  EXPECT_EQ(FOpener->DocumentTitle(), QStringLiteral("opener"));
  qdwindow::PagePainted(*window->Browser());
  window->grab().save(qdwindow::ScreenshotPath(QStringLiteral("popup_modal")));
  // The pop-up's page closes its window; onClose calls the opener through the proxy.
  Eval(window->Browser(), QStringLiteral("window.external.windowclose(); 1"));
  ASSERT_TRUE(Pump([this] { return FOpener->DocumentTitle() == QStringLiteral("returned 2"); }));
  EXPECT_TRUE(Pump([] { return TWindowFrm::Windows().isEmpty(); }));
  ASSERT_TRUE(Pump([this] { return Log(FOpener).split('|').size() == 3; })) << Log(FOpener).toStdString();
  const QStringList log = Log(FOpener).split('|');
  EXPECT_EQ(log.value(0), QStringLiteral("returned:2"));
  EXPECT_TRUE(log.contains(QStringLiteral("hello:from popup:7"))) << Log(FOpener).toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("callback:true:弹出 popup"))) << Log(FOpener).toStdString();
  EXPECT_EQ(Eval(FOpener, QStringLiteral("typeof hello")).ToString(), QStringLiteral("function"));
}

TEST_F(PopupApiTest, AModalPopupWhoseOpenerGoesStopsBlocking) {
  FWindow->OpenTab(QStringLiteral("qd://pw/tab.htm"));  // the tab that stays
  Eval(FOpener, QStringLiteral("openModal(); 1"));
  ASSERT_TRUE(Pump([] {
    TWindowFrm *w = TWindowFrm::Windows().value(0);
    return w && w->Browser()->DocumentTitle() == "弹出 popup";
  }));
  QPointer<TWindowFrm> window = TWindowFrm::Windows().value(0);
  EXPECT_TRUE(window->isModal());
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(TqdMainPage::SheetOfBrowser(FOpener)));
  ASSERT_TRUE(Pump([window] { return window && window->Opener() == nullptr; }));
  EXPECT_FALSE(window->isModal());
  EXPECT_TRUE(window->isVisible());
  // Its close still asks its page (no opener: "_") and goes.
  window->RequestClose();
  EXPECT_TRUE(Pump([window] { return window.isNull(); }));
}

TEST_F(PopupApiTest, APopupTakesTheTabsUserAgentAndPageOptionsAndChangesWithThem) {
  FOpener->SetUserAgent(QStringLiteral("QuendaTest/1.0 (opener)"));
  FWindow->TogglePageOption(QStringLiteral("dont_show_image"), true);
  Eval(FOpener, QStringLiteral("window.external.window({url: 'qd://pw/popup.htm'}); 1"));
  ASSERT_TRUE(Pump([] {
    TWindowFrm *w = TWindowFrm::Windows().value(0);
    return w && w->Browser()->ReadyState() == "complete" && w->Browser()->DocumentTitle() == "弹出 popup";
  }));
  TQdWB *popup = TWindowFrm::Windows().value(0)->Browser();
  EXPECT_EQ(popup->UserAgent(), QStringLiteral("QuendaTest/1.0 (opener)"));
  EXPECT_EQ(Eval(popup, QStringLiteral("navigator.userAgent")).ToString(), QStringLiteral("QuendaTest/1.0 (opener)"));
  EXPECT_EQ(popup->DownloadOptions(), FOpener->DownloadOptions());
  // The menus' changes reach the pop-up too.
  FWindow->ChangeUserAgentMode(QStringLiteral("phone"));
  EXPECT_EQ(popup->UserAgent(), FOpener->UserAgent());
  EXPECT_NE(popup->UserAgent(), QStringLiteral("QuendaTest/1.0 (opener)"));
  FWindow->TogglePageOption(QStringLiteral("dont_show_image"), false);
  EXPECT_EQ(popup->DownloadOptions(), FOpener->DownloadOptions());
  FWindow->ChangeUserAgentMode(QStringLiteral("pc"));
}

TEST_F(PopupApiTest, WindowCallsAndAnotherOriginGetsNoProxy) {
  const QRect area = FWindow->screen()->availableGeometry();
  const QString call = QStringLiteral("window.external.window({url: %1, position: 'BR', width: 320, height: 200})")
                           .arg(QdWire::JsStringLiteral(FOther->Url()));
  EXPECT_EQ(Eval(FOpener, call).ToInt(), -1);
  ASSERT_TRUE(Pump([] {
    TWindowFrm *w = TWindowFrm::Windows().value(0);
    return w && w->Browser()->ReadyState() == "complete" && w->Browser()->DocumentTitle() == "other origin";
  }));
  TWindowFrm *window = TWindowFrm::Windows().value(0);
  EXPECT_EQ(window->frameGeometry().bottomRight(), area.bottomRight());
  // A close request asks onClose: it keeps the window and got "_".
  window->RequestClose();
  ASSERT_TRUE(Pump([window] { return !window->ClosePending(); }));
  EXPECT_EQ(Eval(window->Browser(), QStringLiteral("window.lastArg")).ToString(), QStringLiteral("_"));
  EXPECT_EQ(TWindowFrm::Windows().size(), 1);
  // windowclose from a tab's page leaves the pop-up alone; no page object opens nothing.
  const struct {
    const char *code;
    const char *result;
  } cases[] = {
      {"String(window.external.windowclose())", "undefined"},
      {"window.external.window('url')", "-1"},
      {"window.external.window()", "-1"},
      {"window.external.popwindow(42)", "-1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Eval(FOpener, QString::fromLatin1(c.code)).ToString(), QString::fromLatin1(c.result)) << c.code;
  }
  Wait(200);  // fixed: a refused window shows nothing to wait for
  EXPECT_EQ(TWindowFrm::Windows().size(), 1);
}

TEST_F(PopupApiTest, ATabsOnCloseGetsTheTabsWindow) {
  const int tabs = FWindow->MainPage()->Count();
  Eval(FOpener, QStringLiteral("window.external.tabopen('qd://pw/tab.htm', {onClose: function (w) {"
                               "  window.log.push('tab:' + w.document.title + ':' + w.location.href + ':' + w.closed);"
                               "  w.bye('x', [1, 'два']); return true; }}); 1"));
  ASSERT_TRUE(Pump([tabs] { return FWindow->MainPage()->Count() == tabs + 1; }));
  TqdTabSheet *sheet = FWindow->MainPage()->GetSheet(tabs);
  TQdWB *tab = sheet->Browser();
  ASSERT_TRUE(Pump([tab] { return tab->ReadyState() == "complete" && tab->DocumentTitle() == "tab page"; }));
  // The close button's request: onClose answers true, the tab stays.
  FWindow->MainPage()->CloseTab(tabs);
  ASSERT_TRUE(Pump([this] { return !Log(FOpener).isEmpty(); }));
  EXPECT_EQ(Log(FOpener), QStringLiteral("tab:tab page:qd://pw/tab.htm:false"));
  EXPECT_TRUE(
      Pump([tab] { return Eval(tab, QStringLiteral("document.documentElement.dataset.bye || ''")).ToString() == "x"; },
           5000));
  EXPECT_EQ(FWindow->MainPage()->Count(), tabs + 1);
}

// The names a browser's dispatcher was asked for, recorded in front of the
// product's own dispatcher.
std::shared_ptr<QStringList> RecordCalls(TQdWB *Browser) {
  auto names = std::make_shared<QStringList>();
  TQdWB::TCallMethod product = Browser->OnCallMethod;
  Browser->OnCallMethod = [names, product](TQdWB *Sender, const QString &Name, Variant &Result, int Count,
                                           const TArrVar &Args) {
    names->append(Name);
    if (product) {
      product(Sender, Name, Result, Count, Args);
    }
  };
  return names;
}

// A web page's own script reaches the program by no path: the event the
// window proxies once relayed through does nothing, and a proxy handed to
// the page carries no token and calls nothing.
TEST_F(PopupApiTest, AWebPagesOwnScriptNeverReachesTheDispatcher) {
  TQdWB *web = OpenLoaded(FOther->Url(), QStringLiteral("other origin"));
  ASSERT_NE(web, nullptr);
  const std::shared_ptr<QStringList> calls = RecordCalls(web);
  // Guessed tokens, and a token of a real pair, by the relay's event.
  const QString token =
      std::dynamic_pointer_cast<TQdWindowProxy>(TQdWindowProxy::Of(FOpener, web).ToDispatch())->Token();
  Eval(web, QStringLiteral("['00000000000000000000000000000000', %1].forEach(function (t) {"
                           "  document.dispatchEvent(new CustomEvent('qdwindowcall', {detail: JSON.stringify("
                           "    [t, 'hello', '[\"web\"]'])})); }); 1")
                .arg(QdWire::JsStringLiteral(token)));
  // A proxy of the opener handed to the page's own function.
  Eval(web, QStringLiteral("(function () { var parse = JSON.parse; window.seen = [];"
                           "  JSON.parse = function (t) { window.seen.push(String(t)); return parse(t); };"
                           "  window.takeWindow = function (w) { w.hello('proxy', {n: 1});"
                           "    return String(w.closed) + ':' + w.document.title; }; })(); 1"));
  bool answered = false;
  TPageObject::TCallResult answer;
  CallPageFunctionWithProxies(web, QStringLiteral("takeWindow"), {TQdWindowProxy::Of(FOpener, web)},
                              [&](const TPageObject::TCallResult &Result) {
                                answer = Result;
                                answered = true;
                              });
  ASSERT_TRUE(Pump([&] { return answered; }));
  ASSERT_TRUE(answer.Ok) << answer.Error.toStdString();
  EXPECT_EQ(answer.Value.ToString(), QStringLiteral("false:opener"));  // the snapshots come
  const QString seen = Eval(web, QStringLiteral("window.seen.join('|')")).ToString();
  EXPECT_FALSE(seen.isEmpty());
  EXPECT_FALSE(seen.contains(token)) << seen.toStdString();
  Wait(300);  // fixed: a refused call shows nothing to wait for
  EXPECT_FALSE(calls->contains(QStringLiteral("WINDOWCALL"))) << calls->join(u',').toStdString();
  EXPECT_EQ(Log(FOpener), QString());
  // The program's own world of the same page still reaches it.
  web->RunProgramScript(QStringLiteral("window.external.windowcall('x', 'y', '[]'); 1"));
  EXPECT_TRUE(Pump([&] { return calls->contains(QStringLiteral("WINDOWCALL")); }));
}

TEST(WindowProxyRules, TokensServeOnlyTheirHolderWhileBothPagesLive) {
  auto *page = new TQdWB;
  auto *holder = new TQdWB;
  auto *stranger = new TQdWB;
  const Variant proxy = TQdWindowProxy::Of(page, holder);
  ASSERT_TRUE(proxy.IsDispatch());
  const auto object = std::dynamic_pointer_cast<TQdWindowProxy>(proxy.ToDispatch());
  ASSERT_NE(object, nullptr);
  const QString token = object->Token();
  EXPECT_EQ(token.size(), 32);
  // The same pair keeps its token; another pair gets another.
  EXPECT_EQ(std::dynamic_pointer_cast<TQdWindowProxy>(TQdWindowProxy::Of(page, holder).ToDispatch())->Token(), token);
  EXPECT_NE(std::dynamic_pointer_cast<TQdWindowProxy>(TQdWindowProxy::Of(holder, page).ToDispatch())->Token(), token);
  const struct {
    const char *token;
    TQdWB *caller;
    const char *member;
    bool served;
  } cases[] = {
      {nullptr, holder, "hello", true}, {nullptr, stranger, "hello", false}, {nullptr, page, "hello", false},
      {nullptr, holder, "", false},     {"0123", holder, "hello", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TQdWindowProxy::CallMember(c.token ? QString::fromLatin1(c.token) : token, c.caller,
                                         QString::fromLatin1(c.member), QStringLiteral("[1]")),
              c.served)
        << (c.token ? c.token : "token") << " " << c.member;
  }
  EXPECT_TRUE(TQdWindowProxy::Of(nullptr, holder).IsNull());
  // The holder going to another document of another origin ends the token.
  const QString before =
      std::dynamic_pointer_cast<TQdWindowProxy>(TQdWindowProxy::Of(page, stranger).ToDispatch())->Token();
  stranger->NavigateUrl(QStringLiteral("about:blank"));
  ASSERT_TRUE(Pump([stranger] { return stranger->LocationURL() == QStringLiteral("about:blank"); }));
  EXPECT_FALSE(TQdWindowProxy::CallMember(before, stranger, QStringLiteral("hello"), QStringLiteral("[]")));
  EXPECT_NE(std::dynamic_pointer_cast<TQdWindowProxy>(TQdWindowProxy::Of(page, stranger).ToDispatch())->Token(),
            before);
  delete page;
  EXPECT_FALSE(TQdWindowProxy::CallMember(token, holder, QStringLiteral("hello"), QStringLiteral("[]")));
  delete holder;
  delete stranger;
  Wait(50);
}

// Drags by page and the held context menu, through the listener every
// browser of the window gets.
class PageEventsTest : public PopupApiTest {
 protected:
  static void SetUpTestSuite() {
    PopupApiTest::SetUpTestSuite();
    const QString dir = AppDir() + QStringLiteral("system/pw/");
    qdtest::WriteBytes(dir + QStringLiteral("drag.htm"), R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>drag</title></head><body style="margin:0">
<div move="1" style="height:100px"><span>拖动 drag</span></div>
<div move="0" style="height:100px;cursor:se-resize">resize</div>
<div style="height:400px">plain</div>
<script>
window.gestures = []; window.menus = 0;
function onGesture(g) { window.gestures.push(g); }
document.addEventListener('contextmenu', function () { window.menus++; });
</script></body></html>)");
  }
  static QMenu *VisibleMenu() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible()) {
        return menu;
      }
    }
    return nullptr;
  }
};

TEST_F(PageEventsTest, MoveAndResizeFollowTheMouseWhereTheWindowSystemHasNeither) {
  TQdWB *browser = OpenLoaded(QStringLiteral("qd://pw/drag.htm"), QStringLiteral("drag"));
  ASSERT_NE(browser, nullptr);
  FWindow->showNormal();
  FWindow->move(50, 40);
  FWindow->resize(900, 600);
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(200, 300)));
  QWidget *page = browser->focusProxy();
  const struct {
    int y;
    QPoint delta;
    QPoint moved;
    QSize grown;
  } cases[] = {
      {50, {40, 30}, {40, 30}, {0, 0}},   // move="1"
      {150, {50, 20}, {0, 0}, {50, 20}},  // move="0" with the cursor se-resize
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.y);
    const QPoint pos = FWindow->pos();
    const QSize size = FWindow->size();
    const QPoint start(200, c.y);
    QTest::mousePress(page, Qt::LeftButton, {}, start);
    ASSERT_TRUE(Pump([] { return FWindow->findChild<QObject *>(QStringLiteral("pageDragFollower")) != nullptr; }));
    QTest::mouseMove(page, start + c.delta);
    QTest::mouseRelease(page, Qt::LeftButton, {}, start + c.delta);
    EXPECT_EQ(FWindow->pos() - pos, c.moved);
    EXPECT_EQ(FWindow->size() - size, c.grown);
    EXPECT_TRUE(Pump([] { return FWindow->findChild<QObject *>(QStringLiteral("pageDragFollower")) == nullptr; }));
    Wait(QApplication::doubleClickInterval() + 50);  // apart, so that no double click is seen
  }
  // The page's word arriving after the release starts nothing.
  bool served = false;
  browser->RunProgramScript(QStringLiteral("window.external.pagedrag([{tag: 'DIV', hasMove: true, move: '1', "
                                           "cursor: ''}], false); 1"),
                            [&served](const Variant &) { served = true; });
  ASSERT_TRUE(Pump([&served] { return served; }));
  EXPECT_EQ(FWindow->findChild<QObject *>(QStringLiteral("pageDragFollower")), nullptr);
  // In full screen a drag by page leaves it first.
  FWindow->ToggleFullScreen();
  ASSERT_TRUE(Pump([] { return FWindow->FullScreen(); }));
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(200, 300)));
  page = browser->focusProxy();
  QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, 50));
  EXPECT_TRUE(Pump([] { return !FWindow->FullScreen(); }));
  QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(200, 50));
  EXPECT_TRUE(Pump([] { return FWindow->findChild<QObject *>(QStringLiteral("pageDragFollower")) == nullptr; }));
  FWindow->showNormal();
  FWindow->resize(1000, 650);
}

// A web page with move="1" and a resize cursor asks as a program page does:
// the window neither moves, resizes, maximises nor leaves full screen.
TEST_F(PageEventsTest, AWebPageNeverMovesResizesOrMaximisesTheWindow) {
  TQdWB *browser = OpenLoaded(FOther->Url("/drag.html"), QStringLiteral("web drag"));
  ASSERT_NE(browser, nullptr);
  const std::shared_ptr<QStringList> calls = RecordCalls(browser);
  const auto asked = [&calls] { return static_cast<int>(calls->count(QStringLiteral("PAGEDRAG"))); };
  FWindow->showNormal();
  FWindow->move(50, 40);
  FWindow->resize(900, 600);
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(200, 300)));
  QWidget *page = browser->focusProxy();
  for (const int y : {50, 150}) {
    SCOPED_TRACE(y);
    const QPoint pos = FWindow->pos();
    const QSize size = FWindow->size();
    const int before = asked();
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, y));
    ASSERT_TRUE(Pump([&] { return asked() > before; }));  // the listener asked
    EXPECT_EQ(FWindow->findChild<QObject *>(QStringLiteral("pageDragFollower")), nullptr);
    QTest::mouseMove(page, QPoint(240, y + 30));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(240, y + 30));
    EXPECT_EQ(FWindow->pos(), pos);
    EXPECT_EQ(FWindow->size(), size);
    Wait(QApplication::doubleClickInterval() + 50);  // apart, so that no double click is seen
  }
  // The double click's walk on move="1" (offscreen makes no dblclick).
  bool served = false;
  browser->RunProgramScript(QStringLiteral("window.external.pagedrag([{tag: 'DIV', hasMove: true, move: '1', "
                                           "cursor: ''}], true); 1"),
                            [&served](const Variant &) { served = true; });
  ASSERT_TRUE(Pump([&served] { return served; }));
  Wait(300);  // fixed: a maximising would come within it
  EXPECT_FALSE(FWindow->isMaximized());
  // In full screen a press on move="1" keeps it.
  FWindow->ToggleFullScreen();
  ASSERT_TRUE(Pump([] { return FWindow->FullScreen(); }));
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(200, 300)));
  page = browser->focusProxy();
  const int before = asked();
  QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, 50));
  ASSERT_TRUE(Pump([&] { return asked() > before; }));
  Wait(300);  // fixed: a leave of full screen would come within it
  EXPECT_TRUE(FWindow->FullScreen());
  QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(200, 50));
  FWindow->ToggleFullScreen();
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen(); }));
  FWindow->showNormal();
  FWindow->resize(1000, 650);
}

TEST_F(PageEventsTest, TheContextMenuWaitsForTheRelease) {
  TQdWB *browser = OpenLoaded(QStringLiteral("qd://pw/drag.htm"), QStringLiteral("drag"));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(qdwindow::PageHearsMouse(*browser, QPoint(300, 300)));
  QWidget *page = browser->focusProxy();
  const QPoint start(300, 300);
  // A 20-pixel stroke: the page hears contextmenu, and the menu shows.
  QTest::mousePress(page, Qt::RightButton, {}, start);
  ASSERT_TRUE(Pump([browser] { return Eval(browser, QStringLiteral("window.menus")).ToInt() == 1; }));
  EXPECT_EQ(VisibleMenu(), nullptr);  // held while the button is down
  QTest::mouseMove(page, start + QPoint(20, 0));
  QTest::mouseRelease(page, Qt::RightButton, {}, start + QPoint(20, 0));
  ASSERT_TRUE(Pump([] { return VisibleMenu() != nullptr; }));
  QMenu *menu = VisibleMenu();
  menu->grab().save(qdwindow::ScreenshotPath(QStringLiteral("held_context_menu")));
  menu->close();
  Pump([] { return VisibleMenu() == nullptr; }, 2000);
  // A gesture: onGesture, and no menu.
  QTest::mousePress(page, Qt::RightButton, {}, start);
  ASSERT_TRUE(Pump([browser] { return Eval(browser, QStringLiteral("window.menus")).ToInt() == 2; }));
  QTest::mouseMove(page, start + QPoint(-10, -40));
  QTest::mouseRelease(page, Qt::RightButton, {}, start + QPoint(-10, -40));
  ASSERT_TRUE(
      Pump([browser] { return Eval(browser, QStringLiteral("window.gestures.join()")).ToString() == "u"; }, 5000));
  Wait(300);  // fixed: a menu after a gesture would show within it
  EXPECT_EQ(VisibleMenu(), nullptr);
}

// The shortcut rows the other window tests leave out, each on the real
// window by simulated keys.
class ShortcutTableTest : public PopupApiTest {
 protected:
  static void Key(int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow;
    QTest::keyClick(target, Qt::Key(KeyCode), Mods);
  }
  static int Count() { return FWindow->MainPage()->Count(); }
  static TQdWB *Active() { return FWindow->MainPage()->ActiveBrowser(); }
  static QWidget *TopLevel(const char *Name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && (w->objectName() == QLatin1String(Name) || w->inherits(Name))) {
        return w;
      }
    }
    return nullptr;
  }
  static void Mark(TQdWB *Browser) { Eval(Browser, QStringLiteral("window.mark = 1; 1")); }
  static bool Marked(TQdWB *Browser) { return Eval(Browser, QStringLiteral("window.mark === 1")).ToBool(); }
};

TEST_F(ShortcutTableTest, EveryRowActsOnTheRealWindow) {
  TQdWB *second = OpenLoaded(QStringLiteral("qd://pw/tab.htm"), QStringLiteral("tab page"));
  ASSERT_NE(second, nullptr);
  // Ctrl+R reloads the active page only; Shift+F5 every page.
  Mark(FOpener);
  Mark(second);
  Key(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(Pump([second] { return !Marked(second) && second->ReadyState() == "complete"; }));
  EXPECT_TRUE(Marked(FOpener));
  Mark(second);
  Key(Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_TRUE(Pump([&] { return !Marked(FOpener) && !Marked(second); }));
  ASSERT_TRUE(Pump([&] { return FOpener->ReadyState() == "complete" && second->ReadyState() == "complete"; }));
  // Ctrl+Shift+X and Ctrl+Shift with another key do nothing; Ctrl+N and
  // Ctrl+T open a tab each.
  const int tabs = Count();
  Key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Count(), tabs);
  Key(Qt::Key_N, Qt::ControlModifier);
  Key(Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(Pump([tabs] { return Count() == tabs + 2; }));
  // Ctrl+W closes the active tab; Ctrl+Shift+T opens it again at the end.
  FWindow->MainPage()->SetActiveTab(FWindow->MainPage()->IndexOfSheet(TqdMainPage::SheetOfBrowser(second)));
  Key(Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(Pump([tabs] { return Count() == tabs + 1; }));
  Key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(Pump([tabs] { return Count() == tabs + 2; }));
  EXPECT_EQ(FWindow->MainPage()->GetSheet(Count() - 1)->GetInfo(QStringLiteral("URL")),
            QStringLiteral("qd://pw/tab.htm"));
  // F11 enters full screen, Esc leaves it; Esc outside full screen stops the page.
  Key(Qt::Key_F11);
  EXPECT_TRUE(Pump([] { return FWindow->FullScreen(); }));
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Pump([] { return !FWindow->FullScreen(); }));
  FWindow->MainPage()->SetActiveTab(0);
  TQdWB *slow = Active();
  slow->NavigateUrl(FOther->Url("/slow"));
  ASSERT_TRUE(Pump([slow] { return slow->Busy(); }));
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Pump([slow] { return !slow->Busy(); }));
  EXPECT_FALSE(FWindow->FullScreen());
  // Ctrl+L lifts the page's blockers.
  slow->NavigateUrl(QStringLiteral("qd://pw/tab.htm"));
  ASSERT_TRUE(Pump([slow] { return slow->ReadyState() == "complete" && slow->DocumentTitle() == "tab page"; }));
  Eval(slow, QStringLiteral("document.onselectstart = function () { return false; }; 1"));
  Key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(Pump([slow] { return Eval(slow, QStringLiteral("document.onselectstart === null")).ToBool(); }));
  // Ctrl+I shows the page's properties; Ctrl+S the save dialog.
  Key(Qt::Key_I, Qt::ControlModifier);
  ASSERT_TRUE(Pump([] { return TopLevel("pageProperties") != nullptr; }));
  QWidget *properties = TopLevel("pageProperties");
  EXPECT_TRUE(properties->findChildren<QLabel *>().size() > 0);
  // Each value with its label, the date and the button in the interface
  // language.
  QString shown;
  for (QLabel *label : properties->findChildren<QLabel *>()) {
    shown += label->text() + QLatin1Char('\n');
  }
  EXPECT_TRUE(shown.contains(QString::fromUtf8("地址：qd://pw/tab.htm"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("标题：tab page"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QRegularExpression(QString::fromUtf8("大小：\\d+ 字节")))) << shown.toStdString();
  EXPECT_TRUE(
      shown.contains(QRegularExpression(QString::fromUtf8("修改时间：\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}"))))
      << shown.toStdString();
  EXPECT_EQ(properties->windowTitle(), QString::fromUtf8("网页属性"));
  bool ok = false;
  for (QAbstractButton *button : properties->findChildren<QAbstractButton *>()) {
    ok = ok || button->text() == QString::fromUtf8("确定");
  }
  EXPECT_TRUE(ok);
  properties->grab().save(qdwindow::ScreenshotPath(QStringLiteral("page_properties")));
  properties->close();
  Key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(Pump([] { return TopLevel("QFileDialog") != nullptr; }));
  qobject_cast<QDialog *>(TopLevel("QFileDialog"))->reject();
  ASSERT_TRUE(Pump([] { return TopLevel("QFileDialog") == nullptr; }));
  FWindow->activateWindow();
  Active()->setFocus();
  // Ctrl+Shift+W closes every tab.
  Key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(Pump([] { return Count() <= 1; }));
}

}  // namespace
}  // namespace window_popupapi_test
