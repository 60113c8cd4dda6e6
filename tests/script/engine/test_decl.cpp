// Declaration texts, constants, positions and type compatibility.
#include <memory>

#include "script/engine/fs_itoolsdecl.h"
#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

class Decl : public ::testing::Test {
 protected:
  void SetUp() override { fstest::RegisterBasics(&FScript); }
  std::unique_ptr<TfsMethodHelper> Parse(const char *text) {
    return std::unique_ptr<TfsMethodHelper>(ParseDeclaration(QString::fromUtf8(text), &FScript));
  }
  TfsScript FScript;
};

// One row per parameter: name, by reference, has default, default text, type.
struct TParamRow {
  const char *Name;
  bool ByRef;
  bool HasDefault;
  const char *Default;
  const char *Type;
};

struct TDeclRow {
  const char *Text;
  const char *Name;
  const char *ResultType;  // empty for a procedure
  bool Macro;
  std::vector<TParamRow> Params;
};

TEST_F(Decl, Table) {
  const std::vector<TDeclRow> rows = {
      {"procedure Inc(var i: Integer; incr: Integer = 1)",
       "Inc",
       "",
       false,
       {{"i", true, false, "", "Integer"}, {"incr", false, true, "1", "Integer"}}},
      {"function explode(SplitStr:string='||';Source:string):ArrayString",
       "explode",
       "ArrayString",
       false,
       {{"SplitStr", false, true, "||", "string"}, {"Source", false, false, "", "string"}}},
      {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
       "DecodeDate",
       "",
       false,
       {{"Date", false, false, "", "TDateTime"},
        {"Year", true, false, "", "Word"},
        {"Month", true, false, "", "Word"},
        {"Day", true, false, "", "Word"}}},
      {"procedure P(a, b: Integer = 5)",
       "P",
       "",
       false,
       {{"a", false, false, "", "Integer"}, {"b", false, true, "5", "Integer"}}},
      {"function replace(Source:string;OldStr:string;ToStr:string;icase:boolean=true;iglobal:boolean=true):string",
       "replace",
       "string",
       false,
       {{"Source", false, false, "", "string"},
        {"OldStr", false, false, "", "string"},
        {"ToStr", false, false, "", "string"},
        {"icase", false, true, "True", "boolean"},
        {"iglobal", false, true, "True", "boolean"}}},
      {"macrofunction F(x: Integer): Integer", "F", "Integer", true, {{"x", false, false, "", "Integer"}}},
      {"procedure print(const msg:variant='';ouput:boolean=false);",
       "print",
       "",
       false,
       {{"msg", false, true, "", "variant"}, {"ouput", false, true, "False", "boolean"}}},
      {"function Pi: Extended", "Pi", "Extended", false, {}},
      {"procedure Randomize;", "Randomize", "", false, {}},
      {"function f(): Integer", "f", "Integer", false, {}},
      {"procedure Neg(x: Integer = -3; y: Double = 1.5)",
       "Neg",
       "",
       false,
       {{"x", false, true, "-3", "Integer"}, {"y", false, true, "1.5", "Double"}}},
      {"function Join(List: Array of String; d: string = ','): string",
       "Join",
       "string",
       false,
       {{"List", false, false, "", "Array"}, {"d", false, true, ",", "string"}}},
      // A group without ":" declares no parameter; without any ":" the
      // function has no result type name.
      {"function eval(source)", "eval", "", false, {}},
      {"function V(x: {comment} Integer (* more *)): Integer // tail",
       "V",
       "Integer",
       false,
       {{"x", false, false, "", "Integer"}}},
      // No type after the ":": any value.
      {"function filelist(Splitstr:='||'):variant;",
       "filelist",
       "variant",
       false,
       {{"Splitstr", false, true, "||", "Variant"}}},
      {"constructor Create(regex:string=';source:String=')",
       "Create",
       "",
       false,
       {{"regex", false, true, ";source:String=", "string"}}},
  };
  for (const TDeclRow &row : rows) {
    SCOPED_TRACE(row.Text);
    auto item = Parse(row.Text);
    EXPECT_EQ(item->Name(), QString::fromUtf8(row.Name));
    EXPECT_EQ(item->TypeName(), QString::fromUtf8(row.ResultType));
    EXPECT_EQ(item->IsMacro(), row.Macro);
    ASSERT_EQ(item->ParamCount(), static_cast<int>(row.Params.size()));
    for (int i = 0; i < item->ParamCount(); ++i) {
      const TParamRow &p = row.Params[static_cast<size_t>(i)];
      TfsParamItem *param = item->GetParamItem(i);
      EXPECT_EQ(param->Name(), QString::fromUtf8(p.Name));
      EXPECT_EQ(param->IsVarParam(), p.ByRef) << p.Name;
      EXPECT_EQ(param->IsOptional(), p.HasDefault) << p.Name;
      EXPECT_EQ(param->TypeName(), QString::fromUtf8(p.Type)) << p.Name;
      if (p.HasDefault) {
        EXPECT_EQ(VarToStr(param->DefValue()), QString::fromUtf8(p.Default)) << p.Name;
      }
    }
  }
}

