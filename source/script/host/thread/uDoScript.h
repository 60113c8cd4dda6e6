// The script thread (TDoScript) and the thread class that scripts start with
// runthread (TRuDirirevi): one script on a thread of its own, with its HTTP
// client, its object table, its template output, its children and their
// start and finish callbacks into it, script files read through the script
// cache, and packaging of script folders.
//
// Ownership. Threads are held by shared pointers: the registry and a
// parent's children table hold strong references, a child holds a weak one
// to its parent, and a running thread holds itself until its end has been
// reported on the main thread, where it lets itself go. A thread object is
// never destroyed by its own thread.
//
// Threads. The script, the object domain and the HTTP client belong to the
// thread. Stop() may come from any thread. Whoever runs statements of the
// thread's script holds its execution lock (uExecutionLock.h); the thread
// lets it go inside every call that waits (sleep, waitthread, output, HTTP,
// dialogs), and the callbacks of its children take it. Output and the end
// of the thread reach the main thread through the dispatcher
// (uMainThread.h); no lock of the process is held around script code.
//
// Objects. The thread's scripts reach objects through the handle table in a
// domain of the thread's own: what its scripts make, what the host hands
// them, and what is shared on purpose; whatever they leave is freed when the
// script ends. The objects of the thread itself ("_Get", "_RegExp",
// "_Request") are held by shared pointers, so no script can free them.
//
// Host items. Every script of the thread gets the host's constants,
// functions, classes (THttpGet, TRuDirirevi, TRegExp, TZipFile) and named
// objects (uDoScriptFunctions.cpp and the files it names); its plug-in
// libraries are loaded, called and unloaded by the thread
// (uPluginLibrary.h).
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/uHashes.h"
#include "common/uHttpGet.h"
#include "common/uRegExp.h"
#include "platform/uHandleTable.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/thread/uExecutionLock.h"
#include "script/host/thread/uScriptCache.h"

class TDoScript;
using TDoScriptPtr = std::shared_ptr<TDoScript>;
class THttpGetObject;
class TPluginLibraries;
struct TDoScriptHost;

// Registers the engine's standard modules and the host's modules (the
// script library, once it exists) as the program does, and routes the
// engine's ShowMessage to the script dialogs. Call once, on the main thread,
// before the first script thread starts.
void RegisterScriptHost();

class TDoScript : public THttpThread, public TObject {
 protected:
  struct TMake {};  // only the factories make threads

 public:
  // The thread's output: every echo that is sent, and every error line of
  // the thread (isError). Main thread.
  using TOutputEvent = std::function<void(const TDoScriptPtr &thread, const QString &text, bool isError)>;
  // After the thread's body has ended; main thread.
  using TTerminateEvent = std::function<void(const TDoScriptPtr &thread)>;
  // Further include folders, asked when the thread starts; its thread.
  using TIncludePathHook = std::function<void(QStringList &folders)>;
  // After the host items are registered into a script; the thread's thread.
  using TRegisterFunctionsHook = std::function<void(TDoScript &thread, TfsScript *script)>;
  // Makes the child of runthread (text or path, name, start and finish
  // callback names, parent).
  using TChildFactory = std::function<TDoScriptPtr(const QString &, const QString &, const QString &, const QString &,
                                                   const TDoScriptPtr &)>;

  // How the script ended (ExitStatus).
  enum TExitStatus { esRunning = -1, esOk = 0, esCompileError = 1, esRunError = 2 };

  // A new thread of class TRuDirirevi, suspended. When textOrPath names an
  // existing file (relative names resolve against the program folder) the
  // file is read here, so a file that cannot be read raises here
  // (EFOpenError, EScriptFileError); otherwise it is the script text.
  static TDoScriptPtr Create(const QString &textOrPath, const QString &name = QString(),
                             const QString &onStart = QString(), const QString &onOver = QString(),
                             const TDoScriptPtr &parent = TDoScriptPtr());
  ~TDoScript() override;

  QString ClassName() const override { return QStringLiteral("TRuDirirevi"); }

  // Starts the thread; false without a main-thread dispatcher, or when it
  // was started already.
  bool Start();
  // Asks the thread, its children and theirs to stop: transfers end, the
  // script stops at its next statement, waits end. Any thread.
  void Stop();
  bool StopRequested() const { return FStopRequested.load(); }
  // The script has ended and its finish callback has run (any thread).
  bool Ended() const { return FEnded.load(); }
  // The script's variable "_return" as it stood when the script ended
  // (Null when it has none); for the end event of the main thread.
  const Variant &ReturnValue() const { return FReturnValue; }

