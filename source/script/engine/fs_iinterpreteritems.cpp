// Script items and their values.
#include "script/engine/fs_iinterpreteritems.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"

// Gives script items their behaviour: how values are read, stored and converted, how script
// procedures run, and how class members are registered and found. A procedure call goes from Call,
// which stores the arguments in the parameter items, to Invoke, which executes the procedure's own
// script and moves the result out. Host functions get their arguments through a TfsMethodCall
// frame instead, so the helper items hold no call state. TfsVariable and TfsStringVariable use one
// common lock when marked shared, while thread variables keep their text in a per-thread vector.
// Class lookups follow ancestor names through the owning script.
QString fsTypeToString(TfsVarType typ, const QString &typeName) {
  switch (typ) {
    case fvtInt:
      return QStringLiteral("Integer");
    case fvtBool:
      return QStringLiteral("Boolean");
    case fvtFloat:
      return QStringLiteral("Extended");
    case fvtChar:
      return QStringLiteral("Char");
    case fvtString:
      return QStringLiteral("String");
    case fvtClass:
    case fvtEnum:
      return typeName;
    case fvtArray:
      return QStringLiteral("Array");
    default:
      return QStringLiteral("Variant");
  }
}

// Compares exact dynamic types, so a class derived from TfsVariable does not pass.
// TfsThreadVariable is one: its value is not in FValue, and a dynamic_cast test would wrongly
// accept it. A null item gives false.
bool fsIsPlainStorage(const TfsCustomVariable *item) {
  if (!item) {
    return false;
  }
  const std::type_info &t = typeid(*item);
  return t == typeid(TfsVariable) || t == typeid(TfsStringVariable) || t == typeid(TfsParamItem);
}

// ---- TfsItemList ----

TfsItemList::~TfsItemList() {
  // Virtual dispatch no longer reaches derived classes at this point, so a subclass that overrides
  // Clear() has to release its own data in its own destructor.
  TfsItemList::Clear();
}

void TfsItemList::Clear() {
  // The children are moved out before the first delete, so a child whose destructor calls back
  // into this list finds it empty and cannot disturb the loop.
  std::vector<TfsItemList *> items;
  items.swap(FItems);
  for (TfsItemList *item : items) {
    delete item;
  }
}

int TfsItemList::Add(TfsItemList *item) {
  FItems.push_back(item);
  return Count() - 1;
}

// Ownership passes back to the caller, who must then delete the item or add it elsewhere. An item
// that is not in the list is ignored.
void TfsItemList::Remove(TfsItemList *item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it != FItems.end()) {
    FItems.erase(it);
  }
}

// ---- TfsCustomVariable ----

TfsCustomVariable::TfsCustomVariable(const QString &name, TfsVarType typ, const QString &typeName)
    : FTyp(typ), FName(name), FUppercaseName(fsUpperName(name)), FTypeName(typeName), FValue(Variant::NullValue()) {}

TfsCustomVariable::~TfsCustomVariable() = default;

Variant TfsCustomVariable::GetValue() {
  return FValue;
}

void TfsCustomVariable::SetValue(const Variant &value) {
  if (!FIsReadOnly) {
    FValue = value;
  }
}

TfsParamItem *TfsCustomVariable::GetParamItem(int index) const {
  if (index < 0 || index >= Count()) {
    return nullptr;
  }
  // The downcast is unchecked: the children of a callable must all be TfsParamItem objects.
  return static_cast<TfsParamItem *>(Item(index));
}

// Gives the position of the last parameter that is not optional, so an optional one before it
// counts too. For required, optional, required the loop sets 1, then 3, and the result is 3. With
// no parameters it is 0.
int TfsCustomVariable::RequiredParamCount() const {
  int required = 0;
  for (int i = 0; i < Count(); ++i) {
    if (!GetParamItem(i)->IsOptional()) {
      required = i + 1;
    }
  }
  return required;
}

// ---- TfsVariable ----

