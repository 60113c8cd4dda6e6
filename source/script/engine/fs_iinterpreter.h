// The script object: source lines and language, a table of named items, the
// statement tree built from the intermediate form, its parent script and the
// child scripts that eval made. Every script the host runs has the
// process-wide global script as parent, which holds what the registration
// modules register once for the process.
//
// Threads. A script runs on one thread at a time. Terminate() may be called
// from any thread: it only sets the script's stop token, which the running
// statements test. The stop token belongs to the top-level script; the
// procedures it declares and the eval children it makes share it, and no
// call clears it (the run that owns it clears it when it ends). The global
// script is shared: its table and its variables are guarded by locks of
// their own, and nothing of a call is stored in its items.
//
// Limits. Script calls nest at most MaxCallDepth deep and never closer than
// a safety margin to the end of the thread's stack; beyond that the call
// raises "Stack overflow". Script threads should have large stacks
// (fsRunOnBigStack gives one).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "script/engine/fs_iinterpreteritems.h"
#include "script/engine/fs_iinterpreterstmt.h"

class TfsScript;
using TArrQDScript = std::vector<TfsScript *>;
// Asked for the intermediate form of a unit; an empty text builds the unit's
// own IL from the uses block.
using TfsGetILUnitEvent = std::function<void(TfsScript *sender, const QString &unitName, QString &unitText)>;

class TfsScript {
 public:
  explicit TfsScript(TObject *owner = nullptr);
  virtual ~TfsScript();
  TfsScript(const TfsScript &) = delete;
  TfsScript &operator=(const TfsScript &) = delete;

  // Registration. AddConst, AddVariable and AddType give the existing item
  // (its value unchanged) when the name is already known here or in a
  // parent; AddClass gives nullptr then. AddMethod does not check: a later
  // registration of a name hides an earlier one.
  TfsClassVariable *AddClass(const TfsClassRef &classRef, const QString &ancestor);
  TfsCustomVariable *AddConst(const QString &name, const QString &typeName, const Variant &value);
  void AddEnum(const QString &typeName, const QString &names);
  TfsMethodHelper *AddMethod(const QString &syntax, const QString &category, const QString &description,
                             const TfsCallMethodEvent &handler);
  TfsMethodHelper *AddMethod(const QString &syntax, const TfsCallMethodEvent &handler) {
    return AddMethod(syntax, QString(), QString(), handler);
  }
  TfsCustomVariable *AddObject(const QString &name, TObject *object);
  TfsCustomVariable *AddVariable(const QString &name, const QString &typeName, const Variant &value);
  TfsCustomVariable *AddType(const QString &name, TfsVarType typ);
  // Adds any item; owned unless told otherwise. The item takes the script's
  // current registration marker.
  void AddItem(const QString &name, TfsCustomVariable *item, bool owned = true);
  // Fill the script from every registration module, and remove what they
  // added (used on the global script).
  void AddRTTI();
  void ClearRTTI();

  // Source and language.
  const QStringList &Lines() const { return FLines; }
  void SetLines(const QStringList &lines) { FLines = lines; }
  // Sets the lines from one text (CR LF, LF or CR line ends).
  void SetText(const QString &text);
  const QString &SyntaxType() const { return FSyntaxType; }
  void SetSyntaxType(const QString &name) { FSyntaxType = name; }
  // The language the script's source was last compiled in (its "#language"
  // line, else SyntaxType); for a procedure's own script, its declaring
  // script's. eval compiles text in it.
  QString Language() const;

  // Compiles the lines to the intermediate form only; true on success.
  bool CompileToIL(QString &ilText);
  // Compiles and builds; true when no error message is left. Source that
  // begins (after blanks) with "<?xml" is taken as intermediate form.
  bool Compile();
  // Runs the main block; exceptions raised by statements leave it.
  void Execute();
  // Asks the running script (and its procedures and eval children) to stop
  // at the next statement. Any thread.
  void Terminate();
  bool Terminated() const { return FStop->load(std::memory_order_relaxed); }
  // Forgets a compile: every item but those of the registration modules,
  // the statements and the error.
  void Clear();

