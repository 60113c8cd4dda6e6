// The window's navigation events with the real engine: a qd: page with a
// template and the hooks of two extensions, their document-end script run
// once and their style sheet; the adblock filter on site b; pop-ups without
// a user action discarded; "javascript:" addresses run in the page.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QWebEngineProfile>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/qdAddress.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uWebEngine.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_navigate_test {
namespace {

using qdwindow::EvalOrNull;
using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::Wait;
using qdwindow::WriteText;

using qdwindow::HttpGet;

// Fixture for the navigation tests. The suite set-up writes qd: pages and two extensions into the
// application folder; the tests then drive FWindow through Open, Page and Loaded and read the
// result back from the page, the window or the test site. Tests that need more pages write them
// themselves before opening them.
class WindowNavigateTest : public qdwindow::TWindowTest<> {
 protected:
  // Hides the base class's static function of the same name, so the base version has to be called
  // by hand at the end, once the pages and extensions are on disk.
  static void SetUpTestSuite() {
    const QString system = AppDir() + QStringLiteral("system/nav/");
    // The two HTML comments in the body are placeholders: "template part" takes the text of
    // part.htm, "hook nav_side" takes what the extensions registered for that name.
    WriteText(
        system + QStringLiteral("hooks.htm"),
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>钩子页</title></head><body>"
                       "<h1 id=\"h\">钩子页</h1><!--{template part}--><div id=\"side\"><!--{hook nav_side}--></div>"
                       "<button id=\"b\" onclick=\"window.open('qd://nav/popup.htm')\">open</button>"
                       "</body></html>"));
    WriteText(system + QStringLiteral("part.htm"), QStringLiteral("<p id=\"part\">模板内容</p>"));
    WriteText(
        system + QStringLiteral("popup.htm"),
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>pop</title></head><body>p</body>"
                       "</html>"));
    const QString extensions = AppDir() + QStringLiteral("extension/");
    WriteText(extensions + QStringLiteral("hooka/manifest.xml"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"hooka\" version=\"1\">"
                             "<hook page=\"nav_side\" file=\"side.htm\"/>"
                             "<execute urls=\"*/nav/hooks*\" run=\"doc_end\" js=\"end.js\" css=\"end.css\"/>"
                             "</manifest>"));
    WriteText(extensions + QStringLiteral("hooka/side.htm"), QStringLiteral("<span class=\"s\">甲扩展</span>"));
    // Counts its own runs in an attribute: a missing data-n gives 0 + 1 = "1", a second run would
    // give "2". A plain flag could not show a double run.
    WriteText(extensions + QStringLiteral("hooka/end.js"),
              QStringLiteral("document.body.setAttribute('data-n', String(Number(document.body.getAttribute('data-n') "
                             "|| 0) + 1))"));
    WriteText(extensions + QStringLiteral("hooka/end.css"), QStringLiteral("#h { color: rgb(1, 2, 3); }"));
    // Registers for the same hook as hooka, which makes the order of the two visible. It has no
    // execute entry, so data-n counts hooka's script alone.
    WriteText(extensions + QStringLiteral("hookb/manifest.xml"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest name=\"hookb\" version=\"1\">"
                             "<hook page=\"nav_side\" file=\"side.htm\"/></manifest>"));
    WriteText(extensions + QStringLiteral("hookb/side.htm"), QStringLiteral("<span class=\"s\">乙扩展</span>"));
    // Has to follow the writes above: the manager can only pick up manifests that are already on
    // disk.
    ExtensionManage().Reload();

    TWindowTest::SetUpTestSuite();
  }
  QString StartUrl() const override { return QString(); }

  static TqdMainPage *Page() { return FWindow->MainPage(); }
  // Needs both conditions: right after a navigation starts, "complete" may still describe the page
  // before it. The address is compared exactly, so pass it in full, query included. A null Sheet
  // never satisfies the test and ends as false when Pump gives up.
  static bool Loaded(TqdTabSheet *Sheet, const QString &Url) {
    return Pump([&] {
      return Sheet && Sheet->Browser()->LocationURL() == Url && Sheet->Browser()->ReadyState() == "complete";
    });
  }
  // Opens Url in a new tab, waits for it and makes it the active one, so that window-wide calls
  // such as AddressText and typing in the address box concern this tab. A failed load is reported
  // with EXPECT, since ASSERT cannot be used in a function that returns a value; the test then
  // goes on with the returned sheet.
  static TqdTabSheet *Open(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Loaded(sheet, Url)) << Url.toStdString();
    Page()->SetActiveTab(Page()->IndexOfSheet(sheet));
    return sheet;
  }
};

