// Shared pieces of the script host tests: a main-thread dispatcher pumped by
// the test, the output of threads collected on the main thread, and small
// file helpers.
#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include <memory>

#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uMainThread.h"
#include "support/qdTestSupport.h"

namespace hosttest {

// One line a thread sent to its output event.
struct TLine {
  QString Thread;
  QString Text;
  bool IsError;
};

// Installs a fresh queue dispatcher (the test's thread is the main thread)
// and collects output. Every test ends with all script threads ended.
class THostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      RegisterScriptHost();
      return true;
    }();
    (void)once;
    FDispatcher = std::make_shared<TQueueDispatcher>(ManualClock());
    SetMainThreadDispatcher(FDispatcher);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitAll()) << "script threads still running";
    FDispatcher->Shutdown();
    SetMainThreadDispatcher(nullptr);
  }
  virtual bool ManualClock() const { return false; }

  // An output event that collects into Lines.
  TDoScript::TOutputEvent Collect() {
    return [this](const TDoScriptPtr &thread, const QString &text, bool isError) {
      Lines.push_back(TLine{thread->Name(), text, isError});
    };
  }
  // Pumps the main thread until every script thread has ended.
  bool WaitAll(int timeoutMs = 60000) {
    return FDispatcher->RunUntil([] { return TDoScript::RunningCount() == 0; }, timeoutMs);
  }
  bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 30000) {
    return FDispatcher->RunUntil(done, timeoutMs);
  }
  // Runs a script text (or file) as a thread to its end; its thread object.
  TDoScriptPtr Run(const QString &textOrPath, const QString &name = QString()) {
    TDoScriptPtr thread = TDoScript::Create(textOrPath, name);
    thread->OnOutput = Collect();
    EXPECT_TRUE(thread->Start());
    EXPECT_TRUE(WaitAll());
    return thread;
  }
  // The texts of the collected lines (errors marked with "!").
  QStringList Texts() const {
    QStringList texts;
    for (const TLine &line : Lines) {
      texts << (line.IsError ? QStringLiteral("!") : QString()) + line.Text;
    }
    return texts;
  }

  std::shared_ptr<TQueueDispatcher> FDispatcher;
  std::vector<TLine> Lines;
};

// A script source with CR LF line ends from lines.
inline QString Source(const QStringList &lines) {
  return lines.join(QStringLiteral("\r\n"));
}

// A "js" string expression whose value is text (line ends as #13#10).
inline QString Quoted(const QString &text) {
  QString body = text;
  body.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\"+#13#10+\""));
  return QLatin1Char('"') + body + QLatin1Char('"');
}

}  // namespace hosttest
