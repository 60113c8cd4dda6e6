// The IL-to-program builder: programs, declarations and statements.
#include "script/engine/fs_iinterpreterbuilder.h"

#include <QBuffer>

#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iexpression.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"
#include "script/engine/fs_xml.h"

using namespace fsconst;

namespace {

using fsconst::RaiseInvalidIL;

using fsbuilder::Is;

}  // namespace

TfsILBuilder::TfsILBuilder(TfsScript *script, bool declarationsRequired, const TfsXMLItem *grammarTypes)
    : FScript(script), FDeclRequired(declarationsRequired), FGrammarTypes(grammarTypes) {
  FSource = script->CompiledSource();
  FLineStarts.push_back(0);
  for (int i = 0; i < FSource.size(); ++i) {
    if (FSource[i] == QLatin1Char('\n')) {
      FLineStarts.push_back(i + 1);
    }
  }
}

// ---- element access ----

void TfsILBuilder::SetErrorPos(const TfsXMLItem *element) {
  const QString pos = element->Prop(QStringLiteral("pos"));
  if (!pos.isEmpty()) {
    FErrorPos = pos;
  }
}

QString TfsILBuilder::LowerName(const TfsXMLItem *element) {
  return element->Name().toLower();
}

const TfsXMLItem *TfsILBuilder::Child(const TfsXMLItem *element, int index) {
  if (index < 0 || index >= element->Count()) {
    RaiseInvalidIL();
  }
  return element->Items(index);
}

const TfsXMLItem *TfsILBuilder::FindChild(const TfsXMLItem *element, const char *name) {
  for (int i = 0; i < element->Count(); ++i) {
    if (element->Items(i)->Name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
      return element->Items(i);
    }
  }
  return nullptr;
}

QString TfsILBuilder::SourceText(const QString &pos, const QString &pos1) const {
  // Positions inside a unit refer to the unit's own text, which is not at hand.
  if (FSource.isEmpty() || pos.isEmpty() || pos1.isEmpty() || !FUnitName.isEmpty()) {
    return QString();
  }
  auto offset = [this](const QString &p) {
    int col = 0, line = 0;
    PositionPair(p, col, line);
    if (line < 1 || line > static_cast<int>(FLineStarts.size()) || col < 1) {
      return -1;
    }
    return FLineStarts[static_cast<size_t>(line - 1)] + col - 1;
  };
  const int a = offset(pos), b = offset(pos1);
  if (a < 0 || b < a || b > FSource.size()) {
    return QString();
  }
  return FSource.mid(a, b - a);
}

QString TfsILBuilder::TypeText(const TfsCustomVariable *item) {
  return fsTypeToString(item->Typ(), item->TypeName());
}

void TfsILBuilder::RaiseIncompatible(const TfsCustomVariable *v, const TfsCustomVariable *e) const {
  throw Exception(SIncompatibleTypes + QStringLiteral(": '") + TypeText(v) + QStringLiteral("', '") + TypeText(e) +
                  QLatin1Char('\''));
}

// ---- programs ----

bool TfsILBuilder::BuildFromIL(const TfsXMLItem *root) {
  FWithList.clear();
  FScript->SetErrorUnit(QString());
  FUnitName.clear();
  FErrorPos.clear();
  try {
    if (!root) {
      RaiseInvalidIL();
    }
    BuildProgram(root, FScript);
    FScript->SetErrorPos(QString());
    return true;
  } catch (const Exception &e) {
    FScript->SetError(e.Message(), FErrorPos, FUnitName);
    return false;
  }
}

void TfsILBuilder::BuildProgram(const TfsXMLItem *element, TfsScript *script) {
  TfsNestingGuard guard(FNesting);
  FProgramRoots.push_back(element);
  struct TPop {
    std::vector<const TfsXMLItem *> &Roots;
    ~TPop() { Roots.pop_back(); }
  } pop{FProgramRoots};
  FirstPass(element, script);
  BuildChildren(element, script->MainBlock(), script);
}

