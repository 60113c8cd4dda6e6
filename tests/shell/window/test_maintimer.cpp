// The main window's timer, tray, close prompt, messages and command line,
// against a small stand-in of the window: tables of the plain decisions, a
// clock the tests move, the real message dialog answered by simulated input
// (with a screenshot), and a tray icon over a recording backend.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncFolder.h"
#include "common/uRunOnce.h"
#include "controls/QdCheckBox.h"
#include "controls/fShowMessage.h"
#include "controls/mPublic.h"
#include "controls/qdControlsTestSupport.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "shell/window/mainHostDouble.h"
#include "support/qdTestSupport.h"

using shelltest::TMainHostDouble;

namespace {

// Gives each test the default skin and a public module of its own, and drops the module before the
// icon list is touched. The MainTimerTables tests do without it, as they call only free functions
// that need neither.
class MainTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), true);
    FModule = std::make_unique<TPublicModule>();
  }
  void TearDown() override {
    FModule.reset();
    GetIconList(true);
  }
  std::unique_ptr<TPublicModule> FModule;
};

// Runs Action once the next message dialog shows.
void WhenShown(std::function<void(TShowMessageFrm *)> Action) {
  // The call under test blocks until its dialog is answered, so arm this before that call; the
  // timer then fires from inside the dialog's event loop. It has no parent and frees itself only
  // after finding a dialog, so each arming needs a dialog of its own: one left over would answer a
  // later dialog.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *dialog = qobject_cast<TShowMessageFrm *>(w); dialog != nullptr && dialog->isVisible()) {
        // Stopped before Action runs, because Action may process events and another timeout would
        // run it twice. The deletion is deferred because this lambda belongs to the timer's
        // connection and is still executing.
        timer->stop();
        timer->deleteLater();
        Action(dialog);
        // Action may have closed the dialog or other windows, so the widget list taken before it
        // must not be walked any further.
        return;
      }
    }
  });
  timer->start();
}

// Clicks 5 pixels from the left edge at half height, where the box itself is drawn; the default
// point of mouseClick would be the widget's centre. Tick before pressing a button, since the
// button ends the dialog.
void TickCheckBox(TShowMessageFrm *form) {
  TQdCheckBox *box = form->CheckBox();
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

// Reads the whole log anew at each call. Nothing here empties it between tests, so look for a
// distinctive text in it and don't compare the whole.
QString ErrorLog() {
  return QString::fromUtf8(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("logs/error.log")));
}

// --- Tables ---

TEST(MainTimerTables, DutiesOfEachTick) {
  struct TRow {
    int Before, After;
    bool First, Trim, Reset, Offer;
  };
  // The duties depend on the count after the tick, not before: trim on multiples of 10, script
  // reset on multiples of 60, offer at exactly 5. From 0 the count goes to 2, so four ticks give
  // 2, 3, 4, 5 and the offer falls on the fourth.
  const TRow rows[] = {
      {0, 2, true, false, false, false},  // the first tick counts twice
      {2, 3, false, false, false, false},   {3, 4, false, false, false, false},
      {4, 5, false, false, false, true},  // the fourth tick offers the shortcut
      {5, 6, false, false, false, false},   {9, 10, false, true, false, false},
      {19, 20, false, true, false, false},  {59, 60, false, true, true, false},
      {61, 62, false, false, false, false}, {119, 120, false, true, true, false},
  };
  for (const TRow &row : rows) {
    const TTickDuties duties = GtimerDuties(row.Before);
    EXPECT_EQ(duties.Count, row.After) << row.Before;
    EXPECT_EQ(duties.FirstTick, row.First) << row.Before;
    EXPECT_EQ(duties.TrimCheck, row.Trim) << row.Before;
    EXPECT_EQ(duties.ResetGlobalJS, row.Reset) << row.Before;
    EXPECT_EQ(duties.OfferShortcut, row.Offer) << row.Before;
  }
  // Over a long run the offer and the first tick come once each.
  int count = 0, offers = 0, firsts = 0;
  // Each returned count is the next input, so the run passes through 2 to 1001. The bool duties
  // are added up as 0 or 1, which makes a repeat anywhere in the run show as a sum above 1.
  for (int tick = 0; tick < 1000; ++tick) {
    const TTickDuties duties = GtimerDuties(count);
    count = duties.Count;
    offers += duties.OfferShortcut;
    firsts += duties.FirstTick;
  }
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(firsts, 1);
}

