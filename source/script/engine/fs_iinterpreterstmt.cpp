// Statements: blocks, assignments, calls, conditions, loops, try blocks.
#include "script/engine/fs_iinterpreterstmt.h"

#include <limits>

#include "platform/uTextBlock.h"

#include "script/engine/fs_iexpression.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_iinterpreterrun.h"

namespace {

// Continue is left out on purpose: it ends the body, not the loop. Loops clear BreakFlag when they
// finish but leave ExitFlag set, so that the blocks around them end as well.
inline bool LoopEnds(TfsScript *p) {
  return p->BreakFlag || p->ExitFlag || p->Terminated();
}

// Adds or subtracts two Integers in 64 bits and widens the result only if needed: 2147483647 plus
// 1 gives 2147483648 as a 64-bit value instead of wrapping. Other kinds go to VarAdd or VarSub.
Variant IntSum(const Variant &a, const Variant &b, bool subtract) {
  if (a.Kind() == Variant::vkInteger && b.Kind() == Variant::vkInteger) {
    const qint64 r = subtract ? static_cast<qint64>(a.AsInteger()) - b.AsInteger()
                              : static_cast<qint64>(a.AsInteger()) + b.AsInteger();
    if (r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()) {
      return Variant(static_cast<int>(r));
    }
    return Variant(r);
  }
  return subtract ? VarSub(a, b) : VarAdd(a, b);
}

}  // namespace

// ---- TfsStatement ----

inline bool TfsStatement::RunLine() {
  // The handler runs before the stop is tested, so a Terminate called from it stops this very
  // statement.
  if (TfsScript::AnyRunLineHandler()) [[unlikely]] {
    FProgram->RunLine(FUnitName, FSourcePos);
  }
  return !FProgram->Terminated();
}

// Runs the body without the block loop when there is one statement. The flags need no test after
// it, because nothing follows it here and the caller looks at them.
inline void TfsStatement::ExecuteChildren() {
  if (FItems.empty()) {
    return;
  }
  if (FItems.size() == 1) {
    if (!FProgram->Terminated()) {
      static_cast<TfsStatement *>(FItems.front())->Execute();
    }
    return;
  }
  // The qualified name runs the plain block. A virtual call would enter the derived Execute, such
  // as that of the loop itself, and recurse.
  TfsStatement::Execute();
}

TfsStatement::TfsStatement(TfsScript *program, const QString &sourcePos, const QString &unitName)
    : FProgram(program), FSourcePos(sourcePos), FUnitName(unitName) {}

// Runs the items in order and leaves as soon as a break, continue or exit is pending. The flag
// stays set, because the enclosing loop or run is what must act on it.
void TfsStatement::Execute() {
  TfsScript *p = FProgram;
  for (TfsItemList *item : FItems) {
    if (p->Terminated()) {
      return;
    }
    static_cast<TfsStatement *>(item)->Execute();
    if (p->BreakFlag || p->ContinueFlag || p->ExitFlag) {
      return;
    }
  }
}

// ---- assignments ----

TfsAssignmentStmt::~TfsAssignmentStmt() {
  delete FDesignator;
  delete FExpression;
}

// Takes ownership of both parts. FVar and FExpr only borrow, and start as the general forms, so
// the statement works even when Optimize finds nothing better.
void TfsAssignmentStmt::SetParts(TfsDesignator *designator, TfsExpression *expression) {
  FDesignator = designator;
  FExpression = expression;
  FVar = designator;
  FExpr = expression;
}

// Needs the parts from SetParts. A plain variable is bound for direct storing, an array element
// gets its own path, and any other target keeps going through the designator.
void TfsAssignmentStmt::Optimize() {
  if (FDesignator->DesignatorKind() == TfsDesignator::dkVariable) {
    FVar = FDesignator->Step(0)->Ref;
    FStore.Bind(FVar);
  } else if (FDesignator->DesignatorKind() == TfsDesignator::dkArrayVariable) {
    FArrayTarget = static_cast<TfsArrayDesignator *>(FDesignator);
  }
  if (TfsCustomVariable *single = FExpression->SingleItem()) {
    FExpr = single;
    if (single->Kind() == TfsItemKind::Operand &&
        static_cast<TfsExpressionNode *>(single)->Shape() == TfsExpressionNode::nsConst) {
      // Points into the constant's node instead of copying it, so the expression must live as long
      // as this statement uses the pointer.
      FConstant = &single->StoredValue();
    }
  } else if (TfsExpressionNode *root = FExpression->RootNode()) {
    // Going to the root node directly saves the call through the expression around it.
    FExpr = root;
  }
}

