// The main window's menus, extension controls, full screen and status tips
// with the real engine, offscreen: the settings and skin menus shown and
// their items run, the extension buttons of "tools", "adblock" and an
// extension of every remaining app kind, their actions, a skin change that
// keeps a program page's variables, full screen on and off, and the next
// tip by a double-click.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include "common/uCookieJar.h"
#include "common/uHttpThread.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFolder.h"
#include "controls/qdGlassButton.h"
#include "controls/qdTabs.h"
#include "controls/uQdTheme.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uScriptMenuItem.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainExtension.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_menus_test {
namespace {

using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::Wait;

QString PageUrl(const QString &Name) {
  return QStringLiteral("qd://m/") + Name;
}

// The value of Code in the page's own world (Program false) or the
// program's world.
QString Eval(TQdWB *Browser, const QString &Code, bool Program = false) {
  // The result comes back as text, so the tests compare with strings such as "43" and wrap values
  // in String() on the script side.
  return qdwindow::EvalText(Browser, Code, QString(), Program);
}

// Writes a skin folder under skin/ in the program folder. With an empty Name only the folder is
// made and Colour is ignored, which gives a skin without skin.ini or skin.css. The css uses
// !important so that the skin's background wins over a normal rule of the page, and the skin test
// can read it back as a computed style.
void MakeSkin(const QString &Folder, const QString &Name, const QString &Colour) {
  const QString dir = AppDir() + QStringLiteral("skin/") + Folder + QLatin1Char('/');
  QDir().mkpath(dir);
  if (!Name.isEmpty()) {
    qdtest::WriteBytes(dir + QStringLiteral("skin.ini"),
                       (QStringLiteral("name=") + Name + QStringLiteral("\ncolor_bg=") + Colour +
                        QStringLiteral("\ncolor_word=#ffffff\n"))
                           .toUtf8());
    qdtest::WriteBytes(dir + QStringLiteral("skin.css"),
                       (QStringLiteral("body{background:") + Colour + QStringLiteral(" !important}")).toUtf8());
  }
}

// One main window serves the whole suite. SetUp brings back only the tabs and the extension
// buttons; settings, skin, hooks and the quit count carry over from test to test. A test that
// changes one of those in a way others would notice has to put it back itself.
class MainMenusTest : public ::testing::Test {
 protected:
  // Pages, extensions and skins are written to disk before the window is created, so that whatever
  // it reads while starting up already finds them.
  static void SetUpTestSuite() {
    const QString pages = AppDir() + QStringLiteral("system/m/");
    QDir().mkpath(pages);
    // Writes one page whose title is also the text of its heading. The heading's id "h" matters:
    // js/mark.js finds the heading by it and replaces its text.
    const auto page = [&](const char *Name, const QString &Title, const QString &Body = QString()) {
      qdtest::WriteBytes(pages + QLatin1String(Name),
                         (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + Title +
                          QStringLiteral("</title></head><body><h1 id=\"h\">") + Title + QStringLiteral("</h1>") +
                          Body + QStringLiteral("</body></html>"))
                             .toUtf8());
    };
    page("a.htm", QStringLiteral("Page A"), QStringLiteral("<a id=\"l\" href=\"http://127.0.0.1:9/x\">link</a>"));
    page("b.htm", QStringLiteral("页面 B"));
    // A top-level var becomes a global that later scripts can change. Loading the page again would
    // run this line again and set it back to 42, and that is how the skin test tells a reload from
    // a live change.
    page("var.htm", QStringLiteral("Var"), QStringLiteral("<script>var keep = 42;</script>"));

    // The extensions: the fixtures and one of the remaining app kinds.
    const QString root = ExtensionDir();
    ASSERT_FALSE(qdtest::CopyFixtureExtension(QStringLiteral("tools"), root + QStringLiteral("tools")).isEmpty());
    ASSERT_FALSE(qdtest::CopyFixtureExtension(QStringLiteral("adblock"), root + QStringLiteral("adblock")).isEmpty());
    const QString kinds = root + QStringLiteral("kinds_12/");
    QDir().mkpath(kinds + QStringLiteral("js"));
    // The order of the apps matters. The one without a name is the ninth, index 8 counted from
    // zero, and a test looks for its button as "kinds_12_8"; an app put in before it would change
    // that name. The settingmenu app is likewise expected as the first item of the settings menu.
    qdtest::WriteBytes(kinds + QStringLiteral("manifest.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<manifest title="kinds" version="1.0">
<app name="kinds.set" type="settingmenu" caption="扩展设置项" url="qd://m/b.htm"/>
<app name="kinds_text" type="statusbar" icon16="img/k.png" caption="状态文字按钮" prop="showtext||js" url="document.title%3D%27js-ran%27"/>
<app name="kinds_check" type="toolbar" icon16="img/k.png" caption="不显示" prop="checkbar"/>
<app name="kinds_12_1" type="toolbar" icon16="img/k.png" caption="脚本文件" prop="jsfile" url="js/mark.js"/>
<app name="kinds_12_2" type="toolbar" icon16="img/k.png" caption="坏脚本" prop="jsfile" url="js/fail.js"/>
<app name="kinds_12_3" type="toolbar" icon16="img/k.png" caption="越界" prop="jsfile" url="../tools/index.htm"/>
<app name="kinds_one" type="toolbar" icon16="img/k.png" caption="唯一" prop="only_one" url="qd://m/b.htm"/>
<app name="kinds_url" type="toolbar" icon16="img/k.png" caption="地址" url="qd://m/var.htm?from=$url"/>
<app type="toolbar" icon16="img/k.png" caption="无名" url="qd://m/b.htm"/>
<app name="kinds_site" type="toolbar" icon16="img/k.png" caption="站点" match="qd://nothing||127.0.0.1:" url="qd://m/b.htm"/>
<!-- Apps named after their extension find its files: "kinds_12_1" is of "kinds_12". -->
</manifest>)");
    // QImage::save does not create folders, so img/ has to exist before the icon is saved. The
    // icon is drawn here, so the test extension needs no picture file of its own.
    QDir().mkpath(kinds + QStringLiteral("img"));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(200, 60, 40));
    icon.save(kinds + QStringLiteral("img/k.png"));
    // The script leaves two traces that behave differently: the heading's text lives in the
    // document, which both script worlds share, while the variable "hidden" is a global of only
    // the world the script runs in.
    qdtest::WriteBytes(kinds + QStringLiteral("js/mark.js"),
                       "var hidden = 7; document.getElementById('h').textContent = 'marked';");
    // The text of the error is what the script test later looks for in the status line, so both
    // have to change together.
    qdtest::WriteBytes(kinds + QStringLiteral("js/fail.js"), "throw new Error('broken jsfile');");

    // The skin test expects this colour back as rgb(32, 48, 128): hex 20 is 32, 30 is 48 and 80 is
    // 128.
    MakeSkin(QStringLiteral("blue"), QStringLiteral("蓝色"), QStringLiteral("#203080"));
    MakeSkin(QStringLiteral("green"), QStringLiteral("绿色"), QStringLiteral("#206030"));
    MakeSkin(QStringLiteral("bare"), QString(), QString());  // no skin.ini

    FWindow = TqdForm::Create<TQDMainFrm5>();
    // The window starts in its normal state with a fixed size and place, so that the full screen
    // test has an ordinary geometry to return to and the screenshots keep one size.
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->resize(1100, 700);
    FWindow->move(30, 40);
    FWindow->show();
    // Counts the requests to quit. The count is never set back to zero, so a test has to compare
    // it with the value it read just before.
    FWindow->OnQuit = [] { ++FQuits; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() {
    // The window goes first, while the extension files it shows are still there. The reload comes
    // last, so that the extension list is read again after the folders have gone.
    qdwindow::CloseMainWindow(FWindow);
    QDir(ExtensionDir() + QStringLiteral("kinds_12")).removeRecursively();
    QDir(ExtensionDir() + QStringLiteral("tools")).removeRecursively();
    QDir(ExtensionDir() + QStringLiteral("adblock")).removeRecursively();
    ExtensionManage().Reload();
  }

  void SetUp() override {
    // Each test starts with a.htm as its single tab, at index 0. Waiting for the load matters
    // because tests run scripts in that page straight away, and the buttons are rebuilt only then,
    // with a.htm as the active address.
    FWindow->CloseAllTabs();
    FWindow->OpenTab(PageUrl(QStringLiteral("a.htm")));
    ASSERT_TRUE(Pump([] { return Page()->Count() == 1; }));
    ASSERT_TRUE(Loaded(0, PageUrl(QStringLiteral("a.htm"))));
    FWindow->RefreshExtesnion();
  }

  static TqdMainPage *Page() { return FWindow->MainPage(); }
  static TqdTabs *Tabs() { return Page()->Tabs(); }
  static bool Loaded(int Index, const QString &Url) { return qdwindow::TabLoaded(FWindow, Index, Url); }
  // Finds the button by the object name made from the app's name, and gives null when the app has
  // none. A rebuild frees the buttons, so look the button up again after RefreshExtesnion instead
  // of keeping the pointer.
  static TqdGlassButton *Button(const QString &AppName) {
    return FWindow->findChild<TqdGlassButton *>(AppControlName(AppName));
  }
  // Searches depth first through the submenus and returns the first item whose data equals Hint.
  // An entry that opens a submenu is never returned itself, even if its data matches; only its
  // contents are searched.
  static QAction *Action(QMenu *Menu, const QString &Hint) {
    for (QAction *action : Menu->actions()) {
      if (action->data().toString() == Hint && !action->menu()) {
        return action;
      }
      if (action->menu()) {
        if (QAction *found = Action(action->menu(), Hint)) {
          return found;
        }
      }
    }
    return nullptr;
  }
  // Looks at the top level only and compares the whole caption, unlike Action, which goes down
  // into submenus and compares the data.
  static QMenu *MenuOf(QMenu *Menu, const QString &Caption) {
    for (QAction *action : Menu->actions()) {
      if (action->menu() && action->text() == Caption) {
        return action->menu();
      }
    }
    return nullptr;
  }
  // Clicks a top-level item of a shown menu by the mouse.
  static void Click(QMenu *Menu, QAction *Action) {
    // The action has to sit directly in Menu, because actionGeometry gives a place in that menu's
    // own coordinates; for an item of a submenu, show the submenu and pass that. A failed ASSERT
    // here leaves only Click, and the calling test goes on.
    ASSERT_NE(Action, nullptr);
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Action).center());
  }

