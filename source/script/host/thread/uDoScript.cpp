// The script thread's life: making, starting, the body (choosing the form of
// the text, compiling, running, reporting errors), stopping and the end.
#include "script/host/thread/uDoScript.h"

#include "script/host/page/uDoFuncPage.h"

#include <QFileInfo>

#include "common/uAppInfo.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_isysrtti.h"
#include "script/host/bridge/uPluginLibrary.h"
#include "script/host/library/uScriptDialogs.h"
#include "script/host/thread/uDoScriptHttp.h"
#include "script/host/thread/uMainThread.h"
#include "script/host/thread/uScriptText.h"

namespace {

std::atomic<int> gRunning{0};

// The engine's ShowMessage as a script dialog.
class TShowMessageDialogs : public TfsDialogProvider {
 public:
  void ShowMessage(const QString &text) override {
    if (ScriptDialogProvider() && MainThreadDispatcher()) {
      ShowScriptAlert(text, ScriptDialogs::MTInformation, 0);
      return;
    }
    WriteTextLine(stderr, text);
  }
};

bool StartsWithText(const QString &text, const char *start) {
  return Trim(text).startsWith(QLatin1String(start), Qt::CaseInsensitive);
}

// The name on the "#language" line of source text.
QString SourceLanguage(const QString &source) {
  const QString trimmed = Trim(source);
  qsizetype end = 0;
  while (end < trimmed.size() && trimmed[end] != QLatin1Char('\r') && trimmed[end] != QLatin1Char('\n')) {
    ++end;
  }
  return Trim(trimmed.left(end).mid(9));
}

}  // namespace

void RegisterScriptHost() {
  // The engine's modules, the script library and the page functions.
  RegisterPageFunctionsModule();
  fsSetDialogProvider(std::make_shared<TShowMessageDialogs>());
}

// ---- making ----

TDoScript::TDoScript(TMake, const QString &name, const QString &onStart, const QString &onOver,
                     const TDoScriptPtr &parent)
    : FName(name),
      FOnStart(onStart),
      FOnOver(onOver),
      FParent(parent),
      FHasParent(parent != nullptr),
      FScript(std::make_unique<TfsScript>(this)),
      FDomain(std::make_unique<THandleDomain>()),
      FRegExp(std::make_shared<TRegExp>()),
      FRequest(std::make_shared<TInfo>(true)),
      FPlugins(std::make_unique<TPluginLibraries>()),
      FHttpObject(std::make_shared<THttpGetObject>(this)) {
  // Empty work event slots: the figures of THttpThread are all a thread shows.
  OnWork = [](THttpThread &, qint64) {};
  OnWorkBegin = [](THttpThread &, qint64) {};
  OnWorkEnd = [](THttpThread &) {};
  OnConnected = [](THttpThread &) {};
  FScript->ExtendedCharset = true;
  FScript->OnGetUnit = [this](TfsScript *script, const QString &unit, QString &text) { GetUnit(script, unit, text); };
  FScript->OnGetILUnit = [this](TfsScript *script, const QString &unit, QString &) {
    // Intermediate form carries the units' code; libraries load here.
    if (IsLibraryName(unit)) {
      LoadLibraryUnit(LibraryFile(unit, script ? script->IncludePath : QStringList()));
    }
  };
}

TDoScriptPtr TDoScript::Create(const QString &textOrPath, const QString &name, const QString &onStart,
                               const QString &onOver, const TDoScriptPtr &parent) {
  TDoScriptPtr thread = Make<TRuDirirevi>(name, onStart, onOver, parent);
  thread->LoadTextOrPath(textOrPath);
  return thread;
}

void TDoScript::LoadTextOrPath(const QString &textOrPath) {
  const bool maybePath = !textOrPath.isEmpty() && textOrPath.size() < 4096 && Path::IsAcceptable(textOrPath) &&
                         !textOrPath.contains(QLatin1Char('\n')) && !textOrPath.contains(QLatin1Char('\r'));
  const QString path = maybePath ? Path::FindExisting(Path::Resolve(textOrPath)) : QString();
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    LoadScript(path);
  } else {
    FScriptText = textOrPath;
  }
}

TDoScript::~TDoScript() {
  // A thread holds itself while it runs, so this is a thread that never
  // started or has ended; the wait only covers its last steps.
  if (isRunning() && QThread::currentThread() != this) {
    Stop();
    wait();
  }
  // Scripts of other threads may still hold the client's object.
  FHttpObject->Detach();
}

int TDoScript::RunningCount() {
  return gRunning.load();
}

