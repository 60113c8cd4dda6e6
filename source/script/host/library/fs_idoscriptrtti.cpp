// The script library module: registration (constants, types, TInfo, the six
// function tables) and the script and system functions (see
// fs_idoscriptrtti.h).
#include "script/host/library/fs_idoscriptrtti.h"

#include <QFileInfo>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>

#include "common/uHttpGet.h"
#include "common/uPublicFuncFile.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iautomation.h"
#include "script/engine/fs_idisp.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_isysrtti.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptAutomation.h"
#include "script/host/library/uScriptDesktop.h"
#include "script/host/library/uScriptValues.h"
#include "script/host/thread/uDoScriptHooks.h"

namespace fs_idoscriptrtti {

namespace {

// ---- the running script ----

Variant GetLastError(TfsMethodCall &) {
  // errno belongs to the calling thread, and library calls made since the failure may have changed
  // it.
  return Variant(errno);
}

Variant Eval(TfsMethodCall &c) {
  return Variant(eval(c.Script(), ScriptText(c, 0)));
}

Variant FunExists(TfsMethodCall &c) {
  const QString name = Trim(ScriptText(c, 0));
  // The tests run left to right, so the lookup is not reached with an empty name or without a
  // script.
  return Variant(!name.isEmpty() && c.Script() && FindScriptProc(c.Script(), name) != nullptr);
}

// funcall(Func, P1..P7): a host function or a procedure of the script by
// name, with the arguments the script wrote after Func; the values the
// callee leaves in its parameters go back to P1.. (and from there to the
// arguments that are variables). An error in the callee gives an empty text
// and writes nothing back.
Variant FunCall(TfsMethodCall &c) {
  const QString name = Trim(ScriptText(c, 0));
  // Func itself is not counted: for funcall('f', a, b) GivenCount is 3 and ParamCount 8, which
  // gives 2. The outer max keeps the count from going below 0.
  const int given = std::max(0, std::min(c.GivenCount(), c.ParamCount()) - 1);
  TfsScript *script = c.Script();
  if (name.isEmpty() || !script) {
    return Variant(QString());
  }
  try {
    // Host functions are looked up first, so one of them hides a script procedure of the same
    // name.
    if (TfsMethodHelper *helper = FindScriptMethod(script, name)) {
      const int n = helper->ParamCount();
      QVarLengthArray<Variant, 8> args(n);
      for (int k = 0; k < n; ++k) {
        // Parameters the script did not supply take the callee's declared defaults, and arguments
        // beyond the callee's n are dropped. The index is k + 1 because parameter 0 is Func.
        args[k] = k < given ? c.GetParamValue(k + 1) : helper->GetParamItem(k)->DefValue();
      }
      TfsMethodCall inner(helper, helper->UppercaseName(), script, args.data(), n);
      // The callee gets the count of arguments really written, not n, so it can tell them from
      // filled-in defaults.
      inner.SetGivenCount(std::min(given, n));
      inner.SetSourcePos(&c.SourcePos());
      const Variant result = helper->Call(inner);
      // Runs only after the call has returned normally; filled-in defaults have no counterpart in
      // the outer call and are not written back.
      for (int k = 0; k < std::min(given, n); ++k) {
        c.SetParamValue(k + 1, args[k]);
      }
      return result;
    }
    if (TfsProcVariable *proc = FindScriptProc(script, name)) {
      QList<Variant> args;
      for (int k = 0; k < given; ++k) {
        args.append(c.GetParamValue(k + 1));
      }
      const Variant result = script->CallProcVariable(proc, args);
      // Bounded by the list's size after the call as well, so a shorter list is not read past its
      // end.
      for (int k = 0; k < std::min<int>(given, args.size()); ++k) {
        c.SetParamValue(k + 1, args[k]);
      }
      return result;
    }
  } catch (const Exception &) {
  } catch (const std::exception &) {
  }
  // Reached after an error in the callee and also when neither lookup knows the name, so the
  // script cannot tell these cases apart by the result.
  return Variant(QString());
}

// The argument is the name of the variable as text, not its value; Find looks it up from the
// running script.
Variant IsSet(TfsMethodCall &c) {
  const QString name = Trim(ScriptText(c, 0));
  return Variant(!name.isEmpty() && c.Script() && c.Script()->Find(name) != nullptr);
}

Variant IsNull(TfsMethodCall &c) {
  try {
    const Variant value = c.GetParamValue(0);
    if (value.IsNull()) {
      return Variant(true);
    }
    const QString name = Trim(VarToStr(value));
    // A value that is not null is taken as a name, and the answer is true when the script knows no
    // such name.
    return Variant(!c.Script() || c.Script()->Find(name) == nullptr);
  } catch (const Exception &) {
    // An error while reading the value or turning it into text counts as "not null".
    return Variant(false);
  }
}

// ---- variables of the whole program ----

// The variables of the global script: every script sees them as its parent
// scope. Their values are read and written under the engine's lock of shared
// variables; this lock keeps two threads from making one name twice.
std::mutex &AppVarLock() {
  static auto *lock = new std::mutex;  // outlives every script thread
  return *lock;
}

// Accepts null, so callers can pass a failed lookup straight in. It also keeps other items of the
// global script, such as its functions, from being read or assigned as variables.
bool IsAppVariable(const TfsCustomVariable *item) {
  return item && (item->Kind() == TfsItemKind::Variable || item->Kind() == TfsItemKind::StringVariable);
}

// The default is returned in four cases: no global script, an unknown name, an item that is not a
// variable, and a variable holding null.
Variant GetAppVar(TfsMethodCall &c) {
  const Variant def = c.GetParamValue(1);
  TfsScript *global = fsGlobalScript();
  TfsCustomVariable *item = global ? global->FindLocal(Trim(ScriptText(c, 0))) : nullptr;
  if (!IsAppVariable(item)) {
    return def;
  }
  const Variant value = item->GetValue();
  return value.IsNull() ? def : value;
}

// Returns 0 whether or not the value was stored; an error during the assignment is swallowed.
Variant SetAppVar(TfsMethodCall &c) {
  const QString name = Trim(ScriptText(c, 0));
  TfsScript *global = fsGlobalScript();
  if (name.isEmpty() || !global) {
    return Variant(0);
  }
  try {
    // Lookup and creation have to happen under one lock; otherwise two threads could both miss the
    // name and both add it.
    std::lock_guard<std::mutex> lock(AppVarLock());
    TfsCustomVariable *item = global->FindLocal(name);
    if (!item) {
      // Created with the type Variant, so a later call can store a value of another type under the
      // same name.
      global->AddVariable(name, QStringLiteral("Variant"), c.GetParamValue(1));
    } else if (IsAppVariable(item) && !item->IsReadOnly()) {
      item->SetValue(c.GetParamValue(1));
    }
  } catch (const Exception &) {
  }
  return Variant(0);
}

// The program's stand-ins (uScriptAutomation.h); any other class name is
// an error that names it.
Variant CreateObject(TfsMethodCall &c) {
  // Has to come before the test below, which accepts only names in the list of registered classes.
  RegisterScriptAutomationClasses();
  const QString name = ScriptText(c, 0);
  if (!fsAutomationClasses().contains(name.trimmed(), Qt::CaseInsensitive)) {
    throw EOleSysError(fsOleErrorText(fsOleCodes::ClassNotRegistered) + QStringLiteral(": ") + name);
  }
  return Variant(fsCreateAutomationObject(name));
}

// ---- the desktop ----

Variant SendMessageTo(TfsMethodCall &c) {
  // The local reference keeps the desktop object alive for the duration of the call. Without a
  // desktop the procedure does nothing.
  if (std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop()) {
    const TScriptWaitGuard wait(c);
    // The message number is read as 64 bits and then narrowed, so values above 2147483647 still
    // arrive as unsigned 32-bit numbers.
    desktop->SendMessage(IntArg(c, 0), static_cast<quint32>(c.GetParamValue(1).ToInt64()), c.GetParamValue(2).ToInt64(),
                         c.GetParamValue(3).ToInt64());
  }
  return Variant();
}

Variant PostMessageTo(TfsMethodCall &c) {
  if (std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop()) {
    desktop->PostMessage(IntArg(c, 0), static_cast<quint32>(c.GetParamValue(1).ToInt64()), c.GetParamValue(2).ToInt64(),
                         c.GetParamValue(3).ToInt64());
  }
  return Variant();
}

Variant CopyToClipboard(TfsMethodCall &c) {
  if (std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop()) {
    const TScriptWaitGuard wait(c);
    desktop->CopyToClipboard(ScriptText(c, 0));
  }
  return Variant();
}

// By the class name alone when it is set, else by the title alone.
Variant FindWindowBy(TfsMethodCall &c) {
  std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop();
  if (!desktop) {
    // Without a desktop the answer is 0, a plain value the script can test, not an error.
    return Variant(0);
  }
  const QString className = ScriptText(c, 0);
  const TScriptWaitGuard wait(c);
  return Variant(className.isEmpty() ? desktop->FindWindow(QString(), ScriptText(c, 1))
                                     : desktop->FindWindow(className, QString()));
}

Variant FindWindowExBy(TfsMethodCall &c) {
  std::shared_ptr<TScriptDesktop> desktop = ScriptDesktop();
  if (!desktop) {
    return Variant(0);
  }
  // Parameters 0 and 1 are the parent and child handles, so class name and title are at 2 and 3
  // here, against 0 and 1 in FindWindowBy.
  const QString className = ScriptText(c, 2);
  const TScriptWaitGuard wait(c);
  return Variant(className.isEmpty() ? desktop->FindWindowEx(IntArg(c, 0), IntArg(c, 1), QString(), ScriptText(c, 3))
                                     : desktop->FindWindowEx(IntArg(c, 0), IntArg(c, 1), className, QString()));
}

Variant TickCount(TfsMethodCall &) {
  return Variant(static_cast<qint64>(GetTickCount()));
}

Variant CheckOnline(TfsMethodCall &) {
  return Variant(checkonline());
}

// ---- processes ----

bool IsUrlLike(const QString &target) {
  const qsizetype colon = target.indexOf(QLatin1Char(':'));
  // The colon must stand at index 2 or later, so "C:\a" (index 1) is not a URL while "mailto:x"
  // (index 6) is. A "/" before the colon fails the character test, so "/tmp/a:b" is treated as a
  // path.
  return colon > 1 && std::all_of(target.begin(), target.begin() + colon, [](QChar ch) {
           return ch.isLetterOrNumber() || ch == QLatin1Char('+') || ch == QLatin1Char('-') || ch == QLatin1Char('.');
         });
}

// The desktop's "open": a URL or an existing document or folder goes to the
// desktop's opener, a program is started; both without a shell.
bool DesktopOpen(const QString &target) {
  static const QString opener = QStringLiteral("xdg-open");
  if (IsUrlLike(target)) {
    // Opener and target are separate list elements, so spaces in the target need no quoting. True
    // means that the start succeeded, not that the target was opened.
    return RunProgram({opener, target}, 1) != nullptr;
  }
  const QString path = LocateAppPath(target);
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    const QFileInfo info(path);
    // isFile is needed next to isExecutable because folders usually carry the execute permission
    // too; they belong to the opener.
    if (info.isFile() && info.isExecutable()) {
      return RunProgram({path}, 1) != nullptr;
    }
    return RunProgram({opener, path}, 1) != nullptr;
  }
  // Text that names nothing existing is handed to RunProcess unchanged, as a command.
  return RunProcess(target, 1) != nullptr;
}

Variant Run(TfsMethodCall &c) {
  const QString target = Trim(ScriptText(c, 0));
  if (target.isEmpty()) {
    return Variant(false);
  }
  // Without waitover the result only says whether the start succeeded, and hiderun is not looked
  // at.
  if (!c.GetParamValue(1).ToBool()) {
    return Variant(DesktopOpen(target));
  }
  // With waitover the target goes straight to RunProcess, bypassing the URL and document handling
  // of DesktopOpen.
  const std::unique_ptr<TProcessHandle> process = RunProcess(target, c.GetParamValue(2).ToBool() ? 0 : 1);
  if (!process) {
    return Variant(false);
  }
  const TScriptWaitGuard wait(c);
  return Variant(process->WaitFor() == 0);
}

// rand(n): 0 .. n-1; rand(low, n): low .. low+n-1 (low counts when above 0).
Variant Rand(TfsMethodCall &c) {
  qint64 low = c.GetParamValue(0).ToInt();
  qint64 high = c.GetParamValue(1).ToInt();
  // -1 is the default in the declaration of rand, so this is the one-argument form: rand(10)
  // becomes low 0 and high 10.
  if (high == -1) {
    high = low;
    low = 0;
  }
  // high is a count from here on; a count of zero or less has no value to pick, so the answer is
  // 0.
  if (high <= 0) {
    return Variant(0);
  }
  // The cap at high - 1 covers a product that reaches high. For rand(5, 10) and a random 0.37 the
  // product 3.7 is cut to 3, and adding low gives 8.
  qint64 value = std::min<qint64>(static_cast<qint64>(fsRandom() * static_cast<double>(high)), high - 1);
  if (low > 0) {
    value += low;
  }
  // The sum is formed in 64 bits and capped, so a low near the limit cannot wrap around:
  // 2147483647 plus 5 yields 2147483647.
  return Variant(static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max())));
}

