// The window's titles, reader tip, new windows, downloads, failed loads and
// address bar with the real engine on loopback servers: "[icon:]" titles,
// the caption and the catch-word note; the reader tip on a book's
// information page; new windows by a click, with Ctrl, and claimed by a
// filter; a tab opened for a download; a refused port and a cut body;
// reload and stop on a slow page; the drop-down's rows, the fav button and
// the history menu; script behind "url="; document-end scripts of a web page;
// a page's threads ended by its navigation and by its window.close().
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>

#include "common/uPublicDef.h"
#include "common/uPublicFuncText.h"
#include "controls/qdAddress.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/capture/fCatchWord.h"
#include "shell/services/uFavorites.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebWire.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainNavigate.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_address_test {
namespace {

using qdwindow::EvalOrNull;
using qdwindow::HtmlDocument;
using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::TLoopServer;
using qdwindow::TypeAddress;
using qdwindow::Wait;
using qdwindow::WriteText;

// A button over the page's top left corner, where a click lands.
QString BigButton(const QString &Id, const QString &OnClick) {
  return QStringLiteral(
             "<button id=\"%1\" style=\"position:fixed;left:0;top:0;width:300px;height:120px\" "
             "onclick=\"%2\">go</button>")
      .arg(Id, OnClick);
}

class WindowAddressTest : public qdwindow::TWindowTest<> {
 protected:
  static void ClickButton(const QString &Name) {
    TqdGlassButton *button = FWindow->FindToolButton(Name);
    ASSERT_NE(button, nullptr) << Name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  // A click into the page, where the page's big button lies, once the page
  // takes the mouse.
  static void ClickPage(TQdWB *Browser) {
    const QPoint at(60, 40);
    ASSERT_TRUE(qdwindow::PageHearsMouse(*Browser, at));
    QWidget *target = Browser->focusProxy() ? Browser->focusProxy() : Browser;
    QTest::mouseMove(target, at);
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at, 20);
  }
  static QString PngIn(const QString &Path, QRgb Colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Colour);
    QDir().mkpath(QFileInfo(Path).path());
    EXPECT_TRUE(image.save(Path, "PNG")) << Path.toStdString();
    return Path;
  }
};

TEST(TitleIconRules, MarkersGiveTheirNameAndLeaveTheTitle) {
  struct Case {
    const char *Title;
    const char *Name;
    const char *Left;
  } const cases[] = {
      {"普通页", "", "普通页"},
      {"图标页[icon:star.png]", "star.png", "图标页"},
      {"[icon:a.png]前[icon:b.png]后", "a.png", "前后"},
      {"未完[icon:x.png", "", "未完[icon:x.png"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    const TTitleIcon split = SplitTitleIcon(QString::fromUtf8(c.Title));
    EXPECT_EQ(split.Name, QString::fromUtf8(c.Name)) << c.Title;
    EXPECT_EQ(split.Title, QString::fromUtf8(c.Left)) << c.Title;
  }
}

TEST_F(WindowAddressTest, TitlesGiveTheCaptionTheTabIconAndTheNoteTitle) {
  const QString star = PngIn(AppDir() + QStringLiteral("skin/default/toolbar/ttl_star.png"), qRgb(200, 30, 30));
  const QString mark = PngIn(ExtensionDir() + QStringLiteral("ttlicons/mark.png"), qRgb(30, 200, 30));
  QTemporaryDir away;
  const QString outside = PngIn(away.path() + QStringLiteral("/out.png"), qRgb(30, 30, 200));
  const QString escape = QDir(AppDir()).relativeFilePath(outside);
  ASSERT_TRUE(escape.startsWith(QLatin1String("../"))) << escape.toStdString();
  WriteText(AppDir() + QStringLiteral("system/addr/title.htm"),
            HtmlDocument(QStringLiteral("起始"), QStringLiteral("t")));
  TqdTabSheet *sheet = Go(QStringLiteral("qd://addr/title.htm"));
  const int tab = Tabs()->IndexOfSheet(sheet);
  const int pageIcon = GetIconIndex(QStringLiteral("toolbar/page.png"));
  FWindow->StartCatchWord();
  ASSERT_NE(FWindow->CatchWordFrm(), nullptr);
  struct Case {
    QString Title;
    QString Shown;
    int Icon;  // the sheet's image after the change
  } const cases[] = {
      {QStringLiteral("普通页"), QStringLiteral("普通页"), pageIcon},
      {QStringLiteral("外面[icon:%1]").arg(escape), QStringLiteral("外面"), pageIcon},
      {QStringLiteral("图标页[icon:ttl_star.png]"), QStringLiteral("图标页"), GetIconIndex(star)},
      {QStringLiteral("扩展[icon:ttlicons/mark.png]页"), QStringLiteral("扩展页"), GetIconIndex(mark)},
  };
  for (const Case &c : cases) {
    sheet->ImageIndex = pageIcon;
    EvalOrNull(sheet->Browser(),
               QStringLiteral("document.title = %1")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{c.Title}).toJson(QJsonDocument::Compact))
                            .mid(1)
                            .chopped(1)));
    ASSERT_TRUE(Pump([&] { return Tabs()->Tabs()->GetTabCaption(tab) == c.Shown; }))
        << c.Title.toStdString() << " shows " << Tabs()->Tabs()->GetTabCaption(tab).toStdString();
    EXPECT_EQ(FWindow->windowTitle(), c.Shown + QStringLiteral(" - ") + AppName());
    EXPECT_EQ(FWindow->ApplicationTitle(), FWindow->windowTitle());
    EXPECT_EQ(FWindow->CatchWordFrm()->TitleEdit()->text(), c.Shown);
    EXPECT_EQ(sheet->ImageIndex, c.Icon) << c.Title.toStdString();
    if (c.Title.contains(QLatin1String("[icon:"))) {
      EXPECT_EQ(FWindow->AddressIconIndex(), c.Icon == pageIcon ? -1 : c.Icon) << c.Title.toStdString();
    }
  }
  EXPECT_GE(GetIconIndex(star), 0);
  EXPECT_NE(GetIconIndex(star), GetIconIndex(mark));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_title_icon"))));
  FWindow->StopCatchWord();
  FWindow->SetCaption(QString());
  EXPECT_EQ(FWindow->windowTitle(), AppName());
}

