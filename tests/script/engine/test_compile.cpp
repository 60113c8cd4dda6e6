// The compiler across languages: the registry, the "#language" line, the
// grammar interpreter's element semantics, settings that never leak from one
// grammar to the next, leftover text, units, the nesting bound, the IL text
// and document, and compiling on many threads at once.
#include "script/engine/compile_support.h"

#include "platform/uException.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QThread>
#include <atomic>

using namespace compiletest;

namespace {

// Hand-written grammars that exercise one element kind each.
QString Grammar(const QString &settings, const QString &errors, const QString &rules) {
  return QStringLiteral("<?xml version=\"1.0\"?><language text=\"T\"><parser>") + settings +
         QStringLiteral("<keywords><begin/><end/></keywords><errors>") + errors +
         QStringLiteral("</errors></parser><types/><empty/>") + rules + QStringLiteral("</language>");
}

TResult CompileIn(const QString &name, const QString &grammar, const QString &text) {
  RegisterLanguage(name, grammar);
  return Compile(name, text);
}

QByteArray Written(const TfsXMLItem *item) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  TfsXMLWriter writer(&buffer);
  writer.WriteTree(item);
  return buffer.data();
}

// Units from a table, as a script's unit loader gives them.
struct TUnits : TfsCompileHost {
  QHash<QString, QString> Texts;
  QStringList Asked;
  bool GetUnitSource(const QString &name, QString &text) override {
    Asked << name;
    text = Texts.value(name);
    return true;
  }
};

// Units from folders.
struct TFolders : TfsCompileHost {
  QStringList Folders;
  QStringList UnitFolders() const override { return Folders; }
};

}  // namespace

TEST(LanguageRegistry, BuiltInLanguagesInOrder) {
  const QStringList names = RegisteredLanguages();
  ASSERT_GE(names.size(), 4);
  EXPECT_EQ(names.mid(0, 4), QStringList({"Pascal", "Basic", "js", "C"}));
  EXPECT_TRUE(GetLanguageGrammar("JS").contains("<language text=\"Js\">"));
  EXPECT_TRUE(GetLanguageGrammar("pascal").contains("<language text=\"Pascal\">"));
  EXPECT_EQ(GetLanguage("js"), GetLanguage("Js"));  // parsed once, shared
}

TEST(LanguageRegistry, UnknownLanguageAndReplacement) {
  try {
    GetLanguageGrammar("Cobol");
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Language 'Cobol' not found");
  }
  TfsILParser parser;
  EXPECT_THROW(parser.LoadGrammar("Cobol"), Exception);

  const QString one = Grammar("", "", "<program><keyword text=\"ONE\"/></program>");
  const QString two = Grammar("", "", "<program><keyword text=\"TWO\"/></program>");
  RegisterLanguage("Replaced", one);
  EXPECT_TRUE(Compile("replaced", "one").Ok);
  RegisterLanguage("REPLACED", two);
  EXPECT_EQ(
      RegisteredLanguages().filter(QRegularExpression("^replaced$", QRegularExpression::CaseInsensitiveOption)).size(),
      1);
  EXPECT_FALSE(Compile("Replaced", "one").Ok);
  EXPECT_TRUE(Compile("Replaced", "two").Ok);
}

TEST(LanguageLine, ChoosesTheLanguage) {
  for (const char *text : {"#language js\r\na = 1;", "#language js\na = 1;", "#LANGUAGE  js \r\na = 1;"}) {
    TfsILParser parser;
    parser.LoadGrammar("Pascal");
    QString il;
    ASSERT_TRUE(parser.SourceToIL(QString::fromUtf8(text), il)) << text << parser.ErrorMsg().toStdString();
    EXPECT_EQ(parser.LanguageName(), "js");
    // Positions count the language line.
    EXPECT_TRUE(il.contains("<assignstmt pos=\"2:1\">")) << text;
  }
  // A blank before "#language": source of the language loaded before.
  const TResult r = Compile("Pascal", " #language js\r\na = 1;");
  EXPECT_FALSE(r.Ok);
  // The language line may be the whole text.
  EXPECT_TRUE(Compile("Pascal", "#language js").Ok);
  TfsILParser parser;
  parser.LoadGrammar("js");
  QString il;
  EXPECT_THROW(parser.SourceToIL("#language nothing\r\nx", il), Exception);
}

