// The host items every script thread registers into its script, in their
// order: the plug-in handler, the constants, the store functions, the
// classes THttpGet, TRuDirirevi and TRegExp, the picture and file
// functions, the global functions, the class TZipFile and the named
// objects; and the dispatcher that serves the global functions (the output,
// waits, children and packaging here, the others in their parts,
// uDoScriptHost.h).
#include "common/uHttpGet.h"
#include "platform/uRtl.h"
#include "script/host/library/uScriptDialogs.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uDoScriptHost.h"
#include "script/host/thread/uDoScriptHttp.h"

namespace {

// Name goes to the engine through QLatin1String, so it must be a literal that lives as long as the
// program and holds no characters beyond Latin-1.
struct TIntConst {
  const char *Name;
  int Value;
};

// Scripts see these under the values the host code itself uses, so a script can pass MTWarning and
// MBYesNo straight to alert, whose type and button arguments are plain integers.
const TIntConst kConstants[] = {
    {"MTError", ScriptDialogs::MTError},
    {"MTWarning", ScriptDialogs::MTWarning},
    {"MTInformation", ScriptDialogs::MTInformation},
    {"MBOkCancel", ScriptDialogs::MBOkCancel},
    {"MBAbortRetryIgnore", ScriptDialogs::MBAbortRetryIgnore},
    {"MBYesNoCancel", ScriptDialogs::MBYesNoCancel},
    {"MBYesNo", ScriptDialogs::MBYesNo},
    {"MBRetryCancel", ScriptDialogs::MBRetryCancel},
    {"MRYes", ScriptDialogs::MRYes},
    {"MRNo", ScriptDialogs::MRNo},
    {"MRCancel", ScriptDialogs::MRCancel},
    {"MRAbort", ScriptDialogs::MRAbort},
    {"MRRetry", ScriptDialogs::MRRetry},
    {"MRIgnore", ScriptDialogs::MRIgnore},
    {"MROK", ScriptDialogs::MROK},
    {"PROXY_NONE", PROXY_NONE},
    {"PROXY_IE", PROXY_IE},
    {"PROXY_USER", PROXY_USER},
};

// Declaration is script source, with parameter names, types and defaults. A name declared here
// also needs a branch in CallHostFunction or in one of the parts it asks; without one, a call
// quietly gives an empty text.
struct THostFunction {
  const char *Declaration;
  const char *Category;
};

// In registration order.
const THostFunction kFunctions[] = {
    {"procedure lg(const msg:variant='';ouput:boolean=false);", "ctSystem"},
    {"procedure echo(const msg:variant='';ouput:boolean=false);", "ctSystem"},
    {"procedure print(const msg:variant='';ouput:boolean=false);", "ctSystem"},
    {"procedure sleep(time:integer);", "ctOther"},
    {"function  alert(const msg:variant;tp:integer=0;mb:integer=0):integer;", "ctOther"},
    {"function  input(const title,text:variant;default:variant=''):variant;", "ctOther"},
    {"function  down(AUrl:string;CharSet:string='CHECK';const method:string='GET';const PostPra:string='';"
     "const SaveFile:string='';const CacheTime:integer=0):string;",
     "ctHttp"},
    {"function  httpget(AUrl:variant;CharSet:string='CHECK';const SaveFile:string='';const CacheTime:integer=0):string;",
     "ctHttp"},
    {"function  httppost(AUrl:variant;CharSet:string='CHECK';const PostPra:string='';const SaveFile:string='';"
     "const CacheTime:integer=0):string;",
     "ctHttp"},
    {"function  httphead(AUrl:variant;CharSet:string='CHECK';const SaveFile:string='';const CacheTime:integer=0):string;",
     "ctHttp"},
    {"function  httpdownload(AUrl:variant;SaveFile:string='';Resume:Boolean=true):variant;", "ctHttp"},
    {"procedure stop(Msg:variant='');", "ctSystem"},
    {"procedure cleardowncache;", "ctHttp"},
    {"procedure deletecache(dir:string;time:integer=0;ext:string='*.*');", "ctHttp"},
    {"procedure setproxy(mode:word;address:string='';user:string='';pass:string='');", "ctHttp"},
    {"function  regmatch(Source:string;Pattern:string;mode:variant=-1):string;", "ctString"},
    {"function  MatchURL(Source:string;AbsUrl:string;APattern:string):string;", "ctString"},
    {"function  regmatchs(Source:string;Pattern:string;mode:variant=-1):string;", "ctString"},
    {"function  regreplace(Source:string;Pattern:string;Target:string):string;", "ctString"},
    {"function  regreplaces(Source:string;Pattern:string):string;", "ctString"},
    {"procedure regpick(CallBack:string;Source:string;Pattern:string;Para:Variant='');", "ctString"},
    {"procedure regcallback(CallBack:string;Source:string;Pattern:string;Para:Variant='');", "ctString"},
    {"procedure splitpick(CallBack:string;Source:string;separator:string='||';Para:Variant='');", "ctString"},
    {"procedure splitcallback(CallBack:string;Source:string;separator:string='||';Para:Variant='');", "ctString"},
    {"Procedure runjs(JsCode:string;JsVar:String)", "ctOther"},
    {"Procedure runvb(JsCode:string;JsVar:String)", "ctOther"},
    {"function runthread(DstPathORText:String;ThreadName:String='';CallBackOnStart:string='';"
     "CallBackOnOver:string='';autoStart:boolean=true):TRuDirirevi;",
     "ctSystem"},
    {"procedure waitthread(ThreadName:String='');", "ctSystem"},
    {"procedure encryptinclude(dir:string;sondir:boolean=false);", "ctOther"},
    {"procedure encryptscript(dir:string='';targetdir:string='complie';version:integer=3);", "ctOther"},
    {"Procedure debugtime(msg:variant='');", "ctSystem"},
};

using doscripthost::Text;

}  // namespace

