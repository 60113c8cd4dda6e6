// Designators: evaluation of the step chain, calls with their frames,
// var-parameter write-back, element access and run-time member binding.
#include <optional>

#include "script/engine/fs_iconst.h"
#include "script/engine/fs_idisp.h"
#include "script/engine/fs_iexpression.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_iinterpreterstmt.h"

namespace {

using TArgs = TfsValueList;

int InstanceOf(const Variant &value) {
  return fsHandleOfValue(value);
}

// The index values of an element step, evaluated once and in order: as
// plain integers while every one is an Integer (the in-place path), else as
// values for the checked path.
struct TIndexes {
  // Int holds valid entries only while Integers is true; once it is false the values live in
  // Values, and Count is right in both states.
  int Int[3];
  int Count = 0;
  bool Integers = true;
  std::optional<TArgs> Values;
  // The values of the checked path (made from the integers when needed).
  const Variant *Data() {
    // Converts at most once: clearing Integers makes a later call return the same Values. The
    // pointer points into this object, so it must not outlive ix.
    if (Integers) {
      Values.emplace();
      for (int k = 0; k < Count; ++k) {
        Values->append(Variant(Int[k]));
      }
      Integers = false;
    }
    return Values->data();
  }
};

// Runs each index expression exactly once, left to right, so the fast and the checked access that
// follow can both work from ix without repeating side effects. While the indexes are Integers they
// go to Int; the first other kind moves the ones gathered so far into Values. For the three
// indexes 1, 'a', 2 the first goes to Int[0], then Values receives 1, 'a' and 2 in that order.
inline void EvaluateIndexes(const std::vector<TfsExpression *> &args, TIndexes &ix) {
  const int n = static_cast<int>(args.size());
  ix.Count = n;
  ix.Integers = n <= 3;
  Variant temp;
  for (int k = 0; k < n; ++k) {
    // v may refer to temp, which the next pass reuses, so its value is taken before the loop goes
    // on.
    const Variant &v = args[static_cast<size_t>(k)]->Fetch(temp);
    if (ix.Integers) {
      if (v.Kind() == Variant::vkInteger) {
        ix.Int[k] = v.AsInteger();
        continue;
      }
      // The k Integers already read are copied over first, which keeps the positions in Values
      // equal to the index positions.
      ix.Values.emplace();
      for (int j = 0; j < k; ++j) {
        ix.Values->append(Variant(ix.Int[j]));
      }
      ix.Integers = false;
    }
    ix.Values->append(v);
  }
}

// Reads an element of array; Null as TfsArrayHelper::ReadElement gives it.
Variant ReadIndexed(const Variant &array, TIndexes &ix) {
  Variant element;
  // A refused fast read leaves ix as it was, so the checked path works on the same indexes without
  // evaluating them again.
  if (ix.Integers && array.TryGetElement(ix.Int, ix.Count, element)) {
    return element;
  }
  return TfsArrayHelper::ReadElement(array, ix.Data(), ix.Count);
}

// Writes an element of array in place when it can, else as
// TfsArrayHelper::WriteElement does (converting, detaching, raising).
void WriteIndexed(Variant &array, TIndexes &ix, const Variant &value) {
  if (ix.Integers && array.TryStoreElement(ix.Int, ix.Count, value)) {
    return;
  }
  TfsArrayHelper::WriteElement(array, ix.Data(), ix.Count, value);
}

// Evaluates the arguments of a step from left to right. A macro callee gets the source text of
// each argument instead of its value, so for a macro the argument expressions are not run here.
void EvaluateArgs(const TfsDesignatorItem *step, bool macro, TArgs &args) {
  const int n = step->ArgCount();
  args.reserve(n);
  for (int k = 0; k < n; ++k) {
    TfsExpression *e = step->Args[static_cast<size_t>(k)];
    args.emplace_back(macro ? Variant(e->Source()) : e->Value());
  }
}

// Var parameters: the values the callee left are assigned to the argument
// designators the script passed.
void WriteBack(const TfsDesignatorItem *step, const TfsCustomVariable *callee, const TArgs &values) {
  // The smaller count bounds both lists: the callee may declare more or fewer parameters than the
  // step has arguments.
  const int n = std::min(step->ArgCount(), callee->ParamCount());
  for (int k = 0; k < n; ++k) {
    TfsParamItem *param = callee->GetParamItem(k);
    TfsExpression *arg = step->Args[static_cast<size_t>(k)];
    // An argument that is no designator, such as 1 + 2, has nothing to assign to and is skipped.
    if (param->IsVarParam() && arg->RootDesignator()) {
      arg->SetValue(values[k]);
    }
  }
}

// Shared by the places where a step turns out at run time to have no target for an assignment; it
// never returns, so callers need no code after it.
[[noreturn]] void RaiseNotAssignable() {
  throw Exception(fsconst::SLeftCantAssigned);
}

// The general call of a script procedure: evaluate the arguments, keep the locals when the
// procedure is already running, fill the parameters, run, then hand var parameters back.
// CallProcShort is the shorter route for calls without var parameters.
Variant CallProc(const TfsDesignatorItem *step, TfsProcVariable *proc) {
  TArgs args;
  // Must come before the parameters are filled: in a recursive call such as f(n - 1) the argument
  // reads the very n that is about to be overwritten.
  EvaluateArgs(step, proc->IsMacro(), args);
  const int pc = std::min(proc->ParamCount(), static_cast<int>(args.size()));
  // A recursive call keeps the caller's locals around it; with var
  // parameters they are back before the arguments are written.
  std::optional<TfsProcVariable::TSavedLocals> saved;
  if (proc->Executing()) {
    saved.emplace(proc);
  }
  // The arguments move into the parameters; with var parameters they are
  // read back from there after the call.
  for (int k = 0; k < pc; ++k) {
    proc->GetParamItem(k)->SetStoredValue(std::move(args[k]));
  }
  Variant result = proc->Invoke();
  if (step->WriteBack) {
    for (int k = 0; k < pc; ++k) {
      // The callee's final values are fetched into args before saved.reset() brings the caller's
      // locals back, since those share the same parameter items and would replace them.
      args[k] = proc->GetParamItem(k)->StoredValue();
    }
    // Restoring comes before WriteBack because an argument may itself be a local of this
    // procedure; restoring later would undo the assignment.
    saved.reset();
    WriteBack(step, proc, args);
  }
  return result;
}

// The common call: N (at most two) arguments and no var parameters. The
// arguments are evaluated first (they may read the locals a recursive call
// overwrites), the caller's locals are kept on the stack around a recursive
// call, as CallProc keeps them.
template <int N>
Variant CallProcShort(const TfsDesignatorItem *step, TfsProcVariable *proc) {
  // a0 is complete before a1 starts, which keeps the left to right order of EvaluateArgs.
  Variant a0 = N > 0 ? step->Args[0]->Value() : Variant();
  Variant a1 = N > 1 ? step->Args[1]->Value() : Variant();
  // Surplus arguments are evaluated but not stored: with N = 2 and one parameter, pc is 1 and only
  // a0 is moved.
  const int pc = std::min(proc->ParamCount(), N);
  // Moves from a0 and a1, so it may run only once per call; each of the two branches below runs it
  // once.
  auto store = [proc, pc, &a0, &a1] {
    if (N > 0 && pc > 0) {
      static_cast<TfsCustomVariable *>(proc->Item(0))->SetStoredValue(std::move(a0));
    }
    if (N > 1 && pc > 1) {
      static_cast<TfsCustomVariable *>(proc->Item(1))->SetStoredValue(std::move(a1));
    }
  };
  // Asked after the arguments were evaluated, because they may call the same procedure. The plain
  // branch saves nothing, as there is no outer activation whose locals could be lost.
  if (!proc->Executing()) {
    store();
    return proc->Invoke();
  }
  // Declared before store() so that the caller's parameter values are kept before they are
  // overwritten; it lives until the result of Invoke has been built.
  TfsProcVariable::TSavedLocals saved(proc);
  store();
  return proc->Invoke();
}

// object: the live object of value when the caller has looked it up.
Variant PropertyStep(TfsDesignator *d, TfsPropertyHelper *property, const Variant &value, const Variant *assigned,
                     TObjectRef &&object = TObjectRef()) {
  TfsMethodCall call(property, property->UppercaseName(), d->Prog(), nullptr, 0);
  // A reference the caller already looked up is handed on with the handle; otherwise only the
  // handle is given to the call.
  if (object) {
    call.SetInstance(InstanceOf(value), std::move(object));
  } else {
    call.SetInstance(InstanceOf(value));
  }
  call.SetClasses(property->ClassRef(), nullptr);
  if (assigned) {
    // Tested at run time because AssignBack also comes through here, when a character or element
    // of a property's value is written and the whole value must be set again.
    if (property->IsReadOnly()) {
      RaiseNotAssignable();
    }
    property->Set(call, *assigned);
    return Variant::NullValue();
  }
  return property->Get(call);
}

// Where a character or element write goes: the item that held the value (a
// variable or parameter), or the property of the object it was read from.
struct TWriteTarget {
  TfsDesignator *D;
  TfsCustomVariable *Item;
  // Used only when Item is a property helper; it points to a local of Evaluate, so a target is
  // good only during that evaluation.
  const Variant *Owner;  // the instance a property was read from
};

// Stores a whole changed text or array where it came from. For obj.Caption[1] := 'X' the character
// step builds the new text, and this sets it through the property on the object kept in Owner. A
// value from any other source, such as a function result, has no place to go back to and raises.
void AssignBack(const TWriteTarget &target, const Variant &value) {
  if (target.Item && target.Item->IsStorage()) {
    target.Item->SetValue(value);
    return;
  }
  if (target.Item && target.Item->Kind() == TfsItemKind::PropertyHelper) {
    PropertyStep(target.D, static_cast<TfsPropertyHelper *>(target.Item), *target.Owner, &value);
    return;
  }
  RaiseNotAssignable();
}

// Reads or writes one element of an array that the step before produced. A read uses the copy in
// value, taken before the indexes ran. A write prefers the storage of the previous item and
// changes it directly; without such storage it changes the copy and sends the whole array through
// AssignBack.
Variant ElementStep(Variant &value, const TWriteTarget &prev, const Variant *assigned,
                    const std::vector<TfsExpression *> &indexArgs) {
  TIndexes ix;
  // Done before the storage pointer is asked for, because an index may be a call that runs script
  // code.
  EvaluateIndexes(indexArgs, ix);
  if (!assigned) {
    return ReadIndexed(value, ix);
  }
  if (Variant *storage = prev.Item ? prev.Item->WritableStorage() : nullptr) {
    value = Variant();  // drop the copy so that the write happens in place
    WriteIndexed(*storage, ix, *assigned);
  } else {
    WriteIndexed(value, ix, *assigned);
    AssignBack(prev, value);
  }
  return Variant::NullValue();
}

// Reads or writes one character of a text. Texts are not changed in place: WriteChar gives a new
// text, which AssignBack stores in the previous item, so writing a character of an object's
// property also runs the property's setter.
Variant CharStep(Variant &value, const TWriteTarget &prev, const Variant *assigned,
                 const std::vector<TfsExpression *> &indexArgs) {
  // A text takes exactly one index; s[1, 2] raises here before any index is evaluated.
  if (indexArgs.size() != 1) {
    throw Exception(fsconst::SIndexRequired);
  }
  const Variant index = indexArgs[0]->GetValue();
  if (!assigned) {
    return TfsStringHelper::ReadChar(value, index);
  }
  AssignBack(prev, TfsStringHelper::WriteChar(value, index, *assigned));
  return Variant::NullValue();
}

// Calls a native method, or the setter of an indexed property when a value is assigned. The
// arguments lie in args, which the call object points to, so whatever the method leaves there is
// what WriteBack assigns to the script's designators afterwards.
Variant CallMethod(TfsDesignator *d, const TfsDesignatorItem *argStep, TfsMethodHelper *helper, const Variant &value,
                   TfsCustomVariable *prev, const Variant *assigned, bool needResult, TfsClassVariable *classRef) {
  TArgs args;
  EvaluateArgs(argStep, helper->IsMacro(), args);
  TfsMethodCall call(helper, helper->UppercaseName(), d->Prog(), args.data(), static_cast<int>(args.size()));
  call.SetGivenCount(argStep->GivenArgs);
  call.SetSourcePos(&argStep->SourcePos);
  call.SetInstance(InstanceOf(value));
  // Set only when the step before names a class rather than an object, as in a class name followed
  // by its constructor; the call then learns which class was written.
  TfsClassVariable *target =
      prev && prev->Kind() == TfsItemKind::Class ? static_cast<TfsClassVariable *>(prev) : nullptr;
  call.SetClasses(classRef, target);
  Variant result = Variant::NullValue();
  if (assigned) {
    // The assigned value travels apart from the indexes: in Items[2] := x, args holds 2 and x goes
    // in through SetValue.
    call.SetValue(*assigned);
    helper->CallSet(call);
  } else {
    call.SetNeedResult(needResult);
    result = helper->Call(call);
  }
  if (argStep->WriteBack) {
    WriteBack(argStep, helper, args);
  }
  return result;
}

// Checks the argument list of a member bound at run time; the missing
// trailing arguments take the parameters' defaults.
void CheckDynamicArgs(const TfsDesignatorItem::TBinding &binding, const TfsDesignatorItem *argStep, TArgs &args) {
  const TfsCustomVariable *member = binding.Member;
  const int given = argStep->ArgCount();
  // Both counts are checked before an argument is evaluated. With one required parameter out of
  // three, no argument raises SNotEnoughParams, four raise STooManyParams, and two are accepted
  // with the third taken from its default.
  if (given < binding.Required) {
    throw Exception(fsconst::SNotEnoughParams);
  }
  const int count = member->ParamCount();
  if (given > count) {
    throw Exception(fsconst::STooManyParams);
  }
  args.reserve(count);
  for (int k = 0; k < given; ++k) {
    TfsExpression *e = argStep->Args[static_cast<size_t>(k)];
    // Looks at the parameters one by one only when the member has var parameters at all. A var
    // parameter needs a designator to write to, unless fsVarParamTakesAnyExpression lets this one
    // take any expression.
    if (binding.VarParams) {
      TfsParamItem *param = member->GetParamItem(k);
      if (param->IsVarParam() && !e->RootDesignator() && !fsVarParamTakesAnyExpression(member, param)) {
        throw Exception(fsconst::SVarRequired);
      }
    }
    args.emplace_back(member->IsMacro() ? Variant(e->Source()) : e->GetValue());
  }
  // After this args has one entry for each declared parameter, so the callee can index all of
  // them.
  for (int k = given; k < count; ++k) {
    args.append(member->GetParamItem(k)->DefValue());
  }
}

// Late binding to an automation object: every member by name.
Variant DispatchStep(const TfsDesignatorItem *step, const Variant &value, const Variant *assigned, bool needResult) {
  // An index list directly on the automation object is refused; only named members are dispatched.
  if (step->DynamicName == QLatin1String("[")) {
    throw Exception(fsconst::SArrayRequired);
  }
  TVariantList args;
  for (TfsExpression *e : step->Args) {
    args.append(e->GetValue());
  }
  if (assigned) {
    // In a property put the new value is the last argument: obj.Cells(1, 2) := 5 passes 1, 2, 5.
    args.append(*assigned);
    return TfsOLEHelper::Perform(value, step->DynamicName, args, TDispatchObject::ikPropertyPut);
  }
  return TfsOLEHelper::Perform(value, step->DynamicName, args, TDispatchObject::ikMethod, needResult);
}

}  // namespace

