// The program's pages in the real main window offscreen, by simulated input:
// a site extension installed from its package by the extensions page (the
// file dialog answered by keys) and deleted again; a book read on one site
// and read on from another site that has it under another address ("换源"),
// also when a chapter fails on the first; the user panel's history of the
// pages visited in the window; a speech that cannot start.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "fixtures/qdTestSite.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "reader/uText2Speech.h"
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

namespace window_pages_sites_test {
namespace {

// The screenshot of the extensions page's import dialog.
const QString ImportShot = QStringLiteral("pages_file_dialog_PageImportDialog");

// Answers the program's next message dialog, yes or no; Asked: its text.
class TMessageAnswer : public QObject {
 public:
  explicit TMessageAnswer(bool Yes = true, const QString &Shot = QString()) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this, Yes, Shot] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<TShowMessageFrm *>(w); dialog != nullptr && dialog->isVisible()) {
          FTimer.stop();
          FAsked = dialog->MessageText()->Text();
          if (!Shot.isEmpty()) {
            dialog->grab().save(qdwindow::ScreenshotPath(Shot));
          }
          QTest::mouseClick(Yes ? dialog->YesButton() : dialog->NoButton(), Qt::LeftButton);
          return;
        }
      }
    });
    FTimer.start();
  }
  QString Asked() const { return FAsked; }

 private:
  QString FAsked;
  QTimer FTimer;
};

class PagesSitesTest : public qdwindow::TPagesTest {
 protected:
  void SetUp() override {
    QDir(AppDir() + QStringLiteral("book")).removeRecursively();
    QDir().mkpath(AppDir() + QStringLiteral("book"));
    QFile::remove(DataDir() + QStringLiteral("reader.dat"));
    QFile::remove(DataDir() + QStringLiteral("shelf.dat"));
  }
  void TearDown() override { FWindow->CloseAllTabs(); }