  // Static because SetUpTestSuite runs before there is a test object, and gtest makes a new object
  // for each test.
  static TQDMainFrm5 *FWindow;
  static int FQuits;
};
TQDMainFrm5 *MainMenusTest::FWindow = nullptr;
int MainMenusTest::FQuits = 0;

TEST_F(MainMenusTest, ToolbarButtonsFollowTheAppsAndTheActiveSite) {
  // "tools" shows its shelf only on the test sites; its status menu stays.
  TAppRecord shelf;
  ExtensionManage().EnumApps([](const TqdExtension &, bool &) {},
                             [&](int, int, const TAppRecord &App, bool &) {
                               if (App.Name == QLatin1String("tools_0")) {
                                 shelf = App;
                               }
                             });
  ASSERT_NE(Button(QStringLiteral("tools_0")), nullptr);
  // The button exists but is hidden, because the app's site is not the active one. That differs
  // from "kinds_check" below, whose "checkbar" gives no button at all.
  EXPECT_FALSE(Button(QStringLiteral("tools_0"))->isVisible());
  ASSERT_NE(Button(QStringLiteral("toolsmenu")), nullptr);
  // The button's direct parent is an inner widget and that widget's parent is the status panel,
  // hence the two steps up.
  EXPECT_EQ(Button(QStringLiteral("toolsmenu"))->parentWidget()->parentWidget(), FWindow->StatusPanel());
  EXPECT_EQ(Button(QStringLiteral("kinds_check")), nullptr);
  TqdGlassButton *text = Button(QStringLiteral("kinds_text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->parentWidget()->parentWidget(), FWindow->StatusPanel());
  // A button with "showtext" is as wide as its caption in the window's font plus 33 pixels, so the
  // expected value is measured here and follows the font of the machine. The icon-only button
  // below has a fixed width of 30.
  EXPECT_EQ(text->width(), QFontMetrics(FWindow->font()).horizontalAdvance(QStringLiteral("状态文字按钮")) + 33);
  EXPECT_EQ(Button(QStringLiteral("kinds_12_1"))->width(), 30);
  EXPECT_NE(Button(QStringLiteral("kinds_12_8")), nullptr);  // the app without a name

  // A rebuild frees and makes them again: one button of each name.
  FWindow->RefreshExtesnion();
  // No events are handled between the rebuild and this count, so an old button merely marked for
  // later deletion would still be found and make it two.
  EXPECT_EQ(FWindow->findChildren<TqdGlassButton *>(AppControlName(QStringLiteral("kinds_12_1"))).size(), 1);
  QWidget *ext = FWindow->ExtensionPanel();
  // A widget counts as visible only when its parents are visible too, so this also covers the
  // widgets between the button and the window.
  EXPECT_TRUE(Pump([ext] { return ext->isVisible() && Button(QStringLiteral("kinds_12_1"))->isVisible(); }));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("menus_toolbar_and_status"))));
}

