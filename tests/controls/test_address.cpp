// The address box: the URL history store and the row rules on plain values,
// then the box and its drop-down on the offscreen platform driven by
// simulated keys and mouse, with a screenshot of the open drop-down.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <limits>

#include "common/qdDataFile.h"
#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/qdAddress.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "qdControlsTestSupport.h"
#include "support/qdTestSupport.h"

namespace {

// A clock the test moves by hand, starting now (so stores read without it
// see the entries as fresh).
struct TTestClock {
  // The member hides the function of the same name, so the call needs the leading "::". Values
  // count days, so an Advance of 0.01 is 14.4 minutes.
  TDateTime Now = ::Now();
  TqdDataFile::TClock Clock() {
    // The lambda holds a pointer to this object, not a copy of the time, so a later Advance()
    // reaches stores that already have the clock. The object must therefore stay in place and
    // outlive the last use of that clock.
    return [this] { return Now; };
  }
  void Advance(double Days) { Now += Days; }
};

QStringList Urls(const std::vector<TUrlHistoryEntry> &entries) {
  QStringList urls;
  for (const TUrlHistoryEntry &entry : entries) {
    urls << entry.Url;
  }
  return urls;
}

QStringList Texts(const std::vector<TUrlEditRow> &rows) {
  QStringList texts;
  for (const TUrlEditRow &row : rows) {
    texts << row.Text;
  }
  return texts;
}

TUrlHistoryEntry Entry(const QString &url, const QString &title = QString()) {
  TUrlHistoryEntry entry;
  entry.Url = url;
  entry.Title = title;
  return entry;
}

// Builds a row as an owner would add it. OwnerRow marks it as such, Code lets the owner tell its
// rows apart, and Enter names the modifier that picks it in RowForEnter().
TUrlEditRow OwnerRow(const QString &text, int code, TUrlEditEnter enter) {
  TUrlEditRow row;
  row.Text = text;
  row.OwnerRow = true;
  row.Code = code;
  row.Enter = enter;
  return row;
}

}  // namespace

// --- The history store ---

TEST(UrlHistory, VisitsAreKeptNewestFirstAndSurviveAReopen) {
  // Nothing here creates "sub/", so the reopen below succeeds only if the store makes the missing
  // folder itself.
  const QString file = qdtest::FreshDir(QStringLiteral("history-order")) + QStringLiteral("sub/urlhistory.cfg");
  TTestClock clock;
  {
    // The inner scope destroys the first store before the file is opened again, so what is read
    // below comes from disk and not from memory.
    TUrlHistory history(file);
    history.SetClock(clock.Clock());
    history.Add(QStringLiteral("https://a.example/"), QStringLiteral("A"));
    clock.Advance(0.01);
    history.Add(QStringLiteral("https://b.example/"), QStringLiteral("第二个\r\n页面"));
    clock.Advance(0.01);
    history.Add(QStringLiteral("https://c.example/"), QString());
    clock.Advance(0.01);
    history.Add(QStringLiteral("https://a.example/"), QStringLiteral("A again"));  // a second visit
    // An empty address must leave no entry; otherwise the list below would have a fourth row.
    history.Add(QString(), QStringLiteral("nothing"));
    EXPECT_EQ(Urls(history.Entries()), QStringList({"https://a.example/", "https://c.example/", "https://b.example/"}));
  }
  TUrlHistory reopened(file);
  reopened.SetClock(clock.Clock());
  // Three entries for four visits: the second visit to a.example replaced the title and times of
  // the first and moved it to the front.
  const std::vector<TUrlHistoryEntry> entries = reopened.Entries(hsLastUpdated);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Url, QStringLiteral("https://a.example/"));
  EXPECT_EQ(entries[0].Title, QStringLiteral("A again"));
  // The clock has not moved since the last Add(), so its current value is exactly the time stamped
  // on that visit, and the expiry is that value plus KeepDays.
  EXPECT_DOUBLE_EQ(entries[0].LastVisited, clock.Now);
  EXPECT_DOUBLE_EQ(entries[0].LastUpdated, clock.Now);
  EXPECT_DOUBLE_EQ(entries[0].Expires, clock.Now + TUrlHistory::KeepDays);
  // CR and LF each become one space, hence two spaces between the words; a title must stay on a
  // single row.
  EXPECT_EQ(entries[2].Title, QStringLiteral("第二个  页面"));  // one line
  // Sorting by address runs in descending order: c, b, a.
  EXPECT_EQ(Urls(reopened.Entries(hsUrl)),
            QStringList({"https://c.example/", "https://b.example/", "https://a.example/"}));

  EXPECT_TRUE(reopened.Delete(QStringLiteral("https://c.example/")));
  EXPECT_FALSE(reopened.Delete(QStringLiteral("https://C.example/")));  // exact text only
  // A second store on the same path, opened while this one is still alive, sees the change, so a
  // deletion is in the file at once and does not wait for the destructor. The same is checked
  // after Clear() and after the Add() that follows it.
  EXPECT_EQ(TUrlHistory(file).Count(), 2);
  reopened.Clear();
  EXPECT_EQ(reopened.Count(), 0);
  EXPECT_EQ(TUrlHistory(file).Count(), 0);
  reopened.Add(QStringLiteral("https://d.example/"), QStringLiteral("D"));
  EXPECT_EQ(Urls(TUrlHistory(file).Entries()), QStringList({"https://d.example/"}));
}

