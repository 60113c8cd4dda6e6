// The main-thread dispatcher over Qt's event loop.
#include "shell/window/uMainDispatcher.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "script/host/bridge/QdWebBridge.h"

namespace {

// Posts from several threads go one at a time: Qt guards its event queue
// with a lock of its own that thread checkers do not see, so ours orders
// the posters for them (and costs nothing that Qt's lock does not).
std::mutex PostLock;

bool PostOne(std::function<void()> Work) {
  std::lock_guard<std::mutex> lock(PostLock);
  return PostToMainThread(std::move(Work));
}

}  // namespace

TQtMainThreadDispatcher::TQtMainThreadDispatcher() = default;

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() {
  FShutdown = true;
}

bool TQtMainThreadDispatcher::IsMainThread() const {
  return ::IsMainThread();
}

bool TQtMainThreadDispatcher::Send(std::function<void()> work) {
  if (FShutdown) {
    return false;
  }
  if (IsMainThread()) {
    work();
    return true;
  }
  struct TState {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
  };
  auto state = std::make_shared<TState>();
  const bool posted = PostOne([state, work = std::move(work)]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    work = nullptr;  // what it holds goes on the main thread
    std::lock_guard<std::mutex> lock(state->Lock);
    state->Error = error;
    state->Finished = true;
    state->Done.notify_all();
  });
  if (!posted) {
    return false;
  }
  std::unique_lock<std::mutex> lock(state->Lock);
  // After a shutdown the event loop may never serve the work: stop waiting.
  while (!state->Done.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->Finished; })) {
    if (FShutdown) {
      return false;
    }
  }
  if (state->Error) {
    std::rethrow_exception(state->Error);
  }
  return true;
}

bool TQtMainThreadDispatcher::Post(std::function<void()> &&work) {
  if (FShutdown) {
    return false;
  }
  return PostOne(std::move(work));
}

int TQtMainThreadDispatcher::AddTimer(int intervalMs, std::function<void()> tick) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(intervalMs);
  QObject::connect(timer.get(), &QTimer::timeout, [tick = std::move(tick)] { tick(); });
  const int id = FNextTimer++;
  FTimers[id] = std::move(timer);
  return id;
}

void TQtMainThreadDispatcher::SetTimerEnabled(int id, bool enabled) {
  const auto it = FTimers.find(id);
  if (it == FTimers.end()) {
    return;
  }
  if (enabled) {
    it->second->start();
  } else {
    it->second->stop();
  }
}

void TQtMainThreadDispatcher::RemoveTimer(int id) {
  FTimers.erase(id);
}

void TQtMainThreadDispatcher::Shutdown() {
  FShutdown = true;
}