// The handlers set here capture this as a plain pointer, so a script given these items must not
// outlive the thread or be run after it is gone.
void TDoScript::RegisterScriptItems(TfsScript *script) {
  script->DefaultCallHandler = [this](TfsMethodCall &call) { return CallPackageFunction(call); };
  // Reports a name the script calls without any declaration. NoteUnservedCall keeps the names
  // already logged, so a loop that makes the same call a thousand times adds one line to the error
  // log.
  script->OnUndeclaredCall = [this](const QString &name) {
    NoteUnservedCall(name, QStringLiteral("call of an undeclared function: "));
  };
  for (const TIntConst &c : kConstants) {
    script->AddConst(QLatin1String(c.Name), QStringLiteral("Integer"), Variant(c.Value));
  }
  TDoScriptHost::RegisterStoreFunctions(*this, script);
  // Classes are registered before the declarations that name them: the _GET method of the thread
  // class returns THttpGet, and runthread in kFunctions returns TRuDirirevi. Keep that order when
  // adding a class.
  TDoScriptHost::RegisterHttpClass(*this, script);
  TDoScriptHost::RegisterThreadClass(*this, script);
  TDoScriptHost::RegisterRegExpClass(*this, script);
  TDoScriptHost::RegisterPictureFunctions(*this, script);
  TDoScriptHost::RegisterFileFunctions(*this, script);
  // One handler serves the whole table; CallHostFunction tells the functions apart by the name in
  // the call.
  const TfsCallMethodEvent handler = [this](TfsMethodCall &call) { return CallHostFunction(call); };
  for (const THostFunction &f : kFunctions) {
    script->AddMethod(QLatin1String(f.Declaration), QLatin1String(f.Category), QString(), handler);
  }
  TDoScriptHost::RegisterZipClass(*this, script);
  // Without a parent, or when the parent object is already gone, _Parent and PARENT name the
  // thread itself, so both names exist in every script.
  const TDoScriptPtr parent = FParent.lock();
  TObject *const http = FHttpObject.get();
  // Each object is entered twice, with and without the leading underscore, and both names lead to
  // the same object.
  const struct {
    const char *Name;
    TObject *Object;
  } objects[] = {{"_Get", http},
                 {"_RegExp", FRegExp.get()},
                 {"_SELF", this},
                 {"_Request", FRequest.get()},
                 {"_Parent", parent ? static_cast<TObject *>(parent.get()) : this},
                 {"PARENT", parent ? static_cast<TObject *>(parent.get()) : this},
                 {"GET", http},
                 {"REGEXP", FRegExp.get()},
                 {"SELF", this},
                 {"REQUEST", FRequest.get()}};
  for (const auto &o : objects) {
    script->AddObject(QLatin1String(o.Name), o.Object);
  }
  // The hook comes last, so it finds all host items in place. RunThread copies it to each child,
  // whose scripts therefore get the same additions.
  if (RegisterFunctionsHook) {
    RegisterFunctionsHook(*this, script);
  }
}

