// Plug-in libraries of script threads: keys, DoInit and DoFree once per
// thread's load, the ABI check, packages/ of the program folder (never the
// current folder), failures remembered, and cached compiled scripts that
// load their libraries again.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <atomic>
#include <cstdio>

#include "script/host/bridge/uElfExports.h"
#include "script/host/bridge/uPluginLibrary.h"
#include "script/host/host_support.h"
#include "script/host/thread/uScriptCache.h"

namespace {

// Armed, the next dlopen first renames one file over another, as another
// process could between a check of a file and its load.
struct TSwap {
  std::atomic<bool> Armed{false};
  QByteArray From;
  QByteArray To;
};
TSwap gSwap;

void SwapBeforeNextLoad(const QString &from, const QString &to) {
  gSwap.From = QFile::encodeName(from);
  gSwap.To = QFile::encodeName(to);
  gSwap.Armed.store(true);
}

bool SwapPending() {
  return gSwap.Armed.load();
}

}  // namespace

// The test executable's dlopen stands in for the system's.
extern "C" void *dlopen(const char *file, int mode) {
  using TDlopen = void *(*)(const char *, int);
  static const auto system = reinterpret_cast<TDlopen>(dlsym(RTLD_NEXT, "dlopen"));
  if (gSwap.Armed.exchange(false)) {
    ::rename(gSwap.From.constData(), gSwap.To.constData());
  }
  return system(file, mode);
}

namespace {

using hosttest::Source;

// The test's own load keeps each library and its counters resident.
class TLoaded {
 public:
  explicit TLoaded(const QString &path) : FHandle(dlopen(QFile::encodeName(path).constData(), RTLD_NOW)) {}
  ~TLoaded() {
    if (FHandle) {
      dlclose(FHandle);
    }
  }
  int Count(const char *symbol) const {
    auto fn = reinterpret_cast<int32_t (*)()>(dlsym(FHandle, symbol));
    return fn ? fn() : -1;
  }

 private:
  void *FHandle;
};

class Plugins : public hosttest::THostTest {
 protected:
  void SetUp() override {
    THostTest::SetUp();
    // A folder of each test's own: the system's loader gives a library it
    // still has of a name it was given before, and a copy of an earlier
    // test's may still be loaded.
    Dir = qdtest::FreshDir(QStringLiteral("plugins-") +
                           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    Plugin = Dir + QStringLiteral("libqdtest.so");
    Copy(QStringLiteral(QD_TEST_PLUGIN), Plugin);
    Copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), Dir + QStringLiteral("libqdnoabi.so"));
    Copy(QStringLiteral(QD_TEST_PLUGIN), qdtest::ProgramDir() + QStringLiteral("packages/qdpkg.so"));
    ScriptCache().Clear();
  }
  static void Copy(const QString &from, const QString &to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
  }
  QString Dir;
  QString Plugin;
};

TEST(PluginKeys, LibraryAndPackageKeys) {
  const struct {
    const char *File;
    const char *Key;
  } libraries[] = {{"libzip.so", "zip"}, {"zip.dll", "zip"}, {"/a/b/LibFoo.DLL", "foo"}, {"plug.1.so", "plug.1"}};
  for (const auto &row : libraries) {
    EXPECT_EQ(TPluginLibraries::LibraryKey(QLatin1String(row.File)), QLatin1String(row.Key)) << row.File;
  }
  const struct {
    const char *Function;
    const char *Key;
  } functions[] = {{"FOO_BAR", "foo"}, {"Foo_Bar_Baz", "foo"}, {"nounderscore", ""}, {"_lead", ""}, {"a.b_c", ""}};
  for (const auto &row : functions) {
    EXPECT_EQ(TPluginLibraries::PackageKey(QLatin1String(row.Function)), QLatin1String(row.Key)) << row.Function;
  }
}

TEST(PluginTable, FailuresAreRememberedAndNothingIsCalledWithoutTheAbi) {
  const QString dir = qdtest::FreshDir(QStringLiteral("plugintable"));
  const QString noabi = dir + QStringLiteral("libqdnoabi.so");
  QFile::copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), noabi);
  TLoaded resident(noabi);
  TPluginLibraries table;
  TfsScript script;
  EXPECT_FALSE(table.Load(QStringLiteral("qdnoabi"), noabi, &script));
  EXPECT_TRUE(table.Known(QStringLiteral("qdnoabi")));
  Variant result(QStringLiteral("kept"));
  EXPECT_FALSE(table.Call(QStringLiteral("qdnoabi"), QStringLiteral("QDNOABI_HELLO"), {}, result));
  EXPECT_EQ(result.ToString(), QStringLiteral("kept"));
  EXPECT_EQ(resident.Count("qd_noabi_calls"), 0);
  // A missing file: remembered, never tried again even once it exists.
  const QString later = dir + QStringLiteral("later.so");
  EXPECT_FALSE(table.Load(QStringLiteral("later"), later));
  QFile::copy(QStringLiteral(QD_TEST_PLUGIN), later);
  EXPECT_FALSE(table.Load(QStringLiteral("later"), later));
  EXPECT_TRUE(table.Keys().isEmpty());
}

