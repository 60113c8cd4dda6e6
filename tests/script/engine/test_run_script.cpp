// The script object: lookup order, registration, variables, "#complie",
// intermediate form as source, eval, calls from the host, units, events and
// the typed stores.
#include <QDir>
#include <QFile>

#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    FScript.SetParent(fstest::GlobalWithBasics());
    FScript.SetSyntaxType(QStringLiteral("js"));
    fstest::RegisterPrint(&FScript, &FOut);
  }
  bool Compile(const QString &text) {
    FScript.SetText(text);
    return FScript.Compile();
  }
  void CompileAndRun(const QString &text) {
    ASSERT_TRUE(Compile(text)) << FScript.ErrorMsg().toStdString() << " " << FScript.ErrorPos().toStdString();
    FScript.Execute();
  }
  TfsScript FScript;
  QStringList FOut;
};

TEST_F(Script, LookupOrder) {
  TfsScript *global = fstest::GlobalWithBasics();
  EXPECT_EQ(FScript.Find(QStringLiteral("integer")), global->Find(QStringLiteral("Integer")));
  // The script's own item wins over the global one.
  auto *own = new TfsVariable(QStringLiteral("True"), fvtVariant, QStringLiteral("Variant"));
  own->SetValue(Variant(QStringLiteral("mine")));
  FScript.AddItem(own->Name(), own);
  // AddVariable of a known name gives the item it finds.
  EXPECT_EQ(FScript.AddVariable(QStringLiteral("Integer"), QStringLiteral("Variant"), Variant(1)),
            global->Find(QStringLiteral("Integer")));
  EXPECT_EQ(VarToStr(FScript.GetVariable(QStringLiteral("TRUE"))), QStringLiteral("mine"));
  EXPECT_EQ(FScript.FindLocal(QStringLiteral("Integer")), nullptr);
  // Names of eval children resolve in the parent; the later child wins.
  EXPECT_EQ(eval(&FScript, QStringLiteral("var fromChild = 1; var both = \"first\";")), QString());
  EXPECT_EQ(eval(&FScript, QStringLiteral("var both = \"second\";")), QString());
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("fromChild")).ToInt(), 1);
  EXPECT_EQ(VarToStr(FScript.GetVariable(QStringLiteral("both"))), QStringLiteral("second"));
  EXPECT_EQ(FScript.ChildScripts().size(), 2u);
  // Unknown names.
  EXPECT_TRUE(FScript.GetVariable(QStringLiteral("nothing")).IsNull());
  EXPECT_EQ(FindScriptMethod(&FScript, QStringLiteral("PRINT"))->Name(), QStringLiteral("print"));
  EXPECT_EQ(FindScriptProc(&FScript, QStringLiteral("print")), nullptr);
}

TEST_F(Script, VariablesAndConstants) {
  FScript.SetVariable(QStringLiteral("fresh"), Variant(5));
  TfsCustomVariable *fresh = FScript.FindLocal(QStringLiteral("FRESH"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Typ(), fvtVariant);
  EXPECT_EQ(fstest::GlobalWithBasics()->FindLocal(QStringLiteral("fresh")), nullptr);

  TfsCustomVariable *c = FScript.AddConst(QStringLiteral("K"), QStringLiteral("Integer"), Variant(1));
  EXPECT_EQ(FScript.AddConst(QStringLiteral("k"), QStringLiteral("Integer"), Variant(2)), c);
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("K")).ToInt(), 1);
  c->SetValue(Variant(3));  // read only
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("K")).ToInt(), 1);

  FScript.AddEnum(QStringLiteral("TDuplicates"), QStringLiteral("dupIgnore, dupAccept,dupError"));
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("dupError")).ToInt(), 2);
  EXPECT_EQ(FScript.Find(QStringLiteral("dupAccept"))->Typ(), fvtEnum);
  EXPECT_EQ(FScript.Find(QStringLiteral("dupAccept"))->TypeName(), QStringLiteral("TDuplicates"));
}