TEST_F(WindowAddressTest, TheReaderTipShowsOnABooksInformationPageOnceAnHourAndNeverAfterItsLink) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  site.CopyExtension(QStringLiteral("testsite"), AppDir() + QStringLiteral("extension/testsite"));
  ExtensionManage().Reload();
  SettingValue(QString(), QStringLiteral("tip_nav_btn_none"), QStringLiteral("0"), true);
  const auto setLast = [](qint64 Seconds) {
    SettingValue(QString(), QStringLiteral("tip_nav_btn"), QString::number(Seconds), true);
  };
  const auto last = [] {
    return SettingValue(QString(), QStringLiteral("tip_nav_btn"), QStringLiteral("0"), false).toLongLong();
  };
  // Pages that get no tip, whatever the time: a chapter, a program page and
  // a page of a site no extension serves. The time stays.
  setLast(0);
  for (const QString &url : {site.A(QStringLiteral("/book/1/1002.html")), site.B(QStringLiteral("/book/1/")),
                             QStringLiteral("qd://addr/title.htm")}) {
    WriteText(AppDir() + QStringLiteral("system/addr/title.htm"),
              HtmlDocument(QStringLiteral("起始"), QStringLiteral("t")));
    Go(url);
    EXPECT_FALSE(FWindow->NavTipShowing()) << url.toStdString();
    EXPECT_EQ(last(), 0) << url.toStdString();
  }
  // The tip shows for a few seconds from the navigation on: on a busy
  // machine the page may finish loading after it has gone again.
  const auto goToTip = [](const QString &Url) {
    FWindow->OpenInActiveTab(Url);
    return Pump([] { return FWindow->NavTipShowing(); });
  };
  // A book's information page: the tip under the reader button, hidden again.
  ASSERT_TRUE(goToTip(site.A(QStringLiteral("/book/1/"))));
  EXPECT_EQ(FWindow->Hint()->ShownTitle(), QStringLiteral("作品提示"));
  TqdGlassButton *reader = FWindow->FindToolButton(QStringLiteral("reader"));
  ASSERT_NE(reader, nullptr);
  const QPoint under = reader->mapToGlobal(QPoint(reader->width() / 2, reader->height()));
  EXPECT_LE((FWindow->Hint()->TrackPoint() - under).manhattanLength(), 2);
  ASSERT_TRUE(FWindow->Hint()->Window()->grab().save(ScreenshotPath(QStringLiteral("window_reader_tip"))));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_reader_tip_window"))));
  const qint64 shown = last();
  EXPECT_GE(shown, TIMESTAMP(-999) - 60);
  EXPECT_TRUE(Pump([] { return !FWindow->NavTipShowing(); }));
  EXPECT_TRUE(Loaded(Tabs()->ActiveSheet(), site.A(QStringLiteral("/book/1/"))));
  // Within the hour another information page gets none.
  Go(site.A(QStringLiteral("/book/2/")));
  EXPECT_FALSE(FWindow->NavTipShowing());
  // An hour later it shows again; its link ends the tips for good.
  setLast(TIMESTAMP(-999) - 3601);
  ASSERT_TRUE(goToTip(site.A(QStringLiteral("/book/3/"))));
  TQdHintWindow *balloon = FWindow->Hint()->Window();
  QPoint link(-1, -1);
  for (int y = 0; y < balloon->height() && link.x() < 0; y += 2) {
    for (int x = 0; x < balloon->width(); x += 2) {
      if (balloon->LinkAt(QPoint(x, y))) {
        link = QPoint(x, y);
        break;
      }
    }
  }
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(balloon, Qt::LeftButton, {}, link);
  EXPECT_TRUE(Pump([] { return !FWindow->NavTipShowing(); }));
  EXPECT_EQ(SettingInteger(QString(), QStringLiteral("tip_nav_btn_none"), 0, false), 1);
  EXPECT_TRUE(Loaded(Tabs()->ActiveSheet(), site.A(QStringLiteral("/book/3/"))));
  setLast(0);
  Go(site.A(QStringLiteral("/book/4/")));
  EXPECT_FALSE(FWindow->NavTipShowing());
  SettingValue(QString(), QStringLiteral("tip_nav_btn_none"), QStringLiteral("0"), true);
  QDir(AppDir() + QStringLiteral("extension/testsite")).removeRecursively();
  ExtensionManage().Reload();
}