TEST_F(Plugins, DoInitAndDoFreeOncePerThread) {
  TLoaded resident(Plugin);
  const int inits = resident.Count("qd_test_init_count");
  const int frees = resident.Count("qd_test_free_count");
  const QString script =
      Source({QStringLiteral("#language pascal"), QStringLiteral("uses '%1', '%1';").arg(Plugin),
              QStringLiteral("begin echo(IntToStr(qdtest_add(1, 2)) + qdtest_join('a', 'b')); end.")});
  Run(script);
  Run(script);
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("3a+b"), QStringLiteral("3a+b")}));
  EXPECT_EQ(resident.Count("qd_test_init_count"), inits + 2);
  EXPECT_EQ(resident.Count("qd_test_free_count"), frees + 2);
}

TEST_F(Plugins, CachedCompiledScriptsLoadTheirLibraries) {
  TLoaded resident(Plugin);
  const int inits = resident.Count("qd_test_init_count");
  const QString file = Dir + QStringLiteral("calls.dst");
  qdtest::WriteBytes(file, Source({QStringLiteral("#language js"),
                                   QStringLiteral("import '%1';").arg(Dir + QStringLiteral("libqdtest.dll")),
                                   QStringLiteral("echo(Qdtest_Upper('x') + qdpkg_echo('y'));")})
                               .toUtf8());
  Run(file);
  TScriptCacheEntry entry;
  ASSERT_TRUE(ScriptCache().Lookup(file, entry));
  EXPECT_TRUE(entry.IsIL);
  Run(file);  // from the cache, as intermediate form
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("Xpkg:y"), QStringLiteral("Xpkg:y")}));
  EXPECT_EQ(resident.Count("qd_test_init_count"), inits + 2);
}

// A library of packages/ serves calls without DoInit, and gets DoFree.
TEST_F(Plugins, PackagesGetDoFreeButNoDoInit) {
  TLoaded package(qdtest::ProgramDir() + QStringLiteral("packages/qdpkg.so"));
  const int inits = package.Count("qd_test_init_count");
  const int frees = package.Count("qd_test_free_count");
  Run(Source({QStringLiteral("#language pascal"), QStringLiteral("uses '%1';").arg(Plugin),
              QStringLiteral("begin echo(qdpkg_echo('a') + qdpkg_echo('b')); end.")}));
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("pkg:apkg:b")});
  EXPECT_EQ(package.Count("qd_test_init_count"), inits);
  EXPECT_EQ(package.Count("qd_test_free_count"), frees + 1);
}

TEST_F(Plugins, PackagesComeFromTheProgramFolderOnly) {
  // A packages/ folder in the current folder is never looked at.
  const QString elsewhere = qdtest::FreshDir(QStringLiteral("cwd"));
  Copy(QStringLiteral(QD_TEST_PLUGIN), elsewhere + QStringLiteral("packages/qdpkg.so"));
  QFile::remove(qdtest::ProgramDir() + QStringLiteral("packages/qdpkg.so"));
  const QString saved = QDir::currentPath();
  ASSERT_EQ(chdir(QFile::encodeName(elsewhere).constData()), 0);
  Run(Source({QStringLiteral("#language pascal"), QStringLiteral("uses '%1';").arg(Plugin),
              QStringLiteral("begin echo('[' + qdpkg_echo('p') + '][' + qdnone_echo('n') + ']'); end.")}));
  ASSERT_EQ(chdir(QFile::encodeName(saved).constData()), 0);
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("[][]")});
}

// A library without the ABI export is never loaded, so its constructor never
// runs: not by the table, not by a uses clause, and a name the path rules
// refuse ("sub/x:y.so") is not looked for in the current folder.
TEST_F(Plugins, ALibraryWithoutTheAbiIsNeverLoaded) {
  const QString marker = Dir + QStringLiteral("loaded.txt");
  qputenv("QD_NOABI_MARKER", QFile::encodeName(marker));
  // Fresh copies: a library the process has loaded already would not run
  // its constructor again.
  const QString direct = Dir + QStringLiteral("fresh/libqdnoabi2.so");
  Copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), direct);
  const QString cwd = qdtest::FreshDir(QStringLiteral("plugincwd"));
  Copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), cwd + QStringLiteral("sub/x:y.so"));
  Copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), Dir + QStringLiteral("fresh/used.so"));
  {
    TPluginLibraries table;
    TfsScript script;
    EXPECT_FALSE(table.Load(QStringLiteral("qdnoabi2"), direct, &script));
    EXPECT_FALSE(table.Load(QStringLiteral("relative"), QStringLiteral("fresh/libqdnoabi2.so"), &script));
  }
  const QString saved = QDir::currentPath();
  ASSERT_EQ(chdir(QFile::encodeName(cwd).constData()), 0);
  Run(Source({QStringLiteral("#language pascal"),
              QStringLiteral("uses 'sub/x:y.so', '%1';").arg(Dir + QStringLiteral("fresh/used.so")),
              QStringLiteral("begin echo('[' + VarToStr(qdnoabi_hello()) + ']'); end.")}));
  ASSERT_EQ(chdir(QFile::encodeName(saved).constData()), 0);
  qunsetenv("QD_NOABI_MARKER");
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("[]")});
  EXPECT_FALSE(QFileInfo::exists(marker)) << qdtest::ReadBytes(marker).toStdString();
  // A library with the export is still found and loaded.
  const auto exports = [](const QString &path, const char *name) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool found = fd >= 0 && ElfFileExportsFunction(fd, name, qint64(64) << 20);
    if (fd >= 0) {
      ::close(fd);
    }
    return found;
  };
  EXPECT_TRUE(exports(Plugin, "qd_plugin_abi"));
  EXPECT_FALSE(exports(direct, "qd_plugin_abi"));
  EXPECT_TRUE(exports(direct, "qdnoabi_hello"));
}