TEST_F(Script, TypedStores) {
  // A host String variable keeps the full UTF-16 text.
  const QString text = QStringLiteral("第一章 😀 ß");
  TfsCustomVariable *s = FScript.AddVariable(QStringLiteral("S"), QStringLiteral("String"), Variant());
  s->SetValue(Variant(text));
  EXPECT_EQ(s->GetValue().ToString(), text);
  // Integer: converted, and a value beyond 32 bits raises.
  TfsCustomVariable *i = FScript.AddVariable(QStringLiteral("I"), QStringLiteral("Integer"), Variant(0));
  i->SetValue(Variant(QStringLiteral("42")));
  EXPECT_EQ(i->GetValue().Kind(), Variant::vkInteger);
  EXPECT_EQ(i->GetValue().AsInteger(), 42);
  EXPECT_THROW(i->SetValue(Variant(qint64(1) << 32)), Exception);
  TfsCustomVariable *b = FScript.AddVariable(QStringLiteral("B"), QStringLiteral("Boolean"), Variant(0));
  EXPECT_EQ(b->GetValue().Kind(), Variant::vkBoolean);
  // A String function result keeps the text too.
  CompileAndRun(QStringLiteral("#language Pascal\r\nfunction f: String; begin Result := '") + text +
                QStringLiteral("'; end; begin print(f); end."));
  EXPECT_EQ(FOut, QStringList{text});
}

TEST_F(Script, ValueEventAndRunLine) {
  FScript.OnGetVarValue = [](const QString &name, TfsVarType, const Variant &old) -> Variant {
    return name == QLatin1String("watched") ? Variant(old.ToInt() + 100) : Variant::NullValue();
  };
  QStringList lines;
  FScript.SetOnRunLine([&lines](TfsScript *, const QString &unit, const QString &pos) { lines.append(unit + pos); });
  CompileAndRun(QStringLiteral("watched = 1;\r\nprint(watched);"));
  EXPECT_EQ(FOut, QStringList{QStringLiteral("101")});
  EXPECT_EQ(lines, (QStringList{QStringLiteral("1:1"), QStringLiteral("2:1")}));
  FScript.SetOnRunLine({});
}

// A value event gives an operand of an operator on either side, a number or
// a text, on every read.
TEST_F(Script, ValueEventInAnOperation) {
  int reads = 0;
  FScript.OnGetVarValue = [&reads](const QString &name, TfsVarType, const Variant &old) -> Variant {
    ++reads;
    if (name == QLatin1String("watched")) {
      return Variant(old.ToInt() + 100);
    }
    return name == QLatin1String("label") ? Variant(QStringLiteral("long label ") + old.ToString())
                                          : Variant::NullValue();
  };
  CompileAndRun(
      QStringLiteral("watched = 1; label = \"x\";\r\n"
                     "print(watched * 2); print(3 - watched); print(watched + watched);\r\n"
                     "print(label + \"!\"); print(\"<\" + label); print(label == \"long label x\");"));
  EXPECT_EQ(FOut,
            (QStringList{QStringLiteral("202"), QStringLiteral("-98"), QStringLiteral("202"),
                         QStringLiteral("long label x!"), QStringLiteral("<long label x"), QStringLiteral("True")}));
  EXPECT_GE(reads, 7);
  FScript.OnGetVarValue = {};
}

// A value event of the index variable alone (the array read in place) gives
// the index of an element read and written.
TEST_F(Script, ValueEventInAnIndex) {
  ASSERT_TRUE(Compile(QStringLiteral(
      "var watched; var a[200]; var m[2, 200]; var c[2, 2, 200]; a[101] = 7; m[1, 101] = 8; c[1, 1, 101] = 9;\r\n"
      "watched = 1; print(a[watched]); print(m[1, watched]); print(c[1, 1, watched]); a[watched] = 3;\r\n"
      "print(a[101]); print(a[1]);")));
  TfsCustomVariable *watched = FScript.Find(QStringLiteral("watched"));
  ASSERT_NE(watched, nullptr);
  watched->SetOnGetVarValue(
      [](const QString &, TfsVarType, const Variant &old) -> Variant { return Variant(old.ToInt() + 100); });
  FScript.Execute();
  EXPECT_EQ(FOut, (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("3"),
                               QString()}));
}

