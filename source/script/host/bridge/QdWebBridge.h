// The program's view of page JavaScript values: the objects, arrays and
// functions that pages hand to the program (TPageObject, made by the
// browser control), the wrapper TJScriptArray that keeps one of them, and
// the free functions that look a member up by name and invoke it on any
// late-bound object.
//
// A page object is a copy of the object's own members as the object had
// them when it reached the program (or at its last Refresh), plus a way
// back into the page: member values that are objects or functions are page
// objects themselves. Reading and enumerating work on that copy, on any
// thread, and never run page code (a function-valued member reads as a
// function object; it is not called). Page values are untrusted data: they
// are never evaluated as code.
//
// Calls into the page belong to the main thread and are asynchronous there:
// Call returns at once and the page's answer arrives later through Done.
// From any other thread the free functions and Invoke hand the call to the
// main thread and wait for the answer (at most PageCallWaitMs), so a worker
// may take a page function's result while the main thread keeps serving
// pages. Objects of a page that has navigated away or closed fail quietly:
// reads give nothing, calls report Gone and raise nothing.
//
// A page object's last reference must be dropped on the main thread; the
// wrapper TJScriptArray hands its reference there when freed elsewhere.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/uVariant.h"

// How long a thread other than the main thread waits for a page's answer.
constexpr int PageCallWaitMs = 10000;

// Implementations are always owned by a shared_ptr (make_shared).
class TPageObject : public TDispatchObject, public std::enable_shared_from_this<TPageObject> {
 public:
  enum TPageKind { pkObject, pkArray, pkFunction };
  struct TCallResult {
    bool Ok = false;    // the page ran the call; Value is its result
    bool Gone = false;  // the page (or the frame) that held the object is gone
    Variant Value;
    QString Error;  // the page's exception message, or why the call did not run
  };
  using TCallDone = std::function<void(const TCallResult &Result)>;
  using TRefreshDone = std::function<void(bool Ok)>;

  virtual TPageKind PageKind() const = 0;
  // False once the document that held the object has gone.
  virtual bool Alive() const = 0;
  // The member's value in the copy; false when the object has no such
  // member. May raise EOleError when the read itself failed. Any thread.
  virtual bool ReadMember(const QString &Name, Variant &Value) const = 0;
  // The own enumerable members in the page's order (the indexes of an
  // array). Any thread.
  virtual QStringList MemberNames() const = 0;
  // Calls member Name with this = the object. For a function object the
  // name "call" calls the function itself, Args[0] being its this. Main
  // thread only; Done (may be empty) runs later on the main thread, exactly
  // once, also when the page has gone.
  virtual void Call(const QString &Name, const TVariantList &Args, TCallDone Done) = 0;
  // Reads the members afresh from the page (for values the page may have
  // changed since). Main thread only; Done runs later, false when the page
  // has gone.
  virtual void Refresh(TRefreshDone Done) = 0;

  // Late-bound access for scripts and the free functions below: property
  // get reads the copy (a missing member raises "Member not found"); method
  // calls a function-valued member (or, for "call" of a function, the
  // function) as Call does, waiting for the answer off the main thread and
  // answering Empty at once on it; method on a member that is no function
  // gives its value when no arguments are passed. Property put is not
  // supported ("Not implemented"). Member ids are stable per name.
  int GetIDOfName(const QString &name) override;
  Variant Invoke(int id, TInvokeKind kind, const TVariantList &args) override;
  QString TypeName() const override { return QStringLiteral("JScriptTypeInfo"); }

 private:
  mutable std::mutex FIdLock;
  QStringList FIds;
};
using TPageObjectRef = std::shared_ptr<TPageObject>;

// True on the thread of the application object (false without one).
bool IsMainThread();

