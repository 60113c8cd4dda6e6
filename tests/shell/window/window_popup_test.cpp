// Pop-up browser windows and script notices in the real main window,
// offscreen, against a loopback page server: notices with their clicks,
// time-out and close command; pop-ups by every position code, with the url
// and referer reaching the server, the title as caption, the close query's
// answers, closeCallback once, a modal pop-up while a second tab is served,
// and the opener closed first. The plain rules (place, size, answers,
// notice options) are tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "shell/popup/fWindow.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_popup_test {
namespace {

using qdwindow::Pump;

// Serves the opener and pop-up pages and records each request's referer.
class TPageServer {
 public:
  // The handler below captures this, so the object has to stay at one address; the fixture holds
  // it by pointer and never copies it.
  TPageServer() {
    FServer.Pages.insert(QStringLiteral("/opener.html"),
                         R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>opener</title></head><body>
<script>
window.callbacks = 0; window.clicks = []; window.noticeClosed = 0;
function hello(x) { window.greeted = x; return 1; }
function give(o) { window.external.give(o); }
</script></body></html>)");
    // The url's fragment picks how the page answers the close query, so "#false" gives mode
    // "false". Mode "none" defines no onClose at all, and a mode without its own branch answers
    // true. The counter goes up before the answer is chosen, so a query that throws is counted
    // too.
    FServer.Pages.insert(QStringLiteral("/popup.html"),
                         R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>弹出窗口 Popup</title></head><body>
<h1>弹出窗口</h1><script>
window.asked = 0;
var mode = location.hash.slice(1);
if (mode !== 'none') window.onClose = function (w) {
  window.asked++; window.lastArg = typeof w === 'string' ? w : 'object';
  if (mode === 'false') return false;
  if (mode === 'undefined') return;
  if (mode === 'null') return null;
  if (mode === 'throw') throw new Error('no');
  return true;
};
</script></body></html>)");
    // Records only: it writes nothing to the socket and returns false, and the tests still receive
    // the pages registered above.
    FServer.Handler = [this](QTcpSocket *, const qdwindow::TLoopRequest &Request) {
      // A later request for the same path replaces the entry, while one without a referer leaves
      // the earlier value standing.
      if (const QByteArray referer = Request.Header("referer"); !referer.isEmpty()) {
        Referers.insert(Request.Path, QString::fromLatin1(referer));
      }
      return false;
    };
  }
  QString Url(const QString &Path) const { return FServer.Url(Path); }
  QHash<QString, QString> Referers;  // path -> referer

