// The script class TRuDirirevi: a script thread seen from a script (the
// thread itself, its parent, its children). Members that act on another
// thread reach its script only through AccessScript, under that thread's
// execution lock; an instance whose script has ended (its finish callback
// has run), or whose thread object is gone, gives an empty text and does
// nothing.
// The parent's scripts hold a child through a reference of their own, so
// that its handle outlives the thread object. HTMLFilter and HTMLOutput are
// the calling thread's.
#include "script/host/thread/uDoScriptHost.h"
#include "script/host/thread/uDoScriptHttp.h"

bool TDoScript::AccessScript(const std::function<void(TfsScript *)> &work, const std::atomic<bool> *cancel) {
  if (FExecLock.HeldByCurrentThread()) {
    if (FScriptDone) {
      return false;
    }
    work(FScript.get());
    return true;
  }
  TBlockingScope released;  // a thread holds one execution lock at a time
  TExecutionLockGuard lock(FExecLock, cancel);
  if (!lock.Held() || FScriptDone) {
    return false;
  }
  THandleDomainScope domain(*FDomain);
  work(FScript.get());
  return true;
}

int TDoScript::ReferenceHandle() const {
  const int reference = FReferenceHandle.load();
  return reference != 0 ? reference : Handle();
}

namespace {

// A child as its parent's scripts hold it.
class TThreadReference : public TObject {
 public:
  explicit TThreadReference(const TDoScriptPtr &thread) : Thread(thread) {}
  QString ClassName() const override { return QStringLiteral("TRuDirirevi"); }
  const std::weak_ptr<TDoScript> Thread;
};

// The thread of the instance, kept alive for the call; nullptr when gone.
TDoScript *InstanceThread(const TfsMethodCall &call, TObjectRef &keep, TDoScriptPtr &held) {
  keep = HandleTable::Lookup(call.Instance());
  if (auto *reference = keep.As<TThreadReference>()) {
    held = reference->Thread.lock();
    return held.get();
  }
  return keep.As<TDoScript>();
}

Variant ReadVar(TDoScript &caller, TDoScript &instance, const QString &name) {
  Variant value{QString()};
  try {
    instance.AccessScript([&](TfsScript *script) { value = script->GetVariable(name); },
                          TDoScriptHost::StopFlag(caller));
  } catch (const Exception &) {
    return Variant(QString());
  }
  return value.IsNull() ? Variant(QString()) : value;
}

void WriteVar(TDoScript &caller, TDoScript &instance, const QString &name, const Variant &value) {
  const QString text = VarToStr(value);  // an array raises: the caller's error
  QString requestName = name;
  if (requestName.startsWith(QLatin1Char('_'))) {
    requestName.remove(0, 1);
  }
  instance.AccessScript(
      [&](TfsScript *script) {
        instance.Request().SetItems(requestName, text);
        if (!script->Parent()) {
          script->SetParent(fsGlobalScript());  // a thread not yet started: for the type names
        }
        if (TfsCustomVariable *item = script->Find(name, true)) {
          item->SetValue(value);
          return;
        }
        const char *type = value.Kind() == Variant::vkInteger   ? "Integer"
                           : value.Kind() == Variant::vkBoolean ? "Boolean"
                                                                : "String";
        script->AddVariable(name, QLatin1String(type), value);
      },
      TDoScriptHost::StopFlag(caller));
}

}  // namespace

int TDoScriptHost::NewThreadReference(const TDoScriptPtr &child) {
  return HandleTable::Adopt(new TThreadReference(child));
}

void TDoScriptHost::RegisterThreadClass(TDoScript &thread, TfsScript *script) {
  TfsClassVariable *cls = script->AddClass(fsClassOf(QStringLiteral("TRuDirirevi")), QString());
  if (!cls) {
    return;
  }
  TDoScript *caller = &thread;
  cls->AddProperty(QStringLiteral("ThreadName"), QStringLiteral("String"), [](TfsMethodCall &call) -> Variant {
    TObjectRef keep;
    TDoScriptPtr held;
    TDoScript *instance = InstanceThread(call, keep, held);
    return Variant(instance && !instance->Ended() ? instance->Name() : QString());
  });
  cls->AddProperty(
      QStringLiteral("HTMLFilter"), QStringLiteral("Boolean"),
      [caller](TfsMethodCall &) -> Variant { return Variant(TemplateFlag(*caller)); },
      [caller](TfsMethodCall &, const Variant &value) { TemplateFlag(*caller) = value.ToBool(); });
  cls->AddProperty(
      QStringLiteral("HTMLOutput"), QStringLiteral("String"),
      [caller](TfsMethodCall &) -> Variant { return Variant(HTMLOutput(*caller)); },
      [caller](TfsMethodCall &, const Variant &value) { HTMLOutput(*caller) = VarToStr(value); });
  // Start is ignored for a thread that runs or ran; Free and Over only ask
  // the thread to end, which then lets itself go.
  const TfsCallMethodEvent control = [](TfsMethodCall &call) -> Variant {
    TObjectRef keep;
    TDoScriptPtr held;
    TDoScript *instance = InstanceThread(call, keep, held);
    if (instance && !instance->Ended()) {
      if (call.Name() == QLatin1String("START")) {
        instance->Start();
      } else {
        instance->Stop();
      }
    }
    return Variant(QString());
  };
  cls->AddMethod(QStringLiteral("procedure Start;"), control);
  cls->AddMethod(QStringLiteral("procedure Free;"), control);
  cls->AddMethod(QStringLiteral("procedure Over;"), control);
  cls->AddMethod(QStringLiteral("function _GET():THttpGet"), [](TfsMethodCall &call) -> Variant {
    TObjectRef keep;
    TDoScriptPtr held;
    TDoScript *instance = InstanceThread(call, keep, held);
    return instance && !instance->Ended() ? Variant(instance->HttpObject().Handle()) : Variant(QString());
  });
  cls->AddMethod(QStringLiteral("procedure Stop;"), control);
  cls->AddDefaultProperty(QStringLiteral("Vars"), QStringLiteral("String"), QStringLiteral("Variant"),
                          [caller](TfsMethodCall &call) -> Variant {
                            TObjectRef keep;
                            TDoScriptPtr held;
                            TDoScript *instance = InstanceThread(call, keep, held);
                            if (!instance) {
                              return Variant(QString());
                            }
                            const QString name = VarToStr(call.GetParamValue(0));
                            if (call.IsSet()) {
                              WriteVar(*caller, *instance, name, call.GetParamValue(call.ParamCount()));
                              return Variant(QString());
                            }
                            return ReadVar(*caller, *instance, name);
                          });
}
