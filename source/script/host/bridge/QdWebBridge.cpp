// Page objects seen from the program: late-bound access, calls that wait
// off the main thread, the release on the main thread, and TJScriptArray.
#include "script/host/bridge/QdWebBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "script/engine/fs_idisp.h"

namespace {

const QString CallName = QStringLiteral("call");

// Raises the exception a failed page call stands for; a page that has gone
// raises nothing.
void RaiseForCall(const TPageObject::TCallResult &result) {
  if (result.Ok || result.Gone) {
    return;
  }
  if (result.Error == QLatin1String("timeout")) {
    throw EfsOleCallError(fsOleCodes::Unspecified, QStringLiteral("JavaScript"),
                          QStringLiteral("The page did not answer in time"));
  }
  throw EfsOleCallError(fsOleCodes::ExceptionOccurred, QStringLiteral("JavaScript"), result.Error);
}

TDispatchObject::TInvokeKind ToInvokeKind(int kind, bool &known) {
  known = true;
  switch (kind) {
    case dikMethod:
      return TDispatchObject::ikMethod;
    case dikPropertyGet:
      return TDispatchObject::ikPropertyGet;
    case dikPropertyPut:
      return TDispatchObject::ikPropertyPut;
    default:
      known = false;  // constructors and calls without flags: nothing answers them
      return TDispatchObject::ikMethod;
  }
}

// Work handed to the main thread: a queue under one lock (which also
// guards the making of the mailbox), drained when a plain event reaches the
// mailbox there. Only that lock orders the work between the threads, so
// thread checkers see every hand-over.
std::mutex MailboxLock;
std::deque<std::function<void()>> MailboxQueue;

class TMainThreadMailbox : public QObject {
 public:
  // Only the mailbox's own events are custom events here; the event itself
  // carries nothing.
  void customEvent(QEvent *) override {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(MailboxLock);
        if (MailboxQueue.empty()) {
          break;
        }
        work = std::move(MailboxQueue.front());
        MailboxQueue.pop_front();
      }
      work();
    }
  }
};
TMainThreadMailbox *Mailbox = nullptr;  // made by the first poster, lives as long as the process

}  // namespace

bool PostToMainThread(std::function<void()> Work) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    return false;
  }
  TMainThreadMailbox *mailbox = nullptr;
  QEvent *event = nullptr;
  {
    std::lock_guard<std::mutex> lock(MailboxLock);
    if (!Mailbox) {
      Mailbox = new TMainThreadMailbox;
      Mailbox->moveToThread(app->thread());
    }
    mailbox = Mailbox;
    MailboxQueue.push_back(std::move(Work));
    // Made under the lock that the delivery takes too, so that its making
    // is ordered before Qt deletes it on the main thread.
    event = new QEvent(QEvent::User);
  }
  QCoreApplication::postEvent(mailbox, event);
  return true;
}

bool IsMainThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int TPageObject::GetIDOfName(const QString &name) {
  Variant value;
  const bool known = (PageKind() == pkFunction && name == CallName) || ReadMember(name, value);
  if (!known) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(FIdLock);
  int id = FIds.indexOf(name);
  if (id < 0) {
    FIds.append(name);
    id = FIds.size() - 1;
  }
  return id;
}

Variant TPageObject::Invoke(int id, TInvokeKind kind, const TVariantList &args) {
  QString name;
  {
    std::lock_guard<std::mutex> lock(FIdLock);
    if (id < 0 || id >= FIds.size()) {
      throw EfsOleCallError(fsOleCodes::MemberNotFound);
    }
    name = FIds.at(id);
  }
  if (kind == ikPropertyPut) {
    throw EfsOleCallError(fsOleCodes::NotImplemented);
  }
  Variant value;
  const bool isCall = PageKind() == pkFunction && name == CallName;
  if (!isCall && !ReadMember(name, value)) {
    if (!Alive()) {
      return Variant();
    }
    throw EfsOleCallError(fsOleCodes::MemberNotFound);
  }
  if (kind == ikPropertyGet) {
    return value;
  }
  const TPageObjectRef member = VarToDispatchEx(value);
  const bool callable = isCall || (member && member->PageKind() == pkFunction);
  if (!callable) {
    if (args.isEmpty()) {
      return value;
    }
    throw EfsOleCallError(fsOleCodes::TypeMismatch);
  }
  // The call holds the object (shared ownership) until the page answered.
  const TPageObject::TCallResult result = PageCall(shared_from_this(), name, args);
  RaiseForCall(result);
  return result.Value;
}

TPageObject::TCallResult PageCall(const TPageObjectRef &Object, const QString &Name, const TVariantList &Args,
                                  int WaitMs) {
  TPageObject::TCallResult result;
  if (!Object) {
    result.Gone = true;
    return result;
  }
  if (IsMainThread()) {
    Object->Call(Name, Args, TPageObject::TCallDone());
    result.Ok = true;
    return result;
  }
  struct TWait {
    std::mutex Lock;
    std::condition_variable Done;
    bool Answered = false;
    TPageObject::TCallResult Result;
  };
  auto wait = std::make_shared<TWait>();
  const bool posted = PostToMainThread([Object, Name, Args, wait] {
    Object->Call(Name, Args, [wait](const TPageObject::TCallResult &r) {
      std::lock_guard<std::mutex> lock(wait->Lock);
      wait->Answered = true;
      wait->Result = r;
      wait->Done.notify_all();
    });
  });
  if (!posted) {
    result.Error = QStringLiteral("no application");
    return result;
  }
  std::unique_lock<std::mutex> lock(wait->Lock);
  if (!wait->Done.wait_for(lock, std::chrono::milliseconds(WaitMs), [&] { return wait->Answered; })) {
    result.Error = QStringLiteral("timeout");
    return result;
  }
  return wait->Result;
}