// ---- TfsDesignatorItem ----

TfsDesignatorItem::TfsDesignatorItem(TfsCustomVariable *ref, TfsStepKind kind, const QString &sourcePos)
    : Ref(ref), StepKind(kind), SourcePos(sourcePos) {
  // Evaluate uses Bindings of a Dynamic step without a null test, so the kind must be known at
  // construction; changing it to Dynamic later would leave the cache missing.
  if (kind == TfsStepKind::Dynamic) {
    Bindings = std::make_unique<TfsClassCache<TBinding>>();
  }
}

// The step owns its argument expressions, so an expression must not be shared between two steps.
TfsDesignatorItem::~TfsDesignatorItem() {
  for (TfsExpression *e : Args) {
    delete e;
  }
}

// ---- TfsDesignator ----

TfsDesignator::TfsDesignator(TfsScript *program)
    : TfsCustomVariable(QString(), fvtVariant, QString()), FProgram(program) {
  FKind = TfsItemKind::Designator;
}

// Moves the steps from source into this designator and takes over the type, kind and result flags
// with them, so Finalize need not run again. FProgram is left as the constructor set it.
void TfsDesignator::TakeSteps(TfsDesignator *source) {
  for (TfsItemList *item : source->FItems) {
    FItems.push_back(item);
  }
  // Empties source so that the steps belong to one designator only; without it both would hold the
  // same items.
  source->FItems.clear();
  FTyp = source->FTyp;
  FTypeName = source->FTypeName;
  FIsReadOnly = source->FIsReadOnly;
  FDesignatorKind = source->FDesignatorKind;
  FNeedResult = source->FNeedResult;
}