TfsVariable::TfsVariable(const QString &name, TfsVarType typ, const QString &typeName)
    : TfsCustomVariable(name, typ, typeName) {
  FKind = TfsItemKind::Variable;
}

// A value that already has the right kind is passed on without conversion. Char, class, enum,
// array and variant types take the default branch and keep whatever kind they are given.
Variant TfsVariable::Convert(const Variant &value) const {
  switch (FTyp) {
    case fvtInt:
      return value.Kind() == Variant::vkInteger ? value : Variant(value.ToInt());
    case fvtBool:
      return value.Kind() == Variant::vkBoolean ? value : Variant(value.ToBool());
    case fvtFloat:
      return value.Kind() == Variant::vkDouble ? value : Variant(value.ToDouble());
    case fvtString:
      return value.Kind() == Variant::vkString ? value : Variant(value.ToString());
    default:
      return value;
  }
}

Variant TfsVariable::GetValue() {
  Variant value;
  // Constants never change once registered: only variables take the lock.
  if (FShared && !FIsReadOnly) {
    std::lock_guard<std::mutex> lock(fsSharedVariableLock());
    value = FValue;
  } else {
    value = FValue;
  }
  // The event runs after the lock is released. The mutex is not recursive, so a handler that reads
  // or writes a shared variable would deadlock if this call moved into the locked block.
  if (FOnGetVarValue) {
    Variant answer = FOnGetVarValue(FName, FTyp, value);
    if (!answer.IsNull()) {
      return answer;
    }
  }
  return value;
}

void TfsVariable::SetValue(const Variant &value) {
  if (!FIsReadOnly) {
    StoreDirect(value);
  }
}

void TfsVariable::StoreDirect(const Variant &value) {
  // Conversion comes first and outside the lock: if it raises, the old value stays in place and
  // the lock was never taken.
  Variant converted = Convert(value);
  if (FShared) {
    std::lock_guard<std::mutex> lock(fsSharedVariableLock());
    FValue = std::move(converted);
  } else {
    FValue = std::move(converted);
  }
}

TfsStringVariable::TfsStringVariable(const QString &name, TfsVarType typ, const QString &typeName)
    : TfsVariable(name, typ, typeName) {
  FKind = TfsItemKind::StringVariable;
  // Replaces the Null set by the base constructor, so the variable reads as text even before its
  // first store.
  FValue = Variant(QString());
}

// Converts to text whatever FTyp says. Convert() would not do for a Char variable, since it passes
// fvtChar values through unchanged.
void TfsStringVariable::SetValue(const Variant &value) {
  if (FIsReadOnly) {
    return;
  }
  Variant text = value.Kind() == Variant::vkString ? value : Variant(value.ToString());
  if (FShared) {
    std::lock_guard<std::mutex> lock(fsSharedVariableLock());
    FValue = std::move(text);
  } else {
    FValue = std::move(text);
  }
}

// ---- TfsThreadVariable ----

namespace {
// Each thread variable takes the next number as its index into every thread's slot vector. Numbers
// are not reused, so a new variable cannot pick up text left by a destroyed one.
std::atomic<int> gNextThreadSlot{0};
thread_local std::vector<Variant> tThreadSlots;
}  // namespace

TfsThreadVariable::TfsThreadVariable(const QString &name)
    : TfsVariable(name, fvtString, QStringLiteral("String")), FSlot(gNextThreadSlot++) {
  FKind = TfsItemKind::RunVariable;
}

TfsThreadVariable::~TfsThreadVariable() = default;

Variant TfsThreadVariable::GetValue() {
  // Two cases read as empty text: the thread's vector is too short, or the slot was created only
  // as filler. If a thread first writes slot 3, the vector grows to 4 and slots 0 to 2 stay Empty.
  if (FSlot < static_cast<int>(tThreadSlots.size()) && !tThreadSlots[static_cast<size_t>(FSlot)].IsEmpty()) {
    return tThreadSlots[static_cast<size_t>(FSlot)];
  }
  return Variant(QString());
}

