// The script object: item table, registration, lookup, compile, run, stop,
// eval, the global script, call-depth limits and big-stack threads.
#include "script/engine/fs_iinterpreter.h"

#include <pthread.h>
#include <QBuffer>

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iilparser.h"
#include "script/engine/fs_iinterpreterbuilder.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"

// Counts the scripts that have a line handler, across the whole process. SetOnRunLine and the
// destructor keep it exact, so that statements can skip the RunLine walk while it is zero.
std::atomic<int> TfsScript::FRunLineHandlers{0};

// ---- per-thread limits ----

static_assert(TfsScript::MaxCallDepth == fsMaxCallDepth, "one call depth limit");

namespace {

// Returns the calling thread's record and measures its stack on the first call. Known is set
// before the query, so a query that fails is not repeated; Low is then not set here and the depth
// count is the limit that remains.
TfsThreadCalls &ThreadStack() {
  TfsThreadCalls &t = tfsThreadCalls;
  if (!t.Known) {
    t.Known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
        // Keep a quarter of the stack (at most 4 MB) for the deepest level's
        // own work: expressions, host functions, the compiler of eval.
        const size_t margin = std::min<size_t>(size / 4, 4 * 1024 * 1024);
        // addr is the lowest address of the stack, which grows down towards it. An 8 MB stack
        // gives a margin of 2 MB; from 16 MB on the margin stays at 4 MB.
        t.Low = static_cast<const char *>(addr) + margin;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return t;
}

// Compares the address of the current frame with the limit from ThreadStack. A null Low means that
// no limit is known, and the answer is then false.
bool StackNearlyFull(const TfsThreadCalls &t) {
  const char *here = static_cast<const char *>(__builtin_frame_address(0));
  return t.Low && here < t.Low;
}

}  // namespace

std::mutex &fsSharedVariableLock() {
  static std::mutex *lock = new std::mutex;  // outlives every static object
  return *lock;
}

// Tests both limits and changes no count: the number of nested calls, and the stack really used,
// since a few levels with large frames can fill a small stack before the count is reached.
void TfsCallGuard::Check() {
  TfsThreadCalls &t = ThreadStack();
  if (t.Depth >= TfsScript::MaxCallDepth || StackNearlyFull(t)) {
    throw EStackOverflow(fsconst::SStackOverflow);
  }
}

// Both tests come before the increment. A constructor that throws gets no destructor call, so a
// depth raised earlier would never be lowered again.
TfsNestingGuard::TfsNestingGuard(int &depth) : FDepth(depth) {
  if (FDepth >= MaxNesting) {
    throw Exception(fsconst::STooComplex);
  }
  if (StackNearlyFull(ThreadStack())) {
    throw EStackOverflow(fsconst::SStackOverflow);
  }
  ++FDepth;
}

// ---- construction ----

TfsScript::TfsScript(TObject *owner) : FOwner(owner), FProgram(new TfsStatement(this, QString(), QString())) {
  IncludePath.append(QString());
}

// Tears down in order of dependence: child scripts, newest first, then the statements, which hold
// pointers to items, then the items, and last the modules that registered some of them.
TfsScript::~TfsScript() {
  for (auto it = FChildScripts.rbegin(); it != FChildScripts.rend(); ++it) {
    delete *it;
  }
  FChildScripts.clear();
  // A script that dies with its handler still set must leave the count, or every other script
  // would go on taking the slow path for each line.
  if (FOnRunLine) {
    --FRunLineHandlers;
  }
  delete FProgram;
  FProgram = nullptr;
  FreeEntries([](const TEntry &) { return true; });
  FModules.clear();
}

// Only a change between no handler and some handler moves the count. Replacing one handler by
// another leaves it alone, and so does clearing twice.
void TfsScript::SetOnRunLine(const TfsRunLineEvent &event) {
  if (FOnRunLine && !event) {
    --FRunLineHandlers;
  } else if (!FOnRunLine && event) {
    ++FRunLineHandlers;
  }
  FOnRunLine = event;
}

// Splits at CR, LF or CR LF. The text after the last line end is a line too, so "a" followed by a
// line end gives two lines, the second empty, and an empty text gives one empty line. Compile
// joins the lines with CR LF, whatever the source used.
void TfsScript::SetText(const QString &text) {
  FLines.clear();
  int start = 0;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      FLines.append(text.mid(start, i - start));
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
        // Steps over the LF of a CR LF pair; otherwise the pair would count as two line ends and
        // shift the reported positions.
        ++i;
      }
      start = i + 1;
    }
  }
  FLines.append(text.mid(start));
}

