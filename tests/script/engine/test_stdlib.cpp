// The standard function library run as scripts: every script file under
// tests/script/stdlib/ (Pascal, js, Basic and C) runs in this process and
// through the qdscript runner, and its transcript must equal the group's
// "<group>.expected" beside it (one expectation for every language of a
// group). Plus what scripts cannot show by output alone: the
// registered declarations and categories, the dialog provider, the random
// generator per thread and the bounds of sizes.
#include <QDirIterator>
#include <QMap>
#include <atomic>
#include <thread>

#include "script/engine/fs_isysrtti.h"
#include "test_stdlib_support.h"

namespace {

QStringList ScriptFiles() {
  QStringList files;
  QDirIterator it(qdtest::SourceDir() + QStringLiteral("/tests/script/stdlib"),
                  {QStringLiteral("*.pas"), QStringLiteral("*.js"), QStringLiteral("*.bas"), QStringLiteral("*.c")},
                  QDir::Files);
  while (it.hasNext()) {
    files.append(it.next());
  }
  files.sort();
  return files;
}

QString Expected(const QString &file) {
  const QFileInfo info(file);
  QString text = QString::fromUtf8(
      qdtest::ReadBytes(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".expected")));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  while (text.endsWith(QLatin1Char('\n'))) {
    text.chop(1);
  }
  return text;
}

// The first differing line, for a readable failure.
std::string FirstDifference(const QString &expected, const QString &actual) {
  const QStringList e = expected.split(QLatin1Char('\n'));
  const QStringList a = actual.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i) {
    const QString el = i < e.size() ? e.at(i) : QStringLiteral("<none>");
    const QString al = i < a.size() ? a.at(i) : QStringLiteral("<none>");
    if (el != al) {
      return QStringLiteral("line %1: expected [%2] got [%3]").arg(i + 1).arg(el, al).toStdString();
    }
  }
  return {};
}

TEST(StdlibScripts, EveryFileInProcess) {
  const QStringList files = ScriptFiles();
  ASSERT_FALSE(files.isEmpty());
  for (const QString &file : files) {
    SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
    const QString actual = stdlibtest::RunInProcess(stdlibtest::ScriptText(qdtest::ReadBytes(file)));
    const QString expected = Expected(file);
    EXPECT_TRUE(actual == expected) << FirstDifference(expected, actual) << "\n--- got:\n" << actual.toStdString();
  }
}

TEST(StdlibScripts, EveryFileThroughQdscript) {
  // The runner fills its global script from the standard modules.
  const QString probe = qdtest::FreshDir(QStringLiteral("probe")) + QStringLiteral("probe.js");
  qdtest::WriteBytes(probe, "print(IntToStr(7) + Format('%d', [1]));");
  ASSERT_EQ(stdlibtest::RunQdscript(probe), QStringLiteral("71")) << "qdscript must register the standard modules";
  for (const QString &file : ScriptFiles()) {
    SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
    const QString actual = stdlibtest::RunQdscript(file);
    const QString expected = Expected(file);
    EXPECT_TRUE(actual == expected) << FirstDifference(expected, actual) << "\n--- got:\n" << actual.toStdString();
  }
}

