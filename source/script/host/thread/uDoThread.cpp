// The worker script thread: its include folders, its script file (checked
// when a page chose it), its own functions, and the start of a thread for a
// page's request.
#include "script/host/thread/uDoThread.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/thread/uDoScriptHooks.h"
#include "script/host/thread/uMainThread.h"

namespace {

// Extension names come from pages and manifests; only plain names reach
// folder paths.
bool IsPlainExtensionName(const QString &name) {
  // Letters of any script, digits, underscore and hyphen pass. Dots and slashes do not, so "../x"
  // never becomes part of a folder path, and an empty name fails as well.
  static const QRegularExpression plain(QStringLiteral("^[\\w-]+$"), QRegularExpression::UseUnicodePropertiesOption);
  return plain.match(name).hasMatch();
}

// Judges just the beginning, after trimming. ChildFactory takes any other text as a file name, so
// inline script needs one of these openings to be run as text.
bool LooksLikeScript(const QString &text) {
  const QString t = Trim(text);
  return t.startsWith(QLatin1String("#language"), Qt::CaseInsensitive) ||
         t.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("<?"));
}

// Links and ".." are resolved, and a path that does not exist gives an empty text. Prepare relies
// on both when it compares a file with its folder.
QString Canonical(const QString &path) {
  return QFileInfo(path).canonicalFilePath();
}

}  // namespace

TDoThread::TDoThread(TMake make, const QString &scriptFile, const QString &name, const QString &onStart,
                     const QString &onOver, const TDoScriptPtr &parent)
    : TSScripter(make, name, onStart, onOver, parent), FScriptFile(scriptFile) {
  // A child takes the extension of its parent worker, and so searches the same include folders.
  // With no parent, or one of another kind, the name is not set here.
  if (auto *worker = dynamic_cast<TDoThread *>(parent.get())) {
    ExtensionName = worker->ExtensionName;
  }
  // The hook captures nothing and works on the thread it is handed, so it does not tie the
  // function to this object.
  RegisterFunctionsHook = [](TDoScript &thread, TfsScript *script) {
    if (auto *worker = dynamic_cast<TDoThread *>(&thread)) {
      worker->RegisterFunctions(script);
    }
  };
  ChildFactory = [](const QString &textOrPath, const QString &childName, const QString &childStart,
                    const QString &childOver, const TDoScriptPtr &owner) -> TDoScriptPtr {
    // Children of a worker are workers of the same extension; inline text
    // that is no file but reads as script runs as text.
    const QString path = Path::Resolve(textOrPath);
    // An existing file wins over the look of the text. Text that names no file and does not read
    // as script still goes to Create as a file name.
    const bool isFile = !path.isEmpty() && QFileInfo(Path::FindExisting(path)).isFile();
    if (!isFile && LooksLikeScript(textOrPath)) {
      // The child gets an empty file name, so its Prepare loads no file, and the text set on the
      // next line is what it has to run.
      TDoThreadPtr child = Create(QString(), childName, childStart, childOver, owner);
      child->SetScriptText(textOrPath);
      return child;
    }
    return Create(textOrPath, childName, childStart, childOver, owner);
  };
}

TDoThreadPtr TDoThread::Create(const QString &scriptFile, const QString &name, const QString &onStart,
                               const QString &onOver, const TDoScriptPtr &parent) {
  return Make<TDoThread>(scriptFile, name, onStart, onOver, parent);
}

TDoThread::~TDoThread() {
  if (!RequestObject) {
    return;
  }
  // The request object must be released on the main thread. If this destructor already runs there,
  // or no dispatcher exists, the member is released in the ordinary way; otherwise the reference
  // moves into a posted task.
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (dispatcher && !dispatcher->IsMainThread()) {
    std::function<void()> release = [request = std::move(RequestObject)]() mutable { request.reset(); };
    if (!dispatcher->Post(std::move(release))) {
      new std::function<void()>(std::move(release));  // no main thread left to release it on
    }
  }
}