void TfsILBuilder::FirstPass(const TfsXMLItem *element, TfsScript *script) {
  TfsNestingGuard guard(FNesting);
  for (int i = 0; i < element->Count(); ++i) {
    const TfsXMLItem *child = element->Items(i);
    const QString name = LowerName(child);
    if (Is(name, "compoundstmt")) {
      SetErrorPos(child);
      FirstPass(child, script);
    } else if (Is(name, "procedure")) {
      DeclareProc(child, script, false);
    } else if (Is(name, "function")) {
      DeclareProc(child, script, true);
    }
  }
}

void TfsILBuilder::CheckRedeclared(const QString &name, TfsScript *script) {
  if (name.isEmpty()) {
    RaiseInvalidIL();
  }
  if (script->FindLocal(name)) {
    throw Exception(WithName(SIdRedeclared, name));
  }
}

TfsProcVariable *TfsILBuilder::DeclareProc(const TfsXMLItem *element, TfsScript *script, bool isFunc) {
  SetErrorPos(element);
  const TfsXMLItem *nameElement = FindChild(element, "name");
  if (!nameElement) {
    RaiseInvalidIL();
  }
  const QString name = nameElement->Prop(QStringLiteral("text"));
  TfsVarType typ = fvtVariant;
  QString typeName;
  if (isFunc) {
    if (const TfsXMLItem *type = FindChild(element, "type")) {
      typeName = type->Prop(QStringLiteral("text"));
      if (typeName.compare(QLatin1String("void"), Qt::CaseInsensitive) == 0) {
        isFunc = false;
      }
      if (isFunc) {
        SetErrorPos(type);
        ResolveTypeName(typeName, typ, typeName);
      }
    }
  }
  SetErrorPos(nameElement);
  CheckRedeclared(name, script);
  auto *proc = new TfsProcVariable(name, isFunc ? typ : fvtVariant, isFunc ? typeName : QString(), script, isFunc);
  proc->SetSourcePos(element->Prop(QStringLiteral("pos")));
  proc->SetSourceUnit(FUnitName);
  script->AddItem(name, proc);
  if (const TfsXMLItem *parameters = FindChild(element, "parameters")) {
    DeclareParameters(parameters, proc);
  }
  return proc;
}

void TfsILBuilder::DeclareParameters(const TfsXMLItem *parameters, TfsProcVariable *proc) {
  bool byRefGroup = false;
  for (int i = 0; i < parameters->Count(); ++i) {
    const TfsXMLItem *child = parameters->Items(i);
    const QString name = LowerName(child);
    if (Is(name, "varparams")) {
      byRefGroup = true;
    } else if (Is(name, "var")) {
      QString typeName;
      std::vector<TVarSpec> specs = ReadVarElement(child, typeName);
      for (TVarSpec &spec : specs) {
        spec.ByRef = spec.ByRef || byRefGroup;
        const QString ident = spec.Ident->Prop(QStringLiteral("text"));
        SetErrorPos(spec.Ident);
        CheckRedeclared(ident, proc->Prog());
        auto *param = static_cast<TfsParamItem *>(CreateVariable(spec, typeName, proc->Prog(), nullptr, true));
        proc->AddParam(param);
      }
      byRefGroup = false;
    }
  }
}

// The names of a `var` element with their array and init parts. When the
// type comes first ("C") each name takes the parts that follow it; otherwise
// all names share the parts found after them.
std::vector<TfsILBuilder::TVarSpec> TfsILBuilder::ReadVarElement(const TfsXMLItem *var, QString &typeName) const {
  std::vector<TVarSpec> specs;
  const TfsXMLItem *type = FindChild(var, "type");
  typeName = type ? type->Prop(QStringLiteral("text")) : QString();
  const bool typeFirst = var->Count() > 0 && var->Items(0) == type;
  bool nextByRef = false;
  const TfsXMLItem *sharedArray = nullptr;
  const TfsXMLItem *sharedInit = nullptr;
  for (int i = 0; i < var->Count(); ++i) {
    const TfsXMLItem *child = var->Items(i);
    const QString name = LowerName(child);
    if (Is(name, "varparam")) {
      nextByRef = true;
    } else if (Is(name, "ident")) {
      TVarSpec spec;
      spec.Ident = child;
      spec.ByRef = nextByRef;
      nextByRef = false;
      specs.push_back(spec);
    } else if (Is(name, "array") || Is(name, "init")) {
      const bool isArray = Is(name, "array");
      if (typeFirst) {
        if (!specs.empty()) {
          (isArray ? specs.back().Array : specs.back().Init) = child;
        }
      } else if (isArray && !sharedArray) {
        sharedArray = child;
      } else if (!isArray && !sharedInit) {
        sharedInit = child;
      }
    }
  }
  if (!typeFirst) {
    for (TVarSpec &spec : specs) {
      spec.Array = sharedArray;
      spec.Init = sharedInit;
    }
  }
  return specs;
}