bool TDoScript::Start() {
  if (!MainThreadDispatcher() || FStarted.exchange(true)) {
    return false;
  }
  FSelf = Self();
  gRunning.fetch_add(1);
  setStackSize(16 * 1024 * 1024);  // deep recursion ends in a script error, not a crash
  start();
  return true;
}

void TDoScript::Stop() {
  FStopRequested.store(true);
  THttpThread::Stop();
  std::vector<TDoScriptPtr> children;
  {
    std::lock_guard<std::mutex> lock(FChildrenLock);
    children = FLiveChildren;
  }
  for (const TDoScriptPtr &child : children) {
    child->FLinked.store(false);
    child->Stop();
  }
  FScript->Terminate();  // only sets the script's stop token
  FChildrenChanged.notify_all();
  { std::lock_guard<std::mutex> lock(FSleepLock); }
  FSleepWake.notify_all();
  // A callback of this thread waiting for the parent's script gives up.
  if (TDoScriptPtr parent = FParent.lock()) {
    parent->FExecLock.WakeWaiters();
  }
}

void TDoScript::Output(const QString &text, bool isError) {
  if (!OnOutput) {
    return;
  }
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  if (!dispatcher) {
    return;
  }
  const TDoScriptPtr self = Self();
  const TOutputEvent event = OnOutput;
  dispatcher->Send([&] { event(self, text, isError); });
  if (OutputGate()) {
    OutputGate()(*this);
  }
}

TDoScript::TOutputGate &TDoScript::OutputGate() {
  static TOutputGate gate;
  return gate;
}

void TDoScript::SetOutputGate(TOutputGate gate) {
  OutputGate() = std::move(gate);
}

void TDoScript::AddRequestVar(const QString &name, const QString &value) {
  FRequest->SetItems(name, QString(value).replace(QStringLiteral("-#|#-"), QStringLiteral("|")));
}

void TDoScript::DebugTime(const QString &message) {
  const quint32 elapsed = GetTickCount() - FStartTick;
  Output(message.isEmpty()
             ? QStringLiteral("[DebugTime]:") + QString::number(elapsed)
             : QStringLiteral("[DebugTime](") + message + QStringLiteral("):") + QString::number(elapsed));
}

// ---- the body ----

void TDoScript::Execute() {
  {
    THandleDomainScope domain(*FDomain);
    try {
      Prepare();
      if (FSkipScript) {
        FExitStatus.store(esOk);
      } else {
        Body();
      }
    } catch (const Exception &e) {
      FExitStatus.store(esRunError);
      Output(e.Message(), true);
    } catch (const std::exception &e) {
      FExitStatus.store(esRunError);
      Output(QString::fromUtf8(e.what()), true);
    }
    EndRun();
    FPlugins->UnloadAll();  // DoFree, then unloaded, in this thread
  }
  FDomain.reset();  // what the scripts left goes with the script
  PostEnd();
}

void TDoScript::SetScriptVariables() {
  FScript->SetSyntaxType(QStringLiteral("js"));
  const struct {
    const char *Name;
    const char *Alias;
    QString Value;
  } variables[] = {{"_AppPath", "APPPATH", AppDir()},
                   {"_ThreadName", "THREADNAME", FName},
                   {"_ScriptPath", "SCRIPTPATH", FScriptPath},
                   {"_Version", "VERSION", AppVersion()}};
  for (const auto &v : variables) {
    FScript->SetVariable(QLatin1String(v.Name), Variant(v.Value));
    FScript->SetVariable(QLatin1String(v.Alias), Variant(v.Value));
  }
}

// Sets the script's lines from the text (steps 9 to 11); false when there
// is nothing to run.
bool TDoScript::ChooseLines() {
  if (FScriptText.isEmpty()) {
    Output(QStringLiteral("MainProc: the script is empty."), true);
    FExitStatus.store(esCompileError);
    return false;
  }
  if (StartsWithText(FScriptText, "<?xml")) {
    FTemplate = FFromCache && FLoaded.IsTemplate;
    for (const QString &library : FFromCache ? FLoaded.Libraries : QStringList()) {
      LoadLibraryUnit(library);
    }
    FScript->SetText(FScriptText);
    return true;
  }
  QString source = FScriptText;
  if (!StartsWithText(FScriptText, "#language")) {
    source = TemplateToScript(FScriptText, QStringLiteral("js"));
    FTemplate = true;
  }
  FScript->SetText(source);
  if (FScriptPath.isEmpty()) {
    return true;
  }
  FUnitLibraries.clear();
  QString il;
  if (FScript->CompileToIL(il)) {
    TScriptCacheEntry compiled;
    compiled.Text = il;
    compiled.IsIL = true;
    compiled.IsTemplate = FTemplate;
    compiled.Language = SourceLanguage(source);
    compiled.Libraries = FUnitLibraries;
    compiled.Stamp = FLoaded.Stamp;
    ScriptCache().StoreCompiled(FScriptPath, compiled);
    if (!TScriptCache::Disabled()) {
      FScript->SetText(il);
    }
  }
  return true;
}