  // The reader has painted its Count-th chapter.
  static bool Painted(int Count) { return Wait(QStringLiteral("(window.readerPainted || 0) >= %1").arg(Count), 30000); }
  static QString Href() { return Js(QStringLiteral("location.href")).toString(); }
  // The book address the reader page shows (its "url" parameter).
  static QString ReaderBook() { return Js(QStringLiteral("QD.params().url || ''")).toString(); }
  // The reader page of a web book's address.
  static QString ReaderOf(const QString &Url) {
    return QStringLiteral("qd://reader/?url=") + QUrl::toPercentEncoding(Url) + QStringLiteral("&t=catelog");
  }
  static QString SearchOf(const QString &Key) {
    return QStringLiteral("qd://search/?key=") + QUrl::toPercentEncoding(Key) + QStringLiteral("&t=key");
  }
  static bool NoteIs(const char *Kind) {
    return Wait(
        QStringLiteral("document.getElementById('note').className.indexOf('qd-%1') >= 0").arg(QLatin1String(Kind)),
        30000);
  }
  // A tool of the reader's bar, from its menu when the bar has folded it.
  static void ClickTool(const QString &Id) {
    if (Js(QStringLiteral(
               "(function(){var b=document.getElementById('bar');return b.classList.contains('reader-folded')&&"
               "!b.classList.contains('reader-menu-open');})()"))
            .toBool()) {
      Click(QStringLiteral("#moreBtn"));
      ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('bar').classList.contains('reader-menu-open')")));
    }
    Click(QStringLiteral("#") + Id);
  }
  static int BookCount() {
    return static_cast<int>(
        QDir(AppDir() + QStringLiteral("book")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
  }
  // The bars of Selector whose shown parts stand on more than one row, or
  // reach past the bar's edge.
  static QString RowFaults(const QString &Selector) {
    return Js(QStringLiteral("(function(){var out=[];[].forEach.call(document.querySelectorAll(%1),function(bar){"
                             "if(!bar.getClientRects().length)return;var b=bar.getBoundingClientRect();"
                             "var kids=[].filter.call(bar.children,function(c){var r=c.getBoundingClientRect();"
                             "return r.width>0&&r.height>0&&getComputedStyle(c).position!=='absolute';});"
                             "if(!kids.length)return;var name=bar.id||bar.className;"
                             "var bottom=Math.min.apply(null,kids.map(function(c){"
                             "return c.getBoundingClientRect().bottom;}));"
                             "kids.forEach(function(c){var r=c.getBoundingClientRect();"
                             "if(r.top>=bottom-1)out.push('second row:'+name+':'+c.textContent);"
                             "if(r.right>b.right+1||r.left<b.left-1)out.push('outside:'+name+':'+c.textContent);"
                             "});});return out.join('\\n');})()")
                  .arg(Quote(Selector)))
        .toString();
  }
};

TEST_F(PagesSitesTest, TheExtensionsPageInstallsAPackageByItsDialogAndDeletesIt) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  const QString dir = qdtest::FreshDir(QStringLiteral("pages-packages"));
  const QString package = site.MakePackage(QStringLiteral("testmirror"), dir + QStringLiteral("mirror.qde"));
  qdtest::WriteBytes(dir + QStringLiteral("junk.qde"), "no zip");
  Open(QStringLiteral("qd://ext/"));
  ASSERT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li[data-name=testmirror]').length")).toInt(), 0);
  const int before = Js(QStringLiteral("document.querySelectorAll('#list li').length")).toInt();

  // Cancelled: nothing said, nothing added.
  {
    qdwindow::TFileDialogAnswer answer(QStringLiteral("PageImportDialog"), QString(), ImportShot);
    Click(QStringLiteral("#import"));
    ASSERT_TRUE(qdwindow::Pump([&] { return answer.Answered() && !QApplication::activeModalWidget(); }));
    EXPECT_FALSE(answer.Stuck());
    EXPECT_TRUE(Wait(QStringLiteral("document.getElementById('note').hidden")));
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li').length")).toInt(), before);
    // The filter named in the interface language.
    EXPECT_EQ(answer.Filters(), QStringList{QString::fromUtf8("Quenda 扩展包 (*.qde *.zip)")});
  }
  // No package: the reason, and the import offered again.
  {
    qdwindow::TFileDialogAnswer answer(QStringLiteral("PageImportDialog"), dir + QStringLiteral("junk.qde"),
                                       ImportShot);
    Click(QStringLiteral("#import"));
    ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("安装失败：")))
        << Text(QStringLiteral("#note")).toStdString();
    // What happened and what to do, in the interface language; the program's
    // own words only in the hint.
    EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("这个文件不是扩展包")))
        << Text(QStringLiteral("#note")).toStdString();
    EXPECT_FALSE(Text(QStringLiteral("#note")).contains(QStringLiteral("manifest.xml must")));
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('note').title")).toString(),
              QStringLiteral("manifest.xml must in top folder"));
    EXPECT_FALSE(answer.Stuck());
    EXPECT_TRUE(Js(QStringLiteral("document.getElementById('note').className.indexOf('qd-error') >= 0")).toBool());
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#note button').length")).toInt(), 1);
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li').length")).toInt(), before);
    Shot(QStringLiteral("zh_ext_import_failed"));
  }
  // The package: installed for the user, listed at once with its kind.
  {
    qdwindow::TFileDialogAnswer answer(QStringLiteral("PageImportDialog"), package, ImportShot);
    Click(QStringLiteral("#import"));
    ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("扩展已安装")))
        << Text(QStringLiteral("#note")).toStdString();
    EXPECT_FALSE(answer.Stuck());
  }
  const TqdExtensionRef installed = ExtensionManage().Snapshot()->Find(QStringLiteral("testmirror"));
  ASSERT_NE(installed, nullptr);
  EXPECT_TRUE(installed->Path.startsWith(ExtensionManage().UserRoot()));
  const QString row = Text(QStringLiteral("#list li[data-name=testmirror]"));
  EXPECT_TRUE(row.contains(QString::fromUtf8("镜像书站"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QString::fromUtf8("书站"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QString::fromUtf8("用户安装"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QString::fromUtf8("本地镜像书站的规则"))) << row.toStdString();
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li').length")).toInt(), before + 1);
  Shot(QStringLiteral("zh_ext_imported"));
  // The search finds it among the sites at once.
  Open(QStringLiteral("qd://home/"));
  EXPECT_TRUE(Text(QStringLiteral("#sites")).contains(QString::fromUtf8("镜像书站")))
      << Text(QStringLiteral("#sites")).toStdString();

  // Deleted by its button, asked first in the program's message dialog.
  Open(QStringLiteral("qd://ext/"));
  {
    TMessageAnswer yes;
    Click(QStringLiteral("#list li[data-name=testmirror] .qd-actions button"));
    ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("已删除扩展")))
        << Text(QStringLiteral("#note")).toStdString();
    EXPECT_TRUE(yes.Asked().contains(QString::fromUtf8("镜像书站"))) << yes.Asked().toStdString();
  }
  EXPECT_EQ(ExtensionManage().Snapshot()->Find(QStringLiteral("testmirror")), nullptr);
  EXPECT_FALSE(QFileInfo::exists(ExtensionManage().UserRoot() + QStringLiteral("testmirror")));
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li[data-name=testmirror]').length")).toInt(), 0);
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#list li').length")).toInt(), before);
}

