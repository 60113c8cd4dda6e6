// Statements and expressions as scripts see them: one row per case, each a
// small program and its expected output (or build error).
#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

// Feeds tables of tiny scripts through fstest::Run and compares what they print, or the start of
// their error, with a text. RunCases walks a table of TCase rows; tests that build their source in
// code call fstest::Run themselves and compare the output list. Run makes a new script for each
// program, so variables and functions declared in one row are unknown to the next, and only the
// global script above them is shared. Many expected values are chosen so that a wrong order of
// evaluation, a lost flag or a wrapped number prints something else.
struct TCase {
  const char *Name;
  const char *Lang;
  // The row holds a bare pointer, so a text built at run time must outlive the RunCases call.
  // ArrayElementsByEachCountOfIndexes keeps its strings in a local array for this reason.
  const char *Source;
  const char *Expected;  // output lines joined by "|", or "error:<start of error>"
};

// Runs each row in a script of its own and picks the check by the form of Expected. A failed row
// doesn't stop the rows after it, because the checks are EXPECT and not ASSERT.
void RunCases(const std::vector<TCase> &cases) {
  for (const TCase &c : cases) {
    // All rows fail on the same source lines below, so the trace is what tells which row it was.
    SCOPED_TRACE(c.Name);
    fstest::TRunResult r = fstest::Run(QString::fromUtf8(c.Lang), QString::fromUtf8(c.Source));
    const QString expected = QString::fromUtf8(c.Expected);
    // The 6 in mid(6) is the length of "error:". Only the start is compared because a build error
    // goes on with " at " and its position, while a run-time error is the bare message. Lines
    // printed before the error are not compared; they just show in the failure text.
    if (expected.startsWith(QLatin1String("error:"))) {
      EXPECT_TRUE(r.Error.startsWith(expected.mid(6)))
          << "got error: " << r.Error.toStdString() << " output: " << r.Joined().toStdString();
    } else {
      EXPECT_EQ(r.Error, QString());
      // A print of an empty value still takes a place in the list. "8|" therefore means two
      // prints, the second of them empty.
      EXPECT_EQ(r.Output.join(QLatin1Char('|')), expected);
    }
  }
}

// The && rows show that it binds tighter than ==. "a == b && c == d" groups as a == (b && c) == d
// and prints False for 1, 1, 2, 2, while the version with brackets prints True. The overflow rows
// differ by declaration: an undeclared js variable goes from 2147483647 to 2147483648, but a
// variable declared Integer can't hold that and raises. In [1, Null, 5, 9] the Null between 1 and
// 5 makes them a range, so 3 is found and 7 is not.
TEST(RunExpressions, PrecedenceAndTypes) {
  RunCases({
      {"mul before add", "pascal", "begin print(2 + 3 * 4); print((2 + 3) * 4); end.", "14|20"},
      {"left grouping", "pascal", "begin print(10 - 4 - 3); print(-2 * 3); end.", "3|-6"},
      {"division kinds", "pascal", "begin print(7 / 2); print(7 div 2); print(7 mod 3); end.", "3.5|3|1"},
      {"not binds tight", "pascal", "var a, b: Boolean; begin a := False; b := True; print(not a and b); end.", "True"},
      {"and binds like mul (js)", "js",
       "a = 1; b = 1; c = 2; d = 2; print(a == b && c == d); print((a == b) && (c == d));", "False|True"},
      {"a typed relation chain does not build", "js", "a = 1; b = 2; print(a == 1 && b == 2);",
       "error:Incompatible types:a == 1 && b == 2"},
      {"float into integer fails", "pascal", "var i: Integer; begin i := 1.5; end.",
       "error:Incompatible types: 'Integer', 'Extended'"},
      {"integer into double builds", "pascal", "var d: Double; begin d := 1; print(d); end.", "1"},
      {"text minus text fails", "pascal", "begin print('a' - 'b'); end.", "error:Incompatible types:'a' - 'b'"},
      {"text plus number fails", "pascal", "begin print('a' + 1); end.", "error:Incompatible types:'a' + 1"},
      {"text plus text", "pascal", "begin print('a' + 'b'); end.", "ab"},
      {"relations", "js", "print(1 < 2); print(2 <= 1); print(\"b\" > \"a\"); print(3 != 3);", "True|False|True|False"},
      {"in a set", "pascal", "var x: Integer; begin x := 4; print(x in [1, 3..5]); print(9 in [1, 3..5]); end.",
       "True|False"},
      {"in over an array value with a range", "js", "x = [1, Null, 5, 9]; print(3 in x); print(7 in x); print(9 in x);",
       "True|False|True"},
      {"x and 0 tests x (Variant and)", "js", "x = 5; if (x && 0) print(\"truthy\"); else print(\"falsy\");", "truthy"},
      {"strcat joins texts", "basic", "dim s as String = \"a\"\nprint(s & \"b\")\n", "ab"},
      {"integer overflow widens", "js", "x = 2147483647; x = x + 1; print(x);", "2147483648"},
      {"overflow of an Integer variable raises", "pascal", "var i: Integer; begin i := 2147483647; i := i + 1; end.",
       "error:Arithmetic overflow"},
      {"division by zero", "js", "x = 1 div 0;", "error:Division by zero"},
      {"locale-free number literal", "pascal", "begin print(1.25 * 2); end.", "2.5"},
  });
}