TEST(UrlHistory, EntriesExpireAndTheOldestMakeRoom) {
  const QString file = qdtest::FreshDir(QStringLiteral("history-limits")) + QStringLiteral("urlhistory.cfg");
  TTestClock clock;
  TUrlHistory history(file);
  history.SetClock(clock.Clock());
  history.Add(QStringLiteral("https://old.example/"), QString());
  clock.Advance(TUrlHistory::KeepDays - 1);
  history.Add(QStringLiteral("https://new.example/"), QString());
  // With the first visit at day 0, the second is at KeepDays - 1 and the clock now stands at
  // KeepDays + 1. The first expired a day ago, while the second is only two days old.
  clock.Advance(2);  // the first one is now past its time
  EXPECT_EQ(Urls(history.Entries()), QStringList({"https://new.example/"}));
  {
    // A later run drops it from the file.
    TUrlHistory later(file);
    later.SetClock(clock.Clock());
    EXPECT_EQ(later.Count(), 1);
  }
  TqdDataFile raw(file);
  int records = 0;
  // Counts the records in the file itself. The store's own Count() could hide an expired record
  // that is still stored, so it would not prove the removal.
  raw.ForEach([&](const QString &, bool &, TDateTime) { ++records; });
  EXPECT_EQ(records, 1);
  raw.Close();

  TUrlHistory full(qdtest::FreshDir(QStringLiteral("history-full")) + QStringLiteral("urlhistory.cfg"));
  full.SetClock(clock.Clock());
  // Adds numbers 0 to MaxEntries + 1, two more than fit. The two oldest, 0 and 1, must go, which
  // leaves 2 at the back and MaxEntries + 1 at the front.
  for (int i = 0; i < TUrlHistory::MaxEntries + 2; ++i) {
    // Each visit gets its own time; with equal times it would be undefined which entry is the
    // oldest.
    clock.Advance(0.0001);
    full.Add(QStringLiteral("https://site.example/%1").arg(i), QString());
  }
  const std::vector<TUrlHistoryEntry> entries = full.Entries();
  ASSERT_EQ(static_cast<int>(entries.size()), TUrlHistory::MaxEntries);
  EXPECT_EQ(entries.front().Url, QStringLiteral("https://site.example/%1").arg(TUrlHistory::MaxEntries + 1));
  EXPECT_EQ(entries.back().Url, QStringLiteral("https://site.example/2"));
  // This store has no test clock, although the entries are dated more than KeepDays ahead of the
  // real time. Entries from the future must still count as unexpired.
  EXPECT_EQ(TUrlHistory(full.FileName()).Count(), TUrlHistory::MaxEntries);
}

TEST(UrlHistory, BrokenRecordsAndFilesAreDroppedNotFollowed) {
  const QString folder = qdtest::FreshDir(QStringLiteral("history-broken"));
  const QString file = folder + QStringLiteral("urlhistory.cfg");
  TTestClock clock;
  {
    TqdDataFile raw(file);
    raw.SetClock(clock.Clock());
    const QString good = QStringLiteral("https://good.example/");
    raw.WriteString(UrlHistoryKey(good), UrlHistoryRecordText(good, QStringLiteral("好")));
    // One fault per record from here on, so that each check is exercised alone: a key that is not
    // a digest, JSON without its colon, an empty address, a title that is a number, and last a
    // time that is not a number.
    raw.WriteString(QStringLiteral("not-a-digest"), UrlHistoryRecordText(QStringLiteral("https://x/"), QString()));
    raw.WriteString(UrlHistoryKey(QStringLiteral("https://y/")), QStringLiteral("{\"url\" \"https://y/\"}"));
    raw.WriteString(UrlHistoryKey(QString()), QStringLiteral("{\"url\":\"\"}"));
    raw.WriteString(UrlHistoryKey(QStringLiteral("https://z/")),
                    QStringLiteral("{\"url\":\"https://z/\",\"title\":3}"));
    // The data file stamps a record from its clock, so swapping the clock is how an otherwise
    // valid record gets a NaN time. Comparisons with NaN are false, so a plain "is it expired"
    // test would let it through.
    raw.SetClock([] { return std::numeric_limits<double>::quiet_NaN(); });
    raw.WriteString(UrlHistoryKey(QStringLiteral("https://nan/")),
                    UrlHistoryRecordText(QStringLiteral("https://nan/"), QString()));
  }
  {
    TUrlHistory history(file);
    history.SetClock(clock.Clock());
    EXPECT_EQ(Urls(history.Entries()), QStringList({"https://good.example/"}));
  }
  TqdDataFile raw(file);
  int records = 0;
  raw.ForEach([&](const QString &, bool &, TDateTime) { ++records; });
  EXPECT_EQ(records, 1);  // written anew without them
  // The variable lives until the end of the test, so the file is closed by hand before its bytes
  // are replaced below.
  raw.Close();

  // A file that is not a data file is set aside and the history starts empty.
  qdtest::WriteBytes(file, QByteArray("this is not a data file"));
  TUrlHistory fresh(file);
  fresh.SetClock(clock.Clock());
  EXPECT_EQ(fresh.Count(), 0);
  fresh.Add(QStringLiteral("https://after.example/"), QString());
  // The unreadable file is renamed, not deleted, and just once: the Add() after it goes to a new
  // file under the old name, as the next line confirms.
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("urlhistory.cfg.bad-*")}, QDir::Files).size(), 1);
  EXPECT_EQ(TUrlHistory(file).Count(), 1);

  // A file that cannot be opened at all: this run still keeps its visits.
  const QString blocked = folder + QStringLiteral("blocked.cfg");
  // A folder stands where the file should be, so opening it as a file fails. The store must then
  // work from memory alone.
  QDir().mkpath(blocked);
  TUrlHistory memory(blocked);
  memory.Add(QStringLiteral("https://memory.example/"), QString());
  EXPECT_EQ(Urls(memory.Entries()), QStringList({"https://memory.example/"}));
}