// The same book on site a (/book/1/) and on site b's mirror (/mirror/book/1/):
// the search shows it once with both sites; the reader goes from one to the
// other at the same chapter; a chapter that fails on site a (its chapter 9
// answers 500) is read on the mirror.
TEST_F(PagesSitesTest, SwitchingSiteReadsTheSameBookFromTheOtherAddress) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  site.CopyExtension(QStringLiteral("testmirror"), ExtensionDir() + QStringLiteral("testmirror"));
  ExtensionManage().Reload();
  const QString onA = site.A(QStringLiteral("/book/1/"));
  const QString onMirror = site.B(QStringLiteral("/mirror/book/1/"));

  Open(QStringLiteral("qd://search/?key=") + QUrl::toPercentEncoding(qdwindow::TestSiteBookTitle) +
       QStringLiteral("&t=key"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-ok') >= 0"), 30000))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.search-book').length")).toInt(), 1) << "one book";
  EXPECT_TRUE(Text(QStringLiteral(".search-book")).contains(QString::fromUtf8("镜像书站")))
      << Text(QStringLiteral(".search-book")).toStdString();
  Shot(QStringLiteral("zh_switch_1_search"));

  // Read it from the site that answered first, then "换源" to the other.
  Click(QStringLiteral(".search-book .search-read"));
  ASSERT_TRUE(WaitPage(QStringLiteral("qd://reader/")));
  ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();
  const QString first = ReaderBook();
  ASSERT_TRUE(first == onA || first == onMirror) << first.toStdString();
  const auto switchSite = [&](const QString &To, const QString &Name) {
    Click(QStringLiteral("#siteBtn"));
    ASSERT_TRUE(WaitText(QStringLiteral("#sites"), Name)) << Text(QStringLiteral("#sites")).toStdString();
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#sites button').length")).toInt(), 1)
        << "the other address only: " << Text(QStringLiteral("#sites")).toStdString();
    Click(QStringLiteral("#sites button"));
    ASSERT_TRUE(
        Wait(QStringLiteral("QD.params().url === %1 && (window.readerPainted || 0) >= 1").arg(Quote(To)), 30000))
        << Href().toStdString() << " " << Text(QStringLiteral("#note")).toStdString();
  };
  const bool fromA = first == onA;
  switchSite(fromA ? onMirror : onA, QString::fromUtf8(fromA ? "镜像书站" : "测试书站"));
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第一章 启程")) << "the same chapter";
  EXPECT_EQ(Text(QStringLiteral("#bookTitle")), qdwindow::TestSiteBookTitle);
  EXPECT_TRUE(Text(QStringLiteral("#chapterText")).contains(QString::fromUtf8("飞船离开港口的时候")));
  Shot(QStringLiteral("zh_switch_2_other_site"));
  // And back: the other address knows the sites too.
  switchSite(first, QString::fromUtf8(fromA ? "测试书站" : "镜像书站"));
  if (!fromA) {
    switchSite(onA, QString::fromUtf8("测试书站"));
  }
  ASSERT_EQ(ReaderBook(), onA);

  // Chapter 9 fails on site a: "换源" among what the failure offers reads it
  // on the mirror.
  Click(QStringLiteral("#listBtn"));
  ASSERT_TRUE(Wait(QStringLiteral("document.querySelectorAll('#list li').length === 12")));
  Click(QStringLiteral("#list li:nth-child(9) a"));
  ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('note').className.indexOf('qd-error') >= 0"), 30000))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("“第九章 故障”没能打开")))
      << Text(QStringLiteral("#note")).toStdString();
  const QStringList offered =
      Js(QStringLiteral("[].map.call(document.querySelectorAll('#note button'),function(b){return b.textContent;})"))
          .toStringList();
  EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QString::fromUtf8("第九章 故障 - 星河旅人"))
      << "the tab names the chapter";
  ASSERT_EQ(offered.size(), 3) << offered.join(u'|').toStdString();
  EXPECT_EQ(offered[1], QString::fromUtf8("换源"));
  Shot(QStringLiteral("zh_switch_3_chapter_failed"));
  Click(QStringLiteral("#note button:nth-child(3)"));
  ASSERT_TRUE(WaitText(QStringLiteral("#sites"), QString::fromUtf8("镜像书站")))
      << Text(QStringLiteral("#sites")).toStdString();
  Click(QStringLiteral("#sites button"));
  ASSERT_TRUE(
      Wait(QStringLiteral("QD.params().url === %1 && (window.readerPainted || 0) >= 1").arg(Quote(onMirror)), 30000))
      << Href().toStdString() << " " << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第九章 故障"));
  EXPECT_TRUE(Text(QStringLiteral("#chapterText")).contains(QString::fromUtf8("镜像站上，这一章完好无损")))
      << Text(QStringLiteral("#chapterText")).toStdString();
  EXPECT_TRUE(Js(QStringLiteral("document.getElementById('note').hidden")).toBool())
      << Text(QStringLiteral("#note")).toStdString();
  Shot(QStringLiteral("zh_switch_4_read_on_mirror"));
  // The turn goes on on the mirror.
  Click(QStringLiteral("#chapterTitle"));
  QTest::keyClick(View(), Qt::Key_Right);
  ASSERT_TRUE(Painted(2)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#chapterTitle")), QString::fromUtf8("第十章 饼干"));
  EXPECT_EQ(ReaderBook(), onMirror);

  QDir(ExtensionDir() + QStringLiteral("testmirror")).removeRecursively();
  ExtensionManage().Reload();
}