 private:
  // Declared after Referers, so it is destroyed first and its handler cannot meet a dead table.
  qdwindow::TLoopServer FServer;
};

// One server and one main window last for the whole suite; each test gets a fresh opener tab.
// TearDown closes the pop-ups a test left open, which matters because OpenPopup takes the first
// window in the list as its own.
class PopupWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FServer = new TPageServer;
    FWindow = qdwindow::ShowMainWindow(QSize(1000, 650));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    // The window goes before the server, so no page is left open with its server already deleted.
    qdwindow::CloseMainWindow(FWindow);
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    FWindow->CloseAllTabs();
    // Waits until the closed tabs are really gone; one remaining tab is accepted, so tests compare
    // tab counts with a value taken at their start and not with a fixed number.
    ASSERT_TRUE(Pump([] { return FWindow->MainPage()->Count() <= 1; }));
    FOpener = FWindow->OpenTab(FServer->Url(QStringLiteral("/opener.html")))->Browser();
    FOpener->AddMethodNames({QStringLiteral("give")});
    FOpener->OnCallMethod = [this](TQdWB *, const QString &Name, Variant &, int, const TArrVar &Args) {
      // The name is registered as "give" but compared in upper case. A mismatch here would leave
      // FGiven null, and Give would then wait until its time-out.
      if (Name == QLatin1String("GIVE") && Args.value(0).IsDispatch()) {
        FGiven = std::dynamic_pointer_cast<TPageObject>(Args.value(0).ToDispatch());
      }
    };
    // The title is checked as well as the ready state, so that "complete" is known to belong to
    // the opener page.
    ASSERT_TRUE(Pump([this] { return FOpener->ReadyState() == "complete" && FOpener->DocumentTitle() == "opener"; }));
  }
  void TearDown() override { qdwindow::CloseBrowserWindows(); }
  // The page object of a script run in the opener's program world.
  TPageObjectRef Give(const QString &ObjectLiteral) {
    // Cleared first, or the wait below would be satisfied at once by the object of an earlier
    // call. The new one arrives through OnCallMethod while Pump runs. On a time-out the test is
    // marked failed and null is returned.
    FGiven.reset();
    FOpener->RunProgramScript(QStringLiteral("window.external.give(") + ObjectLiteral + QStringLiteral(");"));
    EXPECT_TRUE(Pump([this] { return FGiven != nullptr; }));
    return FGiven;
  }
  static Variant Eval(TQdWB *Browser, const QString &Code) { return qdwindow::EvalValue(Browser, Code); }
  // For pop-ups that are not modal: those return -1 at once, while a modal call would not come
  // back until its window closed. No other pop-up may be open, since entry 0 of the list is taken.
  // Options is a copy, so setting its Url leaves the caller's value alone.
  TWindowFrm *OpenPopup(const QString &Mode, TPopupWindowOptions Options = {}) {
    Options.Url = FServer->Url(QStringLiteral("/popup.html#") + Mode);
    EXPECT_EQ(OpenPopupWindow(FWindow, Options, FOpener), -1);
    TWindowFrm *window = TWindowFrm::Windows().value(0);
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(Pump([window] {
      return window->Browser()->ReadyState() == "complete" && window->Browser()->DocumentTitle().contains("Popup");
    }));
    return window;
  }

  static TQDMainFrm5 *FWindow;
  static TPageServer *FServer;
  TQdWB *FOpener = nullptr;
  TPageObjectRef FGiven;
};
TQDMainFrm5 *PopupWindowTest::FWindow = nullptr;
TPageServer *PopupWindowTest::FServer = nullptr;