// A stop asked in the body of a counting loop ends it before the step and
// before the body's next statement, on the in-place path (Integer counter
// and bound, one statement or a block) and on the general one.
TEST(ScriptStop, StopInACountingLoopSkipsTheStep) {
  struct TCase {
    const char *Source;
    const char *Counter;
    const char *Last;  // n, the body's last statement ("" where there is none)
  };
  const TCase cases[] = {
      {"for (var i = 0; i < 10; i++) StopAt(i);", "3", ""},
      {"n = -1; for (var i = 0; i < 10; i++) { StopAt(i); n = i; }", "3", "2"},
      {"m = 10; for (var i = 0; i < m; i += 2) StopAt(i);", "4", ""},
      {"n = -1; for (var i = 10; i > 0; i--) { n = i; StopAt(13 - i); }", "10", "10"},
      {"for (var i = 0.5; i < 10; i++) StopAt(i);", "3.5", ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Source);
    TfsScript script;
    script.SetParent(fstest::GlobalWithBasics());
    script.SetSyntaxType(QStringLiteral("js"));
    script.AddMethod(QStringLiteral("procedure StopAt(n: Variant)"), [&script](TfsMethodCall &call) -> Variant {
      if (call.GetParamValue(0).ToDouble() >= 3) {
        script.Terminate();
      }
      return Variant();
    });
    script.SetText(QString::fromUtf8(c.Source));
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg().toStdString();
    script.Execute();
    EXPECT_EQ(VarToStr(script.GetVariable(QStringLiteral("i"))), QLatin1String(c.Counter));
    if (*c.Last) {
      EXPECT_EQ(VarToStr(script.GetVariable(QStringLiteral("n"))), QLatin1String(c.Last));
    }
  }
}

TEST_F(Script, CallProcVariableFromTheHost) {
  CompileAndRun(QStringLiteral("function f(a, &b, c) { b = a + 1; a = 0; if (c == Null) return \"no c\"; return c; }"));
  TfsProcVariable *f = FindScriptProc(&FScript, QStringLiteral("F"));
  ASSERT_NE(f, nullptr);
  QList<Variant> args{Variant(1), Variant(0), Variant(QStringLiteral("cc")), Variant(QStringLiteral("surplus"))};
  EXPECT_EQ(VarToStr(FScript.CallProcVariable(f, args)), QStringLiteral("cc"));
  EXPECT_EQ(args[1].ToInt(), 2);  // written back
  EXPECT_EQ(args[0].ToInt(), 1);  // a value parameter is not
  QList<Variant> few{Variant(5)};
  EXPECT_EQ(VarToStr(FScript.CallProcVariable(f, few)), QStringLiteral("no c"));  // missing: defaults
  EXPECT_TRUE(FScript.CallProcVariable(nullptr, few).IsNull());
}

// The host calls a procedure that is running (the script called the host
// from inside it): the caller's locals, texts among them, are back after each
// call.
TEST_F(Script, HostCallsARunningProcedure) {
  TfsProcVariable *f = nullptr;
  FScript.AddMethod(QStringLiteral("function Again(n: Integer): Variant"), [this, &f](TfsMethodCall &c) -> Variant {
    QList<Variant> args{c.GetParamValue(0)};
    return FScript.CallProcVariable(f, args);
  });
  CompileAndRun(QStringLiteral(
      "function f(n) { var t = \"level \"; for (var i = 0; i < n; i++) t = t + \"+\"; var k = n * 10;\r\n"
      "  if (n == 0) return t; var inner = Again(n - 1); if (k != n * 10) t = \"lost\";\r\n"
      "  return inner + \"|\" + t; }"));
  f = FindScriptProc(&FScript, QStringLiteral("F"));
  ASSERT_NE(f, nullptr);
  QList<Variant> args{Variant(2)};
  EXPECT_EQ(VarToStr(FScript.CallProcVariable(f, args)), QStringLiteral("level |level +|level ++"));
}

