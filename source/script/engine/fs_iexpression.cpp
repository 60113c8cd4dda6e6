// Expressions: tree building by priority, type inference, folding for
// compound assignments, evaluation.
#include "script/engine/fs_iexpression.h"

#include <limits>
#include <utility>

#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_itoolsdecl.h"

namespace {

[[noreturn]] void RaiseInvalidIL() { throw Exception(fsconst::SInvalidIL); }

int PriorityOf(TfsOperatorNumber op) {
  switch (op) {
    case opNone:
      return 7;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs:
      return 4;
    case opPlus:
    case opStrCat:
    case opMinus:
    case opOr:
    case opXor:
      return 3;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr:
      return 2;
    case opNot:
    case opUnMinus:
      return 1;
    case opLeftBracket:
      return 6;
    case opRightBracket:
      return 5;
  }
  return 7;
}

bool IsRelation(TfsOperatorNumber op) { return PriorityOf(op) == 4; }

// Integer fast paths of the arithmetic that the Variant operations define.
inline bool BothIntegers(const Variant &a, const Variant &b) {
  return a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger;
}
inline Variant FromInt64(qint64 v) {
  if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
    return Variant(static_cast<int>(v));
  }
  return Variant(v);
}

bool Truth(const Variant &v) { return v.Kind() == Variant::vkBoolean ? v.AsBoolean() : v.ToBool(); }

template <TfsOperatorNumber OpNumber>
class TBinaryNode final : public TfsOperatorNode {
 public:
  TBinaryNode() : TfsOperatorNode(OpNumber) {}
  Variant GetValue() override;
};

template <>
Variant TBinaryNode<opNone>::GetValue() {
  return ValueOf(Left);
}
template <>
Variant TBinaryNode<opLeftBracket>::GetValue() {
  return ValueOf(Left);
}
template <>
Variant TBinaryNode<opRightBracket>::GetValue() {
  return ValueOf(Left);
}

template <>
Variant TBinaryNode<opGreat>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() > r.AsInteger());
  }
  return Variant(VarCompareValue(l, r) == vrGreaterThan);
}
template <>
Variant TBinaryNode<opLess>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() < r.AsInteger());
  }
  return Variant(VarCompareValue(l, r) == vrLessThan);
}
template <>
Variant TBinaryNode<opLessEq>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() <= r.AsInteger());
  }
  const TVariantRelationship rel = VarCompareValue(l, r);
  return Variant(rel == vrLessThan || rel == vrEqual);
}
template <>
Variant TBinaryNode<opGreatEq>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() >= r.AsInteger());
  }
  const TVariantRelationship rel = VarCompareValue(l, r);
  return Variant(rel == vrGreaterThan || rel == vrEqual);
}
template <>
Variant TBinaryNode<opEq>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() == r.AsInteger());
  }
  return Variant(VarEquals(l, r));
}
template <>
Variant TBinaryNode<opNonEq>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return Variant(l.AsInteger() != r.AsInteger());
  }
  return Variant(!VarEquals(l, r));
}
template <>
Variant TBinaryNode<opPlus>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return FromInt64(static_cast<qint64>(l.AsInteger()) + r.AsInteger());
  }
  return VarAdd(l, r);
}
template <>
Variant TBinaryNode<opStrCat>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (l.IsText()) {
    return Variant(VarToStr(l) + VarToStr(r));
  }
  return VarAdd(l, r);
}
template <>
Variant TBinaryNode<opMinus>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return FromInt64(static_cast<qint64>(l.AsInteger()) - r.AsInteger());
  }
  return VarSub(l, r);
}
template <>
Variant TBinaryNode<opMul>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r)) {
    return FromInt64(static_cast<qint64>(l.AsInteger()) * r.AsInteger());
  }
  return VarMul(l, r);
}
template <>
Variant TBinaryNode<opDivFloat>::GetValue() {
  return VarDiv(ValueOf(Left), ValueOf(Right));
}
template <>
Variant TBinaryNode<opDivInt>::GetValue() {
  return VarIntDiv(ValueOf(Left), ValueOf(Right));
}
template <>
Variant TBinaryNode<opMod>::GetValue() {
  const Variant l = ValueOf(Left), r = ValueOf(Right);
  if (BothIntegers(l, r) && r.AsInteger() != 0 && r.AsInteger() != -1) {
    return Variant(l.AsInteger() % r.AsInteger());
  }
  return VarMod(l, r);
}
template <>
Variant TBinaryNode<opXor>::GetValue() {
  return VarXor(ValueOf(Left), ValueOf(Right));
}
template <>
Variant TBinaryNode<opShl>::GetValue() {
  return VarShl(ValueOf(Left), ValueOf(Right));
}
template <>
Variant TBinaryNode<opShr>::GetValue() {
  return VarShr(ValueOf(Left), ValueOf(Right));
}
template <>
Variant TBinaryNode<opNot>::GetValue() {
  return VarNot(ValueOf(Left));
}
template <>
Variant TBinaryNode<opUnMinus>::GetValue() {
  const Variant l = ValueOf(Left);
  if (l.Kind() == Variant::vkInteger) {
    return FromInt64(-static_cast<qint64>(l.AsInteger()));
  }
  return VarNeg(l);
}

