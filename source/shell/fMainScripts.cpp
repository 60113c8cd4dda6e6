// The global-script functions and the page callbacks of script threads (see
// fMainScripts.h).
#include "shell/fMainScripts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"
#include "controls/fShowMessage.h"
#include "reader/uReadThread.h"
#include "reader/uSearchThread.h"
#include "reader/uText2Speech.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/thread/uDoScriptHooks.h"
#include "shell/fMain.h"
#include "shell/fMainTimer.h"
#include "shell/web/QdWebObjects.h"

// --- plain values ---

QString ScriptThreadTag(int RootHandle, const QString &Extension) {
  // Root handle 12 and extension "abc" give "$$12_abc$$ "; without an extension it is "$$12_$$ ".
  // The trailing space parts the tag from the log text.
  return QStringLiteral("$$") + QString::number(RootHandle) + QLatin1Char('_') + Extension + QStringLiteral("$$ ");
}

bool EchoGoesToDebugLog(int DebugMode, const QString &Text) {
  // A text that begins with ":" stays out of the log in every debug mode, yet ScriptThreadOutput
  // still sends it to the page.
  return DebugMode != 0 && !Text.startsWith(QLatin1Char(':'));
}

// A text becomes one more argument and an array adds its elements one by one. Any other value,
// such as a number or an empty one, adds nothing.
void AppendReturnValues(const Variant &Return, TVariantList &Args) {
  if (Return.IsText()) {
    Args.append(Return);
  } else if (Return.IsArray()) {
    // When the array cannot be converted, Args stays as it was, and the page is still told that
    // the thread ended, only without values.
    try {
      Args.append(Return.ToList());
    } catch (...) {
    }
  }
}

// Builds the call that tells the page of a thread's end; false means there is nobody to call.
// "_runover2" wins over "_runover" and gets Stopped as an extra second argument: for handle 7,
// stopped, returning "ok", the arguments are "7", true, "ok", while "_runover" gets "7", "ok".
bool MakeRunOverCall(bool HasRunOver2Function, bool HasRunOver, int Handle, bool Stopped, const Variant &Return,
                     TRunOverCall &Call) {
  // Cleared first, so that a Call used before brings no old arguments along and a false result
  // leaves it blank.
  Call = TRunOverCall();
  if (!HasRunOver2Function && !HasRunOver) {
    return false;
  }
  Call.Args.append(Variant(QString::number(Handle)));
  if (HasRunOver2Function) {
    Call.Callee = QStringLiteral("_runover2");
    Call.Args.append(Variant(Stopped));
  } else {
    Call.Callee = QStringLiteral("_runover");
  }
  AppendReturnValues(Return, Call.Args);
  return true;
}

void ApplyTip(QStringList &Tips, const QString &Tip, int Index, bool &ShowNow) {
  ShowNow = false;
  if (Tip == QLatin1String("clean")) {
    Tips.clear();
    return;
  }
  // Taken before the tip is added: only a tip that enters an empty list is to be shown at once,
  // the others wait their turn in the list.
  ShowNow = Tips.isEmpty();
  if (Index > -1) {
    // An index past the end is cut to the size, as inserting beyond it is not allowed: index 9 in
    // a list of 3 inserts at 3, the end. A negative index appends.
    Tips.insert(std::min<qsizetype>(Index, Tips.size()), Tip);
  } else {
    Tips.append(Tip);
  }
}

// --- the request object ---

QString TPageScriptRequest::Member(const QString &Name) const {
  // A failed read or conversion gives an empty text, the same as an empty member, so callers need
  // no exception handling but cannot tell the cases apart.
  try {
    Variant v;
    FObject->GetValue(Name, v);
    return VarToStr(v);
  } catch (...) {
    return QString();
  }
}