// Derives the type and the fast kind from the finished chain; run it after the last step and its
// arguments are in place. The type is that of the last step. The kind describes shapes for which a
// shorter evaluation exists, and dkOther is kept for chains that need the general Evaluate.
void TfsDesignator::Finalize() {
  const int n = Count();
  FDesignatorKind = dkOther;
  if (n == 0) {
    return;
  }
  TfsCustomVariable *last = Step(n - 1)->Ref;
  // A last step with no Ref is bound only at run time, so nothing is known about its result: it
  // counts as a writable Variant, and Evaluate raises if an assignment proves impossible.
  if (!last) {
    FTyp = fvtVariant;
    FTypeName.clear();
    FIsReadOnly = false;
  } else {
    FTyp = last->Typ();
    FTypeName = last->TypeName();
    FIsReadOnly = last->IsReadOnly();
    // A constructor yields an object, so the designator gets the class type, named after the step
    // before it. With no such step the type name stays empty.
    if (FTyp == fvtConstructor) {
      FTyp = fvtClass;
      FTypeName = n >= 2 && Step(n - 2)->Ref ? Step(n - 2)->Ref->TypeName() : QString();
    }
  }
  TfsCustomVariable *first = Step(0)->Ref;
  if (!first) {
    return;
  }
  const TfsItemKind k = first->Kind();
  const bool isVariable = k == TfsItemKind::Variable || k == TfsItemKind::StringVariable ||
                          k == TfsItemKind::RunVariable || k == TfsItemKind::Param;
  // The tests run from narrow shapes to others and the first match wins. For a single x the kind
  // is dkVariable, for a declared array a[i] it is dkArrayVariable, and for a Variant v[i], whose
  // content is known only at run time, dkIndexedVariable.
  if (n == 1 && isVariable && Step(0)->ArgCount() == 0) {
    FDesignatorKind = dkVariable;
  } else if (n == 2 && (k == TfsItemKind::StringVariable || k == TfsItemKind::Variable || k == TfsItemKind::Param) &&
             Step(1)->StepKind == TfsStepKind::StringChar && Step(1)->ArgCount() == 1) {
    FDesignatorKind = dkStringVariable;
  } else if (n == 2 && k == TfsItemKind::Variable && first->Typ() == fvtArray &&
             Step(1)->StepKind == TfsStepKind::ArrayElement && Step(1)->ArgCount() >= 1) {
    // Only a Variable whose declared type is an array qualifies; an array held by a parameter
    // stays with another kind.
    FDesignatorKind = dkArrayVariable;
  } else if (n == 2 && (k == TfsItemKind::Variable || k == TfsItemKind::Param) &&
             Step(1)->StepKind == TfsStepKind::Dynamic && Step(1)->DynamicName == QLatin1String("[") &&
             Step(1)->ArgCount() >= 1 && Step(1)->ArgCount() <= 3) {
    FDesignatorKind = dkIndexedVariable;
  } else if (n == 1 && Step(0)->StepKind == TfsStepKind::Proc && k == TfsItemKind::Proc) {
    FDesignatorKind = dkProcCall;
  } else if (n == 1 && Step(0)->StepKind == TfsStepKind::Method && k == TfsItemKind::MethodHelper &&
             !static_cast<TfsMethodHelper *>(first)->IsIndexedProperty()) {
    FDesignatorKind = dkMethodCall;
  }
}