template <>
Variant TBinaryNode<opOr>::GetValue() {
  if (BoolOperands) {
    if (Truth(ValueOf(Left))) {
      return Variant(true);
    }
    return Variant(Truth(ValueOf(Right)));
  }
  return VarOr(ValueOf(Left), ValueOf(Right));
}

template <>
Variant TBinaryNode<opAnd>::GetValue() {
  if (BoolOperands) {
    if (!Truth(ValueOf(Left))) {
      return Variant(false);
    }
    return Variant(Truth(ValueOf(Right)));
  }
  const Variant l = ValueOf(Left);
  const Variant r = ValueOf(Right);
  // The right value as a Boolean: a text that is not empty counts as true,
  // so `x and 0` tests x.
  bool rb = false;
  if (r.Kind() == Variant::vkBoolean) {
    rb = r.AsBoolean();
  } else if (!r.IsNull()) {
    try {
      rb = !r.ToString().isEmpty();
    } catch (const Exception &) {
      rb = false;
    }
  }
  if (l.IsNull()) {
    return Variant(rb);
  }
  try {
    return VarAnd(l, Variant(rb));
  } catch (const Exception &) {
    return Variant(false);
  }
}

template <>
Variant TBinaryNode<opIn>::GetValue() {
  const Variant l = ValueOf(Left);
  if (auto *set = dynamic_cast<TfsSetNode *>(Right)) {
    return Variant(set->Set()->Contains(l));
  }
  const Variant r = ValueOf(Right);
  if (!r.IsArray() || r.DimCount() != 1) {
    return Variant(false);
  }
  // Read in place: a test allocates nothing.
  const qint64 first = r.LowBound(), last = r.HighBound();
  for (qint64 i = first; i <= last; ++i) {
    const Variant item = r.At(static_cast<int>(i));
    if (i + 2 <= last && r.At(static_cast<int>(i + 1)).IsNull()) {
      const TVariantRelationship low = VarCompareValue(item, l);
      const TVariantRelationship high = VarCompareValue(l, r.At(static_cast<int>(i + 2)));
      if ((low == vrLessThan || low == vrEqual) && (high == vrLessThan || high == vrEqual)) {
        return Variant(true);
      }
      i += 2;
    } else if (VarEquals(item, l)) {
      return Variant(true);
    }
  }
  return Variant(false);
}

// "x is TSomeClass". The answer for the last class seen is kept: the class
// tree does not change while a script runs, and no name is looked up again.
class TIsNode final : public TfsOperatorNode {
 public:
  TIsNode() : TfsOperatorNode(opIs) {}
  Variant GetValue() override {
    const Variant l = ValueOf(Left);
    auto *node = dynamic_cast<TfsDesignatorNode *>(Right);
    if (!node || node->Designator()->Count() < 1 || l.Kind() != Variant::vkInteger) {
      return Variant(false);
    }
    TfsCustomVariable *target = node->Designator()->Step(0)->Ref;
    const TObjectRef object = HandleTable::Lookup(l.AsInteger());
    if (!object || !target || target->Kind() != TfsItemKind::Class) {
      return Variant(false);
    }
    const QString className = object->ClassName();
    if (!FKnown || className != FClassName) {
      auto *targetClass = static_cast<TfsClassVariable *>(target);
      if (TfsClassVariable *cls = node->Designator()->Prog()->FindClass(className)) {
        FAnswer = cls->InheritsFrom(targetClass);
      } else {
        FAnswer = className.compare(targetClass->Name(), Qt::CaseInsensitive) == 0;
      }
      FClassName = className;
      FKnown = true;
    }
    return Variant(FAnswer);
  }

 private:
  bool FKnown = false;
  bool FAnswer = false;
  QString FClassName;
};

}  // namespace

// ---- nodes ----

TfsExpressionNode::TfsExpressionNode(TfsVarType typ) : TfsCustomVariable(QString(), typ, QString()) {
  FKind = TfsItemKind::Operand;
}

