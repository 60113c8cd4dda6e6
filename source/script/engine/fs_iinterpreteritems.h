// Script items: everything a script can name (types, constants, variables,
// parameters, procedures, host functions, classes, element helpers), the call
// frame through which host functions receive their arguments, and the
// registration modules that fill the global script.
//
// Threads. A script and its items belong to the thread that runs it. The one
// exception is the global script (fsGlobalScript): its items are shared by all
// script threads. Shared items therefore keep no per-call state: a call's
// arguments, instance, pending assigned value and var-parameter results live
// in a TfsMethodCall on the calling thread's stack, and the variables of the
// global script are read and written under one lock of their own.
#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/uException.h"
#include "platform/uHandleTable.h"
#include "platform/uVariant.h"

// A script's calls nested too deep.
QD_DECLARE_EXCEPTION(EStackOverflow, Exception)

class TfsScript;
class TfsClassVariable;
class TfsMethodHelper;
class TfsPropertyHelper;
class TfsParamItem;

// The type code of every item.
enum TfsVarType : quint8 {
  fvtInt,  // 32-bit integer
  fvtBool,
  fvtFloat,  // stored as a double
  fvtChar,
  fvtString,
  fvtClass,  // object reference, held as an integer handle
  fvtArray,
  fvtVariant,
  fvtEnum,         // enumeration or set value (integer)
  fvtConstructor,  // result type of a constructor
};

// The type text of messages: "Integer", "Boolean", "Extended", "Char",
// "String", "Array", the type name for classes and enumerations, else
// "Variant".
QString fsTypeToString(TfsVarType typ, const QString &typeName);
// The invariant upper-case form used for every name comparison.
inline QString fsUpperName(const QString &name) {
  return name.toUpper();
}

// The owning list that items and statements derive from.
class TfsItemList {
 public:
  TfsItemList() = default;
  virtual ~TfsItemList();
  TfsItemList(const TfsItemList &) = delete;
  TfsItemList &operator=(const TfsItemList &) = delete;

  // Frees the children, first to last, and empties the list.
  virtual void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends (taking ownership); gives the index.
  int Add(TfsItemList *item);
  // Removes the first occurrence without freeing it.
  void Remove(TfsItemList *item);
  TfsItemList *Item(int index) const { return FItems[static_cast<size_t>(index)]; }

 protected:
  std::vector<TfsItemList *> FItems;
};

// The move of a value into a variable on the interpreter's hot paths: a
// scalar over a scalar is copied in place (neither holds a reference to hand
// over or release); otherwise the old value is released and the new one
// moved in here, without the call the general move costs. The engine never
// stores a variable's own value into it (a check for that cost some nine
// instructions a call).
inline void fsMoveValue(Variant &target, Variant &&value) noexcept {
  if (target.Kind() < Variant::vkString && value.Kind() < Variant::vkString) {
    new (&target) Variant(static_cast<const Variant &>(value));
  } else {
    std::destroy_at(&target);
    new (&target) Variant(std::move(value));
  }
}
inline void fsCopyValue(Variant &target, const Variant &value) {
  if (target.Kind() < Variant::vkString && value.Kind() < Variant::vkString) {
    new (&target) Variant(value);
  } else {
    target = value;
  }
}

// A short list of values on the caller's stack (call arguments, saved
// locals): up to eight in place, more on the heap.
class TfsValueList {
 public:
  TfsValueList() = default;
  ~TfsValueList() {
    for (int i = 0; FViews != 0; ++i, FViews >>= 1) {
      if (FViews & 1) {
        FData[i].ForgetView();
      }
    }
    std::destroy_n(FData, FSize);
    if (FData != Inline()) {
      ::operator delete(FData);
    }
  }
  TfsValueList(const TfsValueList &) = delete;
  TfsValueList &operator=(const TfsValueList &) = delete;