TEST(PopupWindowRules, PlacesSizesAndAnswers) {
  const QRect area(0, 0, 1001, 700);
  const QSize size(300, 200);
  // With a 1001 x 700 area and a 300 x 200 window, right is 1001 - 300 = 701, bottom 700 - 200 =
  // 500 and middle 500 / 2 = 250. Codes match in either case. An unknown code gives no place even
  // with left and top set. Without a code, one given coordinate is enough and the other is
  // centred; with neither there is no place. Coordinates outside are pulled in, so -5000, 9000
  // becomes 0, 500.
  const struct {
    const char *position;
    std::optional<int> left, top;
    std::optional<QPoint> place;
  } cases[] = {
      {"tl", {}, {}, QPoint(0, 0)},    {"TC", {}, {}, QPoint(350, 0)},         {"tr", {}, {}, QPoint(701, 0)},
      {"ml", {}, {}, QPoint(0, 250)},  {"mc", {}, {}, QPoint(350, 250)},       {"mr", {}, {}, QPoint(701, 250)},
      {"bl", {}, {}, QPoint(0, 500)},  {"bc", {}, {}, QPoint(350, 500)},       {"BR", {}, {}, QPoint(701, 500)},
      {"xx", 10, 10, std::nullopt},    {nullptr, 40, {}, QPoint(40, 250)},     {nullptr, {}, 30, QPoint(350, 30)},
      {nullptr, {}, {}, std::nullopt}, {nullptr, -5000, 9000, QPoint(0, 500)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position ? c.position : "none");
    const std::optional<QString> position =
        c.position ? std::optional<QString>(QString::fromLatin1(c.position)) : std::nullopt;
    EXPECT_EQ(PopupWindowPlace(position, c.left, c.top, size, area), c.place);
  }
  // 701 / 2 = 350.5 rounds to 350; 699 / 2 = 349.5 to 350.
  EXPECT_EQ(PopupWindowPlace(QStringLiteral("mc"), {}, {}, QSize(300, 1), QRect(0, 0, 999, 1)), QPoint(350, 0));
  // Places are in the area's own coordinates: the top left of an area that starts at 100, 50 is
  // that point, not 0, 0.
  EXPECT_EQ(PopupWindowPlace(QStringLiteral("tl"), {}, {}, size, QRect(100, 50, 800, 600)), QPoint(100, 50));
  // The size is held between 100 x 60 and the area, each side by itself: 5000 x 300 loses width
  // only and becomes 1001 x 300.
  EXPECT_EQ(PopupWindowSize(QSize(1, 1), area), QSize(100, 60));
  EXPECT_EQ(PopupWindowSize(QSize(5000, 300), area), QSize(1001, 300));

  // Ok says whether the call into the page succeeded, Value what it returned.
  const auto answer = [](bool ok, Variant value) {
    TPageObject::TCallResult r;
    r.Ok = ok;
    r.Value = value;
    return r;
  };
  // Only a successful call can keep the window open, and only with false, an empty value or
  // something that converts to false, such as 0. Null, text that is no boolean and a failed call
  // all let it close, so a broken page cannot hold its window.
  EXPECT_TRUE(CloseAnswerLetsClose(answer(true, Variant(true))));
  EXPECT_FALSE(CloseAnswerLetsClose(answer(true, Variant(false))));
  EXPECT_FALSE(CloseAnswerLetsClose(answer(true, Variant())));
  EXPECT_TRUE(CloseAnswerLetsClose(answer(true, Variant::NullValue())));
  EXPECT_TRUE(CloseAnswerLetsClose(answer(false, Variant(false))));
  EXPECT_TRUE(CloseAnswerLetsClose(answer(true, Variant(QStringLiteral("not a boolean")))));
  EXPECT_FALSE(CloseAnswerLetsClose(answer(true, Variant(0))));
  // Runs one step past both ends: 1 to 5 map to the sound of that number, while -1, 0 and 6 give
  // msNone.
  for (int i = -1; i <= 6; ++i) {
    EXPECT_EQ(NoticeSound(i), i >= 1 && i <= 5 ? TMessageBeepSound(i) : msNone) << i;
  }
}