Variant TfsDesignator::GetValue() {
  return Evaluate(nullptr);
}

void TfsDesignator::SetValue(const Variant &value) {
  Evaluate(&value);
}

// Walks the chain from left to right. value carries the result of each step into the next, prev
// names the item that produced it and owner the object of the last property read; a null assigned
// means a read. For obj.Caption[1] := 'X' the first step yields the object, the property step
// keeps it in owner and yields the text, and the last step changes the character and sets the
// property again.
Variant TfsDesignator::Evaluate(const Variant *assigned) {
  Variant value = Variant::NullValue();
  TfsCustomVariable *prev = nullptr;
  Variant owner;  // the instance of the last property read (element writes go back there)
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    TfsDesignatorItem *step = Step(i);
    bool last = i == n - 1;
    // Only the last step sees the assigned value; all steps before it are plain reads.
    const Variant *assign = last ? assigned : nullptr;
    TfsCustomVariable *ref = step->Ref;
    switch (step->StepKind) {
      case TfsStepKind::Value:
        if (assign) {
          ref->SetValue(*assign);
          return Variant::NullValue();
        }
        value = ref->GetValue();
        break;
      case TfsStepKind::Proc:
        if (assign) {
          RaiseNotAssignable();
        }
        value = CallProc(step, static_cast<TfsProcVariable *>(ref));
        break;
      case TfsStepKind::Method: {
        auto *helper = static_cast<TfsMethodHelper *>(ref);
        // A step in the middle must deliver its result whatever FNeedResult says, since the next
        // step works on it.
        value = CallMethod(this, step, helper, value, prev, assign, !last || FNeedResult, helper->ClassRef());
        break;
      }
      case TfsStepKind::Property:
        // Kept before value is replaced by the property's content, because a later element write
        // must set the property on this same object.
        owner = value;
        value = PropertyStep(this, static_cast<TfsPropertyHelper *>(ref), owner, assign);
        break;
      case TfsStepKind::Class:
        if (assign) {
          RaiseNotAssignable();
        }
        // A cast passes its argument on unchanged; without arguments the step yields Null, and the
        // next step finds the class itself through prev.
        value = step->ArgCount() > 0 ? step->Args[0]->GetValue() : Variant::NullValue();
        break;
      case TfsStepKind::ArrayElement:
        value = ElementStep(value, TWriteTarget{this, prev, &owner}, assign, step->Args);
        break;
      case TfsStepKind::StringChar:
        value = CharStep(value, TWriteTarget{this, prev, &owner}, assign, step->Args);
        break;
      case TfsStepKind::Dynamic: {
        const bool isIndex = step->DynamicName.size() == 1 && step->DynamicName.front() == QLatin1Char('[');
        // The kind of value decides what the step means, in this order: automation object, text,
        // array, and last an Integer taken as an object handle. The earlier branches leave the
        // step before the handle lookup.
        if (value.IsDispatch()) {
          value = DispatchStep(step, value, assign, !last || FNeedResult);
          // Clears prev for the next step: there is no item to write an element back to, so an
          // attempt ends in RaiseNotAssignable.
          ref = nullptr;
          break;
        }
        if (value.IsText()) {
          if (!isIndex) {
            throw Exception(fsconst::SStringError);
          }
          value = CharStep(value, TWriteTarget{this, prev, &owner}, assign, step->Args);
          break;
        }
        if (value.IsArray()) {
          if (!isIndex) {
            throw Exception(fsconst::SIndexRequired);
          }
          value = ElementStep(value, TWriteTarget{this, prev, &owner}, assign, step->Args);
          break;
        }
        // An Integer that matches no live object gives an empty reference, just like a value of
        // another kind; both end in the branch below.
        TObjectRef object = value.Kind() == Variant::vkInteger ? HandleTable::Lookup(value.AsInteger()) : TObjectRef();
        if (!object) {
          // Freeing what is gone already (or nil) is harmless.
          if (!isIndex && step->ArgCount() == 0 && value.IsOrdinal() &&
              step->DynamicName.compare(QLatin1String("Free"), Qt::CaseInsensitive) == 0) {
            value = Variant::NullValue();
            ref = nullptr;
            break;
          }
          throw EInvalidPointer(fsconst::SInvalidObject);
        }
        const QString className = object->ClassName();
        // The binding is kept per class name, because the same step can meet objects of different
        // classes from one run to the next. The lambda finds the class and member and raises if
        // either is missing.
        const TfsDesignatorItem::TBinding &binding = step->Bindings->Get(className, [&] {
          TfsClassVariable *cls = FProgram->FindClass(className);
          if (!cls) {
            throw Exception(fsconst::WithName(fsconst::SUnknownType, className));
          }
          // An index list binds to the default property of the class, a name to the member, with
          // the lookup told whether arguments were written.
          TfsCustomHelper *bound = isIndex ? cls->DefProperty() : cls->Find(step->DynamicName, step->ArgCount() > 0);
          if (!bound) {
            if (isIndex) {
              throw Exception(QString(fsconst::SClassError).replace(QLatin1String("%s"), className));
            }
            throw Exception(fsconst::WithName(fsconst::SIdUndeclared, step->DynamicName));
          }
          bool varParams = false;
          // Worked out with the binding so that calls of members without var parameters can skip
          // both the check and the write-back.
          for (int k = 0; k < bound->ParamCount(); ++k) {
            varParams = varParams || bound->GetParamItem(k)->IsVarParam();
          }
          return TfsDesignatorItem::TBinding{cls, bound, bound->RequiredParamCount(), varParams};
        });
        TfsCustomHelper *member = binding.Member;
        ref = member;
        if (member->Kind() == TfsItemKind::PropertyHelper) {
          if (step->ArgCount() > 0) {
            throw Exception(fsconst::STooManyParams);
          }
          owner = value;
          // object moves into the call, so it must not be used after this; owner still holds the
          // handle for a later write-back.
          value = PropertyStep(this, static_cast<TfsPropertyHelper *>(member), owner, assign, std::move(object));
          break;
        }
        if (member->Kind() != TfsItemKind::MethodHelper) {
          throw Exception(fsconst::WithName(fsconst::SIdUndeclared, step->DynamicName));
        }
        auto *helper = static_cast<TfsMethodHelper *>(member);
        // An indexed property takes the index list that follows its name.
        const TfsDesignatorItem *argStep = step;
        // For obj.Items[2] the name and the index list are two steps. The name step consumes the
        // following one, so last and assign must be worked out again: for obj.Items[2] := x the
        // assignment belongs to the index step.
        if (helper->IsIndexedProperty() && !isIndex) {
          if (i + 1 >= n || Step(i + 1)->StepKind != TfsStepKind::Dynamic ||
              Step(i + 1)->DynamicName != QLatin1String("[")) {
            throw Exception(fsconst::SIndexRequired);
          }
          argStep = Step(++i);
          last = i == n - 1;
          assign = last ? assigned : nullptr;
        }
        // Comes after the index step was consumed, since only then is it known whether the
        // assignment applies here. A method call is no target.
        if (assign && !helper->IsIndexedProperty()) {
          RaiseNotAssignable();
        }
        // The binding of an indexed property's name serves the index list.
        TArgs args;
        CheckDynamicArgs(argStep == step
                             ? binding
                             : TfsDesignatorItem::TBinding{binding.Class, helper, helper->RequiredParamCount(), true},
                         argStep, args);
        TfsMethodCall call(helper, helper->UppercaseName(), FProgram, args.data(), static_cast<int>(args.size()));
        // args may be longer than what the script wrote because defaults were added; this passes
        // on the written number.
        call.SetGivenCount(argStep->ArgCount());
        call.SetSourcePos(&argStep->SourcePos);
        call.SetInstance(value.AsInteger(), std::move(object));
        call.SetClasses(helper->ClassRef(), nullptr);
        if (assign) {
          call.SetValue(*assign);
          helper->CallSet(call);
          value = Variant::NullValue();
        } else {
          call.SetNeedResult(!last || FNeedResult);
          value = helper->Call(call);
        }
        // The extra step always goes through WriteBack, which itself picks out the var parameters
        // and so does nothing when there are none.
        if (argStep != step || binding.VarParams) {
          WriteBack(argStep, helper, args);
        }
        break;
      }
    }
    // ref, not step->Ref: a member bound at run time must be seen by the next step, or element
    // writes to its value could not find the property.
    prev = ref;
  }
  return value;
}

