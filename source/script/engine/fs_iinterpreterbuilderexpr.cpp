// The IL-to-program builder: expressions, set constructors and designators.
#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iexpression.h"
#include "script/engine/fs_iinterpreterbuilder.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"
#include "script/engine/fs_xml.h"

using namespace fsconst;

namespace {

using fsconst::RaiseInvalidIL;

using fsbuilder::Is;

// Anything not listed, such as a plain variable or a constant, becomes a Value step, which
// CheckArguments lets through without looking at its arguments.
TfsStepKind StepKindOf(const TfsCustomVariable *item) {
  switch (item->Kind()) {
    case TfsItemKind::Proc:
      return TfsStepKind::Proc;
    case TfsItemKind::MethodHelper:
      return TfsStepKind::Method;
    case TfsItemKind::PropertyHelper:
      return TfsStepKind::Property;
    case TfsItemKind::Class:
      return TfsStepKind::Class;
    case TfsItemKind::ArrayHelper:
      return TfsStepKind::ArrayElement;
    case TfsItemKind::StringHelper:
      return TfsStepKind::StringChar;
    default:
      return TfsStepKind::Value;
  }
}

// Null is allowed and gives false. A true result makes BuildDesignator demand a "[" as the next
// node after the member.
bool IsIndexedMethod(const TfsCustomVariable *item) {
  return item && item->Kind() == TfsItemKind::MethodHelper &&
         static_cast<const TfsMethodHelper *>(item)->IsIndexedProperty();
}

}  // namespace

// ---- expressions ----

TfsExpression *TfsILBuilder::BuildExpression(const TfsXMLItem *element, TfsScript *script) {
  // BuildExpression, AddExpressionChildren and BuildDesignator call each other and count in the
  // same FNesting, so the bound applies to their combined depth, not to each one alone.
  TfsNestingGuard guard(FNesting);
  SetErrorPos(element);
  if (!Is(LowerName(element), "expr")) {
    RaiseInvalidIL();
  }
  auto e = std::make_unique<TfsExpression>(script);
  const QString pos = element->Prop(QStringLiteral("pos"));
  e->SetSourcePos(pos);
  AddExpressionChildren(element, e.get(), script);
  // The source text has to be set before Finish, because the error raised below quotes it.
  e->SetSource(SourceText(pos, element->Prop(QStringLiteral("pos1"))));
  const QString errorPos = e->Finish();
  // Finish returns the position of a type mismatch, or an empty string on success. FErrorPos still
  // points at the last child visited, so it is replaced before throwing.
  if (!errorPos.isEmpty()) {
    FErrorPos = errorPos;
    throw Exception(SIncompatibleTypes + QLatin1Char(':') + e->Source());
  }
  return e.release();
}

// Feeds the children to e in source order. A nested "expr" goes into the same e instead of making
// an expression of its own, and the trailing-operator test uses that nested element's own child
// count. For the children 1, +, 2, + the last operator sits at i = 3 with n = 4 and is dropped.
void TfsILBuilder::AddExpressionChildren(const TfsXMLItem *element, TfsExpression *e, TfsScript *script) {
  TfsNestingGuard guard(FNesting);
  const int n = element->Count();
  for (int i = 0; i < n; ++i) {
    const TfsXMLItem *c = element->Items(i);
    SetErrorPos(c);
    e->SetCurrentPos(c->Prop(QStringLiteral("pos")));
    const QString name = LowerName(c);
    if (Is(name, "op")) {
      const QString text = c->Prop(QStringLiteral("text")).toLower();
      // A trailing operator is dropped, except a closing bracket.
      if (i == n - 1 && text != QLatin1String(")")) {
        continue;
      }
      e->AddOperator(text);
    } else if (Is(name, "number") || Is(name, "string")) {
      e->AddConst(ParseConstant(c->Prop(QStringLiteral("text"))));
    } else if (Is(name, "dsgn")) {
      e->AddDesignator(BuildDesignator(c, script, TDsgnMode::Normal));
    } else if (Is(name, "set")) {
      e->AddSet(BuildSet(c, script));
    } else if (Is(name, "new")) {
      e->AddDesignator(BuildDesignator(Child(c, 0), script, TDsgnMode::New));
    } else if (Is(name, "expr")) {
      AddExpressionChildren(c, e, script);
    } else {
      RaiseInvalidIL();
    }
  }
}

