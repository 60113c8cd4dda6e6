// The site icon on the tabs and the address box, in the real main window
// against a loopback site, checked in the pixels painted: a good icon shows
// once its fetch ends, on every tab of the site, the address box showing
// the active tab's; a web page without one shows the globe; a fetch that
// ends after the tab moved to another site leaves the tab alone.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include "common/uPublicDef.h"
#include "controls/qdTabs.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "shell/services/uIconThread.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_icon_test {
namespace {

using qdwindow::Pump;

// Whether Icon is painted in Area of Shot: somewhere there every opaque
// pixel of it has its colour.
bool ShowsIcon(const QImage &Shot, const QRect &Area, const QImage &Icon) {
  const QImage shot = Shot.convertToFormat(QImage::Format_ARGB32);
  const QImage icon = Icon.convertToFormat(QImage::Format_ARGB32);
  const QRect area = Area.intersected(shot.rect());
  const auto near = [](QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
  };
  int opaque = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      opaque += qAlpha(icon.pixel(x, y)) == 255 ? 1 : 0;
    }
  }
  if (opaque == 0) {
    return false;
  }
  for (int top = area.top(); top + icon.height() <= area.bottom() + 1; ++top) {
    for (int left = area.left(); left + icon.width() <= area.right() + 1; ++left) {
      bool all = true;
      for (int y = 0; y < icon.height() && all; ++y) {
        for (int x = 0; x < icon.width() && all; ++x) {
          const QRgb p = icon.pixel(x, y);
          all = qAlpha(p) != 255 || near(p, shot.pixel(left + x, top + y));
        }
      }
      if (all) {
        return true;
      }
    }
  }
  return false;
}

// A page and its icon; Hold keeps icon requests unanswered until Release.
class TIconSite {
 public:
  TIconSite() {
    FServer.Pages.insert(QStringLiteral("/page.html"),
                         "<!DOCTYPE html><html><head><title>site</title></head><body>site</body></html>");
    FServer.Handler = [this](QTcpSocket *Socket, const qdwindow::TLoopRequest &Request) {
      if (Request.Path != QLatin1String("/favicon.ico")) {
        return false;
      }
      Hold ? FServer.Hold(Socket) : qdwindow::TLoopServer::Answer(Socket, "image/png", Icon());
      return true;
    };
  }
  QString Url(const QString &Host) const { return FServer.UrlAt(Host, QStringLiteral("/page.html")); }
  bool Hold = false;
  void Release() {
    while (QTcpSocket *socket = FServer.TakeHeld()) {
      qdwindow::TLoopServer::Answer(socket, "image/png", Icon());
    }
  }
  int IconHits() const { return FServer.Hits(QStringLiteral("/favicon.ico")); }

 private:
  static QByteArray Icon() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
  qdwindow::TLoopServer FServer;
};

class SiteIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(TIconThreadManage::IconDir()).removeRecursively();
    // The skin's pictures: the globe and the page's.
    const QString toolbar = AppDir() + QStringLiteral("skin/default/toolbar/");
    QDir().mkpath(toolbar);
    for (const char *name : {"internet.png", "page.png"}) {
      QFile::copy(qdtest::SourceDir() + QStringLiteral("/program/skin/default/toolbar/") + QLatin1String(name),
                  toolbar + QLatin1String(name));
    }
    FWindow = TqdForm::Create<TQDMainFrm5>();
    FWindow->resize(900, 600);
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  void TearDown() override {
    TIconThreadManage::StopAll();
    qdwindow::CloseMainWindow(FWindow);
  }
  TqdTabSheet *Open(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Pump([sheet] { return sheet->Browser()->DocumentTitle() == "site"; }));
    return sheet;
  }
  // The tab strip shows Icon on the sheet's tab.
  bool TabShows(TqdTabSheet *Sheet, const QImage &Icon) {
    TqdTabs *tabs = FWindow->MainPage()->Tabs();
    const QRect rect = tabs->Geometry().TabRect(FWindow->MainPage()->IndexOfSheet(Sheet));
    return Pump([&] { return ShowsIcon(tabs->grab().toImage(), rect, Icon); }, 3000);
  }
  // The address box shows Icon left of its text (now, or within a while).
  bool AddressShowsNow(const QImage &Icon) {
    QWidget *panel = FWindow->findChild<QWidget *>(QStringLiteral("AddressPanel"));
    return panel && ShowsIcon(panel->grab().toImage(), QRect(0, 0, 27, panel->height()), Icon);
  }
  bool AddressShows(const QImage &Icon) {
    return Pump([&] { return AddressShowsNow(Icon); }, 3000);
  }
  static QImage Picture(const QString &File) { return GetIconList()->Image(GetIconIndex(File)); }
  TQDMainFrm5 *FWindow = nullptr;
  TIconSite site;
};