// The functions by category, and the declarations whose parameters matter
// to callers: var parameters, defaults, results.
TEST(StdlibRegistration, CategoriesAndDeclarations) {
  TfsScript *global = stdlibtest::Global();
  QMap<QString, int> perCategory;
  for (int i = 0; i < global->ItemCount(); ++i) {
    TfsCustomVariable *item = global->Items(i);
    if (item->Kind() == TfsItemKind::MethodHelper) {
      ++perCategory[static_cast<TfsMethodHelper *>(item)->Category()];
    }
  }
  EXPECT_EQ(perCategory.value(QStringLiteral("ctConv")), 12);
  EXPECT_EQ(perCategory.value(QStringLiteral("ctFormat")), 4);
  EXPECT_EQ(perCategory.value(QStringLiteral("ctDate")), 10);
  EXPECT_EQ(perCategory.value(QStringLiteral("ctString")), 14);
  EXPECT_EQ(perCategory.value(QStringLiteral("ctMath")), 15);
  EXPECT_EQ(perCategory.value(QStringLiteral("ctOther")), 12);

  TfsMethodHelper *inc = FindScriptMethod(global, QStringLiteral("inc"));
  ASSERT_NE(inc, nullptr);
  EXPECT_EQ(inc->Syntax(), QStringLiteral("procedure Inc(var i: Integer; incr: Integer = 1)"));
  ASSERT_EQ(inc->ParamCount(), 2);
  EXPECT_TRUE(inc->GetParamItem(0)->IsVarParam());
  EXPECT_EQ(inc->GetParamItem(1)->DefValue().ToInt(), 1);
  TfsMethodHelper *decode = FindScriptMethod(global, QStringLiteral("DecodeTime"));
  ASSERT_NE(decode, nullptr);
  ASSERT_EQ(decode->ParamCount(), 5);
  EXPECT_FALSE(decode->GetParamItem(0)->IsVarParam());
  EXPECT_TRUE(decode->GetParamItem(4)->IsVarParam());
  // Declared as they were registered: StrToInt64 gives "Integer", Int too.
  EXPECT_EQ(FindScriptMethod(global, QStringLiteral("StrToInt64"))->Typ(), fvtInt);
  EXPECT_EQ(FindScriptMethod(global, QStringLiteral("Int"))->Typ(), fvtInt);
  EXPECT_EQ(FindScriptMethod(global, QStringLiteral("Pi"))->ParamCount(), 0);

  struct TType {
    const char *Name;
    TfsVarType Type;
  };
  for (const TType &t :
       {TType{"TColor", fvtInt}, TType{"Cardinal", fvtInt}, TType{"Boolean", fvtBool}, TType{"TDateTime", fvtFloat},
        TType{"Currency", fvtFloat}, TType{"Char", fvtChar}, TType{"String", fvtString}, TType{"Pointer", fvtVariant},
        TType{"Array", fvtArray}, TType{"Constructor", fvtConstructor}}) {
    TfsCustomVariable *item = global->Find(QLatin1String(t.Name));
    ASSERT_NE(item, nullptr) << t.Name;
    EXPECT_EQ(item->Kind(), TfsItemKind::Type) << t.Name;
    EXPECT_EQ(item->Typ(), t.Type) << t.Name;
  }
  EXPECT_TRUE(global->Find(QStringLiteral("True"))->IsReadOnly());
  EXPECT_EQ(global->Find(QStringLiteral("__StringHelper"))->Kind(), TfsItemKind::StringHelper);
  EXPECT_EQ(global->Find(QStringLiteral("__ArrayHelper"))->Kind(), TfsItemKind::ArrayHelper);
  EXPECT_NE(global->Find(QStringLiteral("ExceptionMessage")), nullptr);
}

// ShowMessage goes through the shell's provider and returns when it does.
class TRecordingDialogs : public TfsDialogProvider {
 public:
  void ShowMessage(const QString &text) override { Shown.append(text); }
  QStringList Shown;
};

TEST(StdlibDialogs, ShowMessageThroughTheProvider) {
  auto dialogs = std::make_shared<TRecordingDialogs>();
  fsSetDialogProvider(dialogs);
  const QString out = stdlibtest::RunInProcess(
      QStringLiteral("ShowMessage('hello'); ShowMessage(42); ShowMessage(Null); print('after');"));
  fsSetDialogProvider(nullptr);
  EXPECT_EQ(out, QStringLiteral("after"));
  EXPECT_EQ(dialogs->Shown, QStringList({QStringLiteral("hello"), QStringLiteral("42"), QString()}));
}

// Each thread draws from its own generator: a seed gives the same sequence
// on every thread, whatever the others do meanwhile.
TEST(StdlibRandom, OneGeneratorPerThread) {
  auto draw = [](quint64 seed, QList<double> &out, std::atomic<int> *turn, int me) {
    fsRandomize(seed);
    for (int i = 0; i < 50; ++i) {
      while (turn && turn->load() != me) {
        std::this_thread::yield();
      }
      out.append(fsRandom());
      if (turn) {
        turn->store(1 - me);
      }
    }
  };
  QList<double> alone, first, second;
  draw(7, alone, nullptr, 0);
  std::atomic<int> turn{0};
  std::thread a([&] { draw(7, first, &turn, 0); });
  std::thread b([&] { draw(7, second, &turn, 1); });
  a.join();
  b.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
  for (double r : alone) {
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
  }
}

// The shared functions of the global script keep the calls of threads
// apart: var parameters and results of one thread never reach another.
// Pos finds the first place of its text, 1-based, or gives 0: at the start,
// at the end, with a false start just before, past the end, and in long
// texts. Texts are script expressions.
TEST(StdlibStrings, PosFindsTheFirstPlace) {
  struct TCase {
    const char *Sub;
    const char *Text;
    int Expected;
  };
  const TCase cases[] = {
      {"'ab'", "'abab'", 1},
      {"'ab'", "'xab'", 2},
      {"'aab'", "'aaab'", 2},
      {"'abc'", "'xxab'", 0},
      {"'abc'", "'ab'", 0},
      {"'abc'", "'abc'", 1},
      {"'href=\"'", "'<a href=\"/b\">'", 4},
      {"'</a>'", "'x</a</a>'", 5},
      {"'文字'", "'中文字'", 2},
      {"'𐐨'", "'a𐐀𐐨'", 4},
      {"'zz'", "'z'", 0},
      {"'a'", "'bba'", 3},
      // Long texts: a long search and a short one near the end.
      {"Long('y') + 'needle'", "Long('y') + Long('y') + 'needle'", 1001},
      {"'yneedle'", "Long('y') + 'needle'", 1000},
      {"'needles'", "Long('y') + 'needle'", 0},
  };
  QString source =
      QStringLiteral("function Long(c) { var s = ''; for (var i = 0; i < 1000; i++) s += c; return s; }\n");
  QStringList expected;
  for (const TCase &c : cases) {
    source += QStringLiteral("print(Pos(%1, %2));\n").arg(QString::fromUtf8(c.Sub), QString::fromUtf8(c.Text));
    expected.append(QString::number(c.Expected));
  }
  EXPECT_EQ(stdlibtest::RunInProcess(source), expected.join(QLatin1Char('\n')));
}