// f counts its calls, which makes the skipped right side visible. With the Boolean a the count
// stays 0, since False settles the answer; with the Variant v the right side runs although v is
// False, and the count becomes 1.
TEST(RunExpressions, ShortCircuitOnlyForBooleans) {
  const char *source =
      "var calls: Integer; a: Boolean; v: Variant;\r\n"
      "function f: Boolean; begin calls := calls + 1; Result := True; end;\r\n"
      "begin a := False; calls := 0; if a and f then print('x'); print(calls);\r\n"
      "v := False; if v and f then print('y'); print(calls); end.";
  fstest::TRunResult r = fstest::Run(QStringLiteral("pascal"), QString::fromUtf8(source));
  EXPECT_EQ(r.Error, QString());
  // Neither 'x' nor 'y' may appear, as both conditions are False; the two numbers are the call
  // counts after each "if".
  EXPECT_EQ(r.Output.join(QLatin1Char('|')), QStringLiteral("0|1"));
}

// Operators on two Integers answer on a path of their own for each shape of
// operand (a constant, a plain variable, any other node): every shape gives
// the general path's answer, at the ends of the 32-bit range too, and a
// value of another kind still takes the general path.
TEST(RunExpressions, IntegerOperatorsOnEveryShape) {
  // One operator with a C++ function that works out the expected answer apart from the
  // interpreter.
  struct TOp {
    const char *Text;
    // Works in 64 bits so that answers past the 32-bit range come out exact. The largest product
    // here, -2147483647 times itself, still fits.
    qint64 (*Value)(qint64, qint64);  // relations: 1 or 0
    // Chooses how the answer is written, True or False instead of a number, and adds a second
    // check of the expression as an "if" condition.
    bool Relation;
  };
  // For "%" a divisor of -1 is answered with 0 without dividing, which is the remainder of any
  // whole number by -1. The remainder takes the sign of the left operand: -7 % 3 is -1 and 7 % -3
  // is 1. "^" on the widened values gives the same number as on 32 bits, as the sign bits above
  // follow along.
  const TOp ops[] = {
      {"+", [](qint64 a, qint64 b) { return a + b; }, false},
      {"-", [](qint64 a, qint64 b) { return a - b; }, false},
      {"*", [](qint64 a, qint64 b) { return a * b; }, false},
      {"%", [](qint64 a, qint64 b) { return b == -1 ? 0 : a % b; }, false},
      {"^", [](qint64 a, qint64 b) { return a ^ b; }, false},
      {"<", [](qint64 a, qint64 b) { return qint64(a < b); }, true},
      {"<=", [](qint64 a, qint64 b) { return qint64(a <= b); }, true},
      {">", [](qint64 a, qint64 b) { return qint64(a > b); }, true},
      {">=", [](qint64 a, qint64 b) { return qint64(a >= b); }, true},
      {"==", [](qint64 a, qint64 b) { return qint64(a == b); }, true},
      {"!=", [](qint64 a, qint64 b) { return qint64(a != b); }, true},
  };
  // The operand as a constant (a literal, so not below 0), a variable and a
  // call of the source.
  auto shapes = [](const char *var, qint64 value) {
    // The call hands the variable's value back through v, so the operand is neither a constant nor
    // a plain variable.
    QStringList forms{QLatin1String(var), QStringLiteral("v(%1)").arg(QLatin1String(var))};
    if (value >= 0) {
      forms.append(QString::number(value));
    }
    return forms;
  };
  // The pairs cover mixed signs, both ends of the 32-bit range and equal operands. 65536 * 65536
  // is 4294967296, whose low 32 bits are all 0, so a product cut to 32 bits would print 0. No
  // right operand is 0, because that error would end the script before its other lines; the table
  // at the end of the test has those cases.
  const std::pair<qint64, qint64> pairs[] = {
      {7, 3},
      {-7, 3},
      {7, -3},
      {2147483647, 1},
      {-2147483648LL, 1},
      {-2147483648LL, -1},
      {65536, 65536},
      {-2147483647, -2147483647},
      {3, 3},
  };
  // One script per pair holds all operators and shapes. For 7 and 3 there are 3 by 3 shapes, so
  // the 5 arithmetic operators print 45 lines and the 6 relations, with two lines each, print 108.
  // A negative operand has no constant form and gives fewer.
  for (const auto &[a, b] : pairs) {
    QString source = QStringLiteral("function v(x) { return x; }\r\na = %1; b = %2;\r\n").arg(a).arg(b);
    QStringList expected;
    // Source and expected grow together in this loop, so each print added to the script needs its
    // line appended in the same order.
    for (const TOp &op : ops) {
      for (const QString &l : shapes("a", a)) {
        for (const QString &r : shapes("b", b)) {
          const QString e = l + QLatin1Char(' ') + QLatin1String(op.Text) + QLatin1Char(' ') + r;
          const qint64 value = op.Value(a, b);
          // The expression may hold a "%" of its own. That does no harm, since arg is applied once
          // to this short pattern and the finished source is not formatted again.
          source += QStringLiteral("print(%1);\r\n").arg(e);
          expected.append(op.Relation ? QLatin1String(value ? "True" : "False") : QString::number(value));
          // A condition may be worked out on another path than a printed value, so the relation is
          // tried there too and must agree.
          if (op.Relation) {
            source += QStringLiteral("if (%1) print(\"T\"); else print(\"F\");\r\n").arg(e);
            expected.append(QLatin1String(value ? "T" : "F"));
          }
        }
      }
    }
    // The source is generated, so the whole of it goes into the trace; without it a wrong line
    // could not be matched to its expression.
    SCOPED_TRACE(source.toStdString());
    const fstest::TRunResult r = fstest::Run(QStringLiteral("js"), source);
    EXPECT_EQ(r.Error, QString());
    EXPECT_EQ(r.Output, expected);
  }
  // A division by 0 ends its script, so each such shape needs a row of its own. In the Double row
  // 1.5 % 2 prints 0, which fits 1.5 being rounded to 2 first; cutting it to 1 would print 1. The
  // last row shows numeric text taking part in arithmetic: "4" * 2 is 8.
  RunCases({
      {"a modulus by 0 of a variable", "js", "a = 7; b = 0; print(a % b);", "error:Division by zero"},
      {"a modulus by 0 of a call", "js", "function v(x) { return x; } a = 7; print(v(a) % 0);",
       "error:Division by zero"},
      {"a modulus by 0, the left a constant", "js", "function v(x) { return x; } b = 0; print(7 % v(b));",
       "error:Division by zero"},
      {"a Double on either side", "js",
       "function v(x) { return x; } a = 1.5; b = 2; print(a + b); print(v(a) - b); print(b * v(a)); print(a < 2);\r\n"
       "print(v(b) <= a); print(a == 1.5); print(b != v(b)); print(a % b); if (v(a) > b) print(\"T\"); else "
       "print(\"F\");",
       "3.5|-0.5|3|True|False|True|False|0|F"},
      {"a text and a number", "js", "function v(x) { return x; } s = \"4\"; n = 2; print(s * n); print(n - v(s));",
       "8|-2"},
  });
}