// ---- item table ----

void TfsScript::AddItem(const QString &name, TfsCustomVariable *item, bool owned) {
  // The mark is 1 while AddRTTI runs and 0 at other times. Clear and ClearRTTI choose by it which
  // items go.
  item->SetAddedBy(FAddedBy);
  if (FShared) {
    item->SetShared(true);
  }
  // Only a shared script locks its table. The lock is made deferred and taken on demand, here and
  // in the other table functions, so a script that is not shared must not be changed by one thread
  // while another uses it.
  std::unique_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
  if (FShared) {
    lock.lock();
  }
  FEntries.push_back(TEntry{item, owned});
  QString upper;
  if (!name.isEmpty()) {
    upper = fsUpperName(name);
    // Items of the same name are kept in the order of adding. FindInTable takes the last, so a
    // newer item hides an older one without removing it. An item with an empty name is held in
    // FEntries but cannot be looked up.
    FIndex[upper].append(item);
  }
  ++FVersion;
  // The table lock is released before the parent is told, because IndexChildName takes the
  // parent's lock. Two table locks are not held together here, so no locking order between scripts
  // is needed.
  if (lock.owns_lock()) {
    lock.unlock();
  }
  if (FChildOf && !upper.isEmpty()) {
    FChildOf->IndexChildName(upper, this);
  }
}

// Removes the entries that the predicate selects. The table is made consistent under the lock
// first, and the owned items are deleted after it is released. Entries that are not owned only
// leave the table; their objects stay alive.
void TfsScript::FreeEntries(const std::function<bool(const TEntry &)> &which) {
  std::vector<TfsCustomVariable *> doomed;
  {
    std::unique_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    std::vector<TEntry> kept;
    for (const TEntry &e : FEntries) {
      if (which(e)) {
        if (e.Owned) {
          doomed.push_back(e.Item);
        }
      } else {
        kept.push_back(e);
      }
    }
    // Nothing was selected, so the index is still right and the version need not move.
    if (kept.size() == FEntries.size()) {
      return;
    }
    FEntries.swap(kept);
    FIndex.clear();
    // Rebuilding in the order of FEntries keeps the rule that the newest of several equal names is
    // the one found.
    for (const TEntry &e : FEntries) {
      if (!e.Item->Name().isEmpty()) {
        FIndex[e.Item->UppercaseName()].append(e.Item);
      }
    }
    ++FVersion;
  }
  // Last added first: later items may refer to earlier ones.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    delete *it;
  }
}

// Expects a name already in upper case. The lock covers the lookup only: the pointer returned is
// good until the item is freed, which is for the caller to respect.
TfsCustomVariable *TfsScript::FindInTable(const QString &upperName) const {
  std::shared_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
  if (FShared) {
    lock.lock();
  }
  auto it = FIndex.constFind(upperName);
  if (it == FIndex.constEnd() || it->isEmpty()) {
    return nullptr;
  }
  return it->last();
}

// Uses FChildNames to go straight to the newest child that declared the name, and searches the
// children one by one, newest first, only if that child no longer has it.
TfsCustomVariable *TfsScript::FindInChildren(const QString &upperName) const {
  TfsScript *child = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    if (FChildScripts.empty()) {
      return nullptr;
    }
    child = FChildNames.value(upperName, nullptr);
  }
  if (!child) {
    return nullptr;
  }
  // The search must not climb from the child: its parent can be this very script, as eval sets it
  // up, and the lookup would then come back here without end.
  if (TfsCustomVariable *item = child->FindIn(upperName, false)) {
    return item;
  }
  // The child lost the name (it was cleared): look through them all.
  TArrQDScript children;
  {
    std::shared_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    // The list is copied so that this script's lock is not held while the children take theirs.
    children = FChildScripts;
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (TfsCustomVariable *item = (*it)->FindIn(upperName, false)) {
      return item;
    }
  }
  return nullptr;
}