// Wraps one value as a finished expression owned by the caller. CheckArguments uses it to fill in
// parameters the call left out.
TfsExpression *TfsILBuilder::ConstExpression(const Variant &value, TfsScript *script) {
  auto e = std::make_unique<TfsExpression>(script);
  e->AddConst(value);
  e->Finish();
  return e.release();
}

// Makes a flat element list in which a null entry stands for the range sign between two bounds:
// the children expr 1, range, expr 5 become 1, null, 5. Children with other names are skipped.
TfsSetExpression *TfsILBuilder::BuildSet(const TfsXMLItem *element, TfsScript *script) {
  auto set = std::make_unique<TfsSetExpression>();
  for (int i = 0; i < element->Count(); ++i) {
    const TfsXMLItem *c = element->Items(i);
    const QString name = LowerName(c);
    if (Is(name, "expr")) {
      set->AddElement(BuildExpression(c, script));
    } else if (Is(name, "range")) {
      set->AddElement(nullptr);
    }
  }
  return set.release();
}

// ---- designators ----

TfsCustomVariable *TfsILBuilder::ArrayHelperOf(TfsCustomVariable *v, TfsScript *script) {
  // A variable's own array helper comes first, then the shared one, and a new one is made only
  // when neither exists. v may be null, which goes straight to the shared helper.
  if (v && v->RefItem() && v->RefItem()->Kind() == TfsItemKind::ArrayHelper) {
    return v->RefItem();
  }
  TfsCustomVariable *shared = script->Find(QStringLiteral("__ArrayHelper"));
  // The kind is tested as well as the name, so a script item of another kind that happens to carry
  // this name is not taken for the helper.
  if (shared && shared->Kind() == TfsItemKind::ArrayHelper) {
    return shared;
  }
  auto *helper = new TfsArrayHelper(QStringLiteral("__ArrayHelper"), 3, fvtVariant, QString());
  FScript->AddItem(QString(), helper);
  return helper;
}

TfsCustomVariable *TfsILBuilder::StringHelper(TfsScript *script) {
  TfsCustomVariable *shared = script->Find(QStringLiteral("__StringHelper"));
  if (shared && shared->Kind() == TfsItemKind::StringHelper) {
    return shared;
  }
  auto *helper = new TfsStringHelper();
  FScript->AddItem(QString(), helper);
  return helper;
}

// Takes ownership of d and returns the designator to use from then on. Except for dkOther, d is
// deleted here, so callers must keep only the returned pointer.
TfsDesignator *TfsILBuilder::FinishDesignator(TfsDesignator *d, TfsScript *script) {
  d->Finalize();
  TfsDesignator *fast = nullptr;
  switch (d->DesignatorKind()) {
    case TfsDesignator::dkVariable:
      fast = new TfsVariableDesignator(script);
      break;
    case TfsDesignator::dkStringVariable:
      fast = new TfsStringDesignator(script);
      break;
    case TfsDesignator::dkArrayVariable:
      fast = new TfsArrayDesignator(script);
      break;
    case TfsDesignator::dkProcCall:
      fast = new TfsProcCallDesignator(script);
      break;
    case TfsDesignator::dkMethodCall:
      fast = new TfsMethodCallDesignator(script);
      break;
    case TfsDesignator::dkIndexedVariable:
      fast = new TfsIndexedDesignator(script);
      break;
    case TfsDesignator::dkOther:
      return d;
  }
  // The steps must move out before d is deleted, and Prepare runs last because the new designator
  // has no steps until then.
  fast->TakeSteps(d);
  delete d;
  fast->Prepare();
  return fast;
}

// Makes a one-step designator for an item the builder already holds. CheckArguments is not run, so
// no arguments are checked and no defaults are added.
TfsDesignator *TfsILBuilder::VariableDesignator(TfsCustomVariable *item, TfsScript *script, const QString &pos) {
  auto *d = new TfsDesignator(script);
  d->AddStep(new TfsDesignatorItem(item, StepKindOf(item), pos));
  return FinishDesignator(d, script);
}