// Takes no lock because the vector belongs to the calling thread. The read-only flag is not
// consulted here.
void TfsThreadVariable::SetValue(const Variant &value) {
  if (FSlot >= static_cast<int>(tThreadSlots.size())) {
    tThreadSlots.resize(static_cast<size_t>(FSlot) + 1);
  }
  tThreadSlots[static_cast<size_t>(FSlot)] = Variant(VarToStr(value));
}

// ---- simple kinds ----

TfsTypeVariable::TfsTypeVariable(const QString &name, TfsVarType typ, const QString &typeName)
    : TfsCustomVariable(name, typ, typeName) {
  FKind = TfsItemKind::Type;
}

TfsParamItem::TfsParamItem(const QString &name, TfsVarType typ, const QString &typeName, bool isOptional,
                           bool isVarParam)
    : TfsCustomVariable(name, typ, typeName),
      FDefValue(Variant::NullValue()),
      FIsOptional(isOptional),
      FIsVarParam(isVarParam) {
  FKind = TfsItemKind::Param;
}

// ---- TfsProcVariable ----

TfsProcVariable::TfsProcVariable(const QString &name, TfsVarType typ, const QString &typeName, TfsScript *parent,
                                 bool isFunc)
    : TfsCustomVariable(name, typ, typeName), FIsFunc(isFunc), FProgram(new TfsScript()) {
  FKind = TfsItemKind::Proc;
  // Makes the inherited SetValue ignore assignments to the procedure's name; the result is written
  // through FResult instead.
  FIsReadOnly = true;
  FProgram->SetParent(parent);
  FProgram->ShareStopToken(parent);
  if (isFunc) {
    FResult = new TfsVariable(QStringLiteral("Result"), typ, typeName);
    FProgram->AddItem(FResult->Name(), FResult);
    FRefItem = FResult;
    // Empty is converted once through the result's type and the outcome kept, so that Invoke() can
    // reset the result by a plain copy on every call. For a Variant function the start value stays
    // Empty.
    FResult->StoreDirect(Variant());
    FResultStart = FResult->StoredValue();
  }
}

TfsProcVariable::~TfsProcVariable() {
  // The parameters are this item's children; the script only names them.
  delete FProgram;
}

// Both registrations are needed: the child list gives the argument's index and the count, the
// script's table lets the body find the name and CollectLocals() find the storage. Parameters must
// therefore be added in declaration order.
void TfsProcVariable::AddParam(TfsParamItem *param) {
  Add(param);
  FProgram->AddItem(param->Name(), param, false);
}

// Rebuilds the list of value addresses only when the script's table version has changed. The
// pointers lead into the items themselves, so a change to the table that left the version alone
// would leave them stale. The function's Result is a Variable and is gathered too.
void TfsProcVariable::CollectLocals() {
  if (FLocalsVersion == FProgram->TableVersion()) {
    return;
  }
  FLocals.clear();
  for (int i = 0; i < FProgram->ItemCount(); ++i) {
    TfsCustomVariable *item = FProgram->Items(i);
    switch (item->Kind()) {
      case TfsItemKind::Variable:
      case TfsItemKind::StringVariable:
      case TfsItemKind::Param:
        FLocals.push_back(&item->FValue);
        break;
      default:
        break;
    }
  }
  FLocalsVersion = FProgram->TableVersion();
}

Variant TfsProcVariable::Invoke() {
  TfsCallGuard guard;
  // Keeps the running state right even when the body raises. Recursive calls share one script and
  // so one set of flags: without the clearing on the way out, an exit in the inner call would also
  // end the outer one.
  struct TRunning {
    TfsProcVariable *Proc;
    explicit TRunning(TfsProcVariable *proc) : Proc(proc) {
      ++Proc->FExecuting;
      TfsScript *p = Proc->FProgram;
      p->BreakFlag = p->ContinueFlag = p->ExitFlag = false;
      p->SetRunning(true);
    }
    ~TRunning() {
      TfsScript *p = Proc->FProgram;
      p->BreakFlag = p->ContinueFlag = p->ExitFlag = false;
      --Proc->FExecuting;
      // Only the outermost call ends the running state: at depth two the count drops to 1 and the
      // script stays running, then to 0 and it stops.
      p->SetRunning(Proc->FExecuting > 0);
    }
  } running(this);
  if (FIsFunc) {
    FResult->SetStoredValue(FResultStart);  // what StoreDirect(Empty) stores
  }
  FProgram->MainBlock()->Execute();
  // The result leaves the item: the next call starts it afresh.
  return FIsFunc ? Variant(std::move(FResult->ValueRef())) : Variant::NullValue();
}

