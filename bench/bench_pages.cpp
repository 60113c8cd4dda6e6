// The program's pages in the real main window offscreen, with the local
// test site and its two site extensions: from Enter in the home page's
// search box to the first result shown (site_ms beside it: the site's own
// answer to the same search); from the next-chapter key to the chapter
// painted, with the chapter fetched ahead and with nothing fetched ahead
// (the setting "reader_ahead" 0: the chapter is asked for at the key); the
// shelf of 2,000 books, to its first page painted (first_page_ms) and to
// every book read, from the shelf's index (the first open, which reads every
// catalogue, beside it: unindexed_*, and the time it then takes to write the
// index behind the shown shelf). Targets: 300 ms beyond site_ms, 100 ms, 1 s
// (also for unindexed_all_ms). A book of 20,000 chapters: its chapter list
// shown from the button, and a chapter switch with the list built. Targets:
// 300 ms, 100 ms.
// Links: quenda_shell_window quenda_test_support Qt6::Test
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <memory>

#include "common/uHttpGet.h"
#include "reader/uReadThread.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainTimer.h"
#include "shell/window/qdPageControl.h"

#include "bench_support.h"
#include "fixtures/qdTestSite.h"
#include "shell/window/window_support.h"
#include "support/qdTestSupport.h"

namespace {

TQDMainFrm5 *gWindow = nullptr;
TQdWB *gBrowser = nullptr;
QString gHostA;

// One-millisecond slices: the latencies measured here are that fine.
bool Pump(const std::function<bool()> &Done, int Ms = 60000) {
  return qdbench::Pump(Done, Ms, 1);
}

QVariant Js(const QString &Code) {
  return qdbench::Answer(*gBrowser->page(), Code, QWebEngineScript::MainWorld, 10000, 1);
}

bool Until(const QString &Code, int Ms = 60000) {
  return Pump([&] { return Js(Code).toBool(); }, Ms);
}

bool Open(const QString &Url) {
  // From a blank page, so that the page before is not taken for the new one.
  gBrowser->NavigateUrl(QStringLiteral("about:blank"));
  Pump([] { return gBrowser->LocationURL() == QLatin1String("about:blank"); }, 10000);
  gBrowser->NavigateUrl(Url);
  return Until(QStringLiteral("document.readyState === 'complete' && location.href.indexOf('%1') === 0 && !!window.QD")
                   .arg(Url.section(QLatin1Char('?'), 0, 0)));
}

void Key(Qt::Key K) {
  Pump([] { return gBrowser->focusProxy() != nullptr; }, 5000);
  QTest::keyClick(gBrowser->focusProxy(), K);
}

double Seconds(const QElapsedTimer &Clock) {
  return static_cast<double>(Clock.nsecsElapsed()) / 1e9;
}

// Times Right from the chapter painted as Painted to the next one painted,
// once what was asked for Ahead of it has arrived.
void TimeChapterSwitches(benchmark::State &state, int Painted, int Ahead) {
  for (auto _ : state) {
    Until(QStringLiteral("(window.readerFetched || 0) >= %1").arg(Painted + Ahead));
    QElapsedTimer clock;
    clock.start();
    Key(Qt::Key_Right);
    if (!Until(QStringLiteral("window.readerPainted >= %1").arg(Painted + 1))) {
      state.SkipWithError("the next chapter was not painted");
      return;
    }
    state.SetIterationTime(Seconds(clock));
    ++Painted;
  }
}

void BM_SearchEnterToFirstResult(benchmark::State &state) {
  // The site's own answer to the same search, for comparison.
  THttpGet http;
  QElapsedTimer site;
  site.start();
  http.Get(QStringLiteral("http://%1/search.php?key=%E6%98%9F%E6%B2%B3&page=1").arg(gHostA));
  state.counters["site_ms"] = static_cast<double>(site.nsecsElapsed()) / 1e6;
  for (auto _ : state) {
    if (!Open(QStringLiteral("qd://home/"))) {
      state.SkipWithError("the home page did not load");
      return;
    }
    Js(QStringLiteral("var k = document.getElementById('key'); k.value = '\\u661f\\u6cb3'; k.focus(); true"));
    QElapsedTimer clock;
    clock.start();
    Key(Qt::Key_Return);
    if (!Until(QStringLiteral(
            "location.href.indexOf('qd://search/') === 0 && !!document.querySelector('.search-book')"))) {
      state.SkipWithError("no result");
      return;
    }
    state.SetIterationTime(Seconds(clock));
    Until(QStringLiteral("document.getElementById('note').className.indexOf('qd-busy') < 0"));
  }
}
BENCHMARK(BM_SearchEnterToFirstResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Turns chapters of the 200-chapter book by the Right key.
void NextChapter(benchmark::State &state, const QString &Ahead) {
  SettingValue(QString(), QStringLiteral("reader_ahead"), Ahead, true);
  const QString book = QStringLiteral("http://%1/book/9/").arg(gHostA);
  if (!Open(QStringLiteral("qd://reader/?url=") + QString::fromLatin1(QUrl::toPercentEncoding(book)) +
            QStringLiteral("&t=catelog&at=0")) ||
      !Until(QStringLiteral("window.readerPainted >= 1"))) {
    state.SkipWithError("the reader did not open the book");
    return;
  }
  const int ahead = Ahead.toInt();
  TimeChapterSwitches(state, 1, ahead);
  SettingValue(QString(), QStringLiteral("reader_ahead"), QString(), true);
}
void BM_NextChapterFetchedAhead(benchmark::State &state) {
  NextChapter(state, QStringLiteral("2"));
}
void BM_NextChapterNotFetchedAhead(benchmark::State &state) {
  NextChapter(state, QStringLiteral("0"));
}
BENCHMARK(BM_NextChapterFetchedAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_NextChapterNotFetchedAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ShelfOf2000Books(benchmark::State &state) {
  static bool made = false;
  if (!made) {
    const QString folder = DataDir() + QStringLiteral("bench/");
    QDir().mkpath(folder);
    for (int i = 0; i < 2000; ++i) {
      const QString file = folder + QStringLiteral("b%1.txt").arg(i);
      QFile f(file);
      if (f.open(QIODevice::WriteOnly)) {
        f.write(QStringLiteral("\u7b2c1\u7ae0 \u5f00\u59cb\r\n%1\r\n").arg(i).toUtf8());
      }
      f.close();
      TReadThread::ImportBook(file, QStringLiteral("book %1").arg(i, 4, 10, QLatin1Char('0')));
    }
    made = true;
  }
  // Milliseconds to the first page painted and to every book read.
  const auto load = [](double &First, double &All) {
    gBrowser->NavigateUrl(QStringLiteral("about:blank"));
    Pump([] { return gBrowser->LocationURL() == QLatin1String("about:blank"); }, 10000);
    QElapsedTimer clock;
    clock.start();
    gBrowser->NavigateUrl(QStringLiteral("qd://shelf/"));
    if (!Until(QStringLiteral("location.href.indexOf('qd://shelf/') === 0 && window.shelfPainted >= 1"))) {
      return false;
    }
    First = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!Until(QStringLiteral("window.shelfReady === true"))) {
      return false;
    }
    All = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return true;
  };
  // The first open reads every catalogue and makes the shelf's index.
  double first = 0;
  double all = 0;
  if (!made || !load(first, all)) {
    state.SkipWithError("the shelf did not load");
    return;
  }
  state.counters["unindexed_first_page_ms"] = first;
  state.counters["unindexed_all_ms"] = all;
  // The anchor: as many bare page-API round trips as the first open reads
  // catalogues, in the same page right after it.
  state.counters["anchor_2000_version_ms"] =
      Js(QStringLiteral(
             "var t = performance.now(); for (var i = 0; i < 2000; ++i) external.version(); performance.now() - t"))
          .toDouble();
  // The index is written after the shelf shows; the indexed opens wait for it.
  QElapsedTimer written;
  written.start();
  if (!Until(QStringLiteral("window.shelfIndexed === true"), 600000)) {
    state.SkipWithError("the shelf's index was not written");
    return;
  }
  state.counters["unindexed_index_written_after_ms"] = static_cast<double>(written.nsecsElapsed()) / 1e6;
  double firstSum = 0;
  for (auto _ : state) {
    if (!load(first, all)) {
      state.SkipWithError("the shelf did not load");
      return;
    }
    firstSum += first;
    state.SetIterationTime(all / 1000.0);
  }
  state.counters["first_page_ms"] = firstSum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShelfOf2000Books)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An imported book of 20,000 chapters, open in the reader at its first.
bool OpenLongBook() {
  static QString id;
  if (id.isEmpty()) {
    const QString file = DataDir() + QStringLiteral("bench/long.txt");
    QDir().mkpath(QFileInfo(file).path());
    QByteArray text;
    for (int i = 1; i <= 20000; ++i) {
      text += QStringLiteral("\u7b2c%1\u7ae0 \u6807\u9898%1\r\n\u6b63\u6587 %1\r\n").arg(i).toUtf8();
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
      return false;
    }
    f.close();
    id = TReadThread::ImportBook(file, QStringLiteral("long"));
  }
  return Open(QStringLiteral("qd://reader/?id=") + id + QStringLiteral("&at=0")) &&
         Until(QStringLiteral("window.readerPainted >= 1"));
}

// From the list button's click to the list painted (the page's own clock).
void BM_ChapterListOf20000(benchmark::State &state) {
  for (auto _ : state) {
    if (!OpenLongBook()) {
      state.SkipWithError("the reader did not open the book");
      return;
    }
    Js(QStringLiteral(
        "window.listMs = undefined; var t = performance.now(); document.getElementById('listBtn').click();"
        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
        " window.listMs = document.querySelectorAll('#list li').length === 20000 &&"
        " !document.getElementById('list').hidden ? performance.now() - t : -1; }); }); true"));
    if (!Until(QStringLiteral("window.listMs !== undefined")) || Js(QStringLiteral("window.listMs")).toDouble() < 0) {
      state.SkipWithError("the list did not show");
      return;
    }
    state.SetIterationTime(Js(QStringLiteral("window.listMs")).toDouble() / 1000.0);
  }
}
BENCHMARK(BM_ChapterListOf20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The Right key to the next chapter painted, the list built once before.
void BM_ChapterSwitchOf20000(benchmark::State &state) {
  if (!OpenLongBook()) {
    state.SkipWithError("the reader did not open the book");
    return;
  }
  Js(QStringLiteral("document.getElementById('listBtn').click(); document.getElementById('listBtn').click(); true"));
  TimeChapterSwitches(state, Js(QStringLiteral("window.readerPainted")).toInt(), 1);
}
BENCHMARK(BM_ChapterSwitchOf20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char **argv) {
  qdwindow::PrepareTestEngine();
  QApplication app(argc, argv);
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
  const QString dir = folder.path() + QLatin1Char('/');
  qdtest::LayOutProgramFolder(dir);
  qdtest::CopyFiles(qdtest::SourceDir() + QStringLiteral("/program/skin/"), dir + QStringLiteral("skin/"));
  // The local test site, and its two site extensions with its hosts.
  qdtest::TTestSite &site = qdtest::TTestSite::Instance();
  if (!site.Ready()) {
    fprintf(stderr, "the test site did not start\n");
    return 2;
  }
  gHostA = site.HostA();
  for (const char *name : {"testsite", "testsite2"}) {
    site.CopyExtension(QLatin1String(name), dir + QStringLiteral("extension/") + QLatin1String(name));
  }

  return qdwindow::RunInProgram(dir, [&] {
    gWindow = TqdForm::Create<TQDMainFrm5>();
    gWindow->setWindowState(Qt::WindowNoState);
    gWindow->resize(1100, 760);
    gWindow->show();
    SetMainWindowTarget(gWindow);
    gBrowser = gWindow->OpenTab(QStringLiteral("about:blank"))->Browser();
    // The window's start-up ends with its hidden page loaded (at the latest
    // three seconds after the window is made): the pages are timed after it,
    // as a user meets them, not beside that page's renderer starting.
    Pump([] {
      const TQdWB *background = gWindow->BackgroundBrowser();
      return !background || (!background->LocationURL().isEmpty() && background->ReadyState() == "complete");
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qdwindow::CloseTargetWindow(gWindow, 10000);
    return 0;
  });
}