// Checks one step after its arguments are attached and completes the list with defaults. With
// three parameters, one of them required, a call giving two arguments passes both count checks,
// records GivenArgs = 2 and gets one default expression, so the step ends with three.
void TfsILBuilder::CheckArguments(TfsDesignatorItem *step, TfsScript *script) {
  switch (step->StepKind) {
    case TfsStepKind::ArrayElement:
      // An array element needs at least one index; no upper limit is checked here. A string
      // character takes exactly one.
      if (step->ArgCount() == 0) {
        throw Exception(SIndexRequired);
      }
      return;
    case TfsStepKind::StringChar:
      if (step->ArgCount() != 1) {
        throw Exception(SIndexRequired);
      }
      return;
    case TfsStepKind::Proc:
    case TfsStepKind::Method:
    case TfsStepKind::Property:
    case TfsStepKind::Class:
      break;
    default:
      // Value and Dynamic steps leave here. A Dynamic step has a null Ref, so it must not reach
      // the code below, which reads the parameters through Ref.
      return;
  }
  const TfsCustomVariable *callable = step->Ref;
  const int given = step->ArgCount();
  if (given < callable->RequiredParamCount()) {
    throw Exception(SNotEnoughParams);
  }
  if (given > callable->ParamCount()) {
    throw Exception(STooManyParams);
  }
  for (int k = 0; k < given; ++k) {
    TfsParamItem *param = callable->GetParamItem(k);
    TfsExpression *arg = step->Args[static_cast<size_t>(k)];
    if (!AssignCompatible(param, arg, FScript)) {
      RaiseIncompatible(param, arg);
    }
    if (param->IsVarParam()) {
      // A var parameter needs an argument with a root designator, something that can be written
      // to, unless the callable is exempted. One such parameter is enough to set WriteBack for the
      // whole step.
      if (!arg->RootDesignator() && !fsVarParamTakesAnyExpression(callable, param)) {
        throw Exception(SVarRequired);
      }
      step->WriteBack = true;
    }
  }
  // Recorded before the defaults are appended, so it counts only the arguments written in the
  // source.
  step->GivenArgs = given;
  if (step->StepKind == TfsStepKind::Class) {
    return;  // a cast takes its argument or none
  }
  for (int k = given; k < callable->ParamCount(); ++k) {
    step->AddArg(ConstExpression(callable->GetParamItem(k)->DefValue(), script));
  }
}