// Picks the shortest path that Optimize prepared: direct store, array element, or the general
// SetValue. FStore.Value is null when the target could not be bound.
void TfsAssignmentStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  if (FStore.Value) {
    FStore.Store(FConstant ? Variant(*FConstant) : FExpr->GetValue());
  } else if (FArrayTarget) {
    if (FConstant) {
      FArrayTarget->TfsArrayDesignator::SetValue(*FConstant);
    } else {
      FArrayTarget->TfsArrayDesignator::SetValue(FExpr->GetValue());
    }
  } else {
    FVar->SetValue(FExpr->GetValue());
  }
}

namespace {

// x := x + e and x := x - e when x is a plain variable that holds an
// Integer: the sum is stored in place when it is one too. False when x
// holds no Integer (the general path then runs). The old value is read
// before e is evaluated, as the general path reads it.
bool IntegerStepInPlace(const TfsDirectStore &store, TfsExpression *e, bool subtract) {
  const Variant *value = store.Readable();
  if (!value || value->Kind() != Variant::vkInteger) {
    return false;
  }
  // Taken as a plain int before the step is fetched, since evaluating the step may change the
  // variable.
  const int old = value->AsInteger();
  Variant temp;
  const Variant &step = e->Fetch(temp);
  if (step.Kind() == Variant::vkInteger && store.Keeps(Variant::vkInteger)) {
    const qint64 r = subtract ? qint64(old) - step.AsInteger() : qint64(old) + step.AsInteger();
    if (r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()) {
      store.Value->SetInteger(static_cast<int>(r));
      return true;
    }
  }
  // Reached when the step is no Integer, the variable cannot keep one, or the sum leaves the int
  // range. The step has been evaluated by now, so the function must finish the work and return
  // true; with false the caller would evaluate it a second time.
  TfsDirectStore(store).Store(IntSum(Variant(old), step, subtract));
  return true;
}

}  // namespace

// Tries three ways in turn: Integer in place, text appended in place, and the general read, add
// and write.
void TfsAssignPlusStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  if (IntegerStepInPlace(FStore, FExpression, false)) {
    return;
  }
  // Text appended to a text variable grows it in place, so that building a
  // text piece by piece takes linear time.
  Variant *storage = FVar->ReadableStorage();
  if (storage && storage->Kind() == Variant::vkString && (FVar->Typ() == fvtVariant || FVar->Typ() == fvtString)) {
    TfsExpressionNode *root = FExpression->RootNode();
    // Expressions of any other shape may call code that writes the same variable, so they take the
    // copying path below.
    if (root && root->Shape() != TfsExpressionNode::nsOther) {
      // A constant or a variable: nothing runs that could change the text.
      Variant temp;
      const Variant &add = root->Fetch(temp);
      if (add.Kind() == Variant::vkString) {
        VarAddTo(*storage, add);
        return;
      }
    }
    // The old text is saved before the expression runs, so a change that the expression makes to
    // the variable is overwritten, just as on the general path.
    QString text = storage->AsString();
    const Variant add = FExpr->GetValue();
    if (add.IsText()) {
      *storage = Variant();  // the copy above becomes the only reference
      AppendText(text, add.ToString());
      *storage = Variant(std::move(text));
    } else {
      FVar->SetValue(VarAdd(Variant(std::move(text)), add));
    }
    return;
  }
  // The old value is read in a statement of its own because C++ does not fix the order in which
  // function arguments are evaluated.
  const Variant old = FVar->GetValue();
  FVar->SetValue(IntSum(old, FExpr->GetValue(), false));
}

// Like the plus form but without a text path: what is not an Integer goes straight to the general
// one.
void TfsAssignMinusStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  if (IntegerStepInPlace(FStore, FExpression, true)) {
    return;
  }
  const Variant old = FVar->GetValue();
  FVar->SetValue(IntSum(old, FExpr->GetValue(), true));
}

void TfsAssignMulStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  const Variant old = FVar->GetValue();
  FVar->SetValue(VarMul(old, FExpr->GetValue()));
}

void TfsAssignDivStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  const Variant old = FVar->GetValue();
  FVar->SetValue(VarDiv(old, FExpr->GetValue()));
}

// ---- calls ----

TfsCallStmt::~TfsCallStmt() {
  delete FDesignator;
}

// An empty modificator means a plain call. Otherwise the statement steps a variable by one: down
// if the text starts with a minus, up in every other case.
void TfsCallStmt::SetDesignator(TfsDesignator *designator, const QString &modificator) {
  FDesignator = designator;
  FModificator = modificator;
  FDecrement = modificator.startsWith(QLatin1Char('-'));
  if (modificator.isEmpty()) {
    // The value of a plain call is thrown away, and the designator is told so beforehand.
    FDesignator->SetNeedResult(false);
  } else if (designator->DesignatorKind() == TfsDesignator::dkVariable) {
    FStore.Bind(designator->Step(0)->Ref);
  }
}

void TfsCallStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  if (FModificator.isEmpty()) {
    FDesignator->GetValue();
    return;
  }
  if (const Variant *value = FStore.Readable()) {
    if (value->Kind() == Variant::vkInteger && FStore.Keeps(Variant::vkInteger)) {
      const int v = value->AsInteger();
      // At the end of the int range the step is left to IntSum below, which widens: 2147483647
      // stepped up becomes 2147483648.
      if (FDecrement ? v != std::numeric_limits<int>::min() : v != std::numeric_limits<int>::max()) {
        FStore.Value->SetInteger(FDecrement ? v - 1 : v + 1);
        return;
      }
    }
  }
  const Variant old = FDesignator->GetValue();
  FDesignator->SetValue(IntSum(old, Variant(1), FDecrement));
}

// ---- if, case ----

TfsIfStmt::TfsIfStmt(TfsScript *program, const QString &sourcePos, const QString &unitName)
    : TfsStatement(program, sourcePos, unitName), FElseStmt(new TfsStatement(program, sourcePos, unitName)) {}

// The statements of the true branch are this statement's own items and go with the base class; the
// condition and the else block are separate objects.
TfsIfStmt::~TfsIfStmt() {
  delete FCondition;
  delete FElseStmt;
}

void TfsIfStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  // The else block exists from construction on and may be empty, so it needs no null test. Both
  // branches run without a line event of their own.
  if (FCondition->IsTrue()) {
    ExecuteChildren();
  } else {
    FElseStmt->ExecuteChildren();
  }
}

TfsCaseSelector::~TfsCaseSelector() {
  delete FSetExpression;
}

bool TfsCaseSelector::Check(const Variant &value) {
  return FSetExpression && FSetExpression->Contains(value);
}

TfsCaseStmt::TfsCaseStmt(TfsScript *program, const QString &sourcePos, const QString &unitName)
    : TfsStatement(program, sourcePos, unitName), FElseStmt(new TfsStatement(program, sourcePos, unitName)) {}

TfsCaseStmt::~TfsCaseStmt() {
  delete FCondition;
  delete FElseStmt;
}

// The value is computed once, before the line event and the stop test. The first selector that
// contains it wins and the rest are not looked at; there is no falling through to the next one.
void TfsCaseStmt::Execute() {
  const Variant value = FCondition->GetValue();
  if (!RunLine()) {
    return;
  }
  for (TfsItemList *item : FItems) {
    auto *selector = static_cast<TfsCaseSelector *>(item);
    if (selector->Check(value)) {
      selector->TfsStatement::Execute();
      return;
    }
  }
  FElseStmt->Execute();
}

// ---- loops ----

TfsRepeatStmt::~TfsRepeatStmt() {
  delete FCondition;
}