  int size() const { return FSize; }
  Variant *data() { return FData; }
  const Variant *data() const { return FData; }
  Variant &operator[](int index) { return FData[index]; }
  const Variant &operator[](int index) const { return FData[index]; }
  void reserve(int count) {
    if (count > FCapacity) {
      Grow(count);
    }
  }
  void emplace_back(Variant &&value) {
    if (FSize == FCapacity) {
      Grow(FCapacity * 2);
    }
    new (FData + FSize) Variant(std::move(value));
    ++FSize;
  }
  // Appends a view of value (Variant::ConstructView), which must outlive
  // the list unchanged; a copy when no view fits.
  void emplace_view(const Variant &value) {
    if (FSize == FCapacity || FSize >= 32) {
      append(value);
      return;
    }
    Variant::ConstructView(FData + FSize, value);
    FViews |= 1u << FSize;
    ++FSize;
  }
  // The views among the values, one bit per index.
  quint32 *Views() { return &FViews; }
  void append(const Variant &value) {
    if (FSize == FCapacity) {
      Grow(FCapacity * 2);
    }
    new (FData + FSize) Variant(value);
    ++FSize;
  }
  // Grows to count values, the new ones Empty.
  void resize(int count) {
    reserve(count);
    while (FSize < count) {
      new (FData + FSize) Variant();
      ++FSize;
    }
  }

 private:
  static constexpr int InlineCount = 8;
  Variant *Inline() { return reinterpret_cast<Variant *>(FInline); }
  void Grow(int capacity) {
    auto *grown = static_cast<Variant *>(::operator new(sizeof(Variant) * static_cast<size_t>(capacity)));
    for (int i = 0; i < FSize; ++i) {
      new (grown + i) Variant(std::move(FData[i]));
      FData[i].~Variant();
    }
    if (FData != Inline()) {
      ::operator delete(FData);
    }
    FData = grown;
    FCapacity = capacity;
  }

  alignas(Variant) unsigned char FInline[InlineCount * sizeof(Variant)];
  Variant *FData = Inline();
  int FSize = 0;
  int FCapacity = InlineCount;
  quint32 FViews = 0;
};

// Events of a script.
using TfsRunLineEvent = std::function<void(TfsScript *sender, const QString &unitName, const QString &sourcePos)>;
using TfsGetUnitEvent = std::function<void(TfsScript *sender, const QString &unitName, QString &unitText)>;
// A Null answer keeps the stored value.
using TfsGetVariableValueEvent =
    std::function<Variant(const QString &varName, TfsVarType varTyp, const Variant &oldValue)>;

// What kind of item an object is, so that designators dispatch without casts.
enum class TfsItemKind : quint8 {
  Custom,
  Variable,
  StringVariable,
  RunVariable,
  Type,
  Param,
  Proc,
  Expression,
  ArrayHelper,
  StringHelper,
  PropertyHelper,
  MethodHelper,
  Class,
  Designator,
  Set,
  Operand,
};

class TfsCustomVariable : public TfsItemList {
 public:
  TfsCustomVariable(const QString &name, TfsVarType typ, const QString &typeName);
  ~TfsCustomVariable() override;

  // The value of the item (a call for procedures and functions).
  virtual Variant GetValue();
  // Stores the value unless the item is read-only.
  virtual void SetValue(const Variant &value);

  TfsParamItem *GetParamItem(int index) const;
  int ParamCount() const { return Count(); }
  // Number of parameters without a default (the callable's required count).
  int RequiredParamCount() const;