TEST_F(SiteIconTest, AGoodIconShowsOnTheTabAndTheAddressBox) {
  // The navigation fetches the icon itself.
  TqdTabSheet *sheet = Open(site.Url(QStringLiteral("127.0.0.1")));
  const QString file =
      TIconThreadManage::IconDir() + TIconThreadManage::IconFileName(site.Url(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(Pump([&] { return QFileInfo::exists(file) && sheet->ImageIndex == GetIconIndex(file); }));
  EXPECT_GE(sheet->ImageIndex, 0);
  EXPECT_EQ(FWindow->AddressIconIndex(), GetIconIndex(file));
  EXPECT_TRUE(TabShows(sheet, Picture(file)));
  EXPECT_TRUE(AddressShows(Picture(file)));
  FWindow->grab().save(qdtest::BinaryDir() + QStringLiteral("/screenshots/site_icon_tab.png"));
  // A second visit takes the stored file. (The engine asks for the icon
  // itself too, so the server's count of icon requests proves nothing.)
  sheet->Browser()->NavigateUrl(site.Url(QStringLiteral("127.0.0.1")) + QStringLiteral("?again"));
  ASSERT_TRUE(Pump([&] { return sheet->GetInfo(QStringLiteral("URL")).contains(QLatin1String("again")); }));
  EXPECT_EQ(sheet->ImageIndex, GetIconIndex(file));
  EXPECT_EQ(FWindow->AddressIconIndex(), GetIconIndex(file));
}

TEST_F(SiteIconTest, ASiteSwitchBeforeTheEndKeepsTheTabsIcon) {
  site.Hold = true;
  TqdTabSheet *sheet = Open(site.Url(QStringLiteral("127.0.0.1")));
  bool shown = true;
  bool ended = false;
  TIconThreadManage::GetIcon(sheet->GetInfo(QStringLiteral("URL")), [&](const QString &Page, const QString &File) {
    shown = ShowSiteIcon(FWindow, Page, File);
    ended = true;
  });
  ASSERT_TRUE(Pump([&] { return site.IconHits() == 1; }));
  // The tab moves on to another site (another registrable domain).
  sheet->Browser()->NavigateUrl(site.Url(QStringLiteral("localhost")));
  ASSERT_TRUE(Pump([&] {
    return sheet->GetInfo(QStringLiteral("URL")).contains(QLatin1String("localhost")) &&
           sheet->Browser()->DocumentTitle() == "site";
  }));
  site.Release();
  ASSERT_TRUE(Pump([&] { return ended; }));
  // The first site's icon arrived after the switch: neither the tab nor the
  // address box shows it (the second site's own icon may).
  EXPECT_FALSE(shown);
  const int first = GetIconIndex(TIconThreadManage::IconDir() +
                                 TIconThreadManage::IconFileName(site.Url(QStringLiteral("127.0.0.1"))));
  EXPECT_NE(sheet->ImageIndex, first);
  EXPECT_NE(FWindow->AddressIconIndex(), first);
}

// The globe stands on a web page's tab until its icon comes; the icon then
// reaches the site's tab behind the active one, and the address box keeps
// showing the active tab's picture.
TEST_F(SiteIconTest, TheGlobeUntilTheIconComesOnEveryTabOfTheSite) {
  site.Hold = true;
  TqdTabSheet *web = Open(site.Url(QStringLiteral("127.0.0.1")));
  const QImage globe = Picture(QStringLiteral("toolbar/internet.png"));
  ASSERT_FALSE(globe.isNull());
  // At the document's end.
  EXPECT_TRUE(Pump([&] { return web->ImageIndex == GetIconIndex(QStringLiteral("toolbar/internet.png")); }));
  EXPECT_TRUE(TabShows(web, globe));
  ASSERT_TRUE(Pump([&] { return site.IconHits() >= 1; }));
  // A program page comes in front; the site's tab stays behind it.
  const QString home = QStringLiteral("qd://home/");
  TqdTabSheet *program = FWindow->OpenTab(home);
  ASSERT_TRUE(qdwindow::SheetLoaded(program, home));
  FWindow->MainPage()->SetActiveTab(FWindow->MainPage()->IndexOfSheet(program));
  const QImage page = GetIconList()->Image(program->ImageIndex);
  EXPECT_TRUE(AddressShows(page));
  site.Release();
  const QString file =
      TIconThreadManage::IconDir() + TIconThreadManage::IconFileName(site.Url(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(Pump([&] { return QFileInfo::exists(file) && web->ImageIndex == GetIconIndex(file); }));
  EXPECT_TRUE(TabShows(web, Picture(file)));
  EXPECT_TRUE(AddressShows(page));
  EXPECT_FALSE(AddressShowsNow(Picture(file)));
  FWindow->grab().save(qdtest::BinaryDir() + QStringLiteral("/screenshots/site_icon_background_tab.png"));
  // Back on the site's tab, the address box shows its icon.
  FWindow->MainPage()->SetActiveTab(FWindow->MainPage()->IndexOfSheet(web));
  EXPECT_TRUE(AddressShows(Picture(file)));
}

// A web page's title may hold the program pages' icon marker: it stays
// text, and neither a skin picture nor a file of the program folder becomes
// the tab's icon.
TEST_F(SiteIconTest, AnIconMarkerInAWebPagesTitleStaysText) {
  site.Hold = true;  // the site's own icon stays away
  TqdTabSheet *sheet = Open(site.Url(QStringLiteral("127.0.0.1")));
  TqdMainPage *tabs = FWindow->MainPage();
  tabs->SetActiveTab(tabs->IndexOfSheet(sheet));
  ASSERT_TRUE(Pump([&] { return FWindow->windowTitle().startsWith(QLatin1String("site")); }));
  // The globe of the document's end stands until the held icon comes.
  ASSERT_TRUE(Pump([&] { return sheet->ImageIndex == GetIconIndex(QStringLiteral("toolbar/internet.png")); }));
  const int before = sheet->ImageIndex;
  // A picture of the skin's toolbar and one of the program folder.
  const QString inSkin = AppDir() + QStringLiteral("skin/default/toolbar/web_mark.png");
  const QString inProgram = AppDir() + QStringLiteral("web_mark_file.png");
  for (const QString &file : {inSkin, inProgram}) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgb(30, 160, 90));
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(image.save(file, "PNG"));
  }
  const struct {
    QString Title;
    QString Icon;
  } cases[] = {
      {QStringLiteral("网页[icon:web_mark.png]"), QdTheme().ResolvePath(QStringLiteral("toolbar/web_mark.png"))},
      {QStringLiteral("网页[icon:web_mark_file.png]"), inProgram},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title.toStdString());
    ASSERT_GE(GetIconIndex(c.Icon), 0);
    const QString caption = FWindow->windowTitle();
    ASSERT_TRUE(qdwindow::EvalScript(*sheet->Browser(), QStringLiteral("document.title = '%1'; 1").arg(c.Title)));
    ASSERT_TRUE(Pump([&] { return FWindow->windowTitle() != caption; }));
    EXPECT_EQ(FWindow->windowTitle(), c.Title + QStringLiteral(" - ") + AppName());
    EXPECT_EQ(tabs->Tabs()->GetTabCaption(tabs->IndexOfSheet(sheet)), c.Title);
    EXPECT_NE(sheet->ImageIndex, GetIconIndex(c.Icon));
    EXPECT_EQ(sheet->ImageIndex, before);
    EXPECT_NE(FWindow->AddressIconIndex(), GetIconIndex(c.Icon));
  }
}

}  // namespace
}  // namespace window_icon_test