void TfsILBuilder::ResolveTypeName(const QString &name, TfsVarType &typ, QString &resolved) {
  QString typeName = name;
  if (typeName.isEmpty() || typeName.compare(QLatin1String("Variant"), Qt::CaseInsensitive) == 0) {
    typ = fvtVariant;
    resolved = typeName.isEmpty() ? QStringLiteral("Variant") : typeName;
    // A registered "Variant" wins (it is normally there).
    if (TfsCustomVariable *item = FScript->Find(resolved)) {
      typ = item->Typ();
    }
    return;
  }
  // The language's own names ("int" in "C") map onto engine types.
  auto lookIn = [&typeName](const TfsXMLItem *types) {
    if (!types) {
      return false;
    }
    for (int i = 0; i < types->Count(); ++i) {
      const TfsXMLItem *t = types->Items(i);
      if (t->Name().compare(typeName, Qt::CaseInsensitive) == 0) {
        typeName = t->Prop(QStringLiteral("type"));
        return true;
      }
    }
    return false;
  };
  bool mapped = false;
  for (auto it = FProgramRoots.rbegin(); it != FProgramRoots.rend() && !mapped; ++it) {
    mapped = lookIn(FindChild(*it, "types"));
  }
  if (!mapped) {
    lookIn(FGrammarTypes);
  }
  TfsCustomVariable *item = FScript->Find(typeName);
  if (!item) {
    throw Exception(WithName(SUnknownType, typeName));
  }
  typ = item->Typ();
  resolved = typeName;
}

TfsCustomVariable *TfsILBuilder::LookUpName(const QString &name, TfsScript *script) {
  if (name.isEmpty()) {
    RaiseInvalidIL();
  }
  if (TfsCustomVariable *item = script->Find(name)) {
    return item;
  }
  if (FDeclRequired) {
    throw Exception(WithName(SIdUndeclared, name));
  }
  // An undeclared name becomes a Variant variable of the main script.
  auto *v = new TfsVariable(name, fvtVariant, QStringLiteral("Variant"));
  v->SetOnGetVarValue(FScript->OnGetVarValue);
  v->SetSourcePos(FErrorPos);
  v->SetSourceUnit(FUnitName);
  FScript->AddItem(name, v);
  FImplicit.insert(v);
  return v;
}