  // Hooks, set by the creator before Start.
  TOutputEvent OnOutput;
  TTerminateEvent OnTerminate;
  TIncludePathHook IncludePathHook;
  TRegisterFunctionsHook RegisterFunctionsHook;
  TChildFactory ChildFactory;

  // Output to the output event on the main thread (the thread waits).
  void Output(const QString &text, bool isError = false);
  // Called on the thread after each output has reached the main thread:
  // where the output goes may hold the thread back (a page that is behind)
  // until Stop. Set once, before threads start.
  using TOutputGate = std::function<void(TDoScript &thread)>;
  static void SetOutputGate(TOutputGate gate);
  // Set once Stop was asked (for waits outside the thread's own).
  const std::atomic<bool> &StopFlag() const { return FStopRequested; }
  // Stores a request value: "-#|#-" becomes "|".
  void AddRequestVar(const QString &name, const QString &value);
  // Reads a script file into the thread (Algorithms of script loading):
  // resolves it through the include folders, takes the cached text when the
  // cache has it, else reads and caches it. Raises like Create.
  void LoadScript(const QString &path);
  // Registers the host items into a script and calls the hook.
  void RegisterScriptItems(TfsScript *script);
  // The child of runthread, entered in the children table; started when
  // startNow. Raises like Create.
  TDoScriptPtr RunThread(const QString &textOrPath, const QString &name, const QString &onStart, const QString &onOver,
                         bool startNow);
  // Waits for the named child, or for every child (empty name), or until the
  // thread is told to stop.
  void WaitThread(const QString &name);
  // Waits ms milliseconds or until the thread is told to stop.
  void SleepChecked(int ms);
  void DebugTime(const QString &message);
  // Packages the script files of a folder tree (encryptscript).
  void PackageScripts(const QString &sourceDir, const QString &targetDir, int version);
  void PackageScriptFile(const QString &source, const QString &target, int version);
  // The dispatcher of the host functions; raises script errors.
  virtual Variant CallHostFunction(TfsMethodCall &call);
  // The default call handler of the thread's scripts: a function of a
  // plug-in library, found by the package key of its name.
  Variant CallPackageFunction(TfsMethodCall &call);
  // A call that nothing serves gives its empty value silently (scripts may
  // call optional functions); each such name goes to the error log once per
  // thread, so that a misspelt or missing function can be found.
  void NoteUnservedCall(const QString &name, const QString &what);
  // Runs work in this thread's script under its execution lock and in its
  // object domain, from any thread, also before the script has begun to
  // run; false, and nothing run, when the script has ended or cancel ended
  // the wait. What work raises reaches the caller.
  bool AccessScript(const std::function<void(TfsScript *)> &work, const std::atomic<bool> *cancel);
  // The script object of the thread's HTTP client ("_Get"); the same object
  // for the thread's life.
  THttpGetObject &HttpObject() const { return *FHttpObject; }

  // State.
  const QString &Name() const { return FName; }
  const QString &ScriptPath() const { return FScriptPath; }
  const QString &ScriptText() const { return FScriptText; }
  void SetScriptText(const QString &text) { FScriptText = text; }
  // The template output and flag (the thread's own, or under its lock).
  const QString &HTMLOutput() const { return FHTMLOutput; }
  bool IsTemplate() const { return FTemplate; }
  TExitStatus ExitStatus() const { return static_cast<TExitStatus>(FExitStatus.load()); }
  TDoScriptPtr Parent() const { return FParent.lock(); }
  // Children still in the table (any thread).
  int ChildCount() const;
  TInfo &Request() { return *FRequest; }
  // The thread's script; the thread's own (emptied when it ends).
  TfsScript *Script() const { return FScript.get(); }
  TDoScriptPtr Self() { return std::static_pointer_cast<TDoScript>(shared_from_this()); }

  // Script threads started and not yet ended on the main thread.
  static int RunningCount();

  // The resolved name of a script or unit file: the name itself when it
  // names a file, else the first folder (relative ones resolve against the
  // program folder) holding it; the name resolved as it stands when none
  // does, and empty for a name the path rules refuse (never the current
  // folder). A name holding ":" is not searched when searchColon is false.
  static QString ResolveScriptName(const QString &name, const QStringList &folders, bool searchColon);
  // A library unit (a name ending in ".dll" or ".so", any case).
  static bool IsLibraryName(const QString &name);
  // The file of a library unit (ResolveScriptName with colons searched); a
  // name ending in ".dll" stands for the ".so" of that name.
  static QString LibraryFile(const QString &unitName, const QStringList &folders);