  TfsItemKind Kind() const { return FKind; }
  const QString &Name() const { return FName; }
  const QString &UppercaseName() const { return FUppercaseName; }
  TfsVarType Typ() const { return FTyp; }
  void SetTyp(TfsVarType typ) { FTyp = typ; }
  const QString &TypeName() const { return FTypeName; }
  void SetTypeName(const QString &typeName) { FTypeName = typeName; }
  bool IsReadOnly() const { return FIsReadOnly; }
  void SetReadOnly(bool value) { FIsReadOnly = value; }
  bool IsMacro() const { return FIsMacro; }
  void SetMacro(bool value) { FIsMacro = value; }
  int AddedBy() const { return FAddedBy; }
  void SetAddedBy(int marker) { FAddedBy = marker; }
  TfsCustomVariable *RefItem() const { return FRefItem; }
  void SetRefItem(TfsCustomVariable *item) { FRefItem = item; }
  const QString &SourcePos() const { return FSourcePos; }
  void SetSourcePos(const QString &pos) { FSourcePos = pos; }
  const QString &SourceUnit() const { return FSourceUnit; }
  void SetSourceUnit(const QString &unit) { FSourceUnit = unit; }
  const TfsGetVariableValueEvent &OnGetVarValue() const { return FOnGetVarValue; }
  void SetOnGetVarValue(const TfsGetVariableValueEvent &event) { FOnGetVarValue = event; }
  // The stored value without events or conversion (builder, tests).
  const Variant &StoredValue() const { return FValue; }
  // Replaces the stored value as it is (saved locals, parameters, tests).
  void SetStoredValue(const Variant &value) { fsCopyValue(FValue, value); }
  void SetStoredValue(Variant &&value) { fsMoveValue(FValue, std::move(value)); }
  // The stored value of a variable or parameter for element access in
  // place: nullptr for other items, shared ones, and (reading) variables
  // with a value event.
  Variant *WritableStorage() {
    return !FShared && (FKind == TfsItemKind::Variable || FKind == TfsItemKind::StringVariable ||
                        FKind == TfsItemKind::Param)
               ? &FValue
               : nullptr;
  }
  Variant *ReadableStorage() { return FOnGetVarValue ? nullptr : WritableStorage(); }
  // True when SetValue stores a value of kind k unchanged, with no
  // conversion and no read-only refusal: the interpreter then writes
  // WritableStorage() in place.
  bool StoresAsIs(Variant::TKind k) const {
    switch (FKind) {
      case TfsItemKind::Param:
        return true;
      case TfsItemKind::StringVariable:
        return !FIsReadOnly && k == Variant::vkString;
      case TfsItemKind::Variable:
        if (FIsReadOnly) {
          return false;
        }
        switch (FTyp) {
          case fvtInt:
            return k == Variant::vkInteger;
          case fvtBool:
            return k == Variant::vkBoolean;
          case fvtFloat:
            return k == Variant::vkDouble;
          case fvtString:
            return k == Variant::vkString;
          default:
            return true;
        }
      default:
        return false;
    }
  }
  // A variable, string variable or parameter: an item that holds its value.
  bool IsStorage() const {
    return FKind == TfsItemKind::Variable || FKind == TfsItemKind::StringVariable || FKind == TfsItemKind::Param;
  }
  // Set when the item lives in a script shared by threads (the global one).
  bool IsShared() const { return FShared; }
  void SetShared(bool value) { FShared = value; }

 protected:
  TfsItemKind FKind = TfsItemKind::Custom;
  bool FIsMacro = false;
  bool FIsReadOnly = false;
  bool FShared = false;
  TfsVarType FTyp;
  int FAddedBy = 0;
  QString FName;
  QString FUppercaseName;
  QString FTypeName;
  TfsCustomVariable *FRefItem = nullptr;
  QString FSourcePos;
  QString FSourceUnit;
  Variant FValue;  // Null at creation
  TfsGetVariableValueEvent FOnGetVarValue;

  friend class TfsScript;
  friend class TfsProcVariable;  // gathers its locals' storage
};

// A variable or constant registered by the host, a function's "Result", the
// hidden variable of a with statement, a variable declared in script source.
// Stores through its type: fvtInt as a 32-bit integer (values outside the
// range raise EVariantOverflowError), fvtBool as a boolean, fvtFloat as a
// double, fvtString as the full UTF-16 text; other types as they are.
class TfsVariable : public TfsCustomVariable {
 public:
  TfsVariable(const QString &name, TfsVarType typ, const QString &typeName);
  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  // Stores without the read-only test (the counting for loop, constants).
  void StoreDirect(const Variant &value);
  // The stored value for in-place element writes; only for variables that
  // are not shared.
  Variant &ValueRef() { return FValue; }

 protected:
  Variant Convert(const Variant &value) const;
};

// A String or Char variable declared in script source: keeps its value as text.
class TfsStringVariable : public TfsVariable {
 public:
  TfsStringVariable(const QString &name, TfsVarType typ, const QString &typeName);
  void SetValue(const Variant &value) override;
};

