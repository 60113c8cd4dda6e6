// The toolbar and status line of the real window over the engine: the
// reload button following the active tab's load progress (a tab loading
// behind it leaves it alone), back and forward following a move within the
// document, the caption of a marked title on a tab change, the balloon
// after a page switched its browsing mode, view source and the inspector
// with every request they make on loopback, and the status tips by a
// double-click and after 20 quiet timer ticks.
#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "common/uPublicDef.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "fixtures/qdTestSite.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uWebEngine.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_navbuttons_test {
namespace {

using qdwindow::EvalOrNull;
using qdwindow::HtmlDocument;
using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::Wait;
using qdwindow::WriteText;

using qdwindow::HttpGet;

// A loopback server whose pages hold images it answers only when the test
// releases them, one at a time: each answer is progress of the page.
class THeldImageServer {
 public:
  THeldImageServer() {
    FServer.Handler = [this](QTcpSocket *Socket, const qdwindow::TLoopRequest &Request) {
      if (Request.Path.startsWith(QLatin1String("/held/"))) {
        FServer.Hold(Socket);
        return true;
      }
      QString body = QStringLiteral("<!DOCTYPE html><html><head><title>held</title></head><body>");
      for (int i = 0; i < 5; ++i) {
        body +=
            QStringLiteral("<img src=\"/held/%1.png?%2\" width=\"20\" height=\"20\">").arg(i).arg(Request.Path.size());
      }
      body += QStringLiteral("</body></html>");
      qdwindow::TLoopServer::Answer(Socket, "text/html; charset=utf-8", body.toUtf8());
      return true;
    };
  }
  QString Url(const QString &Path) const { return FServer.Url(Path); }
  int Held() const { return FServer.Held(); }
  // Answers the oldest held image; false when none waits.
  bool ReleaseOne() {
    QTcpSocket *socket = FServer.TakeHeld();
    if (!socket) {
      return false;
    }
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    qdwindow::TLoopServer::Answer(socket, "image/png", body);
    return true;
  }

 private:
  qdwindow::TLoopServer FServer;
};

// Every request of the profile's pages, the inspector's included (a
// profile's interceptor sees them before a page's own).
class TRequestRecorder : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo &Info) override {
    QMutexLocker lock(&FLock);
    FUrls.append(Info.requestUrl());
  }
  QList<QUrl> Urls() {
    QMutexLocker lock(&FLock);
    return FUrls;
  }

 private:
  QMutex FLock;
  QList<QUrl> FUrls;
};

// A file of /proc, or nothing (a process that went, a file for root only).
QByteArray ReadProc(const QString &Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsLoopbackHost(const QString &Host) {
  return Host == QLatin1String("127.0.0.1") || Host == QLatin1String("localhost") || Host == QLatin1String("::1") ||
         Host == QLatin1String("[::1]");
}

// The TCP peers of this process and its children that are neither
// loopback nor unset (listening sockets), as "address:port" in hex as the
// kernel lists them.
QStringList OutsideTcpPeers() {
  QSet<QString> inodes;
  QList<QString> pids{QString::number(QCoreApplication::applicationPid())};
  // The engine's processes and theirs (two generations: the zygote's).
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (int generation = 0; generation < 3; ++generation) {
    for (const QString &entry : entries) {
      bool number = false;
      entry.toInt(&number);
      if (!number) {
        continue;
      }
      const QByteArray stat = ReadProc(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
      const int close = stat.lastIndexOf(')');
      const QString parent = close > 0 ? QString::fromLatin1(stat.mid(close + 2).split(' ').value(1)) : QString();
      if (!parent.isEmpty() && pids.contains(parent) && !pids.contains(entry)) {
        pids.append(entry);
      }
    }
  }
  for (const QString &pid : pids) {
    const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
      const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
      if (target.contains(QLatin1String("socket:["))) {
        inodes.insert(target.section(QLatin1Char('['), 1).chopped(1));
      }
    }
  }
  QStringList outside;
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const QList<QByteArray> lines = ReadProc(QString::fromLatin1(table)).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
      if (fields.size() < 10 || !inodes.contains(QString::fromLatin1(fields.at(9)))) {
        continue;
      }
      const QString remote = QString::fromLatin1(fields.at(2));
      const QString address = remote.section(QLatin1Char(':'), 0, 0);
      const bool unset = address.count(QLatin1Char('0')) == address.size();
      const bool loopback4 = address.size() == 8 && address.endsWith(QLatin1String("7F"));
      const bool loopback6 =
          address == QLatin1String("00000000000000000000000001000000") ||
          (address.startsWith(QLatin1String("0000000000000000FFFF0000")) && address.endsWith(QLatin1String("7F")));
      if (!unset && !loopback4 && !loopback6) {
        outside.append(remote);
      }
    }
  }
  return outside;
}