// The history holds web pages only: an address of another scheme (one
// that merely holds "http://" too) never enters it, from a visit or from
// the file.
TEST(UrlHistory, OnlyWebAddressesEnterFromAVisitOrTheFile) {
  const QString file = qdtest::FreshDir(QStringLiteral("history-schemes")) + QStringLiteral("urlhistory.cfg");
  const char *const refused[] = {
      "javascript:alert(1)//http://a.example/",
      "data:text/html,<b>x</b>http://a.example/",
      "qd://home/?u=http://a.example/",
      "about:blank#http://a.example/",
      "file:///etc/passwd?http://a.example/",
      " http://a.example/",
      "http:/a.example/",
  };
  {
    TqdDataFile raw(file);
    for (const char *url : refused) {
      // Key and record are well formed and match each other, so the scheme of the address is the
      // only ground for refusing them. Writing through the data file goes round the check in Add()
      // and tests the one made on loading.
      raw.WriteString(UrlHistoryKey(QLatin1String(url)), UrlHistoryRecordText(QLatin1String(url), QStringLiteral("t")));
    }
  }
  TUrlHistory history(file);
  EXPECT_EQ(history.Count(), 0);
  for (const char *url : refused) {
    EXPECT_FALSE(IsHistoryAddress(QLatin1String(url))) << url;
    history.Add(QLatin1String(url), QStringLiteral("t"));
  }
  history.Add(QStringLiteral("HTTPS://b.example/"), QStringLiteral("B"));
  history.Add(QStringLiteral("http://c.example/"), QStringLiteral("C"));
  // The address is kept as typed, with its capital scheme. The descending order compares case: "h"
  // (0x68) is above "H" (0x48), so the http address comes first. Ignoring case, "https" would sort
  // above "http:".
  EXPECT_EQ(Urls(history.Entries(hsUrl)), QStringList({"http://c.example/", "HTTPS://b.example/"}));
  EXPECT_EQ(TUrlHistory(file).Count(), 2);
}

TEST(UrlHistory, RecordRoundTrip) {
  TUrlHistoryEntry entry;
  const QString url = QStringLiteral("https://例子.example/路径?q=\"引号\"&x=\\");
  // Quotes and a backslash at the very end would break the JSON if they were not escaped. The time
  // is not part of the record text; it is passed in separately and comes back as LastVisited.
  ASSERT_TRUE(ParseUrlHistoryRecord(UrlHistoryRecordText(url, QStringLiteral("标题 \"x\"")), 45000.5, entry));
  EXPECT_EQ(entry.Url, url);
  EXPECT_EQ(entry.Title, QStringLiteral("标题 \"x\""));
  EXPECT_DOUBLE_EQ(entry.LastVisited, 45000.5);
  // Refused in turn: a root that is not an object, an address that is not a string, a missing
  // address, empty text, and a good record with an infinite time.
  EXPECT_FALSE(ParseUrlHistoryRecord(QStringLiteral("[1,2]"), 1, entry));
  EXPECT_FALSE(ParseUrlHistoryRecord(QStringLiteral("{\"url\":1}"), 1, entry));
  EXPECT_FALSE(ParseUrlHistoryRecord(QStringLiteral("{\"title\":\"t\"}"), 1, entry));
  EXPECT_FALSE(ParseUrlHistoryRecord(QString(), 1, entry));
  EXPECT_FALSE(ParseUrlHistoryRecord(UrlHistoryRecordText(url, QString()), INFINITY, entry));
  EXPECT_EQ(UrlHistoryKey(url).size(), 32);
}

// --- Row rules ---