TEST_F(WindowAddressTest, NewWindowsByAClickOrWithCtrlOpenAfterTheActiveTabAndAClaimedOneIsBlocked) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  site.CopyExtension(QStringLiteral("adblock"), AppDir() + QStringLiteral("extension/adblock"));
  ExtensionManage().Reload();
  TLoopServer server;
  ASSERT_TRUE(server.Listening());
  server.Pages.insert(
      QStringLiteral("/opener.html"),
      HtmlDocument(QStringLiteral("opener"), BigButton(QStringLiteral("b"), QStringLiteral("window.open('/t1.html')")))
          .toUtf8());
  server.Pages.insert(QStringLiteral("/claimed.html"),
                      HtmlDocument(QStringLiteral("claimed"),
                                   BigButton(QStringLiteral("b"), QStringLiteral("window.open('/ads/pop.html')")))
                          .toUtf8());
  for (const char *path : {"/t1.html", "/t2.html", "/t3.html", "/ads/pop.html"}) {
    server.Pages.insert(QString::fromLatin1(path),
                        HtmlDocument(QStringLiteral("target"), QString::fromLatin1(path)).toUtf8());
  }
  TqdTabSheet *opener = Go(server.Url(QStringLiteral("/opener.html")));
  FWindow->OpenTab(QStringLiteral("about:blank"));
  Tabs()->SetActiveTab(0);
  ASSERT_EQ(Tabs()->Count(), 2);
  ASSERT_TRUE(Pump([&] { return Tabs()->ActiveSheet() == opener && opener->Browser()->isVisible(); }));
  // A click: a new tab right after the opener, loaded there.
  ClickPage(opener->Browser());
  ASSERT_TRUE(Pump([] { return Tabs()->Count() == 3; }));
  EXPECT_TRUE(Loaded(Tabs()->GetSheet(1), server.Url(QStringLiteral("/t1.html"))));
  EXPECT_EQ(server.Hits(QStringLiteral("/t1.html")), 1);
  // A script without a user action: blocked, never asked of the server.
  Tabs()->SetActiveTab(0);
  EvalOrNull(opener->Browser(), QStringLiteral("window.open('/t3.html'); 1"));
  Wait(500);  // fixed: a refused window shows nothing to wait for
  EXPECT_EQ(Tabs()->Count(), 3);
  EXPECT_EQ(server.Hits(QStringLiteral("/t3.html")), 0);
  EXPECT_TRUE(FWindow->StatusText().contains(QLatin1String("t3.html"))) << FWindow->StatusText().toStdString();
  // The same with Ctrl held: after the active tab. The key repeats while
  // held, as a keyboard's does, so the state stays whatever else comes.
  QTimer held;
  QObject::connect(&held, &QTimer::timeout,
                   [] { QTest::keyPress(FWindow->windowHandle(), Qt::Key_Control, Qt::ControlModifier); });
  QTest::keyPress(FWindow->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
  held.start(2);
  ASSERT_TRUE(QApplication::keyboardModifiers() & Qt::ControlModifier);
  // Offscreen, any other event of the moment can clear the held state before
  // the engine's request arrives; a request the window took as without Ctrl
  // is blocked and reaches nobody, so it is asked again.
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    FWindow->ShowStatusText(QStringLiteral("attempt %1").arg(attempt));
    EvalOrNull(opener->Browser(), QStringLiteral("window.open('/t2.html'); 1"));
    // Opened, or blocked: the status line names what it blocked.
    ASSERT_TRUE(Pump([] { return Tabs()->Count() == 4 || FWindow->StatusText().contains(QLatin1String("t2.html")); }));
    opened = Tabs()->Count() == 4;
  }
  held.stop();
  QTest::keyRelease(FWindow->windowHandle(), Qt::Key_Control, Qt::NoModifier);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(Loaded(Tabs()->GetSheet(1), server.Url(QStringLiteral("/t2.html"))));
  EXPECT_EQ(Tabs()->GetSheet(2)->GetInfo(QStringLiteral("URL")), server.Url(QStringLiteral("/t1.html")));
  // A click on a window a filter claims: blocked.
  Tabs()->SetActiveTab(0);
  Go(server.Url(QStringLiteral("/claimed.html")));
  ClickPage(opener->Browser());
  EXPECT_TRUE(Pump([] { return FWindow->StatusText().contains(QLatin1String("pop.html")); }))
      << FWindow->StatusText().toStdString();
  Wait(200);  // fixed: told blocked, the window is refused; nothing may open after
  EXPECT_EQ(Tabs()->Count(), 4);
  EXPECT_EQ(server.Hits(QStringLiteral("/ads/pop.html")), 0);
  QDir(AppDir() + QStringLiteral("extension/adblock")).removeRecursively();
  ExtensionManage().Reload();
}