// The window with the timer's outside duties quiet: no update check (it
// asks a service on the net), no shortcut offer, no arguments of this
// process opened as pages.
class TQuietMainFrm : public TQDMainFrm5 {
 public:
  void StartUpdate() override { ++UpdateChecks; }
  QStringList OwnArguments() const override { return {}; }
  QString TempFolder() const override { return QString(); }
  bool CreateProgramShortcuts(const QString &, const QString &, const QString &) override { return false; }
  int UpdateChecks = 0;
};

class WindowNavButtonsTest : public qdwindow::TWindowTest<TQuietMainFrm> {
 protected:
  static void SetUpTestSuite() {
    SettingValue(QString(), QStringLiteral("tipcreatelnk"), QStringLiteral("1"), true);
    TWindowTest::SetUpTestSuite();
  }
  static QString ReloadHint() { return FWindow->FindToolButton(QStringLiteral("reload"))->toolTip(); }
  static bool ShowsStop() {
    return FWindow->ReloadButtonBusy() && ReloadHint() == GetUIText(QStringLiteral("stop")) &&
           FWindow->FindToolButton(QStringLiteral("reload"))->ImageIndex() ==
               GetIconIndex(QStringLiteral("toolbar/stop.png"));
  }
  static bool ShowsReload() {
    return !FWindow->ReloadButtonBusy() && ReloadHint() == GetUIText(QStringLiteral("reload")) &&
           FWindow->FindToolButton(QStringLiteral("reload"))->ImageIndex() ==
               GetIconIndex(QStringLiteral("toolbar/reload.png"));
  }
};

TEST_F(WindowNavButtonsTest, TheReloadButtonFollowsTheActiveTabsProgressAndNotATabBehindIt) {
  THeldImageServer server;
  TqdTabSheet *first = Tabs()->ActiveSheet();
  const QString url = server.Url(QStringLiteral("/front.html"));
  FWindow->OpenInActiveTab(url);
  ASSERT_TRUE(Pump([&] { return server.Held() >= 2 && first->Browser()->Busy(); }));
  ASSERT_TRUE(Pump([&] { return first->Progress > 0; }));
  EXPECT_TRUE(ShowsStop());
  // Shown as "reload" while the page still loads (as a tab switch may
  // leave it): the page's next progress turns it back to "stop".
  FWindow->SetReloadButtonBusy(false);
  ASSERT_TRUE(ShowsReload());
  ASSERT_TRUE(server.ReleaseOne());
  EXPECT_TRUE(Pump([&] { return ShowsStop(); })) << first->Progress;
  // Everything in: progress ends at 0 and the button reloads again.
  while (server.ReleaseOne() || first->Browser()->Busy()) {
    Pump([&] { return server.Held() > 0 || !first->Browser()->Busy(); }, 5000);
  }
  ASSERT_TRUE(Loaded(first, url));
  EXPECT_EQ(first->Progress, 0);
  EXPECT_TRUE(ShowsReload());

  // A tab loading behind the active one leaves the button as it is.
  const QString behind = server.Url(QStringLiteral("/behind.html"));
  TqdTabSheet *second = FWindow->OpenInNewTab(behind, QString(), QString(), QString(), -1);
  ASSERT_NE(second, nullptr);
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(first));
  ASSERT_EQ(Tabs()->ActiveSheet(), first);
  // Its progress came while the other tab was active.
  ASSERT_TRUE(Pump([&] { return server.Held() >= 2 && second->Progress > 0; }));
  EXPECT_TRUE(ShowsReload());
  // Its tab shows "stop" while it loads, the finished one "reload".
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(second));
  EXPECT_TRUE(ShowsStop());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("navbuttons_stop_while_loading"))));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(first));
  EXPECT_TRUE(ShowsReload());
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(second));
  while (server.ReleaseOne() || second->Browser()->Busy()) {
    Pump([&] { return server.Held() > 0 || !second->Browser()->Busy(); }, 5000);
  }
  ASSERT_TRUE(Loaded(second, behind));
  EXPECT_TRUE(ShowsReload());
}

