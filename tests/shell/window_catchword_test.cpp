// Catch word with the real engine: a page of paragraphs, an input, a text
// area, a picture, a frame of its own origin and one of another; simulated
// mouse moves over them, a selection, the note's stop and save.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "common/servers/qdHttpTestServer.h"
#include "common/uPublicDef.h"
#include "controls/uQdTheme.h"
#include "shell/fCatchWord.h"
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "support/qdTestSupport.h"

namespace {

class CatchWordWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWindow = TqdForm::Create<TQDMainFrm5>();
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->resize(1100, 760);
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    if (FWindow->CatchingWords()) {
      FWindow->StopCatchWord();
    }
    FWindow->CloseAllTabs();
    qdweb::Pump([] { return false; }, 100);
    delete FWindow;
    FWindow = nullptr;
  }

  // The page: its frames from the test server, one of its own origin
  // (127.0.0.1) and one of another (localhost).
  static TQdWB *OpenPage() {
    qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
    EXPECT_TRUE(server.Ready());
    const QString same = qdweb::HtmlPage(
        server.Http(QString()),
        QStringLiteral("<html><head><meta charset=\"utf-8\"><title>同源</title></head><body style=\"margin:0\">"
                       "<p id=\"s\" style=\"margin:0;height:60px\">同源框架的文字</p></body></html>"));
    QString cross = qdweb::HtmlPage(
        server.Http(QString()),
        QStringLiteral("<html><head><meta charset=\"utf-8\"><title>异源</title></head><body style=\"margin:0\">"
                       "<p id=\"c\" style=\"margin:0;height:60px\">异源框架的文字</p></body></html>"));
    cross.replace(QStringLiteral("//127.0.0.1:"), QStringLiteral("//localhost:"));
    const QString page = qdweb::HtmlPage(server.Http(QString()), QStringLiteral(R"(<html><head><meta charset="utf-8">
<title>抓字测试</title><style>body{margin:0} .b{display:block;margin:0;height:40px;width:400px}</style>
<script>
window.seen = [];
var add = EventTarget.prototype.addEventListener;
EventTarget.prototype.addEventListener = function (n) { window.seen.push(n); return add.apply(this, arguments); };
</script></head><body>
<p id="p1" class="b">第一段：春眠不觉晓</p>
<p id="p2" class="b">第二段：处处闻啼鸟</p>
<input id="i" class="b" value="输入框的值">
<textarea id="t" class="b">文本区的值</textarea>
<img id="g" class="b" src="%1">
<iframe id="fs" class="b" style="height:60px" src="%2"></iframe>
<iframe id="fc" class="b" style="height:60px" src="%3"></iframe>
<div id="big" class="b"></div>
</body></html>)")
                                                              .arg(server.Http(QStringLiteral("/img.png")), same, cross));
    TqdTabSheet *sheet = FWindow->OpenTab(page);
    TQdWB *browser = sheet->Browser();
    EXPECT_TRUE(qdweb::Pump([&] {
      return browser->ReadyState() == QLatin1String("complete") &&
             qdweb::Eval(*browser, QStringLiteral("document.readyState === 'complete'")).toBool();
    }));
    return browser;
  }

  // The centre of the element in the browser's view.
  static QPoint Centre(TQdWB &Browser, const QString &Id) {
    const QVariant r = qdweb::Eval(Browser, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                           ".getBoundingClientRect();return [r.left+r.width/2,"
                                                           "r.top+r.height/2];})()")
                                                .arg(Id));
    const QVariantList xy = r.toList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
  }
  // Moves the mouse onto the point (by a pixel each side, so the page sees moves) and waits for the report.
  static bool MoveTo(TQdWB &Browser, QPoint At, const QString &Tag) {
    QWidget *view = Browser.focusProxy();
    const qint64 before = Browser.CatchWordReport().Serial;
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    while (clock.elapsed() < qdweb::WaitBoundMs) {
      QTest::mouseMove(view, At + QPoint(step++ % 2, 0));
      if (qdweb::Pump(
              [&] {
                const TCatchWordReport &report = Browser.CatchWordReport();
                return report.Serial != before && report.Tag == Tag && !report.Selection;
              },
              300)) {
        return true;
      }
    }
    return false;
  }
  static QString Memo() { return FWindow->CatchWordFrm()->Memo()->toPlainText(); }

  static TQDMainFrm5 *FWindow;
};
TQDMainFrm5 *CatchWordWindowTest::FWindow = nullptr;