// Looks in the own table, then in the children, then upwards. Each parent repeats the same order,
// so code run by eval also finds what earlier evals on the same script declared.
TfsCustomVariable *TfsScript::FindIn(const QString &upperName, bool searchParent) const {
  if (TfsCustomVariable *item = FindInTable(upperName)) {
    return item;
  }
  if (TfsCustomVariable *item = FindInChildren(upperName)) {
    return item;
  }
  if (searchParent && FParent) {
    return FParent->FindIn(upperName, true);
  }
  return nullptr;
}

TfsCustomVariable *TfsScript::Find(const QString &name, bool searchParent) const {
  if (name.isEmpty()) {
    return nullptr;
  }
  return FindIn(fsUpperName(name), searchParent);
}

// Sees the own table only, neither children nor parents, so it tells whether this script itself
// declares the name.
TfsCustomVariable *TfsScript::FindLocal(const QString &name) const {
  return name.isEmpty() ? nullptr : FindInTable(fsUpperName(name));
}

// The nearest item of that name decides. If it is not a class the result is null, even when a
// class of the same name exists further up.
TfsClassVariable *TfsScript::FindClass(const QString &name) const {
  TfsCustomVariable *item = Find(name);
  return item && item->Kind() == TfsItemKind::Class ? static_cast<TfsClassVariable *>(item) : nullptr;
}

// ---- registration ----

void TfsScript::AddRTTI() {
  if (FRTTIAdded) {
    return;
  }
  // The modules register their items from their constructors, so the mark must be set before the
  // loop and put back after it; items added later would otherwise survive Clear.
  FAddedBy = 1;
  for (TfsRTTIModuleClass moduleClass : fsRTTIModuleList().Items()) {
    FModules.emplace_back(moduleClass(this));
  }
  FAddedBy = 0;
  FRTTIAdded = true;
}

void TfsScript::ClearRTTI() {
  if (!FRTTIAdded) {
    return;
  }
  // Items go before the modules that registered them, in the same order as in the destructor.
  FreeEntries([](const TEntry &e) { return e.Item->AddedBy() == 1; });
  FModules.clear();
  FRTTIAdded = false;
}

// Empties the script for new use but keeps what AddRTTI registered. Statements are cleared before
// the items they point to, and FChildNames goes with the children because it holds pointers to
// them.
void TfsScript::Clear() {
  for (auto it = FChildScripts.rbegin(); it != FChildScripts.rend(); ++it) {
    delete *it;
  }
  FChildScripts.clear();
  FChildNames.clear();
  FProgram->Clear();
  FreeEntries([](const TEntry &e) { return e.Item->AddedBy() != 1; });
  FErrorMsg.clear();
  FErrorPos.clear();
  FErrorUnit.clear();
  FCompiledSource.clear();
}

// A name that is already visible, also through a parent or a child, is not added again: the
// existing item is returned as it is, whatever its kind or type.
TfsCustomVariable *TfsScript::AddType(const QString &name, TfsVarType typ) {
  if (TfsCustomVariable *item = Find(name)) {
    return item;
  }
  auto *item = new TfsTypeVariable(name, typ, name);
  AddItem(name, item);
  return item;
}

TfsCustomVariable *TfsScript::AddConst(const QString &name, const QString &typeName, const Variant &value) {
  if (TfsCustomVariable *item = Find(name)) {
    return item;
  }
  auto *item = new TfsVariable(name, StrToVarType(typeName, this), typeName);
  item->StoreDirect(value);
  item->SetReadOnly(true);
  AddItem(name, item);
  return item;
}

// When the name exists, the given value and type are ignored and the old item comes back
// unchanged. SetVariable is the call that changes a value.
TfsCustomVariable *TfsScript::AddVariable(const QString &name, const QString &typeName, const Variant &value) {
  if (TfsCustomVariable *item = Find(name)) {
    return item;
  }
  auto *item = new TfsVariable(name, StrToVarType(typeName, this), typeName);
  item->StoreDirect(value);
  item->SetOnGetVarValue(OnGetVarValue);
  AddItem(name, item);
  return item;
}

// Adds the type name itself and then one read-only item for each name, numbered from 0 in the
// order listed: red, green, blue become 0, 1, 2. Existing names are not looked for, so these items
// hide older ones in this table.
void TfsScript::AddEnum(const QString &typeName, const QString &names) {
  AddItem(typeName, new TfsVariable(typeName, fvtEnum, typeName));
  const QStringList list = SplitNames(names);
  for (int i = 0; i < list.size(); ++i) {
    auto *item = new TfsVariable(list[i].trimmed(), fvtEnum, typeName);
    item->StoreDirect(Variant(i));
    item->SetReadOnly(true);
    AddItem(item->Name(), item);
  }
}