  // Lookup, without regard to case; the item added last wins.
  TfsCustomVariable *Find(const QString &name, bool searchParent = true) const;
  TfsCustomVariable *FindLocal(const QString &name) const;
  TfsClassVariable *FindClass(const QString &name) const;
  // Null when no item has that name.
  Variant GetVariable(const QString &name);
  // An unknown name becomes a new Variant variable of this script.
  void SetVariable(const QString &name, const Variant &value);
  // Calls a procedure of the script with argument values (surplus ones are
  // ignored, missing ones take the defaults); var-parameter values are
  // written back into args. Null without a procedure.
  Variant CallProcVariable(TfsProcVariable *proc, QList<Variant> &args);
  Variant CallProcVariable(TfsProcVariable *proc, const QList<Variant> &args = {});

  // The result of the last compile.
  const QString &ErrorMsg() const { return FErrorMsg; }
  const QString &ErrorPos() const { return FErrorPos; }
  const QString &ErrorUnit() const { return FErrorUnit; }
  void SetError(const QString &message, const QString &pos, const QString &unit = QString()) {
    FErrorMsg = message;
    FErrorPos = pos;
    FErrorUnit = unit;
  }
  void SetErrorMsg(const QString &message) { FErrorMsg = message; }
  void SetErrorPos(const QString &pos) { FErrorPos = pos; }
  void SetErrorUnit(const QString &unit) { FErrorUnit = unit; }

  // Events.
  TfsGetILUnitEvent OnGetILUnit;
  TfsGetUnitEvent OnGetUnit;
  const TfsRunLineEvent &OnRunLine() const { return FOnRunLine; }
  void SetOnRunLine(const TfsRunLineEvent &event);
  TfsGetVariableValueEvent OnGetVarValue;

  TfsScript *Parent() const { return FParent; }
  void SetParent(TfsScript *parent) { FParent = parent; }
  TObject *Owner() const { return FOwner; }
  // Folders searched for units; one empty entry (the current folder) at first.
  QStringList IncludePath;
  // Identifiers may use the characters 128-255 (the host sets it).
  bool ExtendedCharset = false;
  // The handler the host gives plug-in functions; the engine never calls it.
  TfsCallMethodEvent DefaultCallHandler;
  // Told, while compiling, of each call of a name that nothing declares
  // (the call compiles and gives the empty value of an implicit variable).
  std::function<void(const QString &name)> OnUndeclaredCall;
  const TArrQDScript &ChildScripts() const { return FChildScripts; }
  // The "#complie" target of the last compile, as written in the source.
  const QString &CompileTarget() const { return FCompileTarget; }

  bool IsRunning() const { return FIsRunning; }
  void SetRunning(bool running) { FIsRunning = running; }
  // The items of the table in the order they were added.
  int ItemCount() const { return static_cast<int>(FEntries.size()); }
  TfsCustomVariable *Items(int index) const { return FEntries[static_cast<size_t>(index)].Item; }
  bool IsMainProg() const { return FMainProg; }
  TfsStatement *MainBlock() const { return FProgram; }
  // Marks the global script: table and variables become thread-safe.
  void SetShared(bool shared) { FShared = shared; }
  bool IsShared() const { return FShared; }

  // Flags of the running statements (the script's own thread only).
  bool BreakFlag = false;
  bool ContinueFlag = false;
  bool ExitFlag = false;

  // The source text positions refer to (lines joined by CR LF), for the
  // source text of expressions; empty when the IL did not come from source.
  const QString &CompiledSource() const { return FCompiledSource; }
  void SetCompiledSource(const QString &text) { FCompiledSource = text; }
  // Changes whenever an item is added or removed.
  int TableVersion() const { return FVersion; }
  // Makes the script share the stop token of another (procedure scripts and
  // eval children).
  void ShareStopToken(TfsScript *owner) { FStop = owner->FStop; }
  // RunLine: the first OnRunLine up the parent chain, if any.
  void RunLine(const QString &unitName, const QString &sourcePos);
  static bool AnyRunLineHandler() { return FRunLineHandlers.load(std::memory_order_relaxed) > 0; }

  // Appends a child script (eval), owned. The names the child declares (and
  // declares later, and its own kept children declare) are indexed here, so
  // that a lookup never walks the children; the later child wins.
  void AddChildScript(TfsScript *child);
  // Takes a child script out and frees it.
  void RemoveChildScript(TfsScript *child);
  // True when the script names any item of its own or keeps a child script:
  // an eval child without either is freed once it has run.
  bool DeclaresNames() const;

  static constexpr int MaxCallDepth = 4000;