// The body runs before the first test. With FInverseCondition the loop goes on while the condition
// is true, without it until the condition becomes true.
void TfsRepeatStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  for (;;) {
    ExecuteChildren();
    if (LoopEnds(p)) {
      break;
    }
    // Continue has done its work by ending the body. Left set, it would cut the next round short
    // after its first statement.
    p->ContinueFlag = false;
    const bool c = FCondition->IsTrue();
    if (FInverseCondition ? !c : c) {
      break;
    }
  }
  // The break belonged to this loop, so it is cleared here and does not end an outer loop as well.
  p->BreakFlag = false;
}

TfsWhileStmt::~TfsWhileStmt() {
  delete FCondition;
}

void TfsWhileStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  // The stop is tested first, so a stopped script does not evaluate the condition once more.
  while (!p->Terminated() && FCondition->IsTrue()) {
    ExecuteChildren();
    if (LoopEnds(p)) {
      break;
    }
    p->ContinueFlag = false;
  }
  p->BreakFlag = false;
}

TfsForStmt::~TfsForStmt() {
  delete FBeginValue;
  delete FEndValue;
}

// The two expressions become this statement's to delete; the variable stays with its owner.
void TfsForStmt::SetParts(TfsVariable *variable, TfsExpression *beginValue, TfsExpression *endValue, bool down) {
  FVariable = variable;
  FBeginValue = beginValue;
  FEndValue = endValue;
  FDown = down;
}

// Both bounds are evaluated once, begin first, and before the line event. Counting from 1 to 3
// makes 3 rounds; from 3 to 1 without FDown makes none and leaves the variable untouched.
void TfsForStmt::Execute() {
  const qint64 begin = FBeginValue->GetValue().ToInt();
  const qint64 end = FEndValue->GetValue().ToInt();
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  // The number of iterations is fixed at the start (64-bit: no overflow).
  const qint64 count = FDown ? (begin >= end ? begin - end + 1 : 0) : (end >= begin ? end - begin + 1 : 0);
  const bool shared = FVariable->IsShared();
  for (qint64 k = 0; k < count; ++k) {
    // Computed from k, not from the variable, so a body that sets the counter to 10 in the round
    // for 1 still gets 2 next. After a full loop from 1 to 3 the variable holds 3 unless the body
    // changed it.
    const Variant counter(static_cast<int>(FDown ? begin - k : begin + k));
    if (shared) {
      FVariable->StoreDirect(counter);
    } else {
      FVariable->SetStoredValue(counter);
    }
    ExecuteChildren();
    if (LoopEnds(p)) {
      break;
    }
    p->ContinueFlag = false;
  }
  p->BreakFlag = false;
}

TfsVbForStmt::~TfsVbForStmt() {
  delete FBeginValue;
  delete FEndValue;
  delete FStep;
}

void TfsVbForStmt::SetParts(TfsVariable *variable, TfsExpression *beginValue, TfsExpression *endValue,
                            TfsExpression *step) {
  FVariable = variable;
  FBeginValue = beginValue;
  FEndValue = endValue;
  FStep = step;
}

// Start, end and step are evaluated once, and the running value is kept apart from the variable.
// From 1 to 10 with step 4 the rounds see 1, 5 and 9; 13 ends the loop and is not stored.
void TfsVbForStmt::Execute() {
  Variant value = FBeginValue->GetValue();
  const Variant end = FEndValue->GetValue();
  const Variant step = FStep ? FStep->GetValue() : Variant(1);
  // The sign of the step gives the direction. A step of 0 counts as upward, so when the start is
  // not past the end, only a break, an exit or a stop ends the loop.
  const bool up = VarCompareValue(step, Variant(0)) != vrLessThan;
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  const bool shared = FVariable->IsShared();
  for (;;) {
    const TVariantRelationship rel = VarCompareValue(value, end);
    if (up ? rel == vrGreaterThan : rel == vrLessThan) {
      break;
    }
    if (shared) {
      FVariable->StoreDirect(value);
    } else {
      FVariable->SetStoredValue(value);
    }
    ExecuteChildren();
    if (LoopEnds(p)) {
      break;
    }
    p->ContinueFlag = false;
    value = IntSum(value, step, false);
  }
  p->BreakFlag = false;
}