TEST_F(Decl, ResultAndParameterKinds) {
  auto f = Parse("function IntToStr(i: Integer): String");
  EXPECT_EQ(f->Typ(), fvtString);
  EXPECT_EQ(f->GetParamItem(0)->Typ(), fvtInt);
  // A type name no item has counts as a class.
  auto g = Parse("function MatchSite(url:string):TInfo");
  EXPECT_EQ(g->Typ(), fvtClass);
  // The result type is the word after the last ":" of the whole text, so
  // here the parameter's type; without any ":" the result is a Variant.
  auto v = Parse("function eval(source:string);");
  EXPECT_EQ(v->Typ(), fvtString);
  EXPECT_EQ(Parse("function Now")->Typ(), fvtVariant);
  EXPECT_EQ(Parse("procedure P")->ParamCount(), 0);
  // Named defaults take the item's value; an unknown name gives none.
  auto d = Parse("procedure Q(a: Boolean = False; b: Integer = NoSuchName)");
  EXPECT_TRUE(d->GetParamItem(0)->IsOptional());
  EXPECT_FALSE(d->GetParamItem(0)->DefValue().ToBool());
  EXPECT_FALSE(d->GetParamItem(1)->IsOptional());
}

TEST_F(Decl, MalformedTextsRaiseInsteadOfLooping) {
  for (const char *text : {"procedure p(a: Integer", "procedure p(", "procedure p(a", "function", "procedure p(1)",
                           "procedure p(a: Integer; ", "procedure p(a, : Integer"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Parse(text), Exception);
  }
}

TEST(DeclConstant, Table) {
  struct TRow {
    const char *Token;
    Variant::TKind Kind;
    const char *Text;
  };
  const TRow rows[] = {
      {"'abc'", Variant::vkString, "abc"},
      {"''", Variant::vkString, ""},
      {"42", Variant::vkInteger, "42"},
      {"$FF", Variant::vkInteger, "255"},
      {"2147483647", Variant::vkInteger, "2147483647"},
      {"2147483648", Variant::vkInt64, "2147483648"},
      {"$100000000", Variant::vkInt64, "4294967296"},
      {"1.5", Variant::vkDouble, "1.5"},
      {"2.5E3", Variant::vkDouble, "2500"},
  };
  for (const TRow &row : rows) {
    SCOPED_TRACE(row.Token);
    const Variant v = ParseConstant(QString::fromUtf8(row.Token));
    EXPECT_EQ(v.Kind(), row.Kind);
    EXPECT_EQ(VarToStr(v), QString::fromUtf8(row.Text));
  }
  EXPECT_THROW(ParseConstant(QStringLiteral("1,5")), Exception);
}

TEST(DeclPosition, LineBeforeColumnAfter) {
  int col = -1, line = -1;
  PositionPair(QStringLiteral("3:17"), col, line);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(col, 17);
  PositionPair(QString(), col, line);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(col, 0);
}