// Each declaration fixes the parameter positions and defaults that its function relies on, such as
// -1 in rand, so both must change together. The var parameters of funcall and call are what lets
// FunCall write values back. An entry with a null function, such as free, is still registered.
const TLibraryFunction kSystem[] = {
    {u"function getlasterror:string", "ctSystem", GetLastError},
    {u"function eval(source:string);", "ctSystem", Eval},
    {u"function funexists(Func:string):boolean", "ctFile", FunExists},
    {u"function funcall(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var "
     u"P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant",
     "ctSystem", FunCall},
    {u"function call(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var "
     u"P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant",
     "ctSystem", FunCall},
    {u"function isset(varname:variant):boolean", "ctOther", IsSet},
    {u"function isnull(varname:variant):boolean;", "ctOther", IsNull},
    {u"function free(Obj:variant);", "ctOther", nullptr},
    {u"function GetAppVar(name:string;def:variant=''):variant;", "ctSystem", GetAppVar},
    {u"function SetAppVar(name:string;val:variant):variant;", "ctSystem", SetAppVar},
    {u"function createobject(ID:string):Variant", "ctOther", CreateObject},
    {u"procedure sendmessage(Handle: integer; Msg:cardinal; wParam:integer=0;lParam:integer=0)", "ctSystem",
     SendMessageTo},
    {u"procedure postmessage(Handle: integer; Msg:cardinal; wParam:integer=0;lParam:integer=0)", "ctSystem",
     PostMessageTo},
    {u"procedure copytoclipboard(Text:String)", "ctSystem", CopyToClipboard},
    {u"function  findwindow(ClassName,WindowTitle:String):Integer", "ctSystem", FindWindowBy},
    {u"function  findwindowex(Parent, Child: Integer; ClassName, WindowName: String):Integer", "ctSystem",
     FindWindowExBy},
    {u"function gettickcount:integer", "ctOther", TickCount},
    {u"function checkonline():boolean;", "ctSystem", CheckOnline},
    {u"function run(FilePath:string;waitover:boolean=false;hiderun:boolean=true):boolean;", "ctOther", Run},
    {u"function rand(loworhigh:integer;high:integer=-1):integer", "ctMath", Rand},
};