TfsCppForStmt::TfsCppForStmt(TfsScript *program, const QString &sourcePos, const QString &unitName)
    : TfsStatement(program, sourcePos, unitName),
      FFirstStmt(new TfsStatement(program, sourcePos, unitName)),
      FSecondStmt(new TfsStatement(program, sourcePos, unitName)) {}

TfsCppForStmt::~TfsCppForStmt() {
  delete FFirstStmt;
  delete FCondition;
  delete FSecondStmt;
}

// Looks for loops such as i < n with i++ or i += 2 that RunCounting can handle. It relies on the
// step statement having bound its variable already, so it has to come after SetDesignator or
// Optimize of that statement.
void TfsCppForStmt::Prepare() {
  // Cleared first, so each early return below leaves Item null and Execute takes the general loop.
  FCounter = TfsDirectStore();
  auto *relation = FCondition ? dynamic_cast<TfsOperatorNode *>(FCondition->RootNode()) : nullptr;
  if (!relation || FSecondStmt->Count() != 1) {
    return;
  }
  const TfsOperatorNumber op = relation->Op();
  if (op != opGreat && op != opLess && op != opLessEq && op != opGreatEq && op != opNonEq) {
    return;
  }
  TfsExpressionNode *counter = relation->Left;
  TfsExpressionNode *bound = relation->Right;
  // The counter must stand on the left, and the bound must be a constant or a variable, so that
  // reading it runs no code. A test written as 10 > i stays with the general loop.
  if (!counter || !bound || counter->Shape() != TfsExpressionNode::nsVariable ||
      bound->Shape() == TfsExpressionNode::nsOther) {
    return;
  }
  TfsStatement *step = FSecondStmt->Statement(0);
  const TfsDirectStore *store = nullptr;
  TfsExpressionNode *amount = nullptr;
  bool downward = false;
  // A plain call also gets this far, but its store was not bound, so the test of store->Value
  // below turns it away.
  if (auto *call = dynamic_cast<TfsCallStmt *>(step)) {
    store = &call->Counter();
    downward = call->Decrement();
  } else if (auto *add = dynamic_cast<TfsAssignmentStmt *>(step)) {
    const bool plus = dynamic_cast<TfsAssignPlusStmt *>(step) != nullptr;
    if (!plus && !dynamic_cast<TfsAssignMinusStmt *>(step)) {
      return;
    }
    amount = add->Expression()->RootNode();
    if (!amount || amount->Shape() == TfsExpressionNode::nsOther) {
      return;
    }
    store = &add->Store();
    downward = !plus;
  } else {
    return;
  }
  // The step has to change the same variable that the condition tests, and that variable must be
  // able to hold an Integer.
  if (!store->Value || store->Item != counter->StorageItem() || !store->Keeps(Variant::vkInteger)) {
    return;
  }
  FCounter = *store;
  FRelation = op;
  // A constant gets no item. A variable gives its item as well, so that InPlace can see in each
  // round whether a value event has been attached.
  auto simple = [](TfsExpressionNode *node, const Variant *&value, TfsCustomVariable *&item) {
    if (node->Shape() == TfsExpressionNode::nsConst) {
      value = &node->StoredValue();
      item = nullptr;
    } else {
      value = node->DirectStorage();
      item = node->StorageItem();
    }
  };
  simple(bound, FBound, FBoundItem);
  if (amount) {
    simple(amount, FStep, FStepItem);
  }
  FDownward = downward;
}

namespace {

// A plain value read in place: nullptr while its variable has a value event.
inline const Variant *InPlace(const Variant *value, const TfsCustomVariable *item) {
  return item && item->OnGetVarValue() ? nullptr : value;
}

}  // namespace