TEST_F(Decl, TypeCompatibility) {
  struct TRow {
    TfsVarType A;
    TfsVarType B;
    bool Types;
  };
  const TRow rows[] = {
      {fvtInt, fvtFloat, true},     {fvtInt, fvtEnum, true},      {fvtInt, fvtString, false},
      {fvtBool, fvtInt, false},     {fvtBool, fvtVariant, true},  {fvtFloat, fvtInt, true},
      {fvtString, fvtChar, true},   {fvtString, fvtInt, false},   {fvtArray, fvtVariant, true},
      {fvtArray, fvtInt, false},    {fvtVariant, fvtClass, true}, {fvtConstructor, fvtVariant, false},
      {fvtClass, fvtVariant, true}, {fvtClass, fvtInt, false},
  };
  for (const TRow &row : rows) {
    EXPECT_EQ(TypesCompatible(row.A, QString(), row.B, QString(), &FScript), row.Types) << row.A << " " << row.B;
  }
  EXPECT_TRUE(TypesCompatible(fvtEnum, QStringLiteral("TDup"), fvtEnum, QStringLiteral("tdup"), &FScript));
  EXPECT_FALSE(TypesCompatible(fvtEnum, QStringLiteral("TDup"), fvtEnum, QStringLiteral("Other"), &FScript));

  // Classes: a descendant fits its ancestor, not the other way round.
  FScript.AddClass(fsClassOf(QStringLiteral("TBase")), QString());
  FScript.AddClass(fsClassOf(QStringLiteral("TDerived")), QStringLiteral("TBase"));
  EXPECT_TRUE(TypesCompatible(fvtClass, QStringLiteral("TBase"), fvtClass, QStringLiteral("TDerived"), &FScript));
  EXPECT_FALSE(TypesCompatible(fvtClass, QStringLiteral("TDerived"), fvtClass, QStringLiteral("TBase"), &FScript));

  // Assignment: an Integer variable takes no float; a "string" variable
  // takes an expression without a type name.
  TfsVariable i(QStringLiteral("i"), fvtInt, QStringLiteral("Integer"));
  TfsVariable f(QStringLiteral("f"), fvtFloat, QStringLiteral("Double"));
  TfsVariable s(QStringLiteral("s"), fvtString, QStringLiteral("String"));
  TfsVariable n(QStringLiteral("n"), fvtInt, QString());
  EXPECT_FALSE(AssignCompatible(&i, &f, &FScript));
  EXPECT_TRUE(AssignCompatible(&f, &i, &FScript));
  EXPECT_TRUE(AssignCompatible(&s, &n, &FScript));
  EXPECT_FALSE(AssignCompatible(&i, &s, &FScript));
}

TEST(DeclConstArray, FullTextAndKinds) {
  const QString chinese = QStringLiteral("第一章 😀");
  const Variant values = Variant::FromList({Variant(7), Variant(qint64(1) << 40), Variant(2.5), Variant(chinese),
                                            Variant(true), Variant::NullValue(), Variant::FromAnsi("ab")});
  const std::vector<TfsConstArg> args = VariantsToConstArray(values);
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0].Kind, TfsConstArg::Integer);
  EXPECT_EQ(args[0].IntValue, 7);
  EXPECT_EQ(args[1].Kind, TfsConstArg::Int64);
  EXPECT_EQ(args[2].Kind, TfsConstArg::Extended);
  EXPECT_EQ(args[3].Kind, TfsConstArg::String);
  EXPECT_EQ(args[3].Text, chinese);  // never cut to 255 ANSI characters
  EXPECT_EQ(args[4].Kind, TfsConstArg::Boolean);
  EXPECT_EQ(args[5].Kind, TfsConstArg::Integer);
  EXPECT_EQ(args[5].IntValue, 0);
  EXPECT_EQ(args[6].Text, QStringLiteral("ab"));
}

}  // namespace