Variant TfsProcVariable::GetValue() {
  return Invoke();
}

// The order matters. Arguments and defaults are first copied into values, then a recursive call
// saves the current locals, and only then are the parameters overwritten. With two parameters and
// one argument, values holds args[0] and the second parameter's default.
Variant TfsProcVariable::Call(QList<Variant> &args) {
  const int n = ParamCount();
  std::vector<Variant> values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    values[static_cast<size_t>(i)] = i < args.size() ? args[i] : GetParamItem(i)->DefValue();
  }
  // A recursive call keeps the caller's locals around it.
  std::optional<TSavedLocals> saved;
  if (Executing()) {
    saved.emplace(this);
  }
  for (int i = 0; i < n; ++i) {
    // Stores the argument as it is, with no conversion to the parameter's declared type.
    GetParamItem(i)->SetStoredValue(values[static_cast<size_t>(i)]);
  }
  Variant result = Invoke();
  // Must run before the function returns, because the destructor of saved puts the caller's values
  // back into these same parameters. If the body raises, args stays unchanged.
  for (int i = 0; i < n && i < args.size(); ++i) {
    if (GetParamItem(i)->IsVarParam()) {
      args[i] = GetParamItem(i)->StoredValue();
    }
  }
  return result;
}

// ---- element helpers ----

TfsArrayHelper::TfsArrayHelper(const QString &name, int dimCount, TfsVarType elementType, const QString &typeName)
    : TfsCustomHelper(name, elementType, typeName) {
  FKind = TfsItemKind::ArrayHelper;
  for (int i = 0; i < dimCount; ++i) {
    // For the shared helper with three dimensions only the first index is required, so
    // RequiredParamCount() gives 1. A helper of any other name with two dimensions requires both.
    Add(new TfsParamItem(QString(), fvtVariant, QString(), i > 0 && name == QLatin1String("__ArrayHelper"), false));
  }
}

namespace {
// The index list of a multi-dimensional element access. One list per thread
// is reused, so that an element access allocates nothing.
QList<int> &IndexList(int count) {
  thread_local QList<int> list;
  // Elements kept from an earlier access survive the resize, so the caller has to fill every
  // position. The next call on this thread reuses the same list.
  list.resize(count);
  return list;
}
}  // namespace

Variant TfsArrayHelper::ReadElement(const Variant &array, const Variant *indexes, int count) {
  if (!array.IsArray() || count < 1 || count > 3 || array.DimCount() != count) {
    return Variant::NullValue();
  }
  // Exceptions from index conversion or element access become Null here, so a failed read does not
  // stop the script. WriteElement() lets them through.
  try {
    if (count == 1) {
      const int i = indexes[0].Kind() == Variant::vkInteger ? indexes[0].AsInteger() : indexes[0].ToInt();
      if (i < array.LowBound() || i > array.HighBound()) {
        return Variant::NullValue();
      }
      return array.At(i);
    }
    QList<int> &list = IndexList(count);
    for (int k = 0; k < count; ++k) {
      const int i = indexes[k].ToInt();
      // The bounds functions number dimensions from 1 while the index array starts at 0:
      // indexes[0] is tested against LowBound(1) and HighBound(1).
      if (i < array.LowBound(k + 1) || i > array.HighBound(k + 1)) {
        return Variant::NullValue();
      }
      list[k] = i;
    }
    return array.GetElement(list);
  } catch (const Exception &) {
    return Variant::NullValue();
  }
}

