// The dialogs and desktop the program gives scripts, on the offscreen
// platform with simulated input: alert's message box for every type and
// button set (pressed buttons and Escape), our input box (typed text, OK,
// Cancel), the Qt clipboard written from a script thread, and the window
// functions that reach no window. A real script thread runs alert, input and
// copytoclipboard through them. The input box and a message box are saved
// as screenshots.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/qdControlsTestSupport.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "script/host/library/uScriptDesktop.h"
#include "script/host/library/uScriptDialogs.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uMainThread.h"
#include "shell/popup/uScriptProviders.h"
#include "support/qdTestSupport.h"

namespace {

using namespace ScriptDialogs;

// Runs Action once the next visible top-level widget of type T is shown.
template <class T>
void WhenShown(std::function<void(T *)> Action) {
  // The timer has no parent and outlives this call. The caller goes on to block in a modal dialog,
  // and the timeouts that dialog's own event loop delivers are what run the search below.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      // Hidden widgets are among the top-level ones too, so the type alone is not enough.
      if (auto *dialog = qobject_cast<T *>(w); dialog != nullptr && dialog->isVisible()) {
        // Stopped before Action, which may turn the event loop itself (the alert test waits 20 ms
        // in it): a running timer would call Action again for the same dialog. It is still
        // emitting timeout here, hence deleteLater and not delete.
        timer->stop();
        timer->deleteLater();
        Action(dialog);
        // Action may have closed the dialog, so the list taken above is not walked any further.
        return;
      }
    }
  });
  timer->start();
}

// The box is known by its object name, not by its type, which a message box shares. Null means
// that it is not shown yet, and the poll in WhenInputShown then goes on.
QDialog *InputBox() {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("scriptinput") && w->isVisible()) {
      return qobject_cast<QDialog *>(w);
    }
  }
  return nullptr;
}

// Runs Action once our input box is shown.
void WhenInputShown(std::function<void(QDialog *)> Action) {
  // The first wait ends at any visible QDialog, and that may be a message box, so its pointer is
  // ignored and a second timer asks for the box by name. Action therefore runs at the earliest one
  // interval after a dialog is seen.
  WhenShown<QDialog>([Action](QDialog *) {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
      if (QDialog *box = InputBox()) {
        timer->stop();
        timer->deleteLater();
        Action(box);
      }
    });
    timer->start();
  });
}

class ScriptDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    FModule = std::make_unique<TPublicModule>();
    InstallDialogProviders();
    InstallScriptProviders();
  }
  void TearDown() override {
    // The providers are set through free functions and would stay behind after the test, so they
    // are taken out before the module goes.
    SetScriptDialogProvider(nullptr);
    SetScriptDesktop(nullptr);
    FModule.reset();
  }
  std::unique_ptr<TPublicModule> FModule;
};