// A variable whose value belongs to the calling thread, not to the item: the
// exception variables "ExceptionClassName" and "ExceptionMessage" of the
// global script, written by try/except.
class TfsThreadVariable : public TfsVariable {
 public:
  explicit TfsThreadVariable(const QString &name);
  ~TfsThreadVariable() override;
  Variant GetValue() override;
  void SetValue(const Variant &value) override;

 private:
  int FSlot;
};

// A type name registered with AddType.
class TfsTypeVariable : public TfsCustomVariable {
 public:
  TfsTypeVariable(const QString &name, TfsVarType typ, const QString &typeName);
};

// A parameter of a procedure, method or property. For script procedures it
// holds the actual argument during a call; for host functions and methods it
// only describes the parameter (the argument is in the TfsMethodCall).
class TfsParamItem : public TfsCustomVariable {
 public:
  TfsParamItem(const QString &name, TfsVarType typ, const QString &typeName, bool isOptional, bool isVarParam);
  const Variant &DefValue() const { return FDefValue; }
  void SetDefValue(const Variant &value) { FDefValue = value; }
  bool IsOptional() const { return FIsOptional; }
  void SetOptional(bool value) { FIsOptional = value; }
  bool IsVarParam() const { return FIsVarParam; }
  void SetVarParam(bool value) { FIsVarParam = value; }
  // Plain store of the argument, converted like the parameter's type.
  void SetValue(const Variant &value) override { FValue = value; }

 private:
  Variant FDefValue;  // Null: no default
  bool FIsOptional;
  bool FIsVarParam;
};

// A procedure or function declared in script source. Reading its value calls
// it (the arguments must have been stored into its parameters first).
class TfsProcVariable : public TfsCustomVariable {
 public:
  TfsProcVariable(const QString &name, TfsVarType typ, const QString &typeName, TfsScript *parent, bool isFunc);
  ~TfsProcVariable() override;
  Variant GetValue() override;
  // A call with the given arguments (surplus ignored, missing ones take the
  // parameters' defaults); var-parameter values are written back into args.
  Variant Call(QList<Variant> &args);

  bool IsFunc() const { return FIsFunc; }
  bool Executing() const { return FExecuting > 0; }
  // The storage of the variables and parameters of the procedure's own
  // script (the values a recursive call saves).
  inline const std::vector<Variant *> &Locals();  // fs_iinterpreter.h
  TfsScript *Prog() const { return FProgram; }
  TfsVariable *ResultVar() const { return FResult; }
  void AddParam(TfsParamItem *param);

  // The caller's locals kept on its stack around a recursive call: copied
  // out before the callee's parameters are stored, taken back by their
  // bytes (a value's payload is relocatable) when it returns or raises,
  // releasing what the callee left. The locals are read again on the way
  // back, as the callee may have added to its script's table meanwhile.
  class TSavedLocals {
   public:
    inline explicit TSavedLocals(TfsProcVariable *proc);  // fs_iinterpreter.h
    ~TSavedLocals() {
      // Read once: the stores below cannot change them.
      Variant *const saved = FValues;
      const size_t count = FCount;
      const size_t kept = std::min(count, FLocals.size());
      Variant *const *locals = FLocals.data();
      for (size_t i = 0; i < kept; ++i) {
        Variant *local = locals[i];
        std::destroy_at(local);
        std::memcpy(static_cast<void *>(local), static_cast<const void *>(saved + i), sizeof(Variant));
      }
      if (kept < count) [[unlikely]] {
        std::destroy(saved + kept, saved + count);
      }
      if (count > kNear) [[unlikely]] {
        ::operator delete(saved);
      }
    }
    TSavedLocals(const TSavedLocals &) = delete;
    TSavedLocals &operator=(const TSavedLocals &) = delete;

   private:
    static constexpr size_t kNear = 4;
    const std::vector<Variant *> &FLocals;  // may change while the call runs
    const size_t FCount;
    Variant *FValues;
    alignas(Variant) unsigned char FNear[kNear * sizeof(Variant)];
  };
  // Runs the body; parameters are already stored.
  Variant Invoke();

