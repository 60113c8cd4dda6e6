// The page channel of the browser control against the real engine
// (offscreen): window.external round trips from a program page (a plain
// call, and one that hands the program an object), the two synchronous
// channels it could use measured bare (the prompt() channel it uses, plain
// and carrying the JSON of the same object both ways, and a synchronous
// request to the qd: scheme handler), and the time from making a browser to
// its first finished qd: page. Round trips are counted per second of wall
// time ("items_per_second"); targets: each round trip at least 0.9 times
// its bare prompt() channel; the pairs "BesideBare" run each round trip and
// its bare channel, held by a view as the browser's page is, in turns, for
// a ratio that a shared machine skews less.
// Links: quenda_shell_web quenda_test_support
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

#include "platform/uProgramFolder.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

#include "bench_support.h"

namespace {

constexpr int CallsPerRun = 2000;

using qdbench::Evaluate;
using qdbench::LoadPage;
using qdbench::Pump;

// An in-page loop of Calls calls whose value is its milliseconds.
QString Loop(const QString &Call, int Calls = CallsPerRun) {
  return QStringLiteral(
             "(function(){var t=performance.now();for(var i=0;i<%1;i++){%2;}"
             "return performance.now()-t;})()")
      .arg(Calls)
      .arg(Call);
}

// Times one in-page loop of Calls calls per iteration (milliseconds
// measured in the page).
void TimeLoop(benchmark::State &State, QWebEnginePage &Page, const QString &Call, int Calls = CallsPerRun) {
  qdbench::TimeLoop(State, Page, Loop(Call, Calls), Calls);
}

std::unique_ptr<TQdWB> MakeBrowser() {
  auto browser = std::make_unique<TQdWB>();
  browser->AddMethodNames({"ping"});
  browser->OnCallMethod = [](TQdWB *, const QString &, Variant &Result, int, const TArrVar &Args) {
    Result = Args.isEmpty() ? Variant() : Args.first();
  };
  return browser;
}

void BM_ExternalRoundTrip(benchmark::State &State) {
  auto browser = MakeBrowser();
  if (!LoadPage(*browser->page(), QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, *browser->page(), QStringLiteral("external.ping(i)"));
}

// The object of the round trip with an object, as page script.
const QString ObjectArgument = QStringLiteral("{n: i, text: 'abc', list: [1, 2, 3], f: function () {}}");

void BM_ExternalRoundTripWithObject(benchmark::State &State) {
  auto browser = MakeBrowser();
  if (!LoadPage(*browser->page(), QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, *browser->page(), QStringLiteral("external.ping(%1)").arg(ObjectArgument));
}

// The bare channels, without the protocol or the dispatcher.
class TPromptPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool javaScriptPrompt(const QUrl &, const QString &Text, const QString &, QString *Result) override {
    *Result = Text;
    return true;
  }
};

void BM_BarePromptChannel(benchmark::State &State) {
  TPromptPage page(ProgramProfile());
  if (!LoadPage(page, QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, page, QStringLiteral("prompt('p' + i, '')"));
}

void BM_BarePromptChannelWithObject(benchmark::State &State) {
  TPromptPage page(ProgramProfile());
  if (!LoadPage(page, QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, page, QStringLiteral("JSON.parse(prompt(JSON.stringify(%1), ''))").arg(ObjectArgument));
}

// The round trips beside their bare channels, in turns (vs_anchor: the
// round trip's rate over the bare channel's; target 0.9). The bare page is
// held by a view, as the browser control's page is: the engine's work for a
// view makes each prompt() of a page with one dearer by about a fifth.
void ExternalBesideBare(benchmark::State &State, const QString &Argument, const QString &BareCall) {
  auto browser = MakeBrowser();
  TPromptPage bare(ProgramProfile());
  QWebEngineView view;
  view.setPage(&bare);
  if (!LoadPage(*browser->page(), QStringLiteral("qd://bench/")) || !LoadPage(bare, QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  qdbench::TimeBesideAnchor(State, *browser->page(), Loop(QStringLiteral("external.ping(%1)").arg(Argument)), bare,
                            Loop(BareCall), CallsPerRun);
}

void BM_ExternalRoundTripBesideBare(benchmark::State &State) {
  ExternalBesideBare(State, QStringLiteral("i"), QStringLiteral("prompt('p' + i, '')"));
}

void BM_ExternalRoundTripWithObjectBesideBare(benchmark::State &State) {
  ExternalBesideBare(State, ObjectArgument,
                     QStringLiteral("JSON.parse(prompt(JSON.stringify(%1), ''))").arg(ObjectArgument));
}

void BM_BareSyncRequestChannel(benchmark::State &State) {
  TPromptPage page(ProgramProfile());
  if (!LoadPage(page, QStringLiteral("qd://bench/"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, page, QStringLiteral("var r=new XMLHttpRequest();r.open('GET','qd://bench/ping?'+i,false);r.send()"),
           CallsPerRun / 10);
}

void BM_NewBrowserToFirstQdPage(benchmark::State &State) {
  for (auto _ : State) {
    QElapsedTimer clock;
    clock.start();
    auto browser = MakeBrowser();
    bool finished = false;
    QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
    browser->NavigateUrl(QStringLiteral("qd://bench/"));
    if (!Pump([&] { return finished; })) {
      State.SkipWithError("no page");
      return;
    }
    State.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
}

BENCHMARK(BM_ExternalRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExternalRoundTripWithObject)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BarePromptChannel)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BarePromptChannelWithObject)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExternalRoundTripBesideBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_ExternalRoundTripWithObjectBesideBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_BareSyncRequestChannel)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NewBrowserToFirstQdPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
  protocol.OnContent = [](const QString &Url, const QString &, QByteArray &Content) {
    Content = Url.contains(QLatin1String("/ping")) ? QByteArray("pong")
                                                   : QByteArray("<html><body>第一页 bench</body></html>");
    return true;
  };
  protocol.SetActive(true);
  // The first browser of the process also starts the engine.
  {
    QElapsedTimer clock;
    clock.start();
    auto browser = MakeBrowser();
    bool finished = false;
    QObject::connect(browser->page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
    browser->NavigateUrl(QStringLiteral("qd://bench/"));
    Pump([&] { return finished; });
    benchmark::AddCustomContext("first_browser_with_engine_start_ms", std::to_string(clock.elapsed()));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  protocol.SetActive(false);
  FreeProgramProfile();
  return 0;
}
