// The page API in the real main window (offscreen): synchronous calls per
// second from a qd: page of version and of a readfile of 100 KB and of
// 1 MB, through the gate, the table and the branch. Beside them, in the same
// process, the yardsticks: BM_ExternalRoundTrip (a qd: page's call of a
// browser whose dispatcher answers its argument, as in bench_web) and a
// bare prompt() answering 100 KB and 1 MB. Targets: version at least 0.9
// times the round trip, each readfile at least 0.9 times the bare prompt of
// its size. Calls are counted per second of the page's own clock
// ("items_per_second"); the pairs "BesideBare" run each readfile and its
// bare prompt in turns, for a ratio that a shared machine skews less, each
// side in a page made for the pair.
// Links: quenda_shell_window quenda_test_support Qt6::Test
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"

#include "bench_support.h"
#include "shell/window/window_support.h"
#include "support/qdTestSupport.h"

namespace {

constexpr int CallsPerRun = 1000;
constexpr int BigSize = 100 * 1024;
constexpr int HugeSize = 1024 * 1024;

TQDMainFrm5 *Window = nullptr;
TQdWB *ApiPage = nullptr;

using qdbench::Evaluate;
using qdbench::LoadPage;
using qdbench::Pump;

// An in-page loop of Calls calls whose value is its milliseconds, or -1
// when Check, an expression of the last value r, does not hold.
QString Loop(const QString &Call, const QString &Check, int Calls = CallsPerRun) {
  return QStringLiteral(
             "(function(){var r;var t=performance.now();for(var i=0;i<%1;i++){r=%2;}"
             "var ms=performance.now()-t;return (%3)?ms:-1;})()")
      .arg(Calls)
      .arg(Call, Check);
}

// Times one in-page loop of Calls calls per iteration.
void TimeLoop(benchmark::State &State, QWebEnginePage &Page, const QString &Call, const QString &Check,
              int Calls = CallsPerRun) {
  qdbench::TimeLoop(State, Page, Loop(Call, Check, Calls), Calls);
}

void BM_PageApiVersion(benchmark::State &State) {
  TimeLoop(State, *ApiPage->page(), QStringLiteral("external.version()"),
           QStringLiteral("typeof r==='string'&&r.length>0"));
}

void BM_PageApiReadFile100K(benchmark::State &State) {
  TimeLoop(State, *ApiPage->page(), QStringLiteral("external.readfile('data/bench/big.txt')"),
           QStringLiteral("r.length===%1").arg(BigSize), CallsPerRun / 4);
}

void BM_PageApiReadFile1M(benchmark::State &State) {
  TimeLoop(State, *ApiPage->page(), QStringLiteral("external.readfile('data/bench/huge.txt')"),
           QStringLiteral("r.length===%1").arg(HugeSize), CallsPerRun / 40);
}

void BM_ExternalRoundTrip(benchmark::State &State) {
  auto browser = std::make_unique<TQdWB>();
  browser->AddMethodNames({"ping"});
  browser->OnCallMethod = [](TQdWB *, const QString &, Variant &Result, int, const TArrVar &Args) {
    Result = Args.isEmpty() ? Variant() : Args.first();
  };
  if (!LoadPage(*browser->page(), QStringLiteral("qd://bench/bench.htm"))) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, *browser->page(), QStringLiteral("external.ping(i)"), QStringLiteral("r===%1").arg(CallsPerRun - 1));
}

// The bare channel answering Size characters, without the protocol or the
// dispatcher.
class TPromptPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  void SetSize(int Size) {
    if (Answer.size() != Size) {
      Answer = QString(Size, QLatin1Char('x'));
    }
  }

 protected:
  bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *Result) override {
    *Result = Answer;
    return true;
  }

 private:
  QString Answer;
};

// The bare page in a shown view of the window's size, as the window's page
// is: the engine runs the renderer of a page nobody sees at a lower priority.
struct TShownPromptPage {
  TShownPromptPage() : Page(ProgramProfile()) {
    View.setPage(&Page);
    View.resize(Window->size());
    View.show();
  }
  bool Load() { return LoadPage(Page, QStringLiteral("qd://bench/bench.htm")); }

  TPromptPage Page;
  QWebEngineView View;  // goes before its page
};

TPromptPage *BarePage(std::unique_ptr<TShownPromptPage> &Bare, int Size) {
  Bare = std::make_unique<TShownPromptPage>();
  if (!Bare->Load()) {
    return nullptr;
  }
  Bare->Page.SetSize(Size);
  return &Bare->Page;
}

