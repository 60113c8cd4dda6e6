// The script library through scripts: every file <group>.<language> of
// tests/script/host/library/ (js, pas, bas, c) runs as a script thread runs
// it and must print <group>.expected, which the languages of a group share.
// Each file is a test of its own, named <group>_<language>.
#include <QDir>

#include "script/host/library_support.h"

namespace {

struct TCase {
  QString Group;
  QString Language;
  QString Path;
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  const QDir dir(librarytest::LibraryScriptDir());
  const QStringList files =
      dir.entryList({QStringLiteral("*.js"), QStringLiteral("*.pas"), QStringLiteral("*.bas"), QStringLiteral("*.c")},
                    QDir::Files, QDir::Name);
  for (const QString &file : files) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    cases.push_back(TCase{file.left(dot), file.mid(dot + 1), dir.filePath(file)});
  }
  return cases;
}

class LibraryScript : public ::testing::TestWithParam<TCase> {};

TEST_P(LibraryScript, PrintsTheExpectedOutput) {
  const TCase &c = GetParam();
  const QString actual = librarytest::RunLibraryScript(c.Path).trimmed();
  EXPECT_EQ(actual, librarytest::ExpectedOf(c.Group)) << c.Path.toStdString() << " printed:\n" << actual.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryScript, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase> &info) {
                           return (info.param.Group + QLatin1Char('_') + info.param.Language).toStdString();
                         });

}  // namespace