// Serves echo, print and lg alike. The text is either sent to the main thread at once or collected
// in the thread's template output, depending on the template flag and the second argument.
Variant TDoScript::OutputFunction(TfsMethodCall &call) {
  Variant msg = call.GetParamValue(0);
  if (msg.IsNull()) {
    msg = Variant(QString());
    call.SetParamValue(0, msg);
  }
  // A Null flag counts as false, so it never forces output out of a template.
  Variant send = call.GetParamValue(1);
  if (send.IsNull()) {
    send = Variant(false);
    call.SetParamValue(1, send);
  }
  // With FTemplate set, echo('a') appends to FHTMLOutput while echo('a', true) is sent. With
  // FTemplate clear, both are sent, and the thread waits for each.
  if (!FTemplate || send.ToBool()) {
    Output(VarToStr(msg));
  } else {
    FHTMLOutput += VarToStr(msg);
  }
  return Variant(QString());
}

// A type or button argument that is not numeric becomes 0 instead of raising: alert('x', 'abc',
// MBYesNo) shows type 0 with the MBYesNo buttons. The values used are also written back into the
// call.
Variant TDoScript::AlertFunction(TfsMethodCall &call) {
  const Variant msg = call.GetParamValue(0);
  const int type = call.GetParamValue(1).IsNumeric() ? call.GetParamValue(1).ToInt() : 0;
  const int buttons = call.GetParamValue(2).IsNumeric() ? call.GetParamValue(2).ToInt() : 0;
  call.SetParamValue(1, Variant(type));
  call.SetParamValue(2, Variant(buttons));
  return Variant(ShowScriptAlert(msg.IsNull() ? QString() : VarToStr(msg), type, buttons));
}

// Names arrive in upper case, whatever the spelling in kFunctions, so a new branch must compare
// with upper-case text. Procedures fall through to the empty text at the end.
Variant TDoScript::CallHostFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  if (name == QLatin1String("ECHO") || name == QLatin1String("PRINT") || name == QLatin1String("LG")) {
    return OutputFunction(call);
  }
  if (name == QLatin1String("SLEEP")) {
    // Zero or a negative time returns at once; a longer sleep ends early when the thread is told
    // to stop.
    SleepChecked(call.GetParamValue(0).ToInt());
  } else if (name == QLatin1String("ALERT")) {
    return AlertFunction(call);
  } else if (name == QLatin1String("INPUT")) {
    return ShowScriptInput(Text(call, 0), Text(call, 1), Text(call, 2));
  } else if (name == QLatin1String("STOP")) {
    // The message goes directly to Output, so it is sent even from a template, and before the stop
    // is requested. A Null or empty message sends nothing.
    const Variant msg = call.GetParamValue(0);
    if (!msg.IsEmptyOrNull() && !VarToStr(msg).isEmpty()) {
      Output(VarToStr(msg));
    }
    Stop();
  } else if (name == QLatin1String("RUNTHREAD")) {
    // With autoStart false the child is entered in the children table but stays suspended until
    // the script calls its Start; waitthread counts it as a live child meanwhile.
    const TDoScriptPtr child =
        RunThread(Text(call, 0), Text(call, 1), Text(call, 2), Text(call, 3), call.GetParamValue(4).ToBool());
    // The script gets the handle of the reference object, which stays valid after the thread
    // object is gone, and 0 when the factory made no child.
    return Variant(child ? child->ReferenceHandle() : 0);
  } else if (name == QLatin1String("WAITTHREAD")) {
    // An empty name waits for all children; a name not in the table returns at once.
    WaitThread(Text(call, 0));
  } else if (name == QLatin1String("ENCRYPTSCRIPT")) {
    PackageScripts(Text(call, 0), Text(call, 1), call.GetParamValue(2).ToInt());
  } else if (name == QLatin1String("DEBUGTIME")) {
    DebugTime(call.GetParamValue(0).IsNull() ? QString() : Text(call, 0));
  } else {
    // Each part returns true when it served the call and leaves its result in value. They are
    // asked in turn and the first to accept ends the search, so a name should belong to one part
    // only.
    Variant value{QString()};
    if (TDoScriptHost::CallHttpFunction(*this, call, value) || TDoScriptHost::CallPatternFunction(*this, call, value) ||
        TDoScriptHost::CallStoreFunction(*this, call, value)) {
      return value;
    }
  }
  // ENCRYPTINCLUDE has no effect.
  return Variant(QString());
}