TEST_F(WindowNavButtonsTest, BackAndForwardFollowAMoveWithinTheDocument) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  const QString url = site.A(QStringLiteral("/index.html?navbtn=history"));
  TqdTabSheet *sheet = FWindow->OpenTab(url);
  ASSERT_TRUE(Loaded(sheet, url));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(sheet));
  ASSERT_FALSE(FWindow->BackEnabled());
  TqdGlassButton *back = FWindow->FindToolButton(QStringLiteral("back"));
  TqdGlassButton *forward = FWindow->FindToolButton(QStringLiteral("forward"));
  // No document completes for these: the engine's command states alone
  // bring the buttons along.
  EvalOrNull(sheet->Browser(), QStringLiteral("history.pushState({}, '', '#moved'); 1"));
  EXPECT_TRUE(Pump([&] { return FWindow->BackEnabled() && back->isEnabled(); }));
  EXPECT_FALSE(forward->isEnabled());
  EvalOrNull(sheet->Browser(), QStringLiteral("history.back(); 1"));
  EXPECT_TRUE(Pump([&] { return !back->isEnabled() && FWindow->ForwardEnabled() && forward->isEnabled(); }));
}

TEST_F(WindowNavButtonsTest, ATabChangeGivesTheCaptionTheTitleWithoutItsIconMarker) {
  const QString mark = AppDir() + QStringLiteral("skin/default/toolbar/navbtn_mark.png");
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(qRgb(200, 120, 30));
  QDir().mkpath(QFileInfo(mark).path());
  ASSERT_TRUE(image.save(mark, "PNG"));
  WriteText(AppDir() + QStringLiteral("system/navbtn/marked.htm"),
            HtmlDocument(QStringLiteral("书架[icon:navbtn_mark.png]页"), QStringLiteral("marked")));
  WriteText(AppDir() + QStringLiteral("system/navbtn/plain.htm"),
            HtmlDocument(QStringLiteral("普通页"), QStringLiteral("plain")));
  TqdTabSheet *marked = Go(QStringLiteral("qd://navbtn/marked.htm"));
  TqdTabSheet *plain = FWindow->OpenTab(QStringLiteral("qd://navbtn/plain.htm"));
  ASSERT_TRUE(Loaded(plain, QStringLiteral("qd://navbtn/plain.htm")));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(plain));
  ASSERT_EQ(FWindow->windowTitle(), QStringLiteral("普通页 - ") + AppName());
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(marked));
  EXPECT_EQ(FWindow->windowTitle(), QStringLiteral("书架页 - ") + AppName());
  EXPECT_EQ(FWindow->ApplicationTitle(), QStringLiteral("书架页 - ") + AppName());
  EXPECT_EQ(Tabs()->Tabs()->GetTabCaption(Tabs()->IndexOfSheet(marked)), QStringLiteral("书架页"));
  // The marker's icon is the tab's and the address box's.
  const int icon = GetIconIndex(QdTheme().ResolvePath(QStringLiteral("toolbar/navbtn_mark.png")));
  ASSERT_GE(icon, 0);
  ASSERT_NE(icon, GetIconIndex(QStringLiteral("toolbar/page.png")));
  EXPECT_EQ(marked->ImageIndex, icon);
  EXPECT_EQ(FWindow->AddressIconIndex(), icon);
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(plain));
  EXPECT_EQ(FWindow->windowTitle(), QStringLiteral("普通页 - ") + AppName());
}