void TPageScriptRequest::ForEach(
    const std::function<void(const QString &Name, const QString &Value, bool IsNull)> &Visit) const {
  FObject->ForEach([&Visit](const QString &Name, const Variant &Value, bool &) {
    QString text;
    try {
      // A nested object, or a value whose conversion throws, is still visited, with empty text.
      // IsNull comes from the value itself, so Visit can tell a null member from these.
      text = VarIsJSObject(Value) ? QString() : VarToStr(Value);
    } catch (...) {
    }
    Visit(Name, text, Value.IsEmptyOrNull());
  });
}

// The result is borrowed: it belongs to the thread or to its request object, so the caller must
// hold Thread for as long as it uses the pointer. It may be null.
TJScriptArray *ThreadCallbacks(const TSScripterPtr &Thread) {
  if (const auto search = std::dynamic_pointer_cast<TSearchThread>(Thread)) {
    return search->Callbacks.get();
  }
  if (const auto read = std::dynamic_pointer_cast<TReadThread>(Thread)) {
    return read->Callbacks.get();
  }
  if (const auto worker = std::dynamic_pointer_cast<TDoThread>(Thread)) {
    // A worker whose request object is of another class was not started with a page's request, so
    // it ends at the null below.
    if (const auto request = std::dynamic_pointer_cast<TPageScriptRequest>(worker->RequestObject)) {
      return &request->Object();
    }
  }
  return nullptr;
}

bool HasPageFunction(const TJScriptArray &Callbacks, const QString &Name) {
  Variant v;
  try {
    Callbacks.GetValue(Name, v);
  } catch (...) {
    return false;
  }
  const TPageObjectRef fn = VarToDispatchEx(v);
  return fn && fn->PageKind() == TPageObject::pkFunction;
}

// Calls the member Name of the callbacks object by name. True means only that the call was handed
// over; its outcome comes through Done. On false, Done is dropped without being called.
bool QueuePageCallback(const TJScriptArray &Callbacks, const QString &Name, const TVariantList &Args,
                       TPageObject::TCallDone Done) {
  const TPageObjectRef object = Callbacks.Object();
  if (!object || !object->Alive()) {
    return false;
  }
  // Page objects of a browser call through their session's queue; any other
  // page object calls as it does.
  object->Call(Name, Args, std::move(Done));
  return true;
}

// Unlike QueuePageCallback, this fetches the member first and calls that function itself, so a
// missing member, a non-function or a function whose page has gone gives false and not a failed
// call.
bool QueuePageFunction(const TJScriptArray &Callbacks, const QString &Name, const TVariantList &Args,
                       TPageObject::TCallDone Done) {
  const TPageObjectRef object = Callbacks.Object();
  if (!object || !object->Alive()) {
    return false;
  }
  Variant member;
  try {
    Callbacks.GetValue(Name, member);
  } catch (...) {
    return false;
  }
  const TPageObjectRef function = VarToDispatchEx(member);
  if (!function || function->PageKind() != TPageObject::pkFunction || !function->Alive()) {
    return false;
  }
  // JavaScript's Function.call takes its first argument as "this"; the "_" fills that place so
  // that Args start at the function's first parameter. An echo of "hi" from root 12 travels as
  // call("_", "12", "hi"). Without it every argument would shift by one.
  TVariantList args{Variant(QStringLiteral("_"))};
  args.append(Args);
  function->Call(QStringLiteral("call"), args, std::move(Done));
  return true;
}

// An empty result covers a null thread, a script without the variable, a lock that was not free
// and a failed read. ScriptThreadProgress relies on this to fall back to the value it read last.
Variant ReadReturnSpeed(const TSScripterPtr &Thread) {
  // Set already: the lock is taken only when it is free now.
  static const std::atomic<bool> now{true};
  Variant value;
  if (!Thread) {
    return value;
  }
  try {
    Thread->AccessScript(
        [&value](TfsScript *Script) {
          if (TfsCustomVariable *speed = Script ? Script->Find(QStringLiteral("_returnSpeed"), false) : nullptr) {
            value = speed->GetValue();
          }
        },
        &now);
  } catch (...) {
    value = Variant();
  }
  return value;
}