// Makes no checks of its own on kind, dimensions or bounds; errors come from the index conversion
// and from SetAt or SetElement.
void TfsArrayHelper::WriteElement(Variant &array, const Variant *indexes, int count, const Variant &value) {
  if (count == 1) {
    array.SetAt(indexes[0].Kind() == Variant::vkInteger ? indexes[0].AsInteger() : indexes[0].ToInt(), value);
    return;
  }
  QList<int> &list = IndexList(count);
  for (int k = 0; k < count; ++k) {
    list[k] = indexes[k].ToInt();
  }
  array.SetElement(list, value);
}

TfsStringHelper::TfsStringHelper() : TfsCustomHelper(QStringLiteral("__StringHelper"), fvtChar, QString()) {
  FKind = TfsItemKind::StringHelper;
  Add(new TfsParamItem(QString(), fvtInt, QString(), false, false));
}

namespace {
// Turns a 1-based script index into a QString position. For "abc", 1 gives 0 and 3 gives 2, while
// 0 and 4 raise. An empty text has no valid index.
int CheckedCharIndex(const QString &text, const Variant &index) {
  const int i = index.Kind() == Variant::vkInteger ? index.AsInteger() : index.ToInt();
  if (i < 1 || i > text.size()) {
    throw ERangeError(fsconst::SRangeError);
  }
  return i - 1;
}
}  // namespace

namespace {
// The one-character texts of ASCII, made once: copies of them share the
// characters without counting references.
const QString &AsciiCharText(char16_t c) {
  static const char16_t chars[128] = {
#define QD_C8(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
      QD_C8(0),  QD_C8(8),  QD_C8(16), QD_C8(24), QD_C8(32), QD_C8(40),  QD_C8(48),  QD_C8(56),
      QD_C8(64), QD_C8(72), QD_C8(80), QD_C8(88), QD_C8(96), QD_C8(104), QD_C8(112), QD_C8(120),
#undef QD_C8
  };
  static const std::vector<QString> texts = [] {
    std::vector<QString> all;
    // The loop variable must be a reference: fromRawData keeps the address it is given without
    // copying, so it has to point into the static array and not at a temporary copy.
    for (const char16_t &ch : chars) {
      all.push_back(QString::fromRawData(reinterpret_cast<const QChar *>(&ch), 1));
    }
    return all;
  }();
  return texts[c];
}
}  // namespace

QString fsCharText(QChar c) {
  // The test also keeps the lookup inside its 128 entries, as AsciiCharText does not check its
  // argument.
  return c.unicode() < 128 ? AsciiCharText(c.unicode()) : QString(c);
}

Variant TfsStringHelper::ReadChar(const Variant &text, const Variant &index) {
  QString converted;
  // Text is used in place without a copy. Other kinds are converted into converted, which is
  // declared outside the expression so that s stays valid.
  const QString &s = text.Kind() == Variant::vkString ? text.AsString() : (converted = text.ToString());
  return Variant(fsCharText(s[CheckedCharIndex(s, index)]));
}

// Leaves text itself alone, so the caller must store the returned copy. Replacing character 2 of
// "abc" with "xy" gives "axc"; an empty value puts in a zero character, so the length does not
// change.
Variant TfsStringHelper::WriteChar(const Variant &text, const Variant &index, const Variant &value) {
  QString s = text.ToString();
  const int i = CheckedCharIndex(s, index);
  const QString v = value.ToString();
  s[i] = v.isEmpty() ? QChar(0) : v[0];
  return Variant(std::move(s));
}

// ---- TfsMethodCall ----

TfsMethodHelper *TfsMethodCall::Method() const {
  return FMember && FMember->Kind() == TfsItemKind::MethodHelper ? static_cast<TfsMethodHelper *>(FMember) : nullptr;
}

TObject *TfsMethodCall::Owner() const {
  for (TfsScript *s = FScript; s; s = s->Parent()) {
    if (s->Owner()) {
      return s->Owner();
    }
  }
  return nullptr;
}

