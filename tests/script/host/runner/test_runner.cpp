// qdscript --thread and --worker: a script file run as a script thread (or a
// registered worker) of the host, output on standard output, errors on
// standard error, exit codes 0, 1 (compile error, no file) and 2 (error
// while running), once every thread has ended; and what a plain run loads.
#include <QProcess>

#include "support/qdTestSupport.h"

namespace {

struct TRun {
  int Code;
  QString Out;
  QString Err;
};

TRun Qdscript(const QStringList &args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), qdtest::ProgramDir());
  process.setProcessEnvironment(env);
  process.start(qdtest::BinDir() + QStringLiteral("/qdscript"), args);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return TRun{-1, QString(), QStringLiteral("qdscript did not finish")};
  }
  return TRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
              QString::fromUtf8(process.readAllStandardError())};
}

TEST(Runner, ThreadAndWorkerModes) {
  const QString dir = qdtest::FreshDir(QStringLiteral("runner"));
  const struct {
    const char *Mode;
    const char *Name;
    const char *Text;
    int Code;
    const char *Out;
    const char *Err;
  } cases[] = {
      {"--thread", "kids.js",
       "#language js\r\necho('hello'); runthread('#language js'+#13#10+'sleep(20); echo(''child'');');\r\n", 0,
       "hello\nchild\n", ""},
      {"--thread", "broken.pas", "#language pascal\r\nbegin x := ; end.", 1, "",
       "MainProc:Expression expected, 在第 2 行,第 12 个字符\n"},
      {"--thread", "fails.bas", "#language basic\r\necho(1 / 0)\r\n", 2, "", "Floating point division by zero\n"},
      {"--thread", "page.htm", "<?#language c?>\n<? { ?>Hi <?=6*7?>\n<? echo(\"sent\", true); } ?>", 0,
       "sent\nHi 42\n\n", ""},
      {"--thread", "empty.js", "", 1, "", "MainProc: the script is empty.\n"},
      {"--worker", "worker.js", "#language js\r\necho(_path('system') == _AppPath + 'system');", 0, "True\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qdtest::WriteBytes(dir + QLatin1String(c.Name), QByteArray(c.Text));
    const TRun run = Qdscript({QLatin1String(c.Mode), dir + QLatin1String(c.Name)});
    EXPECT_EQ(run.Code, c.Code) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QString::fromUtf8(c.Out));
    EXPECT_EQ(run.Err, QString::fromUtf8(c.Err));
  }
  const TRun missing = Qdscript({QStringLiteral("--thread"), dir + QStringLiteral("nothere.js")});
  EXPECT_EQ(missing.Code, 1);
  // The plain mode is as it was.
  qdtest::WriteBytes(dir + QStringLiteral("plain.js"), "print(6 * 7);");
  const TRun plain = Qdscript({dir + QStringLiteral("plain.js")});
  EXPECT_EQ(plain.Code, 0);
  EXPECT_EQ(plain.Out, QStringLiteral("42\n"));
}

// A plain script loads the engine and QtCore alone: the speech synthesizer
// and the sound libraries behind it are opened only by a process that
// speaks. The script reads the runner's own map of loaded files.
TEST(Runner, PlainScriptLoadsNoSpeechLibrary) {
  const QString dir = qdtest::FreshDir(QStringLiteral("runner-maps"));
  qdtest::WriteBytes(
      dir + QStringLiteral("maps.js"),
      "var maps = new TStringList; maps.LoadFromFile('/proc/self/maps');\n"
      "print(Pos('libQt6Core', maps.Text) > 0);\n"
      "print(Pos('libespeak-ng', maps.Text) + Pos('libpcaudio', maps.Text) + Pos('libpulse', maps.Text));\n");
  const TRun run = Qdscript({dir + QStringLiteral("maps.js")});
  EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, QStringLiteral("True\n0\n"));
}

}  // namespace
