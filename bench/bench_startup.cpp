// Start-up to the first painted home page: a new quenda process on a fresh
// program folder (QUENDA_APPDIR, HOME and the XDG folders in a temporary
// folder, offscreen) until it prints "first-paint" (qd://home/ has painted
// its second animation frame; QUENDA_BENCH_FIRST_PAINT=1 asks for the line),
// alternated with the bare QWebEngineView program bench_bare_view loading
// the same bytes (system/home/index.htm of the program folder), seven runs
// of each. Counters: the medians of both in seconds, their difference
// ("extra_s"), and "target_met" (1 when quenda takes under a second more
// than the bare view). The time reported is quenda's median.
// QUENDA_BENCH_PROGRAM names another program in quenda's place (the bare
// view itself checks the harness: "extra_s" near 0).
// Links: quenda_platform Qt6::Core
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int Runs = 7;
constexpr int FirstPaintTimeoutMs = 60000;

bool CopyTree(const QString &from, const QString &to) {
  if (!QDir().mkpath(to)) {
    return false;
  }
  QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = to + path.mid(from.size());
    if (it.fileInfo().isDir()) {
      if (!QDir().mkpath(target)) {
        return false;
      }
    } else if (!QFile::copy(path, target)) {
      return false;
    }
  }
  return true;
}

// A fresh program folder and home: the shipped files of program/, as the
// build lays them out, and nothing the program wrote before.
struct TFreshFolder {
  QTemporaryDir Root{QDir::tempPath() + QStringLiteral("/quenda-bench-start-XXXXXX")};
  QString Program() const { return Root.path() + QStringLiteral("/program/"); }
  QString Home() const { return Root.path() + QStringLiteral("/home"); }
  bool Make() {
    if (!Root.isValid() || !CopyTree(QStringLiteral(QUENDA_SOURCE_DIR "/program"), Program())) {
      return false;
    }
    for (const char *sub : {"data", "logs", "system", "skin", "extension", "book"}) {
      QDir().mkpath(Program() + QLatin1String(sub));
    }
    for (const char *sub : {"", "/.config", "/.local/share", "/.cache", "/runtime", "/tmp"}) {
      QDir().mkpath(Home() + QLatin1String(sub));
    }
    QFile::setPermissions(Home() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENDA_APPDIR"), Program());
    env.insert(QStringLiteral("HOME"), Home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), Home() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUENDA_BENCH_FIRST_PAINT"), QStringLiteral("1"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
  }
};

// Seconds from the start of Program to its line "first-paint"; nothing
// when it ended or stayed silent. The process is ended after it either way.
std::optional<double> TimeToFirstPaint(const QString &program, const QStringList &args, const TFreshFolder &folder,
                                       QString &error) {
  QProcess process;
  process.setProcessEnvironment(folder.Environment());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, args);
  if (!process.waitForStarted(10000)) {
    error = QStringLiteral("%1 did not start").arg(program);
    return std::nullopt;
  }
  QByteArray output;
  std::optional<double> seconds;
  while (clock.elapsed() < FirstPaintTimeoutMs) {
    if (process.canReadLine() || process.waitForReadyRead(100)) {
      while (process.canReadLine()) {
        if (process.readLine().trimmed() == "first-paint") {
          seconds = clock.nsecsElapsed() / 1e9;
          break;
        }
      }
      if (seconds) {
        break;
      }
    } else if (process.state() == QProcess::NotRunning) {
      break;
    }
  }
  if (!seconds) {
    error = process.state() == QProcess::NotRunning
                ? QStringLiteral("%1 ended (exit %2) without printing first-paint").arg(program).arg(process.exitCode())
                : QStringLiteral("%1 printed no first-paint within %2 s").arg(program).arg(FirstPaintTimeoutMs / 1000);
  }
  if (process.state() != QProcess::NotRunning) {
    process.terminate();  // SIGTERM: quenda's exit sequence
    if (!process.waitForFinished(15000)) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

QString HomeBytesFile(const TFreshFolder &folder) {
  const QString home = folder.Program() + QStringLiteral("system/home/index.htm");
  return QFile::exists(home) ? home : QString();
}

void BM_FirstPaintAgainstBareView(benchmark::State &state) {
  const QString bare = QStringLiteral(QUENDA_BARE_VIEW);
  const QString quenda =
      qEnvironmentVariableIsEmpty("QUENDA_BENCH_PROGRAM") ? QStringLiteral(QUENDA_PROGRAM) : qEnvironmentVariable("QUENDA_BENCH_PROGRAM");
  for (auto _ : state) {
    std::vector<double> bareTimes;
    std::vector<double> quendaTimes;
    bool sameBytes = true;
    for (int run = 0; run < Runs; ++run) {
      QString error;
      for (const bool isBare : {true, false}) {
        TFreshFolder folder;
        if (!folder.Make()) {
          state.SkipWithError("the fresh program folder could not be made");
          return;
        }
        const QString bytes = HomeBytesFile(folder);
        sameBytes = sameBytes && !bytes.isEmpty();
        const QString program = isBare ? bare : quenda;
        const QStringList args = isBare || program == bare ? QStringList{bytes} : QStringList{};
        const std::optional<double> seconds = TimeToFirstPaint(program, args, folder, error);
        if (!seconds) {
          state.SkipWithError(error.toUtf8().constData());
          return;
        }
        (isBare ? bareTimes : quendaTimes).push_back(*seconds);
      }
    }
    const double bareMedian = Median(bareTimes);
    const double quendaMedian = Median(quendaTimes);
    state.SetIterationTime(quendaMedian);
    state.counters["bare_s"] = bareMedian;
    state.counters["quenda_s"] = quendaMedian;
    state.counters["extra_s"] = quendaMedian - bareMedian;
    state.counters["target_met"] = quendaMedian - bareMedian < 1.0 ? 1 : 0;
    state.SetLabel(sameBytes ? "median of 7 each, alternated"
                             : "median of 7 each, alternated; no system/home/index.htm: the bare view loaded its own page");
  }
}
BENCHMARK(BM_FirstPaintAgainstBareView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