TEST_F(WindowAddressTest, ATabOpenedOnlyForADownloadClosesAndTheFileIsSavedWhole) {
  const QString folder = qdtest::FreshDir(QStringLiteral("tab-downloads"));
  FWindow->SetDownloadFolder(folder);
  TLoopServer server;
  server.Pages.insert(
      QStringLiteral("/links.html"),
      HtmlDocument(QStringLiteral("links"),
                   QStringLiteral("<a href=\"/attach.bin\" target=\"_blank\" style=\"position:fixed;left:0;"
                                  "top:0;width:300px;height:120px;display:block\">get</a>"))
          .toUtf8());
  TqdTabSheet *links = Go(server.Url(QStringLiteral("/links.html")));
  ClickPage(links->Browser());
  const QString saved = folder + QStringLiteral("report.bin");
  ASSERT_TRUE(Pump([&] { return QFileInfo(saved).size() > 0 && !QFileInfo::exists(saved + ".download"); }))
      << QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(Pump([] { return Tabs()->Count() == 1; }));
  EXPECT_EQ(Tabs()->ActiveSheet(), links);
  EXPECT_EQ(server.Hits(QStringLiteral("/attach.bin")), 1);
  QByteArray body;
  for (int k = 0; k < 5000; ++k) {
    body += QByteArray::number(k) + ';';
  }
  EXPECT_TRUE(Pump([&] { return qdtest::ReadBytes(saved) == body; }));
  FWindow->SetDownloadFolder(QString());
}

