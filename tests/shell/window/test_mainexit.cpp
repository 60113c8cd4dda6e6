// The exit sequence of the main window with real script threads: pages'
// onClose bounded, vetoes ignored, every step guarded, a thread writing a
// file ends with its file whole, a thread that ignores the stop is left after
// three seconds and logged by name, and the process really ends with 0.
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "script/host/host_support.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/window/mainHostDouble.h"
#include "support/qdTestSupport.h"

using shelltest::TMainHostDouble;

namespace {

QString ErrorLog() {
  return QString::fromUtf8(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("logs/error.log")));
}

class MainExit : public hosttest::THostTest {
 protected:
  // The window's wait serves the dispatcher's work and Qt's events.
  void Serve(TMainHostDouble &host) {
    host.Serve = [this](int waitMs) {
      FDispatcher->ProcessEvents(std::min(waitMs, 10));
      QApplication::processEvents();
    };
  }
  // A registered thread named name, started.
  TSScripterPtr StartThread(const QString &source, const QString &name,
                            TDoScript::TRegisterFunctionsHook hook = nullptr) {
    TSScripterPtr thread = TSScripter::Create(source, name);
    thread->RegisterFunctionsHook = std::move(hook);
    ScriptManage()->AddThread(thread);
    EXPECT_TRUE(thread->Start());
    return thread;
  }
  // A host function "hold" that sleeps ms and ignores the stop; Held is set
  // once it runs.
  std::shared_ptr<std::atomic<bool>> Held = std::make_shared<std::atomic<bool>>(false);
  TDoScript::TRegisterFunctionsHook Hold(int ms) {
    return [ms, held = Held](TDoScript &, TfsScript *script) {
      script->AddMethod(QStringLiteral("procedure hold"), [ms, held](TfsMethodCall &) -> Variant {
        held->store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Variant();
      });
    };
  }
};

TEST_F(MainExit, TabsCloseFromTheLastWithOnCloseBoundedAndVetoesIgnored) {
  TMainHostDouble host;
  Serve(host);
  host.Tabs = {QStringLiteral("qd://home/"), QStringLiteral("http://keep/"), QStringLiteral("http://late/"),
               QStringLiteral("http://silent/"), QStringLiteral("http://gone/")};
  host.Answers = {{QStringLiteral("http://keep/"), shelltest::paKeep},
                  {QStringLiteral("http://late/"), shelltest::paLate},
                  {QStringLiteral("http://silent/"), shelltest::paSilent},
                  {QStringLiteral("http://gone/"), shelltest::paRaise}};
  QElapsedTimer clock;
  clock.start();
  host.Timer.QuitApplication();
  const qint64 took = clock.elapsed();
  EXPECT_GE(took, ExitPageBudgetMs - 50);  // the silent page is waited for
  EXPECT_LT(took, ExitPageBudgetMs + 1500);
  EXPECT_TRUE(host.Tabs.isEmpty());
  EXPECT_EQ(host.Journal,
            (QStringList{QStringLiteral("ask 4"), QStringLiteral("ask 3"), QStringLiteral("ask 2"),
                         QStringLiteral("ask 1"), QStringLiteral("ask 0"), QStringLiteral("close 4 http://gone/"),
                         QStringLiteral("close 3 http://silent/"), QStringLiteral("close 2 http://late/"),
                         QStringLiteral("close 1 http://keep/"), QStringLiteral("close 0 qd://home/"),
                         QStringLiteral("hot key"), QStringLiteral("speech stop"), QStringLiteral("stores"),
                         QStringLiteral("end 0")}));
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("exit: page close query: page gone")));
  EXPECT_FALSE(host.Window.isVisible());
  host.Timer.QuitApplication();  // once only
  EXPECT_EQ(host.Lines(QStringLiteral("end")).size(), 1);
  // While the exit runs a close needs no prompt, and the tray does not bring the window back.
  host.Settings[QStringLiteral("autoclose")] = QStringLiteral("0");
  EXPECT_TRUE(host.Timer.FormCloseQuery());
  host.Timer.ToggleTray();
  EXPECT_FALSE(host.Window.isVisible());
  host.Timer.OpenCommandLine({QStringLiteral("http://late-arrival/")});
  host.Timer.GtimerTimer();
  EXPECT_TRUE(host.Tabs.isEmpty());
  EXPECT_EQ(host.Timer.TickCount(), 0);
}

TEST_F(MainExit, AFailingStepDoesNotStopTheLaterOnes) {
  struct TBrokenSpeech : TMainHostDouble {
    void StopSpeech() override { throw std::runtime_error("speech engine gone"); }
    void ReleaseHotKey() override { throw 7; }
  } host;
  Serve(host);
  host.Tabs = {QStringLiteral("a")};
  host.Now += 3000;
  host.Timer.QuitApplication();
  EXPECT_EQ(host.Settings.value(QStringLiteral("usetime")), QStringLiteral("3"));
  EXPECT_EQ(host.Lines(QStringLiteral("stores")).size(), 1);
  EXPECT_EQ(host.ExitCode, 0);
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("exit: speech: speech engine gone")));
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("exit: hot key: unknown exception")));
}