TfsMethodHelper *TfsScript::AddMethod(const QString &syntax, const QString &category, const QString &description,
                                      const TfsCallMethodEvent &handler) {
  TfsMethodHelper *helper = ParseDeclaration(syntax, this);
  helper->SetSyntax(syntax);
  helper->SetCategory(category);
  helper->SetDescription(description.isEmpty() ? helper->Name() : description);
  helper->SetHandler(handler);
  AddItem(helper->Name(), helper);
  return helper;
}

TfsCustomVariable *TfsScript::AddObject(const QString &name, TObject *object) {
  // The object is stored as its handle, and null as 0 with the type TObject. As in AddVariable, a
  // name already in use keeps its old object.
  return AddVariable(name, object ? object->ClassName() : QStringLiteral("TObject"),
                     Variant(object ? object->Handle() : 0));
}

// Returns null when the name is taken, unlike the other Add functions, which hand back the
// existing item.
TfsClassVariable *TfsScript::AddClass(const TfsClassRef &classRef, const QString &ancestor) {
  if (Find(classRef.ClassName)) {
    return nullptr;
  }
  auto *cls = new TfsClassVariable(classRef, ancestor, this);
  AddItem(cls->Name(), cls);
  if (TfsClassVariable *parent = cls->AncestorClass()) {
    cls->SetDefProperty(parent->DefProperty());
  }
  return cls;
}

// ---- values ----

Variant TfsScript::GetVariable(const QString &name) {
  // An unknown name reads as Null, so the result alone does not tell a missing variable from one
  // that holds Null.
  TfsCustomVariable *item = Find(name);
  return item ? item->GetValue() : Variant::NullValue();
}

// The lookup includes parents and children, so an outer variable is written where it lives. Only a
// name found nowhere is created, in this script and with the type Variant.
void TfsScript::SetVariable(const QString &name, const Variant &value) {
  if (TfsCustomVariable *item = Find(name)) {
    item->SetValue(value);
  } else {
    AddVariable(name, QStringLiteral("Variant"), value);
  }
}

Variant TfsScript::CallProcVariable(TfsProcVariable *proc, QList<Variant> &args) {
  if (!proc) {
    return Variant::NullValue();
  }
  return proc->Call(args);
}

Variant TfsScript::CallProcVariable(TfsProcVariable *proc, const QList<Variant> &args) {
  // The call works on a copy, so what it writes into its argument list does not reach the caller.
  // Passing the non-const copy also selects the other overload; passing args would make this
  // function call itself.
  QList<Variant> copy = args;
  return CallProcVariable(proc, copy);
}

// ---- run ----

void TfsScript::RunLine(const QString &unitName, const QString &sourcePos) {
  // The nearest script up the parent chain that has a handler gets the event, and no other does.
  // It is told the script that is running, not the one that owns the handler.
  for (TfsScript *s = this; s; s = s->FParent) {
    if (s->FOnRunLine) {
      s->FOnRunLine(this, unitName, sourcePos);
      return;
    }
  }
}

void TfsScript::Execute() {
  // Set-up and clean-up live in an object so that the flags and the nesting count are restored
  // when the program throws as well.
  struct TRun {
    TfsScript *S;
    explicit TRun(TfsScript *s) : S(s) {
      ++S->FRunNesting;
      S->BreakFlag = S->ContinueFlag = S->ExitFlag = false;
      S->FIsRunning = true;
      S->FMainProg = true;
    }
    ~TRun() {
      S->BreakFlag = S->ContinueFlag = S->ExitFlag = false;
      // A run inside another run takes the count from 2 to 1 and leaves the script marked as
      // running; only the outermost end, 1 to 0, clears the mark.
      S->FIsRunning = --S->FRunNesting > 0;
      // The run that owns the stop token clears it when it ends, so that
      // the script can run again; a stop asked before the run stops it at
      // its first statement.
      if (S->FRunNesting == 0 && S->FStop == &S->FOwnStop) {
        S->FOwnStop.store(false);
      }
    }
  } run(this);
  FProgram->Execute();
}

