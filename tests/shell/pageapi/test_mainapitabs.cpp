// The page API's tab and page branches against a stand-in of the window:
// tabopen finds an open tab or opens one with the phone's agent and the
// page's options kept, tabset("active") brings the tab and the window
// forward, status shows the caller's text and takes the tips, source serves
// qd: pages only, and the cookies of a call without a tab are empty.
#include <gtest/gtest.h>

#include "common/uGlobalJS.h"
#include "common/uPublicDef.h"
#include "pageApiHostDouble.h"

namespace {

using pageapitest::TPageApiHostDouble;

Variant PageObject(QList<TJSObject::TMember> Members) {
  return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(Members))));
}

TEST(PageApiTabs, TabOpenFindsAnOpenTabOrOpensOne) {
  struct Row {
    const char *Name;
    TArrVar Args;
    int Tabs;         // after the call
    int Active;       // after the call
    QString Journal;  // the last thing the window was asked
  };
  const QString open = QStringLiteral("qd://pageapi/shell.htm");
  const std::vector<Row> rows = {
      {"no options: a new tab", {open}, 3, 0, QStringLiteral("tab qd://pageapi/shell.htm referer= agent=")},
      {"checkExists: the open tab, compared without the part after #",
       {open + QStringLiteral("#again"), PageObject({{QStringLiteral("checkExists"), true}})},
       2,
       1,
       QStringLiteral("activate 1")},
      {"checkExists, none open: a new tab",
       {QStringLiteral("qd://pageapi/other.htm"), PageObject({{QStringLiteral("checkExists"), true}})},
       3,
       0,
       QStringLiteral("tab qd://pageapi/other.htm referer= agent=")},
      {"mobile: the phone's user agent, and the referer",
       {QStringLiteral("http://127.0.0.1/m"),
        PageObject({{QStringLiteral("userAgent"), QStringLiteral("MOBILE")},
                    {QStringLiteral("referer"), QStringLiteral("http://127.0.0.1/r")}})},
       3,
       0,
       QStringLiteral("tab http://127.0.0.1/m referer=http://127.0.0.1/r agent=") + QString(PhoneUserAgent)},
      {"another agent as given",
       {QStringLiteral("http://127.0.0.1/a"), PageObject({{QStringLiteral("userAgent"), QStringLiteral("Agent/1")}})},
       3,
       0,
       QStringLiteral("tab http://127.0.0.1/a referer= agent=Agent/1")},
  };
  for (const Row &row : rows) {
    TPageApiHostDouble host;
    host.Tabs = {{QStringLiteral("qd://home/"), Variant()}, {open, Variant()}};
    host.Active = 0;
    EXPECT_TRUE(host.Call("tabopen", row.Args).IsEmpty()) << row.Name;
    EXPECT_EQ(host.TabCount(), row.Tabs) << row.Name;
    EXPECT_EQ(host.Active, row.Active) << row.Name;
    ASSERT_FALSE(host.Journal.isEmpty()) << row.Name;
    EXPECT_EQ(host.Journal.last(), row.Journal) << row.Name;
    // The page's options go with the new tab.
    if (row.Tabs == 3) {
      EXPECT_EQ(host.Tabs.back().Data.IsDispatch(), row.Args.size() > 1) << row.Name;
    }
  }
}

TEST(PageApiTabs, TabSetActiveBringsTheCallersTabAndTheWindowForward) {
  TPageApiHostDouble host;
  host.Tabs = {{QStringLiteral("qd://home/"), Variant()}, {QStringLiteral("qd://a/"), Variant()}};
  host.Active = 0;
  host.CallerTab = 1;
  host.Call("tabset", {QStringLiteral("Active")});
  EXPECT_EQ(host.Active, 1);
  EXPECT_EQ(host.Journal, (QStringList{QStringLiteral("activate 1"), QStringLiteral("forward")}));
  // A caller without a tab: only the window comes forward; an unknown
  // setting does nothing.
  host.Journal.clear();
  host.CallerTab = -1;
  host.Call("tabset", {QStringLiteral("active")});
  host.Call("tabset", {QStringLiteral("other"), 1});
  EXPECT_EQ(host.Journal, QStringList{QStringLiteral("forward")});
  EXPECT_EQ(host.Active, 1);
}

TEST(PageApiTabs, StatusShowsTheCallersTextAndTakesTheTips) {
  TPageApiHostDouble host;
  host.Tabs = {{QStringLiteral("qd://home/"), Variant()}};
  host.Active = 0;  // its browser is the caller's
  host.Call("status", {QStringLiteral("loading")});
  EXPECT_EQ(host.Journal, QStringList{QStringLiteral("status loading")});
  // "init": the lines, trimmed, empty ones dropped, CR as a line end.
  host.Call("status", {QStringLiteral(" one \r\n\ntwo\rthree "), QStringLiteral("init")});
  EXPECT_EQ(host.StatusTips, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
  // Another second argument changes nothing.
  host.Call("status", {QStringLiteral("x"), QStringLiteral("other")});
  EXPECT_EQ(host.StatusTips.size(), 3);
  EXPECT_EQ(host.Journal.size(), 1);
}

TEST(PageApiTabs, SourceServesQdPagesOnly) {
  TPageApiHostDouble host;
  EXPECT_EQ(host.Call("source", {QStringLiteral("QD://pageapi/gbk.htm")}).ToString(),
            QStringLiteral("<p>QD://pageapi/gbk.htm"));
  for (const char *url : {"http://127.0.0.1/", "file:///etc/passwd", "qdx://a/", ""}) {
    EXPECT_EQ(host.Call("source", {QString::fromLatin1(url)}).ToString(), QString()) << url;
  }
  EXPECT_EQ(host.Journal, QStringList{QStringLiteral("source QD://pageapi/gbk.htm")});
  EXPECT_THROW(host.Call("source"), Exception);
}

TEST(PageApiTabs, TheCookiesOfACallWithoutATabAreEmpty) {
  TPageApiHostDouble host;
  EXPECT_EQ(host.Call("cookie").ToString(), QString());
}

}  // namespace