TfsCustomVariable *TfsILBuilder::CreateVariable(const TVarSpec &spec, const QString &typeName, TfsScript *script,
                                                TfsStatement *target, bool isParam) {
  const QString name = spec.Ident->Prop(QStringLiteral("text"));
  TfsVarType typ;
  QString resolved;
  ResolveTypeName(typeName, typ, resolved);
  Variant initial = Variant::NullValue();
  switch (typ) {
    case fvtBool:
      initial = Variant(false);
      break;
    case fvtChar:
    case fvtString:
      initial = Variant(QString());
      break;
    case fvtInt:
    case fvtFloat:
    case fvtClass:
      initial = Variant(0);
      break;
    default:
      break;
  }
  TfsArrayHelper *helper = nullptr;
  TfsVarType itemTyp = typ;
  QString itemTypeName = resolved;
  if (spec.Array) {
    SetErrorPos(spec.Array);
    QList<TVarArrayBounds> bounds;
    qint64 total = 1;
    for (int i = 0; i < spec.Array->Count(); ++i) {
      const TfsXMLItem *dim = spec.Array->Items(i);
      if (!Is(LowerName(dim), "dim")) {
        continue;
      }
      SetErrorPos(dim);
      std::vector<int> values;
      for (int k = 0; k < dim->Count(); ++k) {
        if (Is(LowerName(dim->Items(k)), "expr")) {
          std::unique_ptr<TfsExpression> e(BuildExpression(dim->Items(k), script));
          values.push_back(e->GetValue().ToInt());
        }
      }
      TVarArrayBounds b{0, 0};
      if (values.size() == 1) {
        // A size: bounds 0 and size - 1 (a size below 1 is no array).
        if (values[0] < 1) {
          throw Exception(SBadArrayBounds);
        }
        b = {0, values[0] - 1};
      } else if (values.size() == 2) {
        b = {values[0], values[1]};
      } else {
        RaiseInvalidIL();
      }
      if (b.High < b.Low) {
        throw Exception(SBadArrayBounds);
      }
      total *= static_cast<qint64>(b.High) - b.Low + 1;
      if (total > Variant::MaxArrayElements) {
        throw Exception(SBadArrayBounds);
      }
      bounds.append(b);
    }
    if (bounds.isEmpty()) {
      bounds.append(TVarArrayBounds{0, 0});
    }
    if (bounds.size() > 3) {
      throw Exception(SBadArrayBounds);
    }
    initial = Variant::CreateArray(bounds, varVariant);
    helper = new TfsArrayHelper(QString(), static_cast<int>(bounds.size()), typ, resolved);
    script->AddItem(QString(), helper);
    itemTyp = fvtArray;
    itemTypeName = QStringLiteral("Array");
  }
  SetErrorPos(spec.Ident);
  TfsCustomVariable *item;
  if (isParam) {
    // A default is computed now, through a variable of the declared type.
    Variant def = Variant::NullValue();
    if (spec.Init) {
      SetErrorPos(spec.Init);
      std::unique_ptr<TfsExpression> e(BuildExpression(Child(spec.Init, 0), script));
      TfsVariable temp(QString(), itemTyp, itemTypeName);
      if (!AssignCompatible(&temp, e.get(), FScript)) {
        RaiseIncompatible(&temp, e.get());
      }
      temp.StoreDirect(e->GetValue());
      def = temp.StoredValue();
    }
    auto *param = new TfsParamItem(name, itemTyp, itemTypeName, false, spec.ByRef);
    item = param;
    if (spec.Init) {
      param->SetDefValue(def);
      param->SetOptional(true);
    }
  } else if (typ == fvtString || typ == fvtChar) {
    item = new TfsStringVariable(name, itemTyp, itemTypeName);
  } else {
    item = new TfsVariable(name, itemTyp, itemTypeName);
  }
  item->SetStoredValue(initial);
  item->SetRefItem(helper);
  item->SetSourcePos(spec.Ident->Prop(QStringLiteral("pos")));
  item->SetSourceUnit(FUnitName);
  item->SetOnGetVarValue(FScript->OnGetVarValue);
  if (!isParam && spec.Init && target) {
    std::unique_ptr<TfsCustomVariable> guard(item);
    SetErrorPos(spec.Init);
    TfsExpression *e = BuildExpression(Child(spec.Init, 0), script);
    std::unique_ptr<TfsExpression> eGuard(e);
    if (!AssignCompatible(item, e, FScript)) {
      RaiseIncompatible(item, e);
    }
    // The initial value is assigned when execution reaches the declaration.
    TfsDesignator *d = VariableDesignator(item, script, spec.Ident->Prop(QStringLiteral("pos")));
    guard.release();
    eGuard.release();
    script->AddItem(name, item);
    AddAssignment(d, e, QChar(), spec.Init->Prop(QStringLiteral("pos")), target, script);
    return item;
  }
  if (!isParam) {
    script->AddItem(name, item);
  }
  return item;
}

// ---- statements ----

void TfsILBuilder::BuildChildren(const TfsXMLItem *element, TfsStatement *target, TfsScript *script, int from) {
  for (int i = from; i < element->Count(); ++i) {
    BuildStatement(element->Items(i), target, script);
  }
}