TObject *TfsMethodCall::Object() const {
  if (FInstance == 0) {
    return nullptr;
  }
  TPins &pins = Pins();
  // The object is looked up once and then reused from the pin, unless SetInstance() has since
  // given another handle. A failed lookup leaves the pin empty, so the next call tries again.
  if (!pins.Instance || pins.InstanceHandle != FInstance) {
    pins.Instance = HandleTable::Lookup(FInstance);
    pins.InstanceHandle = FInstance;
  }
  if (!pins.Instance) {
    RaiseInvalidObject();
  }
  return pins.Instance.get();
}

TObject *TfsMethodCall::Keep(TObjectRef ref) const {
  // The raw pointer is taken before ref is moved from. A null reference is returned as nullptr
  // without being recorded.
  TObject *object = ref.get();
  if (object) {
    Pins().Kept.append(std::move(ref));
  }
  return object;
}

void TfsMethodCall::RaiseInvalidObject() {
  throw EInvalidPointer(fsconst::SInvalidObject);
}

int fsHandleOfValue(const Variant &value) {
  if (value.Kind() == Variant::vkInteger) {
    return value.AsInteger();
  }
  // A 64-bit value out of int range gives 0 rather than a truncated number: cutting 5000000000 to
  // 32 bits would yield 705032704, which could be the handle of some other object.
  if (value.Kind() == Variant::vkInt64 && value.AsInt64() >= std::numeric_limits<int>::min() &&
      value.AsInt64() <= std::numeric_limits<int>::max()) {
    return static_cast<int>(value.AsInt64());
  }
  return 0;
}

bool fsVarParamTakesAnyExpression(const TfsCustomVariable *callable, const TfsParamItem *param) {
  return callable && callable->Kind() == TfsItemKind::MethodHelper && param->IsVarParam() && param->IsOptional();
}

const QString &TfsMethodCall::SourcePos() const {
  static const QString none;
  return FSourcePos ? *FSourcePos : none;
}

const Variant &TfsMethodCall::NullParam() {
  static const Variant null = Variant::NullValue();
  return null;
}

void TfsMethodCall::SetParamValue(int index, const Variant &value) {
  if (index >= 0 && index < FParamCount) {
    // The copy is made before the view is dropped, so a value that refers to this same parameter
    // still reads correctly. Clearing the bit tells the argument list to destroy the entry as an
    // owned value: with mask 6, writing index 2 leaves 2. Views exist only below index 32, the
    // width of the mask.
    if (FViews && index < 32 && (*FViews & (1u << index))) {
      // A view becomes a value of its own before it changes.
      Variant owned(FParams[index]);
      FParams[index].ForgetView();
      FParams[index] = std::move(owned);
      *FViews &= ~(1u << index);
    }
    FParams[index] = value;
  }
}

// ---- TfsMethodHelper, TfsPropertyHelper ----

TfsMethodHelper::TfsMethodHelper(const QString &name, TfsVarType typ, const QString &typeName)
    : TfsCustomHelper(name, typ, typeName),
      FGetName(FUppercaseName + QStringLiteral(".GET")),
      FSetName(FUppercaseName + QStringLiteral(".SET")) {
  FKind = TfsItemKind::MethodHelper;
  // Methods refuse assignment by default; AddIndexProperty() sets the flag again from its own
  // argument.
  FIsReadOnly = true;
}

// One handler serves reads and writes, so the name and the set flag must be in the frame before it
// runs. Without a handler the write is dropped silently.
void TfsMethodHelper::CallSet(TfsMethodCall &call) {
  if (FHandler) {
    call.SetName(FSetName);
    call.SetIsSet(true);
    FHandler(call);
  }
}

TfsPropertyHelper::TfsPropertyHelper(const QString &name, TfsVarType typ, const QString &typeName)
    : TfsCustomHelper(name, typ, typeName) {
  FKind = TfsItemKind::PropertyHelper;
}