TfsExpressionNode::~TfsExpressionNode() {
  delete Left;
  delete Right;
}

bool TfsExpressionNode::AddNode(TfsExpressionNode *node) {
  if (!Left) {
    Left = node;
  } else if (!Right) {
    Right = node;
  } else {
    return false;
  }
  node->Parent = this;
  return true;
}

void TfsExpressionNode::RemoveNode(TfsExpressionNode *node) {
  if (Left == node) {
    Left = nullptr;
  } else if (Right == node) {
    Right = nullptr;
  }
}

namespace {
TfsVarType TypeOfValue(const Variant &value) {
  switch (value.Kind()) {
    case Variant::vkBoolean:
      return fvtBool;
    case Variant::vkDouble:
      return fvtFloat;
    case Variant::vkString:
    case Variant::vkAnsiString:
      return fvtString;
    default:
      return fvtInt;
  }
}
}  // namespace

TfsOperandNode::TfsOperandNode(const Variant &value) : TfsExpressionNode(TypeOfValue(value)) { FValue = value; }

TfsDesignatorNode::TfsDesignatorNode(TfsDesignator *designator)
    : TfsExpressionNode(designator->Typ()), FDesignator(designator), FDirect(nullptr) {
  FTypeName = designator->TypeName();
  if (designator->DesignatorKind() == TfsDesignator::dkVariable) {
    FDirect = designator->Step(0)->Ref;
  }
}

TfsDesignatorNode::~TfsDesignatorNode() { delete FDesignator; }

Variant TfsDesignatorNode::GetValue() { return FDirect ? FDirect->GetValue() : FDesignator->GetValue(); }

TfsSetNode::TfsSetNode(TfsSetExpression *set) : TfsExpressionNode(fvtVariant), FSet(set) {}

TfsSetNode::~TfsSetNode() { delete FSet; }

Variant TfsSetNode::GetValue() { return FSet->GetValue(); }

TfsOperatorNode::TfsOperatorNode(TfsOperatorNumber op) : TfsExpressionNode(fvtVariant), FOp(op), FPriority(PriorityOf(op)) {
  FKind = TfsItemKind::Custom;
}

TfsOperatorNode *fsNewOperatorNode(const QString &text) {
  static const QHash<QString, TfsOperatorNumber> ops = {
      {QStringLiteral(">"), opGreat},      {QStringLiteral("<"), opLess},     {QStringLiteral("<="), opLessEq},
      {QStringLiteral(">="), opGreatEq},   {QStringLiteral("<>"), opNonEq},   {QStringLiteral("="), opEq},
      {QStringLiteral("+"), opPlus},       {QStringLiteral("strcat"), opStrCat},
      {QStringLiteral("-"), opMinus},      {QStringLiteral("or"), opOr},      {QStringLiteral("xor"), opXor},
      {QStringLiteral("*"), opMul},        {QStringLiteral("/"), opDivFloat}, {QStringLiteral("div"), opDivInt},
      {QStringLiteral("mod"), opMod},      {QStringLiteral("and"), opAnd},    {QStringLiteral("shl"), opShl},
      {QStringLiteral("shr"), opShr},      {QStringLiteral("("), opLeftBracket},
      {QStringLiteral(")"), opRightBracket}, {QStringLiteral("not"), opNot}, {QStringLiteral("unminus"), opUnMinus},
      {QStringLiteral("in"), opIn},        {QStringLiteral("is"), opIs},
  };
  auto it = ops.find(text.toLower());
  if (it == ops.end()) {
    return nullptr;
  }
  switch (it.value()) {
#define QD_OP(n) \
  case n:        \
    return new TBinaryNode<n>;
    QD_OP(opGreat) QD_OP(opLess) QD_OP(opLessEq) QD_OP(opGreatEq) QD_OP(opNonEq) QD_OP(opEq) QD_OP(opPlus)
    QD_OP(opStrCat) QD_OP(opMinus) QD_OP(opOr) QD_OP(opXor) QD_OP(opMul) QD_OP(opDivFloat) QD_OP(opDivInt)
    QD_OP(opMod) QD_OP(opAnd) QD_OP(opShl) QD_OP(opShr) QD_OP(opLeftBracket) QD_OP(opRightBracket) QD_OP(opNot)
    QD_OP(opUnMinus) QD_OP(opIn) QD_OP(opNone)
    case opIs:
      return new TIsNode;
#undef QD_OP
  }
  return nullptr;
}

// ---- TfsExpression ----