TEST(AddressRows, HistoryRowsMatchInExactCaseNewestFirst) {
  // HistoryRows() keeps the order it is given and does not sort, so the vector stands for a list
  // that is already newest first.
  std::vector<TUrlHistoryEntry> history;
  for (int i = 0; i < 15; ++i) {
    history.push_back(Entry(QStringLiteral("https://novel.example/book/%1").arg(i), QStringLiteral("第%1章").arg(i)));
  }
  history.push_back(Entry(QStringLiteral("https://Other.example/"), QStringLiteral("Novel")));
  history.push_back(Entry(QStringLiteral("https://other.example/page"), QStringLiteral("小说")));
  struct Row {
    QString filter;
    int max;
    QStringList expected;
  };
  const Row rows[] = {
      {"book/1",
       10,
       {"https://novel.example/book/1", "https://novel.example/book/10", "https://novel.example/book/11",
        "https://novel.example/book/12", "https://novel.example/book/13", "https://novel.example/book/14"}},
      {"Other", 10, {"https://Other.example/"}},  // case counts
      {"Novel", 10, {"https://Other.example/"}},  // the title counts
      {"小说", 10, {"https://other.example/page"}},
      {"第1", 3, {"https://novel.example/book/1", "https://novel.example/book/10", "https://novel.example/book/11"}},
      {"nothing", 10, {}},
      {"", 2, {"https://novel.example/book/0", "https://novel.example/book/1"}},
  };
  for (const Row &row : rows) {
    // The limit counts matches, not entries looked at: "小说" is found in the 17th entry with a
    // limit of 10. "第1" matches six titles (1 and 10 to 14) and is cut to the first three. An
    // empty filter matches everything.
    EXPECT_EQ(Texts(HistoryRows(history, row.filter, row.max)), row.expected) << row.filter.toStdString();
  }
  const std::vector<TUrlEditRow> one = HistoryRows(history, QStringLiteral("page"), 10);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].OwnerRow);
  EXPECT_EQ(one[0].Entry.Title, QStringLiteral("小说"));
}

TEST(AddressRows, ShownTextShorteningAndEnterVariants) {
  struct Shown {
    QString filter, text, shown;
  };
  const Shown shown[] = {
      {"nov", "https://novel.example/", "novel.example/"},
      {"https:", "https://novel.example/", "https://novel.example/"},
      {"nov", "qd://home/", "home/"},
      {"nov", "about:blank", "about:blank"},
      {"", "ftp://a/b://c", "a/b://c"},
  };
  for (const Shown &row : shown) {
    EXPECT_EQ(RowShownText(row.filter, row.text), row.shown) << row.text.toStdString();
  }

  const auto width = [](const QString &s) { return static_cast<int>(s.size()) * 10; };  // 10 per code unit
  // Six units of 10 fill the room of 60 exactly and are not cut. Eight units need 80, so three
  // letters and the dots (30 + 30) remain. With room for 20 even the dots are too wide, yet they
  // are still returned.
  EXPECT_EQ(ShortenText(QStringLiteral("abcdef"), 60, width), QStringLiteral("abcdef"));
  EXPECT_EQ(ShortenText(QStringLiteral("abcdefgh"), 60, width), QStringLiteral("abc..."));
  EXPECT_EQ(ShortenText(QStringLiteral("abcdefgh"), 20, width), QStringLiteral("..."));
  // Three units would fit before the dots, but the third is the first half of the emoji's
  // surrogate pair. The cut steps back to two, giving a width of 50.
  EXPECT_EQ(ShortenText(QStringLiteral("ab\U0001F600cdefgh"), 60, width), QStringLiteral("ab..."));  // not half a pair

  const std::vector<TUrlEditRow> rows = {OwnerRow("list", -3, ueCtrl), OwnerRow("author", -2, ueShift),
                                         OwnerRow("book", -1, ueCtrl), OwnerRow("visit", -5, ueNone)};
  // Rows 0 and 2 both carry ueCtrl and the later one wins. ueNone finds nothing although row 3
  // carries it, so a plain Enter never picks a row through this function.
  EXPECT_EQ(RowForEnter(rows, ueCtrl), 2);  // the bottom-most
  EXPECT_EQ(RowForEnter(rows, ueShift), 1);
  EXPECT_EQ(RowForEnter(rows, ueAlt), -1);
  EXPECT_EQ(RowForEnter(rows, ueNone), -1);
  // A history row never answers to a variant, whatever its data holds.
  std::vector<TUrlEditRow> history = HistoryRows({Entry("https://a/")}, QString(), 10);
  // Negative times resemble the owner's negative codes. The OwnerRow flag must decide, not the
  // numbers.
  history[0].Entry.LastVisited = -1;
  history[0].Entry.LastUpdated = -1;
  EXPECT_EQ(RowForEnter(history, ueCtrl), -1);

  const TUrlEditRowLayout withIcon = UrlEditRowLayout(500, 0, 2);
  EXPECT_EQ(withIcon.IconRoom, 21);
  EXPECT_EQ(withIcon.TextLeft, 26);
  // The 150 is kept free at the right for the title: 500 - 150 - 21 - 5 = 324 for the text.
  EXPECT_EQ(withIcon.TextRoom, 500 - 150 - 21 - 5);
  EXPECT_EQ(UrlEditRowLayout(500, -2, 0).IconRoom, 21);  // room kept for the owner's icon
  EXPECT_EQ(UrlEditRowLayout(500, 2, 2).IconRoom, 0);
  EXPECT_EQ(UrlEditRowLayout(500, -1, 2).TextLeft, 10);
  // The title gets whatever the text leaves, but at least the reserved 150 less a gap of 5. A text
  // of 100 leaves 369; a text of 400 would leave only 69, so the minimum of 145 applies.
  EXPECT_EQ(UrlEditTitleRoom(withIcon, 500, 100), 500 - 100 - 21 - 5 - 5);  // the text leaves more
  EXPECT_EQ(UrlEditTitleRoom(withIcon, 500, 400), 150 - 5);
}

