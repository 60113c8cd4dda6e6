// The program's own pages in the real main window offscreen, by simulated
// input only: a book searched on the home page over the two sites of the
// local test site, added to the shelf, read (chapter 1, chapter 2 by key,
// read aloud with the word highlighted), the window started again on the
// same folders with the shelf and the place kept; the pages in Chinese and
// English at the window's smallest and largest sizes; the failures shown
// (a site answering 500, a site that does not answer, an empty chapter, a
// file that is no text); a shelf of 2,000 books. Screenshots of each step.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "fixtures/qdTestSite.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainTimer.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_pages_test {
namespace {

// Writes a site that consists of one manifest: Name is both the folder under the extension
// directory and the name attribute, Title is what the pages show. The search address stands in
// CDATA so that its "&" needs no escaping; Name and Title go in as they are and must hold no XML
// special characters. The running program learns of the site at the next
// ExtensionManage().Reload().
void WriteSite(const QString &Name, const QString &Title, const QString &SearchUrl) {
  const QString manifest = QStringLiteral(
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"%1\" title=\"%2\" "
                               "version=\"1.0\" type=\"site\">\n<url_search><![CDATA[%3]]></url_search>\n</manifest>\n")
                               .arg(Name, Title, SearchUrl);
  qdtest::WriteBytes(ExtensionDir() + Name + QStringLiteral("/manifest.xml"), manifest.toUtf8());
}

// The fixture for the cases below. It empties the store before each one and adds to the page
// helpers of its base the input, layout and address helpers the cases share. The helpers work on
// whichever page is current, so a case waits for its page to be ready before it uses them.
class ProgramPagesTest : public qdwindow::TPagesTest {
 protected:
  // Each case starts with an empty store in Chinese.
  void SetUp() override {
    // The expected texts in these cases are Chinese unless a case sets another language itself.
    Language(QStringLiteral("zh"));
    // The folder is made again at once, so that a case finds an empty store and not a missing one.
    // Cases may leave their books behind, because the next one starts here.
    QDir(AppDir() + QStringLiteral("book")).removeRecursively();
    QDir().mkpath(AppDir() + QStringLiteral("book"));
    QDir(DataDir() + QStringLiteral("catelog_tmp")).removeRecursively();
    QFile::remove(DataDir() + QStringLiteral("reader.dat"));
    QFile::remove(DataDir() + QStringLiteral("shelf.dat"));
    // An empty value is written over each setting that the cases change through the pages. Without
    // this the larger letters and the night look chosen in one case would still be there in the
    // next.
    for (const char *key : {"reader_fontsize", "reader_night", "reader_lineheight", "shelf_sort"}) {
      SettingValue(QString(), QLatin1String(key), QString(), true);
    }
  }
  // Runs also when an ASSERT leaves a case early, for example in the middle of its English round.
  void TearDown() override { Language(QStringLiteral("zh")); }

  // Writes the setting and no more; the case that goes through both languages closes and opens the
  // window afterwards.
  static void Language(const QString &Lang) { SettingValue(QString(), QStringLiteral("language"), Lang, true); }

