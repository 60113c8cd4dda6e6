// The script thread registry.
#include "script/host/thread/uScriptManage.h"

#include <QFile>

#include "common/uAppInfo.h"
#include "common/uPublicFuncFile.h"
#include "platform/uRtl.h"
#include "script/host/thread/uMainThread.h"

// Keeps the list of registered script threads and links each to the handlers of the whole program.
// AddThread gives a thread its id and hooks, the thread then reports its output and its end
// through them, and ThreadTerminated takes it off the list. Lookups, stops and the progress timer
// work on a copy of the list, so no callback or Stop runs under FLock. The hooks hold weak
// references, so they keep neither the registry nor a thread alive.
TSScripterPtr TSScripter::Create(const QString &textOrPath, const QString &name) {
  TSScripterPtr thread = Make<TSScripter>(name, QString(), QString(), TDoScriptPtr());
  thread->LoadTextOrPath(textOrPath);
  return thread;
}

TScriptManage::~TScriptManage() {
  std::vector<TSScripterPtr> threads;
  {
    std::lock_guard<std::mutex> lock(FLock);
    threads.swap(FThreads);
  }
  // By now no weak reference to the registry can be locked, so output and ends that these threads
  // still report are dropped.
  for (const TSScripterPtr &thread : threads) {
    thread->Stop();
  }
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (FTimer != 0 && dispatcher) {
    dispatcher->RemoveTimer(FTimer);
  }
}

TSScripterPtr TScriptManage::AddThread(const TSScripterPtr &thread) {
  if (!thread) {
    return thread;
  }
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (dispatcher && !dispatcher->IsMainThread()) {
    dispatcher->Send([&] { AddThread(thread); });  // the timer belongs to the main thread
    return thread;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Starts at the count plus one and climbs past the ids in use: with ids 1 and 3 it starts at 3
    // and ends at 4. The id of an ended thread can come back: when 2 leaves a list of 1 and 2, the
    // next thread is 2 again.
    int id = static_cast<int>(FThreads.size()) + 1;
    for (const TSScripterPtr &t : FThreads) {
      if (t->Id() >= id) {
        id = t->Id() + 1;
      }
    }
    thread->FId.store(id);
    FThreads.push_back(thread);
  }
  const std::weak_ptr<TScriptManage> registry = weak_from_this();
  thread->IncludePathHook = &TScriptManage::LoadIncludePaths;
  // Children inherit this handler: their output belongs to this thread
  // (while someone still holds it).
  const std::weak_ptr<TSScripter> registered = thread;
  thread->OnOutput = [registry, registered](const TDoScriptPtr &from, const QString &text, bool isError) {
    const std::shared_ptr<TScriptManage> self = registry.lock();
    const TSScripterPtr owner = registered.lock();
    if (self && owner && self->OnOutput) {
      self->OnOutput(owner, from, text, isError);
    }
  };
  thread->OnTerminate = [registry](const TDoScriptPtr &t) {
    if (const std::shared_ptr<TScriptManage> self = registry.lock()) {
      self->ThreadTerminated(std::static_pointer_cast<TSScripter>(t));
    }
  };
  SetTimerRunning(true);
  return thread;
}

void TScriptManage::ThreadTerminated(const TSScripterPtr &thread) {
  // The ending thread is still listed, so a count of 1 means it is the last. The timer stops
  // before the event, because a handler that registers a new thread turns it on again.
  if (Count() < 2) {
    SetTimerRunning(false);
  }
  if (OnThreadEnd) {
    try {
      OnThreadEnd(thread, thread->StopRequested());
    } catch (...) {
    }
  }
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FThreads.rbegin(); it != FThreads.rend(); ++it) {
    if ((*it)->Id() == thread->Id()) {
      // base() of a reverse iterator points one element further on, so the step by next makes it
      // name the found thread. The caller's reference keeps the thread alive, so it is not
      // destroyed under the lock.
      FThreads.erase(std::next(it).base());
      break;
    }
  }
}

void TScriptManage::SetTimerRunning(bool running) {
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (FTimer != 0 && dispatcher) {
    dispatcher->SetTimerEnabled(FTimer, running);
  }
}

void TScriptManage::SetProgressEvent(TProgressEvent callback) {
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FProgress = callback;
  }
  if (!callback) {
    if (FTimer != 0 && dispatcher) {
      dispatcher->RemoveTimer(FTimer);
    }
    FTimer = 0;
    return;
  }
  // A new callback set over an old one keeps the existing timer; its next tick picks the callback
  // up from FProgress.
  if (FTimer == 0 && dispatcher) {
    const std::weak_ptr<TScriptManage> registry = weak_from_this();
    FTimer = dispatcher->AddTimer(1000, [registry] {
      if (const std::shared_ptr<TScriptManage> self = registry.lock()) {
        self->ProgressTimer();
      }
    });
    SetTimerRunning(Count() > 0);
  }
}