TEST_F(WindowNavigateTest, AQdPageShowsItsTemplateAndTheHooksOfTwoExtensions) {
  TqdTabSheet *sheet = Open(QStringLiteral("qd://nav/hooks.htm"));
  TQdWB *browser = sheet->Browser();
  EXPECT_EQ(EvalOrNull(browser, QStringLiteral("document.getElementById('part').textContent")),
            QStringLiteral("模板内容"));
  // The last loaded extension first.
  EXPECT_EQ(EvalOrNull(browser, QStringLiteral("Array.from(document.querySelectorAll('#side .s')).map(e => "
                                               "e.textContent).join(',')")),
            QStringLiteral("乙扩展,甲扩展"));
  // The document-end script ran once, the style sheet is the page's.
  ASSERT_TRUE(Pump([&] { return EvalOrNull(browser, QStringLiteral("document.body.getAttribute('data-n')")) == "1"; }));
  Wait(300);  // fixed: a second run would come within it
  EXPECT_EQ(EvalOrNull(browser, QStringLiteral("document.body.getAttribute('data-n')")), QStringLiteral("1"));
  // The computed colour shows that the extension's sheet took effect on the heading; the check
  // after it shows that the rule is part of the browser's host style.
  EXPECT_EQ(EvalOrNull(browser, QStringLiteral("getComputedStyle(document.getElementById('h')).color")),
            QStringLiteral("rgb(1, 2, 3)"));
  EXPECT_TRUE(browser->HostCSS().contains(QLatin1String("rgb(1, 2, 3)")));
  EXPECT_EQ(FWindow->AddressText(), QStringLiteral("qd://nav/hooks.htm"));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_page_with_hooks"))));
}

TEST_F(WindowNavigateTest, TheAdblockFilterBlocksTheBannerOfSiteBAndTheOtherImagesLoad) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  // The filter is installed for this test only and taken out again at its end; each change on disk
  // needs a Reload to count.
  site.CopyExtension(QStringLiteral("adblock"), AppDir() + QStringLiteral("extension/adblock"));
  ExtensionManage().Reload();
  // Clears what the site recorded before, so the hit counts below belong to this one page load.
  HttpGet(site.B(QStringLiteral("/__reset")));
  TqdTabSheet *sheet = Open(site.B(QStringLiteral("/novel/c1.html")));
  // An image whose request failed is "complete" too, so this waits until all three are settled,
  // loaded or not. Counting loaded images would never reach 3 with the banner blocked.
  ASSERT_TRUE(Pump([&] {
    return EvalOrNull(sheet->Browser(), QStringLiteral("Array.from(document.images).filter(i => i.complete).length")) ==
           "3";
  }));
  // The site's own count shows that the banner was never requested, not merely hidden, while an
  // ordinary picture was fetched exactly once.
  EXPECT_EQ(HttpGet(site.B(QStringLiteral("/__hits?path=/ads/banner.png"))), "0");
  EXPECT_EQ(HttpGet(site.B(QStringLiteral("/__hits?path=/novel/img/bridge.png"))), "1");
  // A natural width of 0 on a complete image means that it holds no picture.
  EXPECT_EQ(EvalOrNull(sheet->Browser(), QStringLiteral("document.images[2].naturalWidth")), QStringLiteral("0"));
  // Without this clean-up the filter would stay active for the tests that run later in this
  // process.
  QDir(AppDir() + QStringLiteral("extension/adblock")).removeRecursively();
  ExtensionManage().Reload();
}

