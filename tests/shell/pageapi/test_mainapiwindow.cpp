// The page API's window branches against a stand-in of the window: full
// screen asked and toggled, the skin changed only to a plain folder under
// skin/, the page menu built (init, items, sub-menus, favourites, enabled
// and checked), pop-up windows answering with their modal wait, notices
// opened and closed by their id, and refreshextension and gosearch reaching
// the window.
#include <gtest/gtest.h>

#include <QDir>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "controls/uQdTheme.h"
#include "pageApiHostDouble.h"
#include "script/host/bridge/QdWebBridgeDouble.h"
#include "shell/popup/fWindow.h"
#include "support/qdTestSupport.h"

namespace {

using pageapitest::TPageApiHostDouble;

// A call without arguments only reads the state; one with an argument flips it, whatever the
// argument says. Starting from false, 0 turns full screen on, and "off" then turns it off only
// because it was on.
TEST(PageApiWindow, FullScreenAnswersItsStateOrToggles) {
  TPageApiHostDouble host;
  EXPECT_FALSE(host.Call("fullscreen").ToBool());
  EXPECT_TRUE(host.Call("fullscreen", {0}).IsEmpty());
  EXPECT_TRUE(host.Call("fullscreen").ToBool());
  host.Call("fullscreen", {QStringLiteral("off")});
  EXPECT_FALSE(host.InFullScreen);
  // Four calls but two entries: the two queries must not reach ToggleFullScreen.
  EXPECT_EQ(host.Journal.count(QStringLiteral("full screen")), 2);
}

TEST(PageApiWindow, TheSkinChangesOnlyToAPlainFolderUnderSkin) {
  const QString skin = AppDir() + QStringLiteral("skin/pageapi_plain/");
  ASSERT_TRUE(QDir().mkpath(skin));
  // The inner folder really exists, so its refusal below comes from the name being a path and not
  // from a missing folder.
  ASSERT_TRUE(QDir().mkpath(AppDir() + QStringLiteral("skin/pageapi_plain/inner")));
  TPageApiHostDouble host;
  for (const char *name :
       {"pageapi_plain/inner", "..", ".", "", "../skin/pageapi_plain", "pageapi_missing", "pageapi_plain\\inner"}) {
    // The journal is never cleared in this loop, so the first name let through would fail its own
    // row and every later one. An empty name is ignored quietly, whereas a call with no argument
    // at all raises.
    host.Call("skinchange", {QString::fromLatin1(name)});
    EXPECT_TRUE(host.Journal.isEmpty()) << name;
  }
  host.Call("skinchange", {QStringLiteral("pageapi_plain")});
  EXPECT_EQ(host.Journal, QStringList{QStringLiteral("skin pageapi_plain")});
  EXPECT_THROW(host.Call("skinchange"), Exception);
  QDir(skin).removeRecursively();
}

// Drives one menu through a series of calls whose order matters: a position answered by one call
// is the parent index of a later one, and "init" starts afresh.
TEST(PageApiWindow, ThePageMenuIsBuiltItemByItem) {
  TPageApiHostDouble host;
  host.Call("menu", {QStringLiteral("init")});
  ASSERT_NE(host.Menu, nullptr);
  EXPECT_TRUE(host.Menu->actions().isEmpty());
  // Items answer their position among their siblings.
  EXPECT_EQ(host.Call("menu", {QStringLiteral(" first "), QStringLiteral(" alert(1) ")}).ToInt(), 0);
  // The arguments are text, script, parent position, enabled and checked. A parent of -1 means the
  // top level, and the checked argument also makes the item checkable, which "first" is not
  // because it leaves it out.
  EXPECT_EQ(host.Call("menu", {QStringLiteral("off"), QString(), -1, false}).ToInt(), 1);
  EXPECT_EQ(host.Call("menu", {QStringLiteral("ticked"), QString(), -1, true, true}).ToInt(), 2);
  // A parent: the item goes into its sub-menu, made on the first.
  EXPECT_EQ(host.Call("menu", {QStringLiteral("child"), QString(), 0}).ToInt(), 0);
  EXPECT_EQ(host.Call("menu", {QStringLiteral("child 2"), QString(), 0}).ToInt(), 1);
  // The two children were counted in the sub-menu of item 0, so the top level still holds three
  // items and the favourites entry gets position 3.
  EXPECT_EQ(host.Call("menu", {QStringLiteral("fav")}).ToInt(), 3);
  // These pointers hold only until the next "init", when the host replaces its QMenu and the old
  // one deletes the actions it owns. Every check on them must stay above that call.
  const QList<QAction *> items = host.Menu->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), QStringLiteral("first"));
  EXPECT_EQ(items[0]->data().toString(), QStringLiteral("alert(1)"));
  EXPECT_TRUE(items[0]->isEnabled());
  EXPECT_FALSE(items[0]->isCheckable());
  EXPECT_FALSE(items[1]->isEnabled());
  EXPECT_TRUE(items[2]->isCheckable() && items[2]->isChecked());
  ASSERT_NE(items[0]->menu(), nullptr);
  EXPECT_EQ(items[0]->menu()->actions().size(), 2);
  EXPECT_EQ(items[0]->menu()->actions()[1]->text(), QStringLiteral("child 2"));
  EXPECT_EQ(items[3]->text(), GetUIText(QStringLiteral("favourites")));
  ASSERT_NE(items[3]->menu(), nullptr);
  EXPECT_EQ(items[3]->menu()->actions().size(), 1);
  // "init" again: a new, empty menu.
  host.Call("menu", {QStringLiteral("init")});
  EXPECT_TRUE(host.Menu->actions().isEmpty());
  // Only the two "init" calls made a menu; the item calls in between reused the current one.
  EXPECT_EQ(host.Journal.count(QStringLiteral("new menu")), 2);
  EXPECT_THROW(host.Call("menu"), Exception);
}

