// The script object of a script thread's HTTP client: "_Get" and "GET" of
// its script, _GET() of the thread, the instances of the script class
// THttpGet.
//
// Threads. Scripts of other threads reach the object too (through _GET()),
// so every use of the client goes through Use(), which holds the client's
// lock: the owning thread holds it for each of its requests, a script of
// any thread for each member it reads or writes. A wait for the lock lets
// the caller's execution lock go, and no one waits for an execution lock
// while holding a client's. The thread resets its client in place
// (THttpThread::Clear), so the object always names the live client; once
// the thread is destroyed, the object names nothing and Use() runs
// nothing.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/uHandleTable.h"

class TDoScript;

class THttpGetObject : public TObject {
 public:
  explicit THttpGetObject(TDoScript *thread) : FThread(thread) {}
  QString ClassName() const override { return QStringLiteral("THttpGet"); }

  // Runs work with the thread whose client this is, under the client's
  // lock. False, and nothing run, when the thread is gone or cancel was set
  // while waiting. What work raises reaches the caller.
  bool Use(const std::function<void(TDoScript &thread)> &work, const std::atomic<bool> *cancel);
  // The thread is going: later uses run nothing. Waits for a use in
  // progress.
  void Detach();

 private:
  bool Acquire(const std::atomic<bool> *cancel);
  void Release();

  std::mutex FMutex;
  std::condition_variable FFree;
  bool FBusy = false;  // under FMutex: someone uses the client
  TDoScript *FThread;  // read and written by whoever holds the client
};