// --- the speech's page callback ---

namespace {

std::unique_ptr<TJScriptArray> &SpeechCallbacks() {
  static std::unique_ptr<TJScriptArray> callbacks;
  return callbacks;
}

}  // namespace

// Replaces the callbacks set before, which are destroyed without being told anything; a null
// pointer just clears the slot.
void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks) {
  SpeechCallbacks() = std::move(Callbacks);
}

bool HasSpeechCallbacks() {
  return SpeechCallbacks() != nullptr;
}

void SpeechStateChanged(TText2Speech &Sender) {
  std::unique_ptr<TJScriptArray> &callbacks = SpeechCallbacks();
  if (!callbacks) {
    return;
  }
  QString word;
  if (Sender.State() == ssStopped) {
    word = QStringLiteral("stop");
  } else if (Sender.State() == ssIdle) {
    word = QStringLiteral("end");
  } else {
    // Any other state is no end of the speech: the callbacks stay in their slot for a later
    // change.
    return;
  }
  // Moved out of the slot before the call, so a set of callbacks hears of one end only, and the
  // call may install new callbacks without destroying the ones in use here.
  const std::unique_ptr<TJScriptArray> callback = std::move(callbacks);
  // Here the callbacks object is itself the page function, so its "call" member is used directly,
  // again with "_" in the place of "this" and the word as the first real argument.
  QueuePageCallback(*callback, QStringLiteral("call"), {Variant(QStringLiteral("_")), Variant(word)});
}

// --- the page callbacks ---

namespace {

QString ExtensionOf(const TSScripterPtr &Thread) {
  const auto worker = std::dynamic_pointer_cast<TDoThread>(Thread);
  return worker ? worker->ExtensionName : QString();
}

}  // namespace

namespace {

// After each echo, on the thread: a page that holds too many undelivered
// calls holds the thread back until it has run some, has gone, or the
// thread is told to stop.
void WaitForThePage(TDoScript &Thread) {
  TDoScriptPtr top = Thread.Self();
  // Only the topmost thread is looked up for page callbacks, so a child script's echo is held back
  // by the queue of the page that started its root.
  while (TDoScriptPtr parent = top->Parent()) {
    top = parent;
  }
  // The pointer stays valid through the wait because top keeps the thread alive.
  TJScriptArray *callbacks = ThreadCallbacks(std::dynamic_pointer_cast<TSScripter>(top));
  if (!callbacks) {
    return;
  }
  const auto object = std::dynamic_pointer_cast<TQdPageObject>(callbacks->Object());
  // A callbacks object that is not a browser's page object has no session and no queue, so there
  // is nothing to wait for.
  const auto session = object ? object->Session() : nullptr;
  if (session) {
    // The stop flag is that of the thread that echoed, not of the topmost one, so stopping a child
    // frees it from the wait too.
    session->PageQueue()->WaitForRoom(&Thread.StopFlag());
  }
}

}  // namespace

void TScriptThreadCallbacks::Install(TScriptManage &Manage) {
  // The gate is one setting for all scripts, so it is set on the first Install only, while the
  // handlers below are set again on each call.
  static const bool gated = [] {
    TDoScript::SetOutputGate(&WaitForThePage);
    return true;
  }();
  (void)gated;
  // The handlers hold this object by a bare pointer, so it must live as long as Manage may call
  // them; InitScriptCallbacks keeps it in a static for that.
  Manage.OnOutput = [this](const TSScripterPtr &Thread, const TDoScriptPtr &, const QString &Text, bool) {
    ScriptThreadOutput(Thread, Text);
  };
  Manage.OnThreadEnd = [this](const TSScripterPtr &Thread, bool Stopped) { ScriptThreadEnded(Thread, Stopped); };
  Manage.SetProgressEvent([this](const TSScripterPtr &Thread, const QString &Speed, double Percent) {
    ScriptThreadProgress(Thread, Speed, Percent);
  });
}

