// The real program, offscreen, in a temporary program folder of its own
// (HOME and the XDG folders inside it): its start-up log, the home page
// painted, the end by SIGTERM, a second start handing its URL over, and the
// start-up's failure paths.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>

#include "common/qdDataFile.h"
#include "common/servers/qdHttpTestServer.h"
#include "common/umd5.h"
#include "support/qdTestSupport.h"

namespace {

// A laid-out program folder (the build's system/, skin/, extension/) with
// the user's folders inside it.
class TProgramFolder {
 public:
  // FDir is used as a plain prefix (FDir + "run", FDir + "logs/init.log"), so it has to end with a
  // slash; without one the subfolders would land beside the folder instead of in it.
  explicit TProgramFolder(const QString &Name) : FDir(qdtest::FreshDir(Name)) {
    for (const char *sub : {"system", "skin", "extension"}) {
      CopyTree(qdtest::BinDir() + QLatin1Char('/') + QLatin1String(sub), FDir + QLatin1String(sub));
    }
    for (const char *sub : {"home", "run", "config", "share", "cache"}) {
      QDir().mkpath(FDir + QLatin1String(sub));
    }
    // The XDG rules want the runtime folder open to its owner alone, and Qt checks this mode, so
    // the default permissions of mkpath are narrowed here.
    QFile::setPermissions(FDir + QStringLiteral("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString &Dir() const { return FDir; }

  // Starts from the test's own environment, so that paths and locale stay as they are, and then
  // overrides what would lead out of the folder. insert() replaces a value that is already there.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENDA_APPDIR"), FDir);
    env.insert(QStringLiteral("HOME"), FDir + QStringLiteral("home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir + QStringLiteral("run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir + QStringLiteral("share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FDir + QStringLiteral("cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
               QStringLiteral("--disable-gpu --disable-background-networking --disable-component-update "
                              "--no-first-run --disable-sync --disable-breakpad"));
    env.insert(QStringLiteral("QUENDA_BENCH_FIRST_PAINT"), QStringLiteral("1"));
    // The first tick's update check goes to a closed loopback port, never out.
    env.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
    // Environment names are case-sensitive here and programs differ in which spelling they read,
    // so both are set.
    env.insert(QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://127.0.0.1:9"));
    // Keeps the loopback test server reachable: without this exception requests to it could be
    // sent to the closed proxy port as well.
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    // With both display names gone, QT_QPA_PLATFORM alone decides whether the program has a
    // platform to draw on. The last test relies on this when it takes that variable away.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
  }

  // Opens the file anew on each call, so a test sees what the program has written up to that
  // moment. The default "<absent>" tells a missing key from one with an empty value.
  QString Setting(const QString &Key) const {
    TqdDataFile file(FDir + QStringLiteral("data/config.cfg"));
    return file.ReadString(Key, QStringLiteral("<absent>"));
  }

 private:
  // Copies depth first: system/blank/background.htm is reached by a call for system and one for
  // system/blank. The target folder is made first, because QFile::copy creates no folders and
  // would fail.
  static void CopyTree(const QString &From, const QString &To) {
    QDir().mkpath(To);
    const QDir source(From);
    // NoDotAndDotDot keeps the recursion finite; with "." in the list the folder would be copied
    // into itself again and again.
    for (const QFileInfo &info : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (info.isDir()) {
        CopyTree(info.filePath(), To + QLatin1Char('/') + info.fileName());
      } else {
        QFile::copy(info.filePath(), To + QLatin1Char('/') + info.fileName());
      }
    }
  }
  QString FDir;
};

// Starts quenda; Program may name a copy of it.
std::unique_ptr<QProcess> Start(const TProgramFolder &Folder, const QStringList &Arguments = {},
                                const QString &Program = QString()) {
  // The QProcess destructor kills a program that still runs, so a failed ASSERT that leaves a test
  // early does not leave quenda behind.
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(Folder.Environment());
  // The tests look for "first-paint" on standard output and for error messages on standard error,
  // so the two must not be merged.
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(Program.isEmpty() ? qdtest::BinDir() + QStringLiteral("/quenda") : Program, Arguments);
  EXPECT_TRUE(process->waitForStarted(10000));
  return process;
}

// Waits for a line of output; false when none came within Ms.
bool AwaitLine(QProcess &Process, const QByteArray &Line, int Ms = 60000) {
  // Output arrives in pieces of any size, so it is gathered before it is split: "first-" followed
  // by "paint\n" still gives the whole line. What is read here is used up; a later
  // readAllStandardOutput() returns just what came afterwards.
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < Ms) {
    // Returns early when output arrives; the 200 ms limit lets a silent program's state and the
    // clock be checked regularly.
    Process.waitForReadyRead(200);
    seen += Process.readAllStandardOutput();
    if (seen.split('\n').contains(Line)) {
      return true;
    }
    // Checked after the read, so a line printed just before the program ended is still found.
    if (Process.state() == QProcess::NotRunning) {
      return false;
    }
  }
  return false;
}

// Ends it with SIGTERM; the exit code, -1 when it did not end or crashed.
int Terminate(QProcess &Process) {
  // On Unix this sends SIGTERM. A program that does not handle the signal dies from it, which
  // counts as a crash and gives -1, so an exit code of 0 shows that it shut itself down.
  Process.terminate();
  if (!Process.waitForFinished(20000)) {
    Process.kill();
    Process.waitForFinished(5000);
    return -1;
  }
  // exitCode() has no meaning after a crash, hence the exit status is asked first.
  return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

// Reads the whole log again on each call, which lets a Pump condition poll it while the program is
// still writing.
QString InitLog(const TProgramFolder &Folder) {
  return QString::fromUtf8(qdtest::ReadBytes(Folder.Dir() + QStringLiteral("logs/init.log")));
}

// The order counts: the first test searches for each entry from the place of the one before. Other
// log lines may stand between them.
const QStringList StartSteps = {"[Environment]",
                                "init gdi.",
                                "init tips.",
                                "initialization over.",
                                "init form create.",
                                "init global script.",
                                "init webbrowser feature.",
                                "init qd protocol.",
                                "init tray menu.",
                                "init system btns.",
                                "init pagecontrol.",
                                "init user webbrowser.",
                                "init hint control.",
                                "refresh extension",
                                "init background page.",
                                "reg hot key"};

TEST(QuendaProcess, StartsShowsHomeEndsBySigtermAndTakesASecondStartsUrl) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  TProgramFolder folder(QStringLiteral("quenda-run"));
  auto first = Start(folder);
  ASSERT_TRUE(AwaitLine(*first, "first-paint")) << first->readAllStandardError().toStdString();

  const QString log = InitLog(folder);
  qsizetype at = 0;
  for (const QString &step : StartSteps) {
    const qsizetype found = log.indexOf(step, at);
    EXPECT_GE(found, 0) << "step missing or out of order: " << step.toStdString();
    // A missing step leaves the position where it was. If "init tips." is absent, the search for
    // "initialization over." goes on from "init gdi.", so one gap does not make the later steps
    // fail too.
    at = found < 0 ? at : found;
  }
  // What the first paint does not need follows it, in the first tick's order.
  EXPECT_TRUE(qdtest::Pump([&] { return InitLog(folder).contains(QLatin1String("load background page.")); }, 30000));
  // Cut at the last start-up step found, so an equal text earlier in the log cannot satisfy the
  // checks. indexOf gives -1 for a missing line, which fails the comparisons below as well.
  const QString later = InitLog(folder).mid(at);
  const qsizetype user = later.indexOf(QLatin1String("load user page."));
  const qsizetype update = later.indexOf(QLatin1String("start update check."));
  EXPECT_GE(user, 0);
  EXPECT_GT(update, user);
  EXPECT_GT(later.indexOf(QLatin1String("load background page.")), update);
  for (const char *key : {"appname=Quenda", "version=", "apppath=", "extpath=", "syspath=", "cpu=", "memoryuse="}) {
    EXPECT_TRUE(log.contains(QLatin1String(key))) << key;
  }
  // The machine id is logged only as 8 digits of its MD5.
  const QString guid = folder.Setting(QStringLiteral("GUID"));
  // Without this stop the placeholder itself would be hashed, and the check that the log lacks the
  // id would pass without proving anything.
  ASSERT_NE(guid, "<absent>");
  // The line end belongs to the searched text: it makes the test fail if more than the 8 digits
  // were logged.
  EXPECT_TRUE(log.contains(QStringLiteral("guid=") + md5(guid, 8) + QStringLiteral("\r\n")));
  EXPECT_FALSE(log.contains(guid));

  // A second start hands its URL over and ends at once, without a window.
  const QString url = server.Http(QStringLiteral("/any/x.html"));
  QElapsedTimer clock;
  clock.start();
  // Uses the same folder, and so the same home and runtime folders, while the first copy is still
  // running; that is what makes this a second start.
  auto second = Start(folder, {url});
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  EXPECT_FALSE(second->readAllStandardOutput().contains("first-paint"));
  // The first copy opens it.
  EXPECT_TRUE(server.AwaitHits(QStringLiteral("/any/x.html"), QString(), 1));

  // The first copy must live until the server has seen the request, since it is the one that opens
  // the handed-over URL.
  EXPECT_EQ(Terminate(*first), 0) << first->readAllStandardError().toStdString();
  bool number = false;
  // toInt() gives 0 for text that is no number, so "<absent>" would pass this comparison; the flag
  // checked next is what rules that out.
  EXPECT_GE(folder.Setting(QStringLiteral("usetime")).toInt(&number), 0);
  EXPECT_TRUE(number) << folder.Setting(QStringLiteral("usetime")).toStdString();
}

TEST(QuendaProcess, AFirstStartOpensItsOwnArgumentsOnTheFirstTick) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  TProgramFolder folder(QStringLiteral("quenda-own"));
  auto process = Start(folder, {QStringLiteral("-k"), server.Http(QStringLiteral("/any/own.html"))});
  EXPECT_TRUE(server.AwaitHits(QStringLiteral("/any/own.html"), QString(), 1));
  EXPECT_EQ(Terminate(*process), 0) << process->readAllStandardError().toStdString();
}

TEST(QuendaProcess, StartsWithoutALogsFolderAndWithoutTheBackgroundPage) {
  TProgramFolder folder(QStringLiteral("quenda-nolog"));
  // A plain file where the logs folder should be: nothing can be logged.
  qdtest::WriteBytes(folder.Dir() + QStringLiteral("logs"), "not a folder");
  // Removes the copy in the test's folder; the build's own system/ stays whole for the other
  // tests.
  QFile::remove(folder.Dir() + QStringLiteral("system/blank/background.htm"));
  auto process = Start(folder);
  ASSERT_TRUE(AwaitLine(*process, "first-paint")) << process->readAllStandardError().toStdString();
  EXPECT_EQ(Terminate(*process), 0);
  // The program must get by without the log and leave the file in its way untouched.
  EXPECT_TRUE(QFileInfo(folder.Dir() + QStringLiteral("logs")).isFile());
  EXPECT_NE(folder.Setting(QStringLiteral("usetime")), "<absent>");
}

// SIGTERM while a program page waits in a synchronous XML HTTP send: the
// exit runs inside the send's wait, and the page's browser outlives the call
// it is in; the program ends with 0.
TEST(QuendaProcess, EndsBySigtermWhileAPageWaitsInASynchronousSend) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  TProgramFolder folder(QStringLiteral("quenda-syncsend"));
  QDir().mkpath(folder.Dir() + QStringLiteral("system/pageapi"));
  // The 90 s asked of the server and the page's own timeout of 120 s both exceed the 20 s that
  // Terminate() waits, so the send should still be pending when the signal comes. The id marks
  // this request on the server that the tests share.
  const QString url = server.Http(QStringLiteral("/stall?ms=90000&id=quitsend"));
  qdtest::WriteBytes(folder.Dir() + QStringLiteral("system/pageapi/syncsend.htm"),
                     QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>send</title></head>"
                                    "<body><script>setTimeout(function () {"
                                    "  var x = window.external.createObject('Microsoft.XMLHTTP');"
                                    "  x.open('GET', '%1', false); x.timeout = 120000;"
                                    "  try { x.send(); } catch (e) {}"
                                    "}, 0);</script></body></html>")
                         .arg(url)
                         .toUtf8());
  auto process = Start(folder, {QStringLiteral("qd://pageapi/syncsend.htm")});
  bool sent = false;
  // Waits in up to six rounds, so a slow start gets more time, while a program that has already
  // ended stops the loop at once.
  for (int i = 0; i < 6 && !sent && process->state() == QProcess::Running; ++i) {
    sent = server.AwaitHits(QStringLiteral("/stall"), QStringLiteral("quitsend"), 1);
  }
  // The request's arrival shows that the page is inside send(); a signal sent earlier would test
  // an ordinary exit.
  ASSERT_TRUE(sent) << process->readAllStandardError().toStdString();
  const int code = Terminate(*process);
  // Reading empties the buffer, so the text is kept for both checks below.
  const QByteArray errors = process->readAllStandardError();
  EXPECT_EQ(code, 0) << errors.toStdString();
  // Qt prints this warning when a mutex is destroyed while held. The exit code can still be 0
  // then, so it needs its own check.
  EXPECT_FALSE(errors.contains("destroying locked mutex")) << errors.toStdString();
}

TEST(QuendaProcess, EndsWithAMessageWhenTheImageReadersAreMissing) {
  TProgramFolder folder(QStringLiteral("quenda-noimg"));
  // A copy of the program whose Qt finds only the offscreen platform: no
  // picture readers beyond the built-in ones (no JPEG).
  const QString plugins = folder.Dir() + QStringLiteral("plugins/");
  QDir().mkpath(plugins + QStringLiteral("platforms"));
  // This is where Debian-style x86-64 systems keep the Qt 6 plugins; on another layout the copy
  // fails and the test stops here.
  const QString offscreen = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so");
  ASSERT_TRUE(QFile::copy(offscreen, plugins + QStringLiteral("platforms/libqoffscreen.so")));
  const QString bin = folder.Dir() + QStringLiteral("bin/");
  QDir().mkpath(bin);
  // Qt looks for qt.conf beside the executable, so the program is copied to get one of its own.
  // QFile::copy keeps the permissions, and the copy stays executable.
  ASSERT_TRUE(QFile::copy(qdtest::BinDir() + QStringLiteral("/quenda"), bin + QStringLiteral("quenda")));
  // Prefix leaves Qt's other paths at the system's installation; Plugins alone is turned to the
  // nearly empty folder.
  qdtest::WriteBytes(bin + QStringLiteral("qt.conf"), ("[Paths]\nPrefix=/usr\nPlugins=" + plugins + "\n").toUtf8());
  auto process = Start(folder, {}, bin + QStringLiteral("quenda"));
  // No signal is sent: the program has to end by itself.
  ASSERT_TRUE(process->waitForFinished(30000));
  EXPECT_EQ(process->exitCode(), 1);
  const QString log = InitLog(folder);
  EXPECT_TRUE(log.contains(QStringLiteral("load gdiplus dll error:"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("jpeg"))) << log.toStdString();
  // This is one of the StartSteps, so its absence shows that the start-up stopped before reaching
  // it.
  EXPECT_FALSE(log.contains(QStringLiteral("init form create.")));
  EXPECT_TRUE(process->readAllStandardError().contains("load gdiplus dll error:"));
}

TEST(QuendaProcess, EndsWithAMessageWhenTheFirstCopyDoesNotAnswerOrThereIsNoDisplay) {
  TProgramFolder folder(QStringLiteral("quenda-stopped"));
  auto first = Start(folder);
  ASSERT_TRUE(AwaitLine(*first, "first-paint")) << first->readAllStandardError().toStdString();
  // A stopped process still exists but runs no code, so the second start meets a first copy that
  // cannot reply. Waiting for the first paint beforehand makes sure that copy was fully up.
  ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);
  auto second = Start(folder, {QStringLiteral("http://127.0.0.1:9/never.html")});
  // The result is kept rather than asserted at once, so that the first copy is resumed in either
  // case; while stopped it could not act on the SIGTERM that Terminate() sends.
  const bool ended = second->waitForFinished(30000);
  ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
  ASSERT_TRUE(ended);
  EXPECT_EQ(second->exitCode(), 1);
  EXPECT_TRUE(second->readAllStandardError().contains("does not answer"));
  EXPECT_FALSE(second->readAllStandardOutput().contains("first-paint"));
  // After the pause the first copy must still shut down in the normal way.
  EXPECT_EQ(Terminate(*first), 0);

  // Without any display there is no window to make.
  QProcess bare;
  // Start() always sets the offscreen platform, so this process is set up by hand. Environment()
  // has already dropped DISPLAY and WAYLAND_DISPLAY, which leaves Qt no platform named and no
  // display to find.
  QProcessEnvironment env = folder.Environment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  bare.setProcessEnvironment(env);
  bare.start(qdtest::BinDir() + QStringLiteral("/quenda"), {});
  ASSERT_TRUE(bare.waitForFinished(20000));
  EXPECT_EQ(bare.exitCode(), 1);
  EXPECT_TRUE(bare.readAllStandardError().contains("no display"));
}

}  // namespace
