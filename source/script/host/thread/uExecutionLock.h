// The execution lock of a script thread: whoever runs statements of the
// thread's script holds it (the thread itself, or another thread running a
// start or finish callback in it), so two threads never run one script at
// once. Every call that waits (for the main thread, for another thread, for
// time, for the network, for a dialog) runs inside a TBlockingScope, which
// lets the lock go for the wait and takes it again afterwards.
//
// A thread holds at most one execution lock at a time: code that must run in
// another script's lock (a callback into the parent) first leaves its own.
// So the execution locks never wait on each other in a circle, and no thread
// waits for the main thread while it holds one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TExecutionLock {
 public:
  TExecutionLock() = default;
  TExecutionLock(const TExecutionLock &) = delete;
  TExecutionLock &operator=(const TExecutionLock &) = delete;

  // Takes the lock; the holding thread may take it again. With a cancel
  // flag, gives up (false) once the flag is set and WakeWaiters was called.
  bool Enter(const std::atomic<bool> *cancel = nullptr);
  void Leave();
  // Lets the threads waiting in Enter look at their cancel flags.
  void WakeWaiters();
  bool HeldByCurrentThread() const;

 private:
  friend class TBlockingScope;
  void EnterFor(std::thread::id self, int depth);

  mutable std::mutex FMutex;
  std::condition_variable FFree;
  std::thread::id FOwner;
  int FDepth = 0;
};

// The lock held for a scope; Held() is false when the cancel flag ended the
// wait.
class TExecutionLockGuard {
 public:
  explicit TExecutionLockGuard(TExecutionLock &lock, const std::atomic<bool> *cancel = nullptr)
      : FLock(lock), FHeld(lock.Enter(cancel)) {}
  ~TExecutionLockGuard() {
    if (FHeld) {
      FLock.Leave();
    }
  }
  TExecutionLockGuard(const TExecutionLockGuard &) = delete;
  TExecutionLockGuard &operator=(const TExecutionLockGuard &) = delete;
  bool Held() const { return FHeld; }

 private:
  TExecutionLock &FLock;
  bool FHeld;
};

// Releases the execution lock the calling thread holds (if any) for the
// scope and takes it back at the end, at the same depth.
class TBlockingScope {
 public:
  TBlockingScope();
  ~TBlockingScope();
  TBlockingScope(const TBlockingScope &) = delete;
  TBlockingScope &operator=(const TBlockingScope &) = delete;

 private:
  TExecutionLock *FLock = nullptr;
  int FDepth = 0;
};