void TScriptThreadCallbacks::ScriptThreadOutput(const TSScripterPtr &Thread, const QString &Value) {
  TJScriptArray *callbacks = ThreadCallbacks(Thread);
  // Without a "_runecho" function the text is neither sent nor written to the debug log.
  if (!callbacks || !HasPageFunction(*callbacks, QStringLiteral("_runecho"))) {
    return;
  }
  const int root = GetRootThreadHandle(Thread, 0);
  const QString tag = ScriptThreadTag(root, ExtensionOf(Thread));
  if (EchoGoesToDebugLog(DebugMode(), Value)) {
    WriteLog(tag + Value, QStringLiteral("debug"));
  }
  // The result arrives later, perhaps after the thread has ended, so the lambda holds copies of
  // the tag, the handle and the text. A page that has gone is a normal end and is not logged.
  QueuePageFunction(*callbacks, QStringLiteral("_runecho"), {Variant(QString::number(root)), Variant(Value)},
                    [tag, root, Value](const TPageObject::TCallResult &r) {
                      if (!r.Ok && !r.Gone && DebugMode() != 0) {
                        WriteLog(tag + QStringLiteral("TraceLog - call _runecho(") + QString::number(root) +
                                     QStringLiteral(",'") + Value + QStringLiteral("'):") + r.Error,
                                 QStringLiteral("error"));
                      }
                    });
}

void TScriptThreadCallbacks::ScriptThreadEnded(const TSScripterPtr &Thread, bool Stopped) {
  // Done before any early return: the map's key is the thread's bare address, and a later thread
  // at the same address would otherwise report the old one's speed.
  FReturnSpeeds.erase(Thread.get());
  // The window gets the first look, and a thread it claims, such as its update check, calls no
  // page function.
  if (OnOtherThreadEnd && OnOtherThreadEnd(Thread, Stopped)) {
    return;
  }
  TJScriptArray *callbacks = ThreadCallbacks(Thread);
  if (!callbacks) {
    return;
  }
  Variant over;
  try {
    callbacks->GetValue(QStringLiteral("_runover"), over);
  } catch (...) {
  }
  TRunOverCall call;
  // "_runover2" counts only when it is a function, "_runover" as soon as it is not null. The
  // handle passed is the ending thread's own, while echo and progress pass the root's; here the
  // root serves only for the log tag.
  if (!MakeRunOverCall(HasPageFunction(*callbacks, QStringLiteral("_runover2")), !over.IsEmptyOrNull(),
                       Thread->Handle(), Stopped, Thread->ReturnValue(), call)) {
    return;
  }
  // Drops a "_runover" that is set to something other than a function; "_runover2" was tested
  // before the call was built.
  if (call.Callee == QLatin1String("_runover") && !HasPageFunction(*callbacks, call.Callee)) {
    return;
  }
  const QString tag = ScriptThreadTag(GetRootThreadHandle(Thread, 0), ExtensionOf(Thread));
  // Copied so that the late result handler needs neither this object nor the thread.
  const std::function<void(const QString &)> show = ShowMessage;
  const QString callee = call.Callee;
  QueuePageFunction(*callbacks, call.Callee, call.Args, [tag, callee, show](const TPageObject::TCallResult &r) {
    if (r.Ok || r.Gone) {
      return;
    }
    const QString text = QStringLiteral("RunOver - call ") + callee + QStringLiteral("():") + r.Error;
    // A failed callback is logged in debug mode 1, shown in a box in mode 2, and passed over in
    // any other mode.
    if (DebugMode() == 1) {
      WriteLog(tag + text, QStringLiteral("error"));
    } else if (DebugMode() == 2 && show) {
      show(text);
    }
  });
}