void TScriptManage::ProgressTimer() {
  TProgressEvent progress;
  std::vector<TSScripterPtr> threads;
  {
    std::lock_guard<std::mutex> lock(FLock);
    progress = FProgress;
    threads = FThreads;
  }
  if (!progress) {
    return;
  }
  for (const TSScripterPtr &thread : threads) {
    const THttpThread::TFigures figures = thread->Figures();
    if (figures.SpeedText.isEmpty()) {
      continue;
    }
    try {
      progress(thread, figures.SpeedText, figures.Progress);
    } catch (...) {
      // One callback's failure does not stop the walk.
    }
  }
}

void TScriptManage::StopThread(int value) {
  std::vector<TSScripterPtr> threads = Threads();
  TSScripterPtr found;
  for (const TSScripterPtr &t : threads) {
    if (value == -1) {
      t->Stop();
    } else if (!found && t->Id() == value) {
      found = t;
    }
  }
  if (value == -1) {
    return;
  }
  // Ids first, then handles: the two ranges never meet.
  for (size_t i = 0; !found && value >= 0 && i < threads.size(); ++i) {
    if (threads[i]->Handle() == value) {
      found = threads[i];
    }
  }
  if (found) {
    found->Stop();
  }
}

int TScriptManage::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FThreads.size());
}

std::vector<TSScripterPtr> TScriptManage::Threads() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FThreads;
}

TSScripterPtr TScriptManage::FindThread(int id) const {
  for (const TSScripterPtr &t : Threads()) {
    if (t->Id() == id) {
      return t;
    }
  }
  return TSScripterPtr();
}

QString TScriptManage::GetThreadName(int value) const {
  const std::vector<TSScripterPtr> threads = Threads();
  for (const TSScripterPtr &t : threads) {
    if (t->Id() == value) {
      return t->Name();
    }
  }
  for (const TSScripterPtr &t : threads) {
    if (value >= 0 && t->Handle() == value) {
      return t->Name();
    }
  }
  return QString();
}

int TScriptManage::GetThreadId(const QString &name) const {
  for (const TSScripterPtr &t : Threads()) {
    if (t->Name() == name) {
      return t->Id();
    }
  }
  return 0;
}

int TScriptManage::GetThreadHandle(const Variant &value) const {
  const QString text = VarToStr(value);
  bool isNumber = false;
  const int n = text.toInt(&isNumber);
  // A positive number is looked up as an id only: "5" gives 0 when no thread has id 5, even if one
  // is named 5. Texts such as "0", "-3" or "2147483648", which does not fit an int, are tried as
  // names.
  if (isNumber && n > 0) {
    const TSScripterPtr t = FindThread(n);
    return t ? t->Handle() : 0;
  }
  for (const TSScripterPtr &t : Threads()) {
    if (t->Name() == text) {
      return t->Handle();
    }
  }
  return 0;
}

void TScriptManage::LoadIncludePaths(QStringList &folders) {
  // Cleared first, so a missing or unreadable file leaves an empty list rather than the caller's
  // old folders.
  folders.clear();
  const QString path = AppDir() + QStringLiteral("include_path.txt");
  if (!QFile::exists(path)) {
    return;
  }
  QString text;
  try {
    text = readfile(path, CHARSET_DETECT);
  } catch (const std::exception &) {
    return;
  }
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    QString folder = line;
    folder.remove(QLatin1Char('\r'));
    // Trim only decides whether the line is blank; a folder keeps its leading and trailing spaces.
    if (!Trim(folder).isEmpty()) {
      folders.append(folder);
    }
  }
}

namespace {
std::mutex gRegistryLock;
std::shared_ptr<TScriptManage> &RegistrySlot() {
  static auto *slot = new std::shared_ptr<TScriptManage>;  // outlives every static object
  return *slot;
}
}  // namespace

std::shared_ptr<TScriptManage> ScriptManage() {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  std::shared_ptr<TScriptManage> &slot = RegistrySlot();
  if (!slot) {
    slot = std::make_shared<TScriptManage>();
  }
  return slot;
}

void FreeScriptManage() {
  std::shared_ptr<TScriptManage> registry;
  {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    // Only the slot is emptied under the lock. If this was the last reference, the registry is
    // destroyed after the inner block, so stopping its threads does not hold up callers of
    // ScriptManage.
    registry.swap(RegistrySlot());
  }
}
