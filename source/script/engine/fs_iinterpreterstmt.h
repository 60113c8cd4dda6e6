// Statements and designators: the tree the builder makes from the
// intermediate form, and how it runs. A designator is a chain of steps
// (variable, function, class, property, method, array or string element)
// evaluated from left to right; every name in it was resolved when the
// program was built, except the members of values whose type is known only
// at run time (Variant values), which are bound by the value's kind and
// cached per class.
#pragma once

#include <memory>

#include "script/engine/fs_iexpression.h"
#include "script/engine/fs_iinterpreteritems.h"
#include "script/engine/fs_iinterpreterrun.h"

class TfsExpression;
class TfsSetExpression;
class TfsDesignator;
class TfsArrayDesignator;

class TfsStatement : public TfsItemList {
 public:
  TfsStatement(TfsScript *program, const QString &sourcePos, const QString &unitName);
  // A plain statement is a block: its children run in order while the
  // script is not stopped; it leaves after a child that set break, continue
  // or exit, and the flags stay set for the enclosing statement.
  virtual void Execute();

  TfsScript *Prog() const { return FProgram; }
  const QString &SourcePos() const { return FSourcePos; }
  const QString &UnitName() const { return FUnitName; }
  TfsStatement *Statement(int index) const { return static_cast<TfsStatement *>(Item(index)); }
  // The children as Execute runs them, a lone child without the loop (the
  // bodies of loops and branches).
  inline void ExecuteChildren();

 protected:
  // The run-line event, then the stop test: false when the script stops.
  bool RunLine();

  TfsScript *FProgram;
  QString FSourcePos;
  QString FUnitName;
};

class TfsAssignmentStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsAssignmentStmt() override;
  void Execute() override;
  // Takes both (owned).
  void SetParts(TfsDesignator *designator, TfsExpression *expression);
  // After building: a plain variable target and a one-operand expression
  // are used directly.
  void Optimize();
  // A plain variable target written in place (Item nullptr for others).
  const TfsDirectStore &Store() const { return FStore; }
  TfsExpression *Expression() const { return FExpression; }

 protected:
  TfsDesignator *FDesignator = nullptr;
  TfsExpression *FExpression = nullptr;
  TfsCustomVariable *FVar = nullptr;
  TfsCustomVariable *FExpr = nullptr;
  TfsDirectStore FStore;                       // FVar when it is a plain storage item
  TfsArrayDesignator *FArrayTarget = nullptr;  // an element of an array variable
  const Variant *FConstant = nullptr;          // the value of a constant expression
};

class TfsAssignPlusStmt : public TfsAssignmentStmt {
 public:
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};
class TfsAssignMinusStmt : public TfsAssignmentStmt {
 public:
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};
class TfsAssignMulStmt : public TfsAssignmentStmt {
 public:
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};
class TfsAssignDivStmt : public TfsAssignmentStmt {
 public:
  using TfsAssignmentStmt::TfsAssignmentStmt;
  void Execute() override;
};

class TfsCallStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsCallStmt() override;
  void Execute() override;
  // modificator: empty (a call), "+" (increment) or "-" (decrement).
  void SetDesignator(TfsDesignator *designator, const QString &modificator);
  // x++ and x-- of a plain variable (Item nullptr for others).
  const TfsDirectStore &Counter() const { return FStore; }
  bool Decrement() const { return FDecrement; }

 private:
  TfsDesignator *FDesignator = nullptr;
  QString FModificator;
  bool FDecrement = false;
  TfsDirectStore FStore;  // the plain variable of x++ and x--
};

class TfsIfStmt : public TfsStatement {
 public:
  TfsIfStmt(TfsScript *program, const QString &sourcePos, const QString &unitName);
  ~TfsIfStmt() override;
  void Execute() override;
  void SetCondition(TfsExpression *condition) { FCondition = condition; }
  TfsStatement *ElseStmt() const { return FElseStmt; }

 private:
  TfsExpression *FCondition = nullptr;
  TfsStatement *FElseStmt;
};

class TfsCaseSelector : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsCaseSelector() override;
  void SetSet(TfsSetExpression *set) { FSetExpression = set; }
  bool Check(const Variant &value);

 private:
  TfsSetExpression *FSetExpression = nullptr;
};

// Own list: the selectors, in order.
class TfsCaseStmt : public TfsStatement {
 public:
  TfsCaseStmt(TfsScript *program, const QString &sourcePos, const QString &unitName);
  ~TfsCaseStmt() override;
  void Execute() override;
  void SetCondition(TfsExpression *condition) { FCondition = condition; }
  TfsStatement *ElseStmt() const { return FElseStmt; }

 private:
  TfsExpression *FCondition = nullptr;
  TfsStatement *FElseStmt;
};

class TfsRepeatStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsRepeatStmt() override;
  void Execute() override;
  void SetCondition(TfsExpression *condition, bool inverse) {
    FCondition = condition;
    FInverseCondition = inverse;
  }

 private:
  TfsExpression *FCondition = nullptr;
  bool FInverseCondition = false;
};

class TfsWhileStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsWhileStmt() override;
  void Execute() override;
  void SetCondition(TfsExpression *condition) { FCondition = condition; }

 private:
  TfsExpression *FCondition = nullptr;
};

class TfsForStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsForStmt() override;
  void Execute() override;
  void SetParts(TfsVariable *variable, TfsExpression *beginValue, TfsExpression *endValue, bool down);

 private:
  TfsVariable *FVariable = nullptr;
  TfsExpression *FBeginValue = nullptr;
  TfsExpression *FEndValue = nullptr;
  bool FDown = false;
};

class TfsVbForStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsVbForStmt() override;
  void Execute() override;
  void SetParts(TfsVariable *variable, TfsExpression *beginValue, TfsExpression *endValue, TfsExpression *step);

 private:
  TfsVariable *FVariable = nullptr;
  TfsExpression *FBeginValue = nullptr;
  TfsExpression *FEndValue = nullptr;
  TfsExpression *FStep = nullptr;
};

class TfsCppForStmt : public TfsStatement {
 public:
  TfsCppForStmt(TfsScript *program, const QString &sourcePos, const QString &unitName);
  ~TfsCppForStmt() override;
  void Execute() override;
  void SetCondition(TfsExpression *condition) { FCondition = condition; }
  TfsStatement *FirstStmt() const { return FFirstStmt; }
  TfsStatement *SecondStmt() const { return FSecondStmt; }
  // After building: recognises the counting loop (below).
  void Prepare();

 private:
  template <TfsOperatorNumber Relation>
  void RunCounting();

  TfsStatement *FFirstStmt;
  TfsExpression *FCondition = nullptr;
  TfsStatement *FSecondStmt;
  // The counting loop `v op bound; v++` (or v--, v += step, v -= step) of
  // a plain variable v against a constant or a plain variable: its test and
  // its step run in place while the values are Integers, and fall back to
  // the statements otherwise.
  TfsDirectStore FCounter;
  TfsOperatorNumber FRelation = opNone;
  const Variant *FBound = nullptr;          // the constant, or the variable's storage
  TfsCustomVariable *FBoundItem = nullptr;  // the variable (nullptr for a constant)
  const Variant *FStep = nullptr;           // nullptr: 1
  TfsCustomVariable *FStepItem = nullptr;
  bool FDownward = false;
};

// try/except (IsExcept) or try/finally. Own list: the protected statements.
class TfsTryStmt : public TfsStatement {
 public:
  TfsTryStmt(TfsScript *program, const QString &sourcePos, const QString &unitName);
  ~TfsTryStmt() override;
  void Execute() override;
  void SetExcept(bool isExcept) { FIsExcept = isExcept; }
  TfsStatement *ExceptStmt() const { return FExceptStmt; }
  // The items that receive the exception's class name and message (found
  // when the program is built); nullptr: set by name when it happens.
  void SetExceptionVariables(TfsCustomVariable *className, TfsCustomVariable *message) {
    FClassNameVar = className;
    FMessageVar = message;
  }

 private:
  bool FIsExcept = false;
  TfsStatement *FExceptStmt;
  TfsCustomVariable *FClassNameVar = nullptr;
  TfsCustomVariable *FMessageVar = nullptr;
};

class TfsBreakStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};
class TfsContinueStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};
// Own list: the assignment of a return's value, which runs first.
class TfsExitStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

// Stores the designator's value in the hidden with-variable; the body's
// member references go through that variable.
class TfsWithStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  ~TfsWithStmt() override;
  void Execute() override;
  void SetParts(TfsDesignator *designator, TfsVariable *variable) {
    FDesignator = designator;
    FVariable = variable;
  }
  TfsVariable *Variable() const { return FVariable; }

 private:
  TfsDesignator *FDesignator = nullptr;
  TfsVariable *FVariable = nullptr;
};

// How one designator step is evaluated, fixed when the program is built.
enum class TfsStepKind : quint8 {
  Value,         // read or write the item itself
  Proc,          // call a procedure declared in the source
  Method,        // call a host function, method or indexed property
  Property,      // a property of a registered class
  Class,         // a class: cast with an argument, constructor marker without
  ArrayElement,  // an element of the value so far
  StringChar,    // a character of the value so far
  Dynamic,       // a member or "[" bound by the run-time value
};

// One step of a designator with its argument expressions (owned).
class TfsDesignatorItem : public TfsItemList {
 public:
  TfsDesignatorItem(TfsCustomVariable *ref, TfsStepKind kind, const QString &sourcePos);
  ~TfsDesignatorItem() override;
  int ArgCount() const { return static_cast<int>(Args.size()); }
  void AddArg(TfsExpression *arg) { Args.push_back(arg); }