void TScriptThreadCallbacks::ScriptThreadProgress(const TSScripterPtr &Thread, const QString &SpeedText,
                                                  double Percent) {
  TJScriptArray *callbacks = ThreadCallbacks(Thread);
  if (!callbacks || !HasPageFunction(*callbacks, QStringLiteral("_showspeed"))) {
    return;
  }
  // "_returnSpeed" as the script holds it; while its script is busy, the
  // value read last.
  Variant speed = ReadReturnSpeed(Thread);
  // If no value was ever read for this thread, speed stays empty and the page gets an empty fourth
  // argument.
  if (speed.IsEmpty()) {
    const auto last = FReturnSpeeds.find(Thread.get());
    if (last != FReturnSpeeds.end()) {
      speed = last->second;
    }
  } else {
    // Kept for the next report that finds the script busy; ScriptThreadEnded removes the entry.
    FReturnSpeeds[Thread.get()] = speed;
  }
  const int root = GetRootThreadHandle(Thread, 0);
  QueuePageFunction(*callbacks, QStringLiteral("_showspeed"),
                    {Variant(QString::number(root)), Variant(SpeedText), Variant(Percent), speed},
                    [](const TPageObject::TCallResult &r) {
                      if (!r.Ok && !r.Gone && DebugMode() != 0) {
                        WriteLog(QStringLiteral("ShowSpeed - call _showspeed():") + r.Error, QStringLiteral("error"));
                      }
                    });
}

// --- the global-script functions ---

void TGlobalScriptFunctions::Register(TfsScript *Global) {
  if (!Global) {
    return;
  }
  // The registrations live as long as the global script: they keep this.
  const std::shared_ptr<TGlobalScriptFunctions> self = shared_from_this();
  // One handler serves all four functions and GlobalScriptCall tells them apart by name. Since it
  // holds a shared pointer to this object, the object must already be owned by a shared_ptr when
  // Register is called.
  const TfsCallMethodEvent handler = [self](TfsMethodCall &Call) { return self->GlobalScriptCall(Call); };
  Global->AddMethod(QStringLiteral("Function MatchSite(url:string):TInfo"), handler);
  Global->AddMethod(QStringLiteral("Procedure Tip(tip:string;index:integer=-1);"), handler);
  Global->AddMethod(QStringLiteral("procedure ReloadSystem();"), handler);
  Global->AddMethod(QStringLiteral("procedure _Close();"), handler);
}

Variant TGlobalScriptFunctions::GlobalScriptCall(TfsMethodCall &Call) {
  const QString &name = Call.Name();
  // The names arrive in upper case whatever their spelling in Register, so a new function needs
  // its upper-case name here; an unknown name returns an empty value.
  if (name == QLatin1String("MATCHSITE")) {
    const QString url = VarToStr(Call.GetParamValue(0));
    const TSiteInfoRef info = FindSiteInfo ? FindSiteInfo(url) : ExtensionManage().FindSiteInfo(url);
    // The script's own copy: a reload frees nothing it holds.
    auto *copy = new TInfo(true);
    // An address that matches no site gives the script an empty TInfo object, not a null.
    if (info) {
      info->CopyPairsTo(*copy);
    }
    return Variant(NewScriptObject(copy));
  }
  if (name == QLatin1String("TIP")) {
    const QString tip = VarToStr(Call.GetParamValue(0));
    int index = -1;
    // An index that cannot be read as a number stays -1, which ApplyTip treats as "append".
    try {
      index = Call.GetParamValue(1).ToInt();
    } catch (...) {
    }
    if (Tip) {
      // A copy of the function goes into the posted call, so that call does not depend on this
      // object. Off the main thread the script goes on without waiting for the tip to be added.
      const auto tipFn = Tip;
      if (IsMainThread()) {
        tipFn(tip, index);
      } else {
        PostToMainThread([tipFn, tip, index] { tipFn(tip, index); });
      }
    }
    return Variant();
  }
  if (name == QLatin1String("RELOADSYSTEM")) {
    ReloadSystem(Call);
    return Variant();
  }
  if (name == QLatin1String("_CLOSE")) {
    if (Close) {
      const auto closeFn = Close;
      // Even on the main thread the close is posted and not called, so the script's call returns
      // before the close is handled.
      if (IsMainThread()) {
        PostToMainThread(closeFn);
      } else {
        PostToMainThread([closeFn] { closeFn(); });
      }
    }
    return Variant();
  }
  return Variant();
}