TEST(GrammarElements, KeywordsCompareInLowerCase) {
  const QString rules = "<program><keyword text=\"BEGIN\"/></program>";
  for (const char *text : {"begin", "Begin", "BEGIN"}) {
    EXPECT_TRUE(CompileIn("KwAnyCase", Grammar("", "", rules), text).Ok) << text;
  }
  const QString cs = Grammar("<casesensitive text=\"1\"/>", "", rules);
  EXPECT_TRUE(CompileIn("KwCase", cs, "begin").Ok);
  EXPECT_FALSE(CompileIn("KwCase", cs, "BEGIN").Ok);
  // A keyword without text takes any word, reserved or not; an identifier
  // takes no reserved word.
  EXPECT_TRUE(CompileIn("KwAny", Grammar("", "", "<program><keyword/></program>"), "end").Ok);
  EXPECT_FALSE(CompileIn("IdentOnly", Grammar("", "", "<program><ident/></program>"), "end").Ok);
}

TEST(GrammarElements, CharWithoutSkip) {
  const QString g = Grammar("", "<err1 text=\"'=' expected\"/>",
                            "<program><char text=\":\"/><char text=\"=\" skip=\"0\" err=\"err1\"/></program>");
  EXPECT_TRUE(CompileIn("Assign", g, " :=").Ok);
  const TResult r = CompileIn("Assign", g, ": =");
  EXPECT_EQ(r.Msg, "'=' expected");
  EXPECT_EQ(r.Pos, "1:3");
}

TEST(GrammarElements, SeparatedLoopWithdrawsProvisionalError) {
  const QString g = Grammar("", "<err1 text=\"Identifier expected\"/>",
                            "<program><loop text=\",\"><ident add=\"ident\" err=\"err1\" term=\"1\"/></loop>"
                            "<keyword text=\"begin\"/></program>");
  // "a, b, begin": ends after b, consumes the last comma, no error pending.
  const TResult r = CompileIn("Idents", g, "a, b, begin");
  EXPECT_TRUE(r.Ok) << r.Msg.toStdString();
  EXPECT_EQ(Body(r.IL), "<ident text=\"a\" pos=\"1:2\"/>\n<ident text=\"b\" pos=\"1:5\"/>");
  // One pass that fails keeps its error.
  const TResult one = CompileIn("Idents", g, "begin");
  EXPECT_EQ(one.Msg, "Identifier expected");
  EXPECT_EQ(one.Pos, "1:1");
}

TEST(GrammarElements, ErrorOfAFailedAlternativeStaysPending) {
  // The first alternative records its error and fails; the second matches
  // the whole text, yet the recorded error decides the outcome.
  const QString g = Grammar("", "<err1 text=\"';' expected\"/>",
                            "<program><switch><sequence><keyword text=\"a\"/><char text=\";\" err=\"err1\"/>"
                            "</sequence><keyword text=\"a\"/></switch></program>");
  const TResult r = CompileIn("PendingAlt", g, "a");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "';' expected");
  EXPECT_EQ(r.Pos, "1:2");
  EXPECT_TRUE(CompileIn("PendingAlt", g, "a;").Ok);
}

TEST(GrammarElements, LoopsEndWhenNothingIsConsumed) {
  // An optional loop whose body matches empty ends after one pass.
  EXPECT_TRUE(
      CompileIn("EmptyLoop", Grammar("", "", "<program><optionalloop><empty/></optionalloop></program>"), "").Ok);
  EXPECT_TRUE(
      CompileIn("EmptyLoop2", Grammar("", "", "<program><loop><optional><ident/></optional></loop></program>"), "x")
          .Ok);
}

TEST(GrammarElements, UnknownErrorNumbersAndMissingRules) {
  // An error number the grammar does not list records nothing.
  const TResult r = CompileIn("NoErr", Grammar("", "", "<program><ident err=\"err9\"/></program>"), "1");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "Syntax error");
  EXPECT_EQ(r.Pos, "1:1");
  // A rule that is not defined raises when it is reached.
  RegisterLanguage("MissingRule", Grammar("", "", "<program><nowhere/></program>"));
  TfsILParser parser;
  parser.LoadGrammar("MissingRule");
  QString il;
  try {
    parser.SourceToIL("x", il);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Invalid language definition");
  }
  // A grammar without a program rule is no language.
  RegisterLanguage("NoProgram", Grammar("", "", "<other/>"));
  EXPECT_THROW(parser.LoadGrammar("NoProgram"), Exception);
}