 protected:
  TDoScript(TMake, const QString &name, const QString &onStart, const QString &onOver, const TDoScriptPtr &parent);
  template <class T, class... A>
  static std::shared_ptr<T> Make(A &&...args) {
    return std::make_shared<T>(TMake{}, std::forward<A>(args)...);
  }
  // Reads textOrPath into the thread as Create does.
  void LoadTextOrPath(const QString &textOrPath);

  void Execute() final;
  // Before the script runs, in the thread (worker threads add folders and
  // read their file here).
  virtual void Prepare() {}
  // Called by Prepare: there is nothing to run; the thread ends without
  // running a script and without an error (ExitStatus esOk).
  void SkipScript() { FSkipScript = true; }
  // The thread's work after Prepare, in its handle domain: running its
  // script. Threads with a body of their own (the reader's) replace it and
  // may still run script text through PrepareScript and ExecutionLock.
  virtual void Body();
  // Makes the script ready as a run makes it: include folders of the hook,
  // the global script as parent, the script variables, the host items and
  // the proxy mode. The thread's own thread, once.
  void PrepareScript();
  // Held by whoever runs statements of this thread's script.
  TExecutionLock &ExecutionLock() { return FExecLock; }
  // The unit loader of every script of the thread.
  void GetUnit(TfsScript *script, const QString &unitName, QString &unitText);
  // A plug-in library named by uses: loaded once per thread, with DoInit.
  virtual void LoadLibraryUnit(const QString &path);
  // Runs work in this thread's script under its execution lock and in its
  // object domain, from another thread; nothing when the script is not
  // running, or cancel ended the wait.
  void RunInScript(const std::function<void(TfsScript *)> &work, const std::atomic<bool> *cancel);

 private:
  void RunScript();
  void SetScriptVariables();
  void CallOnStart();
  void EndRun();
  void PostEnd();
  bool ChooseLines();
  QString DisplayName() const;
  void RemoveChild(TDoScript *child);
  // The handle of this thread for its parent's scripts.
  int ReferenceHandle() const;
  Variant OutputFunction(TfsMethodCall &call);
  static TOutputGate &OutputGate();
  Variant AlertFunction(TfsMethodCall &call);

  QString FName;
  QString FOnStart;
  QString FOnOver;
  QString FScriptPath;
  QString FScriptText;
  quint32 FStartTick = 0;
  std::weak_ptr<TDoScript> FParent;
  bool FHasParent = false;
  std::atomic<bool> FLinked{true};  // false once the parent let it go
  QString FTableKey;                // its entry in the parent's table
  // The handle the parent's scripts hold for this child (runthread and the
  // callbacks give it); 0 for a thread runthread did not make.
  std::atomic<int> FReferenceHandle{0};
  std::atomic<bool> FEnded{false};
  Variant FReturnValue;       // written by the thread before its end is posted
  TScriptCacheEntry FLoaded;  // what the cache gave (IsIL, IsTemplate...)
  bool FFromCache = false;
  QStringList FUnitLibraries;  // libraries met while compiling
  std::mutex FUnservedLock;
  QSet<QString> FUnservedNames;  // upper case, logged already

  const std::unique_ptr<TfsScript> FScript;  // for the thread's life
  TExecutionLock FExecLock;
  bool FScriptDone = false;  // under FExecLock
  std::unique_ptr<THandleDomain> FDomain;
  std::shared_ptr<TRegExp> FRegExp;
  std::shared_ptr<TInfo> FRequest;
  QString FHTMLOutput;
  bool FTemplate = false;
  const std::unique_ptr<TPluginLibraries> FPlugins;
  const std::shared_ptr<THttpGetObject> FHttpObject;

  mutable std::mutex FChildrenLock;
  std::condition_variable FChildrenChanged;
  QHash<QString, TDoScriptPtr> FChildByName;
  std::vector<TDoScriptPtr> FLiveChildren;  // every child not yet ended

  std::atomic<bool> FStopRequested{false};
  std::mutex FSleepLock;
  std::condition_variable FSleepWake;
  std::atomic<int> FExitStatus{esRunning};
  std::atomic<bool> FStarted{false};
  bool FSkipScript = false;  // the thread's own
  TDoScriptPtr FSelf;        // while running

  friend struct TDoScriptHost;  // the host functions and classes
};

// The thread class of runthread; adds nothing.
class TRuDirirevi : public TDoScript {
 public:
  TRuDirirevi(TMake make, const QString &name, const QString &onStart, const QString &onOver,
              const TDoScriptPtr &parent)
      : TDoScript(make, name, onStart, onOver, parent) {}
  friend class TDoScript;
};