// The number of passes of a Pascal "for" is settled at the start: setting i to 10 in the body
// still gives 3 passes. The loop from 2147483646 to 2147483647 must end after 2 passes although
// the counter can't go one further. A step of 0 never reaches the end value, so that row leaves by
// break when n is 3.
TEST(RunStatements, LoopsAndFlags) {
  // A break outside a loop ends the block it stands in and goes no further: f prints once per call
  // and the caller still prints "after". The selector function returns 9, which matches neither
  // label, so both are compared while n shows one call. An empty branch still counts as a match
  // and keeps "else" from running.
  RunCases({
      {"for up from 5 to 1 runs none", "pascal",
       "var i: Integer; begin for i := 5 to 1 do print(i); print('end'); end.", "end"},
      {"for down 1 to 1 runs once", "pascal", "var i: Integer; begin for i := 1 downto 1 do print(i); end.", "1"},
      {"for count fixed at start", "pascal",
       "var i, n: Integer; begin n := 0; for i := 1 to 3 do begin n := n + 1; i := 10; end; print(n); end.", "3"},
      {"for at the integer limits", "pascal",
       "var i, n: Integer; begin n := 0; for i := 2147483646 to 2147483647 do n := n + 1; print(n); end.", "2"},
      {"break ends only the inner loop", "js",
       "for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (j == 1) break; print(i * 10 + j); } }", "0|10|20"},
      {"continue skips an iteration", "js", "i = 0; while (i < 4) { i++; if (i == 2) continue; print(i); }", "1|3|4"},
      {"exit leaves the procedure only", "pascal",
       "procedure p; begin print('in'); exit; print('never'); end; begin p; print('after'); end.", "in|after"},
      {"repeat until", "pascal", "var i: Integer; begin i := 0; repeat i := i + 1; until i >= 3; print(i); end.", "3"},
      {"do while repeats while true", "js", "i = 0; do { i++; } while (i < 10); print(i);", "10"},
      {"basic loop while", "basic", "i = 0\ndo\ni = i + 1\nloop while i < 5\nprint(i)\n", "5"},
      {"basic loop until", "basic", "i = 0\ndo\ni = i + 1\nloop until i >= 5\nprint(i)\n", "5"},
      {"stepped for with negative step", "basic", "for i = 5 to 1 step -2\nprint(i)\nnext\n", "5|3|1"},
      {"stepped for with step 0 ends by break", "basic",
       "n = 0\nfor i = 1 to 2 step 0\nn = n + 1\nif n = 3 then break\nnext\nprint(n)\n", "3"},
      {"break in a procedure outside a loop does not leak", "js",
       "function f() { print(\"f\"); break; }\nf(); f(); print(\"after\");", "f|f|after"},
      {"break outside a loop in the main block ends it", "js", "print(1); break; print(2);", "1"},
      {"case evaluates the selector once", "pascal",
       "var n: Integer; function s: Integer; begin n := n + 1; Result := 9; end;\r\n"
       "begin n := 0; case s of 1: print('one'); 2: print('two'); end; print(n); end.",
       "1"},
      {"case with an empty selector body", "pascal",
       "var x: Integer; begin x := 1; case x of 1: ; else print('else'); end; print('done'); end.", "done"},
      {"case else", "pascal", "begin case 5 of 1: print('1'); else print('other'); end; end.", "other"},
      {"switch with ranges", "js", "switch (7) { case 1, 2: print(\"low\"); case 5..9: print(\"mid\"); }", "mid"},
      {"c style for with two variables", "js", "for (var i = 0, j = 10; i < 3; i++) { print(i + j); }", "10|11|12"},
      {"c comma lists", "c", "{ int i, j; for (i = 0, j = 10; i < j; i++, j--) { } print(i); print(j); }", "5|5"},
  });
}