TEST(GrammarState, NothingLeaksButTheDeclarationSwitch) {
  struct TStep {
    const char *first;
    const char *second;
    const char *text;
    const char *expected;
  };
  const TStep steps[] = {
      // Basic's "rem" marker does not reach js.
      {"Basic", "js", "remove(x);", "<node text=\"remove\""},
      // C's case sensitivity does not reach js.
      {"C", "js", "IF (a) b();", "<ifstmt"},
      // Nor Basic's line ends.
      {"Basic", "Pascal", "begin\nx := 1\nend.", "<assignstmt"},
  };
  for (const TStep &s : steps) {
    TfsILParser parser;
    parser.LoadGrammar(s.first);
    parser.LoadGrammar(s.second);
    QString il;
    ASSERT_TRUE(parser.SourceToIL(s.text, il)) << s.text << ": " << parser.ErrorMsg().toStdString();
    EXPECT_TRUE(il.contains(s.expected)) << s.text;
  }
  // The declaration requirement is only ever switched off.
  TfsILParser pascal;
  pascal.LoadGrammar("Pascal");
  EXPECT_TRUE(pascal.DeclarationsRequired());
  TfsILParser host;
  host.LoadGrammar("js");
  EXPECT_FALSE(host.DeclarationsRequired());
  host.LoadGrammar("Pascal");
  EXPECT_FALSE(host.DeclarationsRequired());
  QString il;
  EXPECT_TRUE(host.SourceToIL("#language C\r\n{ }", il));
  EXPECT_FALSE(host.DeclarationsRequired());
}

TEST(SourceToIL, FailureAlwaysTellsWhy) {
  struct TCase {
    const char *language, *text, *message, *position;
  };
  const TCase cases[] = {
      {"js", "x = 1; ) y = 2;", "Statement expected", "1:8"},
      {"js", "x = 1;\n  /* c */ ]", "Statement expected", "2:11"},
      {"C", "{ } }", "Statement expected", "1:5"},
      {"Basic", ")\n", "Syntax error", "1:1"},
  };
  for (const TCase &c : cases) {
    TfsILParser parser;
    parser.LoadGrammar(c.language);
    QString il = "stale";
    EXPECT_FALSE(parser.SourceToIL(c.text, il)) << c.text;
    EXPECT_EQ(parser.ErrorMsg(), c.message) << c.text;
    EXPECT_EQ(parser.ErrorPos(), c.position) << c.text;
    EXPECT_TRUE(il.isEmpty());
    EXPECT_EQ(parser.ILDocument()->Root()->Count(), 0);
  }
  // Trailing blanks and comments are no leftover.
  EXPECT_TRUE(Compile("js", "x = 1; // done\n  /* end */ \n").Ok);
  EXPECT_TRUE(Compile("C", "{ }\n// done\n").Ok);
}

TEST(SourceToIL, TextAndDocumentAgree) {
  const TResult r = Compile("C", "int a = 1;\n{ s = \"中文 &#65; <x>\"; }");
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(r.IL.startsWith("<?xml version=\"1.0\"?>\r\n<program>\r\n"));
  EXPECT_TRUE(
      r.IL.endsWith("<types><int type=\"integer\"/><long type=\"integer\"/><void type=\"integer\"/>"
                    "<bool type=\"boolean\"/><float type=\"extended\"/></types>\r\n</program>\r\n"));
  EXPECT_FALSE(r.IL.contains(QRegularExpression("[^\r]\n")));

  TfsILParser parser;
  parser.LoadGrammar("C");
  QString il;
  ASSERT_TRUE(parser.SourceToIL("int a = 1;\n{ s = \"中文 &#65; <x>\"; }", il));
  // Reading the text gives the same document.
  TfsXMLDocument read;
  QBuffer buffer;
  buffer.setData(il.toUtf8());
  buffer.open(QIODevice::ReadOnly);
  read.LoadFromStream(&buffer);
  EXPECT_EQ(Written(read.Root()), Written(parser.ILDocument()->Root()));
  // The string keeps its text, references and all.
  const TfsXMLItem *root = parser.ILDocument()->Root();
  const TfsXMLItem *body = root->Items(1);
  ASSERT_EQ(body->Name(), "compoundstmt");
  const TfsXMLItem *str = body->Items(0)->Items(1)->Items(0);
  EXPECT_EQ(str->Name(), "string");
  EXPECT_EQ(str->Prop("text"), QString::fromUtf8("'中文 &#65; <x>'"));
  EXPECT_EQ(root->Items(root->Count() - 1)->Name(), "types");
}