TEST_F(WindowNavButtonsTest, ASwitchedBrowsingModeShowsItsBalloonUnderTheSettingsButtonForThatTabOnly) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  const auto agentAt = [&](TqdTabSheet *Sheet, const QString &Path) {
    Sheet->Browser()->NavigateUrl(site.A(Path));
    EXPECT_TRUE(Loaded(Sheet, site.A(Path))) << Path.toStdString();
    const QJsonObject headers =
        QJsonDocument::fromJson(HttpGet(site.A(QStringLiteral("/__last?path=") + Path))).object();
    return headers.value(QStringLiteral("user-agent")).toString();
  };
  WriteText(AppDir() + QStringLiteral("system/navbtn/mode.htm"),
            HtmlDocument(QStringLiteral("mode"), QStringLiteral("m")));
  TqdTabSheet *other = Tabs()->ActiveSheet();
  TqdTabSheet *sheet = FWindow->OpenTab(QStringLiteral("qd://navbtn/mode.htm"));
  ASSERT_TRUE(Loaded(sheet, QStringLiteral("qd://navbtn/mode.htm")));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(sheet));
  TQdHint *hint = FWindow->Hint();
  hint->Hide();
  ASSERT_EQ(EvalOrNull(sheet->Browser(), QStringLiteral("String(window.external.tabset('UserAgent', 'phone'))")),
            QStringLiteral("true"));
  ASSERT_TRUE(Pump([&] { return hint->IsShowing() && hint->TipTitle() == QStringLiteral("提示"); }));
  EXPECT_EQ(hint->TipText(), QStringLiteral("浏览模式已切换，可以在这里恢复"));
  TqdGlassButton *setting = FWindow->FindToolButton(QStringLiteral("setting"));
  ASSERT_NE(setting, nullptr);
  const QRect onScreen(setting->mapToGlobal(QPoint(0, 0)), setting->size());
  EXPECT_EQ(hint->TrackPoint(), HintStemPoint(taBottomMiddle, onScreen, QPoint()));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("navbuttons_mode_balloon"))));
  ASSERT_TRUE(hint->Window()->grab().save(ScreenshotPath(QStringLiteral("navbuttons_mode_balloon_tip"))));
  hint->Hide();
  // Only the calling tab sends the phone's agent from now on.
  const QString phone = GetUserAgentByMode(QStringLiteral("phone"), ProgramProfile()->httpUserAgent());
  EXPECT_EQ(agentAt(sheet, QStringLiteral("/index.html?navbtn=1")), phone);
  EXPECT_NE(agentAt(other, QStringLiteral("/index.html?navbtn=2")), phone);
  // Another "What" shows nothing.
  FWindow->OpenInActiveTab(QStringLiteral("qd://navbtn/mode.htm"));
  ASSERT_TRUE(Loaded(sheet, QStringLiteral("qd://navbtn/mode.htm")));
  EXPECT_EQ(EvalOrNull(sheet->Browser(), QStringLiteral("String(window.external.tabset('nothing', 'phone'))")),
            QStringLiteral("undefined"));
  Wait(1500);  // fixed: past the second after which the mode's balloon would come
  EXPECT_FALSE(hint->IsShowing());
}

TEST_F(WindowNavButtonsTest, ViewSourceAndTheInspectorOpenWithEveryRequestOnLoopback) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  TRequestRecorder recorder;
  ProgramProfile()->setUrlRequestInterceptor(&recorder);
  const QString url = site.A(QStringLiteral("/index.html?navbtn=source"));
  TqdTabSheet *page = Go(url);
  FWindow->ViewSource();
  ASSERT_TRUE(Pump([] { return Tabs()->Count() == 2; }));
  TqdTabSheet *source = Tabs()->GetSheet(Tabs()->IndexOfSheet(page) + 1);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(Loaded(source, QStringLiteral("view-source:") + url)) << source->Browser()->LocationURL().toStdString();
  EXPECT_TRUE(
      EvalOrNull(source->Browser(), QStringLiteral("document.body.innerText")).contains(QLatin1String("<html")));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(page));
  QWidget *tools = FWindow->OpenDevTools();
  ASSERT_NE(tools, nullptr);
  auto *view = tools->findChild<QWebEngineView *>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Pump([&] { return view->url().scheme() == QLatin1String("devtools") && view->page()->title() != ""; }))
      << view->url().toString().toStdString();
  ASSERT_TRUE(Pump([&] { return !view->page()->isLoading(); }));
  Wait(1500);  // fixed: what the inspector fetches once it is up must go nowhere
  ASSERT_TRUE(tools->grab().save(ScreenshotPath(QStringLiteral("navbuttons_inspector"))));
  const QList<QUrl> urls = recorder.Urls();
  ProgramProfile()->setUrlRequestInterceptor(nullptr);
  bool sawPage = false;
  int inspector = 0;  // the inspector's own files, seen as well
  for (const QUrl &seen : urls) {
    const QString scheme = seen.scheme().toLower();
    inspector += scheme == QLatin1String("devtools") ? 1 : 0;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ws") ||
        scheme == QLatin1String("wss")) {
      EXPECT_TRUE(IsLoopbackHost(seen.host())) << seen.toString().toStdString();
      sawPage = sawPage || seen.toString() == url;
    } else {
      const QSet<QString> local{QStringLiteral("qd"),   QStringLiteral("devtools"), QStringLiteral("data"),
                                QStringLiteral("blob"), QStringLiteral("about"),    QStringLiteral("chrome")};
      EXPECT_TRUE(local.contains(scheme)) << seen.toString().toStdString();
    }
  }
  EXPECT_TRUE(sawPage);
  EXPECT_GT(inspector, 10);
  // Nor does any connection of the engine's lead elsewhere.
  EXPECT_EQ(OutsideTcpPeers(), QStringList());
  tools->close();
  Pump([&] { return !tools->isVisible(); }, 5000);
}