// Calls member Name of Object (see TPageObject::Call). On the main thread
// the call starts and this returns at once with Ok and an Empty value (the
// page's answer goes to nobody); elsewhere it waits for the page's answer,
// at most WaitMs, and a time-out gives Ok false with the error "timeout".
TPageObject::TCallResult PageCall(const TPageObjectRef &Object, const QString &Name, const TVariantList &Args,
                                  int WaitMs = PageCallWaitMs);

// Runs Work later on the main thread (from any thread); false without an
// application object.
bool PostToMainThread(std::function<void()> Work);

// Drops Ref on the main thread: at once there (or without an application
// object), else later, handed over through the application's event queue.
void ReleaseOnMainThread(TDispatchRef Ref);

// Invocation kinds of DispInvokeID: 0 method, 1 property get, 2 property
// put, 3 constructor; any other value sends no flags (and so fails).
enum DispInvokeKind : int { dikMethod = 0, dikPropertyGet = 1, dikPropertyPut = 2, dikConstruct = 3 };

// The page object a variant holds; empty for every other value.
TPageObjectRef VarToDispatchEx(const Variant &Value);
bool VarIsJSObject(const Variant &Value);

// The free functions work on every late-bound object; page objects answer
// with the rules above. "Raise" chooses between an exception (EOleError,
// the system's text for the result code as its message; EfsOleCallError
// with the page's message as Description for a page exception) and a quiet
// false.
bool DispGetIDOfName(const TDispatchRef &Disp, const QString &Name, int &Id, bool Raise);
bool DispInvokeID(const TDispatchRef &Disp, int Id, int Kind, Variant &Result, bool Raise, const TVariantList &Args);
bool DispInvokeName(const TDispatchRef &Disp, const QString &Name, int Kind, Variant &Result, bool Raise,
                    const TVariantList &Args);
bool DispCallMethod(const TDispatchRef &Disp, const QString &Name, const TVariantList &Args, Variant &Result,
                    bool Raise);
bool DispCallWithArg(const TDispatchRef &Disp, const QString &Name, const Variant &Arg, Variant &Result, bool Raise);
bool DispCallNoArgs(const TDispatchRef &Disp, const QString &Name, bool Raise, Variant &Result);
// Invokes member "call" of a page function: Args[0] becomes its this (the
// program's callers pass "_"), the rest its arguments.
bool DispCallFunction(const TDispatchRef &Fn, const TVariantList &Args, Variant &Result, bool Raise);
bool DispCallFunctionNoArgs(const TDispatchRef &Fn, bool Raise, Variant &Result);
void ConcatOleArrays(const TVariantList &A, const TVariantList &B, TVariantList &Result);

// Keeps one page object for later use. An empty wrapper (the value was no
// page object) reads nothing, enumerates nothing and calls nothing. Made and
// used on any thread; its page object is released on the main thread.
class TJScriptArray {
 public:
  explicit TJScriptArray(const Variant &Value);
  ~TJScriptArray();
  TJScriptArray(const TJScriptArray &) = delete;
  TJScriptArray &operator=(const TJScriptArray &) = delete;

  using TForEachCallback = std::function<void(const QString &Name, const Variant &Value, bool &Stop)>;
  // Every member of the copy in the page's order; a member that cannot be
  // read is passed over; Stop ends the walk.
  void ForEach(const TForEachCallback &Callback) const;
  // The member's value; Null for a member the object does not have, for an
  // empty wrapper and for an object whose page has gone. Other read
  // failures raise EOleError.
  void GetValue(const QString &Name, Variant &Result) const;
  // DispInvokeName of the wrapped object with kind 0.
  bool CallMethod(const QString &Name, const TVariantList &Args, Variant &Result, bool Raise);
  // Re-reads the object's members from its page (main thread; see
  // TPageObject::Refresh). Done gets false at once for an empty wrapper.
  void Refresh(TPageObject::TRefreshDone Done);

  const TPageObjectRef &Object() const { return FObject; }
  bool IsEmpty() const { return !FObject; }

 private:
  TPageObjectRef FObject;
};