 private:
  void CollectLocals();

  bool FIsFunc;
  int FExecuting = 0;
  TfsScript *FProgram;
  TfsVariable *FResult = nullptr;
  Variant FResultStart;  // Empty as the result's type stores it
  std::vector<Variant *> FLocals;
  int FLocalsVersion = -1;
};

// Base of expressions (fs_iexpression.h).
class TfsCustomExpression : public TfsCustomVariable {
 public:
  TfsCustomExpression(TfsVarType typ, const QString &typeName) : TfsCustomVariable(QString(), typ, typeName) {
    FKind = TfsItemKind::Expression;
  }
};

// Base of member helpers: items evaluated against the value computed so far
// by a designator (the parent value) and the item before them (the parent).
class TfsCustomHelper : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
};

// Element access of an array value: up to three indexes.
class TfsArrayHelper : public TfsCustomHelper {
 public:
  // dimCount index parameters; the shared "__ArrayHelper" takes three, the
  // last two optional.
  TfsArrayHelper(const QString &name, int dimCount, TfsVarType elementType, const QString &typeName);
  // Reads the element; Null for a value that is no array, a wrong number of
  // dimensions or an index out of range.
  static Variant ReadElement(const Variant &array, const Variant *indexes, int count);
  // Writes the element; raises for bad indexes or a value that is no array.
  static void WriteElement(Variant &array, const Variant *indexes, int count, const Variant &value);
};

// Character access of a text (1-based); out of range raises ERangeError.
class TfsStringHelper : public TfsCustomHelper {
 public:
  TfsStringHelper();
  static Variant ReadChar(const Variant &text, const Variant &index);
  // The text with that character replaced by the first character of value.
  static Variant WriteChar(const Variant &text, const Variant &index, const Variant &value);
};

class TfsMethodCall;

// Handler forms. One handler may serve many functions (it branches on
// Call.Name()), or each function may have a handler of its own.
using TfsCallMethodEvent = std::function<Variant(TfsMethodCall &call)>;
using TfsGetValueEvent = std::function<Variant(TfsMethodCall &call)>;
using TfsSetValueEvent = std::function<void(TfsMethodCall &call, const Variant &value)>;

// The call frame of one call of a host function, method, property or indexed
// property. It lives on the calling thread's stack for the duration of the
// call; the shared item being called is never written.
//
// - Name(): the member's upper-case name; for an indexed property the name
//   followed by ".GET" or ".SET".
// - GetParamValue(i): argument i (0-based); arguments the script left out
//   hold the declaration's defaults. GetParamValue(ParamCount()) is the value
//   being assigned (indexed ".SET" and property setters).
// - SetParamValue(i, v): the new value of var parameter i; the caller writes
//   it back into the script's variable after the handler returns.
// - Instance(): the object handle the member is called on (0 for none);
//   InstanceAs<T>() gives the live object or raises "Invalid object reference".
// - ClassRef(): the class the member was registered under (nullptr for
//   global functions); TargetClass(): for a constructor, the class written in
//   the script (TStringList.Create served by TObject's Create must make a
//   TStringList), else ClassRef().
// - Script(): the script whose statement makes the call (an eval child, a
//   procedure's own script or a thread's script); Owner() the first owner up
//   its parent chain (the host's thread object).
// - GivenCount(): how many arguments the script wrote (the rest hold the
//   declaration's defaults); SourcePos() the "line:col" of the call, empty
//   when unknown.
// - A var parameter with a default takes any expression; the value the
//   handler leaves goes back only to arguments that are variables.
//
// A registration module writes, for example:
//   s->AddMethod("procedure Inc(var i: Integer; incr: Integer = 1)", "ctOther", "",
//                [](TfsMethodCall &c) -> Variant {
//                  c.SetParamValue(0, VarAdd(c.GetParamValue(0), c.GetParamValue(1)));
//                  return Variant();
//                });
// A handler keeps nothing of a call outside the frame: the same handler runs
// on several threads at once.
class TfsMethodCall {
 public:
  TfsMethodCall(TfsCustomVariable *member, const QString &name, TfsScript *script, Variant *params, int paramCount)
      : FMember(member), FName(&name), FScript(script), FParams(params), FParamCount(paramCount) {}

