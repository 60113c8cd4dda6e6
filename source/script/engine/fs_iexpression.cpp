// Expressions: tree building by priority, type inference, folding for
// compound assignments, evaluation.
#include "script/engine/fs_iexpression.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_iinterpreterrun.h"
#include "script/engine/fs_itoolsdecl.h"

namespace {

using fsconst::RaiseInvalidIL;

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

bool IsRelation(TfsOperatorNumber op) {
  return PriorityOf(op) == 4;
}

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

bool Truth(const Variant &v) {
  return v.Kind() == Variant::vkBoolean ? v.AsBoolean() : v.ToBool();
}
bool TruthOf(TfsExpressionNode *node) {
  return node ? node->IsTrue() : Truth(Variant::NullValue());
}

template <TfsOperatorNumber OpNumber>
class TBinaryNode final : public TfsOperatorNode {
 public:
  TBinaryNode() : TfsOperatorNode(OpNumber) {}
  Variant GetValue() override;
  bool IsTrue() override { return TfsOperatorNode::IsTrue(); }

 private:
  // The operands, in place where that is safe: the left one is copied
  // first when the right one may run code that changes it.
  struct TOperands {
    Variant LeftTemp, RightTemp;
    const Variant &L, &R;
    explicit TOperands(TBinaryNode *n)
        : L(n->Left && n->Left->Shape() == nsVariable && (!n->Right || n->Right->Shape() == nsOther)
                ? (LeftTemp = n->Left->GetValue())
                : FetchOf(n->Left, LeftTemp)),
          R(FetchOf(n->Right, RightTemp)) {}
  };
  // The relations: the answer as a plain bool.
  bool Relation();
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
bool TBinaryNode<opNone>::IsTrue() {
  return TruthOf(Left);
}
template <>
bool TBinaryNode<opLeftBracket>::IsTrue() {
  return TruthOf(Left);
}
template <>
bool TBinaryNode<opRightBracket>::IsTrue() {
  return TruthOf(Left);
}

template <>
bool TBinaryNode<opGreat>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() > o.R.AsInteger();
  }
  return VarCompareValue(o.L, o.R) == vrGreaterThan;
}
template <>
bool TBinaryNode<opLess>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() < o.R.AsInteger();
  }
  return VarCompareValue(o.L, o.R) == vrLessThan;
}
template <>
bool TBinaryNode<opLessEq>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() <= o.R.AsInteger();
  }
  const TVariantRelationship rel = VarCompareValue(o.L, o.R);
  return rel == vrLessThan || rel == vrEqual;
}
template <>
bool TBinaryNode<opGreatEq>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() >= o.R.AsInteger();
  }
  const TVariantRelationship rel = VarCompareValue(o.L, o.R);
  return rel == vrGreaterThan || rel == vrEqual;
}
template <>
bool TBinaryNode<opEq>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() == o.R.AsInteger();
  }
  return VarEquals(o.L, o.R);
}
template <>
bool TBinaryNode<opNonEq>::Relation() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return o.L.AsInteger() != o.R.AsInteger();
  }
  return !VarEquals(o.L, o.R);
}

#define QD_RELATION(op)                 \
  template <>                           \
  Variant TBinaryNode<op>::GetValue() { \
    return Variant(Relation());         \
  }                                     \
  template <>                           \
  bool TBinaryNode<op>::IsTrue() {      \
    return Relation();                  \
  }
QD_RELATION(opGreat)
QD_RELATION(opLess)
QD_RELATION(opLessEq)
QD_RELATION(opGreatEq)
QD_RELATION(opEq)
QD_RELATION(opNonEq)
#undef QD_RELATION

