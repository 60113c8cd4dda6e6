// The application event filter on an event it ignores (it sees every event
// of the program, target under 1 µs) and the site icon of a host whose icon
// file is cached (asked on every navigation, target under 20 µs).
// Links: quenda_shell
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/uProgramFolder.h"
#include "shell/fMainEvents.h"
#include "shell/services/uIconThread.h"

namespace {

class TIdleHost : public TAppEventHost {
 public:
  bool HasTab() const override { return true; }
  bool IsFullScreen() const override { return false; }
  bool CatchWordOn() const override { return false; }
  void RunShortcut(TShortcut) override {}
  void RunGesture(const QString &) override {}
  int ZoomPercent() const override { return 100; }
  void SetZoomPercent(int) override {}
  void ButtonDown(QObject *) override {}
  bool IsPageWidget(QObject *) const override { return true; }
};

void BM_FilterIgnoredEvent(benchmark::State &state) {
  TIdleHost host;
  TAppEventFilter filter(host);
  QWidget widget;
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter.eventFilter(&widget, &move));
  }
}
BENCHMARK(BM_FilterIgnoredEvent);

void BM_GetIconOfACachedHost(benchmark::State &state) {
  QDir().mkpath(TIconThreadManage::IconDir());
  QFile file(TIconThreadManage::IconDir() + QStringLiteral("www.example.com.ico"));
  file.open(QIODevice::WriteOnly);
  file.write("icon");
  file.close();
  const QString url = QStringLiteral("https://www.example.com/book/12345/chapter-678.html?from=list");
  for (auto _ : state) {
    benchmark::DoNotOptimize(TIconThreadManage::GetIcon(url));
  }
}
BENCHMARK(BM_GetIconOfACachedHost)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  QDir().mkpath(folder.path() + QStringLiteral("/data"));
  SetProgramFolder(folder.path() + QLatin1Char('/'));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