void TfsILBuilder::BuildStatement(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  TfsNestingGuard guard(FNesting);
  const QString name = LowerName(element);
  SetErrorPos(element);
  const QString pos = element->Prop(QStringLiteral("pos"));
  if (Is(name, "compoundstmt") || Is(name, "thenstmt") || Is(name, "elsestmt") || Is(name, "exceptstmt") ||
      Is(name, "finallystmt")) {
    BuildChildren(element, target, script);
  } else if (Is(name, "assignstmt")) {
    BuildAssign(element, target, script);
  } else if (Is(name, "callstmt")) {
    FCallStatement = true;
    TfsDesignator *d = BuildDesignator(Child(element, 0), script, TDsgnMode::Normal);
    std::unique_ptr<TfsDesignator> dGuard(d);
    QString modificator;
    if (element->Count() > 1) {
      modificator = element->Items(1)->Prop(QStringLiteral("text"));
      if (d->IsReadOnly()) {
        throw Exception(SLeftCantAssigned);
      }
    }
    auto *stmt = new TfsCallStmt(script, pos, FUnitName);
    stmt->SetDesignator(dGuard.release(), modificator);
    target->Add(stmt);
  } else if (Is(name, "ifstmt")) {
    auto *stmt = new TfsIfStmt(script, pos, FUnitName);
    target->Add(stmt);
    stmt->SetCondition(BuildExpression(Child(element, 0), script));
    for (int i = 1; i < element->Count(); ++i) {
      const TfsXMLItem *part = element->Items(i);
      const QString partName = LowerName(part);
      if (Is(partName, "thenstmt")) {
        BuildStatement(part, stmt, script);
      } else if (Is(partName, "elsestmt")) {
        BuildStatement(part, stmt->ElseStmt(), script);
      }
    }
  } else if (Is(name, "casestmt")) {
    BuildCase(element, target, script);
  } else if (Is(name, "forstmt")) {
    BuildFor(element, target, script, false);
  } else if (Is(name, "vbforstmt")) {
    BuildFor(element, target, script, true);
  } else if (Is(name, "cppforstmt")) {
    BuildCppFor(element, target, script);
  } else if (Is(name, "whilestmt")) {
    auto *stmt = new TfsWhileStmt(script, pos, FUnitName);
    target->Add(stmt);
    stmt->SetCondition(BuildExpression(Child(element, 0), script));
    BuildChildren(element, stmt, script, 1);
  } else if (Is(name, "repeatstmt")) {
    BuildRepeat(element, target, script);
  } else if (Is(name, "trystmt")) {
    BuildTry(element, target, script);
  } else if (Is(name, "break")) {
    target->Add(new TfsBreakStmt(script, pos, FUnitName));
  } else if (Is(name, "continue")) {
    target->Add(new TfsContinueStmt(script, pos, FUnitName));
  } else if (Is(name, "exit")) {
    target->Add(new TfsExitStmt(script, pos, FUnitName));
  } else if (Is(name, "return")) {
    BuildReturn(element, target, script);
  } else if (Is(name, "with")) {
    BuildWith(element, target, script);
  } else if (Is(name, "delete")) {
    TfsDesignator *d = BuildDesignator(Child(element, 0), script, TDsgnMode::Delete);
    auto *stmt = new TfsCallStmt(script, pos, FUnitName);
    stmt->SetDesignator(d, QString());
    target->Add(stmt);
  } else if (Is(name, "uses")) {
    BuildUses(element, script);
  } else if (Is(name, "var")) {
    BuildVar(element, target, script);
  } else if (Is(name, "const")) {
    BuildConst(element, script);
  } else if (Is(name, "procedure")) {
    BuildProcBody(element, script, false);
  } else if (Is(name, "function")) {
    BuildProcBody(element, script, true);
  }
  // Anything else (types, name, parameters, empty) builds nothing.
}

void TfsILBuilder::AddAssignment(TfsDesignator *d, TfsExpression *e, QChar modificator, const QString &pos,
                                 TfsStatement *target, TfsScript *script) {
  std::unique_ptr<TfsDesignator> dGuard(d);
  std::unique_ptr<TfsExpression> eGuard(e);
  if (d->IsReadOnly()) {
    throw Exception(SLeftCantAssigned);
  }
  if (!AssignCompatible(d, e, FScript)) {
    RaiseIncompatible(d, e);
  }
  if (modificator.isNull()) {
    modificator = e->OptimizeForTarget(d);
  }
  TfsAssignmentStmt *stmt;
  switch (modificator.unicode()) {
    case '+':
      stmt = new TfsAssignPlusStmt(script, pos, FUnitName);
      break;
    case '-':
      stmt = new TfsAssignMinusStmt(script, pos, FUnitName);
      break;
    case '*':
      stmt = new TfsAssignMulStmt(script, pos, FUnitName);
      break;
    case '/':
      stmt = new TfsAssignDivStmt(script, pos, FUnitName);
      break;
    default:
      stmt = new TfsAssignmentStmt(script, pos, FUnitName);
      break;
  }
  stmt->SetParts(dGuard.release(), eGuard.release());
  stmt->Optimize();
  target->Add(stmt);
}