TEST_F(Script, ClearForgetsTheCompile) {
  CompileAndRun(QStringLiteral("var a = 1; function g() { return 2; } print(a + g());"));
  EXPECT_EQ(FOut, QStringList{QStringLiteral("3")});
  EXPECT_NE(FScript.FindLocal(QStringLiteral("g")), nullptr);
  FScript.Clear();
  EXPECT_EQ(FScript.FindLocal(QStringLiteral("g")), nullptr);
  EXPECT_EQ(FScript.FindLocal(QStringLiteral("print")), nullptr);  // registered by the host: gone too
  fstest::RegisterPrint(&FScript, &FOut);
  FOut.clear();
  CompileAndRun(QStringLiteral("var a = 5; print(a);"));
  EXPECT_EQ(FOut, QStringList{QStringLiteral("5")});
}

class TMarkedModule : public TfsRTTIModule {
 public:
  explicit TMarkedModule(TfsScript *s) : TfsRTTIModule(s) {
    s->AddConst(QStringLiteral("FromModule"), QStringLiteral("Integer"), Variant(7));
  }
};

TEST(ScriptRTTI, ModulesFillAndClearAScript) {
  fstest::AddBasicsModule();
  fsRTTIModuleList().Add(&fsModuleClassOf<TMarkedModule>);
  TfsScript s;
  s.AddRTTI();
  s.AddRTTI();  // once only
  ASSERT_NE(s.FindLocal(QStringLiteral("FromModule")), nullptr);
  EXPECT_EQ(s.FindLocal(QStringLiteral("FromModule"))->AddedBy(), 1);
  s.AddVariable(QStringLiteral("Mine"), QStringLiteral("Integer"), Variant(1));
  s.Clear();  // keeps what the modules registered
  EXPECT_NE(s.FindLocal(QStringLiteral("FromModule")), nullptr);
  EXPECT_EQ(s.FindLocal(QStringLiteral("Mine")), nullptr);
  s.ClearRTTI();
  EXPECT_EQ(s.FindLocal(QStringLiteral("FromModule")), nullptr);
  fsRTTIModuleList().Remove(&fsModuleClassOf<TMarkedModule>);
}

TEST_F(Script, IntermediateFormAsSource) {
  FScript.SetText(QStringLiteral("var a = 6; print(a * 7);"));
  QString il;
  ASSERT_TRUE(FScript.CompileToIL(il));
  ASSERT_TRUE(il.startsWith(QLatin1String("<?xml")));
  // Blank lines before "<?xml": still taken as intermediate form.
  TfsScript again;
  again.SetParent(fstest::GlobalWithBasics());
  again.SetSyntaxType(QStringLiteral("js"));
  QStringList out;
  fstest::RegisterPrint(&again, &out);
  again.SetText(QStringLiteral("\r\n  \r\n") + il);
  ASSERT_TRUE(again.Compile()) << again.ErrorMsg().toStdString();
  again.Execute();
  EXPECT_EQ(out, QStringList{QStringLiteral("42")});
  // Broken intermediate form is a compile error, never a crash.
  TfsScript broken;
  broken.SetText(QStringLiteral("<?xml version=\"1.0\"?><program><assignstmt pos=\"1:1\"/></program>"));
  EXPECT_FALSE(broken.Compile());
  EXPECT_EQ(broken.ErrorMsg(), QStringLiteral("Invalid intermediate code"));
  EXPECT_EQ(broken.ErrorPos(), QStringLiteral("1:1"));
}