// Break and exit travel as flags through the try block, and these rows pin how a finally handler
// treats them. A flag already set must not cut the handler short, and must be in force again after
// it. In the js loop the break at i = 1 still prints f and g, and i stays 1 because the increment
// is skipped.
TEST(RunStatements, TryBlocks) {
  // An exit inside finally stops the handler before 'g', but the flag then returns to its state
  // from before the handler, which was not set, so 'c' is printed. In the nested loop row the
  // inner loop must leave the outer break pending: i is still 0 at the end.
  RunCases({
      {"except sets the exception variables", "pascal",
       "begin try print(1 div 0); except print(ExceptionClassName); print(ExceptionMessage); end; end.",
       "EDivByZero|Division by zero"},
      {"finally runs and passes the error on", "pascal",
       "begin try try print(1 div 0); finally print('finally'); end; except print('outer'); end; end.",
       "finally|outer"},
      {"exit inside try runs finally, then leaves", "pascal",
       "procedure p; begin try print('a'); exit; print('b'); finally print('f'); end; print('c'); end;\r\n"
       "begin p; print('after'); end.",
       "a|f|after"},
      {"exit inside finally is overridden by the flag before it", "pascal",
       "procedure p; begin try print('a'); finally print('f'); exit; print('g'); end; print('c'); end;\r\n"
       "begin p; end.",
       "a|f|c"},
      {"break through finally runs the whole handler", "js",
       "for (i = 0; i < 5; i++) { try { if (i == 1) break; } finally { print(\"f\" + \"\"); print(\"g\"); } }\r\n"
       "print(i);",
       "f|g|f|g|1"},
      {"a loop in finally does not clear the outer break", "js",
       "for (i = 0; i < 5; i++) { try { break; } finally { for (j = 0; j < 2; j++) { } } }\r\nprint(i);", "0"},
      {"an error not caught leaves the run", "js", "print(\"a\"); x = 1 div 0; print(\"b\");",
       "error:Division by zero"},
  });
}