// A site names its attachment with line breaks, controls and a direction
// mark, or longer than a file name may be: the file comes whole under a
// clean name that fits.
TEST_F(WindowAddressTest, AnAttachmentNamedBadlyBySiteIsSavedWholeUnderACleanNameThatFits) {
  const QString folder = qdtest::FreshDir(QStringLiteral("named-downloads"));
  FWindow->SetDownloadFolder(folder);
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/start.html"),
                      HtmlDocument(QStringLiteral("start"), QStringLiteral("start")).toUtf8());
  TqdTabSheet *sheet = Go(server.Url(QStringLiteral("/start.html")));
  const qsizetype limit = DownloadNameBytes(folder);
  const struct {
    QString Given;
    QString Saved;
  } cases[] = {
      {QStringLiteral("re\nport\u0001\u202Etxt.exe"), QStringLiteral("reporttxt.exe")},
      {QString(300, QLatin1Char('n')) + QStringLiteral(".bin"),
       QString(limit - 4, QLatin1Char('n')) + QStringLiteral(".bin")},
      {QString(200, QChar(0x4E66)) + QStringLiteral(".txt"),
       QString((limit - 4) / 3, QChar(0x4E66)) + QStringLiteral(".txt")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Saved.left(20).toStdString());
    const QString url =
        server.Url(QStringLiteral("/named.bin?") + QString::fromLatin1(QUrl::toPercentEncoding(c.Given)));
    EvalOrNull(sheet->Browser(), QStringLiteral("location.href = %1; 1").arg(QdWire::JsStringLiteral(url)));
    const QString saved = folder + c.Saved;
    EXPECT_TRUE(Pump([&] { return QFileInfo(saved).size() == 3000; }))
        << QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
  }
  EXPECT_TRUE(Pump([&] { return QDir(folder).entryList(QDir::Files).size() == 3; }))
      << QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(Tabs()->IndexOfSheet(sheet), 0);  // the page that offered them keeps its tab
  FWindow->SetDownloadFolder(QString());
}

TEST_F(WindowAddressTest, ARefusedPortShowsTheErrorPageAndReloadLoadsTheAddressLaterAndACutBodyStays) {
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  const QString url = QStringLiteral("http://127.0.0.1:%1/back.html").arg(port);
  TqdTabSheet *sheet = Tabs()->ActiveSheet();
  FWindow->OpenInActiveTab(url);
  // The engine's error page stands at the address.
  ASSERT_TRUE(Loaded(sheet, url));
  EXPECT_NE(sheet->Browser()->DocumentTitle(), QStringLiteral("back"));
  EXPECT_EQ(sheet->GetInfo(QStringLiteral("URL")), url);
  EXPECT_EQ(FWindow->AddressText(), url);
  EXPECT_FALSE(FWindow->ReloadButtonBusy());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_refused_port"))));
  // The server is there now: the reload button loads the address.
  TLoopServer server(port);
  ASSERT_TRUE(server.Listening());
  server.Pages.insert(QStringLiteral("/back.html"), HtmlDocument(QStringLiteral("back"), QStringLiteral("b")).toUtf8());
  ClickButton(QStringLiteral("reload"));
  ASSERT_TRUE(Pump([&] { return sheet->Browser()->DocumentTitle() == QLatin1String("back"); }));
  EXPECT_EQ(sheet->Browser()->LocationURL(), url);
  EXPECT_EQ(server.Hits(QStringLiteral("/back.html")), 1);
  ASSERT_TRUE(Loaded(sheet, url));
  // A body cut short: what arrived stays, no error page.
  const QString cut = server.Url(QStringLiteral("/cut.html"));
  FWindow->OpenInActiveTab(cut);
  ASSERT_TRUE(Loaded(sheet, cut));
  EXPECT_EQ(EvalOrNull(sheet->Browser(), QStringLiteral("document.getElementById('p').textContent")),
            QStringLiteral("arrived before the cut"));
  EXPECT_EQ(sheet->Browser()->DocumentTitle(), QStringLiteral("cut"));
  EXPECT_EQ(FWindow->AddressText(), cut);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_cut_body"))));
}

TEST_F(WindowAddressTest, TheReloadButtonStopsASlowPageAndReloadsOnceItShowsReload) {
  TLoopServer server;
  const QString url = server.Url(QStringLiteral("/slow.html"));
  TqdTabSheet *sheet = Tabs()->ActiveSheet();
  FWindow->OpenInActiveTab(url);
  // Its first part is in (the address is the page's): a stop before that
  // would leave the page before, and the reload would load that one.
  ASSERT_TRUE(Pump([&] {
    return server.Hits(QStringLiteral("/slow.html")) == 1 && sheet->Browser()->LocationURL() == url &&
           sheet->Browser()->Busy();
  }));
  EXPECT_TRUE(Pump([] { return FWindow->ReloadButtonBusy(); }));
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("reload"))->toolTip(), GetUIText(QStringLiteral("stop")));
  ClickButton(QStringLiteral("reload"));
  ASSERT_TRUE(Pump([&] { return !sheet->Browser()->Busy() && !FWindow->ReloadButtonBusy(); }));
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("reload"))->toolTip(), GetUIText(QStringLiteral("reload")));
  EXPECT_EQ(server.Hits(QStringLiteral("/slow.html")), 1);
  ClickButton(QStringLiteral("reload"));
  EXPECT_TRUE(Pump([&] { return server.Hits(QStringLiteral("/slow.html")) == 2; }));
  sheet->Browser()->Stop();
  Pump([&] { return !sheet->Browser()->Busy(); }, 5000);
}

