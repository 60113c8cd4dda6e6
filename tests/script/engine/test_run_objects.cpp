// Host functions, classes and objects: the call frame, var parameters of
// host functions, constructors of the class written in the script, handles
// (stale and forged ones are errors, Free twice is harmless), properties,
// indexed and default properties, members bound at run time.
#include <QStringList>

#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

// A small list class with a registered script face.
class TTestList : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TTestList"); }
  QStringList Lines;
};
class TTestSortedList : public TTestList {
 public:
  QString ClassName() const override { return QStringLiteral("TTestSortedList"); }
};

// Objects made for a script live here until the test ends.
std::vector<std::unique_ptr<TObject>> gObjects;

void RegisterClasses(TfsScript *s) {
  TfsClassVariable *root = s->AddClass(fsClassOf(QStringLiteral("TObject")), QString());
  root->AddConstructor(QStringLiteral("constructor Create"), [](TfsMethodCall &call) -> Variant {
    TObject *object = call.TargetClass()->NewInstance();
    if (!object) {
      throw Exception(QStringLiteral("cannot construct ") + call.TargetClass()->Name());
    }
    gObjects.emplace_back(object);
    return Variant(object->Handle());
  });
  root->AddMethod(QStringLiteral("procedure Free"), [](TfsMethodCall &call) -> Variant {
    // A handle that is no longer live is ignored: Free twice is harmless.
    TObject *object = HandleTable::Lookup(call.Instance()).get();
    for (auto it = gObjects.begin(); it != gObjects.end(); ++it) {
      if (it->get() == object) {
        gObjects.erase(it);
        break;
      }
    }
    return Variant();
  });
  root->AddMethod(QStringLiteral("function ClassName: String"),
                  [](TfsMethodCall &call) -> Variant { return Variant(call.InstanceAs<TObject>()->ClassName()); });
  TfsClassVariable *list = s->AddClass(fsClassOf<TTestList>(QStringLiteral("TTestList")), QStringLiteral("TObject"));
  list->AddMethod(QStringLiteral("function Add(const S: string): Integer"), [](TfsMethodCall &call) -> Variant {
    auto *l = call.InstanceAs<TTestList>();
    l->Lines.append(VarToStr(call.GetParamValue(0)));
    return Variant(static_cast<int>(l->Lines.size() - 1));
  });
  list->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), [](TfsMethodCall &call) -> Variant {
    return Variant(static_cast<int>(call.InstanceAs<TTestList>()->Lines.size()));
  });
  list->AddProperty(
      QStringLiteral("Text"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant {
        return Variant(call.InstanceAs<TTestList>()->Lines.join(QLatin1Char(',')));
      },
      [](TfsMethodCall &call, const Variant &value) {
        call.InstanceAs<TTestList>()->Lines = VarToStr(value).split(QLatin1Char(','));
      });
  list->AddDefaultProperty(QStringLiteral("Strings"), QStringLiteral("Integer"), QStringLiteral("string"),
                           [](TfsMethodCall &call) -> Variant {
                             auto *l = call.InstanceAs<TTestList>();
                             const int i = call.GetParamValue(0).ToInt();
                             if (i < 0 || i >= l->Lines.size()) {
                               throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
                             }
                             if (call.Name() == QLatin1String("STRINGS.SET")) {
                               l->Lines[i] = VarToStr(call.GetParamValue(1));
                               return Variant();
                             }
                             return Variant(l->Lines[i]);
                           });
  s->AddClass(fsClassOf<TTestSortedList>(QStringLiteral("TTestSortedList")), QStringLiteral("TTestList"));
}

void RegisterFunctions(TfsScript *s) {
  RegisterClasses(s);
  s->AddMethod(QStringLiteral("procedure Twice(var x: Integer; by: Integer = 2)"), [](TfsMethodCall &call) -> Variant {
    call.SetParamValue(0, Variant(call.GetParamValue(0).ToInt() * call.GetParamValue(1).ToInt()));
    return Variant();
  });
  s->AddMethod(QStringLiteral("macrofunction Quote(x: Variant): String"), [](TfsMethodCall &call) -> Variant {
    return Variant(QStringLiteral("<") + VarToStr(call.GetParamValue(0)) + QStringLiteral(">"));
  });
  s->AddMethod(QStringLiteral("function CallInfo(a: Variant): String"), [](TfsMethodCall &call) -> Variant {
    return Variant(call.Name() + QLatin1Char('/') + QString::number(call.ParamCount()) + QLatin1Char('/') +
                   (call.NeedResult() ? QStringLiteral("result") : QStringLiteral("statement")));
  });
  s->AddMethod(QStringLiteral("function NoHandler: Integer"), TfsCallMethodEvent());
  s->AddMethod(QStringLiteral("function Forged: Integer"), [](TfsMethodCall &) -> Variant { return Variant(987654); });
}

fstest::TRunResult RunWithClasses(const char *lang, const char *source) {
  return fstest::Run(QString::fromUtf8(lang), QString::fromUtf8(source), RegisterFunctions);
}

struct TCase {
  const char *Name;
  const char *Lang;
  const char *Source;
  const char *Expected;
};