// Recursive calls save and restore the caller's locals, and several rows depend on when that
// happens. With f(3, r) the results handed up are 0, 1, 3 and 6: each one must land in the
// caller's "mine" and stay there after the caller's locals are restored. In h(2) the division
// fails in h(0), outside its own try, and h(1) catches it with its v still 'one'.
TEST(RunStatements, CallsAndParameters) {
  // A callee begins with the values its caller's locals have at that moment. f(2) sets x to 20,
  // f(1) sets it to 10, and f(0) prints that 10; on the way back 10 and 20 are printed. The later
  // f(0) prints 20, left over from the first call. Text positions count from 1, so s[2] = "X"
  // turns "abc" into "aXc", while var a[3] has elements 0 to 2.
  RunCases({
      {"var parameter changes the caller's variable", "pascal",
       "var a, b: Integer; procedure swap(var x, y: Integer); var t: Integer; begin t := x; x := y; y := t; end;\r\n"
       "begin a := 1; b := 2; swap(a, b); print(a); print(b); end.",
       "2|1"},
      {"recursion keeps the caller's locals", "pascal",
       "function f(n: Integer): Integer; var local: Integer; begin local := n; if n > 0 then f(n - 1); Result := local; end;\r\n"
       "begin print(f(5)); end.",
       "5"},
      {"recursive var parameter into a local", "js",
       "function f(n, &out) { var mine = 0; if (n > 0) { f(n - 1, mine); } out = mine + n; }\r\n"
       "r = 0; f(3, r); print(r);",
       "6"},
      {"recursion restores texts and numbers over each other", "js",
       "function g(n) { var v; if (n % 2 == 0) v = \"t\"; else v = n * 10; if (n > 0) g(n - 1); return v; }\r\n"
       "print(g(4)); print(g(3));",
       "t|30"},
      {"a raise through recursive calls restores each caller's locals", "pascal",
       "function h(n: Integer): String; var v: String; begin if n = 1 then v := 'one' else v := 'two';\r\n"
       "if n = 0 then print(1 div n); try h(n - 1); except print(v); end; Result := v; end;\r\n"
       "begin print(h(2)); end.",
       "one|two"},
      {"a recursive call starts with its caller's locals, and they stay after the call", "js",
       "function f(n) { var x; if (n == 0) { print(x); return 0; } x = n * 10; f(n - 1); print(x); return 0; }\r\n"
       "f(2); f(0);",
       "10|10|20|20"},
      {"function called before its declaration", "js", "print(f(2)); function f(x) { return x * 3; }", "6"},
      {"defaults fill missing arguments", "pascal",
       "procedure p(a: Integer; b: Integer = 7); begin print(a + b); end; begin p(1); p(1, 2); end.", "8|3"},
      {"too many arguments", "pascal", "procedure p(a: Integer); begin end; begin p(1, 2); end.",
       "error:Too many actual parameters"},
      {"not enough arguments", "pascal", "procedure p(a, b: Integer); begin end; begin p(1); end.",
       "error:Not enough actual parameters"},
      {"a literal for a var parameter is refused", "pascal", "procedure p(var a: Integer); begin end; begin p(1); end.",
       "error:Variable required"},
      {"return assigns Result and leaves", "js", "function f() { return 5; print(\"no\"); } print(f());", "5"},
      {"C function with reference parameter", "c",
       "void inc(int &x) { x = x + 1; }\r\n{ int n = 1; inc(n); inc(n); print(n); }", "3"},
      {"Basic byref", "basic", "sub addone(byref x)\nx = x + 1\nend sub\nn = 1\naddone(n)\nprint(n)\n", "2"},
      {"string characters", "js", "s = \"abc\"; s[2] = \"X\"; print(s); print(s[3]);", "aXc|c"},
      {"character outside the text raises", "pascal", "var s: String; begin s := 'ab'; print(s[3]); end.",
       "error:Range check error"},
      {"string members are refused", "pascal", "var s: String; begin print(s.Length); end.",
       "error:Strings doesn't have properties or methods"},
      {"static arrays", "pascal",
       "var a: array[1..3] of Integer; i: Integer; begin for i := 1 to 3 do a[i] := i * 2; print(a[1] + a[3]); print(a[9]); end.",
       "8|"},
      {"array with one size gives 0..n-1", "js", "var a[3]; a[0] = 1; a[2] = 3; print(a[0] + a[2]);", "4"},
      {"writing outside an array raises", "js", "var a[2]; a[5] = 1;", "error:"},
      {"zero-sized static array is an error", "js", "var a[0];", "error:Invalid array bounds"},
      {"huge static array is an error", "js", "var a[100000000];", "error:Invalid array bounds"},
      {"declared initial values run in place", "pascal", "var a, b: Integer = 5; begin print(a + b); end.", "10"},
      {"undeclared names in Pascal", "pascal", "begin x := 1; end.", "error:Undeclared identifier: 'x'"},
      {"redeclaration", "pascal", "var a: Integer; a: String; begin end.", "error:Identifier redeclared: 'a'"},
      {"unknown type", "pascal", "var a: TNoSuchType; begin end.", "error:Unknown type: 'TNoSuchType'"},
      {"for needs a numeric variable", "pascal", "var s: String; begin for s := 1 to 2 do ; end.",
       "error:For loop variable must be numeric variable"},
      {"constants are read only", "pascal", "const c = 1; begin c := 2; end.", "error:Left side cannot be assigned to"},
      {"with without a body", "pascal", "var v: Variant; begin with v do ; with v, v do ; print('ok'); end.", "ok"},
      {"with without a body needs a class", "pascal", "var i: Integer; begin with i do ; end.",
       "error:Class type required"},
      {"js function in an if is declared where it stands", "js", "if (true) { function g() { return 4; } print(g()); }",
       "4"},
  });
}

