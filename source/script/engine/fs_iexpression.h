// Expressions: the flat operand-and-operator sequence of an IL `expr` turned
// into a tree by operator priority, its type inferred and checked when the
// program is built, and its value computed over Variants when it runs.
//
// Precedence, tightest first: "not" and unary minus; "*", "/", "div", "mod",
// "and", "shl", "shr"; "+", "-", "strcat", "or", "xor"; the relations and
// "in", "is". Operators of one level group from the left. In "js" and "C"
// "&&" and "||" therefore bind tighter than "==": such conditions are written
// with parentheses.
#pragma once

#include "script/engine/fs_iinterpreteritems.h"

class TfsDesignator;
class TfsSetExpression;

class TfsExpressionNode : public TfsCustomVariable {
 public:
  // What a node is, so that an operator reaches the value of a constant or
  // of a plain variable in place, without a call and without a copy.
  enum TShape : quint8 { nsOther, nsConst, nsVariable };

  explicit TfsExpressionNode(TfsVarType typ);
  ~TfsExpressionNode() override;
  // A smaller number binds tighter.
  virtual int Priority() const { return 0; }
  // Left child when empty, else right child; false when both are taken.
  bool AddNode(TfsExpressionNode *node);
  void RemoveNode(TfsExpressionNode *node);
  // The value as a condition: Boolean as it is, anything else as ToBool.
  // Relations answer without making a Boolean value.
  virtual bool IsTrue();
  TShape Shape() const { return FShape; }
  // nsVariable: the variable and its storage.
  TfsCustomVariable *StorageItem() const { return FStorage; }
  const Variant *DirectStorage() const { return FDirect; }
  // The value without a copy where it is at hand (a constant's, a plain
  // variable's own storage), else computed into temp. The reference holds
  // until the variable is next written.
  const Variant &Fetch(Variant &temp) {
    if (FShape == nsConst) {
      return FValue;
    }
    if (FShape == nsVariable && !FStorage->OnGetVarValue()) {
      return *FDirect;
    }
    temp = GetValue();
    return temp;
  }

  TfsExpressionNode *Left = nullptr;
  TfsExpressionNode *Right = nullptr;
  TfsExpressionNode *Parent = nullptr;

 protected:
  static Variant ValueOf(TfsExpressionNode *node) { return node ? node->GetValue() : Variant::NullValue(); }
  static const Variant &FetchOf(TfsExpressionNode *node, Variant &temp) {
    if (!node) {
      temp = Variant::NullValue();
      return temp;
    }
    return node->Fetch(temp);
  }

  TShape FShape = nsOther;
  TfsCustomVariable *FStorage = nullptr;  // nsVariable: the variable
  const Variant *FDirect = nullptr;       // nsVariable: its storage
};

// A constant.
class TfsOperandNode : public TfsExpressionNode {
 public:
  explicit TfsOperandNode(const Variant &value);
  Variant GetValue() override { return FValue; }
};

// A designator (owned).
class TfsDesignatorNode : public TfsExpressionNode {
 public:
  explicit TfsDesignatorNode(TfsDesignator *designator);
  ~TfsDesignatorNode() override;
  Variant GetValue() override;
  TfsDesignator *Designator() const { return FDesignator; }

 private:
  TfsDesignator *FDesignator;
  TfsCustomVariable *FVariable;  // the variable of a plain variable designator
  // The designators read without the call through their own GetValue.
  enum TDirect : quint8 { dNone, dArrayElement, dProcCall, dMethodCall };
  TDirect FDirectKind = dNone;
};

// A set constructor (owned).
class TfsSetNode : public TfsExpressionNode {
 public:
  explicit TfsSetNode(TfsSetExpression *set);
  ~TfsSetNode() override;
  Variant GetValue() override;
  TfsSetExpression *Set() const { return FSet; }

 private:
  TfsSetExpression *FSet;
};