  // Text as an input method commits it (the way Chinese is typed).
  static void Type(const QString &Text) {
    // The whole text arrives in one event without any key presses, and it goes to the element that
    // has the focus. The caller therefore has to focus the input field first.
    QInputMethodEvent commit;
    commit.setCommitString(Text);
    QApplication::sendEvent(View(), &commit);
  }
  static void Key(Qt::Key K) { QTest::keyClick(View(), K); }
  // No element of the page overlaps another of its kind, none is cut.
  static QString LayoutFaults(const QString &Selector) {
    // Elements without an offsetParent, such as hidden ones, are left out. Text wider than its box
    // counts as cut unless it is styled to end in an ellipsis. Each element is compared with the
    // later ones only, so a pair is reported once, and nested elements do not count as
    // overlapping. One pixel is allowed for rounding: with a box ending at 100, a neighbour
    // starting at 99 passes and one starting at 98 is reported if they also share height. The
    // result has one line per fault, so an empty string means none was found.
    return Js(QStringLiteral(
                  "(function(){var out=[];var es=[].slice.call(document.querySelectorAll(%1)).filter(function(e){"
                  "return e.offsetParent!==null;});es.forEach(function(e,i){var r=e.getBoundingClientRect();"
                  "if(e.scrollWidth>e.clientWidth+1&&getComputedStyle(e).textOverflow!=='ellipsis')out.push('cut:'+e.textContent);"
                  "es.slice(i+1).forEach(function(f){var s=f.getBoundingClientRect();if(e.contains(f)||f.contains(e))return;"
                  "if(r.left<s.right-1&&s.left<r.right-1&&r.top<s.bottom-1&&s.top<r.bottom-1)"
                  "out.push('overlap:'+e.textContent+'/'+f.textContent);});});return out.join('\\n');})()")
                  .arg(Quote(Selector)))
        .toString();
  }
  // The folder of a site's book is named from the lower-case address of its catalogue page. The
  // same lowering here makes the id match the folder the program creates under "book".
  static QString BookId() { return BookIdOf(TTestSiteUrl(QStringLiteral("/book/1/")).toLower()); }
  static QString TTestSiteUrl(const QString &Path) { return qdtest::TTestSite::Instance().A(Path); }
};

// The whole way of a new reader, and the second start.
TEST_F(ProgramPagesTest, ABookIsFoundKeptReadAndFoundAgainAfterARestart) {
  // An empty store: the pages say what to do.
  Open(QStringLiteral("qd://shelf/"));
  // The page fills its list by script after loading, so the texts are read only once it has set
  // this flag.
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  EXPECT_TRUE(Text(QStringLiteral("#books")).contains(QString::fromUtf8("书架是空的")));
  Shot(QStringLiteral("zh_shelf_empty"));

  Open(QStringLiteral("qd://home/"));
  EXPECT_TRUE(Text(QStringLiteral("#sites")).contains(QString::fromUtf8("测试书站")));
  EXPECT_FALSE(Text(QStringLiteral("#tip")).isEmpty());
  Shot(QStringLiteral("zh_1_home"));

  // Type the name and press Enter: the search page, results of both sites.
  Click(QStringLiteral("#key"));
  // The committed text goes to the focused element, so typing has to wait until the page reports
  // the field as active.
  ASSERT_TRUE(Wait(QStringLiteral("document.activeElement === document.getElementById('key')")));
  Type(qdwindow::TestSiteBookTitle);
  // The page handles input in its own time. Enter sent before the field holds the whole title
  // could start a search for something else.
  ASSERT_TRUE(
      Wait(QStringLiteral("document.getElementById('key').value === %1").arg(Quote(qdwindow::TestSiteBookTitle))))
      << Js(QStringLiteral("document.getElementById('key').value")).toString().toStdString();
  Key(Qt::Key_Return);
  ASSERT_TRUE(WaitPage(QStringLiteral("qd://search/")));
  // The note takes the class qd-ok when the search is over. The longer limit leaves time for the
  // fetches from both sites.
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-ok') >= 0"), 30000))
      << Text(QStringLiteral("#note")).toStdString();
  const QString progress = Text(QStringLiteral("#progress"));
  // The progress list names each site by its title; the second title is that of the other test
  // site, so both must have reported a find.
  EXPECT_TRUE(progress.contains(QString::fromUtf8("测试书站：找到"))) << progress.toStdString();
  EXPECT_TRUE(progress.contains(QString::fromUtf8("测试书站（直达）：找到"))) << progress.toStdString();
  const QString first = Text(QStringLiteral(".search-book"));
  EXPECT_TRUE(first.contains(qdwindow::TestSiteBookTitle)) << first.toStdString();
  // Both sites offer the same book, and the page joins them into one entry with a tag for each.
  // Entries left unjoined would show a single tag here.
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('.search-book').querySelectorAll('.qd-tag').length")).toInt(), 2)
      << "one book, both sites";
  EXPECT_EQ(LayoutFaults(QStringLiteral(".qd-tag,.qd-title,button")), QString());
  Shot(QStringLiteral("zh_2_search"));

  // Add it to the shelf: its folder is made and the button says so.
  Click(QStringLiteral(".search-book .search-add"));
  // Adding has to fetch from the site first, and the button changes its text when that is done.
  // The check for book.json on disk is valid only after this wait.
  ASSERT_TRUE(Wait(QStringLiteral("document.querySelector('.search-book .search-add').textContent === '%1'")
                       .arg(QString::fromUtf8("已在书架")),
                   30000))
      << Text(QStringLiteral(".search-book")).toStdString();
  EXPECT_TRUE(QFileInfo::exists(AppDir() + QStringLiteral("book/") + BookId() + QStringLiteral("/book.json")));
  Shot(QStringLiteral("zh_3_added"));

  // Open it: chapter 1, its paragraphs kept.
  Click(QStringLiteral(".search-book .search-read"));
  ASSERT_TRUE(WaitPage(QStringLiteral("qd://reader/")));
  // readerPainted counts the chapters painted since this page was loaded. A newly opened reader is
  // therefore awaited with 1, and the first turn to another chapter with 2.
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第一章 启程"));
  // The title has its own element, so the two paragraphs counted are the text of the chapter
  // alone.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#chapterText p').length")).toInt(), 2);
  EXPECT_TRUE(Text(QStringLiteral("#chapterText p")).contains(QString::fromUtf8("飞船离开港口的时候")));
  Shot(QStringLiteral("zh_4_chapter1"));

  // Chapter 2 by the Right key, fetched ahead already.
  ASSERT_TRUE(Wait(QStringLiteral("true"), 100));
  // A click on plain text gives the page the focus without leaving it on a button, so the key that
  // follows reaches the reader.
  Click(QStringLiteral("#chapterTitle"));
  Key(Qt::Key_Right);
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 2"))) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第二章 星图"));
  Shot(QStringLiteral("zh_5_chapter2"));

  // Read aloud: the word being read is selected inside the chapter.
  Click(QStringLiteral("#speak"));
  // The result is kept and not asserted at once, because a machine may have no voice installed.
  // The condition asks for a selection that is not empty and whose start lies inside the chapter,
  // so text selected elsewhere does not count.
  const bool spoke = Wait(QStringLiteral("(function(){var s=getSelection();return s.rangeCount>0&&String(s).length>0&&"
                                         "document.getElementById('chapterText').contains(s.anchorNode);})()"),
                          30000);
  // Read after the wait, when the page has had time to report a missing voice. Only that message
  // excuses the lack of a selection; any other reason fails the test with the note's text.
  const bool noVoice = Text(QStringLiteral("#note")).contains(QString::fromUtf8("没有可用的语音"));
  if (!noVoice) {
    EXPECT_TRUE(spoke) << Text(QStringLiteral("#note")).toStdString();
    Shot(QStringLiteral("zh_6_speaking"));
    // The same button stops the reading, so that no speech runs on into the restart below.
    Click(QStringLiteral("#speak"));
  }

  // The program starts again on the same folders.
  CloseWindow();
  // The window and its pages are made anew within the same test process. The pages' script state
  // is gone, so the shelf and the place have to come from what the program kept outside them.
  OpenWindow();
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  const QString shelf = Text(QStringLiteral("#books"));
  EXPECT_TRUE(shelf.contains(qdwindow::TestSiteBookTitle)) << shelf.toStdString();
  // Nothing but turning to chapter 2 recorded this place; there was no step to save it.
  EXPECT_TRUE(shelf.contains(QString::fromUtf8("读到第 2 章 / 共 12 章"))) << shelf.toStdString();
  Shot(QStringLiteral("zh_7_shelf_after_restart"));
  Open(QStringLiteral("qd://home/"));
  EXPECT_TRUE(Text(QStringLiteral("#recent")).contains(QString::fromUtf8("接着读第 2 章")))
      << Text(QStringLiteral("#recent")).toStdString();
  // The button leads to the reader without the test naming a chapter, so the title checked below
  // proves that the kept place was used.
  Click(QStringLiteral("#recent button"));
  ASSERT_TRUE(WaitPage(QStringLiteral("qd://reader/")));
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第二章 星图"));
  Shot(QStringLiteral("zh_8_reader_after_restart"));
}

}  // namespace