TEST(SourceToIL, TextAndDocumentAgreeForEveryConstruct) {
  // The golden sources of every language, and units, read back from the IL
  // text give the document the compiler built.
  struct TFolder {
    const char *language, *folder;
  };
  std::vector<std::pair<QString, QString>> texts;
  for (const TFolder &f : {TFolder{"Pascal", "pascal"}, {"Basic", "basic"}, {"js", "js"}, {"C", "c"}}) {
    for (const std::string &name : GoldenNames(f.folder)) {
      texts.emplace_back(
          f.language, QString::fromUtf8(qdtest::ReadBytes(GoldenDir(f.folder) + u'/' + QString::fromStdString(name))));
    }
  }
  texts.emplace_back("js", "import \"a.pas\", \"b.js\";\nx = <a[1]>;");
  TUnits units;
  units.Texts = {{"a.pas", "#language Pascal\nvar s: String = 'x&#65;';\nbegin s := s + '\"<>' end."},
                 {"b.js", "import \"a.pas\"; y = 1;"}};
  for (const auto &[language, text] : texts) {
    TfsILParser parser(&units);
    parser.LoadGrammar(language);
    QString il;
    ASSERT_TRUE(parser.SourceToIL(text, il)) << text.toStdString() << parser.ErrorMsg().toStdString();
    TfsXMLDocument read;
    QBuffer buffer;
    buffer.setData(il.toUtf8());
    buffer.open(QIODevice::ReadOnly);
    read.LoadFromStream(&buffer);
    EXPECT_EQ(Written(read.Root()), Written(parser.ILDocument()->Root())) << text.toStdString();
  }
}

TEST(Units, IncludedOnceInReverseOrder) {
  TUnits units;
  units.Texts = {{"a.js", "a1();"}, {"b.js", "import \"a.js\"; b1();"}, {"c.js", ""}};
  const TResult r = Compile("js", "import \"a.js\", \"b.js\", \"c.js\";\nmain();", &units);
  ASSERT_TRUE(r.Ok) << r.Msg.toStdString();
  // a is asked once although b imports it too; blocks stand as c, b, a.
  EXPECT_EQ(units.Asked, QStringList({"c.js", "b.js", "a.js"}));
  const QString body = Body(r.IL);
  const qsizetype c = body.indexOf("<uses unit=\"c.js\">");
  const qsizetype b = body.indexOf("<uses unit=\"b.js\">");
  const qsizetype a = body.indexOf("<uses unit=\"a.js\">");
  ASSERT_GE(c, 0);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_EQ(body.count("<uses unit=\"a.js\">"), 1);
  EXPECT_FALSE(body.contains("<file"));
  // The empty unit gives an empty block; the others their program.
  EXPECT_TRUE(body.contains("<uses unit=\"c.js\">\n\n</uses>"));
  EXPECT_TRUE(body.contains("<uses unit=\"b.js\">\n<program><compoundstmt pos=\"1:1\"><uses unit=\"a.js\"><program>"));
  EXPECT_TRUE(body.contains("<types/></program>\n</uses>"));
}

TEST(Units, UnitLanguageLineAndFailure) {
  TUnits units;
  units.Texts = {{"p.pas", "#language Pascal\r\nbegin x := ; end."}, {"ok.pas", "#language Pascal\r\nbegin end."}};
  // A Pascal unit in js through its own language line.
  const TResult ok = Compile("js", "import \"ok.pas\";", &units);
  ASSERT_TRUE(ok.Ok) << ok.Msg.toStdString();
  // A failing unit passes its error on, with its name as the error unit.
  const TResult bad = Compile("js", "import \"p.pas\";\nx = 1;", &units);
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Msg, "Expression expected");
  EXPECT_EQ(bad.Pos, "2:12");
  EXPECT_EQ(bad.Unit, "p.pas");
  // Nested: the innermost unit keeps its name.
  units.Texts["outer.js"] = "import \"p.pas\";";
  const TResult nested = Compile("js", "import \"outer.js\";", &units);
  EXPECT_EQ(nested.Unit, "p.pas");
}

TEST(Units, FilesInIncludeFolders) {
  const QString dir1 = qdtest::FreshDir("units1");
  const QString dir2 = qdtest::FreshDir("units2");
  qdtest::WriteBytes(dir2 + "/lib.pas", "procedure P; begin end;\nbegin end.");
  qdtest::WriteBytes(dir2 + "/sub/deep.pas", "begin end.");
  TFolders host;
  host.Folders = {dir1, dir2};
  TResult r = Compile("Pascal", "uses 'lib.pas', 'sub\\deep.pas';\nbegin P end.", &host);
  ASSERT_TRUE(r.Ok) << r.Msg.toStdString();
  EXPECT_TRUE(r.IL.contains("<uses unit=\"lib.pas\">"));
  EXPECT_TRUE(r.IL.contains("<uses unit=\"sub\\deep.pas\">"));
  // A missing unit is a compile error naming it, at the uses clause.
  r = Compile("Pascal", "program x;\nuses 'lib.pas', 'none.pas';\nbegin end.", &host);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "Unit 'none.pas' not found");
  EXPECT_EQ(r.Pos, "2:1");
  EXPECT_EQ(r.Unit, "");
  // Names that are no file names are never opened.
  r = Compile("Pascal", "uses 'a'#0'b';\nbegin end.", &host);
  EXPECT_EQ(r.Msg, QString("Unit 'a") + QChar(0) + "b' not found");
}