struct TConstant {
  const char *Name;
  const char *Type;
  int Value;
};

const TConstant kIntegerConstants[] = {
    {"MAXINT", "Integer", 2147483647},    {"WM_KEYDOWN", "Integer", 256},     {"WM_KEYUP", "Integer", 257},
    {"WM_COMMAND", "Integer", 273},       {"WM_LBUTTONDOWN", "Integer", 513}, {"WM_LBUTTONUP", "Integer", 514},
    {"WM_LBUTTONDBLCLK", "Integer", 515}, {"WM_CHAR", "Integer", 258},        {"VK_RETURN", "Integer", 13},
    {"VK_SPACE", "Integer", 32},          {"VK_TAB", "Integer", 9},           {"CHARSET_UTF8", "Integer", 0},
    {"CHARSET_ANSI", "Integer", 1},       {"CHARSET_UNICODE", "Integer", 2},
};

// An entry without a function gets an empty event, so its name and parameters are declared to the
// script all the same.
void Register(TfsScript *script, std::span<const TLibraryFunction> table) {
  for (const TLibraryFunction &f : table) {
    script->AddMethod(QString::fromUtf16(f.Declaration), QLatin1String(f.Category), QString(),
                      f.Branch ? TfsCallMethodEvent(f.Branch) : TfsCallMethodEvent());
  }
}

}  // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const TLibraryFunction> SystemFunctions() {
  return kSystem;
}