TEST_F(WindowNavButtonsTest, TheNextStatusTipByADoubleClickAndAfterTwentyQuietTicks) {
  // The first ticks (the pages they open, the shortcut offer) go first.
  TMainTimer &timer = FWindow->MainTimer();
  while (timer.TickCount() < 6) {
    timer.GtimerTimer();
  }
  EXPECT_EQ(FWindow->UpdateChecks, 1);
  Pump([] { return Tabs()->ActiveSheet() && !Tabs()->ActiveSheet()->Browser()->Busy(); }, 10000);
  const QStringList tips{QStringLiteral("第一条提示"), QStringLiteral("second tip"), QStringLiteral("第三条")};
  timer.SetTips(tips);
  FWindow->ShowStatusText(QStringLiteral("正在载入"));
  const int start = timer.TipIndex();
  QTest::mouseDClick(FWindow->StatusTextPanel(), Qt::LeftButton);
  const QString second = tips.at((start + 1) % 3);
  EXPECT_EQ(FWindow->StatusTip(), second);
  EXPECT_EQ(FWindow->StatusText().trimmed(), second);
  EXPECT_EQ(timer.IdleTipCount(), 0);
  // The ticks run back to back: nothing else reaches the status line between them.
  struct Row {
    int Ticks;
    bool TextFirst;  // a status text before the ticks
    int Shown;       // the status tip, in steps after start
    bool OnLine;     // the status line shows it
  } const rows[] = {{19, false, 1, true}, {1, false, 2, true},   {10, false, 2, true},
                    {0, true, 2, false},  {19, false, 2, false}, {1, false, 3, true}};
  for (const Row &row : rows) {
    if (row.TextFirst) {
      FWindow->ShowStatusText(QStringLiteral("又一行"));
      EXPECT_EQ(timer.IdleTipCount(), 0);
    }
    for (int i = 0; i < row.Ticks; ++i) {
      timer.GtimerTimer();
    }
    const QString tip = tips.at((start + row.Shown) % 3);
    EXPECT_EQ(FWindow->StatusTip(), tip) << row.Ticks << " " << row.Shown;
    if (row.OnLine) {
      EXPECT_EQ(FWindow->StatusText().trimmed(), tip) << row.Ticks << " " << row.Shown;
    }
  }
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("navbuttons_status_tip"))));
}

}  // namespace