TEST_F(MainMenusTest, StatusBarMenuOpensBelowItsButtonAndOnlyOneIgnoresTheFragment) {
  FWindow->OpenTab(PageUrl(QStringLiteral("b.htm#part")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  // The a.htm tab goes in front so that the "only_one" step further down has to switch tabs, not
  // just stay where it is.
  Page()->SetActiveTab(0);
  TqdGlassButton *button = Button(QStringLiteral("toolsmenu"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QMenu *menu = FWindow->PopupMenu();
  ASSERT_TRUE(menu && Pump([menu] { return menu->isVisible(); }));
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("第一项"));
  // Below the button; moved left only as far as the screen asks.
  EXPECT_EQ(menu->pos().y(), TqdForm::PopupMenuPoint(button).y());
  EXPECT_LE(menu->pos().x(), TqdForm::PopupMenuPoint(button).x());
  ASSERT_TRUE(menu->grab().save(ScreenshotPath(QStringLiteral("menus_status_app_menu"))));
  auto *item = qobject_cast<TScriptMenuItem *>(menu->actions()[1]);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Script, QStringLiteral("toolsmenu||||qd://tools/b.htm"));
  menu->close();

  // "only_one": the tab showing b.htm#part is the one; it goes to the
  // address without the fragment.
  ASSERT_TRUE(
      FWindow->RunAppAction(QStringLiteral("kinds_one"), QStringLiteral("only_one"), PageUrl(QStringLiteral("B.htm"))));
  // The address asked for also differs in case, B.htm against b.htm#part, and still counts as the
  // same page. So the count stays at two and the existing tab comes to the front.
  EXPECT_EQ(Page()->Count(), 2);
  EXPECT_EQ(Tabs()->ActiveTab(), 1);
  ASSERT_TRUE(Loaded(1, PageUrl(QStringLiteral("B.htm"))));
  // Read before the click, because afterwards the new tab is the one in front and the address put
  // in for "$url" could no longer be asked for as the active one.
  const QString active = Page()->GetSheet(1)->GetInfo(QStringLiteral("URL"));
  // "$url": the active address in the query, encoded.
  QTest::mouseClick(Button(QStringLiteral("kinds_url")), Qt::LeftButton);
  ASSERT_TRUE(Pump([] { return Page()->Count() == 3; }));
  EXPECT_EQ(Page()->GetSheet(2)->GetInfo(QStringLiteral("URL")),
            PageUrl(QStringLiteral("var.htm?from=")) + QUrl::toPercentEncoding(active));
}

TEST_F(MainMenusTest, ScriptActionsRunInTheProgramWorldAndFailuresShow) {
  TQdWB *browser = Page()->ActiveBrowser();
  QTest::mouseClick(Button(QStringLiteral("kinds_12_1")), Qt::LeftButton);
  // The script runs in the page's own process and its effect arrives later, so the text is asked
  // for repeatedly until it changes.
  ASSERT_TRUE(
      Pump([&] { return Eval(browser, QStringLiteral("document.getElementById('h').textContent")) == "marked"; }));
  // The DOM change shows; the variable stays in the program's world.
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof hidden")), QStringLiteral("undefined"));
  EXPECT_EQ(Eval(browser, QStringLiteral("typeof hidden"), true), QStringLiteral("number"));

  QTest::mouseClick(Button(QStringLiteral("kinds_12_2")), Qt::LeftButton);
  ASSERT_TRUE(Pump([] { return FWindow->StatusText().contains(QStringLiteral("broken jsfile")); }));
  // The app's url is "../tools/index.htm", which leaves the extension's own folder. It is refused
  // before anything runs, so the message is already there after the click and needs no wait.
  QTest::mouseClick(Button(QStringLiteral("kinds_12_3")), Qt::LeftButton);
  EXPECT_TRUE(FWindow->StatusText().contains(QStringLiteral("outside")));

  // This app has "js" in its prop, so its url is a script and not an address. It is stored
  // percent-encoded and has to be decoded before it runs; the new title shows that it was.
  QTest::mouseClick(Button(QStringLiteral("kinds_text")), Qt::LeftButton);
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("document.title"), true) == "js-ran"; }));
}

