// Catch word with the real engine: a page of paragraphs, an input, a text
// area, a picture, a frame of its own origin and one of another; simulated
// mouse moves over them, a selection, the note's stop and save.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "common/servers/qdHttpTestServer.h"
#include "common/uPublicDef.h"
#include "controls/uQdTheme.h"
#include "shell/capture/fCatchWord.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_catchword_test {
namespace {

class CatchWordWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWindow = qdwindow::ShowMainWindow(QSize(1100, 760));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    if (FWindow->CatchingWords()) {
      FWindow->StopCatchWord();
    }
    qdwindow::CloseMainWindow(FWindow);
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
    const QString page =
        qdweb::HtmlPage(server.Http(QString()), QStringLiteral(R"(<html><head><meta charset="utf-8">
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
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("按住鼠标不放，抓取页面上的文字"));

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
  qdweb::Eval(*browser,
              QStringLiteral("var r=document.createRange();r.selectNodeContents(document.getElementById('p1'));"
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
  ASSERT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);
  EXPECT_EQ(FWindow->StatusText().trimmed(),
            QStringLiteral("保存成功：") + dir + QLatin1Char('/') + QDir(dir).entryList(QDir::Files).value(0));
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

// Ctrl and Alt as the window system reports their own press (without their
// flag): they stop and save, and the status line says so (where the note
// went); the note stands clear of the status line of a maximised window.
TEST_F(CatchWordWindowTest, CtrlAndAltSayWhatTheyDidAndTheNoteKeepsClearOfTheStatusLine) {
  FWindow->showMaximized();
  ASSERT_TRUE(qdweb::Pump([] { return FWindow->isMaximized(); }));
  const QString dir = QDir::cleanPath(qdtest::FreshDir(QStringLiteral("catchwords_keys")));
  SettingValue(QString(), QStringLiteral("catchword_dir"), dir, true);
  FWindow->StartCatchWord();
  FWindow->CatchWordText(QStringLiteral("笔记T"), QStringLiteral("http://127.0.0.1/x"), QStringLiteral("抓到的文字"));
  EXPECT_EQ(FWindow->StatusText().trimmed(),
            GetUIText(QStringLiteral("hole ctrl key to stop capture the text, hole alt key to save file")));
  TCatchWordFrm *note = FWindow->CatchWordFrm();
  ASSERT_TRUE(qdweb::Pump([note] { return note->isVisible(); }));
  const QRect status(FWindow->StatusPanel()->mapToGlobal(QPoint(0, 0)), FWindow->StatusPanel()->size());
  EXPECT_FALSE(note->frameGeometry().intersects(status));
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    EXPECT_TRUE(screen->availableGeometry().contains(note->frameGeometry()));
    EXPECT_EQ(note->frameGeometry().right(), screen->availableGeometry().right());
    // The screen as a user sees it: the window with the note over it.
    QImage desk(screen->geometry().size(), QImage::Format_RGB32);
    desk.fill(Qt::black);
    QPainter painter(&desk);
    painter.drawPixmap(FWindow->geometry().topLeft(), FWindow->grab());
    painter.drawPixmap(note->geometry().topLeft(), note->grab());
    painter.end();
    desk.save(qdwindow::ScreenshotPath(QStringLiteral("catchword_note_placed")));
  }

  QWidget *target = FWindow;
  QTest::keyPress(target, Qt::Key_Alt);
  QTest::keyRelease(target, Qt::Key_Alt);
  ASSERT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("笔记T.txt")});
  // One hold of Alt saves once, with a letter pressed under it or repeats.
  const auto saved = [&dir] { return QFileInfo(dir + QStringLiteral("/笔记T.txt")).lastModified(); };
  QFile::remove(dir + QStringLiteral("/笔记T.txt"));
  QTest::keyPress(target, Qt::Key_Alt);
  ASSERT_TRUE(saved().isValid());
  QFile::remove(dir + QStringLiteral("/笔记T.txt"));
  QTest::keyPress(target, Qt::Key_S, Qt::AltModifier);
  QTest::keyRelease(target, Qt::Key_S, Qt::AltModifier);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), true);
  QApplication::sendEvent(target, &repeat);
  EXPECT_FALSE(saved().isValid()) << "saved again under the same hold";
  QTest::keyRelease(target, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyPress(target, Qt::Key_Alt);
  QTest::keyRelease(target, Qt::Key_Alt);
  ASSERT_TRUE(saved().isValid());
  EXPECT_EQ(FWindow->StatusText().trimmed(),
            GetUILabel(QStringLiteral("save success")) + dir + QStringLiteral("/笔记T.txt"));
  EXPECT_TRUE(FWindow->CatchingWords());
  QTest::keyPress(target, Qt::Key_Control);
  QTest::keyRelease(target, Qt::Key_Control);
  EXPECT_FALSE(FWindow->CatchingWords());
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("停止捕获文字"));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  note->close();
  SettingValue(QString(), QStringLiteral("catchword_dir"), QStringLiteral(" "), true);
  FWindow->setWindowState(Qt::WindowNoState);
}

