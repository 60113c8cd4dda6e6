// The calls that threads make into a page: a thread sends 10,000 echoes to
// a qd: page's "_runecho" (as a script thread's output reaches it, through
// the page queue); every line must arrive, in order. Measured: callbacks per
// second from the first echo to the last handler, in a burst; and the
// latency from an echo to its handler (median and 99th percentile) at one
// line per 10 ms. BM_ExternalRoundTrip, a page's call of the program, runs
// in the same process as the yardstick.
// Links: quenda_shell_window quenda_test_support
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/uProgramFolder.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"
#include "shell/window/fMainScripts.h"

#include "bench_support.h"

namespace {

constexpr int Lines = 10000;

// One-millisecond slices: the latencies measured here are that fine.
bool Pump(const std::function<bool()> &Done, int Ms = 60000) {
  return qdbench::Pump(Done, Ms, 1);
}

QVariant Evaluate(QWebEnginePage &Page, const QString &Code) {
  return qdbench::Answer(Page, Code, QWebEngineScript::MainWorld, 60000, 1);
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A qd: page that hands the program its callback object and records when
// each echo arrived.
struct TBenchPage {
  std::unique_ptr<TQdWB> Browser = std::make_unique<TQdWB>();
  std::unique_ptr<TJScriptArray> Callbacks;

  bool Load() {
    Browser->AddMethodNames({"hold", "ping"});
    Browser->OnCallMethod = [this](TQdWB *, const QString &Name, Variant &Result, int, const TArrVar &Args) {
      if (Name.compare(QLatin1String("hold"), Qt::CaseInsensitive) == 0 && !Args.isEmpty()) {
        Callbacks = std::make_unique<TJScriptArray>(Args.first());
      } else {
        Result = Args.isEmpty() ? Variant() : Args.first();
      }
    };
    bool finished = false;
    QObject::connect(Browser->page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
    Browser->NavigateUrl(QStringLiteral("qd://bench/"));
    if (!Pump([&] { return finished; })) {
      return false;
    }
    Evaluate(*Browser->page(),
             QStringLiteral("window.got = []; window.at = []; window.bad = 0;"
                            "external.hold({_runecho: function (h, v) { if (+v !== got.length) bad++; got.push(+v);"
                            " at.push(performance.timeOrigin + performance.now()); }}); 1"));
    return Callbacks && !Callbacks->IsEmpty();
  }
  void Reset() { Evaluate(*Browser->page(), QStringLiteral("got = []; at = []; bad = 0; 1")); }
  int Count() { return Evaluate(*Browser->page(), QStringLiteral("got.length")).toInt(); }
};

TBenchPage *Page() {
  static TBenchPage *page = [] {
    auto *p = new TBenchPage;
    if (!p->Load()) {
      delete p;
      return static_cast<TBenchPage *>(nullptr);
    }
    return p;
  }();
  return page;
}

// Sends Lines echoes from a thread, each as the output event does (on the
// main thread, through the page queue); PaceMs 0 is a burst. The send time
// of each line.
std::vector<double> SendEchoes(TBenchPage &P, int PaceMs) {
  std::vector<double> sent(Lines);
  std::atomic<int> posted{0};
  std::thread sender([&] {
    for (int i = 0; i < Lines; ++i) {
      sent[i] = NowMs();
      TJScriptArray *callbacks = P.Callbacks.get();
      PostToMainThread([callbacks, i] {
        QueuePageCallback(*callbacks, QStringLiteral("_runecho"), {Variant(QStringLiteral("1")), Variant(i)});
      });
      posted.fetch_add(1);
      if (PaceMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PaceMs));
      }
    }
  });
  // The main thread serves the page meanwhile, as it does for threads.
  while (posted.load() < Lines) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  sender.join();
  return sent;
}

void BM_EchoBurst(benchmark::State &State) {
  TBenchPage *p = Page();
  if (!p) {
    State.SkipWithError("no page");
    return;
  }
  for (auto _ : State) {
    p->Reset();
    const std::vector<double> sent = SendEchoes(*p, 0);
    if (!Pump([&] { return p->Count() >= Lines; })) {
      State.SkipWithError("lines lost");
      return;
    }
    const double last = Evaluate(*p->Browser->page(), QStringLiteral("at[at.length - 1]")).toDouble();
    State.SetIterationTime((last - sent.front()) / 1000.0);
    if (Evaluate(*p->Browser->page(), QStringLiteral("bad")).toInt() != 0) {
      State.SkipWithError("lines out of order");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations() * Lines);
}

void BM_EchoLatencyAt10ms(benchmark::State &State) {
  TBenchPage *p = Page();
  if (!p) {
    State.SkipWithError("no page");
    return;
  }
  for (auto _ : State) {
    p->Reset();
    const std::vector<double> sent = SendEchoes(*p, 10);
    if (!Pump([&] { return p->Count() >= Lines; })) {
      State.SkipWithError("lines lost");
      return;
    }
    const QJsonArray at =
        QJsonDocument::fromJson(Evaluate(*p->Browser->page(), QStringLiteral("JSON.stringify(at)")).toString().toUtf8())
            .array();
    std::vector<double> latency;
    for (int i = 0; i < Lines && i < at.size(); ++i) {
      latency.push_back(at[i].toDouble() - sent[i]);
    }
    std::sort(latency.begin(), latency.end());
    State.counters["median_ms"] = latency[latency.size() / 2];
    State.counters["p99_ms"] = latency[latency.size() * 99 / 100];
    State.SetIterationTime((sent.back() - sent.front()) / 1000.0);
  }
  State.SetItemsProcessed(State.iterations() * Lines);
}

void BM_ExternalRoundTrip(benchmark::State &State) {
  TBenchPage *p = Page();
  if (!p) {
    State.SkipWithError("no page");
    return;
  }
  const QString loop = QStringLiteral(
      "(function(){var t=performance.now();for(var i=0;i<2000;i++){external.ping(i);}return performance.now()-t;})()");
  for (auto _ : State) {
    State.SetIterationTime(Evaluate(*p->Browser->page(), loop).toDouble() / 1000.0);
  }
  State.SetItemsProcessed(State.iterations() * 2000);
}

BENCHMARK(BM_ExternalRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EchoBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EchoLatencyAt10ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
    Content = QByteArray("<html><body>bench</body></html>");
    return true;
  };
  protocol.SetActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete Page();
  protocol.SetActive(false);
  FreeProgramProfile();
  return 0;
}
