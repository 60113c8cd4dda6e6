// Child threads of a script thread: runthread, waitthread, the start and
// finish callbacks into the parent's script, and the waits of a thread.
//
// The children table maps a name (an anonymous child: its handle as decimal
// text) to the latest child of that name, and keeps every child that has
// not ended, so that a child replaced under its name is still stopped with
// its parent. A child removes only its own entry. The table's lock is held
// for each change or walk, never while waiting.
#include <chrono>

#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uDoScriptHost.h"

TDoScriptPtr TDoScript::RunThread(const QString &textOrPath, const QString &name, const QString &onStart,
                                  const QString &onOver, bool startNow) {
  const TDoScriptPtr self = Self();
  TDoScriptPtr child = ChildFactory ? ChildFactory(textOrPath, name, onStart, onOver, self)
                                    : Create(textOrPath, name, onStart, onOver, self);
  if (!child) {
    return child;
  }
  child->IncludePathHook = IncludePathHook;
  child->OnOutput = OnOutput;
  child->ChildFactory = ChildFactory;
  child->RegisterFunctionsHook = RegisterFunctionsHook;
  child->FTableKey = name.isEmpty() ? QString::number(child->Handle()) : name;
  child->FReferenceHandle.store(TDoScriptHost::NewThreadReference(child));
  {
    std::lock_guard<std::mutex> lock(FChildrenLock);
    FChildByName.insert(child->FTableKey, child);
    FLiveChildren.push_back(child);
  }
  if (StopRequested()) {
    child->FLinked.store(false);
    child->Stop();
  }
  if (startNow) {
    child->Start();
  }
  return child;
}

void TDoScript::RemoveChild(TDoScript *child) {
  {
    std::lock_guard<std::mutex> lock(FChildrenLock);
    auto named = FChildByName.find(child->FTableKey);
    if (named != FChildByName.end() && named->get() == child) {
      FChildByName.erase(named);
    }
    for (auto it = FLiveChildren.begin(); it != FLiveChildren.end(); ++it) {
      if (it->get() == child) {
        FLiveChildren.erase(it);
        break;
      }
    }
  }
  FChildrenChanged.notify_all();
}

int TDoScript::ChildCount() const {
  std::lock_guard<std::mutex> lock(FChildrenLock);
  return static_cast<int>(FLiveChildren.size());
}

void TDoScript::WaitThread(const QString &name) {
  TBlockingScope released;
  std::unique_lock<std::mutex> lock(FChildrenLock);
  if (!name.isEmpty()) {
    if (!FChildByName.contains(name)) {
      return;
    }
    FChildrenChanged.wait(lock, [&] { return StopRequested() || !FChildByName.contains(name); });
    return;
  }
  FChildrenChanged.wait(lock, [&] { return StopRequested() || FLiveChildren.empty(); });
}

void TDoScript::SleepChecked(int ms) {
  if (ms <= 0) {
    return;
  }
  TBlockingScope released;
  std::unique_lock<std::mutex> lock(FSleepLock);
  FSleepWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return StopRequested(); });
}

void TDoScript::RunInScript(const std::function<void(TfsScript *)> &work, const std::atomic<bool> *cancel) {
  TBlockingScope released;  // a thread holds one execution lock at a time
  TExecutionLockGuard lock(FExecLock, cancel);
  if (!lock.Held() || FScriptDone || !FScript->IsRunning()) {
    return;
  }
  THandleDomainScope domain(*FDomain);
  try {
    work(FScript.get());
  } catch (...) {
    // Errors of a callback are the callback's.
  }
}

void TDoScript::CallOnStart() {
  if (FOnStart.isEmpty() || !FLinked.load()) {
    return;
  }
  const TDoScriptPtr parent = FParent.lock();
  if (!parent || parent->StopRequested()) {
    return;
  }
  parent->RunInScript(
      [&](TfsScript *script) {
        if (TfsProcVariable *proc = FindScriptProc(script, FOnStart)) {
          script->CallProcVariable(proc, QList<Variant>{Variant(ReferenceHandle())});
        }
      },
      &FStopRequested);
}
