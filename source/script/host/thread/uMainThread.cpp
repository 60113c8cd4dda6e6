// The process's main-thread dispatcher and the queue dispatcher of tests and
// the script runner.
#include "script/host/thread/uMainThread.h"

#include <exception>

#include "script/host/thread/uExecutionLock.h"

namespace {

// Carries work from script threads to the one thread that made the dispatcher. Send and Post put
// work into one queue, and ProcessEvents takes it out while that thread pumps, firing due timers
// before and after. FMutex guards the queue and the timers and is let go while work or a tick
// runs, so both may call the dispatcher again. One condition variable serves the waiting senders
// and the idle pump.
std::mutex gDispatcherLock;
std::shared_ptr<TMainThreadDispatcher> &DispatcherSlot() {
  static auto *slot = new std::shared_ptr<TMainThreadDispatcher>;  // outlives every static object
  return *slot;
}

}  // namespace

void SetMainThreadDispatcher(std::shared_ptr<TMainThreadDispatcher> dispatcher) {
  std::lock_guard<std::mutex> lock(gDispatcherLock);
  DispatcherSlot() = std::move(dispatcher);
}

std::shared_ptr<TMainThreadDispatcher> MainThreadDispatcher() {
  std::lock_guard<std::mutex> lock(gDispatcherLock);
  return DispatcherSlot();
}

// ---- TQueueDispatcher ----

// One blocking call: the caller waits on it until the main thread ran it.
struct TQueueDispatcher::TSend {
  std::function<void()> Work;
  std::exception_ptr Error;
  bool Done = false;
  bool Ran = false;
};

TQueueDispatcher::TQueueDispatcher(bool manualClock)
    : FMainThread(std::this_thread::get_id()), FManualClock(manualClock) {}

TQueueDispatcher::~TQueueDispatcher() {
  Shutdown();
}

bool TQueueDispatcher::IsMainThread() const {
  return std::this_thread::get_id() == FMainThread;
}

qint64 TQueueDispatcher::Now() const {
  if (FManualClock) {
    return FManualNow;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TQueueDispatcher::Send(std::function<void()> work) {
  if (IsMainThread()) {
    if (FShutdown) {
      return false;
    }
    work();
    return true;
  }
  auto call = std::make_shared<TSend>();
  call->Work = std::move(work);
  // Declared before the lock on FMutex, so that mutex is let go before the destructor waits to
  // take the execution lock back; otherwise the pump could not go on.
  TBlockingScope released;  // the main thread may need this thread's script meanwhile
  std::unique_lock<std::mutex> lock(FMutex);
  if (FShutdown) {
    return false;
  }
  FQueue.push_back([call, this] {
    try {
      call->Work();
      call->Ran = true;
    } catch (...) {
      call->Error = std::current_exception();
    }
    // Done is set under FMutex, so the sender cannot miss it between its test and its sleep;
    // RunOne sends the wake-up afterwards.
    std::lock_guard<std::mutex> done(FMutex);
    call->Done = true;
  });
  FQueued.notify_all();
  FQueued.wait(lock, [&] { return call->Done; });
  lock.unlock();
  if (call->Error) {
    std::rethrow_exception(call->Error);
  }
  return call->Ran;
}

bool TQueueDispatcher::Post(std::function<void()> &&work) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FShutdown) {
      return false;
    }
    FQueue.push_back(std::move(work));
  }
  FQueued.notify_all();
  return true;
}

int TQueueDispatcher::AddTimer(int intervalMs, std::function<void()> tick) {
  std::lock_guard<std::mutex> lock(FMutex);
  const int id = FNextTimer++;
  // At least 1 ms: with an interval of 0, Due would never pass the target and AdvanceClock would
  // not end.
  FTimers[id] = TTimer{std::max(1, intervalMs), std::move(tick)};
  return id;
}