// The panel lists what the window visited, newest first, as text; an entry
// opens its page.
TEST_F(PagesSitesTest, TheUserPanelsHistoryListsThePagesVisitedNewestFirst) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  UrlHistory().Clear();
  Open(QStringLiteral("qd://user/?full=1"));
  EXPECT_EQ(Text(QStringLiteral("#history")), QString::fromUtf8("还没有浏览历史。"));
  Shot(QStringLiteral("zh_user_no_history"));

  // Two pages of the site, visited in a tab.
  const QString info = site.A(QStringLiteral("/book/1/"));
  const QString chapter = site.A(QStringLiteral("/book/1/1001.html"));
  TqdTabSheet *sheet = FWindow->OpenTab(info);
  FBrowser = sheet->Browser();
  ASSERT_TRUE(Wait(QStringLiteral("document.readyState === 'complete' && location.href === %1").arg(Quote(info))));
  FBrowser->NavigateUrl(chapter);
  ASSERT_TRUE(Wait(QStringLiteral("document.readyState === 'complete' && location.href === %1").arg(Quote(chapter))));
  ASSERT_TRUE(qdwindow::Pump([] { return UrlHistory().Count() >= 2; })) << UrlHistory().Count();

  Open(QStringLiteral("qd://user/?full=1"));
  const QStringList titles =
      Js(QStringLiteral("[].map.call(document.querySelectorAll('#history li a'),function(a){return a.textContent;})"))
          .toStringList();
  const QStringList links =
      Js(QStringLiteral("[].map.call(document.querySelectorAll('#history li a'),function(a){return a.href;})"))
          .toStringList();
  ASSERT_EQ(titles.size(), 2) << titles.join(u'|').toStdString() << " (program pages are no history)";
  EXPECT_EQ(titles[0], QString::fromUtf8("第一章 启程 - 星河旅人 - 测试书站"));
  EXPECT_EQ(titles[1], QString::fromUtf8("星河旅人最新章节 - 测试书站"));
  EXPECT_EQ(links, (QStringList{chapter, info}));
  EXPECT_FALSE(Text(QStringLiteral("#history li .qd-meta")).isEmpty()) << "the time of the visit";
  Shot(QStringLiteral("zh_user_history"));

  // The older entry opens its page in the panel's tab.
  Click(QStringLiteral("#history li:nth-child(2) a"));
  EXPECT_TRUE(Wait(QStringLiteral("location.href === %1").arg(Quote(info)))) << Href().toStdString();
  UrlHistory().Clear();
}

// A speech that cannot start (an engine that does not open): the page says
// so when its call answers, and the program's message with the engine's
// reason comes after that answer, never while the page waits on the call.
// An address that only holds "http://" is no web page: a document shown
// from it enters no history, and the panel makes links of web pages only.
TEST_F(PagesSitesTest, AnAddressThatOnlyHoldsHttpEntersNoHistory) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  UrlHistory().Clear();
  const QString data = QStringLiteral("data:text/html,<title>not a site</title>http://example.com/");
  const QString info = site.A(QStringLiteral("/book/1/"));
  TqdTabSheet *sheet = FWindow->OpenTab(data);
  FBrowser = sheet->Browser();
  ASSERT_TRUE(Wait(QStringLiteral("document.readyState === 'complete' && document.title === 'not a site'")));
  FBrowser->NavigateUrl(info);
  ASSERT_TRUE(Wait(QStringLiteral("document.readyState === 'complete' && location.href === %1").arg(Quote(info))));
  ASSERT_TRUE(qdwindow::Pump([] { return UrlHistory().Count() >= 1; }));
  qdwindow::Wait(300);  // fixed: a second entry would come within it
  QStringList urls;
  for (const TUrlHistoryEntry &e : UrlHistory().Entries()) {
    urls << e.Url;
  }
  EXPECT_EQ(urls, QStringList{info});
  Open(QStringLiteral("qd://user/?full=1"));
  const QStringList links =
      Js(QStringLiteral("[].map.call(document.querySelectorAll('#history li a'),function(a){return a.href;})"))
          .toStringList();
  EXPECT_EQ(links, QStringList{info});
  UrlHistory().Clear();
}