// ---- fast kinds ----

Variant TfsVariableDesignator::GetValue() {
  return Step(0)->Ref->GetValue();
}

void TfsVariableDesignator::SetValue(const Variant &value) {
  Step(0)->Ref->SetValue(value);
}

// Decides once whether the text can be read without a copy. FText is set only for an index that is
// not nsOther, because other expressions may run code that changes the variable while its text is
// being read.
void TfsStringDesignator::Prepare() {
  TfsCustomVariable *var = Step(0)->Ref;
  TfsExpressionNode *index = Step(1)->Args[0]->RootNode();
  // In place when reading the index cannot change the text.
  if (var->Kind() != TfsItemKind::StringVariable && index && index->Shape() != TfsExpressionNode::nsOther) {
    FText = fsDirectStorage(var);
  }
}

Variant TfsStringDesignator::GetValue() {
  TfsCustomVariable *var = Step(0)->Ref;
  TfsExpression *index = Step(1)->Args[0];
  if (var->Kind() == TfsItemKind::StringVariable) {
    return TfsStringHelper::ReadChar(var->GetValue(), index->GetValue());
  }
  // The text is read before the index, as the general path reads it.
  if (FText && !var->OnGetVarValue()) {
    Variant temp;
    return TfsStringHelper::ReadChar(*FText, index->Fetch(temp));
  }
  // A copy, so that an index expression that assigns to the variable does not affect the text
  // being read.
  const Variant value = var->GetValue();
  return TfsStringHelper::ReadChar(value, index->GetValue());
}