// Each row arms a handler and then blocks in the alert call until the handler has closed the box.
TEST_F(ScriptDialogsTest, AlertShowsTheTypeAndButtonsAndAnswersThePressedOne) {
  // Type 9 and button set 9 are in neither list and fall back to the information box with OK.
  // Escape answers Cancel where the set has it, No for yes and no, and OK when that is the sole
  // button.
  const struct {
    int Type, Buttons;
    QMessageBox::Icon Icon;
    std::vector<QMessageBox::StandardButton> Shown;
    int Press;  // index into Shown; -1: Escape
    int Answer;
  } rows[] = {
      {0, 0, QMessageBox::Information, {QMessageBox::Ok}, 0, MROK},
      {9, 9, QMessageBox::Information, {QMessageBox::Ok}, -1, MROK},
      {MTError, MBOkCancel, QMessageBox::Critical, {QMessageBox::Ok, QMessageBox::Cancel}, 1, MRCancel},
      {MTError, MBOkCancel, QMessageBox::Critical, {QMessageBox::Ok, QMessageBox::Cancel}, -1, MRCancel},
      {MTWarning,
       MBAbortRetryIgnore,
       QMessageBox::Warning,
       {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
       2,
       MRIgnore},
      {MTWarning,
       MBAbortRetryIgnore,
       QMessageBox::Warning,
       {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
       1,
       MRRetry},
      {MTInformation,
       MBYesNoCancel,
       QMessageBox::Information,
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       1,
       MRNo},
      {MTInformation,
       MBYesNoCancel,
       QMessageBox::Information,
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       -1,
       MRCancel},
      {MTWarning, MBYesNo, QMessageBox::Warning, {QMessageBox::Yes, QMessageBox::No}, 0, MRYes},
      {MTWarning, MBYesNo, QMessageBox::Warning, {QMessageBox::Yes, QMessageBox::No}, -1, MRNo},
      {MTError, MBRetryCancel, QMessageBox::Critical, {QMessageBox::Retry, QMessageBox::Cancel}, 0, MRRetry},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.Type << "/" << row.Buttons << " press " << row.Press);
    bool seen = false;
    // The references to row and seen hold because the alert call below returns only after the box
    // is closed, within the same turn of the loop.
    WhenShown<QMessageBox>([&](QMessageBox *box) {
      seen = true;
      EXPECT_EQ(box->icon(), row.Icon);
      // The tags must come back as plain characters, neither stripped nor escaped.
      EXPECT_EQ(box->text(), QStringLiteral("第一章 <b>不是标记</b>"));
      EXPECT_EQ(box->windowTitle(), GetUIText(QStringLiteral("tip")));
      // The loop below finds the expected buttons; the count shows that there are no others.
      EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(row.Shown.size()));
      for (QMessageBox::StandardButton b : row.Shown) {
        EXPECT_NE(box->button(b), nullptr) << b;
      }
      // Two rows use this button set; asking for Press 1 as well saves the picture once. The wait
      // lets the box be painted first.
      if (row.Buttons == MBYesNoCancel && row.Press == 1) {
        QTest::qWait(20);
        qdtest::SaveScreenshot(box, QStringLiteral("script_alert_yes_no_cancel"));
      }
      if (row.Press < 0) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        QTest::mouseClick(box->button(row.Shown[static_cast<size_t>(row.Press)]), Qt::LeftButton);
      }
      // A box left open would block the alert call for good, so the failure is noted and the box
      // ended by hand.
      if (box->isVisible()) {
        ADD_FAILURE() << "the box stayed open";
        box->done(0);
      }
    });
    EXPECT_EQ(ScriptAlertWithDialog(QStringLiteral("第一章 <b>不是标记</b>"), row.Type, row.Buttons), row.Answer);
    // Without this a call that answered without showing a box would pass with none of the
    // handler's checks run.
    EXPECT_TRUE(seen);
  }
}

TEST_F(ScriptDialogsTest, InputGivesTheTypedTextOrFalse) {
  // Typed over the selected default, then OK by the Enter key.
  WhenInputShown([](QDialog *box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("书名"));
    auto *prompt = box->findChild<QLabel *>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), QStringLiteral("请输入要搜索的书名："));
    auto *edit = box->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("默认"));
    // The whole default has to be selected, or the typed letters would be added to it instead of
    // replacing it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("默认"));
    QTest::keyClicks(edit, QStringLiteral("Tom"));
    // Chinese arrives as an input method commits it.
    QInputMethodEvent commit;
    // The leading blank belongs to the commit, so the field ends as "Tom" plus " 汤姆".
    commit.setCommitString(QStringLiteral(" 汤姆"));
    QApplication::sendEvent(edit, &commit);
    QTest::qWait(20);
    const QImage shot = qdtest::SaveScreenshot(box, QStringLiteral("script_input_dialog"));
    EXPECT_GE(shot.width(), 360);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  QString value;
  EXPECT_TRUE(ScriptInputWithDialog(QStringLiteral("书名"), QStringLiteral("请输入要搜索的书名："),
                                    QStringLiteral("默认"), value));
  EXPECT_EQ(value, QStringLiteral("Tom 汤姆"));

  // The second button and Escape cancel; the first button keeps the default.
  const struct {
    const char *Name;
    int Action;  // 0 first button, 1 second button, 2 Escape
    bool Accepted;
  } rows[] = {{"OK", 0, true}, {"Cancel", 1, false}, {"Escape", 2, false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    WhenInputShown([&](QDialog *box) {
      // The buttons come in child order, which the two captions confirm; Action 0 and 1 can then
      // serve as the index, while 2 is none.
      const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
      ASSERT_EQ(buttons.size(), 2);
      EXPECT_EQ(buttons[0]->text(), GetUIText(QStringLiteral("yes")));
      EXPECT_EQ(buttons[1]->text(), GetUIText(QStringLiteral("no")));
      if (row.Action == 2) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        QTest::mouseClick(buttons[row.Action], Qt::LeftButton);
      }
    });
    // A marker, so that a cancelled box is seen to leave the value alone rather than empty it.
    // With OK it becomes the default "d".
    value = QStringLiteral("untouched");
    EXPECT_EQ(ScriptInputWithDialog(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("d"), value),
              row.Accepted);
    EXPECT_EQ(value, row.Accepted ? QStringLiteral("d") : QStringLiteral("untouched"));
  }
}