void TfsScript::Terminate() {
  // Only raises the token. Statements and loops test it between steps, so a host call in progress
  // finishes first. If the token belongs to another script, the stop reaches that script too.
  FStop->store(true);
}

// Hands the child over to this script, whose destructor deletes it. The child's own names and
// those of its children are then entered in the name map here and in the parents above.
void TfsScript::AddChildScript(TfsScript *child) {
  QStringList names;
  {
    std::unique_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    FChildScripts.push_back(child);
    child->FChildOf = this;
    // The order number grows and is not reused: after the second child is removed, the next one
    // gets 3. IndexChildName compares these numbers to tell which child is newer.
    child->FChildOrder = ++FChildCount;
  }
  {
    std::shared_lock<std::shared_mutex> lock(child->FTableLock, std::defer_lock);
    if (child->FShared) {
      lock.lock();
    }
    names = child->FIndex.keys() + child->FChildNames.keys();
  }
  for (const QString &name : names) {
    IndexChildName(name, child);
  }
}

// Keeps FChildNames pointing at the newest child that declares a name. If children 1 and 2 both
// declare X, the entry goes to 2, and X added to child 1 afterwards changes nothing.
void TfsScript::IndexChildName(const QString &upperName, TfsScript *child) {
  {
    std::unique_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    auto it = FChildNames.find(upperName);
    if (it == FChildNames.end()) {
      FChildNames.insert(upperName, child);
    } else if (it.value() == child) {
      return;  // known already, and so known to the parents
    } else if (it.value()->FChildOrder <= child->FChildOrder) {
      it.value() = child;
    } else {
      return;  // a later child declares it
    }
  }
  // A new or replaced entry is passed up with this script as the child, so that each ancestor can
  // reach the name one level at a time.
  if (FChildOf) {
    FChildOf->IndexChildName(upperName, this);
  }
}

void TfsScript::RemoveChildScript(TfsScript *child) {
  {
    std::unique_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
    if (FShared) {
      lock.lock();
    }
    auto it = std::find(FChildScripts.rbegin(), FChildScripts.rend(), child);
    if (it == FChildScripts.rend()) {
      return;
    }
    // Turns the reverse iterator into a forward one for the same element: base() lies one place
    // further on, so the iterator is advanced before the conversion.
    FChildScripts.erase(std::next(it).base());
    // Entries that point to the child must go before it is deleted, or a later lookup would follow
    // a dead pointer.
    for (auto name = FChildNames.begin(); name != FChildNames.end();) {
      name = name.value() == child ? FChildNames.erase(name) : std::next(name);
    }
  }
  // Deleted after the lock is released, since the child's destructor frees its whole table. A
  // child not found in the list was left alone above.
  delete child;
}

// Counts names, not items: an unnamed item does not matter. A script with children counts as
// declaring, because removing it would delete them and their names.
bool TfsScript::DeclaresNames() const {
  std::shared_lock<std::shared_mutex> lock(FTableLock, std::defer_lock);
  if (FShared) {
    lock.lock();
  }
  return !FIndex.isEmpty() || !FChildScripts.empty();
}

// Takes the nearest language that a compile recorded, going up the parents, so eval inside eval
// follows the enclosing text. FSyntaxType answers only when nothing up the chain was compiled.
QString TfsScript::Language() const {
  for (const TfsScript *s = this; s; s = s->FParent) {
    if (!s->FCompiledLanguage.isEmpty()) {
      return s->FCompiledLanguage;
    }
  }
  return FSyntaxType;
}

// ---- compile ----

namespace {

class TScriptCompileHost : public TfsCompileHost {
 public:
  explicit TScriptCompileHost(TfsScript *script) : FScript(script) {}
  bool GetUnitSource(const QString &unitName, QString &text) override {
    if (!FScript->OnGetUnit) {
      return false;
    }
    FScript->OnGetUnit(FScript, unitName, text);
    return true;
  }
  QStringList UnitFolders() const override { return FScript->IncludePath; }
  bool ExtendedCharset() const override { return FScript->ExtendedCharset; }

 private:
  TfsScript *FScript;
};

bool IsIL(const QString &text) {
  return Trim(text).startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive);
}

// Intermediate form that the script object hands out (CompileToIL, the
// "#complie" file) names the language it was compiled from on its root, so
// that it is built, and eval inside it compiles, in that language. Forms
// without the attribute are built in the script's SyntaxType.
const QLatin1String kLanguageProp("language");

