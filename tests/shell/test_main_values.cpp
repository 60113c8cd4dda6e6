// The main window's decisions on plain values: the tab menu, the closed-tab
// list, the status text, and the qd: files served until the page provider
// exists.
#include <QDir>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "shell/fMain.h"
#include "shell/fMainNavigate.h"
#include "support/qdTestSupport.h"

namespace {

// One letter per item: N new tab, L list chapters, R reload, K copy, U unpin,
// P pin, W close, > close right, < close left, O reopen, - separator, and a
// tab item as its index in brackets (checked with a "*").
QString Shape(const QList<TTabMenuItem> &Items) {
  QString shape;
  for (const TTabMenuItem &item : Items) {
    if (item.Kind == TTabMenuItem::mkSeparator) {
      shape += QLatin1Char('-');
    } else if (item.Kind == TTabMenuItem::mkTab) {
      // The star follows the index inside the brackets, so the active second tab reads "[1*]" and
      // an idle one "[1]".
      shape += QStringLiteral("[%1%2]").arg(item.TabIndex).arg(item.Checked ? QStringLiteral("*") : QString());
    } else {
      // The value of Command is the index into this string, so the letters have to stand in the
      // order of the enumerators: 0 gives N, 3 gives K, 9 gives O. A command inserted in the
      // middle of the enum shifts the letters after it.
      static const char letters[] = "NLRKUPW><O";
      shape += QLatin1Char(letters[static_cast<int>(item.Command)]);
      // The letters have no mark for a check, so a checked command would not show in the shape. It
      // is tested here instead.
      EXPECT_FALSE(item.Checked);
    }
  }
  return shape;
}

// Each row's shape is the whole menu in order. The two separators round "reopen" stay when there
// is no closed tab, hence "--". L comes with a separator of its own and only for http and https
// addresses, and U takes the place of P on a pinned tab. An index of 5 with two tabs gives the
// same short menu as -1.
TEST(TabMenu, ItemsPerCase) {
  struct TCase {
    const char *Name;
    int MenuTab;
    const char *Url;
    bool Pinned;
    bool Closed;
    int Tabs;
    int Active;
    const char *Shape;
  };
  const TCase cases[] = {
      {"beside the tabs", -1, "", false, false, 2, 1, "N--[0][1*]"},
      {"beside the tabs, closed tabs", -1, "", false, true, 1, 0, "N-O-[0*]"},
      {"a qd: tab", 0, "qd://home/", false, false, 2, 0, "N-RKP-W><--[0*][1]"},
      {"an http tab", 1, "http://127.0.0.1/a", false, false, 2, 0, "N-L-RKP-W><--[0*][1]"},
      {"an https tab, pinned", 0, "https://127.0.0.1/a", true, true, 1, 0, "N-L-RKU-W><-O-[0*]"},
      {"a menu tab out of range", 5, "http://x/", false, false, 2, 0, "N--[0*][1]"},
  };
  for (const TCase &c : cases) {
    TTabMenuInput input;
    input.MenuTab = c.MenuTab;
    input.MenuTabUrl = QString::fromLatin1(c.Url);
    input.MenuTabPinned = c.Pinned;
    input.HasClosedTabs = c.Closed;
    // The number of tabs reaches the menu only as the number of captions, so a row with Tabs 2
    // passes "t0" and "t1".
    for (int i = 0; i < c.Tabs; ++i) {
      input.Captions.append(QStringLiteral("t%1").arg(i));
    }
    input.ActiveTab = c.Active;
    EXPECT_EQ(Shape(TabMenuItems(input)), QString::fromLatin1(c.Shape)) << c.Name;
  }
}

// 18 characters stay whole; 19 become the first 15 and three dots, which is 18 again. The Chinese
// row has 19 characters counting its space, so the limit goes by characters and not by UTF-8
// bytes.
TEST(TabMenu, CaptionsAreShortenedAfter18Characters) {
  const struct {
    QString Caption;
    QString Listed;
  } cases[] = {
      {QString(18, QLatin1Char('a')), QString(18, QLatin1Char('a'))},
      {QString(19, QLatin1Char('b')), QString(15, QLatin1Char('b')) + QStringLiteral("...")},
      {QStringLiteral("12345678901234567890"), QStringLiteral("123456789012345...")},
      {QStringLiteral("第一章 天下大势分久必合合久必分一二三"), QStringLiteral("第一章 天下大势分久必合合久必...")},
      {QString(), QString()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ShortTabCaption(c.Caption), c.Listed) << c.Caption.toStdString();
  }
}

// With 1001 tabs the indexes run far past the number of commands, so a tab item must be told by
// its Kind and carry its index in TabIndex.
TEST(TabMenu, TabItemsOfAnyIndexAreTabsAndOnlyTheActiveOneIsChecked) {
  TTabMenuInput input;
  for (int i = 0; i < 1001; ++i) {
    input.Captions.append(QStringLiteral("tab %1").arg(i));
  }
  input.MenuTab = 96;
  input.MenuTabPinned = true;
  input.HasClosedTabs = true;
  for (const int active : {95, 96, 99, 1000}) {
    input.ActiveTab = active;
    const QList<TTabMenuItem> items = TabMenuItems(input);
    int tabs = 0;
    int checked = 0;
    for (const TTabMenuItem &item : items) {
      if (item.Kind == TTabMenuItem::mkTab) {
        // The running count is also the expected index, so a tab that is skipped, doubled or out
        // of order fails here.
        EXPECT_EQ(item.TabIndex, tabs);
        EXPECT_EQ(item.Caption, QStringLiteral("tab %1").arg(tabs));
        ++tabs;
        if (item.Checked) {
          ++checked;
          EXPECT_EQ(item.TabIndex, active);
        }
      } else {
        EXPECT_FALSE(item.Checked);
        // Items that are no tab hold -1, since 0 would name the first tab.
        EXPECT_EQ(item.TabIndex, -1);
      }
    }
    // The checks in the loop would all pass on a menu without tab items, so the totals are tested
    // too.
    EXPECT_EQ(tabs, 1001);
    EXPECT_EQ(checked, 1);
  }
}

TEST(ClosedTabs, PushAndPopTable) {
  // Each step: "+url" pushes, "-" pops and expects the text after it.
  const struct {
    const char *Name;
    QStringList Steps;
    int Left;
  } cases[] = {
      {"empty", {"-"}, 0},
      {"latest first", {"+a", "+b", "+c", "-c", "-b", "+d", "-d", "-a", "-"}, 0},
      {"the same URL kept once, at its latest push", {"+http://X/", "+b", "+http://x/", "-http://x/", "-b", "-"}, 0},
      {"left over", {"+a", "+b", "+a"}, 2},
  };
  for (const auto &c : cases) {
    TClosedTabs tabs;
    for (const QString &step : c.Steps) {
      if (step.startsWith(QLatin1Char('+'))) {
        tabs.Push(step.mid(1));
      } else {
        // A bare "-" expects an empty text, which is what Pop gives on an empty list.
        EXPECT_EQ(tabs.Pop(), step.mid(1)) << c.Name;
      }
    }
    EXPECT_EQ(tabs.Count(), c.Left) << c.Name;
  }
}

// An address shows the tip when "://" stands after its start; at position 0 it is ordinary text.
// Line breaks and tabs are dropped without a space in their place, the ends are trimmed, and three
// spaces are added: "two\r\nlines\tand" becomes "twolinesand".
TEST(StatusText, ShownTable) {
  const QString tip = QStringLiteral("the tip");
  const struct {
    QString Text;
    QString Shown;
  } cases[] = {
      {QString(), tip},
      {QStringLiteral("hidden"), tip},
      {QStringLiteral("JavaScript:void(0)"), tip},
      {QStringLiteral("http://127.0.0.1/a"), tip},
      {QStringLiteral("://at the start"), QStringLiteral("://at the start   ")},
      {QStringLiteral("  two\r\nlines\tand a tab "), QStringLiteral("twolinesand a tab   ")},
      {QStringLiteral("完成"), QStringLiteral("完成   ")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StatusTextShown(c.Text, tip), c.Shown) << c.Text.toStdString();
  }
}

TEST(SchemeContent, ServesFilesOfSystemAndTheProgramFolderOnly) {
  ASSERT_TRUE(InitPublicDef());
  const QString dir = qdtest::ProgramDir();
  // The files under system are asked for without that folder's name, and an address ending in the
  // folder gets its index.htm.
  qdtest::WriteBytes(dir + QStringLiteral("system/home/index.htm"), "home page");
  qdtest::WriteBytes(dir + QStringLiteral("system/blank/background.htm"), "background");
  qdtest::WriteBytes(dir + QStringLiteral("skin/a.css"), "css");
  // This one lies a level above the program folder. Taken from the program folder,
  // home/../../outside.txt leads exactly to it, so the path exists and must be refused for where
  // it is.
  qdtest::WriteBytes(dir + QStringLiteral("../outside.txt"), "outside");
  const struct {
    const char *Url;
    bool Served;
    const char *Content;
  } cases[] = {
      {"qd://home/", true, "home page"},
      {"qd://home/index.htm", true, "home page"},
      {"qd:blank/background.htm", true, "background"},
      {"qd://skin/a.css", true, "css"},
      {"qd://home/../../outside.txt", false, ""},
      {"qd://home/%2e%2e/%2e%2e/outside.txt", false, ""},
      {"qd://missing/", false, ""},
      {"http://127.0.0.1/home/", false, ""},
  };
  for (const auto &c : cases) {
    QByteArray content;
    QString type;
    EXPECT_EQ(TQDMainFrm5::GetSchemePageContent(QString::fromLatin1(c.Url), type, content), c.Served) << c.Url;
    // The content is compared for refused addresses as well: they must leave it empty, not just
    // return false.
    EXPECT_EQ(content, QByteArray(c.Content)) << c.Url;
  }
  FreePublicDef();
}

// Who opens which new window: a web page no qd: window at all, a program
// page a few without a user action, anyone a web window on a user action
// or with Ctrl held; never one an extension filter claims.
TEST(NewWindows, WhoOpensWhichWindow) {
  using V = TNewWindowVerdict;
  const char *web = "http://127.0.0.1:8080/page";
  const struct {
    const char *Url;
    // The opener's address decides whether it counts as a program page. A qd:cache: page and an
    // empty opener are treated like the web and get no qd: window even on a click.
    const char *Opener;
    bool Action, Ctrl, Filtered;
    // Counts the windows opened so far without a user action. One below MaxUnaskedWindows still
    // opens, the limit itself is blocked, and on a user action the count is ignored, as the row
    // with 1000 shows.
    int Opened;
    V Verdict;
  } cases[] = {
      // a web page: no qd: window, with a click, Ctrl or neither
      {"qd://reader/?url=http%3A%2F%2Fa.test%2F", web, false, false, false, 0, V::Refused},
      {"qd://reader/?url=http%3A%2F%2Fa.test%2F", web, true, false, false, 0, V::Refused},
      {"qd://home/", web, true, true, false, 0, V::Refused},
      {"qd:cache:/tmp/a.dat", web, true, false, false, 0, V::Refused},
      {"QD://data/webengine/storage/x", web, false, false, false, 0, V::Refused},
      {"qd://home/", "qd:cache:/tmp/a.dat", true, false, false, 0, V::Refused},  // a cached web page
      {"qd://home/", "", true, false, false, 0, V::Refused},
      // a web page's web windows: a user action or Ctrl
      {"http://a.test/", web, true, false, false, 0, V::Open},
      {"http://a.test/", web, false, true, false, 0, V::Open},
      {"http://a.test/", web, false, false, false, 0, V::Blocked},
      {"http://a.test/ads/", web, true, false, true, 0, V::Blocked},
      // a program page: its qd: windows, a few without a user action
      {"qd://reader/?id=1", "qd://shelf/", false, false, false, 0, V::Open},
      {"qd://reader/?id=1", "qd://shelf/", false, false, false, MaxUnaskedWindows - 1, V::Open},
      {"qd://reader/?id=1", "qd://shelf/", false, false, false, MaxUnaskedWindows, V::Blocked},
      {"qd://reader/?id=1", "qd://shelf/", true, false, false, 1000, V::Open},
      {"http://a.test/", "qd://shelf/", false, false, false, 0, V::Blocked},
      {"http://a.test/", "qd://shelf/", true, false, false, 0, V::Open},
  };
  for (const auto &c : cases) {
    TNewWindowAsk ask;
    ask.Url = QString::fromLatin1(c.Url);
    ask.Opener = QString::fromLatin1(c.Opener);
    ask.UserAction = c.Action;
    ask.CtrlHeld = c.Ctrl;
    ask.Filtered = c.Filtered;
    ask.OpenedUnasked = c.Opened;
    // Refused is the verdict for a qd: window asked for by a page that may not have one. Blocked
    // is for windows stopped by the filter, the limit or the lack of a user action; the filter
    // wins over a click.
    EXPECT_EQ(NewWindowVerdict(ask), c.Verdict)
        << c.Url << " from " << c.Opener << " " << c.Action << c.Ctrl << c.Filtered << " " << c.Opened;
  }
}

}  // namespace