TEST(MainTimerTables, FirstTipTrayTipAndAutoClose) {
  EXPECT_EQ(FirstTipIndex(0, 7), -1);  // no tips: no tip
  EXPECT_EQ(FirstTipIndex(1, 7), 0);
  EXPECT_EQ(FirstTipIndex(2, 7), 0);
  // The index is the random number modulo one less than the number of tips: 3 % 4 = 3 here, and 7
  // % 1 = 0 for two tips. A single tip needs a case of its own, since the modulus would be 0.
  EXPECT_EQ(FirstTipIndex(5, 3), 3);
  for (quint32 random = 0; random < 100; ++random) {
    EXPECT_LT(FirstTipIndex(5, random), 4);  // never the last line
  }
  // The largest random number must stay unsigned: 4294967295 % 4 is 3, while the same bits taken
  // as a signed -1 would give a negative index.
  EXPECT_EQ(FirstTipIndex(5, 0xFFFFFFFFu), static_cast<int>(0xFFFFFFFFu % 4));

  QList<int> shown;
  // The function is given the number of hides before this one, so hides + 1 is the ordinal of the
  // hide that shows the tip. 0, 3, 6, 9, 12 and 15 earlier hides give 1, 4, 7, 10, 13 and 16, and
  // nothing after that.
  for (int hides = 0; hides < 40; ++hides) {
    if (TrayTipShown(hides)) {
      shown << hides + 1;
    }
  }
  EXPECT_EQ(shown, (QList<int>{1, 4, 7, 10, 13, 16}));
  // -3 is a multiple of three as well, so the remainder alone would show a tip; negative counts
  // have to be ruled out separately.
  EXPECT_FALSE(TrayTipShown(-3));

  // The stored value is compared as text. "01" and " 1" would read as one if parsed as numbers,
  // yet they count as unknown, and what is unknown hides the window and neither asks nor quits.
  const struct {
    const char *Value;
    TCloseChoice Choice;
  } closes[] = {{"0", ccAsk},  {"1", ccQuit},  {"2", ccHide}, {"", ccHide},
                {"x", ccHide}, {"01", ccHide}, {" 1", ccHide}};
  for (const auto &row : closes) {
    EXPECT_EQ(CloseChoiceOf(QString::fromLatin1(row.Value)), row.Choice) << row.Value;
  }
}