namespace {

// A stored book whose first chapter holds Chars characters in paragraphs
// of 100: an imported book whose chapter file is then made long.
QString LongBook(int Chars, int *Characters, int *Paragraphs) {
  // The import splits the file at its two heading lines and gives a valid book with a catalogue.
  // Then the text file of the first chapter is overwritten with the long text, while the catalogue
  // stays as it was. The second chapter remains short, so the caller can tell by its text that the
  // page has turned. Both output pointers are written without a check and must not be null; the
  // caller deletes the book by the returned id.
  const QString file = DataDir() + QStringLiteral("pages/long.txt");
  qdtest::WriteBytes(file, QString::fromUtf8("第1章 长章\r\n开头。\r\n第2章 短章\r\n结尾。\r\n").toUtf8());
  const QString id = TReadThread::ImportBook(file, QString::fromUtf8("长篇测试"));
  QString text;
  const QString line = QString::fromUtf8("长路漫漫，他们一直向前走，看见山，看见海，也看见城市的灯火一点点亮起来。");
  // Each round adds 99 characters and a line break, 101 in all. For 20000 characters, 198 rounds
  // give 19998, which is too few, so a 199th is added and the text is cut back to the exact length
  // later.
  for (int n = 0; text.size() < Chars; ++n) {
    QString para = QStringLiteral("%1 ").arg(n + 1);
    // The line has 36 characters, so a paragraph that begins with "1 " grows from 2 to 38, 74 and
    // 110 before it is cut to 99. The number in front makes each paragraph different.
    while (para.size() < 99) {
      para += line;
    }
    text += para.left(99) + QStringLiteral("\r\n");
  }
  const QString dir = TReadThread::GetBookDir(id, QString());
  // A chapter's file name begins with its number and a dash; the rest is matched by the pattern.
  // The dash keeps a chapter such as 11 from matching.
  for (const QString &name : QDir(dir).entryList({QStringLiteral("1-*.txt")})) {
    qdtest::WriteBytes(dir + name, text.left(Chars).toUtf8());
  }
  // Both counts are taken from the cut text, since that is what the file holds. For 20000 the last
  // paragraph is just "19", the start of "199 ". That makes 199 paragraphs and 198 * 98 + 2 =
  // 19406 characters without white space, the form in which the page's text is counted too.
  const QString kept = text.left(Chars);
  *Characters = static_cast<int>(QString(kept).remove(QRegularExpression(QStringLiteral("\\s"))).size());
  *Paragraphs = static_cast<int>(kept.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size());
  return id;
}

// Goes through four rounds, two languages by two window sizes, and in each one visits the home,
// search, reader and shelf pages with a layout check and a screenshot. The long book is imported
// once and serves all rounds, which is why the reader is opened with an explicit chapter. The
// window's size and the language are put back at the end.
TEST_F(ProgramPagesTest, ThePagesInEnglishAndChineseAtTheSmallestAndLargestSizeWithALongChapter) {
  int characters = 0;
  int paragraphs = 0;
  const QString id = LongBook(20000, &characters, &paragraphs);
  for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
    // Set before the window is opened again, so that the window and its pages start in this
    // language.
    Language(lang);
    CloseWindow();
    OpenWindow();
    for (const bool smallest : {true, false}) {
      if (smallest) {
        // The window is first brought out of any maximized state, so that the resize applies to
        // the size it is shown with.
        FWindow->showNormal();
        FWindow->resize(FWindow->minimumSize());
      } else {
        FWindow->showMaximized();
      }
      // A change of size or state takes effect through window events, so they are run until the
      // window reports what was asked for. Measuring the layout earlier would measure the old
      // size.
      qdwindow::Pump(
          [smallest] { return smallest ? FWindow->size() == FWindow->minimumSize() : FWindow->isMaximized(); });
      const QString size = smallest ? QStringLiteral("min") : QStringLiteral("max");
      Open(QStringLiteral("qd://home/"));
      EXPECT_EQ(Text(QStringLiteral("h1")),
                lang == QLatin1String("en") ? QStringLiteral("Quenda Reader") : QString::fromUtf8("Quenda 阅读"));
      EXPECT_EQ(LayoutFaults(QStringLiteral("h1,input,button,.qd-tag,a,#tip")), QString()) << lang.toStdString();
      Shot(lang + QStringLiteral("_home_") + size);

      // With the key in the address the page searches by itself, without typing. The results must
      // be in before the layout is checked, because tags and progress lines come with them.
      Open(QStringLiteral("qd://search/?key=%E6%98%9F%E6%B2%B3&t=key"));
      ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-ok') >= 0"), 30000))
          << Text(QStringLiteral("#note")).toStdString();
      EXPECT_EQ(LayoutFaults(QStringLiteral(".qd-tag,.qd-title,button,.qd-progress li")), QString())
          << lang.toStdString();
      Shot(lang + QStringLiteral("_search_") + size);

      // From its first chapter each time (the place kept would open the second).
      Open(QStringLiteral("qd://reader/?id=") + id + QStringLiteral("&at=0"));
      // The page is new in each round, so its count starts again and 1 means the long chapter.
      ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000))
          << Text(QStringLiteral("#note")).toStdString();
      // White space is removed on both sides, so the line breaks that innerText puts between
      // paragraphs do not matter. A chapter cut short or painted twice would give another number
      // than the 19406 worked out in LongBook.
      EXPECT_EQ(
          Js(QStringLiteral("document.getElementById('chapterText').innerText.replace(/\\s/g,'').length")).toInt(),
          characters)
          << "every character of the chapter, each line a paragraph";
      EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#chapterText p').length")).toInt(), paragraphs);
      EXPECT_EQ(LayoutFaults(QStringLiteral(".reader-bar button,.reader-bar a")), QString()) << lang.toStdString();
      Shot(lang + QStringLiteral("_reader_long_") + size);
      // The end of the long chapter: Space there turns to the next one.
      Click(QStringLiteral("#chapterTitle"));
      // Space turns the chapter at the foot of the page, so the scrolling has to be finished
      // before it is pressed. The 4 pixels in the wait allow for fractional scroll positions.
      Key(Qt::Key_End);
      ASSERT_TRUE(Wait(QStringLiteral("scrollY + innerHeight >= document.documentElement.scrollHeight - 4")));
      Key(Qt::Key_Space);
      ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 2"))) << Text(QStringLiteral("#note")).toStdString();
      // This word is the whole text of the second chapter and does not occur in the long one.
      EXPECT_TRUE(Text(QStringLiteral("#chapterText")).contains(QString::fromUtf8("结尾")));

