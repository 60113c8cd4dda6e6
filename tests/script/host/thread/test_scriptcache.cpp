// The script cache: a rewritten file runs its new text, a template keeps its
// flag and a script its language on cached runs, the switch file turns
// lookups off, and names resolve through the include folders.
#include <QDir>
#include <QFile>

#include "script/host/host_support.h"
#include "script/host/thread/uScriptCache.h"

namespace {

using hosttest::Source;

class ScriptCacheTest : public hosttest::THostTest {
 protected:
  void SetUp() override {
    THostTest::SetUp();
    ScriptCache().Clear();
    FDir = qdtest::FreshDir(QStringLiteral("cache"));
  }
  // Runs a file; the lines it output.
  QStringList RunFile(const QString &path) {
    Lines.clear();
    TDoScriptPtr thread = TDoScript::Create(path);
    thread->OnOutput = Collect();
    thread->RegisterFunctionsHook = [](TDoScript &, TfsScript *script) {
      script->AddMethod(QStringLiteral("function eval(source:string);"), [](TfsMethodCall &call) -> Variant {
        return Variant(eval(call.Script(), VarToStr(call.GetParamValue(0))));
      });
    };
    EXPECT_TRUE(thread->Start());
    EXPECT_TRUE(WaitAll());
    Last = thread;
    return Texts();
  }
  static void Rewrite(const QString &path, const QByteArray &bytes) {  // in place, same file
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QString FDir;
  TDoScriptPtr Last;
};

TEST_F(ScriptCacheTest, RewrittenFileRunsItsNewText) {
  const QString path = FDir + QStringLiteral("a.dst");
  qdtest::WriteBytes(path, "#language js\r\necho('one');");
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("one")});
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(path, entry));
  EXPECT_TRUE(entry.IsIL);  // the next run skips the compiler
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("one")});
  // The same size, written in place at once.
  Rewrite(path, "#language js\r\necho('two');");
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("two")});
  // Replaced by another file of another size.
  qdtest::WriteBytes(path, "#language js\r\necho('three');");
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("three")});
  // Gone: the entry goes too.
  QFile::remove(path);
  EXPECT_FALSE(ScriptCache().Lookup(path, entry));
}

TEST_F(ScriptCacheTest, TemplateKeepsItsFlagOnCachedRuns) {
  const QString path = FDir + QStringLiteral("page.htm");
  qdtest::WriteBytes(path, "<?#language pascal?>\n<? begin ?>It's <?=1+2?><? end. ?>");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(RunFile(path).isEmpty());
    EXPECT_TRUE(Last->IsTemplate());
    EXPECT_EQ(Last->HTMLOutput(), QStringLiteral("It's 3"));
  }
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(path, entry));
  EXPECT_TRUE(entry.IsIL);
  EXPECT_TRUE(entry.IsTemplate);
}

// Cached runs build from the intermediate form in the language it came
// from, so eval inside compiles in that language.
TEST_F(ScriptCacheTest, CachedFormKeepsItsLanguage) {
  const QString path = FDir + QStringLiteral("p.dst");
  qdtest::WriteBytes(path, "#language pascal\r\nbegin echo(eval('begin echo(''in pascal''); end.')); end.");
  const QStringList expected{QStringLiteral("in pascal"), QString()};
  EXPECT_EQ(RunFile(path), expected);
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(path, entry));
  EXPECT_EQ(entry.Language.toLower(), QStringLiteral("pascal"));
  EXPECT_EQ(RunFile(path), expected);
}

TEST_F(ScriptCacheTest, SwitchFileTurnsLookupsOff) {
  const QString path = FDir + QStringLiteral("s.dst");
  qdtest::WriteBytes(path, "#language js\r\necho(1);");
  RunFile(path);
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(path, entry));
  const QString lock = qdtest::ProgramDir() + QStringLiteral("noscriptcache.lock");
  qdtest::WriteBytes(lock, "");
  EXPECT_FALSE(ScriptCache().Lookup(path, entry));
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("1")});  // read and compiled anew
  QFile::remove(lock);
  EXPECT_TRUE(ScriptCache().Lookup(path, entry));
}

// A compiled form made from an older version of the file is not stored.
TEST_F(ScriptCacheTest, CompiledFormOfAnOlderVersionIsDropped) {
  const QString path = FDir + QStringLiteral("v.dst");
  qdtest::WriteBytes(path, "first");
  const TFileStamp old = TFileStamp::Of(path);
  ScriptCache().StoreText(path, QStringLiteral("first"), old);
  qdtest::WriteBytes(path, "second!");
  TScriptCacheEntry compiled;
  compiled.Text = QStringLiteral("<?xml?>");
  compiled.IsIL = true;
  compiled.Stamp = TFileStamp::Of(path);
  ScriptCache().StoreCompiled(path, compiled);  // another version: refused
  TScriptCacheEntry entry;
  EXPECT_FALSE(ScriptCache().Lookup(path, entry));  // and the old entry is stale
  EXPECT_FALSE(TFileStamp::Of(FDir + QStringLiteral("missing")).Valid());
}

// Relative names resolve against the program folder, then the include
// folders in order; a name with ":" is not searched.
TEST_F(ScriptCacheTest, NamesResolveThroughTheIncludeFolders) {
  const QString first = qdtest::FreshDir(QStringLiteral("inc1"));
  const QString second = qdtest::FreshDir(QStringLiteral("inc2"));
  qdtest::WriteBytes(second + QStringLiteral("x.dst"), "x");
  const QString relFirst = QDir(qdtest::ProgramDir()).relativeFilePath(first);
  const QStringList folders{QString(), relFirst, second};
  EXPECT_EQ(TDoScript::ResolveScriptName(QStringLiteral("x.dst"), folders, false), second + QStringLiteral("x.dst"));
  qdtest::WriteBytes(first + QStringLiteral("x.dst"), "x");
  EXPECT_EQ(TDoScript::ResolveScriptName(QStringLiteral("x.dst"), folders, false), first + QStringLiteral("x.dst"));
  qdtest::WriteBytes(second + QStringLiteral("a:b.dst"), "x");
  EXPECT_NE(TDoScript::ResolveScriptName(QStringLiteral("a:b.dst"), folders, false),
            second + QStringLiteral("a:b.dst"));
  // The process's current folder plays no part.
  const QString saved = QDir::currentPath();
  QDir::setCurrent(second);
  EXPECT_EQ(TDoScript::ResolveScriptName(QStringLiteral("x.dst"), {QString()}, false),
            qdtest::ProgramDir() + QStringLiteral("x.dst"));
  QDir::setCurrent(saved);
}

// Libraries named by uses are kept with the compiled form.
TEST_F(ScriptCacheTest, LibrariesOfUsesAreKept) {
  const QString path = FDir + QStringLiteral("l.dst");
  qdtest::WriteBytes(path, "#language pascal\r\nuses 'zip.dll';\r\nbegin echo(1); end.");
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("1")});
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(path, entry));
  ASSERT_EQ(entry.Libraries.size(), 1);
  EXPECT_TRUE(entry.Libraries.first().endsWith(QLatin1String("zip.so")));
  EXPECT_EQ(RunFile(path), QStringList{QStringLiteral("1")});
}

}  // namespace