Variant TfsPropertyHelper::Get(TfsMethodCall &call) {
  call.SetName(FUppercaseName);
  Variant value = FGetter ? FGetter(call) : Variant::NullValue();
  // Getters of Boolean properties may answer with other kinds, which are made a real boolean here:
  // 2 becomes true, 0 becomes false, the text "0" becomes false, and Empty or Null becomes false.
  if (FTyp == fvtBool && value.Kind() != Variant::vkBoolean) {
    bool b = false;
    if (value.IsNumeric()) {
      b = value.ToDouble() != 0;
    } else if (!value.IsEmptyOrNull()) {
      b = !(value.IsText() && value.ToString() == QLatin1String("0"));
    }
    value = Variant(b);
  }
  return value;
}

void TfsPropertyHelper::Set(TfsMethodCall &call, const Variant &value) {
  if (FSetter) {
    call.SetName(FUppercaseName);
    // The value goes into the frame as well as the argument, so a setter can also read it with
    // GetParamValue(ParamCount()).
    call.SetValue(value);
    FSetter(call, value);
  }
}

// ---- TfsClassVariable ----

TfsClassVariable::TfsClassVariable(const TfsClassRef &classRef, const QString &ancestor, TfsScript *program)
    : TfsCustomVariable(classRef.ClassName, fvtClass, classRef.ClassName),
      FAncestor(ancestor),
      FClassRef(classRef),
      FProgram(program) {
  FKind = TfsItemKind::Class;
  // The single optional parameter is the operand of a cast. Being optional, it leaves the required
  // count at 0, so the class name can also stand alone.
  Add(new TfsParamItem(QStringLiteral("p"), fvtVariant, QString(), true, false));
}

TfsClassVariable::~TfsClassVariable() {
  // Members are kept apart from the child list, which holds just the cast parameter, so the base
  // destructor does not free them.
  for (TfsCustomHelper *member : FMembers) {
    delete member;
  }
}

void TfsClassVariable::AddMember(TfsCustomHelper *member) {
  // The marker is copied at this moment; changing it on the class later does not reach members
  // already added.
  member->SetAddedBy(FAddedBy);
  FMembers.push_back(member);
}

TfsMethodHelper *TfsClassVariable::AddConstructor(const QString &syntax, const TfsCallMethodEvent &handler) {
  QString text = syntax.trimmed();
  if (text.startsWith(QLatin1String("constructor"), Qt::CaseInsensitive)) {
    // The keyword has 11 letters, so "constructor Create(a: Integer)" becomes "function Create(a:
    // Integer): Constructor". The result type is appended at the very end, so the declaration must
    // stop after its parameter list.
    text = QStringLiteral("function") + text.mid(11) + QStringLiteral(": Constructor");
  }
  return AddMethod(text, handler);
}

TfsMethodHelper *TfsClassVariable::AddMethod(const QString &syntax, const TfsCallMethodEvent &handler) {
  TfsMethodHelper *helper = ParseDeclaration(syntax, FProgram);
  helper->SetSyntax(syntax);
  helper->SetHandler(handler);
  helper->SetClassRef(this);
  AddMember(helper);
  return helper;
}

TfsPropertyHelper *TfsClassVariable::AddProperty(const QString &name, const QString &typeName,
                                                 const TfsGetValueEvent &getter, const TfsSetValueEvent &setter) {
  auto *helper = new TfsPropertyHelper(name, StrToVarType(typeName, FProgram), typeName);
  helper->SetClassRef(this);
  helper->SetHandlers(getter, setter);
  // An empty setter is what marks the property read-only.
  helper->SetReadOnly(!setter);
  AddMember(helper);
  return helper;
}

// Builds an ordinary function declaration with generated parameter names. Cells with index types
// Integer and String and value type Variant becomes "function Cells(p0: Integer; p1: String):
// Variant".
TfsMethodHelper *TfsClassVariable::AddIndexProperty(const QString &name, const QString &indexTypes,
                                                    const QString &valueType, const TfsCallMethodEvent &handler,
                                                    bool readOnly) {
  QStringList types = SplitNames(indexTypes);
  QStringList params;
  for (int i = 0; i < types.size(); ++i) {
    params.append(QStringLiteral("p%1: %2").arg(i).arg(types[i].trimmed()));
  }
  TfsMethodHelper *helper = AddMethod(QStringLiteral("function ") + name + QLatin1Char('(') +
                                          params.join(QStringLiteral("; ")) + QStringLiteral("): ") + valueType,
                                      handler);
  helper->SetIndexedProperty(true);
  helper->SetReadOnly(readOnly);
  return helper;
}