TEST(RunObjects, Table) {
  const TCase cases[] = {
      {"host var parameter written back", "pascal",
       "var n: Integer; begin n := 5; Twice(n); Twice(n, 3); print(n); end.", "30"},
      {"handler sees name, arguments and result use", "js", "print(CallInfo(1)); CallInfo(2);", "CALLINFO/1/result"},
      {"macro functions get the source text", "js", "print(Quote(1 + 2));", "<1 + 2>"},
      {"a function without handler gives 0", "js", "print(NoHandler());", "0"},
      {"constructor, method, property (Pascal)", "pascal",
       "var l: TTestList; begin l := TTestList.Create; l.Add('a'); l.Add('b'); print(l.Count); print(l.Text); l.Free; end.",
       "2|a,b"},
      {"the class written in the script is made", "pascal",
       "var l: TTestSortedList; begin l := TTestSortedList.Create; print(l.ClassName); l.Free; end.",
       "TTestSortedList"},
      {"default property read and write", "pascal",
       "var l: TTestList; begin l := TTestList.Create; l.Add('a'); l[0] := 'z'; print(l[0]); print(l.Strings[0]); end.",
       "z|z"},
      {"property write", "pascal",
       "var l: TTestList; begin l := TTestList.Create; l.Text := 'x,y,z'; print(l.Count); end.", "3"},
      {"js objects bind by their run-time class", "js",
       "var l = new TTestList; l.Add(\"a\"); l.Add(\"b\"); print(l.Count); print(l[1]); print(l.Strings[0]); l.Text = \"p,q\"; print(l.Text);",
       "2|b|a|p,q"},
      {"a character written into a property goes back through its setter", "pascal",
       "var l: TTestList; begin l := TTestList.Create; l.Text := 'abc'; l.Text[1] := 'X'; print(l.Text); end.", "Xbc"},
      {"the same bound at run time", "js", "var l = new TTestList; l.Text = \"abc\"; l.Text[3] = \"Y\"; print(l.Text);",
       "abY"},
      {"basic new and delete", "basic", "dim l = new TTestList\nl.Add(\"x\")\nprint(l.Count)\ndelete l\n", "1"},
      {"Free twice is harmless", "js", "var l = new TTestList; l.Free(); l.Free(); print(\"ok\");", "ok"},
      {"a freed object is an error", "js", "var l = new TTestList; delete l; print(l.Count);",
       "error:Invalid object reference"},
      {"a forged handle is an error", "js", "var l = Forged(); l.Add(\"x\");", "error:Invalid object reference"},
      {"a number is no object", "js", "var l = 123456789; l.Add(\"x\");", "error:Invalid object reference"},
      {"unknown member at run time", "js", "var l = new TTestList; l.Nope();", "error:Undeclared identifier: 'Nope'"},
      {"unknown member at build time", "pascal", "var l: TTestList; begin l.Nope; end.",
       "error:Undeclared identifier: 'Nope'"},
      {"indexed property needs an index", "pascal", "var l: TTestList; begin print(l.Strings); end.",
       "error:Index required"},
      {"list error caught by the script", "pascal",
       "var l: TTestList; begin l := TTestList.Create; try print(l[3]); except print(ExceptionClassName); end; end.",
       "EListError"},
      {"is", "pascal",
       "var l: TTestSortedList; begin l := TTestSortedList.Create; print(l is TTestList); print(l is TTestSortedList); end.",
       "True|True"},
      {"one is over objects of several classes", "js",
       "var a = [new TTestList, new TTestSortedList, new TTestList, 0];\r\n"
       "for (var i = 0; i < 4; i++) print(a[i] is TTestSortedList);",
       "False|True|False|False"},
      {"with binds members", "pascal",
       "var l: TTestList; begin l := TTestList.Create; with l do begin Add('a'); Add('b'); print(Count); end; end.",
       "2"},
      {"with over a Variant binds late", "js", "var l = new TTestList; with (l) { Add(\"q\"); print(Count); }", "1"},
      {"new needs a class", "js", "var x = new print;", "error:Class type required"},
      {"cast", "pascal",
       "var v: Variant; begin v := TTestList.Create; TTestList(v).Add('c'); print(TTestList(v).Count); end.", "1"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fstest::TRunResult r = RunWithClasses(c.Lang, c.Source);
    const QString expected = QString::fromUtf8(c.Expected);
    if (expected.startsWith(QLatin1String("error:"))) {
      EXPECT_TRUE(r.Error.startsWith(expected.mid(6))) << "got: " << r.Error.toStdString();
    } else {
      EXPECT_EQ(r.Error, QString());
      EXPECT_EQ(r.Output.join(QLatin1Char('|')), expected);
    }
  }
  gObjects.clear();
}

TEST(RunObjects, CallFrameOwner) {
  // The owner of the calling script (the host's thread object) reaches the
  // handler, also from a procedure's own script.
  TObject owner;
  TObject *seen = nullptr;
  TfsScript script(&owner);
  script.SetParent(fstest::GlobalWithBasics());
  script.SetSyntaxType(QStringLiteral("js"));
  script.AddMethod(QStringLiteral("procedure Probe"), [&seen](TfsMethodCall &call) -> Variant {
    seen = call.Owner();
    return Variant();
  });
  script.SetText(QStringLiteral("function f() { Probe(); } f();"));
  ASSERT_TRUE(script.Compile()) << script.ErrorMsg().toStdString();
  script.Execute();
  EXPECT_EQ(seen, &owner);
}

}  // namespace
