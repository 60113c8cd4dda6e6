// The main thread as script threads reach it in the running program: work
// handed over through the bridge's mailbox (PostToMainThread) and served by
// Qt's event loop, timers as QTimers. Installed by the program's main
// before any thread starts.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>

#include "script/host/thread/uMainThread.h"

class TQtMainThreadDispatcher : public TMainThreadDispatcher {
 public:
  // Made on the main thread, after the application object.
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;

  // A thread's Send waits until the main thread has run the work; the main
  // thread must keep its event loop turning meanwhile (it never waits on a
  // thread without pumping).
  bool Send(std::function<void()> work) override;
  bool Post(std::function<void()> &&work) override;
  bool IsMainThread() const override;
  int AddTimer(int intervalMs, std::function<void()> tick) override;
  void SetTimerEnabled(int id, bool enabled) override;
  void RemoveTimer(int id) override;

  // From then on Send and Post return false; a Send still waiting gives
  // up with false (its work may yet run if the loop turns again).
  void Shutdown();

 private:
  std::atomic<bool> FShutdown{false};
  std::map<int, std::unique_ptr<QTimer>> FTimers;  // main thread only
  int FNextTimer = 1;
};