TEST_F(PopupWindowTest, NoticesShowCallBackAndClose) {
  // The callbacks write to the root element's dataset because the DOM is shared between script
  // worlds, while window variables are not; Eval can therefore read the results. Sound 9 lies
  // outside 1 to 5 and must end as msNone.
  const TPageObjectRef options = Give(QStringLiteral(
      "{title: '更新提示 Notice', content: '新的章节 <a href=\"http://127.0.0.1/book/1\">第一章</a>', "
      "optionText: '设置', sound: 9, timeout: 0, width: 260, height: 150, "
      "onClick: function (h) { var d = document.documentElement.dataset; d.clicks = (d.clicks ? d.clicks + '|' : '') + "
      "h; }, "
      "onClose: function () { var d = document.documentElement.dataset; d.closed = (+d.closed || 0) + 1; }}"));
  const int id = ScriptNoticeFromOptions(options);
  ASSERT_GT(id, ScriptNoticeIdBase);
  TqdPopWindow *notice = FindScriptNotice(id);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->CloseDelay(), 5000);  // timeout 0 keeps the default
  EXPECT_EQ(notice->PopupSound(), msNone);
  EXPECT_EQ(notice->Caption(), QStringLiteral("更新提示 Notice"));
  EXPECT_TRUE(notice->TqdAlertWindow::Options() & aoOptionsLink);
  // The geometry, the picture and the clicks below need the notice at rest, so its motion has to
  // finish first.
  ASSERT_TRUE(Pump([notice] { return notice->Motion().FullyShown; }));
  notice->grab().save(qdwindow::ScreenshotPath(QStringLiteral("script_notice")));
  // The link, found where the text shows it, and the options link.
  const TAlertGeometry geo = notice->Geometry();
  QPoint link(-1, -1);
  // Where the link lands depends on fonts and wrapping, so the text area is probed every two
  // pixels. The inner break leaves only the row; the outer loop stops because link.x() is no
  // longer negative.
  for (int y = geo.Text.top(); y < geo.Text.bottom() && link.x() < 0; y += 2) {
    for (int x = geo.Text.left(); x < geo.Text.right(); x += 2) {
      if (!notice->LinkAt(QPoint(x, y)).isEmpty()) {
        link = QPoint(x, y);
        break;
      }
    }
  }
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(notice, Qt::LeftButton, {}, link);
  QTest::mouseClick(notice, Qt::LeftButton, {}, geo.Options.center());
  // Splitting an empty string gives a length of 1, so the count reaches 2 only when both clicks
  // have been recorded. The order of the clicks is checked next, with "__option" standing for the
  // options link.
  EXPECT_TRUE(Pump(
      [&] {
        return Eval(FOpener, QStringLiteral("(document.documentElement.dataset.clicks || '').split('|').length"))
                   .ToInt() == 2;
      },
      5000));
  EXPECT_EQ(Eval(FOpener, QStringLiteral("document.documentElement.dataset.clicks")).ToString(),
            QStringLiteral("http://127.0.0.1/book/1|__option"));
  // The close command; the notice goes and onClose runs.
  CloseScriptNotice(id, QStringLiteral("open"));
  // The command "open" must leave the notice in place; only then does "close" prove anything.
  EXPECT_NE(FindScriptNotice(id), nullptr);
  CloseScriptNotice(id, QStringLiteral("close"));
  EXPECT_TRUE(Pump([id] { return FindScriptNotice(id) == nullptr; }));
  EXPECT_TRUE(Pump(
      [&] { return Eval(FOpener, QStringLiteral("+document.documentElement.dataset.closed")).ToInt() == 1; }, 5000));

  // Its own time-out closes it (short here); no option text, no options link.
  const TPageObjectRef quick = Give(QStringLiteral(
      "{title: 'quick', content: 'x', timeout: 200, "
      "onClose: function () { var d = document.documentElement.dataset; d.closed = (+d.closed || 0) + 1; }}"));
  const int second = ScriptNoticeFromOptions(quick);
  ASSERT_NE(FindScriptNotice(second), nullptr);
  EXPECT_FALSE(FindScriptNotice(second)->TqdAlertWindow::Options() & aoOptionsLink);
  EXPECT_TRUE(Pump([second] { return FindScriptNotice(second) == nullptr; }));
  // The same opener page is still loaded, so the count goes on from the first notice: 1 + 1 = 2.
  EXPECT_TRUE(Pump(
      [&] { return Eval(FOpener, QStringLiteral("+document.documentElement.dataset.closed")).ToInt() == 2; }, 5000));
  // Without an options object there is no notice, and the answer is -1 instead of an id.
  EXPECT_EQ(ScriptNoticeFromOptions(nullptr), -1);
}

TEST_F(PopupWindowTest, EveryPositionCodeTheUrlRefererAndCaption) {
  const QRect area = FWindow->screen()->availableGeometry();
  for (const char *code : {"tl", "tc", "tr", "ml", "mc", "mr", "bl", "bc", "br"}) {
    SCOPED_TRACE(code);
    TPopupWindowOptions options;
    options.Position = QString::fromLatin1(code);
    options.Width = 320;
    options.Height = 240;
    TWindowFrm *window = OpenPopup(QStringLiteral("true"), options);
    ASSERT_NE(window, nullptr);
    // The expected place is worked out from the frame, including any border and title bar, because
    // that is what has to fit the screen. The 320 x 240 asked for is the size inside the frame,
    // hence size() below.
    const std::optional<QPoint> place =
        PopupWindowPlace(options.Position, {}, {}, window->frameGeometry().size(), area);
    EXPECT_EQ(window->frameGeometry().topLeft(), *place);
    EXPECT_EQ(window->size(), QSize(320, 240));
    window->ForceClose();
    // The list must be empty before the next round, or OpenPopup could pick up the window that is
    // still closing.
    ASSERT_TRUE(Pump([] { return TWindowFrm::Windows().isEmpty(); }));
  }
  TWindowFrm *window = OpenPopup(QStringLiteral("true"));
  // A fragment is not sent to the server, so every mode is recorded under /popup.html. The
  // opener's full address is expected, not just its origin.
  EXPECT_EQ(FServer->Referers.value(QStringLiteral("/popup.html")), FServer->Url(QStringLiteral("/opener.html")));
  EXPECT_TRUE(Pump([window] { return window->windowTitle() == QStringLiteral("弹出窗口 Popup"); }));
  window->grab().save(qdwindow::ScreenshotPath(QStringLiteral("popup_window")));
  // A page resizing its window.
  Eval(window->Browser(), QStringLiteral("window.resizeTo(420, 300); 1"));
  // The arguments act as the new size, not as an amount to add: the window ends at exactly 420 x
  // 300.
  window->WBResizeBy(420, 300);
  EXPECT_EQ(window->size(), QSize(420, 300));
}