TEST_F(CatchWordWindowTest, MovesFillTheNoteASelectionWinsAndTheSameElementIsFedOnce) {
  TQdWB *browser = OpenPage();
  ASSERT_NE(browser, nullptr);
  // The address as the page has it (fully encoded).
  const auto url = [browser] { return browser->CatchWordReport().Url; };
  FWindow->BrowserUnderMouse = [browser] { return browser; };
  FWindow->StartCatchWord();
  ASSERT_NE(FWindow->CatchWordFrm(), nullptr);
  EXPECT_TRUE(FWindow->CatchWordFrm()->isVisible());
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragMoveCursor);
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("hold mouse to capture the text"));

  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  const struct {
    const char *Id;
    const char *Tag;
    QString Text;
    QString Title;
  } cases[] = {
      {"p1", "P", QStringLiteral("第一段：春眠不觉晓"), QStringLiteral("抓字测试")},
      {"i", "INPUT", QStringLiteral("输入框的值"), QStringLiteral("抓字测试")},
      {"t", "TEXTAREA", QStringLiteral("文本区的值"), QStringLiteral("抓字测试")},
      {"g", "IMG", server.Http(QStringLiteral("/img.png")), QStringLiteral("抓字测试")},
      {"p2", "P", QStringLiteral("第二段：处处闻啼鸟"), QStringLiteral("抓字测试")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Id);
    ASSERT_TRUE(MoveTo(*browser, Centre(*browser, QLatin1String(c.Id)), QLatin1String(c.Tag)));
    FWindow->FeedCatchWord();
    EXPECT_TRUE(url().startsWith(server.Http(QStringLiteral("/html?"))));
    EXPECT_EQ(Memo(), url() + QStringLiteral("\n\n") + c.Text);
    EXPECT_EQ(FWindow->CatchWordFrm()->TitleEdit()->text(), c.Title);
  }
  // Inside a frame of the same origin its own document reports.
  ASSERT_TRUE(MoveTo(*browser, Centre(*browser, QStringLiteral("fs")), QStringLiteral("P")));
  FWindow->FeedCatchWord();
  EXPECT_TRUE(Memo().endsWith(QStringLiteral("\n\n同源框架的文字"))) << Memo().toStdString();
  EXPECT_EQ(FWindow->CatchWordFrm()->TitleEdit()->text(), QStringLiteral("同源"));
  // A new title of the page while catching.
  FWindow->CatchWordTitleChanged(QStringLiteral("新标题"));
  EXPECT_EQ(FWindow->CatchWordFrm()->TitleEdit()->text(), QStringLiteral("新标题"));
  // The same element again is not handed over twice: the user's edit stays.
  FWindow->CatchWordFrm()->Memo()->setPlainText(QStringLiteral("edited"));
  FWindow->FeedCatchWord();
  EXPECT_EQ(Memo(), QStringLiteral("edited"));

  // The cross-origin frame reports for itself.
  const QPoint frame = Centre(*browser, QStringLiteral("fc"));
  ASSERT_TRUE(MoveTo(*browser, frame, QStringLiteral("P")));
  FWindow->FeedCatchWord();
  EXPECT_TRUE(Memo().endsWith(QStringLiteral("\n\n异源框架的文字"))) << Memo().toStdString();
  EXPECT_TRUE(Memo().startsWith(QStringLiteral("http://localhost:"))) << Memo().toStdString();
  EXPECT_EQ(FWindow->CatchWordFrm()->TitleEdit()->text(), QStringLiteral("异源"));

  // A selection wins over the element under the mouse.
  qdweb::Eval(*browser, QStringLiteral("var r=document.createRange();r.selectNodeContents(document.getElementById('p1'));"
                                       "getSelection().removeAllRanges();getSelection().addRange(r);"));
  ASSERT_TRUE(qdweb::Pump([&] { return browser->CatchWordReport().Selection; }));
  FWindow->FeedCatchWord();
  EXPECT_EQ(Memo(), url() + QStringLiteral("\n\n第一段：春眠不觉晓"));
  qdweb::Eval(*browser, QStringLiteral("getSelection().removeAllRanges();"));

  // The page's own scripts never saw the listener.
  EXPECT_EQ(qdweb::Eval(*browser, QStringLiteral("window.seen.indexOf('mousemove')")).toInt(), -1);
  EXPECT_EQ(qdweb::Eval(*browser, QStringLiteral("window.seen.indexOf('selectionchange')")).toInt(), -1);

  // A text of 10 MB is capped at 1 MiB (its speed is the benchmark's).
  qdweb::Eval(*browser, QStringLiteral("document.getElementById('big').textContent='字'.repeat(10*1024*1024);"));
  ASSERT_TRUE(MoveTo(*browser, Centre(*browser, QStringLiteral("big")), QStringLiteral("DIV")));
  EXPECT_EQ(browser->CatchWordReport().Text.size(), 1 << 20);
  FWindow->FeedCatchWord();
  EXPECT_EQ(Memo().size(), url().size() + 2 + (1 << 20));

  // Alt saves; the note is the file's text.
  const QString dir = QDir::cleanPath(qdtest::FreshDir(QStringLiteral("catchwords")));
  SettingValue(QString(), QStringLiteral("catchword_dir"), dir, true);
  FWindow->CatchWordFrm()->Memo()->setPlainText(QStringLiteral("要保存的笔记"));
  FWindow->SaveCatchWord();
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("保存成功"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);
  SettingValue(QString(), QStringLiteral("catchword_dir"), QStringLiteral(" "), true);

  // A second start changes nothing; one stop restores the cursor.
  FWindow->StartCatchWord();
  // Stopping keeps a note that holds text; a blank one closes its window once.
  FWindow->StopCatchWord();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(FWindow->CatchWordFrm()->isVisible());
  FWindow->StartCatchWord();
  FWindow->CatchWordFrm()->Memo()->clear();
  FWindow->StopCatchWord();
  EXPECT_FALSE(FWindow->CatchWordFrm()->isVisible());
  EXPECT_FALSE(FWindow->CatchingWords());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Closing the note stops catching.
  FWindow->StartCatchWord();
  FWindow->CatchWordFrm()->close();
  EXPECT_FALSE(FWindow->CatchingWords());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  FWindow->BrowserUnderMouse = nullptr;
}

}  // namespace