// Intermediate form keeps the language it was compiled from: it is built in
// that language and eval inside it compiles in it, whatever the running
// script's SyntaxType; a form without the mark is built as before.
TEST_F(Script, IntermediateFormKeepsItsLanguage) {
  FScript.SetText(QStringLiteral("#language pascal\r\nvar a: Integer;\r\nbegin a := 6; print(a * 7); end."));
  QString il;
  ASSERT_TRUE(FScript.CompileToIL(il)) << FScript.ErrorMsg().toStdString();
  EXPECT_TRUE(il.contains(QLatin1String("<program language=\"pascal\">")));
  TfsScript again;
  again.SetParent(fstest::GlobalWithBasics());
  again.SetSyntaxType(QStringLiteral("js"));
  QStringList out;
  fstest::RegisterPrint(&again, &out);
  again.SetText(il);
  ASSERT_TRUE(again.Compile()) << again.ErrorMsg().toStdString();
  EXPECT_EQ(again.Language(), QStringLiteral("pascal"));
  again.Execute();
  EXPECT_EQ(eval(&again, QStringLiteral("begin print('in pascal'); end.")), QString());
  EXPECT_EQ(out, (QStringList{QStringLiteral("42"), QStringLiteral("in pascal")}));
  // Unmarked forms (stored before the mark existed) build in SyntaxType.
  TfsScript old;
  old.SetParent(fstest::GlobalWithBasics());
  old.SetSyntaxType(QStringLiteral("js"));
  old.SetText(QString(il).replace(QStringLiteral("<program language=\"pascal\">"), QStringLiteral("<program>")));
  fstest::RegisterPrint(&old, &out);
  ASSERT_TRUE(old.Compile()) << old.ErrorMsg().toStdString();
  EXPECT_EQ(old.Language(), QStringLiteral("js"));
}

TEST_F(Script, CompileLine) {
  const QString dir = qdtest::FreshDir(QStringLiteral("complie"));
  const QString rel = QDir(ProgramFolder()).relativeFilePath(dir);
  const QString target = rel + QStringLiteral("/out.xml");
  // Not on the first line.
  FScript.SetText(QStringLiteral("#complie ") + target + QStringLiteral("\r\nprint(1);"));
  EXPECT_FALSE(FScript.Compile());
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("out.xml")));
  // On a later line: cut, its line kept empty, the IL written.
  FScript.Clear();
  fstest::RegisterPrint(&FScript, &FOut);
  FScript.SetText(QStringLiteral("print(1);\r\n#complie ") + target + QStringLiteral("\r\nx = ;"));
  EXPECT_FALSE(FScript.Compile());
  EXPECT_EQ(FScript.ErrorPos(), QStringLiteral("3:5"));          // line numbers unchanged
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("out.xml")));  // failed compile: nothing written
  FScript.Clear();
  fstest::RegisterPrint(&FScript, &FOut);
  FScript.SetText(QStringLiteral("print(\"#complie stays in strings\");\r\n#COMPLIE ") + target +
                  QStringLiteral("\r\nprint(2);"));
  ASSERT_TRUE(FScript.Compile()) << FScript.ErrorMsg().toStdString();
  FScript.Execute();
  EXPECT_EQ(FOut, (QStringList{QStringLiteral("#complie stays in strings"), QStringLiteral("2")}));
  EXPECT_TRUE(QFile::exists(dir + QStringLiteral("out.xml")));
  EXPECT_TRUE(qdtest::ReadBytes(dir + QStringLiteral("out.xml")).contains("language=\"js\""));
  // Paths outside the program folder are refused.
  for (const QString &bad : {QStringLiteral("/tmp/quenda-complie-out.xml"), QStringLiteral("../outside.xml"),
                             rel + QStringLiteral("/../../x.xml")}) {
    SCOPED_TRACE(bad.toStdString());
    FScript.Clear();
    fstest::RegisterPrint(&FScript, &FOut);
    FScript.SetText(QStringLiteral("print(1);\r\n#complie ") + bad);
    EXPECT_TRUE(FScript.Compile());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/quenda-complie-out.xml")));
    EXPECT_FALSE(QFile::exists(ProgramFolder() + QStringLiteral("../outside.xml")));
  }
  // CompileToIL writes on success as well.
  QFile::remove(dir + QStringLiteral("out.xml"));
  FScript.SetText(QStringLiteral("print(1);\r\n#complie ") + target);
  QString il;
  EXPECT_TRUE(FScript.CompileToIL(il));
  EXPECT_TRUE(QFile::exists(dir + QStringLiteral("out.xml")));
}