TEST_F(WindowNavigateTest, APopUpWithoutAUserActionIsDiscarded) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  HttpGet(site.A(QStringLiteral("/__reset")));
  const QString target = site.A(QStringLiteral("/popup-target.html"));
  // The script calls window.open while the page is being parsed, so no click or key press stands
  // behind it.
  WriteText(AppDir() + QStringLiteral("system/nav/opener.htm"),
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>opener</title></head><body>"
                           "<script>window.opened = !!window.open('%1');</script></body></html>")
                .arg(target));
  // The background browser must have finished its own first load before its address is noted, or
  // that load would change the address and fail the last comparison.
  ASSERT_TRUE(Pump([] {
    return FWindow->BackgroundBrowser() && !FWindow->BackgroundBrowser()->LocationURL().isEmpty() &&
           FWindow->BackgroundBrowser()->ReadyState() == "complete";
  }));
  const QString background = FWindow->BackgroundBrowser()->LocationURL();
  // Uses OpenTab rather than Open, which would wait for the load to complete; the status text has
  // to be watched while the page is still loading.
  FWindow->OpenTab(QStringLiteral("qd://nav/opener.htm"));
  // The status line tells of the blocked window while the page loads.
  EXPECT_TRUE(Pump([] { return FWindow->StatusText().contains(QLatin1String("popup-target")); }));
  Wait(200);  // fixed: told blocked, the window is refused; nothing may open after
  // The opener's tab and the one that was there before it; an accepted pop-up would make three.
  EXPECT_EQ(Page()->Count(), 2);
  // Neither a new tab nor a hidden browser fetched the target: the site saw no request for it, and
  // the background browser still shows the address noted above.
  EXPECT_EQ(HttpGet(site.A(QStringLiteral("/__hits?path=/popup-target.html"))), "0");
  EXPECT_EQ(FWindow->BackgroundBrowser()->LocationURL(), background);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_blocked_popup"))));
}

// Calls the navigation handler directly. The closing check puts "qd:" only in the query of an http
// address, so a search for that text anywhere in the address would wrongly give the page a skin
// style.
TEST_F(WindowNavigateTest, AJavascriptAddressRunsInThePageWhichStays) {
  TqdTabSheet *sheet = Open(QStringLiteral("qd://nav/popup.htm"));
  bool cancel = false;
  // The mixed case of "JavaScript:" checks that the scheme is recognised however it is written.
  // The handler must set cancel, which stops the navigation, and still run the script.
  FWindow->WBBeforeNavigate2Event(sheet->Browser(), TQdFrame(), QStringLiteral("JavaScript:document.title='ran'"),
                                  cancel);
  EXPECT_TRUE(cancel);
  // The new title arrives from the engine some time after the call, hence the wait.
  ASSERT_TRUE(Pump([&] { return sheet->Browser()->DocumentTitle() == QLatin1String("ran"); }));
  EXPECT_EQ(sheet->Browser()->LocationURL(), QStringLiteral("qd://nav/popup.htm"));
  // A web page's host style holds no skin style; a qd: page's does.
  EXPECT_EQ(FWindow->HostCssFor(QStringLiteral("http://127.0.0.1/x?u=qd:home")), QString());
}

// Types Text into the address box (replacing what it held), then Enter.
void TypeAddress(TQDMainFrm5 *Window, const QString &Text, Qt::KeyboardModifiers Enter = Qt::NoModifier,
                 bool PressEnter = true) {
  // The namespace is needed: unqualified, this call would find the function it stands in, whose
  // other parameters have defaults, and recurse without end.
  qdwindow::TypeAddress(Window, Text);
  if (PressEnter) {
    // Enter carries the modifier under test. With PressEnter false the text stays in the box and
    // its list can be looked at.
    QTest::keyClick(Window->AddressEdit(), Qt::Key_Return, Enter);
  }
}