TEST(AddressRows, PasteDropsLineBreaksAndKeepsTheRest) {
  struct Row {
    QString text;
    int start, length;
    QString clip, inserted, result;
  };
  const Row rows[] = {
      {"", 0, 0, "first\r\nsecond", "firstsecond", "firstsecond"},
      {"abcd", 3, 0, "XY", "XY", "abcXYd"},  // the last character stays after the paste
      {"abcd", 1, 2, "\n中文\r", "中文", "a中文d"},
      {"ab", 5, 9, "\U0001F600", "\U0001F600", "ab\U0001F600"},
  };
  for (const Row &row : rows) {
    // A selection is replaced: positions 1 and 2 of "abcd" give way to the pasted characters. A
    // start and length beyond the end, as 5 and 9 in "ab", are brought back to the end, so the
    // text is appended.
    const TUrlEditPaste paste = PasteIntoText(row.text, row.start, row.length, row.clip);
    EXPECT_EQ(paste.Inserted, row.inserted);
    EXPECT_EQ(paste.Text, row.result);
  }
}

// --- The widgets ---

namespace {

class Address : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin files and the setting that names them are put in place before the module is
    // created.
    qdtest::InstallDefaultSkin();
    SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), true);
    FModule = std::make_unique<TPublicModule>();
    UrlHistory().SetClock(FClock.Clock());
    // UrlHistory() is shared by the whole program, so entries of an earlier test would otherwise
    // show up here. The clock is set first, because the visits below are stamped with it.
    UrlHistory().Clear();
    // Twelve books are more than the ten rows the drop-down shows, so the limit becomes visible.
    // Separate times make book/11 the newest of them, with the search address added afterwards
    // newer still.
    for (int i = 0; i < 12; ++i) {
      FClock.Advance(0.001);
      UrlHistory().Add(QStringLiteral("https://www.novel.example/book/%1/").arg(i),
                       QStringLiteral("小说第%1卷").arg(i));
    }
    FClock.Advance(0.001);
    UrlHistory().Add(QStringLiteral("https://search.example/?q=Novel"), QStringLiteral("搜索结果"));

    FWindow = std::make_unique<QWidget>();
    FWindow->setGeometry(100, 100, 600, 80);
    FAnchor = new QWidget(FWindow.get());
    FAnchor->setGeometry(20, 20, 560, 25);
    FEdit = new TUrlEdit(FAnchor);
    FEdit->setGeometry(27, 0, 500, 25);
    // The box sits 27 to the right inside the anchor and is narrower. The difference lets a test
    // tell whether the drop-down follows the anchor or the box.
    FEdit->SetDropDownAnchor(FAnchor);
    FEdit->OnSelectItem = [this](TUrlEdit *, int index, bool &) { FSelected.push_back(index); };
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
    // The box can hold the keyboard focus only while its window is active, so the window is
    // activated first.
    FWindow->activateWindow();
    FEdit->setFocus();
  }
  void TearDown() override {
    // The window goes first, taking the box with it while the module still exists. The shared
    // history outlives the fixture, so it must let go of the clock, which points into FClock.
    FWindow.reset();
    FModule.reset();
    UrlHistory().SetClock(nullptr);
    GetIconList(true);
  }
  // Asked anew each time, because accepting a row or Escape removes the drop-down; a pointer kept
  // across that would dangle.
  TDropDownList *List() const { return FEdit->GetDropDownList(); }
  // Text committed by an input method, as Chinese is typed.
  void Commit(const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    // The event reaches the box without any key press, so this also checks that committed text
    // fills the rows just as typed text does.
    QApplication::sendEvent(FEdit, &event);
  }
  bool DropDownShown() const { return FEdit->DropDown() != nullptr && FEdit->DropDown()->isVisible(); }
  // The owner's rows as the shell adds them for a text that is not an address.
  void AddSearchRows() {
    // Runs before the history is added, so the owner's rows take indexes 0 to 2 and history starts
    // at 3. An empty text gets no search rows.
    FEdit->OnBeforeFill = [](TUrlEdit *sender) {
      if (sender->text().isEmpty()) {
        return;
      }
      sender->GetDropDownList()->AddRow(OwnerRow(sender->text(), -1, ueCtrl));
      sender->GetDropDownList()->AddRow(OwnerRow(sender->text(), -2, ueShift));
      sender->GetDropDownList()->AddRow(OwnerRow(sender->text(), -5, ueNone));
    };
  }

  TTestClock FClock;
  std::unique_ptr<TPublicModule> FModule;
  std::unique_ptr<QWidget> FWindow;
  // Owned by the window through the Qt parent chain; both raw pointers are invalid once FWindow is
  // reset.
  QWidget *FAnchor = nullptr;
  TUrlEdit *FEdit = nullptr;
  std::vector<int> FSelected;
};

}  // namespace