void TGlobalScriptFunctions::ReloadSystem(TfsMethodCall &Call) {
  if (!Reload) {
    return;
  }
  struct TDone {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
  };
  // Shared with the posted call because the script may stop waiting and return before the reload
  // has run; plain locals would be gone by then.
  const auto done = std::make_shared<TDone>();
  const auto reload = Reload;
  const bool posted = PostToMainThread([done, reload] {
    // The reload runs before the lock is taken, so the waiting thread can wake and look at its
    // deadline and stop state meanwhile.
    reload();
    std::lock_guard<std::mutex> lock(done->Lock);
    done->Done = true;
    done->Changed.notify_all();
  });
  // The main thread never waits for itself; a script thread waits at most
  // ReloadWaitMs, and not at all once it is told to stop (the main thread
  // may be waiting for it).
  if (!posted || IsMainThread()) {
    return;
  }
  TScriptWaitGuard wait(Call);
  TfsScript *script = Call.Script();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReloadWaitMs);
  std::unique_lock<std::mutex> lock(done->Lock);
  // Being told to stop does not signal Changed, so the wait goes in slices of 20 ms and the
  // script's state is checked after each. Done is tested under the lock, so an end reported before
  // the first wait is not missed.
  while (!done->Done && std::chrono::steady_clock::now() < until && !(script && script->Terminated())) {
    done->Changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// --- the window's side ---

void TQDMainFrm5::InitScriptCallbacks() {
  // The callbacks and the global script's functions are the process's:
  // they serve the window that was made last.
  static QPointer<TQDMainFrm5> current;
  // The QPointer turns null when that window is destroyed, which is why each function below tests
  // it before use.
  current = this;
  static TScriptThreadCallbacks callbacks;
  callbacks.ShowMessage = [](const QString &Text) {
    TqdForm::MessageDlg(Text, QMessageBox::Information, QMessageBox::Ok);
  };
  callbacks.OnOtherThreadEnd = [](const TSScripterPtr &Thread, bool Stopped) {
    return current && current->UpdateCheckEnded(Thread, Stopped);
  };
  callbacks.Install(*ScriptManage());

  // The global script's functions are added once.
  static const bool registered = [] {
    // Each registered handler holds this shared object, so it outlives the block. Its functions
    // reach the window through current and so need no new registration when another window is
    // made.
    const auto functions = std::make_shared<TGlobalScriptFunctions>();
    functions->Tip = [](const QString &Tip, int Index) {
      if (!current) {
        return;
      }
      QStringList tips = current->MainTimer().Tips();
      bool show = false;
      ApplyTip(tips, Tip, Index, show);
      current->MainTimer().SetTips(tips);
      if (show) {
        current->SetStatusTip(Tip);
        current->ShowStatusText(QString());
      }
    };
    // Handled before the waiting script goes on.
    functions->Reload = [] {
      if (current) {
        // sendEvent neither takes ownership nor returns before the event is handled, so it can
        // live on the stack. It must run on the window's thread, which ReloadSystem sees to by
        // posting the reload.
        QEvent reload(MainWindowEventType(WM_RELOADSYSTEM));
        QCoreApplication::sendEvent(current.data(), &reload);
      }
    };
    functions->Close = [] { PostMainWindowMessage(WM_QUITAPP); };
    functions->Register(fsGlobalScript());
    return true;
  }();
  (void)registered;

  if (FSpeech) {
    // The speech object belongs to the window, so this is set for each window and stays outside
    // the block that runs once.
    FSpeech->SetOnChange([](TText2Speech &Sender) { SpeechStateChanged(Sender); });
  }
}