TEST_F(WindowNavigateTest, TheAddressBoxListsItsRowsAndEnterVariantsOpenTheirPages) {
  TQdWB *browser = Page()->ActiveBrowser();
  ASSERT_NE(browser, nullptr);
  // Typed without Enter, because the rows are examined first; the key press further down then
  // sends this same text.
  TypeAddress(FWindow, QStringLiteral("雾中小镇"), Qt::NoModifier, false);
  TDropDownList *list = FWindow->AddressEdit()->GetDropDownList();
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->RowCount(), 2);
  EXPECT_EQ(list->Row(0)->Code, -1);
  EXPECT_EQ(list->Row(1)->Code, -2);
  // Enter searches a word: no row offers to visit it.
  for (const TUrlEditRow &row : list->Rows()) {
    EXPECT_FALSE(row.OwnerRow && row.Code == -5);
  }
  // The list appears only after events have been processed, and both screenshots need it on
  // screen.
  ASSERT_TRUE(
      Pump([&] { return FWindow->AddressEdit()->DropDown() && FWindow->AddressEdit()->DropDown()->isVisible(); }));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("window_address_dropdown"))));
  ASSERT_TRUE(
      FWindow->AddressEdit()->DropDown()->grab().save(ScreenshotPath(QStringLiteral("window_address_dropdown_rows"))));
  QTest::keyClick(FWindow->AddressEdit(), Qt::Key_Return);
  // LoadingUrl is read straight after the key press, without a wait, so the handler has to set it
  // before it returns. Only the start and the end are compared; the encoded word lies between
  // them.
  EXPECT_TRUE(browser->LoadingUrl().startsWith(QLatin1String("qd://search/?key=")));
  EXPECT_TRUE(browser->LoadingUrl().endsWith(QLatin1String("&t=key&from=addressbar")))
      << browser->LoadingUrl().toStdString();
  // Shift turns the same kind of input into a search by author.
  TypeAddress(FWindow, QStringLiteral("雾中"), Qt::ShiftModifier);
  EXPECT_TRUE(browser->LoadingUrl().endsWith(QLatin1String("&t=author"))) << browser->LoadingUrl().toStdString();
  // Ctrl searches by key as plain Enter does, but the address must end at "&t=key": with
  // "&from=addressbar" behind it, as above, this check fails.
  TypeAddress(FWindow, QStringLiteral("雾中"), Qt::ControlModifier);
  EXPECT_TRUE(browser->LoadingUrl().endsWith(QLatin1String("&t=key"))) << browser->LoadingUrl().toStdString();
  // A web address: list chapters with Ctrl.
  TypeAddress(FWindow, QStringLiteral("http://127.0.0.1:1/novel/"), Qt::ControlModifier);
  // The colon arrives as %3A, so the typed address travels as a single query value. Only the
  // address being loaded is checked; nothing has to answer at port 1.
  EXPECT_TRUE(browser->LoadingUrl().startsWith(QLatin1String("qd://reader/?url=http%3A")))
      << browser->LoadingUrl().toStdString();
}