namespace {

TEST_F(WindowNavButtonsTest, TheSkinButtonInTheWindowsCornerOpensTheSkinMenuBelowIt) {
  TqdGlassButton *skin = FWindow->FindToolButton(QStringLiteral("skin"));
  ASSERT_NE(skin, nullptr);
  const QPoint corner = skin->mapTo(FWindow, QPoint(0, 0));
  EXPECT_EQ(corner, QPoint(FWindow->width() - 120, 1));
  EXPECT_EQ(skin->size(), QSize(28, 20));
  // Anchored to the right edge: it follows a resize.
  FWindow->resize(1000, 700);
  EXPECT_TRUE(Pump([&] { return skin->mapTo(FWindow, QPoint(0, 0)) == QPoint(1000 - 120, 1); }))
      << skin->mapTo(FWindow, QPoint(0, 0)).x();
  QTest::mouseClick(skin, Qt::LeftButton);
  QMenu *menu = nullptr;
  ASSERT_TRUE(Pump([&] {
    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible();
  }));
  EXPECT_GE(menu->geometry().top(), skin->mapToGlobal(QPoint(0, skin->height())).y() - 1) << "below its button";
  EXPECT_FALSE(menu->actions().isEmpty());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("navbuttons_skin_corner"))));
  menu->close();
  FWindow->resize(1100, 700);
}

}  // namespace

namespace {

TEST_F(WindowNavButtonsTest, ASkinChangeGivesTheStatusTextItsColourAndTheAddressBoxKeepsItsRoundCorners) {
  for (const auto &[folder, colour] : {std::pair{"navred", "#cc0000"}, std::pair{"navblue", "#0000cc"}}) {
    const QString dir = AppDir() + QStringLiteral("skin/") + QLatin1String(folder) + QLatin1Char('/');
    QDir().mkpath(dir);
    qdtest::WriteBytes(dir + QStringLiteral("skin.ini"),
                       (QStringLiteral("name=") + QLatin1String(folder) + QStringLiteral("\ncolor_bg=#ffffff\n") +
                        QStringLiteral("color_status_text=") + QLatin1String(colour) + QLatin1Char('\n'))
                           .toUtf8());
    FWindow->ChangeSkin(QLatin1String(folder));
    EXPECT_EQ(FWindow->StatusTextPanel()->palette().color(QPalette::WindowText), QColor(QLatin1String(colour)))
        << folder;
    EXPECT_FALSE(FWindow->CaptionPanel() && FWindow->CaptionPanel()->isVisible());
  }
  QWidget *address = FWindow->findChild<QWidget *>(QStringLiteral("AddressPanel"));
  ASSERT_NE(address, nullptr);
  const QRegion mask = address->mask();
  ASSERT_FALSE(mask.isEmpty());
  // The corners are cut, the middle is whole.
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_TRUE(mask.contains(QPoint(address->width() / 2, address->height() / 2)));
  FWindow->ChangeSkin(QStringLiteral("default"));
}

}  // namespace

namespace {

TEST_F(WindowNavButtonsTest, APagesNumbersComeBackWholeOrAsDoubles) {
  const std::optional<Variant> value =
      qdwindow::EvalScript(*Tabs()->ActiveSheet()->Browser(),
                           QStringLiteral("[5, -2147483648, 2147483647, 2147483648, 1e20, -1e300, -3.5]"));
  ASSERT_TRUE(value.has_value());
  const TVariantList items = value->ToList();
  ASSERT_EQ(items.size(), 7);
  // In the 32-bit range a whole number is an integer; beyond it (where a
  // cast to int would be undefined) it stays a double.
  const struct {
    bool Ordinal;
    double Number;
  } expected[] = {{true, 5},     {true, -2147483648.0}, {true, 2147483647.0}, {false, 2147483648.0},
                  {false, 1e20}, {false, -1e300},       {false, -3.5}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(items[k].IsOrdinal(), expected[k].Ordinal) << k;
    EXPECT_EQ(items[k].ToDouble(), expected[k].Number) << k;
  }
}

}  // namespace

namespace {

TEST_F(WindowNavButtonsTest, ATabChangeGivesTheAddressBoxTheFocus) {
  FWindow->activateWindow();
  QApplication::setActiveWindow(FWindow);
  FWindow->OpenTab(QStringLiteral("about:blank"));
  ASSERT_TRUE(Pump([] { return Tabs()->Count() == 2; }));
  QWidget *address = FWindow->findChild<QWidget *>(QStringLiteral("AddressEdit"));
  ASSERT_NE(address, nullptr);
  // The page has the keys, then the other tab comes to the front.
  Tabs()->ActiveSheet()->Browser()->setFocus();
  Tabs()->SetActiveTab(0);
  EXPECT_TRUE(Pump([address] { return QApplication::focusWidget() == address; }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

}  // namespace
}  // namespace window_navbuttons_test