TEST_F(PagesSitesTest, AFailedSpeechStartIsShownByThePageThenByTheProgramsMessage) {
  TWeb2Speech *speech = FWindow->Speech();
  ASSERT_NE(speech, nullptr);
  ASSERT_EQ(speech->Voice(), nullptr) << "the window's speech is not open yet";
  speech->SetOpen([] { return false; });
  Open(QStringLiteral("qd://reader/?url=") +
       QUrl::toPercentEncoding(qdtest::TTestSite::Instance().A(QStringLiteral("/book/1/"))) +
       QStringLiteral("&t=catelog"));
  ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();

  // While the message shows, the page is asked what its notice says; the
  // message is closed once it answered (or after two seconds without).
  QString message;
  bool noButton = false;
  // The page's answer may come after the test went on: it lands here.
  struct TNote {
    QString Text;
    bool Answered = false;
  };
  auto note = std::make_shared<TNote>();
  bool closed = false;
  int polls = 0;
  TShowMessageFrm *shown = nullptr;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!shown) {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<TShowMessageFrm *>(w); dialog != nullptr && dialog->isVisible()) {
          shown = dialog;
          message = dialog->MessageText()->Text();
          noButton = dialog->NoButton()->isVisible();
          dialog->grab().save(qdwindow::ScreenshotPath(QStringLiteral("pages_zh_speech_failed_message")));
          FBrowser->RunInWorld(QStringLiteral("document.getElementById('note').innerText"), QWebEngineScript::MainWorld,
                               [note](const QVariant &V) {
                                 note->Text = V.toString();
                                 note->Answered = true;
                               });
        }
      }
      return;
    }
    if (note->Answered || ++polls > 200) {
      watch.stop();
      QTest::mouseClick(shown->YesButton(), Qt::LeftButton);
      closed = true;
    }
  });
  watch.start();
  Click(QStringLiteral("#speak"));
  ASSERT_TRUE(qdwindow::Pump([&] { return closed; })) << "no message came";
  // The speech object's text said in the interface language, as information.
  EXPECT_EQ(message, GetUIText(QStringLiteral("Error creating voice comobject!")));
  EXPECT_TRUE(message.startsWith(QString::fromUtf8("无法朗读"))) << message.toStdString();
  EXPECT_FALSE(noButton) << "asked as a question";
  EXPECT_TRUE(note->Answered) << "the page was still waiting on its call while the message showed";
  EXPECT_TRUE(note->Text.contains(QString::fromUtf8("无法朗读"))) << note->Text.toStdString();
  EXPECT_TRUE(
      Wait(QStringLiteral("document.getElementById('speak').textContent === %1").arg(Quote(QString::fromUtf8("朗读")))))
      << Text(QStringLiteral("#speak")).toStdString();
  Shot(QStringLiteral("zh_speech_failed"));
  speech->SetOpen({});
}