TEST_F(WindowAddressTest, TheDropDownRowsOfAWebAddressAndQdTheirHistoryAndFavouritesAndTheFavButton) {
  const QString base = QStringLiteral("http://127.0.0.1:9/rows/");
  AddUrlHistory(base + QStringLiteral("h1.html"), QStringLiteral("历史一"));
  AddUrlHistory(base + QStringLiteral("both.html"), QStringLiteral("两边都有"));
  AddFavorite(base + QStringLiteral("both.html"), QStringLiteral("两边都有"));
  AddFavorite(base + QStringLiteral("f1.html"), QStringLiteral("收藏一"));
  TypeAddress(FWindow, base);
  TDropDownList *list = FWindow->AddressEdit()->GetDropDownList();
  ASSERT_NE(list, nullptr);
  QList<int> codes;
  QStringList urls;
  for (const TUrlEditRow &row : list->Rows()) {
    if (row.OwnerRow) {
      codes.append(row.Code);
    } else {
      urls.append(row.Text);
    }
  }
  EXPECT_EQ(codes, (QList<int>{-3, -5}));
  EXPECT_EQ(urls.count(base + QStringLiteral("both.html")), 1) << urls.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(urls.count(base + QStringLiteral("h1.html")), 1);
  EXPECT_EQ(urls.count(base + QStringLiteral("f1.html")), 1);
  // The favourites come after the history rows.
  EXPECT_GT(urls.indexOf(base + QStringLiteral("f1.html")), urls.indexOf(base + QStringLiteral("h1.html")));
  QString text;
  QString title;
  for (int k = 0; k < list->RowCount(); ++k) {
    text = list->Row(k)->Text;
    title = list->Row(k)->Entry.Title;
    FWindow->AddressDrawRow(FWindow->AddressEdit(), k, text, title);
    if (list->Row(k)->OwnerRow && list->Row(k)->Code == -3) {
      EXPECT_EQ(title, QStringLiteral("[Ctrl + Enter]"));
    }
    if (list->Row(k)->OwnerRow && list->Row(k)->Code == -5) {
      EXPECT_EQ(text, GetUIText(QStringLiteral("visit")) + QStringLiteral(":") + base);
      EXPECT_EQ(title, QStringLiteral("[Enter]"));
    }
  }
  ASSERT_TRUE(
      Pump([&] { return FWindow->AddressEdit()->DropDown() && FWindow->AddressEdit()->DropDown()->isVisible(); }));
  ASSERT_TRUE(
      FWindow->AddressEdit()->DropDown()->grab().save(ScreenshotPath(QStringLiteral("window_address_rows_web"))));
  // A qd: address: no rows of the window's own.
  TypeAddress(FWindow, QStringLiteral("qd://addr/"));
  list = FWindow->AddressEdit()->GetDropDownList();
  if (list) {
    for (const TUrlEditRow &row : list->Rows()) {
      EXPECT_FALSE(row.OwnerRow) << row.Code;
    }
  }
  QTest::keyClick(FWindow->AddressEdit(), Qt::Key_Escape);

  // The fav button of a web page adds it, then takes it away again.
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/fav.html"),
                      HtmlDocument(QStringLiteral("收藏页"), QStringLiteral("f")).toUtf8());
  const QString url = server.Url(QStringLiteral("/fav.html"));
  Go(url);
  FWindow->RefreshBtnStatus();
  EXPECT_FALSE(FWindow->Favorite());
  ClickButton(QStringLiteral("fav"));
  EXPECT_TRUE(FWindow->Favorite());
  EXPECT_TRUE(IsFavoriteUrl(url));
  EXPECT_TRUE(QFileInfo::exists(DataDir() + QStringLiteral("favorites/收藏页.url")));
  ClickButton(QStringLiteral("fav"));
  EXPECT_FALSE(FWindow->Favorite());
  EXPECT_FALSE(IsFavoriteUrl(url));
}

