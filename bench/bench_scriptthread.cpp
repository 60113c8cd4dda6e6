// Script threads: starting, running and ending 1,000 short script threads,
// and loading a 2,000-line script file through the script cache against
// loading it anew (source compiled every time).
// Links: quenda_script_host
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/uProgramFolder.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uMainThread.h"
#include "script/host/thread/uScriptCache.h"

namespace {

std::shared_ptr<TQueueDispatcher> gDispatcher;

// Works the dispatcher on the calling thread until no script thread is left or the limit is
// reached.
void WaitAll() {
  gDispatcher->RunUntil([] { return TDoScript::RunningCount() == 0; }, 600000);
}

// All 1,000 are started without waiting in between, so many can run side by side; the time covers
// them up to the end of the last one.
void ThreadsStartRunAndEnd(benchmark::State &state) {
  const QString script = QStringLiteral("#language js\r\nvar a = 1; a = a + 1;");
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      TDoScript::Create(script)->Start();
    }
    WaitAll();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(ThreadsStartRunAndEnd)->Unit(benchmark::kMillisecond);

// Writes 2 + 400 * 5 + 1 = 2,003 lines. Only f1(1, 2) is called, and its loop runs twice, so
// nearly all the time goes into loading, not running.
QString ScriptFile() {
  QStringList lines{QStringLiteral("#language js"), QStringLiteral("var total = 0;")};
  for (int k = 0; k < 400; ++k) {
    lines << QStringLiteral("function f%1(a, b) {").arg(k)
          << QStringLiteral("  if (a > %1) { total = total + a * b; } else { total = total - %1; }").arg(k)
          << QStringLiteral("  for (var i = 0; i < b; i++) total = total + i;") << QStringLiteral("  return total;")
          << QStringLiteral("}");
  }
  lines << QStringLiteral("f1(1, 2);");
  const QString path = ProgramFolder() + QStringLiteral("bench.dst");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
  return path;
}

// One thread per iteration, loading the file; arg 1: through the cache.
void ScriptLoad(benchmark::State &state) {
  const QString path = ScriptFile();
  const QString lock = ProgramFolder() + QStringLiteral("noscriptcache.lock");
  // The lock file's presence turns the cache off. It only has to exist, so it is left empty.
  if (state.range(0) == 0) {
    QFile(lock).open(QIODevice::WriteOnly);
  } else {
    QFile::remove(lock);
  }
  // Drops what an earlier run cached, so a cached run compiles the file on its first load.
  ScriptCache().Clear();
  for (auto _ : state) {
    TDoScript::Create(path)->Start();
    WaitAll();
  }
  // Removed again so that the uncached setting does not outlast this run.
  QFile::remove(lock);
}
BENCHMARK(ScriptLoad)->Arg(0)->Arg(1)->ArgName("cached")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  // Set before the benchmarks, which put their script and lock file in this folder.
  SetProgramFolder(folder.path() + QLatin1Char('/'));
  RegisterScriptHost();
  gDispatcher = std::make_shared<TQueueDispatcher>();
  SetMainThreadDispatcher(gDispatcher);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gDispatcher->Shutdown();
  SetMainThreadDispatcher(nullptr);
  fsFreeGlobalScript();
  return 0;
}