void MarkLanguage(QString &ilText, const QString &language) {
  const int at = ilText.indexOf(QLatin1String("<program>"));
  if (at >= 0 && !language.isEmpty()) {
    // The opening bracket and the word program take 8 characters, so the insertion lands just
    // before the closing bracket, inside the tag.
    ilText.insert(at + 8, QStringLiteral(" language=\"") + fsXMLEscape(language) + QLatin1Char('"'));
  }
}

// The "#complie" line: CR LF, then "#complie" (any case) and the target path
// up to the line end. Only that occurrence is cut; its line stays empty.
QString CutCompileLine(QString &text) {
  // The search includes the CR LF before the word, so the directive is not recognised on the first
  // line of a text.
  const int at = text.indexOf(QLatin1String("\r\n#complie"), 0, Qt::CaseInsensitive);
  if (at < 0) {
    return QString();
  }
  // Skips the CR LF and leaves it in the text, so the line numbers of what follows stay the same.
  const int start = at + 2;
  int end = text.indexOf(QLatin1Char('\r'), start);
  const int lf = text.indexOf(QLatin1Char('\n'), start);
  if (end < 0 || (lf >= 0 && lf < end)) {
    end = lf;
  }
  if (end < 0) {
    end = static_cast<int>(text.size());
  }
  // The word with its # is 8 characters long. For a line "#complie out.xml" the rest is "
  // out.xml", which is trimmed to out.xml.
  const QString target = Trim(text.mid(start + 8, end - start - 8));
  text.remove(start, end - start);
  return target;
}

// A "#complie" target resolves under the program folder (the data folder
// lies inside it); absolute paths and ".." are refused.
QString ResolveCompileTarget(const QString &target) {
  if (target.isEmpty() || Path::IsAbsolute(target) || !Path::IsAcceptable(target)) {
    return QString();
  }
  const QStringList parts = Path::Normalize(target).split(QLatin1Char('/'));
  // Compares whole path parts, so a file name that merely contains two dots is not refused by this
  // test.
  if (parts.contains(QStringLiteral(".."))) {
    return QString();
  }
  const QString resolved = Path::Resolve(target, ProgramFolder());
  if (resolved.isEmpty() || !Path::IsInside(resolved, ProgramFolder())) {
    return QString();
  }
  return resolved;
}

}  // namespace

bool TfsScript::BuildIL(TfsILParser &parser) {
  TfsILBuilder builder(this, parser.DeclarationsRequired(), parser.GrammarTypes());
  return builder.BuildFromIL(parser.ILDocument()->Root());
}

void TfsScript::SaveCompiled(TfsILParser &parser) {
  const QString path = ResolveCompileTarget(FCompileTarget);
  if (path.isEmpty()) {
    return;
  }
  // The document gets the language before it is written, so that Compile, reading the file later,
  // can load the same grammar.
  parser.ILDocument()->Root()->SetProp(kLanguageProp, parser.LanguageName());
  try {
    parser.ILDocument()->SaveToFile(path);
  } catch (const Exception &) {
    // A target that cannot be written does not fail the compile.
  }
}

// Turns FLines into the statement tree, from source or from the intermediate form. Success is
// judged by FErrorMsg alone: whatever fails on the way has to leave a message there or throw.
bool TfsScript::Compile() {
  FErrorMsg.clear();
  FErrorUnit.clear();
  FCompileTarget.clear();
  FCompiledSource.clear();
  FCompiledLanguage.clear();
  TScriptCompileHost host(this);
  try {
    TfsILParser parser(&host);
    parser.LoadGrammar(FSyntaxType);
    QString text = FLines.join(QStringLiteral("\r\n"));
    if (IsIL(text)) {
      QByteArray bytes = text.toUtf8();
      if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
      }
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      parser.ILDocument()->LoadFromStream(&buffer);
      const QString language = parser.ILDocument()->Root()->Prop(kLanguageProp);
      // The builder takes its types and declaration rules from the loaded grammar, so a form made
      // in another language needs that grammar before BuildIL.
      if (!language.isEmpty() && language.compare(parser.LanguageName(), Qt::CaseInsensitive) != 0) {
        parser.LoadGrammar(language);
      }
      FCompiledLanguage = parser.LanguageName();
      BuildIL(parser);
    } else {
      FCompileTarget = CutCompileLine(text);
      QString il;
      const bool compiled = parser.SourceToIL(text, il);
      // Read after SourceToIL because the text may choose its own language with a #language line.
      // It is recorded even when the compile fails.
      FCompiledLanguage = parser.LanguageName();
      if (compiled) {
        FCompiledSource = text;
        // The file is written only after the form was built, so a program that translates but
        // cannot be built leaves no new file.
        if (BuildIL(parser) && !FCompileTarget.isEmpty()) {
          SaveCompiled(parser);
        }
      } else {
        TakeCompileError(parser);
      }
    }
  } catch (const Exception &e) {
    FErrorMsg = e.Message();
  }
  if (FErrorMsg.isEmpty()) {
    FErrorPos.clear();
  }
  return FErrorMsg.isEmpty();
}