// The counting loop: the test and the step in place while the counter, the
// bound and the step hold Integers (and no line events are wanted); the
// condition and the step statement otherwise.
template <TfsOperatorNumber Relation>
void TfsCppForStmt::RunCounting() {
  TfsScript *p = FProgram;
  Variant *counter = FCounter.Value;
  const TfsCustomVariable *counterItem = FCounter.Item;
  // A body of one statement runs without the block's loop (as
  // ExecuteChildren runs it).
  TfsStatement *const only = FItems.size() == 1 ? Statement(0) : nullptr;
  while (!p->Terminated()) {
    // Looked up again in each round, as the body may change the bound, its kind or its event. A
    // round that does not qualify uses the condition, and the next may return to the quick test.
    const Variant *bound = InPlace(FBound, FBoundItem);
    if (bound && !counterItem->OnGetVarValue() && counter->Kind() == Variant::vkInteger &&
        bound->Kind() == Variant::vkInteger) {
      // Nothing ran since the stop was tested.
      if (!IntegerHolds<Relation>(counter->AsInteger(), bound->AsInteger())) {
        break;
      }
      if (only) {
        only->Execute();
      } else {
        ExecuteChildren();
      }
    } else {
      if (!FCondition->IsTrue()) {
        break;
      }
      ExecuteChildren();
    }
    // A stop asked by now skips the step, as the step's own statement would.
    if (LoopEnds(p)) {
      break;
    }
    p->ContinueFlag = false;
    // With a line handler present the step runs as a statement, so that its line event is sent.
    if (!TfsScript::AnyRunLineHandler() && !counterItem->OnGetVarValue() && counter->Kind() == Variant::vkInteger) {
      const Variant *step = FStep ? InPlace(FStep, FStepItem) : nullptr;
      if (!FStep || (step && step->Kind() == Variant::vkInteger)) {
        const qint64 amount = step ? step->AsInteger() : 1;
        const qint64 r = FDownward ? qint64(counter->AsInteger()) - amount : qint64(counter->AsInteger()) + amount;
        // A result outside the int range is not stored here; the step statement then does the sum
        // in its general way.
        if (r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()) {
          counter->SetInteger(static_cast<int>(r));
          continue;
        }
      }
    }
    FSecondStmt->ExecuteChildren();
  }
  p->BreakFlag = false;
}

void TfsCppForStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  // The first part runs once, before the choice of loop, so the counter has its start value when
  // RunCounting reads it.
  FFirstStmt->Execute();
  if (FCounter.Item) {
    switch (FRelation) {
      case opGreat:
        RunCounting<opGreat>();
        return;
      case opLess:
        RunCounting<opLess>();
        return;
      case opLessEq:
        RunCounting<opLessEq>();
        return;
      case opGreatEq:
        RunCounting<opGreatEq>();
        return;
      // Prepare lets five relations through, so opNonEq is the one left for this branch.
      default:
        RunCounting<opNonEq>();
        return;
    }
  }
  while (!p->Terminated()) {
    // A missing condition counts as true, and the loop then runs until a break, an exit or a stop.
    if (FCondition && !FCondition->IsTrue()) {
      break;
    }
    ExecuteChildren();
    if (LoopEnds(p)) {
      break;
    }
    // Cleared before the step: a continue must still reach it, and a step of several statements
    // would otherwise end after the first.
    p->ContinueFlag = false;
    FSecondStmt->ExecuteChildren();
  }
  p->BreakFlag = false;
}

// ---- try ----

TfsTryStmt::TfsTryStmt(TfsScript *program, const QString &sourcePos, const QString &unitName)
    : TfsStatement(program, sourcePos, unitName), FExceptStmt(new TfsStatement(program, sourcePos, unitName)) {}

TfsTryStmt::~TfsTryStmt() {
  delete FExceptStmt;
}