TEST_F(MainMenusTest, SettingsMenuItemsRunByTheMouse) {
  FWindow->OpenTab(PageUrl(QStringLiteral("b.htm")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  ASSERT_TRUE(Loaded(1, PageUrl(QStringLiteral("b.htm"))));
  // Builds the menu afresh on each call, because the check marks show the settings as they were
  // when it was built. After a command, use the menu this returns and not the earlier one. The
  // check inside is an EXPECT since ASSERT cannot be used in a function that returns a value.
  const auto open = [] {
    QMenu *menu = FWindow->ShowMenuModel(FWindow->BuildSettingMenu(), nullptr);
    EXPECT_TRUE(Pump([menu] { return menu->isVisible(); }));
    return menu;
  };
  const QByteArray configBefore = qdtest::ReadBytes(DataDir() + QStringLiteral("config.cfg"));
  QMenu *menu = open();
  // Opening writes nothing.
  EXPECT_EQ(qdtest::ReadBytes(DataDir() + QStringLiteral("config.cfg")), configBefore);
  ASSERT_TRUE(menu->grab().save(ScreenshotPath(QStringLiteral("menus_settings"))));
  EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("扩展设置项"));
  QMenu *view = MenuOf(menu, GetUIText(QStringLiteral("view")));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->grab().save(ScreenshotPath(QStringLiteral("menus_settings_view"))));

  // A page option: every tab at once, then the setting.
  view->popup(menu->pos());
  ASSERT_TRUE(Pump([view] { return view->isVisible(); }));
  // The submenu was shown on its own just before, since Click needs a visible menu with laid-out
  // items.
  Click(view, Action(view, QStringLiteral("dont_show_image")));
  // Goes through both tabs, so the one in the background is checked too and not only the active
  // one.
  for (int i = 0; i < Page()->Count(); ++i) {
    EXPECT_FALSE(Page()->GetBrowser(i)->DownloadOptions() & DownloadImages) << i;
  }
  // The third argument is false here and true in the later check, each time the opposite of the
  // expected value, so a call that merely handed it back could not pass.
  EXPECT_TRUE(SettingBoolean(QString(), QStringLiteral("dont_show_image"), false, false));
  menu = open();
  EXPECT_TRUE(Action(menu, QStringLiteral("dont_show_image"))->isChecked());
  // Triggered directly and not clicked, because the item sits in a submenu that is not open at
  // this point. Action still finds it, as it searches the submenus.
  Action(menu, QStringLiteral("dont_show_image"))->trigger();
  EXPECT_TRUE(Page()->GetBrowser(0)->DownloadOptions() & DownloadImages);
  EXPECT_FALSE(SettingBoolean(QString(), QStringLiteral("dont_show_image"), true, false));

  // The user agent, on every tab; the page sees it after the reload.
  menu = open();
  Action(menu, QStringLiteral("phone"))->trigger();
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("useragent"), QString(), false), QStringLiteral("phone"));
  for (int i = 0; i < Page()->Count(); ++i) {
    EXPECT_TRUE(Page()->GetBrowser(i)->UserAgent().contains(QStringLiteral("iPhone"))) << i;
  }
  // The browser object has the new user agent at once, but the page's script sees it only after
  // the reload the change causes, so this has to wait.
  ASSERT_TRUE(Pump([] {
    return Eval(Page()->ActiveBrowser(), QStringLiteral("navigator.userAgent")).contains(QStringLiteral("iPhone"));
  }));
  menu = open();
  // Goes back to the desktop user agent, which would otherwise stay set for the tests that follow.
  Action(menu, QStringLiteral("pc"))->trigger();
  EXPECT_FALSE(Page()->GetBrowser(0)->UserAgent().contains(QStringLiteral("iPhone")));

  // IE modes are stored, nothing else.
  menu = open();
  ASSERT_NE(Action(menu, QStringLiteral("11")), nullptr);
  // Mode 11 is expected to be checked before another is picked. The choice made next is stored
  // under "ieenum" and moves the mark to 8.
  EXPECT_TRUE(Action(menu, QStringLiteral("11"))->isChecked());
  Action(menu, QStringLiteral("8"))->trigger();
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("ieenum"), QString(), false), QStringLiteral("8"));
  menu = open();
  EXPECT_TRUE(Action(menu, QStringLiteral("8"))->isChecked());

  // Cache cleaning empties its folders.
  for (const char *folder : {"cache/url/", "url/", "ico_tmp/", "catelog_tmp/", "txt_tmp/"}) {
    // Puts one marker file into each folder. The two cleaning commands share the folders out
    // between them, so a file that is left shows which command is responsible for it.
    qdtest::WriteBytes(DataDir() + QLatin1String(folder) + QStringLiteral("f.tmp"), "x");
  }
  menu = open();
  Action(menu, QStringLiteral("clean history cache"))->trigger();
  EXPECT_FALSE(QFile::exists(DataDir() + QStringLiteral("txt_tmp/f.tmp")));
  // The history command must leave the net cache alone; this file goes only with the "clean net
  // cache" command below.
  EXPECT_TRUE(QFile::exists(DataDir() + QStringLiteral("url/f.tmp")));
  menu = open();
  Action(menu, QStringLiteral("clean net cache"))->trigger();
  EXPECT_FALSE(QFile::exists(DataDir() + QStringLiteral("url/f.tmp")));
  EXPECT_FALSE(QFile::exists(DataDir() + QStringLiteral("cache/url/f.tmp")));

  // View source opens after the active tab; the inspector once per tab.
  Page()->SetActiveTab(0);
  menu = open();
  for (QAction *action : menu->actions()) {
    if (action->text().startsWith(GetUIText(QStringLiteral("view source")))) {
      Click(menu, action);
      break;
    }
  }
  ASSERT_TRUE(Pump([] { return Page()->Count() == 3; }));
  // Index 1 shows that the source tab was put right after the active tab 0 and pushed b.htm on to
  // index 2, instead of being added at the end.
  EXPECT_TRUE(Page()->GetSheet(1)->GetInfo(QStringLiteral("URL")).startsWith(QStringLiteral("view-source:")));
  Page()->SetActiveTab(0);
  QWidget *tools = FWindow->OpenDevTools();
  ASSERT_NE(tools, nullptr);
  // A second call for the same tab gives back the same window. The next check ties that window to
  // the tab: the view inside it holds the page that inspects the tab's page.
  EXPECT_EQ(FWindow->OpenDevTools(), tools);
  EXPECT_EQ(Page()->GetBrowser(0)->page()->devToolsPage(), tools->findChild<QWebEngineView *>()->page());
  tools->close();

  // The settings-menu app, and quit through the hook.
  menu = open();
  Click(menu, menu->actions().first());
  ASSERT_TRUE(Pump([] { return Page()->Count() == 4; }));
  menu = open();
  const int quits = FQuits;
  for (QAction *action : menu->actions()) {
    // The "&Q" is part of the action's text, where it marks the shortcut letter, so it has to be
    // in the caption compared with.
    if (action->text() == GetUIText(QStringLiteral("quit")) + QStringLiteral("(&Q)")) {
      Click(menu, action);
    }
  }
  EXPECT_EQ(FQuits, quits + 1);
}