void TfsStringDesignator::SetValue(const Variant &value) {
  TfsCustomVariable *var = Step(0)->Ref;
  // Other variables take the general path, where CharStep assigns the new text to the item.
  if (var->Kind() != TfsItemKind::StringVariable) {
    Evaluate(&value);
    return;
  }
  // The index is evaluated before the text is fetched, so a change the index expression makes to
  // the text is kept and not overwritten by an older copy.
  const Variant index = Step(1)->Args[0]->GetValue();
  var->SetValue(TfsStringHelper::WriteChar(var->GetValue(), index, value));
}

// Collects pointers to the array and to the index values so that SimpleIndexes can read them
// without evaluating expressions. The pointers are kept between accesses, so the variable and the
// nodes must outlive this designator's use. For a[i, 2] slot 0 points to the storage of i with its
// item, slot 1 to the constant with a null item, and FSimpleCount becomes 2.
void TfsArrayDesignator::Prepare() {
  FVariable = Step(0)->Ref;
  FArray = fsDirectStorage(FVariable);
  FSimpleCount = 0;
  const std::vector<TfsExpression *> &args = Step(1)->Args;
  if (!FArray || args.size() > 3) {
    return;
  }
  for (size_t k = 0; k < args.size(); ++k) {
    TfsExpressionNode *node = args[k]->RootNode();
    if (!node || node->Shape() == TfsExpressionNode::nsOther) {
      // FSimpleCount is still 0 here, so slots filled before an index that is not simple are never
      // used.
      return;
    }
    const bool constant = node->Shape() == TfsExpressionNode::nsConst;
    FIndexValues[k] = constant ? &node->StoredValue() : node->DirectStorage();
    FIndexItems[k] = constant ? nullptr : node->StorageItem();
  }
  FSimpleCount = static_cast<int>(args.size());
}

