// The host-function corpus: tests/script/host/scripts/<topic>.<lang> run
// as script threads through qdscript --thread, each compared with
// <topic>.expected (shared by the languages of a topic). Before a run the
// placeholders of the script are filled in: %HTTP% (the loopback HTTP
// server), %PROXYPORT%, %PROXYUSER% and %PROXYPASS% (its proxy, which is
// also the system's proxy of the run), %DIR% (a fresh folder of the case,
// ending in "/"), %LANG% (the language, so that the server's counters are
// the case's own) and %DATA% (the shared test data). A run that exits with an error adds "[exit N] <standard error>";
// error lines of a run that ends well follow its output as "! <line>".
// The plug-in topic finds the test plug-ins in %DIR%plugins/ and the
// folder packages/ of the program folder.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include "common/servers/qdHttpTestServer.h"
#include "support/qdTestSupport.h"

namespace {

QString HostScriptDir() {
  return QStringLiteral(QUENDA_SOURCE_DIR) + QStringLiteral("/tests/script/host/scripts");
}

void CopyFile(const QString &from, const QString &to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

class HostScripts : public qdtest::THttpTest, public ::testing::WithParamInterface<qdtest::TScriptFile> {};

TEST_P(HostScripts, MatchesExpectedOutput) {
  const qdtest::TScriptFile &c = GetParam();
  const QString expectedPath =
      QFileInfo(c.Path).absolutePath() + QLatin1Char('/') + c.Stem + QStringLiteral(".expected");
  ASSERT_TRUE(QFileInfo::exists(expectedPath)) << "no expected output for " << c.Stem.toStdString();
  const QString expected = QString::fromUtf8(qdtest::ReadBytes(expectedPath)).trimmed();

  const QString dir = qdtest::FreshDir(QStringLiteral("hostscripts-") + c.Stem + QLatin1Char('-') + c.Language);
  CopyFile(QStringLiteral(QD_TEST_PLUGIN), dir + QStringLiteral("plugins/libqdtest.so"));
  CopyFile(QStringLiteral(QD_TEST_NOABI_PLUGIN), dir + QStringLiteral("plugins/libqdnoabi.so"));
  CopyFile(QStringLiteral(QD_TEST_PLUGIN), qdtest::ProgramDir() + QStringLiteral("packages/qdpkg.so"));
  QString text = QString::fromUtf8(qdtest::ReadBytes(c.Path));
  text.replace(QStringLiteral("%HTTP%"), Server().Http(QString()))
      .replace(QStringLiteral("%PROXYPORT%"), QString::number(Server().ProxyPort()))
      .replace(QStringLiteral("%PROXYUSER%"), QLatin1String(qdtest::THttpTestServer::ProxyUser))
      .replace(QStringLiteral("%PROXYPASS%"), QLatin1String(qdtest::THttpTestServer::ProxyPassword))
      .replace(QStringLiteral("%DIR%"), dir)
      .replace(QStringLiteral("%LANG%"), c.Language)
      .replace(QStringLiteral("%DATA%"), HostScriptDir() + QStringLiteral("/data/"));
  const QString script = dir + c.Stem + QLatin1Char('.') + c.Language;
  qdtest::WriteBytes(script, text.toUtf8());

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), qdtest::ProgramDir());
  for (const char *name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.remove(QLatin1String(name));
  }
  // The system's proxy (PROXY_IE) is the loopback proxy, with its login.
  env.insert(QStringLiteral("http_proxy"),
             QStringLiteral("http://") + QUrl::toPercentEncoding(QLatin1String(qdtest::THttpTestServer::ProxyUser)) +
                 QLatin1Char(':') + QUrl::toPercentEncoding(QLatin1String(qdtest::THttpTestServer::ProxyPassword)) +
                 QStringLiteral("@127.0.0.1:") + QString::number(Server().ProxyPort()));
  process.setProcessEnvironment(env);
  process.start(qdtest::BinDir() + QStringLiteral("/qdscript"), {QStringLiteral("--thread"), script});
  ASSERT_TRUE(process.waitForFinished(60000)) << "qdscript did not finish";
  QString actual = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit) {
    actual += QStringLiteral("\n[crashed]");
  } else if (process.exitCode() != 0) {
    actual += QStringLiteral("\n[exit %1] ").arg(process.exitCode()) + errors;
  } else if (!errors.isEmpty()) {
    for (const QString &line : errors.split(QLatin1Char('\n'))) {
      actual += QStringLiteral("\n! ") + line;
    }
  }
  EXPECT_EQ(actual.trimmed(), expected) << c.Path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostScripts, ::testing::ValuesIn(qdtest::ScriptFiles(HostScriptDir())),
                         [](const ::testing::TestParamInfo<qdtest::TScriptFile> &info) {
                           return (info.param.Stem + QLatin1Char('_') + info.param.Language).toStdString();
                         });

}  // namespace