      Open(QStringLiteral("qd://shelf/"));
      ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
      EXPECT_EQ(LayoutFaults(QStringLiteral(".qd-title,button,select,.qd-meta")), QString()) << lang.toStdString();
      Shot(lang + QStringLiteral("_shelf_") + size);
      FWindow->CloseAllTabs();
    }
  }
  // Leaves the window at an ordinary size again after the last, maximized round.
  FWindow->showNormal();
  FWindow->resize(1100, 760);
  Language(QStringLiteral("zh"));
  TReadThread::DeleteBook(id);
}

}  // namespace

namespace {

// Takes the failures one after the other on the same window. The two failing sites exist just for
// the first part: they are removed and their work is awaited before the chapters are opened, so
// later requests involve the usual test sites alone.
TEST_F(ProgramPagesTest, FailuresAreShownWithWhatToDoNext) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  // A site answering 500 and one that does not answer within the page's time.
  WriteSite(QStringLiteral("bad500"), QString::fromUtf8("坏书站"),
            server.Http(QStringLiteral("/status?code=500&k=$utf8key")));
  WriteSite(QStringLiteral("silent"), QString::fromUtf8("慢书站"),
            server.Http(QStringLiteral("/slow?ms=60000&k=$utf8key")));
  // The manifests just written become known to the program through this; a search started earlier
  // would not ask the two sites.
  ExtensionManage().Reload();
  // The silent site answers after 60000 ms and the wait below ends after 30000. The search can
  // therefore finish in time only if the page itself gives the site up at this shorter limit.
  SettingValue(QString(), QStringLiteral("search_timeout"), QStringLiteral("2"), true);
  Open(QStringLiteral("qd://search/?key=%E6%98%9F%E6%B2%B3&t=key"));
  // Waits for the end of the busy state and not for success, so that whatever the outcome is, the
  // texts below are compared and shown.
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-busy') < 0"), 30000));
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("搜索完成")))
      << Text(QStringLiteral("#note")).toStdString();
  // An answer of 500 is reported as no result, in other words than the timeout of the silent site,
  // so the reader can tell the two cases apart.
  EXPECT_EQ(Text(QStringLiteral("li[data-site=bad500]")),
            QString::fromUtf8("坏书站：没有结果（书站没有这本书，或者没有应答）"));
  EXPECT_EQ(Text(QStringLiteral("li[data-site=silent]")), QString::fromUtf8("慢书站：超时未应答，已放弃"));
  // Exactly two lines are marked as failed, so the two ordinary sites were not drawn into the
  // failure.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.qd-progress .qd-fail').length")).toInt(), 2);
  EXPECT_TRUE(Text(QStringLiteral(".search-book")).contains(qdwindow::TestSiteBookTitle))
      << "the other sites' results stand";
  Shot(QStringLiteral("zh_fail_search"));
  // The ordinary limit comes back first. Then the folders are removed, and the reload makes the
  // program forget the two sites; without it they would still be asked in later searches.
  SettingValue(QString(), QStringLiteral("search_timeout"), QString(), true);
  for (const char *name : {"bad500", "silent"}) {
    QDir(ExtensionDir() + QLatin1String(name)).removeRecursively();
  }
  ExtensionManage().Reload();
  // Giving a site up on the page does not by itself show that its script has ended. Waiting for a
  // count of 0 proves that no such thread is left running into the next part.
  EXPECT_TRUE(qdwindow::Pump([] { return ScriptManage()->Count() == 0; })) << "the silent site's thread ended";

  // Chapters that fail: a 500 (chapter 9), a paid one (chapter 6).
  const QString book =
      QStringLiteral("qd://reader/?url=") + QUrl::toPercentEncoding(TTestSiteUrl(QStringLiteral("/book/1/")));
  // Positions in the address count from 0, so 8 is the ninth chapter, and 5 further down is the
  // sixth.
  Open(book + QStringLiteral("&t=catelog&at=8"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-error') >= 0"), 30000))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("“第九章 故障”没能打开")));
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#note button').length")).toInt(), 3)
      << "retry, another site, next";
  Shot(QStringLiteral("zh_fail_chapter500"));
  // The last of the three buttons goes on to the next chapter.
  Click(QStringLiteral("#note button:last-child"));
  // The failed chapter was never painted, so the count is still 0 on this page and the tenth
  // chapter brings it to 1.
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第十章 饼干"));

  Open(book + QStringLiteral("&t=catelog&at=5"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-error') >= 0"), 30000));
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("收费章节")))
      << Text(QStringLiteral("#note")).toStdString();

  // A chapter page without any text.
  const QString empty =
      server.Http(QStringLiteral("/html?body=%3Chtml%3E%3Cbody%3E%3Cdiv%3E%3C%2Fdiv%3E%3C%2Fbody%3E%3C%2Fhtml%3E"));
  // The address has a query of its own, already escaped. It is encoded once more as a whole, so
  // that its "&", "?" and inner escapes reach the server unchanged and are not read as parameters
  // of the reader. With t=content it is opened as a chapter page, without a catalogue.
  Open(QStringLiteral("qd://reader/?url=") + QUrl::toPercentEncoding(empty) + QStringLiteral("&t=content"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-error') >= 0"), 30000));
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("这一章在书站上是空的")))
      << Text(QStringLiteral("#note")).toStdString();
  Shot(QStringLiteral("zh_fail_empty_chapter"));

  // A file that is no text: nothing is kept, the shelf says why.
  QByteArray binary("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 4096; ++i) {
    binary.append(static_cast<char>((i * 37) % 256));
  }
  qdtest::WriteBytes(DataDir() + QStringLiteral("pages/picture.png"), binary);
  // Counted before the import and compared after it, so the check holds whatever books the store
  // already has.
  const int before =
      static_cast<int>(QDir(AppDir() + QStringLiteral("book")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  // The path is relative to the program's folder and names the file just written. The note is read
  // right after the call, without a wait, so the import has to be finished when the call returns.
  Js(QStringLiteral("shelfImport('data/pages/picture.png')"));
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("这不是文本文件")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(QDir(AppDir() + QStringLiteral("book")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), before);
  Shot(QStringLiteral("zh_fail_import"));
  FWindow->CloseAllTabs();
}

// Checks that a large shelf is shown in parts: 100 rows to a page, so 2000 books make 20 pages,
// with the reading places filled in after the rows and the index written last. The case then opens
// the shelf again to see that the index alone is enough.
TEST_F(ProgramPagesTest, AShelfOf2000BooksShowsAPageAtATime) {
  QStringList ids;
  const QString folder = DataDir() + QStringLiteral("pages/many/");
  for (int i = 0; i < 2000; ++i) {
    const QString file = folder + QStringLiteral("b%1.txt").arg(i);
    qdtest::WriteBytes(file, QString::fromUtf8("第1章 开始\r\n第%1本书的正文。\r\n").arg(i).toUtf8());
    // The number is padded to four digits, so the order by title is also the order by number: 0002
    // comes before 0010, which unpadded titles would reverse.
    ids << TReadThread::ImportBook(file, QString::fromUtf8("第%1本书").arg(i, 4, 10, QLatin1Char('0')));
  }
  Open(QStringLiteral("qd://shelf/"));
  // 2000 books through the page API: well over a minute under the
  // sanitizers on two busy cores (its speed is the benchmarks').
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true"), 3 * qdwindow::WaitBoundMs));
  EXPECT_TRUE(Text(QStringLiteral("#count")).contains(QStringLiteral("2000")))
      << Text(QStringLiteral("#count")).toStdString();
  // The rows of the other 19 pages are not in the document at all.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#books li').length")).toInt(), 100);
  EXPECT_TRUE(Text(QStringLiteral("#pager")).contains(QString::fromUtf8("第 1 / 20 页")))
      << Text(QStringLiteral("#pager")).toStdString();
  // A page shows with the reading places of its rows on the screen; the
  // rows below are read right after it shows, not before.
  const QStringList unplaced =
      Js(QStringLiteral(
             "document.getElementById('sort').value = 'title'; document.getElementById('sort').onchange.call(document.getElementById('sort'));"
             "var seen = 0, below = 0; [].forEach.call(document.querySelectorAll('#books li.shelf-unplaced'), function (li) {"
             " if (li.getBoundingClientRect().top < innerHeight) ++seen; else ++below; }); seen + ',' + below"))
          .toString()
          .split(QLatin1Char(','));
  // A script that failed would give an empty string, which splits into one part. Stopping here
  // keeps the two index accesses below in range.
  ASSERT_EQ(unplaced.size(), 2);
  // Sorting and counting are done in one script, so nothing the page has put off can run in
  // between. The result is what the reader sees first: no row on the screen without its place, and
  // at least one below the edge still waiting.
  EXPECT_EQ(unplaced[0], QStringLiteral("0"));
  EXPECT_GT(unplaced[1].toInt(), 0);
  EXPECT_TRUE(Wait(QStringLiteral("!document.querySelector('#books li.shelf-unplaced')")));
  // Counts rows by their whole text, so a row that lost its class without getting its reading
  // place would bring the number below 100.
  EXPECT_EQ(Js(QStringLiteral("[].filter.call(document.querySelectorAll('#books li'), function (li) {"
                              " return li.textContent.indexOf('\u8fd8\u6ca1\u5f00\u59cb\u8bfb') >= 0; }).length"))
                .toInt(),
            100);
  // The sort by title chosen above puts number 0 first. With 100 rows to a page, the second page
  // begins with number 100.
  EXPECT_EQ(Text(QStringLiteral("#books li .qd-title")), QString::fromUtf8("第0000本书"));
  Click(QStringLiteral("#pager button:last-child"));
  EXPECT_TRUE(Wait(QStringLiteral("document.getElementById('pager').innerText.indexOf('2 / 20') >= 0")))
      << Text(QStringLiteral("#pager")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#books li .qd-title")), QString::fromUtf8("第0100本书"));
  Shot(QStringLiteral("zh_shelf_2000"));
  // The index is written behind the shown shelf, each book's reading place
  // in it, and the next open reads no catalogue.
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfIndexed === true"), 3 * qdwindow::WaitBoundMs));
  // Counts the index entries that have both a title and a reading place of -1, the value of a book
  // not begun. An entry missing either one would make the total fall short of 2000.
  const QString indexed = QStringLiteral(
      "(function(){var x = QD.shelf.index(), n = 0; for (var k in x) if (x[k].lastreadindex === -1 && x[k].title) ++n; "
      "return n;})()");
  EXPECT_EQ(Js(indexed).toInt(), 2000);
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true"), 3 * qdwindow::WaitBoundMs));
  // With a complete index the flag is already set when the shelf is ready, and one painting is
  // enough. A second painting would mean that the rows had to be corrected after they were shown.
  EXPECT_TRUE(Js(QStringLiteral("window.shelfIndexed === true && window.shelfPainted === 1")).toBool());
  Open(QStringLiteral("qd://home/"));
  Shot(QStringLiteral("zh_home_2000"));
  FWindow->CloseAllTabs();
  // The change of the sort field was stored as a setting, so it is cleared along with the books.
  SettingValue(QString(), QStringLiteral("shelf_sort"), QString(), true);
  for (const QString &id : ids) {
    TReadThread::DeleteBook(id);
  }
}

}  // namespace

namespace {

// A cover is a picture of a web address only, whatever the shelf's index
// holds (written by an older build, or by hand).
TEST_F(ProgramPagesTest, TheShelfShowsCoversOfWebAddressesOnly) {
  const QString folder = DataDir() + QStringLiteral("pages/covers/");
  const QString web = TTestSiteUrl(QStringLiteral("/img/cover1.png"));
  const QStringList covers = {web, QStringLiteral("qd://skin/default/toolbar/fav.png"),
                              QStringLiteral("javascript:alert(1)//http://x/"),
                              QStringLiteral("data:image/png;base64,AA==")};
  // Any page of the program offers the QD object; this one is opened just to have it for the calls
  // in the loop.
  Open(QStringLiteral("qd://home/"));
  for (int i = 0; i < covers.size(); ++i) {
    const QString file = folder + QStringLiteral("c%1.txt").arg(i);
    qdtest::WriteBytes(file, QString::fromUtf8("第1章 开始\r\n正文。\r\n").toUtf8());
    const QString id = TReadThread::ImportBook(file, QStringLiteral("cover%1").arg(i));
    ASSERT_FALSE(id.isEmpty());
    // Writes the entry straight into the shelf's index, past the import, since that is how an
    // unsuitable cover could get there. The cover is filled in last, so a percent sign in an
    // address cannot be taken for a place marker.
    Js(QStringLiteral("QD.shelf.keep(%1, {title: 'cover%2', count: 1, cover: %3}); 1")
           .arg(Quote(id))
           .arg(i)
           .arg(Quote(covers[i])));
  }
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  // A refused cover does not cost the book its row.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#books li').length")).toInt(), covers.size());
  const QStringList shown =
      Js(QStringLiteral(
             "[].map.call(document.querySelectorAll('img.qd-cover'),function(e){return e.getAttribute('src');})"))
          .toStringList();
  // The list is compared as a whole: the other three rows must have no cover image at all, not
  // just an empty one.
  EXPECT_EQ(shown, QStringList{web});
  FWindow->CloseAllTabs();
}

// Visits the remaining pages. The extension, error and full user pages open as tabs; the corner
// panel and the background page belong to the window itself, so FBrowser is pointed at their
// browsers and the page helpers then work there.
TEST_F(ProgramPagesTest, TheExtensionErrorUserAndBackgroundPagesShowTheirParts) {
  // The extensions page: the two sites, of the kind "site".
  Open(QStringLiteral("qd://ext/"));
  EXPECT_TRUE(Text(QStringLiteral("li[data-name=testsite]")).contains(QString::fromUtf8("测试书站")));
  EXPECT_TRUE(Text(QStringLiteral("li[data-name=testsite2]")).contains(QString::fromUtf8("书站")));
  EXPECT_EQ(LayoutFaults(QStringLiteral(".qd-title,.qd-tag,button")), QString());
  Shot(QStringLiteral("zh_ext"));

  // The error page: the address as text, the reason, a retry that goes there.
  const QString failed = QStringLiteral("http://127.0.0.1:9/<b>x</b>");
  Open(QStringLiteral("qd://error/?u=") + QUrl::toPercentEncoding(failed) + QStringLiteral("&r=") +
       QUrl::toPercentEncoding(QString::fromUtf8("连接被拒绝")));
  EXPECT_EQ(Text(QStringLiteral("#address")), failed);
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#address b').length")).toInt(), 0) << "text, never markup";
  EXPECT_TRUE(Text(QStringLiteral("#reason")).contains(QString::fromUtf8("连接被拒绝")));
  EXPECT_FALSE(Js(QStringLiteral("document.getElementById('retry').disabled")).toBool());
  Shot(QStringLiteral("zh_error"));

  // The user panel, whole: a favourite listed; the history answered or said absent.
  qdtest::WriteBytes(DataDir() + QStringLiteral("favorites/") + QString::fromUtf8("测试书站.url"),
                     ("[InternetShortcut]\r\nURL=" + TTestSiteUrl(QStringLiteral("/")) + "\r\n").toUtf8());
  // The title has tags in it for the same reason as the address above; the panel must show them as
  // they were given.
  AddUrlHistory(TTestSiteUrl(QStringLiteral("/book/1/")), QString::fromUtf8("看过的<b>书页</b>"));
  Open(QStringLiteral("qd://user/?full=1"));
  // The favourite's file holds nothing but an address, so the name listed comes from the name of
  // the file.
  EXPECT_TRUE(Text(QStringLiteral("#favorites")).contains(QString::fromUtf8("测试书站")));
  EXPECT_TRUE(Text(QStringLiteral("#history")).contains(QString::fromUtf8("看过的<b>书页</b>"))) << "as text";
  Shot(QStringLiteral("zh_user"));
  // SetUp does not clear the favourites, so the file is removed here.
  QFile::remove(DataDir() + QStringLiteral("favorites/") + QString::fromUtf8("测试书站.url"));

  // In the window's corner: the mark with the shelf's size.
  FBrowser = FWindow->UserBrowser();
  ASSERT_NE(FBrowser, nullptr);
  FBrowser->NavigateUrl(QStringLiteral("qd://user/"));
  ASSERT_TRUE(WaitPage(QStringLiteral("qd://user/")));
  // SetUp emptied the store and this case adds no book, so the count is 0.
  EXPECT_EQ(Text(QStringLiteral("#shelfCount")), QString::fromUtf8("0 本书"));
  Shot(QStringLiteral("zh_user_corner"));

  FBrowser = FWindow->BackgroundBrowser();
  ASSERT_NE(FBrowser, nullptr);
  // This page has nothing to look at, so the test is that its own object and the common one both
  // exist.
  EXPECT_TRUE(Wait(QStringLiteral("!!window.QDBackground && !!window.QD")));
  FWindow->CloseAllTabs();
}

}  // namespace

namespace {

// The steps build on each other: the third chapter chosen from the list is the place the reopened
// reader and the shelf must show, the book added here is the one the shelf checks, and the same
// book is deleted at the end.
TEST_F(ProgramPagesTest, TheReadersLookIsKeptItsListAndButtonsWorkAndTheShelfChecksForNewChapters) {
  const QString book = QStringLiteral("qd://reader/?url=") +
                       QUrl::toPercentEncoding(TTestSiteUrl(QStringLiteral("/book/1/"))) + QStringLiteral("&t=catelog");
  Open(book);
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000)) << Text(QStringLiteral("#note")).toStdString();
  // Measured and not assumed, so the case does not depend on the standard size. The button adds 2
  // pixels: a chapter at 18 would go to 20.
  const int size =
      Js(QStringLiteral("parseInt(getComputedStyle(document.getElementById('chapterText')).fontSize)")).toInt();
  Click(QStringLiteral("#larger"));
  EXPECT_TRUE(Wait(QStringLiteral("parseInt(getComputedStyle(document.getElementById('chapterText')).fontSize) === %1")
                       .arg(size + 2)));
  Click(QStringLiteral("#night"));
  EXPECT_TRUE(Wait(QStringLiteral("document.body.classList.contains('reader-night')")));
  // The chapter list: the third chapter (three pages on the site) by its entry.
  Click(QStringLiteral("#listBtn"));
  EXPECT_TRUE(Wait(QStringLiteral("document.querySelectorAll('#list li').length === 12")));
  // nth-child counts from 1, so this is the third chapter.
  Click(QStringLiteral("#list li:nth-child(3) a"));
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 2"), 30000)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第三章 长夜"));
  // No other site known: the page offers to search the others.
  Click(QStringLiteral("#siteBtn"));
  EXPECT_TRUE(WaitText(QStringLiteral("#sites"), QString::fromUtf8("去其他书站搜索")))
      << Text(QStringLiteral("#sites")).toStdString();
  // Kept on the shelf from here.
  Click(QStringLiteral("#addBtn"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-ok') >= 0"), 30000))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(QFileInfo::exists(AppDir() + QStringLiteral("book/") + BookId() + QStringLiteral("/book.json")));
  Shot(QStringLiteral("zh_reader_night"));

  // The look is a setting: the next reader page has it.
  Open(book);
  // The address is the same as at the beginning and names no chapter, so both the look and the
  // chapter below come from what was kept.
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1"), 30000));
  EXPECT_EQ(Js(QStringLiteral("parseInt(getComputedStyle(document.getElementById('chapterText')).fontSize)")).toInt(),
            size + 2);
  EXPECT_TRUE(Js(QStringLiteral("document.body.classList.contains('reader-night')")).toBool());
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第三章 长夜")) << "where it was left";

  // The shelf asks the site for new chapters.
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  Click(QStringLiteral("#check"));
  // Before the check begins the note is not busy either. Asking for text in it as well keeps the
  // wait from ending before the page has started.
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-busy') < 0 && "
                                  "document.getElementById('note').innerText.length > 0"),
                   30000));
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("检查了 1 本书")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#books")).contains(QString::fromUtf8("没有新章节")))
      << Text(QStringLiteral("#books")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#books")).contains(QString::fromUtf8("读到第 3 章")))
      << Text(QStringLiteral("#books")).toStdString();
  Shot(QStringLiteral("zh_shelf_checked"));

  // Deleting asks first, in the program's message dialog.
  QString asked;
  // The dialog appears while the test is busy with the click and the wait below, so a timer
  // running in the event loop looks for it and answers. It has no parent and deletes itself once
  // it has found the dialog.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, &asked] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *dialog = qobject_cast<TShowMessageFrm *>(w); dialog != nullptr && dialog->isVisible()) {
        // Stopped before anything else, because the grab and the click can run events; another
        // tick must not find the same dialog and answer twice.
        timer->stop();
        timer->deleteLater();
        // The question is copied before the click, while the dialog is still there, and compared
        // after the deletion.
        asked = dialog->MessageText()->Text();
        dialog->grab().save(qdwindow::ScreenshotPath(QStringLiteral("pages_zh_shelf_delete_asks")));
        QTest::mouseClick(dialog->YesButton(), Qt::LeftButton);
        return;
      }
    }
  });
  timer->start();
  // The last button of the row deletes the book; its folder goes only after the answer in the
  // dialog.
  Click(QStringLiteral("#books li .qd-actions button:last-child"));
  ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("已删除")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(asked.contains(qdwindow::TestSiteBookTitle)) << asked.toStdString();
  EXPECT_FALSE(QFileInfo::exists(AppDir() + QStringLiteral("book/") + BookId()));
  EXPECT_TRUE(Text(QStringLiteral("#books")).contains(QString::fromUtf8("书架是空的")));
  FWindow->CloseAllTabs();
}

}  // namespace