void ReleaseOnMainThread(TDispatchRef Ref) {
  if (!Ref) {
    return;
  }
  if (IsMainThread() || !QCoreApplication::instance()) {
    Ref.reset();
    return;
  }
  auto held = std::make_shared<TDispatchRef>(std::move(Ref));
  PostToMainThread([held] { held->reset(); });
}

TPageObjectRef VarToDispatchEx(const Variant &Value) {
  if (!Value.IsDispatch()) {
    return TPageObjectRef();
  }
  return std::dynamic_pointer_cast<TPageObject>(Value.ToDispatch());
}

bool VarIsJSObject(const Variant &Value) {
  return VarToDispatchEx(Value) != nullptr;
}

bool DispGetIDOfName(const TDispatchRef &Disp, const QString &Name, int &Id, bool Raise) {
  Id = -1;
  if (!Disp) {
    return false;
  }
  try {
    Id = Disp->GetIDOfName(Name);
  } catch (const Exception &) {
    Id = -1;
    if (Raise) {
      throw;
    }
    return false;
  }
  if (Id < 0) {
    if (Raise) {
      throw EfsOleCallError(fsOleCodes::UnknownName);
    }
    return false;
  }
  return true;
}

bool DispInvokeID(const TDispatchRef &Disp, int Id, int Kind, Variant &Result, bool Raise, const TVariantList &Args) {
  Result = Variant();
  if (!Disp) {
    return false;
  }
  bool known = false;
  const TDispatchObject::TInvokeKind kind = ToInvokeKind(Kind, known);
  try {
    if (!known) {
      throw EfsOleCallError(fsOleCodes::MemberNotFound);
    }
    Result = Disp->Invoke(Id, kind, Args);
  } catch (const Exception &) {
    if (Raise) {
      throw;
    }
    return false;
  }
  return true;
}

bool DispInvokeName(const TDispatchRef &Disp, const QString &Name, int Kind, Variant &Result, bool Raise,
                    const TVariantList &Args) {
  Result = Variant();
  int id = -1;
  if (!DispGetIDOfName(Disp, Name, id, Raise)) {
    return false;
  }
  return DispInvokeID(Disp, id, Kind, Result, Raise, Args);
}

bool DispCallMethod(const TDispatchRef &Disp, const QString &Name, const TVariantList &Args, Variant &Result,
                    bool Raise) {
  return DispInvokeName(Disp, Name, dikMethod, Result, Raise, Args);
}

bool DispCallWithArg(const TDispatchRef &Disp, const QString &Name, const Variant &Arg, Variant &Result, bool Raise) {
  return DispCallMethod(Disp, Name, TVariantList{Arg}, Result, Raise);
}

bool DispCallNoArgs(const TDispatchRef &Disp, const QString &Name, bool Raise, Variant &Result) {
  return DispCallMethod(Disp, Name, TVariantList(), Result, Raise);
}

bool DispCallFunction(const TDispatchRef &Fn, const TVariantList &Args, Variant &Result, bool Raise) {
  return DispCallMethod(Fn, CallName, Args, Result, Raise);
}

bool DispCallFunctionNoArgs(const TDispatchRef &Fn, bool Raise, Variant &Result) {
  return DispCallMethod(Fn, CallName, TVariantList(), Result, Raise);
}

void ConcatOleArrays(const TVariantList &A, const TVariantList &B, TVariantList &Result) {
  TVariantList joined;
  joined.reserve(A.size() + B.size());
  joined.append(A);
  joined.append(B);
  Result = std::move(joined);
}

TJScriptArray::TJScriptArray(const Variant &Value) : FObject(VarToDispatchEx(Value)) {}

TJScriptArray::~TJScriptArray() {
  ReleaseOnMainThread(std::move(FObject));
}

void TJScriptArray::ForEach(const TForEachCallback &Callback) const {
  if (!FObject || !Callback) {
    return;
  }
  for (const QString &name : FObject->MemberNames()) {
    Variant value;
    try {
      if (!FObject->ReadMember(name, value)) {
        continue;
      }
    } catch (const Exception &) {
      continue;
    }
    bool stop = false;
    Callback(name, value, stop);
    if (stop) {
      return;
    }
  }
}

void TJScriptArray::GetValue(const QString &Name, Variant &Result) const {
  Result = Variant::NullValue();
  if (!FObject || !FObject->Alive()) {
    return;
  }
  Variant value;
  if (FObject->ReadMember(Name, value)) {
    Result = std::move(value);
  }
}

bool TJScriptArray::CallMethod(const QString &Name, const TVariantList &Args, Variant &Result, bool Raise) {
  return DispInvokeName(FObject, Name, dikMethod, Result, Raise, Args);
}

void TJScriptArray::Refresh(TPageObject::TRefreshDone Done) {
  if (!FObject) {
    if (Done) {
      Done(false);
    }
    return;
  }
  FObject->Refresh(std::move(Done));
}