void TfsILBuilder::BuildAssign(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  const TfsXMLItem *first = Child(element, 0);
  if (Is(LowerName(first), "assignstmt")) {
    // "Basic" set statement: the assignment is nested in another.
    BuildStatement(first, target, script);
    return;
  }
  TfsDesignator *d = BuildDesignator(first, script, TDsgnMode::Normal);
  std::unique_ptr<TfsDesignator> dGuard(d);
  int next = 1;
  QChar modificator;
  if (Is(LowerName(Child(element, next)), "modificator")) {
    const QString text = element->Items(next)->Prop(QStringLiteral("text"));
    modificator = text.isEmpty() ? QChar() : text[0];
    ++next;
  }
  TfsExpression *e = BuildExpression(Child(element, next), script);
  AddAssignment(dGuard.release(), e, modificator, element->Prop(QStringLiteral("pos")), target, script);
}

void TfsILBuilder::BuildCase(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  auto *stmt = new TfsCaseStmt(script, element->Prop(QStringLiteral("pos")), FUnitName);
  target->Add(stmt);
  stmt->SetCondition(BuildExpression(Child(element, 0), script));
  for (int i = 1; i < element->Count(); ++i) {
    const TfsXMLItem *part = element->Items(i);
    if (!Is(LowerName(part), "caseselector")) {
      BuildStatement(part, stmt->ElseStmt(), script);
      continue;
    }
    SetErrorPos(part);
    // A selector with an empty statement has one child: an empty body.
    auto *selector = new TfsCaseSelector(script, part->Prop(QStringLiteral("pos")), FUnitName);
    stmt->Add(selector);
    const TfsXMLItem *set = Child(part, 0);
    if (!Is(LowerName(set), "set")) {
      RaiseInvalidIL();
    }
    selector->SetSet(BuildSet(set, script));
    BuildChildren(part, selector, script, 1);
  }
}

void TfsILBuilder::BuildFor(const TfsXMLItem *element, TfsStatement *target, TfsScript *script, bool vb) {
  const TfsXMLItem *ident = Child(element, 0);
  SetErrorPos(ident);
  TfsCustomVariable *item = LookUpName(ident->Prop(QStringLiteral("text")), script);
  const bool numeric = item->Typ() == fvtInt || item->Typ() == fvtFloat || item->Typ() == fvtVariant;
  if ((item->Kind() != TfsItemKind::Variable) || !numeric || item->IsReadOnly()) {
    throw Exception(SForError);
  }
  auto *var = static_cast<TfsVariable *>(item);
  std::unique_ptr<TfsExpression> beginValue(BuildExpression(Child(element, 1), script));
  if (!AssignCompatible(var, beginValue.get(), FScript)) {
    RaiseIncompatible(var, beginValue.get());
  }
  int next = 2;
  bool down = false;
  if (!vb && Is(LowerName(Child(element, next)), "downto")) {
    down = true;
    ++next;
  }
  std::unique_ptr<TfsExpression> endValue(BuildExpression(Child(element, next++), script));
  if (!AssignCompatible(var, endValue.get(), FScript)) {
    RaiseIncompatible(var, endValue.get());
  }
  std::unique_ptr<TfsExpression> step;
  // The step of a stepped for is an `expr` before the body.
  if (vb && next < element->Count() && Is(LowerName(element->Items(next)), "expr")) {
    step.reset(BuildExpression(element->Items(next++), script));
  }
  const QString pos = element->Prop(QStringLiteral("pos"));
  TfsStatement *stmt;
  if (vb) {
    auto *s = new TfsVbForStmt(script, pos, FUnitName);
    s->SetParts(var, beginValue.release(), endValue.release(), step.release());
    stmt = s;
  } else {
    auto *s = new TfsForStmt(script, pos, FUnitName);
    s->SetParts(var, beginValue.release(), endValue.release(), down);
    stmt = s;
  }
  target->Add(stmt);
  BuildChildren(element, stmt, script, next);
}