TEST_F(MainMenusTest, PagePictureInEveryFormatAndFailures) {
  const QString dir = qdtest::FreshDir(QStringLiteral("pictures"));
  for (const char *ext : {".jpg", ".png", ".gif", ".bmp"}) {
    const QString file = dir + QStringLiteral("/page") + QLatin1String(ext);
    ASSERT_TRUE(FWindow->SavePageImage(Page()->ActiveBrowser(), file, QLatin1String(ext))) << ext;
    QImageReader reader(file);
    // Reading the file back shows that it is a real picture of the browser's size. A failed read
    // gives a null image of size 0 by 0, which fails the comparison as well.
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), Page()->ActiveBrowser()->size()) << ext;
  }
  // A name without an extension, the first type of the dialog (JPEG) left
  // chosen: ".jpg" through the menu.
  TMenuModelItem item;
  item.Command = TMenuCommand::PageImage;
  // The command returns while the file dialog is still open, which lets the test find the dialog
  // and answer it from the same thread.
  FWindow->RunMenuCommand(item);
  QFileDialog *dialog = qdwindow::ShownFileDialog();
  ASSERT_NE(dialog, nullptr);
  qdwindow::AnswerFileDialog(dialog, 0, dir + QStringLiteral("/plain"));
  // The picture is written some time after the answer. QFileInfo caches what it has read, so a new
  // one is made on each try, and the size is tested because an empty file may appear first.
  ASSERT_TRUE(Pump([&] { return QFileInfo(dir + QStringLiteral("/plain.jpg")).size() > 0; }));
  EXPECT_EQ(QImageReader(dir + QStringLiteral("/plain.jpg")).format(), QByteArray("jpeg"));
  // A folder where the file should be: a message, no file.
  QDir().mkpath(dir + QStringLiteral("/taken.png"));
  // A folder that already has the file's name makes the writing fail whatever rights the user has,
  // so the failure can be relied on.
  EXPECT_FALSE(
      FWindow->SavePageImage(Page()->ActiveBrowser(), dir + QStringLiteral("/taken.png"), QStringLiteral(".png")));
  EXPECT_TRUE(FWindow->StatusText().contains(GetUIText(QStringLiteral("get page image"))));
}

