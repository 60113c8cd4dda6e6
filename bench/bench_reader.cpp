// The reader at the size of real use: importing a 10 MB GBK novel (split
// into about 1,300 chapter files and a catalogue), and fetching the 200
// chapters of a book of the local test site through fetch threads (eight at
// a time), with the response cache cold (every page from the site) and warm
// (every page from the cache).
// Links: quenda_reader
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>

#include "common/uAppInfo.h"
#include "common/uHttpGet.h"
#include "common/uPublicDef.h"
#include "platform/uCodePage.h"
#include "platform/uProgramFolder.h"
#include "reader/uReadThread.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/thread/uMainThread.h"

namespace {

// Created in main before the benchmarks run and shut down after them; Pump takes its queued work
// on the thread that runs the benchmarks.
std::shared_ptr<TQueueDispatcher> gDispatcher;
// Null until the first StartSite, then kept even when the start failed, so that later runs do not
// try again. main ends and deletes it.
QProcess *gSite = nullptr;
QString gHostA;

// Turns both Qt's events and the dispatcher's queue, since work may wait in either. There is no
// time limit: it returns only once done() is true.
void Pump(const std::function<bool()> &done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    gDispatcher->ProcessEvents(1);
  }
}

// ---- import ----

QString Novel() {
  // Built on the first call only. The library may call a benchmark function several times to
  // settle its iteration count, and each call then finds the same file.
  static const QString path = [] {
    QByteArray out = TextToAnsi(QStringLiteral("这是一本测试用的小说。\r\n"));
    const QString line =
        QStringLiteral("　　星河无尽，旅人向前。") + QString(40, QChar(u'路')) + QStringLiteral("他没有回头。");
    // The size counts encoded bytes, two for each Chinese character in GBK. It is tested only
    // between chapters, so the text passes 10,485,760 bytes and still ends with a whole chapter.
    for (int k = 1; out.size() < (qint64(10) << 20); ++k) {
      out += TextToAnsi(QStringLiteral("第%1章 第%2段旅程").arg(k).arg(k)) + "\r\n";
      for (int i = 0, lines = k % 10 == 0 ? 120 : 40; i < lines; ++i) {
        out += TextToAnsi(line + QString::number(k * 1000 + i)) + "\r\n";
      }
    }
    const QString file = AppDir() + QStringLiteral("novel.txt");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(out);
    return file;
  }();
  return path;
}

void ImportTenMegabytes(benchmark::State &state) {
  const QString path = Novel();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TReadThread::ImportBook(path));
  }
  // The rate is in bytes of the GBK source file, not of the files the import writes.
  state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
BENCHMARK(ImportTenMegabytes)->Unit(benchmark::kMillisecond);

// ---- fetch ----

// A page's callback object that counts the chapters it receives.
class TCountingPage : public TPageObject {
 public:
  // Atomic, so the count stays right whichever thread delivers a chapter.
  std::atomic<int> Received{0};
  TPageKind PageKind() const override { return pkObject; }
  bool Alive() const override { return true; }
  // Any name with a leading underscore reads as the one shared function object, so both
  // "_oncontent" and "_onerror" are found; a name such as "content" is reported as missing.
  bool ReadMember(const QString &Name, Variant &Value) const override {
    if (!Name.startsWith(QLatin1Char('_'))) {
      return false;
    }
    Value = Variant(TDispatchRef(FCallback));
    return true;
  }
  QStringList MemberNames() const override { return {QStringLiteral("_oncontent"), QStringLiteral("_onerror")}; }
  // Each call is answered as successful, but only "_oncontent" is counted. A chapter that ends in
  // "_onerror" therefore shows as a total below 200.
  void Call(const QString &Name, const TVariantList &, TCallDone Done) override {
    if (Name == QLatin1String("_oncontent")) {
      ++Received;
    }
    TCallResult result;
    result.Ok = true;
    if (Done) {
      Done(result);
    }
  }
  void Refresh(TRefreshDone Done) override {
    if (Done) {
      Done(true);
    }
  }
  // Members read as functions.
  class TFunction : public TPageObject {
   public:
    TPageKind PageKind() const override { return pkFunction; }
    bool Alive() const override { return true; }
    bool ReadMember(const QString &, Variant &) const override { return false; }
    QStringList MemberNames() const override { return {}; }
    void Call(const QString &, const TVariantList &, TCallDone) override {}
    void Refresh(TRefreshDone) override {}
  };
  // Only marks a member as a function; the counting is done by the page's own Call, which gets the
  // member's name.
  std::shared_ptr<TFunction> FCallback = std::make_shared<TFunction>();
};

