// The host's style sheet in the real main window offscreen, by simulated
// input: the skin's look on the program's pages and on no web page, whatever
// way a document came into a tab (the address box, F5, a link, the reader
// button, the user panel's history) and what the tab showed before.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include "common/uPublicDef.h"
#include "controls/qdAddress.h"
#include "controls/qdGlassButton.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "fixtures/qdTestSite.h"
#include "platform/uPath.h"
#include "script/host/extension/uExtension.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_hoststyle_test {
namespace {

class HostStyleTest : public qdwindow::TWindowTest<> {
 protected:
  static void SetUpTestSuite() {
    qdtest::TTestSite &site = qdtest::TTestSite::Instance();
    ASSERT_TRUE(site.Ready());
    site.CopyExtension(QStringLiteral("testsite"), ExtensionDir() + QStringLiteral("testsite"));
    ExtensionManage().Reload();
    ASSERT_TRUE(
        Path::CopyTree(qdtest::SourceDir() + QStringLiteral("/program/skin"), AppDir() + QStringLiteral("skin")));
    QdTheme().LoadSkin(QStringLiteral("default"));
    TWindowTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    qdwindow::CloseMainWindow(FWindow);
    QDir(ExtensionDir() + QStringLiteral("testsite")).removeRecursively();
    ExtensionManage().Reload();
  }
  QString StartUrl() const override { return QString(); }

  static TQdWB *Browser() { return FWindow->MainPage()->ActiveBrowser(); }
  static QVariant Js(const QString &Code) { return qdweb::Eval(*Browser(), Code); }
  // The active tab shows a document of Url (its start), loaded, that is not
  // the one marked before.
  static bool Shows(const QString &Url) { return qdwindow::ShowsNew(*Browser(), Url); }
  // Marks the document showing, so that Shows waits for the next one.
  static void MarkOld() { qdwindow::MarkShowing(*Browser()); }
  // The skin's page style is in the document (its background rule is in
  // every skin's), and the body has the skin's margin rather than the
  // engine's.
  static bool HasSkin() {
    return Js(QStringLiteral("Array.from(document.querySelectorAll('style')).some(function (s) {"
                             "return s.textContent.indexOf('.wrap_bg{') >= 0; })"))
        .toBool();
  }
  static QString BodyMargin() { return Js(QStringLiteral("getComputedStyle(document.body).marginTop")).toString(); }
  // Types Text into the address box, as a person does, and Enter.
  static void TypeAddress(const QString &Text) {
    qdwindow::TypeAddress(FWindow, Text);
    QTest::keyClick(FWindow->AddressEdit(), Qt::Key_Return);
  }
  static QWidget *View() {
    qdwindow::Pump([] { return Browser()->focusProxy() != nullptr; }, 5000);
    return Browser()->focusProxy();
  }
  static void Click(const QString &Selector) {
    qdwindow::Wait(QApplication::doubleClickInterval() + 50);
    const QVariantList xy =
        Js(QStringLiteral(
               "(function(){var e=document.querySelector(%1);if(!e)return [];e.scrollIntoView({block:'center'});"
               "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
               .arg(QdWire::JsStringLiteral(Selector)))
            .toList();
    ASSERT_EQ(xy.size(), 2) << Selector.toStdString();
    const QPoint at(xy[0].toInt(), xy[1].toInt());
    ASSERT_TRUE(qdwindow::PageHearsMouse(*Browser(), at));
    QTest::mouseMove(View(), at);
    QTest::mouseClick(View(), Qt::LeftButton, {}, at);
  }
  // F5 in the page, as a person reloads.
  static void PressF5() {
    MarkOld();
    FWindow->activateWindow();
    View()->setFocus();
    qdwindow::Pump([] { return QApplication::focusWidget() == View(); }, 5000);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : View(), Qt::Key_F5);
  }
  static void Shot(const QString &Name) {
    qdwindow::PagePainted(*Browser());
    FWindow->grab().save(qdwindow::ScreenshotPath(QStringLiteral("hoststyle_") + Name));
  }
};

// One tab, one document after another: the program's look goes with the
// program's pages only, at once, without a reload.
TEST_F(HostStyleTest, TheSkinsStyleFollowsTheDocumentThatShowsInATab) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  const QString info = site.A(QStringLiteral("/book/1/"));
  FWindow->OpenInActiveTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  EXPECT_TRUE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("0px"));

  // A web page typed after the program's page: none of its look.
  MarkOld();
  TypeAddress(info);
  ASSERT_TRUE(Shows(info));
  EXPECT_FALSE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("8px"));
  EXPECT_EQ(Browser()->HostCSS(), QString());
  Shot(QStringLiteral("web_after_home"));
  // Reloaded by F5: still none.
  PressF5();
  ASSERT_TRUE(Shows(info));
  EXPECT_FALSE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("8px"));

  // The reader button of the book's page: the reader has the look at once.
  TqdGlassButton *reader = FWindow->FindToolButton(QStringLiteral("reader"));
  ASSERT_TRUE(qdwindow::Pump([reader] { return reader->isVisible(); }));
  MarkOld();
  QTest::mouseClick(reader, Qt::LeftButton, {}, reader->rect().center());
  ASSERT_TRUE(Shows(QStringLiteral("qd://reader/")));
  EXPECT_TRUE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("0px"));
  Shot(QStringLiteral("reader_from_web"));

  // Back to the web page by its address, then a program page typed after it.
  MarkOld();
  TypeAddress(info);
  ASSERT_TRUE(Shows(info));
  EXPECT_FALSE(HasSkin());
  MarkOld();
  TypeAddress(QStringLiteral("qd://shelf/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://shelf/")));
  EXPECT_TRUE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("0px"));
  Shot(QStringLiteral("shelf_after_web"));
}