// Operator numbers (the order of the IL's operator texts).
enum TfsOperatorNumber : quint8 {
  opNone,
  opGreat,
  opLess,
  opLessEq,
  opGreatEq,
  opNonEq,
  opEq,
  opPlus,
  opMinus,
  opOr,
  opXor,
  opMul,
  opDivFloat,
  opDivInt,
  opMod,
  opAnd,
  opShl,
  opShr,
  opLeftBracket,
  opRightBracket,
  opNot,
  opUnMinus,
  opIn,
  opIs,
  opStrCat,
};

// A relation between two Integers (opGreat to opEq), as the general
// comparison answers it.
template <TfsOperatorNumber Op>
inline bool IntegerHolds(int a, int b) {
  static_assert(Op >= opGreat && Op <= opEq);
  switch (Op) {
    case opGreat:
      return a > b;
    case opLess:
      return a < b;
    case opLessEq:
      return a <= b;
    case opGreatEq:
      return a >= b;
    case opEq:
      return a == b;
    default:
      return a != b;
  }
}

class TfsOperatorNode : public TfsExpressionNode {
 public:
  explicit TfsOperatorNode(TfsOperatorNumber op);
  int Priority() const override { return FPriority; }
  TfsOperatorNumber Op() const { return FOp; }
  bool IsUnary() const { return FOp == opNot || FOp == opUnMinus; }
  bool BoolOperands = false;  // both operands Boolean (set when finished)

 private:
  TfsOperatorNumber FOp;
  int FPriority;
};

// The operator node of an IL operator text; nullptr for an unknown text.
TfsOperatorNode *fsNewOperatorNode(const QString &text);

class TfsExpression : public TfsCustomExpression {
 public:
  explicit TfsExpression(TfsScript *script);
  ~TfsExpression() override;

  // Each raises Exception(SInvalidIL) when the sequence cannot form a tree.
  void AddConst(const Variant &value);
  void AddDesignator(TfsDesignator *designator);
  void AddSet(TfsSetExpression *set);
  void AddOperator(const QString &text);
  // Infers the types; gives the source position of the first node whose
  // operands do not fit, empty when the types fit. Raises STooComplex for a
  // tree deeper than MaxDepth.
  QString Finish();
  // For `x := x op e`: the expression becomes e and the result is op ('+',
  // '-', '*', '/'); QChar() when nothing folds.
  QChar OptimizeForTarget(TfsDesignator *target);

  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  // The value as a condition (TfsExpressionNode::IsTrue) and in place
  // (TfsExpressionNode::Fetch).
  bool IsTrue() { return FRoot->Left ? FRoot->Left->IsTrue() : EmptyIsTrue(); }
  // GetValue without the call through the expression itself.
  Variant Value() {
    TfsExpressionNode *root = FRoot->Left;
    if (!root) {
      return Variant::NullValue();
    }
    if (root->Shape() == TfsExpressionNode::nsConst) {
      return root->StoredValue();
    }
    if (root->Shape() == TfsExpressionNode::nsVariable && !root->StorageItem()->OnGetVarValue()) {
      return *root->DirectStorage();
    }
    return root->GetValue();
  }
  const Variant &Fetch(Variant &temp) {
    if (TfsExpressionNode *root = FRoot->Left) {
      return root->Fetch(temp);
    }
    temp = Variant::NullValue();
    return temp;
  }
  // The operand node of a one-operand expression (for a plain variable
  // designator, the variable itself), else nullptr.
  TfsCustomVariable *SingleItem() const;
  TfsDesignator *RootDesignator() const;
  // The top node of the tree, nullptr for an empty expression.
  TfsExpressionNode *RootNode() const { return FRoot->Left; }

  const QString &Source() const { return FSource; }
  void SetSource(const QString &source) { FSource = source; }
  void SetCurrentPos(const QString &pos) { FCurrentPos = pos; }

  static constexpr int MaxDepth = 10000;

 private:
  void AddOperand(TfsExpressionNode *node);
  static bool EmptyIsTrue();
  TfsExpressionNode *Root() const { return FRoot->Left; }

  TfsExpressionNode *FRoot;  // the opNone node
  TfsExpressionNode *FCurrent;
  TfsScript *FScript;
  QString FSource;
  QString FCurrentPos;
};
