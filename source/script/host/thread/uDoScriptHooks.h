// What the script library needs from the script thread it runs on, in one
// place: how a script's integer reaches an object the library made or was
// given, and what happens around a call that waits (a process, the main
// thread). The objects live in the handle table, in the calling thread's
// domain; a script thread with an execution lock installs the wait hook.
#pragma once

#include <QString>

#include "platform/uHandleTable.h"
#include "platform/uVariant.h"

class TfsMethodCall;
class TfsScript;

// Hands a new object to the calling thread's script: the thread owns it
// (freed when the thread ends unless the script frees it first). The handle.
int NewScriptObject(TObject *object);
// The handle a script value stands for: integers only, 0 for anything else.
int ScriptHandleOf(const Variant &value);
// The live object of a handle when it is a T, kept alive while the
// reference is held (read it with .As<T>()); empty for 0, a stale, forged or
// foreign handle, or an object of another class.
TObjectRef FindScriptObjectBase(int handle);
template <class T>
TObjectRef FindScriptObject(int handle) {
  TObjectRef ref = FindScriptObjectBase(handle);
  return ref.As<T>() ? ref : TObjectRef();
}
template <class T>
TObjectRef FindScriptObject(const Variant &value) {
  return FindScriptObject<T>(ScriptHandleOf(value));
}
// The same, raising EInvalidPointer "Invalid object reference" for a
// non-zero handle that names no T; empty for 0.
[[noreturn]] void RaiseInvalidScriptObject();
template <class T>
TObjectRef RequireScriptObject(int handle) {
  if (handle == 0) {
    return TObjectRef();
  }
  TObjectRef object = FindScriptObject<T>(handle);
  if (!object) {
    RaiseInvalidScriptObject();
  }
  return object;
}
// Frees an object the script holds; false (nothing freed) for 0, a handle
// that is gone, or an object something else owns.
bool FreeScriptObject(int handle);

// Around a call that waits: the thread of script may let others run its
// script's callbacks meanwhile (it releases its execution lock when waiting
// is true and takes it back when false). The hook runs on the waiting
// thread; nullptr (the default) does nothing.
using TScriptWaitHook = void (*)(TfsScript *script, bool waiting);
void SetScriptWaitHook(TScriptWaitHook hook);

class TScriptWaitGuard {
 public:
  explicit TScriptWaitGuard(const TfsMethodCall &call);
  ~TScriptWaitGuard();
  TScriptWaitGuard(const TScriptWaitGuard &) = delete;
  TScriptWaitGuard &operator=(const TScriptWaitGuard &) = delete;

 private:
  TfsScript *FScript;
  TScriptWaitHook FHook;
};