// The interpreter reads operands, counters and elements in place where it
// can; these cases hold it to the order and the values of the general path.
TEST(RunStatements, InPlacePathsKeepOrderAndValues) {
  // Called functions change the very variable being read, so the order of reading shows in the
  // result. For x + f() the 1 in x is read before f sets it to 10, giving 2. For a[i] = f() the
  // value comes first: f sets i to 2, and the 7 lands in a[2], leaving a[0] empty. Chains of +
  // work from the left: "1" + "2" is the text "12", and adding 3 makes 15, but 1 + "2" + "3" adds
  // up to 6.
  RunCases({
      {"the left operand is read before the right one runs", "js",
       "function f() { x = 10; return 1; } function g() { x = 5; return 3; }\r\n"
       "x = 1; print(x + f()); print(x); x = 1; print(x < g()); print(x - f());",
       "2|10|True|4"},
      {"x += e reads x before e runs", "js", "function f() { x = 100; return 1; } x = 1; x += f(); print(x);", "2"},
      {"x = x + e folds and keeps the order", "js", "function f() { x = 100; return 1; } x = 1; x = x + f(); print(x);",
       "2"},
      {"element store: value first, then the indexes", "js",
       "var a[3]; function f() { i = 2; return 7; } function g() { x = 9; return 1; }\r\n"
       "i = 0; a[i] = f(); print(a[0]); print(a[2]); x = 5; a[g()] = x; print(a[1]);",
       "|7|5"},
      {"counters past the 32-bit range", "js", "x = 2147483647; x++; print(x); y = -2147483648; y--; print(y);",
       "2147483648|-2147483649"},
      {"an Integer counter past its range raises", "c", "{ int i = 2147483647; i++; print(i); }",
       "error:Arithmetic overflow"},
      {"sums of Integers widen, of typed variables raise", "js",
       "x = 2147483647; x += 1; print(x); y = 5; y += 1.5; print(y); z = \"a\"; z += \"b\"; print(z);",
       "2147483648|6.5|ab"},
      {"a text plus a number raises", "js", "z = \"a\"; z += 1;", "error:Could not convert variant of type (String)"},
      {"a recursive call sees the caller's locals", "pascal",
       "function f(n: Integer): Integer; var t: Integer; begin if n = 0 then Result := t\r\n"
       "else begin t := n; Result := f(n - 1); end; end; begin print(f(3)); end.",
       "1"},
      {"locals keep their value between calls", "pascal",
       "function f: Integer; var c: Integer; begin c := c + 1; Result := c; end; begin f; print(f); end.", "2"},
      {"two-dimensional elements with text indexes", "js",
       "var m[2, 2]; m[0, \"1\"] = 5; print(m[0, 1]); print(m[\"x\", 0]); print(m[1, 5]); m[1, 1] = m[0, 1] * 2; print(m[1, 1]);",
       "5|||10"},
      {"elements of a Variant holding an array", "js", "x = [1, 2, 3]; y = x; x[1] = 7; print(x[1]); print(y[1]);",
       "7|2"},
      {"an array stored in its own element is a copy", "js", "var a[2]; a[0] = 1; a[1] = a; a[0] = 2; print(a[1][0]);",
       "1"},
      {"characters of a text variable: the text before the index", "js",
       "s = \"abc\"; print(s[2]); function f() { s = \"xyz\"; return 1; } print(s[f()]); print(s[1]);\r\n"
       "u = \"中文\"; print(u[2]); s[2] = \"Q\"; print(s); i = 3; print(s[i]);",
       "b|a|x|文|xQz|z"},
      {"appending keeps the text read first", "js",
       "function f() { s = \"zz\"; return \"!\"; } s = \"ab\"; t = \"cd\"; s += t; s += f(); print(s); s += s; print(s);",
       "abcd!|abcd!abcd!"},
      {"chains of + join texts and add numbers as pairs do", "js",
       "one = \"1\"; two = \"2\"; three = 3; n = 1; print(\"a\" + \"b\" + \"c\" + \"d\"); print(one + two + three);\r\n"
       "print(n + two + \"3\"); y = \"5\"; print(\"x\" + \"=\" + y + \";\"); s = \"s\";\r\n"
       "function f() { s = \"t\"; return \"-\"; } print(s + f() + s); print(2 + 3 + 4);",
       "abcd|15|6|x=5;|s-t|9"},
      {"a chain that meets a text that is no number raises", "js", "a = \"a\"; two = 2; x = \"1\" + a + two;",
       "error:Could not convert variant of type (String)"},
      {"elements of typed arrays", "pascal",
       "var a: array[0..1] of Integer; begin a[0] := 12; a[1] := a[0] + 1; print(a[1]); end.", "13"},
  });
}