TEST_F(ScriptDialogsTest, TheClipboardIsWrittenAndForeignWindowsAreNotReached) {
  std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop();
  ASSERT_TRUE(desktop);
  // A known text first, so that a write that does nothing shows up.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  // From another thread, as a script calls it: the clipboard is written on
  // the application's thread while the caller waits.
  std::atomic<bool> done{false};
  std::thread script([&] {
    desktop->CopyToClipboard(QStringLiteral("第一章 copied"));
    done = true;
  });
  // Joining at once would deadlock: the script thread waits for this thread, which has to keep
  // turning its event loop to do the write.
  while (!done.load()) {
    QTest::qWait(5);
  }
  script.join();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("第一章 copied"));
  EXPECT_EQ(desktop->FindWindow(QStringLiteral("Notepad"), QString()), 0);
  EXPECT_EQ(desktop->FindWindow(QString(), QStringLiteral("Untitled")), 0);
  EXPECT_EQ(desktop->FindWindowEx(0, 0, QStringLiteral("Edit"), QString()), 0);
  // These have no result to compare; the test asks only that they return for a handle that belongs
  // to no window it made.
  desktop->SendMessage(1234, 0x0010, 0, 0);
  desktop->PostMessage(1234, 0x0010, 0, 0);
}

// alert, input and copytoclipboard of a script thread reach the dialogs and
// the clipboard; findwindow gives 0.
TEST_F(ScriptDialogsTest, AScriptThreadUsesThem) {
  RegisterScriptHost();
  // Work the script thread hands over waits in this queue until the loop below runs it on the main
  // thread.
  auto dispatcher = std::make_shared<TQueueDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  QStringList lines;
  TDoScriptPtr thread =
      TDoScript::Create(QStringLiteral("#language js\r\n"
                                       "copytoclipboard('从脚本');\r\n"
                                       "echo(alert('删除吗？', 2, 4));\r\n"
                                       "echo(input('标题', '提示', '默认'));\r\n"
                                       "echo(findwindow('Notepad', ''));\r\n"));
  // One entry for each echo, so the order of the lines is the order of the script's calls.
  thread->OnOutput = [&lines](const TDoScriptPtr &, const QString &text, bool) { lines << text; };
  // Type 2 and button set 4 of the script must give this warning box with a No button. The wait
  // for the input box is armed only after No is pressed, as the script reaches input once alert
  // has answered.
  WhenShown<QMessageBox>([](QMessageBox *box) {
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    WhenInputShown([](QDialog *input) { QTest::keyClick(input, Qt::Key_Escape); });
  });
  ASSERT_TRUE(thread->Start());
  // Both calls are needed: ProcessEvents runs the script's requests, qWait the timers and other Qt
  // events. The count goes up by 5 a turn, so 6000 turns end the loop and a stuck script fails the
  // next check instead of hanging. Time spent inside a dialog is not counted.
  for (int waited = 0; waited < 30000 && TDoScript::RunningCount() > 0; waited += 5) {
    dispatcher->ProcessEvents(0);
    QTest::qWait(5);
  }
  EXPECT_EQ(TDoScript::RunningCount(), 0);
  dispatcher->Shutdown();
  SetMainThreadDispatcher(nullptr);
  // A cancelled input reaches the script as a false value, which echo writes as "False".
  EXPECT_EQ(lines, (QStringList{QString::number(MRNo), QStringLiteral("False"), QStringLiteral("0")}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("从脚本"));
}

}  // namespace