// Starts the site once for the whole program. A later call only reports whether the first one got
// as far as setting gHostA.
bool StartSite() {
  if (gSite) {
    return !gHostA.isEmpty();
  }
  const QString fixtures = QStringLiteral(QUENDA_SOURCE_DIR) + QStringLiteral("/tests/fixtures/");
  gSite = new QProcess;
  gSite->start(QStringLiteral("python3"), {fixtures + QStringLiteral("site/site_server.py")});
  if (!gSite->waitForStarted(10000)) {
    return false;
  }
  // Waits until a whole line can be read, as the output may come in pieces; a wait that brings
  // nothing within 15 seconds ends the loop.
  while (!gSite->canReadLine() && gSite->waitForReadyRead(15000)) {
  }
  const QJsonObject ports = QJsonDocument::fromJson(gSite->readLine()).object();
  gHostA = QStringLiteral("127.0.0.1:%1").arg(ports.value(QStringLiteral("a")).toInt());
  const QString hostB = QStringLiteral("127.0.0.2:%1").arg(ports.value(QStringLiteral("b")).toInt());
  // The rules of site a, hosts filled in, as a user extension.
  const QString source = fixtures + QStringLiteral("extensions/testsite");
  const QString target = UserExtensionDir() + QStringLiteral("testsite/");
  QDirIterator it(source, QDir::Files);
  while (it.hasNext()) {
    const QString file = it.next();
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    // Neither placeholder contains the other, so the order of the two replacements does not
    // matter.
    bytes.replace("@HOST@", gHostA.toUtf8()).replace("@HOST2@", hostB.toUtf8());
    QDir().mkpath(target);
    QFile out(target + QFileInfo(file).fileName());
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
  }
  // Comes after the loop, when every rule file has its hosts filled in.
  ExtensionManage().Reload(QStringLiteral("testsite"));
  return true;
}

// Fetches the 200 chapters, eight threads at a time; the chapters received.
int FetchChapters() {
  auto page = std::make_shared<TCountingPage>();
  int next = 1;
  while (next <= 200) {
    // Starts up to eight threads, then the Pump below waits for all of them, so 200 chapters take
    // 25 rounds and the slowest of a round holds up the next. The pages run from 9001.html to
    // 9200.html.
    for (int i = 0; i < 8 && next <= 200; ++i, ++next) {
      const QString url = QStringLiteral("http://%1/book/9/%2.html").arg(gHostA).arg(9000 + next);
      CreateReadThread(url, QStringLiteral("content"), std::make_unique<TJScriptArray>(Variant(TDispatchRef(page))),
                       nullptr);
    }
    Pump([] { return TDoScript::RunningCount() == 0; });
  }
  return page->Received.load();
}

// arg 1: warm (every page already in the response cache).
void FetchTwoHundredChapters(benchmark::State &state) {
  if (!StartSite()) {
    state.SkipWithError("the test site did not start");
    return;
  }
  const bool warm = state.range(0) == 1;
  FetchChapters();  // threads, scripts and connections once; the cache filled for the warm runs
  int received = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      // The untimed fetch above and each earlier iteration leave the cache filled, so a cold run
      // empties it every time, with the clock stopped.
      QDir(AppDir() + QStringLiteral("data/url")).removeRecursively();
      state.ResumeTiming();
    }
    received = FetchChapters();
  }
  if (received != 200) {
    state.SkipWithError("not every chapter arrived");
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(FetchTwoHundredChapters)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  const QString dir = folder.path() + QLatin1Char('/');
  for (const char *sub : {"data", "book", "extension"}) {
    QDir().mkpath(dir + QLatin1String(sub));
  }
  SetProgramFolder(dir);
  RegisterScriptHost();
  SetPageWalkPauses(false);
  SetOnlineProvider([] { return true; });
  // With a proxy set in the environment, requests for the local site could go to it instead of
  // straight to 127.0.0.1.
  for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    qunsetenv(name);
  }
  gDispatcher = std::make_shared<TQueueDispatcher>();
  SetMainThreadDispatcher(gDispatcher);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gDispatcher->Shutdown();
  SetMainThreadDispatcher(nullptr);
  // Still null when the fetch benchmark was filtered out. Otherwise the server's input is closed
  // and it gets three seconds to exit; deleting a QProcess kills one that still runs.
  if (gSite) {
    gSite->closeWriteChannel();
    gSite->waitForFinished(3000);
    delete gSite;
  }
  return 0;
}