// The N indexes when all are constants or plain variables holding Integers
// (reading them has no effect, so the general path may read them again).
template <int N>
inline bool TfsArrayDesignator::SimpleIndexes(int *indexes) const {
  // A hook on the array or on an index variable supplies the value itself, so direct storage may
  // not be read. It is tested at each access, not just in Prepare.
  if (FVariable->OnGetVarValue()) {
    return false;
  }
  for (int k = 0; k < N; ++k) {
    const TfsCustomVariable *item = FIndexItems[k];
    if (item && item->OnGetVarValue()) {
      return false;
    }
    const Variant *v = FIndexValues[k];
    // The kind is tested each time because a variable used as index may hold a different kind at
    // the next access.
    if (v->Kind() != Variant::vkInteger) {
      return false;
    }
    indexes[k] = v->AsInteger();
  }
  return true;
}

template <int N>
inline bool TfsArrayDesignator::ReadSimple(Variant &element) const {
  int at[N];
  // at is filled only when SimpleIndexes succeeds; the && keeps the array from being asked with
  // unset indexes.
  return SimpleIndexes<N>(at) && FArray->TryGetElement(at, N, element);
}

template <int N>
inline bool TfsArrayDesignator::WriteSimple(const Variant &value) {
  int at[N];
  return SimpleIndexes<N>(at) && FArray->TryStoreElement(at, N, value);
}

// One value returned on every path, built in the caller's result.
Variant TfsArrayDesignator::GetValue() {
  Variant element;
  bool done;
  // FSimpleCount selects the template instance, so the number of indexes is fixed at compile time
  // in the fast path; 0 means Prepare found no simple form.
  switch (FSimpleCount) {
    case 1:
      done = ReadSimple<1>(element);
      break;
    case 2:
      done = ReadSimple<2>(element);
      break;
    case 3:
      done = ReadSimple<3>(element);
      break;
    default:
      done = false;
      break;
  }
  if (!done) [[unlikely]] {
    element = ReadGeneral();
  }
  return element;
}

// Reads in up to three ways, cheapest first: directly in FArray, through the variable's readable
// storage, and from the value GetValue returns. The indexes are evaluated once, ahead of all
// three.
Variant TfsArrayDesignator::ReadGeneral() {
  TfsCustomVariable *var = FVariable;
  TIndexes ix;
  EvaluateIndexes(Step(1)->Args, ix);
  Variant element;
  if (FArray && ix.Integers && !var->OnGetVarValue() && FArray->TryGetElement(ix.Int, ix.Count, element)) {
    return element;
  }
  if (Variant *storage = var->ReadableStorage()) {
    return ReadIndexed(*storage, ix);
  }
  return ReadIndexed(var->GetValue(), ix);
}

void TfsArrayDesignator::SetValue(const Variant &value) {
  bool done;
  switch (FSimpleCount) {
    case 1:
      done = WriteSimple<1>(value);
      break;
    case 2:
      done = WriteSimple<2>(value);
      break;
    case 3:
      done = WriteSimple<3>(value);
      break;
    default:
      done = false;
      break;
  }
  if (!done) [[unlikely]] {
    WriteGeneral(value);
  }
}

// Writes directly when the array accepts the element as it is, else through the variable's storage
// with conversion. Without writable storage it changes a copy of the array and assigns the whole
// of it back.
void TfsArrayDesignator::WriteGeneral(const Variant &value) {
  TfsCustomVariable *var = FVariable;
  TIndexes ix;
  EvaluateIndexes(Step(1)->Args, ix);
  if (FArray && ix.Integers && FArray->TryStoreElement(ix.Int, ix.Count, value)) {
    return;
  }
  if (Variant *storage = var->WritableStorage()) {
    WriteIndexed(*storage, ix, value);
    return;
  }
  Variant array = var->GetValue();
  WriteIndexed(array, ix, value);
  // Needed because array is a copy; without this the element written above would be lost.
  var->SetValue(array);
}