TEST(PageApiWindow, AWindowCallWithoutAPageObjectOpensNothing) {
  TPageApiHostDouble host;
  // The host would answer 7 if it were asked to open a window, so -1 below shows the call stopped
  // before reaching it. The host's default result is also -1 and would hide the difference.
  host.WindowResult = 7;
  for (const Variant &options : {Variant(), Variant(QStringLiteral("{}")), Variant(3)}) {
    EXPECT_EQ(host.Call("window", {options}).ToInt(), -1);
  }
  EXPECT_EQ(host.Call("window").ToInt(), -1);
}

TEST(PageApiWindow, NoticesOpenedAndClosedByTheirId) {
  using qdtest::TPageObjectDouble;
  // The close handler holds this list by reference and may run as late as the last Pump, so the
  // list has to outlive the notice.
  QStringList log;
  const auto onClose = TPageObjectDouble::Function([&log](const Variant &, const TVariantList &) {
    log << QStringLiteral("notice closed");
    return Variant();
  });
  const auto options = TPageObjectDouble::Object({{QStringLiteral("title"), QStringLiteral("提示 notice")},
                                                  {QStringLiteral("content"), QStringLiteral("第一章已更新")},
                                                  {QStringLiteral("timeout"), 60000},
                                                  {QStringLiteral("onClose"), onClose->AsVariant()}});
  TPageApiHostDouble host;
  const int id = host.Call("popwindow", {options->AsVariant()}).ToInt();
  // The remaining steps look the notice up by this id, so the test stops here if none was given.
  ASSERT_GT(id, ScriptNoticeIdBase);
  TqdPopWindow *notice = FindScriptNotice(id);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->Caption(), QStringLiteral("提示 notice"));
  EXPECT_EQ(notice->CloseDelay(), 60000);
  // Another id, or another command, closes nothing.
  host.Call("popwindow", {id + 1, QStringLiteral("close")});
  host.Call("popwindow", {id, QStringLiteral("hide")});
  EXPECT_NE(FindScriptNotice(id), nullptr);
  EXPECT_TRUE(host.Call("popwindow", {id, QStringLiteral("close")}).IsEmpty());
  // The notice may still exist when the close call returns, so the test runs the event loop until
  // the lookup finds nothing. The handler gets a wait of its own, so the test does not depend on
  // which of the two happens first.
  EXPECT_TRUE(qdtest::Pump([id] { return FindScriptNotice(id) == nullptr; }));
  EXPECT_TRUE(qdtest::Pump([&log] { return log == QStringList{QStringLiteral("notice closed")}; }))
      << log.join(u'|').toStdString();
}

TEST(PageApiWindow, RefreshExtensionAndGoSearchReachTheWindow) {
  TPageApiHostDouble host;
  host.Call("refreshextension");
  EXPECT_EQ(host.Journal, QStringList{QStringLiteral("refresh")});
  struct Row {
    TArrVar Args;
    QString Journal;
  };
  // A missing or null kind becomes "key". With no arguments the text is empty, which leaves two
  // spaces after "search" in the journal. Only a real true opens a new tab; the text "no bool"
  // counts as false.
  const std::vector<Row> rows = {
      {{}, QStringLiteral("search  key here")},
      {{QStringLiteral("a b")}, QStringLiteral("search a b key here")},
      {{QStringLiteral("x"), Variant::NullValue()}, QStringLiteral("search x key here")},
      {{QStringLiteral("x"), QStringLiteral("author"), true}, QStringLiteral("search x author new")},
      {{QStringLiteral("x"), QStringLiteral("author"), QStringLiteral("no bool")},
       QStringLiteral("search x author here")},
  };
  for (const Row &row : rows) {
    // Each row compares the whole journal, so entries from the refresh or an earlier row must go
    // first. The comparison also proves that one gosearch call asks for exactly one search.
    host.Journal.clear();
    host.Call("gosearch", row.Args);
    EXPECT_EQ(host.Journal, QStringList{row.Journal}) << row.Journal.toStdString();
  }
  // Speech without a speech object answers undefined.
  EXPECT_TRUE(host.Call("speech", {QStringLiteral("status")}).IsEmpty());
}

}  // namespace