void TfsScript::TakeCompileError(const TfsILParser &parser) {
  FErrorMsg = parser.ErrorMsg();
  FErrorPos = parser.ErrorPos();
  FErrorUnit = parser.ErrorUnit();
  if (FErrorMsg.isEmpty()) {
    // A program rule that failed without recording an error.
    FErrorMsg = QStringLiteral("Syntax error");
  }
}

// Translates without building, so the current program stays in place. Text already in the
// intermediate form is returned trimmed and is not parsed here.
bool TfsScript::CompileToIL(QString &ilText) {
  ilText.clear();
  FErrorMsg.clear();
  FErrorUnit.clear();
  FCompileTarget.clear();
  TScriptCompileHost host(this);
  try {
    TfsILParser parser(&host);
    parser.LoadGrammar(FSyntaxType);
    QString text = FLines.join(QStringLiteral("\r\n"));
    if (IsIL(text)) {
      ilText = Trim(text);
      FErrorPos.clear();
      return true;
    }
    FCompileTarget = CutCompileLine(text);
    if (parser.SourceToIL(text, ilText)) {
      MarkLanguage(ilText, parser.LanguageName());
      if (!FCompileTarget.isEmpty()) {
        SaveCompiled(parser);
      }
    } else {
      TakeCompileError(parser);
    }
  } catch (const Exception &e) {
    FErrorMsg = e.Message();
  }
  if (FErrorMsg.isEmpty()) {
    FErrorPos.clear();
  }
  return FErrorMsg.isEmpty();
}

// ---- free functions ----

namespace {
std::once_flag gGlobalOnce;
std::atomic<TfsScript *> gGlobalScript{nullptr};
std::atomic<bool> gGlobalFreed{false};
}  // namespace

TfsScript *fsGlobalScript() {
  if (gGlobalFreed.load()) {
    return nullptr;
  }
  std::call_once(gGlobalOnce, [] {
    auto *script = new TfsScript();
    // Sharing must be switched on before the first item goes in, because AddItem marks items as
    // shared, and locks, only from then on.
    script->SetShared(true);
    // The exception variables belong to each thread (try/except writes them).
    script->AddItem(QStringLiteral("ExceptionClassName"), new TfsThreadVariable(QStringLiteral("ExceptionClassName")));
    script->AddItem(QStringLiteral("ExceptionMessage"), new TfsThreadVariable(QStringLiteral("ExceptionMessage")));
    script->AddRTTI();
    // Published last, so that another thread cannot get a half-filled script.
    gGlobalScript.store(script);
  });
  return gGlobalScript.load();
}

void fsFreeGlobalScript() {
  // The flag is raised before the delete, so a call to fsGlobalScript made during the clean-up
  // gets null. A second call here deletes a null pointer, which does nothing.
  gGlobalFreed.store(true);
  delete gGlobalScript.exchange(nullptr);
}

TfsMethodHelper *FindScriptMethod(TfsScript *script, const QString &name) {
  TfsCustomVariable *item = script ? script->Find(name) : nullptr;
  return item && item->Kind() == TfsItemKind::MethodHelper ? static_cast<TfsMethodHelper *>(item) : nullptr;
}

TfsProcVariable *FindScriptProc(TfsScript *script, const QString &name) {
  TfsCustomVariable *item = script ? script->Find(name) : nullptr;
  return item && item->Kind() == TfsItemKind::Proc ? static_cast<TfsProcVariable *>(item) : nullptr;
}