TEST(Units, ErrorsOutliveLaterRepetitions) {
  // A case statement's selector loop withdraws what its last try recorded;
  // a unit's error recorded before it stays.
  TUnits units;
  units.Texts = {{"bad.pas", "begin x := ; end."}};
  const QString body = "\nbegin\n  case x of 1: a; 2: b; end;\nend.";
  const TResult bad = Compile("Pascal", "uses 'bad.pas';" + body, &units);
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Msg, "Expression expected");
  EXPECT_EQ(bad.Pos, "1:12");
  EXPECT_EQ(bad.Unit, "bad.pas");
  TFolders folders;
  folders.Folders = {qdtest::FreshDir("nounits")};
  const TResult missing = Compile("Pascal", "uses 'none.pas';" + body, &folders);
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.Msg, "Unit 'none.pas' not found");
  EXPECT_EQ(missing.Pos, "1:1");
}

TEST(NestingBound, DeepTextIsACompileError) {
  struct TCase {
    const char *language, *prefix, *open, *close, *suffix;
  };
  const TCase cases[] = {
      {"Pascal", "begin x := ", "(", ")", " end."},
      {"Pascal", "", "begin ", " end", "."},
      {"js", "x = ", "(", ")", ";"},
      {"js", "", "{", "}", ""},
      {"js", "", "if (a) ", "", "b();"},
      {"C", "{ x = ", "-(", ")", "; }"},
      {"C", "", "{", "}", ""},
      {"Basic", "x = ", "f(", ")", "\n"},
      {"Basic", "", "while a\n", "wend\n", ""},
  };
  for (const TCase &c : cases) {
    for (int n : {20, 100000}) {
      const QString text = QString::fromUtf8(c.prefix) + QString::fromUtf8(c.open).repeated(n) + "1" +
                           QString::fromUtf8(c.close).repeated(n) + QString::fromUtf8(c.suffix);
      const TResult r = Compile(c.language, text);
      if (n == 20) {
        EXPECT_NE(r.Msg, "Nesting too deep") << c.language << " " << c.open;
      } else {
        EXPECT_FALSE(r.Ok) << c.language << " " << c.open;
        EXPECT_EQ(r.Msg, "Nesting too deep") << c.language << " " << c.open;
        EXPECT_FALSE(r.Pos.isEmpty());
      }
    }
  }
  // Units share the bound.
  TUnits units;
  for (int i = 0; i < 3000; ++i) {
    units.Texts[QString("u%1.js").arg(i)] = QString("import \"u%1.js\";").arg(i + 1);
  }
  const TResult r = Compile("js", "import \"u0.js\";", &units);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "Nesting too deep");
}

TEST(SourceToIL, ManyThreadsShareTheGrammars) {
  const char *texts[][2] = {
      {"Pascal", "var a: Integer; begin for a := 1 to 10 do x := x + a end."},
      {"Basic", "for i = 1 to 10\n  x = x + i\nnext\n"},
      {"js", "for (i = 0; i < 10; i++) x += i;"},
      {"C", "int x; { for (i = 0; i < 10; i++) x += i; }"},
  };
  QStringList expected;
  for (const auto &t : texts) {
    expected << Compile(t[0], t[1]).IL;
  }
  std::atomic<int> mismatches{0};
  std::vector<QThread *> threads;
  for (int k = 0; k < 8; ++k) {
    threads.push_back(QThread::create([&, k] {
      for (int round = 0; round < 50; ++round) {
        const int i = (k + round) % 4;
        TfsILParser parser;
        parser.LoadGrammar(texts[i][0]);
        QString il;
        if (!parser.SourceToIL(texts[i][1], il) || il != expected[i]) {
          ++mismatches;
        }
      }
    }));
    threads.back()->start();
  }
  for (QThread *t : threads) {
    t->wait();
    delete t;
  }
  EXPECT_EQ(mismatches.load(), 0);
}