template <>
Variant TBinaryNode<opPlus>::GetValue() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return FromInt64(static_cast<qint64>(o.L.AsInteger()) + o.R.AsInteger());
  }
  return VarAdd(o.L, o.R);
}
template <>
Variant TBinaryNode<opStrCat>::GetValue() {
  const TOperands o(this);
  if (o.L.IsText()) {
    return Variant(VarToStr(o.L) + VarToStr(o.R));
  }
  return VarAdd(o.L, o.R);
}
template <>
Variant TBinaryNode<opMinus>::GetValue() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return FromInt64(static_cast<qint64>(o.L.AsInteger()) - o.R.AsInteger());
  }
  return VarSub(o.L, o.R);
}
template <>
Variant TBinaryNode<opMul>::GetValue() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return FromInt64(static_cast<qint64>(o.L.AsInteger()) * o.R.AsInteger());
  }
  return VarMul(o.L, o.R);
}
template <>
Variant TBinaryNode<opDivFloat>::GetValue() {
  const TOperands o(this);
  return VarDiv(o.L, o.R);
}
template <>
Variant TBinaryNode<opDivInt>::GetValue() {
  const TOperands o(this);
  return VarIntDiv(o.L, o.R);
}
template <>
Variant TBinaryNode<opMod>::GetValue() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R) && o.R.AsInteger() != 0 && o.R.AsInteger() != -1) {
    return Variant(o.L.AsInteger() % o.R.AsInteger());
  }
  return VarMod(o.L, o.R);
}
template <>
Variant TBinaryNode<opXor>::GetValue() {
  const TOperands o(this);
  if (BothIntegers(o.L, o.R)) {
    return Variant(o.L.AsInteger() ^ o.R.AsInteger());
  }
  return VarXor(o.L, o.R);
}
template <>
Variant TBinaryNode<opShl>::GetValue() {
  const TOperands o(this);
  return VarShl(o.L, o.R);
}
template <>
Variant TBinaryNode<opShr>::GetValue() {
  const TOperands o(this);
  return VarShr(o.L, o.R);
}
template <>
Variant TBinaryNode<opNot>::GetValue() {
  Variant temp;
  return VarNot(FetchOf(Left, temp));
}
template <>
Variant TBinaryNode<opUnMinus>::GetValue() {
  Variant temp;
  const Variant &l = FetchOf(Left, temp);
  if (l.Kind() == Variant::vkInteger) {
    return FromInt64(-static_cast<qint64>(l.AsInteger()));
  }
  return VarNeg(l);
}

template <>
bool TBinaryNode<opOr>::IsTrue() {
  if (BoolOperands) {
    return TruthOf(Left) || TruthOf(Right);
  }
  return TfsOperatorNode::IsTrue();
}
template <>
Variant TBinaryNode<opOr>::GetValue() {
  if (BoolOperands) {
    return Variant(IsTrue());
  }
  return VarOr(ValueOf(Left), ValueOf(Right));
}

template <>
bool TBinaryNode<opAnd>::IsTrue() {
  if (BoolOperands) {
    return TruthOf(Left) && TruthOf(Right);
  }
  return TfsOperatorNode::IsTrue();
}