TEST_F(Address, TypingListsTheNewestMatchingHistory) {
  QTest::keyClicks(FEdit, QStringLiteral("novel"));
  ASSERT_NE(List(), nullptr);
  EXPECT_TRUE(DropDownShown());
  EXPECT_EQ(FEdit->LastFilter(), QStringLiteral("novel"));
  // All twelve book addresses match "novel", but the search address holds only "Novel". The ten
  // newest remain, from book/11 down to book/2.
  ASSERT_EQ(List()->RowCount(), 10);  // at most MaxItems, the newest first
  EXPECT_EQ(List()->Row(0)->Text, QStringLiteral("https://www.novel.example/book/11/"));
  EXPECT_EQ(List()->Row(9)->Text, QStringLiteral("https://www.novel.example/book/2/"));
  // Placed under the anchor, as wide as it, 20 per row.
  const QPoint anchor = FAnchor->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(FEdit->DropDown()->geometry(), QRect(anchor.x() - 2, anchor.y() + 25 - 3, 560, 10 * 20 + 2));

  // Case counts: "Novel" only in the search address.
  FEdit->clear();
  QTest::keyClicks(FEdit, QStringLiteral("Novel"));
  ASSERT_EQ(List()->RowCount(), 1);
  EXPECT_EQ(List()->Row(0)->Text, QStringLiteral("https://search.example/?q=Novel"));
  // The title counts too.
  FEdit->clear();
  Commit(QStringLiteral("第3卷"));
  ASSERT_EQ(List()->RowCount(), 1);
  EXPECT_EQ(List()->Row(0)->Entry.Title, QStringLiteral("小说第3卷"));
  // No match hides the drop-down.
  QTest::keyClicks(FEdit, QStringLiteral("xyz"));
  // Running out of matches only hides the drop-down: its list is still there and can be asked for
  // its row count. Accepting or Escape, by contrast, makes DropDown() nullptr.
  EXPECT_FALSE(DropDownShown());
  EXPECT_EQ(List()->RowCount(), 0);
}

TEST_F(Address, ArrowsHomeAndEndMoveThroughTheRows) {
  QTest::keyClicks(FEdit, QStringLiteral("book/1"));
  ASSERT_EQ(List()->RowCount(), 3);  // 11, 10, 1
  QTest::keyClick(FEdit, Qt::Key_Down);
  EXPECT_EQ(List()->Selected(), 0);
  EXPECT_EQ(FEdit->text(), QStringLiteral("https://www.novel.example/book/11/"));
  EXPECT_EQ(FEdit->cursorPosition(), FEdit->text().size());
  QTest::keyClick(FEdit, Qt::Key_Down);
  QTest::keyClick(FEdit, Qt::Key_Down);
  QTest::keyClick(FEdit, Qt::Key_Down);  // bounded to the list
  EXPECT_EQ(List()->Selected(), 2);
  EXPECT_EQ(FEdit->text(), QStringLiteral("https://www.novel.example/book/1/"));
  QTest::keyClick(FEdit, Qt::Key_Up);
  EXPECT_EQ(List()->Selected(), 1);
  QTest::keyClick(FEdit, Qt::Key_Home);
  EXPECT_EQ(List()->Selected(), 0);
  QTest::keyClick(FEdit, Qt::Key_End);
  EXPECT_EQ(List()->Selected(), 2);
  // The box now holds the full address of book/1, which matches one row. Still having three shows
  // that text set by the arrow keys is not used as a filter.
  EXPECT_EQ(List()->RowCount(), 3);  // moving does not filter again

  // Plain Enter takes the row the keys chose and closes the drop-down.
  QTest::keyClick(FEdit, Qt::Key_Return);
  EXPECT_EQ(FSelected, std::vector<int>({2}));
  // QLineEdit::setText() clears the modified flag, so the box has to set it again after it fills
  // in the chosen address.
  EXPECT_TRUE(FEdit->isModified());
  EXPECT_EQ(FEdit->DropDown(), nullptr);
  EXPECT_EQ(FEdit->LastFilter(), QString());
  EXPECT_EQ(FEdit->text(), QStringLiteral("https://www.novel.example/book/1/"));
  // With no rows the keys move the caret as in any edit.
  QTest::keyClick(FEdit, Qt::Key_Home);
  EXPECT_EQ(FEdit->cursorPosition(), 0);
}