void TfsILBuilder::BuildCppFor(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  // Grouped by shape: the items before the first top-level `expr`, that
  // `expr` (the condition), the items between it and the last child (the
  // step), the last child (the body). Four children is the plain form.
  int cond = -1;
  for (int i = 0; i < element->Count(); ++i) {
    if (Is(LowerName(element->Items(i)), "expr")) {
      cond = i;
      break;
    }
  }
  if (cond < 0) {
    RaiseInvalidIL();
  }
  auto *stmt = new TfsCppForStmt(script, element->Prop(QStringLiteral("pos")), FUnitName);
  target->Add(stmt);
  for (int i = 0; i < cond; ++i) {
    BuildStatement(element->Items(i), stmt->FirstStmt(), script);
  }
  stmt->SetCondition(BuildExpression(element->Items(cond), script));
  const int last = element->Count() - 1;
  for (int i = cond + 1; i < last; ++i) {
    BuildStatement(element->Items(i), stmt->SecondStmt(), script);
  }
  if (last > cond) {
    BuildStatement(element->Items(last), stmt, script);
  }
  stmt->Prepare();
}

void TfsILBuilder::BuildRepeat(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  int last = element->Count() - 1;
  bool inverse = false;
  if (last >= 0 && Is(LowerName(element->Items(last)), "inverse")) {
    inverse = true;
    --last;
  }
  const TfsXMLItem *condition = Child(element, last);
  auto *stmt = new TfsRepeatStmt(script, element->Prop(QStringLiteral("pos")), FUnitName);
  target->Add(stmt);
  for (int i = 0; i < last; ++i) {
    BuildStatement(element->Items(i), stmt, script);
  }
  stmt->SetCondition(BuildExpression(condition, script), inverse);
}

void TfsILBuilder::BuildTry(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  auto *stmt = new TfsTryStmt(script, element->Prop(QStringLiteral("pos")), FUnitName);
  target->Add(stmt);
  for (int i = 0; i < element->Count(); ++i) {
    const TfsXMLItem *part = element->Items(i);
    const QString name = LowerName(part);
    if (Is(name, "exceptstmt")) {
      stmt->SetExcept(true);
      BuildStatement(part, stmt->ExceptStmt(), script);
    } else if (Is(name, "finallystmt")) {
      BuildStatement(part, stmt->ExceptStmt(), script);
    } else {
      BuildStatement(part, stmt, script);
    }
  }
  auto variable = [script](const char *name) -> TfsCustomVariable * {
    TfsCustomVariable *item = script->Find(QLatin1String(name));
    return item && (item->IsStorage() || item->Kind() == TfsItemKind::RunVariable) ? item : nullptr;
  };
  stmt->SetExceptionVariables(variable("ExceptionClassName"), variable("ExceptionMessage"));
}

void TfsILBuilder::BuildReturn(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  const QString pos = element->Prop(QStringLiteral("pos"));
  // The assignment of the value belongs to the exit, which runs it first.
  auto *exit = new TfsExitStmt(script, pos, FUnitName);
  target->Add(exit);
  if (element->Count() > 0) {
    const TfsXMLItem *expr = element->Items(0);
    const QString exprPos = expr->Prop(QStringLiteral("pos"));
    TfsCustomVariable *result = LookUpName(QStringLiteral("Result"), script);
    TfsDesignator *d = VariableDesignator(result, script, exprPos);
    std::unique_ptr<TfsDesignator> dGuard(d);
    TfsExpression *e = BuildExpression(expr, script);
    AddAssignment(dGuard.release(), e, QChar(), pos, exit, script);
  }
}