 private:
  struct TEntry {
    TfsCustomVariable *Item;
    bool Owned;
  };
  TfsCustomVariable *FindInTable(const QString &upperName) const;
  TfsCustomVariable *FindInChildren(const QString &upperName) const;
  // Records that child (or one of its children) declares upperName, and
  // tells this script's own parent when this script is a child too.
  void IndexChildName(const QString &upperName, TfsScript *child);
  TfsCustomVariable *FindIn(const QString &upperName, bool searchParent) const;
  void FreeEntries(const std::function<bool(const TEntry &)> &which);
  bool PrepareSource(QString &text);
  bool BuildIL(class TfsILParser &parser);
  void SaveCompiled(class TfsILParser &parser);
  // Takes the failed compile's message, position and unit; "Syntax error"
  // when the grammar recorded no message.
  void TakeCompileError(const class TfsILParser &parser);

  TObject *FOwner;
  int FAddedBy = 0;
  QString FErrorMsg;
  QString FErrorPos;
  QString FErrorUnit;
  std::vector<TEntry> FEntries;
  QHash<QString, QVarLengthArray<TfsCustomVariable *, 1>> FIndex;
  std::vector<std::unique_ptr<TfsRTTIModule>> FModules;
  mutable std::shared_mutex FTableLock;
  bool FShared = false;
  int FVersion = 0;
  bool FIsRunning = false;
  QStringList FLines;
  bool FMainProg = false;
  TfsRunLineEvent FOnRunLine;
  TfsScript *FParent = nullptr;
  bool FRTTIAdded = false;
  TfsStatement *FProgram;
  QString FSyntaxType = QStringLiteral("pascal");
  std::atomic<bool> FOwnStop{false};
  std::atomic<bool> *FStop = &FOwnStop;
  int FRunNesting = 0;
  TArrQDScript FChildScripts;
  // Upper-case name -> the latest child that declares it.
  QHash<QString, TfsScript *> FChildNames;
  TfsScript *FChildOf = nullptr;  // the script whose child this is
  quint64 FChildOrder = 0;        // position among its parent's children
  quint64 FChildCount = 0;        // children added so far
  QString FCompileTarget;
  QString FCompiledSource;
  QString FCompiledLanguage;
  static std::atomic<int> FRunLineHandlers;
};

// The table is gathered again only after it changed.
inline const std::vector<Variant *> &TfsProcVariable::Locals() {
  if (FLocalsVersion != FProgram->TableVersion()) {
    CollectLocals();
  }
  return FLocals;
}

inline TfsProcVariable::TSavedLocals::TSavedLocals(TfsProcVariable *proc)
    : FLocals(proc->Locals()), FCount(FLocals.size()) {
  const size_t count = FCount;
  Variant *const saved = count <= kNear ? reinterpret_cast<Variant *>(FNear)
                                        : static_cast<Variant *>(::operator new(sizeof(Variant) * count));
  FValues = saved;
  Variant *const *locals = FLocals.data();
  for (size_t i = 0; i < count; ++i) {
    new (saved + i) Variant(*locals[i]);
  }
}

// The process-wide global script: made (with AddRTTI) on the first call.
TfsScript *fsGlobalScript();
// Frees the global script at the end of the process; later calls give nullptr.
void fsFreeGlobalScript();
// A host function or a script procedure found through Find with parent
// search, else nullptr.
TfsMethodHelper *FindScriptMethod(TfsScript *script, const QString &name);
TfsProcVariable *FindScriptProc(TfsScript *script, const QString &name);
// Compiles and runs text as a child script of script. Gives an empty text on
// success, the compile error ("message, 在第 L 行,第 C 个字符") or the message
// of an error while it ran. Never raises.
QString eval(TfsScript *script, const QString &text);

// Runs work on a new thread with a stack of stackSize bytes and waits for it;
// an exception of work is raised again on the calling thread.
void fsRunOnBigStack(const std::function<void()> &work, size_t stackSize = 16 * 1024 * 1024);
// A joinable thread with a large stack (script threads, tests).
class TfsBigStackThread {
 public:
  explicit TfsBigStackThread(std::function<void()> work, size_t stackSize = 16 * 1024 * 1024);
  ~TfsBigStackThread();  // joins
  void Join();

 private:
  struct TData;
  std::unique_ptr<TData> FData;
};
