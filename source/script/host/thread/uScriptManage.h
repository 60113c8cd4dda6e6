// The registry of the script threads the program starts for pages, the
// reader, the site icons and the update check (TScriptManage, the one
// ScriptManage): ids, the routing of their output and their end to the
// events the main window installs, the include folders of include_path.txt,
// progress once a second, and stopping by id, by handle or all at once.
// Threads that scripts start for themselves are not registered.
//
// Threads. The list is guarded by the registry's own mutex, held only to
// change or copy it; events, callbacks and Stop run holding no lock.
// Registration, the end of a thread, the timer and the events run on the
// main thread (AddThread called elsewhere is carried there). Lookups give
// shared references, valid after the thread has left the registry.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/uVariant.h"
#include "script/host/thread/uDoScript.h"

// A registered thread: a script thread with a registry id (0 until then).
class TSScripter : public TDoScript {
 public:
  TSScripter(TMake make, const QString &name, const QString &onStart, const QString &onOver, const TDoScriptPtr &parent)
      : TDoScript(make, name, onStart, onOver, parent) {}
  // A thread for a script text or file, as TDoScript::Create.
  static std::shared_ptr<TSScripter> Create(const QString &textOrPath, const QString &name = QString());
  int Id() const { return FId.load(); }

 private:
  friend class TScriptManage;
  std::atomic<int> FId{0};
};
using TSScripterPtr = std::shared_ptr<TSScripter>;

class TScriptManage : public std::enable_shared_from_this<TScriptManage> {
 public:
  // After a registered thread's body ended, with whether it had been told to
  // stop; then it leaves the registry. Main thread.
  using TThreadEndEvent = std::function<void(const TSScripterPtr &thread, bool terminated)>;
  // Output of a registered thread or of one of its children (from): thread
  // is the registered one it belongs to.
  using TOutputEvent =
      std::function<void(const TSScripterPtr &thread, const TDoScriptPtr &from, const QString &text, bool isError)>;
  // Every second, for each registered thread with a transfer under way: its
  // speed text and its progress (percent with two decimals, -1 unknown).
  using TProgressEvent = std::function<void(const TSScripterPtr &thread, const QString &speed, double progress)>;

  TScriptManage() = default;
  // Stops every registered thread (without waiting) and ends the timer.
  ~TScriptManage();
  TScriptManage(const TScriptManage &) = delete;
  TScriptManage &operator=(const TScriptManage &) = delete;

  // Set on the main thread before threads are registered.
  TThreadEndEvent OnThreadEnd;
  TOutputEvent OnOutput;

  // Registers a thread before its creator starts it: its id, and the
  // registry's include-path hook, output and end handlers.
  TSScripterPtr AddThread(const TSScripterPtr &thread);
  // -1 stops every registered thread; otherwise the first whose id is
  // value, else (value >= 0) the first whose handle is value.
  void StopThread(int value);
  // No callback: the timer goes; a callback: the timer is made (1000 ms,
  // running while threads are registered). Main thread.
  void SetProgressEvent(TProgressEvent callback);
  int Count() const;
  // Name of the first thread whose id, else (value >= 0) whose handle, is
  // value; empty when none.
  QString GetThreadName(int value) const;
  // Id of the first thread named name exactly; 0 when none.
  int GetThreadId(const QString &name) const;
  // A positive integer text: the handle of the thread with that id; any
  // other text: the handle of the first thread of that name; 0 when none.
  int GetThreadHandle(const Variant &value) const;
  TSScripterPtr FindThread(int id) const;
  std::vector<TSScripterPtr> Threads() const;

  // The include folders of AppDir + "include_path.txt", one a line.
  static void LoadIncludePaths(QStringList &folders);
  // The timer's work (called by the timer; tests may call it).
  void ProgressTimer();

 private:
  void ThreadTerminated(const TSScripterPtr &thread);
  void SetTimerRunning(bool running);

  mutable std::mutex FLock;
  std::vector<TSScripterPtr> FThreads;
  TProgressEvent FProgress;
  int FTimer = 0;  // main thread only
};

// The process's registry, made on first use.
std::shared_ptr<TScriptManage> ScriptManage();
// Lets the process's registry go (the end of the program); the next
// ScriptManage() makes a new one.
void FreeScriptManage();