TEST_F(Script, Eval) {
  CompileAndRun(QStringLiteral("print(1);"));
  const QString syntax = eval(&FScript, QStringLiteral("x = ;"));
  EXPECT_TRUE(syntax.startsWith(QStringLiteral("Expression expected, 在第 "))) << syntax.toStdString();
  EXPECT_TRUE(syntax.endsWith(QStringLiteral(" 行,第 5 个字符"))) << syntax.toStdString();
  // A run-time error gives its message, never an empty text.
  EXPECT_EQ(eval(&FScript, QStringLiteral("y = 1 div 0;")), QStringLiteral("Division by zero"));
  // A text that starts with its own "#language" line keeps it.
  EXPECT_EQ(eval(&FScript, QStringLiteral("#language Pascal\r\nbegin print('pascal'); end.")), QString());
  EXPECT_EQ(FOut.last(), QStringLiteral("pascal"));
  // "#language" elsewhere does not stop the header.
  EXPECT_EQ(eval(&FScript, QStringLiteral("print(\"#language in a string\");")), QString());
  EXPECT_EQ(FOut.last(), QStringLiteral("#language in a string"));
  EXPECT_EQ(eval(&FScript, QStringLiteral("#language Klingon\r\nx = 1;")),
            QStringLiteral("Language 'Klingon' not found"));
  // A failed compile leaves no child.
  const size_t children = FScript.ChildScripts().size();
  eval(&FScript, QStringLiteral("x = ;"));
  EXPECT_EQ(FScript.ChildScripts().size(), children);
}

TEST_F(Script, EvalErrorsCountTheTextsOwnLines) {
  EXPECT_EQ(eval(&FScript, QStringLiteral("var c = ;")), QStringLiteral("Expression expected, 在第 1 行,第 9 个字符"));
  EXPECT_EQ(eval(&FScript, QStringLiteral("var a = 1;\r\nvar c = ;")),
            QStringLiteral("Expression expected, 在第 2 行,第 9 个字符"));
  // A text with its own "#language" line counts that line.
  EXPECT_TRUE(eval(&FScript, QStringLiteral("#language Pascal\r\nbegin x := ; end."))
                  .endsWith(QStringLiteral("在第 2 行,第 12 个字符")));
}

TEST_F(Script, EvalChildrenThatDeclareNothingAreFreed) {
  fstest::RegisterEval(&FScript);
  CompileAndRun(QStringLiteral("var n = 0;"));
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(eval(&FScript, QStringLiteral("n = n + 1; print(n);")), QString());
  }
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("n")).ToInt(), 200);
  EXPECT_EQ(FScript.ChildScripts().size(), 0u);
  // A failed run frees it too; a nested child that declares keeps both.
  EXPECT_EQ(eval(&FScript, QStringLiteral("n = 1 div 0;")), QStringLiteral("Division by zero"));
  EXPECT_EQ(FScript.ChildScripts().size(), 0u);
  EXPECT_EQ(eval(&FScript, QStringLiteral("eval(\"var deep = 7;\"); eval(\"print(2);\");")), QString());
  ASSERT_EQ(FScript.ChildScripts().size(), 1u);
  EXPECT_EQ(FScript.ChildScripts()[0]->ChildScripts().size(), 1u);
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("deep")).ToInt(), 7);
}