TEST_F(WindowNavigateTest, TypedAddressesBackForwardAndReloadTargets) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  TqdTabSheet *sheet = Open(QStringLiteral("qd://nav/popup.htm"));
  TQdWB *browser = sheet->Browser();
  // Without its scheme, as typed.
  TypeAddress(FWindow, site.HostA() + QStringLiteral("/index.html"));
  // The box was given host and path only, yet the page must load under the site's full address.
  ASSERT_TRUE(Loaded(sheet, site.A(QStringLiteral("/index.html"))));
  // Brings the button states up to date with the history, which now holds popup.htm and then
  // index.html; going back and forward below walks between these two.
  FWindow->RefreshBtnStatus();
  EXPECT_TRUE(FWindow->BackEnabled());
  FWindow->BackBtnClick();
  ASSERT_TRUE(Loaded(sheet, QStringLiteral("qd://nav/popup.htm")));
  FWindow->ForwardBtnClick();
  ASSERT_TRUE(Loaded(sheet, site.A(QStringLiteral("/index.html"))));
  // "javascript:" typed runs in the page, which stays (once its own title
  // is in, which would replace the script's).
  ASSERT_TRUE(Pump([&] { return EvalOrNull(browser, QStringLiteral("document.readyState")) == "complete"; }));
  TypeAddress(FWindow, QStringLiteral("javascript:document.title='typed'"));
  ASSERT_TRUE(Pump([&] { return browser->DocumentTitle() == QLatin1String("typed"); }))
      << browser->LoadingUrl().toStdString() << " " << FWindow->AddressEdit()->text().toStdString() << " "
      << browser->LocationURL().toStdString();
  EXPECT_EQ(browser->LocationURL(), site.A(QStringLiteral("/index.html")));
  // An error page's "u=" and a reader page's "url=" holding script open nothing.
  browser->NavigateUrl(QStringLiteral("qd://error?u=javascript%3Adocument.title%3D'bad'&"));
  // Decoded, the u value reads javascript:document.title='bad', so the title would give away a
  // run. The wait compares only the start of the address, not its query.
  ASSERT_TRUE(Pump([&] {
    return browser->LocationURL().startsWith(QLatin1String("qd://error")) && browser->ReadyState() == "complete";
  }));
  // Both buttons are pressed before the one check, so a script started by either of them would
  // show in the title.
  FWindow->ReloadBtnClick();
  FWindow->ReaderBtnClick();
  Wait(500);  // fixed: a script the address held would have run within it
  EXPECT_NE(browser->DocumentTitle(), QStringLiteral("bad"));
}
TEST_F(WindowNavigateTest, NewTabsSendTheUserAgentOfTheSettings) {
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  ASSERT_TRUE(site.Ready());
  // Loads the page in a new tab, then asks the site for the headers of the last request for that
  // path. Open returns after the load, so the request is already recorded. The differing ua
  // queries keep the two calls apart.
  const auto agentOf = [&](const QString &Path) {
    Open(site.A(Path));
    const QJsonObject headers =
        QJsonDocument::fromJson(HttpGet(site.A(QStringLiteral("/__last?path=") + Path))).object();
    return headers.value(QStringLiteral("user-agent")).toString();
  };
  // Set before the tab is opened, since the test is about what new tabs send.
  SettingValue(QString(), QStringLiteral("useragent"), QStringLiteral("My Agent/1.0"), true);
  // The agent is expected in lower case, although the setting holds capitals.
  EXPECT_EQ(agentOf(QStringLiteral("/index.html?ua=1")), QStringLiteral("my agent/1.0"));
  // "pc" is a keyword and not an agent to send literally: the header then ends with the program's
  // own token.
  SettingValue(QString(), QStringLiteral("useragent"), QStringLiteral("pc"), true);
  EXPECT_TRUE(agentOf(QStringLiteral("/index.html?ua=2")).endsWith(QLatin1String(" Quenda/5.0")));
}
TEST_F(WindowNavigateTest, AnAttachmentIsSavedWholeUnderANewNameAndItsPageKeepsItsTab) {
  const QString folder = qdtest::FreshDir(QStringLiteral("downloads"));
  FWindow->SetDownloadFolder(folder);
  QByteArray body;
  // Gives "0,1,2," up to "19999,", 108890 bytes in all. The running numbers make a lost, repeated
  // or swapped piece show up in the byte comparison.
  for (int k = 0; k < 20000; ++k) {
    body += QByteArray::number(k) + ',';
  }
  qdtest::WriteBytes(AppDir() + QStringLiteral("system/nav/file.bin"), body);
  // Occupies the name that the link suggests, so the download has to choose another and leave this
  // content alone.
  qdtest::WriteBytes(folder + QStringLiteral("saved.txt"), "older");
  WriteText(AppDir() + QStringLiteral("system/nav/download.htm"),
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>dl</title></head><body>"
                           "<a id=\"d\" href=\"file.bin\" download=\"saved.txt\">get</a></body></html>"));
  TqdTabSheet *sheet = Open(QStringLiteral("qd://nav/download.htm"));
  EvalOrNull(sheet->Browser(), QStringLiteral("document.getElementById('d').click()"));
  // A new name beside the older file: ours, or the engine's own when the
  // engine accepted the download first (a later window's handler).
  QString added;
  // Looks through the folder until a file other than the older one has the full size. Names ending
  // in ".download" are passed over as unfinished, and the size test keeps a partly written file
  // from being taken for the result.
  const bool saved = Pump([&] {
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
      if (name != QLatin1String("saved.txt") && !name.endsWith(QLatin1String(".download")) &&
          QFileInfo(folder + name).size() == body.size()) {
        added = name;
      }
    }
    return !added.isEmpty();
  });
  ASSERT_TRUE(saved) << QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
  // Accepts any text in the brackets, for example "saved (1).txt".
  EXPECT_TRUE(added.startsWith(QLatin1String("saved (")) && added.endsWith(QLatin1String(").txt")))
      << added.toStdString();
  // The search matched the size only; this compares the content itself.
  EXPECT_EQ(qdtest::ReadBytes(folder + added), body);
  EXPECT_EQ(qdtest::ReadBytes(folder + QStringLiteral("saved.txt")), QByteArray("older"));
  Wait(300);  // fixed: a close after the download would come within it
  // The page that offered it keeps its tab.
  EXPECT_GE(Page()->IndexOfSheet(sheet), 0);
}
}  // namespace
}  // namespace window_navigate_test