TEST_F(WindowAddressTest, TheHistoryMenuListsThirtyOneWebEntriesAndOpensOne) {
  for (int k = 0; k < 40; ++k) {
    AddUrlHistory(QStringLiteral("http://127.0.0.1:9/menu/p%1.html").arg(k), QStringLiteral("第%1页").arg(k));
  }
  for (int k = 0; k < 5; ++k) {
    AddUrlHistory(QStringLiteral("qd://addr/menu%1.htm").arg(k), QStringLiteral("程序页"));
  }
  ClickButton(QStringLiteral("nav"));
  QMenu *menu = FWindow->PopupMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(Pump([menu] { return menu->isVisible(); }));
  QMenu *history = nullptr;
  for (QAction *action : menu->actions()) {
    if (action->menu() && action->text() == GetUIText(QStringLiteral("history"))) {
      history = action->menu();
    }
  }
  ASSERT_NE(history, nullptr);
  const QList<QAction *> items = history->actions();
  ASSERT_EQ(items.size(), 31);
  for (QAction *item : items) {
    EXPECT_TRUE(IsHttpUrl(item->toolTip())) << item->toolTip().toStdString();
    EXPECT_FALSE(item->text().contains(QLatin1String("://")));
  }
  TQdWB *browser = Tabs()->ActiveBrowser();
  const QString chosen = items.at(3)->toolTip();
  menu->close();
  items.at(3)->trigger();
  EXPECT_TRUE(Pump([&] { return browser->LocationURL() == chosen; })) << browser->LocationURL().toStdString();
  browser->Stop();
}

TEST_F(WindowAddressTest, ScriptBehindUrlOfAReaderPageDoesNothingAWebAddressLeadsBack) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/origin.html"),
                      HtmlDocument(QStringLiteral("origin"), QStringLiteral("o")).toUtf8());
  WriteText(AppDir() + QStringLiteral("system/addr/reader.htm"),
            HtmlDocument(QStringLiteral("reader"), QStringLiteral("r")));
  struct Case {
    QString Target;  // what "url=" holds, encoded
    QString Opened;  // empty: the reader page stays
  } const cases[] = {
      {QStringLiteral("javascript%3Adocument.title%3D%27bad%27"), QString()},
      {QStringLiteral("JavaScript:document.title=%27bad%27"), QString()},
      {QStringLiteral("data%3Atext%2Fhtml%2Cbad"), QString()},
      {QString::fromLatin1(QUrl::toPercentEncoding(server.Url(QStringLiteral("/origin.html")))),
       server.Url(QStringLiteral("/origin.html"))},
  };
  for (const Case &c : cases) {
    const QString reader = QStringLiteral("qd://addr/reader.htm?url=") + c.Target;
    TqdTabSheet *sheet = Go(reader);
    FWindow->RefreshBtnStatus();
    ASSERT_TRUE(FWindow->FindToolButton(QStringLiteral("reader"))->isVisible());
    EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("reader"))->toolTip(), GetUIText(QStringLiteral("return url")));
    ClickButton(QStringLiteral("reader"));
    if (c.Opened.isEmpty()) {
      Wait(500);  // fixed: a page the click must not open would have begun within it
      EXPECT_EQ(sheet->Browser()->DocumentTitle(), QStringLiteral("reader")) << c.Target.toStdString();
      EXPECT_EQ(sheet->Browser()->LocationURL(), reader);
    } else {
      EXPECT_TRUE(Loaded(sheet, c.Opened));
    }
  }
}