// The same book on two sites is two books; the pages tell. Kept from site
// a, the search shows it kept (from site a) whichever site answers, adding
// the mirror's copy asks first (no: nothing kept), "换源" lists the other
// site by name, the mirror's reader shows it kept and asks before a second
// book is made, and the shelf names each copy's site.
TEST_F(PagesSitesTest, ABookKeptFromOneSiteShowsAsKeptWhereverItIsFound) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  site.CopyExtension(QStringLiteral("testmirror"), ExtensionDir() + QStringLiteral("testmirror"));
  ExtensionManage().Reload();
  const QString onA = site.A(QStringLiteral("/book/1/"));
  const QString onMirror = site.B(QStringLiteral("/mirror/book/1/"));
  Open(ReaderOf(onA));
  ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();
  ClickTool(QStringLiteral("addBtn"));
  ASSERT_TRUE(NoteIs("ok")) << Text(QStringLiteral("#note")).toStdString();
  ASSERT_EQ(BookCount(), 1);

  Open(SearchOf(qdwindow::TestSiteBookTitle));
  ASSERT_TRUE(NoteIs("ok")) << Text(QStringLiteral("#note")).toStdString();
  ASSERT_EQ(Js(QStringLiteral("document.querySelectorAll('.search-book').length")).toInt(), 1);
  EXPECT_EQ(Text(QStringLiteral(".search-book .search-kept")), QString::fromUtf8("已在书架（测试书站）"));
  EXPECT_EQ(Text(QStringLiteral(".search-book .search-add")), QString::fromUtf8("加入书架"))
      << "the mirror's copy is not kept";
  Shot(QStringLiteral("zh_kept_1_search"));
  {
    TMessageAnswer no(false, QStringLiteral("pages_zh_kept_2_asked"));
    Click(QStringLiteral(".search-book .search-add"));
    ASSERT_TRUE(qdwindow::Pump([&] { return !no.Asked().isEmpty(); })) << "adding the other copy asks first";
    for (const char *part : {"星河旅人", "测试书站", "镜像书站"}) {
      EXPECT_TRUE(no.Asked().contains(QString::fromUtf8(part))) << no.Asked().toStdString();
    }
  }
  // The page has its answer: nothing started (a start disables the button), nothing kept.
  EXPECT_TRUE(Js(QStringLiteral("!document.querySelector('.search-book .search-add').disabled && "
                                "document.querySelector('.search-book .search-state').textContent === ''"))
                  .toBool());
  EXPECT_EQ(BookCount(), 1) << "answered no";

  // "阅读" opens the kept copy; "换源" names the other site.
  Click(QStringLiteral(".search-book .search-read"));
  ASSERT_TRUE(Wait(
      QStringLiteral("QD.params().id === %1 && (window.readerPainted || 0) >= 1").arg(Quote(BookIdOf(onA.toLower()))),
      30000))
      << Href().toStdString();
  EXPECT_TRUE(
      Js(QStringLiteral("document.getElementById('keptTag').hidden && document.getElementById('addBtn').hidden"))
          .toBool());
  ClickTool(QStringLiteral("siteBtn"));
  ASSERT_TRUE(WaitText(QStringLiteral("#sites"), QString::fromUtf8("镜像书站")))
      << Text(QStringLiteral("#sites")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#sites .reader-sites-head")),
            QString::fromUtf8("换一个书站读《星河旅人》：（正在读：测试书站）"));
  EXPECT_EQ(
      Js(QStringLiteral("[].map.call(document.querySelectorAll('#sites button'),function(b){return b.textContent;})"))
          .toStringList(),
      QStringList{QString::fromUtf8("镜像书站")});
  Shot(QStringLiteral("zh_kept_3_sites"));
  Click(QStringLiteral("#sites button"));
  ASSERT_TRUE(
      Wait(QStringLiteral("QD.params().url === %1 && (window.readerPainted || 0) >= 1").arg(Quote(onMirror)), 30000))
      << Href().toStdString() << " " << Text(QStringLiteral("#note")).toStdString();
  EXPECT_EQ(Text(QStringLiteral("#keptTag")), QString::fromUtf8("已在书架（测试书站）"));
  EXPECT_FALSE(Js(QStringLiteral("document.getElementById('addBtn').hidden")).toBool());
  Shot(QStringLiteral("zh_kept_4_reader_mirror"));
  {
    TMessageAnswer yes(true);
    ClickTool(QStringLiteral("addBtn"));
    ASSERT_TRUE(NoteIs("ok")) << Text(QStringLiteral("#note")).toStdString();
    EXPECT_TRUE(yes.Asked().contains(QString::fromUtf8("镜像书站"))) << yes.Asked().toStdString();
  }
  EXPECT_EQ(BookCount(), 2) << "a second book, asked for";

  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  QStringList sites =
      Js(QStringLiteral(
             "[].map.call(document.querySelectorAll('#books li .shelf-site'),function(e){return e.textContent;})"))
          .toStringList();
  sites.sort();
  EXPECT_EQ(sites, (QStringList{QString::fromUtf8("测试书站"), QString::fromUtf8("镜像书站")}));
  Shot(QStringLiteral("zh_kept_5_shelf"));

  // Both copies kept: the search has nothing left to add.
  Open(SearchOf(qdwindow::TestSiteBookTitle));
  ASSERT_TRUE(NoteIs("ok")) << Text(QStringLiteral("#note")).toStdString();
  const QString kept = Text(QStringLiteral(".search-book .search-kept"));
  EXPECT_TRUE(kept.contains(QString::fromUtf8("测试书站")) && kept.contains(QString::fromUtf8("镜像书站")))
      << kept.toStdString();
  EXPECT_TRUE(Js(QStringLiteral("document.querySelector('.search-book .search-add').disabled")).toBool());
  EXPECT_EQ(Text(QStringLiteral(".search-book .search-add")), QString::fromUtf8("已在书架"));
  QDir(ExtensionDir() + QStringLiteral("testmirror")).removeRecursively();
  ExtensionManage().Reload();
}

// The mark in the window's corner counts the shelf's books through an
// import, a book kept from a site and a deletion.
TEST_F(PagesSitesTest, TheBookCountInTheCornerFollowsEveryAddImportAndDelete) {
  TQdWB *corner = FWindow->UserBrowser();
  ASSERT_NE(corner, nullptr);
  corner->NavigateUrl(QStringLiteral("qd://user/"));
  ASSERT_TRUE(qdweb::WaitTrue(*corner, QStringLiteral("document.readyState === 'complete' && "
                                                      "location.href.indexOf('qd://user/') === 0 && !!window.QD")));
  const auto count = [corner] {
    return qdweb::Eval(*corner, QStringLiteral("document.getElementById('shelfCount').textContent")).toString();
  };
  const auto counts = [corner](const char *Text) {
    return qdweb::WaitTrue(
        *corner,
        QStringLiteral("document.getElementById('shelfCount').textContent === %1").arg(Quote(QString::fromUtf8(Text))));
  };
  EXPECT_TRUE(counts("0 本书")) << count().toStdString();

  qdtest::WriteBytes(DataDir() + QStringLiteral("pages/corner.txt"),
                     QString::fromUtf8("第1章 开始\r\n正文。\r\n").toUtf8());
  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  Js(QStringLiteral("shelfImport('data/pages/corner.txt')"));
  ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("已导入")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(counts("1 本书")) << count().toStdString();

  Open(ReaderOf(qdtest::TTestSite::Instance().A(QStringLiteral("/book/1/"))));
  ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();
  ClickTool(QStringLiteral("addBtn"));
  ASSERT_TRUE(NoteIs("ok")) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(counts("2 本书")) << count().toStdString();
  Shot(QStringLiteral("zh_corner_count"));

  Open(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Wait(QStringLiteral("window.shelfReady === true")));
  {
    TMessageAnswer yes;
    Click(QStringLiteral("#books li .qd-actions button:last-child"));
    ASSERT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("已删除")))
        << Text(QStringLiteral("#note")).toStdString();
  }
  EXPECT_TRUE(counts("1 本书")) << count().toStdString();
}