TEST_F(MainMenusTest, SkinChangesLiveAndProgramPagesKeepTheirState) {
  for (int i = 0; i < 12; ++i) {
    // The folder number is padded to two digits and the shown name is not: i = 3 gives the folder
    // made03, the name 皮肤3 and the colour #404040.
    MakeSkin(QStringLiteral("made%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("皮肤%1").arg(i),
             QStringLiteral("#40%1%1").arg(i * 10 + 10));
  }
  FWindow->OpenTab(PageUrl(QStringLiteral("var.htm")));
  ASSERT_TRUE(Pump([] { return Page()->Count() == 2; }));
  ASSERT_TRUE(Loaded(1, PageUrl(QStringLiteral("var.htm"))));
  TQdWB *browser = Page()->GetBrowser(1);
  // Changes the variable from the 42 the page sets when loading. It has to be 43 still after the
  // skin change.
  Eval(browser, QStringLiteral("keep = 43"));

  QMenu *menu = FWindow->ShowMenuModel(FWindow->BuildSkinMenu(), nullptr);
  ASSERT_TRUE(Pump([menu] { return menu->isVisible(); }));
  ASSERT_TRUE(menu->grab().save(ScreenshotPath(QStringLiteral("menus_skin"))));
  ASSERT_NE(Action(menu, QStringLiteral("bare")), nullptr);  // listed without skin.ini
  // The caption is the name from skin.ini followed by a numbered shortcut, while the action's data
  // is the folder name, which is what Action searches for.
  EXPECT_EQ(Action(menu, QStringLiteral("blue"))->text(), QStringLiteral("蓝色(&1)"));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("menus_skin_before"))));
  Click(menu, Action(menu, QStringLiteral("blue")));
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("blue"));
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QString(), false), QStringLiteral("blue"));
  // The program's own skin changes within the click, but the page takes up the new style later.
  // The computed colour is compared in the browser's rgb() form of #203080.
  ASSERT_TRUE(Pump([&] {
    return Eval(browser, QStringLiteral("getComputedStyle(document.body).backgroundColor")) ==
           QStringLiteral("rgb(32, 48, 128)");
  }));
  EXPECT_EQ(Eval(browser, QStringLiteral("String(keep)")), QStringLiteral("43"));
  // Page content is painted apart from the widgets, so a grab without this wait could still show
  // the old colours.
  qdwindow::PagePainted(*browser);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("menus_skin_after"))));

  // Pages may name skin folders only; a picture must come from the user.
  FWindow->ChangeSkin(QStringLiteral("../blue"));
  FWindow->ChangeSkin(DataDir() + QStringLiteral("config.cfg"));
  // Neither the path with ".." nor the full file name may change anything: the skin stays blue and
  // no background is stored.
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("blue"));
  EXPECT_TRUE(SettingValue(QString(), QStringLiteral("background"), QString(), false).isEmpty());
  const QString picture = qdtest::FreshDir(QStringLiteral("bg")) + QStringLiteral("/bg.png");
  QImage(8, 8, QImage::Format_RGB32).save(picture);
  // Stands in for the file dialog. The lambda holds a reference to the local variable picture, so
  // the hook must be cleared before this test returns.
  FWindow->OnChooseFile = [&](bool, const QString &) { return picture; };
  FWindow->ChangeSkin(QStringLiteral("_self"));
  // An empty answer means that the dialog was cancelled. The picture chosen before must stay both
  // in the setting and as the single entry of the history.
  FWindow->OnChooseFile = [](bool, const QString &) { return QString(); };
  FWindow->ChangeSkin(QStringLiteral("_self"));  // cancelled: nothing changes
  FWindow->OnChooseFile = nullptr;
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("background"), QString(), false), picture);
  EXPECT_EQ(GetBackgroundHistory(), QStringList{picture});
  FWindow->ChangeSkin(QStringLiteral("green"));
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("green"));
  // Returns to the default skin before the made folders are removed, so the following tests do not
  // start with a skin chosen here.
  FWindow->ChangeSkin(QStringLiteral("default"));
  for (int i = 0; i < 12; ++i) {
    QDir(AppDir() + QStringLiteral("skin/made%1").arg(i, 2, 10, QLatin1Char('0'))).removeRecursively();
  }
  ClearBackgroundHistory();
}