  const QString &Name() const { return *FName; }
  TfsCustomVariable *Member() const { return FMember; }
  TfsMethodHelper *Method() const;
  TfsScript *Script() const { return FScript; }
  TObject *Owner() const;
  TfsClassVariable *ClassRef() const { return FClassRef; }
  TfsClassVariable *TargetClass() const { return FTargetClass ? FTargetClass : FClassRef; }
  int Instance() const { return FInstance; }
  // The live object of Instance(): nullptr for 0, raises for a stale handle.
  // The frame keeps it alive until the call ends.
  TObject *Object() const;
  // Keeps an object the call uses (an argument) alive until the call ends.
  TObject *Keep(TObjectRef ref) const;
  // The cast is checked once per class of object met: a class whose cast
  // has been seen to land where a plain downcast does takes that downcast.
  template <class T>
  T *InstanceAs() const {
    TObject *object = Object();
    if constexpr (std::is_base_of_v<TObject, T>) {
      static std::atomic<const std::type_info *> checked{nullptr};
      if (object && &typeid(*object) == checked.load(std::memory_order_relaxed)) {
        return static_cast<T *>(object);
      }
      if (T *cast = dynamic_cast<T *>(object)) {
        if (static_cast<T *>(object) == cast) {
          checked.store(&typeid(*object), std::memory_order_relaxed);
        }
        return cast;
      }
    } else if (T *cast = dynamic_cast<T *>(object)) {
      return cast;
    }
    RaiseInvalidObject();
  }
  // False when the caller discards the result (a call statement).
  bool NeedResult() const { return FNeedResult; }

  int ParamCount() const { return FParamCount; }
  int GivenCount() const { return FGivenCount < 0 ? FParamCount : FGivenCount; }
  const QString &SourcePos() const;
  Variant GetParamValue(int index) const { return ParamRef(index); }
  // The same value without a copy, valid while the call runs.
  const Variant &ParamRef(int index) const {
    if (index >= 0 && index < FParamCount) {
      return FParams[index];
    }
    return index == FParamCount ? FValue : NullParam();
  }
  void SetParamValue(int index, const Variant &value);
  const Variant &Value() const { return FValue; }

  // True for the write of an indexed property (Name() ends in ".SET").
  bool IsSet() const { return FIsSet; }

  // Set by the designator before the call.
  void SetInstance(int handle) { FInstance = handle; }
  // The instance with its live object, found already by the caller.
  void SetInstance(int handle, TObjectRef &&object) {
    FInstance = handle;
    TPins &pins = Pins();
    pins.Instance = std::move(object);
    pins.InstanceHandle = handle;
  }
  void SetClasses(TfsClassVariable *classRef, TfsClassVariable *target) {
    FClassRef = classRef;
    FTargetClass = target;
  }
  void SetNeedResult(bool value) { FNeedResult = value; }
  void SetValue(const Variant &value) { FValue = value; }
  void SetName(const QString &name) { FName = &name; }
  void SetIsSet(bool value) { FIsSet = value; }
  void SetGivenCount(int count) { FGivenCount = count; }
  void SetSourcePos(const QString *pos) { FSourcePos = pos; }
  // The arguments that are views of script variables (TfsValueList::Views).
  void SetViews(quint32 *views) { FViews = views; }

 private:
  [[noreturn]] static void RaiseInvalidObject();
  static const Variant &NullParam();

  TfsCustomVariable *FMember;
  const QString *FName;
  TfsScript *FScript;
  Variant *FParams;
  int FParamCount;
  int FGivenCount = -1;  // -1: all
  const QString *FSourcePos = nullptr;
  int FInstance = 0;
  TfsClassVariable *FClassRef = nullptr;
  TfsClassVariable *FTargetClass = nullptr;
  bool FNeedResult = true;
  bool FIsSet = false;
  quint32 *FViews = nullptr;
  Variant FValue;
  // The objects the call keeps alive (its instance, the arguments it
  // used), made on first use: most calls keep none.
  struct TPins {
    TPins() {}  // declared, so that the optional below can make one here
    TObjectRef Instance;
    int InstanceHandle = 0;
    QVarLengthArray<TObjectRef, 2> Kept;
  };
  TPins &Pins() const { return FPins ? *FPins : FPins.emplace(); }
  mutable std::optional<TPins> FPins;
};