TEST_F(WindowAddressTest, DocumentEndScriptsRunOncePerDocumentOfAWebPageWithTheirStyleSheet) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/end.html"),
                      HtmlDocument(QStringLiteral("end"), QStringLiteral("<h1 id=\"h\">end</h1>")).toUtf8());
  const QString root = AppDir() + QStringLiteral("extension/endweb/");
  WriteText(root + QStringLiteral("manifest.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"endweb\" version=\"1\">"
                           "<execute urls=\"*127.0.0.1:%1/end*\" run=\"doc_end\" js=\"end.js\" css=\"end.css\"/>"
                           "</manifest>")
                .arg(server.Port()));
  WriteText(root + QStringLiteral("end.js"),
            QStringLiteral("document.body.setAttribute('data-n', String(Number(document.body.getAttribute('data-n') "
                           "|| 0) + 1))"));
  WriteText(root + QStringLiteral("end.css"), QStringLiteral("#h { color: rgb(4, 5, 6); }"));
  ExtensionManage().Reload();
  const QString url = server.Url(QStringLiteral("/end.html"));
  TqdTabSheet *sheet = Go(url);
  TQdWB *browser = sheet->Browser();
  for (int load = 0; load < 2; ++load) {
    ASSERT_TRUE(Pump([&] {
      return EvalOrNull(browser, QStringLiteral("document.body.getAttribute('data-n')")) == "1";
    })) << load;
    // Handed over as the document's events come: none of them runs it again.
    EvalOrNull(browser, QStringLiteral("document.dispatchEvent(new Event('readystatechange')); 1"));
    Wait(300);  // fixed: a second run would come within it
    EXPECT_EQ(EvalOrNull(browser, QStringLiteral("document.body.getAttribute('data-n')")), QStringLiteral("1")) << load;
    EXPECT_EQ(EvalOrNull(browser, QStringLiteral("getComputedStyle(document.getElementById('h')).color")),
              QStringLiteral("rgb(4, 5, 6)"));
    // A web page's host style: the extension's sheet, not the skin's.
    EXPECT_EQ(browser->HostCSS(), QStringLiteral("#h { color: rgb(4, 5, 6); }"));
    if (load == 0) {
      ClickButton(QStringLiteral("reload"));
      ASSERT_TRUE(Pump([&] { return server.Hits(QStringLiteral("/end.html")) == 2; }));
      ASSERT_TRUE(Loaded(sheet, url));
    }
  }
  QDir(root).removeRecursively();
  ExtensionManage().Reload();
}

TEST_F(WindowAddressTest, APagesThreadsEndWhenItNavigatesOrClosesItselfAndOthersRun) {
  const QString script = qdtest::FreshDir(QStringLiteral("address-threads")) + QStringLiteral("forever.js");
  qdtest::WriteBytes(script, "#language js\r\nsleep(60000);");
  WriteText(AppDir() + QStringLiteral("system/addr/t1.htm"), HtmlDocument(QStringLiteral("t1"), QStringLiteral("1")));
  WriteText(AppDir() + QStringLiteral("system/addr/t2.htm"), HtmlDocument(QStringLiteral("t2"), QStringLiteral("2")));
  TqdTabSheet *first = Go(QStringLiteral("qd://addr/t1.htm"));
  const auto start = [&](TqdTabSheet *Sheet) {
    TDoThreadPtr thread = TDoThread::Create(script, QStringLiteral("page thread"));
    thread->AnswerControl = Sheet->Browser();
    ScriptManage()->AddThread(thread);
    EXPECT_TRUE(thread->Start());
    return thread;
  };
  // A move within the document is no navigation: the thread runs on.
  TDoThreadPtr navigated = start(first);
  first->Browser()->RunScript(QStringLiteral("location.hash = 'part2'"));
  ASSERT_TRUE(Pump([&] { return first->Browser()->LocationURL().endsWith(QLatin1String("#part2")); }));
  Wait(200);  // fixed: a stop would come as the move is told, within it
  EXPECT_FALSE(navigated->StopRequested());
  // A navigation of the page's top frame ends its threads.
  FWindow->OpenInActiveTab(QStringLiteral("qd://addr/t2.htm"));
  ASSERT_TRUE(Loaded(first, QStringLiteral("qd://addr/t2.htm")));
  EXPECT_TRUE(navigated->StopRequested());
  // A page closing itself (a tab of one page, which the engine lets close):
  // its threads are told to stop, the tab goes, the other tab's run on.
  TDoThreadPtr kept = start(first);
  TqdTabSheet *second = Open(QStringLiteral("qd://addr/t1.htm"));
  TDoThreadPtr closed = start(second);
  second->Browser()->RunScript(QStringLiteral("window.close()"));
  ASSERT_TRUE(Pump([] { return Tabs()->Count() == 1; }));
  EXPECT_TRUE(closed->StopRequested());
  EXPECT_FALSE(kept->StopRequested());
  FWindow->StopBrowserThreads(nullptr);
  EXPECT_TRUE(Pump([] { return ScriptManage()->Count() == 0; }));
}

}  // namespace
}  // namespace window_address_test
