// The conformance corpus: tests/script/conformance/<topic>.<lang> run through
// qdscript, each compared with <topic>.expected (one expected output shared by
// the four languages). A run that exits with an error adds the line
// "[exit N] <standard error>". Every case is a test of its own, named
// <topic>_<lang>.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "support/qdTestSupport.h"

namespace {

QString ConformanceDir() {
  return QStringLiteral(QUENDA_SOURCE_DIR) + QStringLiteral("/tests/script/conformance");
}

class Conformance : public ::testing::TestWithParam<qdtest::TScriptFile> {};

TEST_P(Conformance, MatchesExpectedOutput) {
  const qdtest::TScriptFile &c = GetParam();
  const QString expectedPath =
      QFileInfo(c.Path).absolutePath() + QLatin1Char('/') + c.Stem + QStringLiteral(".expected");
  ASSERT_TRUE(QFileInfo::exists(expectedPath)) << "no expected output for " << c.Stem.toStdString();
  const QString expected = QString::fromUtf8(qdtest::ReadBytes(expectedPath)).trimmed();

  const QString runner = qdtest::BinDir() + QStringLiteral("/qdscript");
  ASSERT_TRUE(QFileInfo::exists(runner)) << "qdscript is not built: " << runner.toStdString();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), qdtest::ProgramDir());
  process.setProcessEnvironment(env);
  process.start(runner, {c.Path});
  ASSERT_TRUE(process.waitForFinished(60000)) << "qdscript did not finish";
  QString actual = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit) {
    actual += QStringLiteral("\n[crashed]");
  } else if (process.exitCode() != 0) {
    actual += QStringLiteral("\n[exit %1] ").arg(process.exitCode()) +
              QString::fromUtf8(process.readAllStandardError()).trimmed();
  }
  EXPECT_EQ(actual.trimmed(), expected) << c.Path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Corpus, Conformance, ::testing::ValuesIn(qdtest::ScriptFiles(ConformanceDir())),
                         [](const ::testing::TestParamInfo<qdtest::TScriptFile> &info) {
                           return (info.param.Stem + QLatin1Char('_') + info.param.Language).toStdString();
                         });

}  // namespace