void TQueueDispatcher::SetTimerEnabled(int id, bool enabled) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto it = FTimers.find(id);
  // Enabling a timer that already runs changes nothing: with an interval of 1000 ms, enabled at
  // 5000 and again at 5400, it still falls due at 6000.
  if (it != FTimers.end() && it->second.Enabled != enabled) {
    it->second.Enabled = enabled;
    it->second.Due = Now() + it->second.Interval;
  }
}

void TQueueDispatcher::RemoveTimer(int id) {
  std::lock_guard<std::mutex> lock(FMutex);
  FTimers.erase(id);
}

// Runs the first queued work (lock held on entry and on return).
bool TQueueDispatcher::RunOne(std::unique_lock<std::mutex> &lock) {
  if (FQueue.empty()) {
    return false;
  }
  std::function<void()> work = std::move(FQueue.front());
  FQueue.pop_front();
  lock.unlock();
  try {
    work();
  } catch (...) {
    // Posted work owns its errors; nothing may end the main loop.
  }
  work = nullptr;  // what it holds goes on the main thread, outside the lock
  lock.lock();
  FQueued.notify_all();
  return true;
}

// Fires the due timers once each (lock not held).
int TQueueDispatcher::FireTimers() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    const qint64 now = Now();
    for (auto &[id, timer] : FTimers) {
      if (timer.Enabled && timer.Due <= now) {
        timer.Due += timer.Interval;
        // With an interval of 1000, due at 5000 and seen at 7300, the timer fires once; 6000 has
        // passed too, so it is next due at 8300. A manual clock keeps the 6000, as AdvanceClock
        // steps through the ticks one by one.
        if (!FManualClock && timer.Due <= now) {
          timer.Due = now + timer.Interval;  // late ticks are not made up
        }
        due.push_back(timer.Tick);
      }
    }
  }
  // The ticks are copies run without the lock, so a tick may add or remove timers, itself
  // included.
  for (const std::function<void()> &tick : due) {
    try {
      tick();
    } catch (...) {
    }
  }
  return static_cast<int>(due.size());
}

int TQueueDispatcher::ProcessEvents(int waitMs) {
  int count = FireTimers();
  std::unique_lock<std::mutex> lock(FMutex);
  if (FQueue.empty() && waitMs > 0) {
    qint64 wait = waitMs;
    if (!FManualClock) {
      for (const auto &[id, timer] : FTimers) {
        if (timer.Enabled) {
          wait = std::min(wait, std::max<qint64>(0, timer.Due - Now()));
        }
      }
    }
    FQueued.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !FQueue.empty(); });
  }
  // Only what is queued now: work that queues work does not starve timers.
  for (size_t n = FQueue.size(); n > 0 && RunOne(lock); --n) {
    ++count;
  }
  lock.unlock();
  return count + FireTimers();
}

bool TQueueDispatcher::RunUntil(const std::function<bool()> &done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return done();
    }
    // Waits 20 ms at most, so a condition that changes without queued work is still noticed soon.
    ProcessEvents(static_cast<int>(std::min<qint64>(left.count(), 20)));
  }
  return true;
}

void TQueueDispatcher::AdvanceClock(int ms) {
  const qint64 target = FManualNow + ms;
  // From 0, with a 1000 ms timer just enabled, a step of 2500 stops at 1000 and 2000, firing at
  // each, then at 2500, where nothing fires and the loop ends.
  for (;;) {
    qint64 next = target;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      for (const auto &[id, timer] : FTimers) {
        if (timer.Enabled && timer.Due <= target) {
          next = std::min(next, timer.Due);
        }
      }
      FManualNow = std::max(FManualNow, next);
    }
    if (FireTimers() == 0 && next == target) {
      break;
    }
  }
  std::lock_guard<std::mutex> lock(FMutex);
  FManualNow = target;
}

void TQueueDispatcher::Shutdown() {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FShutdown) {
    return;
  }
  // RunOne returns with the lock held, so no work can slip in between the empty queue and the
  // flag.
  while (RunOne(lock)) {
  }
  FShutdown = true;
  FTimers.clear();
  FQueued.notify_all();
}