TFunctions::TFunctions(TfsScript *script) : TfsRTTIModule(script) {
  // Clearing comes first because it would discard everything registered below; for the same
  // reason, anything a caller added to this script earlier is lost.
  script->Clear();
  script->SetSyntaxType(QStringLiteral("JS"));
  script->AddConst(QStringLiteral("SplitStr"), QStringLiteral("String"), Variant(QStringLiteral("||")));
  script->AddConst(QStringLiteral("UseRegStr"), QStringLiteral("String"), Variant(QStringLiteral("(reg)")));
  for (const TConstant &k : kIntegerConstants) {
    script->AddConst(QLatin1String(k.Name), QLatin1String(k.Type), Variant(k.Value));
  }
  script->AddType(QStringLiteral("ArrayString"), fvtArray);
  script->AddType(QStringLiteral("ArrayInteger"), fvtArray);
  // The 8-bit string result of ansistring.
  script->AddType(QStringLiteral("AnsiString"), fvtString);
  // Types and the info class go in ahead of the function tables, so that declarations naming them
  // can be resolved.
  RegisterInfoClass(script);
  for (auto table :
       {SystemFunctions(), TextFunctions(), ArrayFunctions(), WebFunctions(), EncodeFunctions(), FileFunctions()}) {
    Register(script, table);
  }
}

}  // namespace fs_idoscriptrtti

// May be called repeatedly and from several threads: the first call registers and the others wait
// for it to finish. If registration throws, the next call tries again. The standard modules are
// registered ahead of this one.
void RegisterScriptLibraryModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    fsRegisterStandardModules();
    fsRTTIModuleList().Add(&fsModuleClassOf<fs_idoscriptrtti::TFunctions>);
  });
}

// Gives callers outside the namespace access to DesktopOpen. Unlike Run, it neither trims the
// target nor refuses an empty one.
bool OpenWithDesktop(const QString &Target) {
  return fs_idoscriptrtti::DesktopOpen(Target);
}
