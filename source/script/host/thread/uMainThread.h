// The main thread as script threads see it: one dispatcher through which
// every call that must run on the main thread goes (output, dialogs, the end
// of a thread, the registry's timer). The shell installs a dispatcher over
// its event loop; tests and the script runner install a TQueueDispatcher and
// pump it, so that everything runs headless.
//
// A thread waiting in Send first lets go of the execution lock it holds
// (uExecutionLock.h), so the main thread may run script code meanwhile.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class TMainThreadDispatcher {
 public:
  virtual ~TMainThreadDispatcher() = default;
  // Runs work on the main thread and waits for it (a blocking queued call);
  // on the main thread itself it runs at once. An exception of work reaches
  // the caller. False, and nothing run, once the dispatcher has shut down.
  virtual bool Send(std::function<void()> work) = 0;
  // Queues work for the main thread and returns; never runs it on the
  // calling thread. False once the dispatcher has shut down; work is then
  // left as it was, so that what it holds is not let go on this thread.
  virtual bool Post(std::function<void()> &&work) = 0;
  virtual bool IsMainThread() const = 0;
  // A repeating timer on the main thread, created disabled; the id of the
  // timer. Main thread only.
  virtual int AddTimer(int intervalMs, std::function<void()> tick) = 0;
  virtual void SetTimerEnabled(int id, bool enabled) = 0;
  virtual void RemoveTimer(int id) = 0;
};

// The process's dispatcher; install it on the main thread before the first
// script thread starts. Script threads refuse to start without one.
void SetMainThreadDispatcher(std::shared_ptr<TMainThreadDispatcher> dispatcher);
std::shared_ptr<TMainThreadDispatcher> MainThreadDispatcher();

// A dispatcher whose main thread is the thread that made it, and which runs
// queued work and due timers only while that thread pumps it. With a manual
// clock, timers fire only when the clock is advanced (tests).
class TQueueDispatcher : public TMainThreadDispatcher {
 public:
  explicit TQueueDispatcher(bool manualClock = false);
  ~TQueueDispatcher() override;

  bool Send(std::function<void()> work) override;
  bool Post(std::function<void()> &&work) override;
  bool IsMainThread() const override;
  int AddTimer(int intervalMs, std::function<void()> tick) override;
  void SetTimerEnabled(int id, bool enabled) override;
  void RemoveTimer(int id) override;

  // Main thread: runs what is queued and the due timers; waits up to
  // waitMs for work when none is queued. The number of works run.
  int ProcessEvents(int waitMs = 0);
  // Main thread: pumps until done() holds or timeoutMs passed; done().
  bool RunUntil(const std::function<bool()> &done, int timeoutMs = 30000);
  // Main thread, manual clock: moves the clock on and fires the timers that
  // fall due, each as often as its interval fits.
  void AdvanceClock(int ms);
  // Main thread: runs what is queued; from then on Send and Post return
  // false.
  void Shutdown();

 private:
  struct TTimer {
    int Interval;
    std::function<void()> Tick;
    bool Enabled = false;
    qint64 Due = 0;
  };
  struct TSend;
  qint64 Now() const;
  bool RunOne(std::unique_lock<std::mutex> &lock);
  int FireTimers();

  const std::thread::id FMainThread;
  const bool FManualClock;
  qint64 FManualNow = 0;
  mutable std::mutex FMutex;
  std::condition_variable FQueued;
  std::deque<std::function<void()>> FQueue;
  std::map<int, TTimer> FTimers;
  int FNextTimer = 1;
  bool FShutdown = false;
};