QString TDoScript::DisplayName() const {
  const QString unit = FScript->ErrorUnit();
  QString name = unit.isEmpty() ? FName : (FName.isEmpty() ? unit : FName + QStringLiteral(" - ") + unit);
  if (name.isEmpty()) {
    name = FHasParent ? QStringLiteral("AnonymousThread") : QStringLiteral("MainProc");
  }
  return name;
}

void TDoScript::Body() {
  RunScript();
}

void TDoScript::PrepareScript() {
  if (IncludePathHook) {
    QStringList folders;
    IncludePathHook(folders);
    FScript->IncludePath.append(folders);
  }
  {
    // Another thread may write Vars of this thread before it runs.
    TExecutionLockGuard setup(FExecLock);
    FScript->SetParent(fsGlobalScript());
    SetScriptVariables();
    RegisterScriptItems(FScript.get());
    HttpObject().Use([](TDoScript &thread) { thread.Http().Proxy().Mode = PROXY_IE; }, nullptr);
  }
}

void TDoScript::RunScript() {
  PrepareScript();
  CallOnStart();

  TExecutionLockGuard running(FExecLock);
  if (!ChooseLines()) {
    FScript->Terminate();
    return;
  }
  FStartTick = GetTickCount();
  if (FScript->ErrorMsg().isEmpty() && FScript->Compile()) {
    try {
      FScript->Execute();
      FExitStatus.store(esOk);
    } catch (const Exception &e) {
      FExitStatus.store(esRunError);
      Output(e.Message(), true);
    } catch (const std::exception &e) {
      FExitStatus.store(esRunError);
      Output(QString::fromUtf8(e.what()), true);
    }
    return;
  }
  QString position = FScript->ErrorPos();
  position.replace(QLatin1Char(':'), QStringLiteral(" 行,第 "));
  QString line = DisplayName() + QLatin1Char(':') + FScript->ErrorMsg();
  if (!FScript->ErrorPos().isEmpty()) {
    line += QStringLiteral(", 在第 ") + position + QStringLiteral(" 个字符");
  }
  FExitStatus.store(esCompileError);
  Output(line, true);
  FScript->Terminate();
}

// ---- the end ----

void TDoScript::EndRun() {
  const TDoScriptPtr parent = FParent.lock();
  if (parent) {
    if (FLinked.load() && !parent->StopRequested() && !FOnOver.isEmpty()) {
      parent->RunInScript(
          [&](TfsScript *script) {
            if (TfsProcVariable *proc = FindScriptProc(script, FOnOver)) {
              // The handle, taken in the parent's domain, is the parent's to use.
              script->CallProcVariable(proc, QList<Variant>{Variant(ReferenceHandle())});
            }
          },
          nullptr);
    }
  }
  {
    // The script object stays (Stop may still tell it to end) but lets go
    // of everything it compiled and registered.
    TExecutionLockGuard lock(FExecLock);
    FScriptDone = true;
    FEnded.store(true);
    try {
      if (TfsCustomVariable *value = FScript->Find(QStringLiteral("_return"), false)) {
        FReturnValue = value->GetValue();
      }
    } catch (...) {
    }
    try {
      FScript->Clear();
    } catch (...) {
    }
  }
  // What other scripts hold of its client gives nothing from now on, as
  // once the thread object is gone.
  FHttpObject->Detach();
  // Only now does waitthread of the parent return: from then on the child
  // reads as ended.
  if (parent) {
    parent->RemoveChild(this);
  }
  // Children that still run go on without callbacks into this thread; they
  // stay in the table until they end, so that Stop still reaches them.
  std::vector<TDoScriptPtr> children;
  {
    std::lock_guard<std::mutex> lock(FChildrenLock);
    children = FLiveChildren;
  }
  for (const TDoScriptPtr &child : children) {
    child->FLinked.store(false);
  }
}

void TDoScript::PostEnd() {
  const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
  std::function<void()> end = [self = std::move(FSelf)]() mutable {
    self->wait();
    if (self->OnTerminate) {
      self->OnTerminate(self);
    }
    gRunning.fetch_sub(1);
    self.reset();
  };
  if (!dispatcher || !dispatcher->Post(std::move(end))) {
    // No main thread any more (the process ends): the thread object must
    // not go on its own thread, so it is left.
    new std::function<void()>(std::move(end));
    gRunning.fetch_sub(1);
  }
}