// Runs the items as the protected part and FExceptStmt as the handler. For except, only Exception
// is caught; other C++ exceptions pass through, and so the handler does not run for them.
void TfsTryStmt::Execute() {
  if (!RunLine()) {
    return;
  }
  TfsScript *p = FProgram;
  if (FIsExcept) {
    bool caught = false;
    QString className, message;
    try {
      TfsStatement::Execute();
    } catch (const Exception &e) {
      caught = true;
      className = e.ClassName();
      message = e.Message();
    }
    // The handler runs after the catch block has ended, so it uses the copied name and message. An
    // error raised in it leaves this statement as a new exception.
    if (caught) {
      if (FClassNameVar) {
        FClassNameVar->SetValue(Variant(className));
      } else {
        // Without a bound variable the name is looked up through the parents, and created in this
        // script only if it is found nowhere.
        p->SetVariable(QStringLiteral("ExceptionClassName"), Variant(className));
      }
      if (FMessageVar) {
        FMessageVar->SetValue(Variant(message));
      } else {
        p->SetVariable(QStringLiteral("ExceptionMessage"), Variant(message));
      }
      FExceptStmt->Execute();
    }
    return;
  }
  // try/finally: the handler runs with clear flags, and the flags the
  // protected part left are put back afterwards.
  auto runFinally = [this, p] {
    const bool brk = p->BreakFlag, cont = p->ContinueFlag, exit = p->ExitFlag;
    p->BreakFlag = p->ContinueFlag = p->ExitFlag = false;
    // A break, continue or exit inside the handler ends only the handler, since the saved flags
    // overwrite it. After a stop the block returns before its first statement.
    FExceptStmt->Execute();
    p->BreakFlag = brk;
    p->ContinueFlag = cont;
    p->ExitFlag = exit;
  };
  try {
    TfsStatement::Execute();
  } catch (...) {
    runFinally();
    // Passes the original exception on after the handler has run. If the handler throws, its
    // exception takes the place of this one.
    throw;
  }
  runFinally();
}

// ---- flags ----

void TfsBreakStmt::Execute() {
  // Only sets the flag. The blocks around it return one after another when they see it, and the
  // nearest loop clears it.
  FProgram->BreakFlag = true;
}

void TfsContinueStmt::Execute() {
  FProgram->ContinueFlag = true;
}

void TfsExitStmt::Execute() {
  if (!FItems.empty()) {
    // The value is assigned before ExitFlag is set, because a pending exit would cut short the
    // blocks that compute it.
    static_cast<TfsStatement *>(FItems.front())->Execute();  // a return's value
  }
  if (!RunLine()) {
    return;
  }
  FProgram->ExitFlag = true;
}

// ---- with ----

TfsWithStmt::~TfsWithStmt() {
  delete FDesignator;
}

void TfsWithStmt::Execute() {
  // Evaluates the object once and keeps it in the variable, so later uses need not run the
  // designator again. The variable is not deleted here.
  FVariable->SetValue(FDesignator->GetValue());
}

// ---- TfsSetExpression ----

TfsSetExpression::TfsSetExpression() : TfsCustomVariable(QString(), fvtVariant, QString()) {
  FKind = TfsItemKind::Set;
}

TfsSetExpression::~TfsSetExpression() {
  for (TfsExpression *e : FElements) {
    delete e;
  }
}

// Takes ownership of the element. A null element is the mark between the two ends of a range: 1,
// null, 5 stands for 1 to 5.
void TfsSetExpression::AddElement(TfsExpression *element) {
  FElements.push_back(element);
}

// The list keeps the layout of the elements, so a range mark appears in it as Null; the range is
// not spelled out.
Variant TfsSetExpression::GetValue() {
  TVariantList values;
  values.reserve(static_cast<qsizetype>(FElements.size()));
  for (TfsExpression *e : FElements) {
    values.append(e ? e->GetValue() : Variant::NullValue());
  }
  return Variant::FromList(values);
}

// Tests from left to right and stops at the first match, so later elements may not be evaluated.
// For 1, null, 5, 8 the value 3 matches the range and 8 matches the single element; 6 matches
// nothing.
bool TfsSetExpression::Contains(const Variant &value) {
  const size_t n = FElements.size();
  for (size_t i = 0; i < n; ++i) {
    TfsExpression *e = FElements[i];
    if (!e) {
      continue;
    }
    // A range needs the mark in the middle and a real element on each side. Both ends belong to
    // it, and a range written backwards, such as 5 to 1, contains nothing.
    if (i + 2 < n && !FElements[i + 1] && FElements[i + 2]) {
      const TVariantRelationship low = VarCompareValue(e->GetValue(), value);
      const TVariantRelationship high = VarCompareValue(value, FElements[i + 2]->GetValue());
      if ((low == vrLessThan || low == vrEqual) && (high == vrLessThan || high == vrEqual)) {
        return true;
      }
      // Together with the loop's own increment this moves past all three places, so the upper end
      // is not tested again as a single value.
      i += 2;
    } else if (VarEquals(e->GetValue(), value)) {
      return true;
    }
  }
  return false;
}