TEST_F(MainExit, AThreadWritingAFileStopsWithTheFileWhole) {
  qdtest::FreshDir(QStringLiteral("exit"));
  int echoed = 0;
  ScriptManage()->OnOutput = [&](const TSScripterPtr &, const TDoScriptPtr &, const QString &, bool) { ++echoed; };
  const TSScripterPtr writer = StartThread(
      hosttest::Source({
          QStringLiteral("#language js"),
          QStringLiteral("var body = ''; var k = 0;"),
          QStringLiteral("while (k < 3000) { body = body + 'record ' + IntToStr(k) + #13#10; k = k + 1; }"),
          QStringLiteral("var i = 0;"),
          QStringLiteral("while (true) { i = i + 1; savefile('tmp/exit/data.txt', body + 'end ' + IntToStr(i));"
                         " echo(IntToStr(i)); }"),
      }),
      QStringLiteral("writer"));
  ASSERT_TRUE(PumpUntil([&] { return echoed >= 3; }));  // writing, and waiting on the main thread in between

  TMainHostDouble host;
  Serve(host);
  int runningAtClose = -1;
  host.Serve = [&](int waitMs) {
    FDispatcher->ProcessEvents(std::min(waitMs, 10));
    QApplication::processEvents();
    runningAtClose = TDoScript::RunningCount();
  };
  QElapsedTimer clock;
  clock.start();
  host.Timer.QuitApplication();
  EXPECT_LT(clock.elapsed(), ExitThreadBudgetMs);
  EXPECT_EQ(runningAtClose, 0);
  EXPECT_EQ(host.Lines(QStringLiteral("end")), QStringList{QStringLiteral("end 0")});  // no thread live
  ScriptManage()->OnOutput = nullptr;

  const QString text =
      QString::fromLatin1(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("tmp/exit/data.txt")));
  ASSERT_TRUE(text.startsWith(QStringLiteral("record 0\r\nrecord 1\r\n")));
  EXPECT_EQ(text.count(QStringLiteral("\r\n")), 3001);  // savefile ends the text with a line end
  EXPECT_TRUE(QRegularExpression(QStringLiteral("record 2999\r\nend \\d+\r\n\\z")).match(text).hasMatch())
      << text.right(40).toUtf8().toHex().toStdString();
}

TEST_F(MainExit, AThreadIgnoringTheStopIsLeftAfterThreeSecondsAndLogged) {
  QStringList output;
  ScriptManage()->OnOutput = [&](const TSScripterPtr &, const TDoScriptPtr &, const QString &text, bool) {
    output << text;
  };
  const TSScripterPtr stubborn =
      StartThread(QStringLiteral("#language js\r\nhold(); echo('not here');"), QStringLiteral("stubborn"), Hold(4500));
  ASSERT_TRUE(PumpUntil([this] { return Held->load(); }));
  TMainHostDouble host;
  Serve(host);
  QElapsedTimer clock;
  clock.start();
  host.Timer.QuitApplication();
  const qint64 took = clock.elapsed();
  EXPECT_GE(took, ExitThreadBudgetMs - 50);
  EXPECT_LT(took, ExitThreadBudgetMs + 1000);
  EXPECT_EQ(host.Journal, (QStringList{QStringLiteral("hot key"), QStringLiteral("speech stop"),
                                       QStringLiteral("stores"), QStringLiteral("end 0 live")}));
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("exit: thread still running: stubborn")));
  EXPECT_TRUE(stubborn->StopRequested());
  EXPECT_TRUE(output.isEmpty()) << output.join(u'|').toStdString();
  ScriptManage()->OnOutput = nullptr;
  // TearDown waits for the thread's own end.
}

// The real end: with a thread that never stops, the process ends with 0 at
// once after the stores were closed.
struct TRealEnd : TMainHostDouble {
  void EndProcess(int exitCode, bool threadsLive) override {
    std::fprintf(stderr, "%s\n", qPrintable(ErrorLog()));
    EndMainWindowProcess(exitCode, threadsLive);
  }
};

TEST_F(MainExit, TheProcessEndsWithZeroBesideALiveThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartThread(QStringLiteral("#language js\r\nhold();"), QStringLiteral("forever"), Hold(600000));
        PumpUntil([this] { return Held->load(); });
        TRealEnd host;
        Serve(host);
        host.Timer.QuitApplication();
        std::fprintf(stderr, "EndProcess returned\n");
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "exit: thread still running: forever");
}

}  // namespace