TEST_F(Script, EvalNamesAreIndexedAndTheLaterChildWins) {
  fstest::RegisterEval(&FScript);
  CompileAndRun(QStringLiteral("var base = 1;"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(eval(&FScript, QStringLiteral("var t = %1; var only%1 = %1;").arg(i)), QString());
  }
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("t")).ToInt(), 299);
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("only17")).ToInt(), 17);
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("ONLY0")).ToInt(), 0);
  EXPECT_TRUE(FScript.GetVariable(QStringLiteral("only300")).IsNull());
  // A name an older child gains later stays hidden behind the later child's.
  TfsScript *first = FScript.ChildScripts().front();
  first->SetVariable(QStringLiteral("late"), Variant(1));
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("late")).ToInt(), 1);
  first->SetVariable(QStringLiteral("fresh"), Variant(2));
  FScript.ChildScripts().back()->SetVariable(QStringLiteral("fresh"), Variant(3));
  first->AddVariable(QStringLiteral("fresh2"), QStringLiteral("Variant"), Variant(4));
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("fresh")).ToInt(), 3);
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("fresh2")).ToInt(), 4);
  // A child that is cleared no longer answers; an older one does.
  FScript.ChildScripts().back()->Clear();
  EXPECT_EQ(FScript.GetVariable(QStringLiteral("t")).ToInt(), 298);
  // Code compiled later in the parent sees what eval declared.
  EXPECT_EQ(eval(&FScript, QStringLiteral("print(t + only5);")), QString());
  EXPECT_EQ(FOut.last(), QStringLiteral("303"));
}

TEST_F(Script, PureFunctionsSeeVariablesWithoutCopies) {
  // A pure function gets views of the variables it is given; one that writes
  // an argument all the same gets a value of its own, and the variable stays.
  TfsMethodHelper *touch =
      FScript.AddMethod(QStringLiteral("function Touch(s: String): String"), [](TfsMethodCall &c) -> Variant {
        const QString before = VarToStr(c.ParamRef(0));
        c.SetParamValue(0, Variant(QStringLiteral("!")));
        return Variant(before + VarToStr(c.ParamRef(0)));
      });
  touch->SetPure(true);
  CompileAndRun(
      QStringLiteral("var s = \"abc\"; s = s + \"d\"; print(Touch(s)); print(s); print(Touch(\"k\"));\r\n"
                     "var a = [1, 2]; print(Touch(s + s)); s = \"\"; print(Touch(s));"));
  EXPECT_EQ(FOut, (QStringList{QStringLiteral("abcd!"), QStringLiteral("abcd"), QStringLiteral("k!"),
                               QStringLiteral("abcdabcd!"), QStringLiteral("!")}));
}

TEST_F(Script, EvalFromAProcedureUsesTheScriptsLanguage) {
  fstest::RegisterEval(&FScript);
  CompileAndRun(
      QStringLiteral("#language Pascal\r\nprocedure p; begin eval('begin print(7 div 2); end.'); end;\r\n"
                     "begin p; end."));
  EXPECT_EQ(FOut, QStringList{QStringLiteral("3")});
}

TEST_F(Script, Units) {
  FScript.OnGetUnit = [](TfsScript *, const QString &name, QString &text) {
    if (name == QLatin1String("good.pas")) {
      text = QStringLiteral("function Twice(x: Integer): Integer; begin Result := x * 2; end; begin end.");
    } else if (name == QLatin1String("types.pas")) {
      text = QStringLiteral("function Bad: Integer; begin Result := 1 + ('a' - 'b'); end; begin end.");
    } else {
      text = QStringLiteral("begin x := ; end.");
    }
  };
  CompileAndRun(QStringLiteral("#language Pascal\r\nuses 'good.pas';\r\nbegin print(Twice(21)); end."));
  EXPECT_EQ(FOut, QStringList{QStringLiteral("42")});
  FScript.Clear();
  FScript.SetText(QStringLiteral("#language Pascal\r\nuses 'bad.pas';\r\nbegin end."));
  EXPECT_FALSE(FScript.Compile());
  EXPECT_EQ(FScript.ErrorUnit(), QStringLiteral("bad.pas"));
  // An expression of a unit has no source text here: the message must not
  // quote the main program's text at the unit's positions.
  FScript.Clear();
  FScript.SetText(
      QStringLiteral("#language Pascal\r\nuses 'types.pas';\r\nbegin print(Bad); print('padding text'); end."));
  EXPECT_FALSE(FScript.Compile());
  EXPECT_EQ(FScript.ErrorUnit(), QStringLiteral("types.pas"));
  EXPECT_EQ(FScript.ErrorMsg(), QStringLiteral("Incompatible types:"));
}