// The object handle a value stands for: its integer when it holds one (a
// 64-bit integer within range too), else 0.
int fsHandleOfValue(const Variant &value);

// Whether an argument of callable's var parameter may be any expression
// rather than a variable: a host function's or method's var parameter with a
// default (funcall("f", 1) passes literals on).
bool fsVarParamTakesAnyExpression(const TfsCustomVariable *callable, const TfsParamItem *param);

// A host function or class method, made from a declaration text.
class TfsMethodHelper : public TfsCustomHelper {
 public:
  TfsMethodHelper(const QString &name, TfsVarType typ, const QString &typeName);
  // A call with the frame's arguments; a helper without handler gives 0.
  Variant Call(TfsMethodCall &call) {
    call.SetName(FIndexProp ? FGetName : FUppercaseName);
    if (FFunction) {
      return FFunction(call);
    }
    if (!FHandler) {
      return Variant(0);
    }
    return FHandler(call);
  }
  // An indexed property write: the frame's Value() is the assigned value.
  void CallSet(TfsMethodCall &call);

  const QString &Syntax() const { return FSyntax; }
  void SetSyntax(const QString &syntax) { FSyntax = syntax; }
  const QString &Category() const { return FCategory; }
  void SetCategory(const QString &category) { FCategory = category; }
  const QString &Description() const { return FDescription; }
  void SetDescription(const QString &description) { FDescription = description; }
  bool IsIndexedProperty() const { return FIndexProp; }
  void SetIndexedProperty(bool value) { FIndexProp = value; }
  // A pure function only reads its arguments and runs no script code: the
  // values of variables reach it without copies (TfsMethodCall arguments
  // then stay valid only for the call). False unless set.
  bool IsPure() const { return FPure; }
  void SetPure(bool value) { FPure = value; }
  const TfsCallMethodEvent &Handler() const { return FHandler; }
  // A handler that is a plain function is also called without the
  // std::function in between.
  void SetHandler(const TfsCallMethodEvent &handler) {
    FHandler = handler;
    auto *const *function = FHandler.target<Variant (*)(TfsMethodCall &)>();
    FFunction = function ? *function : nullptr;
  }
  TfsClassVariable *ClassRef() const { return FClassRef; }
  void SetClassRef(TfsClassVariable *classRef) { FClassRef = classRef; }
  const QString &GetName() const { return FGetName; }
  const QString &SetName() const { return FSetName; }

 private:
  QString FSyntax;
  QString FCategory;
  QString FDescription;
  QString FGetName;  // "NAME.GET"
  QString FSetName;  // "NAME.SET"
  bool FIndexProp = false;
  bool FPure = false;
  TfsCallMethodEvent FHandler;
  Variant (*FFunction)(TfsMethodCall &call) = nullptr;
  TfsClassVariable *FClassRef = nullptr;
};

// A property of a registered class, served by a getter and a setter.
class TfsPropertyHelper : public TfsCustomHelper {
 public:
  TfsPropertyHelper(const QString &name, TfsVarType typ, const QString &typeName);
  Variant Get(TfsMethodCall &call);
  void Set(TfsMethodCall &call, const Variant &value);

  TfsClassVariable *ClassRef() const { return FClassRef; }
  void SetClassRef(TfsClassVariable *classRef) { FClassRef = classRef; }
  void SetHandlers(const TfsGetValueEvent &getter, const TfsSetValueEvent &setter) {
    FGetter = getter;
    FSetter = setter;
  }

 private:
  TfsClassVariable *FClassRef = nullptr;
  TfsGetValueEvent FGetter;
  TfsSetValueEvent FSetter;
};

