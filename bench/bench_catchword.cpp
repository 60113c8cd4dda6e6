// The catch-word listener of the program world, timed in the page: the
// mousemove listeners of the window before and after it (capture and
// bubble) add up the time each move spends in the page while catching is
// on, for moves over one element (nothing to report) and over a new
// element each time (a report to the host and its answer), and with
// catching off as the yardstick of the engine's own dispatch. Target: under
// 0.05 ms per move over one element. Times are per move ("items").
// Links: quenda_shell_web Qt6::Test quenda_test_support
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

#include "platform/uProgramFolder.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

#include "bench_support.h"

namespace {

constexpr int MovesPerRun = 200;

using qdbench::Pump;

double InProgramWorld(TQdWB &Browser, const QString &Code) {
  return qdbench::Evaluate(*Browser.page(), Code, QWebEngineScript::ApplicationWorld);
}

std::unique_ptr<TQdWB> LoadedBrowser() {
  auto browser = std::make_unique<TQdWB>();
  browser->resize(800, 600);
  browser->show();
  bool finished = false;
  QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
  browser->NavigateUrl(QStringLiteral("qd://bench/"));
  Pump([&] { return finished; });
  // The time between the window's capture and bubble listeners of each move.
  InProgramWorld(*browser,
                 QStringLiteral("window.__t = 0; window.__n = 0; var s = 0;"
                                "window.addEventListener('mousemove', function () { s = performance.now(); }, true);"
                                "window.addEventListener('mousemove', function () { __t += performance.now() - s; "
                                "__n++; }, false); 1"));
  return browser;
}

void TimeMoves(benchmark::State &State, bool NewElement, bool Catching = true) {
  auto browser = LoadedBrowser();
  TQdWB::SetCatchingWords(Catching);
  QWidget *view = browser->focusProxy();
  int step = 0;
  // The first move asks whether catching is on.
  QTest::mouseMove(view, QPoint(10, 10));
  Pump([] { return false; }, 1200);
  QTest::mouseMove(view, QPoint(11, 10));
  for (auto _ : State) {
    InProgramWorld(*browser, QStringLiteral("__t = 0; __n = 0; 1"));
    for (int i = 0; i < MovesPerRun; ++i, ++step) {
      // Rows of 20 pixels: a new row is a new element.
      QTest::mouseMove(view, NewElement ? QPoint(20 + step % 2, 10 + (step % 25) * 20) : QPoint(20 + step % 40, 10));
    }
    Pump([&] { return InProgramWorld(*browser, QStringLiteral("__n")) >= MovesPerRun * 0.9; }, 10000);
    const double ms = InProgramWorld(*browser, QStringLiteral("__t / Math.max(__n, 1)"));
    State.SetIterationTime(ms / 1000.0);
  }
  State.SetItemsProcessed(State.iterations());
  TQdWB::SetCatchingWords(false);
}

void BM_ListenerOneElement(benchmark::State &State) {
  TimeMoves(State, false);
}
BENCHMARK(BM_ListenerOneElement)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_ListenerNewElement(benchmark::State &State) {
  TimeMoves(State, true);
}
BENCHMARK(BM_ListenerNewElement)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// The same moves with catching off: the engine's own dispatch through the
// document (and the listener's one question a second), the yardstick.
void BM_ListenerOff(benchmark::State &State) {
  TimeMoves(State, false, false);
}
BENCHMARK(BM_ListenerOff)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  PrepareWebEngine(QStringLiteral(
      "--no-sandbox --disable-gpu --disable-background-networking --disable-component-update --no-first-run"));
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
  SetProgramFolder(folder.path() + QLatin1Char('/'));
  TDynamicProtocol &protocol = DynamicProtocol();
  protocol.OnFilter = [](const QString &Url, bool &Claimed) { Claimed = Url.startsWith(QLatin1String("qd:")); };
  protocol.OnContent = [](const QString &, const QString &, QByteArray &Content) {
    QByteArray rows;
    for (int i = 0; i < 30; ++i) {
      rows += "<p style=\"margin:0;height:20px\">第" + QByteArray::number(i) + "行 catch word</p>";
    }
    Content = "<html><head><meta charset=\"utf-8\"><title>bench</title></head><body style=\"margin:0\">" + rows +
              "</body></html>";
    return true;
  };
  protocol.SetActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  protocol.SetActive(false);
  FreeProgramProfile();
  return 0;
}