// Pos in texts of one to thirteen characters (four places are looked at a
// time): the text at every place, a false start of its first character at
// every place, both, and neither.
TEST(StdlibStrings, PosFindsEveryPlace) {
  QString source;
  QStringList expected;
  for (const QString &sub : {QStringLiteral("ab"), QStringLiteral("abc")}) {
    for (int length = 1; length <= 13; ++length) {
      for (int at = -1; at < length; ++at) {
        for (int decoy = -1; decoy < length; ++decoy) {
          QString text(length, QLatin1Char('x'));
          if (decoy >= 0) {
            text[decoy] = QLatin1Char('a');
          }
          if (at >= 0 && at + sub.size() <= length) {
            text.replace(at, sub.size(), sub);
          }
          source += QStringLiteral("print(Pos('%1', '%2'));\n").arg(sub, text);
          expected.append(QString::number(text.indexOf(sub) + 1));
        }
      }
    }
  }
  EXPECT_EQ(stdlibtest::RunInProcess(source), expected.join(QLatin1Char('\n')));
}

// Lowercase and Uppercase map the letters A..Z and a..z wherever they stand
// (four characters are taken at a time while they are ASCII), leave their
// neighbours "@[`{" and DEL alone, and map other letters one by one.
TEST(StdlibStrings, CaseOfEveryPlace) {
  struct TCase {
    const char *Text;
    const char *Lower;
    const char *Upper;
  };
  const TCase cases[] = {
      {"", "", ""},
      {"A", "a", "A"},
      {"@AZ[`az{\x7f", "@az[`az{\x7f", "@AZ[`AZ{\x7f"},
      {"abcd", "abcd", "ABCD"},
      {"abcdEfgh", "abcdefgh", "ABCDEFGH"},
      {"abcdefgH", "abcdefgh", "ABCDEFGH"},
      {"abcdefghI", "abcdefghi", "ABCDEFGHI"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"http://Example.com/book/7/3000.html", "http://example.com/book/7/3000.html",
       "HTTP://EXAMPLE.COM/BOOK/7/3000.HTML"},
      {"ABCÀBCDé中ZZ", "abcàbcdé中zz", "ABCÀBCDÉ中ZZ"},
      {"abcdÀ", "abcdà", "ABCDÀ"},
      {"Àbcdefgh", "àbcdefgh", "ÀBCDEFGH"},
      {"ß𐐨abcD", "ß𐐨abcd", "ß𐐀ABCD"},
  };
  QString source;
  QStringList expected;
  for (const TCase &c : cases) {
    const QString text = QString::fromUtf8(c.Text);
    source += QStringLiteral("print(Lowercase('%1') + '|' + Uppercase('%1'));\n").arg(text);
    expected.append(QString::fromUtf8(c.Lower) + QLatin1Char('|') + QString::fromUtf8(c.Upper));
  }
  EXPECT_EQ(stdlibtest::RunInProcess(source), expected.join(QLatin1Char('\n')));
}

TEST(StdlibThreads, SharedFunctionsOnManyThreads) {
  stdlibtest::Global();
  EXPECT_EQ(
      stdlibtest::RunOnThreads(
          4,
          [](int t) {
            return QStringLiteral(
                       "var y, m, d; var s = ''; var ok = true;\n"
                       "for (var i = 0; i < 300; i++) {\n"
                       "  DecodeDate(EncodeDate(2000 + %1, 1 + i % 12, 1 + i % 28), y, m, d);\n"
                       "  if (y != 2000 + %1) ok = false; if (m != 1 + i % 12) ok = false;\n"
                       "  s = Format('%d-%s', [i, IntToStr(%1)]); if (s != IntToStr(i) + '-' + IntToStr(%1)) ok = false;\n"
                       "}\nprint(ok);")
                .arg(t);
          }),
      0);
}

}  // namespace
