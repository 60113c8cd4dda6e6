// The builder on intermediate form written by hand: shapes the compiler
// does not make, and malformed documents, which must end in an engine error
// at the element's position, never in a crash.
#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

QString Program(const QString &body) {
  return QStringLiteral("<?xml version=\"1.0\"?>\r\n<program>\r\n") + body + QStringLiteral("\r\n</program>");
}

// x := <expression children>
QString AssignX(const QString &exprChildren) {
  return QStringLiteral(
             "<assignstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"x\" pos=\"1:2\"/></dsgn>"
             "<expr pos=\"1:5\">") +
         exprChildren + QStringLiteral("</expr></assignstmt>");
}

QString Print(const QString &exprChildren) {
  return QStringLiteral(
             "<callstmt pos=\"2:1\"><dsgn pos=\"2:1\"><node text=\"print\" pos=\"2:6\"/><expr pos=\"2:7\">") +
         exprChildren + QStringLiteral("</expr></dsgn></callstmt>");
}

struct TCase {
  const char *Name;
  QString Body;
  const char *Expected;  // output joined by "|", or "error:<message>@<position>"
};

TEST(RunIL, Table) {
  const QString num = QStringLiteral("<number text=\"1\" pos=\"1:6\"/>");
  const QString x = QStringLiteral("<dsgn pos=\"2:7\"><node text=\"x\" pos=\"2:8\"/></dsgn>");
  QString deep;
  for (int i = 0; i < 1100; ++i) {
    deep += QStringLiteral("<compoundstmt pos=\"1:1\">");
  }
  deep += AssignX(num);
  for (int i = 0; i < 1100; ++i) {
    deep += QStringLiteral("</compoundstmt>");
  }
  QString longSum = QStringLiteral("<number text=\"1\" pos=\"1:1\"/>");
  for (int i = 0; i < 12000; ++i) {
    longSum += QStringLiteral("<op text=\"+\" pos=\"1:2\"/><number text=\"1\" pos=\"1:3\"/>");
  }
  const TCase cases[] = {
      {"plain program", AssignX(num) + Print(x), "1"},
      {"selector with one child is an empty body",
       AssignX(num) +
           QStringLiteral(
               "<casestmt pos=\"2:1\"><expr pos=\"2:6\">%1</expr>"
               "<caseselector pos=\"2:9\"><set pos=\"2:9\"><expr pos=\"2:9\"><number text=\"1\" pos=\"2:10\"/></expr></set></caseselector>"
               "%2</casestmt>")
               .arg(x, Print(QStringLiteral("<string text=\"'else'\" pos=\"2:20\"/>"))) +
           Print(QStringLiteral("<string text=\"'done'\" pos=\"3:1\"/>")),
       "done"},
      {"types of the program map language names",
       QStringLiteral("<var pos=\"1:1\"><type text=\"int\" pos=\"1:4\"/><ident text=\"n\" pos=\"1:6\"/></var>") +
           Print(QStringLiteral("<dsgn pos=\"2:7\"><node text=\"n\" pos=\"2:8\"/></dsgn>")) +
           QStringLiteral("<types><int type=\"integer\"/></types>"),
       "0"},
      {"a unit's IL from OnGetILUnit", QStringLiteral("<uses unit=\"u.il\"></uses>") + Print(x), "7"},
      {"missing expression",
       QStringLiteral("<assignstmt pos=\"4:2\"><dsgn pos=\"4:2\"><node text=\"x\" pos=\"4:3\"/></dsgn></assignstmt>"),
       "error:Invalid intermediate code@4:3"},
      {"unknown operator", AssignX(num + QStringLiteral("<op text=\"**\" pos=\"1:9\"/>") + num),
       "error:Invalid intermediate code@1:9"},
      {"closing bracket without an opening one", AssignX(num + QStringLiteral("<op text=\")\" pos=\"1:8\"/>")),
       "error:Invalid intermediate code@1:8"},
      {"two operands in a row", AssignX(num + QStringLiteral("<number text=\"2\" pos=\"1:7\"/>")),
       "error:Invalid intermediate code@1:7"},
      {"unknown element in an expression", AssignX(QStringLiteral("<bogus pos=\"1:7\"/>")),
       "error:Invalid intermediate code@1:7"},
      {"an empty designator", QStringLiteral("<callstmt pos=\"3:1\"><dsgn pos=\"3:1\"></dsgn></callstmt>"),
       "error:Invalid intermediate code@3:1"},
      {"arguments before any name",
       QStringLiteral("<callstmt pos=\"3:1\"><dsgn pos=\"3:1\"><expr pos=\"3:2\">%1</expr></dsgn></callstmt>").arg(num),
       "error:Invalid intermediate code@3:2"},
      {"three bounds in a dimension",
       QStringLiteral(
           "<var pos=\"1:1\"><ident text=\"a\" pos=\"1:5\"/><array pos=\"1:6\"><dim pos=\"1:7\">"
           "<expr pos=\"1:7\">%1</expr><expr pos=\"1:7\">%1</expr><expr pos=\"1:7\">%1</expr></dim></array></var>")
           .arg(num),
       "error:Invalid intermediate code@1:6"},
      {"bounds the wrong way round",
       QStringLiteral(
           "<var pos=\"1:1\"><ident text=\"a\" pos=\"1:5\"/><array pos=\"1:6\"><dim pos=\"1:7\">"
           "<expr pos=\"1:7\"><number text=\"5\" pos=\"1:8\"/></expr><expr pos=\"1:7\"><number text=\"1\" pos=\"1:9\"/></expr></dim></array></var>"),
       "error:Invalid array bounds@1:9"},
      {"a size below 1 (the smallest integer)",
       QStringLiteral("<var pos=\"1:1\"><ident text=\"a\" pos=\"1:5\"/><array pos=\"1:6\"><dim pos=\"1:7\">"
                      "<expr pos=\"1:7\"><number text=\"-2147483648\" pos=\"1:8\"/></expr></dim></array></var>"),
       "error:Invalid array bounds@1:8"},
      {"four dimensions",
       QStringLiteral(
           "<var pos=\"1:1\"><ident text=\"a\" pos=\"1:5\"/><array pos=\"1:6\">"
           "<dim><expr><number text=\"2\"/></expr></dim><dim><expr><number text=\"2\"/></expr></dim>"
           "<dim><expr><number text=\"2\"/></expr></dim><dim><expr><number text=\"2\"/></expr></dim></array></var>"),
       "error:Invalid array bounds@1:6"},
      {"address of two names",
       QStringLiteral(
           "<callstmt pos=\"3:1\"><dsgn pos=\"3:1\"><addr text=\"@\" pos=\"3:2\"/><node text=\"a\" pos=\"3:3\"/>"
           "<node text=\"b\" pos=\"3:5\"/></dsgn></callstmt>"),
       "error:Variable required@3:5"},
      {"address of a name gives the name",
       AssignX(QStringLiteral(
           "<dsgn pos=\"1:5\"><addr text=\"@\" pos=\"1:6\"/><node text=\"SomeProc\" pos=\"1:7\"/></dsgn>")) +
           Print(x),
       "SomeProc"},
      {"a for loop without its parts", QStringLiteral("<forstmt pos=\"5:1\"><ident text=\"x\" pos=\"5:5\"/></forstmt>"),
       "error:Invalid intermediate code@5:5"},
      {"a selector without a set",
       QStringLiteral(
           "<casestmt pos=\"2:1\"><expr pos=\"2:6\">%1</expr><caseselector pos=\"2:9\"><compoundstmt/></caseselector></casestmt>")
           .arg(num),
       "error:Invalid intermediate code@2:9"},
      {"nesting too deep", deep, "error:Program nesting too deep@1:1"},
      {"an expression too deep", AssignX(longSum), "error:Program nesting too deep@1:3"},
      {"a procedure without a name", QStringLiteral("<procedure pos=\"6:1\"><compoundstmt/></procedure>"),
       "error:Invalid intermediate code@6:1"},
      {"with without anything", QStringLiteral("<with pos=\"7:1\"></with>"), "error:Invalid intermediate code@7:1"},
      {"with over a designator without a body",
       QStringLiteral("<with pos=\"7:1\"><dsgn pos=\"7:6\"><node text=\"x\" pos=\"7:7\"/></dsgn></with>") + Print(num),
       "1"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList out;
    TfsScript script;
    script.SetParent(fstest::GlobalWithBasics());
    script.SetSyntaxType(QStringLiteral("js"));
    fstest::RegisterPrint(&script, &out);
    script.OnGetILUnit = [](TfsScript *, const QString &unit, QString &text) {
      if (unit == QLatin1String("u.il")) {
        text =
            Program(QStringLiteral("<assignstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"x\" pos=\"1:2\"/></dsgn>"
                                   "<expr pos=\"1:5\"><number text=\"7\" pos=\"1:6\"/></expr></assignstmt>"));
      }
    };
    script.SetText(Program(c.Body));
    const bool compiled = script.Compile();
    const QString expected = QString::fromUtf8(c.Expected);
    if (expected.startsWith(QLatin1String("error:"))) {
      EXPECT_FALSE(compiled);
      EXPECT_EQ(script.ErrorMsg() + QLatin1Char('@') + script.ErrorPos(), expected.mid(6));
      continue;
    }
    ASSERT_TRUE(compiled) << script.ErrorMsg().toStdString() << " at " << script.ErrorPos().toStdString();
    script.Execute();
    EXPECT_EQ(out.join(QLatin1Char('|')), expected);
  }
}

TEST(RunIL, DeleteWithoutAnObjectClassBindsFreeLate) {
  // delete on a Variant: TObject's Free when the class is registered, else
  // the Free of the object's class at run time; a dead handle is harmless.
  fstest::TRunResult r = fstest::Run(QStringLiteral("js"), QStringLiteral("var o = 0; delete o; print(\"ok\");"));
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(r.Joined(), QStringLiteral("ok"));
}

}  // namespace