// In the English interface the hints, the note's caption, its label, its
// buttons' hints and its menu are English; back in Chinese, Chinese.
TEST_F(CatchWordWindowTest, TheNoteAndTheHintsFollowTheInterfaceLanguage) {
  struct TCase {
    const char *Language;
    QString Start, Caught, Caption, Label, SaveHint, Folder, Charset, Utf8;  // the charsets by their names
  };
  const TCase cases[] = {
      {"en", QStringLiteral("Hold the mouse over a page's text to catch it"),
       QStringLiteral("Text caught: press Ctrl to stop catching, Alt to save it"), QStringLiteral("Save caught text"),
       QStringLiteral("Title: "), QStringLiteral("Save"), QStringLiteral("Set the folder(&D)"),
       QStringLiteral("Set the encoding(&C)"), QStringLiteral("utf8")},
      {"zh", QStringLiteral("按住鼠标不放，抓取页面上的文字"),
       QStringLiteral("没错，您已经抓到文字，按Ctrl可停止捕捉，Alt可快速保存"), QStringLiteral("保存抓取文字"),
       QStringLiteral("标题："), QStringLiteral("保存"), QStringLiteral("设置保存目录(&D)"),
       QStringLiteral("设置保存编码(&C)"), QStringLiteral("utf8")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Language);
    SettingValue(QString(), QStringLiteral("language"), QLatin1String(c.Language), true);
    FWindow->StartCatchWord();
    EXPECT_EQ(FWindow->StatusText().trimmed(), c.Start);
    FWindow->CatchWordText(QStringLiteral("Title"), QStringLiteral("http://127.0.0.1/x"), QStringLiteral("text"));
    EXPECT_EQ(FWindow->StatusText().trimmed(), c.Caught);
    TCatchWordFrm *note = FWindow->CatchWordFrm();
    EXPECT_EQ(note->windowTitle(), c.Caption);
    const auto *label = note->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.Label);
    EXPECT_EQ(note->FindToolButton(QStringLiteral("save"))->toolTip(), c.SaveHint);
    note->CatchWordSettingsClick();
    QMenu *menu = note->PopupMenu();
    ASSERT_TRUE(qdweb::Pump([menu] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), c.Folder);
    EXPECT_EQ(menu->actions()[1]->text(), c.Charset);
    ASSERT_NE(menu->actions()[1]->menu(), nullptr);
    EXPECT_EQ(menu->actions()[1]->menu()->actions().value(0)->text(), c.Utf8);
    note->grab().save(qdwindow::ScreenshotPath(QStringLiteral("catchword_note_") + QLatin1String(c.Language)));
    menu->grab().save(qdwindow::ScreenshotPath(QStringLiteral("catchword_menu_") + QLatin1String(c.Language)));
    menu->hide();
    note->Memo()->clear();
    FWindow->StopCatchWord();
  }
  SettingValue(QString(), QStringLiteral("language"), QStringLiteral(" "), true);
}

}  // namespace
}  // namespace window_catchword_test