template <>
Variant TBinaryNode<opAnd>::GetValue() {
  if (BoolOperands) {
    return Variant(IsTrue());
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

// ---- operators specialised by the shape of their operands ----
//
// Once a tree is complete, the operators with an integer fast path are
// replaced by nodes made for the shapes of their two operands (a constant,
// a plain variable, any other node), so that the common cases read both
// values in place with no test of the shape and no temporary. The values
// and the order of evaluation are those of TBinaryNode.

enum TWay : quint8 { wNode, wConst, wVariable };

TWay WayOf(const TfsExpressionNode *node) {
  switch (node->Shape()) {
    case TfsExpressionNode::nsConst:
      return wConst;
    case TfsExpressionNode::nsVariable:
      return wVariable;
    default:
      return wNode;
  }
}

// One operand. Copy: a variable read before the other operand runs code
// that may change it.
template <TWay W, bool Copy>
struct TSlot;
template <bool Copy>
struct TSlot<wConst, Copy> {
  explicit TSlot(TfsExpressionNode *node) : Value(&node->StoredValue()) {}
  const Variant *Value;
};
template <>
struct TSlot<wNode, false> {
  explicit TSlot(TfsExpressionNode *node) : Temp(node->GetValue()), Value(&Temp) {}
  Variant Temp;
  const Variant *Value;
};
// The variable's own storage; the value is held here only when a value
// event gives it, so that the common read makes and destroys no value.
template <>
struct TSlot<wVariable, false> {
  explicit TSlot(TfsExpressionNode *node) : Value(node->DirectStorage()) {
    if (node->StorageItem()->OnGetVarValue()) [[unlikely]] {
      new (&Temp) Variant(node->GetValue());
      Value = &Temp;
    }
  }
  ~TSlot() {
    if (Value == &Temp) [[unlikely]] {
      std::destroy_at(&Temp);
    }
  }
  TSlot(const TSlot &) = delete;
  TSlot &operator=(const TSlot &) = delete;
  union {
    Variant Temp;
  };
  const Variant *Value;
};
template <>
struct TSlot<wVariable, true> {
  explicit TSlot(TfsExpressionNode *node)
      : Temp(node->StorageItem()->OnGetVarValue() ? node->GetValue() : *node->DirectStorage()), Value(&Temp) {}
  Variant Temp;
  const Variant *Value;
};

constexpr bool IsRelationOp(TfsOperatorNumber op) {
  return op == opGreat || op == opLess || op == opLessEq || op == opGreatEq || op == opEq || op == opNonEq;
}

template <TfsOperatorNumber Op>
bool Compare(const Variant &l, const Variant &r) {
  if (BothIntegers(l, r)) {
    return IntegerHolds<Op>(l.AsInteger(), r.AsInteger());
  }
  switch (Op) {
    case opGreat:
      return VarCompareValue(l, r) == vrGreaterThan;
    case opLess:
      return VarCompareValue(l, r) == vrLessThan;
    case opLessEq: {
      const TVariantRelationship rel = VarCompareValue(l, r);
      return rel == vrLessThan || rel == vrEqual;
    }
    case opGreatEq: {
      const TVariantRelationship rel = VarCompareValue(l, r);
      return rel == vrGreaterThan || rel == vrEqual;
    }
    case opEq:
      return VarEquals(l, r);
    default:
      return !VarEquals(l, r);
  }
}

template <TfsOperatorNumber Op>
Variant Arith(const Variant &l, const Variant &r) {
  if (BothIntegers(l, r)) {
    const qint64 a = l.AsInteger(), b = r.AsInteger();
    switch (Op) {
      case opPlus:
        return FromInt64(a + b);
      case opMinus:
        return FromInt64(a - b);
      case opMul:
        return FromInt64(a * b);
      case opXor:
        return Variant(static_cast<int>(a ^ b));
      default:  // opMod
        if (b != 0 && b != -1) {
          return Variant(static_cast<int>(a % b));
        }
        break;
    }
  }
  switch (Op) {
    case opPlus:
      return VarAdd(l, r);
    case opMinus:
      return VarSub(l, r);
    case opMul:
      return VarMul(l, r);
    case opXor:
      return VarXor(l, r);
    default:
      return VarMod(l, r);
  }
}

// Two Integers: whether the answer is an Integer operation's (false where
// the general operation decides, a modulus by 0 or -1), and that answer.
template <TfsOperatorNumber Op>
inline bool IntegerFits(int b) {
  return Op != opMod || (b != 0 && b != -1);
}
template <TfsOperatorNumber Op>
inline Variant IntegerResult(int a, int b) {
  if constexpr (IsRelationOp(Op)) {
    return Variant(IntegerHolds<Op>(a, b));
  }
  switch (Op) {
    case opPlus:
      return FromInt64(qint64(a) + b);
    case opMinus:
      return FromInt64(qint64(a) - b);
    case opMul:
      return FromInt64(qint64(a) * b);
    case opXor:
      return Variant(a ^ b);
    default:  // opMod
      return Variant(a % b);
  }
}

// A constant's value, or a plain variable's storage while no value event
// gives it; nullptr for a variable with a value event.
template <TWay W>
inline const Variant *InPlace(TfsExpressionNode *node) {
  if constexpr (W == wConst) {
    return &node->StoredValue();
  } else {
    return node->StorageItem()->OnGetVarValue() ? nullptr : node->DirectStorage();
  }
}

template <TfsOperatorNumber OpNumber, TWay L, TWay R>
class TShapedNode final : public TfsOperatorNode {
 public:
  TShapedNode() : TfsOperatorNode(OpNumber) {}
  Variant GetValue() override { return Run<false>(); }
  bool IsTrue() override {
    if constexpr (IsRelationOp(OpNumber)) {
      return Run<true>();
    } else {
      return Truth(GetValue());
    }
  }

 private:
  // AsBool: a relation's answer as a plain bool, for a condition.
  template <bool AsBool>
  using TAnswer = std::conditional_t<AsBool, bool, Variant>;

  // Two Integers are answered at once, with the operands read as the
  // general path reads them (the left one first, a variable before the
  // right operand runs); anything else goes to the general path, before
  // any operand has run or with the values already read.
  template <bool AsBool>
  TAnswer<AsBool> Run() {
    if constexpr (L != wNode && R != wNode) {
      const Variant *l = InPlace<L>(Left);
      const Variant *r = InPlace<R>(Right);
      if (l && r && BothIntegers(*l, *r) && IntegerFits<OpNumber>(r->AsInteger())) [[likely]] {
        return Answer<AsBool>(l->AsInteger(), r->AsInteger());
      }
      return General<AsBool>();
    } else if constexpr (L != wNode) {
      const Variant *l = InPlace<L>(Left);
      if (!l || l->Kind() != Variant::vkInteger) [[unlikely]] {
        return General<AsBool>();
      }
      const int a = l->AsInteger();
      const Variant r = Right->GetValue();
      if (r.Kind() == Variant::vkInteger && IntegerFits<OpNumber>(r.AsInteger())) [[likely]] {
        return Answer<AsBool>(a, r.AsInteger());
      }
      return Finish<AsBool>(Variant(a), r);
    } else {
      const Variant l = Left->GetValue();
      if constexpr (R == wNode) {
        const Variant r = Right->GetValue();
        if (BothIntegers(l, r) && IntegerFits<OpNumber>(r.AsInteger())) [[likely]] {
          return Answer<AsBool>(l.AsInteger(), r.AsInteger());
        }
        return Finish<AsBool>(l, r);
      } else {
        const Variant *r = InPlace<R>(Right);
        if (!r) [[unlikely]] {
          return Finish<AsBool>(l, Right->GetValue());
        }
        if (BothIntegers(l, *r) && IntegerFits<OpNumber>(r->AsInteger())) [[likely]] {
          return Answer<AsBool>(l.AsInteger(), r->AsInteger());
        }
        return Finish<AsBool>(l, *r);
      }
    }
  }
  template <bool AsBool>
  static TAnswer<AsBool> Answer(int a, int b) {
    if constexpr (AsBool) {
      return IntegerHolds<OpNumber>(a, b);
    } else {
      return IntegerResult<OpNumber>(a, b);
    }
  }
  // The general path over the values read.
  template <bool AsBool>
  static TAnswer<AsBool> Finish(const Variant &l, const Variant &r) {
    if constexpr (AsBool) {
      return Compare<OpNumber>(l, r);
    } else if constexpr (IsRelationOp(OpNumber)) {
      return Variant(Compare<OpNumber>(l, r));
    } else {
      return Arith<OpNumber>(l, r);
    }
  }
  // The general path from the start.
  template <bool AsBool>
  [[gnu::noinline]] TAnswer<AsBool> General() {
    TSlot<L, L == wVariable && R == wNode> l(Left);
    TSlot<R, false> r(Right);
    return Finish<AsBool>(*l.Value, *r.Value);
  }
};

template <TfsOperatorNumber Op>
TfsOperatorNode *NewShaped(TWay l, TWay r) {
  switch (l * 3 + r) {
    case wNode * 3 + wNode:
      return new TShapedNode<Op, wNode, wNode>;
    case wNode * 3 + wConst:
      return new TShapedNode<Op, wNode, wConst>;
    case wNode * 3 + wVariable:
      return new TShapedNode<Op, wNode, wVariable>;
    case wConst * 3 + wNode:
      return new TShapedNode<Op, wConst, wNode>;
    case wConst * 3 + wConst:
      return new TShapedNode<Op, wConst, wConst>;
    case wConst * 3 + wVariable:
      return new TShapedNode<Op, wConst, wVariable>;
    case wVariable * 3 + wNode:
      return new TShapedNode<Op, wVariable, wNode>;
    case wVariable * 3 + wConst:
      return new TShapedNode<Op, wVariable, wConst>;
    default:
      return new TShapedNode<Op, wVariable, wVariable>;
  }
}

TfsOperatorNode *NewShapedNode(TfsOperatorNumber op, TWay l, TWay r) {
  switch (op) {
    case opGreat:
      return NewShaped<opGreat>(l, r);
    case opLess:
      return NewShaped<opLess>(l, r);
    case opLessEq:
      return NewShaped<opLessEq>(l, r);
    case opGreatEq:
      return NewShaped<opGreatEq>(l, r);
    case opEq:
      return NewShaped<opEq>(l, r);
    case opNonEq:
      return NewShaped<opNonEq>(l, r);
    case opPlus:
      return NewShaped<opPlus>(l, r);
    case opMinus:
      return NewShaped<opMinus>(l, r);
    case opMul:
      return NewShaped<opMul>(l, r);
    case opMod:
      return NewShaped<opMod>(l, r);
    case opXor:
      return NewShaped<opXor>(l, r);
    default:
      return nullptr;
  }
}

// A chain of "+" grouped from the left, ((p0 + p1) + p2) + ..., with the
// value and the order of evaluation of that tree: the parts are evaluated
// in order, and while every value is a String their join is put off, so
// that texts joined piece by piece are made in one allocation. The first
// value that is no String joins what came before and the rest is added pair
// by pair, as the tree adds it.
class TConcatNode final : public TfsOperatorNode {
 public:
  TConcatNode() : TfsOperatorNode(opPlus) {}
  ~TConcatNode() override {
    for (TfsExpressionNode *part : FParts) {
      delete part;
    }
  }
  // Takes the parts (owned); a part may be read in place when no later part
  // can run code that changes it.
  void SetParts(std::vector<TfsExpressionNode *> parts) {
    FParts = std::move(parts);
    FInPlaceFrom = static_cast<int>(FParts.size());
    while (FInPlaceFrom > 0 && FParts[static_cast<size_t>(FInPlaceFrom - 1)]->Shape() != nsOther) {
      --FInPlaceFrom;
    }
    // The part before the simple tail may be read in place too.
    if (FInPlaceFrom > 0) {
      --FInPlaceFrom;
    }
    for (TfsExpressionNode *part : FParts) {
      part->Parent = this;
    }
  }
  const std::vector<TfsExpressionNode *> &Parts() const { return FParts; }
  // Leaves the parts to their new owner.
  void ReleaseParts() { FParts.clear(); }

  Variant GetValue() override {
    const int n = static_cast<int>(FParts.size());
    Variant temp;
    const Variant *first = PartRef(0, temp);
    if (first->Kind() != Variant::vkString) {
      // Numbers and the rest: pair by pair at once.
      Variant acc = first == &temp ? std::move(temp) : *first;
      for (int k = 1; k < n; ++k) {
        Variant next;
        acc = Arith<opPlus>(acc, *PartRef(k, next));
      }
      return acc;
    }
    TfsValueList owned;  // the values computed or copied; never grows past n
    owned.reserve(n);
    const Variant *small[16];
    std::vector<const Variant *> large;
    const Variant **texts = small;
    if (n > 16) {
      large.resize(static_cast<size_t>(n));
      texts = large.data();
    }
    if (first == &temp) {
      owned.emplace_back(std::move(temp));
      first = &owned[owned.size() - 1];
    }
    texts[0] = first;
    int k = 1;
    const Variant *v = nullptr;
    for (; k < n; ++k) {
      v = Part(k, owned);
      if (v->Kind() != Variant::vkString) {
        break;
      }
      texts[k] = v;
    }
    if (k == n) {
      return Join(texts, n);
    }
    // The first value that is no String: the texts before it joined, then
    // the rest pair by pair.
    Variant acc = Arith<opPlus>(Join(texts, k), *v);
    for (++k; k < n; ++k) {
      Variant next;
      acc = Arith<opPlus>(acc, *PartRef(k, next));
    }
    return acc;
  }

 private:
  // Part k's value: in place when that is safe, else computed into temp.
  const Variant *PartRef(int k, Variant &temp) {
    TfsExpressionNode *part = FParts[static_cast<size_t>(k)];
    if (k >= FInPlaceFrom && part->Shape() != nsOther) {
      return &part->Fetch(temp);
    }
    temp = part->GetValue();
    return &temp;
  }
  // The same, kept in owned when it is no value in place.
  const Variant *Part(int k, TfsValueList &owned) {
    TfsExpressionNode *part = FParts[static_cast<size_t>(k)];
    if (k >= FInPlaceFrom && part->Shape() != nsOther) {
      Variant temp;
      const Variant &value = part->Fetch(temp);
      if (&value != &temp) {
        return &value;
      }
      owned.emplace_back(std::move(temp));
    } else {
      owned.emplace_back(part->GetValue());
    }
    return &owned[owned.size() - 1];
  }
  // The Strings joined in one allocation.
  static Variant Join(const Variant *const *texts, int count) {
    if (count == 1) {
      return *texts[0];
    }
    return VarJoinTexts(texts, count);
  }

  std::vector<TfsExpressionNode *> FParts;
  int FInPlaceFrom = 0;
};

// The parts of a "+" whose left operand is a chain of "+" already.
bool ChainParts(TfsExpressionNode *node, std::vector<TfsExpressionNode *> &parts) {
  auto *left = dynamic_cast<TfsOperatorNode *>(node->Left);
  if (!left || left->Op() != opPlus || !node->Right) {
    return false;
  }
  if (auto *chain = dynamic_cast<TConcatNode *>(left)) {
    parts = chain->Parts();
  } else if (left->Left && left->Right) {
    parts = {left->Left, left->Right};
  } else {
    return false;
  }
  parts.push_back(node->Right);
  // Only chains that build texts: one part at least is a text constant or
  // typed as a text. Chains of numbers stay pairs of shaped nodes.
  return std::any_of(parts.begin(), parts.end(), [](const TfsExpressionNode *part) {
    return (part->Shape() == TfsExpressionNode::nsConst && part->StoredValue().IsText()) || part->Typ() == fvtString ||
           part->Typ() == fvtChar;
  });
}

// Replaces the operators of the tree under node, children first; gives the
// node that takes node's place.
TfsExpressionNode *Specialize(TfsExpressionNode *node) {
  if (node->Left) {
    node->Left = Specialize(node->Left);
    node->Left->Parent = node;
  }
  if (node->Right) {
    node->Right = Specialize(node->Right);
    node->Right->Parent = node;
  }
  auto *op = dynamic_cast<TfsOperatorNode *>(node);
  if (!op || !node->Left || !node->Right) {
    return node;
  }
  std::vector<TfsExpressionNode *> parts;
  if (op->Op() == opPlus && ChainParts(node, parts)) {
    auto *chain = new TConcatNode;
    // The left chain gives up its parts to the new one.
    auto *left = node->Left;
    if (auto *oldChain = dynamic_cast<TConcatNode *>(left)) {
      oldChain->ReleaseParts();
    } else {
      left->Left = nullptr;
      left->Right = nullptr;
    }
    delete left;
    node->Left = nullptr;
    node->Right = nullptr;
    chain->SetParts(std::move(parts));
    chain->Parent = node->Parent;
    chain->SetTyp(node->Typ());
    chain->SetTypeName(node->TypeName());
    chain->SetSourcePos(node->SourcePos());
    delete node;
    return chain;
  }
  TfsOperatorNode *shaped = NewShapedNode(op->Op(), WayOf(node->Left), WayOf(node->Right));
  if (!shaped) {
    return node;
  }
  shaped->Left = node->Left;
  shaped->Right = node->Right;
  shaped->Left->Parent = shaped;
  shaped->Right->Parent = shaped;
  shaped->Parent = node->Parent;
  shaped->SetTyp(node->Typ());
  shaped->SetTypeName(node->TypeName());
  shaped->SetSourcePos(node->SourcePos());
  shaped->BoolOperands = op->BoolOperands;
  node->Left = nullptr;
  node->Right = nullptr;
  delete node;
  return shaped;
}

// "x is TSomeClass". The answer is kept by the object's class: the class
// tree does not change while a script runs, and no name is looked up again.
class TIsNode final : public TfsOperatorNode {
 public:
  TIsNode() : TfsOperatorNode(opIs) {}
  Variant GetValue() override { return Variant(IsTrue()); }
  bool IsTrue() override {
    const Variant l = ValueOf(Left);
    auto *node = dynamic_cast<TfsDesignatorNode *>(Right);
    if (!node || node->Designator()->Count() < 1 || l.Kind() != Variant::vkInteger) {
      return false;
    }
    TfsCustomVariable *target = node->Designator()->Step(0)->Ref;
    const TObjectRef object = HandleTable::Lookup(l.AsInteger());
    if (!object || !target || target->Kind() != TfsItemKind::Class) {
      return false;
    }
    const QString className = object->ClassName();
    return FAnswers.Get(className, [&] {
      auto *targetClass = static_cast<TfsClassVariable *>(target);
      if (TfsClassVariable *cls = node->Designator()->Prog()->FindClass(className)) {
        return cls->InheritsFrom(targetClass);
      }
      return className.compare(targetClass->Name(), Qt::CaseInsensitive) == 0;
    });
  }

 private:
  TfsClassCache<bool> FAnswers;
};

}  // namespace

// ---- nodes ----

TfsExpressionNode::TfsExpressionNode(TfsVarType typ) : TfsCustomVariable(QString(), typ, QString()) {
  FKind = TfsItemKind::Operand;
}

bool TfsExpressionNode::IsTrue() {
  return Truth(GetValue());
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

TfsOperandNode::TfsOperandNode(const Variant &value) : TfsExpressionNode(TypeOfValue(value)) {
  FValue = value;
  FShape = nsConst;
}

TfsDesignatorNode::TfsDesignatorNode(TfsDesignator *designator)
    : TfsExpressionNode(designator->Typ()), FDesignator(designator), FVariable(nullptr) {
  FTypeName = designator->TypeName();
  if (designator->DesignatorKind() == TfsDesignator::dkVariable) {
    FVariable = designator->Step(0)->Ref;
    if (const Variant *storage = fsDirectStorage(FVariable)) {
      FShape = nsVariable;
      FStorage = FVariable;
      FDirect = storage;
    }
  }
  if (dynamic_cast<TfsArrayDesignator *>(designator)) {
    FDirectKind = dArrayElement;
  } else if (dynamic_cast<TfsProcCallDesignator *>(designator)) {
    FDirectKind = dProcCall;
  } else if (dynamic_cast<TfsMethodCallDesignator *>(designator)) {
    FDirectKind = dMethodCall;
  }
}

TfsDesignatorNode::~TfsDesignatorNode() {
  delete FDesignator;
}

Variant TfsDesignatorNode::GetValue() {
  if (FShape == nsVariable && !FStorage->OnGetVarValue()) {
    return *FDirect;
  }
  if (FVariable) {
    return FVariable->GetValue();
  }
  switch (FDirectKind) {
    case dArrayElement:
      return static_cast<TfsArrayDesignator *>(FDesignator)->TfsArrayDesignator::GetValue();
    case dProcCall:
      return static_cast<TfsProcCallDesignator *>(FDesignator)->TfsProcCallDesignator::GetValue();
    case dMethodCall:
      return static_cast<TfsMethodCallDesignator *>(FDesignator)->TfsMethodCallDesignator::GetValue();
    case dNone:
      break;
  }
  return FDesignator->GetValue();
}

TfsSetNode::TfsSetNode(TfsSetExpression *set) : TfsExpressionNode(fvtVariant), FSet(set) {}

TfsSetNode::~TfsSetNode() {
  delete FSet;
}

Variant TfsSetNode::GetValue() {
  return FSet->GetValue();
}

TfsOperatorNode::TfsOperatorNode(TfsOperatorNumber op)
    : TfsExpressionNode(fvtVariant), FOp(op), FPriority(PriorityOf(op)) {
  FKind = TfsItemKind::Custom;
}

TfsOperatorNode *fsNewOperatorNode(const QString &text) {
  static const QHash<QString, TfsOperatorNumber> ops = {
      {QStringLiteral(">"), opGreat},         {QStringLiteral("<"), opLess},         {QStringLiteral("<="), opLessEq},
      {QStringLiteral(">="), opGreatEq},      {QStringLiteral("<>"), opNonEq},       {QStringLiteral("="), opEq},
      {QStringLiteral("+"), opPlus},          {QStringLiteral("strcat"), opStrCat},  {QStringLiteral("-"), opMinus},
      {QStringLiteral("or"), opOr},           {QStringLiteral("xor"), opXor},        {QStringLiteral("*"), opMul},
      {QStringLiteral("/"), opDivFloat},      {QStringLiteral("div"), opDivInt},     {QStringLiteral("mod"), opMod},
      {QStringLiteral("and"), opAnd},         {QStringLiteral("shl"), opShl},        {QStringLiteral("shr"), opShr},
      {QStringLiteral("("), opLeftBracket},   {QStringLiteral(")"), opRightBracket}, {QStringLiteral("not"), opNot},
      {QStringLiteral("unminus"), opUnMinus}, {QStringLiteral("in"), opIn},          {QStringLiteral("is"), opIs},
  };
  auto it = ops.find(text.toLower());
  if (it == ops.end()) {
    return nullptr;
  }
  switch (it.value()) {
    // One case per operator, kept as written: the formatter lays the macro
    // list out differently on every pass.
    // clang-format off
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
    // clang-format on
  }
  return nullptr;
}

// ---- TfsExpression ----

TfsExpression::TfsExpression(TfsScript *script)
    : TfsCustomExpression(fvtVariant, QString()), FRoot(new TBinaryNode<opNone>), FCurrent(FRoot), FScript(script) {}

TfsExpression::~TfsExpression() {
  delete FRoot;
}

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

void TfsExpression::AddConst(const Variant &value) {
  AddOperand(new TfsOperandNode(value));
}

void TfsExpression::AddDesignator(TfsDesignator *designator) {
  AddOperand(new TfsDesignatorNode(designator));
}

void TfsExpression::AddSet(TfsSetExpression *set) {
  AddOperand(new TfsSetNode(set));
}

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
  if ((l == fvtInt && r == fvtFloat) || (l == fvtFloat && r == fvtInt) ||
      (l == fvtInt && r == fvtInt && op == opDivFloat)) {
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
  if (!failed && Root()) {
    FRoot->Left = Specialize(Root());
    FRoot->Left->Parent = FRoot;
    FCurrent = FRoot->Left;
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

bool TfsExpression::EmptyIsTrue() {
  return Truth(Variant::NullValue());
}

void TfsExpression::SetValue(const Variant &value) {
  if (FIsReadOnly) {
    return;
  }
  if (TfsDesignator *d = RootDesignator()) {
    d->SetValue(value);
  }
}
