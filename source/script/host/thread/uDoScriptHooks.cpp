// The script library's objects and waits over the engine's handle table and
// the calling thread's script objects (see uDoScriptHooks.h).
#include "script/host/thread/uDoScriptHooks.h"

#include <atomic>

#include "script/engine/fs_iclassesrtti.h"
#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreteritems.h"

namespace {
std::atomic<TScriptWaitHook> gWaitHook{nullptr};
}  // namespace

int NewScriptObject(TObject *object) {
  if (!object) {
    return 0;
  }
  fsAdoptScriptObject(object);
  return object->Handle();
}

int ScriptHandleOf(const Variant &value) {
  return fsHandleOfValue(value);
}

TObjectRef FindScriptObjectBase(int handle) {
  return HandleTable::Lookup(handle);
}

void RaiseInvalidScriptObject() {
  throw EInvalidPointer(fsconst::SInvalidObject);
}

bool FreeScriptObject(int handle) {
  try {
    return fsFreeScriptObject(handle);
  } catch (const Exception &) {
    return false;  // protected: its owner frees it
  }
}

void SetScriptWaitHook(TScriptWaitHook hook) {
  gWaitHook.store(hook);
}

TScriptWaitGuard::TScriptWaitGuard(const TfsMethodCall &call) : FScript(call.Script()), FHook(gWaitHook.load()) {
  if (FHook) {
    FHook(FScript, true);
  }
}

TScriptWaitGuard::~TScriptWaitGuard() {
  if (FHook) {
    FHook(FScript, false);
  }
}