void TfsILBuilder::BuildWith(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  const int n = element->Count();
  if (n < 1) {
    RaiseInvalidIL();
  }
  // "with a do ;" has no body: then every child is a designator.
  const bool hasBody = !Is(LowerName(element->Items(n - 1)), "dsgn");
  const int designators = hasBody ? n - 1 : n;
  const size_t pushed = FWithList.size();
  for (int i = 0; i < designators; ++i) {
    const TfsXMLItem *part = element->Items(i);
    TfsDesignator *d = BuildDesignator(part, script, TDsgnMode::Normal);
    std::unique_ptr<TfsDesignator> dGuard(d);
    if (d->Typ() != fvtClass && d->Typ() != fvtVariant) {
      throw Exception(SClassRequired);
    }
    QString name;
    for (int k = 0;; ++k) {
      name = QStringLiteral("_WithList_%1").arg(k);
      bool used = script->FindLocal(name) != nullptr;
      for (const TWithEntry &w : FWithList) {
        used = used || w.Name.compare(name, Qt::CaseInsensitive) == 0;
      }
      if (!used) {
        break;
      }
    }
    auto *var = new TfsVariable(name, d->Typ(), d->TypeName());
    script->AddItem(name, var);
    auto *stmt = new TfsWithStmt(script, part->Prop(QStringLiteral("pos")), FUnitName);
    stmt->SetParts(dGuard.release(), var);
    target->Add(stmt);
    FWithList.push_back(TWithEntry{name, var});
  }
  struct TPop {
    std::vector<TWithEntry> &List;
    size_t Size;
    ~TPop() { List.resize(Size); }
  } pop{FWithList, pushed};
  if (hasBody) {
    BuildStatement(element->Items(n - 1), target, script);
  }
}

void TfsILBuilder::BuildUses(const TfsXMLItem *element, TfsScript *script) {
  const QString saved = FUnitName;
  FUnitName = element->Prop(QStringLiteral("unit"));
  QString ilText;
  if (FScript->OnGetILUnit) {
    FScript->OnGetILUnit(FScript, FUnitName, ilText);
  }
  if (!ilText.isEmpty()) {
    TfsXMLDocument document;
    QByteArray bytes = ilText.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    document.LoadFromStream(&buffer);
    BuildProgram(document.Root(), script);
  } else {
    for (int i = 0; i < element->Count(); ++i) {
      BuildProgram(element->Items(i), script);
    }
  }
  FUnitName = saved;
}

void TfsILBuilder::BuildVar(const TfsXMLItem *element, TfsStatement *target, TfsScript *script) {
  QString typeName;
  const std::vector<TVarSpec> specs = ReadVarElement(element, typeName);
  for (const TVarSpec &spec : specs) {
    SetErrorPos(spec.Ident);
    CheckRedeclared(spec.Ident->Prop(QStringLiteral("text")), script);
    CreateVariable(spec, typeName, script, target, false);
  }
}

void TfsILBuilder::BuildConst(const TfsXMLItem *element, TfsScript *script) {
  const TfsXMLItem *ident = Child(element, 0);
  SetErrorPos(ident);
  const QString name = ident->Prop(QStringLiteral("text"));
  CheckRedeclared(name, script);
  std::unique_ptr<TfsExpression> e(BuildExpression(Child(element, 1), script));
  // Evaluated now: a constant may call host functions.
  const Variant value = e->GetValue();
  auto *item = new TfsVariable(name, e->Typ(), e->TypeName());
  item->SetStoredValue(value);
  item->SetReadOnly(true);
  item->SetSourcePos(ident->Prop(QStringLiteral("pos")));
  item->SetSourceUnit(FUnitName);
  script->AddItem(name, item);
}

void TfsILBuilder::BuildProcBody(const TfsXMLItem *element, TfsScript *script, bool isFunc) {
  const TfsXMLItem *nameElement = FindChild(element, "name");
  if (!nameElement) {
    RaiseInvalidIL();
  }
  TfsCustomVariable *item = script->FindLocal(nameElement->Prop(QStringLiteral("text")));
  if (!item || item->Kind() != TfsItemKind::Proc || item->SourcePos() != element->Prop(QStringLiteral("pos"))) {
    // A function the first pass did not see ("js" inside an if or a loop)
    // is declared where it stands.
    item = DeclareProc(element, script, isFunc);
  }
  auto *proc = static_cast<TfsProcVariable *>(item);
  const std::vector<TWithEntry> savedWith = std::move(FWithList);
  FWithList.clear();
  BuildProgram(element, proc->Prog());
  FWithList = savedWith;
}
