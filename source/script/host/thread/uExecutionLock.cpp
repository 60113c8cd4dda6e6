// The execution lock: a re-entrant lock whose holder can hand it back for a
// wait and take it again at the same depth.
#include "script/host/thread/uExecutionLock.h"

#include <vector>

namespace {

// The execution locks the calling thread holds, innermost last; a lock
// released by a blocking scope leaves the list until the scope ends.
thread_local std::vector<TExecutionLock *> tHeld;

}  // namespace

bool TExecutionLock::Enter(const std::atomic<bool> *cancel) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(FMutex);
  if (FOwner == self && FDepth > 0) {
    ++FDepth;
    tHeld.push_back(this);
    return true;
  }
  FFree.wait(lock, [&] { return FDepth == 0 || (cancel && cancel->load()); });
  if (FDepth != 0) {
    return false;
  }
  FOwner = self;
  FDepth = 1;
  tHeld.push_back(this);
  return true;
}

void TExecutionLock::EnterFor(std::thread::id self, int depth) {
  std::unique_lock<std::mutex> lock(FMutex);
  FFree.wait(lock, [&] { return FDepth == 0; });
  FOwner = self;
  FDepth = depth;
}

void TExecutionLock::Leave() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FDepth == 0 || FOwner != std::this_thread::get_id()) {
      return;
    }
    for (auto it = tHeld.rbegin(); it != tHeld.rend(); ++it) {
      if (*it == this) {
        tHeld.erase(std::next(it).base());
        break;
      }
    }
    if (--FDepth > 0) {
      return;
    }
    FOwner = std::thread::id();
  }
  FFree.notify_all();
}

void TExecutionLock::WakeWaiters() {
  { std::lock_guard<std::mutex> lock(FMutex); }
  FFree.notify_all();
}

bool TExecutionLock::HeldByCurrentThread() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FDepth > 0 && FOwner == std::this_thread::get_id();
}

TBlockingScope::TBlockingScope() {
  if (tHeld.empty()) {
    return;
  }
  FLock = tHeld.back();
  {
    std::lock_guard<std::mutex> lock(FLock->FMutex);
    FDepth = FLock->FDepth;
    FLock->FDepth = 0;
    FLock->FOwner = std::thread::id();
  }
  // The lock's entries leave the list while it is handed back.
  for (int i = 0; i < FDepth && !tHeld.empty() && tHeld.back() == FLock; ++i) {
    tHeld.pop_back();
  }
  FLock->FFree.notify_all();
}

TBlockingScope::~TBlockingScope() {
  if (!FLock) {
    return;
  }
  FLock->EnterFor(std::this_thread::get_id(), FDepth);
  for (int i = 0; i < FDepth; ++i) {
    tHeld.push_back(FLock);
  }
}