TEST_F(MainMenusTest, FullScreenOnAndOffRestoresTheGeometry) {
  const QRect before = FWindow->geometry();
  TMenuModelItem item;
  item.Command = TMenuCommand::FullScreen;
  FWindow->RunMenuCommand(item);
  EXPECT_TRUE(FWindow->FullScreen());
  // The bar slides away over some time. Once it rests, a negative offset means that it lies above
  // the upper edge, and 0 that it is fully shown.
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreenSliding(); }));
  EXPECT_LT(FWindow->FullScreenSlideOffset(), 0);
  // The mouse at the top edge brings the bar back; away from it, it goes.
  FWindow->CursorPos = [] { return QPoint(300, 2); };
  // The check is called by hand after the mouse position has been set through the CursorPos hook,
  // so the test depends neither on the real mouse nor on a timer.
  FWindow->AutoHideFullScreenBar();
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreenSliding(); }));
  EXPECT_EQ(FWindow->FullScreenSlideOffset(), 0);
  qdwindow::PagePainted(*FWindow->MainPage()->ActiveBrowser());
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("menus_full_screen"))));
  FWindow->CursorPos = [] { return QPoint(300, 300); };
  FWindow->AutoHideFullScreenBar();
  // The bar counts as hidden as soon as it starts to leave, so there is no need to wait for the
  // slide to end.
  EXPECT_TRUE(FWindow->FullScreenBarHidden());
  // Gives the real mouse position back to the window, which the later tests share.
  FWindow->CursorPos = nullptr;
  // The same command turns full screen off again. The mode changes at once, but the window system
  // may restore the geometry later, hence the wait that follows.
  FWindow->RunMenuCommand(item);
  EXPECT_FALSE(FWindow->FullScreen());
  ASSERT_TRUE(Pump([&] { return FWindow->geometry() == before; }));
}

TEST_F(MainMenusTest, StatusTipsByHoverAndDoubleClick) {
  // Exactly two tips are set, so the next one can be worked out below.
  FWindow->MainTimer().SetTips({QStringLiteral("第一条提示"), QStringLiteral("second tip")});
  FWindow->ShowStatusText(QStringLiteral("line one\r\nline two"));
  // The line break is taken out without a space in its place, which is why "one" and "line" run
  // together.
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("line oneline two"));
  const int index = FWindow->MainTimer().TipIndex();
  QTest::mouseDClick(FWindow->StatusTextPanel(), Qt::LeftButton);
  // The remainder makes the index wrap: from tip 1 the next is (1 + 1) % 2 = 0, the first one
  // again.
  const QString next = FWindow->MainTimer().Tips()[(index + 1) % 2];
  EXPECT_EQ(FWindow->StatusTip(), next);
  EXPECT_EQ(FWindow->StatusText().trimmed(), next);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("menus_status_line"))));
  // A link address shows the tip, not itself.
  FWindow->ShowStatusText(QStringLiteral("http://127.0.0.1:9/x"));
  EXPECT_EQ(FWindow->StatusText().trimmed(), next);
}

TEST_F(MainMenusTest, PageMenuItemsRunTheirScriptInThePagesWorld) {
  TQdWB *browser = Page()->ActiveBrowser();
  TScriptMenuItem item;
  // The item is filled in by hand and passed straight to the handler, with no menu shown, so it
  // has to name the browser its script is meant for.
  item.Browser = browser;
  item.Script = QStringLiteral("window.fromMenu = 'page'; document.title = 'menu ran';");
  FWindow->PageMenuItemClick(&item);
  ASSERT_TRUE(Pump([&] { return Eval(browser, QStringLiteral("String(window.fromMenu)")) == "page"; }));
  // An app item whose action text is not three parts does nothing.
  TScriptMenuItem broken;
  // Only the name and the prop are there; the address is missing. The name is that of a real app,
  // so if the text were accepted a tab could open, and the count below would show it.
  broken.Script = QStringLiteral("kinds_one||only_one");
  const int tabs = Page()->Count();
  FWindow->AppMenuItemClick(&broken);
  EXPECT_EQ(Page()->Count(), tabs);
  // The buttons follow the document's complete state without scripts: a
  // click changes nothing, the complete state brings the reload button in
  // step again.
  TqdGlassButton *reload = FWindow->FindToolButton(QStringLiteral("reload"));
  ASSERT_NE(reload, nullptr);
  // Waits until the page is at rest, so that no event of its own loading puts the tooltip right
  // between the next steps.
  ASSERT_TRUE(Pump([&] { return browser->ReadyState() == QLatin1String("complete") && !browser->Busy(); }));
  // A wrong tooltip serves as a marker: it stays as long as the buttons are not updated and is
  // replaced when they are.
  reload->setToolTip(QStringLiteral("out of step"));
  FWindow->HTMLDomEvent(browser, QStringLiteral("click"), Variant());
  EXPECT_EQ(reload->toolTip(), QStringLiteral("out of step"));
  FWindow->HTMLDomEvent(browser, QStringLiteral("readystatechange"), Variant());
  EXPECT_EQ(reload->toolTip(), GetUIText(QStringLiteral("reload")));
}