QStringList TDoThread::IncludeFolders(const QString &extension) {
  QStringList folders;
  // An empty name, "system" in any case or a name that is not plain leaves the two system folders;
  // a plain extension name gives eight. The order matters, because Prepare takes the first hit:
  // user data comes before the shipped extension, and source_src before source.
  if (!extension.isEmpty() && extension.compare(QLatin1String("system"), Qt::CaseInsensitive) != 0 &&
      IsPlainExtensionName(extension)) {
    folders << AppDir() + QStringLiteral("data/user_extension/") + extension + QStringLiteral("/source_src/")
            << AppDir() + QStringLiteral("data/user_extension/") + extension + QStringLiteral("/source/")
            << ResolveAppPath(QStringLiteral("extension/") + extension + QStringLiteral("/source_src/"))
            << ResolveAppPath(QStringLiteral("extension/") + extension + QStringLiteral("/source/"))
            << ResolveAppPath(QStringLiteral("system/") + extension + QStringLiteral("/source_src"))
            << ResolveAppPath(QStringLiteral("system/") + extension + QStringLiteral("/source"));
  }
  folders << ResolveAppPath(QStringLiteral("system/source_src")) << ResolveAppPath(QStringLiteral("system/source"));
  return folders;
}

bool TDoThread::IsAcceptablePageFile(const QString &name) {
  // The colon test also refuses names such as "C:x", which carry a drive without being absolute.
  if (name.isEmpty() || Path::IsAbsolute(name) || !Path::IsAcceptable(name) || name.contains(QLatin1Char(':'))) {
    return false;
  }
  // The comparison is by whole path parts: "a..b" passes this test, while a part that is exactly
  // ".." is refused.
  return !Path::Normalize(name).split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// Reads ExtensionName and RestrictScriptFile, so both must be set before it runs;
// CreateScriptThread does so before Start().
void TDoThread::Prepare() {
  const QStringList folders = IncludeFolders(ExtensionName);
  Script()->IncludePath.append(folders);
  if (RestrictScriptFile) {
    // A page's choice: found only in the include folders, and only where
    // its real path stays inside the folder it was found in.
    QString found;
    if (IsAcceptablePageFile(FScriptFile)) {
      for (const QString &folder : folders) {
        const QString candidate = Path::FindExisting(Path::Resolve(FScriptFile, folder));
        const QString real = Canonical(candidate);
        const QString realFolder = Canonical(folder);
        // The slash after the folder is needed: "/app/system/source_src/x" begins with
        // "/app/system/source" but does not lie inside it. A candidate that fails here does not
        // end the search; the next folder is tried.
        if (!real.isEmpty() && !realFolder.isEmpty() && QFileInfo(real).isFile() &&
            real.startsWith(realFolder + QLatin1Char('/'))) {
          found = candidate;
          break;
        }
      }
    } else if (!FScriptFile.isEmpty()) {
      // Absolute paths, drive names and ".." would let any page run any
      // file of the disk as a script of the program: the message says what
      // a page may name instead.
      Output(QStringLiteral("MainProc: the script file is refused: ") + FScriptFile +
                 QStringLiteral(" (allowed: a relative path without \"..\" inside the source folders of the "
                                "extension or of system)"),
             true);
    }
    if (!found.isEmpty()) {
      LoadScript(found);
    }
  } else if (!FScriptFile.isEmpty()) {
    // Without the restriction the name goes to LoadScript as it stands, with no check against the
    // include folders.
    LoadScript(FScriptFile);
  }
  SetCacheDir(AppDir() + QStringLiteral("data/"));
}

// ---- the worker's own functions ----

void TDoThread::RegisterFunctions(TfsScript *script) {
  // The handler holds a bare this, so the thread has to outlive the script it registers with.
  // Several functions share it and CallMethod tells them apart by name.
  const TfsCallMethodEvent handler = [this](TfsMethodCall &call) { return CallMethod(call); };
  script->AddMethod(QStringLiteral("function _path(pathPreOrPath:string;FileOrDir:variant='')"), handler);
  script->AddMethod(
      QStringLiteral("function _Cfg(filename:string;_var:string;_default:string='';write:boolean=false):string;"),
      handler);
  script->AddMethod(QStringLiteral("function MatchSearchList(CallBack,html,url,Pattern:string):integer;"), handler);
  script->AddMethod(QStringLiteral("procedure MatchBookInfo(var Info:Tinfo;SiteCfg:TInfo;html,url:string;"
                                   "ptitle:string='';pauthor:string='';pdesc:string='';pcover:string='');"),
                    [this](TfsMethodCall &call) { return CallMatchBookInfo(call); });
  script->AddMethod(QStringLiteral("function ExtensionImport(FileName:String):String"), handler);
}

int TDoThread::MatchSearch(TfsMethodCall &call) {
  const QString callback = VarToStr(call.GetParamValue(0));
  TfsProcVariable *proc = FindScriptProc(call.Script(), callback);
  // A missing callback stops the whole thread, as in the walks of the pattern functions, and the
  // count is 0.
  if (!proc) {
    Output(QStringLiteral("cant find callback：") + callback + QStringLiteral("，Please Check again."));
    Stop();
    return 0;
  }
  return MatchInfoList(VarToStr(call.GetParamValue(1)), VarToStr(call.GetParamValue(2)),
                       VarToStr(call.GetParamValue(3)), nullptr, [&](TInfo &fields, bool &stop) {
                         try {
                           call.Script()->CallProcVariable(proc, QList<Variant>{Variant(fields.Handle())});
                         } catch (const Exception &) {
                           // the record's callback fails alone
                         }
                         // Set after the callback, whether it failed or not, so the record in
                         // which a stop was requested is the last one handled.
                         stop = StopRequested();
                       });
}

Variant TDoThread::CallMatchBookInfo(TfsMethodCall &call) {
  TObjectRef info = RequireScriptObject<TInfo>(ScriptHandleOf(call.GetParamValue(0)));
  int handle = info ? info->Handle() : 0;
  // If the first parameter holds no record, a new one is made and looked up again by its handle,
  // which gives the call a reference to work on. The handle written back at the end lets the
  // script reach the result.
  if (!info) {
    handle = NewScriptObject(new TInfo(true));
    info = FindScriptObject<TInfo>(handle);
  }
  const TObjectRef site = RequireScriptObject<TInfo>(ScriptHandleOf(call.GetParamValue(1)));
  if (!site) {
    return Variant(QString());
  }
  ::MatchBookInfo(*info.As<TInfo>(), site.As<TInfo>(), VarToStr(call.GetParamValue(2)), VarToStr(call.GetParamValue(3)),
                  VarToStr(call.GetParamValue(4)), VarToStr(call.GetParamValue(5)), VarToStr(call.GetParamValue(6)),
                  VarToStr(call.GetParamValue(7)));
  call.SetParamValue(0, Variant(handle));
  return Variant(QString());
}

Variant TDoThread::CallMethod(TfsMethodCall &call) {
  const QString &name = call.Name();
  if (name == QLatin1String("_PATH")) {
    const QString pre = VarToStr(call.GetParamValue(0));
    const QString file = VarToStr(call.GetParamValue(1));
    const QString app = AppDir();
    QString path;
    // With a file name, the folder is looked for below the program folder and then below
    // "extension/": ("shelf", "a.txt") gives extension/shelf/a.txt if just that folder exists. The
    // file itself is not checked, and if neither folder exists the result is empty.
    if (!file.isEmpty()) {
      if (QFileInfo(app + pre).isDir()) {
        path = app + pre + QLatin1Char('/') + file;
      } else if (QFileInfo(app + QStringLiteral("extension/") + pre + QLatin1Char('/')).isDir()) {
        path = app + QStringLiteral("extension/") + pre + QLatin1Char('/') + file;
      }
    } else if (QFileInfo::exists(app + pre)) {
      path = app + pre;
    } else if (IsAbsolutePath(pre)) {
      path = pre;
    } else {
      // The last resort for a relative name that was not found: an extension folder if there is
      // one, else the path below the program folder, even though nothing exists there.
      path = app + QStringLiteral("extension/") + pre;
      if (!QFileInfo(path).isDir()) {
        path = app + pre;
      }
    }
    return Variant(path.isEmpty() ? QString() : ExpandAppPath(path));
  }
  if (name == QLatin1String("_CFG")) {
    const QString file = VarToStr(call.GetParamValue(0));
    const QString key = VarToStr(call.GetParamValue(1));
    // "init" stands for the program's own settings. They are read-only here: the default value and
    // the write flag of the call are ignored.
    if (file.compare(QLatin1String("init"), Qt::CaseInsensitive) == 0) {
      return Variant(InitCfgValue(key, QString()));
    }
    // A write that did not reach the store answers an empty text, not the
    // value as if it had been kept.
    bool failed = false;
    const QString value =
        SettingValue(file, key, VarToStr(call.GetParamValue(2)), call.GetParamValue(3).ToBool(), &failed);
    return Variant(failed ? QString() : value);
  }
  if (name == QLatin1String("MATCHSEARCHLIST")) {
    return Variant(MatchSearch(call));
  }
  if (name == QLatin1String("EXTENSIONIMPORT")) {
    return Variant(ExtensionManage().ExtensionImport(VarToStr(call.GetParamValue(0))));
  }
  return Variant(QString());
}

// ---- page-started threads ----

bool TDoThread::SetPageWish(const QString &member, bool isNull) {
  // The result says whether the member is one of the known wishes, not what was wished. A null
  // value switches the wish off and still returns true, so CreateScriptThread does not treat the
  // member as a variable.
  bool *wish = nullptr;
  if (member.compare(QLatin1String("_runecho"), Qt::CaseInsensitive) == 0) {
    wish = &EchoWanted;
  } else if (member.compare(QLatin1String("_runover"), Qt::CaseInsensitive) == 0) {
    wish = &FinishWanted;
  } else if (member.compare(QLatin1String("_showspeed"), Qt::CaseInsensitive) == 0) {
    wish = &SpeedWanted;
  }
  if (wish != nullptr) {
    *wish = !isNull;
  }
  return wish != nullptr;
}

TDoThreadPtr CreateScriptThread(std::shared_ptr<TScriptRequest> request, const QString &extension, QObject *control) {
  if (!request) {
    return TDoThreadPtr();
  }
  TDoThreadPtr thread =
      TDoThread::Create(request->Member(QStringLiteral("_file")), request->Member(QStringLiteral("_name")));
  // Has to be set before Start(), since the file name comes from the page and Prepare must look
  // for it in the include folders alone.
  thread->RestrictScriptFile = true;
  ScriptManage()->AddThread(thread);
  request->ForEach([&](const QString &member, const QString &value, bool isNull) {
    // Either of the two finish wishes asks for the finish callback.
    if (member.compare(QLatin1String("_runover"), Qt::CaseInsensitive) == 0 ||
        member.compare(QLatin1String("_runover2"), Qt::CaseInsensitive) == 0) {
      // The two members are joined with "or" because either may come first: with "_runover2" set
      // and "_runover" null, a plain assignment could switch the callback off again.
      thread->FinishWanted = thread->FinishWanted || !isNull;
    } else if (!thread->SetPageWish(member, isNull) && !member.startsWith(QLatin1Char('_'))) {
      // Members with a leading underscore are controls and do not become script variables, even
      // when they are unknown.
      thread->AddRequestVar(member, value);
    }
  });
  // Moved after its last use here. From now on the thread owns this reference, and its destructor
  // sees to the release on the main thread.
  thread->RequestObject = std::move(request);
  thread->ExtensionName = extension;
  thread->AnswerControl = control;
  thread->Start();
  return thread;
}

int GetRootThreadHandle(const TDoScriptPtr &thread, int defaultValue) {
  if (!thread) {
    return defaultValue;
  }
  // Each step holds a counted reference, so an ancestor cannot vanish while its parent is read. A
  // thread without a parent gives its own handle; the default is for a null thread.
  TDoScriptPtr top = thread;
  while (TDoScriptPtr parent = top->Parent()) {
    top = parent;
  }
  return top->Handle();
}