// An entry of the user panel's history opens its web page without the
// program's look, through F5 and the next page of the tab.
TEST_F(HostStyleTest, AWebPageOpenedFromTheUserPanelsHistoryHasNoProgramLook) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  const QString info = site.A(QStringLiteral("/book/1/"));
  const QString list = site.A(QStringLiteral("/book/1/list.html"));
  UrlHistory().Clear();
  FWindow->OpenInActiveTab(info);
  ASSERT_TRUE(Shows(info));
  ASSERT_TRUE(qdwindow::Pump([] { return UrlHistory().Count() >= 1; }));

  MarkOld();
  FWindow->OpenInActiveTab(QStringLiteral("qd://user/?full=1"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://user/")));
  ASSERT_TRUE(qdweb::WaitTrue(*Browser(), QStringLiteral("document.querySelectorAll('#history li a').length > 0")));
  EXPECT_TRUE(HasSkin());
  MarkOld();
  Click(QStringLiteral("#history li a"));
  ASSERT_TRUE(Shows(info));
  EXPECT_FALSE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("8px"));
  Shot(QStringLiteral("web_from_user_history"));
  PressF5();
  ASSERT_TRUE(Shows(info));
  EXPECT_FALSE(HasSkin());
  // The next page of the tab, by the page's own link.
  MarkOld();
  Click(QStringLiteral("a[href$='list.html']"));
  ASSERT_TRUE(Shows(list));
  EXPECT_FALSE(HasSkin());
  EXPECT_EQ(BodyMargin(), QStringLiteral("8px"));
  UrlHistory().Clear();
}

// A new skin reaches the open program page in place of the old one, in front
// of the page's own sheets, and leaves the web page of another tab alone.
TEST_F(HostStyleTest, ANewSkinReplacesTheHostStyleOfOpenProgramPages) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  const QString skin = AppDir() + QStringLiteral("skin/hoststyle/");
  qdtest::WriteBytes(skin + QStringLiteral("skin.ini"), "name=host style test\n");
  qdtest::WriteBytes(skin + QStringLiteral("skin.css"), "body{color:rgb(9, 8, 7)}");
  FWindow->OpenInActiveTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  TQdWB *home = Browser();
  TqdTabSheet *web = FWindow->OpenTab(site.A(QStringLiteral("/book/1/")));
  ASSERT_TRUE(qdwindow::SheetLoaded(web, site.A(QStringLiteral("/book/1/"))));

  FWindow->ChangeSkin(QStringLiteral("hoststyle"));
  ASSERT_TRUE(qdweb::WaitTrue(*home, QStringLiteral("getComputedStyle(document.body).color === 'rgb(9, 8, 7)'")));
  // One host sheet, standing first.
  EXPECT_EQ(qdweb::Eval(*home, QStringLiteral("Array.from(document.querySelectorAll('style')).filter(function (s) {"
                                              "return s.textContent.indexOf('.wrap_bg{') >= 0; }).length"))
                .toInt(),
            1);
  EXPECT_TRUE(qdweb::Eval(*home, QStringLiteral("document.styleSheets[0].ownerNode.textContent.indexOf('rgb(9, "
                                                "8, 7)') >= 0"))
                  .toBool());
  EXPECT_EQ(qdweb::Eval(*web->Browser(), QStringLiteral("document.querySelectorAll('style').length")).toInt(), 0);
  FWindow->ChangeSkin(QStringLiteral("default"));
  ASSERT_TRUE(qdweb::WaitTrue(*home, QStringLiteral("getComputedStyle(document.body).color !== 'rgb(9, 8, 7)'")));
  QDir(skin).removeRecursively();
}

}  // namespace
}  // namespace window_hoststyle_test