// Like the preparation of array designators, but the variable may hold a text or an array, which
// only GetValue can tell. FCount becomes non-zero only when the storage is direct and each index
// is a constant or plain variable; Finalize's limit of three keeps k within the slots.
void TfsIndexedDesignator::Prepare() {
  FVariable = Step(0)->Ref;
  FValue = fsDirectStorage(FVariable);
  FCount = 0;
  const std::vector<TfsExpression *> &args = Step(1)->Args;
  for (size_t k = 0; k < args.size(); ++k) {
    TfsExpressionNode *node = args[k]->RootNode();
    if (!node || node->Shape() == TfsExpressionNode::nsOther) {
      return;
    }
    FIndexNodes[k] = node;
  }
  FCount = FValue ? static_cast<int>(args.size()) : 0;
}

Variant TfsIndexedDesignator::GetValue() {
  // Reading constants and plain variables has no effect, so when the value
  // is neither a text nor an array the general path may read them again.
  if (FCount > 0 && !FVariable->OnGetVarValue()) {
    const Variant *index[3];
    for (int k = 0; k < FCount; ++k) {
      const TfsExpressionNode *node = FIndexNodes[k];
      if (node->Shape() == TfsExpressionNode::nsConst) {
        index[k] = &node->StoredValue();
      } else if (node->StorageItem()->OnGetVarValue()) {
        // Nothing has been read with an effect so far, so the general path can start from the
        // beginning.
        return Evaluate(nullptr);
      } else {
        index[k] = node->DirectStorage();
      }
    }
    if (FValue->IsText()) {
      // The same rule and message as in CharStep: a text takes one index.
      if (FCount != 1) {
        throw Exception(fsconst::SIndexRequired);
      }
      return TfsStringHelper::ReadChar(*FValue, *index[0]);
    }
    if (FValue->IsArray()) {
      int at[3];
      bool integers = true;
      for (int k = 0; k < FCount && integers; ++k) {
        integers = index[k]->Kind() == Variant::vkInteger;
        at[k] = index[k]->AsInteger();
      }
      Variant element;
      if (integers && FValue->TryGetElement(at, FCount, element)) {
        return element;
      }
      // ReadElement wants the indexes side by side, while index only points to where each one
      // lives, so they are copied together first.
      Variant values[3];
      for (int k = 0; k < FCount; ++k) {
        values[k] = *index[k];
      }
      return TfsArrayHelper::ReadElement(*FValue, values, FCount);
    }
  }
  // Reached for objects and automation values, which need the member binding of Evaluate, and when
  // Prepare found no simple form.
  return Evaluate(nullptr);
}

// Picks the short call for up to two arguments. Var parameters need the write-back of CallProc,
// and a macro needs the source text of its arguments, so both go there, as do longer argument
// lists.
Variant TfsProcCallDesignator::GetValue() {
  const TfsDesignatorItem *step = Step(0);
  auto *proc = static_cast<TfsProcVariable *>(step->Ref);
  if (!step->WriteBack && !proc->IsMacro()) {
    switch (step->ArgCount()) {
      case 0:
        return CallProcShort<0>(step, proc);
      case 1:
        return CallProcShort<1>(step, proc);
      case 2:
        return CallProcShort<2>(step, proc);
      default:
        break;
    }
  }
  return CallProc(step, proc);
}

void TfsMethodCallDesignator::Prepare() {
  TfsDesignatorItem *step = Step(0);
  auto *helper = static_cast<TfsMethodHelper *>(step->Ref);
  // Views let the callee see the script's own storage, so they are limited to pure functions.
  // Write-back would need values of its own, and a macro takes source text, not values.
  FViews = helper->IsPure() && !step->WriteBack && !helper->IsMacro();
  FArguments.clear();
  for (TfsExpression *e : step->Args) {
    // Value stays null for an argument that must be evaluated; Item is set only for variables,
    // whose hook has to be tested before each call.
    TArgument a{e, nullptr, nullptr};
    TfsExpressionNode *root = e->RootNode();
    if (root && root->Shape() == TfsExpressionNode::nsVariable) {
      a.Value = root->DirectStorage();
      a.Item = root->StorageItem();
    } else if (root && root->Shape() == TfsExpressionNode::nsConst) {
      a.Value = &root->StoredValue();
    }
    FArguments.push_back(a);
  }
}

Variant TfsMethodCallDesignator::GetValue() {
  TfsDesignatorItem *step = Step(0);
  auto *helper = static_cast<TfsMethodHelper *>(step->Ref);
  if (!FViews) {
    // Without views this is an ordinary method step with no object before it, hence the Null
    // instance and the null prev.
    return CallMethod(this, step, helper, Variant::NullValue(), nullptr, nullptr, FNeedResult, helper->ClassRef());
  }
  // A pure function sees the values of constants and plain variables
  // without copies: it runs no script code, so they cannot change meanwhile.
  TArgs args;
  const int n = static_cast<int>(FArguments.size());
  args.reserve(n);
  for (const TArgument &a : FArguments) {
    // A constant has no Item and can always be viewed; a variable with a hook is evaluated like
    // any other expression.
    if (a.Value && (!a.Item || !a.Item->OnGetVarValue())) {
      args.emplace_view(*a.Value);
    } else {
      args.emplace_back(a.Expression->Value());
    }
  }
  TfsMethodCall call(helper, helper->UppercaseName(), FProgram, args.data(), n);
  // Tells the call which entries are views, as args mixes them with values it owns.
  call.SetViews(args.Views());
  call.SetClasses(helper->ClassRef(), nullptr);
  call.SetNeedResult(FNeedResult);
  return helper->Call(call);
}