void BarePrompt(benchmark::State &State, int Size, int Calls) {
  std::unique_ptr<TShownPromptPage> page;
  TPromptPage *bare = BarePage(page, Size);
  if (!bare) {
    State.SkipWithError("no page");
    return;
  }
  TimeLoop(State, *bare, QStringLiteral("prompt('p' + i, '')"), QStringLiteral("r.length===%1").arg(Size), Calls);
}

void BM_BarePrompt100K(benchmark::State &State) {
  BarePrompt(State, BigSize, CallsPerRun / 4);
}

void BM_BarePrompt1M(benchmark::State &State) {
  BarePrompt(State, HugeSize, CallsPerRun / 40);
}

// Each readfile beside the bare prompt of its size, in turns (vs_anchor:
// the readfile's rate over the bare prompt's; target 0.9). Both sides are
// pages of their own, made for the pair: a page's speed at large answers
// follows what it answered before (after 1 MB answers a page takes 100 KB
// ones up to twice as fast), so a pair of the window's long-used page and a
// new bare one measured their pasts, not the channel.
void ReadFileBesideBare(benchmark::State &State, const QString &File, int Size, int Calls) {
  const QString url = QStringLiteral("qd://bench/bench.htm");
  TqdTabSheet *sheet = Window->OpenTab(url);  // open until the run ends
  TQdWB *work = sheet ? sheet->Browser() : nullptr;
  std::unique_ptr<TShownPromptPage> page;
  TPromptPage *bare = BarePage(page, Size);
  if (!work || !bare ||
      !Pump([&] { return work->LocationURL() == url && work->ReadyState() == QLatin1String("complete"); })) {
    State.SkipWithError("no page");
    return;
  }
  const QString check = QStringLiteral("r.length===%1").arg(Size);
  qdbench::TimeBesideAnchor(State, *work->page(),
                            Loop(QStringLiteral("external.readfile('%1')").arg(File), check, Calls), *bare,
                            Loop(QStringLiteral("prompt('p' + i, '')"), check, Calls), Calls);
}

void BM_PageApiReadFile100KBesideBare(benchmark::State &State) {
  ReadFileBesideBare(State, QStringLiteral("data/bench/big.txt"), BigSize, CallsPerRun / 4);
}

void BM_PageApiReadFile1MBesideBare(benchmark::State &State) {
  ReadFileBesideBare(State, QStringLiteral("data/bench/huge.txt"), HugeSize, CallsPerRun / 40);
}

BENCHMARK(BM_ExternalRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageApiVersion)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BarePrompt100K)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageApiReadFile100K)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BarePrompt1M)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageApiReadFile1M)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageApiReadFile100KBesideBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_PageApiReadFile1MBesideBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

int main(int argc, char **argv) {
  qdwindow::PrepareTestEngine();
  QApplication app(argc, argv);
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
  const QString dir = folder.path() + QLatin1Char('/');
  qdtest::LayOutProgramFolder(dir, false);
  for (const char *sub : {"data/bench", "system/bench"}) {
    QDir().mkpath(dir + QLatin1String(sub));
  }
  {
    QFile page(dir + QStringLiteral("system/bench/bench.htm"));
    page.open(QIODevice::WriteOnly);
    page.write(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench</title></head>"
        "<body>第一页 bench</body></html>");
    QFile big(dir + QStringLiteral("data/bench/big.txt"));
    big.open(QIODevice::WriteOnly);
    big.write(QByteArray(BigSize, 'q'));
    QFile huge(dir + QStringLiteral("data/bench/huge.txt"));
    huge.open(QIODevice::WriteOnly);
    huge.write(QByteArray(HugeSize, 'q'));
  }
  return qdwindow::RunInProgram(dir, [&] {
    int result = 5;
    Window = TqdForm::Create<TQDMainFrm5>();
    Window->resize(1000, 650);
    Window->show();
    const QString url = QStringLiteral("qd://bench/bench.htm");
    TqdTabSheet *sheet = Window->OpenTab(url);  // open until the run ends
    ApiPage = sheet->Browser();
    if (Pump([&] { return ApiPage->LocationURL() == url && ApiPage->ReadyState() == QLatin1String("complete"); })) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      result = 0;
    }
    Window->CloseAllTabs();
    delete Window;
    Window = nullptr;
    return result;
  });
}
