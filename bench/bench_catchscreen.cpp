// Screen-area capture: the desktop's photo (the screens of the offscreen
// platform), a 3840 x 2160 photo painted as the overlay shows it, and the
// encoding of a 1920 x 1080 cut as PNG and as GIF with quantising (a
// picture of many colours). Targets: overlay under 200 ms, PNG under
// 400 ms, GIF under 600 ms.
// Links: quenda_shell
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "shell/capture/fCacthScreen.h"

namespace {

// A desktop-like picture: gradients, text-like stripes, many colours.
QImage Desktop(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  for (int y = 0; y < Height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < Width; ++x) {
      const bool stripe = (y / 14) % 3 == 0 && (x / 7) % 5 != 0;
      line[x] = stripe ? qRgb(20, 20, 20) : qRgb((x * 255) / Width, (y * 255) / Height, ((x + y) / 4) % 256);
    }
  }
  return image;
}

void BM_ScreenPhoto(benchmark::State &State) {
  for (auto _ : State) {
    benchmark::DoNotOptimize(TakeScreenPhoto());
  }
}
BENCHMARK(BM_ScreenPhoto)->Unit(benchmark::kMillisecond);

void BM_PhotoToOverlay4K(benchmark::State &State) {
  const QImage photo = Desktop(3840, 2160);
  QImage overlay(3840, 2160, QImage::Format_RGB32);
  for (auto _ : State) {
    QPainter painter(&overlay);
    painter.drawImage(QPoint(0, 0), photo);
    painter.setPen(Qt::red);
    painter.drawLine(1000, 0, 1000, 2160);
    painter.drawLine(0, 800, 3840, 800);
  }
}
BENCHMARK(BM_PhotoToOverlay4K)->Unit(benchmark::kMillisecond);

void BM_Encode1080p(benchmark::State &State, const char *Extension) {
  const QImage cut = Desktop(1920, 1080);
  const TCaptureFormat format = CaptureFormatFor(QLatin1String(Extension));
  for (auto _ : State) {
    benchmark::DoNotOptimize(EncodeCapture(cut, format));
  }
}
BENCHMARK_CAPTURE(BM_Encode1080p, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode1080p, gif, ".gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode1080p, jpg, ".jpg")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