  TfsCustomVariable *Ref;
  TfsStepKind StepKind;
  bool WriteBack = false;  // some argument is a var parameter
  int GivenArgs = -1;      // arguments the script wrote (-1: all of Args)
  QString SourcePos;
  std::vector<TfsExpression *> Args;
  // Dynamic: the member name, or "[" for an index list, and the member it
  // binds to for each class of object met.
  QString DynamicName;
  struct TBinding {
    TfsClassVariable *Class;
    TfsCustomHelper *Member;
    int Required;    // the member's RequiredParamCount
    bool VarParams;  // some parameter is a var parameter
  };
  std::unique_ptr<TfsClassCache<TBinding>> Bindings;
};

class TfsDesignator : public TfsCustomVariable {
 public:
  // dkProcCall: one call of a procedure of the source; dkMethodCall: one
  // call of a host function.
  // dkIndexedVariable: a variable followed by an index list bound at run
  // time (a character of a text, an element of an array).
  enum TKind : quint8 {
    dkOther,
    dkVariable,
    dkStringVariable,
    dkArrayVariable,
    dkProcCall,
    dkMethodCall,
    dkIndexedVariable,
  };

  explicit TfsDesignator(TfsScript *program);
  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  // Type, type name and read-only flag of the last step; picks the kind.
  void Finalize();
  // Called once the steps are in place (the fast kinds look up what they use).
  virtual void Prepare() {}
  TKind DesignatorKind() const { return FDesignatorKind; }
  TfsDesignatorItem *Step(int index) const { return static_cast<TfsDesignatorItem *>(Item(index)); }
  void AddStep(TfsDesignatorItem *step) { Add(step); }
  // Moves every step of source to this designator.
  void TakeSteps(TfsDesignator *source);
  TfsScript *Prog() const { return FProgram; }
  bool NeedResult() const { return FNeedResult; }
  void SetNeedResult(bool value) { FNeedResult = value; }

 protected:
  Variant Evaluate(const Variant *assigned);

  TKind FDesignatorKind = dkOther;
  TfsScript *FProgram;
  bool FNeedResult = true;
};

// One step: a variable, read and written directly.
class TfsVariableDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  TfsCustomVariable *Target() const { return Step(0)->Ref; }
};

// A character of a string variable, or of a variable or parameter that
// held a text when the program was built.
class TfsStringDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  void Prepare() override;

 private:
  const Variant *FText = nullptr;  // the storage read in place
};

// An element of an array variable.
class TfsArrayDesignator final : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant &value) override;
  void Prepare() override;

 private:
  template <int N>
  bool SimpleIndexes(int *indexes) const;
  template <int N>
  bool ReadSimple(Variant &element) const;
  template <int N>
  bool WriteSimple(const Variant &value);
  Variant ReadGeneral();
  void WriteGeneral(const Variant &value);

  TfsCustomVariable *FVariable = nullptr;
  Variant *FArray = nullptr;  // the variable's storage, read and written in place
  // Up to three indexes that are constants or plain variables, read in
  // place: each value, and the variable that holds it (nullptr: a constant).
  const Variant *FIndexValues[3] = {};
  const TfsCustomVariable *FIndexItems[3] = {};
  int FSimpleCount = 0;
};

// An index list bound at run time on a variable: a character of a text or
// an element of an array, read in place when the indexes are constants or
// plain variables; anything else takes the general path.
class TfsIndexedDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void Prepare() override;

 private:
  TfsCustomVariable *FVariable = nullptr;
  const Variant *FValue = nullptr;  // the variable's storage
  TfsExpressionNode *FIndexNodes[3] = {};
  int FCount = 0;
};

// One call of a procedure declared in the source, or of a host function.
class TfsProcCallDesignator final : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
};
class TfsMethodCallDesignator final : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void Prepare() override;

 private:
  // The arguments of a call of a pure function, looked up once: a constant
  // or a plain variable is passed as a view of its value.
  struct TArgument {
    TfsExpression *Expression;
    const Variant *Value;           // a constant's value or a variable's storage
    const TfsCustomVariable *Item;  // the variable (its value event is checked)
  };
  std::vector<TArgument> FArguments;
  bool FViews = false;
};

// A set constructor: element expressions, with a nullptr entry between the
// two bounds of a range.
class TfsSetExpression : public TfsCustomVariable {
 public:
  TfsSetExpression();
  ~TfsSetExpression() override;
  void AddElement(TfsExpression *element);  // nullptr for a range mark
  // An array of the element values (Null for a range mark).
  Variant GetValue() override;
  bool Contains(const Variant &value);

 private:
  std::vector<TfsExpression *> FElements;
};