TfsExpression::TfsExpression(TfsScript *script)
    : TfsCustomExpression(fvtVariant, QString()), FRoot(new TBinaryNode<opNone>), FCurrent(FRoot), FScript(script) {}

TfsExpression::~TfsExpression() { delete FRoot; }

void TfsExpression::AddOperand(TfsExpressionNode *node) {
  node->SetSourcePos(FCurrentPos);
  // Operands take no children; a node with both children taken is full.
  const bool isOperator = dynamic_cast<TfsOperatorNode *>(FCurrent) != nullptr;
  if (!isOperator || !FCurrent->AddNode(node)) {
    delete node;
    RaiseInvalidIL();
  }
  FCurrent = node;
}

void TfsExpression::AddConst(const Variant &value) { AddOperand(new TfsOperandNode(value)); }

void TfsExpression::AddDesignator(TfsDesignator *designator) { AddOperand(new TfsDesignatorNode(designator)); }

void TfsExpression::AddSet(TfsSetExpression *set) { AddOperand(new TfsSetNode(set)); }

void TfsExpression::AddOperator(const QString &text) {
  TfsOperatorNode *node = fsNewOperatorNode(text);
  if (!node) {
    RaiseInvalidIL();
  }
  node->SetSourcePos(FCurrentPos);
  const TfsOperatorNumber op = node->Op();
  if (op == opLeftBracket || op == opNot || op == opUnMinus) {
    AddOperand(node);
    return;
  }
  if (op == opRightBracket) {
    delete node;
    TfsExpressionNode *n = FCurrent;
    while (n && n->Priority() <= 5) {
      n = n->Parent;
    }
    if (!n || n->Priority() != 6 || !n->Parent) {
      RaiseInvalidIL();
    }
    TfsExpressionNode *parent = n->Parent;
    TfsExpressionNode *child = n->Left;
    n->Left = nullptr;
    if (parent->Left == n) {
      parent->Left = child;
    } else {
      parent->Right = child;
    }
    if (child) {
      child->Parent = parent;
    }
    delete n;
    FCurrent = child ? child : parent;
    return;
  }
  // A two-operand operator.
  if (FCurrent == FRoot || FCurrent->Priority() == 6) {
    if (!FCurrent->AddNode(node)) {
      delete node;
      RaiseInvalidIL();
    }
    FCurrent = node;
    return;
  }
  TfsExpressionNode *m = FCurrent;
  TfsExpressionNode *p = m->Parent;
  while (p && p->Parent && node->Priority() >= p->Priority()) {
    m = p;
    p = p->Parent;
  }
  if (!p) {
    delete node;
    RaiseInvalidIL();
  }
  if (p->Left == m) {
    p->Left = node;
  } else {
    p->Right = node;
  }
  node->Parent = p;
  node->Left = m;
  m->Parent = node;
  FCurrent = node;
}

namespace {

// The deepest path of the tree, without recursion.
int TreeDepth(TfsExpressionNode *root) {
  int maxDepth = 0;
  std::vector<std::pair<TfsExpressionNode *, int>> stack;
  stack.emplace_back(root, 1);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    maxDepth = std::max(maxDepth, depth);
    if (node->Left) {
      stack.emplace_back(node->Left, depth + 1);
    }
    if (node->Right) {
      stack.emplace_back(node->Right, depth + 1);
    }
  }
  return maxDepth;
}

bool OperatorFits(TfsOperatorNumber op, TfsVarType l) {
  switch (l) {
    case fvtBool:
      return op == opNonEq || op == opEq || op == opOr || op == opXor || op == opAnd || op == opNot;
    case fvtChar:
    case fvtString:
      return IsRelation(op) || op == opPlus || op == opStrCat;
    case fvtClass:
    case fvtArray:
      return op == opNonEq || op == opEq;
    default:
      return true;
  }
}