TEST_F(Script, ClassItems) {
  TfsClassVariable *cls = FScript.AddClass(fsClassOf(QStringLiteral("TThing")), QString());
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(FScript.AddClass(fsClassOf(QStringLiteral("tthing")), QString()), nullptr);  // known already
  EXPECT_EQ(FScript.FindClass(QStringLiteral("TTHING")), cls);
  EXPECT_EQ(cls->NewInstance(), nullptr);  // no factory anywhere up the chain
  cls->AddProperty(QStringLiteral("Flag"), QStringLiteral("Boolean"),
                   [](TfsMethodCall &call) -> Variant { return Variant(call.Instance()); });
  cls->AddMethod(QStringLiteral("function Echo(x: Variant): Variant"),
                 [](TfsMethodCall &call) -> Variant { return call.GetParamValue(0); });
  // A Boolean property gives true for anything but 0; a cast gives its argument.
  CompileAndRun(
      QStringLiteral("#language Pascal\r\nbegin print(TThing(0).Flag); print(TThing(5).Flag); "
                     "print(TThing(5).Echo('e')); end."));
  EXPECT_EQ(FOut, (QStringList{QStringLiteral("False"), QStringLiteral("True"), QStringLiteral("e")}));
}

}  // namespace

namespace {

// Host functions with var parameters: one with a default takes any
// expression (the value goes back only to variables), one without keeps
// "Variable required"; the frame tells how many arguments the script wrote
// and where the call stands.
class HostVarParams : public Script {
 protected:
  void SetUp() override {
    Script::SetUp();
    FScript.AddMethod(QStringLiteral("procedure bump(var a: Variant = 0)"), [](TfsMethodCall &c) -> Variant {
      c.SetParamValue(0, Variant(c.GetParamValue(0).ToInt() + 1));
      return Variant();
    });
    FScript.AddMethod(QStringLiteral("procedure strict(var a: Variant)"),
                      [](TfsMethodCall &) -> Variant { return Variant(); });
    FScript.AddMethod(QStringLiteral("function given(a: Variant = 1; b: Variant = 2): Integer"),
                      [this](TfsMethodCall &c) -> Variant {
                        FPositions.append(c.SourcePos());
                        return Variant(c.GivenCount());
                      });
  }
  QStringList FPositions;
};

TEST_F(HostVarParams, TakeExpressionsAndWriteBackToVariablesOnly) {
  CompileAndRun(
      QStringLiteral("var x = 1; var a = [5];\n"
                     "function two() { return 2; }\n"
                     "bump(x); bump(x); bump(41); bump(two()); bump(a[0]); bump(x + 1);\n"
                     "print(x); print(a[0]); print(given()); print(given(7)); print(given(7, 8));"));
  EXPECT_EQ(FOut, (QStringList{"3", "6", "0", "1", "2"}));
  ASSERT_EQ(FPositions.size(), 3);
  EXPECT_TRUE(FPositions[0].startsWith(QStringLiteral("4:"))) << FPositions[0].toStdString();
  EXPECT_FALSE(Compile(QStringLiteral("strict(1);")));
  EXPECT_EQ(FScript.ErrorMsg(), QStringLiteral("Variable required"));
  EXPECT_TRUE(Compile(QStringLiteral("var y = 0; strict(y);")));
}

}  // namespace