// The class reference of a registered class: its script-visible name and how
// to make a new object of it (empty for classes scripts cannot construct).
struct TfsClassRef {
  QString ClassName;
  std::function<TObject *()> NewInstance;
};
template <class T>
TfsClassRef fsClassOf(const QString &name) {
  return TfsClassRef{name, [] { return static_cast<TObject *>(new T); }};
}
inline TfsClassRef fsClassOf(const QString &name) {
  return TfsClassRef{name, {}};
}

// A class registered with AddClass. Reading it with an argument gives the
// argument (a cast); without one it gives Null, and the constructor step that
// follows receives the class through TfsMethodCall::TargetClass().
class TfsClassVariable : public TfsCustomVariable {
 public:
  TfsClassVariable(const TfsClassRef &classRef, const QString &ancestor, TfsScript *program);
  ~TfsClassVariable() override;

  TfsMethodHelper *AddConstructor(const QString &syntax, const TfsCallMethodEvent &handler);
  TfsMethodHelper *AddMethod(const QString &syntax, const TfsCallMethodEvent &handler);
  TfsPropertyHelper *AddProperty(const QString &name, const QString &typeName, const TfsGetValueEvent &getter,
                                 const TfsSetValueEvent &setter = {});
  TfsMethodHelper *AddIndexProperty(const QString &name, const QString &indexTypes, const QString &valueType,
                                    const TfsCallMethodEvent &handler, bool readOnly = false);
  TfsMethodHelper *AddDefaultProperty(const QString &name, const QString &indexTypes, const QString &valueType,
                                      const TfsCallMethodEvent &handler, bool readOnly = false);

  // The member of that name here or up the ancestor chain, else nullptr.
  // called: the name comes with arguments, so a method of that name goes
  // before a property of the same name.
  TfsCustomHelper *Find(const QString &name, bool called = false) const;
  int MembersCount() const { return static_cast<int>(FMembers.size()); }
  TfsCustomHelper *Members(int index) const { return FMembers[static_cast<size_t>(index)]; }
  const QString &Ancestor() const { return FAncestor; }
  TfsClassVariable *AncestorClass() const;
  // True when this class is cls or descends from it.
  bool InheritsFrom(const TfsClassVariable *cls) const;
  const TfsClassRef &ClassRef() const { return FClassRef; }
  TfsCustomHelper *DefProperty() const { return FDefProperty; }
  void SetDefProperty(TfsCustomHelper *property) { FDefProperty = property; }
  TfsScript *Program() const { return FProgram; }
  // A new object of this class or, when it has no factory, of the nearest
  // ancestor that has one; nullptr when none can make it.
  TObject *NewInstance() const;

 private:
  void AddMember(TfsCustomHelper *member);

  QString FAncestor;
  TfsClassRef FClassRef;
  TfsCustomHelper *FDefProperty = nullptr;
  std::vector<TfsCustomHelper *> FMembers;  // owned
  TfsScript *FProgram;
};

// A registration module: its constructor registers types, constants,
// functions and classes into the script it is given.
class TfsRTTIModule {
 public:
  explicit TfsRTTIModule(TfsScript *script) : FScript(script) {}
  virtual ~TfsRTTIModule() = default;
  TfsScript *Script() const { return FScript; }

 private:
  TfsScript *FScript;
};

// The process-wide list of registration module classes, in order. Modules
// append themselves before the global script is first made. (A static
// library drops object files nobody references, so a module's registration
// must be called from code that is linked in, not left to a static object.)
using TfsRTTIModuleClass = TfsRTTIModule *(*)(TfsScript *script);
class TfsRTTIModuleList {
 public:
  void Add(TfsRTTIModuleClass moduleClass);
  void Remove(TfsRTTIModuleClass moduleClass);
  std::vector<TfsRTTIModuleClass> Items() const;

 private:
  mutable std::mutex FLock;
  std::vector<TfsRTTIModuleClass> FItems;
};
TfsRTTIModuleList &fsRTTIModuleList();
template <class T>
TfsRTTIModule *fsModuleClassOf(TfsScript *script) {
  return new T(script);
}