// Compiles and runs the text as a child of the script. The result is an empty string on success
// and otherwise the error text; a value computed by the text is not returned.
QString eval(TfsScript *script, const QString &text) {
  if (!script) {
    return QString();
  }
  try {
    // Checks the call limits here as well, so that text which evals itself ends with an error.
    TfsCallGuard guard;
    auto child = std::make_unique<TfsScript>();
    child->SetParent(script);
    // With a common stop token, stopping the calling script also stops the text it is evaluating.
    child->ShareStopToken(script);
    child->OnGetVarValue = script->OnGetVarValue;
    child->OnUndeclaredCall = script->OnUndeclaredCall;
    child->ExtendedCharset = script->ExtendedCharset;
    child->SetSyntaxType(QStringLiteral("js"));
    // Text without its own "#language" line is in the script's language.
    QString source = text;
    const bool header = !source.startsWith(QLatin1String("#language"), Qt::CaseInsensitive);
    if (header) {
      source = QStringLiteral("#language ") + script->Language() + QStringLiteral("\r\n") + source;
    }
    child->SetText(source);
    if (!child->Compile()) {
      if (child->ErrorPos().isEmpty()) {
        return child->ErrorMsg();  // not a syntax error ("Language '%s' not found")
      }
      QString pos = child->ErrorPos();
      // A position inside a unit is left alone, since the added line shifts only the main text. A
      // position of 3:7 there becomes 2:7.
      if (header && child->ErrorUnit().isEmpty()) {
        // Lines count from the text's own first line, not the added one.
        int col = 0, line = 0;
        PositionPair(pos, col, line);
        if (line > 1) {
          pos = QStringLiteral("%1:%2").arg(line - 1).arg(col);
        }
      }
      pos.replace(QLatin1Char(':'), QStringLiteral(" 行,第 "));
      return child->ErrorMsg() + QStringLiteral(", 在第 ") + pos + QStringLiteral(" 个字符");
    }
    // What the child declares stays visible to the parent's lookups; a
    // child that declares nothing goes once it has run.
    TfsScript *kept = child.release();
    // The child is attached before it runs, so its names can be found while it is running. From
    // here the script owns it.
    script->AddChildScript(kept);
    // Decides when the run is over, by return or by exception, whether the child can go. It cannot
    // go earlier, as its statements are still executing.
    struct TDrop {
      TfsScript *Parent;
      TfsScript *Child;
      ~TDrop() {
        if (!Child->DeclaresNames()) {
          Parent->RemoveChildScript(Child);
        }
      }
    } drop{script, kept};
    kept->Execute();
    return QString();
  } catch (const Exception &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

// ---- big-stack threads ----

struct TfsBigStackThread::TData {
  pthread_t Thread{};
  bool Started = false;
  // The new thread receives a pointer to this function object, so it must stay in place until the
  // thread has been joined.
  std::function<void()> Work;
};

namespace {
// An exception must not leave this function, as it would end the process. fsRunOnBigStack
// therefore catches inside the work it passes.
void *BigStackEntry(void *arg) {
  auto *work = static_cast<std::function<void()> *>(arg);
  (*work)();
  return nullptr;
}
}  // namespace

TfsBigStackThread::TfsBigStackThread(std::function<void()> work, size_t stackSize) : FData(new TData) {
  FData->Work = std::move(work);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  FData->Started = pthread_create(&FData->Thread, &attr, BigStackEntry, &FData->Work) == 0;
  pthread_attr_destroy(&attr);
  if (!FData->Started) {
    throw Exception(QStringLiteral("Cannot start a script thread"));
  }
}

TfsBigStackThread::~TfsBigStackThread() {
  Join();
}

// May be called more than once, for instance by hand and then by the destructor. Started is
// cleared because a pthread must not be joined twice.
void TfsBigStackThread::Join() {
  if (FData->Started) {
    pthread_join(FData->Thread, nullptr);
    FData->Started = false;
  }
}

// Runs the work on a new thread and waits for it. Leaving the inner block joins the thread, so the
// references captured by the lambda stay alive and error is complete before it is tested and
// thrown again in the caller's thread.
void fsRunOnBigStack(const std::function<void()> &work, size_t stackSize) {
  std::exception_ptr error;
  {
    TfsBigStackThread thread(
        [&] {
          try {
            work();
          } catch (...) {
            error = std::current_exception();
          }
        },
        stackSize);
  }
  if (error) {
    std::rethrow_exception(error);
  }
}