TEST(MainTimerTables, CommandLineArguments) {
  // Empty arguments and those starting with "-" are dropped. One starting with a quote mark loses
  // its first and last character, and the two marks need not match; in the rows a closing "-"
  // passes too. If it ends in an ordinary character, or nothing is left between the marks, it is
  // dropped whole.
  const struct {
    QStringList Arguments;
    QStringList Urls;
  } rows[] = {
      {{}, {}},
      {{QStringLiteral("http://127.0.0.1/x.html")}, {QStringLiteral("http://127.0.0.1/x.html")}},
      {{QStringLiteral("/home/u/My Books/a b.txt")}, {QStringLiteral("/home/u/My Books/a b.txt")}},  // whole
      {{QString(), QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("b")}},
      {{QStringLiteral("-k"), QStringLiteral("--x"), QStringLiteral("-")}, {}},
      {{QStringLiteral("'x'"), QStringLiteral("\"y\""), QStringLiteral("\"z'")},
       {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
      {{QStringLiteral("'x-"), QStringLiteral("\"a b\"")}, {QStringLiteral("x"), QStringLiteral("a b")}},
      {{QStringLiteral("'x"), QStringLiteral("\"x.txt"), QStringLiteral("'"), QStringLiteral("''")}, {}},
      {{QStringLiteral("qd://home/"), QStringLiteral("||http://a/")},
       {QStringLiteral("qd://home/"), QStringLiteral("||http://a/")}},           // no mark to undo: opened as given
      {{QString(40000, QLatin1Char('a'))}, {QString(40000, QLatin1Char('a'))}},  // no cut at 260
  };
  for (const auto &row : rows) {
    // The failure label is cut to 80 characters because one row holds an argument of 40000.
    EXPECT_EQ(CommandLineUrls(row.Arguments), row.Urls) << row.Arguments.join(u'|').left(80).toStdString();
  }
}

// --- The clock ---

TEST_F(MainTimer, FirstTickOpensUserPageHomesAndOwnArgumentsOnce) {
  TMainHostDouble host;
  // The semicolon separates two home pages, and each must open in a tab of its own.
  host.Init[QStringLiteral("homeurl")] = QStringLiteral("qd://home/;http://127.0.0.1:9/b.htm");
  host.Arguments = {QStringLiteral("-k"), QStringLiteral("http://127.0.0.1:9/own.htm")};
  host.Timer.SetTips({QStringLiteral("第一条"), QStringLiteral("第二条"), QStringLiteral("最后一条")});
  // A fixed number makes the tip predictable: with three tips, 1 % 2 = 1 picks the second.
  host.Timer.SetRandom([] { return 1u; });
  host.Timer.GtimerTimer();
  EXPECT_EQ(host.Timer.TickCount(), 2);
  // The whole journal is compared, so the order counts too: tip, user page, home pages, update,
  // and the program's own arguments last. "-k" leaves no entry.
  EXPECT_EQ(host.Journal, (QStringList{QStringLiteral("tip 第二条"), QStringLiteral("user qd://user/"),
                                       QStringLiteral("tab qd://home/"), QStringLiteral("tab http://127.0.0.1:9/b.htm"),
                                       QStringLiteral("update"), QStringLiteral("tab http://127.0.0.1:9/own.htm")}));
  host.Journal.clear();
  host.Timer.SetTips({});
  for (int i = 0; i < 118; ++i) {
    host.Timer.GtimerTimer();  // up to the count 120
  }
  EXPECT_TRUE(host.Lines(QStringLiteral("user")).isEmpty());
  EXPECT_TRUE(host.Lines(QStringLiteral("tab")).isEmpty());
  EXPECT_TRUE(host.Lines(QStringLiteral("update")).isEmpty());
  EXPECT_EQ(host.Lines(QStringLiteral("reset js")).size(), 2);  // at 60 and 120

  // Without "homeurl" the home page opens.
  TMainHostDouble plain;
  plain.Timer.GtimerTimer();
  EXPECT_EQ(plain.Lines(QStringLiteral("tab")), QStringList{QStringLiteral("tab qd://home/")});
  EXPECT_TRUE(plain.Lines(QStringLiteral("tip")).isEmpty());  // no tips: none shown
}

TEST_F(MainTimer, TipsRotateAfterTwentyQuietTicks) {
  TMainHostDouble host;
  host.Timer.SetTips({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  host.Timer.SetRandom([] { return 1u; });
  host.Timer.GtimerTimer();  // "b", and the idle count starts again
  EXPECT_EQ(host.Status, QStringLiteral("b"));
  // The first tick is itself the first of the twenty quiet ones, so 19 more bring "c". After that
  // a tip needs the full 20.
  for (int i = 0; i < 19; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_EQ(host.Status, QStringLiteral("c"));  // 20 quiet ticks
  for (int i = 0; i < 20; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_EQ(host.Status, QStringLiteral("a"));  // past the end: the first line

  // Another status text holds the next tip off for 20 ticks.
  for (int i = 0; i < 10; ++i) {
    // Builds up ten quiet ticks first. If the status change below did not restart the count, the
    // next tip would come after ten more ticks and the check after 19 would fail.
    host.Timer.GtimerTimer();
  }
  host.Status = QStringLiteral("loading");
  // The test sets the double's text directly, so the timer has to be told by hand that the status
  // line changed.
  host.Timer.StatusTextChanged();
  for (int i = 0; i < 19; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_EQ(host.Status, QStringLiteral("loading"));
  host.Timer.GtimerTimer();
  // The rotation kept its place through the foreign text: "b" follows "a", the last tip shown.
  EXPECT_EQ(host.Status, QStringLiteral("b"));
}

TEST_F(MainTimer, TrimAboveOneHundredMebibytesOnEveryTenthCount) {
  TMainHostDouble host;
  host.WorkingSet = TrimThreshold;  // not above
  // Thirty ticks end at count 31, because the first one counts twice. The checks at 10, 20 and 30
  // therefore all meet a working set of exactly the threshold, which must not trim.
  for (int i = 0; i < 30; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_TRUE(host.Lines(QStringLiteral("trim")).isEmpty());
  host.WorkingSet = TrimThreshold + 1;
  QList<int> trimmedAt;
  for (int i = 0; i < 30; ++i) {
    // Cleared before each tick, so that a trim line can only come from the tick just run and its
    // count can be noted.
    host.Journal.clear();
    host.Timer.GtimerTimer();
    if (!host.Lines(QStringLiteral("trim")).isEmpty()) {
      trimmedAt << host.Timer.TickCount();
    }
  }
  EXPECT_EQ(trimmedAt, (QList<int>{40, 50, 60}));
}

TEST_F(MainTimer, UseTimeIsTheLastRunInWholeSeconds) {
  // Milliseconds are rounded to the nearest second and not cut off: 7400 gives 7, 7600 gives 8.
  for (const auto &[ms, seconds] : {std::pair{7400, "7"}, std::pair{7600, "8"}, std::pair{0, "0"}}) {
    TMainHostDouble host;
    host.Settings[QStringLiteral("usetime")] = QStringLiteral("1000");  // an earlier run: not added
    // The clock moves only after the host exists, so the run measured from its start is exactly
    // this long.
    host.Now += ms;
    host.Timer.QuitApplication();
    EXPECT_EQ(host.Settings.value(QStringLiteral("usetime")), QLatin1String(seconds)) << ms;
    EXPECT_EQ(host.ExitCode, 0);
  }
}

TEST_F(MainTimer, ARaisingDutyEndsItsTickOnly) {
  TMainHostDouble host;
  host.Timer.SetTips({QStringLiteral("a"), QStringLiteral("b")});
  host.RaiseOnTip = true;
  host.Timer.GtimerTimer();  // the first tip raises: the rest of the tick goes
  EXPECT_TRUE(host.Lines(QStringLiteral("user")).isEmpty());
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("timer tick 2: status line broken")));
  host.RaiseOnTip = false;
  host.WorkingSet = TrimThreshold * 2;
  for (int i = 0; i < 8; ++i) {
    host.Timer.GtimerTimer();  // later ticks run their duties
  }
  // The count was taken before the tip raised, so the failed tick still counts: 2, then eight more
  // ticks make 10. The trim falls on that last one, while the feed ran on these eight only.
  EXPECT_EQ(host.Timer.TickCount(), 10);
  EXPECT_EQ(host.Lines(QStringLiteral("trim")).size(), 1);
  EXPECT_EQ(host.Feeds, 8);

  // The program's own errors are logged with their class name.
  host.WorkingSet = -1;
  // Takes the count from 10 to 20. The working set is read only on tenth counts, so the ticks 11
  // to 19 feed as usual and the one at 20 raises first: 8 + 9 = 17 feeds.
  for (int i = 0; i < 10; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_EQ(host.Feeds, 17);  // the tick at 20 ended early
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("timer tick 20: EConvertError:no working set")));
}

// --- The shortcut offer ---

TEST_F(MainTimer, ShortcutOfferOnTheFourthTickAnsweredOnTheDialog) {
  TMainHostDouble host;
  // With no "tipcreatelnk" stored the offer has to ask. A stored "1" means never, and "2" means
  // make it without asking.
  host.Settings.clear();
  host.Desktop = qdtest::FreshDir(QStringLiteral("desktop"));
  // Set by the action and checked afterwards, since the expectations inside the action prove
  // nothing if no dialog ever shows.
  bool shown = false;
  QImage shot;
  WhenShown([&](TShowMessageFrm *form) {
    shown = true;
    EXPECT_EQ(form->MessageText()->Text(), QStringLiteral("是否为 Quenda 创建桌面快捷方式，方便使用？"));
    // The new count is already stored while the dialog is open. If it still read 4, a tick
    // arriving during the dialog would make the offer a second time.
    EXPECT_EQ(host.Timer.TickCount(), 5);
    TickCheckBox(form);
    QTest::mouseClick(form->YesButton(), Qt::LeftButton);
  });
  for (int i = 0; i < 10; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(host.Lines(QStringLiteral("shortcut")),
            QStringList{QStringLiteral("shortcut /opt/quenda/quenda|Quenda5.desktop|Quenda v5.0.1.3")});
  EXPECT_EQ(host.Settings.value(QStringLiteral("tipcreatelnk")), QStringLiteral("2"));
  const QString init = QString::fromUtf8(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("logs/init.log")));
  EXPECT_TRUE(init.contains(QStringLiteral("Not in tmp folder.")));
  EXPECT_TRUE(init.contains(QStringLiteral("[MakeSure]Create shortcut.")));
  EXPECT_TRUE(init.contains(QStringLiteral("[Success]Create shortcut.")));

  // "no" without the check box: nothing made, nothing stored; the next run asks again.
  TMainHostDouble second;
  second.Settings.clear();
  // The double only notes the shortcut and writes no file, so this folder is still empty and the
  // offer isn't held back by an existing entry.
  second.Desktop = host.Desktop;
  WhenShown([](TShowMessageFrm *form) { QTest::mouseClick(form->NoButton(), Qt::LeftButton); });
  second.Timer.OfferDesktopShortcut();
  EXPECT_TRUE(second.Lines(QStringLiteral("shortcut")).isEmpty());
  EXPECT_FALSE(second.Settings.contains(QStringLiteral("tipcreatelnk")));
  // Closing the dialog means "no"; ticked, it is stored as "1", and then nobody is asked.
  WhenShown([](TShowMessageFrm *form) {
    TickCheckBox(form);
    form->close();
  });
  second.Timer.OfferDesktopShortcut();
  EXPECT_EQ(second.Settings.value(QStringLiteral("tipcreatelnk")), QStringLiteral("1"));
  second.Timer.OfferDesktopShortcut();  // a dialog now would never be answered
  EXPECT_TRUE(second.Lines(QStringLiteral("shortcut")).isEmpty());

  // "2" stored: made without asking; an entry already on the desktop: nothing at all.
  TMainHostDouble third;
  third.Desktop = host.Desktop;
  third.Settings[QStringLiteral("tipcreatelnk")] = QStringLiteral("2");
  third.Timer.OfferDesktopShortcut();
  EXPECT_EQ(third.Lines(QStringLiteral("shortcut")).size(), 1);
  // The file's presence is enough to end the offer, even though "2" is still stored and would
  // otherwise make the entry again.
  qdtest::WriteBytes(host.Desktop + QStringLiteral("Quenda5.desktop"), "[Desktop Entry]\n");
  third.Journal.clear();
  third.Timer.OfferDesktopShortcut();
  EXPECT_TRUE(third.Lines(QStringLiteral("shortcut")).isEmpty());
}

// The window's own writer: the launchers land on the XDG desktop and in the
// applications menu, and the next offer finds the desktop's.
TEST_F(MainTimer, TheOfferWritesTheLaunchersThroughTheShellServices) {
  const QString home = qdtest::FreshDir(QStringLiteral("home"));
  QDir().mkpath(home + QStringLiteral("Desktop"));
  // The environment belongs to the whole process, so the values are put back at the end. Use only
  // EXPECT until then: a failed ASSERT would leave the test early, and later tests would run with
  // this home folder.
  const QByteArray saved[] = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + QStringLiteral(".config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home + QStringLiteral(".local/share")).toUtf8());
  // Leads the two calls past the double to the window's own base class, so real files are written.
  // The note is kept because the number of calls is still checked.
  struct TOwnWriter : TMainHostDouble {
    QString DesktopFolder() const override { return TMainWindowHost::DesktopFolder(); }
    bool CreateProgramShortcuts(const QString &exe, const QString &name, const QString &description) override {
      Note(QStringLiteral("shortcut"));
      return TMainWindowHost::CreateProgramShortcuts(exe, name, description);
    }
  } host;
  host.Settings[QStringLiteral("tipcreatelnk")] = QStringLiteral("2");
  host.Timer.OfferDesktopShortcut();
  const QString desktop = home + QStringLiteral("Desktop/Quenda5.desktop");
  const QString menu = home + QStringLiteral(".local/share/applications/Quenda5.desktop");
  EXPECT_TRUE(QFile::exists(desktop));
  EXPECT_TRUE(QFile::exists(menu));
  EXPECT_TRUE(qdtest::ReadBytes(desktop).contains("Exec=/opt/quenda/quenda"));
  host.Timer.OfferDesktopShortcut();
  EXPECT_EQ(host.Lines(QStringLiteral("shortcut")).size(), 1);  // there already: nothing
  qputenv("HOME", saved[0]);
  qputenv("XDG_CONFIG_HOME", saved[1]);
  qputenv("XDG_DATA_HOME", saved[2]);
}

TEST_F(MainTimer, ARunInTheTemporaryFolderGetsTheRedTipOnly) {
  TMainHostDouble host;
  host.Program = AppDir();  // the test's program folder lies in the temporary folder
  host.Temp = GetTempDirectory();
  // Everything below depends on this prefix; without it the run would count as an ordinary one and
  // get no red tip.
  ASSERT_TRUE(host.Program.startsWith(host.Temp)) << host.Program.toStdString();
  host.Timer.SetTips({QStringLiteral("a"), QStringLiteral("b")});
  // Four ticks bring the count to 5, where the offer would be due. No answer is armed, so a dialog
  // here would leave the test waiting.
  for (int i = 0; i < 4; ++i) {
    host.Timer.GtimerTimer();  // no dialog comes
  }
  const QString red = QStringLiteral("<font color=\"red\">") +
                      GetUIText(QStringLiteral("what?Are you sure to run %appname% in the archiver?"))
                          .replace(QStringLiteral("%appname%"), QStringLiteral("Quenda"), Qt::CaseInsensitive) +
                      QStringLiteral("</font>");
  EXPECT_EQ(host.Status, red);
  // The expected text is built from the same source as the shown one, so a text without the
  // placeholder would pass the comparison above. This makes sure the name is really in it.
  EXPECT_TRUE(red.contains(QStringLiteral("Quenda")));
  // Every tip is replaced but the number of tips stays, so whichever one the rotation picks is the
  // warning.
  EXPECT_EQ(host.Timer.Tips(), (QStringList{red, red}));
  for (int i = 0; i < 25; ++i) {
    host.Timer.GtimerTimer();
  }
  EXPECT_EQ(host.Status, red);  // the idle tips repeat it
  EXPECT_TRUE(host.Lines(QStringLiteral("shortcut")).isEmpty());

  // A folder that only has "/tmp/" inside its path is not in the temporary folder.
  TMainHostDouble home;
  // The folder test has to compare the start of the path: "/tmp/" occurs inside this one, but the
  // path begins with "/home/". The stored "1" below keeps the offer from asking.
  home.Program = QStringLiteral("/home/u/tmp/quenda/");
  home.Temp = QStringLiteral("/tmp/");
  home.Settings[QStringLiteral("tipcreatelnk")] = QStringLiteral("1");
  home.Timer.OfferDesktopShortcut();
  EXPECT_FALSE(home.Status.contains(QStringLiteral("red")));
}

// --- Tray ---

TEST_F(MainTimer, TrayBalloonsOnHidesOneFourToSixteen) {
  TMainHostDouble host;
  host.Window.show();
  QList<int> balloonsAt;
  for (int hide = 1; hide <= 20; ++hide) {
    // Each pass hides and shows once, and the number of balloons is taken before the hide, so
    // growth belongs to that hide alone.
    const size_t before = host.Tray->Balloons.size();
    host.Timer.ToggleTray();
    EXPECT_TRUE(host.Timer.InTray());
    EXPECT_FALSE(host.Window.isVisible());
    // The menu entry names what the next toggle will do: "show" while the window is in the tray,
    // "hide" while it is visible.
    EXPECT_EQ(host.TrayCaption, GetUIText(QStringLiteral("show")) + QStringLiteral("(&W)"));
    if (host.Tray->Balloons.size() > before) {
      balloonsAt << hide;
    }
    host.Timer.ToggleTray();
    EXPECT_FALSE(host.Timer.InTray());
    EXPECT_TRUE(host.Window.isVisible());
    EXPECT_EQ(host.TrayCaption, GetUIText(QStringLiteral("hide")) + QStringLiteral("(&W)"));
  }
  EXPECT_EQ(balloonsAt, (QList<int>{1, 4, 7, 10, 13, 16}));
  // Only hides are counted, so 40 toggles give 20, and the counting goes on after the last balloon
  // at 16.
  EXPECT_EQ(host.Settings.value(QStringLiteral("traytip")), QStringLiteral("20"));
  const TTrayEntry &balloon = host.Tray->Balloons.front();
  EXPECT_EQ(balloon.InfoTitle, GetUIText(QStringLiteral("tip")));
  EXPECT_EQ(balloon.Info, GetUIText(QStringLiteral("App is in tray")));
  EXPECT_EQ(balloon.InfoTimeout, 2000);
  EXPECT_EQ(balloon.InfoFlags, bfInfo);

  // Without a tray the window is minimised and no balloon shows.
  TMainHostDouble bare(false);
  bare.Window.show();
  bare.Timer.ToggleTray();
  EXPECT_TRUE(bare.Window.isMinimized());
  EXPECT_TRUE(bare.Tray->Balloons.empty());
  bare.Timer.ToggleTray();
  EXPECT_FALSE(bare.Window.isMinimized());
  EXPECT_TRUE(bare.Window.isVisible());
  // The user brings the minimised window back by the window system: the
  // next toggle hides it again (it is no longer in the tray).
  bare.Timer.ToggleTray();
  ASSERT_TRUE(bare.Timer.InTray());
  // This goes past the timer, whose own state still says "in the tray". The toggle must therefore
  // look at the window as well, or it would show a window that is already visible.
  bare.Window.showNormal();
  bare.Timer.ToggleTray();
  EXPECT_TRUE(bare.Timer.InTray());
  EXPECT_TRUE(bare.Window.isMinimized());
  // BringForward takes a hidden window out of the tray.
  host.Timer.ToggleTray();
  ASSERT_FALSE(host.Window.isVisible());
  host.Timer.BringForward();
  EXPECT_FALSE(host.Timer.InTray());
  EXPECT_TRUE(host.Window.isVisible());
}

// --- The close prompt ---

TEST_F(MainTimer, AutoCloseWithoutPrompt) {
  const struct {
    const char *Value;
    bool Closes, Ends;
  } rows[] = {{"1", true, true}, {"2", false, false}, {"x", false, false}, {"", false, false}};
  for (const auto &row : rows) {
    TMainHostDouble host;
    host.Window.show();
    if (*row.Value != 0) {
      host.Settings[QStringLiteral("autoclose")] = QString::fromLatin1(row.Value);
    } else {
      host.Settings[QStringLiteral("autoclose")] = QStringLiteral("3");  // anything but 0 and 1
    }
    // No answer is armed for these rows: each stored value has to decide without opening the
    // prompt. True lets the window close; false keeps it, now in the tray.
    EXPECT_EQ(host.Timer.FormCloseQuery(), row.Closes) << row.Value;
    EXPECT_EQ(!host.Lines(QStringLiteral("end 0")).isEmpty(), row.Ends) << row.Value;
    EXPECT_EQ(host.Timer.InTray(), !row.Ends) << row.Value;
  }
}

TEST_F(MainTimer, ClosePromptBySimulatedInput) {
  // "min" with "show once" ticked: to the tray, "2" stored; a second close
  // while the prompt is open is refused at once.
  TMainHostDouble host;
  host.Window.show();
  // Starts as true, so that the check below also fails if the action never ran.
  bool nested = true;
  WhenShown([&](TShowMessageFrm *form) {
    // Called from inside the open prompt's event loop. It must return false without opening a
    // second prompt, for which no answer is armed.
    nested = host.Timer.FormCloseQuery();
    EXPECT_EQ(form->YesButton()->text(), GetUIText(QStringLiteral("min")));
    EXPECT_EQ(form->NoButton()->text(), GetUIText(QStringLiteral("close")));
    TickCheckBox(form);
    const QImage shot = qdtest::SaveScreenshot(form, QStringLiteral("close_prompt"));
    EXPECT_EQ(shot.size(), form->size());
    QTest::mouseClick(form->YesButton(), Qt::LeftButton);
  });
  // "min" sits on the yes button, so yes means hide: the query refuses the close, since the window
  // lives on in the tray. The stored "2" is the value that later hides without asking.
  EXPECT_FALSE(host.Timer.FormCloseQuery());
  EXPECT_FALSE(nested);
  EXPECT_TRUE(host.Timer.InTray());
  EXPECT_EQ(host.Settings.value(QStringLiteral("autoclose")), QStringLiteral("2"));
  EXPECT_TRUE(host.Lines(QStringLiteral("end")).isEmpty());

  // "close" unticked: the exit runs, nothing stored.
  TMainHostDouble quit;
  quit.Window.show();
  WhenShown([](TShowMessageFrm *form) { QTest::mouseClick(form->NoButton(), Qt::LeftButton); });
  EXPECT_TRUE(quit.Timer.FormCloseQuery());
  EXPECT_EQ(quit.Lines(QStringLiteral("end")), QStringList{QStringLiteral("end 0")});
  EXPECT_FALSE(quit.Settings.contains(QStringLiteral("autoclose")));

  // Escape, or closing the prompt, even ticked: the close is cancelled and nothing stored.
  for (bool escape : {true, false}) {
    TMainHostDouble cancel;
    cancel.Window.show();
    // Unlike the shortcut offer, where closing the ticked dialog stores a "no", leaving this
    // prompt is no answer at all, so the tick must not be remembered.
    WhenShown([escape](TShowMessageFrm *form) {
      TickCheckBox(form);
      if (escape) {
        QTest::keyClick(form, Qt::Key_Escape);
      } else {
        form->close();
      }
    });
    EXPECT_FALSE(cancel.Timer.FormCloseQuery());
    EXPECT_FALSE(cancel.Timer.InTray());
    EXPECT_TRUE(cancel.Window.isVisible());
    EXPECT_FALSE(cancel.Settings.contains(QStringLiteral("autoclose")));
    EXPECT_TRUE(cancel.Lines(QStringLiteral("end")).isEmpty());
  }
}

// --- Command line, messages and signals ---

TEST_F(MainTimer, ASecondStartsArgumentsOpenAndBringTheWindowForward) {
  TMainHostDouble host;
  host.Window.show();
  // Hidden first, so that the checks below prove the window was brought back and not merely left
  // visible.
  host.Timer.ToggleTray();
  host.Timer.OpenCommandLine({QStringLiteral("http://127.0.0.1:9/x.html"), QStringLiteral("-k"),
                              QStringLiteral("'/home/u/a b.txt'"), QString()});
  EXPECT_FALSE(host.Timer.InTray());
  EXPECT_TRUE(host.Window.isVisible());
  EXPECT_EQ(host.Tabs, (QStringList{QStringLiteral("http://127.0.0.1:9/x.html"), QStringLiteral("/home/u/a b.txt")}));

  // An empty list only brings the window forward.
  host.Window.showMinimized();
  host.Timer.OpenCommandLine({});
  EXPECT_FALSE(host.Window.isMinimized());
  EXPECT_EQ(host.Tabs.size(), 2);
}

// The second start's arguments come from the single-instance guard, each
// whole, as the receiver hands them over.
TEST_F(MainTimer, CommandLinesFromTheGuardOpenWhole) {
  TMainHostDouble host;
  host.Window.showMinimized();
  TRunOnce guard(QStringLiteral("maintimer"), qdtest::FreshDir(QStringLiteral("guard")));
  ASSERT_EQ(guard.ActivatePreviousInstance({}), TRunOnce::arFirstCopy);
  // The receiver holds a reference to the host, so the guard is declared after it and is destroyed
  // first.
  guard.SetReceiver([&](const QStringList &arguments) { host.Timer.OpenCommandLine(arguments); });
  const QString path = guard.SocketPath();
  // 619 characters, well past 260, to show that the way through the socket cuts nothing either.
  const QString longUrl = QStringLiteral("http://127.0.0.1:9/") + QString(600, QLatin1Char('x'));
  for (const QStringList &sent : {QStringList{QStringLiteral("/home/u/My Books/a b.txt"), QStringLiteral("-k"),
                                              QStringLiteral("http://127.0.0.1:9/x.html"), longUrl},
                                  QStringList{}}) {
    // Written on the sending thread and read on this one, hence atomic. The result is stored
    // before done, so whoever sees done also sees the result.
    std::atomic<bool> done{false}, delivered{false};
    std::thread sender([&] {
      delivered = SendCommandLine(path, sent, 10000);
      done = true;
    });
    // Keeps this thread's event loop turning, which the guard needs to receive while the sender
    // waits. The limit lies above the sender's own 10000, so a failed delivery is reported by the
    // sender and not by this wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
    sender.join();
    EXPECT_TRUE(delivered);
    // The window coming back is the one sign that works for both passes, because the empty list
    // opens no tab. It is minimised again afterwards for the next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.Window.isMinimized(); }, 2000));
    host.Window.showMinimized();
  }
  EXPECT_EQ(host.Tabs, (QStringList{QStringLiteral("/home/u/My Books/a b.txt"),
                                    QStringLiteral("http://127.0.0.1:9/x.html"), longUrl}));
}

// Stands in for the window as the receiver of posted events: the timer sees each event first, and
// what it does not take goes on to QObject. It holds only a reference, so the timer has to outlive
// it.
class TWindowObject : public QObject {
 public:
  explicit TWindowObject(TMainTimer &Timer) : FTimer(Timer) {}
  bool event(QEvent *e) override { return FTimer.HandleEvent(e) || QObject::event(e); }
  TMainTimer &FTimer;
};

TEST_F(MainTimer, PrivateMessagesArePostedEventsFromAnyThread) {
  TMainHostDouble host;
  TWindowObject window(host.Timer);
  SetMainWindowTarget(&window);
  std::thread sender([] {
    PostMainWindowMessage(WM_RELOADSYSTEM);
    PostMainWindowMessage(WM_SPEECHEVENT);
  });
  sender.join();
  // The sender has finished, yet this thread has not processed events since, so the messages are
  // still queued. They run below in the order they were posted.
  EXPECT_TRUE(host.Journal.isEmpty());  // nothing runs on the sending thread
  QApplication::processEvents();
  EXPECT_EQ(host.Journal, (QStringList{QStringLiteral("reload"), QStringLiteral("speech events")}));
  PostMainWindowMessage(WM_QUITAPP);
  QApplication::processEvents();
  EXPECT_EQ(host.Lines(QStringLiteral("end")), QStringList{QStringLiteral("end 0")});
  QEvent other(QEvent::User);
  // False is what lets the receiver hand a foreign event on to QObject.
  EXPECT_FALSE(host.Timer.HandleEvent(&other));
  // The target is shared by the whole process and must be cleared before the local window object
  // goes away.
  SetMainWindowTarget(nullptr);
  PostMainWindowMessage(WM_QUITAPP);  // no window: dropped
}

TEST_F(MainTimer, SigtermAndSigintRunTheExit) {
  // An ASSERT, because without the handlers the default action of the raised signal would end the
  // test program.
  ASSERT_TRUE(InstallExitSignals());
  for (int signal : {SIGTERM, SIGINT}) {
    TMainHostDouble host;
    TWindowObject window(host.Timer);
    SetMainWindowTarget(&window);
    ::raise(signal);
    // The exit does not run inside raise but comes through the event loop, so the loop has to turn
    // until the timer reports it is quitting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.Timer.Quitting(); }, 5000)) << signal;
    EXPECT_EQ(host.Lines(QStringLiteral("end")), QStringList{QStringLiteral("end 0")});
    EXPECT_TRUE(host.Settings.contains(QStringLiteral("usetime")));
    // Each pass has its own window object, so the target is taken back before this one is
    // destroyed and the next signal finds the new one.
    SetMainWindowTarget(nullptr);
  }
}

}  // namespace