TfsMethodHelper *TfsClassVariable::AddDefaultProperty(const QString &name, const QString &indexTypes,
                                                      const QString &valueType, const TfsCallMethodEvent &handler,
                                                      bool readOnly) {
  TfsMethodHelper *helper = AddIndexProperty(name, indexTypes, valueType, handler, readOnly);
  // A later default property replaces an earlier one.
  FDefProperty = helper;
  return helper;
}

// The ancestor is looked up by name on each call, so it may be registered after its descendant. A
// class that names itself as ancestor gets nullptr.
TfsClassVariable *TfsClassVariable::AncestorClass() const {
  if (FAncestor.isEmpty() || !FProgram) {
    return nullptr;
  }
  TfsClassVariable *ancestor = FProgram->FindClass(FAncestor);
  return ancestor == this ? nullptr : ancestor;
}

// With called set, a property match is only remembered while the search goes on up the chain for a
// method. If the class has a property Items and its ancestor a method Items, a call finds the
// method and a plain access the property.
TfsCustomHelper *TfsClassVariable::Find(const QString &name, bool called) const {
  const QString upper = fsUpperName(name);
  TfsCustomHelper *first = nullptr;
  const TfsClassVariable *cls = this;
  // The limit of 64 levels ends the walk if ancestor names form a loop, such as A naming B and B
  // naming A.
  for (int guard = 0; cls && guard < 64; ++guard, cls = cls->AncestorClass()) {
    for (TfsCustomHelper *member : cls->FMembers) {
      if (member->UppercaseName() == upper) {
        if (!called || member->Kind() == TfsItemKind::MethodHelper) {
          return member;
        }
        if (!first) {
          first = member;
        }
      }
    }
  }
  return first;
}

bool TfsClassVariable::InheritsFrom(const TfsClassVariable *target) const {
  const TfsClassVariable *cls = this;
  for (int guard = 0; cls && guard < 64; ++guard, cls = cls->AncestorClass()) {
    // Equal names count as the same class even for two separate items. The target must not be
    // null, as its name is read.
    if (cls == target || cls->UppercaseName() == target->UppercaseName()) {
      return true;
    }
  }
  return false;
}

TObject *TfsClassVariable::NewInstance() const {
  const TfsClassVariable *cls = this;
  for (int guard = 0; cls && guard < 64; ++guard, cls = cls->AncestorClass()) {
    if (cls->FClassRef.NewInstance) {
      return cls->FClassRef.NewInstance();
    }
  }
  return nullptr;
}

// ---- registration modules ----

void TfsRTTIModuleList::Add(TfsRTTIModuleClass moduleClass) {
  std::lock_guard<std::mutex> lock(FLock);
  FItems.push_back(moduleClass);
}

void TfsRTTIModuleList::Remove(TfsRTTIModuleClass moduleClass) {
  std::lock_guard<std::mutex> lock(FLock);
  // Takes out one entry, the first; Add() does not filter duplicates, so a class added twice stays
  // listed once.
  auto it = std::find(FItems.begin(), FItems.end(), moduleClass);
  if (it != FItems.end()) {
    FItems.erase(it);
  }
}

// Returns a copy so that the caller can run the modules without holding the lock; a module that
// calls Add() meanwhile does not deadlock, but the copy will not show its entry.
std::vector<TfsRTTIModuleClass> TfsRTTIModuleList::Items() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FItems;
}

TfsRTTIModuleList &fsRTTIModuleList() {
  static TfsRTTIModuleList *list = new TfsRTTIModuleList;  // outlives every static object
  return *list;
}