namespace {

// A long chapter list is built in blocks: every entry is there with its
// title as text, an entry of a later block opens its chapter, and the marks
// of the current and the read chapters follow the reader both ways and
// come with a list first built at a later chapter.
TEST_F(ProgramPagesTest, ALongChapterListOpensItsEntriesAndMarksThem) {
  const QString file = DataDir() + QStringLiteral("pages/long.txt");
  QByteArray text;
  for (int i = 1; i <= 250; ++i) {
    // The second title has entities written out as plain letters. If the list treated titles as
    // markup, "&lt;i&gt;" would turn into "<i>" and differ from the text expected further down.
    const QString title = i == 2 ? QStringLiteral("&lt;i&gt; &amp; 'q'") : QStringLiteral("t%1").arg(i);
    text += QString::fromUtf8("第%1章 %2\r\n正文%1。\r\n").arg(i).arg(title).toUtf8();
  }
  qdtest::WriteBytes(file, text);
  const QString id = TReadThread::ImportBook(file, QStringLiteral("long"));
  Open(QStringLiteral("qd://reader/?id=") + id + QStringLiteral("&at=0"));
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1")));
  Click(QStringLiteral("#listBtn"));
  // All blocks have to be in place before they are counted or an entry far down is clicked.
  ASSERT_TRUE(Wait(QStringLiteral("document.querySelectorAll('#list li').length === 250")));
  // Each block is an ol of its own, so more than one shows that the list really was divided.
  EXPECT_GT(Js(QStringLiteral("document.querySelectorAll('#list ol').length")).toInt(), 1);
  EXPECT_EQ(Text(QStringLiteral("#list li:nth-child(2) a")), QString::fromUtf8("第2章 &lt;i&gt; &amp; 'q'"));
  // Gives the positions of the current entries, a slash, and the number of entries marked as read.
  // Positions count from 0, so "200/200" means the 201st chapter is current and the 200 before it
  // are read. Two current entries would show as two numbers with a comma.
  const QString marks = QStringLiteral(
      "[].map.call(document.querySelectorAll('#list li.current'),function(e){return e.dataset.k;}).join() + '/' + "
      "document.querySelectorAll('#list li.read').length");
  EXPECT_EQ(Js(marks).toString(), QStringLiteral("0/0"));
  Click(QStringLiteral("#list li[data-k='200'] a"));
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 2"))) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第201章 t201"));
  EXPECT_EQ(Js(marks).toString(), QStringLiteral("200/200"));
  Key(Qt::Key_Left);
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 3"))) << Text(QStringLiteral("#note")).toStdString();
  // One step back moves the current mark to 199 and lowers the read count by one, so the marks are
  // taken away as well as added.
  EXPECT_EQ(Js(marks).toString(), QStringLiteral("199/199"));
  Click(QStringLiteral("#listBtn"));
  // The list was closed when the entry was opened, so the button has to show it again for the
  // screenshot.
  ASSERT_TRUE(Wait(QStringLiteral("!document.getElementById('list').hidden")));
  Shot(QStringLiteral("zh_long_list"));
  // A list first built at a later chapter comes with its marks: the
  // chapters before it and the two read above.
  Open(QStringLiteral("qd://reader/?id=") + id + QStringLiteral("&at=120"));
  ASSERT_TRUE(Wait(QStringLiteral("window.readerPainted >= 1")));
  Click(QStringLiteral("#listBtn"));
  ASSERT_TRUE(Wait(QStringLiteral("document.querySelectorAll('#list li').length === 250")));
  // The 120 chapters before this one, at 0 to 119, and the two visited further on, at 199 and 200,
  // make 122.
  EXPECT_EQ(Js(marks).toString(), QStringLiteral("120/122"));
  // The book's entry among the recent ones is dropped through the page, so this has to run while a
  // tab is still open.
  Js(QStringLiteral("QD.recent.drop('%1'); true").arg(id));
  FWindow->CloseAllTabs();
  TReadThread::DeleteBook(id);
}

}  // namespace
}  // namespace window_pages_test
