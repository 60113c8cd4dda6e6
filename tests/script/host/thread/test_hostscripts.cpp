// The host-function corpus: tests/script/host/thread/scripts/<topic>.<lang> run
// as script threads through qdscript --thread, each compared with
// <topic>.expected (shared by the languages of a topic). Before a run the
// placeholders of the script are filled in: %HTTP% (the loopback HTTP
// server), %PROXYPORT%, %PROXYUSER% and %PROXYPASS% (its proxy, which is
// also the system's proxy of the run), %DIR% (a fresh folder of the case,
// ending in "/"), %LANG% (the language, so that the server's counters are
// the case's own) and %DATA% (the shared test data). A run that exits with an error adds "[exit N] <standard error>";
// error lines of a run that ends well follow its output as "! <line>".
// The plug-in topic finds the test plug-ins in %DIR%plugins/ and the
// folder packages/ of the program folder. Topics named worker* run as worker
// threads (--worker) and reach the local test site at %SITE% (its host,
// written "@SITE@" in the expected output), with %PACKAGE% the package of
// its extension and %BADPACKAGE% one that must be refused.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include "common/servers/qdHttpTestServer.h"
#include "fixtures/qdTestSite.h"
#include "support/qdTestSupport.h"

namespace {

QString HostScriptDir() {
  return QStringLiteral(QUENDA_SOURCE_DIR) + QStringLiteral("/tests/script/host/thread/scripts");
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
  const bool worker = c.Stem.startsWith(QLatin1String("worker"));
  QString siteHost;
  if (worker) {
    const qdtest::TTestSite &site = qdtest::TTestSite::Instance();
    ASSERT_TRUE(site.Ready());
    siteHost = site.HostA();
    text.replace(QStringLiteral("%SITE%"), siteHost)
        .replace(QStringLiteral("%PACKAGE%"),
                 site.MakePackage(QStringLiteral("testsite"), dir + QStringLiteral("testsite.qde")))
        .replace(QStringLiteral("%BADPACKAGE%"),
                 site.MakePackage(QStringLiteral("broken/noversion"), dir + QStringLiteral("noversion.qde")));
  }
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
  process.start(qdtest::BinDir() + QStringLiteral("/qdscript"),
                {worker ? QStringLiteral("--worker") : QStringLiteral("--thread"), script});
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
  if (!siteHost.isEmpty()) {
    actual.replace(siteHost, QStringLiteral("@SITE@"));
  }
  EXPECT_EQ(actual.trimmed(), expected) << c.Path.toStdString();
}

// _Cfg with write true answers an empty text when the store could not be
// written (a full disk: the file-size limit of the child process), and the
// value when it could.
TEST(HostScriptsFullDisk, CfgWriteAnswersTheFailure) {
  const QString dir = qdtest::FreshDir(QStringLiteral("hostscripts-fulldisk"));
  const QString app = dir + QStringLiteral("app/");
  QDir().mkpath(app + QStringLiteral("data"));
  const QString script = dir + QStringLiteral("cfg.js");
  qdtest::WriteBytes(script,
                     "#language js\r\n"
                     "var big = 'x'; for (var i = 0; i < 15; i++) big = big + big;\r\n"
                     "echo('[' + Copy(_Cfg('data/full.cfg', 'big', big, true), 1, 3) + ']');\r\n"
                     "echo('[' + _Cfg('data/full.cfg', 'big') + ']');\r\n"
                     "echo('[' + _Cfg('data/full.cfg', 'small', 'v', true) + ']');\r\n");
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), app);
  process.setProcessEnvironment(env);
  // Writes past 8 blocks fail with EFBIG instead of ending the process.
  process.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" --worker \"$1\""),
                 qdtest::BinDir() + QStringLiteral("/qdscript"), script});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("[]\n[]\n[v]"));
}

// A call that nothing serves still gives its empty value, and its name goes
// to the error log once per thread: undeclared names called with arguments
// or as statements (not names only read), and functions a plug-in declares
// but no library serves.
TEST(HostScriptsUnservedCalls, EachNameIsLoggedOncePerThread) {
  const QString dir = qdtest::FreshDir(QStringLiteral("hostscripts-unserved"));
  const QString app = dir + QStringLiteral("app/");
  QDir().mkpath(app);
  CopyFile(QStringLiteral(QD_TEST_PLUGIN), dir + QStringLiteral("libqdtest.so"));
  const QString script = dir + QStringLiteral("calls.js");
  qdtest::WriteBytes(
      script,
      QStringLiteral(
          "#language js\r\n"
          "import '%1libqdtest.so';\r\n"
          "var a = nosuch(1); nosuch(2); Nosuch2(); var b = onlyread;\r\n"
          "echo('[' + VarToStr(a) + '][' + VarToStr(qdtest_missing(1)) + '][' + VarToStr(qdnone_echo('x')) + ']');\r\n"
          "qdtest_missing(2); qdnone_echo('y');\r\n"
          "runthread('#language pascal' + #13#10 + 'begin nosuch(3); nosuch4; end.', 'kid'); waitthread();\r\n")
          .arg(dir)
          .toUtf8());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), app);
  process.setProcessEnvironment(env);
  process.start(qdtest::BinDir() + QStringLiteral("/qdscript"), {QStringLiteral("--thread"), script});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("[][][]"));
  QStringList logged;
  for (const QString &line : QString::fromUtf8(qdtest::ReadBytes(app + QStringLiteral("logs/error.log")))
                                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    logged << line.mid(line.indexOf(QLatin1Char(']')) + 1);  // without the time
  }
  EXPECT_EQ(logged,
            (QStringList{
                QStringLiteral("call of an undeclared function: nosuch (") + script + QLatin1Char(')'),
                QStringLiteral("call of an undeclared function: Nosuch2 (") + script + QLatin1Char(')'),
                QStringLiteral("no plug-in library serves the function: qdtest_missing (") + script + QLatin1Char(')'),
                QStringLiteral("no plug-in library serves the function: qdnone_echo (") + script + QLatin1Char(')'),
                QStringLiteral("call of an undeclared function: nosuch (kid)"),
                QStringLiteral("call of an undeclared function: nosuch4 (kid)"),
            }));
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostScripts, ::testing::ValuesIn(qdtest::ScriptFiles(HostScriptDir())),
                         [](const ::testing::TestParamInfo<qdtest::TScriptFile> &info) {
                           return (info.param.Stem + QLatin1Char('_') + info.param.Language).toStdString();
                         });

}  // namespace