// Turns the child elements into a chain of steps, resolving each name against v, the item the
// previous step left. A "node" usually adds a step and an "expr" adds an argument to the latest
// one. For the nodes a and "[" followed by expr 1, with a an array, the steps are a Value step for
// a and an ArrayElement step holding the argument 1. Argument checks wait until the chain is
// complete.
TfsDesignator *TfsILBuilder::BuildDesignator(const TfsXMLItem *element, TfsScript *script, TDsgnMode mode) {
  TfsNestingGuard guard(FNesting);
  SetErrorPos(element);
  // Read and cleared at once, so designators built for the arguments inside this one do not count
  // as the call statement.
  const bool statement = FCallStatement;
  FCallStatement = false;
  auto d = std::make_unique<TfsDesignator>(script);
  TfsDesignatorItem *last = nullptr;
  TfsCustomVariable *v = nullptr;         // what the next member is resolved against
  TfsClassVariable *lastClass = nullptr;  // the class a constructor makes
  bool dynamic = false;                   // later members bind at run time
  bool pendingIndex = false;              // v is an indexed property not yet indexed
  bool addr = false;
  int names = 0;
  QString addrName;

  // Every step goes through here, so last is always the newest one and lastClass follows the
  // latest class step. The designator d holds the step; last only points at it.
  auto addStep = [&](TfsCustomVariable *ref, TfsStepKind kind, const QString &pos) {
    last = new TfsDesignatorItem(ref, kind, pos);
    d->AddStep(last);
    if (ref && ref->Kind() == TfsItemKind::Class) {
      lastClass = static_cast<TfsClassVariable *>(ref);
    }
    return last;
  };
  auto addDynamic = [&](const QString &name, const QString &pos) {
    addStep(nullptr, TfsStepKind::Dynamic, pos)->DynamicName = name;
    dynamic = true;
    // Clearing v is possible because the loop tests dynamic before it reads v.
    v = nullptr;
  };
  auto addMember = [&](TfsCustomVariable *member, const QString &pos) {
    addStep(member, StepKindOf(member), pos);
    v = member;
    pendingIndex = IsIndexedMethod(member);
  };
  // A member of class cls: a name, or "[" for its default property.
  auto classMember = [&](TfsClassVariable *cls, const QString &text, const QString &pos, bool called) {
    if (text == QLatin1String("[")) {
      TfsCustomHelper *def = cls->DefProperty();
      if (!def) {
        throw Exception(QString(SClassError).replace(QLatin1String("%s"), cls->Name()));
      }
      // The "[" has already been consumed, so this bypasses addMember and leaves pendingIndex
      // false; the following "expr" children attach to this step as the property's index.
      addStep(def, StepKindOf(def), pos);
      v = def;
      return;
    }
    TfsCustomHelper *member = cls->Find(text, called);
    if (!member) {
      throw Exception(WithName(SIdUndeclared, text));
    }
    addMember(member, pos);
  };

  for (int i = 0; i < element->Count(); ++i) {
    const TfsXMLItem *c = element->Items(i);
    SetErrorPos(c);
    const QString name = LowerName(c);
    const QString pos = c->Prop(QStringLiteral("pos"));
    if (Is(name, "addr")) {
      addr = true;
      continue;
    }
    if (Is(name, "expr")) {
      // An argument needs a step to attach to, and after "addr" only names may follow.
      if (!last || addr) {
        RaiseInvalidIL();
      }
      last->AddArg(BuildExpression(c, script));
      continue;
    }
    if (!Is(name, "node")) {
      continue;
    }
    const QString text = c->Prop(QStringLiteral("text"));
    ++names;
    if (addr) {
      addrName = text;
      continue;
    }
    const bool isIndex = text == QLatin1String("[");
    if (!last) {
      // The first name: a with-variable's member, else a script item.
      bool bound = false;
      // Searched from the end, so the with-variable added last wins. A class member found here
      // hides a script item of the same name.
      for (auto it = FWithList.rbegin(); it != FWithList.rend() && !bound; ++it) {
        TfsVariable *withVar = it->Variable;
        if (withVar->Typ() == fvtClass) {
          TfsClassVariable *cls = script->FindClass(withVar->TypeName());
          if (TfsCustomHelper *member = cls ? cls->Find(text) : nullptr) {
            addStep(withVar, TfsStepKind::Value, pos);
            addMember(member, pos);
            bound = true;
          }
        } else if (withVar->Typ() == fvtVariant && !script->Find(text)) {
          // A Variant's members are unknown at build time, so it takes the name only when the
          // script has no such item. Otherwise it would swallow every ordinary variable and
          // procedure name.
          addStep(withVar, TfsStepKind::Value, pos);
          addDynamic(text, pos);
          bound = true;
        }
      }
      if (bound) {
        continue;
      }
      TfsCustomVariable *item = LookUpName(text, script);
      if (mode == TDsgnMode::New) {
        if (item->Kind() != TfsItemKind::Class) {
          throw Exception(SClassRequired);
        }
        // The class step must come before Create: it sets lastClass, which gives the type for
        // members that follow the constructor.
        addStep(item, TfsStepKind::Class, pos);
        TfsCustomHelper *create = static_cast<TfsClassVariable *>(item)->Find(QStringLiteral("Create"));
        if (!create) {
          throw Exception(WithName(SIdUndeclared, QStringLiteral("Create")));
        }
        addMember(create, pos);
      } else {
        addMember(item, pos);
        // An undeclared name called (with arguments, or as a statement of
        // its own) gives its variable's empty value; the host may note it.
        const bool called = (i + 1 < element->Count() && Is(LowerName(element->Items(i + 1)), "expr")) ||
                            (statement && element->Count() == 1);
        if (called && FImplicit.contains(item) && FScript->OnUndeclaredCall) {
          FScript->OnUndeclaredCall(text);
        }
      }
      continue;
    }
    if (pendingIndex) {
      if (!isIndex) {
        throw Exception(SIndexRequired);
      }
      // No step is added for this "[". v remains the property, so a later member is resolved
      // against the property's type.
      pendingIndex = false;  // the index list attaches to the property
      continue;
    }
    if (dynamic) {
      // Once one member is dynamic, the rest of the chain is too, "[" included, since nothing is
      // known about the value it will return.
      addDynamic(text, pos);
      continue;
    }
    // v is not null here: the first name has set it, and dynamic chains were handled above.
    TfsVarType t = v->Typ();
    TfsClassVariable *cls = nullptr;
    if (t == fvtConstructor) {
      cls = lastClass;
      t = fvtClass;
    }
    if (t == fvtVariant) {
      // A value known now decides; otherwise the member binds at run time.
      const Variant known = v->IsStorage() ? v->StoredValue() : Variant::NullValue();
      if (known.IsText()) {
        t = fvtString;
      } else if (known.IsArray()) {
        if (!isIndex) {
          throw Exception(SIndexRequired);
        }
        addStep(ArrayHelperOf(nullptr, script), TfsStepKind::ArrayElement, pos);
        v = last->Ref;
        continue;
      } else if (known.Kind() == Variant::vkInteger && known.AsInteger() != 0) {
        // A nonzero integer may be an object handle. If it finds no object, or the object's class
        // is not known to the script, the member is left to run time.
        const TObjectRef object = HandleTable::Lookup(known.AsInteger());
        cls = object ? script->FindClass(object->ClassName()) : nullptr;
        if (!cls) {
          addDynamic(text, pos);
          continue;
        }
        t = fvtClass;
      } else {
        addDynamic(text, pos);
        continue;
      }
    }
    if (t == fvtString || t == fvtChar) {
      if (!isIndex) {
        throw Exception(SStringError);
      }
      addStep(StringHelper(script), TfsStepKind::StringChar, pos);
      v = last->Ref;
    } else if (t == fvtClass) {
      // cls is already set when the type came from a constructor or a live object; otherwise the
      // declared type name decides.
      if (!cls) {
        cls = script->FindClass(v->TypeName());
        if (!cls) {
          throw Exception(WithName(SUnknownType, v->TypeName()));
        }
      }
      classMember(cls, text, pos, i + 1 < element->Count() && Is(LowerName(element->Items(i + 1)), "expr"));
    } else if (t == fvtArray) {
      if (!isIndex) {
        throw Exception(SArrayRequired);
      }
      addStep(ArrayHelperOf(v, script), TfsStepKind::ArrayElement, pos);
      v = last->Ref;
    } else {
      throw Exception(SArrayRequired);
    }
  }

  if (addr) {
    // Exactly one name is accepted, and no step may have been built before "addr".
    if (names != 1 || last) {
      throw Exception(SVarRequired);
    }
    // The result is a string variable holding the name itself, so "addr" with the node Foo gives
    // the text Foo. The name is not looked up here.
    auto *name = new TfsStringVariable(QString(), fvtString, QStringLiteral("String"));
    name->SetStoredValue(Variant(addrName));
    FScript->AddItem(QString(), name);
    addStep(name, TfsStepKind::Value, element->Prop(QStringLiteral("pos")));
  }
  if (!last) {
    RaiseInvalidIL();
  }
  // The chain ended on an indexed property with no "[" after it.
  if (pendingIndex) {
    throw Exception(SIndexRequired);
  }
  if (mode == TDsgnMode::Delete) {
    // A dynamic last step has no Ref and counts as Variant, so deleting it is allowed.
    const TfsVarType t = last->Ref ? last->Ref->Typ() : fvtVariant;
    if (t != fvtClass && t != fvtVariant && t != fvtConstructor) {
      throw Exception(SClassRequired);
    }
    TfsClassVariable *root = script->FindClass(QStringLiteral("TObject"));
    TfsCustomHelper *free = root ? root->Find(QStringLiteral("Free")) : nullptr;
    // Deletion is built as a call to Free added to the chain. When the script knows no TObject
    // with that method, Free is bound by name at run time.
    if (free) {
      addStep(free, StepKindOf(free), last->SourcePos);
    } else {
      addDynamic(QStringLiteral("Free"), last->SourcePos);
    }
  }
  for (int i = 0; i < d->Count(); ++i) {
    // Building the arguments has moved FErrorPos on, so it is set back to the step being checked;
    // a step without a position keeps the previous one.
    FErrorPos = d->Step(i)->SourcePos.isEmpty() ? FErrorPos : d->Step(i)->SourcePos;
    CheckArguments(d->Step(i), script);
  }
  return FinishDesignator(d.release(), script);
}