TEST_F(Address, EnterVariantsPickTheOwnersRows) {
  AddSearchRows();
  std::vector<int> codes;
  FEdit->OnSelectItem = [&](TUrlEdit *sender, int index, bool &) {
    FSelected.push_back(index);
    codes.push_back(index >= 0 ? sender->GetDropDownList()->Row(index)->Code : 0);
    // The filter is still readable inside the callback and is cleared only when the drop-down
    // closes, so an owner can act on the typed text.
    EXPECT_EQ(sender->LastFilter(), QStringLiteral("斗破"));  // the text that filled the rows
  };
  Commit(QStringLiteral("斗破"));
  ASSERT_EQ(List()->RowCount(), 3);  // the owner's rows; no history matches
  QTest::keyClick(FEdit, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(codes, std::vector<int>({-1}));
  EXPECT_EQ(FEdit->DropDown(), nullptr);

  // After closing, the same text fills again: Shift+Enter finds its row.
  QTest::keyClick(FEdit, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(codes, std::vector<int>({-1, -2}));
  QTest::keyClick(FEdit, Qt::Key_Enter, Qt::KeypadModifier);
  // The plain Enter reports -1, meaning the typed text itself, although row 2 is marked ueNone.
  // Only a row chosen with the arrow keys or the mouse is reported by its index.
  EXPECT_EQ(FSelected, std::vector<int>({0, 1, -1}));

  // Alt+Enter with no row marked for it reports nothing and closes.
  QTest::keyClicks(FEdit, QStringLiteral("x"));
  ASSERT_TRUE(DropDownShown());
  QTest::keyClick(FEdit, Qt::Key_Return, Qt::AltModifier);
  EXPECT_EQ(FSelected.size(), 3u);
  EXPECT_EQ(FEdit->DropDown(), nullptr);
}

TEST_F(Address, EscapeBackspaceAndTheOwnersVeto) {
  QTest::keyClicks(FEdit, QStringLiteral("book/1"));
  ASSERT_TRUE(DropDownShown());
  QTest::keyClick(FEdit, Qt::Key_Escape);
  EXPECT_EQ(FEdit->DropDown(), nullptr);
  EXPECT_TRUE(FSelected.empty());
  // A modifier alone opens nothing; the next key fills a new drop-down, even
  // for the same text.
  QTest::keyClick(FEdit, Qt::Key_Shift);
  EXPECT_FALSE(DropDownShown());
  // The caret is already at the end and the text does not change. The rows still fill, because
  // closing forgot the last filter.
  QTest::keyClick(FEdit, Qt::Key_Right);
  ASSERT_TRUE(DropDownShown());
  EXPECT_EQ(List()->RowCount(), 3);

  // Backspace does not filter again; the next key does.
  QTest::keyClick(FEdit, Qt::Key_Backspace);
  EXPECT_EQ(FEdit->text(), QStringLiteral("book/"));
  EXPECT_EQ(List()->RowCount(), 3);
  QTest::keyClick(FEdit, Qt::Key_Right);
  // The shorter text "book/" matches all twelve books, cut to ten; the three rows seen just before
  // were left from "book/1".
  EXPECT_EQ(List()->RowCount(), 10);

  // The owner may keep the drop-down open.
  FEdit->OnSelectItem = [this](TUrlEdit *, int index, bool &close) {
    FSelected.push_back(index);
    close = false;
  };
  QTest::keyClick(FEdit, Qt::Key_Return);
  EXPECT_TRUE(DropDownShown());
  EXPECT_EQ(FSelected, std::vector<int>({-1}));
}

TEST_F(Address, AClickOnARowAcceptsIt) {
  QTest::keyClicks(FEdit, QStringLiteral("search"));
  ASSERT_EQ(List()->RowCount(), 1);
  QTest::mouseMove(List(), QPoint(100, 10));
  QTest::mouseClick(List(), Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(FSelected, std::vector<int>({0}));
  EXPECT_EQ(FEdit->text(), QStringLiteral("https://search.example/?q=Novel"));
  EXPECT_EQ(FEdit->DropDown(), nullptr);
  EXPECT_TRUE(FEdit->hasFocus() || !QApplication::focusWidget());  // the drop-down never took the focus
}

TEST_F(Address, PastingJoinsLinesAndKeepsEveryCharacter) {
  QApplication::clipboard()->setText(QStringLiteral("第一行\r\n第二行 ☃"));
  FEdit->setText(QStringLiteral("ab"));
  FEdit->setCursorPosition(1);
  QTest::keyClick(FEdit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(FEdit->text(), QStringLiteral("a第一行第二行 ☃b"));
  // The caret ends behind the "b" that followed it, not directly behind the pasted text.
  EXPECT_EQ(FEdit->cursorPosition(), FEdit->text().size());
  // The menu's Paste replaces the selection the same way.
  FEdit->setSelection(0, 1);
  QMenu *menu = FEdit->BuildEditMenu();
  QStringList items;
  for (QAction *action : menu->actions()) {
    items << (action->isSeparator() ? QStringLiteral("-") : action->text().remove(QLatin1Char('&')));
  }
  // Qt's own texts, in the interface language.
  QStringList expected;
  for (const char *text : {"&Undo", "-", "Cu&t", "&Copy", "&Paste", "Delete", "-", "Select All"}) {
    expected << (text[0] == '-' ? QStringLiteral("-") : QLineEdit::tr(text).remove(QLatin1Char('&')));
  }
  EXPECT_EQ(items, expected);
  // Position 4 is Paste, counting the separator: Undo, separator, Cut, Copy, Paste. The list
  // compared above pins this order.
  menu->actions()[4]->trigger();
  EXPECT_EQ(FEdit->text(), QStringLiteral("第一行第二行 ☃第一行第二行 ☃b"));
  // One undo takes back the whole paste. QLineEdit::setText() would have wiped the undo history,
  // so a paste must go in as an edit.
  FEdit->undo();
  EXPECT_EQ(FEdit->text(), QStringLiteral("a第一行第二行 ☃b"));
}

TEST_F(Address, ScreenshotOfTheOpenDropDown) {
  AddSearchRows();
  // Each kind of search row its own words and keys, as the main window gives them.
  FEdit->OnDrawRow = [](TUrlEdit *sender, QPainter &, int index, const QRect &, bool, QString &text, QString &title,
                        int &, bool &) {
    // The text arrives filled in and is extended by reference. History rows return early and keep
    // their default look.
    const TUrlEditRow *row = sender->GetDropDownList()->Row(index);
    if (row == nullptr || !row->OwnerRow) {
      return;
    }
    switch (row->Code) {
      case -1:
        text = QStringLiteral("搜索作品：") + text;
        title = QStringLiteral("[Ctrl + Enter]");
        break;
      case -2:
        text = QStringLiteral("搜索作者：") + text;
        title = QStringLiteral("[Shift + Enter]");
        break;
      default:
        text = QStringLiteral("访问地址：") + text;
        title = QStringLiteral("[Enter]");
        break;
    }
  };
  QTest::keyClicks(FEdit, QStringLiteral("novel"));
  QTest::keyClick(FEdit, Qt::Key_Down);
  QTest::keyClick(FEdit, Qt::Key_Down);
  ASSERT_TRUE(DropDownShown());
  const QImage shot = qdtest::SaveScreenshot(FEdit->DropDown(), QStringLiteral("address_dropdown"));
  // Three owner's rows and ten of history: the limit of ten applies to history alone. The extra 2
  // is a border of one pixel above and below, so row n starts at y = 1 + 20 * n.
  ASSERT_EQ(shot.size(), QSize(560, 13 * 20 + 2));
  // The book search and the visit row (both unselected) look apart; with
  // one title for every kind they drew the same pixels.
  const auto rowInk = [&](int row) {
    QImage part = shot.copy(0, 1 + row * 20, shot.width(), 20).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y) {
      for (int x = 0; x < part.width(); ++x) {
        part.setPixel(x, y, QColor(part.pixel(x, y)).lightness() < 120 ? 0xff000000u : 0xffffffffu);
      }
    }
    return part;
  };
  EXPECT_NE(rowInk(0), rowInk(2));
  // The selected row (the second) is highlighted, the others white.
  const QColor highlight = FEdit->palette().color(QPalette::Highlight);
  // x = 550 is close to the right edge and y = 31 is the middle of row 1, which the two Down keys
  // selected.
  EXPECT_EQ(QColor(shot.pixel(550, 1 + 20 + 10)), highlight);
  EXPECT_EQ(QColor(shot.pixel(550, 1 + 2 * 20 + 10)), QColor(Qt::white));
  // Icons and text were drawn in a history row.
  int dark = 0;
  for (int x = 26; x < 300; ++x) {
    for (int y = 1 + 3 * 20; y < 1 + 4 * 20; ++y) {
      dark += QColor(shot.pixel(x, y)).lightness() < 120 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 40);
}

TEST_F(Address, RowTextStaysDarkUnderALightTextSkin) {
  // A dark skin gives windows light text; the rows stay white, so their
  // text must not take it (it vanished white on white).
  QPalette light = FEdit->palette();
  light.setColor(QPalette::WindowText, Qt::white);
  light.setColor(QPalette::Text, Qt::white);
  // Set before the first key, so the drop-down is created while the box already has the light
  // palette.
  FEdit->setPalette(light);
  QTest::keyClicks(FEdit, QStringLiteral("novel"));
  ASSERT_TRUE(DropDownShown());
  const QImage shot = FEdit->DropDown()->grab().toImage();
  int dark = 0;
  // No owner's rows here, so row 3 (y 61 to 80) is the fourth history row. No arrow key was
  // pressed, so it is drawn unselected on white.
  for (int x = 26; x < 300; ++x) {
    for (int y = 1 + 3 * 20; y < 1 + 4 * 20; ++y) {
      dark += QColor(shot.pixel(x, y)).lightness() < 120 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 40);
}