// Elements of one, two and three dimensions read and written in place by
// constant and variable indexes; indexes past either end, and indexes of
// another kind, take the general path (Null when read, an error when
// written).
TEST(RunStatements, ArrayElementsByEachCountOfIndexes) {
  // Put before each of the four reading scripts. The sizes give last indexes of 2 for a, of 1 and
  // 2 for m, and of 1 in each dimension for c.
  const char *declare = "var a[3]; var m[2, 3]; var c[2, 2, 2];\r\n";
  auto with = [declare](const char *body) { return std::string(declare) + body; };
  // These strings must live until RunCases returns, as the rows below take their c_str(). The
  // reads past an end check each dimension by itself: in a row-by-row layout m[0, 3] would fall on
  // m[1, 0], which holds 10, so an empty print shows that the second index was held to its own
  // bounds.
  const std::string reads[] = {
      with("i = 0; j = 2; a[0] = 10; a[j] = 12; a[1] = a[0] + a[j]; print(a[0]); print(a[1]); print(a[j]);\r\n"
           "print(a[3]); i = -1; print(a[i]); i = 3; print(a[i]);"),
      with("i = 1; j = 2; m[i, j] = 5; m[0, 0] = 7; m[1, 0] = m[i, j] * 2; print(m[1, 2]); print(m[0, 0]);\r\n"
           "print(m[i, 0]); print(m[2, 0]); print(m[0, 3]); j = 3; print(m[i, j]); j = -1; print(m[0, j]);"),
      with("k = 1; c[1, 1, 1] = 8; c[0, k, 0] = 9; i = 1; print(c[i, i, i]); print(c[0, 1, 0]); print(c[i, 0, 0]);\r\n"
           "print(c[2, 0, 0]); print(c[0, 0, k + 1]);"),
      with("a[1] = 22; a[2] = 12; x = 1.0; print(a[x]); s = \"2\"; print(a[s]); a[x] = 4; print(a[1]);\r\n"
           "m[x, s] = 6; print(m[1, 2]);"),
  };
  // Each empty field is a read that gave Null. The first row ends with three, from a[3], a[-1] and
  // a[3] through i. In the third row the first empty field is c[1, 0, 0], which is inside the
  // array but was never written; the other two are outside.
  RunCases({
      {"one index", "js", reads[0].c_str(), "10|22|12|||"},
      {"two indexes", "js", reads[1].c_str(), "5|7|10||||"},
      {"three indexes", "js", reads[2].c_str(), "8|9|||"},
      {"indexes of another kind", "js", reads[3].c_str(), "22|12|4|6"},
      {"a write past the end of one dimension", "js", "var a[3]; i = 3; a[i] = 1;",
       "error:Variant or safe array index out of bounds"},
      {"a write past the end of two", "js", "var m[2, 2]; i = 2; m[0, i] = 1;",
       "error:Variant or safe array index out of bounds"},
      {"a write before the start of three", "js", "var c[2, 2, 2]; i = -1; c[0, 0, i] = 1;",
       "error:Variant or safe array index out of bounds"},
  });
}

// Only an assignment whose result is unchanged by it may be folded. Turning s := 'a' + s into an
// append would give "ba" instead of "ab", whereas 3 * x may take either order. The js row goes
// through 15, 12 and 24 to 6.
TEST(RunStatements, CompoundAssignmentFolds) {
  RunCases({
      {"x := x + 1", "pascal", "var x: Integer; begin x := 1; x := x + 1; x := 3 * x; print(x); end.", "6"},
      {"s := 'a' + s stays a plain assignment", "pascal", "var s: String; begin s := 'b'; s := 'a' + s; print(s); end.",
       "ab"},
      {"compound operators", "js", "x = 10; x += 5; x -= 3; x *= 2; x /= 4; print(x);", "6"},
      {"increment and decrement", "c", "{ int i = 5; i++; i++; i--; print(i); }", "6"},
  });
}

}  // namespace
