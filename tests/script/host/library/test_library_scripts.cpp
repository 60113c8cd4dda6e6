// The script library through scripts: every file <group>.<language> of
// tests/script/host/library/ (js, pas, bas, c) runs as a script thread runs
// it and must print <group>.expected, which the languages of a group share.
// Each file is a test of its own, named <group>_<language>.
#include <QDir>

#include "script/host/library_support.h"

namespace {

class LibraryScript : public ::testing::TestWithParam<qdtest::TScriptFile> {};

TEST_P(LibraryScript, PrintsTheExpectedOutput) {
  const qdtest::TScriptFile &c = GetParam();
  const QString actual = librarytest::RunLibraryScript(c.Path).trimmed();
  EXPECT_EQ(actual, librarytest::ExpectedOf(c.Stem)) << c.Path.toStdString() << " printed:\n" << actual.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryScript,
                         ::testing::ValuesIn(qdtest::ScriptFiles(librarytest::LibraryScriptDir())),
                         [](const ::testing::TestParamInfo<qdtest::TScriptFile> &info) {
                           return (info.param.Stem + QLatin1Char('_') + info.param.Language).toStdString();
                         });

}  // namespace