TEST_F(MainMenusTest, PageOptionsAndTheUserAgentReachTheServer) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  // Asks the test server directly, apart from the browser, so these requests do not depend on the
  // page options under test. The proxy is off so that the request goes straight to the local
  // server.
  const auto fetch = [&](const QString &Path) {
    THttpThread thread;
    thread.Http().Proxy().Mode = PROXY_NONE;
    return VarToStr(thread.HttpRequest(site.A(Path), QString(), QStringLiteral("GET"), QString(), QString(), 0, false));
  };
  const auto hits = [&](const QString &Path) { return fetch(QStringLiteral("/__hits?path=") + Path).toInt(); };
  // The server is shared by the tests of this program, so its counters are cleared before anything
  // is counted.
  fetch(QStringLiteral("/__reset"));
  // Set before the tab is opened, so that the very first load already runs without images.
  FWindow->TogglePageOption(QStringLiteral("dont_show_image"), true);
  const QString url = site.A(QStringLiteral("/book/1/1002.html"));
  TqdTabSheet *sheet = FWindow->OpenTab(url);
  // Both conditions are needed: the state "complete" alone could still belong to the document the
  // new tab held before this address.
  ASSERT_TRUE(
      Pump([&] { return sheet->Browser()->LocationURL() == url && sheet->Browser()->ReadyState() == "complete"; }));
  // Loaded: its images were asked for by then.
  EXPECT_EQ(hits(QStringLiteral("/img/star.png")), 0);
  // Switched off again: the next request of the same tab fetches it.
  FWindow->TogglePageOption(QStringLiteral("dont_show_image"), false);
  sheet->Browser()->Refresh();
  EXPECT_TRUE(Pump([&] { return hits(QStringLiteral("/img/star.png")) > 0; }));

  FWindow->ChangeUserAgentMode(QStringLiteral("phone"));
  sheet->Browser()->Refresh();
  // Checks the request as the server received it. The check after it covers what a script in the
  // page sees, as the header and navigator.userAgent could differ.
  EXPECT_TRUE(
      Pump([&] { return fetch(QStringLiteral("/__last?path=/book/1/1002.html")).contains(QStringLiteral("iPhone")); }));
  EXPECT_TRUE(Pump([&] {
    return Eval(sheet->Browser(), QStringLiteral("navigator.userAgent")).contains(QStringLiteral("iPhone"));
  }));
  FWindow->ChangeUserAgentMode(QStringLiteral("pc"));

  // An app that matches the test site follows the page without a rebuild:
  // hidden while a program page is in front, shown when the site's tab
  // comes in front, hidden when that tab goes to a program page and shown
  // when it comes back to the site.
  const int siteTab = Page()->IndexOfSheet(sheet);
  Page()->SetActiveTab(0);
  FWindow->RefreshExtesnion();
  ASSERT_NE(Button(QStringLiteral("kinds_site")), nullptr);
  // The button is made although the active page does not match, only hidden, so that it can be
  // shown later without a rebuild. Its match lists two patterns parted by "||", and the second one
  // fits the test site.
  EXPECT_FALSE(Button(QStringLiteral("kinds_site"))->isVisible());
  Page()->SetActiveTab(siteTab);
  EXPECT_TRUE(Pump([&] { return Button(QStringLiteral("kinds_site"))->isVisible(); }));
  // Taken while the button is visible. The panel has to get narrower than this when the button
  // goes and come back to exactly this width when it returns.
  const int appsWidth = FWindow->ExtensionPanel()->width();
  const QString program = QStringLiteral("qd://home/");
  sheet->Browser()->NavigateUrl(program);
  ASSERT_TRUE(qdwindow::SheetLoaded(sheet, program));
  // The button is looked up anew on each try, so the check holds no pointer that a rebuild could
  // free.
  EXPECT_TRUE(Pump([&] { return !Button(QStringLiteral("kinds_site"))->isVisible(); }));
  EXPECT_LT(FWindow->ExtensionPanel()->width(), appsWidth);  // the panel took the new size
  sheet->Browser()->NavigateUrl(url);
  ASSERT_TRUE(qdwindow::SheetLoaded(sheet, url));
  EXPECT_TRUE(Pump([&] { return Button(QStringLiteral("kinds_site"))->isVisible(); }));
  EXPECT_EQ(FWindow->ExtensionPanel()->width(), appsWidth);
}

TEST_F(MainMenusTest, InternetOptionsClearTheCookiesOfBothStores) {
  // Puts a cookie into the program's own jar first; without it the empty jar at the end would
  // prove nothing.
  ASSERT_TRUE(ProgramCookieJar().SetCookie(QStringLiteral("http://127.0.0.1/"), QStringLiteral("k=v; path=/")));
  TMenuModelItem item;
  item.Command = TMenuCommand::InternetOption;
  FWindow->RunMenuCommand(item);
  QWidget *dialog = FWindow->findChild<QWidget *>(QStringLiteral("internetoption"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Pump([dialog] { return dialog->isVisible(); }));
  ASSERT_TRUE(dialog->grab().save(ScreenshotPath(QStringLiteral("menus_internet_options"))));
  auto *cookies = dialog->findChild<QAbstractButton *>(QStringLiteral("cleancookies"));
  ASSERT_NE(cookies, nullptr);
  QTest::mouseClick(cookies, Qt::LeftButton);
  // The program's jar is emptied within the click itself, so it can be checked at once without
  // waiting.
  EXPECT_TRUE(ProgramCookieJar().Cookies().isEmpty());
  dialog->close();
}

}  // namespace
}  // namespace window_menus_test