// Bottom-up type inference; the first node in error gives errorPos.
void Infer(TfsExpressionNode *node, TfsScript *script, QString &errorPos, bool &failed) {
  auto *opNode = dynamic_cast<TfsOperatorNode *>(node);
  if (!opNode) {
    return;
  }
  if (node->Left) {
    Infer(node->Left, script, errorPos, failed);
  }
  if (node->Right) {
    Infer(node->Right, script, errorPos, failed);
  }
  const TfsVarType l = node->Left ? node->Left->Typ() : fvtVariant;
  const QString lName = node->Left ? node->Left->TypeName() : QString();
  const TfsVarType r = node->Right ? node->Right->Typ() : fvtVariant;
  const QString rName = node->Right ? node->Right->TypeName() : QString();
  const TfsOperatorNumber op = opNode->Op();
  if (op == opNone || op == opLeftBracket || op == opRightBracket) {
    node->SetTyp(l);
    node->SetTypeName(lName);
    return;
  }
  if (l == fvtBool && r == fvtBool) {
    opNode->BoolOperands = true;
  }
  const bool classIs = op == opIs && l == fvtClass && r == fvtClass;
  if (!classIs && (!TypesCompatible(l, lName, r, rName, script) || !OperatorFits(op, l))) {
    if (!failed) {
      failed = true;
      errorPos = node->SourcePos();
    }
  }
  TfsVarType typ = l;
  QString typeName = lName;
  if ((l == fvtInt && r == fvtFloat) || (l == fvtFloat && r == fvtInt) || (l == fvtInt && r == fvtInt && op == opDivFloat)) {
    typ = fvtFloat;
  }
  if (IsRelation(op)) {
    typ = fvtBool;
    typeName.clear();
  }
  node->SetTyp(typ);
  node->SetTypeName(typeName);
}

}  // namespace

QString TfsExpression::Finish() {
  if (TreeDepth(FRoot) > MaxDepth) {
    throw Exception(fsconst::STooComplex);
  }
  QString errorPos;
  bool failed = false;
  if (Root()) {
    Infer(Root(), FScript, errorPos, failed);
    FTyp = Root()->Typ();
    FTypeName = Root()->TypeName();
  } else {
    FTyp = fvtVariant;
    FTypeName.clear();
  }
  TfsDesignator *d = RootDesignator();
  FIsReadOnly = !d || d->IsReadOnly();
  if (failed && errorPos.isEmpty()) {
    errorPos = FSourcePos.isEmpty() ? QStringLiteral("0:0") : FSourcePos;
  }
  return errorPos;
}

TfsDesignator *TfsExpression::RootDesignator() const {
  auto *node = dynamic_cast<TfsDesignatorNode *>(Root());
  return node ? node->Designator() : nullptr;
}

TfsCustomVariable *TfsExpression::SingleItem() const {
  TfsExpressionNode *root = Root();
  if (!root || dynamic_cast<TfsOperatorNode *>(root)) {
    return nullptr;
  }
  if (auto *node = dynamic_cast<TfsDesignatorNode *>(root)) {
    TfsDesignator *d = node->Designator();
    if (d->DesignatorKind() == TfsDesignator::dkVariable) {
      return d->Step(0)->Ref;
    }
    return d;
  }
  return root;
}

QChar TfsExpression::OptimizeForTarget(TfsDesignator *target) {
  if (!target || target->DesignatorKind() != TfsDesignator::dkVariable) {
    return QChar();
  }
  auto *root = dynamic_cast<TfsOperatorNode *>(Root());
  if (!root) {
    return QChar();
  }
  QChar op;
  switch (root->Op()) {
    case opPlus:
      op = QLatin1Char('+');
      break;
    case opMinus:
      op = QLatin1Char('-');
      break;
    case opMul:
      op = QLatin1Char('*');
      break;
    case opDivFloat:
      op = QLatin1Char('/');
      break;
    default:
      return QChar();
  }
  TfsCustomVariable *var = target->Step(0)->Ref;
  auto isTarget = [var](TfsExpressionNode *node) {
    auto *d = dynamic_cast<TfsDesignatorNode *>(node);
    return d && d->Designator()->DesignatorKind() == TfsDesignator::dkVariable && d->Designator()->Step(0)->Ref == var;
  };
  TfsExpressionNode *keep = nullptr;
  if (root->Left && root->Right && isTarget(root->Left)) {
    keep = root->Right;
    root->Right = nullptr;
  } else if ((op == QLatin1Char('+') || op == QLatin1Char('*')) && root->Left && root->Right && isTarget(root->Right) &&
             var->Typ() != fvtString && var->Typ() != fvtVariant) {
    keep = root->Left;
    root->Left = nullptr;
  } else {
    return QChar();
  }
  delete root;
  FRoot->Left = keep;
  keep->Parent = FRoot;
  FCurrent = keep;
  FTyp = keep->Typ();
  FTypeName = keep->TypeName();
  return op;
}

Variant TfsExpression::GetValue() {
  TfsExpressionNode *root = FRoot->Left;
  return root ? root->GetValue() : Variant::NullValue();
}

void TfsExpression::SetValue(const Variant &value) {
  if (FIsReadOnly) {
    return;
  }
  if (TfsDesignator *d = RootDesignator()) {
    d->SetValue(value);
  }
}