// Books on the shelf that were never opened here: the home page says what
// the shelf holds (its list of books read last is empty).
TEST_F(PagesSitesTest, TheHomePageSaysWhatTheShelfHolds) {
  for (int i = 0; i < 3; ++i) {
    const QString file = DataDir() + QStringLiteral("pages/home%1.txt").arg(i);
    qdtest::WriteBytes(file, QString::fromUtf8("第1章 开始\r\n正文。\r\n").toUtf8());
    ASSERT_FALSE(TReadThread::ImportBook(file).isEmpty());
  }
  Open(QStringLiteral("qd://home/"));
  EXPECT_EQ(Text(QStringLiteral("#shelfCount")), QString::fromUtf8("书架上有 3 本书"));
  EXPECT_TRUE(Text(QStringLiteral("#recent")).contains(QString::fromUtf8("书架上有 3 本书")))
      << Text(QStringLiteral("#recent")).toStdString();
  EXPECT_FALSE(Text(QStringLiteral("#recent")).contains(QString::fromUtf8("还没有书")))
      << Text(QStringLiteral("#recent")).toStdString();
  Shot(QStringLiteral("zh_home_shelf_without_recent"));
}

// A slow site: the reader says in words what it fetches from which site,
// never what the site's script prints (that goes to the log).
TEST_F(PagesSitesTest, OnASlowSiteTheReaderSaysWhatItIsDoing) {
  QFile::remove(AppDir() + QStringLiteral("logs/sitescript.log"));
  Open(ReaderOf(qdtest::TTestSite::Instance().A(QStringLiteral("/book/9/list.html?delay=1500"))));
  EXPECT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("正在从测试书站读取第 1 章")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_FALSE(Text(QStringLiteral("#note")).contains(QStringLiteral("Ex_")))
      << Text(QStringLiteral("#note")).toStdString();
  Shot(QStringLiteral("zh_slow_site"));
  ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(readfile(AppDir() + QStringLiteral("logs/sitescript.log"), CHARSET_UTF8)
                  .contains(QStringLiteral("testsite: Ex_BeforeDown")));
}

// A chapter the site does not give: tried again (said while it waits), then
// said to have had no answer; an empty chapter is said to have come empty.
TEST_F(PagesSitesTest, AChapterWithoutAnAnswerIsToldApartFromAnEmptyOne) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  // A site whose script holds its second request back: the retry can be seen.
  const QString dir = ExtensionDir() + QStringLiteral("flaky/");
  qdtest::WriteBytes(dir + QStringLiteral("manifest.xml"),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"flaky\" title=\"%1\" "
                                    "version=\"1.0\" type=\"site\" domain=\"%2\">\n"
                                    "<url_chapter><![CDATA[/status||/html]]></url_chapter>\n"
                                    "<pat_content><![CDATA[<div id=\"content\">(*)</div>]]></pat_content>\n"
                                    "<script_extra><![CDATA[site_script.js]]></script_extra>\n</manifest>\n")
                         .arg(QString::fromUtf8("慢书站"), QUrl(server.Http(QStringLiteral("/"))).authority())
                         .toUtf8());
  qdtest::WriteBytes(dir + QStringLiteral("site_script.js"),
                     "#language js\nvar requests = 0;\n"
                     "function Ex_BeforeDown() { requests = requests + 1; print(\"Ex_BeforeDown\"); "
                     "if (requests == 2) { sleep(3000); } }\n");
  ExtensionManage().Reload();
  const auto single = [&](const QString &Path) {
    return QStringLiteral("qd://reader/?url=") + QUrl::toPercentEncoding(server.Http(Path)) +
           QStringLiteral("&t=content");
  };
  Open(single(QStringLiteral("/status?code=500&k=flaky")));
  EXPECT_TRUE(WaitText(QStringLiteral("#note"), QString::fromUtf8("慢书站没有应答，正在重新读取这一章")))
      << Text(QStringLiteral("#note")).toStdString();
  Shot(QStringLiteral("zh_chapter_retrying"));
  ASSERT_TRUE(NoteIs("error")) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#note"))
                  .contains(QString::fromUtf8("这一页没能打开： 慢书站没有应答（或者出了错），这一章没能取回")))
      << Text(QStringLiteral("#note")).toStdString();
  Shot(QStringLiteral("zh_chapter_no_answer"));

  Open(single(QStringLiteral(
      "/html?body=%3Chtml%3E%3Cbody%3E%3Cdiv%20id%3D%22content%22%3E%3C%2Fdiv%3E%3C%2Fbody%3E%3C%2Fhtml%3E")));
  ASSERT_TRUE(NoteIs("error")) << Text(QStringLiteral("#note")).toStdString();
  EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("书站有应答，但没有给出正文")))
      << Text(QStringLiteral("#note")).toStdString();
  EXPECT_FALSE(Text(QStringLiteral("#note")).contains(QString::fromUtf8("没有应答")))
      << Text(QStringLiteral("#note")).toStdString();
  QDir(dir).removeRecursively();
  ExtensionManage().Reload();
}