TEST_F(PopupWindowTest, CloseAnswersDecideAndCloseCallbackRunsOnce) {
  // Undefined and null differ: a handler that returns nothing keeps the window open, while an
  // explicit null lets it close. A page that throws or has no handler cannot block the close.
  const struct {
    const char *mode;
    bool closes;
  } cases[] = {{"false", false}, {"undefined", false}, {"null", true}, {"throw", true}, {"none", true}, {"true", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // All cases share one opener page, so the count is set back to 0 for each.
    Eval(FOpener, QStringLiteral("document.documentElement.dataset.callbacks = 0; 1"));
    TPopupWindowOptions options;
    options.Options = Give(QStringLiteral(
        "{closeCallback: function (w) { var d = document.documentElement.dataset; d.callbacks = +d.callbacks + 1; "
        "d.cbArg = typeof w === 'string' ? w : 'object'; }}"));
    // The QPointer turns null when the window is deleted, which is how the test sees that it has
    // closed.
    QPointer<TWindowFrm> window = OpenPopup(QString::fromLatin1(c.mode), options);
    ASSERT_TRUE(window);
    // Esc first, then the close button's request, then the page's own close.
    QTest::keyClick(window->Browser()->focusProxy() ? window->Browser()->focusProxy() : window.data(), Qt::Key_Escape);
    if (c.closes) {
      EXPECT_TRUE(Pump([&] { return window.isNull(); }));
    } else {
      // The count shows that the page was asked, not that its answer has come back, so the wait
      // after it is needed too.
      EXPECT_TRUE(Pump([&] { return Eval(window->Browser(), QStringLiteral("window.asked")).ToInt() == 1; }));
      qdwindow::Wait(200);  // fixed: a close after the answer would come within it
      EXPECT_FALSE(window.isNull());
    }
    if (window) {
      EXPECT_EQ(Eval(window->Browser(), QStringLiteral("window.asked")).ToInt(), 1);
      // A refusal settles only that attempt: the next close asks the page again, once, taking the
      // count from 1 to 2.
      window->close();
      EXPECT_TRUE(Pump([&] { return Eval(window->Browser(), QStringLiteral("window.asked")).ToInt() == 2; }));
      qdwindow::Wait(200);  // fixed: a close after the answer would come within it
      EXPECT_TRUE(window);
      EXPECT_EQ(Eval(window->Browser(), QStringLiteral("window.asked")).ToInt(), 2);
      // Both pages show one origin: the opener's window proxy.
      EXPECT_EQ(Eval(window->Browser(), QStringLiteral("window.lastArg")).ToString(), QStringLiteral("object"));
      // A refused close must not run closeCallback; it belongs to the real end of the window.
      EXPECT_EQ(Eval(FOpener, QStringLiteral("+document.documentElement.dataset.callbacks")).ToInt(), 0);
      // Closes the window even though this page refuses each query.
      window->ForceClose();
      ASSERT_TRUE(Pump([&] { return window.isNull(); }));
    }
    // Reached by both paths, the page's consent and the forced close; each must run the callback
    // exactly once.
    EXPECT_TRUE(
        Pump([&] { return Eval(FOpener, QStringLiteral("+document.documentElement.dataset.callbacks")).ToInt() == 1; },
             5000));
    qdwindow::Wait(200);  // fixed: a second callback would come within it
    EXPECT_EQ(Eval(FOpener, QStringLiteral("+document.documentElement.dataset.callbacks")).ToInt(), 1);
    EXPECT_EQ(Eval(FOpener, QStringLiteral("document.documentElement.dataset.cbArg")).ToString(),
              QStringLiteral("object"));
  }
}

TEST_F(PopupWindowTest, APageClosingItselfAndTheOpenerClosedFirst) {
  TPopupWindowOptions options;
  // A callback that throws must neither keep the window open nor touch the main window's tabs.
  options.Options = Give(QStringLiteral("{closeCallback: function () { throw new Error('callback fails'); }}"));
  const int tabs = FWindow->MainPage()->Count();
  QPointer<TWindowFrm> window = OpenPopup(QStringLiteral("true"), options);
  Eval(window->Browser(), QStringLiteral("window.close(); 1"));
  EXPECT_TRUE(Pump([&] { return window.isNull(); }));
  qdwindow::Wait(200);                            // fixed: a tab closed by the failing callback would go within it
  EXPECT_EQ(FWindow->MainPage()->Count(), tabs);  // no tab closed

  // The opener's tab goes first (another tab stays): the window still asks
  // its page and closes.
  FWindow->OpenTab(FServer->Url(QStringLiteral("/opener.html?other")));
  window = OpenPopup(QStringLiteral("true"), TPopupWindowOptions{});
  FWindow->MainPage()->CloseTab(FWindow->MainPage()->IndexOfSheet(TqdMainPage::SheetOfBrowser(FOpener)));
  // The close is requested only after the pop-up has lost its opener, so it really runs without
  // one. FOpener now refers to a closed tab and is not used again here; SetUp assigns a new one.
  ASSERT_TRUE(Pump([&] { return window->Opener() == nullptr; }));
  window->RequestClose();
  EXPECT_TRUE(Pump([&] { return window.isNull(); }));
}

TEST_F(PopupWindowTest, ModalPopupServesOtherTabsAndAnswersAfterTheClose) {
  const QString second = FServer->Url(QStringLiteral("/opener.html?second"));
  int result = 0;
  bool returned = false;
  bool servedMeanwhile = false;
  // The modal call blocks until its window closes, so it is started from a timer inside the Pump
  // below. The poll timer keeps firing in the modal call's own event loop and does the rest of the
  // test from there.
  QTimer::singleShot(0, [&] {
    TPopupWindowOptions options;
    options.Url = FServer->Url(QStringLiteral("/popup.html#true"));
    options.Modal = true;
    result = OpenPopupWindow(FWindow, options, FOpener);
    returned = true;
  });
  // Inside the modal call, once its window is up however busy the machine:
  // the pop-up loads and a second tab is served.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TWindowFrm *window = TWindowFrm::Windows().value(0);
    if (!window) {
      return;
    }
    // Stopped before the steps below so that they run once; a later tick could find the window
    // closing or gone.
    poll.stop();
    Pump([window] { return window->Browser()->DocumentTitle().contains("Popup"); });
    TqdTabSheet *sheet = FWindow->OpenTab(second);
    // Returned is read after the wait, so a true result means the second tab was loaded while the
    // modal call was still blocking.
    servedMeanwhile = Pump([sheet] { return sheet->Browser()->DocumentTitle() == "opener"; }) && !returned;
    // The pop-up must have a renderer process of its own, although both pages come from the same
    // server.
    EXPECT_NE(window->Browser()->page()->renderProcessPid(), FOpener->page()->renderProcessPid());
    // The page answers true, so this closes the window and lets the blocked call return.
    window->RequestClose();
  });
  poll.start();
  ASSERT_TRUE(Pump([&] { return returned; }));
  EXPECT_TRUE(servedMeanwhile);
  // A modal call reports its result only after the window is gone.
  EXPECT_EQ(result, TWindowFrm::ClosedModalResult);
  EXPECT_TRUE(TWindowFrm::Windows().isEmpty());
}

}  // namespace
}  // namespace window_popup_test