// A library put in the checked file's place between the check and the load
// (by the system's dlopen below, just before it opens anything) is never
// loaded: the checked file is the one that loads.
TEST_F(Plugins, AFileSwappedAfterTheCheckIsNeverLoaded) {
  const QString marker = Dir + QStringLiteral("swapped.txt");
  qputenv("QD_NOABI_MARKER", QFile::encodeName(marker));
  const QString path = Dir + QStringLiteral("swap/libqdswap.so");
  Copy(QStringLiteral(QD_TEST_PLUGIN), path);
  Copy(QStringLiteral(QD_TEST_NOABI_PLUGIN), Dir + QStringLiteral("swap/other.so"));
  bool loaded = false;
  Variant sum;
  {
    TPluginLibraries table;
    SwapBeforeNextLoad(Dir + QStringLiteral("swap/other.so"), path);
    loaded = table.Load(QStringLiteral("qdswap"), path);
    EXPECT_FALSE(SwapPending());
    EXPECT_TRUE(table.Call(QStringLiteral("qdswap"), QStringLiteral("qdtest_add"), {Variant(2), Variant(3)}, sum));
  }
  qunsetenv("QD_NOABI_MARKER");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(sum.ToInt(), 5);
  EXPECT_FALSE(QFileInfo::exists(marker)) << qdtest::ReadBytes(marker).toStdString();
  EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("swap/other.so")));  // the swap was made
}

// A script unit of a name the path rules refuse is not looked for in the
// current folder either.
TEST_F(Plugins, RefusedUnitNamesAreNotLookedForInTheCurrentFolder) {
  const QString cwd = qdtest::FreshDir(QStringLiteral("unitcwd"));
  qdtest::WriteBytes(cwd + QStringLiteral("sub/u:x.dst"),
                     "procedure Hello;\r\nbegin echo('from the current folder'); end;\r\nbegin end.");
  const QString saved = QDir::currentPath();
  ASSERT_EQ(chdir(QFile::encodeName(cwd).constData()), 0);
  Run(QStringLiteral("#language pascal\r\nuses 'sub/u:x.dst';\r\nbegin Hello; end."));
  ASSERT_EQ(chdir(QFile::encodeName(saved).constData()), 0);
  ASSERT_FALSE(Texts().isEmpty());
  EXPECT_EQ(Texts().first(), QStringLiteral("!sub/u:x.dst：file not exists"));
  EXPECT_FALSE(Texts().contains(QStringLiteral("from the current folder")));
}

// The table of what the ELF reader takes: the real libraries, and damaged
// or hostile images made from one.
TEST(PluginElf, DynamicSymbolsOfDamagedImages) {
  const QByteArray good = qdtest::ReadBytes(QStringLiteral(QD_TEST_PLUGIN));
  ASSERT_TRUE(ElfExportsFunction(good, "qd_plugin_abi"));
  EXPECT_TRUE(ElfExportsFunction(good, "DoInit"));
  EXPECT_FALSE(ElfExportsFunction(good, "qd_plugin_ab"));  // a prefix is not the name
  EXPECT_FALSE(ElfExportsFunction(good, "dlopen"));        // imported, not defined
  EXPECT_FALSE(ElfExportsFunction(good, ""));
  const auto patched = [&](qsizetype at, QByteArray bytes) {
    QByteArray image = good;
    image.replace(at, bytes.size(), bytes);
    return image;
  };
  const struct {
    const char *Name;
    QByteArray Image;
  } damaged[] = {
      {"empty", QByteArray()},
      {"cut header", good.left(30)},
      {"cut before the sections", good.left(good.size() / 2)},
      {"not ELF", patched(0,
                          "\x7F"
                          "ELG")},
      {"an executable", patched(16, QByteArray("\x02\x00", 2))},
      {"unknown class", patched(4, QByteArray("\x07", 1))},
      {"section table far away", patched(40, QByteArray("\xF0\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8))},
      {"section entries too small", patched(58, QByteArray("\x08\x00", 2))},
      {"no sections", patched(60, QByteArray("\x00\x00", 2))},
  };
  for (const auto &d : damaged) {
    EXPECT_FALSE(ElfExportsFunction(d.Image, "qd_plugin_abi")) << d.Name;
  }
}

}  // namespace