// A paid chapter and a login-only one: the reader says what to do and
// opens the chapter's page on the site, where one buys or logs in.
TEST_F(PagesSitesTest, APaidOrLoginChapterLeadsToItsPageOnTheSite) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  struct TCase {
    int At;
    const char *Says;
    const char *Page;
  } cases[] = {{5, "这是收费章节", "/book/1/1006.html"}, {6, "这一章要先登录", "/book/1/1007.html"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Page);
    Open(ReaderOf(site.A(QStringLiteral("/book/1/"))) + QStringLiteral("&at=%1").arg(c.At));
    ASSERT_TRUE(NoteIs("error")) << Text(QStringLiteral("#note")).toStdString();
    EXPECT_TRUE(Text(QStringLiteral("#note")).contains(QString::fromUtf8(c.Says)))
        << Text(QStringLiteral("#note")).toStdString();
    EXPECT_EQ(Text(QStringLiteral("#note button")), QString::fromUtf8("到书站打开这一章"));
    Shot(QStringLiteral("zh_chapter_refused_%1").arg(c.At));
    const QString page = site.A(QLatin1String(c.Page));
    const auto opened = [&] {
      for (int i = 0; i < FWindow->MainPage()->Count(); ++i) {
        TqdTabSheet *sheet = FWindow->MainPage()->GetSheet(i);
        if (sheet && sheet->Browser()->LocationURL() == page) {
          return true;
        }
      }
      return false;
    };
    ASSERT_FALSE(opened());
    Click(QStringLiteral("#note button"));
    EXPECT_TRUE(qdwindow::Pump(opened)) << "a tab of " << page.toStdString();
    FWindow->CloseAllTabs();
  }
}

// At the window's smallest size, in both languages, every bar of the pages
// stays on one row; the reader folds its tools into a menu that works.
TEST_F(PagesSitesTest, EveryBarStaysOnOneRowAtTheSmallestWindow) {
  FWindow->showNormal();
  FWindow->resize(FWindow->minimumSize());
  qdwindow::Pump([] { return FWindow->size() == FWindow->minimumSize(); });
  const QString book = ReaderOf(qdtest::TTestSite::Instance().A(QStringLiteral("/book/1/")));
  for (const char *lang : {"zh", "en"}) {
    SCOPED_TRACE(lang);
    SettingValue(QString(), QStringLiteral("language"), QLatin1String(lang), true);
    Open(book);
    ASSERT_TRUE(Painted(1)) << Text(QStringLiteral("#note")).toStdString();
    EXPECT_EQ(RowFaults(QStringLiteral(".reader-bar")), QString())
        << "page width " << Js(QStringLiteral("innerWidth")).toInt();
    Shot(QStringLiteral("%1_bar_reader_min").arg(QLatin1String(lang)));
    if (Js(QStringLiteral("document.getElementById('bar').classList.contains('reader-folded')")).toBool()) {
      Click(QStringLiteral("#moreBtn"));
      ASSERT_TRUE(Wait(QStringLiteral("document.getElementById('bar').classList.contains('reader-menu-open')")));
      EXPECT_TRUE(
          Js(QStringLiteral("[].every.call(document.querySelectorAll('#tools button:not([hidden])'),function(b){"
                            "var r=b.getBoundingClientRect();return r.width>0&&r.left>=0&&r.right<=innerWidth&&"
                            "r.bottom<=innerHeight;})"))
              .toBool());
      Shot(QStringLiteral("%1_bar_reader_menu").arg(QLatin1String(lang)));
      Click(QStringLiteral("#night"));
      EXPECT_TRUE(
          Wait(QStringLiteral("document.body.classList.contains('reader-night') && "
                              "!document.getElementById('bar').classList.contains('reader-menu-open')")));
      Click(QStringLiteral("#moreBtn"));
      Click(QStringLiteral("#night"));
      EXPECT_TRUE(Wait(QStringLiteral("!document.body.classList.contains('reader-night')")));
    }
    for (const QString &page :
         {QStringLiteral("qd://home/"), SearchOf(qdwindow::TestSiteBookTitle), QStringLiteral("qd://shelf/")}) {
      Open(page);
      EXPECT_EQ(RowFaults(QStringLiteral(".qd-bar")), QString()) << page.toStdString();
    }
    Shot(QStringLiteral("%1_bar_shelf_min").arg(QLatin1String(lang)));
    FWindow->CloseAllTabs();
  }
  SettingValue(QString(), QStringLiteral("language"), QStringLiteral("zh"), true);
  SettingValue(QString(), QStringLiteral("reader_night"), QString(), true);
  FWindow->resize(1100, 760);
}

}  // namespace
}  // namespace window_pages_sites_test
